// The movie player over real movie files: pictures at the movie's pace in simulated time, the end
// of the movie, "Done" closing a presented player, no sound device, and a file that is no movie.
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/MoviePlayerViewController.h"
#include "platform/ui/Window.h"

#include "../media/MediaTestSupport.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace mediatest;

// Plays small generated movies in a player whose time moves only when a test advances a simulated
// clock. SetUp installs that clock as the shared one before a player is made, then writes a
// ten-picture movie at 10 frames a second, so a time in seconds times ten, rounded down, gives the
// expected frame. The tests then read the frame number, picture colour, playing state or
// accessible values. TearDown takes the clock out of the shared place again.
class MoviePlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
        // The counter gives each test of this process its own file; the first is player-1.mov. A
        // file left there by an earlier run is removed before writing.
        path = AppPaths::tmp() + QStringLiteral("/player-%1.mov").arg(++counter);
        QFile::remove(path);
        std::vector<QImage> frames;
        for (int i = 0; i < 10; ++i)
            frames.push_back(solidImage(64, 48, testColours()[size_t(i)]));
        MovieSpec spec;
        spec.width = 64;
        spec.height = 48;
        spec.fps = 10;
        spec.withAudio = true;
        Error error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // movie that could not be written.
        ASSERT_TRUE(writeMovie(path, spec, frames, {sineBuffer(440, 0.3, MediaTime::zero(), 44100)}, &error))
            << qPrintable(error.description);
    }
    void TearDown() override { Clock::setShared(nullptr); }

    // Samples the middle of the picture, away from its edges; the frames are solid colours, so one
    // point is enough to tell them apart.
    static QColor centre(const QImage& image) {
        return colourAt(image, image.width() / 2, image.height() / 2);
    }

    static inline int counter = 0;
    std::shared_ptr<SimulatedClock> clock;
    QString path;
};

TEST_F(MoviePlayerTest, PlaysThePicturesAtTheMoviesPaceAndStopsOnTheLastOne) {
    MoviePlayerViewController player(path);
    ASSERT_TRUE(player.isReady()) << qPrintable(player.error().description);
    player.resize(390, 844);
    player.loadViewIfNeeded();
    EXPECT_EQ(player.frameCount(), 10);
    EXPECT_EQ(player.currentFrame(), 0);
    // The colours are compared within a distance and not for equality, as the picture has been
    // through a movie file.
    EXPECT_LE(colourDistance(centre(player.currentImage()), testColours()[0]), 40);

    QSignalSpy finished(&player, &MoviePlayerViewController::playbackFinished);
    player.play();
    EXPECT_TRUE(player.isPlaying());
    // 0.35 s at 10 frames a second is 3.5 frames, so picture 3 is up. Stopping halfway through a
    // frame keeps the result clear of rounding at a frame boundary.
    clock->advance(0.35);
    EXPECT_EQ(player.currentFrame(), 3);
    EXPECT_LE(colourDistance(centre(player.currentImage()), testColours()[3]), 40);
    testsupport::saveScreenshot(&player, QStringLiteral("movie_player"));

    // The clock now stands 1.35 s after the start, past the one-second movie: the player must hold
    // index 9, the last of ten, and signal the end once.
    clock->advance(1.0);
    EXPECT_EQ(player.currentFrame(), 9);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(finished.count(), 1);

    // Playing again from the end starts over.
    player.play();
    EXPECT_EQ(player.currentFrame(), 0);
    player.pause();
    // A paused player must ignore the clock: a whole movie length passes and the frame stays 0.
    clock->advance(1.0);
    EXPECT_EQ(player.currentFrame(), 0);
}

TEST_F(MoviePlayerTest, WithoutASoundDeviceThePicturesPlayAlone) {
    // The case depends on the machine: with an output device present, hasSound() could not be
    // expected to be false.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has a sound device";
    MoviePlayerViewController player(path);
    player.play();
    EXPECT_FALSE(player.hasSound());
    // The movie has a sound track but nothing to play it on, so the pictures must follow the
    // clock: 0.5 s gives frame 5.
    clock->advance(0.5);
    EXPECT_EQ(player.currentFrame(), 5);
}

TEST_F(MoviePlayerTest, DoneClosesAPresentedPlayer) {
    Window window;
    auto* root = new ViewController();
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto* player = new MoviePlayerViewController(path);
    // Playback starts in the completion callback. The checks right after it rely on an unanimated
    // presentation being complete when the call returns.
    root->presentViewController(player, false, [player] { player->play(); });
    ASSERT_EQ(root->presentedViewController(), player);
    EXPECT_TRUE(player->isPlaying());
    auto* done = player->findChild<QPushButton*>(QStringLiteral("playerDone"));
    ASSERT_NE(done, nullptr);
    done->click();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    QCoreApplication::processEvents();
}

TEST_F(MoviePlayerTest, AFileThatIsNoMovieSaysSoInsteadOfPlaying) {
    const QString broken = AppPaths::tmp() + QStringLiteral("/not-a-movie.mov");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("definitely not a movie");
    // Closing writes out the buffered bytes, so the player opens a file that has its content.
    file.close();
    MoviePlayerViewController player(broken);
    player.loadViewIfNeeded();
    EXPECT_FALSE(player.isReady());
    EXPECT_FALSE(player.error().description.isEmpty());
    // Calling play() on a player that is not ready must be harmless: it stays stopped and has no
    // frames.
    player.play();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.frameCount(), 0);
}

} // namespace

// A screen reader reads the position as a time of the movie's length, not as a bare frame number,
// and a step moves it by a frame.
TEST_F(MoviePlayerTest, ThePositionReadsAsATimeOfTheMoviesLength) {
    MoviePlayerViewController player(path);
    ASSERT_TRUE(player.isReady()) << qPrintable(player.error().description);
    player.resize(390, 844);
    player.loadViewIfNeeded();
    player.show();
    auto* slider = player.findChild<QWidget*>(QStringLiteral("playerPosition"));
    ASSERT_NE(slider, nullptr);
    QAccessibleInterface* position = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->role(), QAccessible::Slider);
    EXPECT_EQ(position->text(QAccessible::Name), QStringLiteral("Position"));
    EXPECT_EQ(position->text(QAccessible::Description), QStringLiteral("0:00 of 0:01"));
    player.play();
    // 0.65 s is 6.5 frames, so frame 6 is showing when the player pauses.
    clock->advance(0.65);
    ASSERT_EQ(player.currentFrame(), 6);
    player.pause();
    EXPECT_EQ(position->valueInterface()->currentValue().toDouble(), 6.0);
    // The value counts frames while the description counts whole seconds: frame 6 is 0.6 s, which
    // still reads as 0:00.
    EXPECT_EQ(position->text(QAccessible::Description), QStringLiteral("0:00 of 0:01")) << "0.6 s played";
    position->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    // The step back from frame 6 to 5 is waited for, so it need not be finished when doAction()
    // returns.
    ASSERT_TRUE(testsupport::waitUntil([&] { return player.currentFrame() == 5; }));
    EXPECT_EQ(position->valueInterface()->currentValue().toDouble(), 5.0);
    // Values are set in frames too, so 9.0 asks for the last picture and not for a time of nine
    // seconds.
    position->valueInterface()->setCurrentValue(9.0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return player.currentFrame() == 9; }));
}
