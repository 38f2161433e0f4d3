// The render's arithmetic: output frame rates, bit rates, the movie length, and which project
// frame each output frame shows.
#include "render/engine/ExportManager.h"
#include "render/engine/MovieRenderState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps a copy of what one nextVideoStep call hands out, so that a test can compare a whole run
// after the state is gone.
struct Step {
    int index;
    MediaTime time;
    bool clamped;
};

// Runs the video side of a render to its end.
std::vector<Step> run(int frames, int loops, double speed, const MediaTime& target,
                      bool withoutLimit = false) {
    MovieRenderState state;
    state.frameCount = frames;
    state.loopCount = loops;
    state.playbackSpeed = speed;
    // The step times depend on this rate, so it has to be set before the first nextVideoStep call.
    state.outputFPS = MovieRenderState::outputFPSForSpeed(speed);
    state.targetTime = target;
    state.loopsWithoutLimit = withoutLimit;
    state.resetProgress();
    std::vector<Step> steps;
    while (std::optional<MovieRenderState::VideoStep> step = state.nextVideoStep()) {
        steps.push_back({step->frameIndex, step->presentationTime, step->clamped});
        // With loopsWithoutLimit set, the target time is what ends the loop. This cap turns a run
        // that doesn't end into a wrong step count instead of a hang.
        if (steps.size() > 100000)
            break;
    }
    return steps;
}

std::vector<int> indices(const std::vector<Step>& steps) {
    std::vector<int> out;
    for (const Step& s : steps)
        out.push_back(s.index);
    return out;
}

TEST(RenderStateTest, OutputFrameRateTable) {
    // Speeds below 24 are raised to 24, and 24.9 gives 24 as well. 25, 30 and 100 are kept, while
    // speeds above 100 are halved: 101 gives 50.5, rounded up to 51.
    const std::pair<double, int> cases[] = {{12, 24},  {30, 30},   {101, 51},  {150, 75}, {200, 100},
                                            {0.5, 24}, {0.25, 24}, {24.9, 24}, {25, 25},  {100, 100}};
    for (const auto& [speed, fps] : cases)
        EXPECT_EQ(MovieRenderState::outputFPSForSpeed(speed), fps) << speed;
}

TEST(RenderStateTest, BitRateTable) {
    // Quality 0.5 gives the midpoint of the two ends, (1048576 + 52428800) / 2 = 26738688. Values
    // outside 0 to 1 are held to the nearer end.
    const std::pair<double, double> cases[] = {
        {0, 1048576}, {0.5, 26738688}, {1, 52428800}, {1.3, 52428800}, {-0.2, 1048576}};
    for (const auto& [quality, bps] : cases)
        EXPECT_DOUBLE_EQ(ExportManager::calculateBpsBasedOnQuality(quality), bps) << quality;
}

TEST(RenderStateTest, TenFramesAtTenFramesPerSecondWithOneLoop) {
    // T = 10 x 2 / 10 = 2 s at 24 output frames a second: 48 pictures plus the first again at 0.
    const std::vector<Step> steps = run(10, 1, 10, MediaTime::make(20, 10));
    ASSERT_EQ(steps.size(), 48u);
    for (int j = 0; j < 48; ++j) {
        // Integer division picks the frame: j = 2 gives 20 / 24 = 0, j = 3 gives 30 / 24 = 1, and
        // j = 24 gives 10, which wraps to 0 for the second pass.
        EXPECT_EQ(steps[j].index, (j * 10 / 24) % 10) << j;
        EXPECT_EQ(steps[j].time, MediaTime::make(j + 1, 24)) << j;
        EXPECT_FALSE(steps[j].clamped);
    }
}

TEST(RenderStateTest, TwelveFramesPerSecondHoldsEachFrameForTwoOutputFrames) {
    EXPECT_EQ(indices(run(3, 0, 12, MediaTime::make(3, 12))), (std::vector<int>{0, 0, 1, 1, 2, 2}));
}

TEST(RenderStateTest, HundredFiftyFramesPerSecondShowsEverySecondFrame) {
    // Six frames at 150 last 0.04 s, which is three pictures at 75 a second, so the index advances
    // by two.
    EXPECT_EQ(indices(run(6, 0, 150, MediaTime::make(6, 150))), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(MovieRenderState::outputFPSForSpeed(200), 100);
}

TEST(RenderStateTest, LoopsPlayTheFramesOncePlusTheLoopCount) {
    EXPECT_EQ(indices(run(2, 0, 24, MediaTime::make(2, 24))), (std::vector<int>{0, 1}));
    EXPECT_EQ(indices(run(2, 3, 24, MediaTime::make(8, 24))), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST(RenderStateTest, OneFrameAtHundredFiftyWithOneLoopClampsAndStillEnds) {
    // The length of 2 / 150 s equals one output frame at 75 a second, yet two steps are expected:
    // the second would lie past the end and is marked as clamped.
    const std::vector<Step> steps = run(1, 1, 150, MediaTime::make(2, 150));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].index, 0);
    EXPECT_FALSE(steps[0].clamped);
    EXPECT_EQ(steps[1].index, 0);
    EXPECT_TRUE(steps[1].clamped);
}

TEST(RenderStateTest, LoopingToTheEndOfTheSoundtrackWrapsUntilItsLength) {
    // 5 s of sound over a 1 s pass: the frames wrap until the time reaches T.
    const std::vector<Step> steps = run(10, 0, 10, MediaTime::make(5, 1), true);
    // 5 s at 24 a second are 120 steps. One more is handed out, so the last time, 121 / 24 s, lies
    // just past the target.
    ASSERT_EQ(steps.size(), 121u);
    EXPECT_EQ(steps.back().time, MediaTime::make(121, 24));
    for (size_t j = 0; j < steps.size(); ++j)
        EXPECT_EQ(steps[j].index, int(j * 10 / 24) % 10) << j;
}

TEST(RenderStateTest, LengthFallsBackToFramesAndLoopsWithoutASoundtrackLength) {
    const MediaTime video = MediaTime::make(20, 10);
    // The soundtrack's length wins when the flag is set and the length is valid and above zero;
    // otherwise the video's 2 s stand.
    EXPECT_EQ(MovieRenderState::targetTimeFor(true, MediaTime::make(30, 1), video), MediaTime::make(30, 1));
    EXPECT_EQ(MovieRenderState::targetTimeFor(false, MediaTime::make(30, 1), video), video);
    EXPECT_EQ(MovieRenderState::targetTimeFor(true, MediaTime::zero(), video), video);
    EXPECT_EQ(MovieRenderState::targetTimeFor(true, MediaTime::invalid(), video), video);
}

TEST(RenderStateTest, AnEmptyRenderEndsAtOnce) {
    EXPECT_TRUE(run(0, 3, 10, MediaTime::make(0, 1)).empty());
}

} // namespace
