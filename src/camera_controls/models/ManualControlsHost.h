#pragma once

#include <QString>

#include <memory>

class CaptureDevice;

// What the manual controls need of the camera overlay that hosts them. The overlay implements it;
// tests implement it over a synthetic lens. Main thread only.
class ManualControlsHost {
  public:
    virtual ~ManualControlsHost() = default;

    // The lens the controls act on; none while the camera is not ready.
    virtual std::shared_ptr<CaptureDevice> currentCamera() const = 0;
    // Clears the EV lock, sets the shown bias to 0 and returns the lens to its default bias.
    virtual void resetExposureTargetBias() = 0;
    // Reloads the lock states from the lens.
    virtual void refreshManualLockStates() = 0;
    // The lens's exposure target bias, clamped to its range, exposure in continuous auto first.
    virtual void setExposureTargetBias(float bias) = 0;
    // One camera analytics action.
    virtual void track(const QString& action) = 0;
    // Shows or hides the dial panel.
    virtual void setManualSliderPanelVisible(bool visible) = 0;
    // The focus goes back to the control that opened the dial (its focused key was disabled).
    virtual void focusDialOpener() {}
};
