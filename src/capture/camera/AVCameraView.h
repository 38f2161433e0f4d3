#pragma once

#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/guides/AdjustTargetView.h"
#include "capture/road/PhotoRoad.h"
#include "core/navigation/NavigationScreens.h"
#include "core/widgets/FauxBarButtonItem.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class AVCameraControls;
class BarButtonItem;
class FauxBarButtonItem;
class QLabel;
class CameraCaptureButtonCircle;
class CameraCaptureButtonCircleModel;
class Project;
class Timer;
class Snapshot;

// The live camera screen of the current project. Every way of taking a frame ends here: the
// shutter (on release), the volume keys, the companion's remote shutter and the interval timer
// ask through snapPhoto. The screen's photo road (PhotoRoad, no widgets) does the work: it
// applies the refusals and rate limits and hands a CaptureInfo to the engine, and it takes the
// engine's finished photo (which comes to the screen through acceptPhoto, main thread) through
// the guards of disk room, battery and the frame limit to its stored frame and preview job. The
// screen shows what the road reports: a photo dropped (the alert, the session ended) and a frame
// stored (counts, auto-save, onion skin, the end of a limited shoot).
//
// Refusals, in order, first one wins and says nothing: the preview is hidden (the screen's own),
// then the road's (the session is not running, the cameras are switching, the app may not take
// photos now, a blackout period is on for timer requests, the rate limit).
class AVCameraView : public AdjustTargetView,
                     public AVCaptureSessionPhotoTarget,
                     public PhotoRoad::Delegate,
                     public CameraScreen {
    Q_OBJECT
  public:
    explicit AVCameraView(QWidget* parent = nullptr);
    ~AVCameraView() override;

    void setup() override;

    // --- Requests ---
    // True when the capture engine took the request (false: refused, nothing asked of it).
    bool snapPhoto(int type, const QVariantMap& settings = {});
    void snapManualPhoto() { snapPhoto(CaptureTriggerShutterButton); }
    // The shutter graphic's pressed state changed: a photo on the release. A camera that bursts
    // on a held press overrides this and calls it while no burst runs.
    virtual void shutterPressedStateChanged(bool pressed, bool wasPressed);
    bool shouldTakePicsBasedOnUIApplicationState() override;
    // The CaptureInfo a request of this type sends (project values, extras, orientation).
    QVariantMap captureInfoForRequest(int type, const QVariantMap& settings) const override;
    // A volume key press: a photo of type 3 while this screen is the visible one, nothing is
    // being listened for and no timed shoot runs.
    void volumeChangedTrigger();

    // --- Results of the engine and of the road (main thread) ---
    // The burst's answer counted and its filter applied, the photo goes on the road.
    void acceptPhoto(const QByteArray& photoData, const QVariantMap& info) override;
    void handleCaptureSessionError(const Error& error, const std::optional<QVariantMap>& info) override;
    // Stores a photo's frame at once through the road (files written and flushed here); the road
    // itself writes them on the project's queue (see acceptPhoto).
    virtual Snapshot* processPic(const QByteArray& photoData, const QVariantMap& info);
    // A guard dropped the photo: the alert, and the session or listening ended as the guard asks.
    void photoDropped(int type, PhotoRoad::Drop why) override;
    // The frame is stored (null: not kept): counts, auto-save, onion skin, the frame limit.
    void photoStored(Snapshot* snapshot, int type) override;

    // --- Timed shoot ---
    // One frame every interval until stopped, the frame limit or a guard; an optional delayed
    // start with a countdown; blackout periods skip frames; the screen may be darkened. Every
    // timer runs on the shared Clock. A stored interval of 0 or below runs at this one.
    static constexpr double FALLBACK_TIMER_INTERVAL = 0.25; // TimedShoot::FALLBACK_INTERVAL
    static constexpr double WIFI_WAIT_RECHECK_SECONDS = 2.0;
    static inline const QString WIFI_WAIT_MESSAGE = QStringLiteral("PLEASE WAIT: SENDING WIFI DATA...");
    static inline const QString BLACKOUT_BANNER_FORMAT = QStringLiteral("PAUSED FOR BLACKOUT \n%1");
    virtual void presentTimerActionSheet();
    QString getTimerActionSheetTitle() const;
    void actionSheet(ActionSheet* actionSheet, int didDismissWithButtonIndex) override;
    void presentTimerPicker();
    virtual void initializeTimedPhotoSession();
    void beginTimedPhotoSessionWithDelayedStart();
    virtual void beginTimedPhotoSession(double interval);
    void makeSnapshotTimer(double interval);
    void makeLastDate();
    void makeUserInterfaceTimer();
    void killInterfaceTimer();
    void killSnapShotTimer();
    void handleInterfaceUpdateTimerEvent();
    void handleTimeLapseTimerEvent();
    // "NEXT mm:ss " (hours kept above an hour), empty during a blackout, none under 2 s.
    virtual std::optional<QString> getNextUpTimeForUpcomingImageForTimedPhotoShoot() const;
    void manuallyEndTimedPhotoSessionByTappingStop();
    // Ends a timed shoot (type 1) or burst (type 5); the end work runs once per call, and only
    // the wait for frames still going to the Wi-Fi companion repeats.
    virtual void endTimedOrBurstPhotoSession(int type);
    void handlePotentialPostTimedSessionActions();
    void cloningSuccess(const Notification& notification) override;
    void turnOnBatterySaverIfApplicable();
    void turnOffBatterySaver();
    bool isCurrentlyPerformingTimedPhotoShoot() const override;
    // The display text of the blackout period holding the present minute, during a shoot.
    std::optional<QString> isBlackoutPeriod() const override;
    virtual bool hasInterfaceUpdateTimer() const;
    bool isRunningTimedShoot() const override;
    bool isWaitingForWifiData() const;
    // The running snapshot timer's interval (0 when none runs).
    double timeLapseTimerInterval() const;
    double interfaceUpdateTimerInterval() const;
    // The first of the periods that holds the minute of now (local time, both ends included).
    static std::optional<QVariantMap> blackoutPeriodContaining(const QVariantList& periods,
                                                               const QDateTime& now);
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
    void cameraChangeTransitionEnded() override;
    void resizeViewsForImageStreamLayer() override;
    void rotateElementsForLiveCameraView(double angle) override;
    void suspendOperations() override;
    void reawakeFromInactiveState() override;

    // --- Toolbar, banner and life cycle ---
    static inline const QString SYSTEM_VOLUME_DID_CHANGE = QStringLiteral("SystemVolumeDidChange");
    static inline const QString VOLUME_CHANGE_REASON_KEY = QStringLiteral("Reason");
    static inline const QString EXPLICIT_VOLUME_CHANGE = QStringLiteral("ExplicitVolumeChange");
    // Keys of the options of a project just made from a preset.
    static inline const QString PRESET_INITIALIZE_KEY = QStringLiteral("initialize");
    static inline const QString PRESET_AUTO_START_KEY = QStringLiteral("autoStart");
    static constexpr double PRESET_TOAST_TIME = 2.0;
    static constexpr double PRESET_AUTO_START_DELAY = 1.5;
    static constexpr double FLASH_TORCH_DELAY = 0.5;

    void configureListeners() override;
    const QVariantMap& optionsForPreset() const { return optionsForPreset_; }
    void cleanUpForDisappear();
    void prepareToBecomeInactive(const Notification& notification);
    void cameraWasSwapped(const Notification& notification);
    // The volume keys act as a shutter from appearing until leaving or the app going inactive.
    void disableVolumeDisplay();
    void cleanUpAndDisableVolumeSnapFunctionality();
    bool volumeKeysAreShutter() const { return volumeKeysAreShutter_; }
    void updateCameraControlsFrame();
    void sizeControls();
    void doAccelerometerUpdate() override;
    // The torch for this setting half a second later (see setFlashTorchModeForCurrentCamera).
    void setFlashTorchModeForCurrentCameraOnDelay(int flashSetting);
    // The idle items: back, listen, shutter, timer and overlay buttons, flexible spaces between.
    virtual QList<BarButtonItem*> getDefaultToolBarItems();
    void makeInitialToolBar();
    // Only a stop button, in the shutter's place, ending the timed shoot or the listening.
    void makeTimerToolbar();
    void makeListeningToolbar();
    // Disables and hides every plain toolbar button; the index of the shutter's item (-1: none).
    virtual int disableBarButtonButtonItemsAndReturnIndexOfCenterButton(const QList<BarButtonItem*>& items);
    void insertStopAndSetBarButtonItemsWithStopIndex(int index, QList<BarButtonItem*> items,
                                                     const std::function<void()>& withStopAction);
    static QImage makeStopSymbolToolbarIcon();
    void updateRotationForToolBarItems();
    // Overlay adjustment: the project's guide chosen and placed over the live picture with the
    // guide screen's toolbar, in place of the camera's controls.
    void makeToolbar() override;
    void updateToolbarIcons() override;
    virtual void requestTargetOverlayView();
    void setTargetAdjustmentViewOn(bool on);
    bool targetAdjustmentViewOn() const { return targetAdjustmentViewOn_; }
    void updateInfoButtonPositionAndDisplay() override;
    void refreshOnionSkinDisplay();
    // The back button: leaves overlay adjustment first, the camera on the next tap.
    void exitOutOfScreen() override;
    FauxBarButtonItem* soundTriggerToolBarButton() const { return soundTriggerToolBarButton_; }
    FauxBarButtonItem* startTimerToolBarButton() const { return startTimerToolBarButton_; }
    FauxBarButtonItem* exitFromScreenToolBarButton() const { return exitFromScreenToolBarButton_; }
    // The central banner (blackout pauses and the like); made on first use, gone after kill.
    void setImportantInfoBannerMessage(const QString& text);
    QWidget* importantInfoBannerDisplay();
    void killImportantInfoBanner();
    QWidget* importantInfoCentralBanner() const { return importantInfoCentralBanner_; }
    QLabel* importantInfoCentralBannerLabel() const { return importantInfoCentralBannerLabel_; }

    // --- Listening and trigger hooks ---
    // A loud sound is a peak above this level, in dBFS.
    static constexpr double SOUND_TRIGGER_THRESHOLD = -21.0;
    // The monitor stops when it hears the sound and listens again this long after the request.
    static constexpr double SOUND_TRIGGER_REARM_DELAY = 0.35;
    static constexpr double BURST_REQUEST_INTERVAL = 0.1;
    // A burst asks for no new photo while more of its requests than this wait for their result.
    static constexpr std::uint64_t BURST_MAX_UNANSWERED_REQUESTS = 7;
    // The number a burst request carries in its CaptureInfo, so its result is counted once.
    static inline const QString BURST_REQUEST_KEY = QStringLiteral("burstRequest");
    static inline const QString MAKE_LOUD_SOUND_MESSAGE = QStringLiteral("MAKE LOUD SOUND");
    static inline const QString LISTENING_ERROR_MESSAGE =
        QStringLiteral("An error occurred while attempting to listen.");
    static inline const QString PHOTO_BURST_MESSAGE = QStringLiteral("PHOTO BURST...");

    // The listen button's action.
    virtual void activateSoundTriggerMode();
    void beginListeningForLoudSound();
    void stopListeningForLoudSounds();
    // The monitor heard a loud sound: a photo of type 2, and the monitor listens again shortly.
    void handleTriggerPhotoBySoundNotification();
    void reactivateListeningAfterSnappingPhoto();
    void handleRecordingError();
    // The trigger-mode sheet's answer: 0 voice commands, 1 a loud sound, anything else nothing.
    void triggerModeSheetDismissed(int buttonIndex);

    // Listens for spoken commands for the camera: it asks for photos of type 4, starts and ends
    // the timed shoot, and shows the listening toolbar once it hears.
    class VoiceCommandListener {
      public:
        virtual ~VoiceCommandListener() = default;
        virtual void beginListeningForVoiceCommands() = 0;
        virtual void stopListeningVoiceCommands() = 0;
    };
    using VoiceCommandListenerFactory = std::function<std::unique_ptr<VoiceCommandListener>(AVCameraView&)>;
    // Who makes the listener (the composition root sets it).
    static void setVoiceCommandListenerFactory(VoiceCommandListenerFactory factory);
    static VoiceCommandListenerFactory voiceCommandListenerFactory();
    void beginListeningVoiceCommands();
    void stopListeningVoiceCommands();
    // The listener could not start (a refused permission, no recogniser, no microphone): it is
    // let go and the screen may sleep again; the toolbar never changed.
    void voiceListeningDidNotStart();
    VoiceCommandListener* voiceControlHelper() const { return voiceControlHelper_.get(); }
    bool isListening() const {
        return currentlyListeningForSoundTriggerPhoto_ || voiceControlHelper_ != nullptr;
    }

    // A burst: a photo of type 5 every 0.1 s, each carrying the burst's id, until endPhotoBurst.
    virtual void beginPhotoBurst();
    virtual void endPhotoBurst();
    // A camera that marks a held press as taken by a burst also counts that mark.
    virtual bool isPerformingPhotoBurst() const { return photoBurstTimer_ != nullptr; }
    // Burst requests the engine took and whose result (a photo, stored or dropped, or an error)
    // has not come back.
    std::size_t burstRequestsOutstanding() const { return burstRequestsOutstanding_.size(); }
    const QString& photoBurstTimerUniqueID() const { return photoBurstTimerUniqueID_; }
    // While a burst runs only its own photos go on; a burst photo only while its burst runs.
    bool burstAllowsPhoto(const QVariantMap& info) const;
    // Ends the session a photo of this type belongs to: a running burst with its requests, else
    // the timed shoot's session of that type.
    void endSessionOfPhotoType(int type);

    // --- Auto-save ---
    // The left message of a timer shot whose folder copy failed.
    static inline const QString EXPORT_ERROR_MESSAGE = QStringLiteral("EXPORT ERROR!");
    // The left message after a shoot some of whose frames did not reach the folder (%1: how many).
    static QString framesNotSavedToFolderMessage(int count);
    int framesNotSavedToFolder() const { return framesNotSavedToFolder_; }
    // The frame a Photos save reports, in its success notice's user info.
    static inline const QString PHOTOS_EXPORT_SNAPSHOT_KEY = QStringLiteral("snapshot");
    // A stored frame's copies to Photos and to the project's folder (interval-timer shots show no
    // write alerts), with its registration for deletion after export first when the project asks
    // for it; the folder copy reports the frame only when its file was written.
    void autoSaveNewFrame(Project* project, Snapshot* snapshot, int type, bool autoDeleted);
    // Photos saved a frame: counted, and reported to the deletion after export.
    void singleImageExportSuccess(const Notification& notification) override;
    std::uint64_t photosAutoExportedToCameraRoll() const { return photosAutoExportedToCameraRoll_TRACK_; }

    // --- State ---
    AVCameraControls* cameraControls() const { return cameraControls_; }
    CameraCaptureButtonCircleModel* cameraCaptureButtonCircleModel() const {
        return cameraCaptureButtonCircleModel_;
    }
    CameraCaptureButtonCircle* shutterButton() const { return shutterButton_; }
    std::uint64_t currentSessionPhotoCount() const;
    std::uint64_t currentTimedPhotoSessionCaptureRequestCount() const;
    // The photo road, and the timed shoot's state and timers it holds (the operations above
    // forward to it).
    PhotoRoad& photoRoad() const { return *road_; }
    TimedShoot& timedShoot() const { return road_->timedShoot(); }
    int cameraErrorsLogged() const { return cameraErrorsLogged_; }
    std::uint32_t keepTakingPicsWhenInBackgroundStateFlag() const {
        return keepTakingPicsWhenInBackgroundStateFlag_;
    }
    void setKeepTakingPicsWhenInBackgroundStateFlag(std::uint32_t flag) {
        keepTakingPicsWhenInBackgroundStateFlag_ = flag;
    }

  protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Whether a silent player could still be readied while the app is inactive: yes means the
    // inactivity is an alert in front of the app, no means the sound system was taken away.
    virtual bool ghostAudioPlayerCanPrepare() const;
    // The control overlay laid over the preview in setup; a camera with more controls makes its own.
    virtual AVCameraControls* makeCameraControls();

  private:
    void makeCameraCaptureButtonCircleView();
    static Project* currentProject();

    AVCameraControls* cameraControls_ = nullptr;
    CameraCaptureButtonCircleModel* cameraCaptureButtonCircleModel_ = nullptr;
    CameraCaptureButtonCircle* shutterButton_ = nullptr;
    QVariantMap optionsForPreset_;
    QVariantMap trackingDictionaryRecords_;

    std::uint32_t keepTakingPicsWhenInBackgroundStateFlag_ = 0;
    int cameraErrorsLogged_ = 0;
    // The last failure of the camera itself that was shown, and when (the shared clock).
    QString lastCameraFailure_;
    double lastCameraFailureAt_ = 0;
    // Frames of the running (or last) shoot whose folder copy failed; they stay in the project.
    int framesNotSavedToFolder_ = 0;
    bool currentlyListeningForSoundTriggerPhoto_ = false;
    std::uint64_t photosAutoExportedToCameraRoll_TRACK_ = 0;

    // Toolbar, banner and life cycle
    void showToolbarItems(const QList<BarButtonItem*>& items);
    void placeImportantInfoBanner();
    QObject* newToolbarItemsOwner();
    QPointer<FauxBarButtonItem> soundTriggerToolBarButton_;
    QPointer<FauxBarButtonItem> startTimerToolBarButton_;
    QPointer<FauxBarButtonItem> exitFromScreenToolBarButton_;
    BarButtonItem* soundTriggerToolBarItem_ = nullptr;
    BarButtonItem* startTimerToolBarItem_ = nullptr;
    BarButtonItem* shutterToolBarItem_ = nullptr;
    // Items made for one toolbar form; an owner goes once a later form is shown.
    QList<QPointer<QObject>> toolbarItemsOwners_;
    QPointer<QWidget> importantInfoCentralBanner_;
    QPointer<QLabel> importantInfoCentralBannerLabel_;
    bool targetAdjustmentViewOn_ = false;
    // The window changed size while the camera changed: laid out once the change is over.
    bool previewSizeWaitsForCameraChange_ = false;
    bool volumeKeysAreShutter_ = false;
    // Moves on at each appearing and leaving, so a delayed start knows its visit is over.
    std::uint64_t appearanceGeneration_ = 0;
    void offerToReselectInaccessibleAutoSaveFolder();

    // Timed shoot
    // The project's interval as the shoot runs it (see FALLBACK_TIMER_INTERVAL).
    static double runnableInterval(double stored);
    // Ends a limited shoot whose every request came back (stored or failed) short of the limit.
    void endShootIfEveryLimitedRequestCameBack();
    void scheduleWifiWaitRecheck(int type);
    void updateBlackoutBanner();
    // The road of every photo, with the shoot's schedule, limit, blackout periods and counts
    // (whose timers call the two handlers).
    std::unique_ptr<PhotoRoad> road_;
    std::shared_ptr<Timer> wifiWaitTimer_;

    // Listening and trigger hooks
    // The recording manager's threshold and error notifications (from setup).
    void listenForSoundTriggerEvents();
    void requestBurstPhoto();
    // A result of one of the running burst's requests came back.
    void burstRequestAnswered(const QVariantMap& info);
    std::shared_ptr<Timer> soundTriggerRearmTimer_;
    std::unique_ptr<VoiceCommandListener> voiceControlHelper_;
    std::shared_ptr<Timer> photoBurstTimer_;
    QString photoBurstTimerUniqueID_;
    std::uint64_t photoBurstBaselinePhotoCount_ = 0;
    std::set<qint64> burstRequestsOutstanding_;
    qint64 lastBurstRequest_ = 0;
};
