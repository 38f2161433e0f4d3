#pragma once

#include "capture/camera/AbstractViewForLiveCamera.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/navigation/NavigationScreens.h"
#include "platform/store/ManagedObjectID.h"

#include <QPointer>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class AVCameraControls;
class CameraCaptureButtonCircle;
class CameraCaptureButtonCircleModel;
class PersistentStoreCoordinator;
class Project;
class SerialQueue;
class Snapshot;

// The live camera screen of the current project. Every way of taking a frame ends here: the
// shutter (on release), the volume keys, the companion's remote shutter and the interval timer
// ask through snapPhoto, which applies the refusals and rate limits and hands a CaptureInfo to
// the engine. The engine's finished photo comes back through acceptPhoto (main thread), which
// guards disk room, battery and the frame limit, stores the frame and queues its preview job.
//
// Refusals, in order, first one wins and says nothing: the preview is hidden, the session is not
// running, the cameras are switching, the app may not take photos now, a blackout period is on
// (timer requests only), the rate limit.
class AVCameraView : public AbstractViewForLiveCamera,
                     public AVCaptureSessionPhotoTarget,
                     public CameraScreen {
    Q_OBJECT
  public:
    // Minimum seconds between two shutter requests, and from any manual request to a volume one.
    static constexpr double MIN_SHUTTER_GAP = 0.1;
    static constexpr double MIN_VOLUME_GAP = 0.65;
    static constexpr int MAX_PREVIEW_JOBS = 3;
    // What one extra file of a session photo is taken to cost when the first photo cannot be
    // decoded to estimate it.
    static constexpr double FALLBACK_PREVIEW_ESTIMATE = 200000;
    static constexpr double THUMBNAIL_SIDE = 110;
    static inline const QString PREVIEW_QUEUE_LABEL = QStringLiteral("com.ferrowgladden.PreprocessimagesQ");

    explicit AVCameraView(QWidget* parent = nullptr);
    ~AVCameraView() override;

    void setup() override;

    // --- Requests ---
    void snapPhoto(int type, const QVariantMap& settings = {});
    void snapManualPhoto() { snapPhoto(CaptureTriggerShutterButton); }
    bool shouldTakePicsBasedOnUIApplicationState();
    bool determineIfSuccessiveCaptureRequestIsSlowEnoughForManualPhotosAndHandleVolumeTriggeredCaptures(int type);
    // The CaptureInfo a request of this type sends (project values, extras, orientation).
    QVariantMap captureInfoForRequest(int type, const QVariantMap& settings) const;
    // A volume key press: a photo of type 3 while this screen is the visible one, nothing is
    // being listened for and no timed shoot runs.
    void volumeChangedTrigger();

    // --- Results of the engine (main thread) ---
    void acceptPhoto(const QByteArray& photoData, const QVariantMap& info) override;
    void handleCaptureSessionError(const Error& error, const std::optional<QVariantMap>& info) override;
    Snapshot* processPic(const QByteArray& photoData, const QVariantMap& info);
    bool checkForSufficientDiskSpaceWithBytes(double bytes, double usingRatio);
    // Makes the frame's previews in a context of its own, from the ids alone (any thread).
    static void processSnapshotPreviewImageOnSeparateThread(std::shared_ptr<PersistentStoreCoordinator> store,
                                                            const ManagedObjectID& project,
                                                            const ManagedObjectID& snapshot);
    static int previewJobsInFlight() { return previewJobsInFlight_.load(); }
    // Waits until the preview jobs queued so far have run.
    void waitForPreviewJobs();

    // --- The timed shoot's hooks (the shoot itself lives with the timer screens) ---
    virtual bool isCurrentlyPerformingTimedPhotoShoot() const { return false; }
    virtual std::optional<QString> isBlackoutPeriod() const { return std::nullopt; }
    virtual bool hasInterfaceUpdateTimer() const { return false; }
    virtual void endTimedOrBurstPhotoSession(int type);
    void resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst();
    virtual void stopListening();
    bool currentlyListeningForSoundTriggerPhoto() const { return currentlyListeningForSoundTriggerPhoto_; }

    // --- Counters and messages ---
    void updateTotalPhotosCountDisplay();
    void updateCurrentPhotosCountDisplay();

    // --- Analytics ---
    static QStringList cameraCountTrackingParams();
    static QVariantMap generateSettingsDictionaryForTracking();
    void track(const QString& action, const std::optional<QString>& label = std::nullopt,
               const std::optional<double>& value = std::nullopt);
    void dispatchAppropriateTrackingInfo();
    const QVariantMap& trackingDictionaryRecords() const { return trackingDictionaryRecords_; }

    // --- CameraScreen, SuspendableScreen ---
    void setOptionsForPreset(const QVariantMap& options) override { optionsForPreset_ = options; }
    void setConfigurationForNewSession() override;
    void sizePreviewLayer() override;
    void resizeViewsForImageStreamLayer() override;
    void rotateElementsForLiveCameraView(double angle) override;
    void suspendOperations() override;
    void reawakeFromInactiveState() override;

    // --- State ---
    AVCameraControls* cameraControls() const { return cameraControls_; }
    CameraCaptureButtonCircleModel* cameraCaptureButtonCircleModel() const { return cameraCaptureButtonCircleModel_; }
    CameraCaptureButtonCircle* shutterButton() const { return shutterButton_; }
    std::uint64_t currentSessionPhotoCount() const { return currentSessionPhotoCount_; }
    std::uint64_t currentTimedPhotoSessionCaptureRequestCount() const {
        return currentTimedPhotoSessionCaptureRequestCount_;
    }
    int cameraErrorsLogged() const { return cameraErrorsLogged_; }
    std::uint32_t keepTakingPicsWhenInBackgroundStateFlag() const { return keepTakingPicsWhenInBackgroundStateFlag_; }
    void setKeepTakingPicsWhenInBackgroundStateFlag(std::uint32_t flag) { keepTakingPicsWhenInBackgroundStateFlag_ = flag; }
    double accumulatedBytesFromTimedPhotoSession() const { return accumulatedBytesFromTimedPhotoSession_; }
    double freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst() const {
        return freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst_;
    }
    bool processorShouldBeResting() const { return processorShouldBeResting_; }
    SerialQueue* serialQ() const { return serialQ_.get(); }

  protected:
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Whether a silent player could still be readied while the app is inactive: yes means the
    // inactivity is an alert in front of the app, no means the sound system was taken away.
    virtual bool ghostAudioPlayerCanPrepare() const;

  private:
    void makeCameraCaptureButtonCircleView();
    void makeInitialToolBar();
    void placeControls();
    // The session disk accounting of timer and burst photos; false when the photo is dropped.
    bool acceptSessionPhoto(const QByteArray& photoData, const QVariantMap& info, int type);
    void queuePreviewJob(Project* project, Snapshot* snapshot);
    static Project* currentProject();

    AVCameraControls* cameraControls_ = nullptr;
    CameraCaptureButtonCircleModel* cameraCaptureButtonCircleModel_ = nullptr;
    CameraCaptureButtonCircle* shutterButton_ = nullptr;
    std::unique_ptr<SerialQueue> serialQ_;
    QVariantMap optionsForPreset_;
    QVariantMap trackingDictionaryRecords_;

    std::uint64_t currentSessionPhotoCount_ = 0;
    std::uint64_t currentTimedPhotoSessionCaptureRequestCount_ = 0;
    std::optional<double> dateAndTimeOfLastManualPhoto_;
    std::uint32_t keepTakingPicsWhenInBackgroundStateFlag_ = 0;
    int cameraErrorsLogged_ = 0;
    bool processorShouldBeResting_ = false;
    bool currentlyListeningForSoundTriggerPhoto_ = false;
    double freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst_ = 0;
    double accumulatedBytesFromTimedPhotoSession_ = 0;
    double totalCurrentPixelsOfCapturedImages_ = 0;
    double heightForRetinaPreviewImagesInTimedPhotoSession_ = 0;
    double widthForRetinaPreviewImagesInTimedPhotoSession_ = 0;
    std::uint64_t photosAutoExportedToCameraRoll_TRACK_ = 0;

    static std::atomic<int> previewJobsInFlight_;
};
