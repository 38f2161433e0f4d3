/*
 * Simulates a camera by painting each picture from a snapshot of the current settings. A started
 * camera has a stream thread that paints a preview frame, delivers it and sleeps until the next is
 * due. Photo requests are snapshotted on the caller's thread and then drawn, encoded and delivered
 * one at a time on a serial queue. Both paths go through render, which turns ISO, shutter, gains,
 * lens position and torch into scene parameters. Two process-wide sets of cameras, guarded by one
 * mutex, let the application's end stop the threads before Qt goes away.
 */
#include "platform/media/capture/SyntheticCamera.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/media/capture/PhotoEncoding.h"
#include "platform/media/capture/SyntheticScene.h"
#include "platform/media/capture/WhiteBalance.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>

namespace {

// Cameras whose stream thread runs. Their frames are painted with Qt, so every stream stops
// while the application object still stands (its destructor runs the post routines first).
std::mutex& streamingMutex = *new std::mutex;
// Like the mutex above, this is created with new and not deleted, so a camera destroyed during
// static destruction can still lock the mutex and erase itself.
std::set<SyntheticCamera*>& streaming = *new std::set<SyntheticCamera*>;

// Cameras that have run: photos asked for just before the end are drawn with Qt too.
std::set<SyntheticCamera*>& started = *new std::set<SyntheticCamera*>;

// Works on copies of the sets because stopRunning locks streamingMutex itself and erases from
// streaming: calling it with the lock held would deadlock, and iterating the live set would break
// the loop.
void stopEveryStream() {
    std::set<SyntheticCamera*> running;
    std::set<SyntheticCamera*> photographing;
    {
        std::lock_guard lock(streamingMutex);
        running = streaming;
        photographing = started;
    }
    for (SyntheticCamera* camera : running)
        camera->stopRunning();
    // A camera stopped long ago can still have photos in its queue, so this walks the wider
    // started set rather than the running one.
    for (SyntheticCamera* camera : photographing)
        camera->waitForQueuedPhotos();
}

// Light added to a still when the flash fires, on top of the torch.
constexpr double FLASH_LIGHT = 1.5;
// The longer side of the picture a DNG shows (its embedded preview).
constexpr int DNG_PREVIEW_SIDE = 1024;

// Builds one format of a lens. The Photo preset takes the sensor's size, such as 4032 x 3024 for
// the back lenses; another preset takes its own fixed size. Stills and video share that size, so a
// photo taken under a video preset has video dimensions.
CaptureDeviceFormat format(CaptureSessionPreset preset, QSize photoSize, float minISO, float maxISO,
                           double maxZoom) {
    CaptureDeviceFormat f;
    f.preset = preset;
    const QSize size = preset == CaptureSessionPreset::Photo ? photoSize : captureSessionPresetSize(preset);
    f.videoDimensions = size;
    f.photoDimensions = size;
    f.minISO = minISO;
    f.maxISO = maxISO;
    f.minExposureDuration = 1.0 / 45000.0;
    // Video presets keep the frame rate, so their exposures stay short.
    f.maxExposureDuration = preset == CaptureSessionPreset::Photo ? 1.0 : 1.0 / 15.0;
    f.videoMaxZoomFactor = maxZoom;
    f.maxFrameRate = preset == CaptureSessionPreset::UHD3840x2160 ? 30.0 : 60.0;
    return f;
}

// Fills in what the synthetic lenses share and makes one format per preset, in the order given,
// all with the same ISO range and zoom limit. Torch, flash and focus point of interest depend on
// the position being Back. RAW and magnification are not set here; standardCameras adds them
// afterwards.
CaptureDevice::Description lens(const QString& id, const QString& name, CaptureDevicePosition position,
                                CaptureDeviceType type, QSize photoSize,
                                std::vector<CaptureSessionPreset> presets, float minISO, float maxISO,
                                double maxZoom, double focalLength) {
    CaptureDevice::Description d;
    d.uniqueID = id;
    d.localizedName = name;
    d.modelID = QStringLiteral("FrameDesk Synthetic Camera");
    d.position = position;
    d.deviceType = type;
    for (auto preset : presets)
        d.formats.push_back(format(preset, photoSize, minISO, maxISO, maxZoom));
    d.minExposureTargetBias = -8.0f;
    d.maxExposureTargetBias = 8.0f;
    d.maxWhiteBalanceGain = 4.0f;
    d.exposureModes = {ExposureMode::Locked, ExposureMode::AutoExpose, ExposureMode::ContinuousAutoExposure,
                       ExposureMode::Custom};
    d.focusModes = {FocusMode::Locked, FocusMode::AutoFocus, FocusMode::ContinuousAutoFocus};
    d.whiteBalanceModes = {WhiteBalanceMode::Locked, WhiteBalanceMode::AutoWhiteBalance,
                           WhiteBalanceMode::ContinuousAutoWhiteBalance};
    d.exposurePointOfInterestSupported = true;
    d.focusPointOfInterestSupported = position == CaptureDevicePosition::Back;
    d.lockingFocusWithCustomLensPositionSupported = true;
    d.lockingWhiteBalanceWithCustomDeviceGainsSupported = true;
    d.hasTorch = position == CaptureDevicePosition::Back;
    d.hasFlash = position == CaptureDevicePosition::Back;
    d.photoFormats = {CapturePhotoFormat::JPEG, CapturePhotoFormat::HEIF, CapturePhotoFormat::Uncompressed};
    d.maxPhotoQualityPrioritization = PhotoQualityPrioritization::Quality;
    d.focalLength = focalLength;
    return d;
}

// sRGB-ish display value (0..255) to linear light, for the raw mosaic.
const std::array<float, 256>& linearTable() {
    // Built on first use; the initialisation of a local static is thread-safe, which matters
    // because each camera has its own photo thread. Example: 128 gives (128/255)^2.2, about 0.22.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = float(std::pow(i / 255.0, 2.2));
        return t;
    }();
    return table;
}

// Turns a finished display picture back into sensor samples: gamma is removed by the table, the
// white-balance gain is divided out, and one channel is kept per pixel. The gains must not be
// zero, and gains of 1 or more keep the samples within whiteLevel. Example: red 255 with a red
// gain of 2 becomes 1.0 * 16383 / 2, stored as 8192.
RawImage mosaic(const QImage& image, WhiteBalanceGains gains, const QString& model) {
    RawImage raw;
    raw.layout = RawImage::Layout::Bayer;
    raw.size = image.size();
    raw.bitsPerSample = 14;
    raw.blackLevel = 0;
    raw.whiteLevel = 16383;
    // The 2 x 2 block in row order, with 0 red, 1 green and 2 blue. The channel choice in the
    // pixel loop below must agree with it, or the colours come out swapped.
    raw.cfaPattern = {0, 1, 1, 2};
    // What a neutral grey looks like in the mosaic: with a red gain of 2 the red samples are
    // halved, so red is 0.5 here. It must come from the same gains as the scale below.
    raw.asShotNeutral = {1.0 / gains.redGain, 1.0 / gains.greenGain, 1.0 / gains.blueGain};
    raw.cameraModel = model;
    raw.samples.resize(size_t(image.width()) * size_t(image.height()));
    const auto& lin = linearTable();
    // The sensor saw the light before the white balance: undo the gains per channel.
    const float scale[3] = {float(raw.whiteLevel) / gains.redGain, float(raw.whiteLevel) / gains.greenGain,
                            float(raw.whiteLevel) / gains.blueGain};
    for (int y = 0; y < image.height(); ++y) {
        // The cast needs 32-bit pixels, which the Format_RGB32 pictures from the scene renderer
        // have.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint16_t* out = raw.samples.data() + size_t(y) * size_t(image.width());
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            // RGGB: red at even row and column, blue at odd row and column, green elsewhere.
            const int channel = (y & 1) ? ((x & 1) ? 2 : 1) : ((x & 1) ? 1 : 0);
            const int value = channel == 0 ? qRed(px) : channel == 1 ? qGreen(px) : qBlue(px);
            out[x] = std::uint16_t(std::lround(lin[size_t(value)] * scale[channel]));
        }
    }
    return raw;
}

} // namespace

// Everything a still depends on, fixed at the moment of the request. The job is copied into the
// queue, so settings changed while it waits do not alter the photo.
struct SyntheticCamera::PhotoJob {
    int requestId = 0;
    CapturePhotoSettings settings;
    State state;
    QDateTime time;
    std::optional<Error> error;
    // When the photo is handed over (the shared Clock's time); 0: when ready.
    double deliverAt = 0;
};

// The base class is built first, so uniqueID() can already name the queue. The automatic values
// are refreshed in the body, once m_optics is set and virtual calls reach this class's overrides.
SyntheticCamera::SyntheticCamera(Description description, Optics optics)
    : CaptureDevice(std::move(description)), m_optics(optics),
      m_photoQueue(
          std::make_unique<SerialQueue>(QStringLiteral("com.framedesk.synthetic.photo.") + uniqueID())) {
    refreshAutomaticValues();
}

// The order matters. Clearing m_alive turns deliveries still waiting on the main thread into
// no-ops. The stream thread is joined next, since it uses members of this class and destroying a
// joinable std::thread ends the program. The photo queue goes last, while the members its jobs use
// still exist.
SyntheticCamera::~SyntheticCamera() {
    *m_alive = false;
    {
        std::lock_guard registry(streamingMutex);
        started.erase(this);
    }
    stopRunning();
    m_photoQueue.reset();
}

std::vector<std::shared_ptr<CaptureDevice>> SyntheticCamera::standardCameras() {
    using P = CaptureSessionPreset;
    const QSize back(4032, 3024), front(3088, 2320);
    auto wide =
        lens(QStringLiteral("synthetic:back-wide"), QStringLiteral("Back Camera"),
             CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, back,
             {P::Photo, P::Low640x480, P::IFrame960x540, P::HD1280x720, P::HD1920x1080, P::UHD3840x2160}, 32,
             3072, 10.0, 26);
    // Added to this one description before its camera is made, so the other three lenses do not
    // offer RAW.
    wide.photoFormats.push_back(CapturePhotoFormat::RAW);
    auto tele =
        lens(QStringLiteral("synthetic:back-telephoto"), QStringLiteral("Back Telephoto Camera"),
             CaptureDevicePosition::Back, CaptureDeviceType::Telephoto, back,
             {P::Photo, P::Low640x480, P::IFrame960x540, P::HD1280x720, P::HD1920x1080, P::UHD3840x2160}, 40,
             2560, 6.0, 52);
    // The ultra-wide lens has no iFrame mode, so the preset fallbacks have something to do.
    auto ultra =
        lens(QStringLiteral("synthetic:back-ultrawide"), QStringLiteral("Back Ultra Wide Camera"),
             CaptureDevicePosition::Back, CaptureDeviceType::UltraWide, back,
             {P::Photo, P::Low640x480, P::HD1280x720, P::HD1920x1080, P::UHD3840x2160}, 40, 2304, 5.0, 13);
    auto frontWide =
        lens(QStringLiteral("synthetic:front-wide"), QStringLiteral("Front Camera"),
             CaptureDevicePosition::Front, CaptureDeviceType::WideAngle, front,
             {P::Photo, P::Low640x480, P::IFrame960x540, P::HD1280x720, P::HD1920x1080}, 23, 2208, 4.0, 23);
    // The scene renderer divides the view by the magnification: at zoom 1 the telephoto lens sees
    // 2.0 / 2.0 = 1 scene unit across and the ultra-wide 2.0 / 0.5 = 4.
    tele.magnification = 2.0;
    ultra.magnification = 0.5;
    return {
        std::make_shared<SyntheticCamera>(wide, Optics{2.0, 0.6f, 5500.0f}),
        std::make_shared<SyntheticCamera>(tele, Optics{4.0, 0.75f, 5500.0f}),
        std::make_shared<SyntheticCamera>(ultra, Optics{3.0, 0.3f, 5500.0f}),
        std::make_shared<SyntheticCamera>(frontWide, Optics{2.5, 0.35f, 4000.0f}),
    };
}

// ---- settings

bool SyntheticCamera::isConnected() const {
    return m_connected.load();
}

bool SyntheticCamera::canConfigure(Error* error) const {
    {
        // An injected failure is used once: the first call reports it and clears it, even when
        // error is null, and the next call goes on to the base class's check. The method is const,
        // hence the mutable members.
        std::lock_guard lock(m_injectMutex);
        if (m_lockFailure) {
            if (error)
                *error = *m_lockFailure;
            m_lockFailure.reset();
            return false;
        }
    }
    return CaptureDevice::canConfigure(error);
}

void SyntheticCamera::applyAutomaticValues(State& s) const {
    // Fills in the values that the automatic modes control and leaves locked or custom ones alone.
    // If no format has the state's preset there are no limits to meter against, and the whole
    // state stays as it was.
    const CaptureDeviceFormat* f = nullptr;
    for (const auto& candidate : formats()) {
        if (candidate.preset == s.preset)
            f = &candidate;
    }
    if (!f)
        return;
    if (s.exposureMode == ExposureMode::AutoExpose ||
        s.exposureMode == ExposureMode::ContinuousAutoExposure) {
        // Meter the scene: keep the shutter near 1/50 s and let the ISO follow, then the shutter
        // when the ISO runs out of range.
        const double product = m_optics.exposureProduct * std::exp2(double(s.exposureTargetBias));
        const double preferred =
            std::clamp(1.0 / 50.0, f->minExposureDuration, std::min(f->maxExposureDuration, 1.0 / 15.0));
        // Example with the back wide lens (product 2.0, ISO 32 to 3072): at bias 0, 2.0 / 0.02
        // gives ISO 100 and 1/50 s. At bias -8 the product is 2/256, the ISO stops at 32 and the
        // shutter shortens to 1/4096 s. At bias +8 the ISO stops at 3072 and the shutter wants 1/6
        // s, which the Photo preset allows and a video preset cuts to 1/15 s.
        const float iso = std::clamp(float(product / preferred), f->minISO, f->maxISO);
        s.iso = iso;
        s.exposureDuration =
            std::clamp(product / double(iso), f->minExposureDuration, f->maxExposureDuration);
    }
    if (s.focusMode == FocusMode::AutoFocus || s.focusMode == FocusMode::ContinuousAutoFocus)
        s.lensPosition = m_optics.focusDistance;
    if (s.whiteBalanceMode == WhiteBalanceMode::AutoWhiteBalance ||
        s.whiteBalanceMode == WhiteBalanceMode::ContinuousAutoWhiteBalance) {
        // These are the gains that render takes as neutral for the scene's light, so automatic
        // white balance shows no cast as long as the clamping below changes nothing.
        WhiteBalanceGains g = WhiteBalance::gainsForTemperatureAndTint({m_optics.illuminant, 0.0f});
        const float maxGain = maxWhiteBalanceGain();
        g.redGain = std::clamp(g.redGain, 1.0f, maxGain);
        g.greenGain = std::clamp(g.greenGain, 1.0f, maxGain);
        g.blueGain = std::clamp(g.blueGain, 1.0f, maxGain);
        s.whiteBalanceGains = g;
    }
}

// ---- drawing

QSize SyntheticCamera::previewSize() const {
    // Live frames keep the format's shape but are at most PREVIEW_MAX_WIDTH wide. 4032 x 3024
    // becomes 640 x 480, 1920 x 1080 becomes 640 x 360, and 640 x 480 is returned as it is. A
    // format without dimensions falls back to 4:3.
    const QSize full = activeFormat().videoDimensions;
    if (full.isEmpty())
        return {PREVIEW_MAX_WIDTH, PREVIEW_MAX_WIDTH * 3 / 4};
    if (full.width() <= PREVIEW_MAX_WIDTH)
        return full;
    return full.scaled(PREVIEW_MAX_WIDTH, PREVIEW_MAX_WIDTH, Qt::KeepAspectRatio);
}

QImage SyntheticCamera::renderFrame(QSize size) const {
    return render(state(), size, Clock::shared()->currentDateTime(), 0);
}

// Draws from the state it is given, not from the camera's current one, so a queued still shows the
// settings of its request. It changes no member, and the stream and photo threads may be in it
// together.
QImage SyntheticCamera::render(const State& s, QSize size, const QDateTime& time, double extraLight) const {
    SyntheticSceneParameters p;
    p.size = size;
    p.position = position();
    p.label = localizedName();
    p.magnification = description().magnification;
    p.zoom = s.videoZoomFactor;
    // 1.0 is a correct exposure. With a product of 2.0, ISO 200 at 1/50 s gives 4.0 / 2.0 = 2.0,
    // one stop too bright.
    p.exposureGain = double(s.iso) * s.exposureDuration / m_optics.exposureProduct;
    // The scene's light through the gains: a neutral grey stays grey at the automatic gains.
    const WhiteBalanceGains neutral = WhiteBalance::gainsForTemperatureAndTint({m_optics.illuminant, 0.0f});
    const double r = s.whiteBalanceGains.redGain / neutral.redGain;
    const double g = s.whiteBalanceGains.greenGain / neutral.greenGain;
    const double b = s.whiteBalanceGains.blueGain / neutral.blueGain;
    // Dividing by green leaves colour in the gains but no brightness: doubling all three changes
    // nothing, while doubling red alone gives 2, 1, 1.
    p.red = r / g;
    p.green = 1.0;
    p.blue = b / g;
    // The longer way from the sharp position to either end of the 0..1 lens travel, so defocus
    // reaches 1 at the worst position. For a focus distance of 0.6, lens position 0 gives 0.6 /
    // 0.6 = 1 and position 1 gives 0.4 / 0.6, about 0.67.
    const double farthest = std::max(double(m_optics.focusDistance), 1.0 - double(m_optics.focusDistance));
    p.defocus = std::abs(double(s.lensPosition) - double(m_optics.focusDistance)) / farthest;
    p.torch = (s.torchMode == TorchMode::On ? 1.0 : 0.0) + extraLight;
    p.time = time;
    return renderSyntheticScene(p);
}

// ---- running

bool SyntheticCamera::startRunning(Error* error) {
    // Held throughout, so two callers cannot both create a thread. Starting a running camera
    // succeeds without doing anything.
    std::lock_guard lock(m_runMutex);
    if (m_running.load())
        return true;
    if (!isConnected()) {
        if (error)
            *error = CaptureDeviceError::make(CaptureDeviceError::DeviceNotAvailable,
                                              QStringLiteral("%1 is not connected.").arg(localizedName()));
        return false;
    }
    {
        std::lock_guard wake(m_wakeMutex);
        // Left true by an earlier stop, the flag would end the new thread at its first wait.
        m_stop = false;
    }
    m_running = true;
    {
        std::lock_guard registry(streamingMutex);
        static std::once_flag routine;
        // The first start of any camera registers the routine, once per process.
        std::call_once(routine, [] { qAddPostRoutine(stopEveryStream); });
        streaming.insert(this);
        // Stays in the set after stopRunning, until the destructor, because photos may still be
        // queued then.
        started.insert(this);
    }
    m_stream = std::thread([this] { streamLoop(); });
    fdLog("capture", QStringLiteral("%1 started").arg(uniqueID()));
    return true;
}

// Returns after the stream thread has ended, so no frame follows. It must not be called on the
// stream thread, which cannot join itself. A camera that was never started, or has already
// stopped, has no joinable thread and returns at once.
void SyntheticCamera::stopRunning() {
    std::lock_guard lock(m_runMutex);
    if (!m_stream.joinable())
        return;
    {
        // The flag changes under the mutex the stream thread waits with; otherwise the
        // notification could fall between its check and its sleep, and the stop would wait for the
        // next frame time.
        std::lock_guard wake(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_stream.join();
    m_running = false;
    {
        std::lock_guard registry(streamingMutex);
        streaming.erase(this);
    }
    fdLog("capture", QStringLiteral("%1 stopped").arg(uniqueID()));
}

bool SyntheticCamera::isRunning() const {
    return m_running.load();
}

void SyntheticCamera::streamLoop() {
    std::uint64_t sequence = 0;
    const auto interval = std::chrono::duration<double>(FRAME_INTERVAL);
    // Due immediately, so the first frame comes without a wait. Sequence numbers begin at 1 again
    // with each start.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock wake(m_wakeMutex);
            // True means a stop was asked for, false that the frame is due. The lock is released
            // before drawing, so a stop can be requested meanwhile; the frame in hand is still
            // finished.
            if (m_wake.wait_until(wake, next, [this] { return m_stop; }))
                return;
        }
        // Counted from the previous due time rather than from now, so small delays do not add up.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
        // A slow machine drops frames rather than falling behind.
        const auto now = std::chrono::steady_clock::now();
        // Example: a frame due at 0 ms takes 120 ms to draw. The next one starts at 120, its
        // successor would be due at 100, and that is moved to 120 instead of leaving a backlog.
        if (next < now)
            next = now;
        CaptureFrame frame;
        // The stamp comes from the shared Clock, while the pace above follows steady_clock.
        frame.timestamp = Clock::shared()->now();
        // The size is asked for again with each frame, so a new format shows from the next frame
        // on.
        frame.image = renderFrame(previewSize());
        frame.sequence = ++sequence;
        deliverFrame(frame);
    }
}

// ---- stills

void SyntheticCamera::injectPhotoError(int requestId, Error error) {
    std::lock_guard lock(m_injectMutex);
    // Kept until a request with this id arrives; a second error for the same id replaces the
    // first.
    m_photoErrors[requestId] = std::move(error);
}

void SyntheticCamera::injectLockFailure(Error error) {
    std::lock_guard lock(m_injectMutex);
    m_lockFailure = std::move(error);
}

// The queue runs its tasks in order, so the empty task gets its turn after the photos queued
// before it. A delivery put off by setPhotoDeliveryDelay may still be pending on the main thread.
void SyntheticCamera::waitForQueuedPhotos() {
    m_photoQueue->sync([] {});
}

void SyntheticCamera::injectErrorsForNextPhotos(int count, Error error) {
    std::lock_guard lock(m_injectMutex);
    m_nextPhotosErrorCount = count;
    m_nextPhotosError = std::move(error);
}

void SyntheticCamera::setPhotoDeliveryDelay(double seconds) {
    // Read by capturePhoto, so it affects later requests and not those already queued.
    m_deliveryDelay = seconds;
}

void SyntheticCamera::deliverPhotoWhenDue(const CapturePhoto& photo, double deliverAt) {
    if (deliverAt <= 0) {
        deliverPhoto(photo);
        return;
    }
    // Weak, so the waiting closure does not keep the flag alive. The flag is tested and the photo
    // delivered in one go on the main thread, which protects a camera that is destroyed on that
    // thread.
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    Dispatch::main([this, alive, photo, deliverAt] {
        // The remaining time is worked out here, after drawing: a photo due at 10.0 and ready at
        // 10.3 gets a wait of 0 rather than -0.3.
        Dispatch::after(std::max(0.0, deliverAt - Clock::shared()->now()), [this, alive, photo] {
            auto live = alive.lock();
            if (live && *live)
                deliverPhoto(photo);
        });
    });
}

void SyntheticCamera::setConnected(bool connected) {
    // Checked by startRunning; a stream that already runs is not stopped here.
    m_connected = connected;
}

// Takes the snapshot and decides on failure at once, but sends failures through the queue as well,
// so they keep their place among the photos. A real problem, such as a stopped camera, wins over
// an injected error.
void SyntheticCamera::capturePhoto(int requestId, const CapturePhotoSettings& settings) {
    PhotoJob job;
    job.requestId = requestId;
    job.settings = settings;
    job.state = state();
    job.time = Clock::shared()->currentDateTime();
    if (const double delay = m_deliveryDelay.load(); delay > 0)
        job.deliverAt = Clock::shared()->now() + delay;
    if (!isRunning())
        job.error = CaptureDeviceError::make(CaptureDeviceError::SessionNotRunning,
                                             QStringLiteral("%1 is not running.").arg(localizedName()));
    else if (auto problem = checkPhotoSettings(settings))
        job.error = problem;
    {
        std::lock_guard lock(m_injectMutex);
        auto injected = m_photoErrors.find(requestId);
        if (injected != m_photoErrors.end()) {
            if (!job.error)
                job.error = injected->second;
            // Removed even when the job had already failed for another reason, so it cannot hit a
            // later request with the same id. An error set for an id does not use up the count for
            // the next photos.
            m_photoErrors.erase(injected);
        } else if (m_nextPhotosErrorCount > 0 && m_nextPhotosError) {
            if (!job.error)
                job.error = m_nextPhotosError;
            if (--m_nextPhotosErrorCount == 0)
                m_nextPhotosError.reset();
        }
    }
    // The closure holds a plain this, which relies on the destructor ending the queue before the
    // members go.
    m_photoQueue->async([this, job] { runPhoto(job); });
}

// Runs on the photo thread and hands over one result on each path. A job that already carries an
// error is neither announced as captured nor drawn.
void SyntheticCamera::runPhoto(const PhotoJob& job) {
    CapturePhoto photo;
    photo.requestId = job.requestId;
    photo.format = job.settings.format;
    if (job.error) {
        photo.error = job.error;
        deliverPhotoWhenDue(photo, job.deliverAt);
        return;
    }
    // Sent before the slow drawing and not held back by the delivery delay.
    deliverPhotoCaptured(job.requestId);

    // Looked up by the job's preset, since the active format may have changed while the job
    // waited.
    const CaptureDeviceFormat f = [&] {
        for (const auto& candidate : formats()) {
            if (candidate.preset == job.state.preset)
                return candidate;
        }
        return activeFormat();
    }();
    // Flash light is added for On alone, and on lenses that have a flash.
    const bool flashFired = hasFlash() && job.settings.flashMode == FlashMode::On;
    const double extraLight = flashFired ? FLASH_LIGHT : 0.0;
    const QImage picture = render(job.state, f.photoDimensions, job.time, extraLight);
    photo.metadata = photoMetadata(job.state, picture.size(), flashFired);
    photo.metadata.insert(QStringLiteral("DateTimeOriginal"), job.time);

    Error failure;
    switch (job.settings.format) {
    case CapturePhotoFormat::RAW: {
        photo.rawData = mosaic(picture, job.state.whiteBalanceGains, description().modelID);
        // 4032 x 3024 gives a 1024 x 768 preview. It is rendered again with the same state, time
        // and light, so it shows the same instant as the mosaic.
        const QSize shown = picture.size().scaled(DNG_PREVIEW_SIDE, DNG_PREVIEW_SIDE, Qt::KeepAspectRatio);
        photo.fileData = PhotoEncoding::encodeRaw(
            photo.rawData, render(job.state, shown, job.time, extraLight), photo.metadata, &failure);
        break;
    }
    case CapturePhotoFormat::Uncompressed:
        photo.pixelBuffer = picture;
        break;
    case CapturePhotoFormat::JPEG:
    case CapturePhotoFormat::HEIF:
        photo.fileData = PhotoEncoding::encode(picture, job.settings.format,
                                               job.settings.qualityPrioritization, photo.metadata, &failure);
        break;
    }
    // Empty file data is the sign that encoding failed. Uncompressed photos have no file data by
    // design and are exempt.
    if (photo.fileData.isEmpty() && job.settings.format != CapturePhotoFormat::Uncompressed) {
        photo.error = failure;
        deliverPhotoWhenDue(photo, job.deliverAt);
        return;
    }
    if (job.settings.previewMaxSide > 0 && job.settings.format != CapturePhotoFormat::RAW) {
        // Scaling to fit can also enlarge, so the result is bounded by the picture: a side of 8000
        // for a 4032 x 3024 picture gives 8000 x 6000, then 4032 x 3024 again.
        const QSize previewSize = picture.size().scaled(job.settings.previewMaxSide,
                                                        job.settings.previewMaxSide, Qt::KeepAspectRatio);
        photo.previewPixelBuffer =
            render(job.state, previewSize.boundedTo(picture.size()), job.time, extraLight);
    }
    deliverPhotoWhenDue(photo, job.deliverAt);
}
