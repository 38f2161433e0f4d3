/*
 * Shows a one-column wheel for choosing how often a reminder repeats, and turns the selected row
 * into a LocalNotification unit. The row number links the two switches: titleForRow words it and
 * calendarUnitForRow gives its value, so a change to the order of rows must be made in both. The
 * wheel is built once on load and placed again on each resize or size class change.
 */
#include "settings/reminders/RepeatIntervalPicker.h"

#include "platform/services/LocalNotificationCenter.h"

RepeatIntervalPicker::RepeatIntervalPicker(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("RepeatIntervalPicker"));
}

void RepeatIntervalPicker::viewDidLoad() {
    ViewController::viewDidLoad();
    setup();
}

void RepeatIntervalPicker::setup() {
    if (repeatIntervalPicker_)
        return;
    repeatIntervalPicker_ = new WheelPicker(this);
    repeatIntervalPicker_->setObjectName(QStringLiteral("repeatIntervalPicker"));
    repeatIntervalPicker_->setAccessibleName(QStringLiteral("Repeats"));
    // Set before the selection, because the number of rows and their titles come from this
    // delegate.
    repeatIntervalPicker_->setDelegate(this);
    repeatIntervalPicker_->setComponentAccessibleName(0, QStringLiteral("Repeat Interval"));
    repeatIntervalPicker_->selectRow(0, 0, false);
    updateUI();
}

QString RepeatIntervalPicker::titleForRow(int row) {
    switch (row) {
    case 0:
        return QStringLiteral("Doesn't Repeat");
    case 1:
        return QStringLiteral("Every Minute");
    case 2:
        return QStringLiteral("Hourly");
    case 3:
        return QStringLiteral("Daily");
    case 4:
        return QStringLiteral("Weekly");
    case 5:
        return QStringLiteral("Monthly");
    default:
        return {};
    }
}

// Row 3, titled "Daily", gives Day. Row 0 and any row outside 1 to 5 give NoRepeat.
unsigned RepeatIntervalPicker::calendarUnitForRow(int row) {
    switch (row) {
    case 1:
        return LocalNotification::Minute;
    case 2:
        return LocalNotification::Hour;
    case 3:
        return LocalNotification::Day;
    case 4:
        return LocalNotification::Week;
    case 5:
        return LocalNotification::Month;
    default:
        return LocalNotification::NoRepeat;
    }
}

// Before setup has made the wheel, the answer is NoRepeat.
unsigned RepeatIntervalPicker::getChosenCalendarUnit() const {
    return repeatIntervalPicker_ ? calendarUnitForRow(repeatIntervalPicker_->selectedRowInComponent(0))
                                 : LocalNotification::NoRepeat;
}

bool RepeatIntervalPicker::verticalSizeIsVerySmall() const {
    const QWidget* top = window();
    // Measures the whole window, not this child screen. Both conditions must hold: a compact
    // window 349 high counts as very small, one of 350 doesn't.
    return verticalSizeClass() == Screen::SizeClass::Compact && top && top->height() < 350;
}

void RepeatIntervalPicker::resetPickerScaleAndPosition(WheelPicker* picker) {
    if (!picker || !picker->parentWidget())
        return;
    const int height = verticalSizeIsVerySmall() ? 180 : WheelPicker::STANDARD_HEIGHT;
    picker->setGeometryInParent(QRect(0, PICKER_TOP, picker->parentWidget()->width(), height));
}

void RepeatIntervalPicker::updateUI() {
    resetPickerScaleAndPosition(repeatIntervalPicker_);
}

void RepeatIntervalPicker::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    updateUI();
}

void RepeatIntervalPicker::traitCollectionDidChange(Screen::SizeClass previous) {
    ViewController::traitCollectionDidChange(previous);
    updateUI();
}
