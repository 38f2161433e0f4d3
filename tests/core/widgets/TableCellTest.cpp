// The app's table cell: highlight, back to normal after 0.2 s, selection, the delete look and the
// settings look.
#include "WidgetsTestSupport.h"

#include "core/widgets/CustomTableCell.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

namespace {

// 0.2 of full scale is 51 out of 255 in each channel.
const QColor kGrey02 = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
const QColor kBar(33, 39, 48);
const QColor kYellow(247, 215, 23);

using CustomTableCellTest = SimulatedClockTest;

TEST_F(CustomTableCellTest, DefaultLooks) {
    CustomTableCell cell(TableViewCell::Style::Value1);
    EXPECT_EQ(cell.inactiveTextColor(), kGrey02);
    EXPECT_EQ(cell.textHighlightColor(), kGrey02);
    EXPECT_EQ(cell.backgroundColorForSelectedState(), QColor(235, 235, 235));
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(Qt::white));
    EXPECT_EQ(cell.currentTextColor(), kGrey02);
    EXPECT_TRUE(cell.textLabel()->font().bold());
    EXPECT_EQ(cell.textLabel()->font().pixelSize(), 14);
    EXPECT_FALSE(cell.detailTextLabel()->font().bold());
    EXPECT_EQ(cell.selectionStyle(), TableViewCell::SelectionStyle::None);
}

TEST_F(CustomTableCellTest, TouchLightsUpAndReturnsToNormalAfterTheDelay) {
    CustomTableCell cell;
    // The cell stands alone without a table, so it needs a size and must be shown for the mouse
    // events to land on it.
    cell.resize(390, 44);
    cell.show();
    QTest::mousePress(&cell, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(235, 235, 235));
    QTest::mouseRelease(&cell, Qt::LeftButton, {}, QPoint(40, 20));
    // Letting go does not reset the colours; it starts a timer that does.
    EXPECT_TRUE(cell.hasBackToNormalTimer());
    // Steps to just before and then just after the 0.2 s delay: 0.19 is still lit, 0.19 + 0.02 =
    // 0.21 is back to normal. The simulated clock makes this exact and needs no real waiting.
    clock->advance(0.19);
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(235, 235, 235));
    clock->advance(0.02);
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(Qt::white));
    EXPECT_EQ(cell.currentTextColor(), kGrey02);
    EXPECT_FALSE(cell.hasBackToNormalTimer());
}

// Dropping the highlight resets the colours at once and leaves no timer, unlike a finished touch.
// touchesEnded is deliberately not called.
TEST_F(CustomTableCellTest, CancelledTouchReturnsAtOnce) {
    CustomTableCell cell;
    cell.touchesBegan();
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(235, 235, 235));
    // The table takes the touch over for a scroll: it drops the row's highlight.
    cell.setHighlighted(true, false);
    cell.setHighlighted(false, false);
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(Qt::white));
    EXPECT_FALSE(cell.hasBackToNormalTimer());
}

TEST_F(CustomTableCellTest, SelectedCellStaysLitUntilDeselected) {
    CustomTableCell cell;
    cell.setSelected(true, false);
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(235, 235, 235));
    cell.touchesBegan();
    cell.touchesEnded();
    // Five times the delay. A touch that ends on a selected cell must not clear the selection's
    // colour, however long one waits.
    clock->advance(1.0);
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(235, 235, 235));
    cell.setSelected(false, false);
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(Qt::white));

    // Set after deselecting, so the cell starts from white. The switch holds back the lit colour
    // for selection and touch alike, and here that colour is the default grey, not yellow.
    cell.setYellowHighlightDisabled(true);
    cell.setSelected(true, false);
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(Qt::white));
    cell.touchesBegan();
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(Qt::white));
}

TEST_F(CustomTableCellTest, ReadyToDeleteTurnsRedAndFadesBack) {
    CustomTableCell cell;
    cell.setToReadyToDeleteState();
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(255, 59, 48));
    EXPECT_EQ(cell.currentTextColor(), QColor(Qt::white));
    cell.removeReadyToReadyToDeleteState();
    // Half of the fade back to white. Green is the channel to watch: it runs from 59 to 255, while
    // red is 255 at both ends and would show nothing.
    clock->advance(0.1);
    const QColor halfway = cell.currentBackgroundColor();
    EXPECT_GT(halfway.green(), 59);
    EXPECT_LT(halfway.green(), 255);
    // 0.1 + 0.15 = 0.25 s in all, by which time the fade must be over.
    clock->advance(0.15);
    EXPECT_EQ(cell.currentBackgroundColor(), QColor(Qt::white));
    EXPECT_EQ(cell.currentTextColor(), kGrey02);
    // The fade must stop its own timer; one left behind would go on firing for a cell at rest.
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(CustomTableCellTest, SettingsLookAndDisclosure) {
    CustomTableCell cell(TableViewCell::Style::Value1);
    CustomTableCell::styleCellForSettingsTable(&cell);
    // The saved background is what the cell returns to, so the style has to set it along with the
    // current colour. Otherwise the first touch would end in white.
    EXPECT_EQ(cell.savedBackgroundColor(), kBar);
    EXPECT_EQ(cell.currentBackgroundColor(), kBar);
    EXPECT_EQ(cell.currentTextColor(), QColor(Qt::white));
    EXPECT_EQ(cell.textHighlightColor(), QColor(Qt::white));
    EXPECT_EQ(cell.backgroundColorForSelectedState(), kYellow);
    // Touching uses the selected-state colour, which this style changed from the default grey to
    // yellow.
    cell.touchesBegan();
    EXPECT_EQ(cell.currentBackgroundColor(), kYellow);

    cell.displayDisclosureIndicator();
    ASSERT_NE(cell.accessoryView(), nullptr);
    TableView table;
    CustomTableCell::styleTableForSettingsTable(&table);
    EXPECT_EQ(table.separatorColor(), QColor(Qt::white));
}

// A settings-like table of CustomTableCells in the app's two looks.
class CellsScreen : public TableViewController {
  public:
    CellsScreen() : TableViewController(TableView::Style::Grouped) { setTitle(QStringLiteral("Settings")); }
    int numberOfSectionsInTableView(TableView*) override { return 2; }
    int numberOfRowsInSection(TableView*, int section) override { return section == 0 ? 4 : 4; }
    QString titleForHeaderInSection(TableView*, int section) override {
        return section == 0 ? QStringLiteral("Projects") : QStringLiteral("Capture");
    }
    TableViewCell* cellForRowAtIndexPath(TableView*, const IndexPath& ip) override {
        // Makes a fresh cell for each call and reuses none, so no cell can end up under two keys
        // of the map below.
        auto* cell = new CustomTableCell(TableViewCell::Style::Value1);
        if (ip.section == 0) {
            static const QStringList names = {"Garden Time-Lapse", "Clay Dinosaur Stop-Motion",
                                              "A Photo Every Day of the Year 2024 in the Kitchen", "Sunset"};
            static const QStringList details = {"312 frames", "48 frames", "366 frames", "Ready to delete"};
            cell->textLabel()->setText(names[ip.row]);
            cell->detailTextLabel()->setText(details[ip.row]);
            cell->displayDisclosureIndicator();
        } else {
            CustomTableCell::styleCellForSettingsTable(cell);
            static const QStringList names = {"Capture Format", "Resolution", "Timer Interval",
                                              "Auto-Save Frames to a Folder of Your Choice"};
            static const QStringList details = {"JPG", "Max Photo 4:3", "5 s", "On"};
            cell->textLabel()->setText(names[ip.row]);
            cell->detailTextLabel()->setText(details[ip.row]);
            // A translucent white chevron, as these rows have the dark bar colour behind them.
            cell->displayDisclosureIndicator(QColor(255, 255, 255, 160));
        }
        // The key is section * 10 + row, so row 1 of section 1 is 11. Keys stay distinct while a
        // section has fewer than ten rows; here it has four.
        cells[ip.section * 10 + ip.row] = cell;
        return cell;
    }
    // Plain pointers for looking cells up; the map does not delete them.
    QHash<int, CustomTableCell*> cells;
};

TEST_F(CustomTableCellTest, StyledCellsScreenshot) {
    Window window;
    auto* screen = new CellsScreen;
    auto* nav = new NavigationController(screen);
    window.setRootViewController(nav);
    window.show();
    // The table asks for its cells during layout, so events must run before the map is filled.
    QCoreApplication::processEvents();
    CustomTableCell::styleTableForSettingsTable(screen->tableView());
    // Must follow the settings style, which sets a white separator that would be lost between the
    // white rows of the first section.
    screen->tableView()->setSeparatorColor(QColor(225, 225, 228));
    // Two sections of four rows. The check also guards the lookups below: operator[] on a missing
    // key inserts a null pointer, which would then be dereferenced.
    ASSERT_EQ(screen->cells.size(), 8);
    screen->cells[1]->touchesBegan(); // lit while touched
    screen->cells[3]->setToReadyToDeleteState();
    screen->cells[11]->setSelected(true, false); // settings row, selected: yellow
    QCoreApplication::processEvents();
    // What the labels draw with inside the table.
    EXPECT_EQ(screen->cells[10]->currentTextColor(), QColor(Qt::white));
    EXPECT_EQ(screen->cells[0]->currentTextColor(), kGrey02);
    // The long names shrank to fit their room.
    EXPECT_LT(screen->cells[2]->textLabel()->font().pixelSize(), 14);
    // The picture is kept for viewing; the test only needs saving to give a result.
    EXPECT_FALSE(testsupport::saveScreenshot(&window, QStringLiteral("widgets_cells")).isEmpty());
}

// In editing mode a press must not light the row, neither at once nor after the delay. A settings
// cell is used because its normal and lit colours, dark and yellow, are far apart.
TEST_F(CustomTableCellTest, TouchWhileTheTableIsEditingKeepsNormalColours) {
    Window window;
    auto* screen = new CellsScreen;
    window.setRootViewController(screen);
    window.show();
    QCoreApplication::processEvents();
    // Switched on after the cells exist, so they have to follow the table's state and cannot rely
    // on how they were made.
    screen->setEditing(true, false);
    // Row 0 of section 1. value() returns null for a missing key without inserting it, so the
    // assertion below can report it.
    CustomTableCell* settingsCell = screen->cells.value(10);
    ASSERT_NE(settingsCell, nullptr);
    QTest::mousePress(settingsCell, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(settingsCell->currentBackgroundColor(), kBar);
    EXPECT_EQ(settingsCell->currentTextColor(), QColor(Qt::white));
    QTest::mouseRelease(settingsCell, Qt::LeftButton, {}, QPoint(60, 20));
    // Goes past the 0.2 s delay, so a late return to some other colour would show up too.
    clock->advance(0.3);
    EXPECT_EQ(settingsCell->currentBackgroundColor(), kBar);
}

} // namespace
