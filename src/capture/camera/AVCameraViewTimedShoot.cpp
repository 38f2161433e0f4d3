// The timed shoot of the camera screen: the timer sheet and its summary, the delayed start with
// its countdown, the snapshot and interface timers, the frame limit, blackout periods, the
// darkened screen, the end of a shoot (with the wait for frames still going to the Wi-Fi
// companion) and the post-shoot work of preset projects.
#include "capture/camera/AVCameraControls.h"
#include "capture/camera/AVCameraView.h"
#include "capture/camera/TimedShoot.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/DynamicZoomPair.h"
#include "capture/timer/BlackoutPeriodPickerViewController.h"
#include "capture/timersettings/CameraTimerPicker.h"
#include "core/cloning/CloningManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/screens/ActionSheetMode.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "render/export/PhotoExportManager.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"

#include <algorithm>
#include <cmath>

namespace {

const QString KEY_TITLE = QStringLiteral("title");
const QString KEY_POST_SHOOT_PARAMS = QStringLiteral("postShootParams");
const QString KEY_COPY_AND_REVERSE = QStringLiteral("copyAndReversePhotos");
const QString KEY_CLONING = QStringLiteral("cloning");
const QString KEY_AUTO_RENDER = QStringLiteral("autoRender");
const QString KEY_EXACT_PHOTO_COUNT = QStringLiteral("exactPhotoCount");

const QString COPY_CANCELLED_TITLE = QStringLiteral("Copy Cancelled");
const QString COPY_CANCELLED_MESSAGE =
    QStringLiteral("Copying the frames was cancelled, so no frames were reversed and no movie was rendered. "
                   "Frames copied before the cancel stay in the project.");
const QString COPY_SKIPPED_TITLE = QStringLiteral("Frames Not Reversed");
const QString COPY_SKIPPED_CONSEQUENCE = QStringLiteral(
    ", so no frames were reversed and no movie was rendered. The frames that were copied stay in "
    "the project.");
const QString COPY_NOT_STARTED_TITLE = QStringLiteral("Frames Not Copied");
const QString COPY_NOT_STARTED_MESSAGE = QStringLiteral(
    "The frames could not be copied now, so they were not reversed and no movie was rendered.");

// The timer sheet's interval and delay texts: seconds with two decimals up to a minute.
QString intervalText(double seconds) {
    if (seconds <= 60)
        return QString::asprintf("%.2f %s", seconds, "sec.");
    return GlobalFunctions::prettyPrintTimeDisplayWithSeconds(seconds);
}

} // namespace

// ---- The timer sheet

void AVCameraView::presentTimerActionSheet() {
    showActionSheet(ActionSheetModeTimer,
                    ActionSheetContents::contentFor(ActionSheetModeTimer, getTimerActionSheetTitle()));
}

QString AVCameraView::getTimerActionSheetTitle() const {
    Project* project = currentProject();
    if (!project)
        return {};
    // The interval that will run: a stored 0 or less runs at the fallback interval.
    const double interval = runnableInterval(project->snapshotIntervalForTimer());
    const double delay = project->delayIntervalForTimer();
    const int limit = project->timerPhotoLimit();

    const std::optional<DynamicZoomPair> pair = dynamicZoomPairForProject(project);
    QString zoom = dynamicZoomDisplayText(pair);
    if (pair && dynamicZoomRefusalForProject(project))
        zoom = QStringLiteral("%1 [DISABLED]").arg(zoom);

    // A limit below 0 is as good as none (the shoot runs it that way too).
    QString duration = QStringLiteral("Until Stopped");
    if (limit > 0) {
        const double seconds =
            std::max(1.0, double(std::llround(Project::getShootDurationInSecondsForProject(project))));
        duration =
            GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimalAndConvertToDaysIfAppropriate(seconds);
    }
    // One pass over the format, so no filled-in text is read as a place marker.
    return QStringLiteral(
               "TIMER INTERVAL: %1\nDELAYED START: %2\nLIMIT FRAMES TO: %3%4\n BLACKOUT PERIODS: %5\n "
               "DARKEN SCREEN: %6\nTOTAL SHOOT DURATION: %7")
        .arg(intervalText(interval), delay == 0 ? QStringLiteral("None") : intervalText(delay),
             limit <= 0 ? QStringLiteral("Unlimited") : QString::number(limit),
             QStringLiteral("\n%1: %2").arg(QStringLiteral("DYNAMIC ZOOM"), zoom),
             BlackoutPeriodPickerViewController::getBlackoutPeriodsCountForProject(project),
             project->darkenScreenForTimer() ? QStringLiteral("YES") : QStringLiteral("NO"), duration);
}

void AVCameraView::actionSheet(ActionSheet* sheet, int didDismissWithButtonIndex) {
    if (asMode() == ActionSheetModeTriggerMode) {
        triggerModeSheetDismissed(didDismissWithButtonIndex);
        return;
    }
    if (asMode() != ActionSheetModeTimer) {
        AdjustTargetView::actionSheet(sheet, didDismissWithButtonIndex);
        return;
    }
    if (didDismissWithButtonIndex == 0)
        initializeTimedPhotoSession();
    else if (didDismissWithButtonIndex == 1)
        presentTimerPicker();
}

void AVCameraView::presentTimerPicker() {
    // A new sheet each time, over the camera (which keeps running under it); "Start Timer"
    // starts the shoot once the sheet is gone.
    auto* picker = new CameraTimerPicker();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto forget = [this, picker] {
        NotificationCenter& c = NotificationCenter::defaultCenter();
        c.removeObserver(this, CameraTimerPicker::EVT_PICKING_COMPLETE_START_TIMER, picker);
        c.removeObserver(this, CameraTimerPicker::EVT_PICKING_COMPLETE_SAVE_FOR_LATER, picker);
    };
    center.addObserver(
        CameraTimerPicker::EVT_PICKING_COMPLETE_START_TIMER, picker,
        [this, forget](const Notification&) {
            forget();
            initializeTimedPhotoSession();
        },
        this);
    center.addObserver(
        CameraTimerPicker::EVT_PICKING_COMPLETE_SAVE_FOR_LATER, picker,
        [forget](const Notification&) { forget(); }, this);
    presentViewController(picker, true);
}

// ---- Starting

double AVCameraView::runnableInterval(double stored) {
    return TimedShoot::runnableInterval(stored);
}

void AVCameraView::initializeTimedPhotoSession() {
    Project* project = currentProject();
    if (!project)
        return;
    // A new shoot replaces any wait for the companion left by the last one.
    if (wifiWaitTimer_) {
        wifiWaitTimer_->invalidate();
        wifiWaitTimer_.reset();
    }
    if (cameraControls_)
        cameraControls_->clearAllMessages();
    updateTotalPhotosCountDisplay();
    // Changes to the periods during the shoot take effect at the next start.
    shoot_->copyBlackoutPeriods(project->blackoutPeriodsForTimedShoot());
    if (optionsForPreset_.contains(KEY_TITLE) && cameraControls_)
        cameraControls_->setLeftMessage(
            QStringLiteral("PRESET: %1").arg(optionsForPreset_.value(KEY_TITLE).toString().toUpper()));
    // The auto-save folder stays open for the whole shoot (an unreachable one says so now).
    if (!project->autoExportPicsToDirectoryURL().isEmpty())
        PhotoExportManager::shared()->manuallyAccessURLWithUrl(
            project->getURLForCloudProviderAutoExportDirectory());
    if (project->delayIntervalForTimer() != 0)
        beginTimedPhotoSessionWithDelayedStart();
    else
        beginTimedPhotoSession(project->snapshotIntervalForTimer());
}

void AVCameraView::beginTimedPhotoSessionWithDelayedStart() {
    if (cameraControls_)
        cameraControls_->setCenterContainerHidden(false);
    turnOnBatterySaverIfApplicable();
    shoot_->beginDelay();
    makeTimerToolbar();
}

void AVCameraView::beginTimedPhotoSession(double interval) {
    interval = runnableInterval(interval);
    GlobalFunctions::suspendSystemIdleTimer();
    keepTakingPicsWhenInBackgroundStateFlag_ = 0;
    cameraErrorsLogged_ = 0;
    framesNotSavedToFolder_ = 0;
    resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst();
    if (cameraControls_)
        cameraControls_->setCenterContainerHidden(true);
    turnOnBatterySaverIfApplicable();
    makeTimerToolbar();
    // Counts from zero; the first frame comes one interval after the start.
    shoot_->begin(interval);
    QString label = getTimerActionSheetTitle();
    label.replace(QLatin1Char('\n'), QStringLiteral(" | "));
    track(QStringLiteral("Begin Timed Photo Session"), label, interval);
}

void AVCameraView::makeSnapshotTimer(double interval) {
    shoot_->killSnapshotTimer();
    makeTimerToolbar();
    shoot_->makeSnapshotTimer(interval);
}

void AVCameraView::makeLastDate() {
    shoot_->makeLastDate();
}

void AVCameraView::makeUserInterfaceTimer() {
    shoot_->makeInterfaceTimer();
}

void AVCameraView::killInterfaceTimer() {
    shoot_->killInterfaceTimer();
}

void AVCameraView::killSnapShotTimer() {
    shoot_->killSnapshotTimer();
}

// ---- The two timers

void AVCameraView::handleInterfaceUpdateTimerEvent() {
    GlobalFunctions::suspendSystemIdleTimer();
    Project* project = currentProject();
    if (isCurrentlyPerformingTimedPhotoShoot()) {
        endShootIfEveryLimitedRequestCameBack();
        if (!isCurrentlyPerformingTimedPhotoShoot())
            return;
        updateCurrentPhotosCountDisplay();
        updateBlackoutBanner();
        if (const std::optional<QString> text = getNextUpTimeForUpcomingImageForTimedPhotoShoot();
            text && cameraControls_)
            cameraControls_->setLeftMessage(*text);
        return;
    }
    if (!project)
        return;
    // The delayed start.
    const float remaining = shoot_->delayRemaining();
    if (remaining > 0) {
        if (cameraControls_)
            cameraControls_->setCenterMessage(TimedShoot::wholeSecondsText(remaining));
        return;
    }
    // The first frame of a delayed shoot is taken the moment the delay ends.
    beginTimedPhotoSession(project->snapshotIntervalForTimer());
    handleTimeLapseTimerEvent();
}

void AVCameraView::handleTimeLapseTimerEvent() {
    GlobalFunctions::suspendSystemIdleTimer();
    if (!currentProject())
        return;
    // The countdown restarts even when the request is then refused.
    if (shoot_->snapshotTick())
        snapPhoto(CaptureTriggerIntervalTimer);
    endShootIfEveryLimitedRequestCameBack();
}

void AVCameraView::endShootIfEveryLimitedRequestCameBack() {
    // Every request that reached the engine came back as a frame or as a (hidden) error: no
    // further frame can come, so the shoot would otherwise tick on with nothing to take.
    // Frames still being stored come first: the end's work (a preset's copy) needs them all.
    if (!currentProject() || storesInFlight_ > 0 || !shoot_->everyLimitedRequestCameBack(cameraErrorsLogged_))
        return;
    track(QStringLiteral("End Timed Photo Session"), QStringLiteral("Photo Limit Reached"));
    endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
    handlePotentialPostTimedSessionActions();
}

std::optional<QString> AVCameraView::getNextUpTimeForUpcomingImageForTimedPhotoShoot() const {
    // A blackout the screen reports otherwise (a subclass) also empties the countdown.
    if (shoot_->isShooting() && isBlackoutPeriod())
        return QString();
    return shoot_->nextUpText();
}

void AVCameraView::updateBlackoutBanner() {
    if (const std::optional<QString> period = isBlackoutPeriod())
        setImportantInfoBannerMessage(BLACKOUT_BANNER_FORMAT.arg(*period));
    else
        killImportantInfoBanner();
}

// ---- State

bool AVCameraView::isCurrentlyPerformingTimedPhotoShoot() const {
    return shoot_->isShooting();
}

bool AVCameraView::hasInterfaceUpdateTimer() const {
    return shoot_->hasInterfaceTimer();
}

bool AVCameraView::isRunningTimedShoot() const {
    return isCurrentlyPerformingTimedPhotoShoot() || hasInterfaceUpdateTimer();
}

bool AVCameraView::isWaitingForWifiData() const {
    return wifiWaitTimer_ != nullptr;
}

double AVCameraView::timeLapseTimerInterval() const {
    return shoot_->interval();
}

double AVCameraView::interfaceUpdateTimerInterval() const {
    return shoot_->interfaceInterval();
}

// ---- Blackout periods

std::optional<QString> AVCameraView::isBlackoutPeriod() const {
    return shoot_->blackoutText();
}

std::optional<QVariantMap> AVCameraView::blackoutPeriodContaining(const QVariantList& periods,
                                                                  const QDateTime& now) {
    return TimedShoot::blackoutPeriodContaining(periods, now);
}

// ---- The darkened screen

void AVCameraView::turnOnBatterySaverIfApplicable() {
    Project* project = currentProject();
    if (project && project->darkenScreenForTimer() && cameraControls_)
        cameraControls_->setScreenIsDimmed(true);
}

void AVCameraView::turnOffBatterySaver() {
    if (cameraControls_)
        cameraControls_->setScreenIsDimmed(false);
}

// ---- Ending

void AVCameraView::manuallyEndTimedPhotoSessionByTappingStop() {
    track(QStringLiteral("End Timed Photo Session"), QStringLiteral("User Aborted"));
    endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
}

void AVCameraView::endTimedOrBurstPhotoSession(int type) {
    Project* project = currentProject();
    // The frame limit ended the shoot: the preset's post-shoot work follows.
    const bool limitReached = type == CaptureTriggerIntervalTimer && isCurrentlyPerformingTimedPhotoShoot() &&
                              project && shoot_->limitReached();
    const bool timedShootWasOn = type == CaptureTriggerIntervalTimer &&
                                 (isCurrentlyPerformingTimedPhotoShoot() || hasInterfaceUpdateTimer());

    if (voiceControlHelper_)
        stopListeningVoiceCommands();
    cameraErrorsLogged_ = 0;
    processorShouldBeResting_ = false;
    if (cameraControls_) {
        cameraControls_->setCenterContainerHidden(true);
        cameraControls_->clearAllMessages();
    }
    PersistentWifiCoordinator* wifi = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    const bool framesWaitForCompanion = wifi->isActive() && wifi->photosYetToBeProcessed() > 0;
    if (!(framesWaitForCompanion &&
          PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted()))
        updateTotalPhotosCountDisplay();
    if (type == CaptureTriggerIntervalTimer && !optionsForPreset_.contains(KEY_POST_SHOOT_PARAMS))
        shoot_->counts().photos = 0;

    turnOffBatterySaver();
    killSnapShotTimer();
    killInterfaceTimer();
    killImportantInfoBanner();
    makeInitialToolBar();
    updateCurrentPhotosCountDisplay();
    dispatchAppropriateTrackingInfo();
    refreshOnionSkinDisplay();

    if (framesWaitForCompanion) {
        if (cameraControls_)
            cameraControls_->setCenterBottomMessage(WIFI_WAIT_MESSAGE);
        // The screen stays on while the companion still receives frames.
        scheduleWifiWaitRecheck(type);
    } else {
        GlobalFunctions::reactivateSystemIdleTimer();
    }
    if (timedShootWasOn && project && !project->autoExportPicsToDirectoryURL().isEmpty())
        PhotoExportManager::shared()->manuallyRelinquishURLAccessWithUrl(
            project->getURLForCloudProviderAutoExportDirectory());

    // The frames are kept; the shoot's end says how many never reached the folder.
    if (timedShootWasOn && framesNotSavedToFolder_ > 0 && cameraControls_)
        cameraControls_->setLeftMessage(framesNotSavedToFolderMessage(framesNotSavedToFolder_));

    if (limitReached)
        handlePotentialPostTimedSessionActions();
}

void AVCameraView::scheduleWifiWaitRecheck(int type) {
    if (wifiWaitTimer_)
        wifiWaitTimer_->invalidate();
    QPointer<AVCameraView> self(this);
    wifiWaitTimer_ = Timer::scheduled(WIFI_WAIT_RECHECK_SECONDS, false, [self, type](Timer&) {
        if (!self)
            return;
        self->wifiWaitTimer_.reset();
        PersistentWifiCoordinator* wifi = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
        // Another shoot or listening has the screen now and runs its own messages and idle timer.
        if (self->isCurrentlyPerformingTimedPhotoShoot() || self->hasInterfaceUpdateTimer() ||
            self->currentlyListeningForSoundTriggerPhoto())
            return;
        if (wifi->isActive() && self->isVisibleScreen() && wifi->photosYetToBeProcessed() > 0) {
            self->scheduleWifiWaitRecheck(type);
            return;
        }
        // Nothing left to send, the companion went, or the screen is gone: the wait is over.
        if (self->cameraControls_ && self->cameraControls_->centerBottomLabel()->text() == WIFI_WAIT_MESSAGE)
            self->cameraControls_->setCenterBottomMessage(QString());
        self->updateTotalPhotosCountDisplay();
        self->updateCurrentPhotosCountDisplay();
        GlobalFunctions::reactivateSystemIdleTimer();
    });
}

// ---- Post-shoot work of preset projects

void AVCameraView::handlePotentialPostTimedSessionActions() {
    if (optionsForPreset_.contains(KEY_POST_SHOOT_PARAMS)) {
        QVariantMap params = optionsForPreset_.value(KEY_POST_SHOOT_PARAMS).toMap();
        if (params.value(KEY_COPY_AND_REVERSE).toBool()) {
            params.remove(KEY_COPY_AND_REVERSE);
            params.insert(KEY_CLONING, true);
            optionsForPreset_.insert(KEY_POST_SHOOT_PARAMS, params);
            CloningManager* cloning = CloningManager::sharedCloningManager();
            // The frames are copied into the project itself; the reverse follows in cloningSuccess.
            const bool otherJobRunning = cloning->isBusy();
            if (!otherJobRunning)
                copyAllImagesFromCurrentProjectToProject(currentProject());
            if (!otherJobRunning && cloning->isBusy())
                return;
            // The copy did not start (another copy runs, or the battery is too low): nothing to
            // reverse or render, and nothing may wait for a copy that never comes.
            GlobalFunctions::sendUserAlertWithTitle(COPY_NOT_STARTED_TITLE, COPY_NOT_STARTED_MESSAGE);
            shoot_->counts().photos = 0;
            optionsForPreset_.clear();
            return;
        }
        if (params.contains(KEY_CLONING))
            return;
        if (params.value(KEY_AUTO_RENDER).toBool() &&
            (!params.contains(KEY_EXACT_PHOTO_COUNT) ||
             params.value(KEY_EXACT_PHOTO_COUNT).toULongLong() == shoot_->counts().photos))
            commenceExportOfMovie();
    }
    shoot_->counts().photos = 0;
    optionsForPreset_.clear();
}

void AVCameraView::cloningSuccess(const Notification& notification) {
    const bool presetCopy = isVisibleScreen() && optionsForPreset_.contains(KEY_POST_SHOOT_PARAMS) &&
                            optionsForPreset_.value(KEY_POST_SHOOT_PARAMS).toMap().contains(KEY_CLONING);
    const bool skipped = skippedFrameCount(notification) > 0;
    // The preset's own alert tells about skipped frames; one alert is enough.
    if (!presetCopy || !skipped)
        AbstractViewForLiveCamera::cloningSuccess(notification);
    if (!presetCopy)
        return;
    QVariantMap params = optionsForPreset_.value(KEY_POST_SHOOT_PARAMS).toMap();
    if (notification.name == CloningManager::EVT_COPY_IMAGES_CANCELLED || skipped) {
        // Only part of the frames were copied: reversing the second half would reorder frames
        // the shoot took (or leave a gap in the reversed half), and the movie would not be the
        // one asked for.
        if (notification.name == CloningManager::EVT_COPY_IMAGES_CANCELLED)
            GlobalFunctions::sendUserAlertWithTitle(COPY_CANCELLED_TITLE, COPY_CANCELLED_MESSAGE);
        else
            GlobalFunctions::sendUserAlertWithTitle(COPY_SKIPPED_TITLE, skippedFramesReason(notification) +
                                                                            COPY_SKIPPED_CONSEQUENCE);
        shoot_->counts().photos = 0;
        optionsForPreset_.clear();
        return;
    }
    Model* model = Model::sharedModel();
    const QList<Snapshot*> frames = model->getCurrentSnapshotsOrdered();
    const int half = int(frames.size() / 2);
    QList<int> secondHalf;
    for (int i = half; i < frames.size(); ++i)
        secondHalf.append(i);
    reverseSelectSnapshots(frames, secondHalf);
    if (Project* project = currentProject())
        project->saveDataChanges();
    params.remove(KEY_CLONING);
    optionsForPreset_.insert(KEY_POST_SHOOT_PARAMS, params);
    handlePotentialPostTimedSessionActions();
}
