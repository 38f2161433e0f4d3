// The full camera screen: the last-frame thumbnail, the trigger-mode sheet and the shutter check
// against the timer interval.
#include "CameraTestSupport.h"

#include "capture/camera/AVCameraControls2.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraControlButtons.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "capture/sound/AudioRecordingManager.h"
#include "core/data/CaptureFormat.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/screens/ActionSheetMode.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "projects/playback/PicsViewController.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QFile>
#include <QTest>

using namespace cameratest;

namespace {

class FullScreenTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        useFakeMachine();
        AlertLog::shared().clear();
        project->setCapturesHighestResImages(0);
        project->saveDataChanges();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        if (camera) {
            camera->killSnapShotTimer();
            camera->killInterfaceTimer();
            camera->photoRoad().waitForPreviewJobs();
        }
        closeWindow();
        CameraTest::TearDown();
    }
    void showCamera() {
        camera = pushNewCamera<AVCameraView2>();
        ASSERT_TRUE(waitForLiveFrame());
        settle();
    }
    int frames() const { return Project::snapshotsCountForProject(project); }
    void takeFrame() {
        const int before = frames();
        camera->snapPhoto(CaptureTriggerShutterButton);
        testsupport::waitUntil(
            [&] {
                PhotoRoad::waitForStoredPhotos(100);
                return frames() > before;
            },
            30000);
        ASSERT_EQ(frames(), before + 1);
        advance(1.0); // past the rate limit and the grow-in
        settle();
    }
    QColor thumbnailCentre() const {
        const QImage grab = camera->lastImageThumbnailContainer()->grab().toImage();
        return grab.pixelColor(grab.width() / 2, grab.height() / 2);
    }
    // The toolbar as a line of object names, "|" for a flexible space, "(off)" for one disabled
    // and hidden.
    QString toolbarRow() const {
        QStringList row;
        for (BarButtonItem* item : camera->fauxToolbarInternal()->items()) {
            if (item->systemItem() == BarButtonItem::SystemItem::FlexibleSpace) {
                row << QStringLiteral("|");
                continue;
            }
            QWidget* view = item->customView();
            QString name = view ? view->objectName() : QStringLiteral("?");
            if (view && !view->isEnabled() && view->isHidden())
                name += QStringLiteral("(off)");
            row << name;
        }
        return row.join(QLatin1Char(' '));
    }
    void lockExposure(double seconds) {
        auto lens = currentLens();
        ASSERT_TRUE(lens->lockForConfiguration());
        ASSERT_TRUE(lens->setExposureModeCustom(seconds, lens->activeFormat().minISO));
        lens->unlockForConfiguration();
        ASSERT_TRUE(devices()->exposureHandler()->currentDeviceExposureIsLocked());
    }

    AVCameraView2* camera = nullptr;
};

TEST_F(FullScreenTest, ThumbnailShowsTheLatestFrameAndOpensPlaybackOnIt) {
    showCamera();
    EXPECT_TRUE(camera->lastImageThumbnailImage().isNull()) << "no frames, no picture";
    EXPECT_EQ(thumbnailCentre().rgb(), QColor::fromRgbF(0.1f, 0.1f, 0.1f).rgb()) << "the empty holder";
    camera->handleTapOnLastImageThumbnail();
    settle();
    EXPECT_EQ(camera->presentedViewController(), nullptr) << "a tap without frames does nothing";
    EXPECT_EQ(tracker->count(QStringLiteral("Last Frame Thumbail Tap")), 0);

    takeFrame();
    takeFrame();
    Snapshot* last = Model::sharedModel()->getCurrentSnapshotsOrdered().last();
    const QImage stored = Snapshot::getUIImageForSnapshot(last, SnapshotImageKindRetinaThumbnail);
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(camera->lastImageThumbnailImage(), stored);
    EXPECT_FALSE(camera->lastImageBackingImage().isNull()) << "the frame before lies under it";
    const QColor want = stored.pixelColor(stored.width() / 2, stored.height() / 2);
    const QColor got = thumbnailCentre();
    EXPECT_NEAR(got.red(), want.red(), 12);
    EXPECT_NEAR(got.green(), want.green(), 12);
    EXPECT_NEAR(got.blue(), want.blue(), 12);
    testsupport::saveScreenshot(window(), QStringLiteral("full-camera-thumbnail"));

    camera->lastImageThumbnailContainer()->setFocus();
    QTest::keyClick(camera->lastImageThumbnailContainer(), Qt::Key_Space);
    settle();
    auto* navigation = qobject_cast<NavigationController*>(camera->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto* playback = qobject_cast<PicsViewController*>(navigation->topViewController());
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->currentImage(), 1) << "on the last frame";
    EXPECT_EQ(playback->modalPresenterDelegate(), camera);
    EXPECT_EQ(tracker->count(QStringLiteral("Last Frame Thumbail Tap")), 1);
    camera->dismissViewController(false);
    settle();
}

TEST_F(FullScreenTest, RawOnlyFrameTurnsAQuarterFurther) {
    showCamera();
    takeFrame();
    EXPECT_EQ(camera->lastImageThumbnailTag(), 0);
    EXPECT_DOUBLE_EQ(camera->lastImageThumbnailAngle(), 0);
    Snapshot* last = Model::sharedModel()->getCurrentSnapshotsOrdered().last();
    const QByteArray original = Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, last);
    ASSERT_FALSE(original.isEmpty());
    // Only the RAW original is left of the frame.
    QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, last));
    QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, last));
    QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, last));
    last->setPhotoCaptureFormat(CaptureFormatRAW);
    QFile raw(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, last));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(original);
    raw.close();
    project->saveDataChanges();

    camera->updateLastImageThumbnail();
    EXPECT_FALSE(camera->lastImageThumbnailImage().isNull());
    EXPECT_EQ(camera->lastImageThumbnailTag(), AVCameraView2::RAW_THUMBNAIL_TAG);
    EXPECT_DOUBLE_EQ(camera->lastImageThumbnailAngle(), 90);
}

TEST_F(FullScreenTest, ThumbnailTurnsWithTheShootingOrientation) {
    showCamera();
    takeFrame();
    camera->cameraControls2()->bottomBarChevronTapped();
    camera->cameraControls2()->topChevronTapped();
    for (const auto& [reading, orientation, angle] :
         {std::tuple{Acceleration{-1, 0, 0}, 3, 90.0}, std::tuple{Acceleration{1, 0, 0}, 4, -90.0},
          std::tuple{Acceleration{0, -1, 0}, 1, 0.0}}) {
        accelerometer->setReading(reading);
        for (int i = 0; i < 10 && camera->currentShootingOrientation() != orientation; ++i)
            advance(0.3);
        ASSERT_EQ(camera->currentShootingOrientation(), orientation);
        settle();
        EXPECT_DOUBLE_EQ(camera->lastImageThumbnailAngle(), angle) << orientation;
        if (orientation == 3)
            testsupport::saveScreenshot(camera->window(), QStringLiteral("full-camera-landscape"));
    }
}

TEST_F(FullScreenTest, ToolbarPutsTheThumbnailFirstAndHidesItWhileShooting) {
    showCamera();
    EXPECT_EQ(toolbarRow(),
              QStringLiteral("lastImageThumbnail | soundTrigger | shutter | startTimer | overlayGuide"));
    project->setSnapshotIntervalForTimer(1);
    project->setTimerPhotoLimit(0);
    project->saveDataChanges();
    camera->initializeTimedPhotoSession();
    settle();
    ASSERT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_EQ(toolbarRow(),
              QStringLiteral(
                  "lastImageThumbnail(off) | soundTrigger(off) | stop | startTimer(off) | overlayGuide(off)"))
        << "only the stop button";
    EXPECT_FALSE(camera->lastImageThumbnailContainer()->isEnabled());
    camera->manuallyEndTimedPhotoSessionByTappingStop();
    settle();
    EXPECT_EQ(toolbarRow(),
              QStringLiteral("lastImageThumbnail | soundTrigger | shutter | startTimer | overlayGuide"));
    EXPECT_TRUE(camera->lastImageThumbnailContainer()->isEnabled());
}

TEST_F(FullScreenTest, ListenButtonAsksWhatToListenFor) {
    showCamera();
    ASSERT_NE(camera->soundTriggerToolBarButton(), nullptr);
    camera->soundTriggerToolBarButton()->click();
    settle(0);
    const AlertRecord sheet = AlertLog::shared().last();
    EXPECT_EQ(sheet.title, QStringLiteral("Choose Mode"));
    EXPECT_EQ(sheet.buttons, (QStringList{QStringLiteral("Use Voice Commands"),
                                          QStringLiteral("Make Loud Sound"), QStringLiteral("Cancel")}));
    EXPECT_EQ(camera->asMode(), std::uint32_t(ActionSheetModeTriggerMode));
    EXPECT_FALSE(camera->isListening()) << "nothing listens before an answer";
    testsupport::dismissAllAlerts();

    // "Use Voice Commands": the listener the app's voice hook makes.
    struct Listener : AVCameraView::VoiceCommandListener {
        void beginListeningForVoiceCommands() override {}
        void stopListeningVoiceCommands() override {}
    };
    AVCameraView::setVoiceCommandListenerFactory([](AVCameraView&) { return std::make_unique<Listener>(); });
    camera->actionSheet(nullptr, 0);
    settle(0);
    EXPECT_NE(camera->voiceControlHelper(), nullptr);
    camera->stopListening();
    settle(0);
    AVCameraView::setVoiceCommandListenerFactory({});
}

TEST_F(FullScreenTest, ShutterSlowerThanTheIntervalRefusesTheShoot) {
    // The largest photos: the synthetic lens then exposes up to 1 s.
    project->setCapturesHighestResImages(1);
    project->saveDataChanges();
    showCamera();
    project->setSnapshotIntervalForTimer(0.5);
    project->setTimerPhotoLimit(0);
    project->saveDataChanges();

    lockExposure(1.0);
    const int before = frames();
    camera->initializeTimedPhotoSession();
    settle(0);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    const AlertRecord alert = AlertLog::shared().last();
    EXPECT_EQ(alert.title, QStringLiteral("Your Shutter Speed is Slower Than Your Timer Interval"));
    EXPECT_EQ(
        alert.message,
        QStringLiteral("Your current shutter speed of 1/1 (1.00 seconds) is slower than your current timer "
                       "capture interval of 0.50 seconds.\n\nShutter speed must be faster than your timer "
                       "interval in order for the camera to have enough time to capture the image before the "
                       "next timed capture request is made.\n\nPlease adjust your shutter speed or timer "
                       "interval accordingly."));
    testsupport::dismissAllAlerts();
    advance(1.5);
    EXPECT_EQ(frames(), before) << "no frame row added";

    // Half a second against a second, and a duration equal to the interval, pass.
    project->setSnapshotIntervalForTimer(1);
    project->saveDataChanges();
    for (double seconds : {0.5, 1.0}) {
        lockExposure(seconds);
        AlertLog::shared().clear();
        camera->initializeTimedPhotoSession();
        settle(0);
        EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot()) << seconds;
        EXPECT_EQ(AlertLog::shared().count(), 0) << seconds;
        camera->manuallyEndTimedPhotoSessionByTappingStop();
        settle(0);
    }
}

// The live picture follows the window: after a resize the preview is laid out over the camera's new
// frame, not the old one.
TEST_F(FullScreenTest, ThePreviewFollowsTheWindowsSize) {
    showCamera();
    ImageStreamPreviewLayer* preview = ImageStreamPreviewLayer::sharedISPL();
    const QSize start = window()->size();
    for (const QSize size :
         {QSize(start.width() + 300, start.height()), QSize(start.width() - 100, start.height() - 200)}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        settle();
        ASSERT_EQ(camera->width(), size.width());
        EXPECT_EQ(preview->previewLayerFrame(), camera->frameForFauxToolbar());
        EXPECT_EQ(preview->previewLayerFrame().width(), size.width());
        ASSERT_TRUE(waitForLiveFrame());
        testsupport::saveScreenshot(window(), QStringLiteral("full-camera-resized-%1").arg(size.width()));
    }
}

TEST_F(FullScreenTest, AWindowResizedDuringACameraSwitchIsLaidOutWhenTheSwitchEnds) {
    showCamera();
    ImageStreamPreviewLayer* preview = ImageStreamPreviewLayer::sharedISPL();
    AVCameraControls2* controls = camera->cameraControls2();
    const QSize size = window()->size() + QSize(300, -150);
    bool changed = false;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED, nullptr,
        [&](const Notification&) { changed = true; });
    controls->swapCamera(controls->swapButton());
    ASSERT_TRUE(controls->camerChangeTransitionIsOccuring());
    window()->resize(size);
    settle();
    ASSERT_EQ(camera->size(), size);
    ASSERT_TRUE(testsupport::waitUntil([&] { return changed; }));
    NotificationCenter::defaultCenter().removeObserver(token);
    advance(AVCameraControls::FLIP_DURATION + AVCameraControls::TRANSITION_FADE_DURATION +
            AVCameraControls::TRANSITION_SETTLE_DELAY + 0.05);
    settle();
    ASSERT_FALSE(controls->camerChangeTransitionIsOccuring());
    EXPECT_EQ(preview->previewLayerFrame(), camera->frameForFauxToolbar());
    EXPECT_EQ(preview->previewLayerFrame().width(), size.width());
    EXPECT_EQ(camera->fauxToolbarContainer()->geometry().bottom(), size.height() - 1)
        << "the toolbar at the foot of the resized window";
    EXPECT_TRUE(controls->blurTransitionImageContainer()->isHidden());
    ASSERT_TRUE(waitForLiveFrame());
    testsupport::saveScreenshot(window(), QStringLiteral("full-camera-resized-during-switch"));
}

} // namespace
