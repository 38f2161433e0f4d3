/*
 * Passes photo requests to the session's camera and brings each result back to the delegate that
 * asked, matched by request id. capturePhoto records the delegate under the settings' id and then
 * calls the lens, whose handlers only queue what they receive. One serial queue calls the
 * delegates: the captured notice leaves the entry in place and the finished photo removes it.
 * State sits in a Core that handlers and tasks hold weakly, so late results are dropped once it is
 * gone. Delegates are plain pointers, so an owner calls forgetDelegate before destroying one.
 */
#include "capture/engine/CapturePhotoOutput.h"

#include "capture/engine/CustomCaptureSession.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace {
// Atomic, so settings built on different threads at the same time still get different ids.
std::atomic<int> nextPhotoSettingsID{1};

bool contains(const std::vector<CapturePhotoFormat>& formats, CapturePhotoFormat format) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}
} // namespace

// ---- settings

PhotoCaptureSettings::PhotoCaptureSettings() : m_uniqueID(nextPhotoSettingsID.fetch_add(1)) {}

// Only looks at the next id without reserving it; settings built on another thread may take it
// first.
int PhotoCaptureSettings::nextUniqueID() {
    return nextPhotoSettingsID.load();
}

PhotoCaptureSettings PhotoCaptureSettings::withCodec(PhotoCodec codec) {
    PhotoCaptureSettings s;
    s.m_codec = codec;
    return s;
}

PhotoCaptureSettings PhotoCaptureSettings::withPixelFormat(std::uint32_t pixelFormat) {
    PhotoCaptureSettings s;
    s.m_pixelFormat = pixelFormat;
    return s;
}

// Sets neither codec nor pixel format, which deviceSettings turns into JPEG.
PhotoCaptureSettings PhotoCaptureSettings::withDefaultFormat() {
    return PhotoCaptureSettings();
}

PhotoCaptureSettings PhotoCaptureSettings::withRawPixelFormat(std::uint32_t rawPixelFormat) {
    PhotoCaptureSettings s;
    s.m_rawPixelFormat = rawPixelFormat;
    return s;
}

std::vector<std::uint32_t> PhotoCaptureSettings::availablePreviewPhotoPixelFormatTypes() const {
    if (isRawOnly())
        return {};
    return {PhotoPixelFormat::BGRA32};
}

void PhotoCaptureSettings::setPreviewPhotoFormat(std::uint32_t pixelFormat, int width, int height) {
    // Only the longer side is kept: 1920 by 1080 is stored as 1920. Another pixel format or
    // negative sides store 0.
    m_previewSide = pixelFormat == PhotoPixelFormat::BGRA32 ? std::max(0, std::max(width, height)) : 0;
}

CapturePhotoSettings PhotoCaptureSettings::deviceSettings() const {
    CapturePhotoSettings s;
    // The order decides when several fields are set: RAW wins over a codec, and a codec over a
    // pixel format. A pixel format other than BGRA32 falls through to JPEG.
    if (m_rawPixelFormat)
        s.format = CapturePhotoFormat::RAW;
    else if (m_codec)
        s.format = *m_codec == PhotoCodec::HEVC ? CapturePhotoFormat::HEIF : CapturePhotoFormat::JPEG;
    else if (m_pixelFormat == PhotoPixelFormat::BGRA32)
        s.format = CapturePhotoFormat::Uncompressed;
    else
        s.format = CapturePhotoFormat::JPEG;
    // Clamped before the cast so that the enum only receives numbers from 0 to 2; a setting of 3
    // becomes 2.
    s.flashMode = FlashMode(std::clamp(flashMode, 0, 2));
    s.qualityPrioritization = PhotoQualityPrioritization(std::clamp(photoQualityPrioritization, 1, 3));
    s.previewMaxSide = isRawOnly() ? 0 : m_previewSide;
    return s;
}

// ---- output

struct CapturePhotoOutput::Core {
    // Guards the session pointer, the maps and the flags. It is not recursive and is not held
    // during a delegate's call. Code that needs both locks takes callbackMutex first and this one
    // second, and a new method has to keep that order.
    mutable std::mutex mutex;
    CustomCaptureSession* session = nullptr;
    std::map<int, CapturePhotoCaptureDelegate*> delegates;
    // Weak, so that the output does not keep a camera alive; it needs the list to remove its
    // handlers at the end.
    std::vector<std::weak_ptr<CaptureDevice>> devices;
    bool proRAWEnabled = false;
    bool closed = false;
    // Held while a delegate is being called, so forgetDelegate can wait for it.
    std::recursive_mutex callbackMutex;
    // Last: destroyed first, running what is queued while the rest is whole.
    std::unique_ptr<SerialQueue> queue = std::make_unique<SerialQueue>(CALLBACK_QUEUE_LABEL);

    // Queues a result unless the output is closed; under the lock, so close() drains all it let in.
    void enqueue(SerialQueue::Task task) {
        std::lock_guard lock(mutex);
        if (!closed)
            queue->async(std::move(task));
    }

    // Looks up the delegate under the lock but returns it for use outside, so the delegate can
    // make new requests from its callback.
    CapturePhotoCaptureDelegate* delegateFor(int id, bool remove) {
        std::lock_guard lock(mutex);
        auto it = delegates.find(id);
        if (it == delegates.end())
            return nullptr;
        CapturePhotoCaptureDelegate* delegate = it->second;
        if (remove)
            delegates.erase(it);
        return delegate;
    }

    // The entry stays, because the finished photo for the same id still has to find its delegate.
    void deliverCaptured(int id) {
        std::lock_guard calling(callbackMutex);
        if (auto* delegate = delegateFor(id, false))
            delegate->captureOutputDidCapturePhoto(id);
    }

    void deliverFinished(const CapturePhoto& photo) {
        std::lock_guard calling(callbackMutex);
        // The entry is removed before the call, so a second result for the same id finds no
        // delegate and is only logged.
        if (auto* delegate = delegateFor(photo.requestId, true))
            delegate->captureOutputDidFinishProcessingPhoto(photo, photo.error);
        else
            fdLog("capture", QStringLiteral("photo output: no request %1 is waiting; result dropped")
                                 .arg(photo.requestId));
    }
};

CapturePhotoOutput::CapturePhotoOutput() : d(std::make_shared<Core>()) {}

CapturePhotoOutput::~CapturePhotoOutput() {
    std::vector<std::weak_ptr<CaptureDevice>> devices;
    {
        std::lock_guard lock(d->mutex);
        // The list is copied so that the devices are called without the lock; a handler running at
        // that moment needs it in enqueue.
        devices = d->devices;
        // Tasks still waiting in the queue will find no delegate and so call nobody.
        d->delegates.clear();
        d->closed = true;
    }
    for (const auto& weak : devices) {
        if (auto device = weak.lock())
            device->setPhotoHandlers(nullptr, nullptr);
    }
    // Done without the lock, because the tasks that run while the queue is destroyed take it
    // themselves.
    d->queue.reset();
}

void CapturePhotoOutput::attachToSession(CustomCaptureSession* session) {
    std::lock_guard lock(d->mutex);
    d->session = session;
}

void CapturePhotoOutput::connectDevice(const std::shared_ptr<CaptureDevice>& device) {
    if (!device)
        return;
    {
        std::lock_guard lock(d->mutex);
        for (const auto& known : d->devices) {
            // A device connected before keeps its handlers. Entries whose device is gone lock to
            // null and cannot match, since the argument is not null.
            if (known.lock() == device)
                return;
        }
        d->devices.push_back(device);
    }
    // The device stores these handlers, so a strong reference in them would keep Core alive as
    // long as the device. The queued tasks lock it again for the same reason.
    std::weak_ptr<Core> weak = d;
    device->setPhotoHandlers(
        [weak](int requestId) {
            if (auto core = weak.lock())
                core->enqueue([weak, requestId] {
                    if (auto c = weak.lock())
                        c->deliverCaptured(requestId);
                });
        },
        [weak](const CapturePhoto& photo) {
            if (auto core = weak.lock())
                core->enqueue([weak, photo] {
                    if (auto c = weak.lock())
                        c->deliverFinished(photo);
                });
        });
}

// Takes the mutex, so it must not be called with the mutex already held. The shared pointer keeps
// the lens alive for the caller even if the session changes its input meanwhile.
std::shared_ptr<CaptureDevice> CapturePhotoOutput::device() const {
    std::lock_guard lock(d->mutex);
    return d->session ? d->session->input() : nullptr;
}

std::vector<PhotoCodec> CapturePhotoOutput::availablePhotoCodecTypes() const {
    std::vector<PhotoCodec> codecs;
    if (auto lens = device()) {
        const auto formats = lens->supportedPhotoFormats();
        if (contains(formats, CapturePhotoFormat::JPEG))
            codecs.push_back(PhotoCodec::JPEG);
        // The device speaks of the HEIF file format and this interface of the HEVC codec;
        // deviceSettings makes the same match in the other direction.
        if (contains(formats, CapturePhotoFormat::HEIF))
            codecs.push_back(PhotoCodec::HEVC);
    }
    return codecs;
}

std::vector<std::uint32_t> CapturePhotoOutput::availableRawPhotoPixelFormatTypes() const {
    auto lens = device();
    if (lens && lens->isPhotoFormatSupported(CapturePhotoFormat::RAW))
        return {PhotoPixelFormat::BayerRGGB14};
    return {};
}

int CapturePhotoOutput::maxPhotoQualityPrioritization() const {
    auto lens = device();
    // Without a lens the answer is Speed, so callers get a usable level even when no camera is
    // attached.
    return lens ? int(lens->maxPhotoQualityPrioritization()) : int(PhotoQualityPrioritization::Speed);
}

std::vector<int> CapturePhotoOutput::supportedFlashModes() const {
    std::vector<int> modes;
    if (auto lens = device()) {
        for (auto mode : lens->supportedFlashModes())
            modes.push_back(int(mode));
    }
    return modes;
}

bool CapturePhotoOutput::isAppleProRAWSupported() const {
    // Worked out from the raw formats of the attached lens, so the answer can change with the
    // camera and is false without one.
    for (auto format : availableRawPhotoPixelFormatTypes()) {
        if (PhotoPixelFormat::isAppleProRAWFormat(format))
            return true;
    }
    return false;
}

bool CapturePhotoOutput::isAppleProRAWEnabled() const {
    std::lock_guard lock(d->mutex);
    return d->proRAWEnabled;
}

void CapturePhotoOutput::setAppleProRAWEnabled(bool enabled) {
    std::lock_guard lock(d->mutex);
    d->proRAWEnabled = enabled;
}

void CapturePhotoOutput::capturePhoto(const PhotoCaptureSettings& settings,
                                      CapturePhotoCaptureDelegate* delegate) {
    const int id = settings.uniqueID();
    {
        std::lock_guard lock(d->mutex);
        // Recorded before the lens is asked, because a fast result arrives on another path and
        // would otherwise find no delegate. The lock ends here since device() takes it next.
        d->delegates[id] = delegate;
    }
    auto lens = device();
    if (!lens) {
        CapturePhoto failed;
        failed.requestId = id;
        failed.error = CaptureDeviceError::make(CaptureDeviceError::SessionNotRunning,
                                                QStringLiteral("The capture session has no camera."));
        std::weak_ptr<Core> weak = d;
        // The failure goes through the queue like a real result, so the delegate is not called
        // from inside capturePhoto.
        d->enqueue([weak, failed] {
            if (auto c = weak.lock())
                c->deliverFinished(failed);
        });
        return;
    }
    lens->capturePhoto(id, settings.deviceSettings());
}

void CapturePhotoOutput::close() {
    {
        std::lock_guard lock(d->mutex);
        // Set before the wait below, so nothing new can enter the queue behind the empty task.
        d->closed = true;
    }
    // An empty task on a serial queue runs after all that was queued earlier, so waiting for it
    // drains the results. On the queue itself that wait would never end, so it is skipped.
    if (!d->queue->isCurrent())
        d->queue->sync([] {});
}

void CapturePhotoOutput::forgetDelegate(CapturePhotoCaptureDelegate* delegate) {
    // Waits for a callback in progress on another thread, so once this method returns the
    // delegate's earlier requests no longer reach it. The mutex is recursive so that a delegate
    // can call this from its own callback.
    std::lock_guard calling(d->callbackMutex);
    std::lock_guard lock(d->mutex);
    // Goes through the whole map because one delegate can have several requests waiting. erase
    // returns the next entry, so the iterator moves on by itself only when nothing is removed.
    for (auto it = d->delegates.begin(); it != d->delegates.end();) {
        if (it->second == delegate)
            it = d->delegates.erase(it);
        else
            ++it;
    }
}
