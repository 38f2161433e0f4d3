// Reminders firing in the running app while its window is on screen: the "Reminder" alert, "Take
// Photo" opening that project's camera, a reminder whose project is gone, and one that came due
// while the app was closed.
#include "AppTestSupport.h"

#include "platform/ui/TableView.h"
#include "settings/reminders/RemindersView.h"

#include <QFile>
#include <QMenu>
#include <QPointer>

using namespace reminderstest;

namespace {

TEST_F(RunningApp, AReminderInFrontShowsTheAlertAndTakePhotoOpensItsCamera) {
    start();
    Project* garden = project(QStringLiteral("Garden"));
    // With a second project there, opening Garden's camera has to come from the reminder and not
    // from there being just one choice.
    project(QStringLiteral("Kitchen"));
    const LocalNotification reminder = remind(garden, QStringLiteral("Morning"), 120);
    ASSERT_FALSE(reminder.identifier.isEmpty());
    // 119 of the 120 seconds: nothing may show yet. The one second that follows reaches the due
    // time exactly.
    clock->advance(119);
    settle();
    EXPECT_EQ(alertsTitled(QStringLiteral("Reminder")), 0);
    clock->advance(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 1; }));
    // The text is made of the project's name and the reminder's name, joined by " - ".
    EXPECT_EQ(AlertLog::shared().last().message, QStringLiteral("Garden - Morning"));
    EXPECT_EQ(AlertLog::shared().last().buttons,
              (QStringList{QStringLiteral("Ignore"), QStringLiteral("Take Photo")}));
    EXPECT_EQ(inAppEvents, 1);
    // A one-shot is gone from the schedule once it fired.
    EXPECT_TRUE(RemindersManager::getAllRemindersForProject(garden).isEmpty());

    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Take Photo")));
    settle();
    EXPECT_EQ(stack(), (QStringList{QStringLiteral("ProjectsList"), QStringLiteral("ProjSummary"),
                                    QStringLiteral("AVCameraView2")}));
    EXPECT_EQ(Model::sharedModel()->currentProject(), garden);
}

TEST_F(RunningApp, AReminderWhoseProjectIsGoneIsRemovedFromTheFile) {
    start();
    LocalNotification orphan;
    // Scheduled straight at the center, because creating one through the manager takes an existing
    // project. It repeats daily, so firing alone would not take it off the schedule; if it is gone
    // afterwards, the app removed it.
    orphan.fireDate = clock->currentDateTime().addSecs(60);
    orphan.repeatInterval = LocalNotification::Day;
    orphan.alertBody = QStringLiteral("Gone - Daily");
    orphan.userInfo = {{RemindersManager::PROJECT_ID_KEY(), QStringLiteral("no-such-project")},
                       {RemindersManager::ORDERED_INDEX_KEY(), 0}};
    LocalNotificationCenter::shared()->scheduleLocalNotification(orphan);
    clock->advance(60);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 1; }));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Take Photo")));
    // The missing project is noticed only when "Take Photo" is answered, so this second alert
    // follows the first.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("No Project Found")) == 1; }));
    EXPECT_EQ(
        AlertLog::shared().last().message,
        QStringLiteral("No project associated with this reminder could be found. This reminder will now be "
                       "deleted from the system"));
    EXPECT_TRUE(LocalNotificationCenter::shared()->scheduledLocalNotifications().isEmpty());
    // A new center on the same path reads the file, so this does not rest on what the shared one
    // holds in memory.
    EXPECT_TRUE(LocalNotificationCenter(schedulePath).scheduledLocalNotifications().isEmpty())
        << "the file lost it too";
    // No summary or camera was opened for a project that does not exist.
    EXPECT_EQ(stack(), QStringList{QStringLiteral("ProjectsList")});
}

TEST_F(RunningApp, AReminderDueWhileClosedIsShownOnceAtTheNextStart) {
    start();
    Project* garden = project(QStringLiteral("Garden"));
    // Taken while the project is alive, since the pointer is not to be used after stop.
    const QString id = garden->uniqueID();
    remind(garden, QStringLiteral("Evening"), 3600, LocalNotification::Day);
    stop();
    // Closed for three days.
    clock->setNow(clock->now() + 3 * 86400 + 7200);
    // The first due time was 3 June 10:00 and it is now 6 June 11:00, so the repeats of 3, 4, 5
    // and 6 June have all passed. They must give one alert, not four.
    start();
    // The simulated clock runs what is due at once when it is next moved.
    clock->advance(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 1; }));
    EXPECT_EQ(AlertLog::shared().last().message, QStringLiteral("Garden - Evening"));
    testsupport::dismissAllAlerts();
    // Ten more minutes without another due time would bring out any missed repeat still waiting to
    // be shown.
    clock->advance(600);
    settle();
    EXPECT_EQ(alertsTitled(QStringLiteral("Reminder")), 1) << "shown once";
    const QList<LocalNotification> left = RemindersManager::getAllRemindersForProjectID(id);
    ASSERT_EQ(left.size(), 1);
    // The first daily time after 6 June 11:00 is 7 June 10:00: the repeat keeps its hour and skips
    // the missed days.
    EXPECT_EQ(left.first().fireDate, QDateTime(QDate(2030, 6, 7), QTime(10, 0)));
}

} // namespace

namespace {

TEST_F(RunningApp, AnOpenListRedrawsWithoutTheFiredOneShot) {
    start();
    Project* garden = project(QStringLiteral("Garden"));
    // The factory is not told a project, so the current one has to be set before the list is made.
    Model::sharedModel()->setCurrentProject(garden);
    // Due at 60 and 120 seconds, so a step of 60 fires the one-shot alone and the daily one stays.
    remind(garden, QStringLiteral("Soon"), 60);
    remind(garden, QStringLiteral("Daily"), 120, LocalNotification::Day);
    // The list the root pushes on "showRemindersView" is the app's own.
    auto* list = dynamic_cast<RemindersView*>(
        TopLevelView::defaultScreenFactory(TopLevelView::Screen::RemindersView)());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->tableView()->style(), TableView::Style::Grouped);
    root()->push(list);
    settle();
    ASSERT_EQ(list->data().size(), 2);
    clock->advance(60);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 1; }));
    // An assert, because first() on an empty list is not allowed.
    ASSERT_EQ(list->data().size(), 1);
    EXPECT_EQ(list->data().first().alertBody, QStringLiteral("Garden - Daily"));
    // The data and the table are checked separately: data that was refreshed without reloading the
    // table would still leave two rows here.
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
}

} // namespace

namespace {

// A row's menu opened on one reminder acts on that reminder, whatever the list shows by then.
TEST_F(RunningApp, ADeleteOpenedOnAReminderThatFiredMeanwhileDeletesNoOtherOne) {
    start();
    Project* gamma = project(QStringLiteral("Gamma"));
    Model::sharedModel()->setCurrentProject(gamma);
    remind(gamma, QStringLiteral("Soon"), 60);
    // The list keeps the order of creation: Soon is row 0, Later row 1 and Weekly row 2, although
    // Weekly is due before Later.
    const LocalNotification later = remind(gamma, QStringLiteral("Later"), 86400);
    remind(gamma, QStringLiteral("Weekly"), 7200, LocalNotification::Week);
    auto* list = dynamic_cast<RemindersView*>(
        TopLevelView::defaultScreenFactory(TopLevelView::Screen::RemindersView)());
    ASSERT_NE(list, nullptr);
    root()->push(list);
    settle();
    ASSERT_EQ(list->data().size(), 3);

    // The menu of "Gamma - Soon" and of "Gamma - Weekly", both open while "Soon" fires.
    QMenu* soonMenu = list->tableView()->showContextMenuForRow(IndexPath(0, 0), QPoint(10, 10));
    ASSERT_NE(soonMenu, nullptr);
    // A QPointer turns null when the action is destroyed, which can happen if the list drops its
    // menus while redrawing.
    QPointer<QAction> deleteSoon = soonMenu->actions().value(0);
    ASSERT_EQ(deleteSoon->text(), QStringLiteral("Delete"));
    // Closes the popup but leaves the action, which can still be triggered later as if the user
    // had clicked it at that moment.
    soonMenu->hide();
    QMenu* weeklyMenu = list->tableView()->showContextMenuForRow(IndexPath(0, 2), QPoint(10, 10));
    ASSERT_NE(weeklyMenu, nullptr);
    QPointer<QAction> deleteWeekly = weeklyMenu->actions().value(0);
    weeklyMenu->hide();

    clock->advance(60);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 1; }));
    // Later is now row 0 and Weekly row 1. The row numbers the menus were opened with, 0 and 2,
    // would now mean Later and no row at all.
    ASSERT_EQ(list->data().size(), 2);
    EXPECT_EQ(list->data().first().alertBody, QStringLiteral("Gamma - Later"));

    // Both outcomes are fine: an action that went away with its menu can delete nothing, and one
    // still there must find its own reminder gone.
    if (deleteSoon)
        deleteSoon->trigger();
    settle();
    QStringList left;
    // Read from the file through a new center, so that a deletion which reached only the list or
    // only the memory would show.
    for (const LocalNotification& n : LocalNotificationCenter(schedulePath).scheduledLocalNotifications())
        left << n.alertBody;
    EXPECT_EQ(left, (QStringList{QStringLiteral("Gamma - Later"), QStringLiteral("Gamma - Weekly")}))
        << "the reminder the menu was opened on is gone; no other one goes in its place";

    // The other menu's reminder is still there, one row up: its Delete takes that one.
    ASSERT_TRUE(deleteWeekly);
    // Opened on row 2, triggered when Weekly is in row 1. Only a menu that remembers the reminder
    // itself can get this right.
    deleteWeekly->trigger();
    settle();
    const QList<LocalNotification> kept = LocalNotificationCenter(schedulePath).scheduledLocalNotifications();
    ASSERT_EQ(kept.size(), 1);
    // Compared by identifier, so it is certainly the very reminder made above that is left.
    EXPECT_EQ(kept.first().identifier, later.identifier);
    EXPECT_EQ(list->data().size(), 1);
}

// Two one-shots that came due while the app was closed are both shown, one after the other, and
// each leaves the schedule file only once it was shown.
TEST_F(RunningApp, RemindersDueTogetherAreEachShownAndLeaveTheFileOnlyOnceShown) {
    start();
    Project* garden = project(QStringLiteral("Garden"));
    const QString gardenID = garden->uniqueID();
    // Both times, 60 and 120 seconds, lie well before the hour at which the app is started again.
    remind(garden, QStringLiteral("First"), 60);
    remind(garden, QStringLiteral("Second"), 120);
    stop();
    clock->setNow(clock->now() + 3600);
    start();
    clock->advance(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 1; }));
    // Gives a second alert the chance to come up wrongly before the count is checked again.
    settle();
    EXPECT_EQ(alertsTitled(QStringLiteral("Reminder")), 1) << "the second waits for the first";
    EXPECT_EQ(AlertController::topAlert()->message(), QStringLiteral("Garden - First"));
    // Builds a new center at each call, so it sees the file as it is at that moment.
    const auto inFile = [&] {
        QStringList bodies;
        for (const LocalNotification& n : LocalNotificationCenter(schedulePath).scheduledLocalNotifications())
            bodies << n.alertBody;
        return bodies;
    };
    // First has left the file because it is on screen. Second is due as well but still waits, and
    // must not be lost if the app ended now.
    EXPECT_EQ(inFile(), QStringList{QStringLiteral("Garden - Second")}) << "not shown yet: still scheduled";

    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Ignore")));
    // The log still counts the answered alert, so the second one brings the number to 2.
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 2; }));
    EXPECT_EQ(AlertController::topAlert()->message(), QStringLiteral("Garden - Second"));
    EXPECT_TRUE(inFile().isEmpty());
    EXPECT_EQ(inAppEvents, 2);

    // One that waits behind an alert when the process dies is shown at the next start: the file
    // as it is then is what the next start finds.
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Ignore")));
    // The restart made the old pointer useless, so the project is found again by its ID.
    ASSERT_TRUE(Model::sharedModel()->setCurrentProjectBasedOnUniqueID(gardenID));
    garden = Model::sharedModel()->currentProject();
    // Both are due in the same second; Third, created first, is the one shown, and Fourth waits
    // behind it.
    remind(garden, QStringLiteral("Third"), 60);
    remind(garden, QStringLiteral("Fourth"), 60);
    clock->advance(60);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 3; }));
    EXPECT_EQ(inFile(), QStringList{QStringLiteral("Garden - Fourth")});
    // Keeps the bytes of the file while Fourth is still waiting, as a process that died now would
    // leave them.
    QFile file(schedulePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray atTheEnd = file.readAll();
    file.close();
    // An orderly stop dismisses the alerts, which may let the waiting reminder move on and change
    // the file. Putting the saved bytes back afterwards gives the next start what a sudden end
    // would have left.
    stop();
    QFile again(schedulePath);
    ASSERT_TRUE(again.open(QIODevice::WriteOnly | QIODevice::Truncate));
    again.write(atTheEnd);
    again.close();
    // Three alerts are logged by now; clearing them lets the wait below count from zero.
    AlertLog::shared().clear();
    start();
    clock->advance(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 1; }));
    EXPECT_EQ(AlertController::topAlert()->message(), QStringLiteral("Garden - Fourth"));
    EXPECT_TRUE(inFile().isEmpty());
}

} // namespace
