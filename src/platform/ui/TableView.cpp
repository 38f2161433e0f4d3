/*
 * Shows a scrolling list of sections and rows, asking a data source for the contents and a
 * delegate for heights, views and reactions. A reload measures every section and row into
 * sections_, and layoutVisible() then makes cells just for the rows in view, taking them from and
 * returning them to pools keyed by reuse identifier. Scrolling, resizing and reloading all end in
 * that one layout step. Cells pass their mouse events to the table, which treats them as one
 * gesture at a time: a tap, a swipe or a reordering drag. Selection, keyboard focus and open swipe
 * actions are kept by index path, since a cell may show another row later.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/EscapeLayer.h"
#include "platform/ui/Keyboard.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int kPlainHeaderHeight = 28;
constexpr int kGroupedGap = 17;
constexpr int kGroupedFirstGap = 35;
constexpr int kSwipeButtonMinWidth = 74;
// A press may wander up to 10 pixels in either direction and still count as a tap; cellMoved()
// compares with "greater than", so the 11th pixel ends it.
constexpr int kGestureSlop = 10;
// What a row's press does now: "select", "delete" (its delete circle's) or nothing.
const char* const kRowPress = "fdRowPress";

QColor plainHeaderBackground() {
    return {247, 247, 247};
}

// Whether a row that is a choice on or off is on; nothing for a row that is no such choice.
std::optional<bool> checkMarkOf(const TableViewCell* cell) {
    // The cell's own check state goes first, because it can also say "off"; the checkmark
    // accessory can only say "on", and its absence says nothing.
    if (cell->checkState())
        return cell->checkState();
    if (cell->accessoryType() == TableViewCell::Accessory::Checkmark)
        return true;
    return std::nullopt;
}

} // namespace

// --- defaults of the data source and the delegate ---------------------------------------------

int TableViewDataSource::numberOfSectionsInTableView(TableView*) {
    return 1;
}
QString TableViewDataSource::titleForHeaderInSection(TableView*, int) {
    return {};
}
QString TableViewDataSource::titleForFooterInSection(TableView*, int) {
    return {};
}
bool TableViewDataSource::canEditRowAtIndexPath(TableView*, const IndexPath&) {
    return false;
}
void TableViewDataSource::commitEditingStyle(TableView*, TableViewEditingStyle, const IndexPath&) {}
// An empty identifier means the row cannot be recognised after a reload: rowNow() then finds
// nothing, and placeAfterReload() falls back on the row's old position.
QString TableViewDataSource::identifierForRowAtIndexPath(TableView*, const IndexPath&) {
    return {};
}
bool TableViewDataSource::canMoveRowAtIndexPath(TableView*, const IndexPath&) {
    return false;
}
void TableViewDataSource::moveRowAtIndexPath(TableView*, const IndexPath&, const IndexPath&) {}
QString TableViewDataSource::accessibilityLabelForRowAtIndexPath(TableView*, const IndexPath&) {
    return {};
}

// A negative height, here and for headers and footers below, leaves the choice to rebuildLayout():
// rowHeight_ for a row, a height worked out from the title for the others. Zero is a real answer,
// and a header or footer of height 0 gets no widget.
int TableViewDelegate::heightForRowAtIndexPath(TableView*, const IndexPath&) {
    return -1;
}
int TableViewDelegate::heightForHeaderInSection(TableView*, int) {
    return -1;
}
int TableViewDelegate::heightForFooterInSection(TableView*, int) {
    return -1;
}
QWidget* TableViewDelegate::viewForHeaderInSection(TableView*, int) {
    return nullptr;
}
QWidget* TableViewDelegate::viewForFooterInSection(TableView*, int) {
    return nullptr;
}
void TableViewDelegate::willDisplayCell(TableView*, TableViewCell*, const IndexPath&) {}
bool TableViewDelegate::shouldHighlightRowAtIndexPath(TableView*, const IndexPath&) {
    return true;
}
void TableViewDelegate::didSelectRowAtIndexPath(TableView*, const IndexPath&) {}
void TableViewDelegate::didDeselectRowAtIndexPath(TableView*, const IndexPath&) {}
void TableViewDelegate::accessoryButtonTappedForRowWithIndexPath(TableView*, const IndexPath&) {}
// This alone makes no row deletable: canEditRowAtIndexPath() must also agree, and its default is
// false.
TableViewEditingStyle TableViewDelegate::editingStyleForRowAtIndexPath(TableView*, const IndexPath&) {
    return TableViewEditingStyle::Delete;
}
QString TableViewDelegate::titleForDeleteConfirmationButtonForRowAtIndexPath(TableView*, const IndexPath&) {
    return QStringLiteral("Delete");
}
QList<SwipeAction> TableViewDelegate::trailingSwipeActionsForRowAtIndexPath(TableView*, const IndexPath&) {
    return {};
}
IndexPath TableViewDelegate::targetIndexPathForMoveFromRowAtIndexPath(TableView*, const IndexPath&,
                                                                      const IndexPath& proposed) {
    return proposed;
}

// --- the table ----------------------------------------------------------------------------------

TableView::TableView(Style style, QWidget* parent)
    : QAbstractScrollArea(parent), style_(style), separatorColor_(Palette::separator()) {
    setObjectName(QStringLiteral("tableView"));
    // The rows take the focus (the list is one Tab stop, its current row); the scroll area
    // itself would be a stop that says nothing.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAutoFillBackground(true);
    setBackgroundColor(style == Style::Grouped ? Palette::groupedBackground() : Palette::cellBackground());
    // A child of the viewport, like the cells, so it shares their coordinates; layoutVisible()
    // raises it last to keep it above them.
    dropIndicator_ = new QWidget(viewport());
    dropIndicator_->setObjectName(QStringLiteral("dropIndicator"));
    dropIndicator_->setAutoFillBackground(true);
    QPalette pal = dropIndicator_->palette();
    pal.setColor(QPalette::Window, Palette::systemBlue());
    dropIndicator_->setPalette(pal);
    dropIndicator_->hide();
    // Only the rows on screen have cells; assistive technology still hears of every row.
    Accessibility::List list;
    // Counts from sections_ directly and not through numberOfSections(), so a question from
    // assistive technology does not start a reload; before the first layout the answer is 0.
    list.rowCount = [this] {
        int rows = 0;
        for (const Section& sec : sections_)
            rows += int(sec.rowHeights.size());
        return rows;
    };
    list.rowWidget = [this](int row) -> QWidget* { return visible_.value(indexPathForRow(row)); };
    list.rowName = [this](int row) { return nameOfRow(row); };
    list.rowCheckMark = [this](int row) { return checkMarkOfRow(row); };
    list.showRow = [this](int row) { scrollToRow(indexPathForRow(row), ScrollPosition::None, false); };
    list.rowKey = [this](int row) { return rowIdentifier(indexPathForRow(row)); };
    Accessibility::makeList(viewport(), std::move(list));
}

TableView::~TableView() = default;

// The name comes from the first source that has one: the data source's label, the cell on screen,
// the cell read out of view, and last the row's number. That number runs through all sections and
// starts at 1, so row 0 is "Row 1".
QString TableView::nameOfRow(int row) {
    const IndexPath ip = indexPathForRow(row);
    if (!ip.isValid())
        return {};
    const QString label =
        dataSource_ ? dataSource_->accessibilityLabelForRowAtIndexPath(this, ip) : QString();
    if (!label.isEmpty())
        return label;
    if (TableViewCell* shown = visible_.value(ip))
        return Accessibility::nameOf(shown);
    const QString name = readOffscreenRow(ip).name;
    return name.isEmpty() ? QStringLiteral("Row %1").arg(row + 1) : name;
}

std::optional<bool> TableView::checkMarkOfRow(int row) {
    const IndexPath ip = indexPathForRow(row);
    if (!ip.isValid())
        return std::nullopt;
    if (TableViewCell* shown = visible_.value(ip))
        return checkMarkOf(shown);
    return readOffscreenRow(ip).checkMark;
}

// The answer is kept in offscreenRows_, so a screen reader walking a long list does not have a
// cell built at each question. The entry goes when the row comes on screen or the table reloads;
// until then a change in the data does not show here.
TableView::OffscreenRow TableView::readOffscreenRow(const IndexPath& ip) {
    if (auto it = offscreenRows_.constFind(ip); it != offscreenRows_.constEnd())
        return *it;
    // A row out of view is read as it would be on screen: its cell is made to read its title and
    // check mark, then goes back to the pool.
    OffscreenRow read;
    if (dataSource_ && !readingOffscreenRow_) {
        // Making a cell can lead the data source back here through the accessibility callbacks;
        // the flag stops a second cell from being requested inside the first request.
        readingOffscreenRow_ = true;
        if (TableViewCell* cell = dataSource_->cellForRowAtIndexPath(this, ip)) {
            // The data source may return a cell that still lies in a pool. Without this, recycle()
            // below would add it a second time and two rows could later share it.
            for (auto& pool : reusePool_)
                pool.removeAll(cell);
            if (cell->parentWidget() != viewport())
                cell->setParent(viewport());
            read.name = Accessibility::nameOf(cell);
            read.checkMark = checkMarkOf(cell);
            // A cell that is showing a row must stay where it is; recycling it would hide a row in
            // view.
            if (!visible_.values().contains(cell))
                recycle(cell);
        }
        readingOffscreenRow_ = false;
    }
    offscreenRows_.insert(ip, read);
    return read;
}

// Turns a number counted through all sections into a section and row by taking off each section's
// rows in turn. With sections of 3 and 2 rows, 4 becomes 4 - 3 = 1, so section 1, row 1; 5 runs
// past the end and gives an invalid path.
IndexPath TableView::indexPathForRow(int row) const {
    for (int s = 0; s < int(sections_.size()); ++s) {
        const int rows = int(sections_[s].rowHeights.size());
        if (row < rows)
            return IndexPath(s, row);
        row -= rows;
    }
    return {};
}

void TableView::setDataSource(TableViewDataSource* dataSource) {
    dataSource_ = dataSource;
    // A hidden table only marks itself stale. The reload then happens at the viewport's next show
    // or resize event, or when a caller first asks for a count or a rectangle.
    laidOut_ = false;
    if (isVisible())
        reloadData();
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    delegate_ = delegate;
    laidOut_ = false;
    if (isVisible())
        reloadData();
}

void TableView::setBackgroundColor(const QColor& color) {
    // A scroll area's viewport paints with the Base role.
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, color);
    pal.setColor(QPalette::Base, color);
    viewport()->setPalette(pal);
}

void TableView::setRowHeight(int height) {
    rowHeight_ = qMax(1, height);
    if (laidOut_)
        reloadData();
}

void TableView::setSeparatorColor(const QColor& color) {
    separatorColor_ = color;
    for (auto* cell : visible_)
        cell->update();
    viewport()->update();
}

void TableView::setSeparatorStyle(SeparatorStyle style) {
    separatorStyle_ = style;
    for (auto* cell : visible_)
        cell->update();
    viewport()->update();
}

void TableView::setTableHeaderView(QWidget* view) {
    replaceEdgeView(headerView_, view);
}

void TableView::setTableFooterView(QWidget* view) {
    replaceEdgeView(footerView_, view);
}

// The table owns its edge views: the one replaced is deleted later, and null just clears the
// place. Passing the view already held keeps it. The height of either view is part of the content,
// hence the full reload.
void TableView::replaceEdgeView(QPointer<QWidget>& slot, QWidget* view) {
    if (slot && slot != view)
        slot->deleteLater();
    slot = view;
    if (view) {
        view->setParent(viewport());
        view->show();
    }
    if (laidOut_)
        reloadData();
}

// A const question that may still do the first layout, so callers get a true count before the
// table has been shown.
int TableView::numberOfSections() const {
    if (!laidOut_)
        const_cast<TableView*>(this)->reloadData();
    return int(sections_.size());
}

int TableView::numberOfRowsInSection(int section) const {
    if (!laidOut_)
        const_cast<TableView*>(this)->reloadData();
    if (section < 0 || section >= int(sections_.size()))
        return 0;
    return int(sections_[section].rowHeights.size());
}

// The order of steps matters throughout: rows are noted by place, cells go to the pool, the layout
// is measured again, and only then are cells made and the focus given back. Selection is dropped
// without telling the delegate.
void TableView::reloadData() {
    if (gesture_ == Gesture::Drag)
        finishDrag(false);
    gesture_ = Gesture::None;
    hideSwipeActions();
    // The row with the keyboard focus keeps it: the table holds it while the cells go back to the
    // pool, so that it never passes to the next control of the window.
    IndexPath focusedRow;
    QString focusedIdentifier;
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it) {
        if (it.value()->hasFocus()) {
            focusedRow = it.key();
            focusedIdentifier = rowIdentifier(focusedRow);
            // setFocus() works in spite of the NoFocus policy, which only rules out Tab and
            // clicks. With the focus here, recycle() finds no focused cell and hides this one
            // without side effects.
            setFocus(Qt::OtherFocusReason);
        }
    }
    const int reloadsBefore = reloads_;
    // Cells go back to the pool (or are deleted later): a cell may be the one whose click led here.
    for (auto* cell : std::as_const(visible_))
        recycle(cell);
    // Asked for after the recycling, because recycle() reports each leaving cell to keyboardRow_.
    const std::optional<IndexPath> keyboardRow = keyboardRow_.place();
    const QString keyboardIdentifier = keyboardRow ? rowIdentifier(*keyboardRow) : QString();
    // This is the other focus case: recycle() had already given the table the focus because its
    // row scrolled out of view. That row is carried over the reload too, but without scrolling to
    // it.
    const IndexPath heldRow = hasFocus() ? std::exchange(focusHeldFor_, {}) : IndexPath();
    const QString heldIdentifier = heldRow.isValid() ? rowIdentifier(heldRow) : QString();
    // Not cleared sooner, since recycle() looks up each cell's row in this map.
    visible_.clear();
    for (auto* w : std::as_const(headers_))
        w->deleteLater();
    for (auto* w : std::as_const(footers_))
        w->deleteLater();
    headers_.clear();
    footers_.clear();
    selected_.clear();
    offscreenRows_.clear();
    // Set before the data source is questioned: if it asks the table for a count while answering,
    // numberOfSections() would otherwise start another reload inside this one.
    laidOut_ = true;
    // Anyone who kept an index path with the old count now learns from rowNow() that the path may
    // be out of date.
    ++reloads_;
    rebuildLayout();
    if (keyboardRow) {
        const IndexPath row = placeAfterReload(*keyboardRow, keyboardIdentifier, reloadsBefore);
        keyboardRow_.setPlace(row.isValid() ? std::optional(row) : std::nullopt);
    }
    if (heldRow.isValid())
        focusHeldFor_ = placeAfterReload(heldRow, heldIdentifier, reloadsBefore);
    // The range is set before the rows are placed, as a shorter table pulls the scroll value back.
    // When 2000 pixels shrink to 500 in a 400 pixel viewport, the value can be 100 at most, and
    // layoutVisible() must start from that.
    updateScrollBar();
    layoutVisible();
    viewport()->update();
    if (focusedRow.isValid())
        restoreFocus(placeAfterReload(focusedRow, focusedIdentifier, reloadsBefore));
}

// Without a match by identifier, the old place is clamped to what exists. Section 1, row 5 becomes
// row 2 if the section now has 3 rows; if that section is now empty, the result is invalid and no
// other section is tried.
IndexPath TableView::placeAfterReload(const IndexPath& before, const QString& identifier, int reloads) const {
    // A row that went leaves its place to the row now there, or the last one.
    IndexPath row = rowNow(before, identifier, reloads);
    if (!row.isValid() && numberOfSections() > 0) {
        const int section = qBound(0, before.section, numberOfSections() - 1);
        const int rows = numberOfRowsInSection(section);
        if (rows > 0)
            row = {section, qBound(0, before.row, rows - 1)};
    }
    return row;
}

// The scroll comes first because a row out of view has no cell to take the focus.
void TableView::restoreFocus(const IndexPath& row) {
    if (!row.isValid())
        return;
    scrollToRow(row, ScrollPosition::None, false);
    if (TableViewCell* cell = cellForRowAtIndexPath(row))
        cell->setFocus(Qt::OtherFocusReason);
}

// This and the three calls below ignore which rows they are given and reload the whole table. The
// data source must therefore hold the new contents before the call, and the selection is lost.
void TableView::insertRows(const QList<IndexPath>&) {
    reloadData();
}
void TableView::deleteRows(const QList<IndexPath>&) {
    reloadData();
}
void TableView::reloadRows(const QList<IndexPath>&) {
    reloadData();
}
void TableView::reloadSections(const QList<int>&) {
    reloadData();
}

// The 6 pixels under a grouped title are the bottom margin makeHeaderFooter() gives its label, so
// the two must change together. A plain section without a title gets 0 and so no header; a grouped
// one still gets its gap.
int TableView::autoHeaderHeight(int section, const QString& title) const {
    if (style_ == Style::Plain)
        return title.isEmpty() ? 0 : kPlainHeaderHeight;
    const int gap = section == 0 ? kGroupedFirstGap : kGroupedGap;
    if (title.isEmpty())
        return gap;
    return gap + QFontMetrics(Palette::font(13)).height() + 6;
}

// A grouped footer is as tall as its wrapped text. At a viewport width of 320 the text has 320 -
// 32 = 288 pixels, the 32 being the label's side margins; a text 30 pixels high gives 8 + 30 + 17
// = 55. The minimum of 50 keeps the wrapping width usable in a very narrow viewport.
int TableView::autoFooterHeight(int, const QString& title) const {
    if (style_ == Style::Plain)
        return title.isEmpty() ? 0 : kPlainHeaderHeight;
    if (title.isEmpty())
        return kGroupedGap;
    const int w = qMax(50, viewport()->width() - 32);
    const QRect r =
        QFontMetrics(Palette::font(13)).boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, title);
    return 8 + r.height() + kGroupedGap;
}

// Positions are stored in content coordinates, which do not change with scrolling. A section's top
// counts from the start of the content, but rowTops count from the section's first row: heights
// 44, 44 and 60 give tops 0, 44 and 88 and a rowsHeight of 148. The tops thus never decrease,
// which the binary searches elsewhere depend on.
void TableView::rebuildLayout() {
    sections_.clear();
    // Remembered so that viewportEvent() can tell a change of width, which alters the wrapped
    // footers, from a change of height, which does not need this work.
    layoutWidth_ = viewport()->width();
    int y = 0;
    if (headerView_) {
        const int w = viewport()->width();
        y = headerView_->hasHeightForWidth() ? headerView_->heightForWidth(w)
                                             : headerView_->sizeHint().height();
    }
    if (dataSource_) {
        const int n = qMax(0, dataSource_->numberOfSectionsInTableView(this));
        sections_.reserve(n);
        for (int s = 0; s < n; ++s) {
            Section sec;
            sec.top = y;
            sec.headerTitle = dataSource_->titleForHeaderInSection(this, s);
            sec.footerTitle = dataSource_->titleForFooterInSection(this, s);
            const int hh = delegate_ ? delegate_->heightForHeaderInSection(this, s) : -1;
            const int fh = delegate_ ? delegate_->heightForFooterInSection(this, s) : -1;
            sec.headerHeight = hh >= 0 ? hh : autoHeaderHeight(s, sec.headerTitle);
            sec.footerHeight = fh >= 0 ? fh : autoFooterHeight(s, sec.footerTitle);
            const int rows = qMax(0, dataSource_->numberOfRowsInSection(this, s));
            sec.rowTops.resize(rows);
            sec.rowHeights.resize(rows);
            int ry = 0;
            for (int r = 0; r < rows; ++r) {
                // Asked for each row of the table at each rebuild, not just for those in view, so
                // a slow answer from the delegate is paid once per row.
                int h = delegate_ ? delegate_->heightForRowAtIndexPath(this, IndexPath(s, r)) : -1;
                if (h < 0)
                    h = rowHeight_;
                sec.rowTops[r] = ry;
                sec.rowHeights[r] = h;
                ry += h;
            }
            sec.rowsHeight = ry;
            y = sec.bottom();
            sections_.push_back(std::move(sec));
        }
    }
    if (footerView_) {
        const int w = viewport()->width();
        y += footerView_->hasHeightForWidth() ? footerView_->heightForWidth(w)
                                              : footerView_->sizeHint().height();
    }
    contentHeight_ = y;
}

void TableView::updateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // The largest value is the content that does not fit: 1000 pixels in a viewport of 400 scroll
    // from 0 to 600. Shorter content gives the range 0 to 0.
    bar->setRange(0, qMax(0, contentHeight_ - viewport()->height()));
    bar->setPageStep(viewport()->height());
}

int TableView::contentOffset() const {
    return verticalScrollBar()->value();
}

// Finds the last section that starts at or above the given content position. With tops 0, 200 and
// 500, position 250 gives section 1. A position above the first section, inside the table's header
// view, gives 0, and -1 means there are no sections. The result does not promise that the position
// lies on a row.
int TableView::sectionAt(int contentY) const {
    if (sections_.empty())
        return -1;
    auto it = std::upper_bound(sections_.begin(), sections_.end(), contentY,
                               [](int y, const Section& s) { return y < s.top; });
    if (it == sections_.begin())
        return 0;
    return int(std::distance(sections_.begin(), it)) - 1;
}

// Must run while the cell is still in visible_, because its row is looked up there. Removing the
// entry is left to the caller.
void TableView::recycle(TableViewCell* cell) {
    // The keyboard's row is kept by its place: the cell may come back showing another row.
    keyboardRow_.cellGoes(this, cell, visible_.key(cell));
    // Hidden with the focus, the cell would hand it to the next control of the window.
    if (cell->hasFocus()) {
        focusHeldFor_ = visible_.key(cell);
        setFocus(Qt::OtherFocusReason);
    }
    cell->hide();
    cell->setHighlighted(false, false);
    // With no identifier the cell could never be dequeued, so it is given up. Deletion waits for
    // the event loop, as the cell may be in the middle of handling the event that led here.
    if (cell->reuseIdentifier().isEmpty()) {
        cell->table_ = nullptr;
        cell->deleteLater();
    } else {
        reusePool_[cell->reuseIdentifier()].append(cell);
    }
}

// Takes the cell out of its pool, so it cannot be handed out twice, and lets it reset itself
// before the data source fills it. Null tells the data source to make a new cell.
TableViewCell* TableView::dequeueReusableCell(const QString& identifier) {
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->isEmpty())
        return nullptr;
    TableViewCell* cell = it->takeLast();
    cell->prepareForReuse();
    return cell;
}

bool TableView::canEdit(const IndexPath& indexPath) const {
    return dataSource_ && dataSource_->canEditRowAtIndexPath(const_cast<TableView*>(this), indexPath);
}

bool TableView::canMove(const IndexPath& indexPath) const {
    return dataSource_ && dataSource_->canMoveRowAtIndexPath(const_cast<TableView*>(this), indexPath);
}

QString TableView::rowIdentifier(const IndexPath& indexPath) const {
    return dataSource_ ? dataSource_->identifierForRowAtIndexPath(const_cast<TableView*>(this), indexPath)
                       : QString();
}

// Finds where a row noted earlier is now; reloads is the value of reloads_ at that time. If the
// count is unchanged, the path still holds. Otherwise the rows are searched in order for the
// identifier, which asks the data source about each one, and the first match wins. An invalid path
// means the row is gone or had no identifier.
IndexPath TableView::rowNow(const IndexPath& indexPath, const QString& identifier, int reloads) const {
    if (reloads == reloads_)
        return indexPath;
    if (identifier.isEmpty())
        return {};
    for (int section = 0; section < numberOfSections(); ++section)
        for (int row = 0; row < numberOfRowsInSection(section); ++row)
            if (rowIdentifier({section, row}) == identifier)
                return {section, row};
    return {};
}

void TableView::configureCell(TableViewCell* cell, const IndexPath& indexPath) {
    if (cell->parentWidget() != viewport())
        cell->setParent(viewport());
    cell->table_ = this;
    cell->setHighlighted(false, false);
    // A cell from the pool still carries its last row's state, so the selection is set from
    // selected_ for this row, whether on or off.
    cell->setSelected(selected_.contains(indexPath), false);
    const bool deletable =
        canEdit(indexPath) && (!delegate_ || delegate_->editingStyleForRowAtIndexPath(this, indexPath) ==
                                                 TableViewEditingStyle::Delete);
    // Both flags hold only in editing mode. A table without a delegate treats an editable row as
    // deletable.
    cell->showsDeleteControl_ = editing_ && deletable;
    cell->showsReorderControl_ = editing_ && canMove(indexPath);
    cell->setEditing(editing_, false);
    const Section& sec = sections_[indexPath.section];
    const bool last = indexPath.row == int(sec.rowHeights.size()) - 1;
    cell->fullWidthSeparator_ = style_ == Style::Grouped && last;
    cell->showsSeparator_ = true;
    // Last, since it reads the delete and reorder flags set above.
    makeRowControl(cell, indexPath);
}

void TableView::makeRowControl(TableViewCell* cell, const IndexPath& indexPath) {
    // Rows are list items named by their texts; the list is one Tab stop, arrows move in it.
    Keyboard::setRovingGroup(cell, rowsAreTabStops_ ? nullptr : this);
    if (!rowsAreTabStops_)
        keyboardRow_.cellShows(this, cell, indexPath);
    const Accessibility::Control* existing = Accessibility::control(cell);
    // A cell that was already given another role keeps it, along with its own way of being
    // pressed.
    if (existing && existing->role != Accessibility::Role::ListItem)
        return;
    const bool selectable = allowsSelection_ && (!editing_ || allowsSelectionDuringEditing_);
    // In editing mode a row that cannot be chosen is pressed as its delete circle is: its "Delete"
    // shows, taking the focus.
    const bool deletes = !selectable && editing_ && cell->showsDeleteControl_;
    const QString press = selectable ? QStringLiteral("select")
                          : deletes  ? QStringLiteral("delete")
                                     : QString();
    // The callbacks below are stored with the cell's control and may be called later, so they hold
    // a pointer that turns null when the cell is deleted.
    QPointer<TableViewCell> guard(cell);
    // A row that moves in editing mode moves by assistive technology as by Alt+Up / Alt+Down.
    QList<Accessibility::Control::Action> moves;
    if (cell->showsReorderControl_) {
        // Moves stay within the section, so its first row offers no "Move Up" and its last no
        // "Move Down"; a section of one row offers neither.
        if (indexPath.row > 0)
            moves.append({QStringLiteral("Move Up"), [this, guard] { moveRow(guard, -1); }});
        if (indexPath.row + 1 < numberOfRowsInSection(indexPath.section))
            moves.append({QStringLiteral("Move Down"), [this, guard] { moveRow(guard, 1); }});
    }
    auto namesOf = [](const QList<Accessibility::Control::Action>& actions) {
        QStringList names;
        for (const Accessibility::Control::Action& action : actions)
            names << action.name;
        return names;
    };
    // This runs each time a cell is shown, so the control is rebuilt only if something differs.
    // Functions cannot be compared; the kind of press, kept as a property, and the names of the
    // moves stand in for them.
    if (existing && cell->property(kRowPress).toString() == press &&
        namesOf(existing->actions) == namesOf(moves))
        return;
    cell->setProperty(kRowPress, press);
    Accessibility::Control row;
    row.role = Accessibility::Role::ListItem;
    row.actions = moves;
    // A row with a check mark reads as chosen, as a selected row does: that mark is its state.
    row.checked = [guard] {
        return guard &&
               (guard->isSelected() || guard->accessoryType() == TableViewCell::Accessory::Checkmark);
    };
    row.checkMark = [guard]() -> std::optional<bool> { return guard ? checkMarkOf(guard) : std::nullopt; };
    if (selectable) {
        row.press = [this, guard] {
            if (!guard)
                return;
            // The row is looked up at the moment of the press, because the cell may have been
            // reused for another row since this was set.
            const IndexPath ip = indexPathForCell(guard);
            if (ip.isValid())
                userTappedRow(ip);
        };
    }
    if (deletes) {
        row.press = [guard] {
            if (guard && guard->deleteControl_)
                Accessibility::press(guard->deleteControl_);
        };
    }
    Accessibility::makeControl(cell, std::move(row));
    // A row with nothing to press can take the focus by a click but is no Tab stop. When the cell
    // is reused for a row that can be pressed, it needs the Tab policy back.
    if (!selectable && !deletes)
        cell->setFocusPolicy(Qt::ClickFocus);
    else if (!(cell->focusPolicy() & Qt::TabFocus))
        cell->setFocusPolicy(Qt::StrongFocus);
}

// Moves the focus by delta rows, stepping over empty sections. With sections of 2, 0 and 3 rows,
// one step down from section 0, row 1 passes section 1 and lands on section 2, row 0. A delta that
// reaches past the end stops at the last row it could reach. False means the focus was not moved.
bool TableView::moveKeyboardFocus(TableViewCell* cell, int delta) {
    IndexPath ip = indexPathForCell(cell);
    if (!ip.isValid() || delta == 0)
        return false;
    const int step = delta > 0 ? 1 : -1;
    IndexPath target = ip;
    for (int moved = 0; moved != delta;) {
        IndexPath next{target.section, target.row + step};
        while (next.section >= 0 && next.section < numberOfSections() &&
               (next.row < 0 || next.row >= numberOfRowsInSection(next.section))) {
            next.section += step;
            // Going up, a section is entered at its last row; an empty one gives row -1, which
            // keeps the loop going. The bounds are checked again as the section may just have
            // passed the first.
            next.row = step > 0 ? 0
                                : (next.section >= 0 && next.section < numberOfSections()
                                       ? numberOfRowsInSection(next.section) - 1
                                       : -1);
        }
        if (next.section < 0 || next.section >= numberOfSections())
            break;
        target = next;
        moved += step;
    }
    if (target == ip)
        return false;
    // A target out of view gets its cell only through this scroll.
    scrollToRow(target, ScrollPosition::None, false);
    if (TableViewCell* next = cellForRowAtIndexPath(target)) {
        next->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// The keyboard's and assistive technology's form of a drag: one place up or down, inside the
// section, and only in editing mode. Anything else returns false and leaves the data alone.
bool TableView::moveRow(TableViewCell* cell, int delta) {
    if (!editing_ || cell == nullptr || dataSource_ == nullptr || (delta != 1 && delta != -1))
        return false;
    const IndexPath from = indexPathForCell(cell);
    if (!from.isValid() || !cell->showsReorderControl_ || !canMove(from))
        return false;
    const IndexPath to(from.section, from.row + delta);
    if (to.row < 0 || to.row >= numberOfRowsInSection(from.section))
        return false;
    dataSource_->moveRowAtIndexPath(this, from, to);
    reloadData();
    scrollToRow(to, ScrollPosition::None, false);
    // The cell is looked up afresh: after the reload, the one passed in may show another row or be
    // back in the pool.
    if (TableViewCell* moved = cellForRowAtIndexPath(to))
        moved->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget* TableView::makeHeaderFooter(int section, bool header) {
    QWidget* custom = nullptr;
    if (delegate_)
        custom = header ? delegate_->viewForHeaderInSection(this, section)
                        : delegate_->viewForFooterInSection(this, section);
    if (custom) {
        // The table takes the delegate's view over: it is deleted once its section leaves the
        // screen or the table reloads, and the delegate is asked again later. The delegate should
        // therefore hand over a new view each time.
        custom->setParent(viewport());
        custom->show();
        return custom;
    }
    const Section& sec = sections_[section];
    const QString title = header ? sec.headerTitle : sec.footerTitle;
    // No title and no view means no widget; the height reserved for it stays as an empty gap.
    if (title.isEmpty())
        return nullptr;
    auto* box = new QWidget(viewport());
    box->setObjectName(header ? QStringLiteral("sectionHeader") : QStringLiteral("sectionFooter"));
    auto* label = new QLabel(box);
    label->setObjectName(header ? QStringLiteral("sectionHeaderLabel")
                                : QStringLiteral("sectionFooterLabel"));
    // Titles are shown letter by letter; text such as <b> would otherwise be taken for markup.
    label->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(label);
    QPalette pal = label->palette();
    if (style_ == Style::Plain) {
        // Plain headers float over the rows, so they need a background of their own or the rows
        // would show through.
        box->setAutoFillBackground(true);
        QPalette bp = box->palette();
        bp.setColor(QPalette::Window, plainHeaderBackground());
        box->setPalette(bp);
        layout->setContentsMargins(16, 0, 16, 0);
        label->setText(title);
        label->setFont(Palette::font(15, header ? QFont::DemiBold : QFont::Normal));
        pal.setColor(QPalette::WindowText, header ? Palette::label() : Palette::secondaryLabel());
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else if (header) {
        layout->setContentsMargins(16, 0, 16, 6);
        label->setText(title.toUpper());
        label->setFont(Palette::font(13));
        pal.setColor(QPalette::WindowText, Palette::secondaryLabel());
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    } else {
        layout->setContentsMargins(16, 8, 16, 0);
        label->setText(title);
        label->setWordWrap(true);
        label->setFont(Palette::font(13));
        pal.setColor(QPalette::WindowText, Palette::secondaryLabel());
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    label->setPalette(pal);
    box->show();
    return box;
}

// Brings cells, headers and footers in line with the scroll position: it works out what is needed,
// returns what is not, makes what is missing and then places everything. It keeps what is already
// right, so it can be called at any time after the first reload and does nothing before it.
void TableView::layoutVisible() {
    if (!laidOut_)
        return;
    const int offset = contentOffset();
    const int vh = viewport()->height();
    const int w = viewport()->width();
    if (headerView_) {
        const int hh = sections_.empty() ? contentHeight_ : sections_.front().top;
        headerView_->setGeometry(0, -offset, w, hh);
    }
    if (footerView_) {
        const int fh = footerView_->hasHeightForWidth() ? footerView_->heightForWidth(w)
                                                        : footerView_->sizeHint().height();
        footerView_->setGeometry(0, contentHeight_ - fh - offset, w, fh);
    }

    QList<IndexPath> needed;
    QList<int> neededHeaders;
    QList<int> neededFooters;
    const int first = qMax(0, sectionAt(offset));
    for (int s = first; s < int(sections_.size()) && sections_[s].top < offset + vh; ++s) {
        const Section& sec = sections_[s];
        if (sec.bottom() <= offset)
            continue;
        // A plain header is wanted as long as part of its section shows, since it floats at the
        // top; a grouped one only until it has scrolled out itself.
        if (sec.headerHeight > 0 && (style_ == Style::Plain || sec.rowsTop() > offset))
            neededHeaders.append(s);
        if (sec.footerHeight > 0 && sec.rowsTop() + sec.rowsHeight < offset + vh && sec.bottom() > offset)
            neededFooters.append(s);
        const int base = sec.rowsTop();
        // First row whose bottom lies below the top edge.
        auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), offset - base);
        // The search finds the first row starting below the top edge, so the one before it is the
        // row crossing that edge. With tops 0, 44 and 88 and the edge at 50, it finds 88 and steps
        // back to row 1. An edge above the rows gives row 0.
        int r = it == sec.rowTops.begin() ? 0 : int(std::distance(sec.rowTops.begin(), it)) - 1;
        for (; r < int(sec.rowTops.size()) && base + sec.rowTops[r] < offset + vh; ++r)
            if (base + sec.rowTops[r] + sec.rowHeights[r] > offset)
                needed.append(IndexPath(s, r));
    }

    // Rows that left the screen give their cells back first, so the data source can reuse them.
    const QSet<IndexPath> neededSet(needed.begin(), needed.end());
    for (auto it = visible_.begin(); it != visible_.end();) {
        // The dragged cell stays even if its row scrolls away, because it is still following the
        // mouse.
        if (!neededSet.contains(it.key()) && it.value() != dragCell_) {
            recycle(it.value());
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (const IndexPath& ip : needed) {
        if (visible_.contains(ip))
            continue;
        TableViewCell* cell = dataSource_ ? dataSource_->cellForRowAtIndexPath(this, ip) : nullptr;
        // A missing cell is logged and replaced by a blank one, so the rest of the layout can
        // count on a cell for each needed row.
        if (!cell) {
            fdWarn("ui",
                   QStringLiteral("table: no cell for row %1 of section %2").arg(ip.row).arg(ip.section));
            cell = new TableViewCell();
        }
        // A cell the data source returned without dequeuing it may still be pooled; left there, it
        // could be given to a second row while showing this one.
        for (auto& pool : reusePool_)
            pool.removeAll(cell);
        configureCell(cell, ip);
        visible_.insert(ip, cell);
        // On screen the row is read from its cell; what it shows may change before it goes again.
        offscreenRows_.remove(ip);
        // The delegate is called after the cell is configured and before it is shown, so its
        // changes win and are there from the first paint.
        if (delegate_)
            delegate_->willDisplayCell(this, cell, ip);
        cell->show();
        // The row whose focus the table was holding is back in view. If the focus has gone
        // elsewhere in the meantime it is not taken back, and the note is dropped either way.
        if (ip == focusHeldFor_) {
            if (hasFocus())
                cell->setFocus(Qt::OtherFocusReason);
            focusHeldFor_ = {};
        }
    }
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it) {
        // cellMoved() places the dragged cell under the mouse; setting its geometry here would
        // throw it back to its row.
        if (it.value() == dragCell_)
            continue;
        QRect r = rectForRowAtIndexPath(it.key());
        if (it.key() == swipedRow_)
            r.translate(-swipeOffset_, 0);
        it.value()->setGeometry(r);
    }

    // Headers and footers.
    auto place = [&](QMap<int, QWidget*>& map, const QList<int>& wanted, bool header) {
        // Serves headers and footers alike: drops the widgets no longer wanted, makes missing
        // ones, and places them all again because the offset has changed.
        for (auto it = map.begin(); it != map.end();) {
            if (!wanted.contains(it.key())) {
                it.value()->deleteLater();
                it = map.erase(it);
            } else {
                ++it;
            }
        }
        for (int s : wanted) {
            if (!map.contains(s)) {
                QWidget* w2 = makeHeaderFooter(s, header);
                if (!w2)
                    continue;
                map.insert(s, w2);
            }
            const Section& sec = sections_[s];
            int y;
            int h;
            if (header) {
                h = sec.headerHeight;
                // For a plain section whose rows run from 128 to 328 under a 28 pixel header, at
                // offset 150 the header would sit at -50 and is held at 0. At offset 310 the limit
                // is 328 - 28 - 310 = -10, so the section's end pushes it out of the top.
                y = sec.top - offset;
                // Plain headers float at the top until their section's end pushes them away.
                if (style_ == Style::Plain)
                    y = qMin(qMax(y, 0), sec.rowsTop() + sec.rowsHeight - h - offset);
            } else {
                h = sec.footerHeight;
                y = sec.rowsTop() + sec.rowsHeight - offset;
            }
            map[s]->setGeometry(0, y, w, h);
            if (style_ == Style::Plain)
                map[s]->raise();
        }
    };
    place(headers_, neededHeaders, true);
    place(footers_, neededFooters, false);

    // The action buttons are a separate widget from the swiped cell, so they have to be moved
    // along when the table scrolls.
    if (swipeView_ && swipedRow_.isValid())
        placeSwipe(swipeOffset_);
    // Raised after the headers, so a dragged row passes over them, and the drop line lies above
    // both.
    if (dragCell_)
        dragCell_->raise();
    dropIndicator_->raise();
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const {
    return visible_.value(indexPath, nullptr);
}

// Looks through the cells on screen only; a cell in the pool, or one belonging to no row, gives an
// invalid path, which the event handlers take as a reason to do nothing.
IndexPath TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it)
        if (it.value() == cell)
            return it.key();
    return {};
}

// The point is in viewport coordinates. Headers, footers and gaps give an invalid path. With row
// tops 0 and 44, a point 50 pixels into the rows is on row 1.
IndexPath TableView::indexPathForRowAtPoint(const QPoint& point) const {
    const int y = point.y() + contentOffset();
    const int s = sectionAt(y);
    if (s < 0)
        return {};
    const Section& sec = sections_[s];
    const int rel = y - sec.rowsTop();
    if (rel < 0 || rel >= sec.rowsHeight)
        return {};
    auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), rel);
    return IndexPath(s, int(std::distance(sec.rowTops.begin(), it)) - 1);
}

// The result is in viewport coordinates, so a row scrolled out above has a negative top. Rows out
// of view have a rectangle too; a null one means there is no such row, and selectRow() and
// scrollToRow() test for that.
QRect TableView::rectForRowAtIndexPath(const IndexPath& indexPath) const {
    if (!laidOut_)
        const_cast<TableView*>(this)->reloadData();
    if (indexPath.section < 0 || indexPath.section >= int(sections_.size()))
        return {};
    const Section& sec = sections_[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= int(sec.rowHeights.size()))
        return {};
    return {0, sec.rowsTop() + sec.rowTops[indexPath.row] - contentOffset(), viewport()->width(),
            sec.rowHeights[indexPath.row]};
}

QList<TableViewCell*> TableView::visibleCells() const {
    return visible_.values();
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const {
    return visible_.keys();
}

int TableView::liveCellCount() const {
    int n = int(visible_.size());
    for (const auto& pool : reusePool_)
        n += int(pool.size());
    return n;
}

// --- selection and scrolling --------------------------------------------------------------------

void TableView::selectRow(const IndexPath& indexPath, bool animated, ScrollPosition position) {
    if (!laidOut_)
        reloadData();
    if (rectForRowAtIndexPath(indexPath).isNull())
        return;
    if (!allowsMultipleSelection_) {
        // A copy, because deselectRow() takes entries out of selected_ during the loop. Unlike
        // userTappedRow(), this path does not call the delegate.
        const auto others = selected_;
        for (const IndexPath& other : others)
            if (other != indexPath)
                deselectRow(other, animated);
    }
    selected_.insert(indexPath);
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(true, animated);
    if (position != ScrollPosition::None)
        scrollToRow(indexPath, position, animated);
}

void TableView::deselectRow(const IndexPath& indexPath, bool animated) {
    selected_.remove(indexPath);
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(false, animated);
}

IndexPath TableView::indexPathForSelectedRow() const {
    const auto rows = indexPathsForSelectedRows();
    return rows.isEmpty() ? IndexPath() : rows.first();
}

// The set has no order of its own; sorting makes the first entry, used by
// indexPathForSelectedRow(), the topmost selected row.
QList<IndexPath> TableView::indexPathsForSelectedRows() const {
    QList<IndexPath> rows(selected_.begin(), selected_.end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TableView::scrollToRow(const IndexPath& indexPath, ScrollPosition position, bool) {
    const QRect r = rectForRowAtIndexPath(indexPath);
    if (r.isNull())
        return;
    const int offset = contentOffset();
    const int top = r.top() + offset;
    const int vh = viewport()->height();
    int value = offset;
    switch (position) {
    case ScrollPosition::Top:
        value = top;
        break;
    case ScrollPosition::Middle:
        value = top + r.height() / 2 - vh / 2;
        break;
    case ScrollPosition::Bottom:
        value = top + r.height() - vh;
        break;
    case ScrollPosition::None:
        // Scrolls as little as possible. At offset 100 in a 400 pixel viewport, a row from 480 to
        // 524 ends below 500, so the offset becomes 524 - 400 = 124. A row already in full view
        // causes no scroll.
        if (top < offset)
            value = top;
        else if (top + r.height() > offset + vh)
            value = top + r.height() - vh;
        break;
    }
    verticalScrollBar()->setValue(qBound(0, value, verticalScrollBar()->maximum()));
    // Called even though a scroll lays out by itself: setting the value it already has tells
    // nobody, and callers count on the row having a cell when this returns.
    layoutVisible();
}

void TableView::setEditing(bool editing, bool animated) {
    if (editing_ == editing)
        return;
    editing_ = editing;
    // The open actions belong to the mode being left. Rows out of view need nothing here, as
    // configureCell() gives them the new mode when they appear.
    hideSwipeActions();
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it) {
        configureCell(it.value(), it.key());
        it.value()->setEditing(editing, animated);
    }
}

// --- events -------------------------------------------------------------------------------------

bool TableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        if (!laidOut_) {
            reloadData();
        } else {
            // The row with the keyboard focus keeps it in a list of another size.
            IndexPath focusedRow;
            // Noted before the layout, which may recycle the focused cell and so move the focus to
            // the table.
            for (auto it = visible_.cbegin(); it != visible_.cend(); ++it)
                if (it.value()->hasFocus())
                    focusedRow = it.key();
            // Footer texts wrap differently at another width.
            if (viewport()->width() != layoutWidth_)
                rebuildLayout();
            updateScrollBar();
            layoutVisible();
            if (focusedRow.isValid()) {
                TableViewCell* cell = cellForRowAtIndexPath(focusedRow);
                // A smaller viewport may have cut the row off or pushed it out; scrolling brings
                // it back and, if it was recycled, gives it a cell again.
                if (!cell || !viewport()->rect().contains(cell->geometry())) {
                    scrollToRow(focusedRow, ScrollPosition::None, false);
                    cell = cellForRowAtIndexPath(focusedRow);
                }
                if (cell && !cell->hasFocus())
                    cell->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// The distances are not used: the layout computes positions from the scroll value, so nothing adds
// up or drifts over many small scrolls.
void TableView::scrollContentsBy(int, int) {
    layoutVisible();
}

void TableView::paintEvent(QPaintEvent* event) {
    QAbstractScrollArea::paintEvent(event);
    if (style_ != Style::Grouped || separatorStyle_ == SeparatorStyle::None)
        return;
    // The hairline above each grouped section.
    QPainter p(viewport());
    const int offset = contentOffset();
    for (const Section& sec : sections_) {
        if (sec.rowHeights.empty())
            continue;
        // The line lies in the pixel just above the section's first row, at the foot of its header
        // or gap.
        const int y = sec.rowsTop() - 1 - offset;
        if (y >= -1 && y <= viewport()->height())
            p.fillRect(QRect(0, y, viewport()->width(), 1), separatorColor_);
    }
}

void TableView::cellPressed(TableViewCell* cell, const QPoint& pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton)
        return;
    const IndexPath ip = indexPathForCell(cell);
    if (!ip.isValid())
        return;
    // The early returns below leave this as None, so the moves and the release that follow such a
    // press do nothing.
    gesture_ = Gesture::None;
    if (swipedRow_.isValid()) {
        // A tap anywhere closes revealed swipe actions.
        hideSwipeActions();
        return;
    }
    const QPoint vpos = cell->mapTo(viewport(), pos);
    if (editing_ && cell->showsReorderControl_ && cell->reorderHandleRect().contains(pos)) {
        gesture_ = Gesture::Drag;
        dragFrom_ = ip;
        dragTarget_ = ip;
        dragCell_ = cell;
        // The distance from the cell's top to the mouse, so the cell does not jump when the drag
        // begins: gripped 12 pixels down, its top stays 12 pixels above the mouse.
        dragGrab_ = vpos.y() - cell->y();
        cell->raise();
        return;
    }
    if (editing_ && cell->showsDeleteControl_ && cell->deleteControlRect().contains(pos)) {
        showSwipeActions(ip);
        return;
    }
    gesture_ = Gesture::Tap;
    pressedRow_ = ip;
    pressPos_ = vpos;
    const bool selectable = allowsSelection_ && (!editing_ || allowsSelectionDuringEditing_);
    if (selectable && (!delegate_ || delegate_->shouldHighlightRowAtIndexPath(this, ip)))
        cell->setHighlighted(true, false);
}

void TableView::cellMoved(TableViewCell* cell, const QPoint& pos) {
    // The position comes in the cell's own coordinates, and the cell moves during drags and
    // swipes; the viewport's coordinates stand still.
    const QPoint vpos = cell->mapTo(viewport(), pos);
    switch (gesture_) {
    case Gesture::Drag: {
        cell->move(0, vpos.y() - dragGrab_);
        IndexPath target = dropTargetAt(vpos.y(), dragFrom_);
        // The delegate may send the drop elsewhere; the line then shows the place it chose, which
        // is also the one finishDrag() uses.
        if (delegate_ && target.isValid())
            target = delegate_->targetIndexPathForMoveFromRowAtIndexPath(this, dragFrom_, target);
        dragTarget_ = target;
        if (target.isValid()) {
            // The line is 2 pixels high and starts 1 above the boundary, so it straddles the edge
            // between two rows.
            dropIndicator_->setGeometry(0, insertionYFor(target, dragFrom_) - 1, viewport()->width(), 2);
            dropIndicator_->show();
            dropIndicator_->raise();
        }
        break;
    }
    case Gesture::Tap: {
        const int dx = vpos.x() - pressPos_.x();
        const int dy = vpos.y() - pressPos_.y();
        // A swipe must go left, beyond the slop, and more sideways than up or down. 14 left and 5
        // down opens the actions; 14 left and 20 down only cancels the tap, as does any drift on a
        // row without actions.
        if (!editing_ && dx < -kGestureSlop && qAbs(dx) > qAbs(dy) &&
            !swipeActionsForRow(pressedRow_).isEmpty()) {
            cell->setHighlighted(false, false);
            showSwipeActions(pressedRow_);
            gesture_ = Gesture::Swipe;
            // showSwipeActions() opens the buttons to full width, so they are set back at once to
            // the distance the mouse has covered.
            placeSwipe(qMin(-dx, swipeView_ ? swipeView_->sizeHint().width() : 0));
        } else if (qAbs(dx) > kGestureSlop || qAbs(dy) > kGestureSlop) {
            cell->setHighlighted(false, false);
            gesture_ = Gesture::None;
        }
        break;
    }
    case Gesture::Swipe: {
        if (!swipeView_)
            break;
        const int full = swipeView_->sizeHint().width();
        // Measured from the press and not from the last move, so going back to the right closes
        // the actions again in step with the mouse.
        placeSwipe(qBound(0, pressPos_.x() - vpos.x(), full));
        break;
    }
    case Gesture::None:
        break;
    }
}

void TableView::cellReleased(TableViewCell* cell, const QPoint& pos) {
    const Gesture gesture = gesture_;
    // Cleared before acting, because the delegate or data source called below may reload the
    // table, and the reload must not find a gesture still running.
    gesture_ = Gesture::None;
    switch (gesture) {
    case Gesture::Drag:
        finishDrag(true);
        break;
    case Gesture::Swipe:
        // At least half open snaps fully open, less snaps shut: with buttons 148 wide, 74 stays
        // open and 73 closes.
        if (swipeView_ && swipeOffset_ * 2 >= swipeView_->sizeHint().width())
            placeSwipe(swipeView_->sizeHint().width());
        else
            hideSwipeActions();
        break;
    case Gesture::Tap:
        cell->setHighlighted(false, false);
        // Letting go outside the cell is how a user takes a tap back.
        if (cell->rect().contains(pos))
            userTappedRow(pressedRow_);
        break;
    case Gesture::None:
        break;
    }
}

void TableView::userTappedRow(const IndexPath& ip) {
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_))
        return;
    // With multiple selection a second tap turns the row off. With single selection it selects the
    // row again, and the delegate's didSelectRowAtIndexPath() is called once more.
    if (allowsMultipleSelection_ && selected_.contains(ip)) {
        deselectRow(ip, true);
        if (delegate_)
            delegate_->didDeselectRowAtIndexPath(this, ip);
        return;
    }
    // Other rows are let go, and the delegate told, before the new one is reported, so the
    // delegate hears the changes in the order old, then new.
    if (!allowsMultipleSelection_) {
        const auto others = indexPathsForSelectedRows();
        for (const IndexPath& other : others) {
            if (other == ip)
                continue;
            deselectRow(other, true);
            if (delegate_)
                delegate_->didDeselectRowAtIndexPath(this, other);
        }
    }
    selected_.insert(ip);
    if (TableViewCell* cell = cellForRowAtIndexPath(ip))
        cell->setSelected(true, true);
    // The delegate is called last, with the selection already settled, as it may change or reload
    // the table from here.
    if (delegate_)
        delegate_->didSelectRowAtIndexPath(this, ip);
}

void TableView::accessoryTapped(TableViewCell* cell) {
    const IndexPath ip = indexPathForCell(cell);
    if (ip.isValid() && delegate_)
        delegate_->accessoryButtonTappedForRowWithIndexPath(this, ip);
}

// --- swipe actions ------------------------------------------------------------------------------

QList<SwipeAction> TableView::swipeActionsForRow(const IndexPath& indexPath) const {
    // Actions given by the delegate win, even for a row that cannot be edited. Without them, an
    // editable row whose style is Delete gets a single delete action; other rows get an empty
    // list, which means no swipe and no menu.
    auto* self = const_cast<TableView*>(this);
    if (delegate_) {
        const auto actions = delegate_->trailingSwipeActionsForRowAtIndexPath(self, indexPath);
        if (!actions.isEmpty())
            return actions;
    }
    if (!canEdit(indexPath))
        return {};
    if (delegate_ &&
        delegate_->editingStyleForRowAtIndexPath(self, indexPath) != TableViewEditingStyle::Delete)
        return {};
    SwipeAction remove;
    remove.title = delegate_ ? delegate_->titleForDeleteConfirmationButtonForRowAtIndexPath(self, indexPath)
                             : QStringLiteral("Delete");
    remove.style = SwipeAction::Style::Destructive;
    // Deleting is left to the data source: the handler only reports the user's wish, so
    // commitEditingStyle() has to change the data and then update the table. The data source is
    // read when the action runs, as it may have been replaced by then.
    remove.handler = [self](const IndexPath& row) {
        if (self->dataSource_)
            self->dataSource_->commitEditingStyle(self, TableViewEditingStyle::Delete, row);
    };
    return {remove};
}

void TableView::showSwipeActions(const IndexPath& indexPath) {
    hideSwipeActions();
    const auto actions = swipeActionsForRow(indexPath);
    // Without a cell on screen there is nothing to slide aside.
    if (actions.isEmpty() || !cellForRowAtIndexPath(indexPath))
        return;
    swipedRow_ = indexPath;
    swipeActions_ = actions;
    swipeView_ = new QWidget(viewport());
    swipeView_->setObjectName(QStringLiteral("swipeActions"));
    // Escape puts a row's actions away before it does anything else.
    EscapeLayer::attach(swipeView_, [this] {
        // Copied first, because hideSwipeActions() clears swipedRow_.
        const IndexPath row = swipedRow_;
        hideSwipeActions();
        if (TableViewCell* cell = cellForRowAtIndexPath(row))
            cell->setFocus(Qt::OtherFocusReason);
    });
    auto* layout = new QHBoxLayout(swipeView_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < actions.size(); ++i) {
        const SwipeAction& a = actions[i];
        auto* button = new QPushButton(a.title, swipeView_);
        button->setObjectName(QStringLiteral("swipeAction%1").arg(i));
        button->setAccessibleName(a.title);
        button->setFont(Palette::font(15));
        const QColor bg =
            a.backgroundColor.isValid()
                ? a.backgroundColor
                : (a.style == SwipeAction::Style::Destructive ? Palette::systemRed() : Palette::systemGray());
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: white; background: %1; }"
                                             "QPushButton:pressed { background: %2; }")
                                  .arg(bg.name(), bg.darker(115).name()));
        // The text plus 32 pixels, but no less than 74: a 30 pixel title gets 74, a 60 pixel one
        // 92.
        button->setMinimumWidth(
            qMax(kSwipeButtonMinWidth, button->fontMetrics().horizontalAdvance(a.title) + 32));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QPushButton::clicked, this, [this, i] {
            if (i >= swipeActions_.size())
                return;
            // Action and row are copied before the hiding, which clears both. The hiding comes
            // before the handler, because the handler may reload the table or remove the row.
            const SwipeAction action = swipeActions_[i];
            const IndexPath row = swipedRow_;
            hideSwipeActions();
            if (action.handler)
                action.handler(row);
        });
        layout->addWidget(button);
    }
    swipeView_->show();
    placeSwipe(swipeView_->sizeHint().width());
}

// Slides the cell left and fills the gap with the buttons. In a row 320 wide with offset 74,
// right() is 319, so the buttons start at 319 + 1 - 74 = 246 and end at the row's edge.
void TableView::placeSwipe(int offset) {
    if (!swipeView_)
        return;
    swipeOffset_ = offset;
    const QRect row = rectForRowAtIndexPath(swipedRow_);
    if (TableViewCell* cell = cellForRowAtIndexPath(swipedRow_))
        cell->setGeometry(row.translated(-offset, 0));
    swipeView_->setGeometry(row.right() + 1 - offset, row.top(), offset, row.height());
    swipeView_->raise();
}

// Safe to call with nothing open: the row is then invalid, no cell is found and nothing moves. The
// state is cleared before the cell slides back, so a layout that follows does not shift it again.
void TableView::hideSwipeActions() {
    const IndexPath row = swipedRow_;
    swipedRow_ = {};
    swipeOffset_ = 0;
    swipeActions_.clear();
    if (swipeView_) {
        swipeView_->hide();
        swipeView_->deleteLater(); // its button may be the one being clicked
        swipeView_ = nullptr;
    }
    if (TableViewCell* cell = cellForRowAtIndexPath(row))
        cell->setGeometry(rectForRowAtIndexPath(row));
}

QList<QAbstractButton*> TableView::swipeActionButtons() const {
    if (!swipeView_)
        return {};
    QList<QAbstractButton*> buttons = swipeView_->findChildren<QAbstractButton*>();
    // Sorted by position, so the list runs from left to right as the user sees the buttons.
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    return buttons;
}

// Offers the swipe actions as a menu. It returns while the menu is still open, or null if the row
// has no actions. The menu deletes itself on closing, so callers must not keep the pointer.
QMenu* TableView::showContextMenuForRow(const IndexPath& indexPath, const QPoint& globalPos) {
    const auto actions = swipeActionsForRow(indexPath);
    if (actions.isEmpty())
        return nullptr;
    // The menu belongs to its row (a screen reader finds it there); a row out of view has none.
    TableViewCell* row = cellForRowAtIndexPath(indexPath);
    auto* menu = new QMenu(row ? static_cast<QWidget*>(row) : this);
    menu->setObjectName(QStringLiteral("rowContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Together with the count below, this lets a choice made later find the same row if the table
    // reloads while the menu is open.
    const QString identifier = rowIdentifier(indexPath);
    const int reloads = reloads_;
    for (const SwipeAction& a : actions) {
        QAction* act = menu->addAction(a.title);
        auto handler = a.handler;
        connect(act, &QAction::triggered, this, [this, handler, indexPath, identifier, reloads] {
            // The rows may have changed while the menu was open.
            const IndexPath row = rowNow(indexPath, identifier, reloads);
            if (!row.isValid()) {
                fdLog("ui", QStringLiteral("the row of a menu is gone; its action does nothing"));
                return;
            }
            if (handler)
                handler(row);
        });
    }
    menu->popup(globalPos);
    // Opened by the keyboard (the menu key): its first choice is highlighted, so the focus is on
    // something a screen reader can say, and Return takes it.
    if (Keyboard::isKeyboardInUse() && !menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().first());
    return menu;
}

void TableView::cellContextMenu(TableViewCell* cell, const QPoint& globalPos) {
    const IndexPath ip = indexPathForCell(cell);
    if (ip.isValid() && !editing_)
        showContextMenuForRow(ip, globalPos);
}

// --- reordering ---------------------------------------------------------------------------------

IndexPath TableView::dropTargetAt(int viewportY, const IndexPath& from) const {
    // Gives the row's index as it will be after the move. The insertion place is found first: with
    // rows 44 high, 70 pixels into them is on row 1, past its middle at 66, so the place is 2.
    if (sections_.empty())
        return {};
    const int y = viewportY + contentOffset();
    const int s = qBound(0, sectionAt(y), int(sections_.size()) - 1);
    const Section& sec = sections_[s];
    const int count = int(sec.rowHeights.size());
    int insert; // position among the section's current rows
    if (y < sec.rowsTop()) {
        insert = 0;
    } else if (y >= sec.rowsTop() + sec.rowsHeight) {
        insert = count;
    } else {
        const int rel = y - sec.rowsTop();
        auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), rel);
        const int k = int(std::distance(sec.rowTops.begin(), it)) - 1;
        insert = rel < sec.rowTops[k] + sec.rowHeights[k] / 2 ? k : k + 1;
    }
    if (s == from.section) {
        // Taking the row out first shifts the later ones up by one. Dragging A in A B C D to
        // between B and C is place 2, but A ends at index 1. Dropping below the last row gives
        // count - 1.
        const int target = insert > from.row ? insert - 1 : insert;
        return IndexPath(s, qBound(0, target, count - 1));
    }
    // A row from another section adds to this one, so index count, after the last row, is allowed,
    // and an empty section accepts a drop at 0.
    return IndexPath(s, qBound(0, insert, count));
}

// Undoes the adjustment of dropTargetAt() to find the boundary to draw at. For a row dragged from
// 0 to target 1, the line belongs above current row 2; past the last row it lies at the bottom of
// the rows.
int TableView::insertionYFor(const IndexPath& target, const IndexPath& from) const {
    const Section& sec = sections_[target.section];
    const int count = int(sec.rowHeights.size());
    int insert = target.row;
    if (target.section == from.section && target.row >= from.row)
        insert = target.row + 1;
    const int rel = insert < count ? sec.rowTops[insert] : sec.rowsHeight;
    return sec.rowsTop() + rel - contentOffset();
}

// Ends a drag, with drop false when a reload interrupts it.
void TableView::finishDrag(bool drop) {
    dropIndicator_->hide();
    const IndexPath from = dragFrom_;
    const IndexPath to = dragTarget_;
    // The drag state is cleared before the data source is called: a reload from there would
    // otherwise see a drag and end it a second time, and the layout would go on leaving this cell
    // where the mouse left it.
    dragCell_ = nullptr;
    dragFrom_ = {};
    dragTarget_ = {};
    gesture_ = Gesture::None;
    if (drop && from.isValid() && to.isValid() && to != from && dataSource_) {
        dataSource_->moveRowAtIndexPath(this, from, to);
        reloadData();
    } else {
        // With no move to make, the layout slides the cell back to its own row, or recycles it if
        // that row has scrolled out of view.
        layoutVisible();
    }
}
