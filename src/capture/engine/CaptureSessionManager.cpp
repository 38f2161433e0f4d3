/*
 * Runs one capture session end to end: it builds the session and its cameras, keeps the newest
 * live frame, and turns photo requests into finished file data, preview and thumbnail. A request
 * is translated into photo settings, stored under the settings' id in a locked queue and passed to
 * the photo output; the output's callbacks look the request up by that id, prepare the data and
 * post the outcome to the photo target on the main queue. Work therefore crosses several threads,
 * so the target, the request queue and the frame slot each have their own mutex. Blocks that run
 * later hold the shared alive flag weakly and do nothing once the engine's destructor has cleared
 * it.
 */
#include "capture/engine/CaptureSessionManager.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CustomCaptureSession.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/PixelPusherHelper.h"
#include "core/global/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageOps.h"
#include "platform/media/capture/PhotoEncoding.h"

#include <algorithm>
#include <cmath>

namespace {

// Guards nextRegistry, which is set by one caller and read when an engine is constructed. Reading
// it does not clear it, so a registry set once also serves later engines until another one, or
// null, is set.
std::mutex registryMutex;
std::shared_ptr<const CaptureDeviceRegistry> nextRegistry;

constexpr double PREVIEW_QUALITY = 0.9;
constexpr double THUMBNAIL_POINTS = 110.0;

// Points times screen scale, rounded to whole pixels: at scale 2 a 110-point thumbnail is 220
// pixels.
int retinaThumbnailPixelDimension() {
    return int(std::lround(THUMBNAIL_POINTS * DeviceProfile::current().scale));
}

// The photo's EXIF-style values as the fields an encoder writes; none for no metadata.
ExifFields exifOf(const QVariantMap& metadata) {
    return metadata.isEmpty() ? ExifFields() : PhotoEncoding::exifFields(metadata);
}

// Quarter turns counter-clockwise that make a picture stored with this EXIF orientation upright.
int uprightTurnsFor(int exifOrientation) {
    // Orientation 6 needs one quarter turn clockwise, which is three counter-clockwise; 8 needs
    // one counter-clockwise and 3 a half turn. A value not listed here leaves the picture as
    // stored.
    switch (exifOrientation) {
    case 6:
        return 3;
    case 8:
        return 1;
    case 3:
        return 2;
    default:
        return 0;
    }
}

} // namespace

// ---- photo target

AVCaptureSessionPhotoTarget::~AVCaptureSessionPhotoTarget() {
    // The engine may not exist when a target dies, hence existing() and the null check. Comparing
    // with this keeps a target that has since taken over from being cleared by the old one's
    // destructor.
    if (auto* manager = SharedInstance<CaptureSessionManager>::existing()) {
        if (manager->photoTargetDelegate() == this)
            manager->setPhotoTargetDelegate(nullptr);
    }
}

// ---- preview layer

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(CustomCaptureSession* session) : m_session(session) {}

QString CaptureVideoPreviewLayer::videoGravity() const {
    std::lock_guard lock(m_mutex);
    return m_gravity;
}

void CaptureVideoPreviewLayer::setVideoGravity(const QString& gravity) {
    std::lock_guard lock(m_mutex);
    m_gravity = gravity;
}

// Read from the session's current input on each call, so the answer follows a camera switch.
// Without an input the preview counts as not mirrored.
bool CaptureVideoPreviewLayer::isVideoMirrored() const {
    auto input = m_session->input();
    return input && input->position() == CaptureDevicePosition::Front;
}

// ---- creation

CaptureSessionManager* CaptureSessionManager::sharedCaptureSession() {
    return SharedInstance<CaptureSessionManager>::get();
}

void CaptureSessionManager::useDeviceRegistryForNextSession(
    std::shared_ptr<const CaptureDeviceRegistry> registry) {
    std::lock_guard lock(registryMutex);
    nextRegistry = std::move(registry);
}

CaptureSessionManager::CaptureSessionManager() {
    {
        // Copied under the lock, which is released before setup() does its longer work.
        std::lock_guard lock(registryMutex);
        m_registry = nextRegistry;
    }
    // The shared registry is not owned here, so the shared_ptr gets a deleter that does nothing;
    // the default one would delete an object the engine did not allocate.
    if (!m_registry)
        m_registry = std::shared_ptr<const CaptureDeviceRegistry>(&CaptureDeviceRegistry::shared(),
                                                                  [](const CaptureDeviceRegistry*) {});
    // Must come after m_registry is filled, because setupAVCapture dereferences it.
    setup();
}

CaptureSessionManager::~CaptureSessionManager() {
    *m_alive = false;
    // The alive flag is already false here, so blocks still waiting in a queue return without
    // touching the engine. The output is then told to drop this delegate, the session is stopped
    // and its handlers are cleared before anything they use is destroyed.
    CapturePhotoOutput* output = m_devices->resolutionHandler()->stillImageOutput();
    output->forgetDelegate(this);
    m_session->stopRunning();
    m_session->setFrameHandler(nullptr);
    m_session->setRuntimeErrorHandler(nullptr);
    // The output is reached through m_devices, so the session lets go of it before m_devices is
    // destroyed.
    m_session->addOutput(nullptr);
    // The devices were built with a raw pointer to the session, so they go first.
    m_devices.reset();
    m_session.reset();
}

void CaptureSessionManager::stopForQuit() {
    CaptureSessionManager* engine = SharedInstance<CaptureSessionManager>::existing();
    if (!engine)
        return;
    // Stopping comes before close(), so that the session is no longer running while close() waits
    // for the queued results to reach this engine. Those results are posted on by deliverToTarget,
    // so the target hears them when the main queue next runs.
    engine->m_session->stopRunning();
    engine->m_devices->resolutionHandler()->stillImageOutput()->close();
}

void CaptureSessionManager::setup() {
    // Creates m_session, on which setUpFrameBufferCapture then installs its handler; the order
    // cannot be swapped.
    setupAVCapture();
    setUpFrameBufferCapture();
}

void CaptureSessionManager::setupAVCapture() {
    m_session = std::make_unique<CustomCaptureSession>();
    // A camera unplugged while it runs: the screen hears it as a capture error without a request.
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    // The handler lives in the session and may be called from another thread, so it checks the
    // alive flag before it uses this.
    m_session->setRuntimeErrorHandler([this, alive](const Error& error) {
        if (auto live = alive.lock(); live && *live)
            handleCaptureErrorWithDictionary(std::nullopt, error);
    });
    m_devices = std::make_unique<CameraCaptureDevices>(m_session.get(), *m_registry);
    m_session->addOutput(m_devices->resolutionHandler()->stillImageOutput());
    m_previewLayer = std::make_unique<CaptureVideoPreviewLayer>(m_session.get());
    m_previewLayer->setVideoGravity(CaptureVideoPreviewLayer::AVLayerVideoGravityResizeAspect);
}

// Live frames go from the session's handler to the video queue and from there into the frame slot,
// which holds just the newest one. The handler captures the queue and slot weakly and not this, so
// a frame that arrives while the engine is going away finds nothing to lock and is dropped.
void CaptureSessionManager::setUpFrameBufferCapture() {
    m_videoQueue = std::make_shared<SerialQueue>(VIDEO_BUFFER_QUEUE_LABEL);
    std::weak_ptr<SerialQueue> queue = m_videoQueue;
    std::weak_ptr<FrameSlot> slot = m_frameSlot;
    m_session->setFrameHandler([queue, slot](const CaptureFrame& frame) {
        auto q = queue.lock();
        if (!q)
            return;
        // The frame is captured by value, since the handler's reference need not outlive the call.
        q->async([slot, frame] {
            if (auto s = slot.lock()) {
                std::lock_guard lock(s->mutex);
                s->frame = frame; // the frame before is released here
            }
        });
    });
}

// ---- accessors

AVCaptureSessionPhotoTarget* CaptureSessionManager::photoTargetDelegate() const {
    std::lock_guard lock(m_targetMutex);
    return m_photoTarget;
}

void CaptureSessionManager::setPhotoTargetDelegate(AVCaptureSessionPhotoTarget* target) {
    // The pointer is not owned. Null is allowed and means that later deliveries are dropped.
    std::lock_guard lock(m_targetMutex);
    m_photoTarget = target;
}

// Returns a copy made under the lock, so the video queue can replace the slot's frame while the
// caller is still drawing the old one.
std::optional<CaptureFrame> CaptureSessionManager::bufferFrame() const {
    std::lock_guard lock(m_frameSlot->mutex);
    return m_frameSlot->frame;
}

// A snapshot of the infos alone; changing the returned list does not affect the waiting requests.
QList<QVariantMap> CaptureSessionManager::photoCaptureQueue() const {
    std::lock_guard lock(m_queueMutex);
    QList<QVariantMap> infos;
    for (const auto& request : m_photoCaptureQueue)
        infos.append(request.info);
    return infos;
}

std::shared_ptr<CaptureDevice> CaptureSessionManager::currentVideoDevice() const {
    return m_devices->currentCamera();
}

void CaptureSessionManager::setUsesFrontCamera(bool front, std::function<void()> completion) {
    m_devices->setCameraPosition(front ? CameraCaptureDevices::PositionFront
                                       : CameraCaptureDevices::PositionBack,
                                 std::move(completion));
}

// ---- running

bool CaptureSessionManager::isRunning() const {
    return m_session->isRunning();
}

// Does nothing when the session already runs. While it is being configured, the call retries
// itself every half second until configuration ends or the engine goes away. The start itself runs
// on a global queue, so the caller does not wait for the camera, and a failure arrives later
// through the photo target.
void CaptureSessionManager::startSession() {
    if (isRunning())
        return;
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    if (m_session->isConfiguring()) {
        Dispatch::after(0.5, [this, alive] {
            if (auto live = alive.lock(); live && *live)
                startSession();
        });
        return;
    }
    Dispatch::global([this, alive] {
        auto live = alive.lock();
        if (!live || !*live)
            return;
        // Requests of an earlier session are forgotten; their late results are dropped by id.
        // Before the start: once running, a request may come at once and must not be forgotten.
        {
            std::lock_guard lock(m_queueMutex);
            m_photoCaptureQueue.clear();
        }
        Error error;
        if (!m_session->startRunning(&error)) {
            fdWarn("capture", QStringLiteral("the session did not start: %1").arg(error.description));
            // The screen says why (a camera held by another program, say): there is no photo to
            // hang the error on.
            handleCaptureErrorWithDictionary(std::nullopt, error);
        }
    });
}

// The camera's settings are reset before the session stops. Waiting requests stay queued here; the
// next start clears them.
void CaptureSessionManager::stopSession() {
    m_devices->resetCurrentCameraExposureFocusWhiteBalanceZoom();
    m_session->stopRunning();
}

void CaptureSessionManager::setCameraLensBackToDefaultOnMultiLensDevice() {
    m_devices->endSessionAndResetDefaultCameraForCurrentCameraCollection();
}

// ---- requesting a photo

void CaptureSessionManager::captureStillImageWithInfo(const QVariantMap& info) {
    // Chooses the settings in steps: processed format first, then quality, then raw, flash and
    // preview size. Each early return reports error 1115 before the request is queued, so a
    // refused request leaves nothing behind in the queue.
    CaptureDeviceCaptureResolutionHandler* h = m_devices->resolutionHandler();
    CapturePhotoOutput* output = h->stillImageOutput();
    const int format = info.value(CaptureInfo::FORMAT_KEY).toInt();
    const bool square = h->currentResolutionIsOneXOneSquare();

    // Optional because the settings have no public default constructor; each branch below fills
    // it.
    std::optional<PhotoCaptureSettings> settings;
    // Square is tested ahead of HEIF, so a square HEIF request is taken as pixels and skips the
    // HEVC check.
    if (format == CaptureFormatTIFF || square) {
        // Taken as uncompressed pixels and encoded here (TIFF, or the square crop).
        settings = PhotoCaptureSettings::withPixelFormat(PhotoPixelFormat::BGRA32);
    } else if (format == CaptureFormatHEIF) {
        if (!h->HEVCShootingSupportedForCurrentDevice()) {
            handleCaptureFormatUnavailableErrorWithDictionary(
                info, Snapshot::captureFormatLabelForCaptureFormat(CaptureFormatHEIF));
            return;
        }
        settings = PhotoCaptureSettings::withCodec(PhotoCodec::HEVC);
    } else if (captureFormatIsRaw(format)) {
        // Just a placeholder, so that settings holds a value for the quality step; the raw block
        // below replaces it once a raw format is found.
        settings = PhotoCaptureSettings::withDefaultFormat();
    } else {
        settings = PhotoCaptureSettings::withCodec(PhotoCodec::JPEG);
    }

    const int maxQuality = output->maxPhotoQualityPrioritization();
    const int requested = int(info.value(CaptureInfo::PHOTO_QUALITY_PRIORITIZATION_KEY, 2).toUInt());
    // The wish is capped by what the lens offers: a request for 2 on a lens with a maximum of 1
    // becomes 1. A missing key counts as 2.
    settings->photoQualityPrioritization = std::min(requested, maxQuality);

    // Tested separately from the chain above, so raw also wins over a square preset.
    if (captureFormatIsRaw(format)) {
        const auto raw = h->RAWFormatForShootingSupportedForRawTypeForCurrentDevice(format);
        if (!raw) {
            handleCaptureFormatUnavailableErrorWithDictionary(
                info, Snapshot::captureFormatLabelForCaptureFormat(format));
            return;
        }
        // These are new settings with a new uniqueID and default values, so the quality has to be
        // set again, and the id may be read only after this point.
        settings = PhotoCaptureSettings::withRawPixelFormat(*raw);
        settings->photoQualityPrioritization = std::min(2, maxQuality);
    }

    settings->flashMode = 0;
    if (info.contains(CaptureInfo::FLASH_MODE_KEY)) {
        const int flash = info.value(CaptureInfo::FLASH_MODE_KEY).toInt();
        // A mode the current lens does not list falls back to 0 instead of being passed on.
        const auto modes = output->supportedFlashModes();
        if (std::find(modes.begin(), modes.end(), flash) != modes.end())
            settings->flashMode = flash;
    }

    // The preview comes at the size of the frame's retina preview, so neither the preview nor the
    // thumbnail needs the full picture.
    for (std::uint32_t pixelFormat : settings->availablePreviewPhotoPixelFormatTypes()) {
        if (pixelFormat != PhotoPixelFormat::BGRA32)
            continue;
        const QVariantMap sizes = CaptureDevicePhotoResolutionDisplayHelper::
            getCaptureResolutionFromCaptureSessionWhenItHasBeenConfigured(*m_devices);
        const QVariant size = sizes.value(square ? CaptureDevicePhotoResolutionDisplayHelper::SQUARE_KEY
                                                 : CaptureDevicePhotoResolutionDisplayHelper::ORIGINAL_KEY);
        if (size.isValid()) {
            const QSize p =
                Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(size.toSize());
            // The longer side bounds the preview in both directions: for a preview size of 1200 x
            // 900 the request says 1200 x 1200, and the picture keeps its own aspect within it.
            const int side = std::max(p.width(), p.height());
            settings->setPreviewPhotoFormat(PhotoPixelFormat::BGRA32, side, side);
        }
        break;
    }

    {
        // Queued before capturePhoto, since the callbacks run on another queue and could otherwise
        // look for an id that is not there yet and drop the photo. The square flag is stored now
        // because the preset may change before the result arrives.
        std::lock_guard lock(m_queueMutex);
        m_photoCaptureQueue.push_back({settings->uniqueID(), info, square});
    }
    output->capturePhoto(*settings, this);
}

// Returns a copy, so the lock is not held while the caller encodes the photo. With remove set, the
// request leaves the queue in the same locked step, so a second result with that id finds nothing.
std::optional<CaptureSessionManager::PendingRequest> CaptureSessionManager::pendingRequest(int id,
                                                                                           bool remove) {
    std::lock_guard lock(m_queueMutex);
    auto it = std::find_if(m_photoCaptureQueue.begin(), m_photoCaptureQueue.end(),
                           [id](const PendingRequest& r) { return r.id == id; });
    if (it == m_photoCaptureQueue.end())
        return std::nullopt;
    PendingRequest request = *it;
    if (remove)
        m_photoCaptureQueue.erase(it);
    return request;
}

// Takes the oldest request whatever its id. A result that arrives for it afterwards is treated as
// unknown and dropped.
std::optional<QVariantMap> CaptureSessionManager::deQueueFirstObjectFromPhotoCaptureInfoQueue() {
    std::lock_guard lock(m_queueMutex);
    if (m_photoCaptureQueue.empty())
        return std::nullopt;
    QVariantMap info = m_photoCaptureQueue.front().info;
    m_photoCaptureQueue.erase(m_photoCaptureQueue.begin());
    return info;
}

// ---- results (on the photo output's callback queue)

void CaptureSessionManager::captureOutputDidCapturePhoto(int uniqueID) {
    // Looked up without removal, because the finished photo still has to find the same entry.
    const auto request = pendingRequest(uniqueID, false);
    if (!request) {
        fdLog("capture", QStringLiteral("picture of unknown request %1 taken; ignored").arg(uniqueID));
        return;
    }
    const QVariantMap info = request->info;
    deliverToTarget([info](AVCaptureSessionPhotoTarget& target) {
        target.didCaptureAsYetToBeProcessedPhotoWithInfo(info);
    });
}

void CaptureSessionManager::captureOutputDidFinishProcessingPhoto(const CapturePhoto& photo,
                                                                  const std::optional<Error>& error) {
    // Removed before the checks below, so the request is gone from the queue whether it ends in a
    // photo or an error.
    const auto request = pendingRequest(photo.requestId, true);
    if (!request) {
        fdLog("capture", QStringLiteral("photo of unknown request %1 dropped").arg(photo.requestId));
        return;
    }
    // Tested before the output's own error, so during a camera switch the target hears error 444
    // whatever the result was.
    if (m_devices->currentlySwitchingBetweenHardwareCameras()) {
        handleCaptureErrorWithDictionary(
            request->info,
            Error(
                ErrorDomain::Cocoa, ERROR_CAMERAS_SWITCHING,
                QStringLiteral(
                    "Hardware is currently swapping cameras. It is safest to abort here, particularly "
                    "because the output settings can get confused (JPEG vs BGRA) which will cause a crash")));
        return;
    }
    if (error) {
        handleCaptureErrorWithDictionary(request->info, *error);
        return;
    }
    processPhoto(photo, *request);
}

// Settles the file data first, since without it the request ends as an error, then derives preview
// and thumbnail, and finally posts everything to the target. It works on its own copy of the
// request's info, to which the results are added.
void CaptureSessionManager::processPhoto(const CapturePhoto& photo, const PendingRequest& request) {
    QVariantMap info = request.info;
    const int format = info.value(CaptureInfo::FORMAT_KEY).toInt();
    // The crop follows the preset the photo was requested at, not a preset chosen since.
    const bool square = request.square;
    const int orientation = capturedImageOrientation(photo);

    QByteArray fileData;
    QByteArray preview;
    QByteArray thumb;
    // Raw photos and photos without a pixel buffer already carry their file bytes, which pass
    // through unchanged. A pixel buffer is encoded here for TIFF or a square crop; in other cases
    // fileData stays empty and the check below reports EncodingFailed.
    if (photo.isRaw() || photo.pixelBuffer.isNull()) {
        fileData = photo.fileData;
    } else if (format == CaptureFormatTIFF || square) {
        Error failure;
        // The original is written with 0 turns and its metadata goes along as EXIF fields. The
        // preview below gets no EXIF fields, so its pixels are turned instead: orientation 6 gives
        // 3 turns.
        fileData = PixelPusherHelper::DataFromCVPixelBuffer(photo.pixelBuffer, exifOf(photo.metadata), 0,
                                                            format, square, &failure);
        if (fileData.isEmpty()) {
            handleCaptureErrorWithDictionary(info, failure);
            return;
        }
        if (!photo.previewPixelBuffer.isNull())
            preview = PixelPusherHelper::DataFromCVPixelBuffer(photo.previewPixelBuffer, ExifFields(),
                                                               uprightTurnsFor(orientation), CaptureFormatJPG,
                                                               square);
    }
    if (fileData.isEmpty()) {
        handleCaptureErrorWithDictionary(
            info, CaptureDeviceError::make(CaptureDeviceError::EncodingFailed,
                                           QStringLiteral("The photo came without data.")));
        return;
    }
    // The preview buffer is made upright once and used for both pictures. A preview encoded above
    // is kept; the thumbnail is made here in either case.
    if (!photo.previewPixelBuffer.isNull() && !photo.isRaw()) {
        const QImage image = ImageOps::applyExifOrientation(photo.previewPixelBuffer, orientation);
        if (preview.isEmpty())
            preview = Project::generatePreviewImageDataWithImage(
                image, Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(image.size()),
                PREVIEW_QUALITY);
        thumb = Project::generateThumbImageDataWithImage(image, retinaThumbnailPixelDimension());
    }
    // The keys are removed when nothing was made, because the request's info may already hold such
    // data and the target would take it for this photo's.
    if (!preview.isEmpty())
        info.insert(CaptureInfo::PHOTO_PREVIEW_DATA_KEY, preview);
    else
        info.remove(CaptureInfo::PHOTO_PREVIEW_DATA_KEY);
    if (!thumb.isEmpty())
        info.insert(CaptureInfo::PHOTO_THUMB_DATA_KEY, thumb);
    else
        info.remove(CaptureInfo::PHOTO_THUMB_DATA_KEY);
    setSnapshotOrientationForDict(info, orientation);

    // Data and info are captured by value, as the block runs after this method has returned.
    deliverToTarget(
        [fileData, info](AVCaptureSessionPhotoTarget& target) { target.acceptPhoto(fileData, info); });
}

// ---- errors

void CaptureSessionManager::handleCaptureErrorWithDictionary(const std::optional<QVariantMap>& info,
                                                             const Error& error) {
    // An empty info marks an error that belongs to no request, such as a failed start or a runtime
    // error of the session.
    deliverToTarget([info, error](AVCaptureSessionPhotoTarget& target) {
        target.handleCaptureSessionError(error, info);
    });
}

void CaptureSessionManager::handleCaptureFormatUnavailableErrorWithDictionary(
    const QVariantMap& info, const QString& captureFormatLabel) {
    const QString camera = m_devices->getCameraPosition() == CameraCaptureDevices::PositionBack
                               ? QStringLiteral("Back")
                               : QStringLiteral("Front");
    const QString preset = m_devices->resolutionHandler()->descriptionForCurrentPreset();
    // The lens line appears only if the camera has two or more lenses, so a single-lens message
    // ends its configuration with the preset.
    const QString lens = m_devices->getNumberOfLensesForCurrentCamera() < 2
                             ? QString()
                             : QStringLiteral("\n%1 Lens").arg(m_devices->getDisplayLabelForCurrentLens());
    const QString message =
        QStringLiteral("This device does not support %1 capture for the following configuration:\n\n"
                       "%2 Camera\n%3%4\n\nPlease adjust your project settings.")
            .arg(captureFormatLabel, camera, preset, lens);
    handleCaptureErrorWithDictionary(info,
                                     Error(ErrorDomain::Cocoa, ERROR_CAPTURE_FORMAT_UNAVAILABLE, message));
}

void CaptureSessionManager::deliverToTarget(std::function<void(AVCaptureSessionPhotoTarget&)> fn) {
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    // The target is looked up when the block runs, not when it is posted: a target set in the
    // meantime receives the result, and with none set it is dropped. The alive flag is checked
    // first because photoTargetDelegate() already needs the engine.
    Dispatch::main([this, alive, fn = std::move(fn)] {
        auto live = alive.lock();
        if (!live || !*live)
            return;
        if (AVCaptureSessionPhotoTarget* target = photoTargetDelegate())
            fn(*target);
    });
}

// ---- small rules

int CaptureSessionManager::getSafeFlashValueForValue(int flashSetting) {
    if (flashSetting < 0 || flashSetting > 3)
        return 0;
    // The shared engine is consulted for setting 3 alone; 0, 1 and 2 pass without touching it,
    // while -1 and 4 have already become 0.
    if (flashSetting == 3 && !sharedCaptureSession()->captureDevices()->flashHandler()->hasTorch())
        return 0;
    return flashSetting;
}

void CaptureSessionManager::setSnapshotOrientationForDict(QVariantMap& info, int capturedImageOrientation) {
    // Changes something only for a picture with EXIF orientation 8 whose info already has the key;
    // a missing key is not added.
    if (!info.contains(CaptureInfo::IMAGE_ORIENTATION_KEY) || capturedImageOrientation != 8)
        return;
    int v = info.value(CaptureInfo::IMAGE_ORIENTATION_KEY).toInt();
    // One else-if chain, so that a 3 turned into 2 is not turned back by the next test. The result
    // is 3 to 2, 2 to 3 and 0 to 1, with other values kept.
    if (v == 3)
        v = 2;
    else if (v == 2)
        v = 3;
    else if (v == 0)
        v = 1;
    info.insert(CaptureInfo::IMAGE_ORIENTATION_KEY, v);
}

int CaptureSessionManager::capturedImageOrientation(const CapturePhoto& photo) {
    const QVariant orientation = photo.metadata.value(QStringLiteral("Orientation"));
    // Falling back to 6 means that a photo without the value gets three counter-clockwise turns in
    // uprightTurnsFor. A value that is present but not a number converts to 0, which gives no
    // turn.
    return orientation.isValid() ? orientation.toInt() : 6;
}
