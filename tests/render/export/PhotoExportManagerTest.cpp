/*
 * Exercises the export of a project's frames into a folder, against a real store and real files on
 * disk. The fixture builds a project with encoded originals, starts jobs on the shared manager and
 * records the progress and end notices; the tests then compare the folder's listing, the job's
 * errors and the logged alerts. Hooks that run on a chosen progress step change the folder, the
 * cancel flag or the screen in the middle of a job. Because the manager, the alert log and the
 * device info are shared by the whole process, SetUp and TearDown reset them around each test.
 */
#include "render/export/PhotoExportManager.h"
#include "app/AppWiring.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/FileMetadataHelper.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/screens/AbstractPrevGenerationAndExport.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/FolderDialog.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/services/DeviceInfo.h"
#include "platform/store/Predicate.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "support/AppStoreSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A machine whose battery is full (frames are refused on a low one).
class FullBattery : public DeviceInfo {
  public:
    PowerSupply::Reading battery() override { return {1.0f, PowerSupply::State::Full}; }
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override { return 1'000'000'000; }
    double processorUsage() override { return 0; }
    QString machine() override { return QStringLiteral("test-machine"); }
};

// The coloured corner makes frames distinguishable, and the uneven sides of the callers' 96 x 64
// pictures make a turned one recognisable.
QImage picture(int width, int height, QColor corner) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 4, height / 4, corner);
    return image;
}

QByteArray jpegOriginal(QColor corner) {
    ExifFields exif;
    exif.make = QStringLiteral("FrameDesk Test");
    // This date differs from the ones addFrame stores, so a test can tell that the exported date
    // comes from the frame and not from the original.
    exif.dateTimeOriginal = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    return *ImageCodec::encodeJPEG(picture(96, 64, corner), 0.9, exif);
}

QByteArray heifOriginal() {
    ExifFields exif;
    exif.make = QStringLiteral("FrameDesk Test");
    exif.dateTimeOriginal = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    return *ImageCodec::encodeHEIF(picture(96, 64, Qt::red), 0.8, exif);
}

// A real store with one project whose frames have real originals, a fresh export folder per test,
// and a record of the manager's progress notices (they come from the job's thread).
class PhotoExportManagerTest : public ::testing::Test {
  protected:
    // The order matters: the device info is replaced before the battery manager is dropped, so
    // that a manager made afterwards can't be one that read the real machine. The project is saved
    // before frames are added to it.
    void SetUp() override {
        testsupport::AppStore store =
            testsupport::openAppStore(testsupport::freshStorePath(QStringLiteral("export")));
        ASSERT_TRUE(store.ok) << store.error.description.toStdString();
        coordinator = store.coordinator;
        context = std::move(store.context);
        testsupport::useEmptyFrameFolder();
        DeviceInfo::setShared(std::make_shared<FullBattery>());
        SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
        AlertLog::shared().clear();

        project = context->insertNewObject<Project>(Project::ENTITY);
        project->setName(QStringLiteral("Garden"));
        project->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
        project->setContext(context.get());
        ASSERT_TRUE(context->save());

        ASSERT_TRUE(folderHolder.isValid());
        // A subfolder and not the temporary directory itself, so that a test can rename it to a
        // sibling or remove it while the holder still cleans up. Its name, Exports, also appears
        // in the expected alert texts.
        folder = folderHolder.path() + QStringLiteral("/Exports");
        ASSERT_TRUE(QDir().mkpath(folder));

        manager = PhotoExportManager::shared();
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(
            ProgressEvent::UPDATE, manager,
            [this](const Notification& n) {
                const QString step =
                    n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString;
                // The hook is copied under the lock and called after the lock is released. A hook
                // may block on the main thread through Dispatch::mainSync, and if the main thread
                // were then waiting for this mutex in stepsSeen or setOnStep, both would hang.
                std::function<void(const QString&)> hook;
                {
                    std::lock_guard lock(mutex);
                    steps.append(step);
                    hook = onStep;
                }
                if (hook)
                    hook(step);
            },
            this);
        center.addObserver(
            ProgressEvent::END, manager, [this](const Notification&) { ++ends; }, this);
    }

    // The observers capture this, so they are removed first. Queued callbacks get their turn while
    // the context still exists, and only then is it released. The folder gets its write permission
    // back because a test may have taken it, and files in it could not be removed otherwise.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        testsupport::dismissAllAlerts();
        manager->manuallyRelinquishURLAccessWithUrl({});
        manager->setCancelExport(false);
        PhotoExportManager::setFolderChooser({});
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        context.reset();
        DeviceInfo::setShared(nullptr);
        SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    }

    // A saved frame with this original, stored orientation and date.
    Snapshot* addFrame(const QByteArray& original, int orientation, int captureFormat = 0,
                       QDateTime created = QDateTime(QDate(2024, 5, 17), QTime(9, 41, 7))) {
        Snapshot* frame = project->addImage(original, {{PhotoInfoDictionary::UIImageOrientation, orientation},
                                                       {PhotoInfoDictionary::captureFormat, captureFormat}});
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value; callers may get null.
        EXPECT_NE(frame, nullptr);
        if (frame == nullptr)
            return nullptr;
        // Set after the frame was added and saved at once, so that the date in the store is the
        // one the export is expected to write.
        frame->setDateCreated(created);
        EXPECT_TRUE(context->save());
        return frame;
    }
    QList<Snapshot*> addJpegFrames(int count) {
        QList<Snapshot*> frames;
        // Stored orientations cycle through 0 to 7, so a ninth frame starts again at 0.
        for (int i = 0; i < count; ++i)
            frames.append(addFrame(jpegOriginal(QColor::fromHsv(i * 50, 255, 255)), i % 8));
        return frames;
    }
    static QList<int> numbers(int from, int count) {
        QList<int> n;
        for (int i = 0; i < count; ++i)
            n.append(from + i);
        return n;
    }

    // Runs one auto-save style export and waits for its end; true when the completion ran.
    bool exportAndWait(const QList<Snapshot*>& frames, const QList<int>& frameNumbers,
                       bool suppressAlerts = true, const QString& into = {}) {
        const int endsBefore = ends;
        bool completed = false;
        manager->doPhotosExportWithUrl(
            QUrl::fromLocalFile(into.isEmpty() ? folder : into), frames, frameNumbers,
            [&completed] { completed = true; }, suppressAlerts);
        // Waits for END and not for the completion, because a cancelled export ends without one.
        // It would time out for an export that posts no END, such as one refused with an alert
        // about its folder.
        EXPECT_TRUE(testsupport::waitUntil([&] { return ends > endsBefore; }, 30000));
        // The completion may still be queued when END is seen. It captures a local by reference,
        // so it is given its turn before this returns.
        QCoreApplication::processEvents();
        return completed;
    }
    QStringList filesIn(const QString& path) const { return testsupport::filesUnder(path); }
    QStringList stepsSeen() {
        std::lock_guard lock(mutex);
        return steps;
    }
    void setOnStep(std::function<void(const QString&)> hook) {
        std::lock_guard lock(mutex);
        onStep = std::move(hook);
    }

    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    Project* project = nullptr;
    QTemporaryDir folderHolder;
    QString folder;
    PhotoExportManager* manager = nullptr;
    // Guards steps and onStep, which the job's thread and the test's thread both use.
    std::mutex mutex;
    QStringList steps;
    std::function<void(const QString&)> onStep;
    int ends = 0;
};

TEST(PhotoExportNames, NumberPaddingCopiesAndUnsafeParts) {
    const QSet<QString> none;
    const QSet<QString> one{QStringLiteral("0000012.jpg")};
    const QSet<QString> two{QStringLiteral("0000012.jpg"), QStringLiteral("copy_001_0000012.jpg")};
    // Numbers are padded to seven digits but not cut, so 10000000 keeps its eight. The extension
    // is lowered. A taken name gets the prefix copy_001_, and copy_002_ when that is taken too. A
    // negative number, an empty extension or one with a path separator gives no name at all.
    const struct {
        long long number;
        QString extension;
        QSet<QString> taken;
        std::optional<QString> expected;
    } cases[] = {
        {12, QStringLiteral("jpg"), none, QStringLiteral("0000012.jpg")},
        {1, QStringLiteral("JPG"), none, QStringLiteral("0000001.jpg")},
        {10000000, QStringLiteral("heic"), none, QStringLiteral("10000000.heic")},
        {12, QStringLiteral("jpg"), one, QStringLiteral("copy_001_0000012.jpg")},
        {12, QStringLiteral("jpg"), two, QStringLiteral("copy_002_0000012.jpg")},
        {-1, QStringLiteral("jpg"), none, std::nullopt},
        {3, QStringLiteral("../x"), none, std::nullopt},
        {3, QStringLiteral("a/b"), none, std::nullopt},
        {3, QString(), none, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoExportManager::fileNameForFrame(c.number, c.extension, c.taken), c.expected)
            << c.number << " " << c.extension.toStdString();
    // Names with a leading dot are refused along with separators, which keeps frame files apart
    // from the hidden temporaries.
    for (const QString& name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral(".hidden"),
                                QStringLiteral("a/b"), QStringLiteral("a\\b"), QString()})
        EXPECT_FALSE(PhotoExportManager::isPlainFileName(name)) << name.toStdString();
    EXPECT_TRUE(PhotoExportManager::isPlainFileName(QStringLiteral("copy_001_0000001.jpg")));
}

TEST_F(PhotoExportManagerTest, FiveFramesAreWrittenAsReadableFilesWithTheirDateAndOrientation) {
    QList<Snapshot*> frames = addJpegFrames(3);
    frames.append(addFrame(heifOriginal(), 2, 1));
    frames.append(addFrame(heifOriginal(), 5, 1, QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58))));
    ASSERT_EQ(frames.size(), 5);

    // Alerts are left on, so the count of 0 below shows that a good export raises none, not that
    // they were held back.
    EXPECT_TRUE(exportAndWait(frames, numbers(1, 5), false));
    EXPECT_TRUE(manager->errors().isEmpty()) << manager->errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(filesIn(folder),
              (QStringList{"0000001.jpg", "0000002.jpg", "0000003.jpg", "0000004.heic", "0000005.heic"}))
        << "no temporary file is left behind";
    EXPECT_EQ(stepsSeen(), (QStringList{"1 / 5", "2 / 5", "3 / 5", "4 / 5", "5 / 5"}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(AlertLog::shared().count(), 0);

    const QStringList names = filesIn(folder);
    for (int i = 0; i < frames.size(); ++i) {
        QFile file(folder + QLatin1Char('/') + names.at(i));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        Result<ImageMetadataInfo> info = ImageMetadata::read(bytes);
        ASSERT_TRUE(info) << names.at(i).toStdString();
        EXPECT_EQ(info->image.format, i < 3 ? ImageFormat::JPEG : ImageFormat::HEIF);
        // The stored orientation isn't an EXIF number, so it is converted before the comparison.
        EXPECT_EQ(
            info->exifOrientation,
            FileMetadataHelper::getCGImagePropertyOrientationNumberForImageToExportForUIImageOrientation(
                frames.at(i)->imageOrientation()))
            << names.at(i).toStdString();
        // Both dates must be the frame's own and not the one inside the original, while the make
        // tag of the original must survive the rewriting.
        EXPECT_EQ(info->dateTimeOriginal, ImageMetadata::exifDateString(frames.at(i)->dateCreated()));
        EXPECT_EQ(info->dateTimeDigitized, ImageMetadata::exifDateString(frames.at(i)->dateCreated()));
        EXPECT_EQ(info->make, QStringLiteral("FrameDesk Test")) << "the original's other tags come along";
        Result<DecodedImage> decoded = ImageCodec::decode(bytes);
        ASSERT_TRUE(decoded) << names.at(i).toStdString();
        // The longer and the shorter side are compared, so the check holds whether or not decoding
        // turns the picture to its orientation.
        EXPECT_EQ(std::max(decoded->image.width(), decoded->image.height()), 96);
        EXPECT_EQ(std::min(decoded->image.width(), decoded->image.height()), 64);
    }
}

TEST_F(PhotoExportManagerTest, TakenNamesGetCopyNamesAndExistingFilesAreKept) {
    QFile upper(folder + QStringLiteral("/0000001.JPG"));
    ASSERT_TRUE(upper.open(QIODevice::WriteOnly));
    upper.write("someone else's picture");
    upper.close();
    const QList<Snapshot*> frames = addJpegFrames(3);

    // The taken name differs just in case, yet it counts: frame 1 becomes copy_001 in the first
    // run, copy_002 in the second and copy_003 in the third, while frames 2 and 3 start with their
    // plain names and reach copy_002. On a file system that ignores case, a plain 0000001.jpg
    // would be the existing file.
    EXPECT_TRUE(exportAndWait(frames, numbers(1, 3)));
    EXPECT_TRUE(exportAndWait(frames, numbers(1, 3)));
    EXPECT_TRUE(exportAndWait(frames, numbers(1, 3)));
    EXPECT_EQ(filesIn(folder),
              (QStringList{"0000001.JPG", "0000002.jpg", "0000003.jpg", "copy_001_0000001.jpg",
                           "copy_001_0000002.jpg", "copy_001_0000003.jpg", "copy_002_0000001.jpg",
                           "copy_002_0000002.jpg", "copy_002_0000003.jpg", "copy_003_0000001.jpg"}));
    QFile kept(folder + QStringLiteral("/0000001.JPG"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("someone else's picture"));

    // Every copy holds its frame's export data; a number of eight digits stays as it is.
    Snapshot* heif = addFrame(heifOriginal(), 0, 1);
    EXPECT_TRUE(exportAndWait({heif}, {10000000}));
    const QList<QPair<QString, Snapshot*>> written{{"copy_001_0000001.jpg", frames.at(0)},
                                                   {"copy_002_0000003.jpg", frames.at(2)},
                                                   {"10000000.heic", heif}};
    for (const auto& [name, frame] : written) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        // Byte equality with the export data shows that nothing is added or lost between building
        // the data and the finished file.
        EXPECT_EQ(bytes, FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frame).data)
            << name.toStdString();
        Result<ImageMetadataInfo> info = ImageMetadata::read(bytes);
        ASSERT_TRUE(info) << name.toStdString();
        EXPECT_EQ(info->dateTimeOriginal, ImageMetadata::exifDateString(frame->dateCreated()));
    }
}

TEST_F(PhotoExportManagerTest, ANameThatTurnsUpWhileTheJobRunsIsNotOverwritten) {
    const QList<Snapshot*> frames = addJpegFrames(3);
    // Another writer (a burst's parallel save, another program) takes frame 2's name after the
    // folder was listed.
    setOnStep([this](const QString& step) {
        // The notice comes before the frame is written, so the file made here takes the name
        // between the listing and the write. The job must notice this at the write itself and fall
        // back to copy_001, without counting it as an error.
        if (step != QLatin1String("2 / 3"))
            return;
        QFile other(folder + QStringLiteral("/0000002.jpg"));
        if (other.open(QIODevice::WriteOnly))
            other.write("written meanwhile");
    });
    EXPECT_TRUE(exportAndWait(frames, numbers(1, 3)));
    EXPECT_TRUE(manager->errors().isEmpty());
    EXPECT_EQ(filesIn(folder),
              (QStringList{"0000001.jpg", "0000002.jpg", "0000003.jpg", "copy_001_0000002.jpg"}));
    QFile other(folder + QStringLiteral("/0000002.jpg"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("written meanwhile"));
}

TEST_F(PhotoExportManagerTest, CancelAfterFortyOfAHundredStopsWithoutCompletion) {
    const QList<Snapshot*> frames = addJpegFrames(100);
    // Asked while frame 40 is on its way: it is still written, frame 41 is not begun.
    setOnStep([this](const QString& step) {
        // Runs on the job's thread, so the flag is set before frame 40 is written, without a race
        // against the main thread.
        if (step == QLatin1String("40 / 100"))
            manager->setCancelExport(true);
    });
    EXPECT_FALSE(exportAndWait(frames, numbers(1, 100), false)) << "a cancelled export runs no completion";
    QStringList forty;
    QStringList steps;
    for (int i = 1; i <= 40; ++i) {
        forty.append(QStringLiteral("%1.jpg").arg(i, 7, 10, QLatin1Char('0')));
        steps.append(QStringLiteral("%1 / 100").arg(i));
    }
    EXPECT_EQ(filesIn(folder), forty);
    EXPECT_EQ(stepsSeen(), steps);
    EXPECT_EQ(ends, 1);
    // The flag stays set after the job has ended; the next start clears it, which the check after
    // the second export shows.
    EXPECT_TRUE(manager->cancelExport());

    // The next export (an auto-save) starts afresh.
    setOnStep({});
    EXPECT_TRUE(exportAndWait({frames.at(40)}, {41}));
    EXPECT_FALSE(manager->cancelExport());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/0000041.jpg")));
}

TEST_F(PhotoExportManagerTest, ExportsSideBySideKeepTheirOwnFilesAndErrors) {
    // A burst: several auto-saves at once, two of them under the same number, one failing.
    const QList<Snapshot*> frames = addJpegFrames(4);
    // Removes the original of the last frame, so job 3 fails while the other three succeed.
    ASSERT_TRUE(QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(3))));
    QMap<int, QStringList> seen;
    int completions = 0;
    const QUrl into = QUrl::fromLocalFile(folder);
    // Jobs 0 and 1 both want 0000001.jpg. Which of them gets it is left open; the listing just
    // asks that the other takes copy_001.
    const QList<int> jobNumbers{1, 1, 2, 3};
    for (int i = 0; i < frames.size(); ++i)
        manager->doPhotosExportWithUrl(
            into, {frames.at(i)}, {jobNumbers.at(i)},
            [this, &seen, &completions, i] {
                // The errors are read inside the completion because that is where the manager
                // shows this job's own list; by the time of a later read another job could have
                // ended.
                seen.insert(i, manager->errors());
                ++completions;
            },
            true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions == 4; }, 30000));
    EXPECT_EQ(filesIn(folder), (QStringList{"0000001.jpg", "0000002.jpg", "copy_001_0000001.jpg"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(seen.value(i).isEmpty()) << "job " << i << " sees only its own errors";
    EXPECT_EQ(seen.value(3).size(), 1) << "the failed job sees its failure";
    QFile a(folder + QStringLiteral("/0000001.jpg"));
    QFile b(folder + QStringLiteral("/copy_001_0000001.jpg"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // The two originals differ in corner colour and stored orientation, so equal files here would
    // mean that one job's bytes ended up under both names.
    EXPECT_NE(a.readAll(), b.readAll()) << "neither frame's file replaced the other";
}

// A machine with one or two cores has a worker pool of that many threads: jobs waiting there for
// their frames' decode checks must not hold every thread the checks need.
TEST_F(PhotoExportManagerTest, ExportsSideBySideFinishOnAPoolOfOneOrTwoThreads) {
    const QList<Snapshot*> frames = addJpegFrames(4);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // The global pool is shared with the rest of the process, and a failing ASSERT returns early,
    // so the guard is what puts the size back.
    const auto restore = qScopeGuard([pool, threads] { pool->setMaxThreadCount(threads); });
    for (const int size : {1, 2}) {
        SCOPED_TRACE(size);
        // Starts the second round with an empty folder; otherwise its files would get copy names
        // and the listing would differ.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        pool->setMaxThreadCount(size);
        int completions = 0;
        for (int i = 0; i < frames.size(); ++i)
            manager->doPhotosExportWithUrl(
                QUrl::fromLocalFile(folder), {frames.at(i)}, {i + 1}, [&completions] { ++completions; },
                true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return completions == 4; }, 30000))
            << completions << " of 4";
        EXPECT_EQ(filesIn(folder), (QStringList{"0000001.jpg", "0000002.jpg", "0000003.jpg", "0000004.jpg"}));
    }
}

// With alerts on, an unreachable folder is the access alert and nothing more; with alerts off
// (the timed shoot, which alerts once itself) it is the job's error and the completion runs.
TEST_F(PhotoExportManagerTest, AReadOnlyFolderIsReportedAndNothingIsWritten) {
    testsupport::FolderPermissionsBind bind;
    if (!bind.active())
        GTEST_SKIP() << "root cannot give up its way past folder permissions here";
    const QList<Snapshot*> frames = addJpegFrames(2);
    // Reading and entering stay allowed, so the folder can still be listed, and it is the missing
    // write permission that makes it unreachable.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    for (bool suppressed : {false, true}) {
        SCOPED_TRACE(suppressed);
        AlertLog::shared().clear();
        bool completed = false;
        QStringList seen;
        // Calls the manager directly, since exportAndWait waits for an END notice that the refused
        // export with alerts on doesn't send.
        manager->doPhotosExportWithUrl(
            QUrl::fromLocalFile(folder), frames, numbers(1, 2),
            [&] {
                completed = true;
                seen = manager->errors();
            },
            suppressed);
        if (suppressed) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return completed; }, 20000));
            EXPECT_EQ(seen,
                      QStringList{QStringLiteral("There was an error accessing the directory: Exports")});
            QCoreApplication::processEvents();
            EXPECT_EQ(AlertLog::shared().count(), 0);
        } else {
            ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }, 20000));
            const AlertRecord alert = AlertLog::shared().last();
            EXPECT_EQ(alert.title, QStringLiteral("Error Exporting Frames"));
            EXPECT_EQ(alert.message, QStringLiteral("There was an error accessing the directory: Exports"));
            // Gives a wrongly queued completion the chance to run before its absence is checked.
            QCoreApplication::processEvents();
            EXPECT_FALSE(completed);
            EXPECT_EQ(ends, 0);
        }
        EXPECT_TRUE(filesIn(folder).isEmpty());
    }
}

TEST_F(PhotoExportManagerTest, AFolderMadeReadOnlyMidwayGivesErrorsAndNoPartialFiles) {
    testsupport::FolderPermissionsBind bind;
    if (!bind.active())
        GTEST_SKIP() << "root cannot give up its way past folder permissions here";
    const QList<Snapshot*> frames = addJpegFrames(5);
    setOnStep([this](const QString& step) {
        // The folder was writable when the job began, so frames 1 and 2 are saved. Frames 3, 4 and
        // 5 then fail one by one, which makes the three errors; the job doesn't stop at the first.
        if (step == QLatin1String("3 / 5"))
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    });
    EXPECT_TRUE(exportAndWait(frames, numbers(1, 5), false)) << "the export ends normally, with its errors";
    const QStringList errors = manager->errors();
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors.first(), QStringLiteral("No permission to save \"0000003.jpg\" in \"%1\".").arg(folder));
    EXPECT_EQ(filesIn(folder), (QStringList{"0000001.jpg", "0000002.jpg"}));
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Errors Encountered"));
    // The alert gives the count of failures but quotes just the first error; the full list stays
    // in errors().
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral("Errors were encountered while attempting to export 3 of 5 frames:\n\n ") +
                  errors.first());
}

TEST_F(PhotoExportManagerTest, AFolderThatVanishesMidwayLosesNothingAlreadyWritten) {
    const QList<Snapshot*> frames = addJpegFrames(5);
    const QString moved = folderHolder.path() + QStringLiteral("/Moved");
    setOnStep([&](const QString& step) {
        // The rename takes the two finished files along with the folder. The job keeps its old
        // path, so frames 3 to 5 fail, which makes the three errors.
        if (step == QLatin1String("3 / 5"))
            QDir().rename(folder, moved);
    });
    EXPECT_TRUE(exportAndWait(frames, numbers(1, 5)));
    const QStringList errors = manager->errors();
    ASSERT_EQ(errors.size(), 3);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("The folder for \"0000003.jpg\" does not exist")))
        << errors.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing makes the folder anew";
    EXPECT_EQ(filesIn(moved), (QStringList{"0000001.jpg", "0000002.jpg"}));
    EXPECT_EQ(AlertLog::shared().count(), 0) << "write alerts are suppressed for this export";
}

TEST_F(PhotoExportManagerTest, AWriteCutShortLeavesNoFileAndSaysWhy) {
    const QList<Snapshot*> frames = addJpegFrames(2);
    // The process may not write a file larger than 256 bytes while the export runs (the frames are
    // larger): the same path as a disk that fills up midway.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, and the job can report it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Just the soft limit is lowered; the hard one stays, because an ordinary process couldn't
    // raise it again afterwards.
    small.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept in a variable so that the limit is lifted before the first check. The
    // limit applies to the whole process, so a check that returned early would leave it on for
    // later tests and their files.
    const bool completed = exportAndWait(frames, numbers(1, 2), false);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(completed);
    const QStringList errors = manager->errors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.first(), QStringLiteral("\"0000001.jpg\" is too large to be saved."));
    EXPECT_TRUE(filesIn(folder).isEmpty()) << filesIn(folder).join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Errors Encountered"));
}

TEST_F(PhotoExportManagerTest, TwoFailingWritesOfTenAreSkippedAndTold) {
    const QList<Snapshot*> frames = addJpegFrames(10);
    // The disk fails halfway through frames 3 and 7.
    PhotoExportManager::setWriteFaultForTesting([](const QString& name) {
        // The hook's return value is the error number that the write is to fail with; 0 lets it go
        // on.
        return name == QLatin1String("0000003.jpg") || name == QLatin1String("0000007.jpg") ? EIO : 0;
    });
    const bool completed = exportAndWait(frames, numbers(1, 10), false);
    // The fault hook is static and would reach into later tests, so it is cleared before the
    // checks.
    PhotoExportManager::setWriteFaultForTesting({});

    EXPECT_TRUE(completed) << "failed writes still end with the completion";
    const QStringList errors = manager->errors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("0000003.jpg"))) << errors.first().toStdString();
    // Numbers follow the frames and not the successes, so 3 and 7 stay as gaps.
    EXPECT_EQ(filesIn(folder), (QStringList{"0000001.jpg", "0000002.jpg", "0000004.jpg", "0000005.jpg",
                                            "0000006.jpg", "0000008.jpg", "0000009.jpg", "0000010.jpg"}))
        << "no partial file under any name";
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Errors Encountered"));
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral("Errors were encountered while attempting to export 2 of 10 frames:\n\n ") +
                  errors.first());
}

// What a killed run leaves: hidden temporaries of its own naming. The next export into the folder
// removes those that no writer holds, and nothing else.
TEST_F(PhotoExportManagerTest, TheNextExportRemovesTemporariesAKilledRunLeft) {
    // These match the pattern of a temporary: a dot, a frame file's stem, -tmp followed by letters
    // or digits, and jpg or heic. The third, with two dots and two -tmp parts, has the shape that
    // results when the same rule is applied to a name that is already a temporary.
    const QStringList leftovers{".0000004-tmpk3j9x0ab.jpg", ".0000005-tmp1.heic",
                                "..0000006-tmpa1-tmpb2.jpg"};
    // These miss the pattern: another extension, a stem that isn't a number, no leading dot,
    // nothing after -tmp, or an unrelated name. The cleanup has to leave them where they are.
    const QStringList others{".0000007-tmpzz.png", ".holiday-tmpab.jpg", "0000008-tmpab.jpg",
                             ".0000009-tmp.jpg",   ".notes.txt",         "mine.jpg"};
    for (const QString& name : leftovers + others) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    // One still being written by another run: it holds its lock.
    const QString held = folder + QStringLiteral("/.0000010-tmpheld.jpg");
    // An flock belongs to the open file and not to the process, so this lock also holds against
    // the export running in this same process. That is what lets the test play the part of another
    // run.
    const int heldFd = ::open(QFile::encodeName(held).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
    // A link named like a temporary is not followed, nor removed.
    ASSERT_TRUE(
        QFile::link(folder + QStringLiteral("/mine.jpg"), folder + QStringLiteral("/.0000011-tmpln.jpg")));

    for (const QString& name : leftovers)
        EXPECT_TRUE(PhotoExportManager::isExportTemporaryName(name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_FALSE(PhotoExportManager::isExportTemporaryName(name)) << name.toStdString();

    EXPECT_TRUE(exportAndWait(addJpegFrames(1), {1}));
    ::close(heldFd);
    // The held file and the link have names of the same shape as the leftovers, so it is the lock
    // and the file type that save them. The link's target, mine.jpg, stays too, as one of the
    // others.
    QStringList expected = others;
    expected << ".0000010-tmpheld.jpg"
             << ".0000011-tmpln.jpg"
             << "0000001.jpg";
    expected.sort();
    EXPECT_EQ(filesIn(folder), expected);
}

// Runs only as the child process of the test below (which names a store); passes otherwise.
TEST(PhotoExportKilledChild, ExportsTwoHundredFramesUntilKilled) {
    const QString store = qEnvironmentVariable("FRAMEDESK_KILL_CHILD_STORE");
    if (store.isEmpty())
        return;
    // Points to the parent's frame folder, so that the originals which the saved frames refer to
    // are found.
    Project::setBaseBathForFileStorage(qEnvironmentVariable("FRAMEDESK_KILL_CHILD_FRAMES"));
    testsupport::AppStore app = testsupport::openAppStore(store);
    ASSERT_TRUE(app.ok);
    const QList<ManagedObject*> projects = app.context->executeFetchRequest(FetchRequest(Project::ENTITY));
    ASSERT_EQ(projects.size(), 1);
    auto* project = dynamic_cast<Project*>(projects.first());
    project->setContext(app.context.get());
    // The frames come in project order, which the parent has checked to equal the order it added
    // them in. That lets it compare file n with its own frame n.
    const QList<Snapshot*> frames = Model::sharedModel()->getCurrentSnapshotsOrderedForProject(project);
    ASSERT_EQ(frames.size(), 200);
    const QString marker = qEnvironmentVariable("FRAMEDESK_KILL_CHILD_MARKER");
    // Frame 50 stops halfway through its file until the process is killed.
    PhotoExportManager::setWriteFaultForTesting([marker](const QString& name) {
        // The marker is created when frame 50 is reached, then the job's thread sleeps for good.
        // So the parent can kill the process at a known point, with this file unfinished, and not
        // at a random moment.
        if (name == QLatin1String("0000050.jpg")) {
            QFile(marker).open(QIODevice::WriteOnly);
            for (;;)
                ::sleep(1);
        }
        return 0;
    });
    QList<int> numbers;
    for (int i = 1; i <= 200; ++i)
        numbers.append(i);
    // No completion is given, since the job is not meant to end. The main thread just waits after
    // this; reaching the FAIL means that the parent didn't kill the process before the wait ran
    // out.
    PhotoExportManager::shared()->doPhotosExportWithUrl(
        QUrl::fromLocalFile(qEnvironmentVariable("FRAMEDESK_KILL_CHILD_FOLDER")), frames, numbers, {}, true);
    testsupport::waitUntil([] { return false; }, 120000);
    FAIL() << "not killed";
}

TEST_F(PhotoExportManagerTest, AKilledExportLeavesOnlyWholeFilesAndItsTemporaryGoesNextTime) {
    const QList<Snapshot*> frames = addJpegFrames(200);
    ASSERT_EQ(Model::sharedModel()->getCurrentSnapshotsOrderedForProject(project), frames);
    QTemporaryDir scratch;
    const QString marker = scratch.filePath(QStringLiteral("stopped"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child opens the same store file, so it relies on addFrame having saved each frame to it.
    environment.insert(QStringLiteral("FRAMEDESK_KILL_CHILD_STORE"), coordinator->storePath());
    environment.insert(QStringLiteral("FRAMEDESK_KILL_CHILD_FRAMES"), Project::baseBathForFileStorage());
    environment.insert(QStringLiteral("FRAMEDESK_KILL_CHILD_FOLDER"), folder);
    environment.insert(QStringLiteral("FRAMEDESK_KILL_CHILD_MARKER"), marker);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PhotoExportKilledChild.*")});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(marker); }, 120000))
        << "the child never reached frame 50";
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    QStringList named;
    QStringList hidden;
    for (const QString& name : filesIn(folder))
        (name.startsWith(QLatin1Char('.')) ? hidden : named).append(name);
    // Frames are written one after another, so exactly the 49 before the stopped one have their
    // final names.
    ASSERT_EQ(named.size(), 49) << named.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(hidden.size(), 1) << "the half-written frame 50 is only a hidden temporary";
    EXPECT_TRUE(hidden.first().startsWith(QStringLiteral(".0000050-tmp"))) << hidden.first().toStdString();
    for (int i = 0; i < named.size(); ++i) {
        // List positions run from 0 and file numbers from 1, so the name at position 0 is
        // 0000001.jpg and belongs to frames.at(0).
        ASSERT_EQ(named.at(i), QStringLiteral("%1.jpg").arg(i + 1, 7, 10, QLatin1Char('0')));
        QFile file(folder + QLatin1Char('/') + named.at(i));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(ImageCodec::decode(bytes)) << named.at(i).toStdString();
        EXPECT_EQ(bytes, FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frames.at(i)).data)
            << named.at(i).toStdString();
    }

    // The export of the rest goes on where the killed one stopped; its temporary is gone.
    EXPECT_TRUE(exportAndWait(frames.mid(49), numbers(50, 151)));
    // mid(49) drops the 49 finished frames and leaves 151, numbered 50 to 200, so the folder ends
    // with 49 + 151 = 200 files. The dead process holds no lock any more, so its temporary can be
    // removed.
    EXPECT_TRUE(manager->errors().isEmpty());
    const QStringList after = filesIn(folder);
    EXPECT_EQ(after.size(), 200);
    EXPECT_FALSE(std::any_of(after.begin(), after.end(), [](const QString& n) { return n.startsWith('.'); }));
}

TEST_F(PhotoExportManagerTest, AFrameWithoutItsOriginalIsSkippedAndTheOthersAreWritten) {
    const QList<Snapshot*> frames = addJpegFrames(3);
    ASSERT_TRUE(QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(1))));
    EXPECT_TRUE(exportAndWait(frames, numbers(1, 3)));
    EXPECT_EQ(manager->errors(),
              QStringList{QStringLiteral("Frame 2 was not exported: its original file is missing.")});
    // The number of the skipped frame isn't given to the next one: frame 3 keeps 0000003.jpg.
    EXPECT_EQ(filesIn(folder), (QStringList{"0000001.jpg", "0000003.jpg"}));

    // One frame alone: the single-frame text.
    EXPECT_TRUE(exportAndWait({frames.at(1)}, {2}, false));
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }));
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral("Error encountered while attempting to export frame:\n\n") +
                  manager->errors().value(0));
}

// A frame whose original is cut short is no picture: it is skipped and named, never written.
TEST_F(PhotoExportManagerTest, AFrameWhoseOriginalIsCutShortIsSkippedAndNamed) {
    const QList<Snapshot*> frames = addJpegFrames(3);
    const QString cut = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(1));
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A third of the bytes stays, beginning with the file's header, so the file still exists and
    // still looks like a JPEG at its start. It takes a decode to find the damage; a test for
    // existence would let it through.
    ASSERT_TRUE(file.resize(file.size() / 3));
    file.close();
    EXPECT_TRUE(exportAndWait(frames, numbers(1, 3)));
    EXPECT_EQ(manager->errors(),
              QStringList{QStringLiteral("Frame 2 was not exported: its original file is damaged.")});
    EXPECT_EQ(filesIn(folder), (QStringList{"0000001.jpg", "0000003.jpg"}));
}

TEST_F(PhotoExportManagerTest, TheFrameScreensExportThroughTheChooser) {
    AppWiring::wireFrameScreenServices();
    const FrameScreenServices::FolderExport registered = FrameScreenServices::folderExport();
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered.manager, manager);

    const QList<Snapshot*> frames = addJpegFrames(2);
    int choosers = 0;
    QUrl answer;
    // This chooser replies at once with answer, which it reads through a reference: empty at
    // first, as a cancelled dialog would give, and the folder once that is set below.
    PhotoExportManager::setFolderChooser([&](ViewController*, PhotoExportManager::FolderCallback done) {
        ++choosers;
        done(answer);
    });
    QStringList events;
    // Cancelled chooser: nothing happens.
    registered.chooseExternalTargetExportDirectoryAndBeginExport(
        nullptr, frames, numbers(1, 2), [&] { events << QStringLiteral("began"); },
        [&] { events << QStringLiteral("complete"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(choosers, 1);
    EXPECT_TRUE(events.isEmpty());

    answer = QUrl::fromLocalFile(folder);
    // The began callback is queued to main while the job goes on, so it may see a file already.
    registered.chooseExternalTargetExportDirectoryAndBeginExport(
        nullptr, frames, numbers(1, 2), [&] { events << QStringLiteral("began"); },
        [&] { events << QStringLiteral("complete %1").arg(filesIn(folder).size()); });
    // Counting the files inside the completion shows that both were in place before it ran, and
    // the order of the list shows that began comes first.
    ASSERT_TRUE(testsupport::waitUntil([&] { return events.size() == 2; }, 30000));
    EXPECT_EQ(events, (QStringList{"began", "complete 2"}));
    EXPECT_EQ(filesIn(folder), (QStringList{"0000001.jpg", "0000002.jpg"}));
    // The cancelled chooser started no job, so there is one END for two calls.
    EXPECT_EQ(ends, 1);
}

TEST_F(PhotoExportManagerTest, AFrameScreenExportsAllFramesWithItsOverlayAndToast) {
    AppWiring::wireFrameScreenServices();
    // The shared model is built anew on this test's context and given its project for the screen
    // to export. It is destroyed again at the end, before TearDown releases that context.
    SharedInstance<Model>::destroyForTesting();
    Model* model = Model::sharedModel();
    model->initialize(context.get());
    model->setCurrentProject(project);
    addJpegFrames(4);
    PhotoExportManager::setFolderChooser([this](ViewController*, PhotoExportManager::FolderCallback done) {
        done(QUrl::fromLocalFile(folder));
    });

    Window window;
    auto* screen = AbstractPrevGenerationAndExport::make<AbstractPrevGenerationAndExport>();
    screen->setTitle(QStringLiteral("Garden"));
    window.setRootViewController(new NavigationController(screen));
    window.makeKeyAndVisible();
    QCoreApplication::processEvents();

    // The overlay is on screen while the frames are written.
    QString overlayTitle;
    setOnStep([&](const QString& step) {
        // The hook runs on the job's thread, but widgets may be used on the main thread alone.
        // mainSync holds the job at this step, so the overlay is still up for the title and the
        // screenshot; the main thread serves the call while it is in the waitUntil below.
        if (step == QLatin1String("3 / 4"))
            Dispatch::mainSync([&] {
                if (ProgressView* overlay = screen->progressView()) {
                    overlayTitle = overlay->infoTitle()->text();
                    testsupport::saveScreenshot(&window, QStringLiteral("export_all_frames_overlay"));
                }
            });
    });
    screen->beginThirdPartyExportOfAllImages();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            Toast* toast = screen->toast();
            return toast && toast->isVisible() && toast->text() == QStringLiteral("ALL FRAMES EXPORTED");
        },
        30000));
    testsupport::saveScreenshot(&window, QStringLiteral("export_all_frames_done"));
    EXPECT_EQ(overlayTitle, QStringLiteral("Exporting Frames"));
    EXPECT_EQ(filesIn(folder), (QStringList{"0000001.jpg", "0000002.jpg", "0000003.jpg", "0000004.jpg"}));
    // The overlay may go a little after the toast appears, and it may be gone altogether or just
    // hidden, so both are accepted.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return screen->progressView() == nullptr || !screen->progressView()->isVisible(); }));

    // "CANCEL" on the overlay stops the next export before its next frame, without the toast.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Hides the toast of the first export, so that a visible one at the end could only come from
    // the cancelled run.
    screen->toast()->hide();
    setOnStep([&](const QString& step) {
        // The cancel falls after the notice of step 2 and before its write, so frame 2 is still
        // saved and frame 3 isn't begun.
        if (step == QLatin1String("2 / 4"))
            Dispatch::mainSync([&] {
                if (ProgressView* overlay = screen->progressView())
                    overlay->cancelOperation();
            });
    });
    const int endsBefore = ends;
    screen->beginThirdPartyExportOfAllImages();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends > endsBefore; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(filesIn(folder), (QStringList{"0000001.jpg", "0000002.jpg"}));
    EXPECT_FALSE(screen->toast()->isVisible());

    // The hook holds references to locals of this test, so it is cleared before they go.
    setOnStep({});
    window.hide();
    SharedInstance<Model>::destroyForTesting();
}

TEST_F(PhotoExportManagerTest, UnreachableFolderAlertReselectsOrTurnsAutoSaveOff) {
    const QUrl picked = QUrl::fromLocalFile(folder);
    PhotoExportManager::setFolderChooser(
        [&](ViewController*, PhotoExportManager::FolderCallback done) { done(picked); });
    QList<QUrl> answers;
    // The callback has three outcomes below: an empty URL when auto save is turned off, the picked
    // folder after a new choice, and no call at all when the picker is cancelled.
    manager->allowUserToReselectInaccessibleDirectory(QStringLiteral("Shoot"), nullptr,
                                                      [&](const QUrl& url) { answers << url; });
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    const AlertRecord shown = AlertLog::shared().last();
    EXPECT_EQ(shown.title, QStringLiteral("/Shoot Folder Unreachable"));
    EXPECT_EQ(shown.message, PhotoExportManager::UNREACHABLE_MESSAGE);
    EXPECT_EQ(shown.buttons, (QStringList{"RESELECT DIRECTORY", "TURN OFF AUTO SAVE"}));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("TURN OFF AUTO SAVE")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return answers.size() == 1; }));
    EXPECT_TRUE(answers.first().isEmpty());

    manager->allowUserToReselectInaccessibleDirectory(QStringLiteral("Shoot"), nullptr,
                                                      [&](const QUrl& url) { answers << url; });
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("RESELECT DIRECTORY")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.last(), picked);

    // A cancelled picker answers nothing, so the stored folder stays.
    bool pickerShown = false;
    PhotoExportManager::setFolderChooser([&](ViewController*, PhotoExportManager::FolderCallback done) {
        pickerShown = true;
        done(QUrl());
    });
    manager->allowUserToReselectInaccessibleDirectory(QStringLiteral("Shoot"), nullptr,
                                                      [&](const QUrl& url) { answers << url; });
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("RESELECT DIRECTORY")));
    // The picker must have been shown before the count is checked, as an unchanged count would
    // also be seen if it had not opened yet.
    ASSERT_TRUE(testsupport::waitUntil([&] { return pickerShown; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 2);
}

TEST_F(PhotoExportManagerTest, TheDesktopFolderDialogAnswersOnceWithTheFolderOrNothing) {
    PhotoExportManager::setFolderChooser(&FolderDialog::chooseFolder);
    // Finds the dialog among the top-level widgets, because the manager hands out no pointer to
    // it. Returns null when none is visible before the wait ends, which the callers check.
    const auto openDialog = [] {
        QFileDialog* found = nullptr;
        testsupport::waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        });
        return found;
    };
    QList<QUrl> answers;
    manager->chooseExternalTargetExportDirectoryForLaterUseWithViewController(
        nullptr, [&](const QUrl& url) { answers << url; });
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    // The dialog is moved to the parent directory first, so that the folder is an entry that can
    // be selected in it.
    dialog->setDirectory(folderHolder.path());
    dialog->selectFile(folder);
    // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<QUrl>{QUrl::fromLocalFile(folder)});

    manager->chooseExternalTargetExportDirectoryForLaterUseWithViewController(
        nullptr, [&](const QUrl& url) { answers << url; });
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Cancelling here calls back with an empty URL, unlike the reselect alert, which keeps silent
    // when the picker is cancelled.
    dialog->reject();
    ASSERT_TRUE(testsupport::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers.last().isEmpty());
    // Another turn of the event loop would bring out a second answer to the same dialog.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 2);
}

TEST_F(PhotoExportManagerTest, HeldFolderAccessOnlyWhenTheFolderAnswers) {
    const QUrl missing = QUrl::fromLocalFile(folderHolder.path() + QStringLiteral("/Gone"));
    EXPECT_FALSE(manager->manuallyAccessURLWithUrl(missing));
    EXPECT_FALSE(manager->folderAccessIsHeld()) << "a failed start holds nothing";
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Error Exporting Frame"));
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral("There was an error accessing the directory: Gone"));

    EXPECT_TRUE(manager->manuallyAccessURLWithUrl(QUrl::fromLocalFile(folder)));
    EXPECT_TRUE(manager->folderAccessIsHeld());
    // While access is held, another start returns true even for a missing folder, and the single
    // release below is enough to end it.
    EXPECT_TRUE(manager->manuallyAccessURLWithUrl(missing)) << "already held";
    manager->manuallyRelinquishURLAccessWithUrl(QUrl::fromLocalFile(folder));
    EXPECT_FALSE(manager->folderAccessIsHeld());
}

} // namespace
