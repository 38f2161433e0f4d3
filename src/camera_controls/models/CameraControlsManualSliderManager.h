#pragma once

#include "platform/foundation/Published.h"

#include <memory>
#include <vector>

class CaptureDevice;
class DisplaySettingsSliderStateManager;
class ManualCameraLockedStatesViewModel;
class ManualCameraSettingSliderViewModel;
class ManualCameraSettingsValuesModel;
class ManualControlsHost;

// Connects the manual dial to the lens: loads the dial model with the open setting's value and the
// lens's range, and while the user drags writes every dial value straight to the lens (a custom
// exposure from ISO and shutter, a fixed lens position, white-balance gains for a temperature at
// the tint the white-balance lock began with, or an exposure target bias). The values show what
// the lens reached.
//
// The lens is locked for configuration once per drag and the device that was locked is the one
// unlocked, whatever the current lens is by then. When the lock cannot be taken the drag writes
// nothing (the lens would refuse every write anyway). endAnyDrag() ends a drag the dial did not
// end (lens switch, dial rebuilt, screen left). Main thread only.
class CameraControlsManualSliderManager {
  public:
    CameraControlsManualSliderManager(ManualControlsHost& host,
                                      DisplaySettingsSliderStateManager& displaySliderManager,
                                      ManualCameraSettingsValuesModel& valuesModel,
                                      ManualCameraLockedStatesViewModel& lockedStatesModel,
                                      ManualCameraSettingSliderViewModel& sliderModel);
    ~CameraControlsManualSliderManager();
    CameraControlsManualSliderManager(const CameraControlsManualSliderManager&) = delete;
    CameraControlsManualSliderManager& operator=(const CameraControlsManualSliderManager&) = delete;

    // Shows the panel and loads the dial for the open setting (value, then minimum, then maximum),
    // or hides the panel when none is open. Also run after each refresh of the lens values.
    void updateSliderForActiveSetting();

    // Ends any drag: the drag flag goes false (the chips come back) and the locked lens is
    // unlocked.
    void endAnyDrag();

    // The lens held locked for the running drag, if any.
    const std::shared_ptr<CaptureDevice>& lockedDevice() const { return lockedDevice_; }

  private:
    void subscribeToModels();
    void dragFlagAnnounced(bool dragging);
    void applySliderValue(double value);
    void releaseLock();

    ManualControlsHost& host_;
    DisplaySettingsSliderStateManager& displaySliderManager_;
    ManualCameraSettingsValuesModel& valuesModel_;
    ManualCameraLockedStatesViewModel& lockedStatesModel_;
    ManualCameraSettingSliderViewModel& sliderModel_;
    std::shared_ptr<CaptureDevice> lockedDevice_;
    // The lens whose white-balance lock the dial steps, and that lock's tint.
    std::weak_ptr<CaptureDevice> whiteBalanceTintLens_;
    float whiteBalanceTint_ = 0;
    std::vector<Subscription> cancellables_;
};
