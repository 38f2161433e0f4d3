/*
 * Gives settings screens their shared panel, project handling and HTML text. The constructor
 * builds the panel and the information button, and each appearance fetches the current project
 * before updateUI lays out the panel. Resizing and size class changes lead to updateUI as well, so
 * subclasses can extend that one method. The text builders are separate from the layout: one
 * describes a project's shoot duration, the others wrap two labels into a page, and nothing here
 * loads the result into the panel.
 */
#include "core/settings/SettingsDetailViewController.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/WebPanel.h"

#include <cmath>

// The panel has to exist from construction on, because updateUI uses settingsDisplay_ without a
// null check and a resize can call it early.
SettingsDetailViewController::SettingsDetailViewController(QWidget* parent) : ViewController(parent) {
    setup();
}

SettingsDetailViewController::~SettingsDetailViewController() = default;

void SettingsDetailViewController::setup() {
    info_ = BarButtonItem::withSymbol(
        QStringLiteral("info.circle"), QStringLiteral("More Info"), [this] { showInfo(); }, this);
    info_->setObjectName(QStringLiteral("infoButton"));
    navigationItem()->setRightBarButtonItem(info_);
    setBackgroundColor(Qt::white);
    settingsDisplay_ = new WebPanel(this);
    settingsDisplay_->setObjectName(QStringLiteral("settingsDisplay"));
    settingsDisplay_->setUserInteractionEnabled(false);
    settingsDisplay_->setStyleSheet(QStringLiteral("background: white;"));
    // This width is provisional; updateUI sets it again when the screen appears or is resized.
    settingsDisplay_->setGeometry(0, PANEL_TOP, width(), PANEL_HEIGHT);
}

Project* SettingsDetailViewController::currentProject() const {
    return currentProject_;
}

// The project is fetched before updateUI runs, since an override may read currentProject() to fill
// its controls.
void SettingsDetailViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Taken afresh each time: the screen may be shown for another project than last time.
    currentProject_ = Model::sharedModel()->currentProject();
    updateUI();
}

// Saves the project taken at the last appearance, even if the model's current one has changed
// since. The pointer is kept afterwards and is not owned, so the project must live at least until
// this call.
void SettingsDetailViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (currentProject_)
        currentProject_->saveDataChanges();
}

void SettingsDetailViewController::traitCollectionDidChange(Screen::SizeClass previous) {
    ViewController::traitCollectionDidChange(previous);
    updateUI();
}

void SettingsDetailViewController::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    // Everything follows the width (flexible widths, centred controls).
    updateUI();
}

void SettingsDetailViewController::updateUI() {
    const bool compact = verticalSizeClass() == Screen::SizeClass::Compact;
    // With the default panelTop_ of 275, the panel starts at 275, or at 165 when compact. A
    // subclass that sets 300 gets 190 when compact, because the rise is subtracted from its own
    // value.
    settingsDisplay_->setGeometry(0, panelTop_ - (compact ? COMPACT_PANEL_RISE : 0), width(), PANEL_HEIGHT);
}

// Before the first appearance currentProject_ is null, so the model's current project is used
// instead.
QString SettingsDetailViewController::getShootDurationDurationDetails() const {
    return getShootDurationDurationDetailsForProject(
        currentProject_ ? currentProject_ : Model::sharedModel()->currentProject());
}

// No project gives an empty string. The result is an HTML fragment, meant to be placed inside a
// page.
QString SettingsDetailViewController::getShootDurationDurationDetailsForProject(const Project* project) {
    if (!project)
        return {};
    const QString title = QStringLiteral("Shoot Duration:");
    const double d = Project::getShootDurationInSecondsForProject(project);
    // A negative duration stands for a shoot without an end, so the frame count and interval are
    // left out.
    if (d < 0)
        return QStringLiteral("%1 Until Stopped<br />(Unlimited Frames)").arg(title);
    const double delay = project->delayIntervalForTimer();
    const int limit = project->timerPhotoLimit();
    // The subtraction is shown, not carried out: a limit of 10 with a start delay reads "10 - 1".
    const QString frames =
        QStringLiteral("%1%2").arg(limit).arg(delay > 0 ? QStringLiteral(" - 1") : QString());
    const QString interval =
        GlobalFunctions::prettyPrintTimeForTimeLapseEstimates(project->snapshotIntervalForTimer());
    // Both branches supply the closing bracket for the text built next. The non-breaking spaces
    // keep the delay note from being split between its words.
    const QString tail = delay > 0 ? QStringLiteral("; %1&nbsp;Delayed&nbsp;Start)")
                                         .arg(GlobalFunctions::prettyPrintTimeForTimeLapseEstimates(delay))
                                   : QStringLiteral(")");
    // Passing the four strings in one arg call fills the places together, so a percent sign inside
    // one of them is not taken for a place marker.
    const QString parenthesis =
        QStringLiteral("(%1 %2 @ %3%4")
            .arg(frames, limit <= 1 ? QStringLiteral("Frame") : QStringLiteral("Frames"), interval, tail);
    // std::round rounds halves away from zero.
    const double shown = std::max(std::round(d), 1.0);
    // The tilde marks a short duration changed by rounding: 7.4 shows as 7 with it and 0.2 as 1
    // with it, while 7.0 and 12.4 go without.
    const QString approximate = d < 10 && d != shown ? QStringLiteral("~") : QString();
    const QString blackout =
        project->blackoutPeriodsForTimedShoot().isEmpty()
            ? QString()
            : QStringLiteral("<br />(Blackout Periods Not Included in Shoot Duration Calculation)");
    return QStringLiteral("%1 %2%3<br />%4%5")
        .arg(title, approximate,
             GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimalAndConvertToDaysIfAppropriate(shown),
             parenthesis, blackout);
}

// The em line heights scale with each font: 1.4em at 34 pixels is 47.6 pixels, at 24 it is 33.6.
QString SettingsDetailViewController::getFormattedHTMLStringWithLargeLabel(const QString& largeLabel,
                                                                           const QString& smallLabel) const {
    const bool compact = verticalSizeClass() == Screen::SizeClass::Compact;
    return getSettingsHTMLString(compact ? 24 : 34, largeLabel, QStringLiteral("1.4em"), compact ? 8 : 17,
                                 smallLabel, QStringLiteral("1.4em"));
}

// Both labels go in as markup, so a break tag in them works, and a literal less-than sign or
// ampersand must arrive already escaped.
QString SettingsDetailViewController::getSettingsHTMLString(int largeFontSize, const QString& largeLabel,
                                                            const QString& largeLabelLH, int smallFontSize,
                                                            const QString& smallLabel,
                                                            const QString& smallLabelLH) {
    QString page = QStringLiteral("<html><head><meta name=\"viewport\" content=\"width=device-width, "
                                  "initial-scale=1.0, maximum-scale=1.0, "
                                  "user-scalable=no\"></head>");
    page +=
        QStringLiteral("<body style='padding:0 0.4em; margin:0; background-color: white; line-height: %1; "
                       "font-family:-apple-system; text-align:center; color:#000; font-size: %2px;'>")
            .arg(largeLabelLH)
            .arg(largeFontSize);
    // The labels are joined on after the arg calls, so text such as "%1" in them stays as it is.
    page += largeLabel + QStringLiteral("<br />");
    // An empty small label leaves out the span, but the break after the large label remains.
    if (!smallLabel.isEmpty())
        page += QStringLiteral("<span style='font-size: %1px; line-height:%2;'>")
                    .arg(smallFontSize)
                    .arg(smallLabelLH) +
                smallLabel + QStringLiteral("</span>");
    page += QStringLiteral("</body></html>");
    return page;
}
