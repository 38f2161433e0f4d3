// The standard looks of bars and tables, and how an alert reads over them.
#include "GlobalUITestSupport.h"

#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QLabel>

using testsupport::waitUntil;

namespace {

// Adds nothing to the base; it gives these tests a suite name of their own while keeping the reset
// and the alert clean-up.
class LooksTest : public GlobalUITest {};

// A settings-like table: a few rows with the app's chevron.
class SettingsTable : public TableViewController {
  public:
    SettingsTable() { setTitle(QStringLiteral("Project Settings")); }
    int numberOfRowsInSection(TableView*, int) override { return int(rows.size()); }
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& indexPath) override {
        TableViewCell* cell = table->dequeueReusableCell(QStringLiteral("row"));
        // Nothing to reuse yet, so a cell is made under the same identifier that the lookup uses.
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Value1, QStringLiteral("row"));
        cell->textLabel()->setText(rows[indexPath.row]);
        // Text and chevron are set on reused cells too, so a row never depends on what the cell
        // showed before.
        GlobalFunctions::setTableCellDisclosureIndicator(cell);
        return cell;
    }
    QStringList rows{QStringLiteral("Frame Rate"), QStringLiteral("Soundtrack"), QStringLiteral("Reminders")};
};

// One bar is given three looks in turn, so each call must also replace what the one before it left
// behind.
TEST_F(LooksTest, StandardNavigationBarAndToolbar) {
    NavigationController nav(new ViewController);
    NavigationBar* bar = nav.navigationBar();
    GlobalFunctions::setStandardPropsForUINavigationBar(bar);
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(bar->tintColor(), QColor(Qt::white));
    EXPECT_EQ(bar->titleColor(), QColor(Qt::white));
    EXPECT_EQ(bar->barTintColor(), QColor(33, 39, 48));
    EXPECT_EQ(bar->effectiveBackground(), QColor(33, 39, 48));

    // The colour asked for has an alpha of 100 out of 255, yet the bar paints its red, green and
    // blue at full strength.
    GlobalFunctions::setStandardPropsForUINavigationBar(bar, QColor(200, 30, 30, 100));
    EXPECT_EQ(bar->effectiveBackground(), QColor(200, 30, 30)); // always opaque

    GlobalFunctions::setStandardPropsForTranslucentUINavigationBar(bar);
    EXPECT_TRUE(bar->isTranslucent());
    EXPECT_EQ(bar->titleColor(), QColor(Qt::white));
    // Black at 51 / 255, which is an opacity of 0.2.
    EXPECT_EQ(bar->barTintColor(), QColor(0, 0, 0, 51));
    EXPECT_TRUE(bar->isHairlineHidden());

    Toolbar* toolbar = nav.toolbar();
    GlobalFunctions::handleStandardPropsForToolBar(toolbar);
    EXPECT_FALSE(toolbar->isTranslucent());
    EXPECT_EQ(toolbar->tintColor(), QColor(Qt::white));
    EXPECT_EQ(toolbar->effectiveBackground(), QColor(33, 39, 48));
}

TEST_F(LooksTest, TableWithChevronsUnderTheStandardBarAndALowBatteryAlert) {
    Window window;
    auto* table = new SettingsTable;
    auto* nav = new NavigationController(table);
    GlobalFunctions::standardTableProperties(table);
    GlobalFunctions::setStandardPropsForUINavigationBar(nav->navigationBar());
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // Lets the pending layout run, so that the table has a cell to return for its first row.
    QCoreApplication::processEvents();

    TableViewCell* cell = table->tableView()->cellForRowAtIndexPath(IndexPath(0, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->accessoryType(), TableViewCell::Accessory::DisclosureIndicator);
    // The type alone would not show the app's own chevron; a view has to be set as well.
    EXPECT_NE(cell->accessoryView(), nullptr);

    GlobalFunctions::notifyUserThatThereIsNotEnoughBattery();
    // The alert need not be up when the call returns, so the test polls for it. The assertion also
    // keeps the screenshot from being taken without an alert.
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    ASSERT_TRUE(Screenshot::grab(&window, testsupport::screenshotPath(QStringLiteral("global_low_battery"))));
    // Answers the alert by its button title. If an assertion above ends the test early, TearDown
    // dismisses the alert instead.
    EXPECT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
}

} // namespace
