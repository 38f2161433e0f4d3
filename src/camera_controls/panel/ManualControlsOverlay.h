#pragma once

#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"
#include "camera_controls/models/ManualControlsHost.h"

class CameraCaptureDevices;
class QWidget;

// What the manual controls on screen need of the camera overlay beyond the lens side: where they
// are placed, the handlers that carry a lock change to the lens, and the overlay's answers to a
// lock change. The overlay implements it; tests implement it over synthetic lenses. Main thread
// only.
class ManualControlsOverlay : public ManualControlsHost {
  public:
    // The capture devices whose handlers act on the current lens; none while there are none (a
    // lock change then only changes the model).
    virtual CameraCaptureDevices* captureDevices() const = 0;
    // Closes an open EV dial while the exposure is locked.
    virtual void closeEVDialIfExposureLocked() = 0;
    // Refreshes the overlay's own lock button of one lock group and reloads the lock states.
    virtual void updateLockButtonUI(LockGroup group) = 0;
    // Where the dial panel and the message bar go, and the bar the message bar lies over.
    virtual QWidget* uiElementsContainer() const = 0;
    virtual QWidget* bottomBar() const = 0;
    // Where the EV button goes, beside the round buttons of the bottom bar.
    virtual QWidget* bottomButtonsContainer() const = 0;
    // Told of every assignment of a lock state: a toast (unless silenced) and, on a lock, analytics.
    virtual void showLockedStateToast(LockSettingIndex index, bool isLocked) = 0;
};
