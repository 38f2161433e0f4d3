// The reminders list and the reminder form on screen: the empty label and the toolbar, the form's
// first values and its earliest date, the row texts, saving, the refusals, deleting, and
// screenshots of the list and of both segments of the form.
#include "RemindersTestSupport.h"

#include "core/analytics/Tracker.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Window.h"
#include "settings/reminders/CreateNewReminderView.h"
#include "settings/reminders/RemindersView.h"
#include "settings/reminders/RepeatIntervalPicker.h"
#include "support/RecordingTracker.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMutex>

using namespace reminderstest;

namespace {

using RecordingTracker = testsupport::RecordingTracker;

// Adds to the base fixture a fixed clock, a tracker that records, and the list inside a navigation
// controller in a visible window. Tests reach the form through the list, as the presented screen,
// and hold no form of their own.
class RemindersScreens : public RemindersTest {
  protected:
    void SetUp() override {
        // The base comes first because the list works on the current project, and that is set up
        // there.
        RemindersTest::SetUp();
        // Dates are formatted in the default locale, so it is pinned to make texts such as "Dec
        // 31, 2029 8:16 PM" the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The time has odd seconds on purpose: one minute later is 20:16:30, which shows whether
        // seconds are kept. It is also the last day of a year, so any slip to the next day changes
        // every part of the date.
        clock = std::make_shared<SimulatedClock>(
            QDateTime(QDate(2029, 12, 31), QTime(20, 15, 30)).toSecsSinceEpoch());
        Clock::setShared(clock);
        tracker = std::make_shared<RecordingTracker>();
        // The tracker has to be in place before the window shows the list, because the screen view
        // expected by the first test is recorded then.
        Tracker::setService(tracker);
        window = std::make_unique<Window>();
        window->resize(390, 844);
        list = new RemindersView(TableView::Style::Grouped);
        list->setTitle(QStringLiteral("Reminders"));
        nav = new NavigationController(list);
        nav->setToolbarHidden(false);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        // A form left open by a test is dismissed without animation and the events are run, so
        // that the window is not destroyed while it still presents something.
        if (list && list->presentedViewController())
            list->dismissViewController(false);
        settle();
        // The screens go before the base fixture destroys the model and its store, since they show
        // projects that belong to it.
        window.reset();
        Tracker::setService(nullptr);
        QLocale::setDefault(QLocale::system());
        RemindersTest::TearDown();
    }
    CreateNewReminderView* form() const {
        // The form is not presented itself but sits on top of a navigation controller that is.
        // With nothing presented the cast of null gives null, so null doubles as "no form is
        // open".
        auto* presented = qobject_cast<NavigationController*>(list->presentedViewController());
        return presented ? qobject_cast<CreateNewReminderView*>(presented->topViewController()) : nullptr;
    }
    CreateNewReminderView* openForm() {
        list->createReminder();
        // Opening ends either in a form or in an alert, so the wait stops at whichever comes
        // first. An alert left in the log would end it at once, so tests that already raised one
        // clear the log before calling this.
        testsupport::waitUntil([&] { return form() != nullptr || AlertLog::shared().count() > 0; }, 2000);
        settle();
        return form();
    }
    bool editShown() const { return list->toolbarItems().contains(list->editButtonItem()); }
    QString rowTitle(int row) const {
        // A row without a cell gives an empty text, so a missing row fails the comparison in the
        // test instead of crashing it.
        TableViewCell* cell = list->tableView()->cellForRowAtIndexPath(IndexPath(0, row));
        return cell ? cell->textLabel()->text() : QString();
    }
    QString rowDetails(int row) const {
        TableViewCell* cell = list->tableView()->cellForRowAtIndexPath(IndexPath(0, row));
        return cell ? cell->detailTextLabel()->text() : QString();
    }

    std::shared_ptr<SimulatedClock> clock;
    std::shared_ptr<RecordingTracker> tracker;
    std::unique_ptr<Window> window;
    // Does not own the list. It turns null when the list is destroyed, which is why TearDown tests
    // it before use.
    QPointer<RemindersView> list;
    QPointer<NavigationController> nav;
};

TEST_F(RemindersScreens, AnEmptyListShowsTheLabelAndOnlyTheAddButton) {
    // The exact list matters: one showing of the window must record one screen view, not two.
    EXPECT_EQ(tracker->screens(), QStringList{QStringLiteral("Reminders")});
    ASSERT_NE(list->noRemindersLabel(), nullptr);
    EXPECT_TRUE(list->noRemindersLabel()->isVisible());
    EXPECT_EQ(list->noRemindersLabel()->text(), QStringLiteral("No Reminders\nCurrently Set"));
    // With no rows there is nothing to edit, so the edit button is left out of the toolbar
    // altogether instead of being disabled.
    ASSERT_EQ(list->toolbarItems().size(), 1);
    EXPECT_EQ(list->toolbarItems().first()->objectName(), QStringLiteral("addReminder"));
    EXPECT_EQ(list->toolbarItems().first()->accessibleName(), QStringLiteral("Add Reminder"));
    testsupport::saveScreenshot(window.get(), QStringLiteral("reminders_empty.png"));

    // The first reminder, made through the form.
    CreateNewReminderView* created = openForm();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->title(), QStringLiteral("Create New Reminder"));
    // Row 3 is the daily repeat, unit 16. The same choice comes back below as "Repeats Daily" in
    // the row and in the event, and as 16 in the file.
    created->repeatIntervalPicker()->repeatIntervalPicker()->selectRow(3, 0, false);
    created->reminderNameLabel()->setText(QStringLiteral("Morning"));
    created->reminderWasSetNowClose();
    // The form closes only after the reminder has been made, so its absence is the sign that
    // saving went through.
    ASSERT_TRUE(testsupport::waitUntil([&] { return form() == nullptr; }));
    settle();
    EXPECT_FALSE(list->noRemindersLabel()->isVisible());
    EXPECT_TRUE(editShown());
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(rowTitle(0), QStringLiteral("Garden - Morning"));
    // The date was not touched, so this is the form's first value: 20:15:30 plus one minute, shown
    // without its seconds.
    EXPECT_EQ(rowDetails(0), QStringLiteral("Dec 31, 2029 8:16 PM - Repeats Daily"));
    ASSERT_EQ(tracker->events().size(), 1);
    EXPECT_EQ(tracker->events().first().category, Tracker::categoryName(Tracker::ProjectSettings));
    EXPECT_EQ(tracker->events().first().action, QStringLiteral("Create Reminder"));
    // Comparing the whole map also proves that nothing else is sent, such as the name the user
    // typed.
    EXPECT_EQ(tracker->events().first().options,
              (QVariantMap{{QStringLiteral("not_description"), QStringLiteral("Repeats Daily")}}));
    EXPECT_EQ(fileFromOutside(),
              QStringList{QStringLiteral("Garden - Morning|Take Photo|-1|16|%1|0").arg(garden->uniqueID())});

    // Deleting the last one brings the label back and takes the edit button away.
    list->setEditing(true, false);
    // Calls the list's own handler, the one that the table uses to report a confirmed delete, so
    // no swipe has to be played out.
    list->commitEditingStyle(list->tableView(), TableViewEditingStyle::Delete, IndexPath(0, 0));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(list->noRemindersLabel()->isVisible());
    EXPECT_FALSE(editShown());
    // Edit mode has to end by itself here. The button that would end it has just left the toolbar.
    EXPECT_FALSE(list->isEditing());
    EXPECT_TRUE(fileFromOutside().isEmpty());
}

// Only the current project's reminders are listed, so "Shelf" of the kitchen is scheduled but
// takes no row.
TEST_F(RemindersScreens, RowsReadTheirDateAndRepeatInTheUsersLocale) {
    create(QStringLiteral("Portrait"), garden, QDateTime(QDate(2030, 1, 1), QTime(8, 5)), 16);
    create(QStringLiteral("Noon"), garden, QDateTime(QDate(2030, 2, 3), QTime(12, 0)), 0);
    create(QStringLiteral("Shelf"), kitchen, QDateTime(QDate(2030, 2, 3), QTime(12, 0)), 8);
    // These reminders were made past the form, so the list has to be told to read them again.
    list->updateTableData();
    // Grabbing the screen lays the rows out.
    testsupport::saveScreenshot(window.get(), QStringLiteral("reminders_list.png"));
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(rowTitle(0), QStringLiteral("Garden - Portrait"));
    // The day is padded to two digits and the hour is not: "Jan 01" beside "8:05 AM".
    EXPECT_EQ(rowDetails(0), QStringLiteral("Jan 01, 2030 8:05 AM - Repeats Daily"));
    EXPECT_EQ(rowTitle(1), QStringLiteral("Garden - Noon"));
    EXPECT_EQ(rowDetails(1), QStringLiteral("Feb 03, 2030 12:00 PM - Does Not Repeat"));
    struct Case {
        unsigned unit;
        const char* text;
    };
    // Each unit that the form can choose has a text. Any other, here 4, gives an empty text and
    // not the one for no repeat, so an unknown unit is not passed off as a single reminder.
    for (const Case& c :
         {Case{0, "Does Not Repeat"}, Case{64, "Repeats Every Minute"}, Case{32, "Repeats Hourly"},
          Case{16, "Repeats Daily"}, Case{8192, "Repeats Weekly"}, Case{8, "Repeats Monthly"}, Case{4, ""}}) {
        LocalNotification n;
        n.repeatInterval = c.unit;
        EXPECT_EQ(RemindersView::getNotificationRepeateDescription(n), QString::fromUtf8(c.text));
    }
    EXPECT_FALSE(list->noRemindersLabel()->isVisible());
}

TEST_F(RemindersScreens, TheFormStartsWithTheNextNameAndOneMinuteAhead) {
    create(QStringLiteral("One"), garden);
    create(QStringLiteral("Two"), garden);
    CreateNewReminderView* created = openForm();
    ASSERT_NE(created, nullptr);
    // The suggested name takes the number of the next reminder: two exist, so it is 3.
    EXPECT_EQ(created->reminderNameLabel()->text(), QStringLiteral("Reminder 3"));
    // The keyboard lands on it: selected, so typing replaces it.
    EXPECT_TRUE(created->reminderNameLabel()->hasFocus());
    EXPECT_EQ(created->reminderNameLabel()->selectedText(), QStringLiteral("Reminder 3"));
    // The fixed clock's 20:15:30 plus 60 seconds. The seconds are kept and not rounded to the full
    // minute.
    const QDateTime earliest = QDateTime(QDate(2029, 12, 31), QTime(20, 16, 30));
    EXPECT_EQ(created->datePicker()->minimumDateTime(), earliest);
    EXPECT_EQ(created->datePicker()->date(), earliest);
    EXPECT_EQ(created->datePicker()->mode(), DatePicker::Mode::DateAndTime);
    // Nothing earlier: the day wheel starts on the day the minute falls on, the hour turns back.
    EXPECT_EQ(created->datePicker()->selectedRowInComponent(0), 0);
    // Asking for 19:16:30 leaves the picker at 20:16:30: a date below the minimum is raised to it,
    // not refused with the old value kept by chance, as both are the same here.
    created->datePicker()->setDate(earliest.addSecs(-3600));
    EXPECT_EQ(created->datePicker()->date(), earliest);

    // Segments: the date first, then the six repeats, 185 wide.
    EXPECT_EQ(created->segmentedControl()->titleForSegmentAtIndex(0), QStringLiteral("Begin Time"));
    EXPECT_EQ(created->segmentedControl()->titleForSegmentAtIndex(1), QStringLiteral("Repeats"));
    EXPECT_TRUE(created->datePicker()->isVisible());
    // Both pickers exist from the start and the segment only switches which one is visible, so a
    // choice in one survives a look at the other.
    EXPECT_FALSE(created->repeatIntervalPicker()->isVisible());
    EXPECT_EQ(created->datePicker()->geometry(), QRect(0, 95, created->width(), 216));
    testsupport::saveScreenshot(window.get(), QStringLiteral("reminders_form_begin_time.png"));
    created->segmentedControl()->tapSegment(1);
    EXPECT_FALSE(created->datePicker()->isVisible());
    EXPECT_TRUE(created->repeatIntervalPicker()->isVisible());
    WheelPicker* repeats = created->repeatIntervalPicker()->repeatIntervalPicker();
    EXPECT_EQ(repeats->numberOfRowsInComponent(0), 6);
    EXPECT_EQ(repeats->titleForRow(0, 0), QStringLiteral("Doesn't Repeat"));
    EXPECT_EQ(repeats->titleForRow(5, 0), QStringLiteral("Monthly"));
    // The repeats start at 90 and the date wheel at 95, so the two do not share one frame even
    // though both are 216 high.
    EXPECT_EQ(repeats->geometry().top(), 90);
    EXPECT_EQ(repeats->geometry().height(), 216);
    QList<unsigned> units;
    for (int row = 0; row < 6; ++row) {
        // Selecting from code, without animation, is enough for the chosen unit to follow at once,
        // so no events have to run between the rows.
        repeats->selectRow(row, 0, false);
        units.append(created->repeatIntervalPicker()->getChosenCalendarUnit());
    }
    // The rows run from the shortest repeat to the longest, but the units do not rise with them:
    // weekly is 8192 and monthly only 8. A row number therefore cannot be worked out from the size
    // of a unit.
    EXPECT_EQ(units, (QList<unsigned>{0, 64, 32, 16, 8192, 8}));
    repeats->selectRow(4, 0, false);
    testsupport::saveScreenshot(window.get(), QStringLiteral("reminders_form_repeats.png"));

    // The name field empties when it is clicked into.
    created->reminderNameLabel()->clearFocus();
    // The field has had the focus since the form opened, so it is cleared first to make this a new
    // entry. The mouse reason plays a click, which empties the field, while the focus at opening
    // kept the name and selected it.
    created->reminderNameLabel()->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_TRUE(created->reminderNameLabel()->text().isEmpty());
    // Cancel makes nothing.
    created->reminderWasCancelled();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form() == nullptr; }));
    // Still the two made at the start, so opening and cancelling leaves the schedule as it was.
    EXPECT_EQ(RemindersManager::getAllRemindersForProject(garden).size(), 2);
}

TEST_F(RemindersScreens, OnAVeryLowWindowBothPickersAreAtMost180HighWithinTheForm) {
    CreateNewReminderView* created = openForm();
    ASSERT_NE(created, nullptr);
    // Wide and only 340 high, which puts the form into its very low layout. The window stays on
    // screen, so the same form is laid out again.
    window->resize(844, 340);
    settle();
    ASSERT_TRUE(created->verticalSizeIsVerySmall());
    // 180 high, or less where the form has no room for that: never running under its toolbar.
    for (const WheelPicker* picker : {static_cast<WheelPicker*>(created->datePicker()),
                                      created->repeatIntervalPicker()->repeatIntervalPicker()}) {
        // The height is the smaller of 180 and the room below the picker's top. For a picker at 95
        // in a parent 250 high that would be 155; from 275 upwards it is 180.
        EXPECT_EQ(picker->height(), std::min(180, picker->parentWidget()->height() - picker->y()));
        // However little room there is, three rows must fit: the selected one and a neighbour on
        // each side.
        EXPECT_GE(picker->height(), WheelPicker::ROW_HEIGHT * 3);
    }
    EXPECT_EQ(created->datePicker()->y(), 95);
    window->resize(390, 844);
    settle();
    EXPECT_FALSE(created->verticalSizeIsVerySmall());
    // Both return to 216, so the low height is worked out anew on each resize and not kept once it
    // has been set.
    EXPECT_EQ(created->datePicker()->height(), 216);
    EXPECT_EQ(created->repeatIntervalPicker()->repeatIntervalPicker()->height(), 216);
}

TEST_F(RemindersScreens, ABlankNameKeepsTheFormOpen) {
    CreateNewReminderView* created = openForm();
    ASSERT_NE(created, nullptr);
    created->reminderNameLabel()->setText(QStringLiteral("   "));
    created->reminderWasSetNowClose();
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() == 1; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Error"));
    EXPECT_EQ(AlertLog::shared().last().message, QStringLiteral("Reminder name cannot be blank."));
    testsupport::dismissAllAlerts();
    // The same object, not a new form: what the user had already chosen is still there after the
    // alert.
    EXPECT_EQ(form(), created);
    EXPECT_EQ(RemindersManager::scheduledNotificationCount(), 0);
    // Corrected, it saves; a leading space is kept.
    created->reminderNameLabel()->setText(QStringLiteral(" Dusk"));
    created->reminderWasSetNowClose();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form() == nullptr; }));
    // Two spaces after the hyphen: one belongs to the separator and one to the name. Blank is
    // judged on the whole name, and a name that passes is not trimmed.
    EXPECT_EQ(rowTitle(0), QStringLiteral("Garden -  Dusk"));
}

TEST_F(RemindersScreens, AtTheLimitOrWithoutPermissionNoFormOpens) {
    for (int i = 0; i < 64; ++i)
        create(QStringLiteral("R%1").arg(i), i % 2 ? garden : kitchen);
    ASSERT_EQ(RemindersManager::scheduledNotificationCount(), 64);
    // openForm() stops waiting as soon as the log holds an alert, so it has to start from an empty
    // log.
    AlertLog::shared().clear();
    // The limit is checked before the form opens, so nobody fills it in only to be refused at the
    // end.
    EXPECT_EQ(openForm(), nullptr);
    ASSERT_EQ(AlertLog::shared().count(), 1);
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Attempting to Exceed Max Reminder Limit"));
    EXPECT_EQ(
        AlertLog::shared().last().message,
        QStringLiteral("FrameDesk can keep no more than 64 local reminders at any given time. You are "
                       "currently at your limit. In order to free up space, please delete existing reminders "
                       "from this or another project."));
    EXPECT_EQ(RemindersManager::scheduledNotificationCount(), 64);
    testsupport::dismissAllAlerts();

    // Emptying the schedule takes the limit out of play, so the second refusal can only come from
    // the missing permission.
    center->cancelAllLocalNotifications();
    // Marks the question as already asked, so this is the case of a user who was asked before and
    // has refused.
    UserDefaults::standard().setValue(RemindersManager::PROMPTED_KEY, true);
    center->setRefusesPermission(true);
    AlertLog::shared().clear();
    EXPECT_EQ(openForm(), nullptr);
    ASSERT_EQ(AlertLog::shared().count(), 1);
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Error"));
    EXPECT_EQ(AlertLog::shared().last().message, RemindersManager::PERMISSION_MESSAGE);
}

// In edit mode each row's red circle is a button named for the row, which reveals the row's
// "Delete" as a click on the circle does.
TEST_F(RemindersScreens, EachDeleteCircleIsAButtonNamedForItsRow) {
    // Made through the form so that the list takes them up by itself, in this order: "Morning" in
    // row 0 and "Evening" in row 1.
    for (const char* name : {"Morning", "Evening"}) {
        CreateNewReminderView* created = openForm();
        ASSERT_NE(created, nullptr);
        created->reminderNameLabel()->setText(QString::fromLatin1(name));
        created->reminderWasSetNowClose();
        ASSERT_TRUE(testsupport::waitUntil([&] { return form() == nullptr; }));
        settle();
    }
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
    list->setEditing(true, false);
    settle();
    QStringList circles;
    for (int row = 0; row < 2; ++row) {
        TableViewCell* cell = list->tableView()->cellForRowAtIndexPath(IndexPath(0, row));
        ASSERT_NE(cell, nullptr);
        // The circles are looked for as a screen reader finds them, among the accessible children
        // of the row, so the test needs no access to the widgets inside the cell.
        QAccessibleInterface* rowItem = QAccessible::queryAccessibleInterface(cell);
        ASSERT_NE(rowItem, nullptr);
        for (int i = 0; i < rowItem->childCount(); ++i) {
            QAccessibleInterface* child = rowItem->child(i);
            // Hidden buttons are passed over, so the list below holds exactly one visible button
            // for each row.
            if (child && child->role() == QAccessible::Button && !child->state().invisible)
                circles << child->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(circles, (QStringList{QStringLiteral("Delete Garden - Morning"),
                                    QStringLiteral("Delete Garden - Evening")}));

    TableViewCell* second = list->tableView()->cellForRowAtIndexPath(IndexPath(0, 1));
    QAccessibleInterface* rowItem = QAccessible::queryAccessibleInterface(second);
    for (int i = 0; i < rowItem->childCount(); ++i) {
        QAccessibleInterface* child = rowItem->child(i);
        if (child && child->text(QAccessible::Name) == QStringLiteral("Delete Garden - Evening")) {
            // Pressed through the accessibility action and not with a click, because this path
            // must work for users without a mouse. The loop ends right after, as the press may
            // change the children it walks over.
            child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
    }
    // Pressing the circle only reveals the row's "Delete". The reminder is still there until that
    // button is clicked too.
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->tableView()->swipedRow() == IndexPath(0, 1); }));
    ASSERT_EQ(list->tableView()->swipeActionButtons().size(), 1);
    list->tableView()->swipeActionButtons().first()->click();
    settle();
    EXPECT_EQ(fileFromOutside().size(), 1);
    // The wrong row deleted would also leave one reminder in the file, so the name of the one that
    // stays is checked as well.
    EXPECT_EQ(rowTitle(0), QStringLiteral("Garden - Morning"));
}

} // namespace
