// The camera's auto-save of each new frame into the project's folder (and to Photos), and the
// deletion of the frame once every copy the project asks for was made.
#include "CameraTestSupport.h"

#include "capture/camera/AVCameraView2.h"
#include "capture/engine/CaptureInfo.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/FileMetadataHelper.h"
#include "core/progress/ProgressEvent.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/ui/AlertLog.h"
#include "render/engine/ExportManager.h"
#include "render/export/PhotoExportManager.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

using namespace cameratest;

namespace {

// A plain 320 x 240 picture as JPEG data.
QByteArray plainJpeg(QColor colour) {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return jpeg;
}

// The camera screen in the middle of a timed shoot, so that timer photos are taken in.
class ShootingCamera : public AVCameraView2 {
  public:
    using AVCameraView2::AVCameraView2;
    // Only the answer changes; no shoot is started. It makes the screen accept photos marked as
    // coming from the interval timer.
    bool isCurrentlyPerformingTimedPhotoShoot() const override { return true; }
};

// The real camera screen over the synthetic lenses, with an auto-save folder on the project.
class AutoSaveTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        AlertLog::shared().clear();
        ASSERT_TRUE(folderHolder.isValid());
        // A subfolder of the temporary directory, so a test can delete it and leave the holder
        // itself in place.
        folder = folderHolder.path() + QStringLiteral("/Shoot");
        ASSERT_TRUE(QDir().mkpath(folder));
        project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(folder));
        ASSERT_FALSE(project->autoExportPicsToDirectoryURL().isEmpty());
        Model::sharedModel()->saveAllData();
        // Counts the exports that ended, failed ones included, which gives tests something to wait
        // for. Observers are registered under this fixture so that TearDown can remove them
        // together.
        NotificationCenter::defaultCenter().addObserver(
            ProgressEvent::END, PhotoExportManager::shared(), [this](const Notification&) { ++exportsEnded; },
            this);
    }
    void TearDown() override {
        // First of all, because the tests' own observers refer to local variables that are gone
        // once the test body has ended.
        NotificationCenter::defaultCenter().removeObserver(this);
        testsupport::dismissAllAlerts();
        // Preview jobs may still be working for the screen, so they finish before the window
        // closes. The camera is null if a test never opened it.
        if (camera)
            camera->photoRoad().waitForPreviewJobs();
        closeWindow();
        // Gives back the folder access that some tests take by hand, which would otherwise hold
        // into the next test.
        PhotoExportManager::shared()->manuallyRelinquishURLAccessWithUrl({});
        // The export callbacks of a test can refer to its local variables, so they are taken out
        // before anything could call them again.
        FrameScreenServices::setPhotosExport({});
        // The manager is shared and counts the frames waiting for deletion; a new one keeps a
        // frame left waiting here out of the next test's count.
        SharedInstance<PhotoDeletionAfterExportManager>::destroyForTesting();
        CameraTest::TearDown();
    }

    // The screen type can be replaced, which the timer test uses to open a camera that reports a
    // running shoot. Returns once a live frame has arrived, so a photo can be taken directly
    // afterwards.
    template <class Screen = AVCameraView2> void showCamera() {
        camera = pushNewCamera<Screen>();
        ASSERT_TRUE(engine()->isRunning());
        ASSERT_TRUE(waitForLiveFrame());
        testsupport::dismissAllAlerts();
    }
    // One shutter photo, stored; waits for its folder copy to end.
    void shoot() {
        // Both counts are read before the shutter, because the export may end as soon as the photo
        // is stored.
        const int before = stored;
        const int exportsBefore = exportsEnded;
        const QString token = QStringLiteral("shoot-%1").arg(before);
        camera->snapPhoto(CaptureTriggerShutterButton);
        // The session's count goes up when a photo is stored, and unlike the project's frame count
        // it does not fall when the frame is deleted.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return camera->currentSessionPhotoCount() > std::uint64_t(before); }, 20000));
        ++stored;
        // The next manual request is not too quick for the rate limit.
        advance(1.0);
        // A folder copy either ends (progress end) or is refused at the start (alert).
        testsupport::waitUntil([&] { return exportsEnded > exportsBefore || AlertLog::shared().count() > 0; },
                               20000);
        settle(20);
    }
    int frames() const { return Project::snapshotsCountForProject(project); }
    QStringList folderFiles() const { return testsupport::filesUnder(folder); }
    // To be called before the camera takes a photo. The choice is saved, and the check makes sure
    // the deletion manager has picked it up, since otherwise a frame that stays would prove
    // nothing.
    void turnOnDeleteOriginals() {
        project->setAutoExportDeleteOriginals(true);
        Model::sharedModel()->saveAllData();
        ASSERT_TRUE(PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted());
    }

    QTemporaryDir folderHolder;
    QString folder;
    // Null until showCamera has run. The screen belongs to the window, so it is not deleted here.
    AVCameraView* camera = nullptr;
    // The photos that shoot has seen stored, used as the mark the session's count has to pass.
    int stored = 0;
    int exportsEnded = 0;
};

TEST_F(AutoSaveTest, AShutterPhotoIsSavedIntoTheFolderWithItsMetadata) {
    showCamera();
    shoot();
    ASSERT_EQ(frames(), 1);
    ASSERT_EQ(folderFiles(), QStringList{QStringLiteral("0000001.jpg")});
    shoot();
    EXPECT_EQ(folderFiles(), (QStringList{"0000001.jpg", "0000002.jpg"}))
        << "numbered by the project's frame count";
    EXPECT_EQ(frames(), 2) << "frames stay without delete-originals";
    EXPECT_EQ(AlertLog::shared().count(), 0);

    Snapshot* first = Model::sharedModel()->getCurrentSnapshotsOrdered().value(0);
    ASSERT_NE(first, nullptr);
    QFile file(folder + QStringLiteral("/0000001.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Result<ImageMetadataInfo> info = ImageMetadata::read(file.readAll());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->image.format, ImageFormat::JPEG);
    // The file must carry the orientation of the stored frame, translated to its EXIF number, or
    // other programs would show the picture turned.
    EXPECT_EQ(info->exifOrientation,
              FileMetadataHelper::getCGImagePropertyOrientationNumberForImageToExportForUIImageOrientation(
                  first->imageOrientation()));
}

TEST_F(AutoSaveTest, WithDeleteOriginalsAFrameGoesOnceItsFileIsWritten) {
    turnOnDeleteOriginals();
    showCamera();
    bool fileBeforeDeletion = false;
    // Looks at the folder at the very moment a save reports deleted objects. Checking after the
    // wait would only show that both things happened, not which came first.
    NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, nullptr,
        [&](const Notification& n) {
            if (!n.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toStringList().isEmpty())
                fileBeforeDeletion = QFile::exists(folder + QStringLiteral("/0000001.jpg"));
        },
        this);
    shoot();
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames() == 0; }, 10000));
    EXPECT_TRUE(fileBeforeDeletion) << "the file exists before the frame's row goes";
    shoot();
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames() == 0; }, 10000));
    // The project was empty again before the second shot, so a name made from its frame count
    // would have been 0000001 once more and collided with the first file.
    EXPECT_EQ(folderFiles(), (QStringList{"0000001.jpg", "0000002.jpg"}))
        << "numbered by the session's count";
    // Zero means that no frame is left waiting for a copy.
    EXPECT_EQ(PhotoDeletionAfterExportManager::shared()->getCurrentDeletionCount(), 0);
}

TEST_F(AutoSaveTest, WithDeleteOriginalsAFolderThatCannotBeReachedKeepsTheFrame) {
    turnOnDeleteOriginals();
    showCamera();
    // The folder goes before the shot, so the export is refused at its start and reports this with
    // an alert.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    shoot();
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Error Exporting Frame"));
    // Leaves time for a mistaken deletion to happen before the frame is counted.
    settle(100);
    EXPECT_EQ(frames(), 1) << "a frame whose copy was not made stays";
    // The frame stays registered as waiting, since the copy it depends on never came.
    EXPECT_EQ(PhotoDeletionAfterExportManager::shared()->getCurrentDeletionCount(), 1);
}

TEST_F(AutoSaveTest, WithDeleteOriginalsAFailedWriteKeepsTheFrame) {
    turnOnDeleteOriginals();
    showCamera();
    // Held as over a timed shoot, so the job writes without checking the folder first; the
    // folder then goes away and the write fails.
    ASSERT_TRUE(PhotoExportManager::shared()->manuallyAccessURLWithUrl(QUrl::fromLocalFile(folder)));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    shoot();
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() > 0; }));
    // The title differs from the one for an unreachable folder, which shows that the export did
    // start and failed while writing.
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Errors Encountered"))
        << "a shutter photo's copy shows its failure";
    EXPECT_EQ(PhotoExportManager::shared()->errors().size(), 1);
    settle(100);
    EXPECT_EQ(frames(), 1);
    EXPECT_EQ(PhotoDeletionAfterExportManager::shared()->getCurrentDeletionCount(), 1);
}

TEST_F(AutoSaveTest, WithPhotosAndFolderOnTheFrameWaitsForBoth) {
    // A Photos engine that saves when told to, reporting the frame as its success notice does.
    static int engine;
    // The frames handed to the engine, noted even when it does not answer. The engine above is
    // only an address, which marks the sender of the success notice.
    QList<void*> asked;
    bool photosAnswers = false;
    FrameScreenServices::PhotosExport photos;
    photos.engine = &engine;
    photos.exportImage = [&](Snapshot* snapshot, int, const QVariantMap&) {
        asked.append(snapshot);
        // Staying silent stands for a Photos save that never reports back.
        if (!photosAnswers)
            return;
        // Posted through the main queue, so the notice arrives after the export call has returned
        // and not from within it.
        Dispatch::main([snapshot] {
            NotificationCenter::defaultCenter().post(
                FrameScreenServices::EVT_SINGLE_IMAGE_EXPORT_SUCCESS, &engine,
                {{QStringLiteral("snapshot"), QVariant::fromValue<void*>(snapshot)}});
        });
    };
    FrameScreenServices::setPhotosExport(photos);
    // Together with the folder this gives each frame two copies to wait for.
    project->setAutoExportPicsToCamerRoll(1);
    turnOnDeleteOriginals();
    showCamera();

    // Photos never answers: the folder copy alone does not delete the frame.
    shoot();
    // Photos was asked and the file is written, so one of the two copies is done and the frame
    // must still be there.
    ASSERT_EQ(asked.size(), 1);
    ASSERT_EQ(folderFiles(), QStringList{QStringLiteral("0000001.jpg")});
    settle(100);
    EXPECT_EQ(frames(), 1);
    // The counter follows the success notice and not the request.
    EXPECT_EQ(camera->photosAutoExportedToCameraRoll(), 0u);

    photosAnswers = true;
    shoot();
    // The second frame gets both copies and goes, which brings the project back from two frames to
    // one: the first, still without its answer.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return frames() == 1 && camera->photosAutoExportedToCameraRoll() == 1; }, 10000));
    EXPECT_EQ(folderFiles(), (QStringList{"0000001.jpg", "0000002.jpg"}));
    EXPECT_EQ(PhotoDeletionAfterExportManager::shared()->getCurrentDeletionCount(), 1)
        << "only the frame Photos never reported waits";
}

TEST_F(AutoSaveTest, APresetShotOrAProjectWithoutAPhotosChoiceIsNotSavedOut) {
    showCamera();
    const QByteArray jpeg = plainJpeg(Qt::darkCyan);
    ASSERT_FALSE(jpeg.isEmpty());
    const QVariantMap shutter{{CaptureInfo::TYPE_KEY, int(CaptureTriggerShutterButton)}};

    // While preset options are set a photo counts as a preset shot, which is stored in the project
    // but not saved out.
    camera->setOptionsForPreset({{QStringLiteral("title"), QStringLiteral("Sunset")}});
    camera->acceptPhoto(jpeg, shutter);
    PhotoRoad::waitForStoredPhotos();
    camera->setOptionsForPreset({});
    // An empty value is not the same as 0: here no choice was ever made, and then nothing is saved
    // out even though the folder is set.
    ASSERT_TRUE(project->setValue(QStringLiteral("autoExportPicsToCamerRoll"), QVariant()));
    camera->acceptPhoto(jpeg, shutter);
    PhotoRoad::waitForStoredPhotos();
    // There is no event for an export that does not happen, so the test waits a while before it
    // checks that none did.
    settle(200);
    EXPECT_EQ(frames(), 2);
    EXPECT_EQ(exportsEnded, 0);
    EXPECT_TRUE(folderFiles().isEmpty());

    // With the choice stored the next frame is saved out, numbered by the project's count.
    project->setAutoExportPicsToCamerRoll(0);
    camera->acceptPhoto(jpeg, shutter);
    PhotoRoad::waitForStoredPhotos();
    ASSERT_TRUE(testsupport::waitUntil([&] { return exportsEnded > 0; }, 20000));
    settle(20);
    // The two photos that were not saved out are still in the project, so this one is the third
    // and the numbering leaves a gap.
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("0000003.jpg")});
}

TEST_F(AutoSaveTest, ATimerShotWhoseCopyFailsSaysSoWithoutAnAlert) {
    turnOnDeleteOriginals();
    showCamera<ShootingCamera>();
    // As in the failed write above, holding the folder access lets the job run as far as the
    // write, which then fails because the folder is gone.
    ASSERT_TRUE(PhotoExportManager::shared()->manuallyAccessURLWithUrl(QUrl::fromLocalFile(folder)));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Called by hand, as the screen only reports a timed shoot and none was started here.
    camera->photoRoad().resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst();
    const QByteArray jpeg = plainJpeg(Qt::darkGreen);
    ASSERT_FALSE(jpeg.isEmpty());
    const int exportsBefore = exportsEnded;
    // Handed in directly as picture data; the type marks it as a timer shot, which decides how a
    // failed copy is reported.
    camera->acceptPhoto(jpeg, {{CaptureInfo::TYPE_KEY, int(CaptureTriggerIntervalTimer)},
                               {CaptureInfo::IMAGE_ORIENTATION_KEY, 2}});
    PhotoRoad::waitForStoredPhotos();
    // A failed export posts its end as well, so the wait works without an alert.
    ASSERT_TRUE(testsupport::waitUntil([&] { return exportsEnded > exportsBefore; }, 20000));
    settle(20);
    EXPECT_EQ(camera->cameraControls()->leftLabel()->text(), QStringLiteral("EXPORT ERROR!"));
    EXPECT_EQ(AlertLog::shared().count(), 0) << "a timer shot's copy shows no alert";
    EXPECT_EQ(frames(), 1);
}

// A project set to "Pictures Only" with delete-originals, saving into the real photo library
// as the composition root registers it; the Pictures root is emptied first.
class PhotosAutoSaveTest : public AutoSaveTest {
  protected:
    void SetUp() override {
        AutoSaveTest::SetUp();
        // The root may be a folder or, after a test that blocked it, a plain file. Each of the two
        // calls removes one of these and leaves the other alone.
        QFile::remove(PhotoLibrary::rootPath());
        QDir(PhotoLibrary::rootPath()).removeRecursively();
        // The base class has set a folder; clearing it leaves Photos as the only copy a frame
        // waits for.
        project->setURLToBeSavedInPersistentStorage({});
        project->setAutoExportPicsToCamerRoll(2);
        project->setAutoExportDeleteOriginals(true);
        Model::sharedModel()->saveAllData();
        FrameScreenServices::PhotosExport photos;
        photos.engine = ExportManager::sharedExportManager();
        photos.exportAllImages = [] { ExportManager::sharedExportManager()->exportAllImages(); };
        photos.exportImage = [](Snapshot* snapshot, int type, const QVariantMap& info) {
            ExportManager::sharedExportManager()->exportImage(snapshot, type, info);
        };
        // Replaces whatever was registered before, so each frame goes through the real export
        // manager to the library.
        FrameScreenServices::setPhotosExport(photos);
        ASSERT_TRUE(PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted());
    }
    void TearDown() override {
        // The library may still be saving, so it is left to finish before its root and the project
        // are taken away.
        PhotoLibrary::shared()->waitUntilIdle();
        settle(20);
        // Clears a blocking file only; a real Pictures folder is left alone here and emptied by
        // the next SetUp.
        QFile::remove(PhotoLibrary::rootPath());
        AutoSaveTest::TearDown();
    }
    // One shutter photo; waits until it is stored.
    void shootOnce() {
        // Takes the count from the screen itself and does not wait for an export, because no
        // folder copy ends here; each test waits for the Photos result it expects.
        const std::uint64_t before = camera->currentSessionPhotoCount();
        camera->snapPhoto(CaptureTriggerShutterButton);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return camera->currentSessionPhotoCount() > before; }, 20000));
        advance(1.0);
    }
    QStringList savedPhotos() const { return testsupport::filesUnder(PhotoLibrary::savedPhotosPath()); }
    // The frame folders of the project.
    QStringList frameFolders() const {
        // Each project has a directory named after its identifier, and its subdirectories belong
        // to the frames, so an empty list means that no frame files were left behind.
        const QString folder = Project::baseBathForFileStorage() + QLatin1Char('/') +
                               Project::getUniqueStringIdentifierforManagedObject(project);
        return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

TEST_F(PhotosAutoSaveTest, EachShotLandsInPhotosAndThenLeavesTheProject) {
    showCamera();
    for (int shot = 1; shot <= 2; ++shot) {
        SCOPED_TRACE(shot);
        shootOnce();
        // The frame has to leave and its file has to arrive; waiting for both at once keeps the
        // test independent of which is seen first.
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return frames() == 0 && savedPhotos().size() == shot; }, 20000))
            << frames() << " frames, " << savedPhotos().size() << " saved";
        // Waited for separately, since the files on disk may go a little later than the frame's
        // row.
        EXPECT_TRUE(testsupport::waitUntil([&] { return frameFolders().isEmpty(); }, 10000));
    }
    // The project's album holds the same files.
    const QString album = PhotoLibrary::albumFolderPath(project->name());
    EXPECT_EQ(testsupport::filesUnder(album).size(), 2);
    EXPECT_EQ(AlertLog::shared().count(), 0) << "no alert per shot";
    EXPECT_EQ(camera->photosAutoExportedToCameraRoll(), 2u);
    EXPECT_EQ(PhotoDeletionAfterExportManager::shared()->getCurrentDeletionCount(), 0);
}

TEST_F(PhotosAutoSaveTest, AFailedPhotosSaveKeepsTheFrame) {
    showCamera();
    // A file where the Pictures root should be: the library cannot write.
    QDir(PhotoLibrary::rootPath()).removeRecursively();
    QFile blocker(PhotoLibrary::rootPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    bool failed = false;
    // Waits on the library's own error notice, as a failed save leaves nothing else to wait for.
    NotificationCenter::defaultCenter().addObserver(
        FrameScreenServices::EVT_PHOTOS_LIBRARY_ERROR, PhotoLibrary::shared(),
        [&](const Notification&) { failed = true; }, this);
    shootOnce();
    ASSERT_TRUE(testsupport::waitUntil([&] { return failed; }, 20000));
    settle(100);
    EXPECT_EQ(frames(), 1) << "a frame whose save failed stays";
    // The files of the frame must survive along with its row, as they are the only copy of the
    // picture.
    EXPECT_EQ(frameFolders().size(), 1);
    EXPECT_EQ(camera->photosAutoExportedToCameraRoll(), 0u);
    // Still one frame waiting, because a failure does not count as a finished copy.
    EXPECT_EQ(PhotoDeletionAfterExportManager::shared()->getCurrentDeletionCount(), 1);
}

} // namespace
