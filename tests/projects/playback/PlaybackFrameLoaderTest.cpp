// The decode-ahead of the flip-book's pictures: frames come from the workers, memory stays at a
// window of pictures, orientation and size are applied, missing files are told apart.
#include "PlaybackTestSupport.h"

#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/AppPaths.h"
#include "platform/imaging/ImageCodec.h"
#include "projects/playback/PicsViewController.h"
#include "projects/playback/PlaybackFrameLoader.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

using namespace playbacktest;

namespace {

constexpr double kTick = PicsViewController::CLOCK_TICK;

QString writeJpeg(const QString& name, const QImage& picture) {
    const QString folder = AppPaths::tmp() + QStringLiteral("/loader");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    Result<QByteArray> bytes = ImageCodec::encodeJPEG(picture, 0.95);
    QFile file(path);
    if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size())
        return {};
    return path;
}

QImage twoColours(QSize size) {
    // Left half red, right half blue.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            picture.setPixelColor(x, y, Qt::red);
    return picture;
}

TEST(PlaybackFrameLoader, TurnsThePictureByItsStoredOrientation) {
    const QString path = writeJpeg(QStringLiteral("turn.jpg"), twoColours({80, 40}));
    ASSERT_FALSE(path.isEmpty());
    struct Case {
        int orientation;
        QSize size;
        QPoint redAt;
    };
    // 2 as stored; 3 turned half round (red on the right); 0 a quarter clockwise (red on top),
    // 1 a quarter counter-clockwise (red below); numbers outside 0-7 read as 0.
    for (const Case& c :
         {Case{2, {80, 40}, {10, 20}}, Case{3, {80, 40}, {70, 20}}, Case{0, {40, 80}, {20, 10}},
          Case{1, {40, 80}, {20, 70}}, Case{-3, {40, 80}, {20, 10}}, Case{9, {40, 80}, {20, 10}}}) {
        const PlaybackFrameLoader::Picture picture = PlaybackFrameLoader::decode({path, c.orientation}, {});
        ASSERT_FALSE(picture.missing);
        EXPECT_EQ(picture.image.size(), c.size) << c.orientation;
        if (c.redAt.x() >= 0) {
            const QColor colour = picture.image.pixelColor(c.redAt);
            EXPECT_GT(colour.red(), 200) << c.orientation;
            EXPECT_LT(colour.blue(), 60) << c.orientation;
        }
    }
}

TEST(PlaybackFrameLoader, DecodesNoLargerThanTheScreenNeedsAndTellsMissingFromBroken) {
    const QString path = writeJpeg(QStringLiteral("large.jpg"), twoColours({1600, 1200}));
    ASSERT_FALSE(path.isEmpty());
    const PlaybackFrameLoader::Picture small = PlaybackFrameLoader::decode({path, 2}, {390, 290});
    EXPECT_EQ(small.image.size(), QSize(400, 300));
    // Sideways: the size asked for is as shown.
    const PlaybackFrameLoader::Picture turned = PlaybackFrameLoader::decode({path, 0}, {290, 390});
    EXPECT_EQ(turned.image.size(), QSize(300, 400));

    const PlaybackFrameLoader::Picture missing =
        PlaybackFrameLoader::decode({AppPaths::tmp() + QStringLiteral("/none.jpg"), 0}, {});
    EXPECT_TRUE(missing.missing);
    EXPECT_TRUE(missing.image.isNull());

    const QString broken = AppPaths::tmp() + QStringLiteral("/broken.jpg");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xff\xd8\xff\xe0 not really a picture");
    file.close();
    const PlaybackFrameLoader::Picture unreadable = PlaybackFrameLoader::decode({broken, 0}, {});
    EXPECT_FALSE(unreadable.missing);
    EXPECT_TRUE(unreadable.image.isNull());
}

TEST(PlaybackFrameLoader, HoldsOnlyTheWantedWindowAndTheFrameShown) {
    QList<PlaybackFrameLoader::Source> sources;
    for (int i = 0; i < 40; ++i) {
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(frameColour(i));
        sources.append({writeJpeg(QStringLiteral("w%1.jpg").arg(i), picture), 0});
    }
    PlaybackFrameLoader loader(2, 6);
    loader.setFrames(sources);
    for (int shown = 0; shown < 40; ++shown) {
        // As the screen does: the frame shown, then the wish for the next ones.
        const PlaybackFrameLoader::Picture picture = loader.picture(shown);
        ASSERT_FALSE(picture.image.isNull());
        QList<int> wanted;
        for (int k = 1; k <= 10; ++k)
            wanted.append((shown + k) % 40);
        loader.prefetch(wanted);
        ASSERT_TRUE(testsupport::waitUntil([&] { return loader.heldCount() == 7; }));
    }
    // After the first, every frame had been decoded ahead.
    EXPECT_EQ(loader.misses(), 1);
    EXPECT_EQ(loader.readyHits(), 39);
    EXPECT_LE(loader.peakHeldCount(), 7);
    EXPECT_EQ(loader.workerCount(), 2);

    loader.setFrames({});
    EXPECT_EQ(loader.heldCount(), 0);
    EXPECT_TRUE(loader.picture(3).image.isNull());
}

class LoaderOnScreenTest : public PlaybackTest {};

TEST_F(LoaderOnScreenTest, PlayingShowsFramesDecodedAheadWithinTheWindow) {
    ASSERT_EQ(addFrames(60).size(), 60);
    PicsViewController* pics = showPlayback(0, true);
    PlaybackFrameLoader* loader = pics->frameLoader();
    const int missesAtStart = loader->misses();
    // Half a tick off the frames' times, so each step lands clearly inside the next frame.
    advance(kTick / 2);
    for (int k = 1; k < 60; ++k) {
        // Give the workers the time a real frame interval gives them, then let the clock move.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return loader->heldCount() >= std::min(loader->window(), 59 - k);
        })) << k
            << " held " << loader->heldCount() << " shown " << pics->currentImage();
        advance(0.1);
        ASSERT_EQ(pics->currentImage(), k);
    }
    EXPECT_EQ(loader->misses(), missesAtStart);
    EXPECT_LE(loader->peakHeldCount(), loader->window() + 1);
}

TEST_F(LoaderOnScreenTest, AtHighRatesTheFramesTheClockSkipsAreNotDecoded) {
    ASSERT_EQ(addFrames(120).size(), 120);
    project->setPlaybackSpeed(200);
    PicsViewController* pics = showPlayback(0, true);
    PlaybackFrameLoader* loader = pics->frameLoader();
    testsupport::waitUntil([&] { return loader->heldCount() >= loader->window(); });
    advance(kTick * 1.01);
    // At 200 FPS a 60 Hz tick moves on three or four frames.
    EXPECT_GE(pics->currentImage(), 3);
    EXPECT_LE(pics->currentImage(), 4);
    EXPECT_EQ(loader->misses(), 1);
}

} // namespace
