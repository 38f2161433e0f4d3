// Frames saved to the photo library and the album helper, read back from the files under the
// Pictures root, their inodes, the library's index (sqlite3) and their EXIF (exiv2).
#include "EngineTestSupport.h"
#include "support/TestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/services/DeviceInfo.h"
#include "platform/services/PhotoLibrary.h"
#include "render/engine/ALAssetsLibraryHandler.h"
#include "render/engine/ExportManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <future>
#include <sys/stat.h>
#include <thread>

using namespace rendertest;

namespace {

// Exports frames through the shared export manager and checks both what lands on disk and what was
// announced. The fixture empties the library, names the project Trip and records notifications in
// progress, posted and albumErrors; a test starts an export and waits on those lists. Where late
// work could still change the outcome, the test then waits for the library to be idle and runs
// processEvents before comparing the lists exactly. Derived fixtures damage the frames' original
// files or call the album helper directly. Library, defaults and device info are process-wide, so
// TearDown puts their overrides back.
ino_t inode(const QString& path) {
    struct stat st {};
    // stat follows symbolic links, so two paths give the same number when they lead to the same
    // file, and a copy gives another one. A path that cannot be read gives 0.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Hidden files are listed too, so a stray dot file would upset the counts in the tests. A folder
// that does not exist gives an empty list, and the order is by name.
QStringList filesIn(const QString& folder) {
    QStringList files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        files.append(info.absoluteFilePath());
    return files;
}

// Asks exiv2 for plain key and value pairs, one per line. If the tool cannot be started or prints
// nothing, the map is empty and each lookup gives an empty string, which fails the comparison in
// the test.
QMap<QString, QString> exiv2Tags(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("exiv2"), {QStringLiteral("-q"), QStringLiteral("-Pkv"), path});
    process.waitForFinished(60000);
    QMap<QString, QString> tags;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        // The key ends at the first space and the padding after it is trimmed:
        // "Exif.Image.Orientation   6" is stored as "Exif.Image.Orientation" with "6". Blank lines
        // have no space (-1) and are passed over.
        if (space > 0)
            tags.insert(line.left(space), line.mid(space + 1).trimmed());
    }
    return tags;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A machine with a set amount of free disk.
class FreeSpace : public DeviceInfo {
  public:
    explicit FreeSpace(std::uint64_t bytes) : bytes_(bytes) {}
    // Power and processor readings are constants, so the free space is the one thing that differs
    // between two instances.
    PowerSupply::Reading battery() override { return {1.0f, PowerSupply::State::Full}; }
    // Gives the same number for each path asked about and leaves the error untouched.
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override { return bytes_; }
    double processorUsage() override { return 0; }
    QString machine() override { return QStringLiteral("test-machine"); }

  private:
    std::uint64_t bytes_;
};

// Keeps progress strings, end and success notices, and album errors in three separate lists, so a
// test can compare each one exactly without the others getting in its way.
class PhotosExportTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The tests count files and folders under this root, so anything left by an earlier test
        // would make those counts wrong.
        QDir(PhotoLibrary::rootPath()).removeRecursively();
        // Without a stored value the export uses its default, under which frames also go to the
        // project's album; the test that wants the album off sets the key itself.
        UserDefaults::standard().removeObjectForKey(ExportManager::EXPORT_TO_CUSTOM_ALBUM_KEY);
        // The album folder takes the project's name, which is why the tests look for saved frames
        // under root() + "/Trip".
        project->setName(QStringLiteral("Trip"));
        context->save();
        NotificationCenter& center = NotificationCenter::defaultCenter();
        ExportManager* manager = ExportManager::sharedExportManager();
        for (const QString& name :
             {ProgressEvent::UPDATE, ProgressEvent::END, ExportManager::EVT_SINGLE_IMAGE_EXPORT_SUCCESS,
              ExportManager::EVT_ALL_IMAGE_EXPORT_SUCCESS, ExportManager::EVT_SELECTED_IMAGE_EXPORT_SUCCESS})
            center.addObserver(
                name, manager,
                [this](const Notification& n) {
                    // The lists are plain members without a lock, so the handler has to run on the
                    // main thread, where the test reads them.
                    EXPECT_TRUE(Dispatch::isMainThread()) << n.name.toStdString();
                    // Updates go to progress and the rest to posted, so posted holds just the end
                    // and success notices in the order they came.
                    if (n.name == ProgressEvent::UPDATE)
                        progress.append(
                            n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString);
                    else
                        posted.append(n.name);
                    // The frame travels as an untyped pointer and is kept for an address
                    // comparison only.
                    if (n.name == ExportManager::EVT_SINGLE_IMAGE_EXPORT_SUCCESS)
                        singleSnapshot = n.userInfo.value(ExportManager::SNAPSHOT_KEY).value<void*>();
                },
                this);
        // Album errors arrive from another sender and stay out of posted; a test expecting no
        // success and no end can therefore still see that an error was told.
        center.addObserver(
            ALAssetsLibraryHandler::EVT_ERROR, ALAssetsLibraryHandler::getSharedLibrary(),
            [this](const Notification& n) {
                albumErrors.append(n.userInfo.value(ALAssetsLibraryHandler::ERROR_KEY).toMap());
            },
            this);
    }
    void TearDown() override {
        PhotoLibrary* library = PhotoLibrary::shared();
        // A running export has to finish before the overrides below are dropped, or its remaining
        // steps would run under different settings and spill into the next test.
        testsupport::waitUntil([] { return !ExportManager::sharedExportManager()->isExportingImages(); },
                               60000);
        library->waitUntilIdle();
        library->setAlbumChangeFaultForTesting({});
        library->setAuthorizationStatusForTesting(std::nullopt);
        // The fake disk size of one test would otherwise decide whether later tests are allowed to
        // export at all.
        DeviceInfo::setShared(std::make_shared<SystemDeviceInfo>());
        UserDefaults::standard().removeObjectForKey(ExportManager::EXPORT_TO_CUSTOM_ALBUM_KEY);
        EngineTest::TearDown();
    }

    // A frame as the camera stores it: a JPEG with its own EXIF block (dates from the camera).
    Snapshot* frameDated(const QDateTime& date, int storedOrientation) {
        ExifFields exif;
        exif.make = QStringLiteral("FrameDesk Test");
        // Deliberately far from the dates the tests give their frames: a saved file showing 2001
        // would mean the camera's date was passed on instead of the frame's own.
        exif.dateTimeOriginal = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
        Snapshot* frame =
            project->addImage(*ImageCodec::encodeJPEG(quadrants(96, 64), 0.9, exif),
                              {{PhotoInfoDictionary::UIImageOrientation, storedOrientation}}, context.get());
        // Passing {} gives an invalid QDateTime, and the frame then keeps whatever date addImage
        // gave it.
        if (frame != nullptr && date.isValid()) {
            frame->setDateCreated(date);
            context->save();
        }
        return frame;
    }
    static QStringList folders(const QString& path) {
        QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Sorts by character code, capitals before small letters, so "FrameDesk" comes before
        // "a..b" in the expected lists.
        names.sort();
        return names;
    }
    // Counts the end notices since posted was last cleared. A second export in the same test needs
    // either a clear first or ends = 2, otherwise the wait returns at once on the old notice.
    bool waitForEnd(int ends = 1) {
        return testsupport::waitUntil([&] { return posted.count(ProgressEvent::END) >= ends; }, 60000);
    }
    QString root() const { return PhotoLibrary::rootPath(); }
    QString saved() const { return PhotoLibrary::savedPhotosPath(); }

    QStringList progress;
    QStringList posted;
    QList<QVariantMap> albumErrors;
    void* singleSnapshot = nullptr;
};

// Two dated JPEG frames and one raw frame go through a whole batch, covering notification order,
// file contents, album links and index rows together.
TEST_F(PhotosExportTest, ABatchOfThreeLandsInSavedPhotosAndInTheProjectAlbum) {
    const QDateTime dates[] = {QDateTime(QDate(2024, 5, 1), QTime(8, 0, 1)),
                               QDateTime(QDate(2024, 5, 2), QTime(9, 10, 11))};
    Snapshot* first = frameDated(dates[0], 0);
    Snapshot* second = frameDated(dates[1], 3);
    // A raw frame, kept byte for byte.
    RawImage raw;
    raw.size = QSize(32, 24);
    // The samples follow a simple varying pattern kept below 65535 by the remainder: i = 1 gives
    // 97, and i = 676 gives 65572 % 65535 = 37.
    raw.samples.assign(raw.expectedSampleCount(), 0);
    for (size_t i = 0; i < raw.samples.size(); ++i)
        raw.samples[i] = uint16_t((i * 97) % 65535);
    const QByteArray dng = *ImageCodec::writeDNG(raw, quadrants(32, 24));
    Snapshot* third = project->addImage(dng, {{PhotoInfoDictionary::UIImageOrientation, 2}}, context.get());
    ASSERT_TRUE(first && second && third);

    ExportManager::sharedExportManager()->exportAllImages();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return posted.contains(ExportManager::EVT_ALL_IMAGE_EXPORT_SUCCESS); }, 60000));
    // The success notice alone does not show that nothing follows it. Waiting for the library and
    // then running the pending events lets a late or doubled notice reach the lists before they
    // are compared.
    PhotoLibrary::shared()->waitUntilIdle();
    QCoreApplication::processEvents();

    EXPECT_EQ(progress, (QStringList{"1 / 3", "2 / 3", "3 / 3"}));
    // The order matters: the end comes first, then the success of the whole batch, each exactly
    // once.
    EXPECT_EQ(posted, (QStringList{ProgressEvent::END, ExportManager::EVT_ALL_IMAGE_EXPORT_SUCCESS}));
    EXPECT_TRUE(albumErrors.isEmpty());

    // Written in frame order, so the fresh names sort as the frames.
    const QStringList files = filesIn(saved());
    ASSERT_EQ(files.size(), 3);
    const QStringList members = filesIn(root() + QStringLiteral("/Trip"));
    ASSERT_EQ(members.size(), 3);
    // Names in the album need not sort like those in the saved photos, so the inode numbers are
    // sorted before comparing. Equal lists mean the album holds the same files and not copies.
    QList<ino_t> savedInodes, albumInodes;
    for (int i = 0; i < 3; ++i) {
        savedInodes.append(inode(files[i]));
        albumInodes.append(inode(members[i]));
    }
    std::sort(savedInodes.begin(), savedInodes.end());
    std::sort(albumInodes.begin(), albumInodes.end());
    EXPECT_EQ(savedInodes, albumInodes);

    // Only the two JPEG frames have their tags read; the raw frame is compared byte by byte
    // further down.
    Snapshot* frames[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QMap<QString, QString> tags = exiv2Tags(files[i]);
        // EXIF writes dates with colons, so the first frame is expected as "2024:05:01 08:00:01".
        EXPECT_EQ(tags.value("Exif.Photo.DateTimeOriginal"),
                  frames[i]->dateCreated().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
        // The frame's stored orientation uses a different numbering from the EXIF tag, hence the
        // conversion before comparing.
        EXPECT_EQ(tags.value("Exif.Image.Orientation").toInt(),
                  exifTagForStoredOrientation(frames[i]->imageOrientation()));
    }
    EXPECT_TRUE(files[2].endsWith(QStringLiteral(".DNG"))) << files[2].toStdString();
    // Equal bytes also show that no date or orientation was written into the raw file on its way
    // to the library.
    EXPECT_EQ(fileBytes(files[2]), dng);

    // The index names each item and its membership.
    const QString index = PhotoLibrary::indexPath();
    // The index holds paths relative to the root, so the absolute names are shortened before the
    // lookup. Only their presence is checked; further rows in assets do no harm.
    QStringList relative;
    for (const QString& file : files)
        relative.append(QDir(root()).relativeFilePath(file));
    const QStringList assets =
        testsupport::sqlite3(index, QStringLiteral("SELECT path FROM assets ORDER BY path"));
    for (const QString& path : relative)
        EXPECT_TRUE(assets.contains(path)) << path.toStdString();
    EXPECT_EQ(
        testsupport::sqlite3(index, QStringLiteral("SELECT count(*) FROM album_members WHERE album = 'Trip' "
                                                   "AND path LIKE 'Trip/%'")),
        QStringList{QStringLiteral("3")});
}

TEST_F(PhotosExportTest, SingleFrameWithTheAlbumSwitchedOff) {
    UserDefaults::standard().setValue(ExportManager::EXPORT_TO_CUSTOM_ALBUM_KEY, false);
    Snapshot* frame = frameDated(QDateTime(QDate(2023, 1, 1), QTime(0, 0, 0)), 2);
    ASSERT_TRUE(
        ExportManager::sharedExportManager()->exportImage(frame, ExportManager::ImageExportTypeSingle, {}));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return posted.contains(ExportManager::EVT_SINGLE_IMAGE_EXPORT_SUCCESS); }, 60000));
    // A successful single export posts its own success and nothing else: no end notice and no
    // progress, unlike a batch.
    EXPECT_EQ(posted, QStringList{ExportManager::EVT_SINGLE_IMAGE_EXPORT_SUCCESS});
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_EQ(singleSnapshot, static_cast<void*>(frame));
    EXPECT_EQ(filesIn(saved()).size(), 1);
    // Nothing but the saved-photos folder under the root.
    EXPECT_EQ(folders(root()), QStringList{QStringLiteral("FrameDesk")});
}

TEST_F(PhotosExportTest, CancelAfterTheFirstOfThreeStopsTheChain) {
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(frameDated({}, 2), nullptr);
    // This comes in addition to the fixture's observer, so the first update is still recorded
    // while the cancel is called from inside that same notification.
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::UPDATE, ExportManager::sharedExportManager(),
        [](const Notification&) { ExportManager::sharedExportManager()->cancelAllExports(); }, this);
    ExportManager::sharedExportManager()->exportAllImages();
    ASSERT_TRUE(waitForEnd());
    PhotoLibrary::shared()->waitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(progress, QStringList{"1 / 3"});
    // A cancelled batch still posts its end, so whoever waits for it is released, but it posts no
    // success.
    EXPECT_EQ(posted, QStringList{ProgressEvent::END});
    // The frame saved before the cancel stays; the other two are not written.
    EXPECT_EQ(filesIn(saved()).size(), 1);
}

TEST_F(PhotosExportTest, DiskRefusalsWriteNothing) {
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(frameDated({}, 2), nullptr);
    // All three frames are encoded from the same picture with the same settings, so the size of
    // the first one serves for each.
    const double frameBytes = double(
        QFileInfo(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal,
                                                       Model::sharedModel()->getCurrentSnapshotsOrdered()[0]))
            .size());
    // 3 frames over a free room they fill beyond 0.7; then a room the batch passes (0.6) but one
    // frame fills beyond 0.1 (0.2).
    for (const double free : {frameBytes * 3.0, frameBytes * 5.0}) {
        SCOPED_TRACE(free);
        // Without this the end notice of the first round would satisfy waitForEnd in the second
        // before the export had done anything.
        posted.clear();
        progress.clear();
        alertTexts();
        DeviceInfo::setShared(std::make_shared<FreeSpace>(std::uint64_t(free)));
        ExportManager::sharedExportManager()->exportAllImages();
        ASSERT_TRUE(waitForEnd());
        PhotoLibrary::shared()->waitUntilIdle();
        QCoreApplication::processEvents();
        // Both refusals look the same from outside: one end, no success, the disk space alert and
        // no file written.
        EXPECT_EQ(posted, QStringList{ProgressEvent::END});
        EXPECT_TRUE(alertTexts().join(QLatin1Char('\n')).contains(QStringLiteral("Insufficient Disk Space")));
        EXPECT_TRUE(filesIn(saved()).isEmpty());
        EXPECT_FALSE(ExportManager::sharedExportManager()->isExportingImages());
    }
}

TEST_F(PhotosExportTest, AnEmptyBatchEndsAlone) {
    ExportManager::sharedExportManager()->exportAllImages();
    ASSERT_TRUE(waitForEnd());
    ExportManager::sharedExportManager()->exportSelectedImages({});
    // posted is not cleared between the two calls, so the second wait asks for a total of two
    // ends.
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(posted, (QStringList{ProgressEvent::END, ProgressEvent::END}));
    // Passes both when the folder was never made and when it exists but is empty.
    EXPECT_FALSE(QDir(saved()).exists() && !filesIn(saved()).isEmpty());
}

TEST_F(PhotosExportTest, SelectedFramesGoInTheGivenOrder) {
    Snapshot* a = frameDated(QDateTime(QDate(2020, 1, 1), QTime(1, 0, 0)), 2);
    Snapshot* b = frameDated(QDateTime(QDate(2021, 1, 1), QTime(1, 0, 0)), 2);
    // The later frame is given first on purpose, so that sorting by date would give a different
    // result from keeping the given order.
    ExportManager::sharedExportManager()->exportSelectedImages({b, a});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return posted.contains(ExportManager::EVT_SELECTED_IMAGE_EXPORT_SUCCESS); }, 60000));
    EXPECT_EQ(progress, (QStringList{"1 / 2", "2 / 2"}));
    const QStringList files = filesIn(saved());
    ASSERT_EQ(files.size(), 2);
    // The first file by name carries the 2021 date, so names rise in the order of writing and not
    // in the order of the frames' dates.
    EXPECT_EQ(exiv2Tags(files[0]).value("Exif.Photo.DateTimeOriginal"),
              QStringLiteral("2021:01:01 01:00:00"));
}

TEST_F(PhotosExportTest, AnAlbumRefusalBeforeTheAnswerAddsAgainAndGivesUp) {
    PhotoLibrary* library = PhotoLibrary::shared();
    library->setAuthorizationStatusForTesting(PhotoLibrary::AuthorizationStatus::NotDetermined);
    // Atomic because the hook may be called off the test's thread, and shared because the library
    // keeps the hook, and with it the counter, until another one replaces it.
    auto refusals = std::make_shared<std::atomic<int>>(0);
    // An error returned from the hook refuses the album change; std::nullopt lets it go ahead.
    library->setAlbumChangeFaultForTesting([refusals]() -> std::optional<Error> {
        ++*refusals;
        return Error(PhotoLibrary::ERROR_DOMAIN, 2047, QStringLiteral("The operation is not allowed."));
    });
    Snapshot* frame = frameDated({}, 2);
    ExportManager::sharedExportManager()->exportImage(frame, ExportManager::ImageExportTypeSingle, {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !albumErrors.isEmpty(); }, 60000));
    library->waitUntilIdle();
    QCoreApplication::processEvents();
    // One first attempt plus the allowed retries; each refusal passes through the hook and is
    // counted.
    EXPECT_EQ(refusals->load(), 1 + ExportManager::MAX_ALBUM_RETRIES);
    // The refusals in between stay quiet: only giving up is reported, once.
    ASSERT_EQ(albumErrors.size(), 1);
    EXPECT_EQ(albumErrors[0].value("code").toInt(), 2047);
    // A single export that fails at the album posts neither a success nor an end; the album error
    // is the only sign of it.
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(filesIn(saved()).size(), 1) << "the frame is never written twice";

    // A refusal that passes: the same item reaches the album and the frame is saved once.
    albumErrors.clear();
    refusals->store(0);
    library->setAlbumChangeFaultForTesting([refusals]() -> std::optional<Error> {
        // The first call raises the counter to 1 and is refused; the second raises it to 2 and
        // goes through, so one retry is enough.
        if (++*refusals > 1)
            return std::nullopt;
        return Error(PhotoLibrary::ERROR_DOMAIN, 2047, QStringLiteral("The operation is not allowed."));
    });
    ExportManager::sharedExportManager()->exportImage(frame, ExportManager::ImageExportTypeSingle, {});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return posted.contains(ExportManager::EVT_SINGLE_IMAGE_EXPORT_SUCCESS); }, 60000));
    EXPECT_TRUE(albumErrors.isEmpty());
    // One file is left from the export that gave up and one comes from this export. A retry that
    // wrote the picture again would make three.
    EXPECT_EQ(filesIn(saved()).size(), 2);
    // Only the second export reached the album, so it holds one item while the saved photos hold
    // two.
    EXPECT_EQ(filesIn(root() + QStringLiteral("/Trip")).size(), 1);
}

TEST_F(PhotosExportTest, AnAlbumErrorEndsABatchWithOneEnd) {
    PhotoLibrary* library = PhotoLibrary::shared();
    library->setAlbumChangeFaultForTesting([]() -> std::optional<Error> {
        return Error(PhotoLibrary::ERROR_DOMAIN, 3300, QStringLiteral("refused"));
    });
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(frameDated({}, 2), nullptr);
    ExportManager::sharedExportManager()->exportAllImages();
    ASSERT_TRUE(waitForEnd());
    library->waitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, QStringList{ProgressEvent::END});
    // A single error for three frames: the batch stops at the first refusal and does not run into
    // it again with each following frame.
    EXPECT_EQ(albumErrors.size(), 1);
    // The frame stays in the saved photos.
    EXPECT_EQ(filesIn(saved()).size(), 1);
}

// Frames 2, 4 and 5 of five cannot be read: the original missing, cut to a third, emptied.
class UnreadableFramesTest : public PhotosExportTest {
  protected:
    void SetUp() override {
        PhotosExportTest::SetUp();
        // Indexes here start at 0 while messages to the user count from 1, so original(1) belongs
        // to "Frame 2".
        for (int i = 0; i < 5; ++i)
            frames.append(frameDated({}, 2));
        ASSERT_FALSE(frames.contains(nullptr));
        // Only the file goes; the frame stays in the project, so the batch still counts five
        // frames.
        ASSERT_TRUE(QFile::remove(original(1)));
        const QByteArray whole = fileBytes(original(3));
        rewrite(original(3), whole.left(whole.size() / 3));
        // Writing no bytes leaves an existing file of length 0, which is told apart from a missing
        // one in the messages.
        rewrite(original(4), {});
    }
    QString original(int index) const {
        return Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(index));
    }
    static void rewrite(const QString& path, const QByteArray& bytes) {
        // Truncating first makes the file exactly as long as the new bytes, and the destructor
        // closes it before an export reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The album errors told, as the alert would read them.
    QString albumErrorTexts() const {
        QStringList texts;
        for (const QVariantMap& error : albumErrors)
            texts << error.value(QStringLiteral("description")).toString() + QStringLiteral(" - ") +
                         error.value(QStringLiteral("failureReason")).toString();
        return texts.join(QLatin1Char('\n'));
    }
    QList<Snapshot*> frames;
};

// A batch saves every frame whose picture can be read, then says how many were saved and which
// were not, each with its own cause, once. It is not said to be saved, and no album error is told.
TEST_F(UnreadableFramesTest, ABatchSavesWhatCanBeReadAndSaysWhichWereNot) {
    struct Case {
        const char* what;
        std::function<void()> start;
    };
    const QList<Case> cases = {
        {"all frames", [] { ExportManager::sharedExportManager()->exportAllImages(); }},
        {"the selected frames", [&] { ExportManager::sharedExportManager()->exportSelectedImages(frames); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases expect exactly two saved files, so the second must not find those of the
        // first.
        QDir(root()).removeRecursively();
        posted.clear();
        progress.clear();
        clearAlerts();
        c.start();
        ASSERT_TRUE(waitForEnd());
        // The alert may come after the end notice, so it gets its own wait.
        EXPECT_TRUE(testsupport::waitUntil([&] { return !alertTexts().isEmpty(); }, 30000));
        // Comparing the whole list, and not searching it, also shows that there is one alert for
        // three failed frames.
        EXPECT_EQ(alertTexts(),
                  QStringList{QStringLiteral(
                      "Not All Frames Saved | 2 of 5 frames were saved to Pictures. Not saved:\n"
                      "Frame 2: its original file is missing.\n"
                      "Frame 4: its original file is damaged.\n"
                      "Frame 5: its original file is empty.")});
        PhotoLibrary::shared()->waitUntilIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(posted, QStringList{ProgressEvent::END});
        EXPECT_TRUE(albumErrors.isEmpty()) << albumErrorTexts().toStdString();
        // The number is the frame's place in the batch, not a count of those saved: frame 2 leaves
        // a gap, and frames 4 and 5 give no update.
        EXPECT_EQ(progress, (QStringList{"1 / 5", "3 / 5"}));
        EXPECT_EQ(filesIn(saved()).size(), 2);
        EXPECT_EQ(filesIn(root() + QStringLiteral("/Trip")).size(), 2);
        EXPECT_FALSE(ExportManager::sharedExportManager()->isExportingImages());
    }
}

// One frame that cannot be read is said to be not saved, with its cause; it is no album error.
TEST_F(UnreadableFramesTest, ASingleFrameThatCannotBeReadIsSaidNotSaved) {
    const QList<std::pair<int, QString>> cases = {{1, QStringLiteral("its original file is missing")},
                                                  {3, QStringLiteral("its original file is damaged")},
                                                  {4, QStringLiteral("its original file is empty")}};
    for (const auto& [index, reason] : cases) {
        SCOPED_TRACE(index);
        posted.clear();
        clearAlerts();
        ExportManager::sharedExportManager()->exportImage(frames.at(index),
                                                          ExportManager::ImageExportTypeSingle, {});
        EXPECT_TRUE(testsupport::waitUntil([&] { return !alertTexts().isEmpty(); }, 30000));
        EXPECT_EQ(
            alertTexts(),
            QStringList{QStringLiteral("Frame Not Saved | The picture of frame %1 could not be read (%2), so "
                                       "it was not saved to Pictures.")
                            .arg(index + 1)
                            .arg(reason)});
        // An unreadable picture does post an end for a single export, unlike a success or an album
        // refusal.
        EXPECT_EQ(posted, QStringList{ProgressEvent::END});
        EXPECT_TRUE(albumErrors.isEmpty()) << albumErrorTexts().toStdString();
        // Cleared so that an error in one round is not reported again by the rounds after it.
        albumErrors.clear();
    }
    PhotoLibrary::shared()->waitUntilIdle();
    EXPECT_FALSE(QDir(saved()).exists() && !filesIn(saved()).isEmpty());
}

// --- The album helper ---

class AlbumHelperTest : public PhotosExportTest {
  protected:
    // Writes a small picture straight to the library, without a project or the export manager, and
    // blocks until the completion has delivered the URL. The promise may be captured by reference
    // because get() does not return before that.
    QUrl save() {
        std::promise<QUrl> done;
        PhotoLibrary::shared()->writeImageDataToSavedPhotosAlbum(
            jpeg(quadrants(16, 16)), QStringLiteral("JPG"),
            [&](const QUrl& url, std::optional<Error>) { done.set_value(url); });
        return done.get_future().get();
    }
    std::optional<Error> add(const QUrl& url, const QString& album) {
        std::promise<std::optional<Error>> done;
        int calls = 0;
        ALAssetsLibraryHandler::addAssetURL(url, album, [&](std::optional<Error> error) {
            // A promise accepts one value and throws on a second, so only the first call sets it.
            // Further calls are just counted, and the check after the library is idle catches
            // them.
            if (++calls == 1)
                done.set_value(error);
        });
        auto result = done.get_future().get();
        PhotoLibrary::shared()->waitUntilIdle();
        EXPECT_EQ(calls, 1);
        return result;
    }
};

TEST_F(AlbumHelperTest, TwoItemsIntoAMissingAlbumMakeOneFolder) {
    const QUrl a = save(), b = save();
    EXPECT_FALSE(add(a, QStringLiteral("Summer")).has_value());
    EXPECT_FALSE(add(b, QStringLiteral("Summer")).has_value());
    EXPECT_EQ(folders(root()), (QStringList{QStringLiteral("FrameDesk"), QStringLiteral("Summer")}));
    const QStringList members = filesIn(root() + QStringLiteral("/Summer"));
    ASSERT_EQ(members.size(), 2);
    // The album is expected to hold the very files the library returns for the two URLs; sorting
    // both lists makes the order in the folder irrelevant.
    QList<ino_t> expected = {inode(PhotoLibrary::shared()->fetchAssetWithURL(a)->path),
                             inode(PhotoLibrary::shared()->fetchAssetWithURL(b)->path)};
    QList<ino_t> found = {inode(members[0]), inode(members[1])};
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST_F(AlbumHelperTest, AnUnknownItemFailsAtOnceOnTheCallersThread) {
    std::optional<Error> result;
    std::thread::id thread;
    bool called = false;
    ALAssetsLibraryHandler::addAssetURL(
        QUrl(QStringLiteral("assets-library://asset/asset.JPG?id=NONE&ext=JPG")), QStringLiteral("Nowhere"),
        [&](std::optional<Error> error) {
            called = true;
            thread = std::this_thread::get_id();
            result = error;
        });
    // There is no wait before this check: the callback has to run inside addAssetURL itself, which
    // is also why it may refer to local variables.
    ASSERT_TRUE(called);
    EXPECT_EQ(thread, std::this_thread::get_id());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->code, 4444);
    EXPECT_EQ(result->description,
              QStringLiteral("There was an error placing the photo in the correct album"));
    PhotoLibrary::shared()->waitUntilIdle();
    // The item is looked up before the album is touched, so a failed lookup leaves no empty folder
    // behind.
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Nowhere")));
}

TEST_F(AlbumHelperTest, ARefusedCreationIsReportedAndNotRetried) {
    const QUrl url = save();
    // A file where the album's folder would go: the creation is refused by the file system.
    QFile blocker(root() + QStringLiteral("/Blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto attempts = std::make_shared<std::atomic<int>>(0);
    // Lets each change through and only counts, so the refusal in this test comes from the file
    // system and not from the hook.
    PhotoLibrary::shared()->setAlbumChangeFaultForTesting([attempts]() -> std::optional<Error> {
        ++*attempts;
        return std::nullopt;
    });
    const std::optional<Error> error = add(url, QStringLiteral("Blocked"));
    ASSERT_TRUE(error.has_value());
    // 4444 is the code told for an unknown item; a refused folder has to be distinguishable from
    // that.
    EXPECT_NE(error->code, 4444);
    EXPECT_EQ(attempts->load(), 1);
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/Blocked")).isFile());
}

TEST_F(AlbumHelperTest, AProjectNameThatIsAPathStaysInsideTheRoot) {
    project->setName(QStringLiteral("a/../b"));
    context->save();
    Snapshot* one = frameDated({}, 2);
    Snapshot* two = frameDated({}, 2);
    for (Snapshot* frame : {one, two}) {
        // The success of the first frame would otherwise end the wait for the second one too
        // early.
        posted.clear();
        ExportManager::sharedExportManager()->exportImage(frame, ExportManager::ImageExportTypeSingle, {});
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return posted.contains(ExportManager::EVT_SINGLE_IMAGE_EXPORT_SUCCESS); }, 60000));
    }
    EXPECT_TRUE(albumErrors.isEmpty());
    // Losing its two slashes turns "a/../b" into "a..b", a single folder name that no longer
    // climbs anywhere. Both frames land in that one folder.
    EXPECT_EQ(folders(root()), (QStringList{QStringLiteral("FrameDesk"), QStringLiteral("a..b")}));
    EXPECT_EQ(filesIn(root() + QStringLiteral("/a..b")).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(root()).absolutePath() + QStringLiteral("/b")));
}

} // namespace
