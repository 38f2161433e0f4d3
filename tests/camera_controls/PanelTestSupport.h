#pragma once

#include "camera_controls/models/CameraControlsManualSliderManager.h"
#include "camera_controls/models/DisplaySettingsSliderStateManager.h"
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"
#include "camera_controls/models/ManualCameraSettingSliderViewModel.h"
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"
#include "camera_controls/panel/CameraControlsManualMessageBarManager.h"
#include "camera_controls/panel/ManualCameraSettingAdjustmentSlider.h"
#include "camera_controls/panel/ManualControlsOverlay.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "platform/foundation/Clock.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/SyntheticCamera.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

namespace paneltest {

// One lens write as the lens reported it through its property observer.
struct Write {
    QString lens;
    CaptureDeviceProperty property;
    bool lockedForConfiguration;
};

// The camera overlay's part over the synthetic back lenses, with real capture handlers: a
// 390 x 844 overlay holding the bottom bar (96 high, the bar's 48 included) and the bottom
// buttons' row, the dial panel, the message bar and the EV button, made in the overlay's order
// (lock states, message-bar manager, slider manager). Runs on a simulated clock.
class TestOverlay : public ManualControlsOverlay {
  public:
    // Lenses: the synthetic back lenses by default.
    explicit TestOverlay(std::vector<std::shared_ptr<CaptureDevice>> lenses = {});
    ~TestOverlay() override;

    // ManualControlsHost
    std::shared_ptr<CaptureDevice> currentCamera() const override;
    void resetExposureTargetBias() override;
    void refreshManualLockStates() override;
    void setExposureTargetBias(float bias) override;
    void track(const QString& action) override { actions.append(action); }
    void setManualSliderPanelVisible(bool visible) override;
    // ManualControlsOverlay
    CameraCaptureDevices* captureDevices() const override { return withoutDevices ? nullptr : devices.get(); }
    void closeEVDialIfExposureLocked() override;
    void updateLockButtonUI(LockGroup group) override;
    QWidget* uiElementsContainer() const override { return container.get(); }
    QWidget* bottomBar() const override { return bottomBarView; }
    QWidget* bottomButtonsContainer() const override { return bottomButtons; }
    void showLockedStateToast(LockSettingIndex index, bool isLocked) override;

    // What the overlay does on each observed change of the lens's values: the values model
    // follows the lens, then the open dial.
    void updateValuesFromCurrentCamera();
    // The camera screen is left / another lens becomes current: any drag ends first.
    void leaveScreen();
    void switchToLens(const std::shared_ptr<CaptureDevice>& lens);

    // Runs what the main queue holds now (one turn).
    void turn();
    // Lets the dial appear (its delay and fade run on the clock).
    void letDialAppear();

    std::shared_ptr<SimulatedClock> clock;
    std::vector<std::shared_ptr<CaptureDevice>> lenses;
    std::unique_ptr<CaptureDeviceRegistry> registry;
    std::unique_ptr<CameraCaptureDevices> devices;
    bool withoutDevices = false;

    std::unique_ptr<QWidget> container;
    QWidget* bottomBarView = nullptr;
    QWidget* bottomButtons = nullptr;

    ManualCameraSettingsValuesModel values;
    DisplaySettingsSliderStateManager display;
    ManualCameraLockedStatesViewModel locks;
    ManualCameraSettingSliderViewModel slider;
    std::unique_ptr<CameraControlsManualMessageBarManager> messageBarManager;
    std::unique_ptr<CameraControlsManualSliderManager> sliderManager;
    ManualCameraSettingAdjustmentSlider* panel = nullptr;

    // Every lens write, in order, and the overlay's calls in between ("resetBias", "button:2").
    std::vector<Write> writes;
    QStringList events;
    QStringList actions;
    QStringList toasts; // "3 Locked", "4 Unlocked", ...

  private:
    std::vector<int> tokens_;
};

// A synthetic back lens like the standard wide one, without the locks named (the exposure lock
// is the custom mode) and with an equal bias range when asked.
std::shared_ptr<SyntheticCamera> lensWithout(bool exposureLock, bool focusLock, bool whiteBalanceLock,
                                             bool biasRange = true,
                                             CaptureDeviceType type = CaptureDeviceType::WideAngle);

} // namespace paneltest
