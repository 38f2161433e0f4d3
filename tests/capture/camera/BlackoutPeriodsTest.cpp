// The blackout periods table and the screen that adds one: the limit of ten, the save rules, the
// periods as stored in the project row (read back with the sqlite3 tool), the texts, deleting,
// and the label on a very narrow window.
#include "CameraTestSupport.h"

#include "capture/camera/AVCameraView.h"
#include "capture/timer/BlackoutPeriodPickerViewController.h"
#include "capture/timer/BlackoutPeriodsTable.h"
#include "core/data/Project.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>

using namespace cameratest;

namespace {

// Builds one period in the shape the project setter takes, with the same three keys the saved rows
// are checked for further down. Both ends are full date-times, even for a "timeofday" period.
QVariantMap period(const QString& type, const QDateTime& begin, const QDateTime& end) {
    return {{QStringLiteral("type"), type}, {QStringLiteral("begin"), begin}, {QStringLiteral("end"), end}};
}

// Puts the table on screen through the camera fixture's navigation and reads results in two
// places: the project in memory and, through storedPeriods, the project's row on disk. A change
// that reaches just one of them fails a test.
class BlackoutPeriodsTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        // The tests expect American texts such as "12:00 AM" and "3/10/26", so the default locale
        // is fixed before the table exists; TearDown puts the system's one back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The log is shared by the whole process, and last() could otherwise answer with an alert
        // from an earlier test.
        AlertLog::shared().clear();
        table = new BlackoutPeriodsTable(TableView::Style::Grouped);
        expectSessionRunning = false; // no camera here
        pushCamera(table);
        settle();
    }
    // Takes things down from the top: alerts first, then a picker still presented over the table,
    // then the window, and the base fixture last.
    void TearDown() override {
        testsupport::dismissAllAlerts();
        // A test may end with the picker still open, as the narrow window test does, so it is
        // dismissed here.
        if (table && table->presentedViewController())
            table->dismissViewController(false);
        closeWindow();
        QLocale::setDefault(QLocale::system());
        CameraTest::TearDown();
    }

    // The picker the add button presented, or nullptr.
    BlackoutPeriodPickerViewController* presentedPicker() const {
        // qobject_cast passes a null pointer through, so a table that presents nothing yields
        // nullptr. The picker sits inside its own navigation controller and counts as presented
        // while it is the top screen there.
        auto* nav = qobject_cast<NavigationController*>(table->presentedViewController());
        return nav ? qobject_cast<BlackoutPeriodPickerViewController*>(nav->topViewController()) : nullptr;
    }
    // Returns nullptr when the table refuses to add a period. Tests that go on to use the picker
    // therefore assert on the result first, while the limit test expects the null.
    BlackoutPeriodPickerViewController* openPicker() {
        table->showAddBlackoutPeriodInterface();
        settle();
        return presentedPicker();
    }
    // The periods in the project's row, as the store file holds them.
    QJsonArray storedPeriods() const {
        // Text that is empty or not JSON parses to a null document, whose array is empty. A size
        // of 0 thus means "no periods found" and does not tell an empty list from a missing value.
        return QJsonDocument::fromJson(
                   storedProjectValue(QStringLiteral("blackoutPeriodsForTimedShoot")).toUtf8())
            .array();
    }
    // Shown means being among the toolbar items, not the button's own visibility.
    bool editButtonShown() const { return table->toolbarItems().contains(table->editButtonItem()); }

    // A QPointer turns null once the table is destroyed, which is what lets TearDown test it
    // before use.
    QPointer<BlackoutPeriodsTable> table;
};

TEST_F(BlackoutPeriodsTest, TenPeriodsAreTheLimitUntilOneIsDeleted) {
    // The ten periods start a minute apart and last an hour: 22:00 to 23:00 for the first, 22:09
    // to 23:09 for the last. All are distinct and none crosses midnight.
    const QDateTime night(QDate::currentDate(), QTime(22, 0));
    QVariantList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(period(QStringLiteral("timeofday"), night.addSecs(60 * i), night.addSecs(60 * i + 3600)));
    // The periods go straight into the project, past the table, so the rows are reloaded and the
    // rest of the screen refreshed by hand before anything is checked.
    project->setBlackoutPeriodsForTimedShoot(ten);
    project->saveDataChanges();
    table->tableView()->reloadData();
    table->refreshUI();
    EXPECT_EQ(table->tableView()->numberOfRowsInSection(0), 10);
    EXPECT_TRUE(editButtonShown());
    EXPECT_FALSE(table->noBlackoutsLabel()->isVisible());

    // With ten stored, asking for an eleventh must present no picker and raise the alert instead.
    EXPECT_EQ(openPicker(), nullptr);
    settle();
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Limit Exceeded"));
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral(
                  "Total number of blackout periods per project may not exceed 10. Please delete existing "
                  "blackout periods before adding more."));
    testsupport::dismissAllAlerts();

    // The test does not save after this call, so finding nine periods in the row shows that
    // deleting writes to the store by itself.
    table->commitEditingStyle(table->tableView(), TableViewEditingStyle::Delete, IndexPath(0, 0));
    EXPECT_EQ(storedPeriods().size(), 9);
    EXPECT_EQ(table->tableView()->numberOfRowsInSection(0), 9);
    // Nine is below the limit, so the same call that was refused above now opens the picker.
    BlackoutPeriodPickerViewController* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->title(), QStringLiteral("New Blackout Period"));
    EXPECT_EQ(picker->delegate(), table);
    // Escape cancels it and adds nothing.
    EXPECT_TRUE(ViewController::escapeInWindow(window()));
    settle();
    EXPECT_EQ(presentedPicker(), nullptr);
    EXPECT_EQ(storedPeriods().size(), 9);
}

// Saves three periods in a fixed order: a date period, one across midnight, one with equal ends.
// The indexes 0, 1 and 2 further down rely on that order.
TEST_F(BlackoutPeriodsTest, SavingChecksDatePeriodsAndStoresTheThreeKeys) {
    BlackoutPeriodPickerViewController* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // A new picker: time of day, midnight to six.
    EXPECT_EQ(picker->typeControl()->selectedSegmentIndex(), 0);
    EXPECT_TRUE(picker->beginPicker()->isVisible());
    EXPECT_FALSE(picker->endPicker()->isVisible());
    EXPECT_EQ(picker->beginPicker()->date(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    // The expected texts come from the locale itself, because the character between the time and
    // "AM" can be a plain or a special space depending on the locale data.
    const QString am = QLocale().toString(QTime(0, 0), QLocale::ShortFormat);
    const QString six = QLocale().toString(QTime(6, 0), QLocale::ShortFormat);
    EXPECT_EQ(picker->displayLabel()->text(), am + QStringLiteral(" - ") + six);
    // Guards the comparison above: it would also pass with a 24-hour clock on both sides.
    EXPECT_TRUE(am.startsWith(QStringLiteral("12:00")) && six.startsWith(QStringLiteral("6:00")))
        << am.toStdString();
    picker->beginEndControl()->tapSegment(1);
    EXPECT_TRUE(picker->endPicker()->isVisible());
    EXPECT_FALSE(picker->beginPicker()->isVisible());

    // Dates: 20 s apart is refused and the screen stays; 30 s apart is kept.
    picker->typeControl()->tapSegment(1);
    EXPECT_EQ(picker->beginPicker()->mode(), DatePicker::Mode::DateAndTime);
    // A fixed date, unlike today's date used elsewhere, lets the label be compared with a literal
    // text.
    const QDateTime begin(QDate(2026, 3, 10), QTime(10, 0, 0));
    picker->beginPicker()->setDate(begin);
    // The label has no seconds, so 10:00:00 and 10:00:20 both read "10:00 AM" and the two halves
    // of the expected text are equal.
    picker->endPicker()->setDate(begin.addSecs(20));
    picker->updateBlackoutPeriodTextDisplay();
    // Takes the third character from the end of "12:00 AM", the space before "AM", and puts it
    // into the literal, so that the text matches whichever space the locale uses.
    EXPECT_EQ(picker->displayLabel()->text(),
              QStringLiteral("3/10/26 10:00 AM - 3/10/26 10:00 AM")
                  .replace(QStringLiteral(" AM"), QString(am.at(am.size() - 3)) + QStringLiteral("AM")));
    picker->save();
    settle();
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Invalid Dates"));
    // A refused save must leave the same picker up and the project without a period, so the user
    // can correct the dates.
    EXPECT_EQ(presentedPicker(), picker);
    EXPECT_TRUE(project->blackoutPeriodsForTimedShoot().isEmpty());
    testsupport::dismissAllAlerts();
    // Moves just the end on the picker that was refused; the second attempt shows that the failed
    // save left it usable.
    picker->endPicker()->setDate(begin.addSecs(30));
    picker->save();
    settle();
    EXPECT_EQ(presentedPicker(), nullptr);
    EXPECT_EQ(table->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_TRUE(editButtonShown());

    // Times of day are never checked: across midnight, and begin equal to end.
    const QDate today = QDate::currentDate();
    struct Case {
        QTime begin;
        QTime end;
    };
    // On one date 22:00 to 6:00 runs backwards by 16 hours, and 10:15 to 10:15 has no length. The
    // date check would turn such spans down; for times of day both must be saved.
    for (const Case& c : {Case{QTime(22, 0), QTime(6, 0)}, Case{QTime(10, 15), QTime(10, 15)}}) {
        // The type is not set here: each new picker starts on time of day, even after a date
        // period was saved.
        picker = openPicker();
        ASSERT_NE(picker, nullptr);
        picker->beginPicker()->setDate(QDateTime(today, c.begin));
        picker->endPicker()->setDate(QDateTime(today, c.end));
        picker->save();
        settle();
        EXPECT_EQ(presentedPicker(), nullptr);
    }

    const QJsonArray stored = storedPeriods();
    ASSERT_EQ(stored.size(), 3);
    // QJsonObject gives its keys sorted, so this list is in alphabetical order, and equality means
    // exactly these three keys with nothing extra.
    const QStringList keys{QStringLiteral("begin"), QStringLiteral("end"), QStringLiteral("type")};
    for (const QJsonValue& value : stored)
        EXPECT_EQ(value.toObject().keys(), keys);
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("date"));
    EXPECT_EQ(stored[1].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("timeofday"));
    const QVariantList periods = project->blackoutPeriodsForTimedShoot();
    ASSERT_EQ(periods.size(), 3);
    const QVariantMap night = periods[1].toMap();
    EXPECT_EQ(night.value(QStringLiteral("begin")).toDateTime().toLocalTime(),
              QDateTime(today, QTime(22, 0)));
    EXPECT_EQ(night.value(QStringLiteral("end")).toDateTime().toLocalTime(), QDateTime(today, QTime(6, 0)));
    // The 30 seconds survive storing, although the label never showed them.
    EXPECT_EQ(periods[0]
                  .toMap()
                  .value(QStringLiteral("begin"))
                  .toDateTime()
                  .secsTo(periods[0].toMap().value(QStringLiteral("end")).toDateTime()),
              30);

    // The shoot reads them so: across midnight, and the one minute.
    const auto at = [&](int h, int m) { return QDateTime(today.addDays(3), QTime(h, m)); };
    // The moments asked about lie three days after the stored date, so a match shows that just the
    // clock time counts. 23:30 is past the 22:00 begin and 5:00 is before the 6:00 end; 12:00 is
    // neither.
    EXPECT_TRUE(AVCameraView::blackoutPeriodContaining({periods[1]}, at(23, 30)));
    EXPECT_TRUE(AVCameraView::blackoutPeriodContaining({periods[1]}, at(5, 0)));
    EXPECT_FALSE(AVCameraView::blackoutPeriodContaining({periods[1]}, at(12, 0)));
    // Equal ends cover the minute they name: 10:15 is inside, 10:16 is already outside.
    EXPECT_TRUE(AVCameraView::blackoutPeriodContaining({periods[2]}, at(10, 15)));
    EXPECT_FALSE(AVCameraView::blackoutPeriodContaining({periods[2]}, at(10, 16)));

    // The rows.
    auto* row = table->tableView()->cellForRowAtIndexPath(IndexPath(0, 1));
    ASSERT_NE(row, nullptr);
    // The row puts the type in front of the same text the picker's static helper makes, so the two
    // screens cannot drift apart in wording.
    EXPECT_EQ(row->textLabel()->text(),
              QStringLiteral("Time of Day: ") +
                  BlackoutPeriodPickerViewController::getBlackoutPeriodDisplayTextForDictionary(night));
    EXPECT_EQ(BlackoutPeriodPickerViewController::getBlackoutPeriodsCountForProject(project),
              QStringLiteral("3"));
    testsupport::saveScreenshot(window(), QStringLiteral("blackout-table"));
}

// Starts from a single period, so one deletion takes the table from its filled to its empty state.
TEST_F(BlackoutPeriodsTest, DeletingTheLastRowHidesTheEditButton) {
    project->setBlackoutPeriodsForTimedShoot(
        {period(QStringLiteral("timeofday"), QDateTime(QDate::currentDate(), QTime(1, 0)),
                QDateTime(QDate::currentDate(), QTime(2, 0)))});
    project->saveDataChanges();
    table->tableView()->reloadData();
    table->refreshUI();
    EXPECT_TRUE(editButtonShown());
    // Edit mode is on when the last row goes, and the edit button must still leave the toolbar.
    table->setEditing(true, false);
    table->commitEditingStyle(table->tableView(), TableViewEditingStyle::Delete, IndexPath(0, 0));
    settle();
    EXPECT_FALSE(editButtonShown());
    EXPECT_TRUE(table->noBlackoutsLabel()->isVisible());
    EXPECT_EQ(table->noBlackoutsLabel()->text(), QStringLiteral("No Blackout Periods"));
    EXPECT_TRUE(project->blackoutPeriodsForTimedShoot().isEmpty());
    EXPECT_EQ(storedPeriods().size(), 0);
    // An empty list is written as "None", not as "0"; the previous test gets "3" from the same
    // helper.
    EXPECT_EQ(BlackoutPeriodPickerViewController::getBlackoutPeriodsCountForProject(project),
              QStringLiteral("None"));
}

TEST_F(BlackoutPeriodsTest, TheLabelFitsANarrowWindowAndShrinksOnAShortOne) {
    BlackoutPeriodPickerViewController* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // A date period shows date and time twice, a longer text than two times of day, which makes it
    // the harder case for the width.
    picker->typeControl()->tapSegment(1);
    settle();
    testsupport::saveScreenshot(window(), QStringLiteral("blackout-picker"));
    EXPECT_LE(picker->displayLabel()->width(), int(window()->width() * 0.95));

    // At 200 wide the label may take 95 percent, 190 pixels. The font may shrink to get there, but
    // not below the minimum size.
    window()->resize(200, 844);
    settle();
    picker->updateBlackoutPeriodTextDisplay();
    QLabel* label = picker->displayLabel();
    EXPECT_GE(label->font().pixelSize(), BlackoutPeriodPickerViewController::MIN_LABEL_POINT_SIZE);
    EXPECT_LE(label->width(), int(200 * 0.95));
    EXPECT_FALSE(label->text().isEmpty());
    testsupport::saveScreenshot(window(), QStringLiteral("blackout-picker-narrow"));

    // Short and wide: the very small layout (16-point label, smaller wheels, shorter still where
    // the sheet has no room for them: never running under its toolbar).
    window()->resize(700, 320);
    settle();
    EXPECT_TRUE(picker->verticalSizeIsVerySmall());
    const WheelPicker* wheels = picker->beginPicker();
    // The wheels get three quarters of their standard height or the room left below their top
    // edge, whichever is smaller.
    EXPECT_EQ(wheels->height(),
              std::min(int(WheelPicker::STANDARD_HEIGHT * 0.75), picker->height() - wheels->y()));
    // However little room there is, one full row must stay visible or no value could be read.
    EXPECT_GE(wheels->height(), WheelPicker::ROW_HEIGHT);
    EXPECT_LE(label->font().pixelSize(), 16);
    testsupport::saveScreenshot(window(), QStringLiteral("blackout-picker-short"));
}

} // namespace
