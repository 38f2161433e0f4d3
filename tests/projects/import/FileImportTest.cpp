/*
 * Feeds real picture files through the photo import and checks the frames, folders and alerts that
 * come out. A typical test writes files to picked paths, hands them to importFiles or
 * startFileImport, then reads the frames back from the store in name order. The fixture's steps,
 * ends and successes tell how the run went: a stopped import still ends, but does not succeed. The
 * alert log, the default locale, the app launcher and the saved popup flag are shared by the whole
 * process, so tests that depend on them set or clear them first.
 */
#include "ImportTestSupport.h"

#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressView.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/services/AppLauncher.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Window.h"
#include "projects/import/PhotoImportManager.h"
#include "projects/import/PhotoImportOptionsAndProgressHandler.h"
#include "projects/import/PhotoImportPixelHelper.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace importtest;

namespace {

// Returns the digest in hex, or an empty array when the file cannot be opened. A file of zero
// bytes still has a full digest of 64 characters, so the two cases can be told apart.
QByteArray sha(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG whose header claims width x height, with a tiny body.
QByteArray pngClaiming(quint32 width, quint32 height) {
    // The start is a real 8 x 8 PNG, so the signature and the chunk layout are right and only the
    // claimed size is false.
    QByteArray bytes = pngBytes(uprightQuadrants(8, 8));
    const auto put = [&bytes](int at, quint32 v) {
        // PNG numbers are big-endian, highest byte first: 60000 is written as 00 00 EA 60.
        bytes[at] = char(v >> 24);
        bytes[at + 1] = char(v >> 16);
        bytes[at + 2] = char(v >> 8);
        bytes[at + 3] = char(v);
    };
    // The 8 byte signature, the 4 byte chunk length and the 4 byte name IHDR come first, which
    // puts the width at offset 16 and the height at 20.
    put(16, width);
    put(20, height);
    return bytes;
}

// The frame folders of the project on disk (staged ones included).
QStringList frameFolders(Project* project) {
    // QDir::Hidden is what brings the staged folders into the list; without it a half-made frame
    // would go unnoticed in the counts below. The dot entries are left out because they would add
    // two to each count.
    return QDir(Project::getProjectStorageBasePath(project))
        .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

class FileImportTest : public ImportFixture {};

} // namespace

TEST(PhotoImportPixelHelperTest, StoredOrientationsMapToFrameNumbers) {
    // The last two rows, 0 and 9, lie outside the stored range of 1 to 8 and fall back to 0, the
    // number that tag 6 also gets.
    const QList<std::pair<unsigned, int>> table = {{1, 2}, {2, 6}, {3, 3}, {4, 7}, {5, 5},
                                                   {6, 0}, {7, 4}, {8, 1}, {0, 0}, {9, 0}};
    for (const auto& [stored, frame] : table) {
        EXPECT_EQ(PhotoImportPixelHelper::getSnapshotOrientationNumberBasedOnIncomingOrientation(stored),
                  frame)
            << stored;
        // Every frame number made from a real tag reads back as that tag.
        if (stored >= 1 && stored <= 8) {
            // Checked for 1 to 8 only: 0 and 9 share their number with tag 6, so they could not
            // read back as themselves.
            EXPECT_EQ(Snapshot::exifOrientationForImageOrientation(frame), int(stored));
        }
    }
}

// The folders and letter cases are chosen to catch the wrong orders. Sorting by whole path would
// put /a first, plain text order would put 10 before 2, and a case-sensitive order would put the
// lower-case img_2 last.
TEST(PhotoImportManagerTest, FilesSortByNameWithNumbersByValue) {
    EXPECT_EQ(
        PhotoImportManager::sortedByFileName({QStringLiteral("/b/IMG_10.jpg"), QStringLiteral("/a/img_2.JPG"),
                                              QStringLiteral("/c/IMG_1.heic")}),
        QStringList({QStringLiteral("/c/IMG_1.heic"), QStringLiteral("/a/img_2.JPG"),
                     QStringLiteral("/b/IMG_10.jpg")}));
    EXPECT_EQ(PhotoImportManager::importableFileTypes().size(), 36);
    EXPECT_TRUE(PhotoImportManager::importableFilePatterns().contains(QStringLiteral("*.HEIC")));
}

TEST_F(FileImportTest, FilesImportInNameOrderWithTheirFormatsAndStayUntouched) {
    // The HEIC file below is made by this encoder and its result is used without a check, so the
    // test cannot go on where HEIF encoding is unavailable.
    ASSERT_TRUE(ImageCodec::canEncodeHEIF());
    ASSERT_TRUE(writeFile(pickedPath(QStringLiteral("IMG_10.jpg")), jpegWithOrientation(1)));
    ASSERT_TRUE(writeFile(pickedPath(QStringLiteral("img_2.JPG")), jpegWithOrientation(3)));
    ASSERT_TRUE(writeFile(pickedPath(QStringLiteral("IMG_1.heic")),
                          *ImageCodec::encodeHEIF(uprightQuadrants(), 0.8)));
    const QStringList paths = {pickedPath(QStringLiteral("IMG_10.jpg")),
                               pickedPath(QStringLiteral("img_2.JPG")),
                               pickedPath(QStringLiteral("IMG_1.heic"))};
    QStringList before;
    // These digests follow the picked order 10, 2, 1, while the stored frames follow the name
    // order 1, 2, 10.
    for (const QString& path : paths)
        before.append(QString::fromLatin1(sha(path)));

    importFiles(paths);

    const QList<Snapshot*> frames = framesInStore();
    ASSERT_EQ(frames.size(), 3);
    // The HEIC comes first by name and keeps format 1; the two JPEG files are stored as format 0.
    EXPECT_EQ(frames.at(0)->photoCaptureFormat(), 1);
    EXPECT_EQ(frames.at(1)->photoCaptureFormat(), 0);
    EXPECT_EQ(frames.at(2)->photoCaptureFormat(), 0);
    // img_2 carried orientation 3, IMG_10 orientation 1.
    EXPECT_EQ(frames.at(1)->imageOrientation(), 3);
    EXPECT_EQ(frames.at(2)->imageOrientation(), 2);
    EXPECT_TRUE(
        Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(0)).endsWith(".heic"));
    for (Snapshot* frame : frames) {
        // The previews must already exist when the import ends, not be left to be made on first
        // view.
        EXPECT_FALSE(frame->needsPreviewImageGeneration());
        EXPECT_TRUE(showsUpright(Snapshot::getUIImageForSnapshot(frame, SnapshotImageKindRetinaPreview)));
    }
    // The HEIF original is the picked file's bytes.
    EXPECT_EQ(sha(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(0))),
              before.at(2).toLatin1());
    QStringList after;
    for (const QString& path : paths)
        after.append(QString::fromLatin1(sha(path)));
    EXPECT_EQ(after, before);
    // One step is reported for each file, in order, with the total known from the start.
    EXPECT_EQ(steps,
              QStringList({QStringLiteral("1 / 3"), QStringLiteral("2 / 3"), QStringLiteral("3 / 3")}));
    // Counted once for the whole import, not once for each of the three files.
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(successes.load(), 1);
}

// The names begin with q, r and s and end in a single digit, so the import order is the order of
// the list: JPEG files at 0 to 7, HEIF files at 8 to 15 and the PNG at 16.
TEST_F(FileImportTest, EveryStoredOrientationShowsUprightInEveryFile) {
    QStringList paths;
    for (int o = 1; o <= 8; ++o) {
        const QString path = pickedPath(QStringLiteral("q%1.jpg").arg(o));
        ASSERT_TRUE(writeFile(path, jpegWithOrientation(o)));
        paths.append(path);
    }
    // HEIF keeps its orientation as the container's rotation and mirror.
    for (int o = 1; o <= 8; ++o) {
        ExifFields exif;
        exif.orientation = o;
        const QString path = pickedPath(QStringLiteral("r%1.heic").arg(o));
        // The pixels are stored turned to suit tag o, so the picture looks upright only if the
        // import honours the tag. Ignoring it would pass for tag 1 alone.
        ASSERT_TRUE(
            writeFile(path, *ImageCodec::encodeHEIF(storedForOrientation(uprightQuadrants(), o), 0.9, exif)));
        paths.append(path);
    }
    const QString png = pickedPath(QStringLiteral("s.png"));
    ASSERT_TRUE(writeFile(png, pngBytes(uprightQuadrants())));
    paths.append(png);
    importFiles(paths);

    const QList<Snapshot*> frames = framesInStore();
    ASSERT_EQ(frames.size(), 17);
    for (int i = 0; i < 17; ++i) {
        // Counted from one, so that for the JPEG files a failure message shows the stored
        // orientation itself.
        SCOPED_TRACE(i + 1);
        Snapshot* frame = frames.at(i);
        expectUprightEverywhere(frame);
    }
    // A JPEG with orientation 6 gets the number 0.
    EXPECT_EQ(frames.at(5)->imageOrientation(), 0);
    // The PNG became a JPG frame with the number 2 and orientation 6 in its data.
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(frames.at(i)->photoCaptureFormat(), 1);
    Snapshot* pngFrame = frames.at(16);
    EXPECT_EQ(pngFrame->photoCaptureFormat(), 0);
    EXPECT_EQ(pngFrame->imageOrientation(), 2);
    const QString original = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, pngFrame);
    EXPECT_TRUE(original.endsWith(QStringLiteral(".jpg")));
    QFile file(original);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Result<ImageMetadataInfo> metadata = ImageMetadata::read(file.readAll());
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->image.format, ImageFormat::JPEG);
    // The frame's number and the tag inside its file are separate values. In the table of
    // PhotoImportPixelHelperTest the number 2 belongs to tag 1, so neither can be worked out from
    // the other here, and both are checked.
    EXPECT_EQ(metadata->exifOrientation, 6);
}

TEST_F(FileImportTest, GifAndJpeg2000BecomeUprightJpgFrames) {
    QStringList paths;
    for (const char* name : {"quadrants.gif", "quadrants.jp2"}) {
        const QString path = pickedPath(QString::fromLatin1(name));
        // The fixture is copied to a picked path, so the import works on the copy and the fixture
        // itself stays out of reach.
        ASSERT_TRUE(QFile::copy(
            testsupport::fixturePath(QStringLiteral("import/") + QString::fromLatin1(name)), path));
        paths.append(path);
    }
    importFiles(paths);
    const QList<Snapshot*> frames = framesInStore();
    ASSERT_EQ(frames.size(), 2);
    for (Snapshot* frame : frames) {
        // Format 0 with the number 2 is what the PNG gets in the test above: these files are
        // converted to JPG too, not stored as they came.
        EXPECT_EQ(frame->photoCaptureFormat(), 0);
        EXPECT_EQ(frame->imageOrientation(), 2);
        expectUprightEverywhere(frame);
    }
    EXPECT_EQ(successes.load(), 1);
}

TEST_F(FileImportTest, ExifDatesAreKeptWhateverTheLocaleAndOthersKeepTheImportTime) {
    // A default-built QLocale holds the current default, which is what gets put back after the
    // import.
    const QLocale saved;
    // Set before the import, so that the date text is read while a Thai locale is the default.
    // Reading it by the rules of the user's locale could give another date.
    QLocale::setDefault(QLocale(QStringLiteral("th_TH")));
    const QString dated = pickedPath(QStringLiteral("a1.jpg"));
    const QString undated = pickedPath(QStringLiteral("a2.jpg"));
    // EXIF writes the date with colons and without a time zone, so it is taken as local time; the
    // check below compares in local time for that reason.
    ASSERT_TRUE(writeFile(dated, jpegWithOrientation(1, QStringLiteral("2019:07:04 18:30:00"))));
    ASSERT_TRUE(writeFile(undated, jpegWithOrientation(1)));
    // A second of slack on each side keeps the comparison from failing if the stored time loses
    // its fraction.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    importFiles({dated, undated});
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);
    QLocale::setDefault(saved);

    const QList<Snapshot*> frames = framesInStore();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames.at(0)->dateCreated().toLocalTime(), QDateTime(QDate(2019, 7, 4), QTime(18, 30, 0)));
    EXPECT_GE(frames.at(1)->dateCreated(), start);
    EXPECT_LE(frames.at(1)->dateCreated(), end);
}

// The bytes come from a function and not a value, so they are built when the case runs and not
// when the cases are registered.
struct HostileCase {
    const char* name;
    const char* fileName;
    std::function<QByteArray()> bytes;
};

class HostileFileTest : public ImportFixture, public ::testing::WithParamInterface<HostileCase> {};

// Five files are picked and only the third is bad. The two before it must stay and the two after
// it must not be imported, which shows that the import stops at the fault and neither undoes its
// work nor skips ahead.
TEST_P(HostileFileTest, StopsWithThePlainErrorAndLeavesNothingHalfMade) {
    QStringList paths;
    for (int i = 1; i <= 5; ++i) {
        // The bad file's name always starts with f3, so it sorts between f2 and f4 whatever its
        // extension.
        const QString path = i == 3 ? pickedPath(QString::fromLatin1(GetParam().fileName))
                                    : pickedPath(QStringLiteral("f%1.jpg").arg(i));
        ASSERT_TRUE(writeFile(path, i == 3 ? GetParam().bytes() : jpegWithOrientation(1)));
        paths.append(path);
    }
    // Taken before the import, to show afterwards that a file which cannot be read is not altered
    // either.
    const QByteArray hostileHash = sha(paths.at(2));
    AlertLog::shared().clear();
    importFiles(paths);

    // The number in the title counts from one and follows the sorted order, so the third file is
    // Image 3.
    EXPECT_TRUE(AlertLog::shared().titles().contains(QStringLiteral("Error Importing Image 3")))
        << AlertLog::shared().titles().join(", ").toStdString();
    EXPECT_EQ(framesInStore().size(), 2);
    EXPECT_EQ(successes.load(), 0);
    EXPECT_EQ(ends.load(), 1);
    // Asks the database on disk directly, so damage that the app's own objects would hide still
    // shows.
    EXPECT_EQ(testsupport::sqlite3(storePath, QStringLiteral("PRAGMA integrity_check;")),
              QStringList({"ok"}));
    // Hidden staging folders are counted as well, so exactly two means that nothing of the third
    // frame was left behind.
    EXPECT_EQ(frameFolders(project).size(), 2) << frameFolders(project).join(", ").toStdString();
    EXPECT_EQ(sha(paths.at(2)), hostileHash);
    // The alerts have to be gone before the next import starts from the same screen.
    dismissAllAlerts();

    // The next import from the same screen is watched by one overlay.
    const QString next = pickedPath(QStringLiteral("next.jpg"));
    ASSERT_TRUE(writeFile(next, jpegWithOrientation(1)));
    // -1 stands for not measured yet: only the first step sets the value, while the import is
    // running.
    int overlaysAtStart = -1;
    onStep = [&overlaysAtStart](const QString&) {
        if (overlaysAtStart < 0)
            overlaysAtStart = ProgressView::openOverlayCount();
    };
    importFiles({next});
    // An overlay left over from the failed import would make this 2.
    EXPECT_EQ(overlaysAtStart, 1);
    EXPECT_EQ(framesInStore().size(), 3);
}

// The cases cover empty, cut short, altered and oversized input. The huge PNG claims 60000 x 60000
// pixels, which at four bytes each would be 14.4 GB, so a reader that reserved memory on the word
// of the header would fail here.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    ::testing::Values(HostileCase{"ZeroBytes", "f3.jpg", [] { return QByteArray(); }},
                      HostileCase{"TruncatedJpeg", "f3.jpg", [] { return jpegWithOrientation(1).left(900); }},
                      HostileCase{"CorruptHeif", "f3.heic",
                                  [] {
                                      QByteArray heif = *ImageCodec::encodeHEIF(uprightQuadrants(), 0.8);
                                      // The first half stays as encoded, so the file still starts
                                      // like a HEIF. From the middle on each seventh byte is
                                      // overwritten, and then the last quarter is cut off: of 1000
                                      // bytes, changes begin at 500 and 750 are kept.
                                      for (qsizetype i = heif.size() / 2; i < heif.size(); i += 7)
                                          heif[i] = char(0xA5);
                                      return heif.left(heif.size() * 3 / 4);
                                  }},
                      HostileCase{"HugePngHeader", "f3.png", [] { return pngClaiming(60000, 60000); }},
                      HostileCase{"TruncatedJpeg2000", "f3.jp2",
                                  [] {
                                      QFile file(
                                          testsupport::fixturePath(QStringLiteral("import/quadrants.jp2")));
                                      // Two thirds of the real file remain. If the fixture cannot
                                      // be opened, the case falls back to an empty file.
                                      return file.open(QIODevice::ReadOnly)
                                                 ? file.readAll().left(file.size() * 2 / 3)
                                                 : QByteArray();
                                  }},
                      HostileCase{"TruncatedRaw", "f3.cr2",
                                  [] { return QByteArray::fromHex("49492a00100000004352020000"); }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST_F(FileImportTest, LowDiskSpaceAndLowBatteryStopTheImport) {
    QStringList paths;
    for (int i = 1; i <= 3; ++i) {
        paths.append(pickedPath(QStringLiteral("d%1.jpg").arg(i)));
        ASSERT_TRUE(writeFile(paths.last(), jpegWithOrientation(1)));
    }
    // A thousand bytes free is too little for even one frame, so the import must stop before it
    // stores anything.
    machine->freeBytes = 1000;
    importFiles(paths);
    EXPECT_TRUE(AlertLog::shared().titles().contains(QStringLiteral("Insufficient Disk Space")))
        << AlertLog::shared().titles().join(", ").toStdString();
    EXPECT_EQ(framesInStore().size(), 0);
    EXPECT_EQ(successes.load(), 0);
    dismissAllAlerts();

    // Space is plentiful again, so in the second run only the battery can be the reason to stop.
    machine->freeBytes = 50'000'000'000ULL;
    setBatteryLow(true);
    importFiles(paths);
    EXPECT_EQ(framesInStore().size(), 0);
    EXPECT_EQ(successes.load(), 0);
    // The counter runs on over both imports: each one ended once and neither succeeded.
    EXPECT_EQ(ends.load(), 2);
    // Neither refusal may leave a folder behind, staged ones included.
    EXPECT_EQ(frameFolders(project).size(), 0);
}

TEST_F(FileImportTest, CancelFromTheOverlayKeepsWhatWasStored) {
    QStringList paths;
    for (int i = 1; i <= 5; ++i) {
        paths.append(pickedPath(QStringLiteral("c%1.jpg").arg(i)));
        ASSERT_TRUE(writeFile(paths.last(), jpegWithOrientation(1)));
    }
    QString overlayTitle;
    onStep = [&overlayTitle, this](const QString& step) {
        // Acts on the third step alone, when two frames are already stored.
        if (step != QStringLiteral("3 / 5"))
            return;
        ProgressView* overlay = nullptr;
        for (ProgressView* open : window->findChildren<ProgressView*>())
            overlay = open;
        if (overlay == nullptr)
            return;
        // The title has to be read before cancelling, while the overlay is sure to be there. It is
        // checked after the import, which also proves that this code was reached.
        overlayTitle = overlay->infoTitle()->text();
        overlay->cancelOperation();
    };
    importFiles(paths);
    EXPECT_EQ(overlayTitle, QStringLiteral("Importing Photos"));
    // The two stored before stay; the one on screen when the user cancelled is not started.
    EXPECT_EQ(framesInStore().size(), 2);
    EXPECT_EQ(successes.load(), 0);
    EXPECT_EQ(ends.load(), 1);
}

// Opening a pipe for reading normally blocks until someone opens it for writing. The import
// therefore has to look at the kind of file before it opens it, or it would hang here.
TEST_F(FileImportTest, WhatIsNotARegularFileIsRefusedAtOnce) {
    // A named pipe that nothing writes to, and a folder, each named like a picture.
    const QString pipe = pickedPath(QStringLiteral("x.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = pickedPath(QStringLiteral("y.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {pipe, folder}) {
        SCOPED_TRACE(path.toStdString());
        AlertLog::shared().clear();
        // The counter is not reset between the two rounds, so the end of this import is seen as a
        // rise above the earlier value.
        const int before = ends.load();
        startFileImport({path});
        // The limit of 30 seconds turns a hang into a failure. The result is kept and asserted
        // only after the pipe has been released below.
        const bool ended = testsupport::waitUntil([&] { return ends.load() > before; }, 30000);
        // An import left waiting for a writer is let go, so that a failing run still ends.
        if (const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close(fd);
        ASSERT_TRUE(ended);
        waitForImportEnd();
        // The whole list is compared: one error and no other alert. Each round picks a single
        // file, so the number is 1 both times.
        EXPECT_EQ(AlertLog::shared().titles(), QStringList{QStringLiteral("Error Importing Image 1")});
        EXPECT_EQ(framesInStore().size(), 0);
        EXPECT_EQ(successes.load(), 0);
        dismissAllAlerts();
    }
}

TEST_F(FileImportTest, ACancelledImportShowsNoErrorForTheFileItWasReading) {
    // The file is never written, so reading it would fail and normally bring up an error alert.
    const QString gone = pickedPath(QStringLiteral("gone.jpg"));
    onStep = [this](const QString&) {
        // Cancelled from the step callback, so the user's stop and the missing file meet in the
        // same import. The cancel must win: no alert, no success and a single end.
        for (ProgressView* open : window->findChildren<ProgressView*>())
            open->cancelOperation();
    };
    AlertLog::shared().clear();
    importFiles({gone});
    EXPECT_EQ(AlertLog::shared().titles(), QStringList());
    EXPECT_EQ(successes.load(), 0);
    EXPECT_EQ(ends.load(), 1);
}

TEST_F(FileImportTest, GetTipsSaysSoWhenNoBrowserOpensItsPage) {
    // A desktop whose browser takes nothing.
    class NoBrowser : public AppLauncher {
      public:
        bool canOpenURL(const QUrl&) override { return false; }
        bool openURL(const QUrl& url) override {
            // The address is kept before the refusal, so the test can tell a page that was asked
            // for from one never tried.
            asked.append(url);
            return false;
        }
        QList<QUrl> asked;
    };
    auto launcher = std::make_shared<NoBrowser>();
    AppLauncher::setShared(launcher);
    // Without the flag the disclaimer comes up before the picker, and its button is the way to the
    // tips page.
    UserDefaults::standard().removeObjectForKey(PhotoImportManager::EXTERNAL_SOURCE_POPUP_FLAG);
    // The picture is never written, which does not matter: the choice of tips ends the run before
    // a picker is shown.
    startFileImport({pickedPath(QStringLiteral("x.jpg"))});
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    ASSERT_TRUE(AlertController::answerTopAlert(PhotoImportManager::GET_TIPS));
    ASSERT_TRUE(testsupport::waitUntil([] {
        AlertController* alert = AlertController::topAlert();
        // The disclaimer may still be on top for a moment after its answer, so the wait is for an
        // alert with another title, not for any alert.
        return alert != nullptr && alert->alertTitle() != PhotoImportManager::DISCLAIMER_TITLE;
    }));
    EXPECT_EQ(launcher->asked, QList<QUrl>{PhotoImportManager::importHelpURL()});
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), FrameScreenServices::PAGE_NOT_OPENED_TITLE);
    EXPECT_EQ(
        AlertController::topAlert()->message(),
        QStringLiteral("No web browser opened %1.").arg(PhotoImportManager::importHelpURL().toString()));
    EXPECT_EQ(pickerShown, 0);
    // The launcher is shared by the process, so the one that refuses pages must not stay for later
    // tests.
    AppLauncher::setShared(nullptr);
}

TEST_F(FileImportTest, DisclaimerChoicesAndTheCancelledPicker) {
    // Other runs may have left the flag set, and then the disclaimer would not appear at all.
    UserDefaults::standard().removeObjectForKey(PhotoImportManager::EXTERNAL_SOURCE_POPUP_FLAG);
    auto launcher = std::make_shared<RecordingAppLauncher>();
    AppLauncher::setShared(launcher);
    const QString path = pickedPath(QStringLiteral("x.jpg"));
    ASSERT_TRUE(writeFile(path, jpegWithOrientation(1)));

    // "Get Tips & Learn More" opens the help page and no picker.
    startFileImport({path});
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), PhotoImportManager::DISCLAIMER_TITLE);
    EXPECT_EQ(AlertController::topAlert()->buttonTitles(),
              QStringList({QStringLiteral("Got It"), QStringLiteral("Don't Show This Again"),
                           QStringLiteral("Get Tips & Learn More")}));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Get Tips & Learn More")));
    EXPECT_EQ(launcher->opened(), QList<QUrl>{PhotoImportManager::importHelpURL()});
    // Choosing the tips replaces the import: the picked path is never asked for.
    EXPECT_EQ(pickerShown, 0);

    // "Don't Show This Again" is kept; the picker comes at once next time.
    startFileImport({});
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Don't Show This Again")));
    ASSERT_TRUE(testsupport::waitUntil([this] { return pickerShown == 1; }));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(PhotoImportManager::EXTERNAL_SOURCE_POPUP_FLAG));
    // That picker was cancelled: the stop flag is set and nothing shows.
    EXPECT_TRUE(PhotoImportManager::sharedImportManager()->cancelAllPhotoImport());
    // Pending work is given the chance to run first; otherwise the checks for no alert, no overlay
    // and no start could pass too early.
    ProjectsFixture::settle();
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    EXPECT_EQ(ProgressView::openOverlayCount(), 0);
    EXPECT_EQ(commenced.load(), 0);

    // Picks for real after the cancelled picker. The stop flag set then must not carry over, and
    // with the popup choice saved the picker comes without a disclaimer, for a total of two.
    importFiles({path});
    EXPECT_EQ(pickerShown, 2);
    EXPECT_EQ(framesInStore().size(), 1);
    EXPECT_EQ(successes.load(), 1);
    AppLauncher::setShared(nullptr);
}
