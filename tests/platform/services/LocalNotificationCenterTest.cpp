// The schedule of local notifications on a simulated clock: one-shots leave the file when they
// fire, repeats keep their local time across summer time and month ends, what came due while the
// app was closed is delivered once at the next start, and an unreadable file is set aside.
#include "platform/services/LocalNotificationCenter.h"

#include "platform/foundation/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Local time is that of a place with summer time for the whole program.
class LocalNotificationCenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept for TearDown, because the time zone belongs to the whole process and other tests
        // run in it too.
        oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("LocalNotifications/schedule.json"));
        // Noon two days before summer time starts in Berlin. local() depends on the zone set
        // above, so this has to come after tzset().
        clock = std::make_shared<SimulatedClock>(local(2030, 3, 29, 12, 0).toSecsSinceEpoch());
        Clock::setShared(clock);
    }
    void TearDown() override {
        Clock::setShared(nullptr);
        // qgetenv gives an empty array for an unset variable, so that case is restored by removing
        // TZ.
        if (oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
    }
    static QDateTime local(int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min));
    }
    // Reads the file itself instead of asking the center, so the tests see what a later start
    // would find.
    QJsonArray fileNotifications() const {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(QStringLiteral("notifications"))
            .toArray();
    }
    // A unit of 0 is a one-shot. The repeats used here are 64 for a minute, 32 for an hour, 16 for
    // a day, 8192 for a week and 8 for a month.
    LocalNotification reminder(const QDateTime& fire, unsigned unit) const {
        LocalNotification n;
        n.fireDate = fire;
        n.repeatInterval = unit;
        n.alertBody = QStringLiteral("Garden - Morning");
        n.alertAction = QStringLiteral("Take Photo");
        n.soundName = LocalNotification::DEFAULT_SOUND_NAME;
        n.applicationIconBadgeNumber = -1;
        n.userInfo = {{QStringLiteral("projectIDKey"), QStringLiteral("p1")},
                      {QStringLiteral("orderedIndexKey"), 0}};
        return n;
    }

    QByteArray oldTz;
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<SimulatedClock> clock;
};

TEST_F(LocalNotificationCenterTest, AOneShotFiresOnceAndLeavesTheFile) {
    LocalNotificationCenter center(path);
    QList<QDateTime> fired;
    // Set before start(), so that a notification falling due from then on has somewhere to go.
    center.setDeliveryHandler([&](const LocalNotification& n) {
        EXPECT_EQ(n.alertBody, QStringLiteral("Garden - Morning"));
        fired.append(clock->currentDateTime());
    });
    center.start();
    const LocalNotification scheduled =
        center.scheduleLocalNotification(reminder(local(2030, 3, 29, 12, 30), 0));
    EXPECT_FALSE(scheduled.identifier.isEmpty());
    ASSERT_EQ(fileNotifications().size(), 1);
    const QJsonObject stored = fileNotifications().first().toObject();
    EXPECT_EQ(stored.value(QStringLiteral("alertAction")).toString(), QStringLiteral("Take Photo"));
    EXPECT_EQ(stored.value(QStringLiteral("applicationIconBadgeNumber")).toInt(), -1);
    EXPECT_EQ(stored.value(QStringLiteral("repeatInterval")).toInt(), 0);

    // From 12:00 this reaches 12:29, one minute short; the next step lands exactly on the fire
    // date, which already counts as due.
    clock->advance(29 * 60);
    EXPECT_TRUE(fired.isEmpty());
    clock->advance(60);
    ASSERT_EQ(fired.size(), 1);
    EXPECT_EQ(fired.first(), local(2030, 3, 29, 12, 30));
    EXPECT_TRUE(fileNotifications().isEmpty());
    EXPECT_TRUE(center.scheduledLocalNotifications().isEmpty());
    clock->advance(3 * 3600);
    EXPECT_EQ(fired.size(), 1);

    // A fire date already past fires at once.
    center.scheduleLocalNotification(reminder(clock->currentDateTime().addSecs(-5), 0));
    // The time stands still; this only gives the clock a turn to deliver what is already due.
    clock->advance(0);
    EXPECT_EQ(fired.size(), 2);
}

TEST_F(LocalNotificationCenterTest, RepeatsCountFromTheFirstDateInLocalTime) {
    struct Case {
        const char* name;
        QDateTime first;
        unsigned unit;
        QList<QDateTime> next;
    };
    const QDateTime jan31 = local(2030, 1, 31, 9, 0);
    const QDateTime morning = local(2030, 3, 30, 8, 5);
    const QList<Case> cases = {
        {"minute", morning, 64, {morning.addSecs(60), morning.addSecs(120), morning.addSecs(180)}},
        {"hour", morning, 32, {morning.addSecs(3600), morning.addSecs(7200), morning.addSecs(10800)}},
        // Summer time starts on 31 March 2030: still 08:05 on the wall clock.
        {"day", morning, 16, {local(2030, 3, 31, 8, 5), local(2030, 4, 1, 8, 5), local(2030, 4, 2, 8, 5)}},
        {"week",
         morning,
         8192,
         {local(2030, 4, 6, 8, 5), local(2030, 4, 13, 8, 5), local(2030, 4, 20, 8, 5)}},
        // The 31st takes the last day of a shorter month and comes back.
        {"month", jan31, 8, {local(2030, 2, 28, 9, 0), local(2030, 3, 31, 9, 0), local(2030, 4, 30, 9, 0)}},
    };
    for (const Case& c : cases) {
        // Starting from the first date itself shows that the result is strictly later: the first
        // answer is one unit on, not the same date again.
        QDateTime after = c.first;
        for (const QDateTime& expected : c.next) {
            // The anchor stays c.first while only "after" moves on. Counting from 28 February
            // instead would give 28 March, not the expected 31 March.
            after = LocalNotificationCenter::nextFireDateAfter(c.first, c.unit, after);
            EXPECT_EQ(after, expected) << c.name << " " << qPrintable(after.toString(Qt::ISODate));
        }
    }
    // Summer time really is in between: one hour less from UTC's point of view.
    EXPECT_EQ(local(2030, 3, 30, 8, 5).secsTo(local(2030, 3, 31, 8, 5)), 23 * 3600);
    // An invalid date means that there is no next one: 0 does not repeat, and 4 is not taken as a
    // unit either.
    EXPECT_FALSE(LocalNotificationCenter::nextFireDateAfter(morning, 0, morning).isValid());
    EXPECT_FALSE(LocalNotificationCenter::nextFireDateAfter(morning, 4, morning).isValid());
}

TEST_F(LocalNotificationCenterTest, ADailyReminderKeepsItsTimeOnTheClockAcrossSummerTime) {
    LocalNotificationCenter center(path);
    QList<QDateTime> fired;
    center.setDeliveryHandler([&](const LocalNotification&) { fired.append(clock->currentDateTime()); });
    center.start();
    center.scheduleLocalNotification(reminder(local(2030, 3, 30, 8, 5), 16));
    // Three times 24 hours from 29 March 12:00 end on 1 April at 13:00 summer time, which takes in
    // 08:05 on three mornings.
    clock->advance(3 * 86400);
    // One advance covers all three, yet each delivery has to see the clock at its own fire date
    // and not at the end of the jump.
    ASSERT_EQ(fired.size(), 3);
    EXPECT_EQ(fired[0], local(2030, 3, 30, 8, 5));
    EXPECT_EQ(fired[1], local(2030, 3, 31, 8, 5));
    EXPECT_EQ(fired[2], local(2030, 4, 1, 8, 5));
    // The file holds the next date, the first one stays.
    const QJsonObject stored = fileNotifications().first().toObject();
    EXPECT_EQ(QDateTime::fromString(stored.value(QStringLiteral("fireDate")).toString(), Qt::ISODateWithMs),
              local(2030, 4, 2, 8, 5));
    // Later repeats are counted from this date. If only the next one were stored, a monthly
    // reminder for the 31st would stay on the 28th after a restart in February.
    EXPECT_EQ(
        QDateTime::fromString(stored.value(QStringLiteral("firstFireDate")).toString(), Qt::ISODateWithMs),
        local(2030, 3, 30, 8, 5));
}

TEST_F(LocalNotificationCenterTest, WhatCameDueWhileClosedIsDeliveredOnceAtTheNextStart) {
    {
        // Leaving the scope destroys this center as closing the app would; only the file carries
        // the schedule on.
        LocalNotificationCenter running(path);
        running.start();
        running.scheduleLocalNotification(reminder(local(2030, 3, 29, 13, 0), 16));
        running.scheduleLocalNotification(reminder(local(2030, 3, 29, 14, 0), 0));
        running.scheduleLocalNotification(reminder(local(2030, 4, 20, 9, 0), 0));
    }
    // Three days closed: the daily one missed three times, the one-shot once.
    clock->setNow(local(2030, 4, 1, 20, 0).toSecsSinceEpoch());
    LocalNotificationCenter next(path);
    // The constructor has already read the file, but nothing is delivered before start(), so all
    // three are still listed.
    ASSERT_EQ(next.scheduledLocalNotifications().size(), 3);
    QStringList delivered;
    // The handler goes in between construction and start(), ready for what is overdue.
    next.setDeliveryHandler(
        [&](const LocalNotification& n) { delivered.append(n.fireDate.toString(Qt::ISODate)); });
    next.start();
    clock->advance(0);
    ASSERT_EQ(delivered.size(), 2);
    clock->advance(60);
    EXPECT_EQ(delivered.size(), 2) << "each delivered once";
    const QList<LocalNotification> left = next.scheduledLocalNotifications();
    // The one-shot of 29 March is gone after its delivery; the daily one and the one for 20 April
    // remain.
    ASSERT_EQ(left.size(), 2);
    // It is 20:00 on 1 April, past that day's 13:00, so the daily one moves on to the next day.
    EXPECT_EQ(left[0].fireDate, local(2030, 4, 2, 13, 0));
    EXPECT_EQ(left[1].fireDate, local(2030, 4, 20, 9, 0));
    EXPECT_EQ(fileNotifications().size(), 2);
}

TEST_F(LocalNotificationCenterTest, AnUnreadableScheduleIsSetAsideNeverOverwritten) {
    // No center has written here yet, so the test has to make the folder itself.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The JSON breaks off inside an object, like a file that was only partly written.
    broken.write("{\"notifications\": [ {\"identifier\": ");
    broken.close();
    LocalNotificationCenter center(path);
    EXPECT_TRUE(center.scheduledLocalNotifications().isEmpty());
    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({QStringLiteral("schedule.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The bytes are kept exactly as they were, so whatever can be saved from them is still there.
    EXPECT_EQ(kept.readAll(), QByteArray("{\"notifications\": [ {\"identifier\": "));
    // The next schedule starts a new file beside it.
    center.scheduleLocalNotification(reminder(local(2030, 5, 1, 9, 0), 0));
    EXPECT_EQ(fileNotifications().size(), 1);
    // A second center on the same path proves that the new file can be read again.
    EXPECT_EQ(LocalNotificationCenter(path).scheduledLocalNotifications().size(), 1);
}

TEST_F(LocalNotificationCenterTest, CancellingRemovesOnlyThatOne) {
    LocalNotificationCenter center(path);
    // The center is never started in this test: scheduling and cancelling write the file without
    // it.
    const LocalNotification a = center.scheduleLocalNotification(reminder(local(2030, 5, 1, 9, 0), 0));
    const LocalNotification b = center.scheduleLocalNotification(reminder(local(2030, 5, 2, 9, 0), 8));
    // An unknown identifier changes nothing, neither in the list nor in the file.
    center.cancelLocalNotification(QStringLiteral("not-there"));
    EXPECT_EQ(fileNotifications().size(), 2);
    center.cancelLocalNotification(a.identifier);
    ASSERT_EQ(fileNotifications().size(), 1);
    EXPECT_EQ(fileNotifications().first().toObject().value(QStringLiteral("identifier")).toString(),
              b.identifier);
    // The survivor keeps its monthly repeat, so rewriting the file did not lose its other values.
    EXPECT_EQ(fileNotifications().first().toObject().value(QStringLiteral("repeatInterval")).toInt(), 8);
}

} // namespace
