// The timed shoot's state on a simulated clock, without a camera screen: its timers, the delayed
// start, the frame limit, the next-frame countdown and the blackout periods.
#include "capture/engine/TimedShoot.h"

#include "platform/foundation/Clock.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Builds a period in the form TimedShoot reads, a map with type, begin and end.
QVariantMap period(const QString& type, const QDateTime& begin, const QDateTime& end) {
    return {{QStringLiteral("type"), type}, {QStringLiteral("begin"), begin}, {QStringLiteral("end"), end}};
}

// Gives a local time on a fixed day, so that a case needs to name a day only where the day
// matters.
QDateTime at(int hour, int minute, int second = 0, QDate day = QDate(2026, 3, 10)) {
    return QDateTime(day, QTime(hour, minute, second));
}

// Runs a shoot against simulated time, so nothing waits for the real clock. The shoot reads the
// settings through a callback, which lets a test change them while a shoot is running.
class TimedShootStateTest : public ::testing::Test {
  protected:
    // The simulated clock is shared before the shoot is made, so that the shoot can't pick up the
    // real one.
    void SetUp() override {
        clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
        shoot = std::make_unique<TimedShoot>([this] { return settings; });
    }
    // The shoot goes first, while its clock is still in place; then the shared clock is cleared so
    // that the next test doesn't inherit it.
    void TearDown() override {
        shoot.reset();
        Clock::setShared(nullptr);
    }
    // Moves time on in quarter seconds, noting the second (from the start) of every request.
    void run(double seconds, std::vector<double>* requestTimes = nullptr) {
        // Rounded to the nearest step, so 19.75 seconds are 79 steps. A quarter is exact in
        // binary, which is why the noted times can be compared exactly.
        const int steps = int(std::lround(seconds / 0.25));
        for (int i = 0; i < steps; ++i) {
            // A request is noticed by the counter changing across one step. The count is read
            // afresh each time, as the step itself may fire the shoot's timers.
            const std::uint64_t before = shoot->counts().requests;
            clock->advance(0.25);
            if (shoot->counts().requests != before && requestTimes)
                requestTimes->push_back(clock->now() - start);
        }
    }
    // The start is noted before the shoot begins, so the times noted by run() count from there.
    void begin() {
        start = clock->now();
        shoot->begin(settings.interval);
    }

    std::shared_ptr<SimulatedClock> clock;
    // Filled in the order interval, delay, limit: {10, 30, 0} is a frame every ten seconds after a
    // delay of thirty, without a limit.
    TimedShoot::Settings settings;
    std::unique_ptr<TimedShoot> shoot;
    double start = 0;
};

TEST_F(TimedShootStateTest, IntervalTable) {
    struct Case {
        double stored;
        double runs;
        // How often the screen is refreshed: every quarter second in the short rows, once a second
        // from the 20-second row on.
        double interfacePeriod;
        bool countdown;
    };
    // 0 and below would make a timer without pause: such a shoot runs at a quarter second.
    const Case cases[] = {{0, 0.25, 0.25, false},
                          {-3, 0.25, 0.25, false},
                          {1, 1, 0.25, false},
                          {20, 20, 1, true},
                          {7200, 7200, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings = {c.stored, 0, 0};
        begin();
        EXPECT_TRUE(shoot->isShooting());
        EXPECT_DOUBLE_EQ(shoot->interval(), c.runs);
        EXPECT_DOUBLE_EQ(shoot->interfaceInterval(), c.interfacePeriod);
        EXPECT_EQ(shoot->nextUpText().has_value(), c.countdown);
        // Both timers are stopped, so the next row begins with an idle shoot.
        shoot->killSnapshotTimer();
        shoot->killInterfaceTimer();
        EXPECT_FALSE(shoot->isRunning());
    }
    // Long intervals keep their hours.
    settings = {7200, 0, 0};
    begin();
    // Right after the start the whole interval is still ahead. The trailing space belongs to the
    // text.
    EXPECT_EQ(shoot->nextUpText(), QStringLiteral("NEXT 02:00:00 "));
}

TEST_F(TimedShootStateTest, FramesEveryIntervalWithTheCountdownRestartingAtEachTick) {
    settings = {5, 0, 0};
    begin();
    EXPECT_EQ(shoot->counts().requests, 0u) << "no frame at the start";
    QStringList countdown;
    std::vector<double> times;
    for (int second = 0; second < 15; ++second) {
        run(1, &times);
        // Only the first five seconds are noted, enough to see the countdown run down and start
        // again.
        if (second < 5)
            countdown << *shoot->nextUpText();
    }
    // After one second four are left, and so on down to one. At the fifth second the frame is due,
    // so the text jumps back to five and zero is not shown.
    EXPECT_EQ(countdown, (QStringList{QStringLiteral("NEXT 00:04 "), QStringLiteral("NEXT 00:03 "),
                                      QStringLiteral("NEXT 00:02 "), QStringLiteral("NEXT 00:01 "),
                                      QStringLiteral("NEXT 00:05 ")}));
    EXPECT_EQ(times, (std::vector<double>{5, 10, 15}));
    // lastDate() is the clock's absolute time, unlike the noted times, which count from the start.
    EXPECT_DOUBLE_EQ(shoot->lastDate(), start + 15);
}

TEST_F(TimedShootStateTest, DelayedStartTakesItsFirstFrameTheMomentTheDelayEnds) {
    settings = {10, 30, 0};
    start = clock->now();
    shoot->beginDelay();
    EXPECT_FALSE(shoot->isShooting()) << "the delay is not the shoot";
    EXPECT_TRUE(shoot->isRunning());
    // The delay refreshes at a quarter second too, whatever the interval.
    EXPECT_DOUBLE_EQ(shoot->interfaceInterval(), 0.25);
    std::vector<double> times;
    run(10, &times);
    EXPECT_FLOAT_EQ(shoot->delayRemaining(), 20);
    EXPECT_EQ(TimedShoot::wholeSecondsText(shoot->delayRemaining()), QStringLiteral("00:00:20"));
    // Stops at 29.75 seconds, one step before the delay ends, to prove that no frame comes early.
    run(19.75, &times);
    EXPECT_TRUE(times.empty());
    run(0.25, &times);
    EXPECT_TRUE(shoot->isShooting());
    EXPECT_DOUBLE_EQ(shoot->interval(), 10);
    EXPECT_DOUBLE_EQ(shoot->interfaceInterval(), 0.25);
    run(20, &times);
    // The delay's end counts as the first tick, at 30, and the interval runs on from there. A
    // plain begin() instead waits one whole interval for its first frame.
    EXPECT_EQ(times, (std::vector<double>{30, 40, 50}));
}

TEST(TimedShootTextTest, WholeSecondsRoundToHundredthsFirst) {
    // 59.994 rounds to 59.99 and is cut to 59 seconds, while 59.996 rounds to 60.00 and becomes a
    // minute. Negative values and NaN read as zero. Hours may grow past two digits, and the last
    // row is capped at 100000000000000 seconds: 27777777777 hours, 46 minutes and 40 seconds.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"},      {-3, "00:00:00"},      {std::nan(""), "00:00:00"},
                 {59.994, "00:00:59"}, {59.996, "00:01:00"},  {3599.996, "01:00:00"},
                 {7325.5, "02:02:05"}, {360000, "100:00:00"}, {1e300, "27777777777:46:40"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TimedShoot::wholeSecondsText(c.seconds), QString::fromLatin1(c.text));
    }
}

TEST_F(TimedShootStateTest, LimitStopsRequestsAndEndsOnceEveryRequestCameBack) {
    settings = {1, 0, 3};
    begin();
    run(5);
    // Five seconds hold five ticks, but only the first three ask for a frame.
    EXPECT_EQ(shoot->counts().requests, 3u) << "requests stop at the limit";
    // Two frames and nothing else back: a frame may still come.
    shoot->counts().photos = 2;
    // The argument is the number of errors. Two photos, no errors and nothing lost make two of
    // three, so one answer is still out.
    EXPECT_FALSE(shoot->everyLimitedRequestCameBack(0));
    EXPECT_FALSE(shoot->limitReached());
    // The third photo is still within the limit; only a fourth would pass it, which is what the
    // check further down sees.
    EXPECT_FALSE(shoot->nextPhotoPassesLimit());
    // The third came back as an error, or lost on a camera swap.
    EXPECT_TRUE(shoot->everyLimitedRequestCameBack(1));
    shoot->counts().requestsLost = 1;
    EXPECT_TRUE(shoot->everyLimitedRequestCameBack(0));
    // Cleared again so that the next checks rest on three photos alone.
    shoot->counts().requestsLost = 0;
    shoot->counts().photos = 3;
    EXPECT_TRUE(shoot->limitReached());
    EXPECT_TRUE(shoot->nextPhotoPassesLimit());
    const double lastTick = shoot->lastDate();
    // A refused tick returns false and must leave lastDate() alone as well.
    EXPECT_FALSE(shoot->snapshotTick()) << "ticks change nothing once the limit was accepted";
    EXPECT_DOUBLE_EQ(shoot->lastDate(), lastTick);

    // Without a limit the shoot never ends by itself; a new start counts from zero.
    settings.limit = 0;
    EXPECT_FALSE(shoot->everyLimitedRequestCameBack(5));
    EXPECT_FALSE(shoot->limitReached());
    begin();
    EXPECT_EQ(shoot->counts().photos, 0u);
    EXPECT_EQ(shoot->counts().requests, 0u);
}

TEST_F(TimedShootStateTest, TheOwnersHandlersRunInPlaceOfTheShootsOwnSteps) {
    int snapshots = 0;
    int interface = 0;
    // With handlers set, the ticks call these and the shoot takes no step of its own, which is why
    // its request count stays at zero below.
    shoot->setTickHandlers([&] { ++snapshots; }, [&] { ++interface; });
    settings = {2, 0, 0};
    begin();
    run(4);
    EXPECT_EQ(snapshots, 2);
    // Four seconds at a quarter second each make 16 refreshes, next to two snapshot ticks at an
    // interval of two.
    EXPECT_EQ(interface, 16);
    EXPECT_EQ(shoot->counts().requests, 0u) << "the owner counts its own requests";
    shoot.reset();
    // Five more snapshot ticks would fall into these ten seconds if a timer were still alive.
    clock->advance(10);
    EXPECT_EQ(snapshots, 2) << "no timer outlives the shoot";
}

TEST_F(TimedShootStateTest, BlackoutTableAcrossMidnightWithInclusiveMinutes) {
    const QString day = QStringLiteral("timeofday");
    // The begin lies after the end, so the period runs through midnight. The end's different day
    // shows that a time-of-day period ignores dates.
    const QVariantMap night = period(day, at(22, 0), at(6, 0, 0, QDate(2020, 1, 1)));
    const QVariantMap daytime = period(day, at(6, 0), at(22, 0));
    // Both ends fall in 10:15, though the begin's seconds are later. If seconds counted, this
    // would look like a period through midnight and hold nearly the whole day.
    const QVariantMap oneMinute = period(day, at(10, 15, 40), at(10, 15, 5));
    // Here the day counts too. Seconds are dropped at both ends: 10:00:00 is already inside,
    // 11:00:59 still is, and 11:01 is outside.
    const QVariantMap dates = period(QStringLiteral("date"), at(10, 0, 30), at(11, 0, 10));
    struct Case {
        QVariantMap period;
        QDateTime now;
        bool contains;
    };
    const Case cases[] = {
        {night, at(22, 0), true},
        {night, at(23, 30), true},
        {night, at(0, 0), true},
        {night, at(5, 59), true},
        {night, at(6, 0, 59), true},
        {night, at(6, 1), false},
        {night, at(21, 59, 59), false},
        {daytime, at(12, 0), true},
        {daytime, at(23, 0), false},
        {oneMinute, at(10, 15), true},
        {oneMinute, at(10, 14, 59), false},
        {oneMinute, at(10, 16), false},
        {dates, at(10, 0), true},
        {dates, at(11, 0, 59), true},
        {dates, at(9, 59, 59), false},
        {dates, at(11, 1), false},
        {dates, at(10, 30, 0, QDate(2026, 3, 11)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.period.value(QStringLiteral("type")).toString().toStdString() << " "
                     << c.period.value(QStringLiteral("begin")).toDateTime().toString().toStdString()
                     << " at " << c.now.toString().toStdString());
        EXPECT_EQ(TimedShoot::blackoutPeriodContaining({c.period}, c.now).has_value(), c.contains);
    }
    // The first period that holds the minute answers.
    const auto first = TimedShoot::blackoutPeriodContaining({daytime, oneMinute}, at(10, 15));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, daytime);
    // Dates stored in the project come back in UTC; they are read as the local times they are.
    EXPECT_TRUE(
        TimedShoot::blackoutPeriodContaining({period(day, at(22, 0).toUTC(), at(6, 0).toUTC())}, at(23, 0)));

    // The display text follows the default locale, which belongs to the whole process; it is fixed
    // for these checks and put back afterwards.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(TimedShoot::blackoutPeriodDisplayText(night), QStringLiteral("22:00 - 06:00"));
    // Periods of type "date" show their day as well, those by time of day only the hours and
    // minutes.
    EXPECT_EQ(TimedShoot::blackoutPeriodDisplayText(dates),
              QStringLiteral("10/03/2026 10:00 - 10/03/2026 11:00"));
    QLocale::setDefault(QLocale::system());
}

TEST_F(TimedShootStateTest, BlackoutPeriodsCountOnlyDuringTheShootAndEmptyTheCountdown) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime now = clock->currentDateTime().toLocalTime();
    // The running minute with its seconds cut off. Used as both begin and end, it makes a blackout
    // of exactly this minute.
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    const QVariantMap blackout = period(QStringLiteral("timeofday"), minute, minute);
    shoot->copyBlackoutPeriods({blackout});
    EXPECT_FALSE(shoot->blackoutText()) << "only during a shoot";
    settings = {30, 0, 0};
    begin();
    EXPECT_EQ(shoot->blackoutText(), TimedShoot::blackoutPeriodDisplayText(blackout));
    // During a blackout the text is present but empty, which differs from having no countdown at
    // all.
    EXPECT_EQ(shoot->nextUpText(), QString()) << "no countdown during a blackout";
    // At most 60 seconds of the minute are left, so 61 leave it whatever second the clock started
    // on.
    clock->advance(61);
    EXPECT_FALSE(shoot->blackoutText());
    EXPECT_TRUE(shoot->nextUpText()->startsWith(QStringLiteral("NEXT ")));
    QLocale::setDefault(QLocale::system());
}

} // namespace
