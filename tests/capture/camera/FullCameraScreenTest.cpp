// The full camera screen: the last-frame thumbnail, the trigger-mode sheet and the shutter check
// against the timer interval.
#include "CameraTestSupport.h"

#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"
#include "camera_controls/panel/CameraControlsManualMessageBarManager.h"
#include "camera_controls/panel/ManualCameraMessageBar.h"
#include "camera_controls/panel/ManualCameraSettingAdjustmentSlider.h"
#include "capture/camera/AVCameraControls2.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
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
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "projects/playback/PicsViewController.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAccessible>
#include <QFile>
#include <QFontMetrics>
#include <QTest>

using namespace cameratest;

namespace {

// The widgets that show under the window, by class and name, and how many there are in all.
QStringList widgetsShowing(QWidget* window) {
    QStringList widgets;
    // The search goes through the whole tree. Visibility is asked relative to the window, so a
    // widget counts by its own state and that of its parents below the window, whether or not the
    // window itself is on screen.
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->isVisibleTo(window))
            widgets << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('/') +
                           widget->objectName();
    // Sorted because the order of children changes when widgets are added again, and only what
    // shows is to be compared.
    widgets.sort();
    return widgets;
}

int widgetCount(QWidget* window) {
    // Hidden widgets count here too, so one that stays behind unseen after each visit is noticed
    // although widgetsShowing() leaves it out.
    return int(window->findChildren<QWidget*>().size());
}

// The controls Tab reaches, in the order the app's keyboard visits them.
QStringList tabStops(QWidget* window) {
    // Left unsorted on purpose of the comparison: two lists match only if Tab visits the same
    // controls in the same order.
    QStringList stops;
    for (QWidget* widget : Keyboard::tabStops(window))
        stops << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('/') +
                     widget->objectName() + QLatin1Char('/') + widget->accessibleName();
    return stops;
}

// The nodes a screen reader is offered: role and name of every node that is not invisible.
void collectAccessibleNodes(QAccessibleInterface* node, QStringList& nodes) {
    // An invisible node ends the walk at that point, so nothing beneath it is listed either. The
    // null check covers a child for which there is no interface.
    if (!node || !node->isValid() || node->state().invisible)
        return;
    nodes << QString::number(int(node->role())) + QLatin1Char(':') + node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessibleNodes(node->child(i), nodes);
}

QStringList accessibleNodes(QWidget* window) {
    QStringList nodes;
    collectAccessibleNodes(QAccessible::queryAccessibleInterface(window), nodes);
    // The walk lists a parent before its children, but sorting drops that order: the comparison is
    // about which nodes are offered, not where they sit in the tree.
    nodes.sort();
    return nodes;
}

class FullScreenTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        useFakeMachine();
        // The log is shared by the whole process. Cleared here, its last entry and its count
        // belong to the running test.
        AlertLog::shared().clear();
        project->setCapturesHighestResImages(0);
        project->saveDataChanges();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        // Null when a test ended before showCamera(). Otherwise the timers are stopped and preview
        // jobs waited for before the window closes, so that none of them reaches a camera that is
        // going away.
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
    // Takes one photo with the shutter trigger and returns once it is counted in the project. The
    // pause at the end lets a second call follow at once without being held back.
    void takeFrame() {
        const int before = frames();
        camera->snapPhoto(CaptureTriggerShutterButton);
        // The result of the wait is not looked at, because the count after it fails both when no
        // frame came and when there is more than one.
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
        // The container is drawn as a whole, so the pixel shows what the user sees, be it a
        // picture or the empty holder. The middle is taken from the grabbed image's own size,
        // which holds at any display scale.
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
            // An item without a view of its own is written as a question mark, so it still shows
            // up in the row.
            QWidget* view = item->customView();
            QString name = view ? view->objectName() : QStringLiteral("?");
            // Both conditions are needed: a button that is only disabled or only hidden keeps its
            // plain name, and the comparison fails. isHidden() looks at the widget's own flag, so
            // a hidden parent does not count.
            if (view && !view->isEnabled() && view->isHidden())
                name += QStringLiteral("(off)");
            row << name;
        }
        return row.join(QLatin1Char(' '));
    }
    void lockExposure(double seconds) {
        auto lens = currentLens();
        ASSERT_TRUE(lens->lockForConfiguration());
        // Only the duration matters to these tests, so the ISO is the lowest the active format
        // allows.
        ASSERT_TRUE(lens->setExposureModeCustom(seconds, lens->activeFormat().minISO));
        lens->unlockForConfiguration();
        // Makes sure that the app's own handler sees the exposure as locked before a test starts a
        // shoot on it.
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
    // The tap is not counted either when there is nothing to open.
    EXPECT_EQ(tracker->count(QStringLiteral("Last Frame Thumbail Tap")), 0);

    // Two frames are needed: the second covers the first in the thumbnail, and playback opening on
    // index 1 can be told from playback that merely starts at 0.
    takeFrame();
    takeFrame();
    Snapshot* last = Model::sharedModel()->getCurrentSnapshotsOrdered().last();
    const QImage stored = Snapshot::getUIImageForSnapshot(last, SnapshotImageKindRetinaThumbnail);
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(camera->lastImageThumbnailImage(), stored);
    EXPECT_FALSE(camera->lastImageBackingImage().isNull()) << "the frame before lies under it";
    // The middle of the stored picture is compared with the middle of the drawn one, with 12 of
    // 255 levels allowed per channel, as drawing need not give back the exact stored pixel.
    const QColor want = stored.pixelColor(stored.width() / 2, stored.height() / 2);
    const QColor got = thumbnailCentre();
    EXPECT_NEAR(got.red(), want.red(), 12);
    EXPECT_NEAR(got.green(), want.green(), 12);
    EXPECT_NEAR(got.blue(), want.blue(), 12);
    testsupport::saveScreenshot(window(), QStringLiteral("full-camera-thumbnail"));

    // Opened with the keyboard this time, which checks that the thumbnail takes focus and that
    // Space does what a tap does.
    camera->lastImageThumbnailContainer()->setFocus();
    QTest::keyClick(camera->lastImageThumbnailContainer(), Qt::Key_Space);
    settle();
    auto* navigation = qobject_cast<NavigationController*>(camera->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto* playback = qobject_cast<PicsViewController*>(navigation->topViewController());
    ASSERT_NE(playback, nullptr);
    // Counted from zero, so 1 is the second of the two frames.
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
    // Read before the files are removed, as these bytes are written back further down as the RAW
    // original.
    const QByteArray original = Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, last);
    ASSERT_FALSE(original.isEmpty());
    // Only the RAW original is left of the frame.
    QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, last));
    QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, last));
    QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, last));
    last->setPhotoCaptureFormat(CaptureFormatRAW);
    // The path is asked for again now that the record says RAW, so the file lands where such an
    // original is looked for. The bytes are the same as before, so the quarter turn comes from the
    // frame counting as RAW and not from another picture.
    QFile raw(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, last));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(original);
    // Closed before the thumbnail is updated, so that all the bytes are in the file when it is
    // read.
    raw.close();
    project->saveDataChanges();

    // No new photo was taken, so the thumbnail has to be told to read the last frame again.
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
    // Each row is a gravity reading, the orientation it should lead to and the thumbnail's angle.
    // Gravity along -x gives orientation 3 and 90 degrees, along +x gives 4 and -90. Upright comes
    // last, so the angle has to return to 0 and not just start there.
    for (const auto& [reading, orientation, angle] :
         {std::tuple{Acceleration{-1, 0, 0}, 3, 90.0}, std::tuple{Acceleration{1, 0, 0}, 4, -90.0},
          std::tuple{Acceleration{0, -1, 0}, 1, 0.0}}) {
        accelerometer->setReading(reading);
        // The orientation may follow the reading with some delay, so up to ten steps of 0.3 s, 3 s
        // in all, are allowed before the check fails.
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
    // The stop button stands in the shutter's place. The other items keep their places in the row,
    // disabled and hidden, and the spaces between them stay.
    EXPECT_EQ(toolbarRow(),
              QStringLiteral(
                  "lastImageThumbnail(off) | soundTrigger(off) | stop | startTimer(off) | overlayGuide(off)"))
        << "only the stop button";
    EXPECT_FALSE(camera->lastImageThumbnailContainer()->isEnabled());
    camera->manuallyEndTimedPhotoSessionByTappingStop();
    settle();
    // Ending the shoot has to bring back exactly the row from the start, with no button left off.
    EXPECT_EQ(toolbarRow(),
              QStringLiteral("lastImageThumbnail | soundTrigger | shutter | startTimer | overlayGuide"));
    EXPECT_TRUE(camera->lastImageThumbnailContainer()->isEnabled());
}

TEST_F(FullScreenTest, ListenButtonAsksWhatToListenFor) {
    showCamera();
    ASSERT_NE(camera->soundTriggerToolBarButton(), nullptr);
    camera->soundTriggerToolBarButton()->click();
    // The sheet is read from the log, which records its title and buttons in order. That order
    // matters below, where the answer is given as an index.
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
    // The factory is set on the class and not on this camera, so it is cleared at the end of the
    // test. Otherwise a later camera would be given this empty listener.
    AVCameraView::setVoiceCommandListenerFactory([](AVCameraView&) { return std::make_unique<Listener>(); });
    // Answers with index 0, the first button, which is the voice choice. Creating the listener is
    // the sign that the answer was understood; its methods do nothing, so no microphone is
    // involved.
    camera->actionSheet(nullptr, 0);
    settle(0);
    EXPECT_NE(camera->voiceControlHelper(), nullptr);
    // Listening ends while the camera is still up and before the factory is taken away.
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

    // An exposure of 1 s against an interval of 0.5 s cannot fit, so the shoot has to be refused.
    lockExposure(1.0);
    const int before = frames();
    camera->initializeTimedPhotoSession();
    settle(0);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    const AlertRecord alert = AlertLog::shared().last();
    EXPECT_EQ(alert.title, QStringLiteral("Your Shutter Speed is Slower Than Your Timer Interval"));
    // The whole text is compared, so the shutter as a fraction, both times with two decimals and
    // the blank lines are all fixed by this test.
    EXPECT_EQ(
        alert.message,
        QStringLiteral("Your current shutter speed of 1/1 (1.00 seconds) is slower than your current timer "
                       "capture interval of 0.50 seconds.\n\nShutter speed must be faster than your timer "
                       "interval in order for the camera to have enough time to capture the image before the "
                       "next timed capture request is made.\n\nPlease adjust your shutter speed or timer "
                       "interval accordingly."));
    testsupport::dismissAllAlerts();
    // Three intervals of 0.5 s pass, enough for a shoot that had started in spite of the alert to
    // add frames.
    advance(1.5);
    EXPECT_EQ(frames(), before) << "no frame row added";

    // Half a second against a second, and a duration equal to the interval, pass.
    project->setSnapshotIntervalForTimer(1);
    project->saveDataChanges();
    // Against an interval of 1 s, 0.5 s is shorter and 1.0 s is equal. The second case fixes the
    // limit: only a shutter strictly slower than the interval is refused.
    for (double seconds : {0.5, 1.0}) {
        lockExposure(seconds);
        // Cleared for each duration so that a count of 0 speaks for this start alone.
        AlertLog::shared().clear();
        camera->initializeTimedPhotoSession();
        settle(0);
        EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot()) << seconds;
        EXPECT_EQ(AlertLog::shared().count(), 0) << seconds;
        // Each shoot is stopped before the next exposure is locked, so the second duration starts
        // from an idle camera.
        camera->manuallyEndTimedPhotoSessionByTappingStop();
        settle(0);
    }
}

// The camera is made once and shown on every visit: what it adds when it appears is put back or
// reused, so the fifth visit offers what the first did.
TEST_F(FullScreenTest, EveryVisitOffersWhatTheFirstDid) {
    showCamera();
    // A visit counts as complete only when the camera is on top of the stack, visible and its
    // engine runs. Being on top alone could be true while the screen is still being set up.
    auto shownAgain = [&] {
        return navigation()->topViewController() == camera && camera->isVisible() && engine()->isRunning();
    };
    // The first visit is the measure for all the later ones, so these four are taken before the
    // camera is left for the first time.
    const QStringList widgets = widgetsShowing(window());
    const int count = widgetCount(window());
    const QStringList stops = tabStops(window());
    const QStringList nodes = accessibleNodes(window());
    // Checks the measure itself: a second Back button present from the start would otherwise be
    // found equal on each visit.
    ASSERT_EQ(stops.filter(QStringLiteral("/Back")).size(), 1) << stops.join(QLatin1Char('\n')).toStdString();
    // Four more visits, so something that gathers by one each time grows far enough to be noticed,
    // and something that goes wrong only on the second return is found as well.
    for (int visit = 2; visit <= 5; ++visit) {
        SCOPED_TRACE(visit);
        leaveCamera();
        // Home has to be on top before the same camera object is pushed again, or it could still
        // be on the stack from the last visit.
        ASSERT_TRUE(testsupport::waitUntil([&] { return navigation()->topViewController() == home(); }));
        pushCamera(camera);
        ASSERT_TRUE(testsupport::waitUntil(shownAgain));
        // Widgets an earlier form let go are deleted later; the comparison waits for them.
        testsupport::waitUntil([&] {
            // Qt holds back objects given to deleteLater() until the right event loop runs.
            // Sending these events by hand deletes them now, so they do not swell the count.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The outcome of this wait is not checked. The four comparisons after it repeat the
            // condition one by one, so a failure shows which list differs and how.
            return widgetsShowing(window()) == widgets && widgetCount(window()) <= count &&
                   tabStops(window()) == stops && accessibleNodes(window()) == nodes;
        });
        EXPECT_EQ(widgetsShowing(window()).join(QLatin1Char('\n')), widgets.join(QLatin1Char('\n')));
        EXPECT_LE(widgetCount(window()), count) << "hidden ones do not gather either";
        EXPECT_EQ(tabStops(window()).join(QLatin1Char('\n')), stops.join(QLatin1Char('\n')));
        EXPECT_EQ(accessibleNodes(window()).join(QLatin1Char('\n')), nodes.join(QLatin1Char('\n')));
    }
    // The thumbnail's corner is the thumbnail's: a click there opens playback.
    takeFrame();
    QWidget* thumbnail = camera->lastImageThumbnailContainer();
    // The click goes to the window, 3 pixels inside the thumbnail's corner, and Qt finds the
    // widget under it. Sent to the thumbnail directly, it would arrive even with another control
    // lying over that corner.
    QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, thumbnail->mapTo(window(), QPoint(3, 3)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->presentedViewController() != nullptr; }));
    // A control over the corner, such as the Back button, would have led away from the camera.
    EXPECT_EQ(navigation()->topViewController(), camera) << "still on the camera";
    camera->dismissViewController(false);
    settle();
}

// The live picture follows the window: after a resize the preview is laid out over the camera's new
// frame, not the old one.
TEST_F(FullScreenTest, ThePreviewFollowsTheWindowsSize) {
    showCamera();
    ImageStreamPreviewLayer* preview = ImageStreamPreviewLayer::sharedISPL();
    const QSize start = window()->size();
    // Both sizes are taken from the starting one, so the window first grows by 300 and then
    // shrinks by 400 in width. A preview that only ever grows, or keeps its last frame, fails on
    // the second.
    for (const QSize size :
         {QSize(start.width() + 300, start.height()), QSize(start.width() - 100, start.height() - 200)}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        settle();
        // The camera has to have followed the window first, or the preview would be compared with
        // an old frame.
        ASSERT_EQ(camera->width(), size.width());
        EXPECT_EQ(preview->previewLayerFrame(), camera->frameForFauxToolbar());
        // The line before compares the preview with the camera's own idea of its frame. The
        // window's width is checked as well, so the two cannot agree on an outdated size.
        EXPECT_EQ(preview->previewLayerFrame().width(), size.width());
        ASSERT_TRUE(waitForLiveFrame());
        testsupport::saveScreenshot(window(), QStringLiteral("full-camera-resized-%1").arg(size.width()));
    }
}

// At the smallest window the camera still lays out: the chips side by side with their whole texts,
// the shutter beside the listen and timer buttons, and an open dial's controls inside the window.
TEST_F(FullScreenTest, TheSmallestWindowKeepsEveryControlWholeAndApart) {
    showCamera();
    AVCameraControls2* controls = camera->cameraControls2();
    // Opens the manual controls, which hold the chips and the dial measured below.
    controls->bottomBarChevronTapped();
    for (const QSize size : {QSize(200, 300), QSize(260, 420), QSize(390, 844)}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        // The window system may deliver a new size late, so both the window and the camera have to
        // report it before anything is measured.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            settle(0);
            return window()->size() == size && camera->size() == size;
        }));
        advance(0.1);
        settle();
        const QRect inWindow(QPoint(0, 0), size);
        // Puts a widget's rectangle into window coordinates, since chips, toolbar buttons and
        // panel parts have different parents and could not be compared otherwise.
        auto box = [&](const QWidget* w) { return QRect(w->mapTo(window(), QPoint(0, 0)), w->size()); };

        const auto& chips =
            controls->cameraControlsManualMessageBarManager()->manualMessageBarDisplay()->chips();
        for (std::size_t i = 0; i < chips.size(); ++i) {
            SCOPED_TRACE(chips[i]->accessibleName().toStdString());
            EXPECT_TRUE(inWindow.contains(box(chips[i]))) << "inside the window";
            // Each chip is compared with the one before it in the list, so the first has nothing
            // to be compared with.
            if (i > 0)
                EXPECT_FALSE(box(chips[i]).intersects(box(chips[i - 1]))) << "apart from its neighbour";
            // The text is measured in the chip's own label font. If it were wider than the chip,
            // it would be cut off or run over the edge.
            EXPECT_LE(QFontMetrics(chips[i]->labelFont()).horizontalAdvance(chips[i]->labelText()),
                      chips[i]->width())
                << "its whole text: " << chips[i]->labelText().toStdString();
        }
        const QRect shutter = box(camera->shutterButton());
        // The casts give both buttons one pointer type, which the list in the loop needs.
        for (const QWidget* beside : {static_cast<const QWidget*>(camera->soundTriggerToolBarButton()),
                                      static_cast<const QWidget*>(camera->startTimerToolBarButton())}) {
            SCOPED_TRACE(beside->objectName().toStdString());
            EXPECT_FALSE(shutter.intersects(box(beside))) << "the shutter leaves it uncovered";
            EXPECT_TRUE(inWindow.contains(box(beside)));
        }
        EXPECT_TRUE(inWindow.contains(shutter));

        controls->displaySliderManagerModel().setActiveViewTypeID(SliderSettingsType::whiteBalance);
        ManualCameraSettingAdjustmentSlider* panel = controls->manualSettingsSlider();
        // Time is moved on in small steps until the panel and its dial both show. Measured
        // earlier, the parts might not be in place yet.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            advance(0.05);
            return panel->isVisible() && panel->dial() && panel->dial()->isVisible();
        }));
        for (const QWidget* part :
             {static_cast<const QWidget*>(panel->closeButton()),
              static_cast<const QWidget*>(panel->lockButton()),
              static_cast<const QWidget*>(panel->valueLabel()), static_cast<const QWidget*>(panel->dial())}) {
            SCOPED_TRACE(part->objectName().toStdString());
            EXPECT_TRUE(inWindow.contains(box(part))) << "inside the window";
        }
        testsupport::saveScreenshot(window(), QStringLiteral("full-camera-smallest-%1").arg(size.width()));
        // The dial is closed again, so the next size is measured from the same starting state as
        // this one.
        controls->displaySliderManagerModel().setActiveViewTypeID(SliderSettingsType::none);
        settle();
    }
}

TEST_F(FullScreenTest, AWindowResizedDuringACameraSwitchIsLaidOutWhenTheSwitchEnds) {
    showCamera();
    ImageStreamPreviewLayer* preview = ImageStreamPreviewLayer::sharedISPL();
    AVCameraControls2* controls = camera->cameraControls2();
    // Wider and shorter at once, so a layout that kept either old measure is found.
    const QSize size = window()->size() + QSize(300, -150);
    bool changed = false;
    // The switch runs in steps, and this notification tells when the device has changed. The
    // handler writes to a local variable, so it is removed as soon as the change has been seen.
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED, nullptr,
        [&](const Notification&) { changed = true; });
    controls->swapCamera(controls->swapButton());
    // The resize must fall inside the switch, or this would only repeat the plain resize test.
    ASSERT_TRUE(controls->camerChangeTransitionIsOccuring());
    window()->resize(size);
    settle();
    // The camera view itself takes the new size during the switch; what is laid out over it is
    // checked once the switch is over.
    ASSERT_EQ(camera->size(), size);
    ASSERT_TRUE(testsupport::waitUntil([&] { return changed; }));
    NotificationCenter::defaultCenter().removeObserver(token);
    // Lets the flip, the fade and the settling delay run out one after another, with 0.05 s to
    // spare.
    advance(AVCameraControls::FLIP_DURATION + AVCameraControls::TRANSITION_FADE_DURATION +
            AVCameraControls::TRANSITION_SETTLE_DELAY + 0.05);
    settle();
    ASSERT_FALSE(controls->camerChangeTransitionIsOccuring());
    EXPECT_EQ(preview->previewLayerFrame(), camera->frameForFauxToolbar());
    EXPECT_EQ(preview->previewLayerFrame().width(), size.width());
    // QRect counts its bottom as the last row inside, so a toolbar that touches the foot of a
    // window 600 high ends at 599.
    EXPECT_EQ(camera->fauxToolbarContainer()->geometry().bottom(), size.height() - 1)
        << "the toolbar at the foot of the resized window";
    // The blurred picture that covers the switch must be gone, or it would hide a preview that is
    // laid out correctly.
    EXPECT_TRUE(controls->blurTransitionImageContainer()->isHidden());
    ASSERT_TRUE(waitForLiveFrame());
    testsupport::saveScreenshot(window(), QStringLiteral("full-camera-resized-during-switch"));
}

} // namespace
