// The camera screen and the capture engine on emulated USB webcams: the real V4L2 code end to end.
#include "CameraTestSupport.h"

#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/camera/CameraControlButtons.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/Snapshot.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/EmulatedWebcam.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Window.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <linux/videodev2.h>

using namespace cameratest;

namespace {

// These names are both the V4L2 card names given to the emulated cameras and the text expected in
// lens names and alerts, so a change here moves both sides of the checks together.
const QString kDesk = QStringLiteral("HD Pro Webcam C920");
const QString kLaptop = QStringLiteral("Integrated Camera");

// Notes each session error before handing it on, so the screen still reacts as usual. Tests that
// expect an undisturbed capture check that the list stayed empty.
class CountingCameraView : public AVCameraView2 {
  public:
    using AVCameraView2::AVCameraView2;
    void handleCaptureSessionError(const Error& error, const std::optional<QVariantMap>& info) override {
        errors.push_back(error);
        AVCameraView::handleCaptureSessionError(error, info);
    }
    std::vector<Error> errors;
};

// The machine has two webcams: a desk camera sending MJPEG and YUYV (the back camera) and a
// laptop's YUYV-only camera (the front camera).
class WebcamScreenTest : public CameraTest {
  protected:
    // The emulation has to be installed before the registry looks for devices, because the lenses
    // come from the V4L2 backend and are not built by hand. The busy flag is applied after that
    // look, so a busy desk camera is still in the returned list and fails only when the app tries
    // to use it.
    std::vector<std::shared_ptr<CaptureDevice>> makeCameras() override {
        io = EmulatedV4L2::install();
        // Only the card name is set here, so formats and sizes keep the defaults of the Spec. The
        // laptop camera below narrows both: YUYV alone, and nothing larger than 1280x720.
        EmulatedWebcam::Spec desk;
        desk.card = kDesk;
        deskCamera = io->addCamera(desk);
        EmulatedWebcam::Spec laptop;
        laptop.card = kLaptop;
        laptop.formats = {EmulatedWebcam::PixelFormat::YUYV};
        laptop.sizes = {{640, 480}, {1280, 720}};
        laptopCamera = io->addCamera(laptop);
        auto found = CaptureDeviceRegistry(CaptureDeviceRegistry::Backend::V4L2).devices();
        // Another program takes the desk camera after the app looked at the machine.
        deskCamera->setBusy(deskBusy);
        return found;
    }
    // The alert log is shared by the whole process. Without the clear, alerts of an earlier test
    // would be counted by the checks that expect exactly one message.
    void SetUp() override {
        CameraTest::SetUp();
        useFakeMachine();
        AlertLog::shared().clear();
    }
    // The order matters: timers stop and preview jobs finish while the view still exists, then the
    // window closes, and the emulation is uninstalled last so that the emulated devices outlast
    // what the base class takes down. The view is null in tests that open the screen with
    // openCamera().
    void TearDown() override {
        testsupport::dismissAllAlerts();
        if (view) {
            view->killSnapShotTimer();
            view->killInterfaceTimer();
            view->photoRoad().waitForPreviewJobs();
        }
        closeWindow();
        PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->deactivate();
        CameraTest::TearDown();
        io->uninstall();
    }

    // The app's camera screen at a resolution of the project (0 low 4:3, 3 720p, 4 1080p).
    void openView(int resolution, bool front = false) {
        // Resolution and camera choice are saved in the project before the screen is pushed, since
        // the tests expect the screen to start with them.
        project->setCapturesHighestResImages(resolution);
        project->setUsesFrontCamera(front);
        project->saveDataChanges();
        view = pushNewCamera<CountingCameraView>();
    }
    int frames() const { return Project::snapshotsCountForProject(project); }
    // Succeeds with n frames or more, so surplus frames pass unnoticed. A test that needs an exact
    // number has to compare frames() afterwards.
    bool waitForFrames(int n) {
        return testsupport::waitUntil([&] { return frames() >= n; }, 20000);
    }
    // Reads the stored original back from disk. A missing or unreadable file gives a null image of
    // size 0x0, which then fails the size and frame number checks.
    static QImage original(Snapshot* snapshot) {
        return QImage(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot));
    }
    // The frame numbers of the stored frames, in their order.
    std::vector<int> storedNumbers() const {
        // The numbers are read out of the stored pictures themselves, so they show which camera
        // exposure ended up in which place of the project. The tests take a number below 1 to mean
        // that the picture is not a whole camera frame.
        std::vector<int> numbers;
        for (Snapshot* s : Model::sharedModel()->getCurrentSnapshotsOrdered())
            numbers.push_back(EmulatedWebcam::frameNumber(original(s)));
        return numbers;
    }
    // Press and release are separate events with the event loop run in between, so the button
    // handles the press before the release arrives.
    void pressShutter() {
        CameraCaptureButtonCircle* shutter = view->shutterButton();
        QTest::mousePress(shutter, Qt::LeftButton, {}, {36, 36});
        settle(0);
        QTest::mouseRelease(shutter, Qt::LeftButton, {}, {36, 36});
    }
    // Has to be called before the timed session is initialized. The start delay is 0 here, and
    // tests that shoot until the camera fails pass a limit of 0, which does not end the shoot
    // after a number of photos.
    void setTimer(double interval, int limit) {
        project->setSnapshotIntervalForTimer(interval);
        project->setDelayIntervalForTimer(0);
        project->setTimerPhotoLimit(limit);
        project->saveDataChanges();
    }
    // Simulated time on in quarter seconds, letting each photo come back before going on.
    void run(double seconds) {
        // The shoot runs on simulated time while the webcam frames take real time. Stepping by
        // 0.25, for example 88 steps for 22 seconds, and waiting after each new request keeps the
        // clock from running ahead of the camera. A failed assertion in here leaves only this
        // helper, not the calling test.
        for (int i = 0; i < int(std::lround(seconds / 0.25)); ++i) {
            const auto before = view->currentTimedPhotoSessionCaptureRequestCount();
            advance(0.25);
            if (view->currentTimedPhotoSessionCaptureRequestCount() != before) {
                ASSERT_TRUE(
                    testsupport::waitUntil([&] { return engine()->photoCaptureQueue().isEmpty(); }, 20000));
                settle(0);
            }
        }
    }
    // Filters by title, so an unrelated alert does not disturb the count. The messages keep the
    // order of the log.
    QStringList alertMessages(const QString& title) const {
        QStringList messages;
        for (const AlertRecord& r : AlertLog::shared().records())
            if (r.title == title)
                messages << r.message;
        return messages;
    }

    // Read once, in makeCameras(), so a fixture has to set it before the base SetUp() runs.
    bool deskBusy = false;
    std::shared_ptr<EmulatedV4L2> io;
    std::shared_ptr<EmulatedWebcam> deskCamera, laptopCamera;
    // Set by openView() and never deleted by the fixture. It stays null when a test uses
    // openCamera() instead.
    CountingCameraView* view = nullptr;
};

// One row of the still test: which camera and project resolution to open, and the size and pixel
// format the webcam must then really be streaming.
struct StillCase {
    const char* name;
    bool front;
    int resolution;
    QSize size;
    EmulatedWebcam::PixelFormat sent;
};

class WebcamStillTest : public WebcamScreenTest, public ::testing::WithParamInterface<StillCase> {};

// The live preview shows the webcam's frames, and a shutter press stores a frame the camera
// exposed after the press, at the resolution the project asks for.
TEST_P(WebcamStillTest, ShutterStoresAFrameFromAfterThePressAtTheResolutionAsked) {
    const StillCase& c = GetParam();
    openView(c.resolution, c.front);
    ASSERT_TRUE(engine()->isRunning());
    ASSERT_TRUE(waitForLiveFrame());
    auto& emulated = c.front ? laptopCamera : deskCamera;
    EXPECT_EQ(currentLens()->localizedName(), c.front ? kLaptop : kDesk);
    EXPECT_EQ(emulated->streamingFormat(), c.sent);
    EXPECT_EQ(emulated->streamingSize(), c.size);
    const QImage live = ImageStreamPreviewLayer::sharedISPL()->latestFrame();
    EXPECT_GE(EmulatedWebcam::frameNumber(live), 1) << "the preview shows the camera's own frames";
    const QString shot =
        testsupport::saveScreenshot(window(), QStringLiteral("webcam-preview-%1").arg(c.name));
    EXPECT_FALSE(shot.isEmpty());

    // The number is taken right before the press and the comparison below is strict, so a frame
    // that was already sent does not count. If the camera had reached 40, a still showing frame 40
    // fails and 41 passes.
    const auto asked = emulated->lastFrameNumber();
    pressShutter();
    ASSERT_TRUE(waitForFrames(1));
    view->photoRoad().waitForPreviewJobs();
    const QImage still = original(Project::getMostRecentSnapshotForProject(project));
    EXPECT_EQ(still.size(), c.size);
    EXPECT_GT(EmulatedWebcam::frameNumber(still), int(asked));
    EXPECT_TRUE(view->errors.empty());
}

// Resolution 4 on the desk camera must end in 1920x1080 MJPEG, and resolution 0 on the laptop
// camera in 640x480 YUYV.
INSTANTIATE_TEST_SUITE_P(
    Formats, WebcamStillTest,
    ::testing::Values(StillCase{"mjpeg-1080p", false, 4, {1920, 1080}, EmulatedWebcam::PixelFormat::MJPEG},
                      StillCase{"yuyv-480p", true, 0, {640, 480}, EmulatedWebcam::PixelFormat::YUYV}),
    [](const auto& info) {
        // Gives Back_1080 and Front_480. The row's own name contains a hyphen, which GoogleTest
        // does not accept in a test name, so it serves only for the screenshot.
        return std::string(info.param.front ? "Front" : "Back") + "_" +
               std::to_string(info.param.size.height());
    });

TEST_F(WebcamScreenTest, TwentyFrameTimedShootStoresTwentyFramesInOrder) {
    openView(3);
    ASSERT_TRUE(waitForLiveFrame());
    setTimer(1, 20);
    view->initializeTimedPhotoSession();
    settle(0);
    // At one photo per second and a limit of 20, 22 seconds go past the end on purpose: a shoot
    // that ignored its limit would have time to take more.
    run(22);
    ASSERT_TRUE(waitForFrames(20));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->isCurrentlyPerformingTimedPhotoShoot(); }));
    // Leaves a surplus photo time to land before the exact count, which waitForFrames() alone
    // would not notice.
    settle(100);
    EXPECT_EQ(frames(), 20);
    const std::vector<int> numbers = storedNumbers();
    ASSERT_EQ(numbers.size(), 20u);
    // Strictly rising numbers show that the order is right and that no camera frame was stored
    // twice. Gaps are allowed, as the camera may send frames between two photos.
    for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_GE(numbers[i], 1) << i;
        if (i > 0) {
            EXPECT_GT(numbers[i], numbers[i - 1]) << i;
        }
    }
    EXPECT_TRUE(view->errors.empty());
}

TEST_F(WebcamScreenTest, UnpluggedMidShootEndsItSaysSoAndKeepsTheFrames) {
    openView(0);
    ASSERT_TRUE(waitForLiveFrame());
    setTimer(1, 0);
    view->initializeTimedPhotoSession();
    settle(0);
    run(5);
    // Photos asked for land a little later on a loaded machine.
    ASSERT_TRUE(waitForFrames(4));
    const int taken = frames();
    deskCamera->unplug();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !alertMessages(QStringLiteral("Camera Unavailable")).isEmpty(); }, 5000));
    // Three more simulated seconds would let a shoot that is still alive ask for photos again, or
    // let a second alert appear. Only then do the ended shoot and the single message mean
    // something.
    run(3);
    EXPECT_FALSE(view->isCurrentlyPerformingTimedPhotoShoot());
    const QStringList shown = alertMessages(QStringLiteral("Camera Unavailable"));
    ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown[0],
              QStringLiteral("%1 (%2) was disconnected.\n\nThe timed shoot has ended. The frames taken so "
                             "far are kept.")
                  .arg(kDesk, deskCamera->path()));
    // More than the earlier count is fine, because a photo asked for before the unplugging may
    // have been stored after the count was taken.
    EXPECT_GE(frames(), taken) << "no stored frame is lost";
    const std::vector<int> numbers = storedNumbers();
    for (int n : numbers)
        EXPECT_GE(n, 1) << "every stored frame is whole";
    // A new look at the machine finds the laptop camera only.
    const auto left = CaptureDeviceRegistry(CaptureDeviceRegistry::Backend::V4L2).devices();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->localizedName(), kLaptop);
}

TEST_F(WebcamScreenTest, AStalledCameraEndsTheShootWithAMessageInsteadOfHanging) {
    openView(0);
    ASSERT_TRUE(waitForLiveFrame());
    setTimer(1, 0);
    view->initializeTimedPhotoSession();
    settle(0);
    run(3);
    const int taken = frames();
    ASSERT_GE(taken, 2);
    deskCamera->stall(60);
    QTest::qWait(200);
    // Simulated seconds pass with the request waiting; the camera gives up on it after a few.
    for (int i = 0; i < 24 && view->isCurrentlyPerformingTimedPhotoShoot(); ++i) {
        // run() would not do here: it waits for the photo queue to empty without moving the clock,
        // and the stuck request is given up only as simulated time passes. The loop allows up to
        // 24 steps of 0.25, that is 6 simulated seconds, and stops early once the shoot ends.
        advance(0.25);
        QTest::qWait(20);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->isCurrentlyPerformingTimedPhotoShoot(); }, 5000));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !alertMessages(QStringLiteral("Camera Unavailable")).isEmpty(); }, 5000));
    const QStringList shown = alertMessages(QStringLiteral("Camera Unavailable"));
    ASSERT_EQ(shown.size(), 1) << AlertLog::shared().titles().join(QLatin1Char('|')).toStdString() << " "
                               << shown.join(QLatin1Char('|')).toStdString();
    // Only the start of the message is compared, with the camera's name and device path filled in.
    // The wording after it is left open.
    EXPECT_TRUE(shown[0].startsWith(
        QStringLiteral("%1 (%2) stopped sending pictures.").arg(kDesk, deskCamera->path())));
    EXPECT_GE(frames(), taken) << "no stored frame is lost";
    // A request that went out as the shoot ended gives up in simulated time too.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        // The clock is moved inside the condition, so each poll adds a quarter second. A plain
        // wait would leave simulated time standing still and the request waiting.
        advance(0.25);
        return engine()->photoCaptureQueue().isEmpty();
    }));
}

TEST_F(WebcamScreenTest, CorruptFramesAreNeverStored) {
    openView(3);
    ASSERT_TRUE(waitForLiveFrame());
    deskCamera->corruptNextFrames(4);
    // Waits until at least one broken frame has really been sent, so that the press falls after
    // the corruption began and not before it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !deskCamera->corruptedFrames().empty(); }));
    pressShutter();
    ASSERT_TRUE(waitForFrames(1));
    // The list is fetched after the photo is stored, so it also holds frames broken between the
    // press and the storing. The empty error list below shows that broken frames are passed over
    // without a session error.
    const auto broken = deskCamera->corruptedFrames();
    const int number = storedNumbers().at(0);
    EXPECT_GE(number, 1);
    EXPECT_EQ(std::count(broken.begin(), broken.end(), std::uint32_t(number)), 0);
    EXPECT_TRUE(view->errors.empty());
}

class BusyWebcamTest : public WebcamScreenTest {
  protected:
    void SetUp() override {
        // Both flags have to be set before the base SetUp(), which creates the cameras and reads
        // the busy flag on the way.
        deskBusy = true;
        expectSessionRunning = false;
        WebcamScreenTest::SetUp();
    }
};

TEST_F(BusyWebcamTest, ABusyCameraIsNamedAndAnotherCameraCanBeUsed) {
    openView(0);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !alertMessages(QStringLiteral("Camera Unavailable")).isEmpty(); }, 5000));
    EXPECT_EQ(
        alertMessages(QStringLiteral("Camera Unavailable")).value(0),
        QStringLiteral("%1 (%2) is in use by another program.\n\nConnect the camera again or choose another "
                       "camera.")
            .arg(kDesk, deskCamera->path()));
    testsupport::dismissAllAlerts();

    // The laptop camera works meanwhile.
    bool switched = false;
    // The switch is asynchronous. The callback says only that it is over, so the running session
    // and the first live frame are waited for separately before the shutter is pressed.
    engine()->setUsesFrontCamera(true, [&] { switched = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return switched; }));
    EXPECT_EQ(currentLens()->localizedName(), kLaptop);
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine()->isRunning(); }));
    ASSERT_TRUE(waitForLiveFrame());
    const auto asked = laptopCamera->lastFrameNumber();
    pressShutter();
    ASSERT_TRUE(waitForFrames(1));
    EXPECT_GT(storedNumbers().at(0), int(asked));
}

// The lock buttons and a tap on the preview, on the camera's own controls.
class WebcamControlsTest : public WebcamScreenTest {
  protected:
    // Tells whether a control was written since the log had the given length, whatever the value.
    // With a mark of 5 and 7 writes logged, the sixth and seventh are searched. The min() keeps
    // the start inside the list if the mark is larger than the log.
    bool wrote(unsigned id, size_t from) const {
        const auto writes = deskCamera->controlWrites();
        return std::any_of(writes.begin() + long(std::min(from, writes.size())), writes.end(),
                           [&](const auto& w) { return w.first == id; });
    }
};

TEST_F(WebcamControlsTest, LocksAndTapsMapToTheCameraControls) {
    TestCameraScreen* camera = openCamera();
    AVCameraControls* controls = camera->controls();

    size_t mark = deskCamera->controlWrites().size();
    controls->toggleExposureLock();
    EXPECT_EQ(deskCamera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_TRUE(wrote(V4L2_CID_EXPOSURE_ABSOLUTE, mark)) << "the exposure is held at what the camera chose";
    // V4L2 counts absolute exposure in units of 100 µs, so 156 is 15.6 ms.
    EXPECT_EQ(deskCamera->control(V4L2_CID_EXPOSURE_ABSOLUTE), 156);
    controls->toggleFocusLock();
    EXPECT_EQ(deskCamera->control(V4L2_CID_FOCUS_AUTO), 0);
    controls->toggleWhiteBalanceLock();
    EXPECT_EQ(deskCamera->control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_TRUE(wrote(V4L2_CID_WHITE_BALANCE_TEMPERATURE, mark));

    // A webcam has no point of interest: a tap moves no control.
    mark = deskCamera->controlWrites().size();
    // The click goes to the native window, so the point is first mapped from the controls to
    // window coordinates. Comparing the length of the write log afterwards catches a write to any
    // control, even one that repeats the old value.
    QTest::mouseClick(camera->window()->windowHandle(), Qt::LeftButton, {},
                      controls->mapTo(controls->window(), QPoint(195, 377)));
    settle(0);
    EXPECT_EQ(deskCamera->controlWrites().size(), mark);

    // The second toggle releases each lock. Automatic exposure on this camera is the
    // aperture-priority entry of the V4L2 menu, not V4L2_EXPOSURE_AUTO.
    controls->toggleExposureLock();
    controls->toggleFocusLock();
    controls->toggleWhiteBalanceLock();
    EXPECT_EQ(deskCamera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    EXPECT_EQ(deskCamera->control(V4L2_CID_FOCUS_AUTO), 1);
    EXPECT_EQ(deskCamera->control(V4L2_CID_AUTO_WHITE_BALANCE), 1);
}

TEST_F(WebcamControlsTest, ARefusedControlLeavesTheLockOffAndEverythingElseAlone) {
    TestCameraScreen* camera = openCamera();
    AVCameraControls* controls = camera->controls();
    // Only the exposure time is refused, while the mode control still accepts writes. The check
    // for aperture priority below therefore shows that a failed lock does not leave the camera in
    // manual mode.
    deskCamera->failControlWrites(V4L2_CID_EXPOSURE_ABSOLUTE, EINVAL);
    const size_t mark = deskCamera->controlWrites().size();
    controls->toggleExposureLock();
    settle(50);
    EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::ContinuousAutoExposure);
    EXPECT_EQ(deskCamera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    EXPECT_FALSE(wrote(V4L2_CID_FOCUS_AUTO, mark));
    EXPECT_FALSE(wrote(V4L2_CID_AUTO_WHITE_BALANCE, mark));
    EXPECT_EQ(deskCamera->control(V4L2_CID_FOCUS_AUTO), 1);
    EXPECT_DOUBLE_EQ(controls->lockExposureButton()->alpha(), 0.4) << "the button does not claim a lock";
    EXPECT_EQ(AlertLog::shared().count(), 0);
    // The other locks still work.
    controls->toggleFocusLock();
    EXPECT_EQ(deskCamera->control(V4L2_CID_FOCUS_AUTO), 0);
}

// Locked settings saved on leaving are put back on the camera on the next visit, read back from
// the camera's own controls.
TEST_F(WebcamControlsTest, SavedSettingsAreWrittenToTheCameraAgainOnTheNextVisit) {
    openCamera();
    auto lens = currentLens();
    ASSERT_TRUE(lens->lockForConfiguration());
    // 1/250 s is 4 ms, or 40 units of 100 µs, which is the value expected on the next visit.
    // Likewise zoom 2.0 is expected as 200, where 100 stands for no zoom.
    ASSERT_TRUE(lens->setExposureModeCustom(1.0 / 250.0, 200));
    ASSERT_TRUE(lens->setFocusModeLocked(0.3f));
    ASSERT_TRUE(lens->setWhiteBalanceModeLocked(lens->deviceWhiteBalanceGains()));
    ASSERT_TRUE(lens->setVideoZoomFactor(2.0));
    lens->unlockForConfiguration();
    leaveCamera();
    Model::sharedModel()->saveAllData();
    EXPECT_EQ(deskCamera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY)
        << "reset on leaving";
    EXPECT_EQ(deskCamera->control(V4L2_CID_ZOOM_ABSOLUTE), 100);

    // The switch is turned on only between the visits, after the first visit has saved its
    // settings and reset the camera. What is found below must therefore have been written again by
    // the second visit.
    project->savedCameraSettings()->setSavedSettingsOn(true);
    project->saveDataChanges();
    openCamera();
    advance(1.6);
    EXPECT_EQ(deskCamera->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(deskCamera->control(V4L2_CID_EXPOSURE_ABSOLUTE), 40);
    EXPECT_EQ(deskCamera->control(V4L2_CID_GAIN), 17);
    EXPECT_EQ(deskCamera->control(V4L2_CID_FOCUS_AUTO), 0);
    EXPECT_EQ(deskCamera->control(V4L2_CID_FOCUS_ABSOLUTE), 175);
    EXPECT_EQ(deskCamera->control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    // The locked white balance was given as colour gains, so the temperature is compared with a
    // tolerance that leaves room for the conversion.
    EXPECT_NEAR(*deskCamera->control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600, 60);
    EXPECT_EQ(deskCamera->control(V4L2_CID_ZOOM_ABSOLUTE), 200);
}

} // namespace
