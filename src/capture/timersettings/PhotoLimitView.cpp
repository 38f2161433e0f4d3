/*
 * Spreads a frame limit over four digit wheels and joins it again for storing and showing.
 * setValue splits a number into rows, getLimitValue puts the rows back together, and the label is
 * built from that joined number, so the wheels hold the shown value and no second copy can drift
 * from it. A wheel the user moves comes back through pickerDidSelectRow, which stores the number
 * in a project and redraws the label.
 */
#include "capture/timersettings/PhotoLimitView.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "platform/ui/WebPanel.h"

PhotoLimitView::PhotoLimitView(QWidget* parent) : SettingsDetailViewController(parent) {
    setObjectName(QStringLiteral("PhotoLimitView"));
    setTitle(QStringLiteral("Limit Total Frames"));
    photoLimitPicker_ = new WheelPicker(this);
    photoLimitPicker_->setObjectName(QStringLiteral("photoLimitPicker"));
    photoLimitPicker_->setAccessibleName(QStringLiteral("Frame Limit"));
    const QStringList places{QStringLiteral("Thousands"), QStringLiteral("Hundreds"), QStringLiteral("Tens"),
                             QStringLiteral("Units")};
    for (int i = 0; i < 4; ++i)
        photoLimitPicker_->setComponentAccessibleName(i, places[i]);
    photoLimitPicker_->setDelegate(this);
    updateUI();
}

void PhotoLimitView::setValue(int limit) {
    // Four digits end at 9999; a larger stored limit shows as that.
    const int shown = std::clamp(limit, 0, MAX_LIMIT);
    // Division drops the lower digits and % 10 the higher ones, so 250 selects rows 0, 2, 5 and 0.
    photoLimitPicker_->selectRow(shown / 1000, 0, false);
    photoLimitPicker_->selectRow(shown / 100 % 10, 1, false);
    photoLimitPicker_->selectRow(shown / 10 % 10, 2, false);
    photoLimitPicker_->selectRow(shown % 10, 3, false);
    displayValue();
}

int PhotoLimitView::getLimitValue() const {
    return 1000 * photoLimitPicker_->selectedRowInComponent(0) +
           100 * photoLimitPicker_->selectedRowInComponent(1) +
           10 * photoLimitPicker_->selectedRowInComponent(2) + photoLimitPicker_->selectedRowInComponent(3);
}

QString PhotoLimitView::largeLabel() const {
    const QString digits = QString::number(getLimitValue());
    // Zero stands for no limit, so it gets a word instead of a number; 1 alone takes the singular.
    if (digits == QStringLiteral("0"))
        return QStringLiteral("Unlimited");
    if (digits == QStringLiteral("1"))
        return digits + QStringLiteral(" Frame");
    return digits + QStringLiteral(" Frames");
}

void PhotoLimitView::displayValue() {
    settingsDisplay()->loadHTMLString(
        getFormattedHTMLStringWithLargeLabel(largeLabel(), getShootDurationDurationDetails()));
}

void PhotoLimitView::showInfo() {
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Limit Total Frames"),
        QStringLiteral(
            "This is the total number of photos that will be taken once the camera timer has started. "
            "When this limit is reached the timer will be stopped automatically."));
}

void PhotoLimitView::updateUI() {
    SettingsDetailViewController::updateUI();
    // Before the constructor has made the wheels there is nothing to place, and displayValue would
    // read rows through a null pointer.
    if (!photoLimitPicker_)
        return;
    if (verticalSizeClass() == Screen::SizeClass::Compact)
        photoLimitPicker_->setGeometryInParent(QRect(0, -30, width(), 200));
    else
        photoLimitPicker_->setGeometryInParent(QRect(0, 40, width(), WheelPicker::STANDARD_HEIGHT));
    displayValue();
}

void PhotoLimitView::viewWillAppear(bool animated) {
    SettingsDetailViewController::viewWillAppear(animated);
    Tracker::trackScreenView(QStringLiteral("Limit Total Frames"));
}

void PhotoLimitView::pickerDidSelectRow(WheelPicker*, int, int) {
    // The screen's own project is preferred to the shared model's; with neither, the label still
    // follows the wheels but nothing is stored. The limit is read from all four wheels, so the row
    // and component passed in are not needed.
    if (Project* project = currentProject() ? currentProject() : Model::sharedModel()->currentProject())
        project->setTimerPhotoLimit(getLimitValue());
    displayValue();
}
