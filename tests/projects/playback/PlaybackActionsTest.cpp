// The paused playback's frame actions over a real store: the frame's information, deleting the
// frame, sharing it, and the export sheet's entries.
#include "PlaybackTestSupport.h"

#include "app/AppWiring.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/GlobalFunctions.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/FileSizes.h"
#include "platform/foundation/Singleton.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/services/ShareTargetPicker.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationItem.h"
#include "projects/playback/PicsViewController.h"
#include "projects/playback/PlaybackImageView.h"

#include "support/RecordingSharing.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>

#include <sys/stat.h>

namespace playbacktest {
namespace {

// Reports 3 percent charge on an unplugged device and takes the rest from FullBattery. It has an
// effect once DeviceInfo::setShared() installs it.
class LowBattery : public FullBattery {
  public:
    PowerSupply::Reading battery() override { return {0.03f, PowerSupply::State::Unplugged}; }
};

// Counts how often the playback tells its presenter that a photo was deleted, so a test can
// require exactly one call per deletion.
class Presenter : public QObject, public PicsViewControllerModalPresenterDelegate {
  public:
    void photoDeletedNotification() override { ++told; }
    int told = 0;
};

// Gives the room a file takes on disk, not its length. st_blocks counts units of 512 bytes, so a
// 1000-byte file filling one 4096-byte block has 8 units and gives 4096. A file that cannot be
// examined gives 0.
std::uint64_t blocksOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? std::uint64_t(info.st_blocks) * 512u : 0;
}

// Reads a picture's tags with the exiv2 command line tool, one "key value" pair per output line.
// If the tool cannot run or prints nothing, the map is empty and a comparison with a real date
// fails.
QMap<QString, QString> exiv2Tags(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("exiv2"), {QStringLiteral("-q"), QStringLiteral("-Pkv"), path});
    process.waitForFinished(60000);
    QMap<QString, QString> tags;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // The split is at the first space because values such as "2001:02:03 04:05:06" hold spaces
        // themselves. Empty lines give -1 and are skipped.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space > 0)
            tags.insert(line.left(space), line.mid(space + 1).trimmed());
    }
    return tags;
}

class PlaybackActionsTest : public PlaybackTest {
  protected:
    // Alerts, screen services and the share picker are shared by the whole process, so they are
    // reset here, before the base class tears down its own part. Otherwise an open alert or a
    // recorder set by one test would reach the next.
    void TearDown() override {
        testsupport::dismissAllAlerts();
        FrameScreenServices::resetAll();
        ShareTargetPicker::setShared(nullptr);
        PlaybackTest::TearDown();
    }
    // Taps a button of the sheet or alert on screen.
    void answer(const QString& button) {
        // The alert may come up some turns of the event loop later, so settle() runs inside the
        // wait. A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(testsupport::waitUntil([] {
            settle();
            return AlertController::topAlert() != nullptr;
        }));
        // The text after the check is built only on failure. It names the button wanted, the alert
        // on screen and the buttons last logged.
        ASSERT_TRUE(AlertController::answerTopAlert(button))
            << button.toStdString() << " on " << AlertController::topAlert()->alertTitle().toStdString()
            << " | " << AlertLog::shared().last().buttons.join(QLatin1Char(',')).toStdString();
        // Lets the tapped button's action run, so that a sheet it opens can be answered by the
        // next answer() call.
        settle();
    }
    BarButtonItem* trash() const { return screen->navigationItem()->rightBarButtonItem(); }
    BarButtonItem* info() const { return screen->navigationItem()->leftBarButtonItem(); }
    // Counts the rows in the store file itself through sqlite3, past the context, so unsaved
    // changes do not show. The result is a list of output lines, which is why callers compare it
    // with a one-entry list.
    QStringList storedFrameCount() const {
        return testsupport::sqlite3(coordinator->storePath(),
                                    QStringLiteral("SELECT count(*) FROM Snapshot;"));
    }
};

TEST_F(PlaybackActionsTest, PhotoInfoTellsDateSizeFormatAndRoomOnDisk) {
    QImage picture(4032, 3024, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    Snapshot* frame = addFrame(picture, firstDate);
    ASSERT_NE(frame, nullptr);
    showPlayback(0, false);
    ASSERT_TRUE(info()->isEnabled());
    info()->trigger();
    ASSERT_TRUE(testsupport::waitUntil([] {
        settle();
        return AlertController::topAlert() != nullptr;
    }));
    // The path is kept because the file is measured now and removed further down.
    const QString original = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
    const QString folder = Project::getBasePathForSnapshotFileStorage(frame);
    // Adds up the files lying directly in the frame's folder, the original among them if it is
    // stored there. Subfolders are not counted.
    std::uint64_t folderBytes = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        folderBytes += blocksOf(file.filePath());
    // blocksOf() gives 0 on failure, so without this check a wrong path could go unnoticed in the
    // expected text.
    ASSERT_GT(blocksOf(original), 0u);
    // The date is in local time, but the C locale fixes the month names and AM/PM, whatever the
    // language of the machine.
    const QString created =
        QLocale::c().toString(firstDate.toLocalTime(), QStringLiteral("MMM dd, yyyy 'at' h:mm AP"));
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("Photo Info"));
    EXPECT_EQ(
        AlertController::topAlert()->message(),
        QStringLiteral("Created %1\nDimensions: 4032x3024\nImage Format: JPG\nSize: %2\nDisk Space Used: %3")
            .arg(created, FileSizes::byteCountText(blocksOf(original)),
                 FileSizes::byteCountText(folderBytes)));
    testsupport::saveScreenshot(window.get(), QStringLiteral("playback_photo_info"));
    answer(QStringLiteral("OK"));

    // Without its original the size is not known.
    ASSERT_TRUE(QFile::remove(original));
    // The same screen is asked a second time, so the size has to come from the disk at each tap
    // and not from the first answer.
    info()->trigger();
    ASSERT_TRUE(testsupport::waitUntil([] {
        settle();
        return AlertController::topAlert() != nullptr;
    }));
    // The line breaks on both sides pin the whole line, so "NA" followed by anything else would
    // not match.
    EXPECT_TRUE(AlertController::topAlert()->message().contains(QStringLiteral("\nSize: NA\n")))
        << AlertController::topAlert()->message().toStdString();
}

TEST_F(PlaybackActionsTest, DeletingTheFrameShownRemovesItsRowAndFolder) {
    struct Case {
        int frames;
        int shown;
        QString title;
        // The picture's number in the order the frames were added, not its position. In the second
        // case picture 4 is deleted, and picture 5 shows as "5 of 9". With nothing left it is -1.
        int onScreen;
    };
    // The last frame deleted, the new last one shows; a frame in the middle gives way to the next.
    const Case cases[] = {
        {10, 9, QStringLiteral("9 of 9"), 8},
        {10, 4, QStringLiteral("5 of 9"), 5},
        {1, 0, QStringLiteral("0 of 0"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        // The cases share one project, so frames left by the case before are deleted and saved
        // first. The row counts below depend on it.
        for (Snapshot* old : Model::sharedModel()->getCurrentSnapshotsOrdered())
            project->deleteSnapshot(old);
        project->saveDataChanges();
        const QList<Snapshot*> frames = addFrames(c.frames);
        ASSERT_EQ(frames.size(), c.frames);
        // The path is worked out before the deletion, while the frame still exists to be asked for
        // it.
        const QString folder = Project::getBasePathForSnapshotFileStorage(frames.at(c.shown));
        ASSERT_TRUE(QFileInfo(folder).isDir());
        showPlayback(c.shown, false);
        Presenter presenter;
        screen->setModalPresenterDelegate(&presenter);
        ASSERT_TRUE(trash()->isEnabled());
        trash()->trigger();
        answer(QStringLiteral("Delete Frame"));
        // The count comes from the store file, so the deletion must already be saved when the
        // sheet has been answered.
        EXPECT_EQ(storedFrameCount(), QStringList{QString::number(c.frames - 1)});
        EXPECT_FALSE(QFileInfo(folder).exists());
        EXPECT_EQ(screen->title(), c.title);
        EXPECT_EQ(frameOnScreen(), c.onScreen);
        EXPECT_EQ(presenter.told, 1);
        // The presenter lives on the stack of this loop pass while the screen lives on, so it is
        // detached before it is destroyed.
        screen->setModalPresenterDelegate(nullptr);
    }
}

// Frames deleted by another part of the app while playback shows them (a frame deleted once the
// companion has it): the frame on screen stays; one deleted gives way to the next, as when
// deleted here. Playing goes on over the frames left.
TEST_F(PlaybackActionsTest, FramesDeletedElsewhereWhileShownLeaveThePlaybackAtOnce) {
    struct Case {
        int shown;
        QList<int> deleted;
        QString title;
        int onScreen;
    };
    // In the second case pictures 0 and 1 go, so picture 4 stays on screen but moves from position
    // 5 to position 3 of 8. In the third, picture 4 itself goes and picture 5 takes its place at
    // position 5.
    const Case cases[] = {
        {9, {9}, QStringLiteral("9 of 9"), 8},
        {4, {0, 1}, QStringLiteral("3 of 8"), 4},
        {4, {4, 9}, QStringLiteral("5 of 8"), 5},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, QStringLiteral("0 of 0"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        for (Snapshot* old : Model::sharedModel()->getCurrentSnapshotsOrdered())
            project->deleteSnapshot(old);
        project->saveDataChanges();
        const QList<Snapshot*> frames = addFrames(10);
        showPlayback(c.shown, false);
        // The deletions of a case are saved together, so the title must come out right when
        // several frames vanish at once, the one on screen included.
        for (int index : c.deleted)
            project->deleteSnapshot(frames.at(index));
        project->saveDataChanges();
        // The playback is not told directly, so the title is awaited. EXPECT rather than ASSERT
        // lets the picture be checked and the other cases run even if it never comes.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            settle();
            return screen->title() == c.title;
        })) << screen->title().toStdString();
        EXPECT_EQ(frameOnScreen(), c.onScreen);
    }

    // Playing: the loop runs over the frames left.
    const QList<Snapshot*> frames = addFrames(10);
    // The last case above emptied the project, so the playback starts with exactly ten frames.
    // Eight of them, 2 to 9, are deleted while it plays.
    showPlayback(0, true);
    for (int index = 2; index < 10; ++index)
        project->deleteSnapshot(frames.at(index));
    project->saveDataChanges();
    EXPECT_TRUE(testsupport::waitUntil([this] {
        settle();
        return screen->currentProjectSnapshots().size() == 2;
    }));
    EXPECT_TRUE(screen->isPlaying());
}

TEST_F(PlaybackActionsTest, ALowBatteryRefusesTheDeletion) {
    addFrames(3);
    showPlayback(1, false);
    // The battery is swapped after the playback is up, so the deletion itself has to find it low.
    DeviceInfo::setShared(std::make_shared<LowBattery>());
    // Drops the existing manager so that the next use builds one while the low battery is
    // installed.
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    trash()->trigger();
    answer(QStringLiteral("Delete Frame"));
    // Confirming the deletion must bring up a further alert, the refusal, instead of removing the
    // frame.
    ASSERT_TRUE(testsupport::waitUntil([] {
        settle();
        return AlertController::topAlert() != nullptr;
    }));
    EXPECT_EQ(AlertLog::shared().last().title, AlertController::topAlert()->alertTitle());
    // Nothing may have changed: three rows are still stored and the second frame is still shown.
    EXPECT_EQ(storedFrameCount(), QStringList{QStringLiteral("3")});
    EXPECT_EQ(screen->title(), QStringLiteral("2 of 3"));
}

TEST_F(PlaybackActionsTest, SharedFrameFileNamesAreSafe) {
    // What the share sheet hands the mediator, by project name and capture format.
    testsupport::RecordingSharing sharing;
    FrameScreenServices::setSharing(&sharing);
    struct Case {
        QString name;
        int format;
        QString fileName;
    };
    // The name is the project's, an underscore, the frame's number and an extension by format: 0
    // gives jpg and 1 gives heic. Slashes are dropped and dots stay, so "a/../b" becomes "a..b"
    // and can name no other folder. The frame at index 11 is number 12.
    const Case cases[] = {
        {QStringLiteral("Trip"), 0, QStringLiteral("Trip_12.jpg")},
        {QStringLiteral("Trip"), 1, QStringLiteral("Trip_12.heic")},
        {QStringLiteral("a/../b"), 0, QStringLiteral("a..b_12.jpg")},
    };
    const QList<Snapshot*> frames = addFrames(12);
    ASSERT_EQ(frames.size(), 12);
    showPlayback(11, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        project->setName(c.name);
        // Asked before the format changes, since the path depends on it. The copy below then puts
        // a picture at the new path. QFile::copy() does not overwrite, so where that file already
        // exists it is left as it is.
        const QString jpeg = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(11));
        frames.at(11)->setPhotoCaptureFormat(c.format);
        project->saveDataChanges();
        // The frame's original under its format's name: a frame that cannot be read is not shared.
        QFile::copy(jpeg, Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(11)));
        // Cleared for every case so that the count of one below means this case's share alone.
        sharing.calls.clear();
        screen->displayExportActionSheet();
        answer(QStringLiteral("Share This Frame"));
        EXPECT_EQ(AlertController::topAlert()->alertTitle(),
                  QStringLiteral("Hashtag #framedesk to get featured!"));
        answer(QStringLiteral("More..."));
        // Stops the test here if nothing was handed over, because first() must not be called on an
        // empty list.
        ASSERT_EQ(sharing.calls.size(), 1);
        EXPECT_EQ(sharing.calls.first().operation, SharingOperation::OtherAppsImage);
        EXPECT_EQ(sharing.calls.first().options.value(QStringLiteral("fileName")).toString(), c.fileName);
    }
}

// A frame whose original is missing, empty or cut short goes nowhere, and each destination says
// why with the frame's own cause.
TEST_F(PlaybackActionsTest, AFrameWhosePictureCannotBeReadIsSharedNowhere) {
    testsupport::RecordingSharing sharing;
    FrameScreenServices::setSharing(&sharing);
    // Counts the saves to the photo library, as the recorder above counts the shares. Between them
    // a picture handed on by either route is noticed.
    int saves = 0;
    FrameScreenServices::PhotosExport photos;
    photos.engine = &saves;
    photos.exportImage = [&saves](Snapshot*, int, const QVariantMap&) { ++saves; };
    FrameScreenServices::setPhotosExport(photos);
    const QList<Snapshot*> frames = addFrames(4);
    ASSERT_EQ(frames.size(), 4);
    const auto original = [&](int index) {
        return Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(index));
    };
    // Opened for reading and writing because opening for writing alone would empty the file first.
    // This way resize() keeps the leading bytes.
    const auto cutTo = [](const QString& path, qint64 size) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.resize(size);
    };
    // Three kinds of broken original: frame 1 has no file, frame 2 has one of 0 bytes and frame 3
    // keeps the first third of its bytes. Frame 0 stays whole.
    ASSERT_TRUE(QFile::remove(original(1)));
    ASSERT_TRUE(cutTo(original(2), 0));
    ASSERT_TRUE(cutTo(original(3), QFileInfo(original(3)).size() / 3));
    const QList<std::pair<int, QString>> causes = {{3, QStringLiteral("its original file is damaged")},
                                                   {1, QStringLiteral("its original file is missing")},
                                                   {2, QStringLiteral("its original file is empty")}};
    for (const auto& [index, cause] : causes) {
        showPlayback(index, false);
        // Six destinations for three causes make 18 rounds. The trace names both, so a failure
        // tells which pair it was.
        for (const QString& destination :
             {QStringLiteral("More..."), QStringLiteral("Pictures"), QStringLiteral("X"),
              QStringLiteral("Instagram"), QStringLiteral("Facebook"), QStringLiteral("Email")}) {
            SCOPED_TRACE((cause + QStringLiteral(" to ") + destination).toStdString());
            const int callsBefore = int(sharing.calls.size());
            const int savesBefore = saves;
            screen->displayExportActionSheet();
            answer(QStringLiteral("Share This Frame"));
            answer(destination);
            // A destination that says nothing is recorded as a failure and the loop goes on. The
            // recorder and the counter are emptied first, so the rounds after it are not blamed
            // for its share or save.
            if (!testsupport::waitUntil([] {
                    settle();
                    return AlertController::topAlert() != nullptr;
                })) {
                ADD_FAILURE() << "nothing said; handed on: " << sharing.calls.size() - callsBefore
                              << " share(s), " << saves - savesBefore << " save(s)";
                sharing.calls.clear();
                saves = 0;
                continue;
            }
            EXPECT_EQ(AlertController::topAlert()->alertTitle().toStdString(), "Cannot Share This Frame");
            EXPECT_EQ(
                AlertController::topAlert()->message().toStdString(),
                QStringLiteral("The picture of this frame could not be read (%1), so it was not shared.")
                    .arg(cause)
                    .toStdString());
            answer(QStringLiteral("OK"));
            // Checked after the alert is closed, so that a share or save started by closing it
            // would be noticed too.
            EXPECT_TRUE(sharing.calls.isEmpty());
            EXPECT_EQ(saves, 0);
        }
    }
}

TEST_F(PlaybackActionsTest, MoreHandsOverTheFrameDatedAndInsideTheTemporaryFolder) {
    // Connects the app's own sharing, so the file goes the whole way to the picker. Only the
    // picker at the end is replaced by a recording one.
    AppWiring::wireSharing();
    auto picker = std::make_shared<RecordingShareTargetPicker>();
    ShareTargetPicker::setShared(picker);
    for (const QString& name : {QStringLiteral("Trip"), QStringLiteral("a/../b")}) {
        SCOPED_TRACE(name.toStdString());
        // Both names need an empty project: eleven frames are added first, so the camera's frame
        // is number 12 each time.
        for (Snapshot* old : Model::sharedModel()->getCurrentSnapshotsOrdered())
            project->deleteSnapshot(old);
        project->setName(name);
        project->saveDataChanges();
        QList<Snapshot*> frames = addFrames(11);
        // Frame 12 comes from a camera: its own EXIF block with another date.
        ExifFields exif;
        // The picture's own date, 2001, is far from the frame's creation date set below. The
        // handed file can therefore show which of the two it carries.
        exif.make = QStringLiteral("FrameDesk Test");
        exif.dateTimeOriginal = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        Snapshot* twelfth = project->addImage(*ImageCodec::encodeJPEG(picture, 0.9, exif),
                                              {{PhotoInfoDictionary::UIImageOrientation, 2}}, context.get());
        ASSERT_NE(twelfth, nullptr);
        twelfth->setDateCreated(firstDate.addDays(3));
        context->save();
        showPlayback(11, false);
        // The picker keeps its offers over both names, so a new one is recognised by the list
        // growing.
        const qsizetype offersBefore = picker->offered().size();
        screen->displayExportActionSheet();
        answer(QStringLiteral("Share This Frame"));
        answer(QStringLiteral("More..."));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                settle();
                return picker->offered().size() > offersBefore;
            },
            30000));
        const QString handed = picker->offered().last();
        // The same names as the recorded sharing calls give, now on a real file.
        EXPECT_EQ(QFileInfo(handed).fileName(), name == QStringLiteral("Trip")
                                                    ? QStringLiteral("Trip_12.jpg")
                                                    : QStringLiteral("a..b_12.jpg"));
        // Canonical paths resolve links and "..", so the file must truly lie in the temporary
        // folder. The added slash keeps a neighbour such as "/tmp2" from matching "/tmp". A
        // missing file has an empty canonical path and fails as well.
        EXPECT_TRUE(QFileInfo(handed).canonicalFilePath().startsWith(
            QFileInfo(QDir::tempPath()).canonicalFilePath() + QLatin1Char('/')))
            << handed.toStdString();
        // EXIF writes dates with colons, as in "2001:02:03 04:05:06". The frame's creation date
        // must have replaced the camera's.
        EXPECT_EQ(exiv2Tags(handed).value(QStringLiteral("Exif.Photo.DateTimeOriginal")),
                  twelfth->dateCreated().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
        picker->close();
        settle();
    }
}

TEST_F(PlaybackActionsTest, AFrameTurnedAQuarterClockwiseShowsSoInPlayback) {
    // Red top left, green top right, blue bottom left, yellow bottom right, stored upright (2);
    // the gallery's "90°" makes it 0.
    QImage quadrants(160, 120, QImage::Format_RGB32);
    quadrants.fill(Qt::red);
    // The top left quarter is skipped and keeps the red of the fill.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            if (x >= 80 || y >= 60)
                quadrants.setPixelColor(x, y,
                                        y < 60   ? QColor(Qt::green)
                                        : x < 80 ? QColor(Qt::blue)
                                                 : QColor(Qt::yellow));
    Snapshot* frame = addFrame(quadrants, firstDate, 2);
    ASSERT_NE(frame, nullptr);
    frame->setImageOrientation(GlobalFunctions::iterateOrientation(2, 1, false));
    context->save();
    EXPECT_EQ(frame->imageOrientation(), 0);
    showPlayback(0, false);
    const QImage shown = screen->imageView()->image();
    ASSERT_FALSE(shown.isNull());
    // Turned clockwise: portrait now, blue top left, red top right, yellow bottom left.
    EXPECT_LT(shown.width(), shown.height());
    // Looks at one point given as fractions of the picture, so the displayed size does not matter:
    // in a 120x160 picture, 0.25 and 0.25 is pixel 30, 40. A difference below 60 per channel
    // allows for JPEG and scaling, while pure colours lie 255 apart.
    const auto near = [&shown](double fx, double fy, const QColor& want) {
        const QColor got = shown.pixelColor(int(fx * shown.width()), int(fy * shown.height()));
        return std::abs(got.red() - want.red()) < 60 && std::abs(got.green() - want.green()) < 60 &&
               std::abs(got.blue() - want.blue()) < 60;
    };
    EXPECT_TRUE(near(0.25, 0.25, Qt::blue));
    EXPECT_TRUE(near(0.75, 0.25, Qt::red));
    EXPECT_TRUE(near(0.25, 0.75, Qt::yellow));
    EXPECT_TRUE(near(0.75, 0.75, Qt::green));
}

TEST_F(PlaybackActionsTest, ExportSheetOffersFourChoicesAndRenderingStopsAutoplay) {
    // With no frames added, the export action must answer with an alert instead of its sheet.
    showPlayback(0, false);
    screen->displayExportActionSheet();
    ASSERT_TRUE(testsupport::waitUntil([] {
        settle();
        return AlertController::topAlert() != nullptr;
    }));
    EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("Project Contains No Photos"));
    EXPECT_EQ(AlertController::topAlert()->message(), QStringLiteral("There are no photos to export."));
    answer(QStringLiteral("OK"));

    addFrames(3);
    showPlayback(0, false);
    // Turned on by hand so that the check at the end can see it turned off.
    screen->setAutoplay(true);
    screen->displayExportActionSheet();
    ASSERT_NE(AlertController::topAlert(), nullptr);
    // The spaces around some titles belong to them, and answer() has to be given the same text.
    EXPECT_EQ(AlertLog::shared().last().buttons,
              (QStringList{"Share This Frame", "Create Video", " Save All Frames to Pictures ",
                           " Save All Frames to Another Destination ", "Cancel"}));
    // The render settings sheet the app wires.
    AppWiring::wireFrameScreenServices();
    answer(QStringLiteral("Create Video"));
    answer(QStringLiteral(" Adjust Video Render Settings "));
    // Opening the render settings is enough: autoplay is off and the idle timer is held off before
    // any video is rendered.
    EXPECT_FALSE(screen->autoplay());
    EXPECT_TRUE(screen->currentlyPerformingOpsThatRequireSysIdleTimerOff());
}

} // namespace
} // namespace playbacktest
