/*
 * Draws the timer settings rows and turns a tap into a notification or an in-place change. Cell
 * contents come from the shared settings decorators, which get the current project on each draw,
 * so a reload shows any changed value. For the rows with their own screen the table stores the row
 * and posts; the listener then reads it back through selectedRow. The remaining row flips a flag
 * on the project directly.
 */
#include "capture/timersettings/CameraTimerSettings.h"

#include "capture/engine/CaptureDevicePhotoResolutionDisplayHelper.h"
#include "capture/engine/DynamicZoomPair.h"
#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/settings/SettingsRowDecorators.h"
#include "core/widgets/CustomTableCell.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"

#include <QLabel>

namespace {
const QString kCellId = QStringLiteral("CameraTimerSettingsCell");
constexpr int kProjectSettingsCategory = 6;
// Must stay equal to the row for which CameraTimerPicker opens the zoom editor.
constexpr int kDynamicZoomRow = 3;

} // namespace

CameraTimerSettings::CameraTimerSettings(TableView::Style style, QWidget* parent)
    : TableViewController(style, parent) {
    setObjectName(QStringLiteral("CameraTimerSettings"));
    setTitle(QStringLiteral("Timer Settings"));
    CustomTableCell::styleTableForSettingsTable(tableView());
}

void CameraTimerSettings::viewDidLoad() {
    TableViewController::viewDidLoad();
    GlobalFunctions::standardTableProperties(this);
    // Comes after standardTableProperties, which works on the same table, so that the settings
    // style is applied last.
    CustomTableCell::styleTableForSettingsTable(tableView());
}

void CameraTimerSettings::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // While another screen is presented over this one, the appearance is not counted as a view.
    if (!presentedViewController())
        Tracker::trackScreenView(QStringLiteral("Timer Settings"));
}

int CameraTimerSettings::numberOfRowsInSection(TableView*, int) {
    return SettingsRowDecorators::numberOfRowsInTimerSettingsSection();
}

TableViewCell* CameraTimerSettings::cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    auto* cell = qobject_cast<CustomTableCell*>(tableView->dequeueReusableCell(kCellId));
    if (!cell)
        cell = new CustomTableCell(TableViewCell::Style::Value1, kCellId);
    // A reused cell may still carry another row's content, so it is cleared before decorating. The
    // zoom summary is added after the general decoration of its row, and the styling comes last.
    SettingsRowDecorators::resetCellForReuse(cell);
    SettingsRowDecorators::decorateSection_CameraTimer_WithCell(cell, indexPath.row,
                                                                Model::sharedModel()->currentProject());
    if (indexPath.row == kDynamicZoomRow)
        SettingsRowDecorators::showDynamicZoomSummary(cell, Model::sharedModel()->currentProject());
    CustomTableCell::styleCellForSettingsTable(cell);
    return cell;
}

void CameraTimerSettings::didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    tableView->deselectRow(indexPath, true);
    // Stored before posting, because the observer reads selectedRow() to choose the screen.
    selectedRow_ = indexPath.row;
    if (indexPath.row > 4) {
        toggleDarkeScreen();
        return;
    }
    NotificationCenter::defaultCenter().post(EVT_ROW_WAS_SELECTED, this);
}

// Changes the flag in the project without saving it; the timer sheet saves when it is closed or
// the timer is started. Without a project the tap has no effect.
void CameraTimerSettings::toggleDarkeScreen() {
    Project* project = Model::sharedModel()->currentProject();
    if (!project)
        return;
    project->setDarkenScreenForTimer(!project->darkenScreenForTimer());
    tableView()->reloadData();
    // Reads the flag after the flip, so switching it on is tracked and switching it off is not.
    if (project->darkenScreenForTimer())
        Tracker::trackEventWithCategory(kProjectSettingsCategory,
                                        QStringLiteral("Choose Battery Save for Project"));
}
