/*
 * Builds the message bar, its black underlay and the EV button over the overlay, keeps them in
 * place, and turns lock changes into capture handler calls. An event filter on the container,
 * bottom bar and button row recomputes the geometry whenever one of them moves or resizes. Lock
 * changes arrive through subscriptions one event-loop turn late, and the reactions fetch the
 * capture devices anew on each run and do nothing while there are none.
 */
#include "camera_controls/panel/CameraControlsManualMessageBarManager.h"

#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"
#include "camera_controls/panel/ManualCameraMessageBar.h"
#include "camera_controls/panel/ManualCameraMessageBarEVButton.h"
#include "camera_controls/panel/ManualControlsOverlay.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/Accessibility.h"

#include <QEvent>
#include <QTimer>

#include <functional>
#include <iterator>
#include <utility>

namespace {
// Mode numbers handed to the capture handlers. Exposure uses only the continuous one, because its
// lock goes through customLockExposure().
constexpr int kContinuous = 2;
constexpr int kLocked = 0;
} // namespace

CameraControlsManualMessageBarManager::CameraControlsManualMessageBarManager(
    ManualControlsOverlay& cameraControls, ManualCameraSettingsValuesModel& valuesModel,
    DisplaySettingsSliderStateManager& displaySliderManager,
    ManualCameraLockedStatesViewModel& lockedStatesModel, ManualCameraSettingSliderViewModel& sliderModel)
    : cameraControls_(cameraControls), valuesModel_(valuesModel), lockedStatesModel_(lockedStatesModel) {
    container_ = cameraControls.uiElementsContainer();
    bottomBar_ = cameraControls.bottomBar();
    buttonsContainer_ = cameraControls.bottomButtonsContainer();

    bar_ = new ManualCameraMessageBar(valuesModel, lockedStatesModel, displaySliderManager, sliderModel,
                                      container_);
    // Black one bar height further down, under the bar.
    underlay_ = new QWidget(container_);
    underlay_->setObjectName(QStringLiteral("ManualMessageBarUnderlay"));
    // A plain child widget paints no background of its own; without this the black palette below
    // would not show.
    underlay_->setAutoFillBackground(true);
    QPalette black = underlay_->palette();
    black.setColor(QPalette::Window, Qt::black);
    underlay_->setPalette(black);
    Accessibility::hide(underlay_);
    underlay_->stackUnder(bar_);

    // Beside the bottom buttons but not inside their row, which lets every touch through to the
    // picture (and is lower than the button): in the element container, over the row.
    evButton_ = new ManualCameraMessageBarEVButton(cameraControls, valuesModel, lockedStatesModel,
                                                   displaySliderManager, container_);
    // isHidden() is the row's own flag, so a hidden ancestor does not count. With no row at all
    // the button is treated as shown.
    evButton_->setHostVisible(!buttonsContainer_ || !buttonsContainer_->isHidden());
    for (QWidget* watched : {container_.data(), bottomBar_.data(), buttonsContainer_.data()})
        if (watched)
            watched->installEventFilter(this);
    layout();
    bar_->show();
    underlay_->show();
    subscribeToLockStates();
}

// Subscriptions end first, so no lock change arrives during teardown. The host widgets may already
// be gone, in which case their QPointers are null and are skipped. The bar and underlay are
// children of the container and are not deleted here.
CameraControlsManualMessageBarManager::~CameraControlsManualMessageBarManager() {
    cancellables_.clear();
    for (QWidget* watched : {container_.data(), bottomBar_.data(), buttonsContainer_.data()})
        if (watched)
            watched->removeEventFilter(this);
}

// The base filter returns false, so every event still reaches its widget. Layout moves only the
// bar, underlay and button, none of which is watched, so it cannot trigger itself.
bool CameraControlsManualMessageBarManager::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        layout();
    // The button goes and comes with the row it stands beside.
    if (watched == buttonsContainer_ && evButton_ &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        evButton_->setHostVisible(!buttonsContainer_->isHidden());
    return QObject::eventFilter(watched, event);
}

void CameraControlsManualMessageBarManager::layout() {
    if (container_ && bar_) {
        // The bar covers the lowest 48 points of the bottom bar.
        int barBottom = container_->height();
        // Going through global coordinates works even if the bottom bar is not a descendant of the
        // container. Without a bottom bar, the container's own lower edge is used.
        if (bottomBar_)
            barBottom =
                container_->mapFromGlobal(bottomBar_->mapToGlobal(QPoint(0, bottomBar_->height()))).y();
        // With the bottom bar ending at y = 760, top is 712: the bar spans 712 to 760 and the
        // underlay, twice as tall, 712 to 808.
        const int top = barBottom - manualControlBarHeight;
        bar_->setGeometry(0, top, container_->width(), manualControlBarHeight);
        underlay_->setGeometry(0, top, container_->width(), 2 * manualControlBarHeight);
    }
    if (container_ && buttonsContainer_ && evButton_) {
        // mapTo() requires the container to be an ancestor of the button row.
        const QPoint row = buttonsContainer_->mapTo(container_, QPoint(0, 0));
        // The button's lower edge sits 6 above the row's. A row at y = 600 with height 100 and a
        // button 40 tall give y = 654.
        evButton_->move(row.x() + 11, row.y() + buttonsContainer_->height() - 6 - evButton_->height());
        evButton_->raise();
    }
}

// One table feeds both the subscriptions and the first run, so a group is handled alike on both
// paths. The reactions hold the overlay and values model by reference, so both must outlive them.
void CameraControlsManualMessageBarManager::subscribeToLockStates() {
    auto& controls = cameraControls_;
    auto& values = valuesModel_;
    using Reaction = std::function<void(const LockSettings&)>;
    const std::pair<LockGroup, Reaction> reactions[] = {
        {LockGroup::exposure,
         [&controls, &values](const LockSettings& s) {
             CameraCaptureDevices* devices = controls.captureDevices();
             if (!devices)
                 return;
             CaptureDeviceExposureHandler* exposure = devices->exposureHandler();
             // A lens that reads as locked after the bias reset gets no new hold. If
             // customLockExposure() returns false, the values keep what they had.
             if (s.isLocked) {
                 controls.resetExposureTargetBias();
                 // Held where the lens stands once the bias is gone, which is what the chips show
                 // and the saved settings keep, read back now the lock is done.
                 if (!exposure->currentDeviceExposureIsLocked() && exposure->customLockExposure())
                     if (std::shared_ptr<CaptureDevice> lens = devices->currentCamera())
                         values.setExposureFromLens(*lens);
             } else {
                 exposure->setExposureModeForCurrentDevice(kContinuous);
             }
             controls.updateLockButtonUI(LockGroup::exposure);
             controls.closeEVDialIfExposureLocked();
         }},
        {LockGroup::focus,
         [&controls](const LockSettings& s) {
             CameraCaptureDevices* devices = controls.captureDevices();
             if (!devices)
                 return;
             CaptureDeviceFocusHandler* focus = devices->focusHandler();
             if (s.isLocked) {
                 // An existing focus lock is not set again. Unlocking has no such test, so
                 // continuous mode is requested even when already in force.
                 if (!focus->currentDeviceFocusIsLocked())
                     focus->setFocusModeForCurrentDevice(kLocked);
             } else {
                 focus->setFocusModeForCurrentDevice(kContinuous);
             }
             controls.updateLockButtonUI(LockGroup::focus);
         }},
        {LockGroup::whiteBalance,
         [&controls](const LockSettings& s) {
             CameraCaptureDevices* devices = controls.captureDevices();
             if (!devices)
                 return;
             CaptureDeviceWhiteBalanceHandler* whiteBalance = devices->whiteBalanceHandler();
             if (s.isLocked) {
                 if (!whiteBalance->currentDeviceWhiteBalanceIsLocked())
                     whiteBalance->setWhiteBalanceModeForCurrentDevice(kLocked);
             } else {
                 whiteBalance->setWhiteBalanceModeForCurrentDevice(kContinuous);
             }
             controls.updateLockButtonUI(LockGroup::whiteBalance);
         }},
        {LockGroup::ev,
         [&controls](const LockSettings&) {
             if (controls.captureDevices())
                 controls.closeEVDialIfExposureLocked();
         }},
    };
    for (const auto& [group, reaction] : reactions)
        cancellables_.push_back(lockedStatesModel_.subscribe(group, reaction, Delivery::NextTurn));
    // The states in force now reach the lens a turn later, as a change would (without a report).
    std::vector<std::pair<LockGroup, Reaction>> initial(std::begin(reactions), std::end(reactions));
    // The table is copied because the local array ends with this function. States are read when
    // the timer fires, so a change made in between is applied in its newer form. Passing this as
    // context makes Qt drop the call if the manager is destroyed first.
    QTimer::singleShot(0, this, [this, initial = std::move(initial)] {
        for (const auto& [group, reaction] : initial)
            reaction(lockedStatesModel_.get(group));
    });
}
