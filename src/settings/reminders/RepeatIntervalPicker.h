#pragma once

#include "platform/ui/ViewController.h"
#include "platform/ui/WheelPicker.h"

// How a new reminder repeats: one wheel of six rows ("Doesn't Repeat", "Every Minute", "Hourly",
// "Daily", "Weekly", "Monthly"), 185 points wide, 216 high (180 on a very small window) at y 90.
// Shown by the reminder form as a child screen under its "Repeats" segment.
class RepeatIntervalPicker : public ViewController, private WheelPickerDelegate {
    Q_OBJECT
  public:
    static constexpr int ROW_COUNT = 6;
    static constexpr int COMPONENT_WIDTH = 185;
    static constexpr int PICKER_TOP = 90;

    explicit RepeatIntervalPicker(QWidget* parent = nullptr);

    void setup();
    void updateUI();
    void resetPickerScaleAndPosition(WheelPicker* picker);
    bool verticalSizeIsVerySmall() const;
    // The calendar unit of the chosen row (0, 64, 32, 16, 8192 or 8).
    unsigned getChosenCalendarUnit() const;
    unsigned chosenCalendarUnit() const { return getChosenCalendarUnit(); }
    static QString titleForRow(int row);
    static unsigned calendarUnitForRow(int row);

    WheelPicker* repeatIntervalPicker() const { return repeatIntervalPicker_; }

  protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    void traitCollectionDidChange(Screen::SizeClass previous) override;

  private:
    int pickerNumberOfComponents(WheelPicker*) override { return 1; }
    int pickerNumberOfRows(WheelPicker*, int) override { return ROW_COUNT; }
    QString pickerTitleForRow(WheelPicker*, int row, int) override { return titleForRow(row); }
    int pickerWidthForComponent(WheelPicker*, int) override { return COMPONENT_WIDTH; }

    WheelPicker* repeatIntervalPicker_ = nullptr;
};
