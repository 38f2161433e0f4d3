// The waveform strip and its position mark, drawn offscreen and read back by pixels.
#include "projects/voiceover/AudioSignalGraph.h"
#include "../../platform/media/SoundTestSupport.h"
#include "projects/voiceover/WaveformRenderer.h"

#include "platform/foundation/Clock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Supplies a two-second file that is loud in its first half and silent in its second, so that a
// drawn strip can be judged by which of its columns hold ink.
class WaveformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 1 s of a 440 Hz tone at 0.8 of full scale, then 1 s of silence.
        auto samples = tonewav::sine(32000, 440.0, 0.8f, 1.0);
        // The sine fills 32000 samples, 1 s at 32000 Hz; growing to 64000 appends another second
        // of zeros.
        samples.resize(64000, 0.0f);
        toneThenSilence = QDir(testsupport::homeDir()).filePath("tone-silence.wav");
        ASSERT_TRUE(tonewav::writeFloatWav(toneThenSilence, 32000, samples));
    }
    // Runs queued events only. Simulated time stands still, so anything timed needs clock->advance
    // first.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Columns of the image (in pixels) that hold any ink.
    static std::vector<bool> inkedColumns(const QImage& image) {
        // A column counts as soon as one pixel has any alpha, however faint, and the inner loop
        // then stops looking.
        std::vector<bool> inked(size_t(image.width()), false);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height() && !inked[size_t(x)]; ++y)
                inked[size_t(x)] = qAlpha(image.pixel(x, y)) > 0;
        return inked;
    }
    tonewav::SoundInputSandbox sandbox; // the simulated clock
    // Initialised from the sandbox, so it must stay declared after it: members are built in
    // declaration order.
    std::shared_ptr<SimulatedClock> clock = sandbox.clock;
    QString toneThenSilence;
};

TEST_F(WaveformTest, ToneThenSilenceInksOnlyTheLeftPart) {
    struct Case {
        double proportion;
        int expectedWidth; // of the image, in pixels at scale 2 for a 300 x 64 strip
    };
    for (const Case c : {Case{1.0, 600}, Case{0.5, 300}}) {
        SCOPED_TRACE(c.proportion);
        AudioSignalGraph graph;
        // Size and proportion are set before the file, so the first picture already has the
        // expected width: 300 x 2 x 0.5 = 300 pixels for the second case.
        graph.resize(300, 64);
        graph.setProportionFactor(c.proportion);
        graph.setAudioURL(toneThenSilence);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !graph.waveFormImage().isNull(); }, 30000));
        const QImage image = graph.waveFormImage();
        EXPECT_EQ(image.width(), c.expectedWidth);
        EXPECT_EQ(image.height(), 128);
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        // The view is measured in logical units, half the pixel count at scale 2.
        EXPECT_EQ(graph.waveFormImageView()->width(), c.expectedWidth / 2);
        const std::vector<bool> inked = inkedColumns(image);
        // The tone ends at the middle of the picture. Columns half - 1 to half + 1 (299 to 301 at
        // width 600) are left unchecked, because rounding may put the edge on either side.
        const int half = image.width() / 2;
        for (int x = 0; x < image.width(); ++x) {
            if (x < half - 1) {
                ASSERT_TRUE(inked[size_t(x)]) << "tone column " << x;
            } else if (x > half + 1) {
                ASSERT_FALSE(inked[size_t(x)]) << "silent column " << x;
            }
        }
        // The tone's swing: 0.8 of the half height either side of the midline.
        int top = image.height(), bottom = 0;
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(10, y)) > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        // Column 10 lies well inside the tone. At 600 columns for 2 s a column spans about 3.3 ms,
        // more than one 2.3 ms cycle of 440 Hz, so it reaches both peaks. Rows run from 0 to 127,
        // which gives a swing of 0.8 x 127 = 101.6.
        EXPECT_NEAR(bottom - top, 0.8 * 127, 3);
    }
}

TEST_F(WaveformTest, NothingRendersBeforeTheStripIsTenByTen) {
    // Atomic because the renderer may run on a thread other than the test's.
    std::atomic<int> renders{0};
    AudioSignalGraph graph;
    graph.setRenderer([&](const QString& path, const QColor& color, QSizeF size, qreal scale) {
        ++renders;
        return WaveformRenderer::render(path, color, size, scale);
    });
    // First the width is one short of ten, then the height, so each dimension is shown to block
    // rendering by itself.
    graph.resize(9, 64);
    graph.show();
    graph.setAudioURL(toneThenSilence);
    graph.resize(200, 9);
    settle();
    EXPECT_EQ(renders, 0);
    // The request is kept while the strip is too small, which is why the resize below needs no
    // second setAudioURL.
    EXPECT_TRUE(graph.waveFormNeedsUpdate());
    graph.resize(200, 64); // the first usable layout renders it
    ASSERT_TRUE(testsupport::waitUntil([&] { return !graph.waveFormImage().isNull(); }, 30000));
    EXPECT_EQ(renders, 1);
    EXPECT_FALSE(graph.waveFormNeedsUpdate());
}

// A renderer that waits until the test lets it go.
class Gate {
  public:
    // The returned function holds a pointer to this gate, so the gate must outlive the graph using
    // it. The tests declare the gate first, which destroys it last.
    AudioSignalGraph::Renderer renderer() {
        return [this](const QString& path, const QColor& color, QSizeF size, qreal scale) {
            std::unique_lock lock(mutex_);
            ++entered_;
            cv_.notify_all();
            // The predicate lets a renderer that arrives after open() pass straight through, so
            // later requests on the same graph aren't held.
            cv_.wait(lock, [this] { return open_; });
            // Drawing happens outside the lock, leaving the mutex free for the test thread.
            lock.unlock();
            QImage image = WaveformRenderer::render(path, color, size, scale);
            // Counted once the picture exists but before the graph has received it, so left() says
            // nothing about delivery.
            ++left_;
            return image;
        };
    }
    int left() const { return left_; }
    // Blocks the calling thread without running its events; it returns because rendering starts on
    // another thread.
    void waitEntered(int n) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return entered_ >= n; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    ~Gate() { open(); }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    // entered_ and open_ are guarded by mutex_; left_ is atomic because left() reads it without
    // the lock.
    int entered_ = 0;
    bool open_ = false;
    std::atomic<int> left_{0};
};

TEST_F(WaveformTest, TheNoticeShowsOnlyForASlowRender) {
    const QRgb backing = qRgba(0, 0, 0, 153);
    auto grabbed = [](AudioSignalGraph& graph) { return graph.grab().toImage(); };
    // Text at the right end of the strip: some pixel there is neither backing nor transparent.
    auto noticeShown = [&](AudioSignalGraph& graph) {
        const QImage image = grabbed(graph);
        // The last third of the strip belongs to the silent second, so tone ink can't be mistaken
        // for text there. The backing has no red, so a red value above 128 must come from the
        // notice.
        for (int x = image.width() * 2 / 3; x < image.width(); ++x)
            for (int dy : {-4, -3, 3, 4}) // above and below the midline
                if (qRed(image.pixel(x, image.height() / 2 + dy)) > 128)
                    return true;
        return false;
    };
    {
        SCOPED_TRACE("fast");
        AudioSignalGraph graph;
        graph.resize(300, 64);
        graph.setAudioURL(toneThenSilence);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !graph.waveFormImage().isNull(); }, 30000));
        // Moves past the notice delay after the picture has arrived, so a timer left running would
        // show itself here.
        clock->advance(AudioSignalGraph::PROCESSING_NOTICE_DELAY + 0.1);
        settle();
        EXPECT_FALSE(graph.waveFormIsUpdating());
        EXPECT_FALSE(noticeShown(graph));
    }
    {
        SCOPED_TRACE("slow");
        Gate gate;
        AudioSignalGraph graph;
        graph.setRenderer(gate.renderer());
        graph.resize(300, 64);
        graph.setAudioURL(toneThenSilence);
        // Makes sure the render is really under way before time moves; otherwise the delay would
        // be measured against nothing.
        gate.waitEntered(1);
        settle();
        EXPECT_FALSE(noticeShown(graph)) << "not before 0.75 s";
        // Only simulated time passes, so the delay is crossed by 0.01 s without real waiting.
        clock->advance(AudioSignalGraph::PROCESSING_NOTICE_DELAY + 0.01);
        settle();
        EXPECT_TRUE(noticeShown(graph));
        gate.open();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !graph.waveFormImage().isNull(); }, 30000));
        EXPECT_FALSE(noticeShown(graph));
        // With the picture shown, the backing is drawn under it.
        const QImage image = grabbed(graph);
        // Two pixels in from the top right corner there is no waveform, so the backing's colour
        // comes through unmixed.
        EXPECT_EQ(image.pixel(image.width() - 2, 2), backing);
    }
}

TEST_F(WaveformTest, ClearingDuringASlowRenderStaysEmpty) {
    Gate gate;
    AudioSignalGraph graph;
    graph.setRenderer(gate.renderer());
    graph.resize(300, 64);
    graph.setAudioURL(toneThenSilence);
    gate.waitEntered(1);
    // The renderer is still held, so its result will belong to a request that has been cleared.
    graph.clearWaveForm();
    gate.open();
    // The stale picture is made, arrives on the main queue and is dropped.
    ASSERT_TRUE(testsupport::waitUntil([&] { return gate.left() == 1; }, 30000));
    // The condition is never true: this simply runs events for 300 ms, giving the stale picture
    // time to arrive and be dropped.
    testsupport::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(graph.waveFormImage().isNull());
    EXPECT_FALSE(graph.waveFormIsUpdating());

    // A later request shows its own picture.
    graph.setAudioURL(toneThenSilence);
    // The gate is already open, so this render isn't held.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !graph.waveFormImage().isNull(); }, 30000));
}

TEST_F(WaveformTest, ScrubberStylesByPixels) {
    struct Case {
        unsigned style;
        float value;
        // Colour expected at (x, y), and at a spot that must stay clear.
        QPoint at;
        // A transparent colour means that the whole picture must stay empty, not just the one
        // point.
        QColor colour;
    };
    // The scrubber is 200 wide, so value 0.5 puts the mark at x = 100 and 0.0 at the left edge.
    // The two style 0 rows probe the handle near its top and bottom.
    const Case cases[] = {
        {1, 0.5f, {100, 32}, Qt::red},
        {1, 0.0f, {0, 32}, Qt::red},
        {0, 0.5f, {100, 4}, AudioSignalGraphScrubber::HANDLE_COLOR},
        {0, 0.5f, {100, 60}, AudioSignalGraphScrubber::HANDLE_COLOR},
        {2, 0.5f, {100, 32}, Qt::transparent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " at " << c.value);
        AudioSignalGraphScrubber scrubber;
        scrubber.resize(200, 64);
        scrubber.setScrubberStyle(c.style);
        scrubber.setScrubberValue(c.value);
        QImage image(200, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // picture and spoil the alpha checks.
        scrubber.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor got = image.pixelColor(c.at);
        if (c.colour.alpha() == 0) {
            for (int x = 0; x < 200; ++x)
                for (int y = 0; y < 64; ++y)
                    ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
        } else {
            // The wide tolerance allows for smoothed edges blending the colour.
            EXPECT_NEAR(got.red(), c.colour.red(), 40);
            EXPECT_NEAR(got.green(), c.colour.green(), 40);
            EXPECT_NEAR(got.blue(), c.colour.blue(), 40);
            EXPECT_GT(got.alpha(), 150);
        }
        // Far from the mark nothing is drawn.
        EXPECT_EQ(qAlpha(image.pixel(c.value > 0.25f ? 20 : 180, 32)), 0);
        if (c.style == 0) { // the box's inside: black at 0.3
            // 0.3 of 255 is 76.5, rounded to 77.
            EXPECT_NEAR(qAlpha(image.pixel(100, 32)), 77, 3);
        }
    }
}

} // namespace
