/*
 * Shows the current project's blackout periods as table rows and lets the user add or delete them.
 * The class keeps no copy of the list: the row count, cell text, empty label and add limit all
 * read it from the project again, so a reload is enough to show a change. Adding opens a picker in
 * its own navigation controller with this table as its delegate, and isDismissing reloads when
 * that picker closes. Deleting writes the shortened list to the project and saves it before the
 * row leaves the view. After either change refreshUI brings the label and toolbar in line with the
 * new count.
 */
#include "capture/timer/BlackoutPeriodsTable.h"

#include "capture/timer/BlackoutPeriodPickerViewController.h"
#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/widgets/AlertViews.h"
#include "core/widgets/CustomTableCell.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/InfoButton.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Symbols.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

const QString kCellId = QStringLiteral("blackoutPeriodCell");

// The crescent of the rows (a template image, drawn in the cell's colour).
void registerMoon() {
    // This runs again for each newly built cell, so a name that is already registered returns
    // before any drawing is done.
    if (Symbols::exists(QStringLiteral("moon")))
        return;
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath full;
    // The full disc spans 6 to 42 on both axes of the 48 pixel image. The bite's centre lies about
    // 11.4 away, up and to the right, and its radius is 15, so it cuts through the disc's edge
    // there and leaves a crescent open to the upper right.
    full.addEllipse(QPointF(24, 24), 18, 18);
    QPainterPath bite;
    bite.addEllipse(QPointF(33, 17), 15, 15);
    p.fillPath(full.subtracted(bite), Qt::black);
    // Painting has to end before the image is handed on, since the painter still holds it until
    // then.
    p.end();
    Symbols::registerImage(QStringLiteral("moon"), image);
}

} // namespace

BlackoutPeriodsTable::BlackoutPeriodsTable(TableView::Style style, QWidget* parent)
    : TableViewController(style, parent) {
    setObjectName(QStringLiteral("BlackoutPeriodsTable"));
}

// Builds what lasts as long as the screen: info button, toolbar and empty label. The label's
// visibility is not decided here but in viewWillAppear, through refreshUI.
void BlackoutPeriodsTable::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle(QStringLiteral("Blackout Periods"));
    GlobalFunctions::standardTableProperties(this);
    auto* info = new InfoButton();
    connect(info, &QAbstractButton::clicked, this, [this] { showInfo(); });
    navigationItem()->setRightBarButtonItem(new BarButtonItem(info, this));
    makeToolbar();

    noBlackoutsLabel_ = new QLabel(QStringLiteral("No Blackout Periods"), this);
    noBlackoutsLabel_->setObjectName(QStringLiteral("noBlackoutPeriodsLabel"));
    noBlackoutsLabel_->setAttribute(Qt::WA_TranslucentBackground);
    // The label lies on top of the table, so mouse events must pass through it for the table to
    // receive them.
    noBlackoutsLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = noBlackoutsLabel_->font();
    font.setBold(true);
    font.setPixelSize(24);
    noBlackoutsLabel_->setFont(font);
    noBlackoutsLabel_->setAlignment(Qt::AlignCenter);
    noBlackoutsLabel_->setWordWrap(true);
    noBlackoutsLabel_->setStyleSheet(QStringLiteral("color: rgb(33, 39, 48);"));
    placeLabel();
}

// Centres the label near the top. With a label 280 wide in a view 400 wide, x is (400 - 280) / 2 =
// 60. The null check covers a resize that arrives before viewDidLoad has made the label, and raise
// keeps the table from covering it.
void BlackoutPeriodsTable::placeLabel() {
    if (noBlackoutsLabel_) {
        const int labelWidth = Metrics::fittedWidth(280, width());
        // As tall as its wrapped lines need on a narrow window.
        noBlackoutsLabel_->setGeometry((width() - labelWidth) / 2, 30, labelWidth,
                                       std::max(80, noBlackoutsLabel_->heightForWidth(labelWidth)));
        noBlackoutsLabel_->raise();
    }
}

void BlackoutPeriodsTable::resizeEvent(QResizeEvent* event) {
    TableViewController::resizeEvent(event);
    placeLabel();
}

void BlackoutPeriodsTable::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    Tracker::trackScreenView(QStringLiteral("Blackout Periods"));
    // The reload comes before refreshUI because the toolbar takes its row count from the table
    // view, while the label asks the project.
    tableView()->reloadData();
    refreshUI();
}

void BlackoutPeriodsTable::refreshUI() {
    setNoBlackoutsLabelVisibility();
    makeToolbar();
}

void BlackoutPeriodsTable::setNoBlackoutsLabelVisibility() {
    if (noBlackoutsLabel_)
        noBlackoutsLabel_->setVisible(getLocalBlackoutPeriods().isEmpty());
}

// Can be called any number of times: the add and space items are made on the first call and
// reused, and just the list of items is rebuilt. The edit button joins it while section 0 has
// rows.
void BlackoutPeriodsTable::makeToolbar() {
    if (!addItem_) {
        addItem_ = BarButtonItem::withSymbol(
            QStringLiteral("plus"), QStringLiteral("Add Blackout Period"),
            [this] { showAddBlackoutPeriodInterface(); }, this);
        addItem_->setObjectName(QStringLiteral("addBlackoutPeriod"));
        spaceItem_ = BarButtonItem::flexibleSpace(this);
    }
    QList<BarButtonItem*> items{addItem_, spaceItem_};
    if (tableView()->numberOfRowsInSection(0) > 0)
        items.append(editButtonItem());
    setToolbarItems(items, true);
}

void BlackoutPeriodsTable::showInfo() {
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("Blackout Periods"),
        QStringLiteral(
            "Blackout periods are dates or hours of the day when timed photo shoots will be paused. For "
            "instance, you might set a blackout period during nighttime hours when there is little or no "
            "light."));
}

// Without a current project the result is an empty list, so the screen shows its empty label. The
// list is returned by value; to change the stored periods, a caller has to set a list back on the
// project, as commitEditingStyle does.
QVariantList BlackoutPeriodsTable::getLocalBlackoutPeriods() const {
    Project* project = Model::sharedModel()->currentProject();
    return project ? project->blackoutPeriodsForTimedShoot() : QVariantList();
}

void BlackoutPeriodsTable::showAddBlackoutPeriodInterface() {
    // Refuses once the limit is reached or passed: with a limit of 10, a list of 9 still opens the
    // picker and a list of 10 gets the alert.
    if (getLocalBlackoutPeriods().size() > BlackoutPeriodPickerViewController::MAX_PERIODS - 1) {
        GlobalFunctions::sendUserAlertWithTitle(
            QStringLiteral("Limit Exceeded"),
            QStringLiteral(
                "Total number of blackout periods per project may not exceed %1. Please delete existing "
                "blackout periods before adding more.")
                .arg(BlackoutPeriodPickerViewController::MAX_PERIODS));
        return;
    }
    auto* picker = new BlackoutPeriodPickerViewController();
    picker->setDelegate(this);
    auto* nav = new PresentingNavControllerLightStatusBar(picker);
    nav->setToolbarHidden(false);
    GlobalFunctions::setStandardPropsForUINavigationBar(nav->navigationBar());
    GlobalFunctions::handleStandardPropsForToolBar(nav->toolbar());
    presentViewController(nav, true);
}

// The picker's route back to this table, by way of the delegate set in
// showAddBlackoutPeriodInterface. The table reloads first so that the toolbar sees the new row
// count.
void BlackoutPeriodsTable::isDismissing() {
    tableView()->reloadData();
    refreshUI();
}

int BlackoutPeriodsTable::numberOfRowsInSection(TableView*, int) {
    return int(getLocalBlackoutPeriods().size());
}

TableViewCell* BlackoutPeriodsTable::cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    // With no cell to reuse the cast gives null and a new one is built. The moon and the settings
    // style are the same for all rows, so they are set once here, while the text is set on each
    // call.
    auto* cell = qobject_cast<CustomTableCell*>(tableView->dequeueReusableCell(kCellId));
    if (!cell) {
        registerMoon();
        cell = new CustomTableCell(TableViewCell::Style::Subtitle, kCellId);
        cell->imageView()->setPixmap(
            QPixmap::fromImage(Symbols::image(QStringLiteral("moon"), Qt::white, 22)));
        CustomTableCell::styleCellForSettingsTable(cell);
    }
    // value() returns an empty QVariant for an index outside the list, so a row that no longer
    // exists gives an empty map instead of an invalid access.
    const QVariantMap period = getLocalBlackoutPeriods().value(indexPath.row).toMap();
    // Anything whose type is not time of day is labelled "Date".
    const bool timeOfDay = period.value(QStringLiteral("type")).toString() ==
                           BlackoutPeriodPickerViewController::TYPE_TIME_OF_DAY;
    cell->textLabel()->setText(QStringLiteral("%1: %2").arg(
        timeOfDay ? QStringLiteral("Time of Day") : QStringLiteral("Date"),
        BlackoutPeriodPickerViewController::getBlackoutPeriodDisplayTextForDictionary(period)));
    cell->setYellowHighlightDisabled(true);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    return cell;
}

void BlackoutPeriodsTable::commitEditingStyle(TableView* tableView, TableViewEditingStyle style,
                                              const IndexPath& indexPath) {
    if (style != TableViewEditingStyle::Delete)
        return;
    Project* project = Model::sharedModel()->currentProject();
    if (!project)
        return;
    QVariantList periods = project->blackoutPeriodsForTimedShoot();
    // The list is read afresh, so the index is checked against its present size before removeAt,
    // which needs a valid position.
    if (indexPath.row < 0 || indexPath.row >= periods.size())
        return;
    periods.removeAt(indexPath.row);
    // The project must hold the shorter list before deleteRows, because numberOfRowsInSection
    // counts from the project. Deleting row 1 of 3 means the table already gets 2 when it asks
    // again.
    project->setBlackoutPeriodsForTimedShoot(periods);
    project->saveDataChanges();
    tableView->deleteRows({indexPath});
    refreshUI();
    // refreshUI has just dropped the edit button from the empty table's toolbar, so editing is
    // ended here; otherwise the user would be left in edit mode without that button.
    if (periods.isEmpty() && isEditing())
        setEditing(false, true);
}
