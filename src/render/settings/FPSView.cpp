/*
 * Offers the playback speed of the current project on one wheel whose rows join two ranges: the
 * fractional speeds listed by Project, then the whole numbers up to Project::MAX_SPEED.
 * speedForRow is the one mapping from row to speed, used both for the row titles and for the value
 * stored. A picked row goes into the project, and updateTextDisplay then builds the text from the
 * project, so the write has to come first. updateUI goes the other way and asks the project which
 * row its speed belongs to.
 */
#include "render/settings/FPSView.h"

#include "core/analytics/Tracker.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "platform/ui/WebPanel.h"
#include "render/settings/RenderSettingsTexts.h"

#include <QTransform>

FPSView::FPSView(QWidget* parent) : SettingsDetailViewController(parent) {
    setObjectName(QStringLiteral("FPSView"));
    setTitle(QStringLiteral("Frames Per Second"));
    fpsPicker_ = new WheelPicker(this);
    fpsPicker_->setObjectName(QStringLiteral("fpsPicker"));
    fpsPicker_->setAccessibleName(QStringLiteral("Frames Per Second"));
    fpsPicker_->setComponentUnit(0, QStringLiteral("FPS"));
    fpsPicker_->setDelegate(this);
    fpsPicker_->setGeometry(0, PICKER_TOP, width(), WheelPicker::STANDARD_HEIGHT);
}

int FPSView::pickerNumberOfRows(WheelPicker*, int) {
    // Must agree with speedForRow: the last row, decimals + MAX_SPEED - 1, then maps to exactly
    // MAX_SPEED.
    return int(Project::playbackSpeedDecimals().size()) + int(Project::MAX_SPEED);
}

double FPSView::speedForRow(int row) {
    const QList<double> decimals = Project::playbackSpeedDecimals();
    // With the three decimals 0.25, 0.5 and 0.75, row 1 gives 0.5, row 3 gives 3 - 3 + 1 = 1 and
    // row 202 gives 200. A negative row is taken as row 0.
    if (row < decimals.size())
        return decimals.value(std::max(row, 0));
    return row - int(decimals.size()) + 1;
}

QString FPSView::pickerTitleForRow(WheelPicker*, int row, int) {
    if (row < Project::playbackSpeedDecimals().size())
        return QString::number(speedForRow(row));
    return QString::number(int(speedForRow(row)));
}

void FPSView::pickerDidSelectRow(WheelPicker*, int row, int) {
    if (Project* project = currentProject())
        project->setPlaybackSpeed(speedForRow(row));
    updateTextDisplay();
}

void FPSView::updateUI() {
    SettingsDetailViewController::updateUI();
    if (!fpsPicker_)
        return;
    // The project works out this row itself, so its numbering has to follow the same order as
    // speedForRow; otherwise the wheel would show another speed than the stored one.
    if (Project* project = currentProject())
        fpsPicker_->selectRow(project->getPlaybackPickerTickerNumberForValue(), 0, false);
    updateTextDisplay();
    // Compact height: the wheel three quarters high and moved up.
    if (verticalSizeClass() == Screen::SizeClass::Compact)
        fpsPicker_->setGeometry(0, PICKER_TOP + WheelPicker::STANDARD_HEIGHT / 8 - 73, width(),
                                WheelPicker::STANDARD_HEIGHT * 3 / 4);
    else
        fpsPicker_->setGeometry(0, PICKER_TOP, width(), WheelPicker::STANDARD_HEIGHT);
}

void FPSView::updateTextDisplay() {
    Project* project = currentProject();
    if (!project)
        return;
    const bool compact = verticalSizeClass() == Screen::SizeClass::Compact;
    settingsDisplay()->loadHTMLString(getSettingsHTMLString(
        compact ? 35 : 50, RenderSettingsTexts::fpsLargeText(project), QStringLiteral("1.2em"),
        compact ? 13 : 17, RenderSettingsTexts::fpsSmallText(project, compact), QStringLiteral("1.2em")));
}

void FPSView::showInfo() {
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Frames Per Second"),
        QStringLiteral(
            "Frames Per Second (FPS) affects the playback speed of your photo sequence; the higher the "
            "FPS the faster the playback. This number also specifies the frame rate at which videos "
            "are exported."));
}

void FPSView::viewWillAppear(bool animated) {
    SettingsDetailViewController::viewWillAppear(animated);
    Tracker::trackScreenView(QStringLiteral("Frames Per Second"));
}
