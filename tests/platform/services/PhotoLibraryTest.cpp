/*
 * Exercises the photo library against a real folder tree: saving images, looking them up by URL or
 * identifier, albums, authorization and thumbnails. The fixture points the home variable at a
 * temporary folder, and the library's root, index and saved files follow from it. Calls that
 * finish through a callback are turned into blocking ones with a promise, so a test can go on to
 * inspect the disk, the library's answers and, through the sqlite3 program, the index. The shared
 * library object lives on between tests, which is why its test overrides are reset before and
 * after each one.
 */
#include "platform/services/PhotoLibrary.h"
#include "platform/imaging/ImageCodec.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

namespace {

// Makes a small JPEG. An invalid date, such as the one from {}, leaves the EXIF date unset, so the
// library has to fall back on another time.
QByteArray jpegWithDate(const QDateTime& date, int width = 64, int height = 48) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ExifFields exif;
    if (date.isValid())
        exif.dateTimeOriginal = date;
    return *ImageCodec::encodeJPEG(image, 0.9, exif);
}

// Hard links to one file share its inode number, so equal numbers within a file system show that
// two paths name the same data. Gives 0 when the path cannot be read by stat.
ino_t inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The index as the sqlite3 program reads it.
QStringList indexRows(const QString& sql) {
    // A separate process sees what has really been committed to the database file, not what the
    // library holds in memory. It prints one line per row, and the newline at the end is why empty
    // parts are skipped. If the program cannot start, the list is empty and the row checks fail.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {PhotoLibrary::indexPath(), sql});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A fresh home (and so a fresh Pictures root and index) for each test.
class PhotoLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variable is changed before the library is first used in the test, so paths worked
        // out from it already lead into the temporary home.
        saved_ = qgetenv("FRAMEDESK_HOME");
        qputenv("FRAMEDESK_HOME", home_.path().toUtf8());
        library().setAuthorizationStatusForTesting(std::nullopt);
        library().setAlbumChangeFaultForTesting({});
    }
    void TearDown() override {
        // Pending work must end before the home variable changes back and before the temporary
        // folder is deleted with the fixture; otherwise a late write could land in the wrong tree.
        library().waitUntilIdle();
        library().setAuthorizationStatusForTesting(std::nullopt);
        library().setAlbumChangeFaultForTesting({});
        qputenv("FRAMEDESK_HOME", saved_);
    }
    static PhotoLibrary& library() { return *PhotoLibrary::shared(); }

    // Waits for the completion and returns what it was given. The lambda may capture the promise
    // by reference because get() blocks until the value is set. No event loop runs meanwhile, so a
    // completion that had to be posted to this thread would hang the test.
    std::pair<QUrl, std::optional<Error>> write(const QByteArray& data,
                                                const QString& ext = QStringLiteral("JPG")) {
        std::promise<std::pair<QUrl, std::optional<Error>>> done;
        library().writeImageDataToSavedPhotosAlbum(data, ext,
                                                   [&](const QUrl& url, std::optional<Error> error) {
                                                       done.set_value({url, error});
                                                   });
        return done.get_future().get();
    }
    // Blocks in the same way as write(); an empty optional means success.
    std::optional<Error> createAlbum(const QString& title) {
        std::promise<std::optional<Error>> done;
        library().createAlbum(title, [&](std::optional<Error> error) { done.set_value(error); });
        return done.get_future().get();
    }
    std::optional<Error> add(const PhotoLibrary::Asset& asset, const PhotoLibrary::Album& album) {
        std::promise<std::optional<Error>> done;
        library().addAssetToAlbum(asset, album, [&](std::optional<Error> error) { done.set_value(error); });
        return done.get_future().get();
    }

    // Removed from disk when the fixture is destroyed, which comes after TearDown.
    QTemporaryDir home_;
    QByteArray saved_;
};

// A batch's photos written ahead: the one saved is an item like any other; those dropped unsaved
// leave nothing, hidden or not; a refused library saves nothing.
TEST_F(PhotoLibraryTest, PhotosWrittenAheadAreSavedOrLeaveNothing) {
    const QByteArray first = jpegWithDate(QDateTime(QDate(2019, 5, 6), QTime(7, 8, 9)));
    const QByteArray second = jpegWithDate({}, 32, 24);
    std::shared_ptr<PhotoLibrary::StagedImage> kept = library().stageImageData(first);
    std::shared_ptr<PhotoLibrary::StagedImage> dropped = library().stageImageData(second);
    std::promise<std::pair<QUrl, std::optional<Error>>> done;
    // Ownership of the staged image moves into the call, so the test keeps no reference that could
    // hold the staged data alive.
    library().writeStagedImageToSavedPhotosAlbum(std::move(kept), QStringLiteral("JPG"),
                                                 [&](const QUrl& url, std::optional<Error> error) {
                                                     done.set_value({url, error});
                                                 });
    const auto [url, error] = done.get_future().get();
    ASSERT_FALSE(error.has_value()) << error->description.toStdString();
    // Lets go of the test's reference to the unsaved image before the folder is listed below.
    dropped.reset();

    const auto asset = library().fetchAssetWithURL(url);
    ASSERT_TRUE(asset);
    QFile written(asset->path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), first);
    EXPECT_EQ(asset->creationDate, QDateTime(QDate(2019, 5, 6), QTime(7, 8, 9)));
    // Hidden entries are listed too, so a leftover staging file would show up beside the one saved
    // photo.
    EXPECT_EQ(QDir(PhotoLibrary::savedPhotosPath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(asset->path).fileName()});

    // Staging again while access is denied: the save must report an error, and the count must stay
    // at the one photo from before.
    library().setAuthorizationStatusForTesting(PhotoLibrary::AuthorizationStatus::Denied);
    std::promise<std::optional<Error>> refused;
    library().writeStagedImageToSavedPhotosAlbum(
        library().stageImageData(second), QStringLiteral("JPG"),
        [&](const QUrl&, std::optional<Error> e) { refused.set_value(e); });
    EXPECT_TRUE(refused.get_future().get().has_value());
    EXPECT_EQ(QDir(PhotoLibrary::savedPhotosPath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The root is worked out from the home variable when asked for, not fixed at start, and this is
// what lets the fixture give every test its own library.
TEST_F(PhotoLibraryTest, RootFollowsTheHomeOfTheRun) {
    EXPECT_EQ(PhotoLibrary::rootPath(), QDir(home_.path()).absolutePath() + QStringLiteral("/Pictures"));
    EXPECT_EQ(PhotoLibrary::savedPhotosPath(), PhotoLibrary::rootPath() + QStringLiteral("/FrameDesk"));
}

TEST_F(PhotoLibraryTest, WritesUnderFreshNamesAndIndexesEachItem) {
    // A file the user already has under the first name the library would pick stays as it is.
    QDir().mkpath(PhotoLibrary::savedPhotosPath());
    const QString existing = PhotoLibrary::savedPhotosPath() + QStringLiteral("/IMG_0001.JPG");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("user's own");
    // Closing flushes the text, so the later comparison reads the full content.
    file.close();

    const QByteArray first = jpegWithDate(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    const QByteArray second = jpegWithDate({});
    const auto [url1, error1] = write(first);
    const auto [url2, error2] = write(second);
    ASSERT_FALSE(error1.has_value()) << error1->description.toStdString();
    ASSERT_FALSE(error2.has_value());
    EXPECT_TRUE(url1.toString().startsWith(QStringLiteral("assets-library://asset/asset.JPG?id=")));
    EXPECT_TRUE(url1.toString().endsWith(QStringLiteral("&ext=JPG")));
    EXPECT_NE(url1, url2);

    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("user's own"));

    const auto asset1 = library().fetchAssetWithURL(url1);
    const auto asset2 = library().fetchAssetWithURL(url2);
    ASSERT_TRUE(asset1 && asset2);
    EXPECT_NE(asset1->path, existing);
    QFile written(asset1->path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), first);
    EXPECT_EQ(asset1->creationDate, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(asset1->uniformTypeIdentifier, QStringLiteral("public.jpeg"));
    // Looking the item up by its local identifier must give an asset equal to the one found by
    // URL.
    EXPECT_EQ(library().fetchAssetWithLocalIdentifier(asset2->localIdentifier), asset2);
    // No hidden write left behind; three files, two of them the library's.
    EXPECT_EQ(QDir(PhotoLibrary::savedPhotosPath()).entryList(QDir::Files | QDir::Hidden).size(), 3);

    const QStringList rows = indexRows(QStringLiteral("SELECT url, path FROM assets ORDER BY path"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows.join(QLatin1Char('\n')).contains(url1.toString()));
    // The index stores paths relative to the root, so the absolute path is converted before the
    // search.
    EXPECT_TRUE(
        rows.join(QLatin1Char('\n')).contains(QDir(PhotoLibrary::rootPath()).relativeFilePath(asset2->path)));

    // A file the user removed is no item any more.
    ASSERT_TRUE(QFile::remove(asset2->path));
    // The index row alone is not enough for a hit: the file must still exist. An unknown id gives
    // the same empty answer.
    EXPECT_FALSE(library().fetchAssetWithURL(url2).has_value());
    EXPECT_FALSE(library().fetchAssetWithURL(
        QUrl(QStringLiteral("assets-library://asset/asset.JPG?id=nope&ext=JPG"))));
}

// Adding a photo to an album gives the file a second name in the album's folder instead of copying
// it. Both creating an album and adding a member can be repeated without an error or a duplicate.
TEST_F(PhotoLibraryTest, AlbumMembersAreHardLinksOfTheOneFile) {
    const auto [url, error] = write(jpegWithDate({}));
    ASSERT_FALSE(error.has_value());
    const auto asset = library().fetchAssetWithURL(url);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(library().fetchUserAlbumsWithTitle(QStringLiteral("Trip")).isEmpty());
    ASSERT_FALSE(createAlbum(QStringLiteral("Trip")).has_value());
    ASSERT_FALSE(createAlbum(QStringLiteral("Trip")).has_value()) << "an album that exists is no error";
    const QList<PhotoLibrary::Album> albums = library().fetchUserAlbumsWithTitle(QStringLiteral("Trip"));
    ASSERT_EQ(albums.size(), 1);
    ASSERT_FALSE(add(*asset, albums[0]).has_value());
    ASSERT_FALSE(add(*asset, albums[0]).has_value()) << "adding twice keeps one member";

    const QStringList members = library().albumMembers(albums[0]);
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(inode(members[0]), inode(asset->path));
    EXPECT_EQ(QDir(albums[0].path).entryList(QDir::Files).size(), 1);
    // The index must agree with the folder: one membership row, although the asset was added
    // twice.
    EXPECT_EQ(indexRows(QStringLiteral("SELECT album FROM album_members")),
              QStringList{QStringLiteral("Trip")});

    // "All Photos" counts the item once, user albums list the album and not the saved-photos folder.
    EXPECT_EQ(library().countImages(library().allPhotosAlbum()), 1);
    // value(0) yields a default item for an empty list, so a missing image fails the comparison
    // instead of crashing the test.
    EXPECT_EQ(library().fetchImages(library().allPhotosAlbum()).value(0).assetURL, url);
    ASSERT_EQ(library().fetchUserAlbums().size(), 1);
    EXPECT_EQ(library().fetchUserAlbums()[0].title, QStringLiteral("Trip"));
}

// A title becomes a folder name directly under the root, so an empty one, the dot names, and ones
// with a slash, a newline or a null character are refused. The path helper answers with an empty
// string, creation with an error and the lookup with no albums.
TEST_F(PhotoLibraryTest, TitlesThatCannotNameAFolderUnderTheRootAreRefused) {
    for (const QString& title :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/../b"),
          QStringLiteral("../escape"), QStringLiteral("x\ny"), QString(QChar(0))}) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_TRUE(PhotoLibrary::albumFolderPath(title).isEmpty());
        EXPECT_TRUE(createAlbum(title).has_value());
        EXPECT_TRUE(library().fetchUserAlbumsWithTitle(title).isEmpty());
    }
    // From the Pictures root, "../escape" would resolve to this path in the home folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(home_.path()).filePath(QStringLiteral("escape"))));
    // Two dots inside a longer name are harmless; they mean the parent folder just when they are
    // the whole name.
    EXPECT_EQ(PhotoLibrary::albumFolderPath(QStringLiteral("a..b")),
              PhotoLibrary::rootPath() + QStringLiteral("/a..b"));
}

TEST_F(PhotoLibraryTest, AuthorisedWhereTheRootCanBeWritten) {
    EXPECT_EQ(library().authorizationStatus(), PhotoLibrary::AuthorizationStatus::Authorized);
    // An override is reported as it stands, whatever the disk would allow.
    library().setAuthorizationStatusForTesting(PhotoLibrary::AuthorizationStatus::NotDetermined);
    EXPECT_EQ(library().authorizationStatus(), PhotoLibrary::AuthorizationStatus::NotDetermined);
    library().setAuthorizationStatusForTesting(PhotoLibrary::AuthorizationStatus::Restricted);
    const auto [url, error] = write(jpegWithDate({}));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, -3311);
    // Drops the override, so the status below comes from the state of the disk again.
    library().setAuthorizationStatusForTesting(std::nullopt);

    // A root that cannot be a folder: denied, and nothing is written.
    QTemporaryDir other;
    // The library follows the new home at once. TearDown restores the variable from saved_, so it
    // is not put back here.
    qputenv("FRAMEDESK_HOME", other.path().toUtf8());
    // A plain file under the name of the root makes it impossible to create a folder there.
    QFile blocker(other.path() + QStringLiteral("/Pictures"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(library().authorizationStatus(), PhotoLibrary::AuthorizationStatus::Denied);
    EXPECT_TRUE(write(jpegWithDate({})).second.has_value());
}

TEST_F(PhotoLibraryTest, AReadOnlyRootRefusesAlbumsAndWrites) {
    // The root has to exist before its write permission is taken away; a missing root could still
    // be created in the writable home.
    ASSERT_TRUE(QDir().mkpath(PhotoLibrary::rootPath()));
    // A process with superuser rights ignores permission bits, so the test is skipped where the
    // bind does not take hold.
    testsupport::FolderPermissionsBind bind;
    if (!bind.active())
        GTEST_SKIP() << "folder permissions cannot bind this process";
    // Mode 0555 leaves the root readable and searchable but lets no entry be created in it.
    ASSERT_EQ(::chmod(QFile::encodeName(PhotoLibrary::rootPath()).constData(), 0555), 0);
    // Made after the bind, so its worker is bound too.
    PhotoLibrary local;
    EXPECT_EQ(local.authorizationStatus(), PhotoLibrary::AuthorizationStatus::Denied);
    std::promise<std::optional<Error>> created;
    local.createAlbum(QStringLiteral("Trip"), [&](std::optional<Error> error) { created.set_value(error); });
    const std::optional<Error> error = created.get_future().get();
    ASSERT_TRUE(error.has_value());
    // The code is the system's errno for a folder that may not be written, not one of the
    // library's own numbers.
    EXPECT_EQ(error->code, EACCES);
    std::promise<std::optional<Error>> written;
    local.writeImageDataToSavedPhotosAlbum(
        jpegWithDate({}), QStringLiteral("JPG"),
        [&](const QUrl&, std::optional<Error> e) { written.set_value(e); });
    EXPECT_TRUE(written.get_future().get().has_value());
    ::chmod(QFile::encodeName(PhotoLibrary::rootPath()).constData(), 0755);
    // Neither the album's folder nor the one for saved photos may have been created by the refused
    // calls.
    EXPECT_TRUE(QDir(PhotoLibrary::rootPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(PhotoLibraryTest, ReadsDatesTypesAndThumbnails) {
    const auto [url, error] = write(jpegWithDate({}, 400, 200));
    ASSERT_FALSE(error.has_value());
    const auto asset = library().fetchAssetWithURL(url);
    ASSERT_TRUE(asset);
    // No EXIF date: the file's time.
    EXPECT_EQ(asset->creationDate, QFileInfo(asset->path).lastModified());

    QEventLoop loop;
    QImage thumbnail;
    // Unlike the promise helpers, this wait runs an event loop, so a callback delivered to this
    // thread can get through.
    library().requestThumbnail(asset->path, QSize(100, 100), [&](QImage image) {
        thumbnail = image;
        loop.quit();
    });
    // Ends the wait after 60 s if no thumbnail comes; the image is then still empty and the size
    // check fails.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    // The image is fitted into the box with its proportions kept: 400 x 200 scaled by 100 / 400
    // gives 100 x 50.
    EXPECT_EQ(thumbnail.size(), QSize(100, 50));

    const QString png = PhotoLibrary::rootPath() + QStringLiteral("/x.png");
    QImage(8, 8, QImage::Format_RGB32).save(png);
    EXPECT_EQ(PhotoLibrary::uniformTypeIdentifier(png), QStringLiteral("public.png"));
    // The PNG was saved straight into the root without going through the library, yet it counts
    // beside the written JPEG, so the total is 2.
    EXPECT_EQ(library().countImages(library().allPhotosAlbum()), 2);
}

} // namespace
