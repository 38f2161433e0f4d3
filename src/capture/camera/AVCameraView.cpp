#include "capture/camera/AVCameraView.h"
#include "capture/engine/TimedShoot.h"

#include "capture/camera/AVCameraControls.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/guides/ImageOverlayViews.h"
#include "capture/guides/OnionSkin.h"
#include "core/analytics/Tracker.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "render/export/PhotoExportManager.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"

#include <QKeyEvent>

namespace {

// Every event of the camera screen goes into this category.
constexpr int CAMERA_TRACKING_CATEGORY = 12;

} // namespace

std::uint64_t AVCameraView::currentSessionPhotoCount() const {
    return road_->timedShoot().counts().photos;
}

std::uint64_t AVCameraView::currentTimedPhotoSessionCaptureRequestCount() const {
    return road_->timedShoot().counts().requests;
}

AVCameraView::AVCameraView(QWidget* parent)
    : AdjustTargetView(parent), trackingDictionaryRecords_(generateSettingsDictionaryForTracking()) {
    // The shoot reads the project's settings as they stand at each step.
    road_ = std::make_unique<PhotoRoad>(*this, [] {
        const Project* project = currentProject();
        if (!project)
            return TimedShoot::Settings{};
        return TimedShoot::Settings{project->snapshotIntervalForTimer(), project->delayIntervalForTimer(),
                                    project->timerPhotoLimit()};
    });
    // Timers of the shoot die with the road, so they may call this screen directly.
    road_->timedShoot().setTickHandlers([this] { handleTimeLapseTimerEvent(); },
                                        [this] { handleInterfaceUpdateTimerEvent(); });
    // It takes the focus for its keys (Up/Down take a photo), so it says what it is.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Camera"));
}

AVCameraView::~AVCameraView() {
    killSnapShotTimer();
    killInterfaceTimer();
    killImportantInfoBanner();
    // Off the toolbar (a camera never shown) the shutter has no other owner; the toolbar item
    // only holds it weakly.
    if (shutterButton_ && shutterButton_->parent() == nullptr)
        delete shutterButton_;
    // The engine outlives the screen; it must not deliver to a screen that is gone.
    if (sessionManager() && sessionManager()->photoTargetDelegate() == this)
        sessionManager()->setPhotoTargetDelegate(nullptr);
    // Runs the queued preview jobs before the road goes; they hold only ids.
    road_.reset();
}

Project* AVCameraView::currentProject() {
    return Model::sharedModel()->currentProject();
}

// ---- Set-up

void AVCameraView::setup() {
    AdjustTargetView::setup();
    cameraControls_ = makeCameraControls();
    cameraControls_->setCamera(this);
    cameraControls_->stackUnder(fauxToolbarContainer());
    listenForSoundTriggerEvents();
    makeCameraCaptureButtonCircleView();
    // The guides show once the preview has its size.
    imageOverlayViews()->hide();
}

AVCameraControls* AVCameraView::makeCameraControls() {
    return PicsViewControlAndInfo::make<AVCameraControls>(this);
}

void AVCameraView::configureListeners() {
    AdjustTargetView::configureListeners();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(
        GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE, nullptr,
        [this](const Notification& n) { prepareToBecomeInactive(n); }, this);
    center.addObserver(
        SYSTEM_VOLUME_DID_CHANGE, nullptr,
        [this](const Notification& n) {
            if (n.userInfo.value(VOLUME_CHANGE_REASON_KEY).toString() != EXPLICIT_VOLUME_CHANGE)
                return;
            // The volume notice may come from any thread.
            QPointer<AVCameraView> self(this);
            Dispatch::main([self] {
                if (self)
                    self->volumeChangedTrigger();
            });
        },
        this);
    center.addObserver(
        CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED,
        CaptureSessionManager::sharedCaptureSession()->captureDevices(),
        [this](const Notification& n) { cameraWasSwapped(n); }, this);
}

void AVCameraView::makeCameraCaptureButtonCircleView() {
    cameraCaptureButtonCircleModel_ = new CameraCaptureButtonCircleModel(this);
    connect(cameraCaptureButtonCircleModel_, &CameraCaptureButtonCircleModel::isPressedKVOChanged, this,
            [this](bool pressed, bool wasPressed) { shutterPressedStateChanged(pressed, wasPressed); });
    shutterButton_ = CameraCaptureButtonCircleView::createWithGapSpace(6, 7, cameraCaptureButtonCircleModel_);
    shutterButton_->setFixedSize(72, 72);
    shutterButton_->setObjectName(QStringLiteral("shutter"));
}

void AVCameraView::shutterPressedStateChanged(bool pressed, bool) {
    // The photo is taken on the release.
    if (!pressed)
        snapManualPhoto();
}

void AVCameraView::setConfigurationForNewSession() {
    AdjustTargetView::setConfigurationForNewSession();
    sessionManager()->setPhotoTargetDelegate(this);
    cameraControls_->updateCameraControlsUI();
}

// ---- Appearing and disappearing

void AVCameraView::viewWillAppear(bool animated) {
    AdjustTargetView::viewWillAppear(animated);
    refreshOnionSkinDisplay();
    if (!shouldProceedWithWillAndDidAppearRoutines())
        return;
    setTargetAdjustmentViewOn(false);
    cameraErrorsLogged_ = 0;
    road_->setProcessorShouldBeResting(false);
    // Shown again once the preview is sized.
    cameraControls_->hide();
    if (optionsForPreset_.value(PRESET_INITIALIZE_KEY).toBool()) {
        showToast(QStringLiteral("Initializing Preset Project"), PRESET_TOAST_TIME);
        optionsForPreset_.insert(PRESET_INITIALIZE_KEY, false);
    }
    // Leaving overlay adjustment above put up the idle toolbar. A preset that starts by itself
    // shows no buttons until its shoot puts up the stop button.
    if (optionsForPreset_.value(PRESET_AUTO_START_KEY).toBool())
        fauxToolbarInternal()->setItems({});
    if (isMovingToParentViewController())
        trackingDictionaryRecords_ = generateSettingsDictionaryForTracking();
}

void AVCameraView::viewDidAppear(bool animated) {
    AdjustTargetView::viewDidAppear(animated);
    if (Project* project = currentProject())
        setFlashTorchModeForCurrentCameraOnDelay(project->flashSetting());
    disableVolumeDisplay();
    if (!shouldProceedWithWillAndDidAppearRoutines()) {
        setFocus();
        return;
    }
    ++appearanceGeneration_;
    if (!optionsForPreset_.isEmpty()) {
        imageStreamLayer()->show();
        resizeViewsForImageStreamLayer();
        QPointer<AVCameraView> self(this);
        const std::uint64_t generation = appearanceGeneration_;
        Dispatch::after(PRESET_AUTO_START_DELAY, [self, generation] {
            // The screen may have been left (which drops the options) or shown anew meanwhile.
            if (!self || self->appearanceGeneration_ != generation || !self->isVisibleScreen() ||
                !self->optionsForPreset_.value(PRESET_AUTO_START_KEY).toBool())
                return;
            if (Toast* toast = self->toast())
                toast->killAndAnimate(true);
            self->initializeTimedPhotoSession();
            self->optionsForPreset_.remove(PRESET_AUTO_START_KEY);
        });
    } else {
        cameraControls_->resetAndPrepareForNewCameraSession();
        offerToReselectInaccessibleAutoSaveFolder();
    }
    if (PersistentWifiCoordinator* wifi = SharedInstance<PersistentWifiCoordinator>::existing();
        wifi && wifi->isActive())
        wifi->setDeviceCameraViewIsActive(true);
    setFocus();
}

void AVCameraView::viewWillDisappear(bool animated) {
    // Only a sheet of its own coming: nothing at all.
    if (!shouldProceedWithWillAndDidDisppearRoutines())
        return;
    ++appearanceGeneration_;
    // A running shoot ends first: its end puts back what the shoot changed (the zoom a
    // Dynamic Zoom shoot moves), so the saved camera settings keep the user's own values.
    suspendOperations();
    cameraControls_->prepareForExitingCameraScreen();
    Project* project = currentProject();
    const int resolution =
        sessionManager()->captureDevices()->resolutionHandler()->currentPresetAssociatedIntValue();
    if (project && project->capturesHighestResImages() != resolution) {
        project->setCapturesHighestResImages(resolution);
        project->saveDataChanges();
    }
    AdjustTargetView::viewWillDisappear(animated);
    if (isMovingFromParentViewController()) {
        if (photosAutoExportedToCameraRoll_TRACK_ > 0)
            track(QStringLiteral("Auto Exported Pics"), std::nullopt,
                  double(photosAutoExportedToCameraRoll_TRACK_));
        photosAutoExportedToCameraRoll_TRACK_ = 0;
        dispatchAppropriateTrackingInfo();
        GlobalFunctions::reactivateSystemIdleTimer();
    }
    if (PersistentWifiCoordinator* wifi = SharedInstance<PersistentWifiCoordinator>::existing();
        wifi && wifi->isActive())
        wifi->setDeviceCameraViewIsActive(false);
}

void AVCameraView::viewDidDisappear(bool animated) {
    AdjustTargetView::viewDidDisappear(animated);
    if (shouldProceedWithWillAndDidDisppearRoutines())
        cleanUpForDisappear();
}

void AVCameraView::cleanUpForDisappear() {
    cleanUpAndDisableVolumeSnapFunctionality();
    sessionManager()->captureDevices()->flashHandler()->turnOffTorch();
}

void AVCameraView::suspendOperations() {
    AdjustTargetView::suspendOperations();
    // A delayed start ends too, or its shoot would begin on a screen that is gone.
    if (isCurrentlyPerformingTimedPhotoShoot() || hasInterfaceUpdateTimer())
        endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
    if (isListening())
        stopListening();
    road_->timedShoot().counts().photos = 0;
    optionsForPreset_.clear();
}

void AVCameraView::prepareToBecomeInactive(const Notification&) {
    // The app only goes inactive on its way out: the shoot, its delayed start and listening end
    // here, before the delegate saves the store.
    if (Application* app = Application::existing(); app && app->isTerminating()) {
        suspendOperations();
        CaptureSessionManager::stopForQuit();
        // Photos already accepted are stored before the store is saved and closed.
        PhotoRoad::waitForStoredPhotos(10000);
    }
    keepTakingPicsWhenInBackgroundStateFlag_ = 0;
    cleanUpAndDisableVolumeSnapFunctionality();
    dispatchAppropriateTrackingInfo();
}

void AVCameraView::reawakeFromInactiveState() {
    AdjustTargetView::reawakeFromInactiveState();
    keepTakingPicsWhenInBackgroundStateFlag_ = 0;
    if (NavigationController* navigation = navigationController();
        navigation && navigation->visibleViewController() == this)
        disableVolumeDisplay();
    if (Project* project = currentProject())
        setFlashTorchModeForCurrentCameraOnDelay(project->flashSetting());
}

void AVCameraView::cameraWasSwapped(const Notification&) {
    if (!isVisibleScreen())
        return;
    if (Project* project = currentProject())
        sessionManager()->captureDevices()->resolutionHandler()->setClosestAppropriateResolution(
            project->capturesHighestResImages());
    sizePreviewLayer();
}

void AVCameraView::exitOutOfScreen() {
    if (targetAdjustmentViewOn_) {
        setTargetAdjustmentViewOn(false);
        return;
    }
    if (NavigationController* navigation = navigationController())
        navigation->popViewController(true);
}

// ---- Volume keys as a shutter

void AVCameraView::disableVolumeDisplay() {
    cleanUpAndDisableVolumeSnapFunctionality();
    volumeKeysAreShutter_ = true;
}

void AVCameraView::cleanUpAndDisableVolumeSnapFunctionality() {
    volumeKeysAreShutter_ = false;
}

// ---- Overlay adjustment

void AVCameraView::requestTargetOverlayView() {
    setTargetAdjustmentViewOn(true);
}

void AVCameraView::setTargetAdjustmentViewOn(bool on) {
    targetAdjustmentViewOn_ = on;
    imageOverlayViews()->setHideFauxToolbar(!on);
    imageOverlayViews()->refreshToolbarView();
    cameraControls_->setHidden(on);
    currentOverlayInfoButton()->setVisible(on);
    fauxToolbarInternal()->setItems({});
    if (on) {
        Project* project = currentProject();
        ImageOverlayManager* manager = project ? project->imageOverlayManager() : nullptr;
        displayOverlay(manager ? manager->currentOverlayType() : OverlayNone);
        imageOverlayViews()->updateSubViewSizing();
        makeToolbar();
        updateToolbarIcons();
    } else {
        saveOverlayPropertiesToProject();
        makeInitialToolBar();
        if (NavigationController* navigation = navigationController())
            navigation->toolbar()->setBarTintColor(Qt::black);
    }
}

void AVCameraView::makeToolbar() {
    if (targetAdjustmentViewOn_)
        AdjustTargetView::makeToolbar();
}

void AVCameraView::updateToolbarIcons() {
    if (targetAdjustmentViewOn_)
        AdjustTargetView::updateToolbarIcons();
}

void AVCameraView::updateInfoButtonPositionAndDisplay() {
    AdjustTargetView::updateInfoButtonPositionAndDisplay();
    if (!targetAdjustmentViewOn_)
        currentOverlayInfoButton()->hide();
}

void AVCameraView::refreshOnionSkinDisplay() {
    if (imageOverlayViews()->currentlyDisplayedOverlay() == OverlayOnionSkin)
        imageOverlayViews()->onionSkinGuide()->updateSizeAndPosForDisplay();
}

// ---- Layout

void AVCameraView::updateCameraControlsFrame() {
    if (!cameraControls_)
        return;
    // The overlay lies exactly over the preview, turned with it.
    ImageStreamPreviewLayer* preview = imageStreamLayer();
    if (preview && preview->parentWidget() == this)
        cameraControls_->setGeometry(preview->geometry());
    else
        cameraControls_->setGeometry(getFrameForFauxToolbar().toRect());
}

void AVCameraView::resizeViewsForImageStreamLayer() {
    updateCameraControlsFrame();
    AdjustTargetView::resizeViewsForImageStreamLayer();
    sizeControls();
    cameraControls_->setHidden(targetAdjustmentViewOn_);
    cameraControls_->clearAllMessages();
    updateTotalPhotosCountDisplay();
    updateCurrentPhotosCountDisplay();
}

void AVCameraView::sizePreviewLayer() {
    if (cameraControls_ && cameraControls_->camerChangeTransitionIsOccuring()) {
        previewSizeWaitsForCameraChange_ = true;
        return;
    }
    previewSizeWaitsForCameraChange_ = false;
    AdjustTargetView::sizePreviewLayer();
    sizeControls();
}

void AVCameraView::cameraChangeTransitionEnded() {
    if (previewSizeWaitsForCameraChange_ && isVisibleScreen())
        sizePreviewLayer();
}

void AVCameraView::sizeControls() {
    if (!cameraControls_)
        return;
    cameraControls_->raise();
    fauxToolbarContainer()->raise();
    cameraControls_->positionUIElements();
}

void AVCameraView::rotateElementsForLiveCameraView(double angle) {
    AdjustTargetView::rotateElementsForLiveCameraView(angle);
    updateCameraControlsFrame();
    if (cameraControls_) {
        // The guides were laid out again above the controls; the controls go back on top.
        cameraControls_->raise();
        fauxToolbarContainer()->raise();
    }
}

void AVCameraView::doAccelerometerUpdate() {
    AdjustTargetView::doAccelerometerUpdate();
    // Buttons hidden under a stop button, or a preset still starting, keep their turn.
    const bool toolbarFrozen = targetAdjustmentViewOn_ || isListening() ||
                               isCurrentlyPerformingTimedPhotoShoot() ||
                               optionsForPreset_.value(PRESET_INITIALIZE_KEY).toBool();
    if (!toolbarFrozen)
        updateRotationForToolBarItems();
    if (!cameraControls_)
        return;
    // Widgets do not turn: the elements keep the overlay's box, laid out upright, and the overlay
    // places them for the new orientation.
    cameraControls_->uiElementsContainer()->setGeometry(cameraControls_->rect());
    cameraControls_->updateForDeviceRotation();
}

// ---- Flash and torch

void AVCameraView::setFlashTorchModeForCurrentCameraOnDelay(int flashSetting) {
    // Gives a session that is just starting time to run. A screen left meanwhile leaves the torch
    // alone: it would light it after the camera has gone.
    QPointer<AVCameraView> self(this);
    Dispatch::after(FLASH_TORCH_DELAY, [self, flashSetting] {
        if (self && self->isVisibleScreen())
            self->setFlashTorchModeForCurrentCamera(flashSetting);
    });
}

// ---- Auto-save folder

void AVCameraView::offerToReselectInaccessibleAutoSaveFolder() {
    Project* project = currentProject();
    if (!project || project->autoExportPicsToDirectoryURL().isEmpty() || project->autoExportURLIsAccessible())
        return;
    const QUrl folder = project->getURLForCloudProviderAutoExportDirectory();
    const QString name = folder.adjusted(QUrl::StripTrailingSlash).fileName();
    const ManagedObjectID projectID = project->objectID();
    // What comes back is stored as it is: a new folder, or none ("TURN OFF AUTO SAVE").
    PhotoExportManager::shared()->allowUserToReselectInaccessibleDirectory(
        name, this, [projectID](const QUrl& chosen) {
            Project* current = currentProject();
            if (!current || current->objectID() != projectID || current->isDeleted()) {
                fdWarn("camera",
                       QStringLiteral("auto-save folder chosen for a project that is no longer open"));
                return;
            }
            current->setURLToBeSavedInPersistentStorage(chosen);
            current->saveDataChanges();
        });
}

// ---- Requests

bool AVCameraView::shouldTakePicsBasedOnUIApplicationState() {
    Application* app = Application::existing();
    const ApplicationState state = app ? app->applicationState() : ApplicationState::Active;
    switch (state) {
    case ApplicationState::Background:
        return false;
    case ApplicationState::Active:
        keepTakingPicsWhenInBackgroundStateFlag_ = 0;
        return true;
    case ApplicationState::Inactive:
        break;
    }
    if (keepTakingPicsWhenInBackgroundStateFlag_ == 2)
        return false;
    if (keepTakingPicsWhenInBackgroundStateFlag_ == 1)
        return true;
    if (ghostAudioPlayerCanPrepare()) {
        fdLog("camera", QStringLiteral("APP INACTIVE: Keep taking pics, looks like a system alert"));
        keepTakingPicsWhenInBackgroundStateFlag_ = 1;
        return true;
    }
    fdLog("camera", QStringLiteral("APP INACTIVE: Stop taking pics, looks like a phone call..."));
    keepTakingPicsWhenInBackgroundStateFlag_ = 2;
    return false;
}

bool AVCameraView::ghostAudioPlayerCanPrepare() const {
    // On the desktop an inactive app is one whose window sits behind an alert or another window;
    // nothing takes the sound system away from it.
    return true;
}

QVariantMap AVCameraView::captureInfoForRequest(int type, const QVariantMap& settings) const {
    const bool mirrored = imageStreamLayer() && imageStreamLayer()->deviceIsCurrentMirrored();
    // Our cameras deliver upright pixels (a phone sensor delivers them lying on their side), so
    // an upright shot stores 2 (EXIF 1) where a phone stores 0 (EXIF 6). A machine turned a
    // quarter counter-clockwise (3) takes pictures shown a quarter counter-clockwise: 1 (EXIF 8);
    // turned clockwise (4): 0 (EXIF 6). The front camera looks the other way and its stills are
    // not mirrored, so in landscape its two values swap, as on the phone.
    int orientation = 2;
    switch (currentShootingOrientation()) {
    case 3:
        orientation = mirrored ? 0 : 1;
        break;
    case 4:
        orientation = mirrored ? 1 : 0;
        break;
    default:
        break;
    }
    return PhotoRoad::captureInfoForCurrentProject(type, settings, orientation);
}

bool AVCameraView::snapPhoto(int type, const QVariantMap& settings) {
    if (!imageStreamLayer() || imageStreamLayer()->isHidden())
        return false;
    if (!road_->snapPhoto(type, settings))
        return false;
    const QStringList names = cameraCountTrackingParams();
    if (type >= 0 && type < names.size()) {
        const QString& name = names.at(type);
        trackingDictionaryRecords_.insert(name, trackingDictionaryRecords_.value(name).toLongLong() + 1);
    }
    return true;
}

void AVCameraView::volumeChangedTrigger() {
    if (!volumeKeysAreShutter_)
        return;
    NavigationController* navigation = navigationController();
    if (!navigation || navigation->visibleViewController() != this)
        return;
    if (currentlyListeningForSoundTriggerPhoto_ || hasInterfaceUpdateTimer())
        return;
    snapPhoto(CaptureTriggerVolumeButton);
}

void AVCameraView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_VolumeUp:
    case Qt::Key_VolumeDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Held keys repeat; one press is one photo.
        if (!event->isAutoRepeat())
            volumeChangedTrigger();
        event->accept();
        return;
    default:
        AdjustTargetView::keyPressEvent(event);
    }
}

// ---- Counters and messages

void AVCameraView::updateTotalPhotosCountDisplay() {
    Project* project = currentProject();
    if (!cameraControls_ || !project)
        return;
    const qint64 n = qint64(Project::snapshotsCountForProject(project)) -
                     PhotoDeletionAfterExportManager::shared()->getCurrentDeletionCount();
    cameraControls_->setRightMessage(n > 0 ? QStringLiteral("TOTAL: %1").arg(n) : QString());
}

void AVCameraView::updateCurrentPhotosCountDisplay() {
    Project* project = currentProject();
    if (!cameraControls_ || !project)
        return;
    const bool timed = isCurrentlyPerformingTimedPhotoShoot();
    if (road_->timedShoot().counts().photos == 0 && !timed)
        return;
    QString suffix;
    if (timed)
        suffix = project->timerPhotoLimit() > 0 ? QStringLiteral(" / %1").arg(project->timerPhotoLimit())
                                                : QStringLiteral(" / \u221E");
    QString text = QStringLiteral("CURRENT: %1%2").arg(road_->timedShoot().counts().photos).arg(suffix);
    if (project->autoExportPicsToCamerRoll() >= 1 || !project->autoExportPicsToDirectoryURL().isEmpty())
        text = QStringLiteral("%1   SAVED: %2").arg(text).arg(road_->timedShoot().counts().photos);
    if (Model::sharedModel()->cameraErrorsAreSuppressed() &&
        (currentlyListeningForSoundTriggerPhoto_ || cameraErrorsLogged_ != 0)) {
        cameraControls_->setLeftMessage(text);
        return;
    }
    cameraControls_->setCenterBottomMessage(text);
}

// ---- Analytics

QStringList AVCameraView::cameraCountTrackingParams() {
    return {QStringLiteral("Snap Manual Photo"),
            QStringLiteral("Snap Timer Photo"),
            QStringLiteral("Snap Sound Triggered Photo"),
            QStringLiteral("Snap Volume Triggered Photo"),
            QStringLiteral("Snap Voice Command Triggered Photo"),
            QStringLiteral("Snap Burst Photo")};
}

QVariantMap AVCameraView::generateSettingsDictionaryForTracking() {
    QVariantMap records;
    for (const QString& name : cameraCountTrackingParams())
        records.insert(name, 0);
    return records;
}

void AVCameraView::track(const QString& action, const std::optional<QString>& label,
                         const std::optional<double>& value) {
    std::optional<double> sent = value;
    // The end of a shoot that took frames reports how long it ran.
    Project* project = currentProject();
    if (action == QLatin1String("End Timed Photo Session") && road_->timedShoot().counts().photos > 0 &&
        project) {
        const std::uint64_t ticks = project->delayIntervalForTimer() > 0
                                        ? road_->timedShoot().counts().photos - 1
                                        : road_->timedShoot().counts().photos;
        float seconds = float(project->snapshotIntervalForTimer()) * float(ticks);
        if (label.value_or(QString()) != QLatin1String("Photo Limit Reached") &&
            road_->timedShoot().lastDate() != 0)
            seconds += float(Clock::shared()->now() - road_->timedShoot().lastDate());
        sent = seconds;
    }
    QVariantMap options;
    if (sent)
        options.insert(QStringLiteral("value"), *sent);
    if (label)
        options.insert(QStringLiteral("label"), *label);
    Tracker::trackEventWithCategory(CAMERA_TRACKING_CATEGORY, action, options);
}

void AVCameraView::dispatchAppropriateTrackingInfo() {
    for (const QString& name : cameraCountTrackingParams()) {
        const qint64 count = trackingDictionaryRecords_.value(name).toLongLong();
        if (count > 0)
            track(name, std::nullopt, double(count));
    }
    trackingDictionaryRecords_ = generateSettingsDictionaryForTracking();
    Tracker::requestImmediateDataDispatch();
}
