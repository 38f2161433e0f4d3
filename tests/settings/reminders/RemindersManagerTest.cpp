// The reminders as the schedule file holds them: order indexes, the texts and keys, the limit, the
// permission flow, blank names, and the reminders of a deleted project. The file is read back by
// a JSON reader of its own and by a second process.
#include "RemindersTestSupport.h"

#include "app/AppWiring.h"

#include <thread>

using namespace reminderstest;

namespace {

// A new index is the highest one left in the project plus 1, not the number of reminders. With 0
// and 1 deleted, only index 2 remains, so "Four" gets 3, where a count would have given 1.
TEST_F(RemindersTest, OrderIndexesCountWithinAProjectFromTheHighestLeft) {
    for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")})
        ASSERT_FALSE(create(name, garden).identifier.isEmpty());
    // Each line reads body, action, badge, unit, project and index. The project's ID is put in for
    // %1 across the whole list, since it is new for each run.
    EXPECT_EQ(fileFromOutside(), (QStringList{QStringLiteral("Garden - One|Take Photo|-1|0|%1|0"),
                                              QStringLiteral("Garden - Two|Take Photo|-1|0|%1|1"),
                                              QStringLiteral("Garden - Three|Take Photo|-1|0|%1|2")})
                                     .replaceInStrings(QStringLiteral("%1"), garden->uniqueID()));
    // The list is a snapshot held by value, so its entries can still be handed to the manager
    // after their reminders are gone, which the repeated delete below needs.
    const QList<LocalNotification> three = RemindersManager::getAllRemindersForProject(garden);
    RemindersManager::deleteLocalNotification(three[0], garden);
    RemindersManager::deleteLocalNotification(three[1], garden);
    // Deleting one that is gone changes nothing.
    RemindersManager::deleteLocalNotification(three[1], garden);
    create(QStringLiteral("Four"), garden);
    EXPECT_EQ(indexes(RemindersManager::getAllRemindersForProject(garden)), (QList<qint64>{2, 3}));
    EXPECT_EQ(fileFromOutside().last(),
              QStringLiteral("Garden - Four|Take Photo|-1|0|%1|3").arg(garden->uniqueID()));

    // Another project starts at 0.
    create(QStringLiteral("Shelf"), kitchen);
    // Garden already stands at 3 here, so a 0 shows that the highest index is looked up within one
    // project and not across the schedule.
    EXPECT_EQ(indexes(RemindersManager::getAllRemindersForProject(kitchen)), (QList<qint64>{0}));
}

TEST_F(RemindersTest, RemindersAreListedInTheOrderTheyWereMadeWhateverTheirTimes) {
    const QDate tomorrow = QDate::currentDate().addDays(1);
    // The later time is created first, so a list sorted by fire time would come out reversed and
    // fail the checks below.
    create(QStringLiteral("Nine"), garden, QDateTime(tomorrow, QTime(9, 0)), 16);
    create(QStringLiteral("Eight"), garden, QDateTime(tomorrow, QTime(8, 0)), 8192);
    const QList<LocalNotification> listed = RemindersManager::getAllRemindersForProject(garden);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].alertBody, QStringLiteral("Garden - Nine"));
    EXPECT_EQ(listed[1].alertBody, QStringLiteral("Garden - Eight"));
    EXPECT_EQ(listed[1].repeatInterval, 8192u);
    EXPECT_EQ(listed[1].soundName, LocalNotification::DEFAULT_SOUND_NAME);
    // A project with no reminders and a null project both give an empty list, so callers need no
    // check of their own before asking.
    EXPECT_TRUE(RemindersManager::getAllRemindersForProject(kitchen).isEmpty());
    EXPECT_TRUE(RemindersManager::getAllRemindersForProject(nullptr).isEmpty());
}

// The second process (run only by SecondProcessListsTheSameReminders): lists the reminders of one
// project from the schedule it is given.
TEST(ReminderSecondProcess, DISABLED_ListsTheSchedule) {
    const QString file = qEnvironmentVariable("REMINDERS_SCHEDULE_FILE");
    // The test is disabled by its name and needs the parent's environment. Run by hand without it,
    // it stops here, before the shared center is replaced.
    ASSERT_FALSE(file.isEmpty());
    // The manager works through the shared center, so putting in one built on the parent's file
    // makes it list what the other process wrote.
    LocalNotificationCenter::setShared(std::make_shared<LocalNotificationCenter>(file));
    for (const LocalNotification& n :
         RemindersManager::getAllRemindersForProjectID(qEnvironmentVariable("REMINDERS_PROJECT")))
        std::printf("LISTED %s|%lld\n", qPrintable(n.alertBody),
                    n.userInfo.value(RemindersManager::ORDERED_INDEX_KEY()).toLongLong());
    LocalNotificationCenter::setShared(nullptr);
}

// The child shares no memory with this process, so the reminders it lists can only have come from
// the schedule file.
TEST_F(RemindersTest, SecondProcessListsTheSameReminders) {
    create(QStringLiteral(" Morning"), garden);
    create(QStringLiteral("Evening"), garden);
    create(QStringLiteral("Shelf"), kitchen);
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The environment carries the input, because the command line of the child is taken up by the
    // gtest flags.
    env.insert(QStringLiteral("REMINDERS_SCHEDULE_FILE"), schedulePath);
    env.insert(QStringLiteral("REMINDERS_PROJECT"), garden->uniqueID());
    second.setProcessEnvironment(env);
    // The child is this same test program. The filter picks the one listing test, and the second
    // flag is needed because gtest skips tests with the DISABLED_ prefix otherwise.
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=ReminderSecondProcess.*"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    // False comes back both when the child fails to start and when it runs past two minutes, so
    // the output below is read only from a finished process.
    ASSERT_TRUE(second.waitForFinished(120000));
    QStringList listed;
    // The child's standard output also holds gtest's own progress lines. Only those with the
    // "LISTED " prefix count, and mid(7) cuts off its seven characters.
    for (const QString& line : QString::fromUtf8(second.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("LISTED ")))
            listed.append(line.mid(7));
    // The leading space of a name is kept after " - ".
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("Garden -  Morning|0"), QStringLiteral("Garden - Evening|1")}));
}

TEST_F(RemindersTest, BlankNamesAreRefusedAndNothingIsScheduled) {
    // Declared outside the loop and never reset, so one check at the end covers both names.
    bool completed = false;
    for (const QString& name : {QStringLiteral("   "), QString()}) {
        // Clearing the log for each name lets the count of 1 below mean one alert per attempt, not
        // a running total.
        AlertLog::shared().clear();
        RemindersManager::createReminder(QDateTime::currentDateTime().addDays(1), 16, name, garden,
                                         [&](const LocalNotification&) { completed = true; });
        // Running the queued events first gives a wrongly posted completion the chance to show
        // itself before the test looks for it.
        settle();
        ASSERT_EQ(AlertLog::shared().count(), 1);
        EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Error"));
        EXPECT_EQ(AlertLog::shared().last().message, QStringLiteral("Reminder name cannot be blank."));
        testsupport::dismissAllAlerts();
    }
    EXPECT_FALSE(completed);
    EXPECT_EQ(RemindersManager::scheduledNotificationCount(), 0);
}

// Even numbers go to the kitchen and odd ones to the garden, 32 each. Neither project is near 64
// alone, so the refusal proves that the count runs over the whole schedule.
TEST_F(RemindersTest, SixtyFourRemindersAcrossProjectsAreTheLimit) {
    for (int i = 0; i < 64; ++i)
        ASSERT_FALSE(create(QStringLiteral("R%1").arg(i), i % 2 ? garden : kitchen).identifier.isEmpty());
    AlertLog::shared().clear();
    bool completed = false;
    // This is the 65th. It calls the manager directly because create() would wait its full two
    // seconds for a completion that does not come.
    RemindersManager::createReminder(QDateTime::currentDateTime().addDays(1), 0, QStringLiteral("One more"),
                                     garden, [&](const LocalNotification&) { completed = true; });
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() == 1; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Attempting to Exceed Max Reminder Limit"));
    EXPECT_TRUE(AlertLog::shared().last().message.contains(QStringLiteral("more than 64 local reminders")));
    EXPECT_FALSE(completed);
    // The refused reminder must not have pushed out an older one or been written itself, so the
    // file still holds exactly 64.
    EXPECT_EQ(fileFromOutside().size(), 64);
}

TEST_F(RemindersTest, TheFirstRegistrationAnswersAndARefusalShowsThePermissionAlert) {
    // The app's answer to the question reaches the manager, as the delegate's row does.
    center->setRegistrationHandler(
        [](unsigned) { RemindersManager::recordUserHasBeenShownNotificaitonsPermissionsPrompt(); });
    // The refusal is in place before the first request, so the very first answer is already a no.
    center->setRefusesPermission(true);
    EXPECT_FALSE(RemindersManager::userHasBeenShownNotificaitonsPermissionsPrompt());
    bool ran = false;
    RemindersManager::registerForNotificationsPermission([&] { ran = true; });
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() == 1; }));
    EXPECT_TRUE(RemindersManager::userHasBeenShownNotificaitonsPermissionsPrompt());
    // The alert stands in for the block: on a refusal the caller's code is not run at all, so
    // callers must not rely on being called back.
    EXPECT_FALSE(ran);
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Error"));
    EXPECT_EQ(AlertLog::shared().last().message, RemindersManager::PERMISSION_MESSAGE);
    // The two spaces after the full stop are part of the text. The check above compares the
    // message with its own constant and would not notice a change there.
    EXPECT_TRUE(AlertLog::shared().last().message.contains(QStringLiteral("notifications.  If you")));
    testsupport::dismissAllAlerts();
    // Asked before and still refused: no reminder, the alert again.
    EXPECT_TRUE(create(QStringLiteral("Refused"), garden).identifier.isEmpty());
    EXPECT_EQ(AlertLog::shared().last().message, RemindersManager::PERMISSION_MESSAGE);
    EXPECT_EQ(RemindersManager::scheduledNotificationCount(), 0);
    // Permitted: the block runs on the main queue.
    center->setRefusesPermission(false);
    RemindersManager::registerForNotificationsPermission([&] { ran = true; });
    // The block is queued rather than called inside the request, so it has not run when the call
    // returns. The wait below runs the event loop that gets to it.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ran; }));
}

TEST_F(RemindersTest, DeletingAProjectRemovesExactlyItsReminders) {
    AppWiring::wireModel();
    create(QStringLiteral("A"), garden);
    create(QStringLiteral("B"), garden);
    create(QStringLiteral("Shelf"), kitchen);
    Project* legacy = model->createNewProject(QStringLiteral("Old"));
    // Reminders are tied to projects by ID. An empty one must match nothing, or deleting this
    // project could take the reminders of others.
    legacy->setUniqueID(QString());
    model->saveAllData();
    ASSERT_EQ(fileFromOutside().size(), 3);

    // A legacy project without uniqueID takes none with it.
    std::thread([&] { model->deleteProjectOnBackgroundThread(legacy); }).join();
    // join() only ends the worker's call. The wait lets the main thread run whatever still has to
    // happen before the project leaves the list.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model->projects().contains(legacy); }));
    // A removal that is still queued would reach the file only now, so the count of 3 is checked
    // after the events have run.
    settle();
    EXPECT_EQ(fileFromOutside().size(), 3);

    const QString kitchenID = kitchen->uniqueID();
    std::thread([&] { model->deleteProjectOnBackgroundThread(garden); }).join();
    // Each poll starts a new python3 process, and the condition holds only once the removal has
    // reached the file on disk.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fileFromOutside().size() == 1; }));
    EXPECT_EQ(fileFromOutside(),
              QStringList{QStringLiteral("Kitchen - Shelf|Take Photo|-1|0|%1|0").arg(kitchenID)});
}

} // namespace
