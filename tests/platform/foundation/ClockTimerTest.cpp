/*
 * Checks timers against a simulated clock, where time moves only when a test calls advance or
 * setNow, and once against the real clock on the event loop. Advancing runs the due callbacks
 * inside the call, in time order, with the clock showing each timer's own due time, so exact times
 * can be compared without sleeping. The shared clock is global state, so the fixture swaps it in
 * before a test and resets it afterwards.
 */
#include "platform/foundation/Clock.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <vector>

namespace {

// Installs a simulated clock for one test and puts the real one back afterwards.
class SimulatedTime : public ::testing::Test {
  protected:
    void SetUp() override {
        clock = std::make_shared<SimulatedClock>(start);
        Clock::setShared(clock);
    }
    void TearDown() override { Clock::setShared(nullptr); }

    const double start = 1'700'000'000.0;
    std::shared_ptr<SimulatedClock> clock;
};

TEST_F(SimulatedTime, FiveSecondRepeatingTimerFiresTwelveTimesInOneMinute) {
    QElapsedTimer real;
    real.start();
    std::vector<double> fireTimes;
    auto timer = Timer::scheduled(5.0, true, [&](Timer& t) {
        // Records the time seen inside the callback, which must be the beat's own time and not the
        // end of the advance.
        fireTimes.push_back(Clock::shared()->now());
        EXPECT_EQ(t.interval(), 5.0);
    });
    EXPECT_EQ(timer->fireDate(), start + 5.0);
    clock->advance(60.0);

    // 60 / 5 gives 12 beats because the one exactly at the end, start + 60, is included; the next
    // is then due at start + 65.
    ASSERT_EQ(fireTimes.size(), 12u);
    for (size_t i = 0; i < fireTimes.size(); ++i)
        EXPECT_DOUBLE_EQ(fireTimes[i], start + 5.0 * double(i + 1));
    EXPECT_DOUBLE_EQ(clock->now(), start + 60.0);
    EXPECT_DOUBLE_EQ(timer->fireDate(), start + 65.0);
    // A minute of simulated time must pass in under a second of real time, so nothing may actually
    // sleep.
    EXPECT_LT(real.elapsed(), 1000);
    timer->invalidate();
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(SimulatedTime, SmallStepsFireTheSameBeats) {
    int fires = 0;
    auto timer = Timer::scheduled(5.0, true, [&](Timer&) { ++fires; });
    // 0.1 has no exact binary form, so 600 steps need not add up to precisely 60, yet the twelfth
    // beat must still arrive.
    for (int i = 0; i < 600; ++i)
        clock->advance(0.1);
    EXPECT_EQ(fires, 12);
    timer->invalidate();
}

TEST_F(SimulatedTime, InvalidatingInsideTheCallbackStopsTheTimer) {
    int fires = 0;
    auto timer = Timer::scheduled(1.0, true, [&](Timer& t) {
        if (++fires == 3)
            t.invalidate();
    });
    clock->advance(10.0);
    EXPECT_EQ(fires, 3);
    EXPECT_FALSE(timer->isValid());
    // An invalidated timer reports a fire date of 0 and no longer counts as pending, though the
    // test still holds it.
    EXPECT_EQ(timer->fireDate(), 0.0);
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(SimulatedTime, OneShotTimerFiresOnceAndLivesWithoutItsCreatorHoldingIt) {
    int fires = 0;
    bool validDuringCallback = true;
    Timer::scheduled(2.5, false, [&](Timer& t) {
        ++fires;
        // A one-shot timer is already invalid while its callback runs.
        validDuringCallback = t.isValid();
    }); // result dropped on purpose
    clock->advance(2.4);
    EXPECT_EQ(fires, 0);
    clock->advance(100.0);
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(validDuringCallback);
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

// At 3.0 both a and b are due, and a, created first, goes first. Timer c is scheduled by b during
// the advance and still fires in it, at 3.0 + 0.5. Multiples of half a second keep the subtraction
// exact, so the log can be compared with ==.
TEST_F(SimulatedTime, TimersFireInTimeOrderIncludingOnesScheduledByCallbacks) {
    std::vector<std::pair<QString, double>> log;
    auto note = [&](const QString& what) { log.emplace_back(what, clock->now() - start); };
    auto a = Timer::scheduled(1.5, true, [&](Timer&) { note("a"); });
    Timer::scheduled(3.0, false, [&](Timer&) {
        note("b");
        Timer::scheduled(0.5, false, [&](Timer&) { note("c"); });
    });
    Timer::scheduled(0.0, false, [&](Timer&) { note("zero"); });
    clock->advance(4.0);
    a->invalidate();
    const std::vector<std::pair<QString, double>> expected{
        {"zero", 0.0}, {"a", 1.5}, {"a", 3.0}, {"b", 3.0}, {"c", 3.5}};
    EXPECT_EQ(log, expected);
}

TEST_F(SimulatedTime, JumpingAheadFiresAMissedRepeatingTimerOnce) {
    int fires = 0;
    auto timer = Timer::scheduled(1.0, true, [&](Timer&) { ++fires; });
    // Skips 3600 beats. They collapse into one late fire, and the timer then returns to its
    // original grid: the next beat is at 3601.0, not one second after the late fire at 3601.5.
    clock->setNow(start + 3600.5);
    EXPECT_EQ(fires, 0); // setNow fires nothing by itself
    clock->advance(0);
    EXPECT_EQ(fires, 1);
    EXPECT_DOUBLE_EQ(timer->fireDate(), start + 3601.0);
    clock->advance(1.0);
    EXPECT_EQ(fires, 2);
    timer->invalidate();
}

TEST_F(SimulatedTime, CurrentDateTimeFollowsNow) {
    // A quarter second is exact in binary, so the conversion to 250 milliseconds involves no
    // rounding doubt.
    clock->setNow(1'000'000'000.25);
    EXPECT_EQ(clock->currentDateTime().toMSecsSinceEpoch(), 1'000'000'000'250LL);
}

TEST(RealClockTimer, FiresOnTheMainEventLoop) {
    // This test is outside the fixture, so it selects the real clock itself.
    Clock::setShared(nullptr);
    const double before = Clock::shared()->now();
    int fires = 0;
    auto repeating = Timer::scheduled(0.005, true, [&](Timer& t) {
        if (++fires == 3)
            t.invalidate();
    });
    bool oneShot = false;
    Timer::scheduled(0.01, false, [&](Timer&) { oneShot = true; });
    EXPECT_GT(repeating->fireDate(), before);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fires == 3 && oneShot; }));
    testsupport::waitUntil([] { return false; }, 30); // no further fires after invalidate
    EXPECT_EQ(fires, 3);
    EXPECT_FALSE(repeating->isValid());
}

} // namespace
