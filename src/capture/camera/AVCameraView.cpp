#include "capture/camera/AVCameraView.h"

#include "capture/camera/AVCameraControls.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureInfo.h"
#include "core/analytics/Tracker.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"

#include <QKeyEvent>

namespace {

// Every event of the camera screen goes into this category.
constexpr int CAMERA_TRACKING_CATEGORY = 12;

} // namespace

std::atomic<int> AVCameraView::previewJobsInFlight_{0};

AVCameraView::AVCameraView(QWidget* parent)
    : AbstractViewForLiveCamera(parent),
      serialQ_(std::make_unique<SerialQueue>(PREVIEW_QUEUE_LABEL)),
      trackingDictionaryRecords_(generateSettingsDictionaryForTracking()) {
    setFocusPolicy(Qt::StrongFocus);
}

AVCameraView::~AVCameraView() {
    // The engine outlives the screen; it must not deliver to a screen that is gone.
    if (sessionManager() && sessionManager()->photoTargetDelegate() == this)
        sessionManager()->setPhotoTargetDelegate(nullptr);
    // Runs the queued preview jobs before the queue goes; they hold only ids.
    serialQ_.reset();
}

Project* AVCameraView::currentProject() {
    return Model::sharedModel()->currentProject();
}

// ---- Set-up

void AVCameraView::setup() {
    AbstractViewForLiveCamera::setup();
    ImageStreamPreviewLayer* preview = imageStreamLayer();
    preview->setParent(this);
    preview->lower();
    loadingCameraFlower()->lower();
    cameraControls_ = PicsViewControlAndInfo::make<AVCameraControls>(this);
    cameraControls_->setCamera(this);
    cameraControls_->stackUnder(fauxToolbarContainer());
    makeCameraCaptureButtonCircleView();
    makeInitialToolBar();

    // The companion's remote shutter reaches the camera through these hooks.
    QPointer<AVCameraView> self(this);
    PersistentWifiCoordinator::setHooks(
        {[self]() -> ViewController* { return self.data(); },
         [](ViewController* camera, int type) {
             if (auto* view = dynamic_cast<AVCameraView*>(camera))
                 view->snapPhoto(type);
         }});
}

void AVCameraView::makeCameraCaptureButtonCircleView() {
    cameraCaptureButtonCircleModel_ = new CameraCaptureButtonCircleModel(this);
    connect(cameraCaptureButtonCircleModel_, &CameraCaptureButtonCircleModel::isPressedKVOChanged, this,
            [this](bool pressed, bool) {
                // The photo is taken on the release.
                if (!pressed)
                    snapManualPhoto();
            });
    shutterButton_ = CameraCaptureButtonCircleView::createWithGapSpace(6, 7, cameraCaptureButtonCircleModel_);
    shutterButton_->setFixedSize(72, 72);
    shutterButton_->setObjectName(QStringLiteral("shutter"));
}

void AVCameraView::makeInitialToolBar() {
    QPointer<AVCameraView> self(this);
    QList<BarButtonItem*> items;
    items << BarButtonItem::withSymbol(QStringLiteral("chevron.left"), QStringLiteral("Back"),
                                       [self] {
                                           if (self && self->navigationController())
                                               self->navigationController()->popViewController(true);
                                       },
                                       this)
          << BarButtonItem::flexibleSpace(this) << new BarButtonItem(shutterButton_, this)
          << BarButtonItem::flexibleSpace(this);
    for (BarButtonItem* item : items)
        item->setTintColor(Qt::white);
    fauxToolbarInternal()->setItems(items);
}

void AVCameraView::placeControls() {
    if (cameraControls_)
        cameraControls_->setGeometry(imageStreamLayer()->geometry());
}

void AVCameraView::setConfigurationForNewSession() {
    AbstractViewForLiveCamera::setConfigurationForNewSession();
    sessionManager()->setPhotoTargetDelegate(this);
    cameraControls_->updateCameraControlsUI();
}

void AVCameraView::resizeViewsForImageStreamLayer() {
    AbstractViewForLiveCamera::resizeViewsForImageStreamLayer();
    placeControls();
    cameraControls_->positionUIElements();
    cameraControls_->clearAllMessages();
    updateTotalPhotosCountDisplay();
}

void AVCameraView::sizePreviewLayer() {
    if (cameraControls_ && cameraControls_->camerChangeTransitionIsOccuring())
        return;
    AbstractViewForLiveCamera::sizePreviewLayer();
    placeControls();
}

void AVCameraView::rotateElementsForLiveCameraView(double angle) {
    AbstractViewForLiveCamera::rotateElementsForLiveCameraView(angle);
    placeControls();
}

void AVCameraView::viewDidAppear(bool animated) {
    AbstractViewForLiveCamera::viewDidAppear(animated);
    processorShouldBeResting_ = false;
    cameraErrorsLogged_ = 0;
    cameraControls_->resetAndPrepareForNewCameraSession();
    updateTotalPhotosCountDisplay();
    setFocus();
}

void AVCameraView::viewWillDisappear(bool animated) {
    if (isMovingFromParentViewController()) {
        cameraControls_->prepareForExitingCameraScreen();
        suspendOperations();
        dispatchAppropriateTrackingInfo();
    }
    AbstractViewForLiveCamera::viewWillDisappear(animated);
}

void AVCameraView::suspendOperations() {
    if (isCurrentlyPerformingTimedPhotoShoot())
        endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
    if (currentlyListeningForSoundTriggerPhoto_)
        stopListening();
    currentSessionPhotoCount_ = 0;
}

void AVCameraView::reawakeFromInactiveState() {
    keepTakingPicsWhenInBackgroundStateFlag_ = 0;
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

bool AVCameraView::determineIfSuccessiveCaptureRequestIsSlowEnoughForManualPhotosAndHandleVolumeTriggeredCaptures(
    int type) {
    if (type != CaptureTriggerShutterButton && type != CaptureTriggerVolumeButton)
        return true;
    const double now = Clock::shared()->now();
    const double minimumGap = type == CaptureTriggerShutterButton ? MIN_SHUTTER_GAP : MIN_VOLUME_GAP;
    // A small tolerance keeps a gap of exactly the minimum on the refused side despite rounding.
    if (dateAndTimeOfLastManualPhoto_ && now - *dateAndTimeOfLastManualPhoto_ <= minimumGap + 1e-9) {
        fdLog("camera", QStringLiteral("manual pic too quick"));
        return false;
    }
    dateAndTimeOfLastManualPhoto_ = now;
    return true;
}

QVariantMap AVCameraView::captureInfoForRequest(int type, const QVariantMap& settings) const {
    QVariantMap info;
    Project* project = currentProject();
    info.insert(CaptureInfo::TYPE_KEY, type);
    info.insert(CaptureInfo::FORMAT_KEY, project ? project->photoCaptureFormat() : 0);
    info.insert(CaptureInfo::FLASH_MODE_KEY, project ? project->flashSetting() : 0);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        info.insert(it.key(), it.value());
    info.insert(CaptureInfo::PHOTO_QUALITY_PRIORITIZATION_KEY,
                type == CaptureTriggerBurst ? 1 : (project ? project->photoQualityPrioritization() : 2));
    const bool mirrored = imageStreamLayer() && imageStreamLayer()->deviceIsCurrentMirrored();
    int orientation = 0;
    switch (currentShootingOrientation()) {
    case 3:
        orientation = mirrored ? 3 : 2;
        break;
    case 4:
        orientation = mirrored ? 2 : 3;
        break;
    default:
        break;
    }
    info.insert(CaptureInfo::IMAGE_ORIENTATION_KEY, orientation);
    return info;
}

void AVCameraView::snapPhoto(int type, const QVariantMap& settings) {
    if (!imageStreamLayer() || imageStreamLayer()->isHidden())
        return;
    CaptureSessionManager* engine = CaptureSessionManager::sharedCaptureSession();
    if (!engine->isRunning())
        return;
    if (engine->captureDevices()->currentlySwitchingBetweenHardwareCameras())
        return;
    if (!shouldTakePicsBasedOnUIApplicationState())
        return;
    if (type == CaptureTriggerIntervalTimer && isBlackoutPeriod())
        return;
    if (!determineIfSuccessiveCaptureRequestIsSlowEnoughForManualPhotosAndHandleVolumeTriggeredCaptures(type))
        return;

    const QVariantMap info = captureInfoForRequest(type, settings);
    if (type == CaptureTriggerIntervalTimer)
        ++currentTimedPhotoSessionCaptureRequestCount_;
    engine->captureStillImageWithInfo(info);
    const QStringList names = cameraCountTrackingParams();
    if (type >= 0 && type < names.size()) {
        const QString& name = names.at(type);
        trackingDictionaryRecords_.insert(name, trackingDictionaryRecords_.value(name).toLongLong() + 1);
    }
}

void AVCameraView::volumeChangedTrigger() {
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
        AbstractViewForLiveCamera::keyPressEvent(event);
    }
}

// ---- Hooks of the timed shoot and of listening

void AVCameraView::endTimedOrBurstPhotoSession(int type) {
    processorShouldBeResting_ = false;
    cameraErrorsLogged_ = 0;
    if (type == CaptureTriggerIntervalTimer)
        currentSessionPhotoCount_ = 0;
    if (cameraControls_)
        cameraControls_->clearAllMessages();
    updateTotalPhotosCountDisplay();
    updateCurrentPhotosCountDisplay();
    dispatchAppropriateTrackingInfo();
}

void AVCameraView::resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst() {
    freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst_ = GlobalFunctions::getFreeHardDriveSpaceInBytes();
    accumulatedBytesFromTimedPhotoSession_ = 0;
    totalCurrentPixelsOfCapturedImages_ = 0;
    heightForRetinaPreviewImagesInTimedPhotoSession_ = 0;
    widthForRetinaPreviewImagesInTimedPhotoSession_ = 0;
}

void AVCameraView::stopListening() {
    currentlyListeningForSoundTriggerPhoto_ = false;
    GlobalFunctions::reactivateSystemIdleTimer();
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
    if (currentSessionPhotoCount_ == 0 && !timed)
        return;
    QString suffix;
    if (timed)
        suffix = project->timerPhotoLimit() > 0 ? QStringLiteral(" / %1").arg(project->timerPhotoLimit())
                                                : QStringLiteral(" / \u221E");
    QString text = QStringLiteral("CURRENT: %1%2").arg(currentSessionPhotoCount_).arg(suffix);
    if (project->autoExportPicsToCamerRoll() >= 1 || !project->autoExportPicsToDirectoryURL().isEmpty())
        text = QStringLiteral("%1   SAVED: %2").arg(text).arg(currentSessionPhotoCount_);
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
    QVariantMap options;
    if (value)
        options.insert(QStringLiteral("value"), *value);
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
