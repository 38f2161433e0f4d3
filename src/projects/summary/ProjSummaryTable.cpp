/*
 * Supplies a fixed table of two rows and turns the choice of a row into a notification.
 * viewDidLoad styles the table view and makes the controller its data source and delegate, through
 * which the view asks for the row count, heights and cells. The row index alone ties a label,
 * picture and event together, with 0 for Play and 1 for Shoot, so cellForRowAtIndexPath and
 * didSelectRowAtIndexPath must change together.
 */
#include "projects/summary/ProjSummaryTable.h"

#include "core/widgets/GlobalFunctionsUI.h"
#include "core/widgets/ShrinkToFit.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Symbols.h"
#include "projects/summary/SummaryArtwork.h"

#include <QLabel>

namespace {
constexpr int kRowImageSide = 24;
constexpr int kTextSize = 17;
} // namespace

ProjSummaryTableCell::ProjSummaryTableCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : CustomTableCell(style, reuseIdentifier, parent) {
    // 17 points, shrinking only when the row is too narrow for it.
    for (ShrinkToFit* shrink : textLabel()->findChildren<ShrinkToFit*>(Qt::FindDirectChildrenOnly))
        delete shrink;
    textLabel()->setFont(Palette::font(kTextSize));
    // The shrinkers that were direct children of the label have been deleted above, so this one
    // does not compete with them over the font size.
    ShrinkToFit::install(textLabel(), kTextSize);
    displayDisclosureIndicator(Qt::white);
    setDefaultBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.5f));
    setBackgroundColorForSelectedState(QColor::fromRgbF(0, 0, 0, 0.6f));
    // Pressed, the row darkens over the card like a selected one, never the table's grey.
    setSelectedBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.6f));
    setInactiveTextColor(Qt::white);
    setTextHighlightColor(Qt::white);
}

void ProjSummaryTableCell::setTemplateImage(const QString& symbolName) {
    imageView()->setPixmap(Symbols::icon(symbolName, Qt::white, kRowImageSide).pixmap(kRowImageSide));
}

ProjSummaryTable::ProjSummaryTable(QWidget* parent) : TableViewController(TableView::Style::Grouped, parent) {
    setObjectName(QStringLiteral("shootPlayTable"));
    // The cells look their pictures up by name in setTemplateImage, so the symbols are registered
    // before the table can ask for a cell.
    SummaryArtwork::registerSymbols();
}

void ProjSummaryTable::viewDidLoad() {
    TableViewController::viewDidLoad();
    // The shared properties go first, so that the settings below have the last word wherever both
    // touch the same one.
    GlobalFunctions::standardTableProperties(this);
    // No bouncing or scrolling: both rows always fit.
    tableView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundColor(Qt::transparent);
    tableView()->setBackgroundColor(Qt::transparent);
    tableView()->setSeparatorColor(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f));
    tableView()->setRowHeight(ProjSummaryTableCell::cellHeight());
    // Play and Shoot are two actions, not a list to walk with the arrows.
    tableView()->setRowsAreTabStops(true);
    tableView()->setDataSource(this);
    tableView()->setDelegate(this);
}

int ProjSummaryTable::numberOfRowsInSection(TableView*, int) {
    return 2;
}

int ProjSummaryTable::heightForRowAtIndexPath(TableView*, const IndexPath&) {
    return ProjSummaryTableCell::cellHeight();
}

TableViewCell* ProjSummaryTable::cellForRowAtIndexPath(TableView* table, const IndexPath& indexPath) {
    auto* cell = dynamic_cast<ProjSummaryTableCell*>(table->dequeueReusableCell(CELL_IDENTIFIER));
    // The cast gives null both when nothing can be reused and when the cell is of another type;
    // either way a new one is made.
    if (cell == nullptr)
        cell = new ProjSummaryTableCell(TableViewCell::Style::Default, CELL_IDENTIFIER);
    // Everything that differs between the rows is set on each call, because a reused cell may have
    // shown the other row before.
    const bool play = indexPath.row == 0;
    cell->textLabel()->setText(play ? QStringLiteral("Play") : QStringLiteral("Shoot "));
    cell->setTemplateImage(play ? SummaryArtwork::PLAY_ROW : SummaryArtwork::SHOOT_ROW);
    cell->setObjectName(play ? QStringLiteral("playRow") : QStringLiteral("shootRow"));
    cell->setAccessibleName(play ? QStringLiteral("Play") : QStringLiteral("Shoot"));
    return cell;
}

void ProjSummaryTable::didSelectRowAtIndexPath(TableView*, const IndexPath& indexPath) {
    // The selection is left standing; the summary reloads the table when it appears again.
    const void* self = this;
    // The table's own address goes along as the object, so a listener can tell this table from
    // another that posts the same event. An index other than 0 or 1 posts nothing.
    if (indexPath.row == 0)
        NotificationCenter::defaultCenter().post(EVT_PLAY, self);
    else if (indexPath.row == 1)
        NotificationCenter::defaultCenter().post(EVT_SHOOT, self);
}
