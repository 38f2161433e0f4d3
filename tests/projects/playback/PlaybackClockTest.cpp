// The flip-book's clock on simulated time: which frame shows when, loops, the end of a single
// pass, rate changes and the sound's positions.
#include "PlaybackTestSupport.h"

#include "core/data/Project.h"
#include "platform/ui/Application.h"
#include "projects/playback/PicsViewController.h"

using namespace playbacktest;

namespace {

// The clock's step in seconds. The tests use it as their margin around the moment a frame changes.
constexpr double kTick = PicsViewController::CLOCK_TICK;

class ClockTest : public PlaybackTest {
  protected:
    // Seconds since the clock started, moved forward to `seconds`.
    void playTo(double seconds) {
        // Callers give absolute times while advance() takes a step, so the difference is passed
        // on. Times must therefore not go backwards within a test.
        advance(seconds - elapsed);
        elapsed = seconds;
    }
    double elapsed = 0;
};

// The project plays at 10 frames a second, so frame k is due at k/10 seconds: frame 1 at 0.1,
// frame 29 at 2.9.
TEST_F(ClockTest, FrameKShowsFromKOverTheRate) {
    ASSERT_EQ(addFrames(30).size(), 30);
    PicsViewController* pics = showPlayback(0, true);
    ASSERT_TRUE(pics->isPlaying());
    EXPECT_FALSE(pics->autoplay());
    EXPECT_EQ(pics->currentImage(), 0);
    EXPECT_EQ(frameOnScreen(), 0);
    for (int k = 1; k < 30; ++k) {
        // Half a tick before its time the frame before is still up, half a tick after it is shown.
        playTo(k / 10.0 - kTick / 2);
        ASSERT_EQ(pics->currentImage(), k - 1) << "just before " << k;
        playTo(k / 10.0 + kTick / 2);
        ASSERT_EQ(pics->currentImage(), k) << "at " << k;
        ASSERT_EQ(frameOnScreen(), k) << "picture of " << k;
    }
}

TEST_F(ClockTest, HalfwayThroughAFrameItIsStillShown) {
    ASSERT_EQ(addFrames(30).size(), 30);
    PicsViewController* pics = showPlayback(0, true);
    // 1.45 seconds at 10 FPS is 14.5 frames, which is rounded down to 14.
    playTo(1.45);
    EXPECT_EQ(pics->currentImage(), 14);
    EXPECT_EQ(frameOnScreen(), 14);
}

TEST_F(ClockTest, LoopingWrapsToTheFirstFrameAndRestartsTheSound) {
    ASSERT_EQ(addFrames(30).size(), 30);
    PicsViewController* pics = showPlayback(0, true);
    EXPECT_EQ(audio->calls, (QStringList{"prepare", "play 0.000"}));
    playTo(2.95);
    EXPECT_EQ(pics->currentImage(), 29);
    audio->calls.clear();
    // Thirty frames at 10 FPS last 3.0 seconds, so half a tick later the second round has begun.
    playTo(3.0 + kTick / 2);
    EXPECT_EQ(pics->currentImage(), 0);
    EXPECT_EQ(frameOnScreen(), 0);
    EXPECT_TRUE(pics->isPlaying());
    EXPECT_EQ(audio->calls, (QStringList{"scrub 0.000", "play 0.000"}));
    // And round again.
    playTo(4.45);
    // 4.45 seconds is 1.45 into the second round, hence frame 14 again.
    EXPECT_EQ(pics->currentImage(), 14);
}

TEST_F(ClockTest, WithoutLoopingOnePassEndsPausedOnTheFirstFrameWithTheSoundRewound) {
    ASSERT_EQ(addFrames(30).size(), 30);
    project->setLoopPlayback(false);
    project->saveDataChanges();
    // Starting at frame 20 puts the sound at 20/10 = 2 seconds and leaves ten frames, so the pass
    // ends after 1 second and not after 3.
    PicsViewController* pics = showPlayback(20, true);
    ASSERT_TRUE(pics->isPlaying());
    EXPECT_EQ(audio->calls.last(), QStringLiteral("play 2.000"));
    playTo(0.99);
    EXPECT_EQ(pics->currentImage(), 29);
    EXPECT_TRUE(pics->isPlaying());
    audio->calls.clear();
    playTo(1.02);
    EXPECT_FALSE(pics->isPlaying());
    EXPECT_EQ(pics->currentImage(), 0);
    EXPECT_EQ(frameOnScreen(), 0);
    EXPECT_EQ(pics->title(), QStringLiteral("1 of 30"));
    // The order counts: the sound is rewound first and then paused.
    EXPECT_EQ(audio->calls, (QStringList{"rewind", "pause"}));
    // Paused means paused: time goes on, the frame stays.
    playTo(3);
    EXPECT_EQ(pics->currentImage(), 0);
}

TEST_F(ClockTest, OneFrameStaysAndNeverRestartsTheSound) {
    ASSERT_EQ(addFrames(1).size(), 1);
    PicsViewController* pics = showPlayback(0, true);
    audio->calls.clear();
    // One frame makes a loop of 0.1 seconds, so 5 seconds hold 50 loops. None of them may touch
    // the sound, unlike the wrap with several frames.
    playTo(5);
    EXPECT_TRUE(pics->isPlaying());
    EXPECT_EQ(pics->currentImage(), 0);
    EXPECT_TRUE(audio->calls.isEmpty()) << qPrintable(audio->calls.join(", "));
}

TEST_F(ClockTest, ANewRateGoesOnFromTheFrameShown) {
    ASSERT_EQ(addFrames(30).size(), 30);
    PicsViewController* pics = showPlayback(0, true);
    playTo(1.5 + kTick / 2);
    ASSERT_EQ(pics->currentImage(), 15);
    pics->increaseSpeed();
    EXPECT_DOUBLE_EQ(project->playbackSpeed(), 11);
    // The next tick re-bases the clock on frame 15 at 11 FPS.
    playTo(elapsed + kTick);
    const double rebased = elapsed;
    EXPECT_EQ(pics->currentImage(), 15);
    // Fourteen steps lead from frame 15 to 29, the last before the loop wraps. The margin is a
    // whole tick here, since frames at 11 FPS do not fall on round times.
    for (int k = 1; k <= 14; ++k) {
        playTo(rebased + k / 11.0 - kTick);
        ASSERT_EQ(pics->currentImage(), 15 + k - 1) << k;
        playTo(rebased + k / 11.0 + kTick);
        ASSERT_EQ(pics->currentImage(), 15 + k) << k;
    }
}

TEST_F(ClockTest, LoopTimeProgressAndSoundPosition) {
    ASSERT_EQ(addFrames(30).size(), 30);
    // Paused on frame 12 of 30 at 10 FPS: the progress is 12/30 = 0.4 and the position 12/10 = 1.2
    // seconds.
    PicsViewController* pics = showPlayback(12, false);
    EXPECT_FALSE(pics->isPlaying());
    EXPECT_FLOAT_EQ(pics->timeToCompleteOneLoop(), 3.0f);
    EXPECT_FLOAT_EQ(pics->progressThroughCurrentLoop(), 0.4f);
    EXPECT_FLOAT_EQ(pics->currentProgressInSecondsForCurrentLoop(), 1.2f);
    EXPECT_FALSE(pics->animationTimeHasExceededSingleLoopTime());

    struct Case {
        double elapsed;
        int frame;
    };
    // Times wrap around the 3-second loop both ways: 7.25 leaves 1.25 and gives frame 12, while
    // -0.05 counts back from the end to 2.95 and gives frame 29.
    for (const Case& c :
         {Case{0, 0}, Case{0.1, 1}, Case{2.999, 29}, Case{3.0, 0}, Case{7.25, 12}, Case{-0.05, 29}})
        EXPECT_EQ(pics->calculateFrameBasedOnElapsedTime(c.elapsed), c.frame) << c.elapsed;
}

TEST_F(ClockTest, WithoutFramesTheClockStopsAtOnceOrStaysOnZero) {
    PicsViewController* pics = showPlayback(0, false);
    EXPECT_EQ(pics->title(), QStringLiteral("0 of 0"));
    pics->beginPlayback();
    EXPECT_FALSE(pics->isPlaying());
    // A tap still switches between the two states.
    pics->touchesEnded(1);
    EXPECT_TRUE(pics->isPlaying());
    playTo(1);
    EXPECT_TRUE(pics->isPlaying());
    EXPECT_EQ(pics->currentImage(), 0);

    project->setLoopPlayback(false);
    // The first tap pauses the running clock and the second starts it again, now without looping.
    pics->touchesEnded(1);
    pics->touchesEnded(1);
    ASSERT_TRUE(pics->isPlaying());
    // One and a half ticks are enough for the clock to run once and find that there is nothing to
    // play.
    playTo(elapsed + kTick * 1.5);
    EXPECT_FALSE(pics->isPlaying());
    EXPECT_EQ(pics->currentImage(), 0);
}

TEST_F(ClockTest, PausingSavesTheRateAndTheIdleTimerFollowsTheClock) {
    ASSERT_EQ(addFrames(10).size(), 10);
    PicsViewController* pics = showPlayback(0, true);
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());
    pics->increaseSpeed();
    pics->increaseSpeed();
    playTo(0.5);
    pics->touchesEnded(1);
    EXPECT_FALSE(pics->isPlaying());
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
    // A new context reads the project from the store, so the rate of 12, raised twice from 10,
    // must have been saved by the pause and not merely set in memory.
    auto fresh = coordinator->newBackgroundContext();
    auto* stored = dynamic_cast<Project*>(fresh->existingObjectWithID(project->objectID()));
    ASSERT_NE(stored, nullptr);
    EXPECT_DOUBLE_EQ(stored->playbackSpeed(), 12);
}

} // namespace
