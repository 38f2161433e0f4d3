/*
 * Lays out a live camera picture above a bottom toolbar, aligns both with the interface
 * orientation and ties the capture session to the screen's appearance. setup() must run first,
 * since the layout code dereferences the toolbar widgets made there. Appearing hides the shared
 * preview, configures camera and resolution, starts the session and calls sizePreviewLayer(); the
 * preview then posts its resize event, whose handler here lays out again and shows it.
 * Accelerometer readings go through outputAccelertionData() into
 * processedAccelerometerOrientation_, from which doAccelerometerUpdate() derives orientationLast_.
 */
#include "capture/preview/AbstractViewForLiveCamera.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/widgets/PicsViewControlAndInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

QRect rounded(const QRectF& r) {
    return QRect(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                 int(std::lround(r.height())));
}

// A box of `size` turned by angle degrees about its centre, placed with its centre at `center`:
// the box it covers.
QRectF turnedBox(QSizeF size, QPointF center, double angle) {
    // The box is centred on the origin before turning, because QTransform rotates about the
    // origin; mapRect then returns the upright bounding box. A 375 x 124 box turned by 90 becomes
    // 124 x 375 around the same centre.
    QRectF box(QPointF(), size);
    box = QTransform().rotate(angle).mapRect(box.translated(-box.center()));
    box.moveCenter(center);
    return box;
}

} // namespace

// ---- FauxToolBar

FauxToolBar::FauxToolBar(QWidget* parent) : Toolbar(parent) {
    setObjectName(QStringLiteral("fauxToolbar"));
}

void FauxToolBar::setBarTintColor(const QColor& color) {
    if (auto* container = dynamic_cast<FilledView*>(parentWidget()))
        container->setColor(color);
    Toolbar::setBarTintColor(color);
}

// ---- AbstractViewForLiveCamera

AbstractViewForLiveCamera::AbstractViewForLiveCamera(QWidget* parent) : AbstractViewForPics(parent) {}

AbstractViewForLiveCamera::~AbstractViewForLiveCamera() {
    // The observers registered in setup() capture a raw this, as does the accelerometer callback,
    // so both have to stop before the object goes.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (motionManager_)
        motionManager_->stopAccelerometerUpdates();
    // The shared preview outlives every screen that shows it.
    if (imageStreamLayer_) {
        // Another screen may have made itself the delegate since, and its claim must stay.
        if (imageStreamLayer_->delegate() == this)
            imageStreamLayer_->setDelegate(nullptr);
        // A QWidget deletes its children when destroyed, so a preview still inside this view has
        // to be detached here or the shared instance would die with it.
        if (isAncestorOf(imageStreamLayer_)) {
            imageStreamLayer_->hide();
            imageStreamLayer_->setParent(nullptr);
        }
    }
}

void AbstractViewForLiveCamera::setup() {
    AbstractViewForPics::setup();

    fauxToolbarContainer_ = new FilledView(Qt::transparent, this);
    fauxToolbarContainer_->setObjectName(QStringLiteral("fauxToolbarContainer"));
    fauxToolbarContainerBorder_ = new FilledView(QColor(38, 38, 38), fauxToolbarContainer_);
    fauxToolbarContainerBorder_->setObjectName(QStringLiteral("fauxToolbarBorder"));

    fauxToolbarInternal_ = new FauxToolBar(fauxToolbarContainer_);
    fauxToolbarInternal_->setBarTintColor(Qt::black);
    fauxToolbarInternal_->setTranslucent(false);
    fauxToolbarInternal_->setHairlineHidden(true);
    // Seeds the height that rotateElementFauxToolbar() reads back and keeps; width and position
    // are worked out there on each layout.
    toolbarFrame_ = QRectF(0, 0, fauxToolbarContainer_->width(), FAUX_TOOLBAR_BASE_HEIGHT);
    fauxToolbarInternal_->setItems({new BarButtonItem(QStringLiteral(" "), {}, fauxToolbarInternal_)});

    sessionManager_ = CaptureSessionManager::sharedCaptureSession();
    imageStreamLayer_ = ImageStreamPreviewLayer::sharedISPL();
    imageStreamLayer_->setCaptureSession(sessionManager_);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(
        ImageStreamPreviewLayer::EVT_RESIZE_COMPLETE, imageStreamLayer_.data(),
        [this](const Notification& n) { handleResizeNotificationFromISPL(n); }, this);

    loadingCameraFlower_ = new ActivityIndicatorView(this);
    loadingCameraFlower_->setObjectName(QStringLiteral("loadingCameraFlower"));
    loadingCameraFlower_->startAnimating();
    loadingCameraFlower_->show();
    // It lies under the preview, so it shows only while no picture covers it.
    loadingCameraFlower_->lower();

    createCMMotionManager();

    center.addObserver(
        CaptureDeviceCaptureResolutionHandler::EVT_CDCRH_RESOLUTION_CHANGED(),
        sessionManager_->captureDevices()->resolutionHandler(),
        [this](const Notification&) { handleCameraDeviceResolutionChange(); }, this);
}

Project* AbstractViewForLiveCamera::currentProject() const {
    return Model::sharedModel()->currentProject();
}

// ---- derived values

int AbstractViewForLiveCamera::interfaceOrientation() {
    return Screen::mainScreen()->interfaceOrientation();
}

// The top inset is left out and the result is capped: a largest inset of 21 gives 21, one of 44
// gives 34.
double AbstractViewForLiveCamera::maxSafeAreaForRightLeftBottom() const {
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    return std::min<double>(MAX_SAFE_AREA, std::max({insets.left(), insets.bottom(), insets.right()}));
}

double AbstractViewForLiveCamera::OPTIMAL_TOOLBAR_HEIGHT() const {
    return FAUX_TOOLBAR_BASE_HEIGHT + maxSafeAreaForRightLeftBottom();
}

double AbstractViewForLiveCamera::getSpaceForPotentialTopOfDeviceSafeAreaInset() const {
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    switch (interfaceOrientation()) {
    case Screen::LandscapeRight:
        return insets.right();
    case Screen::LandscapeLeft:
        return insets.left();
    default:
        return insets.top();
    }
}

// The frame is in portrait terms even when the interface is turned, so width and height swap in
// landscape and placeImageStream() turns the result. A 375 x 812 view with a top inset of 44 and a
// bottom inset of 34 gives 375 x 644, as 812 - 44 - 124 = 644.
QRectF AbstractViewForLiveCamera::getFrameForFauxToolbar() const {
    const bool landscape = Screen::isLandscape(interfaceOrientation());
    const double w = landscape ? height() : width();
    const double h = landscape ? width() : height();
    return QRectF(0, 0, w, h - getSpaceForPotentialTopOfDeviceSafeAreaInset() - OPTIMAL_TOOLBAR_HEIGHT());
}

float AbstractViewForLiveCamera::getRotationForApplicationOrientation() const {
    switch (interfaceOrientation()) {
    case Screen::LandscapeRight:
        return -90;
    case Screen::LandscapeLeft:
        return 90;
    default:
        return 0;
    }
}

QPointF AbstractViewForLiveCamera::getCurrentCenterWithFauxToolbar() const {
    return getCurrentCenterWithFauxToolbarForRotationAngle(getRotationForApplicationOrientation());
}

// Gives the picture's centre in the view's own coordinates. Once turned, the frame's height runs
// along x, so the offset moves there: past the toolbar for 90, past the inset for -90. With a 375
// x 644 frame, t = 124 and s = 44, the centres are (446, 187.5) and (366, 187.5), and (187.5, 366)
// for other angles.
QPointF AbstractViewForLiveCamera::getCurrentCenterWithFauxToolbarForRotationAngle(float angle) const {
    const QRectF f = getFrameForFauxToolbar();
    const double t = OPTIMAL_TOOLBAR_HEIGHT();
    const double s = getSpaceForPotentialTopOfDeviceSafeAreaInset();
    if (angle == 90)
        return {t + f.height() / 2, f.width() / 2};
    if (angle == -90)
        return {s + f.height() / 2, f.width() / 2};
    return {f.width() / 2, s + f.height() / 2};
}

// 0 means no orientation has been taken yet, which counts as portrait.
int AbstractViewForLiveCamera::currentShootingOrientation() const {
    return orientationLast_ == 0 ? 1 : int(orientationLast_);
}

double AbstractViewForLiveCamera::getStandardRotationAngleForCurrentShootingOrientation() const {
    switch (currentShootingOrientation()) {
    case 4:
        return -90;
    case 3:
        return 90;
    default:
        return 0;
    }
}

QPointF AbstractViewForLiveCamera::getToastCenter() const {
    return getCurrentCenterWithFauxToolbar();
}

// ---- appearing and disappearing

void AbstractViewForLiveCamera::viewWillAppear(bool animated) {
    AbstractViewForPics::viewWillAppear(animated);
    // Set before the early return, so the preview asks this screen for its frame even when the
    // rest is skipped.
    imageStreamLayer_->setDelegate(this);
    if (!shouldProceedWithWillAndDidAppearRoutines())
        return;
    setOrientationLocked(false);
    if (NavigationController* nav = navigationController())
        nav->setBackgroundColor(Qt::black);
    // Forgetting the last reading makes the layout call below fall back to the interface
    // orientation until the accelerometer reports.
    processedAccelerometerOrientation_ = 0;
    resizeViewsForImageStreamLayer();
    if (Project* project = currentProject())
        sessionManager_->setUsesFrontCamera(project->usesFrontCamera(), [] {});
    // It stays hidden until a resize event arrives while this screen is visible;
    // handleResizeNotificationFromISPL() shows it again.
    imageStreamLayer_->hide();
    setConfigurationForNewSession();
    enableCMMotionManager();
}

void AbstractViewForLiveCamera::viewDidAppear(bool animated) {
    AbstractViewForPics::viewDidAppear(animated);
    if (!shouldProceedWithWillAndDidAppearRoutines())
        return;
    resizeViewsForImageStreamLayer();
    sessionManager_->startSession();
    sizePreviewLayer();
}

void AbstractViewForLiveCamera::viewWillDisappear(bool animated) {
    AbstractViewForPics::viewWillDisappear(animated);
    if (!shouldProceedWithWillAndDidDisppearRoutines())
        return;
    if (NavigationController* nav = navigationController())
        nav->setBackgroundColor(Qt::white);
    disableCMMotionManager();
}

void AbstractViewForLiveCamera::viewDidDisappear(bool animated) {
    AbstractViewForPics::viewDidDisappear(animated);
    if (!shouldProceedWithWillAndDidDisppearRoutines())
        return;
    sessionManager_->stopSession();
}

void AbstractViewForLiveCamera::setConfigurationForNewSession() {
    Project* project = currentProject();
    // Without a project the session keeps the camera and resolution it has.
    if (!project)
        return;
    sessionManager_->setUsesFrontCamera(project->usesFrontCamera(), [] {});
    sessionManager_->captureDevices()->resolutionHandler()->setClosestAppropriateResolution(
        project->capturesHighestResImages());
}

// ---- preview sizing

void AbstractViewForLiveCamera::resizeViewsForImageStreamLayer() {
    // The resize handler calls this method, so it must not call updateSize() on the preview: that
    // would post the resize event again and loop.
    doAccelerometerUpdate();
    rotateElementsForLiveCameraView(getRotationForApplicationOrientation());
}

void AbstractViewForLiveCamera::sizePreviewLayer() {
    imageStreamLayer_->updateSize();
    rotateElementsForLiveCameraView(getRotationForApplicationOrientation());
}

void AbstractViewForLiveCamera::viewWillLayoutSubviews() {
    rotateElementsForLiveCameraView(getRotationForApplicationOrientation());
}

void AbstractViewForLiveCamera::resizeEvent(QResizeEvent* event) {
    AbstractViewForPics::resizeEvent(event);
    // A resize can arrive before setup() has made the container, which the layout dereferences
    // unchecked.
    if (!fauxToolbarContainer_)
        return;
    // The live picture follows the window's size while the camera shows.
    if (isVisibleScreen())
        sizePreviewLayer();
    else
        viewWillLayoutSubviews();
}

// The show goes through Dispatch::main and may run later. By then the screen or the preview may be
// gone or no longer visible, hence the guarded pointers and the second visibility test.
void AbstractViewForLiveCamera::handleResizeNotificationFromISPL(const Notification&) {
    if (!isVisibleScreen())
        return;
    resizeViewsForImageStreamLayer();
    QPointer<ImageStreamPreviewLayer> preview = imageStreamLayer_;
    QPointer<AbstractViewForLiveCamera> self(this);
    Dispatch::main([preview, self] {
        if (preview && self && self->isVisibleScreen())
            preview->show();
    });
}

// A new resolution can switch between square and full picture, which updateSize() decides, so the
// preview is sized again.
void AbstractViewForLiveCamera::handleCameraDeviceResolutionChange() {
    QPointer<AbstractViewForLiveCamera> self(this);
    Dispatch::main([self] {
        if (self && self->isVisibleScreen())
            self->sizePreviewLayer();
    });
}

void AbstractViewForLiveCamera::viewWillTransitionToSize(const QSize&) {
    rotateElementsForLiveCameraView(getRotationForApplicationOrientation());
    doAccelerometerUpdate();
    sizePreviewLayer();
}

// ---- counter-rotation

void AbstractViewForLiveCamera::rotateElementsForLiveCameraView(double angle) {
    rotateElementImageStream(float(angle));
    rotateElementFauxToolbar(float(angle));
}

void AbstractViewForLiveCamera::rotateElementImageStream(float angle) {
    const QRectF frame = getFrameForFauxToolbar();
    imageStreamCenter_ = getCurrentCenterWithFauxToolbarForRotationAngle(angle);
    imageStreamTransform_ = angle != 0 ? QTransform().rotate(angle) : QTransform();
    placeImageStream(frame, imageStreamCenter_, angle);
}

void AbstractViewForLiveCamera::placeImageStream(const QRectF& frame, QPointF center, double angle) {
    // The shared preview may be gone or sit in another parent, whose layout must not be disturbed.
    if (!imageStreamLayer_ || imageStreamLayer_->parentWidget() != this)
        return;
    // At -90 a 375 x 644 frame centred on (366, 187.5) becomes a 644 x 375 box starting at (44,
    // 0).
    imageStreamLayer_->setGeometry(rounded(turnedBox(frame.size(), center, angle)));
}

// Puts the container along the view's bottom at 0, its left side at 90 and its right side at -90.
// In an 812 x 375 view with t = 124, m is 406 - 62 = 344, so at -90 the centre is at x = 750 and
// the container covers 688 to 812.
void AbstractViewForLiveCamera::rotateElementFauxToolbar(float angle) {
    const double t = OPTIMAL_TOOLBAR_HEIGHT();
    const double w = getFrameForFauxToolbar().width();
    const QSizeF containerSize(w, t);

    borderFrame_ = QRectF(0, 0, w, HAIRLINE_HEIGHT);
    const double toolbarHeight =
        toolbarFrame_.height() > 0 ? toolbarFrame_.height() : FAUX_TOOLBAR_BASE_HEIGHT;
    // With t = 124 and a height of 90 this gives 10. With no inset t is 90 and the result is -7,
    // so the toolbar starts at 0.5 instead, just under the hairline.
    const double y = (t - toolbarHeight - 14) / 2;
    toolbarFrame_ = QRectF(0, y > HAIRLINE_HEIGHT ? y : HAIRLINE_HEIGHT, w, toolbarHeight);

    const QPointF viewCenter(width() / 2.0, height() / 2.0);
    if (angle == 0) {
        containerTransform_ = QTransform::fromTranslate(0, viewCenter.y() - t / 2);
        containerCenter_ = viewCenter + QPointF(0, viewCenter.y() - t / 2);
    } else {
        const double m = viewCenter.x() - t / 2;
        const double dx = angle == 90 ? -m : m;
        containerTransform_ = QTransform().rotate(angle) * QTransform::fromTranslate(dx, 0);
        containerCenter_ = viewCenter + QPointF(dx, 0);
    }

    // Widgets do not turn: the container takes the box it covers, its contents are laid out along
    // it, still upright.
    const QRectF box = turnedBox(containerSize, containerCenter_, angle);
    fauxToolbarContainer_->setGeometry(rounded(box));
    // Qt applies the left factor first: centre on the origin, turn, then move to the middle of the
    // turned box. At -90 the hairline along the container's top thus becomes a line down the box's
    // left edge, next to the picture.
    const QTransform inside = QTransform::fromTranslate(-w / 2, -t / 2) * QTransform().rotate(angle) *
                              QTransform::fromTranslate(box.width() / 2, box.height() / 2);
    QRectF border = inside.mapRect(borderFrame_);
    if (border.height() < 1)
        border.setHeight(1);
    if (border.width() < 1)
        border.setWidth(1);
    fauxToolbarContainerBorder_->setGeometry(rounded(border));
    fauxToolbarInternal_->setGeometry(rounded(inside.mapRect(toolbarFrame_)));
    if (auto* layout = qobject_cast<QBoxLayout*>(fauxToolbarInternal_->layout()))
        layout->setDirection(angle == 0 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    fauxToolbarContainer_->raise();
}

// ---- orientation

void AbstractViewForLiveCamera::setOrientationLocked(bool locked) {
    orientationLocked_ = locked;
    // Desktop windows do not turn with the device: nothing to re-evaluate.
}

void AbstractViewForLiveCamera::createCMMotionManager() {
    motionManager_ = std::make_unique<MotionManager>();
    motionManager_->setAccelerometerUpdateInterval(ACCELEROMETER_UPDATE_INTERVAL);
}

void AbstractViewForLiveCamera::enableCMMotionManager() {
    // Calls while updates already run do nothing.
    if (!motionManager_ || motionManager_->isAccelerometerActive())
        return;
    motionManager_->startAccelerometerUpdates([this](const AccelerometerData* data, const Error* error) {
        if (error) {
            fdWarn("camera", QStringLiteral("accelerometer: %1").arg(error->description));
            return;
        }
        outputAccelertionData(data->acceleration);
    });
}

void AbstractViewForLiveCamera::disableCMMotionManager() {
    if (motionManager_)
        motionManager_->stopAccelerometerUpdates();
}

void AbstractViewForLiveCamera::outputAccelertionData(const Acceleration& acceleration) {
    // Readings are dropped while locked, not stored, so after unlocking the next one decides.
    if (orientationLocked_)
        return;
    qint64 orientation = 0;
    // x is tested before y, so x = 0.8 with y = -0.8 gives 4. x = -0.8 gives 3, y = -0.9 with a
    // small x gives 1, and x = 0.6 with y = -0.6 changes nothing.
    if (acceleration.x >= ORIENTATION_THRESHOLD)
        orientation = 4;
    else if (acceleration.x <= -ORIENTATION_THRESHOLD)
        orientation = 3;
    else if (acceleration.y <= -ORIENTATION_THRESHOLD)
        orientation = 1;
    else
        return; // flat, upside down or between the thresholds: keep what we have
    // A steady device keeps giving the same value; returning here avoids moving the indicator and
    // toast at each reading.
    if (orientation == processedAccelerometerOrientation_)
        return;
    processedAccelerometerOrientation_ = orientation;
    doAccelerometerUpdate();
}

void AbstractViewForLiveCamera::doAccelerometerUpdate() {
    const int interface = interfaceOrientation();
    orientationLast_ =
        processedAccelerometerOrientation_ != 0 ? processedAccelerometerOrientation_ : interface;
    const QPointF center = getCurrentCenterWithFauxToolbar();
    if (loadingCameraFlower_)
        loadingCameraFlower_->move((center - QRectF(loadingCameraFlower_->rect()).center()).toPoint());
    if (Toast* t = toast()) {
        // The turn is cleared before the frame is read and recentred, then set again below if
        // needed.
        t->setRotation(0);
        QRect frame = t->frame();
        frame.moveCenter(center.toPoint());
        t->setFrame(frame);
        // A toast needs turning only when the device differs from the interface: held at 4 with
        // the interface at 1 it turns by -90, with both at 4 it stays at 0.
        if (orientationLast_ != interface) {
            if (orientationLast_ == 4)
                t->setRotation(-90);
            else if (orientationLast_ == 3)
                t->setRotation(90);
        }
    }
}

// ---- flash

void AbstractViewForLiveCamera::setFlashTorchModeForCurrentCamera(int flashSetting) {
    if (!sessionManager_->isRunning())
        return;
    auto* flash = sessionManager_->captureDevices()->flashHandler();
    // Setting 3 without a torch also ends in turnOffTorch().
    if (flashSetting == 3 && flash->hasTorch())
        flash->turnOnTorch();
    else
        flash->turnOffTorch();
}
