#pragma once

#include "core/navigation/NavigationScreens.h"
#include "core/settings/SettingsDetailViewController.h"
#include "platform/ui/WheelPicker.h"

class SegmentedControl;

// The timer interval (mode 0) or delayed start (mode 1) of the current project on three wheels,
// one shown at a time by "Hours", "Minutes", "Seconds": 0-48 hours, 0-59 minutes, 0-59 seconds and
// quarter seconds. Every wheel the user moves writes the value into the project at once. Without
// zero allowed the value never becomes 0 (0.25 s is the least). A stored time past the wheels'
// end (48:59:59.75) shows as that end and stays stored until the user moves a wheel.
class CameraTimerView : public SettingsDetailViewController,
                        public TimerIntervalScreen,
                        private WheelPickerDelegate {
    Q_OBJECT
  public:
    static constexpr double MAX_SECONDS = 48 * 3600 + 59 * 60 + 59.75;

    explicit CameraTimerView(QWidget* parent = nullptr);

    int pickingMode() const { return pickingMode_; }
    void setPickingMode(int mode) override;
    bool allowZeroValue() const { return allowZeroValue_; }
    void setAllowZeroValue(bool allow) override { allowZeroValue_ = allow; }
    void setTime(double seconds) override;
    double getResultInSeconds() const;
    void updateTimeDisplay();
    void updateUI() override;

    WheelPicker* hourPicker() const { return hourPicker_; }
    WheelPicker* minutePicker() const { return minutePicker_; }
    WheelPicker* secondPicker() const { return secondPicker_; }
    SegmentedControl* segmentedControl() const { return segmentedControl_; }
    void segmentedControlValueChange();

  protected:
    void viewWillAppear(bool animated) override;

  private:
    WheelPicker* pickerViewFactory(const QString& name);
    void createSegmentedControl();
    static void resetPickerScaleAndPosition(WheelPicker* picker);
    static void shrinkPickerForCompact(WheelPicker* picker);

    int pickerNumberOfComponents(WheelPicker* picker) override;
    int pickerNumberOfRows(WheelPicker* picker, int component) override;
    QString pickerTitleForRow(WheelPicker* picker, int row, int component) override;
    int pickerWidthForComponent(WheelPicker* picker, int component) override;
    void pickerDidSelectRow(WheelPicker* picker, int row, int component) override;

    int pickingMode_ = 0;
    bool allowZeroValue_ = false;
    WheelPicker* hourPicker_ = nullptr;
    WheelPicker* minutePicker_ = nullptr;
    WheelPicker* secondPicker_ = nullptr;
    SegmentedControl* segmentedControl_ = nullptr;
};
