/*
 * Tests imports from the photo library, from the album list and the tile grid down to the frames
 * in the store. The fixture empties the library's root folder, and tests fill it with JPEGs whose
 * dates fix their order. Some tests then work the real picker as a user would, while others hand
 * assets straight to the import through a fake one. Listing, pictures and imports finish at their
 * own pace, so the tests poll for a state before they check it, and they read the results back
 * through a fresh context.
 */
#include "ImportTestSupport.h"

#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/AppPaths.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "projects/gallery/ThumbView.h"
#include "projects/import/LumoImagePicker.h"
#include "projects/import/PhotoImportManager.h"
#include "projects/import/PhotoImportOptionsAndProgressHandler.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace importtest;

namespace {

// Gives a day in January 2020 in EXIF form, padded to two digits: 5 becomes "2020:01:05 10:00:00".
// Only 1 to 31 make a valid date.
QString dateText(int n) {
    return QStringLiteral("2020:01:%1 10:00:00").arg(n, 2, 10, QLatin1Char('0'));
}

// Library photos: JPEGs with their orientation and a date of their own (the library lists by date).
class LibraryImportTest : public ImportFixture {
  protected:
    void SetUp() override {
        ImportFixture::SetUp();
        // Leftover files would change the album counts and the order that the tests expect.
        QDir(PhotoLibrary::rootPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(PhotoLibrary::rootPath()));
        // Copies the current hooks and replaces one, so the others stay as they were.
        GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
        hooks.photosAuthorizationStatus = [] { return int(PhotoLibrary::shared()->authorizationStatus()); };
        GlobalFunctions::setHooks(hooks);
    }
    void TearDown() override {
        // A test that stops early may leave the picker open. It is looked up here because the base
        // tear-down deletes the window.
        if (auto* picker = window->findChild<LumoImagePickerController*>())
            picker->deleteLater();
        ImportFixture::TearDown();
        QDir(PhotoLibrary::rootPath()).removeRecursively();
    }

    // An empty folder name puts the file straight into the library root. The day becomes the EXIF
    // date and so decides the photo's place in the listing.
    QString photo(const QString& folder, const QString& name, int day, int orientation = 1) {
        const QString dir =
            folder.isEmpty() ? PhotoLibrary::rootPath() : PhotoLibrary::rootPath() + "/" + folder;
        QDir().mkpath(dir);
        const QString path = dir + "/" + name;
        EXPECT_TRUE(writeFile(path, jpegWithOrientation(orientation, dateText(day))));
        return path;
    }

    // Starts a library import from the screen with a picker that hands over `assets` at once.
    void importFromLibrary(const QList<PhotoLibrary::Asset>& assets) {
        // The assets are captured by value, because the picker stays installed after this method
        // returns. The function it hands back does nothing, as this picker puts nothing on screen.
        PhotoImportManager::setLibraryPicker(
            [assets](ViewController*, PhotoImportManager::LibraryPickerCallbacks c) {
                c.picked(assets);
                return std::function<void()>([] {});
            });
        // Counted before the start, since the assets are handed over at once and the end must not
        // be missed.
        const int before = ends.load();
        (new PhotoImportOptionsAndProgressHandler(screen))
            ->importPhotosFromCameraRoll(PhotoImportManager::SOURCE_PHOTOS_LIBRARY);
        ASSERT_TRUE(testsupport::waitUntil([&] { return ends.load() > before; }, 120000));
        waitForImportEnd();
    }

    // Clears the fake picker, starts an import and waits until the album list has loaded. The
    // result is null if no picker came up in time, so callers check it before use.
    LumoImagePickerController* openRealPicker() {
        PhotoImportManager::setLibraryPicker({});
        (new PhotoImportOptionsAndProgressHandler(screen))
            ->importPhotosFromCameraRoll(PhotoImportManager::SOURCE_PHOTOS_LIBRARY);
        LumoImagePickerController* picker = nullptr;
        testsupport::waitUntil([&] {
            picker = window->findChild<LumoImagePickerController*>();
            return picker && picker->albumList() && picker->albumList()->isLoaded();
        });
        return picker;
    }

    // Formats the rows with the list's own rowText, so tests compare the text a user sees, such as
    // "Five (5)".
    static QStringList rowTexts(LumoAlbumPickerController* list) {
        QStringList texts;
        for (const LumoAlbumPickerController::AlbumRow& row : list->allAlbums())
            texts.append(LumoAlbumPickerController::rowText(row));
        return texts;
    }

    // Finds whichever of the two buttons the toolbar holds at the moment; with neither, the title
    // is empty.
    static QString toolbarAllTitle(LumoAssetTablePicker* grid) {
        for (BarButtonItem* item : grid->toolbarItems())
            if (item->objectName() == "selectAll" || item->objectName() == "deselectAll")
                return item->title();
        return {};
    }
};

} // namespace

TEST_F(LibraryImportTest, AlbumListAndGridBehaveAndImportTheTickedPhotosNewestFirst) {
    QDir().mkpath(PhotoLibrary::rootPath() + "/Empty");
    photo("One", "one.jpg", 1);
    // The dates run from January 11 for five1 to January 15 for five5, so the index in the grid
    // follows the number in the name.
    for (int i = 1; i <= 5; ++i)
        photo("Five", QStringLiteral("five%1.jpg").arg(i), 10 + i);
    // A file that is no picture must not count, so the album stays at five.
    ASSERT_TRUE(writeFile(PhotoLibrary::rootPath() + "/Five/notes.txt", "not a picture"));
    // These twelve lie in no folder and add to "All Photos" alone: 12 + 5 + 1 = 18.
    for (int i = 1; i <= 12; ++i)
        photo(QString(), QStringLiteral("root%1.jpg").arg(i), i);

    window->resize(390, 844);
    LumoImagePickerController* picker = openRealPicker();
    ASSERT_NE(picker, nullptr);
    LumoAlbumPickerController* list = picker->albumList();
    // The smart album holds the most and comes first; the empty folder is absent.
    EXPECT_EQ(rowTexts(list), QStringList({"All Photos (18)", "Five (5)", "One (1)"}));
    EXPECT_EQ(list->title(), QStringLiteral("Select an Album"));
    // Waits for the cover picture of row 1 only for the sake of the screenshot; the result is not
    // checked.
    testsupport::waitUntil([&] {
        auto* cell = list->tableView()->cellForRowAtIndexPath(IndexPath{0, 1});
        return cell && cell->imageView()->pixmap().isNull() == false;
    });
    testsupport::saveScreenshot(window, QStringLiteral("import-album-list"));

    // Row 1 is "Five", after the smart album in row 0.
    LumoAssetTablePicker* grid = list->openAlbumAtRow(1);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return picker->topViewController() == grid && grid->isVisible(); }));
    EXPECT_EQ(grid->lumoAssets().size(), 5);
    EXPECT_EQ(toolbarAllTitle(grid), QStringLiteral("Select All"));
    // Tick five2 and five4, reverse, import: newest first.
    grid->lumoAssets().at(1)->toggleSelection();
    grid->lumoAssets().at(3)->toggleSelection();
    EXPECT_DOUBLE_EQ(grid->lumoAssets().at(1)->selected(), true);
    // Tiles that sit in no cell are passed over, so the wait covers just those laid out in the
    // table.
    testsupport::waitUntil([&] {
        for (LumoAsset* tile : grid->lumoAssets())
            if (tile->isInCell() && tile->image().isNull())
                return false;
        return true;
    });
    testsupport::saveScreenshot(window, QStringLiteral("import-photo-grid"));
    // Reversing five tiles takes index 1 to 3 and 3 to 1, so the same two places must be ticked
    // afterwards.
    grid->reverseImages();
    EXPECT_TRUE(grid->lumoAssets().at(1)->selected());
    EXPECT_TRUE(grid->lumoAssets().at(3)->selected());

    const int before = ends.load();
    grid->doneAction();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends.load() > before; }, 120000));
    waitForImportEnd();
    const QList<Snapshot*> frames = framesInStore();
    ASSERT_EQ(frames.size(), 2);
    // five4 carries 10 + 4 = January 14 and comes first because of the reversal. EXIF dates here
    // have no time zone, hence the comparison in local time.
    EXPECT_EQ(frames.at(0)->dateCreated().toLocalTime(), QDateTime(QDate(2020, 1, 14), QTime(10, 0)));
    EXPECT_EQ(frames.at(1)->dateCreated().toLocalTime(), QDateTime(QDate(2020, 1, 12), QTime(10, 0)));
    // One success notice is expected for the whole import, not one per photo.
    EXPECT_EQ(successes.load(), 1);
    // The picker goes at the end of the import.
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return window->findChild<LumoImagePickerController*>() == nullptr; }));
}

// Builds the picker by hand on paths that have no files, as this test is about layout, ticks and
// the hand-over, not about pictures.
TEST_F(LibraryImportTest, GridOfFortyAtPhoneWidthTicksAndResizes) {
    window->resize(375, 420);
    QList<PhotoLibrary::Asset> assets;
    for (int i = 0; i < 40; ++i) {
        PhotoLibrary::Asset asset;
        asset.path = PhotoLibrary::rootPath() + QStringLiteral("/missing%1.jpg").arg(i);
        assets.append(asset);
    }
    auto* list = new LumoAlbumPickerController();
    auto* picker = new LumoImagePickerController(list);
    QList<PhotoLibrary::Asset> handed;
    LumoImagePickerController::Delegate delegate;
    // The delegate stores what the picker hands over in a local list, so nothing is imported.
    delegate.didFinishPickingMediaWithInfo = [&handed](LumoImagePickerController*,
                                                       const QList<PhotoLibrary::Asset>& a) { handed = a; };
    picker->setPickerDelegate(delegate);
    screen->presentViewController(picker, false);
    auto* grid = new LumoAssetTablePicker(list, assets);
    picker->pushViewController(grid, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return grid->isVisible(); }));
    ProjectsFixture::settle();

    // At 375 points: tiles of 70, five to a row 25/6 apart; the usable width is what the scroll
    // bar leaves, which still holds five.
    EXPECT_DOUBLE_EQ(grid->tileSide(), 70.0);
    // Five tiles take 350 of the 375 points, and the remaining 25 are shared by six gaps: one on
    // each side and four between.
    EXPECT_NEAR(ThumbView::thumbSpacing(375, 70), 25.0 / 6.0, 1e-9);
    EXPECT_EQ(grid->tilesPerRow(), 5);
    // Forty tiles at five to a row fill eight rows, so the last has index 7.
    EXPECT_EQ(grid->numberOfRowsInSection(grid->tableView(), 0), 8);
    const double sp = grid->spacing();
    // The expected gap is worked out from the grid's own usable width, since the scroll bar makes
    // it narrower than the 375 of the window.
    EXPECT_NEAR(sp, ThumbView::thumbSpacing(grid->currentFrameWidthWithSafetyArea(), 70), 1e-9);
    // The last row has a gap below as well as above. With a gap of 25/6 that would be 78 points,
    // against 74 for the other rows.
    EXPECT_EQ(grid->heightForRowAtIndexPath(grid->tableView(), IndexPath{0, 7}),
              int(std::lround(sp + sp + 70)));
    EXPECT_EQ(grid->heightForRowAtIndexPath(grid->tableView(), IndexPath{0, 0}), int(std::lround(sp + 70)));
    // Opens at the bottom.
    EXPECT_EQ(grid->tableView()->verticalScrollBar()->value(), grid->maxTableScroll());
    // Without room to scroll, the check above would hold as 0 == 0 and prove nothing.
    EXPECT_GT(grid->maxTableScroll(), 0);

    // Ticking every tile one by one: the last turns "Select All" into "Deselect All".
    for (int i = 0; i < 39; ++i)
        grid->lumoAssets().at(i)->toggleSelection();
    EXPECT_EQ(toolbarAllTitle(grid), QStringLiteral("Select All"));
    grid->lumoAssets().at(39)->toggleSelection();
    EXPECT_EQ(toolbarAllTitle(grid), QStringLiteral("Deselect All"));
    // Unticking a single tile is enough to bring "Select All" back. It leaves 39 ticked, the
    // number expected after the resize and in the hand-over.
    grid->lumoAssets().at(20)->toggleSelection();
    EXPECT_EQ(toolbarAllTitle(grid), QStringLiteral("Select All"));

    // A resize lays the grid out anew and keeps the ticks.
    window->resize(600, 420);
    ProjectsFixture::settle();
    // The exact number depends on the width the scroll bar leaves, so the test only asks for more
    // than before.
    EXPECT_GT(grid->tilesPerRow(), 5);
    int ticked = 0;
    for (LumoAsset* tile : grid->lumoAssets())
        ticked += tile->selected() ? 1 : 0;
    EXPECT_EQ(ticked, 39);
    grid->doneAction();
    // Checked with no wait, so doneAction must call the delegate before it returns.
    EXPECT_EQ(handed.size(), 39);
    picker->deleteLater();
}

// Each tile of every row on screen sits shown in that row's cell, with its picture.
static QStringList tilesMissingFromView(LumoAssetTablePicker* grid) {
    // Collects file names rather than a count, so that a failure message tells which tiles are
    // lost. A row without a cell reports all its tiles.
    QStringList missing;
    TableView* table = grid->tableView();
    for (const IndexPath& row : table->indexPathsForVisibleRows()) {
        TableViewCell* cell = table->cellForRowAtIndexPath(row);
        for (LumoAsset* tile : grid->assetsForIndexPath(row))
            if (!cell || tile->parentWidget() != cell || !tile->isVisible() || !tile->isInCell() ||
                tile->image().isNull())
                missing.append(QFileInfo(tile->phAsset().path).fileName());
    }
    return missing;
}

TEST_F(LibraryImportTest, EveryTileOnScreenShowsAfterEachReloadAndResize) {
    // The days stay within 1 to 28 and repeat: photo 28 gets day 1 and photo 40 gets day 13.
    for (int i = 1; i <= 40; ++i)
        photo(QString(), QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), 1 + i % 28);
    window->resize(390, 844);
    LumoImagePickerController* picker = openRealPicker();
    ASSERT_NE(picker, nullptr);
    // Row 0 is the smart album, which holds the photos lying in the root.
    LumoAssetTablePicker* grid = picker->albumList()->openAlbumAtRow(0);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return picker->topViewController() == grid && grid->isVisible(); }));
    ASSERT_EQ(grid->lumoAssets().size(), 40);
    QStringList missing;
    // Polls because pictures arrive later than their tiles. The list lives outside the lambda, so
    // after a timeout it still holds the tiles missing at the last look.
    const auto allShown = [&] {
        return testsupport::waitUntil([&] {
            missing = tilesMissingFromView(grid);
            return missing.isEmpty();
        });
    };
    EXPECT_TRUE(allShown()) << missing.join(' ').toStdString();
    // With no visible rows the list of missing tiles would be empty and the check above would
    // pass, so a minimum of rows is required.
    EXPECT_GE(grid->tableView()->indexPathsForVisibleRows().size(), 6);
    testsupport::saveScreenshot(window, QStringLiteral("import-photo-grid-forty"));
    // Cells come back from the pool in another order each time; no row may lose its tiles.
    const int widths[] = {390, 600, 390, 320, 390};
    for (int width : widths) {
        grid->tableView()->reloadData();
        EXPECT_TRUE(allShown()) << "after a reload at " << width << ": " << missing.join(' ').toStdString();
        window->resize(width, 844);
        ProjectsFixture::settle();
        EXPECT_TRUE(allShown()) << "at " << width << ": " << missing.join(' ').toStdString();
    }
    // Jumps to the end and back before looking, so any row that left the view has to get its cell
    // and tiles again.
    grid->scrollToEnd();
    grid->tableView()->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(allShown()) << "at the top: " << missing.join(' ').toStdString();
}

TEST_F(LibraryImportTest, PhotosShowUprightAndUnreadableOnesAreCounted) {
    QList<QString> paths;
    // The day equals the orientation, so the listing by date runs through the tags from 1 to 8.
    for (int o = 1; o <= 8; ++o)
        paths.append(photo("Turns", QStringLiteral("t%1.jpg").arg(o), o, o));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    // The PNG holds the upright pixels as they are, beside the eight JPEGs whose pixels are stored
    // turned.
    uprightQuadrants().save(&png, "PNG");
    const QString pngPath = PhotoLibrary::rootPath() + "/Turns/z.png";
    ASSERT_TRUE(writeFile(pngPath, png.data()));
    const QList<PhotoLibrary::Album> albums = PhotoLibrary::shared()->fetchUserAlbumsWithTitle("Turns");
    ASSERT_EQ(albums.size(), 1);
    QList<PhotoLibrary::Asset> assets = PhotoLibrary::shared()->fetchImages(albums.first());
    ASSERT_EQ(assets.size(), 9);
    importFromLibrary(assets);

    QList<Snapshot*> frames = framesInStore();
    ASSERT_EQ(frames.size(), 9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        expectUprightEverywhere(frames.at(i));
    }
    Snapshot* pngFrame = nullptr;
    // Looks for a frame that meets all three conditions, one of them read from the bytes of its
    // stored original. If several match, the last is kept, which is enough because only existence
    // is checked.
    for (Snapshot* frame : frames)
        if (frame->imageOrientation() == 2 && frame->photoCaptureFormat() == 0 &&
            ImageMetadata::read(Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, frame))
                    ->exifOrientation == 6)
            pngFrame = frame;
    EXPECT_NE(pngFrame, nullptr);
    // Clears away alerts of the first import before the second one starts.
    dismissAllAlerts();

    // Five photos whose second file goes after the listing.
    QList<PhotoLibrary::Asset> five;
    for (int i = 1; i <= 5; ++i)
        photo("Gone", QStringLiteral("g%1.jpg").arg(i), 20 + i);
    five =
        PhotoLibrary::shared()->fetchImages(PhotoLibrary::shared()->fetchUserAlbumsWithTitle("Gone").first());
    ASSERT_EQ(five.size(), 5);
    // The assets were listed before the file goes, so the import still receives five and meets the
    // missing g2 on its way.
    ASSERT_TRUE(QFile::remove(five.at(1).path));
    {
        // The observer appends to steps under this mutex, so clearing it takes the same lock.
        std::lock_guard lock(mutex);
        steps.clear();
    }
    // An alert recorded earlier must not satisfy the wait for the error title below.
    AlertLog::shared().clear();
    importFromLibrary(five);
    // The number does not advance past a failed photo: g1 shows 1, g2 shows 2 and fails, g3 shows
    // 2 again, then g4 and g5 show 3 and 4.
    EXPECT_EQ(steps, QStringList({"1 / 5", "2 / 5", "2 / 5", "3 / 5", "4 / 5"}));
    // The second import adds to the same project: nine frames from before and four of the five new
    // photos.
    EXPECT_EQ(framesInStore().size(), 13);
    // The alert may appear after the end notice, so it is waited for.
    ASSERT_TRUE(
        testsupport::waitUntil([] { return AlertLog::shared().titles().contains("Photo Import Error"); }));
    for (const AlertRecord& record : AlertLog::shared().records()) {
        if (record.title == "Photo Import Error") {
            // Only the start of the message is compared, which leaves room for text after the
            // count.
            EXPECT_TRUE(record.message.startsWith("There were errors attempting to import 1 image."))
                << record.message.toStdString();
        }
    }
}
