/*
 * Puts one quality wheel on a settings screen and keeps it, the current project and the HTML text
 * above in step. The project is the shared state: a picked row is written into it first, and the
 * text is then built from what the project gives back. In the other direction updateUI reads the
 * project and turns the wheel to match. With no current project the wheel can still turn, but
 * nothing is stored and the text stays as it was.
 */
#include "render/settings/ExportQualityView.h"

#include "core/analytics/Tracker.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "platform/ui/WebPanel.h"
#include "render/settings/RenderSettingsTexts.h"

ExportQualityView::ExportQualityView(QWidget* parent) : SettingsDetailViewController(parent) {
    setObjectName(QStringLiteral("ExportQualityView"));
    setTitle(QStringLiteral("Video Render Quality"));
    picker_ = new WheelPicker(this);
    picker_->setObjectName(QStringLiteral("qualityPicker"));
    picker_->setAccessibleName(QStringLiteral("Video Render Quality"));
    picker_->setComponentAccessibleName(0, QStringLiteral("Quality"));
    picker_->setDelegate(this);
    picker_->setGeometry(0, PICKER_TOP, width(), WheelPicker::STANDARD_HEIGHT);
}

void ExportQualityView::pickerDidSelectRow(WheelPicker*, int row, int) {
    // Row 0 stores 0, row 69 (titled 70) stores 69 / 99, about 0.697, and row 99 stores 1. The
    // cast through float rounds the quotient to single precision first.
    if (Project* project = currentProject())
        project->setVideoExportQuality(double(float(row / 99.0)));
    updateTextDisplay();
}

void ExportQualityView::updateUI() {
    SettingsDetailViewController::updateUI();
    if (!picker_)
        return;
    // Display values start at 1 and rows at 0, so a display value of 70 turns the wheel to row 69.
    if (Project* project = currentProject())
        picker_->selectRow(Project::projectVideoExportQualityDisplayValue(project->videoExportQuality()) - 1,
                           0, false);
    updateTextDisplay();
    // A quarter less height with the top an eighth lower would keep the wheel's centre in place;
    // the 73 then moves that centre up by 73 pixels.
    if (verticalSizeClass() == Screen::SizeClass::Compact)
        picker_->setGeometry(0, PICKER_TOP + WheelPicker::STANDARD_HEIGHT / 8 - 73, width(),
                             WheelPicker::STANDARD_HEIGHT * 3 / 4);
    else
        picker_->setGeometry(0, PICKER_TOP, width(), WheelPicker::STANDARD_HEIGHT);
}

void ExportQualityView::updateTextDisplay() {
    Project* project = currentProject();
    if (!project)
        return;
    const bool compact = verticalSizeClass() == Screen::SizeClass::Compact;
    const int display = Project::projectVideoExportQualityDisplayValue(project->videoExportQuality());
    settingsDisplay()->loadHTMLString(getSettingsHTMLString(
        compact ? 35 : 50, QString::number(display), QStringLiteral("1.2em"), compact ? 13 : 17,
        RenderSettingsTexts::qualityMbpsText(display), QStringLiteral("1.2em")));
}

void ExportQualityView::showInfo() {
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Video Render Quality"),
        QStringLiteral(
            "Video Render Quality affects the bit rate at which your videos are exported. Higher quality "
            "videos look better but also take up more storage space on your device. Lower quality "
            "videos take up less space but can sometimes appear blurry or pixelated. A value of 70 is "
            "a recommended starting point and is usually more than sufficient to render a high "
            "quality video."));
}

void ExportQualityView::viewWillAppear(bool animated) {
    SettingsDetailViewController::viewWillAppear(animated);
    Tracker::trackScreenView(QStringLiteral("Video Render Quality"));
}
