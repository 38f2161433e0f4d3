#pragma once

#include "camera_controls/panel/ManualCameraMessageBar.h"
#include "camera_controls/panel/ManualCameraMessageBarEVButton.h"

#include "platform/foundation/Published.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class DisplaySettingsSliderStateManager;
class ManualCameraLockedStatesViewModel;
class ManualCameraSettingSliderViewModel;
class ManualCameraSettingsValuesModel;
class ManualControlsOverlay;

// Puts the manual message bar over the lowest 48 points of the overlay's bottom bar (with a black
// band under it) and the EV button beside the bottom buttons, and carries every lock change to the
// lens through the capture handlers, one turn after it:
// - exposure locked: the EV is reset, then the lens holds its present exposure (custom) unless it
//   already does, and the values take the ISO and shutter it holds; unlocked: continuous auto
//   exposure; then the overlay refreshes its exposure lock button and closes an open EV dial;
// - focus and white balance locked: locked mode unless already locked; unlocked: continuous auto;
//   then the overlay refreshes that lock button;
// - EV: only the EV dial's close (the bias is the dial's and the EV reset's).
// The lock states in force when it is made are applied the same way, a turn later. Main thread
// only.
class CameraControlsManualMessageBarManager : public QObject {
    Q_OBJECT
  public:
    static constexpr int manualControlBarHeight = 48;

    CameraControlsManualMessageBarManager(ManualControlsOverlay& cameraControls,
                                          ManualCameraSettingsValuesModel& valuesModel,
                                          DisplaySettingsSliderStateManager& displaySliderManager,
                                          ManualCameraLockedStatesViewModel& lockedStatesModel,
                                          ManualCameraSettingSliderViewModel& sliderModel);
    ~CameraControlsManualMessageBarManager() override;

    ManualCameraMessageBar* manualMessageBarDisplay() const { return bar_; }
    ManualCameraMessageBarEVButton* evButton() const { return evButton_; }
    QWidget* barUnderlay() const { return underlay_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void subscribeToLockStates();
    void layout();

    ManualControlsOverlay& cameraControls_;
    ManualCameraSettingsValuesModel& valuesModel_;
    ManualCameraLockedStatesViewModel& lockedStatesModel_;
    QPointer<ManualCameraMessageBar> bar_;
    QPointer<QWidget> underlay_;
    QPointer<ManualCameraMessageBarEVButton> evButton_;
    QPointer<QWidget> container_;
    QPointer<QWidget> bottomBar_;
    QPointer<QWidget> buttonsContainer_;
    std::vector<Subscription> cancellables_;
};
