#pragma once

#include "platform/ui/ViewController.h"
#include "platform/ui/WheelPicker.h"

#include <QColor>
#include <QDateTime>

class ColorChooser;
class QLabel;
class SegmentedControl;

// "Timestamp": where the current project's date/time stamp sits, its format (a wheel of the 21
// formats by their display texts) and its colour, with a preview of the stamp for the moment the
// screen was made (the elapsed forms at two days). The choice is written into the project's
// `dateTimeStamp` when the screen goes.
class MovieDateTimeStampView : public ViewController, private WheelPickerDelegate {
    Q_OBJECT
  public:
    static constexpr int PREVIEW_FONT_SIZE = 28;
    static constexpr int PICKER_WIDTH = 300;
    static constexpr int PREVIEW_WIDTH = 320;
    static constexpr qint64 PREVIEW_ELAPSED_SECONDS = 172800;

    explicit MovieDateTimeStampView(QWidget* parent = nullptr);
    ~MovieDateTimeStampView() override;

    void updateDisplay();
    void showInfo();
    // The preview's text for a format, at the screen's moment.
    QString previewText(const QString& format) const;

    SegmentedControl* placementSegment() const { return placementSegment_; }
    WheelPicker* formatPicker() const { return formatPicker_; }
    ColorChooser* colorChooser() const { return colorChooser_; }
    QLabel* dateTimeStampPreview() const { return preview_; }
    int currentLiveDateTimeStampPosition() const { return position_; }
    QString currentLiveDateTimeStampFormat() const { return format_; }
    QColor currentLiveDateTimeStampColor() const { return color_; }

  protected:
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int pickerNumberOfComponents(WheelPicker*) override { return 1; }
    int pickerNumberOfRows(WheelPicker*, int) override;
    QString pickerTitleForRow(WheelPicker*, int row, int) override;
    void pickerDidSelectRow(WheelPicker*, int row, int) override;
    void segmentedControlValueChange(int index);
    void layoutViews();

    QDateTime currentDate_;
    QDateTime previewReference_;
    int position_ = 0;
    QString format_;
    QColor color_ = Qt::black;
    SegmentedControl* placementSegment_ = nullptr;
    WheelPicker* formatPicker_ = nullptr;
    ColorChooser* colorChooser_ = nullptr;
    QLabel* preview_ = nullptr;
    QWidget* header_ = nullptr;
};
