#pragma once

#include "core/navigation/NavigationScreens.h"
#include "core/settings/SettingsDetailViewController.h"
#include "platform/ui/WheelPicker.h"

// The frame limit of the current project on four digit wheels (0-9999, 0 = unlimited); every
// wheel the user moves writes the limit into the project at once. A stored limit above 9999
// shows as 9999 and stays stored until the user moves a wheel.
class PhotoLimitView : public SettingsDetailViewController,
                       public PhotoLimitScreen,
                       private WheelPickerDelegate {
    Q_OBJECT
  public:
    static constexpr int MAX_LIMIT = 9999;

    explicit PhotoLimitView(QWidget* parent = nullptr);

    void setValue(int limit) override;
    int getLimitValue() const;
    void displayValue();
    void showInfo() override;
    void updateUI() override;
    WheelPicker* photoLimitPicker() const { return photoLimitPicker_; }
    // The large label of the panel ("Unlimited", "1 Frame", "250 Frames").
    QString largeLabel() const;

  protected:
    void viewWillAppear(bool animated) override;

  private:
    int pickerNumberOfComponents(WheelPicker*) override { return 4; }
    int pickerNumberOfRows(WheelPicker*, int) override { return 10; }
    QString pickerTitleForRow(WheelPicker*, int row, int) override { return QString::number(row); }
    int pickerWidthForComponent(WheelPicker*, int) override { return 40; }
    void pickerDidSelectRow(WheelPicker* picker, int row, int component) override;

    WheelPicker* photoLimitPicker_ = nullptr;
};
