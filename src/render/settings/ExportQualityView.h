#pragma once

#include "core/settings/SettingsDetailViewController.h"
#include "platform/ui/WheelPicker.h"

// The render quality of the current project on one wheel of the display values 1 to 100 (row r
// stores r / 99), with the bit rate it gives. Written at once; saved when the screen goes.
class ExportQualityView : public SettingsDetailViewController, private WheelPickerDelegate {
    Q_OBJECT
  public:
    static constexpr int PICKER_TOP = 50;

    explicit ExportQualityView(QWidget* parent = nullptr);

    WheelPicker* picker() const { return picker_; }
    void updateUI() override;
    void updateTextDisplay();
    void showInfo() override;

  protected:
    void viewWillAppear(bool animated) override;

  private:
    int pickerNumberOfComponents(WheelPicker*) override { return 1; }
    int pickerNumberOfRows(WheelPicker*, int) override { return 100; }
    QString pickerTitleForRow(WheelPicker*, int row, int) override { return QString::number(row + 1); }
    int pickerWidthForComponent(WheelPicker*, int) override { return 55; }
    void pickerDidSelectRow(WheelPicker*, int row, int) override;

    WheelPicker* picker_ = nullptr;
};
