#pragma once

#include "capture/engine/CapturePhotoOutput.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"

#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CameraCaptureDevices;
class CustomCaptureSession;
class SerialQueue;

// Who receives the photos and capture errors of the engine: the camera screen. Every call comes
// on the main thread. The engine holds its target weakly: a target that is destroyed stops
// receiving at once.
class AVCaptureSessionPhotoTarget {
  public:
    virtual ~AVCaptureSessionPhotoTarget();
    // The original's file data and the request's CaptureInfo with "photoPreviewData" and
    // "photoThumbData" when they were made.
    virtual void acceptPhoto(const QByteArray& photoData, const QVariantMap& info) = 0;
    // A capture error with the info of the request it belongs to.
    virtual void handleCaptureSessionError(const Error& error, const std::optional<QVariantMap>& info) = 0;
    // The picture of a request has been taken; processing follows.
    virtual void didCaptureAsYetToBeProcessedPhotoWithInfo(const QVariantMap& info) { (void)info; }
};

// The live preview of the session: how the picture fills its frame, whether it is mirrored, and
// the latest live frame to draw. Screens draw it; it knows nothing of widgets.
class CaptureVideoPreviewLayer {
  public:
    static inline const QString AVLayerVideoGravityResize = QStringLiteral("AVLayerVideoGravityResize");
    static inline const QString AVLayerVideoGravityResizeAspect =
        QStringLiteral("AVLayerVideoGravityResizeAspect");
    static inline const QString AVLayerVideoGravityResizeAspectFill =
        QStringLiteral("AVLayerVideoGravityResizeAspectFill");

    explicit CaptureVideoPreviewLayer(CustomCaptureSession* session);
    QString videoGravity() const;
    void setVideoGravity(const QString& gravity);
    // The front camera's picture is shown mirrored.
    bool isVideoMirrored() const;
    CustomCaptureSession* session() const { return m_session; }

  private:
    CustomCaptureSession* m_session;
    mutable std::mutex m_mutex;
    QString m_gravity = AVLayerVideoGravityResizeAspect;
};

// The capture engine: the one capture session with its cameras, live frames and still photos.
//
// Photo requests (`captureStillImageWithInfo`, main thread) each carry an id; the photo output's
// results are matched to their request by that id, prepared on the output's callback queue (file
// data, retina preview and thumbnail JPEGs) and handed to the photo target on the main queue in
// the order they came. A result whose request is unknown (a session restarted meanwhile) is
// logged and dropped.
class CaptureSessionManager : private CapturePhotoCaptureDelegate {
  public:
    static inline const QString VIDEO_BUFFER_QUEUE_LABEL =
        QStringLiteral("com.framedesk.capturesessionvideobuffer");
    static constexpr int ERROR_CAMERAS_SWITCHING = 444;
    static constexpr int ERROR_CAPTURE_FORMAT_UNAVAILABLE = 1115;

    static CaptureSessionManager* sharedCaptureSession();
    // The cameras the next created engine uses (tests); the machine's registry when none.
    static void useDeviceRegistryForNextSession(std::shared_ptr<const CaptureDeviceRegistry> registry);

    ~CaptureSessionManager() override;

    CaptureVideoPreviewLayer* previewLayer() const { return m_previewLayer.get(); }
    AVCaptureSessionPhotoTarget* photoTargetDelegate() const;
    void setPhotoTargetDelegate(AVCaptureSessionPhotoTarget* target);
    CustomCaptureSession* captureSession() const { return m_session.get(); }
    CameraCaptureDevices* captureDevices() const { return m_devices.get(); }
    // The latest live frame (the caller holds its own reference); none before the first.
    std::optional<CaptureFrame> bufferFrame() const;
    // The infos of the requests still waiting for their photo, oldest first.
    QList<QVariantMap> photoCaptureQueue() const;

    std::shared_ptr<CaptureDevice> currentVideoDevice() const;
    void setUsesFrontCamera(bool front, std::function<void()> completion);
    bool isRunning() const;
    void startSession();
    void stopSession();
    // The app's end: the shared session, if made, stops and the photos already handed over are
    // passed on (to the main queue); nothing of the engine runs on another thread after this.
    static void stopForQuit();
    void setCameraLensBackToDefaultOnMultiLensDevice();

    // Requests one photo; a request that cannot be served is reported through
    // handleCaptureSessionError (error 1115 for a capture format the camera cannot shoot).
    void captureStillImageWithInfo(const QVariantMap& info);
    void handleCaptureErrorWithDictionary(const std::optional<QVariantMap>& info, const Error& error);
    void handleCaptureFormatUnavailableErrorWithDictionary(const QVariantMap& info,
                                                           const QString& captureFormatLabel);
    std::optional<QVariantMap> deQueueFirstObjectFromPhotoCaptureInfoQueue();

    // The flash setting 0-3 made safe: above 3 is 0, and 3 (torch) is 0 on a lens without torch.
    static int getSafeFlashValueForValue(int flashSetting);
    // Corrects info "UIImageOrientation" for the captured picture's EXIF orientation.
    static void setSnapshotOrientationForDict(QVariantMap& info, int capturedImageOrientation);
    // The EXIF orientation of a captured photo (6 when its metadata has none).
    static int capturedImageOrientation(const CapturePhoto& photo);

  private:
    friend class SharedInstance<CaptureSessionManager>;
    CaptureSessionManager();

    struct PendingRequest {
        int id = 0;
        QVariantMap info;
        bool square = false;
    };

    void setup();
    void setupAVCapture();
    void setUpFrameBufferCapture();
    void captureOutputDidCapturePhoto(int uniqueID) override;
    void captureOutputDidFinishProcessingPhoto(const CapturePhoto& photo,
                                               const std::optional<Error>& error) override;
    void processPhoto(const CapturePhoto& photo, const PendingRequest& request);
    std::optional<PendingRequest> pendingRequest(int id, bool remove);
    // Runs fn with the current photo target on the main queue (nothing when none is set then).
    void deliverToTarget(std::function<void(AVCaptureSessionPhotoTarget&)> fn);

    SingletonGuard m_singletonGuard{QStringLiteral("CaptureSessionManager")};
    std::shared_ptr<const CaptureDeviceRegistry> m_registry;
    std::unique_ptr<CustomCaptureSession> m_session;
    std::unique_ptr<CameraCaptureDevices> m_devices;
    std::unique_ptr<CaptureVideoPreviewLayer> m_previewLayer;
    struct FrameSlot {
        std::mutex mutex;
        std::optional<CaptureFrame> frame;
    };
    // Shared with the frame handler, which may still be running on a camera thread while the
    // engine goes away.
    std::shared_ptr<FrameSlot> m_frameSlot = std::make_shared<FrameSlot>();
    std::shared_ptr<SerialQueue> m_videoQueue;

    mutable std::mutex m_targetMutex;
    AVCaptureSessionPhotoTarget* m_photoTarget = nullptr;

    mutable std::mutex m_queueMutex;
    std::vector<PendingRequest> m_photoCaptureQueue;

    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
