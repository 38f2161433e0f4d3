// The player on the null output in simulated time: it plays, pauses, jumps and ends as the
// clock says, and the sound it takes is the file's.
#include "MediaTestSupport.h"
#include "SoundTestSupport.h"

#include "platform/media/AudioPlayer.h"

#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Gives each test a fresh three-second tone and a simulated clock, so time passes only when a test
// advances it.
class AudioPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = QDir(testsupport::homeDir()).filePath("three-seconds.wav");
        ASSERT_TRUE(tonewav::writeFloatWav(path, 44100, tonewav::sine(44100, 1000, 0.5f, 3.0)));
    }
    // As a fixture member it outlives the players and outputs made in the test bodies, which run
    // on its clock.
    tonewav::SoundInputSandbox sandbox; // simulated clock, no sound server
    QString path;
};

TEST_F(AudioPlayerTest, PlaysPausesJumpsAndEndsByTheClock) {
    std::unique_ptr<AudioPlayer> player = AudioPlayer::make(path);
    ASSERT_TRUE(player);
    EXPECT_NEAR(player->duration(), 3.0, 0.01);
    ASSERT_TRUE(player->prepareToPlay());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);

    ASSERT_TRUE(player->play());
    // The positions below rely on this sink, which takes sound at the pace of the simulated clock.
    EXPECT_EQ(player->sink(), AudioOutput::Sink::Null);
    sandbox.clock->advance(1.0);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 1.0, 0.001);

    player->pause();
    // Longer than the whole file, so a pause that let time run on would show up as the end being
    // reached.
    sandbox.clock->advance(5.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 1.0, 0.001);

    // Set while paused, then while playing.
    player->setCurrentTime(2.0);
    EXPECT_NEAR(player->currentTime(), 2.0, 0.001);
    // Play goes on from the position set during the pause: 2.0 + 0.25 = 2.25, not from the old
    // 1.0.
    ASSERT_TRUE(player->play());
    sandbox.clock->advance(0.25);
    EXPECT_NEAR(player->currentTime(), 2.25, 0.001);
    player->setCurrentTime(0.5);
    EXPECT_TRUE(player->isPlaying());
    sandbox.clock->advance(0.5);
    EXPECT_NEAR(player->currentTime(), 1.0, 0.001);

    // The end: it stops there.
    sandbox.clock->advance(10.0);
    // From 1.0 the clock runs on to 11, but the position is held at the file's length.
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 3.0, 0.001);
    // Playing again starts over.
    ASSERT_TRUE(player->play());
    sandbox.clock->advance(0.5);
    EXPECT_NEAR(player->currentTime(), 0.5, 0.001);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    // Unlike reaching the end, stop keeps the position where it was.
    EXPECT_NEAR(player->currentTime(), 0.5, 0.001);
}

TEST_F(AudioPlayerTest, TheNullOutputTakesTheFileSamplesAtTheClockPace) {
    AudioOutput output(44100, 1);
    const std::vector<float> tone = tonewav::sine(44100, 1000, 0.5f, 1.0);
    std::vector<float> heard;
    size_t next = 0;
    // The source returns how many frames it wrote. Giving fewer than asked is how it tells the
    // output that the sound is over.
    output.start([&](float* out, size_t frames) {
        // Near the end only the rest of the tone is handed over, and after that nothing, which
        // keeps the copy inside the vector.
        const size_t given = std::min(frames, tone.size() - next);
        std::copy(tone.begin() + ptrdiff_t(next), tone.begin() + ptrdiff_t(next + given), out);
        heard.insert(heard.end(), out, out + given);
        next += given;
        return given;
    });
    EXPECT_EQ(output.sink(), AudioOutput::Sink::Null);
    sandbox.clock->advance(0.5);
    // Half a second at 44100 frames a second.
    EXPECT_EQ(output.framesConsumed(), 22050);
    EXPECT_FALSE(output.sourceEnded());
    // A full second would take 44100 more frames, but only 22050 are left, so the count stops at
    // the tone's length.
    sandbox.clock->advance(1.0);
    EXPECT_EQ(output.framesConsumed(), 44100);
    EXPECT_TRUE(output.sourceEnded());
    // Samples are copied without any arithmetic, so exact equality holds if the whole tone was
    // taken once.
    EXPECT_EQ(heard, tone);
}

TEST_F(AudioPlayerTest, AFileThatIsNotAudioMakesNoPlayer) {
    const QString text = QDir(testsupport::homeDir()).filePath("notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a sound");
    file.close();
    Error error;
    // The file exists and opens, so it is the content that is refused. The error argument may be
    // left out, as in the last check.
    EXPECT_FALSE(AudioPlayer::make(text, &error));
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(AudioPlayer::make(QDir(testsupport::homeDir()).filePath("missing.caf")));
}

TEST(AudioSessionTest, TheCategoryIsAmbientUntilSet) {
    AudioSession& session = AudioSession::sharedInstance();
    EXPECT_EQ(session.category(), AudioSession::CATEGORY_AMBIENT);
    EXPECT_TRUE(session.setCategory(AudioSession::CATEGORY_PLAYBACK));
    EXPECT_EQ(session.category(), AudioSession::CATEGORY_PLAYBACK);
    // An unknown category is refused and the one set before stays in force.
    EXPECT_FALSE(session.setCategory(QStringLiteral("loud")));
    EXPECT_EQ(session.category(), AudioSession::CATEGORY_PLAYBACK);
    // The session is shared by the whole process, so the first value is put back for tests that
    // run later.
    EXPECT_TRUE(session.setCategory(AudioSession::CATEGORY_AMBIENT));
}

} // namespace
