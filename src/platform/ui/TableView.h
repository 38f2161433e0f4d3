#pragma once

#include "platform/ui/IndexPath.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TableViewCell.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QMenu;
class TableView;

enum class TableViewEditingStyle { None, Delete };

// A button revealed by swiping a row to the left (or offered in the row's context menu).
struct SwipeAction {
    enum class Style { Normal, Destructive };
    QString title;
    Style style = Style::Normal;
    std::function<void(const IndexPath&)> handler;
    // Invalid: red for destructive, grey otherwise.
    QColor backgroundColor;
};

// Where the rows come from. Only numberOfRowsInSection and cellForRowAtIndexPath are required.
class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView* tableView);
    virtual int numberOfRowsInSection(TableView* tableView, int section) = 0;
    // Called only for rows coming on screen. Take a reusable cell with dequeueReusableCell when
    // there is one; the table takes the cell returned.
    virtual TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) = 0;
    virtual QString titleForHeaderInSection(TableView* tableView, int section);
    virtual QString titleForFooterInSection(TableView* tableView, int section);
    // Rows that can be edited get the delete control in editing mode and the swipe actions.
    virtual bool canEditRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    virtual void commitEditingStyle(TableView* tableView, TableViewEditingStyle style,
                                    const IndexPath& indexPath);
    // What the row shows, as an identity that stays with it when rows come and go (a record's id).
    // A row action opened on a row follows its identity; without one (empty) an action taken after
    // the rows were reloaded acts on none.
    virtual QString identifierForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    // Rows that can be moved get the reorder grip in editing mode.
    virtual bool canMoveRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    // The user dropped the row at from on to (its place after the move). Update the data; the
    // table reloads afterwards.
    virtual void moveRowAtIndexPath(TableView* tableView, const IndexPath& from, const IndexPath& to);
    // What assistive technology reads for a row while it is scrolled out of view (its cell is
    // not made then); empty: "Row n".
    virtual QString accessibilityLabelForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
};

// Hears the user and shapes rows, headers and footers. Everything is optional.
class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    // Negative: the table's row height / the standard header and footer heights.
    virtual int heightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    virtual int heightForHeaderInSection(TableView* tableView, int section);
    virtual int heightForFooterInSection(TableView* tableView, int section);
    // A widget in place of the header or footer title; the table takes it.
    virtual QWidget* viewForHeaderInSection(TableView* tableView, int section);
    virtual QWidget* viewForFooterInSection(TableView* tableView, int section);
    virtual void willDisplayCell(TableView* tableView, TableViewCell* cell, const IndexPath& indexPath);
    virtual bool shouldHighlightRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    virtual void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    virtual void didDeselectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView* tableView, const IndexPath& indexPath);
    virtual TableViewEditingStyle editingStyleForRowAtIndexPath(TableView* tableView,
                                                                const IndexPath& indexPath);
    virtual QString titleForDeleteConfirmationButtonForRowAtIndexPath(TableView* tableView,
                                                                      const IndexPath& indexPath);
    // Empty: the standard "Delete" for rows that can be edited.
    virtual QList<SwipeAction> trailingSwipeActionsForRowAtIndexPath(TableView* tableView,
                                                                     const IndexPath& indexPath);
    // Where a dragged row may go; proposed by default.
    virtual IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView* tableView, const IndexPath& source,
                                                               const IndexPath& proposed);
};

// A scrolling list of rows in sections, plain (floating section headers) or grouped (sections
// apart on a grey background). Only the rows on screen have cells, so lists of many thousands
// of rows cost what a screenful costs.
class TableView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    enum class Style { Plain, Grouped };
    enum class ScrollPosition { None, Top, Middle, Bottom };
    enum class SeparatorStyle { None, SingleLine };
    using EditingStyle = TableViewEditingStyle;

    explicit TableView(Style style = Style::Plain, QWidget* parent = nullptr);
    ~TableView() override;

    Style style() const { return style_; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* delegate);

    // Asks the data source again for everything; clears the selection, keeps the scroll offset and
    // the keyboard focus on the row that had it (followed by its identifier where rows have one).
    void reloadData();
    // Row changes the data source has already made; the table reloads.
    void insertRows(const QList<IndexPath>& indexPaths);
    void deleteRows(const QList<IndexPath>& indexPaths);
    void reloadRows(const QList<IndexPath>& indexPaths);
    void reloadSections(const QList<int>& sections);

    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;

    // A cell that scrolled away and was made with this identifier, or nullptr.
    TableViewCell* dequeueReusableCell(const QString& identifier);

    // The cell showing the row, or nullptr when the row is not on screen.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
    IndexPath indexPathForCell(const TableViewCell* cell) const;
    // Position in viewport coordinates; invalid when no row is there.
    IndexPath indexPathForRowAtPoint(const QPoint& point) const;
    // In viewport coordinates.
    QRect rectForRowAtIndexPath(const IndexPath& indexPath) const;
    QList<TableViewCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    // Cells made so far by the data source that the table still holds (visible and reusable).
    int liveCellCount() const;

    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height);
    QColor separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const QColor& color);
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle style);
    void setBackgroundColor(const QColor& color);
    QWidget* tableHeaderView() const { return headerView_; }
    void setTableHeaderView(QWidget* view);
    QWidget* tableFooterView() const { return footerView_; }
    void setTableFooterView(QWidget* view);

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    // Rows that are separate actions (not items of one list) are each a Tab stop of their own;
    // otherwise the list is one stop, its current row.
    void setRowsAreTabStops(bool separate) { rowsAreTabStops_ = separate; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }

    // Selects without telling the delegate (as a program, not the user, chose it).
    void selectRow(const IndexPath& indexPath, bool animated, ScrollPosition position = ScrollPosition::None);
    void deselectRow(const IndexPath& indexPath, bool animated);
    IndexPath indexPathForSelectedRow() const;
    QList<IndexPath> indexPathsForSelectedRows() const;

    void scrollToRow(const IndexPath& indexPath, ScrollPosition position, bool animated);
    int contentOffset() const;
    int contentHeight() const { return contentHeight_; }

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);

    // The swipe actions of a row, as a swipe would reveal them (nothing for rows without any).
    void showSwipeActions(const IndexPath& indexPath);
    void hideSwipeActions();
    IndexPath swipedRow() const { return swipedRow_; }
    // The buttons currently revealed by a swipe.
    QList<QAbstractButton*> swipeActionButtons() const;
    QList<SwipeAction> swipeActionsForRow(const IndexPath& indexPath) const;
    // The row's actions as a context menu at globalPos (non-blocking); returns the menu. An action
    // chosen after the rows were reloaded acts on the row it was opened on where that row is now,
    // or on none when it is gone (see identifierForRowAtIndexPath).
    QMenu* showContextMenuForRow(const IndexPath& indexPath, const QPoint& globalPos);

    // Moves the keyboard focus from the row of cell by delta rows (across sections), scrolling
    // the row into view; false at either end.
    bool moveKeyboardFocus(TableViewCell* cell, int delta);
    // In editing mode, moves the row of cell up (-1) or down (1) within its section as a drag
    // would (the data source's moveRowAtIndexPath, then a reload), the focus going with it; false
    // when that row cannot move there.
    bool moveRow(TableViewCell* cell, int delta);

  protected:
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    friend class TableViewCell;

    struct Section {
        int top = 0;
        int headerHeight = 0;
        int footerHeight = 0;
        QString headerTitle;
        QString footerTitle;
        std::vector<int> rowTops; // relative to rowsTop()
        std::vector<int> rowHeights;
        int rowsHeight = 0;
        int rowsTop() const { return top + headerHeight; }
        int bottom() const { return rowsTop() + rowsHeight + footerHeight; }
    };

    void replaceEdgeView(QPointer<QWidget>& slot, QWidget* view);
    void rebuildLayout();
    void updateScrollBar();
    void layoutVisible();
    void recycle(TableViewCell* cell);
    void configureCell(TableViewCell* cell, const IndexPath& indexPath);
    void makeRowControl(TableViewCell* cell, const IndexPath& indexPath);
    QWidget* makeHeaderFooter(int section, bool header);
    int autoHeaderHeight(int section, const QString& title) const;
    int autoFooterHeight(int section, const QString& title) const;
    int sectionAt(int contentY) const;
    // The row-th row counted through all sections; invalid past the last.
    IndexPath indexPathForRow(int row) const;

    // From the cells' mouse handling.
    void cellPressed(TableViewCell* cell, const QPoint& pos, Qt::MouseButton button);
    void cellMoved(TableViewCell* cell, const QPoint& pos);
    void cellReleased(TableViewCell* cell, const QPoint& pos);
    void cellContextMenu(TableViewCell* cell, const QPoint& globalPos);
    void userTappedRow(const IndexPath& indexPath);
    void accessoryTapped(TableViewCell* cell);
    void placeSwipe(int offset);
    IndexPath dropTargetAt(int viewportY, const IndexPath& from) const;
    int insertionYFor(const IndexPath& target, const IndexPath& from) const;
    void finishDrag(bool drop);
    bool canEdit(const IndexPath& indexPath) const;
    bool canMove(const IndexPath& indexPath) const;
    QString rowIdentifier(const IndexPath& indexPath) const;
    void restoreFocus(const IndexPath& row);
    IndexPath placeAfterReload(const IndexPath& before, const QString& identifier, int reloads) const;
    // Where the row that was at indexPath (with identifier) is after `reloads` reloads.
    IndexPath rowNow(const IndexPath& indexPath, const QString& identifier, int reloads) const;

    Style style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    std::vector<Section> sections_;
    int contentHeight_ = 0;
    int rowHeight_ = 44;
    QColor separatorColor_;
    SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
    QPointer<QWidget> headerView_;
    QPointer<QWidget> footerView_;
    QMap<IndexPath, TableViewCell*> visible_;
    // The row Tab enters the list at while no cell shows it (its cell went back to the pool).
    Keyboard::KeptRow<IndexPath> keyboardRow_;
    // The row whose cell had the focus when it scrolled out of view: the table holds the focus for
    // it until a cell shows it again.
    IndexPath focusHeldFor_;
    // What rows out of view show (title, check mark), read from their cells until the rows are
    // made anew.
    struct OffscreenRow {
        QString name;
        std::optional<bool> checkMark;
    };
    QMap<IndexPath, OffscreenRow> offscreenRows_;
    bool readingOffscreenRow_ = false;
    QString nameOfRow(int row);
    std::optional<bool> checkMarkOfRow(int row);
    OffscreenRow readOffscreenRow(const IndexPath& ip);
    QHash<QString, QList<TableViewCell*>> reusePool_;
    QMap<int, QWidget*> headers_;
    QMap<int, QWidget*> footers_;
    QSet<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    bool rowsAreTabStops_ = false;
    bool laidOut_ = false;
    int layoutWidth_ = -1;
    // Counts reloads, so that a row action can tell the rows changed under it.
    int reloads_ = 0;

    // Touch tracking.
    enum class Gesture { None, Tap, Swipe, Drag };
    Gesture gesture_ = Gesture::None;
    IndexPath pressedRow_;
    QPoint pressPos_;
    IndexPath swipedRow_;
    int swipeOffset_ = 0;
    QWidget* swipeView_ = nullptr;
    QList<SwipeAction> swipeActions_;
    IndexPath dragFrom_;
    IndexPath dragTarget_;
    int dragGrab_ = 0;
    QPointer<TableViewCell> dragCell_;
    QWidget* dropIndicator_ = nullptr;
};
