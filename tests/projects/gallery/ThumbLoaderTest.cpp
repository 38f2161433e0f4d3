// The thumbnail cache and loader over real frames and thumbnail files: the cache's bounds, the
// immediate and background paths, thumbnails reused or lists replaced while work is queued,
// missing files, and scrolls made by the gallery.
#include "GalleryTestSupport.h"

#include "../../core/cloning/ProjectsFixture.h"

#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/ui/CollectionView.h"
#include "projects/gallery/SnapshotThumbLoaderForTable.h"
#include "projects/gallery/ThumbImageCache.h"
#include "projects/gallery/ThumbView.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace gallerytest;

namespace {

// Format_RGB32 takes four bytes a pixel, so side 10 costs 400 bytes and side 50 costs 10,000.
QImage filled(int side, const QColor& colour) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(ThumbImageCache, LeastRecentlyUsedGoFirstPastTheCount) {
    // The byte limit of 1 << 30 is far above three pictures of 400 bytes, so the count of 3 alone
    // decides what goes.
    ThumbImageCache cache({3, qint64(1) << 30});
    for (int i = 0; i < 3; ++i)
        cache.insert(i, filled(10, Qt::red));
    EXPECT_FALSE(cache.image(0).isNull()); // 0 is now the most recent
    // Reading 0 moved it behind 1 and 2, so the order from oldest is 1, 2, 0. The fourth insert
    // therefore pushes out 1, where plain insertion order would have pushed out 0.
    cache.insert(3, filled(10, Qt::red));
    EXPECT_EQ(cache.count(), 3);
    EXPECT_TRUE(cache.contains(0));
    EXPECT_FALSE(cache.contains(1));
    EXPECT_TRUE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
    // The peak stays at 3 although a fourth picture came in, so a passing overshoot must not be
    // recorded.
    EXPECT_EQ(cache.peakCount(), 3);
}

TEST(ThumbImageCache, BytesBoundTheCacheAndAnOversizedPictureIsNotKept) {
    const qint64 one = ThumbImageCache::costOf(filled(50, Qt::blue)); // 10,000 bytes
    // Room for four pictures of 10,000 bytes with 10 to spare. A fifth cannot fit, and the count
    // limit of 1000 is out of reach, so bytes alone decide here.
    ThumbImageCache cache({1000, one * 4 + 10});
    for (int i = 0; i < 10; ++i)
        cache.insert(i, filled(50, Qt::blue));
    EXPECT_EQ(cache.count(), 4);
    EXPECT_LE(cache.bytes(), cache.limits().maxBytes);
    // Ten inserts leave 6 to 9, which makes 5 the last one pushed out.
    EXPECT_TRUE(cache.contains(9));
    EXPECT_FALSE(cache.contains(5));
    // 200 x 200 x 4 is 160,000 bytes against a limit of 40,010. The picture is refused outright,
    // and the four already held are not thrown out to make room for it.
    cache.insert(42, filled(200, Qt::blue));
    EXPECT_FALSE(cache.contains(42));
    EXPECT_EQ(cache.count(), 4);
    // Replacing a picture counts it once.
    cache.insert(9, filled(50, Qt::green));
    // The old cost of 9 must be taken off before the new one is added; otherwise the total would
    // read 50,000 or another picture would be pushed out.
    EXPECT_EQ(cache.bytes(), one * 4);
    cache.clear();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.bytes(), 0);
    // clear() empties the cache but leaves the peak, which is a record of the cache's whole life.
    EXPECT_EQ(cache.peakBytes(), one * 4);
}

// A project with frames whose thumbnails are known pictures, and a grid the loader looks at.
class ThumbLoaderTest : public projectstest::ProjectsFixture {
  protected:
    void SetUp() override {
        ProjectsFixture::SetUp();
        project = newProject(QStringLiteral("Loader"));
        // Red on the left, blue on the right: a turned frame shows it.
        QImage half(330, 330, QImage::Format_RGB32);
        half.fill(Qt::blue);
        for (int y = 0; y < 330; ++y)
            for (int x = 0; x < 165; ++x)
                half.setPixel(x, y, qRgb(255, 0, 0));
        // Each of the 40 frames gets the same JPEG, so the tests tell frames apart by index and
        // cache key, not by picture.
        frames = addFramesWithThumbnail(project, 40, jpegOf(half, 95));
        grid = std::make_unique<CollectionView>();
        CollectionViewGridLayout layout;
        layout.columns = 5;
        layout.itemSize = QSizeF(75, 75);
        grid->setGridLayout(layout);
        thumb = std::make_unique<ThumbView>();
    }
    // The widgets go before the fixture takes down the project whose frames they were showing.
    void TearDown() override {
        thumb.reset();
        grid.reset();
        ProjectsFixture::TearDown();
    }
    // The tag is set before the request because the loader's results are tied to it: pictures are
    // cached under this index, and queued work is skipped once the thumbnail carries another tag.
    void fetch(int index) {
        thumb->setTag(index);
        loader.fetchImageforThumb(thumb.get(), frames[index], grid.get());
    }
    // The grid scrolled by the user: the scroll bar held.
    void startDragging() {
        grid->show();
        // Holding the slider down is enough for isDragging(), so no mouse events are needed. The
        // grid then counts as moving until the test ends, since nothing lets the slider go.
        grid->scrollBar()->setSliderDown(true);
        ASSERT_TRUE(grid->isDragging());
    }

    Project* project = nullptr;
    QList<Snapshot*> frames;
    std::unique_ptr<CollectionView> grid;
    std::unique_ptr<ThumbView> thumb;
    // A member, so each test starts with an empty cache and counters at zero.
    SnapshotThumbLoaderForTable loader;
};

TEST_F(ThumbLoaderTest, AStillGridDecodesAtOnceTurnedByTheFramesOrientation) {
    frames[2]->setImageOrientation(0); // EXIF 6: a quarter turn clockwise
    fetch(2);
    ASSERT_TRUE(thumb->hasImage());
    const QImage image = thumb->thumbImage();
    // Reduced to the thumbnail's side, not kept at the file's 330 pixels.
    EXPECT_EQ(image.size(), QSize(75, 75));
    // A clockwise quarter turn carries the left half to the top, so red must be above blue. The
    // two samples cover rows 2 to 21 and 55 to 72, well away from the border near row 37 where
    // JPEG blurs the colours.
    EXPECT_TRUE(colourNear(meanColour(image, QRect(20, 2, 35, 20)), Qt::red));
    EXPECT_TRUE(colourNear(meanColour(image, QRect(20, 55, 35, 18)), Qt::blue));
    EXPECT_EQ(loader.counters().decodedOnMainThread, 1);
    EXPECT_TRUE(loader.cache().contains(2));

    // Asked again: from the cache.
    fetch(2);
    // The count staying at 1 is the proof of the cache hit, as the picture itself would look the
    // same after a second decode.
    EXPECT_EQ(loader.counters().decodedOnMainThread, 1);
}

TEST_F(ThumbLoaderTest, WhileScrollingPicturesArriveFromTheBackground) {
    startDragging();
    fetch(5);
    EXPECT_FALSE(thumb->hasImage());
    ASSERT_TRUE(testsupport::waitUntil([&] { return thumb->hasImage(); }));
    EXPECT_EQ(loader.counters().decodedInBackground, 1);
    EXPECT_EQ(loader.counters().decodedOnMainThread, 0);
    EXPECT_EQ(loader.counters().pending, 0);
    // This frame was given no turn, so red is still on the left. Columns 5 to 29 lie wholly inside
    // the red half of a 75 pixel thumbnail.
    EXPECT_TRUE(colourNear(meanColour(thumb->thumbImage(), QRect(5, 20, 25, 30)), Qt::red));
}

TEST_F(ThumbLoaderTest, AThumbnailReusedBeforeItsWorkRunsSkipsTheOldFrame) {
    startDragging();
    {
        // With the pool's workers held, both requests are queued before either runs. Without this
        // the worker could finish frame 5 before the second fetch, and nothing would be skipped.
        WorkerPoolBlocker blocker;
        fetch(5);
        // Reused for frame 6 before the worker got to frame 5.
        fetch(6);
        blocker.release();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return loader.counters().pending == 0; }));
    // The condition is never true, so this is a plain 50 ms wait that gives a late or repeated
    // delivery time to show itself.
    testsupport::waitUntil([] { return false; }, 50);
    // Two requests went in: one was skipped before decoding and one decoded. That is why frame 5
    // is missing from the cache too.
    EXPECT_EQ(loader.counters().skipped, 1);
    EXPECT_EQ(loader.counters().decodedInBackground, 1);
    EXPECT_EQ(thumb->tag(), 6);
    EXPECT_TRUE(thumb->hasImage());
    EXPECT_FALSE(loader.cache().contains(5));
    EXPECT_TRUE(loader.cache().contains(6));
}

TEST_F(ThumbLoaderTest, APictureDecodedForAnEarlierFrameListIsDropped) {
    startDragging();
    {
        WorkerPoolBlocker blocker;
        fetch(7);
        // After a reset index 7 may stand for another frame, so the queued picture must reach
        // neither the thumbnail nor the cache.
        loader.reset();
        blocker.release();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return loader.counters().pending == 0; }));
    testsupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(loader.cache().count(), 0);
    EXPECT_FALSE(thumb->hasImage());
}

TEST_F(ThumbLoaderTest, AScrollMadeByTheGalleryLoadsNothing) {
    // The grid's tag alone marks the scroll as the program's own. No slider is held, yet the grid
    // does not count as still, so neither the immediate nor the background path is taken.
    grid->setTag(SnapshotThumbLoaderForTable::PROGRAM_SCROLL_TAG);
    EXPECT_FALSE(SnapshotThumbLoaderForTable::gridIsStill(grid.get()));
    fetch(3);
    testsupport::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(thumb->hasImage());
    // Zero pending shows that no work was queued at all, rather than queued and slow to finish.
    EXPECT_EQ(loader.counters().pending, 0);
    EXPECT_EQ(loader.counters().decodedInBackground, 0);
    EXPECT_EQ(loader.counters().decodedOnMainThread, 0);
}

TEST_F(ThumbLoaderTest, AMissingThumbnailFileGivesAnEmptyThumbnailEitherWay) {
    QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frames[8]));
    QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frames[9]));
    // A damaged file is no better than a missing one.
    QFile damaged(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frames[10]));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a picture at all");
    damaged.close();

    // An old picture is put in first, so an empty thumbnail afterwards proves that the loader
    // removed it.
    thumb->setThumbImage(filled(75, Qt::green));
    fetch(8);
    EXPECT_FALSE(thumb->hasImage());
    fetch(10);
    EXPECT_FALSE(thumb->hasImage());
    // Frames 8 and 10 went through the immediate path on a still grid; from here frame 9 takes the
    // background one.
    startDragging();
    fetch(9);
    ASSERT_TRUE(testsupport::waitUntil([&] { return loader.counters().pending == 0; }));
    testsupport::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(thumb->hasImage());
    // A failed read leaves no entry, so an empty picture is never served from the cache.
    EXPECT_EQ(loader.cache().count(), 0);
}

TEST_F(ThumbLoaderTest, TheCacheStaysWithinItsBoundsOverTheWholeProject) {
    // A loader of its own with room for 12, passed over 40 frames on a still grid. Frames 28 to 39
    // should remain, and the peak shows that the bound held along the way and not just at the end.
    SnapshotThumbLoaderForTable small({12, qint64(1) << 30});
    for (int i = 0; i < frames.size(); ++i) {
        thumb->setTag(i);
        small.fetchImageforThumb(thumb.get(), frames[i], grid.get());
        ASSERT_TRUE(thumb->hasImage()) << i;
    }
    EXPECT_EQ(small.cache().count(), 12);
    EXPECT_EQ(small.cache().peakCount(), 12);
    EXPECT_TRUE(small.cache().contains(39));
    EXPECT_FALSE(small.cache().contains(0));
}

} // namespace
