/*
 * Edits a duration in seconds on three wheel pickers, of which one is visible at a time. The
 * wheels themselves hold the value: setTime splits seconds into rows and getResultInSeconds adds
 * the rows up again. When the user moves a wheel, pickerDidSelectRow first corrects a forbidden
 * zero, then writes the interval or the delay to the project, depending on the mode, and refreshes
 * the display. The mode and the zero setting should be in place before setTime, since both affect
 * how later values are treated.
 */
#include "capture/timersettings/CameraTimerView.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/InfoButton.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/WebPanel.h"

#include <cmath>

CameraTimerView::CameraTimerView(QWidget* parent) : SettingsDetailViewController(parent) {
    setObjectName(QStringLiteral("CameraTimerView"));
    hourPicker_ = pickerViewFactory(QStringLiteral("hourPicker"));
    hourPicker_->setAccessibleName(QStringLiteral("Hours"));
    minutePicker_ = pickerViewFactory(QStringLiteral("minutePicker"));
    minutePicker_->setAccessibleName(QStringLiteral("Minutes"));
    secondPicker_ = pickerViewFactory(QStringLiteral("secondPicker"));
    secondPicker_->setAccessibleName(QStringLiteral("Seconds"));
    secondPicker_->setComponentAccessibleName(0, QStringLiteral("Whole Seconds"));
    secondPicker_->setComponentAccessibleName(1, QStringLiteral("Fraction"));
    // The delegate tells the wheels apart only once all three exist.
    for (WheelPicker* picker : {hourPicker_, minutePicker_, secondPicker_})
        picker->reloadAllComponents();
    createSegmentedControl();
    panelTop_ = PANEL_TOP + 25;
    // The base's information button is not used here.
    navigationItem()->setRightBarButtonItem(nullptr);
    info()->hide();
    setPickingMode(0);
    updateUI();
}

// Wheels start hidden; segmentedControlValueChange decides which one is seen.
WheelPicker* CameraTimerView::pickerViewFactory(const QString& name) {
    auto* picker = new WheelPicker(this);
    picker->setObjectName(name);
    picker->setDelegate(this);
    resetPickerScaleAndPosition(picker);
    picker->hide();
    return picker;
}

void CameraTimerView::createSegmentedControl() {
    segmentedControl_ = new SegmentedControl(
        {QStringLiteral("Hours"), QStringLiteral("Minutes"), QStringLiteral("Seconds")}, this);
    segmentedControl_->setObjectName(QStringLiteral("timeUnitControl"));
    segmentedControl_->setAccessibleName(QStringLiteral("Wheel"));
    segmentedControl_->setTintColor(GlobalFunctions::standardBarColor());
    segmentedControl_->resize(segmentedControl_->sizeHint());
    segmentedControl_->move((width() - segmentedControl_->width()) / 2, 20);
    // Selected before the signal is connected, so the explicit call at the end of this method is
    // what brings up the seconds wheel.
    segmentedControl_->setSelectedSegmentIndex(2);
    connect(segmentedControl_, &SegmentedControl::valueChanged, this,
            [this] { segmentedControlValueChange(); });
    segmentedControlValueChange();
}

// The wheels occupy the same rectangle, so all are hidden before one is shown. An index other than
// 0 or 1 falls to the seconds wheel.
void CameraTimerView::segmentedControlValueChange() {
    for (WheelPicker* picker : {hourPicker_, minutePicker_, secondPicker_})
        picker->hide();
    switch (segmentedControl_->selectedSegmentIndex()) {
    case 0:
        hourPicker_->show();
        break;
    case 1:
        minutePicker_->show();
        break;
    default:
        secondPicker_->show();
        break;
    }
}

// Any mode other than 0 is treated as delayed start, here and when the value is written.
void CameraTimerView::setPickingMode(int mode) {
    pickingMode_ = mode;
    setTitle(mode == 0 ? QStringLiteral("Timer Interval") : QStringLiteral("Delayed Start"));
}

void CameraTimerView::setTime(double t) {
    if (!allowZeroValue_ && t < 0.25)
        t = 0.25;
    // The wheels end at 48:59:59.75; a longer stored time shows as that end.
    t = std::min(std::max(t, 0.0), MAX_SECONDS);
    const int h = std::min(48, int(std::floor(t / 3600)));
    t -= h * 3600.0;
    const int m = int(std::floor(t / 60));
    const int s = int(std::floor(t - m * 60));
    // Rounding to whole hundredths absorbs floating-point error in the subtraction. A fraction
    // that is not a quarter selects row 0, so 10.3 appears as 10.00.
    const long q = std::lround((t - m * 60 - s) * 100);
    const int quarter = q == 25 ? 1 : q == 50 ? 2 : q == 75 ? 3 : 0;
    hourPicker_->selectRow(h, 0, false);
    minutePicker_->selectRow(m, 0, false);
    secondPicker_->selectRow(s, 0, false);
    secondPicker_->selectRow(quarter, 1, false);
    updateTimeDisplay();
}

// Reverses setTime: rows 1, 2, 5 and quarter row 2 give 3600 + 120 + 5 + 0.5 = 3725.5. The lower
// bound still matters when the wheels all stand at zero, as after setTime(0.3), where the result
// is 0.25.
double CameraTimerView::getResultInSeconds() const {
    const double value =
        hourPicker_->selectedRowInComponent(0) * 3600.0 + minutePicker_->selectedRowInComponent(0) * 60.0 +
        secondPicker_->selectedRowInComponent(0) + secondPicker_->selectedRowInComponent(1) * 0.25;
    return value < 0.25 && !allowZeroValue_ ? 0.25 : value;
}

void CameraTimerView::updateTimeDisplay() {
    const double value = getResultInSeconds();
    const QString large =
        value == 0 ? QStringLiteral("No Delay") : GlobalFunctions::prettyPrintTimeDisplayWithSeconds(value);
    settingsDisplay()->loadHTMLString(
        getFormattedHTMLStringWithLargeLabel(large, getShootDurationDurationDetails()));
}

void CameraTimerView::viewWillAppear(bool animated) {
    SettingsDetailViewController::viewWillAppear(animated);
    Tracker::trackScreenView(pickingMode_ == 0 ? QStringLiteral("Timer Interval")
                                               : QStringLiteral("Delayed Start"));
}

void CameraTimerView::resetPickerScaleAndPosition(WheelPicker* picker) {
    QFont font = picker->rowFont();
    font.setPixelSize(21);
    picker->setRowFont(font);
    picker->setGeometry(0, 60, picker->parentWidget()->width(), WheelPicker::STANDARD_HEIGHT);
}

// For a standard height of 200 the scaled height is 150 and y is 60 + 25 - 56 = 29.
void CameraTimerView::shrinkPickerForCompact(WheelPicker* picker) {
    // Three quarters the size about its centre, then 56 points up.
    const int h = WheelPicker::STANDARD_HEIGHT;
    const int scaled = int(h * 0.75);
    QFont font = picker->rowFont();
    font.setPixelSize(16);
    picker->setRowFont(font);
    picker->setGeometry(0, 60 + (h - scaled) / 2 - 56, picker->parentWidget()->width(), scaled);
}

void CameraTimerView::updateUI() {
    SettingsDetailViewController::updateUI();
    // Until the control exists there is nothing of this class to lay out.
    if (!segmentedControl_)
        return;
    const bool compact = verticalSizeClass() == Screen::SizeClass::Compact;
    QFont font = segmentedControl_->titleFont();
    font.setPixelSize(compact ? 11 : 14);
    segmentedControl_->setTitleFont(font);
    // Read after the font is set, because the natural size depends on it.
    const QSize natural = segmentedControl_->sizeHint();
    segmentedControl_->resize(compact ? QSize(natural.width(), int(natural.height() * 0.8)) : natural);
    segmentedControl_->move((width() - segmentedControl_->width()) / 2, compact ? 10 : 20);
    // Hidden wheels are laid out too, so changing the segment needs no new layout.
    for (WheelPicker* picker : {hourPicker_, minutePicker_, secondPicker_}) {
        if (compact)
            shrinkPickerForCompact(picker);
        else
            resetPickerScaleAndPosition(picker);
    }
    updateTimeDisplay();
}

int CameraTimerView::pickerNumberOfComponents(WheelPicker* picker) {
    return picker == secondPicker_ ? 2 : 1;
}

// Rows count from 0, so 49 rows cover 0 to 48 hours and 60 cover 0 to 59. The four quarter rows
// stand for .00, .25, .50 and .75.
int CameraTimerView::pickerNumberOfRows(WheelPicker* picker, int component) {
    if (picker == hourPicker_)
        return 49;
    if (picker == secondPicker_ && component == 1)
        return 4;
    return 60;
}

QString CameraTimerView::pickerTitleForRow(WheelPicker* picker, int row, int component) {
    if (picker == secondPicker_) {
        if (component == 0)
            return QString::number(row);
        // Padding to two digits makes row 0 read ".00 seconds"; row 1 reads ".25 seconds".
        return QStringLiteral(".%1 seconds").arg(row * 25, 2, 10, QLatin1Char('0'));
    }
    const QString unit = picker == hourPicker_ ? QStringLiteral("hour") : QStringLiteral("minute");
    if (row == 0)
        return QStringLiteral("0");
    // Row 1 gives "1 hour" and row 2 "2 hours".
    return QStringLiteral("%1 %2%3").arg(row).arg(unit, row == 1 ? QString() : QStringLiteral("s"));
}

int CameraTimerView::pickerWidthForComponent(WheelPicker* picker, int component) {
    if (picker == secondPicker_)
        return component == 0 ? 50 : 180;
    return 220;
}

void CameraTimerView::pickerDidSelectRow(WheelPicker* picker, int, int component) {
    // With zero forbidden, the wheel the user did not just move is the one corrected. Turning the
    // quarter wheel to .00 at 0 seconds sets whole seconds to 1; reaching zero with another wheel
    // selects .25 instead. This has to happen before the value is written below.
    if (!allowZeroValue_ && hourPicker_->selectedRowInComponent(0) == 0 &&
        minutePicker_->selectedRowInComponent(0) == 0 && secondPicker_->selectedRowInComponent(0) == 0 &&
        secondPicker_->selectedRowInComponent(1) == 0) {
        // The value never becomes 0.
        if (picker == secondPicker_ && component == 1)
            secondPicker_->selectRow(1, 0, true);
        else
            secondPicker_->selectRow(1, 1, true);
    }
    // The screen's own project takes precedence over the model's current one. The value is set but
    // not saved here.
    if (Project* project = currentProject() ? currentProject() : Model::sharedModel()->currentProject()) {
        if (pickingMode_ == 0)
            project->setSnapshotIntervalForTimer(getResultInSeconds());
        else
            project->setDelayIntervalForTimer(getResultInSeconds());
    }
    // Refreshed after the write, so details that depend on the project can reflect the new value.
    updateTimeDisplay();
}
