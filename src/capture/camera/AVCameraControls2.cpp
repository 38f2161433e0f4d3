/*
 * Lays a second layer of camera controls over the base overlay: a top bar, a manual message bar, a
 * dial panel, two chevrons and an enlarged back button. Lens readings reach valuesModel_ through
 * updateValuesFromCurrentCamera(), which property observers, a poll timer and
 * refreshForCurrentCamera() call; locked settings keep their model values. displaySliderManager_
 * holds the active dial and lockedStates_ the locks, both shared with the managers built in
 * setup(). The manual bar's position doubles as its shown state, so its togglers follow up with a
 * layout pass and refreshForCurrentCamera(), which starts or stops watching the lens. setup() must
 * come first, because several methods use the managers unchecked.
 */
#include "capture/camera/AVCameraControls2.h"

#include "camera_controls/models/CameraControlsConversionsAndLabels.h"
#include "camera_controls/models/CameraControlsManualSliderManager.h"
#include "camera_controls/panel/CameraControlsManualMessageBarManager.h"
#include "camera_controls/panel/ManualCameraMessageBar.h"
#include "camera_controls/panel/ManualCameraSettingAdjustmentSlider.h"
#include "camera_controls/panel/ManualLockStatesRefresh.h"
#include "capture/camera/AVCamTopControlBar.h"
#include "capture/camera/AVCameraView.h"
#include "capture/camera/CameraControlButtons.h"
#include "capture/camera/CameraPointOfInterestIndicator.h"
#include "capture/camera/CameraSymbols.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/AbstractViewForLiveCamera.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/gestures/GestureRecognizers.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>

namespace {

constexpr double EDGE_INSET = 11;
constexpr double ABOVE_BAR = 6;
constexpr double LAYOUT_ANIMATION_SECONDS = 0.15;
constexpr double ROTATION_FOLLOW_UP_DELAY = 0.25;
// Lens temperatures are clamped to this range before they enter the model: a reading of 11200 is
// stored as 10000, one of 1500 as 2000.
constexpr double MIN_WHITE_BALANCE = 2000;
constexpr double MAX_WHITE_BALANCE = 10000;

QColor systemYellowColor() {
    return QColor(255, 204, 0);
}

// A transparent button that passes its clicks on: the back button's enlarged tap area.
class TapArea : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;

  protected:
    // Painting nothing leaves only the child circle visible, while the whole rectangle still takes
    // clicks.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

AVCameraControls2::AVCameraControls2(QWidget* parent) : AVCameraControls(parent) {
    setObjectName(QStringLiteral("cameraControls2"));
}

// Timers and observers stop before the managers go, so no late reading reaches a half-destroyed
// overlay. The managers were built with references to this overlay and its models, so they are
// released here, while those still exist.
AVCameraControls2::~AVCameraControls2() {
    *alive_ = false;
    stopLensPolling();
    if (suppressLockedStateToastMessagesTimer_)
        suppressLockedStateToastMessagesTimer_->invalidate();
    removeDeviceObservers();
    // The lens side first: a drag still running releases its lens.
    if (sliderManager_)
        sliderManager_->endAnyDrag();
    sliderManager_.reset();
    messageBarManager_.reset();
}

CameraCaptureDevices* AVCameraControls2::captureDevices() const {
    return CaptureSessionManager::sharedCaptureSession()->captureDevices();
}

// ---- set-up

void AVCameraControls2::setup() {
    AVCameraControls::setup();
    CameraSymbols::registerAll();
    // Must exist before the managers and the panel below, which all take a reference to it. The
    // callback turns each reported lock change into a toast.
    lockedStates_ = std::make_unique<ManualCameraLockedStatesViewModel>(
        [this](LockSettingIndex index, bool isLocked) { showLockedStateToast(index, isLocked); });
    // The manual bar starts hidden, below the bottom edge.
    setMessageBarBottomAnchorConstraint(bottomBarDefaultDistanceFromBottom() + manualControlBarHeight);
    messageBarManager_ = std::make_unique<CameraControlsManualMessageBarManager>(
        *this, valuesModel_, displaySliderManager_, *lockedStates_, sliderViewModel_);
    panel_ = new ManualCameraSettingAdjustmentSlider(*this, *lockedStates_, sliderViewModel_,
                                                     displaySliderManager_);
    panel_->setObjectName(QStringLiteral("manualSettingsSlider"));
    panel_->placeIn(uiElementsContainer());
    sliderManager_ = std::make_unique<CameraControlsManualSliderManager>(
        *this, displaySliderManager_, valuesModel_, *lockedStates_, sliderViewModel_);
    addSwipeRecognizers();
    topControlBar_ = new AVCamTopControlBar(*this, displaySliderManager_);
    setUpBackButton();
    setUpChevrons();
    positionLensCyclingButton();
    updateManualBarVisibility();
    // Comes last because the pass places the back button and chevrons only once all three exist.
    layoutElements();
}

// Builds a square tap area 1.7 times the circle's diameter with the circle centred in it. With d =
// 40 the area is 68 wide and the circle sits at (68 - 40) / 2 = 14, so the finger gets 14 extra
// pixels on each side.
void AVCameraControls2::setUpBackButton() {
    const double d = circularButtonsDiameter();
    auto* area = new TapArea(uiElementsContainer());
    area->setObjectName(QStringLiteral("backButton"));
    area->setAccessibleName(QStringLiteral("Back"));
    area->setFocusPolicy(Qt::StrongFocus);
    area->resize(int(1.7 * d), int(1.7 * d));
    auto* circle =
        new CircularCamControlButtonWithLabel(circularButtonsBackgroundColorSuperLight(true), d, area);
    circle->setObjectName(QStringLiteral("backCircle"));
    circle->setImageName(QStringLiteral("chevron.left"));
    circle->setAccessibleName(QStringLiteral("Back"));
    // Only the tap area takes keyboard focus, so Tab stops once on the back button and not twice.
    circle->setFocusPolicy(Qt::NoFocus);
    circle->move(int((area->width() - d) / 2), int((area->height() - d) / 2));
    const auto leave = [this] {
        // Leaves only when the camera screen is an AdjustTargetView; on another kind of screen the
        // click does nothing.
        if (auto* screen = qobject_cast<AdjustTargetView*>(camera()))
            screen->exitOutOfScreen();
    };
    connect(area, &QAbstractButton::clicked, this, leave);
    // The circle is a button itself and keeps the mouse clicks that land on it, so it needs its
    // own connection; the area's one covers the margin around it.
    connect(circle, &QAbstractButton::clicked, this, leave);
    backButton_ = area;
    backCircle_ = circle;
}

void AVCameraControls2::setUpChevrons() {
    const double d = circularButtonsDiameter();
    bottomBarChevron_ = new CircularCamControlButtonWithLabel(circularButtonsBackgroundColorSuperLight(true),
                                                              d, uiElementsContainer());
    bottomBarChevron_->setObjectName(QStringLiteral("bottomBarChevron"));
    bottomBarChevron_->setBackgroundColor(Qt::transparent);
    bottomBarChevron_->setFocusPolicy(Qt::StrongFocus);
    connect(bottomBarChevron_, &QAbstractButton::clicked, this, [this] { bottomBarChevronTapped(); });
    topBarChevron_ = new CircularCamControlButtonWithLabel(circularButtonsBackgroundColorSuperLight(true), d,
                                                           uiElementsContainer());
    topBarChevron_->setObjectName(QStringLiteral("topBarChevron"));
    topBarChevron_->setBackgroundColor(Qt::transparent);
    topBarChevron_->setFocusPolicy(Qt::StrongFocus);
    connect(topBarChevron_, &QAbstractButton::clicked, this, [this] { topChevronTapped(); });
    updateChevronImages();
}

// The zero offset takes the button out of the base class's own horizontal placement rule, leaving
// layoutElements() to set the final position.
void AVCameraControls2::positionLensCyclingButton() {
    // Laid out in layoutElements: right of the bottom row instead of its centre.
    setCycleMultipleCamsButtonXPositionConstraint(0);
}

// Runs the base layout first and then overrides the positions this overlay owns, so those moves
// must stay after the base call. The vertical positions at the top hang from the top bar's bottom
// edge, and the bottom chevron hangs from the bottom bar.
void AVCameraControls2::layoutElements() {
    AVCameraControls::layoutElements();
    if (topControlBar_)
        topControlBar_->layoutInContainer();
    // A pass that arrives before setup() has made the buttons ends here, with the base layout and
    // any top bar already placed.
    if (!backButton_ || !bottomBarChevron_ || !topBarChevron_)
        return;
    const QRect area = uiElementsContainer()->rect();
    const double d = circularButtonsDiameter();
    const int topBarBottom = topBarBottomEdge();

    const QRect row = bottomButtonsContainer()->geometry();
    // QRect::right() and bottom() are one less than the true edge, hence the + 1. For a row from x
    // = 0 with width 320 and a button 44 wide, x is 319 + 1 - 11 - 44 = 265, which leaves the 11
    // pixel inset.
    if (auto* cycle = cycleThroughMultipleCamerasButton())
        cycle->move(int(row.right() + 1 - EDGE_INSET - cycle->width()),
                    int(row.bottom() + 1 - ABOVE_BAR - cycle->height()));

    // Subtracting 0.35 d cancels the invisible margin so that the circle, not the tap area, sits
    // at EDGE_INSET. With d = 40 the area starts at 11 - 14 = -3 and the circle inside it at -3 +
    // 14 = 11. A change to the 1.7 factor in setUpBackButton() needs a matching change here.
    backButton_->move(int(EDGE_INSET - 0.35 * d), int(topBarBottom + EDGE_INSET - 0.35 * d));
    topBarChevron_->move((area.width() - topBarChevron_->width()) / 2, int(topBarBottom + EDGE_INSET));
    const QRect bar = AVCameraControls::bottomBar()->geometry();
    bottomBarChevron_->move((area.width() - bottomBarChevron_->width()) / 2,
                            int(bar.top() - ABOVE_BAR - bottomBarChevron_->height()));
    // Only the height changes; the x position is the one the base layout gave.
    if (auto* swap = swapButton(); swap && topBarView())
        swap->move(swap->x(), int(topBarBottom + EDGE_INSET));
    // The panel and the bars lie over the round buttons and under the chevrons' taps.
    backButton_->raise();
    bottomBarChevron_->raise();
    topBarChevron_->raise();
}

// Uses messageBarManager_ without a check, so it may run only once setup() has built it.
void AVCameraControls2::updateManualBarVisibility() {
    // Below the edge it cannot be seen; hidden, it is not reached by Tab nor read out either.
    const bool shown = manualBarIsShown();
    if (QWidget* bar = messageBarManager_->manualMessageBarDisplay())
        bar->setVisible(shown);
    if (QWidget* band = messageBarManager_->barUnderlay())
        band->setVisible(shown);
}

// Each chevron shows what a tap will do, not the present state: a shown manual bar gets the down
// arrow and the name "Hide Manual Controls". Has to be called again after either bar changes.
void AVCameraControls2::updateChevronImages() {
    if (!bottomBarChevron_ || !topBarChevron_)
        return;
    const bool manual = manualBarIsShown();
    bottomBarChevron_->setImageName(manual ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"));
    bottomBarChevron_->setAccessibleName(manual ? QStringLiteral("Hide Manual Controls")
                                                : QStringLiteral("Show Manual Controls"));
    const bool top = topBarShown();
    topBarChevron_->setImageName(top ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    topBarChevron_->setAccessibleName(top ? QStringLiteral("Hide Top Bar") : QStringLiteral("Show Top Bar"));
}

// Makes one recognizer per direction, so the handler learns the direction from the captured value.
// This overlay is their delegate, which puts them under gestureRecognizerShouldBegin() and
// shouldRecognizeSimultaneously().
void AVCameraControls2::addSwipeRecognizers() {
    for (int direction : {SwipeGestureRecognizer::Up, SwipeGestureRecognizer::Down,
                          SwipeGestureRecognizer::Left, SwipeGestureRecognizer::Right}) {
        auto* swipe = new SwipeGestureRecognizer(
            [this, direction](GestureRecognizer& g) {
                // Acting only on Ended gives one action per swipe, whatever other states are
                // reported.
                if (g.state() == GestureRecognizer::State::Ended)
                    swipeActionHandlerWithSwipe(direction);
            },
            this);
        swipe->setDirection(direction);
        swipe->setDelegate(this);
        swipe->addToView(this);
        swipes_.push_back(swipe);
    }
}

// ---- session and lens

void AVCameraControls2::resetAndPrepareForNewCameraSession() {
    resetExposureTargetBias();
    sliderViewModel_.resetValues();
    AVCameraControls::resetAndPrepareForNewCameraSession();
    updateTopBarFlashSpacers();
    // Comes after the base reset so that the lens now current is the one read and watched.
    refreshForCurrentCamera();
}

void AVCameraControls2::prepareForExitingCameraScreen() {
    // No lens stays locked by a drag, and the dial's values are the ones saved.
    sliderManager_->endAnyDrag();
    AVCameraControls::prepareForExitingCameraScreen();
    // Observers and polling both stop, because either could otherwise go on writing lens values to
    // the model after the screen is left.
    removeDeviceObservers();
    stopLensPolling();
    displaySliderManager_.setActiveViewTypeID(SliderSettingsType::none);
    closeTopBarMenu();
}

void AVCameraControls2::cameraWasChanged(const Notification& notification) {
    // Ends the drag before the base class handles the change, while currentCamera_ is still the
    // lens the drag began on.
    sliderManager_->endAnyDrag();
    AVCameraControls::cameraWasChanged(notification);
    resetExposureTargetBias();
    refreshForCurrentCamera();
}

void AVCameraControls2::updateForDeviceRotation() {
    AVCameraControls::updateForDeviceRotation();
    const std::weak_ptr<bool> alive = alive_;
    QPointer<AVCameraControls2> self(this);
    // The orientation is read when the delay ends, not when the rotation is reported. If two
    // rotations come close together, both follow-ups therefore use the orientation that holds at
    // that later time.
    Dispatch::after(ROTATION_FOLLOW_UP_DELAY, [self, alive] {
        if (alive.expired() || !self || !self->camera())
            return;
        self->displaySliderManager_.setCurrentShootingOrientation(
            self->camera()->currentShootingOrientation());
        if (self->topControlBar_)
            self->topControlBar_->shootingOrientationChanged();
    });
    // Does not wait for the delay above: the bars are placed at once for the new geometry.
    updateManualControlBarConstraint();
}

void AVCameraControls2::transitionToNewCamera() {
    AVCameraControls::transitionToNewCamera();
    refreshTopBarForNewCamera();
}

// Brings this overlay in line with the session's current lens, and is the one place that decides
// whether the lens is watched. Values are read once in either case, but observers and polling run
// only while the manual bar is shown, so it must be called after each change of lens or of that
// bar. Without capture devices the lens is null and no observer is added.
void AVCameraControls2::refreshForCurrentCamera() {
    auto lens = captureDevices() ? captureDevices()->currentCamera() : nullptr;
    // A drag belongs to the old lens, so it ends before currentCamera_ is replaced. A refresh with
    // the same lens leaves a running drag alone.
    if (lens != currentCamera_)
        sliderManager_->endAnyDrag();
    currentCamera_ = lens;
    displaySliderManager_.setCurrentCamera(lens);
    updateValuesFromCurrentCamera();
    if (manualBarIsShown()) {
        addDeviceObservers();
        startLensPolling();
    } else {
        removeDeviceObservers();
        stopLensPolling();
    }
}

void AVCameraControls2::addDeviceObservers() {
    // Dropping the old observers first makes repeated calls harmless: at most one lens is
    // observed, with one token.
    removeDeviceObservers();
    if (!currentCamera_ || observerTracker_.count(currentCamera_.get()))
        return;
    const std::weak_ptr<bool> alive = alive_;
    QPointer<AVCameraControls2> self(this);
    CaptureDevice* device = currentCamera_.get();
    const int token = currentCamera_->addPropertyObserver(
        [alive, self, device](CaptureDevice&, CaptureDeviceProperty property) {
            // Only properties that feed the manual values lead to a refresh; other changes are
            // dropped before anything is queued on the main thread.
            switch (property) {
            case CaptureDeviceProperty::ExposureTargetBias:
            case CaptureDeviceProperty::ISO:
            case CaptureDeviceProperty::ExposureDuration:
            case CaptureDeviceProperty::LensPosition:
            case CaptureDeviceProperty::DeviceWhiteBalanceGains:
                break;
            default:
                return;
            }
            // Reported on the thread that made the change; the models live on the main thread.
            Dispatch::main([alive, self, device] {
                if (!alive.expired() && self)
                    self->lensReported(device);
            });
        });
    // The token is kept together with its lens, so removal reaches the lens that was observed even
    // after currentCamera_ has moved to another.
    observerTokens_[device] = {currentCamera_, token};
    observerTracker_.insert(device);
}

void AVCameraControls2::removeDeviceObservers() {
    for (auto& [device, entry] : observerTokens_)
        entry.first->removePropertyObserver(entry.second);
    observerTokens_.clear();
    observerTracker_.clear();
}

void AVCameraControls2::lensReported(CaptureDevice* device) {
    // A report from a lens no longer observed (it was queued before the removal) changes nothing.
    if (!observerTracker_.count(device))
        return;
    updateValuesFromCurrentCamera();
}

void AVCameraControls2::startLensPolling() {
    // A running timer is kept, so repeated refreshes neither stack timers nor restart the
    // interval.
    if (lensPollTimer_)
        return;
    const std::weak_ptr<bool> alive = alive_;
    QPointer<AVCameraControls2> self(this);
    lensPollTimer_ = Timer::scheduled(LENS_POLL_INTERVAL, true, [alive, self](Timer& timer) {
        if (alive.expired() || !self) {
            timer.invalidate();
            return;
        }
        self->updateValuesFromCurrentCamera();
    });
}

void AVCameraControls2::stopLensPolling() {
    if (lensPollTimer_)
        lensPollTimer_->invalidate();
    // Clearing the pointer matters as much as the invalidation: startLensPolling() treats a set
    // pointer as a running timer and would not start again.
    lensPollTimer_.reset();
}

// Copies the lens's readings into the model, except for locked settings, whose stored value must
// not follow the lens. With focus locked and the other two free, only exposure and temperature are
// updated.
void AVCameraControls2::updateValuesFromCurrentCamera() {
    if (currentCamera_ && lockedStates_) {
        CaptureDevice& lens = *currentCamera_;
        if (!lockedStates_->exposure().isLocked)
            valuesModel_.setExposureFromLens(lens);
        if (!lockedStates_->focus().isLocked)
            valuesModel_.setFocus(lens.lensPosition());
        if (!lockedStates_->whiteBalance().isLocked) {
            // The gains are clamped for this lens before the conversion to a temperature, and the
            // result is clamped once more to the model's own range.
            const WhiteBalanceGains gains = CameraControlsConversionsAndLabels::clampedWhiteBalanceGains(
                lens, lens.deviceWhiteBalanceGains());
            valuesModel_.setTemp(std::clamp(lens.temperatureAndTintValues(gains).temperature,
                                            float(MIN_WHITE_BALANCE), float(MAX_WHITE_BALANCE)));
        }
    }
    // Runs even without a lens, so the dial still follows the model.
    if (sliderManager_)
        sliderManager_->updateSliderForActiveSetting();
}

// ---- locks

void AVCameraControls2::resetExposureTargetBias() {
    resetExposureTargetBias({});
}

void AVCameraControls2::resetExposureTargetBias(std::function<void()> completion) {
    // The EV lock and its model value are cleared only if EV was locked, while the device's bias
    // is reset either way. The completion travels with the device reset, so without capture
    // devices it is not called.
    if (lockedStates_ && lockedStates_->ev().isLocked) {
        lockedStates_->setLocked(LockGroup::ev, false);
        valuesModel_.setEv(0);
    }
    if (auto* devices = captureDevices())
        devices->targetBiasHandler()->resetTargetBiasToDefaultWithCompletion(std::move(completion));
}

void AVCameraControls2::setExposureTargetBias(float bias) {
    if (auto* devices = captureDevices())
        devices->targetBiasHandler()->setExposureTargetBias(bias);
}

// ---- the top bar

QWidget* AVCameraControls2::topBarView() const {
    return topControlBar_;
}

int AVCameraControls2::topBarBottomEdge() const {
    // layoutElements() measures the back button, top chevron and swap button from this edge.
    // Without a top bar the edge is 0, the top of the container.
    return topControlBar_ ? int(topControlBar_->topLayoutConstant() + AVCamTopControlBar::toolbarHeight) : 0;
}

bool AVCameraControls2::topBarShown() const {
    return topControlBar_ && topControlBar_->barIsShown();
}

bool AVCameraControls2::topBarMenuOpen() const {
    return topControlBar_ && topControlBar_->menu();
}

// Changes the bar's state only; the callers here follow with animateLayoutChange() to move the
// buttons that hang from it.
void AVCameraControls2::toggleTopBar() {
    if (topControlBar_)
        topControlBar_->toggleShown();
}

void AVCameraControls2::closeTopBarMenu() {
    if (topControlBar_)
        topControlBar_->closeMenu(nullptr);
}

void AVCameraControls2::refreshTopBarForNewCamera() {
    if (topControlBar_)
        topControlBar_->refreshForNewCamera();
}

void AVCameraControls2::updateTopBarFlashSpacers() {
    if (topControlBar_)
        topControlBar_->updateFlashSpacers();
}

void AVCameraControls2::closeEVDialIfExposureLocked() {
    // The EV dial closes only if it is the active one and exposure is locked; other dials stay
    // open. The refresh below runs in either case.
    if (lockedStates_->exposure().isLocked &&
        displaySliderManager_.activeViewTypeID() == SliderSettingsType::ev)
        displaySliderManager_.setActiveViewTypeID(SliderSettingsType::none);
    refreshForCurrentCamera();
}

void AVCameraControls2::updateLockButtonUI(LockGroup group) {
    switch (group) {
    case LockGroup::focus:
        updateFocusLockButtonUI();
        break;
    case LockGroup::whiteBalance:
        updateWhiteBalanceButtonUI();
        break;
    case LockGroup::exposure:
        updateLockExposureButtonUI();
        break;
    case LockGroup::ev:
        // EV has no lock button update of its own here, so it goes straight to the shared refresh.
        // The other three groups reach the same refresh through their overrides.
        refreshManualLockStates();
        break;
    }
}

void AVCameraControls2::refreshManualLockStates() {
    auto* devices = captureDevices();
    if (!devices || !lockedStates_)
        return;
    // Lock states are taken from the lens first, because the check below relies on lockSupported
    // being up to date.
    refreshManualLockStatesFromLens(*lockedStates_, devices);
    // A dial whose lock this lens cannot hold closes.
    const auto group = lockGroupFor(displaySliderManager_.activeViewTypeID());
    // The group is empty when the active type has no lock group, and then no dial is closed.
    if (group && !lockedStates_->get(*group).lockSupported)
        displaySliderManager_.setActiveViewTypeID(SliderSettingsType::none);
}

void AVCameraControls2::updateCameraControlsUI() {
    AVCameraControls::updateCameraControlsUI();
    refreshManualLockStates();
    // A new session may shoot another resolution (a preset's project skips the session reset).
    if (topControlBar_)
        topControlBar_->refreshButtonTitles();
}

void AVCameraControls2::updateFocusLockButtonUI() {
    AVCameraControls::updateFocusLockButtonUI();
    // Hidden after the base update, so the button ends up hidden whatever that update did to it.
    // The white balance and exposure overrides keep the same order.
    lockFocusButton()->hide();
    refreshManualLockStates();
}

void AVCameraControls2::updateWhiteBalanceButtonUI() {
    AVCameraControls::updateWhiteBalanceButtonUI();
    lockWhiteBalanceButton()->hide();
    refreshManualLockStates();
}

void AVCameraControls2::updateLockExposureButtonUI() {
    AVCameraControls::updateLockExposureButtonUI();
    lockExposureButton()->hide();
    refreshManualLockStates();
}

void AVCameraControls2::updateOrientationLockUI() {
    const bool locked = camera() && camera()->orientationLocked();
    CameraImageButton* button = lockOrientationButton();
    button->setImageName(locked ? QStringLiteral("lock.rotation.locked")
                                : QStringLiteral("lock.rotation.open"));
    button->setAlpha(1.0);
    // Leaves 8 pixels in all around the image on the shorter side, but never goes below 1: a 44 by
    // 40 button gets 32, a 6 by 6 one gets 1.
    button->setImageSide(std::max(1, std::min(button->width(), button->height()) - 8));
}

void AVCameraControls2::setManualSliderPanelVisible(bool visible) {
    if (!panel_)
        return;
    const QWidget* focus = QApplication::focusWidget();
    // Asked before the panel is hidden, because Qt takes the focus away from a widget that is
    // being hidden and the answer would then be lost.
    const bool focusInDial = !visible && focus && panel_->isAncestorOf(focus);
    panel_->setVisible(visible);
    if (visible) {
        panel_->raise();
        // Remembered while the dial opens, since the active type may already be none when it
        // closes and the focus has to go back to the opener.
        dialOpener_ = displaySliderManager_.activeViewTypeID();
        panel_->followInTabOrder(dialOpenerWidget());
    } else if (focusInDial) {
        focusDialOpener();
    }
}

QWidget* AVCameraControls2::dialOpenerWidget() const {
    if (!messageBarManager_)
        return nullptr;
    // The EV dial is opened from its own button, the others from their chip on the manual bar. The
    // cast gives both branches one pointer type.
    return dialOpener_ == SliderSettingsType::ev
               ? static_cast<QWidget*>(messageBarManager_->evButton())
               : messageBarManager_->manualMessageBarDisplay()->chip(dialOpener_);
}

void AVCameraControls2::focusDialOpener() {
    QWidget* opener = dialOpenerWidget();
    // With the manual bar hidden its chips are not visible, so the focus is not sent to them.
    if (opener && opener->isVisible())
        opener->setFocus(Qt::OtherFocusReason);
}

void AVCameraControls2::showLockedStateToast(LockSettingIndex index, bool isLocked) {
    const int i = int(index);
    // Tracking comes before the checks for suppression and screen transitions, so a lock is
    // counted even when its toast is not shown. Unlocking is not tracked.
    if (isLocked) {
        if (const auto label = produceLabelForLockSetting(i))
            track(QStringLiteral("Lock ") + *label);
    }
    // The timer's mere existence is the flag for suppression, which is why it has to be reset and
    // not just invalidated.
    if (suppressLockedStateToastMessagesTimer_)
        return;
    if (auto* screen = camera()) {
        if (screen->isBeingPresented() || screen->isBeingDismissed() ||
            screen->isMovingToParentViewController() || screen->isMovingFromParentViewController())
            return;
    }
    showToastOnCamera(produceToastTextForLockSetting(i, isLocked), standardToastDisplayTimeInterval(),
                      isLocked ? systemYellowColor() : QColor(Qt::white));
}

// Starts the quiet period anew on each call. With 2 seconds asked for at 0 and again at 1.5,
// toasts stay off until 3.5.
void AVCameraControls2::suppressLockedStateToasts(double seconds) {
    if (suppressLockedStateToastMessagesTimer_)
        suppressLockedStateToastMessagesTimer_->invalidate();
    suppressLockedStateToastMessagesTimer_.reset();
    const std::weak_ptr<bool> alive = alive_;
    QPointer<AVCameraControls2> self(this);
    suppressLockedStateToastMessagesTimer_ = Timer::scheduled(seconds, false, [alive, self](Timer& timer) {
        timer.invalidate();
        if (alive.expired() || !self)
            return;
        // Only the timer still stored may clear the flag; an older one that fires late must not
        // cut a newer quiet period short.
        if (self->suppressLockedStateToastMessagesTimer_.get() == &timer)
            self->suppressLockedStateToastMessagesTimer_.reset();
    });
}

void AVCameraControls2::showToastOnCamera(const QString& text, double seconds, const QColor& color) {
    if (auto* screen = camera())
        screen->showToast(text, seconds, color);
}

// ---- bars, chevrons and swipes

bool AVCameraControls2::manualBarIsShown() const {
    // No separate flag exists: the bar is shown when its constraint equals the default distance
    // exactly, and hidden at that distance plus manualControlBarHeight. Code that moves the bar
    // must set one of these two values, because any other reads as hidden.
    return messageBarBottomAnchorConstraint() == bottomBarDefaultDistanceFromBottom();
}

void AVCameraControls2::toggleManualControlBar() {
    // Read before the constraint changes, since the new position would give the opposite answer.
    const bool wasShown = manualBarIsShown();
    setMessageBarBottomAnchorConstraint(bottomBarDefaultDistanceFromBottom() +
                                        (wasShown ? manualControlBarHeight : 0));
    updateManualBarVisibility();
    updateChevronImages();
    if (!wasShown)
        track(QStringLiteral("Show Bottom Control Bar"));
}

void AVCameraControls2::updateManualControlBarConstraint() {
    // The message-bar manager follows the bottom bar's geometry itself; a new layout pass places
    // the bar, the band and the EV button for the present bump.
    layoutElements();
}

void AVCameraControls2::animateLayoutChange(std::function<void()> completion) {
    // The layout is applied at once, and only the completion waits for LAYOUT_ANIMATION_SECONDS.
    // If the overlay is gone by then, the completion is dropped.
    layoutElements();
    uiElementsContainer()->update();
    if (!completion)
        return;
    QPointer<AVCameraControls2> self(this);
    Dispatch::after(LAYOUT_ANIMATION_SECONDS, [self, completion] {
        if (self)
            completion();
    });
}

void AVCameraControls2::topChevronTapped() {
    toggleTopBar();
    animateLayoutChange();
}

void AVCameraControls2::bottomBarChevronTapped() {
    toggleManualControlBar();
    animateLayoutChange();
    // Must follow the toggle, because the bar's new state decides whether the lens is observed and
    // polled.
    refreshForCurrentCamera();
}

// Translates the swipe into back, up or down for the shooting orientation, then acts on the bars.
// In orientation 3, for example, a swipe to the right means up and a downward one means back.
// Without a camera orientation 1 applies, and orientations not listed ignore the swipe.
void AVCameraControls2::swipeActionHandlerWithSwipe(int direction) {
    enum class Meaning { none, back, up, down };
    const int orientation = camera() ? camera()->currentShootingOrientation() : 1;
    Meaning meaning = Meaning::none;
    using D = SwipeGestureRecognizer::Direction;
    switch (orientation) {
    case 1:
        meaning = direction == D::Right  ? Meaning::back
                  : direction == D::Up   ? Meaning::up
                  : direction == D::Down ? Meaning::down
                                         : Meaning::none;
        break;
    case 3:
        meaning = direction == D::Down    ? Meaning::back
                  : direction == D::Right ? Meaning::up
                  : direction == D::Left  ? Meaning::down
                                          : Meaning::none;
        break;
    case 4:
        meaning = direction == D::Up      ? Meaning::back
                  : direction == D::Left  ? Meaning::up
                  : direction == D::Right ? Meaning::down
                                          : Meaning::none;
        break;
    default:
        break;
    }
    const bool topShown = topBarShown();
    switch (meaning) {
    case Meaning::none:
        return;
    case Meaning::back:
        // While a dial is open, a back swipe must not leave the screen.
        if (displaySliderManager_.activeViewTypeID() != SliderSettingsType::none)
            return;
        if (camera() && camera()->navigationController())
            camera()->navigationController()->popViewController(true);
        return;
    case Meaning::down:
        // Down changes one bar at a time: it hides the manual bar first, and the next swipe down
        // shows the top bar. With the manual bar hidden and the top bar shown, nothing is left to
        // toggle.
        if (manualBarIsShown()) {
            toggleManualControlBar();
            QPointer<AVCameraControls2> self(this);
            animateLayoutChange([self] {
                if (self)
                    self->updateManualControlBarConstraint();
            });
        } else if (!topShown) {
            toggleTopBar();
            animateLayoutChange();
        } else {
            animateLayoutChange();
        }
        refreshForCurrentCamera();
        return;
    case Meaning::up:
        // Mirrors the down case: the first swipe up hides the top bar and the next one shows the
        // manual bar. With the top bar hidden and the manual bar shown, neither changes.
        if (topShown) {
            toggleTopBar();
        } else if (!manualBarIsShown()) {
            toggleManualControlBar();
            updateManualControlBarConstraint();
        }
        animateLayoutChange();
        refreshForCurrentCamera();
        return;
    }
}

// ---- taps, gestures, pinch

bool AVCameraControls2::pointIsInsideView(QPointF point, const QWidget* view) const {
    // A null or hidden view contains no point, so callers can pass optional widgets, and a hidden
    // button does not block taps.
    if (!view || !view->isVisible())
        return false;
    // The point is in this overlay's coordinates. QWidget::mapFrom() needs this overlay to be an
    // ancestor of the view, so pass only widgets inside it.
    const QPointF local = view->mapFrom(this, point.toPoint());
    return view->rect().contains(local.toPoint());
}

bool AVCameraControls2::allowTapAtPointToSetCameraPointofInterest(QPointF point) {
    if (!AVCameraControls::allowTapAtPointToSetCameraPointofInterest(point))
        return false;
    // A tap on the EV button or the top bar belongs to that control and must not also move the
    // focus point.
    if (pointIsInsideView(point, messageBarManager_->evButton()) || pointIsInsideView(point, topBarView()))
        return false;
    // The panel's area is shut to focus taps only while a dial is active.
    if (displaySliderManager_.activeViewTypeID() != SliderSettingsType::none &&
        pointIsInsideView(point, panel_))
        return false;
    return true;
}

void AVCameraControls2::handlePOIIndicatorPositionAndCameraFunctionsWithPoint(QPointF point,
                                                                              bool animateIndicator,
                                                                              GestureRecognizer* gesture) {
    // A tap outside the dial, the bottom bar and the EV button is used up by closing the dial, and
    // sets no focus point.
    if (displaySliderManager_.activeViewTypeID() != SliderSettingsType::none &&
        !pointIsInsideView(point, panel_) && !pointIsInsideView(point, AVCameraControls::bottomBar()) &&
        !pointIsInsideView(point, messageBarManager_->evButton())) {
        displaySliderManager_.setActiveViewTypeID(SliderSettingsType::none);
        return;
    }
    // Checked after the dial, so with both open the first tap outside closes the dial and a second
    // one closes the menu. Only with both closed does a tap reach the base class.
    if (topBarMenuOpen()) {
        closeTopBarMenu();
        return;
    }
    AVCameraControls::handlePOIIndicatorPositionAndCameraFunctionsWithPoint(point, animateIndicator, gesture);
}

bool AVCameraControls2::gestureRecognizerShouldBegin(GestureRecognizer& gesture) {
    const bool isSwipe = dynamic_cast<SwipeGestureRecognizer*>(&gesture) != nullptr;
    // A touch on the top bar, its menu or one of this overlay's own buttons is theirs alone.
    const QPointF at = gesture.locationInView(this);
    const QWidget* menuView = topControlBar_ ? topControlBar_->menuScrollView() : nullptr;
    // Some of these pointers may be null, which pointIsInsideView() answers with false. The casts
    // give the list a single element type.
    for (const QWidget* own :
         {static_cast<const QWidget*>(topControlBar_), menuView, static_cast<const QWidget*>(backButton_),
          static_cast<const QWidget*>(bottomBarChevron_), static_cast<const QWidget*>(topBarChevron_)})
        if (pointIsInsideView(at, own))
            return false;
    // A tap while a menu is open closes the menu (see the point-of-interest handling); other
    // gestures wait until it is closed.
    if (topBarMenuOpen() && dynamic_cast<TapGestureRecognizer*>(&gesture) == nullptr)
        return false;
    // Only swipes are refused here on a dimmed screen; for other gestures the base class decides.
    if (isSwipe && screenIsDimmed())
        return false;
    return AVCameraControls::gestureRecognizerShouldBegin(gesture);
}

bool AVCameraControls2::shouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b) {
    const bool swipe = dynamic_cast<SwipeGestureRecognizer*>(&a) != nullptr ||
                       dynamic_cast<SwipeGestureRecognizer*>(&b) != nullptr;
    // While the indicator can be dragged, a swipe may not run beside another gesture, or one
    // movement could both drag it and toggle a bar.
    if (swipe && poiIndicatorModel() && poiIndicatorModel()->draggable())
        return false;
    return AVCameraControls::shouldRecognizeSimultaneously(a, b);
}

bool AVCameraControls2::burstRunning() const {
    auto* screen = qobject_cast<AVCameraView*>(camera());
    // A screen that is not an AVCameraView counts as having no burst, so flash and swap stay
    // available there.
    return screen && screen->isPerformingPhotoBurst();
}

void AVCameraControls2::cycleThroughFlashOptions(QObject* sender) {
    if (burstRunning())
        return;
    AVCameraControls::cycleThroughFlashOptions(sender);
}

void AVCameraControls2::swapCamera(QObject* sender) {
    if (burstRunning())
        return;
    // Set before the swap begins, so that lock changes reported during the base call already find
    // the toasts suppressed.
    suppressLockedStateToasts(SWAP_TOAST_SUPPRESSION);
    AVCameraControls::swapCamera(sender);
}

void AVCameraControls2::sendFlashSettingChangedMessage(const QString& text) {
    Project* project = Model::sharedModel()->currentProject();
    // Without a project the value 0 is used. It passes through the session manager's check first,
    // so the colour follows the checked value and not the stored one: 1 and 3 give yellow, the
    // rest white.
    const int flash = CaptureSessionManager::getSafeFlashValueForValue(project ? project->flashSetting() : 0);
    showToastOnCamera(text, standardToastDisplayTimeInterval(),
                      flash == 1 || flash == 3 ? systemYellowColor() : QColor(Qt::white));
}

void AVCameraControls2::pinchZoom(PinchGestureRecognizer& pinch) {
    Project* project = Model::sharedModel()->currentProject();
    if (project && project->photoCaptureFormat() == CaptureFormatRAW) {
        // The toast appears only as the pinch begins, giving one message per gesture. Its later
        // states are swallowed too, so the zoom stays unchanged in RAW.
        if (pinch.state() == GestureRecognizer::State::Began)
            showToastOnCamera(QStringLiteral("Zoom Disabled for RAW"), 1, Qt::white);
        return;
    }
    AVCameraControls::pinchZoom(pinch);
}

double AVCameraControls2::baseHeightForMessageBar() {
    // Adds the manual bar's height to the base value whether or not that bar is shown at the
    // moment.
    return AVCameraControls::baseHeightForMessageBar() + manualControlBarHeight;
}
