/*
 * Drives the live camera's overlay buttons and the picture shown while the camera changes. Buttons
 * act on the shared capture session's device handlers or on the current project, then refresh from
 * the resulting state. A lens cycle or swap freezes the last frame over the hidden preview, and
 * the device-changed notification later fades it out, after the flip if one is still turning. One
 * flag refuses new changes until that sequence ends, while a generation counter cancels delayed
 * steps of an abandoned one. setup() has to run before the refresh, transition and dimming
 * methods, since it creates the widgets they use.
 */
#include "capture/camera/AVCameraControls.h"

#include "capture/camera/CameraControlButtons.h"
#include "capture/camera/CameraPointOfInterestIndicator.h"
#include "capture/camera/CameraSymbols.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/AbstractViewForLiveCamera.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/progress/ButtonForOverlay.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Screen.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include <cmath>

namespace {

QColor systemYellow() {
    return {255, 204, 0};
}

} // namespace

// ---- constants

QColor AVCameraControls::circularButtonsBackgroundColorSuperLight(bool superLight) {
    // The fraction is scaled to Qt's 0-255 alpha: 0.1 gives 25.5, rounded to 26, and 0.5 gives
    // 127.5, rounded to 128.
    return QColor(0, 0, 0, qRound((superLight ? 0.1 : 0.5) * 255));
}

std::optional<QString> AVCameraControls::produceLabelForLockSetting(int index) {
    switch (index) {
    case 0:
        return QStringLiteral("Orientation");
    case 1:
        return QStringLiteral("White Balance");
    case 2:
        return QStringLiteral("Exposure");
    case 3:
        return QStringLiteral("Focus");
    case 4:
        return QStringLiteral("EV");
    default:
        return std::nullopt;
    }
}

// An index without a label counts as empty text, so index 9 would give " Locked" with its leading
// space.
QString AVCameraControls::produceToastTextForLockSetting(int index, bool isLocked) {
    return QStringLiteral("%1 %2").arg(produceLabelForLockSetting(index).value_or(QString()),
                                       isLocked ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
}

// The default branch serves setting 0 and also any value outside 1-3, so an unexpected setting is
// drawn as off. The tint and message lookups fall back the same way.
QString AVCameraControls::flashSymbolForSetting(int setting) {
    switch (setting) {
    case 1:
        return QStringLiteral("bolt.fill");
    case 2:
        return QStringLiteral("bolt.badge.a.fill");
    case 3:
        return QStringLiteral("flashlight.on.fill");
    default:
        return QStringLiteral("bolt.slash.fill");
    }
}

// Yellow marks the two settings that are definitely lit, on (1) and torch (3); auto (2) stays
// white like off.
QColor AVCameraControls::flashTintForSetting(int setting) {
    return setting == 1 || setting == 3 ? systemYellow() : QColor(Qt::white);
}

QString AVCameraControls::flashMessageForSetting(int setting) {
    switch (setting) {
    case 1:
        return QStringLiteral("FLASH ON");
    case 2:
        return QStringLiteral("FLASH AUTO");
    case 3:
        return QStringLiteral("TORCH ON");
    default:
        return QStringLiteral("FLASH OFF");
    }
}

// ---- set-up

AVCameraControls::AVCameraControls(QWidget* parent) : PicsViewControlAndInfo(parent) {
    setObjectName(QStringLiteral("cameraControls"));
}

// The camera-change observer captures a bare `this`, so it has to be removed before the object
// goes. Undimming here still works because the touch shield is a child widget, which Qt deletes
// only after this body has run.
AVCameraControls::~AVCameraControls() {
    NotificationCenter::defaultCenter().removeObserver(this);
    ++transitionGeneration_;
    // Leaving the camera darkened would leave the whole window dark.
    if (screenIsDimmed_)
        setScreenIsDimmed(false);
}

CaptureSessionManager* AVCameraControls::engine() const {
    return CaptureSessionManager::sharedCaptureSession();
}

CameraCaptureDevices* AVCameraControls::captureDevices() const {
    return engine()->captureDevices();
}

// May be null; callers either return early or fall back to flash setting 0 and the back camera.
Project* AVCameraControls::currentProject() const {
    return Model::sharedModel()->currentProject();
}

void AVCameraControls::setup() {
    PicsViewControlAndInfo::setup();
    CameraSymbols::registerAll();
    QWidget* container = uiElementsContainer();

    resetFocusDrift();
    // -1 means that no brightness has been saved, and setScreenIsDimmed() will not restore such a
    // value.
    savedScreenBrightnessLevel_ = -1;

    swapButton_ = new CircularCamControlButtonWithLabel(circularButtonsBackgroundColorSuperLight(true),
                                                        circularButtonsDiameter(), container);
    swapButton_->setObjectName(QStringLiteral("swapCameraButton"));
    swapButton_->setAccessibleName(QStringLiteral("Switch Camera"));
    swapButton_->setImageName(QStringLiteral("arrow.2.circlepath"));
    connect(swapButton_, &QAbstractButton::clicked, this, [this] { swapCamera(swapButton_); });

    bottomButtonsContainer_ = new QWidget(container);
    bottomButtonsContainer_->setObjectName(QStringLiteral("bottomButtonsContainer"));
    // The lock and lens buttons are siblings of this strip, not its children. It only marks out
    // their row, and lets the mouse through so that it cannot swallow presses.
    bottomButtonsContainer_->setAttribute(Qt::WA_TransparentForMouseEvents);

    lockExposureButton_ = new CameraImageButton(QStringLiteral("ae_padlock.png"), {40, 40}, container);
    lockExposureButton_->setObjectName(QStringLiteral("lockExposureButton"));
    lockExposureButton_->setAccessibleName(QStringLiteral("Lock Exposure"));
    connect(lockExposureButton_, &QAbstractButton::clicked, this, &AVCameraControls::toggleExposureLock);
    lockWhiteBalanceButton_ = new CameraImageButton(QStringLiteral("wb_padlock.png"), {40, 40}, container);
    lockWhiteBalanceButton_->setObjectName(QStringLiteral("lockWhiteBalanceButton"));
    lockWhiteBalanceButton_->setAccessibleName(QStringLiteral("Lock White Balance"));
    connect(lockWhiteBalanceButton_, &QAbstractButton::clicked, this,
            &AVCameraControls::toggleWhiteBalanceLock);
    lockFocusButton_ = new CameraImageButton(QStringLiteral("focus_padlock.png"), {40, 40}, container);
    lockFocusButton_->setObjectName(QStringLiteral("lockFocusButton"));
    lockFocusButton_->setAccessibleName(QStringLiteral("Lock Focus"));
    connect(lockFocusButton_, &QAbstractButton::clicked, this, &AVCameraControls::toggleFocusLock);

    lockOrientationButton_ = new CameraImageButton(QStringLiteral("CameraOrientation"), {60, 60}, container);
    lockOrientationButton_->setObjectName(QStringLiteral("lockOrientationButton"));
    lockOrientationButton_->setAccessibleName(QStringLiteral("Lock Shooting Orientation"));
    lockOrientationButton_->setImageSide(30);
    connect(lockOrientationButton_, &QAbstractButton::clicked, this,
            &AVCameraControls::toggleOrientationLock);

    cycleThroughMultipleCamerasButton_ =
        new RoundTitleButton(38, circularButtonsBackgroundColorSuperLight(false), container);
    cycleThroughMultipleCamerasButton_->setObjectName(QStringLiteral("cycleLensButton"));
    cycleThroughMultipleCamerasButton_->setAccessibleName(QStringLiteral("Change Lens"));
    cycleButtonXOffset_ = 0;
    connect(cycleThroughMultipleCamerasButton_, &QAbstractButton::clicked, this,
            &AVCameraControls::cycleThroughMultiLensCamera);

    // The preview layer is shared rather than created here. It is held through a QPointer, so its
    // uses check for null.
    videoPreviewView_ = ImageStreamPreviewLayer::sharedISPL();

    // Sits at the bottom of the overlay's stack, beneath the controls, with no size until a camera
    // change gives it one. Both pictures are its children, so Qt clips them to its rectangle,
    // which the square format relies on.
    transitionsContainerView_ = new QWidget(this);
    transitionsContainerView_->setObjectName(QStringLiteral("transitionsContainer"));
    transitionsContainerView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    transitionsContainerView_->setGeometry(0, 0, 0, 0);
    transitionsContainerView_->lower();
    nonBlurTransitionImageContainer_ = new TransitionImageView(false, transitionsContainerView_);
    nonBlurTransitionImageContainer_->setObjectName(QStringLiteral("transitionImage"));
    // Created after the plain picture, so it lies on top of it when both are visible.
    blurTransitionImageContainer_ = new TransitionImageView(true, transitionsContainerView_);
    blurTransitionImageContainer_->setObjectName(QStringLiteral("transitionBlurredImage"));
    blurTransitionImageContainer_->hide();
    transitionTicker_ = std::make_unique<AnimationTicker>(transitionsContainerView_);

    flashButton_ = new CircularCamControlButtonWithLabel(circularButtonsBackgroundColorSuperLight(true),
                                                         circularButtonsDiameter(), container);
    flashButton_->setObjectName(QStringLiteral("flashButton"));
    flashButton_->setAccessibleName(QStringLiteral("Flash"));
    flashButton_->setImageName(flashSymbolForSetting(0));
    // Passing the button as sender is what makes the flash message appear; a refresh passes null
    // and stays silent.
    connect(flashButton_, &QAbstractButton::clicked, this,
            [this] { cycleThroughFlashOptions(flashButton_); });

    // The countdown of timed shoots in the centre panel, hidden until shown.
    auto* timerImage = new CameraImageButton(QStringLiteral("timer.png"), {26, 26}, centerLabelContainer());
    timerImage->setObjectName(QStringLiteral("centerTimerImage"));
    timerImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A picture beside the countdown, nothing to press.
    Accessibility::hide(timerImage);
    timerImage->setImageSide(24);
    timerImage->move(15, (centerLabelContainer()->height() - timerImage->height()) / 2);
    centerTimerImage_ = timerImage;
    // Makes room for the timer picture, which starts at x = 15. The shift is relative to the
    // present position, so running setup() twice would move the label by 90.
    centerLabel()->move(centerLabel()->x() + 45, centerLabel()->y());
    centerLabel()->setText(QStringLiteral("00:00:00"));

    poiIndicatorModel_ = new CameraPointOfInterestIndicatorViewModel(this);
    poiIndicator_ = CameraPointOfInterestIndicatorViewController::createWithModel(poiIndicatorModel_,
                                                                                  captureDevices(), this);
    poiIndicatorModel_->setPoiHostingView(poiIndicator_);
    poiIndicator_->setCenter({CameraPointOfInterestIndicatorViewController::OuterDiameter() / 2,
                              CameraPointOfInterestIndicatorViewController::OuterDiameter() / 2});
    poiIndicator_->lower();

    dimmedTouchShield_ = new QWidget(this);
    dimmedTouchShield_->setObjectName(QStringLiteral("dimmedTouchShield"));
    dimmedTouchShield_->setAttribute(Qt::WA_NoSystemBackground);
    dimmedTouchShield_->hide();

    positionUIElements();
    setUpPinchToZoom();
    setUpTapForExposureAndFocus();
    setUpDragging();

    // Only notifications posted by this session's capture devices are wanted. The last argument
    // registers `this` as the owner, which is the key the destructor removes the observer by.
    NotificationCenter::defaultCenter().addObserver(
        CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED, captureDevices(),
        [this](const Notification& n) { cameraWasChanged(n); }, this);
}

void AVCameraControls::setCamera(AbstractViewForLiveCamera* camera) {
    camera_ = camera;
}

void AVCameraControls::resizeEvent(QResizeEvent* event) {
    PicsViewControlAndInfo::resizeEvent(event);
    // A resize can arrive before setup() has made the shield.
    if (dimmedTouchShield_)
        dimmedTouchShield_->setGeometry(rect());
}

void AVCameraControls::layoutElements() {
    PicsViewControlAndInfo::layoutElements();
    // A layout pass can come before setup() has created the buttons; then only the base class has
    // anything to place.
    if (!swapButton_)
        return;
    const QRect area = uiElementsContainer()->rect();
    const int d = int(circularButtonsDiameter());
    swapButton_->move(area.width() - 10 - d, 11);
    flashButton_->move(10, 11);

    const QRect bar = bottomBar()->geometry();
    // A 40-high strip directly above the bottom bar, from which the lock and lens buttons take
    // their positions.
    const QRect row(0, bar.top() - 40, area.width(), 40);
    bottomButtonsContainer_->setGeometry(row);
    // QRect::right() is left + width - 1, hence the + 1. On a 375-wide area x is 374 + 1 + 4 - 40
    // = 339, so the 40-wide button ends 4 beyond the edge. The white-balance and focus buttons
    // follow leftwards at 299 and 259.
    lockExposureButton_->move(row.right() + 1 + 4 - 40, row.top());
    lockWhiteBalanceButton_->move(lockExposureButton_->x() - 40, row.top());
    lockFocusButton_->move(lockWhiteBalanceButton_->x() - 40, row.top());
    // The button is 60 high against a row of 40, so starting 10 higher centres it on the row.
    lockOrientationButton_->move(row.left() - 12, row.top() - 10);
    const QSize cycle = cycleThroughMultipleCamerasButton_->size();
    // QRect::center() works in whole pixels: for a 375-wide row it gives 187, and the 0.5 brings
    // that to the true middle, 187.5. A 38-wide button with no offset then starts at 168.5, which
    // lround takes to 169.
    cycleThroughMultipleCamerasButton_->move(
        int(std::lround(row.center().x() + 0.5 - cycle.width() / 2.0 + cycleButtonXOffset_)),
        row.top() + (row.height() - cycle.height()) / 2);
}

// The offset is added to the centred position, so a positive value moves the lens button right.
// The layout is redone at once, because changing the field alone moves nothing.
void AVCameraControls::setCycleMultipleCamsButtonXPositionConstraint(double offset) {
    cycleButtonXOffset_ = offset;
    layoutElements();
}

// ---- refreshing

void AVCameraControls::updateCameraControlsUI() {
    auto* devices = captureDevices();
    setSwapButtonVisible(devices->getNumberOfCamerasOnDevice() > 1);
    setFlashControlsVisible(devices->flashHandler()->currentDeviceHasFlash());
    updateLockExposureButtonUI();
    updateWhiteBalanceButtonUI();
    updateFocusLockButtonUI();
    updateOrientationLockUI();
    updateCycleThroughMultipleCamerasButtonUI();
    // Not only a redraw: this also sends the project's flash setting to the camera. It runs with a
    // null sender, so no flash message is shown.
    updateFlashForCurrentFlashSetting();
}

void AVCameraControls::setFlashControlsVisible(bool visible) {
    flashButton_->setVisible(visible);
}

void AVCameraControls::setSwapButtonVisible(bool visible) {
    swapButton_->setVisible(visible);
}

// An unsupported lock is hidden and keeps its old opacity. A supported one is solid when locked
// and faded to 0.4 when unlocked, but can still be pressed.
void AVCameraControls::setLockButtonState(CameraImageButton* button, bool supported, bool locked) {
    button->setVisible(supported);
    if (supported)
        button->setAlpha(locked ? 1.0 : 0.4);
}

void AVCameraControls::updateLockExposureButtonUI() {
    auto* exposure = captureDevices()->exposureHandler();
    setLockButtonState(lockExposureButton_, exposure->currentDeviceSupportsExposureLock(),
                       exposure->currentDeviceExposureIsLocked());
}

void AVCameraControls::updateWhiteBalanceButtonUI() {
    auto* whiteBalance = captureDevices()->whiteBalanceHandler();
    setLockButtonState(lockWhiteBalanceButton_, whiteBalance->currentDeviceSupportsWhiteBalanceLock(),
                       whiteBalance->currentDeviceWhiteBalanceIsLocked());
}

void AVCameraControls::updateFocusLockButtonUI() {
    auto* focus = captureDevices()->focusHandler();
    const bool supported = focus->currentDeviceSupportsFocusLock();
    const bool locked = focus->currentDeviceFocusIsLocked();
    setLockButtonState(lockFocusButton_, supported, locked);
    // The remembered focus value only has meaning while focus is locked, so seeing it unlocked
    // sets it back to -1. A device without focus lock leaves the value alone.
    if (supported && !locked)
        resetFocusDrift();
}

void AVCameraControls::updateOrientationLockUI() {
    // Without a camera screen the orientation counts as unlocked.
    const bool locked = camera_ && camera_->orientationLocked();
    lockOrientationButton_->setImageName(locked ? QStringLiteral("CameraOrientationLocked")
                                                : QStringLiteral("CameraOrientation"));
    lockOrientationButton_->setAlpha(locked ? 1.0 : 0.4);
}

void AVCameraControls::updateCycleThroughMultipleCamerasButtonUI() {
    auto* devices = captureDevices();
    // With fewer than two lenses there is nothing to cycle through.
    cycleThroughMultipleCamerasButton_->setHidden(devices->getNumberOfLensesForCurrentCamera() < 2);
    cycleThroughMultipleCamerasButton_->setText(devices->getDisplayLabelForCurrentLens());
    cycleThroughMultipleCamerasButton_->update();
}

// ---- locks

void AVCameraControls::toggleFocusLock() {
    auto* focus = captureDevices()->focusHandler();
    // Read before the mode changes, since the toast announces the opposite of this value. The
    // button is different: updateFocusLockButtonUI() asks the device again, so it shows the state
    // the device reports. The other two device locks work alike.
    const bool wasLocked = focus->currentDeviceFocusIsLocked();
    if (wasLocked) {
        // In these toggles mode 2 releases a lock, and mode 0 sets it for focus and white balance.
        focus->setFocusModeForCurrentDevice(2);
    } else {
        focus->setFocusModeForCurrentDevice(0);
        track(QStringLiteral("Lock Focus"));
    }
    showLockSettingChangedStandardToast(produceToastTextForLockSetting(3, !wasLocked));
    updateFocusLockButtonUI();
}

void AVCameraControls::toggleWhiteBalanceLock() {
    auto* whiteBalance = captureDevices()->whiteBalanceHandler();
    const bool wasLocked = whiteBalance->currentDeviceWhiteBalanceIsLocked();
    if (wasLocked) {
        whiteBalance->setWhiteBalanceModeForCurrentDevice(2);
    } else {
        whiteBalance->setWhiteBalanceModeForCurrentDevice(0);
        track(QStringLiteral("Lock White Balance"));
    }
    showLockSettingChangedStandardToast(produceToastTextForLockSetting(1, !wasLocked));
    updateWhiteBalanceButtonUI();
}

void AVCameraControls::toggleExposureLock() {
    auto* exposure = captureDevices()->exposureHandler();
    const bool wasLocked = exposure->currentDeviceExposureIsLocked();
    if (wasLocked) {
        exposure->setExposureModeForCurrentDevice(2);
    } else {
        // Exposure has its own locking call instead of mode 0; releasing it still goes through the
        // mode setter.
        exposure->customLockExposure();
        track(QStringLiteral("Lock Exposure"));
    }
    showLockSettingChangedStandardToast(produceToastTextForLockSetting(2, !wasLocked));
    updateLockExposureButtonUI();
}

void AVCameraControls::toggleOrientationLock() {
    if (!camera_)
        return;
    camera_->setOrientationLocked(!camera_->orientationLocked());
    // Read back from the camera after the change, so the toast and the analytics follow what the
    // camera screen holds rather than what was asked for.
    const bool locked = camera_->orientationLocked();
    showCameraToast(produceToastTextForLockSetting(0, locked), 2);
    updateOrientationLockUI();
    if (locked)
        track(QStringLiteral("Lock Shooting Orientation"));
}

void AVCameraControls::showLockSettingChangedStandardToast(const QString& text) {
    showCameraToast(text, standardToastDisplayTimeInterval());
}

void AVCameraControls::showCameraToast(const QString& text, double seconds) {
    // Toasts are drawn by the camera screen; without one the message is dropped.
    if (camera_)
        camera_->showToast(text, seconds);
}

// ---- flash

void AVCameraControls::cycleThroughFlashOptions(QObject* sender) {
    Project* project = currentProject();
    if (!project)
        return;
    // The stored value is mapped before stepping on from it, and the sum is mapped again, so the
    // project never receives the bare current + 1. Both the project and the camera get the mapped
    // result.
    const int current = CaptureSessionManager::getSafeFlashValueForValue(project->flashSetting());
    const int next = CaptureSessionManager::getSafeFlashValueForValue(current + 1);
    project->setFlashSetting(next);
    project->saveDataChanges();
    setCameraToClosestSupportedFlashSettingAndUpdateUI(next, sender);
}

// Applies a setting to the camera and the flash button without writing it to the project, so a
// mapped value does not replace the stored choice. A non-null sender marks a user's press and adds
// the message.
void AVCameraControls::setCameraToClosestSupportedFlashSettingAndUpdateUI(int setting, QObject* sender) {
    const int safe = CaptureSessionManager::getSafeFlashValueForValue(setting);
    if (camera_)
        camera_->setFlashTorchModeForCurrentCamera(safe);
    flashButton_->setTintColor(flashTintForSetting(safe));
    flashButton_->setImageName(flashSymbolForSetting(safe));
    if (sender)
        sendFlashSettingChangedMessage(flashMessageForSetting(safe));
}

void AVCameraControls::sendFlashSettingChangedMessage(const QString& text) {
    flashButton_->sendLabelMessage(text);
}

void AVCameraControls::updateFlashForCurrentFlashSetting() {
    Project* project = currentProject();
    // With no project open the flash is treated as setting 0, off.
    setCameraToClosestSupportedFlashSettingAndUpdateUI(project ? project->flashSetting() : 0, nullptr);
}

// ---- lens and camera changes

void AVCameraControls::cycleThroughMultiLensCamera() {
    if (!newCameraChangeRequestAllowed())
        return;
    // The transition has to start before the lens changes, because it copies the latest frame and
    // that must still come from the old lens.
    createCameraChangeTransitionWithFlip(false);
    captureDevices()->cycleMultiLens();
    track(QStringLiteral("Cycle Lens"));
}

void AVCameraControls::swapCamera(QObject*) {
    if (!newCameraChangeRequestAllowed())
        return;
    Project* project = currentProject();
    // Checked before the transition starts, as that sets the flag that refuses further changes,
    // and without a swap nothing here would clear it.
    if (!project)
        return;
    // The flip reads the position before it changes.
    createCameraChangeTransitionWithFlip(true);
    const bool front = !project->usesFrontCamera();
    project->setUsesFrontCamera(front);
    project->saveDataChanges();
    // The completion callback is empty because the transition is ended by the camera-changed
    // notification, not by this call returning.
    engine()->setUsesFrontCamera(front, [] {});
    track(QStringLiteral("Swap Camera"), front ? QStringLiteral("Front") : QStringLiteral("Back"),
          std::nullopt);
}

void AVCameraControls::createCameraChangeTransitionWithFlip(bool flip) {
    // Set ahead of the early returns below, so lens and swap presses are refused even when there
    // is no frame to show. It is cleared by the settle step in transitionToNewCamera() or by
    // resetAndPrepareForNewCameraSession().
    camerChangeTransitionIsOccuring_ = true;
    const auto frame = engine()->bufferFrame();
    // Without a frame the camera change still goes ahead, just with no picture over it and the
    // preview left visible.
    if (!frame || frame->image.isNull())
        return;
    const QImage image = frame->image; // our own reference for the steps below
    if (videoPreviewView_)
        videoPreviewView_->setPreviewLayerHidden(true);
    if (camera_ && camera_->loadingCameraFlower())
        camera_->loadingCameraFlower()->hide();
    // The picture is shown upright, so its height over its width is the shape to fit.
    const double r = double(image.height()) / double(image.width());
    if (std::isnan(r) || std::isinf(r))
        return;
    const bool portrait = !Screen::isLandscape(Screen::mainScreen()->interfaceOrientation());
    // l is the side the picture's width is fitted to and h the room for its height. Landscape
    // swaps them, so a 667 by 375 overlay gives the same l = 375 and h = 667 as an upright 375 by
    // 667 one.
    const double l = portrait ? width() : height();
    const double h = portrait ? height() : width();
    const double t = l * r;
    double u = l;
    double m = t;
    // The picture fills the width unless that makes it too tall. With l = 375 and h = 667, r = 4/3
    // gives a height of 500, which fits, while r = 2 gives 750, so the height is held at 667 and
    // the width becomes 333.5.
    if (t > h) {
        u = h / r;
        m = h;
    }
    QRectF containerFrame((l - u) / 2, (h - m) / 2, u, m);
    QRectF imageFrame(0, 0, u, m);
    // In the square format the container is an l by l window, centred in the preview layer's
    // height, and cuts off what sticks out. For l = 375 and a 375 by 500 picture, the picture sits
    // at y = -62.5, losing 62.5 at top and bottom.
    if (captureDevices()->resolutionHandler()->currentResolutionIsOneXOneSquare()) {
        const double layerHeight = videoPreviewView_ ? videoPreviewView_->previewLayerFrame().height() : h;
        containerFrame = QRectF(0, (layerHeight - l) / 2, l, l);
        // The picture covers the square, as the preview does.
        const QSizeF covered = QSizeF(l, t).scaled(QSizeF(l, l), Qt::KeepAspectRatioByExpanding);
        imageFrame = QRectF(-(covered.width() - l) / 2, -(covered.height() - l) / 2, covered.width(),
                            covered.height());
    }
    transitionsContainerView_->setGeometry(containerFrame.toRect());
    // An earlier fade or flip may have left these views transparent or turned, so opacity and
    // angle are set again along with the new picture.
    for (TransitionImageView* view : {nonBlurTransitionImageContainer_, blurTransitionImageContainer_}) {
        view->setImage(image);
        view->setGeometry(imageFrame.toRect());
        view->alphaAnimation().jumpTo(1.0);
        view->setFlipAngle(0);
    }
    const bool mirrored = videoPreviewView_ && videoPreviewView_->deviceIsCurrentMirrored();
    doTransformForBlurTransitionContainer(nonBlurTransitionImageContainer_, mirrored);
    // `!=` acts as exclusive or: for a flip the blurred picture is mirrored the opposite way to
    // the plain one, and for a lens change both match. Leaving a mirrored front camera gives plain
    // true and blurred false.
    doTransformForBlurTransitionContainer(blurTransitionImageContainer_, mirrored != flip);
    blurTransitionImageContainer_->show();
    // A lens change ends here with the blurred picture standing still. The tag below stays unset,
    // so cameraWasChanged() can start the fade directly.
    if (!flip)
        return;

    // Tells cameraWasChanged() that a flip is running, so that it waits for finishFlip() instead
    // of fading out halfway through the turn.
    transitionsContainerTag_ = cameraBlurTransitionAnimationCommTag;
    nonBlurTransitionImageContainer_->show();
    blurTransitionImageContainer_->hide();
    // The flip turns towards the side the camera is leaving.
    Project* project = currentProject();
    const bool fromLeft = project && project->usesFrontCamera();
    // The new number makes delayed steps of an earlier transition stale, and is what finishFlip()
    // must match.
    const int generation = ++transitionGeneration_;
    auto progress = std::make_shared<ClockAnimation>();
    progress->jumpTo(0);
    progress->animateTo(1, FLIP_DURATION);
    QPointer<AVCameraControls> self(this);
    const double sign = fromLeft ? 1.0 : -1.0;
    transitionTicker_->start([self, progress, sign] {
        if (!self)
            return false;
        // The plain picture turns edge on, then the blurred one turns in from the other side.
        const double angle = progress->value() * 180.0;
        auto* plain = self->nonBlurTransitionImageContainer_;
        auto* blurred = self->blurTransitionImageContainer_;
        // The pictures change over at 90 degrees, where both are edge on and the switch cannot be
        // seen. With sign 1, progress 0.25 shows the plain one at 45 degrees and 0.75 shows the
        // blurred one at 135 - 180 = -45, which reaches 0 at the end.
        plain->setVisible(angle < 90);
        blurred->setVisible(angle >= 90);
        plain->setFlipAngle(sign * angle);
        blurred->setFlipAngle(sign * (angle - 180.0));
        return progress->isRunning();
    });
    Dispatch::after(FLIP_DURATION, [self, generation] {
        if (self)
            self->finishFlip(generation);
    });
}

void AVCameraControls::finishFlip(int generation) {
    if (generation != transitionGeneration_)
        return;
    // This runs from its own delay, not from the ticker's last step, so the final state is set
    // outright: blurred picture visible and facing front.
    transitionTicker_->stop();
    nonBlurTransitionImageContainer_->hide();
    nonBlurTransitionImageContainer_->setFlipAngle(0);
    blurTransitionImageContainer_->show();
    blurTransitionImageContainer_->setFlipAngle(0);
    transitionsContainerTag_ = 0;
    // The tag is there if the new camera reported in during the flip; the fade that was held back
    // starts now. Otherwise the cleared container tag lets cameraWasChanged() start it when the
    // notification comes.
    if (blurTransitionImageContainer_->tag() == cameraBlurTransitionAnimationCommTag) {
        blurTransitionImageContainer_->setTag(0);
        transitionToNewCamera();
    }
}

void AVCameraControls::doTransformForBlurTransitionContainer(TransitionImageView* view, bool mirror) {
    view->setMirrored(mirror);
}

void AVCameraControls::cameraWasChanged(const Notification&) {
    // The saved settings were waiting for a camera change, so the notification goes to them first.
    // It carries on below only if a user's own change is also open.
    if (awaitingSavedSettingsCameraChange_) {
        applySavedCameraSettings(false);
        // A switch the user made meanwhile still ends, or its last frame would stay over the
        // hidden preview.
        if (!camerChangeTransitionIsOccuring_)
            return;
    }
    // The fade needs both the flip finished and the new camera ready, in either order. If the flip
    // is still turning, readiness is only noted on the blurred picture for finishFlip() to find.
    if (transitionsContainerTag_ == cameraBlurTransitionAnimationCommTag)
        blurTransitionImageContainer_->setTag(cameraBlurTransitionAnimationCommTag);
    else
        transitionToNewCamera();
}

void AVCameraControls::transitionToNewCamera() {
    // Locks and the focus value belonged to the previous camera, so the controls are reset and
    // read again from the new device.
    resetAllSettingsToDefault();
    Project* project = currentProject();
    if (camera_)
        camera_->setFlashTorchModeForCurrentCamera(project ? project->flashSetting() : 0);
    // The live preview comes back before the fade begins, so the fading picture uncovers it and
    // not an empty area.
    if (videoPreviewView_)
        videoPreviewView_->setPreviewLayerHidden(false);
    // Captured, not increased: this fade belongs to the transition already under way. A later
    // increase, as on opening a new session, makes both callbacks below do nothing.
    const int generation = transitionGeneration_;
    for (TransitionImageView* view : {nonBlurTransitionImageContainer_, blurTransitionImageContainer_})
        view->alphaAnimation().animateTo(0.0, TRANSITION_FADE_DURATION);
    QPointer<AVCameraControls> self(this);
    transitionTicker_->start(
        [self] { return self && self->blurTransitionImageContainer_->alphaAnimation().isRunning(); },
        [self, generation] {
            if (!self || generation != self->transitionGeneration_)
                return;
            for (TransitionImageView* view :
                 {self->nonBlurTransitionImageContainer_, self->blurTransitionImageContainer_}) {
                // Once hidden, the pictures get full opacity back for the next change and let go
                // of the old camera's frame.
                view->hide();
                view->alphaAnimation().jumpTo(1.0);
                view->setImage(QImage());
            }
        });
    // 0.1 s of fade plus 0.2 s to settle, so the buttons accept another change 0.3 s after the
    // fade starts.
    Dispatch::after(TRANSITION_FADE_DURATION + TRANSITION_SETTLE_DELAY, [self, generation] {
        if (!self || generation != self->transitionGeneration_)
            return;
        if (self->camera_ && self->camera_->loadingCameraFlower())
            self->camera_->loadingCameraFlower()->show();
        // Cleared before the camera screen is told, so a new change it asks for from
        // cameraChangeTransitionEnded() is not refused.
        self->camerChangeTransitionIsOccuring_ = false;
        if (self->camera_)
            self->camera_->cameraChangeTransitionEnded();
    });
}

// Orientation is unlocked before the refresh, because updateCameraControlsUI() reads the lock
// state back from the camera.
void AVCameraControls::resetAllSettingsToDefault() {
    if (camera_)
        camera_->setOrientationLocked(false);
    resetFocusDrift();
    updateCameraControlsUI();
}

void AVCameraControls::resetAndPrepareForNewCameraSession() {
    nonBlurTransitionImageContainer_->hide();
    blurTransitionImageContainer_->hide();
    // A camera change left unfinished by an earlier visit (no frame to show, or the screen left
    // mid-change) must not keep the lens and swap buttons dead.
    ++transitionGeneration_;
    transitionTicker_->stop();
    camerChangeTransitionIsOccuring_ = false;
    transitionsContainerTag_ = 0;
    blurTransitionImageContainer_->setTag(0);
    if (videoPreviewView_)
        videoPreviewView_->setPreviewLayerHidden(false);
    if (camera_ && camera_->loadingCameraFlower())
        camera_->loadingCameraFlower()->show();
    // Comes last because applying settings may itself change the camera, and cameraWasChanged()
    // then decides by the flag and tags cleared above.
    applySavedCameraSettings(false);
}

void AVCameraControls::prepareForExitingCameraScreen() {
    // The flash setting is mapped to a usable value before the rest of the camera settings are
    // written back.
    if (Project* project = currentProject())
        project->setFlashSetting(CaptureSessionManager::getSafeFlashValueForValue(project->flashSetting()));
    saveSavedCameraSettings();
}

// ---- darkening

void AVCameraControls::setScreenIsDimmed(bool dimmed) {
    Screen* screen = Screen::mainScreen();
    if (dimmed) {
        // The brightness is saved only on the first dimming. From 0.6, a second call would
        // otherwise save the darkened 0 over the 0.6, and undimming would leave the screen black.
        if (!screenIsDimmed_) {
            savedScreenBrightnessLevel_ = screen->brightness();
            screen->setBrightness(0);
        }
        screenIsDimmed_ = true;
    } else {
        // Restores only a level that was really saved, and only while dimmed, so a stray undim
        // does not override a brightness the user has set since.
        if (savedScreenBrightnessLevel_ > -1 && screenIsDimmed_)
            screen->setBrightness(savedScreenBrightnessLevel_);
        screenIsDimmed_ = false;
    }
    // The shield takes the overlay's present size and is raised above widgets that were created or
    // raised after it.
    dimmedTouchShield_->setGeometry(rect());
    dimmedTouchShield_->setVisible(screenIsDimmed_);
    dimmedTouchShield_->raise();
}

// Changes only the brightness. The screen still counts as dimmed and the shield stays up, so the
// controls remain blocked and setScreenIsDimmed(false) is still needed to end the dimming.
void AVCameraControls::temporarilyUndimScreen() {
    if (screenIsDimmed_)
        Screen::mainScreen()->setBrightness(savedScreenBrightnessLevel_);
}

// ---- messages

void AVCameraControls::setCenterContainerHidden(bool hidden) {
    PicsViewControlAndInfo::setCenterContainerHidden(hidden);
    // The text is cleared on showing as well as on hiding, so a caller has to set the label after
    // making the panel visible.
    centerLabel()->setText(QString());
}

void AVCameraControls::setMessageBarHidden(bool hidden) {
    PicsViewControlAndInfo::setMessageBarHidden(hidden);
    // Messages are cleared in both directions, so showing the bar never brings back an old one.
    clearAllMessages();
}

// ---- analytics

void AVCameraControls::track(const QString& action) {
    track(action, std::nullopt, std::nullopt);
}

void AVCameraControls::track(const QString& action, const std::optional<QString>& label,
                             const std::optional<QVariant>& value) {
    // A missing label or value leaves its key out of the event altogether instead of sending an
    // empty entry.
    QVariantMap options;
    if (value)
        options.insert(QStringLiteral("value"), *value);
    if (label)
        options.insert(QStringLiteral("label"), *label);
    Tracker::trackEventWithCategory(Tracker::CameraAndShooting, action, options);
}
