#pragma once

#include "core/settings/SettingsDetailViewController.h"
#include "platform/ui/WheelPicker.h"

// The frame rate of the current project on one wheel: 0.25, 0.5, 0.75, then 1 to 200. A row the
// user stops on is written into the project at once; the base saves it when the screen goes.
class FPSView : public SettingsDetailViewController, private WheelPickerDelegate {
    Q_OBJECT
  public:
    static constexpr int PICKER_TOP = 50;

    explicit FPSView(QWidget* parent = nullptr);

    WheelPicker* fpsPicker() const { return fpsPicker_; }
    // The speed row r stands for.
    static double speedForRow(int row);
    void updateUI() override;
    void updateTextDisplay();
    void showInfo() override;

  protected:
    void viewWillAppear(bool animated) override;

  private:
    int pickerNumberOfComponents(WheelPicker*) override { return 1; }
    int pickerNumberOfRows(WheelPicker*, int) override;
    QString pickerTitleForRow(WheelPicker*, int row, int) override;
    int pickerWidthForComponent(WheelPicker*, int) override { return 110; }
    void pickerDidSelectRow(WheelPicker*, int row, int) override;

    WheelPicker* fpsPicker_ = nullptr;
};
