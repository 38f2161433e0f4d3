// TableView: sections, headers and footers, cells and accessories, selection, many rows,
// swipe actions, the context menu and reordering.
#include "UiTestScreens.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sections of plain text rows; keeps every change the table asks for.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    QStringList headers;
    QStringList footers;
    QList<QStringList> sections;
    bool editable = false;
    bool movable = false;
    // Counts cells constructed, while cellRequests counts the times the table asks for one. The
    // gap between the two is what came from reuse, which the test with thousands of rows relies
    // on.
    int cellsMade = 0;
    int cellRequests = 0;
    // The three logs grow in the order the delegate calls arrive and nothing here empties them, so
    // a test that checks for silence has to clear the log first.
    QList<IndexPath> selectedLog;
    QList<IndexPath> deselectedLog;
    QList<IndexPath> accessoryLog;
    QList<SwipeAction> customActions;

    int numberOfSectionsInTableView(TableView*) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView*, int s) override { return int(sections[s].size()); }
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& ip) override {
        ++cellRequests;
        // The identifier asked for has to match the one given to new cells below, or no cell would
        // ever be found for reuse and cellsMade would climb with each request.
        TableViewCell* cell = table->dequeueReusableCell(QStringLiteral("row"));
        if (!cell) {
            cell = new TableViewCell(TableViewCell::Style::Default, QStringLiteral("row"));
            ++cellsMade;
        }
        // Set on both paths, since a reused cell still carries the text of the row it showed
        // before.
        cell->textLabel()->setText(sections[ip.section][ip.row]);
        return cell;
    }
    // value() gives an empty string for a section past the end of the list, so a test without
    // headers or footers can leave these lists empty while still having sections.
    QString titleForHeaderInSection(TableView*, int s) override { return headers.value(s); }
    QString titleForFooterInSection(TableView*, int s) override { return footers.value(s); }
    bool canEditRowAtIndexPath(TableView*, const IndexPath&) override { return editable; }
    void commitEditingStyle(TableView* table, TableViewEditingStyle style, const IndexPath& ip) override {
        if (style != TableViewEditingStyle::Delete)
            return;
        // The data shrinks before the table is told, so a row count the table asks for during or
        // after deleteRows is already the reduced one.
        sections[ip.section].removeAt(ip.row);
        table->deleteRows({ip});
    }
    bool canMoveRowAtIndexPath(TableView*, const IndexPath&) override { return movable; }
    void moveRowAtIndexPath(TableView*, const IndexPath& from, const IndexPath& to) override {
        // The item is taken out before it is put back, so within one section to.row counts
        // positions in the shortened list. Moving A from row 0 to row 2 of A, B, C, D leaves B, C,
        // D and then gives B, C, A, D.
        const QString item = sections[from.section].takeAt(from.row);
        sections[to.section].insert(to.row, item);
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath& ip) override { selectedLog << ip; }
    void didDeselectRowAtIndexPath(TableView*, const IndexPath& ip) override { deselectedLog << ip; }
    void accessoryButtonTappedForRowWithIndexPath(TableView*, const IndexPath& ip) override {
        accessoryLog << ip;
    }
    QList<SwipeAction> trailingSwipeActionsForRowAtIndexPath(TableView*, const IndexPath&) override {
        // Empty unless a test fills it. With an empty list and editable set, the swipe test
        // expects the table to offer a Delete button of its own, which ends in commitEditingStyle.
        return customActions;
    }
};

// The number in each text is its row index, counted from 0, so numbered("Row", 3) gives Row 0, Row
// 1, Row 2 and a test can tell from the text alone which row a cell shows.
QStringList numbered(const QString& prefix, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return out;
}

// Follows Qt's convention: buttons is the state after the event, so a press includes the left
// button and a release does not, and a move names no button as its cause. Delivery is synchronous,
// so the handlers have run by the time this returns.
void send(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(local), QPointF(target->mapToGlobal(local)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

// A finger (or mouse) drag on a table row, from one viewport point to another. Events go to
// the widget pressed, with positions taken from where it is at each step, as the real ones.
void dragOnTable(TableView* table, QPoint from, QPoint to, int steps = 8) {
    QWidget* vp = table->viewport();
    // childAt gives the deepest widget at the point, perhaps a label inside the row, so the loop
    // climbs until it meets the cell. A point off the rows climbs to null and fails the assertion,
    // which leaves this helper but lets the calling test carry on.
    QWidget* target = vp->childAt(from);
    while (target && !qobject_cast<TableViewCell*>(target))
        target = target->parentWidget();
    ASSERT_NE(target, nullptr);
    // The pressed cell receives the whole drag, even once the pointer has left it, as Qt's mouse
    // grab does. mapFrom is worked out anew for each event because the cell may itself slide while
    // it is dragged.
    send(target, QEvent::MouseButtonPress, target->mapFrom(vp, from), Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the end point. From x
        // 300 to 120 in 8 steps, step 4 is at 300 - 180 * 4 / 8 = 210 and step 8 at 120.
        const QPoint p = from + (to - from) * i / steps;
        send(target, QEvent::MouseMove, target->mapFrom(vp, p), Qt::LeftButton);
    }
    send(target, QEvent::MouseButtonRelease, target->mapFrom(vp, to), Qt::NoButton);
}

// Needs a row that has a cell at the moment, so scroll to it first. The click goes to the middle
// of the cell, clear of the accessory on the right and the editing control on the left.
void tapOnTable(TableView* table, const IndexPath& ip) {
    TableViewCell* cell = table->cellForRowAtIndexPath(ip);
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, QPoint(cell->width() / 2, cell->height() / 2));
}

class TableViewTest : public ::testing::Test {
  protected:
    // Call this after filling rows, as the table takes its sections from there. Sections changed
    // later by the test itself reach the table through reloadData or deleteRows.
    void show(TableView::Style style) {
        table = new TableView(style, &host);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        // The host has no layout, so it must have its size before the table copies its rectangle.
        // The 600 pixel height is also what the on-screen row count in the large table test is
        // based on.
        host.resize(390, 600);
        table->setGeometry(host.rect());
        host.show();
        QCoreApplication::processEvents();
    }

    // Declared before host so that it is destroyed after it: the table is a child of host and goes
    // with it, while its data source and delegate still exist.
    Rows rows;
    QWidget host;
    TableView* table = nullptr;
};

} // namespace

TEST_F(TableViewTest, SectionsHeadersAndFooters) {
    rows.headers = {"Capture", "Playback"};
    // The empty first footer is expected to produce no label, since the search below looks for a
    // single footer label and compares it with the second text.
    rows.footers = {"", "Frames play at this rate in the movie."};
    rows.sections = {{"Interval", "Format"}, {"Speed"}};
    show(TableView::Style::Grouped);
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    // There is no section 7, and Rows would index past its list if asked for it, so the table has
    // to give 0 by itself.
    EXPECT_EQ(table->numberOfRowsInSection(7), 0);
    ASSERT_EQ(table->visibleCells().size(), 3);
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->textLabel()->text(), QStringLiteral("Speed"));
    // Grouped headers are upper case; the rows of a section follow its header.
    QStringList headerTexts;
    for (auto* label : table->viewport()->findChildren<QLabel*>(QStringLiteral("sectionHeaderLabel")))
        headerTexts << label->text();
    // Sorting keeps the check independent of the order in which the labels were created.
    headerTexts.sort();
    EXPECT_EQ(headerTexts, QStringList({"CAPTURE", "PLAYBACK"}));
    auto* footer = table->viewport()->findChild<QLabel*>(QStringLiteral("sectionFooterLabel"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text(), rows.footers[1]);
    EXPECT_LT(table->rectForRowAtIndexPath({0, 1}).bottom(), table->rectForRowAtIndexPath({1, 0}).top());
    // The label's own geometry is relative to its footer view, so the parent's is used to compare
    // with row rectangles, which are in viewport coordinates.
    EXPECT_GT(footer->parentWidget()->geometry().top(), table->rectForRowAtIndexPath({1, 0}).bottom());
    EXPECT_EQ(table->indexPathForRowAtPoint(table->rectForRowAtIndexPath({0, 1}).center()), IndexPath(0, 1));
    // Two pixels from the top lies in the first section's header, and a point outside the rows
    // must give an invalid path.
    EXPECT_FALSE(table->indexPathForRowAtPoint(QPoint(10, 2)).isValid());
}

TEST_F(TableViewTest, SelectionByTapAndByProgram) {
    rows.sections = {numbered("Row", 5)};
    show(TableView::Style::Plain);
    tapOnTable(table, {0, 1});
    EXPECT_EQ(rows.selectedLog, QList<IndexPath>({{0, 1}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 1));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());
    // With single selection, the second tap has to drop the first row and report that through the
    // deselect callback.
    tapOnTable(table, {0, 3});
    EXPECT_EQ(rows.deselectedLog, QList<IndexPath>({{0, 1}}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), QList<IndexPath>({{0, 3}}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());

    // The program's own choice is not reported to the delegate.
    rows.selectedLog.clear();
    table->selectRow({0, 4}, false);
    EXPECT_TRUE(rows.selectedLog.isEmpty());
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 4));
    table->deselectRow({0, 4}, false);
    EXPECT_FALSE(table->indexPathForSelectedRow().isValid());

    // Several at once: a second tap takes a row out again.
    table->setAllowsMultipleSelection(true);
    // The selection is empty here because of the deselectRow above, so the two taps must leave
    // exactly these two rows selected.
    tapOnTable(table, {0, 0});
    tapOnTable(table, {0, 2});
    EXPECT_EQ(table->indexPathsForSelectedRows(), QList<IndexPath>({{0, 0}, {0, 2}}));
    tapOnTable(table, {0, 0});
    EXPECT_EQ(table->indexPathsForSelectedRows(), QList<IndexPath>({{0, 2}}));

    // No selection while editing unless allowed.
    table->setEditing(true, false);
    // The taps above were logged, so the log is emptied to let the next check see the editing tap
    // alone.
    rows.selectedLog.clear();
    tapOnTable(table, {0, 1});
    EXPECT_TRUE(rows.selectedLog.isEmpty());
    // Reloading clears the selection.
    table->reloadData();
    EXPECT_TRUE(table->indexPathsForSelectedRows().isEmpty());
}

// A screen reader hears which row is chosen: a selected row or one with a check mark.
TEST_F(TableViewTest, CheckMarkedAndSelectedRowsReadAsChosen) {
    rows.sections = {numbered("Row", 3)};
    show(TableView::Style::Grouped);
    table->cellForRowAtIndexPath({0, 1})->setAccessoryType(TableViewCell::Accessory::Checkmark);
    table->selectRow({0, 2}, false);
    // Fetches the cell and its accessible state afresh on each call, so it can be asked again
    // after a change. A cell without an accessible interface counts as not chosen.
    const auto chosen = [&](int row) {
        QAccessibleInterface* item =
            QAccessible::queryAccessibleInterface(table->cellForRowAtIndexPath({0, row}));
        return item != nullptr && item->state().selected;
    };
    EXPECT_FALSE(chosen(0));
    EXPECT_TRUE(chosen(1));
    EXPECT_TRUE(chosen(2));
    // Row 1 was not selected, so its check mark alone made it read as chosen and removing the mark
    // must undo that.
    table->cellForRowAtIndexPath({0, 1})->setAccessoryType(TableViewCell::Accessory::None);
    EXPECT_FALSE(chosen(1));
}

TEST_F(TableViewTest, ThousandsOfRowsMaterialiseOnlyWhatIsOnScreen) {
    rows.sections = {numbered("Frame", 10000), numbered("Movie", 5000)};
    show(TableView::Style::Plain);
    // Rows are 44 pixels high: 600 / 44 gives 13 whole rows, and one more may be cut off at each
    // end. At offset 30, for example, pixels 30 to 629 touch rows 0 to 14, which is 15 rows.
    const int onScreen = 600 / 44 + 2;
    EXPECT_LE(rows.cellRequests, onScreen);
    EXPECT_LE(table->visibleCells().size(), onScreen);
    // The full height has to come from the row counts, since at most 15 cells have been asked for.
    // There are no headers here to add to the 660000 pixels.
    EXPECT_EQ(table->contentHeight(), 15000 * 44);

    table->scrollToRow({0, 5000}, TableView::ScrollPosition::Middle, false);
    TableViewCell* cell = table->cellForRowAtIndexPath({0, 5000});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("Frame 5000"));
    // The tolerance is half a row, 22 pixels, and one more for rounding.
    EXPECT_NEAR(table->rectForRowAtIndexPath({0, 5000}).center().y(), table->viewport()->height() / 2, 23);

    // Scrolling through a long stretch reuses the cells it already has.
    const int made = rows.cellsMade;
    // Steps of 37 pixels are shorter than a row and stop at varying offsets within it. All 200
    // together cover 7400 pixels, about 168 rows, so without reuse the limit of two new cells
    // would be far exceeded.
    for (int y = 0; y < 200; ++y)
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() + 37);
    EXPECT_LE(rows.cellsMade, made + 2);
    EXPECT_LE(table->liveCellCount(), 2 * onScreen);

    table->scrollToRow({1, 4999}, TableView::ScrollPosition::Bottom, false);
    ASSERT_NE(table->cellForRowAtIndexPath({1, 4999}), nullptr);
    // QRect::bottom() is the last pixel inside the rectangle, so a row flush with the lower edge
    // ends at the height minus one.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 4999}).bottom(), table->viewport()->height() - 1);
    EXPECT_LE(rows.cellsMade, made + 2);
}

TEST_F(TableViewTest, PlainHeadersFloatAtTheTop) {
    rows.headers = {"January", "February"};
    rows.sections = {numbered("Day", 40), numbered("Day", 40)};
    show(TableView::Style::Plain);
    // Ten rows down is 440 pixels, well inside January's 40 rows of 1760 pixels, so its header
    // would have scrolled away if it did not float.
    table->verticalScrollBar()->setValue(10 * 44);
    QWidget* header = nullptr;
    for (auto* label : table->viewport()->findChildren<QLabel*>(QStringLiteral("sectionHeaderLabel")))
        if (label->text() == QStringLiteral("January"))
            header = label->parentWidget();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->geometry().top(), 0);
    // The position is checked as well because isVisible() stays true for a shown widget that has
    // been scrolled out of sight.
    EXPECT_TRUE(header->isVisible());
}

TEST_F(TableViewTest, SwipeRevealsDeleteAndCommits) {
    rows.sections = {{"Garden", "Balcony", "Street"}};
    rows.editable = true;
    show(TableView::Style::Plain);
    // Measured once and used for the later drags too: after the deletion Street takes this place
    // as row 1.
    const QRect row = table->rectForRowAtIndexPath({0, 1});
    // A pull of 180 pixels to the left is long enough to stay open, while the 20 pixels tried
    // further down are not.
    dragOnTable(table, QPoint(300, row.center().y()), QPoint(120, row.center().y()));
    EXPECT_EQ(table->swipedRow(), IndexPath(0, 1));
    const auto buttons = table->swipeActionButtons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Delete"));
    EXPECT_EQ(buttons[0]->accessibleName(), QStringLiteral("Delete"));
    // The row slid left to make room for the button.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->geometry().right(),
              buttons[0]->parentWidget()->geometry().left() - 1);
    ASSERT_TRUE(Screenshot::grab(&host, testsupport::screenshotPath(QStringLiteral("ui_table_swipe"))));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // The click runs through commitEditingStyle, which removes the text from the data and then
    // calls deleteRows, so both the data and the table's count are checked.
    EXPECT_EQ(rows.sections[0], QStringList({"Garden", "Street"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_FALSE(table->swipedRow().isValid());

    // A short swipe springs back; a tap closes revealed actions.
    dragOnTable(table, QPoint(300, row.center().y()), QPoint(280, row.center().y()));
    EXPECT_FALSE(table->swipedRow().isValid());
    table->showSwipeActions({0, 0});
    EXPECT_TRUE(table->swipedRow().isValid());
    // The tap lands on a different row from the open one. It must be used up by closing the
    // actions, which is why no selection may be logged.
    tapOnTable(table, {0, 1});
    EXPECT_FALSE(table->swipedRow().isValid());
    EXPECT_TRUE(rows.selectedLog.isEmpty());

    // Rows that cannot be edited do not swipe.
    rows.editable = false;
    dragOnTable(table, QPoint(300, row.center().y()), QPoint(120, row.center().y()));
    EXPECT_FALSE(table->swipedRow().isValid());
}

TEST_F(TableViewTest, CustomSwipeActionsAndContextMenu) {
    rows.sections = {{"Garden", "Balcony"}};
    // The handlers below hold a reference to this local list while being stored in the fixture, so
    // they must not run after the test body has ended.
    QList<QPair<QString, IndexPath>> fired;
    rows.customActions = {
        {QStringLiteral("Rename"), SwipeAction::Style::Normal,
         [&](const IndexPath& ip) {
             fired.append({QStringLiteral("Rename"), ip});
         },
         QColor(0, 122, 255)},
        {QStringLiteral("Delete"),
         SwipeAction::Style::Destructive,
         [&](const IndexPath& ip) {
             fired.append({QStringLiteral("Delete"), ip});
         },
         {}},
    };
    show(TableView::Style::Plain);
    // editable is still false here, so the actions supplied by the delegate must show without it.
    table->showSwipeActions({0, 0});
    const auto buttons = table->swipeActionButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Rename"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Delete"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    ASSERT_EQ(fired.size(), 1);
    EXPECT_EQ(fired[0].first, QStringLiteral("Rename"));
    EXPECT_EQ(fired[0].second, IndexPath(0, 0));

    // The call must return with the menu still open, since the test goes on to read its actions
    // and close it.
    QMenu* menu = table->showContextMenuForRow({0, 1}, table->mapToGlobal(QPoint(50, 50)));
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << a->text();
    EXPECT_EQ(titles, QStringList({"Rename", "Delete"}));
    // Triggering the action stands in for a click, and its handler must receive the row the menu
    // was opened for, not the one swiped before.
    menu->actions()[1]->trigger();
    menu->close();
    ASSERT_EQ(fired.size(), 2);
    EXPECT_EQ(fired[1].first, QStringLiteral("Delete"));
    EXPECT_EQ(fired[1].second, IndexPath(0, 1));
}

TEST_F(TableViewTest, ReorderingInEditingMode) {
    rows.headers = {"Today", "Later"};
    rows.sections = {{"A", "B", "C", "D"}, {"E", "F"}};
    // movable is what allows the drags, and editable is for the delete control used at the end.
    rows.movable = true;
    rows.editable = true;
    show(TableView::Style::Grouped);
    table->setEditing(true, false);
    ASSERT_TRUE(Screenshot::grab(&host, testsupport::screenshotPath(QStringLiteral("ui_table_editing"))));
    // A point on the reorder control, 20 pixels in from the right edge. It is computed on each use
    // because rows may shift between drags.
    auto grip = [&](const IndexPath& ip) {
        const QRect r = table->rectForRowAtIndexPath(ip);
        return QPoint(r.right() - 20, r.center().y());
    };
    // A down to just below C: A lands at row 2.
    const QRect c = table->rectForRowAtIndexPath({0, 2});
    // Five pixels above C's bottom is in its lower half, so A goes after C. With A taken out, B is
    // row 0 and C row 1, which makes the target row 2.
    dragOnTable(table, grip({0, 0}), QPoint(grip({0, 0}).x(), c.bottom() - 5));
    EXPECT_EQ(rows.sections[0], QStringList({"B", "C", "A", "D"}));
    // D up to the top.
    dragOnTable(table, grip({0, 3}),
                QPoint(grip({0, 3}).x(), table->rectForRowAtIndexPath({0, 0}).top() + 5));
    // Each drag starts from the result of the one before: D leaves row 3 of B, C, A, D and goes in
    // at row 0.
    EXPECT_EQ(rows.sections[0], QStringList({"D", "B", "C", "A"}));
    // B into the other section, between E and F.
    const QRect e = table->rectForRowAtIndexPath({1, 0});
    // The lower half of E means the place after it, so B goes from row 1 of the first section to
    // row 1 of the second.
    dragOnTable(table, grip({0, 1}), QPoint(grip({0, 1}).x(), e.bottom() - 5));
    EXPECT_EQ(rows.sections[0], QStringList({"D", "C", "A"}));
    EXPECT_EQ(rows.sections[1], QStringList({"E", "B", "F"}));
    // A drop where it started changes nothing.
    const auto before = rows.sections;
    dragOnTable(table, grip({0, 1}), grip({0, 1}) + QPoint(0, 3));
    EXPECT_EQ(rows.sections, before);
    // The delete control on the left offers Delete.
    const QRect first = table->rectForRowAtIndexPath({0, 0});
    // At 20 pixels from the left this hits the delete control, which merely reveals the button. D,
    // by now the first row, is removed by the second click.
    QTest::mouseClick(table->cellForRowAtIndexPath({0, 0}), Qt::LeftButton, Qt::NoModifier,
                      QPoint(20, first.height() / 2));
    ASSERT_EQ(table->swipeActionButtons().size(), 1);
    QTest::mouseClick(table->swipeActionButtons()[0], Qt::LeftButton);
    EXPECT_EQ(rows.sections[0], QStringList({"C", "A"}));
}

namespace {

// A settings-like screen: every cell style and accessory, on a navigation stack.
class SettingsScreen : public TableViewController {
  public:
    SettingsScreen() : TableViewController(TableView::Style::Grouped) {
        setTitle(QStringLiteral("Project Settings"));
    }
    QList<IndexPath> accessoryTaps;

    int numberOfSectionsInTableView(TableView*) override { return 3; }
    int numberOfRowsInSection(TableView*, int s) override { return s == 0 ? 3 : (s == 1 ? 2 : 1); }
    QString titleForHeaderInSection(TableView*, int s) override {
        // Covers exactly the three sections reported above. The last one has an empty title, so
        // more sections would need more entries here.
        return QStringList{"Capture", "Playback", QString()}[s];
    }
    QString titleForFooterInSection(TableView*, int s) override {
        return s == 1 ? QStringLiteral("The movie plays each frame for the same time, at this rate.")
                      : QString();
    }
    TableViewCell* cellForRowAtIndexPath(TableView*, const IndexPath& ip) override {
        if (ip.section == 0) {
            auto* cell = new TableViewCell(TableViewCell::Style::Value1);
            const QStringList titles{"Timer Interval", "Photo Format", "Flash"};
            const QStringList details{"0:05", "JPG", "Off"};
            cell->textLabel()->setText(titles[ip.row]);
            cell->detailTextLabel()->setText(details[ip.row]);
            cell->imageView()->setPixmap(
                QPixmap::fromImage(Symbols::image(QStringLiteral("info.circle"), Palette::systemBlue(), 22)));
            // The last row gets its chevron as a view of its own in another colour instead of by
            // type, and the test recognises that view by its object name.
            if (ip.row == 2)
                cell->setAccessoryView(TableViewCell::makeDisclosureIndicator(QColor(247, 215, 23)));
            else
                cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
            return cell;
        }
        if (ip.section == 1) {
            auto* cell = new TableViewCell(TableViewCell::Style::Subtitle);
            cell->textLabel()->setText(ip.row == 0 ? QStringLiteral("12 Frames per Second")
                                                   : QStringLiteral("Loop Playback"));
            cell->detailTextLabel()->setText(ip.row == 0 ? QStringLiteral("Standard stop-motion")
                                                         : QString());
            // The detail button belongs to row {1, 1}, which is the row the test clicks and
            // expects in accessoryTaps.
            cell->setAccessoryType(ip.row == 0 ? TableViewCell::Accessory::Checkmark
                                               : TableViewCell::Accessory::DetailButton);
            return cell;
        }
        auto* cell = new TableViewCell(TableViewCell::Style::Default);
        cell->textLabel()->setText(QStringLiteral("Reminders"));
        cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
        return cell;
    }
    void accessoryButtonTappedForRowWithIndexPath(TableView*, const IndexPath& ip) override {
        accessoryTaps << ip;
    }
};

} // namespace

TEST(TableViewScreen, SettingsTableOnANavigationStack) {
    QStringList log;
    Window window;
    auto* root = new RecordingScreen(QStringLiteral("Projects"), log);
    auto* nav = new NavigationController(root);
    window.setRootViewController(nav);
    window.show();
    auto* settings = new SettingsScreen;
    settings->navigationItem()->setRightBarButtonItem(settings->editButtonItem());
    nav->pushViewController(settings, true);
    QCoreApplication::processEvents();
    TableView* table = settings->tableView();
    // 3 + 2 + 1 rows, all of which must fit in the window at once.
    ASSERT_EQ(table->visibleCells().size(), 6);
    ASSERT_TRUE(Screenshot::grab(&window, testsupport::screenshotPath(QStringLiteral("ui_table_settings"))));

    // The detail button reports its row; the coloured chevron is the row's accessory view.
    auto* detailButton =
        table->cellForRowAtIndexPath({1, 1})->findChild<QAbstractButton*>(QStringLiteral("detailButton"));
    ASSERT_NE(detailButton, nullptr);
    QTest::mouseClick(detailButton, Qt::LeftButton);
    EXPECT_EQ(settings->accessoryTaps, QList<IndexPath>({{1, 1}}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->accessoryView()->objectName(),
              QStringLiteral("disclosureIndicator"));

    // Edit toggles editing and the button's title.
    settings->editButtonItem()->trigger();
    EXPECT_TRUE(settings->isEditing());
    EXPECT_EQ(settings->editButtonItem()->title(), QStringLiteral("Done"));
    settings->editButtonItem()->trigger();
    EXPECT_FALSE(settings->isEditing());

    // A selection made before leaving is cleared on return.
    table->selectRow({2, 0}, false);
    nav->pushViewController(new RecordingScreen(QStringLiteral("Reminders"), log), true);
    nav->popViewController(true);
    // No events are processed between the push, the pop and this check, so the selection has to be
    // cleared within those calls even though they are animated.
    EXPECT_TRUE(table->indexPathsForSelectedRows().isEmpty());
}

namespace {

// A grouped table of dark rows under headers of its own, as the settings screens have.
class DarkRows : public TableViewController {
  public:
    DarkRows() : TableViewController(TableView::Style::Grouped) {}
    int numberOfSectionsInTableView(TableView*) override { return 6; }
    int numberOfRowsInSection(TableView*, int) override { return 4; }
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& ip) override {
        TableViewCell* cell = table->dequeueReusableCell(QStringLiteral("dark"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Value1, QStringLiteral("dark"));
        // The colour is opaque, so a row that has really been painted hides the red picture behind
        // it completely.
        cell->setBackgroundColor(QColor(33, 39, 48));
        cell->textLabel()->setText(QStringLiteral("Row %1.%2").arg(ip.section).arg(ip.row));
        return cell;
    }
    QWidget* viewForHeaderInSection(TableView*, int section) override {
        auto* header = new QWidget();
        auto* label = new QLabel(QStringLiteral("Section %1").arg(section), header);
        label->setGeometry(16, 10, 200, 30);
        return header;
    }
    // Must leave room for the label made above, which ends at 10 + 30 = 40 pixels.
    int heightForHeaderInSection(TableView*, int) override { return 50; }
};

// A window showing a red picture on a navigation stack: any of it left over the rows pushed
// on top shows as stale.
class TableLooks : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* under = new RecordingScreen(QStringLiteral("Under"), log);
        auto* picture = new QLabel(under);
        picture->setGeometry(0, 100, 390, 600);
        picture->setStyleSheet(QStringLiteral("background: #c03020"));
        nav = new NavigationController(under);
        window.setRootViewController(nav);
        window.resize(390, 844);
        window.makeKeyAndVisible();
        // A window gets painted once it is exposed, so the pixel checks would mean nothing
        // earlier. If the wait fails, the assertion keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QStringList log;
    Window window;
    NavigationController* nav = nullptr;
};

} // namespace

TEST_F(TableLooks, TheWindowShowsWhatItDrawsAfterAPushAndAnAlert) {
    auto* rows = new DarkRows();
    // Pushed without animation so that the check sees the final state and not a moment in between.
    nav->pushViewController(rows, false);
    EXPECT_EQ(testsupport::stalePixels(&window, QStringLiteral("kit-stale-pushed")), 0);
    auto* alert =
        AlertController::withButtons(QStringLiteral("What does this do?"), QStringLiteral("Long text"),
                                     AlertController::Style::Alert, {}, QStringLiteral("OK"), {}, [](int) {});
    rows->presentViewController(alert, false);
    EXPECT_EQ(testsupport::stalePixels(&window, QStringLiteral("kit-stale-alert")), 0);
    // Asserted so that the last check is known to look at the window after the alert was answered,
    // when the area it covered must be drawn again.
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    EXPECT_EQ(testsupport::stalePixels(&window, QStringLiteral("kit-stale-after-alert")), 0);
}

// A shadowed widget (as a toast) is drawn by rendering it, which lays out the whole window with
// updates off for the moment; rows a hidden table makes then must still paint once it is shown.
TEST_F(TableLooks, RowsMadeWhileAnotherWidgetIsRenderedStillPaint) {
    auto* badge = new QLabel(QStringLiteral("Saved"), &window);
    // A child added to a window already on screen stays hidden until it is shown explicitly.
    badge->show();

    // A screen made ahead and sized while hidden, as the settings behind a summary.
    auto* rows = new DarkRows();
    // setParent leaves the widget hidden, and the resize then gives the table a size to lay out
    // its rows in before it has been on screen.
    rows->setParent(&window);
    rows->resize(390, 800);
    badge->setGraphicsEffect(new QGraphicsDropShadowEffect);
    // repaint() draws at once, whereas update() would wait for the event loop. The shadowed badge
    // is therefore rendered while the table is still hidden, and the push that shows it must come
    // afterwards.
    badge->repaint();
    nav->pushViewController(rows, false);
    EXPECT_EQ(testsupport::stalePixels(&window, QStringLiteral("kit-stale-after-render")), 0);
}
