// Holding the shutter of the app's camera: the real screen over the synthetic lenses, frames read
// back from the store, the simulated clock for the waits and ticks.
#include "CameraTestSupport.h"

#include "capture/camera/AVCamTopControlBar.h"
#include "capture/camera/AVCameraControls2.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/camera/CameraControlButtons.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/CaptureFormat.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

using namespace cameratest;

namespace {

class HoldToBurstTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        useFakeMachine();
        AlertLog::shared().clear();
        project->setPhotoBurstEnabled(true);
        project->setCapturesHighestResImages(0);
        project->saveDataChanges();
        camera = pushNewCamera<AVCameraView2>();
        ASSERT_TRUE(waitForLiveFrame());
        settle();
        controls = camera->cameraControls2();
        // Past the torch set for the project's flash just after appearing.
        advance(1.0);
        settle();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        if (camera) {
            camera->endPhotoBurst();
            camera->photoRoad().waitForPreviewJobs();
        }
        if (auto* wide = lens(QStringLiteral("BuiltInWideAngleCamera")))
            wide->setPhotoDeliveryDelay(0);
        closeWindow();
        CameraTest::TearDown();
    }

    SyntheticCamera* backLens() const { return dynamic_cast<SyntheticCamera*>(currentLens().get()); }
    CameraCaptureButtonCircleModel* shutter() const { return camera->cameraCaptureButtonCircleModel(); }
    int frames() const { return Project::snapshotsCountForProject(project); }
    int burstRequestsInEngine() const {
        int n = 0;
        for (const QVariantMap& info : engine()->photoCaptureQueue())
            n += info.value(CaptureInfo::TYPE_KEY).toInt() == CaptureTriggerBurst;
        return n;
    }
    // Every request made so far has come back and every accepted photo is stored.
    void waitForAnswers() {
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                PhotoRoad::waitForStoredPhotos(50);
                return camera->burstRequestsOutstanding() == 0 && engine()->photoCaptureQueue().isEmpty() &&
                       camera->photoRoad().storesInFlight() == 0;
            },
            30000));
    }
    // Waits for the frame a release takes, then for anything more that would come.
    void waitForFrameAfter(int before) {
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                PhotoRoad::waitForStoredPhotos(50);
                return frames() > before;
            },
            30000));
        advance(1.0);
        waitForAnswers();
    }
    // Moves the clock on in ticks, letting each tick's photos come back before the next.
    void holdFor(double seconds) {
        const int ticks = int(seconds / 0.1 + 0.5);
        for (int i = 0; i < ticks; ++i) {
            advance(0.1);
            waitForAnswers();
        }
    }
    QString toastText() const {
        return camera->toast() && camera->toast()->isVisible() ? camera->toast()->text() : QString();
    }
    void lockExposure(double seconds) {
        // Unlocked first, so the values shown follow the lens.
        devices()->exposureHandler()->setExposureModeForCurrentDevice(2);
        controls->updateCameraControlsUI();
        settle();
        auto lens = currentLens();
        ASSERT_TRUE(lens->lockForConfiguration());
        ASSERT_TRUE(lens->setExposureModeCustom(seconds, lens->activeFormat().minISO));
        lens->unlockForConfiguration();
        // The values shown are the lens's until its exposure shows as locked.
        controls->updateValuesFromCurrentCamera();
        controls->updateCameraControlsUI();
        settle();
        ASSERT_TRUE(controls->manualCameraLockedStatesViewModel().exposure().isLocked);
    }
    // A key sent to the focused control as the window system sends it. A held key repeats as a
    // release and a press with one timestamp, marked as repeats unless the toolkit missed them (the
    // press had not reached it when it looked at the release).
    void sendKey(QEvent::Type type, Qt::Key k, bool autoRepeat, quint64 timestamp) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent event(type, k, Qt::NoModifier, k == Qt::Key_Space ? QStringLiteral(" ") : QString(),
                        autoRepeat);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(target, &event);
    }
    void repeatKey(Qt::Key k, bool marked) {
        ++keyTime;
        sendKey(QEvent::KeyRelease, k, marked, keyTime);
        sendKey(QEvent::KeyPress, k, marked, keyTime);
    }
    void pressKey(Qt::Key k) { sendKey(QEvent::KeyPress, k, false, ++keyTime); }
    // The key let go: the shutter comes up once the release is known not to be a repeat's.
    void releaseKey(Qt::Key k) {
        sendKey(QEvent::KeyRelease, k, false, ++keyTime);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !shutter()->isPressed(); }, 5000));
    }
    // Holds k on the focused control for `seconds` of the clock, repeating every 0.05 s.
    void holdKey(Qt::Key k, double seconds, bool marked) {
        pressKey(k);
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            repeatKey(k, marked);
            advance(0.05);
            waitForAnswers();
        }
        releaseKey(k);
    }
    void useFlash(int setting) {
        project->setFlashSetting(setting);
        project->saveDataChanges();
    }

    AVCameraView2* camera = nullptr;
    AVCameraControls2* controls = nullptr;
    quint64 keyTime = 1000;
};

TEST_F(HoldToBurstTest, AShortPressOrAPressWithoutTheSwitchTakesOneOrdinaryPhotoOnRelease) {
    struct Case {
        const char* name;
        bool burstEnabled;
        double held;
    };
    for (const Case& c : {Case{"released at 0.25 s", true, 0.25}, Case{"switch off, held 1 s", false, 1.0}}) {
        SCOPED_TRACE(c.name);
        project->setPhotoBurstEnabled(c.burstEnabled);
        const int before = frames();
        shutter()->setIsPressed(true);
        for (double t = 0; t < c.held - 1e-9; t += 0.05)
            advance(0.05);
        waitForAnswers();
        EXPECT_FALSE(camera->isPerformingPhotoBurst());
        EXPECT_EQ(frames(), before) << "nothing before the release";
        shutter()->setIsPressed(false);
        waitForFrameAfter(before);
        EXPECT_EQ(frames(), before + 1);
        EXPECT_FALSE(camera->isPerformingPhotoBurst());
    }
    EXPECT_EQ(tracker->count(QStringLiteral("Begin Photo Burst")), 0);
}

TEST_F(HoldToBurstTest, AHeldKeyOnTheShutterIsOnePressOrABurst) {
    camera->shutterButton()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), camera->shutterButton());
    // Bursts off: a held key is one press, its repeats marked or not.
    project->setPhotoBurstEnabled(false);
    struct Case {
        const char* name;
        Qt::Key key;
        bool marked;
    };
    for (const Case& c : {Case{"space", Qt::Key_Space, true}, Case{"return", Qt::Key_Return, true},
                          Case{"space, repeats not marked", Qt::Key_Space, false}}) {
        SCOPED_TRACE(c.name);
        const int before = frames();
        holdKey(c.key, 2.0, c.marked);
        waitForFrameAfter(before);
        EXPECT_EQ(frames(), before + 1) << "one photo, on the release";
        EXPECT_FALSE(shutter()->isPressed());
    }
    EXPECT_EQ(tracker->count(QStringLiteral("Begin Photo Burst")), 0);

    // With bursts on, holding the key runs a burst as holding the mouse does: a frame each tick
    // from 0.3 s, none at the release.
    project->setPhotoBurstEnabled(true);
    const int before = frames();
    pressKey(Qt::Key_Space);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    for (int i = 0; i < 7; ++i) {
        repeatKey(Qt::Key_Space, i % 2 == 0);
        holdFor(0.1);
    }
    releaseKey(Qt::Key_Space);
    EXPECT_FALSE(camera->isPerformingPhotoBurst());
    advance(1.0);
    waitForAnswers();
    EXPECT_EQ(frames() - before, 7) << "one per tick from 0.3 s to 1 s";
    EXPECT_EQ(tracker->count(QStringLiteral("Begin Photo Burst")), 1);
}

TEST_F(HoldToBurstTest, TheShutterKeepsTheFocusAfterAKeyBurstSoTheNextSpaceTakesAPhoto) {
    camera->shutterButton()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), camera->shutterButton());
    pressKey(Qt::Key_Space);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    holdFor(0.3);
    releaseKey(Qt::Key_Space);
    ASSERT_FALSE(camera->isPerformingPhotoBurst());
    advance(1.0);
    waitForAnswers();
    EXPECT_EQ(QApplication::focusWidget(), camera->shutterButton());

    // A tap of Space right after is an ordinary photo.
    const int before = frames();
    pressKey(Qt::Key_Space);
    releaseKey(Qt::Key_Space);
    waitForFrameAfter(before);
    EXPECT_EQ(frames(), before + 1);
    EXPECT_EQ(QApplication::focusWidget(), camera->shutterButton());
}

TEST_F(HoldToBurstTest, AHeldShutterStoresAFrameEachTickAndAtMostEightWaitInTheEngine) {
    // Quick delivery: a frame for every tick while held, none extra at the release.
    shutter()->setIsPressed(true);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    EXPECT_EQ(camera->cameraControls()->leftLabel()->text(), AVCameraView::PHOTO_BURST_MESSAGE);
    holdFor(0.7);
    const auto requests = camera->currentTimedPhotoSessionCaptureRequestCount();
    EXPECT_EQ(requests, 7u) << "one per tick from 0.3 s to 1 s";
    EXPECT_EQ(frames(), int(requests));
    shutter()->setIsPressed(false);
    EXPECT_FALSE(camera->isPerformingPhotoBurst());
    advance(1.0);
    waitForAnswers();
    EXPECT_EQ(frames(), int(requests)) << "no photo at the release, no request after it";
    EXPECT_EQ(tracker->count(QStringLiteral("Begin Photo Burst")), 1);
    EXPECT_EQ(testsupport::sqlite3(storePath, QStringLiteral("SELECT count(*) FROM Snapshot;")).value(0),
              QString::number(requests));

    // Slow delivery: photos come 2 s after their request.
    backLens()->setPhotoDeliveryDelay(2.0);
    const int stored = frames();
    shutter()->setIsPressed(true);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    const QString first = camera->photoBurstTimerUniqueID();
    int most = 0;
    for (int i = 0; i < 12; ++i) {
        advance(0.1);
        settle(10);
        most = std::max(most, burstRequestsInEngine());
        EXPECT_LE(burstRequestsInEngine(), 8);
        EXPECT_LE(camera->burstRequestsOutstanding(), 8u);
    }
    EXPECT_EQ(most, 8) << "the burst waits with eight requests in the engine";
    // Let go, and hold again at once: the first burst's photos arrive during the second.
    shutter()->setIsPressed(false);
    advance(0.05);
    shutter()->setIsPressed(true);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    EXPECT_NE(camera->photoBurstTimerUniqueID(), first);
    // Until 2 s after the second burst's first request nothing of it can have come.
    for (int i = 0; i < 19; ++i) {
        advance(0.1);
        settle(10);
        PhotoRoad::waitForStoredPhotos(50);
        EXPECT_LE(burstRequestsInEngine(), 8);
    }
    EXPECT_EQ(frames(), stored) << "photos of the earlier burst are not stored";
    // The second burst's own photos are stored while it runs.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            advance(0.1);
            PhotoRoad::waitForStoredPhotos(50);
            return frames() > stored;
        },
        30000));
    shutter()->setIsPressed(false);
    PhotoRoad::waitForStoredPhotos();
    const int atRelease = frames();
    for (int i = 0; i < 30; ++i) {
        advance(0.1);
        settle(10);
    }
    PhotoRoad::waitForStoredPhotos();
    EXPECT_EQ(frames(), atRelease) << "photos delivered after the release are not stored";
}

TEST_F(HoldToBurstTest, RawAndSlowShuttersRefuseWithTheirMessagesAndTakeNoPhoto) {
    struct Case {
        const char* name;
        int format;
        double lockedShutter; // 0: not locked
        QStringList messages;
    };
    const QString raw = AVCameraView2::BURST_NOT_SUPPORTED_FOR_RAW_MESSAGE;
    const Case cases[] = {
        {"RAW", CaptureFormatRAW, 0, {raw}},
        {"Apple ProRAW", CaptureFormatAppleProRAW, 0, {raw}},
        {"locked 1/15 s",
         CaptureFormatJPG,
         1.0 / 15,
         {AVCameraView2::SHUTTER_TOO_SLOW_FOR_BURST_MESSAGE, AVCameraView2::SET_SHUTTER_FOR_BURST_MESSAGE}},
        {"locked 1/20 s", CaptureFormatJPG, 1.0 / 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project->setPhotoCaptureFormat(c.format);
        project->saveDataChanges();
        if (c.lockedShutter > 0)
            lockExposure(c.lockedShutter);
        const int before = frames();
        const int begun = tracker->count(QStringLiteral("Begin Photo Burst"));
        shutter()->setIsPressed(true);
        advance(0.3);
        advance(0);
        EXPECT_TRUE(camera->isPerformingPhotoBurst()) << "the press is taken either way";
        if (c.messages.isEmpty()) {
            EXPECT_EQ(tracker->count(QStringLiteral("Begin Photo Burst")), begun + 1);
            holdFor(0.5);
            EXPECT_GT(frames(), before);
        } else {
            EXPECT_TRUE(camera->photoBurstPressRefused());
            EXPECT_EQ(toastText(), c.messages.first());
            advance(1.0);
            EXPECT_EQ(toastText(), c.messages.last()) << "the second message a second later";
            holdFor(0.5);
            EXPECT_EQ(tracker->count(QStringLiteral("Begin Photo Burst")), begun);
        }
        shutter()->setIsPressed(false);
        EXPECT_FALSE(camera->isPerformingPhotoBurst());
        advance(1.0);
        waitForAnswers();
        if (!c.messages.isEmpty()) {
            EXPECT_EQ(frames(), before) << "no frame at all, also not at the release";
        }
        advance(2.0);
    }
}

TEST_F(HoldToBurstTest, EveryEndingStopsTheRequestsAndPutsFlashFocusAndEVBack) {
    ASSERT_TRUE(currentLens()->hasTorch());
    struct Ending {
        const char* name;
        std::function<void()> end;
        bool leaves = false;
    };
    const Ending endings[] = {
        {"release", [&] { shutter()->setIsPressed(false); }},
        {"timer sheet", [&] { camera->presentTimerActionSheet(); }},
        {"overlay button", [&] { camera->requestTargetOverlayView(); }},
        {"Choose Mode", [&] { camera->activateSoundTriggerMode(); }},
        {"thumbnail tap", [&] { camera->handleTapOnLastImageThumbnail(); }},
        {"leaving the screen", [&] { leaveCamera(); }, true},
    };
    auto& locks = controls->manualCameraLockedStatesViewModel();
    auto& values = controls->manualCameraSettingsValuesModel();
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        useFlash(1);
        ASSERT_TRUE(devices()->focusHandler()->setFocusModeForCurrentDevice(2));
        // The user's EV, locked at +0.7.
        controls->setExposureTargetBias(0.7f);
        values.setEv(0.7f);
        locks.setLocked(LockGroup::ev, true);
        controls->updateCameraControlsUI();
        settle();
        ASSERT_TRUE(locks.ev().isLocked);
        const bool lensButtonHidden = controls->cycleThroughMultipleCamerasButton()->isHidden();

        shutter()->setIsPressed(true);
        advance(0.3);
        ASSERT_TRUE(camera->isPerformingPhotoBurst());
        holdFor(0.3);
        // Held: torch for the flash, flash off in the store, focus and exposure held.
        EXPECT_EQ(currentLens()->torchMode(), TorchMode::On);
        EXPECT_EQ(storedProjectValue(QStringLiteral("flashSetting")), QStringLiteral("0"));
        EXPECT_EQ(currentLens()->focusMode(), FocusMode::Locked);
        EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::Custom);
        EXPECT_TRUE(controls->cycleThroughMultipleCamerasButton()->isHidden());
        // What does nothing while it runs: flash cycling, swapping, the top bar's menus.
        controls->cycleThroughFlashOptions(controls->flashButton());
        controls->swapCamera(controls->swapButton());
        controls->topControlBar()->showMenuButtonTapped(controls->topControlBar()->captureFormatButton());
        settle();
        EXPECT_EQ(project->flashSetting(), 0);
        EXPECT_FALSE(devices()->currentlySwitchingBetweenHardwareCameras());
        EXPECT_EQ(controls->topControlBar()->menu(), nullptr);

        e.end();
        settle();
        EXPECT_FALSE(camera->isPerformingPhotoBurst());
        EXPECT_FALSE(camera->photoBurstSavedStates().has_value());
        const auto requests = camera->currentTimedPhotoSessionCaptureRequestCount();
        advance(0.5);
        EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), requests) << "no request after it";
        EXPECT_EQ(storedProjectValue(QStringLiteral("flashSetting")), QStringLiteral("1"));
        EXPECT_EQ(currentLens()->torchMode(), TorchMode::Off);
        EXPECT_EQ(currentLens()->focusMode(), FocusMode::ContinuousAutoFocus);
        EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::ContinuousAutoExposure);
        EXPECT_TRUE(locks.ev().isLocked);
        EXPECT_FLOAT_EQ(values.ev(), 0.7f);
        EXPECT_EQ(controls->cycleThroughMultipleCamerasButton()->isHidden(), lensButtonHidden);
        if (e.leaves) {
            // The camera settings saved on the way out hold no lock of the burst's.
            const QVariantMap saved = storedSavedSettings();
            EXPECT_EQ(saved.value(QStringLiteral("exposureDuration")), QStringLiteral("-1.0"));
            EXPECT_EQ(saved.value(QStringLiteral("focus")), QStringLiteral("-1.0"));
        } else {
            EXPECT_NEAR(currentLens()->exposureTargetBias(), 0.7f, 1e-4);
        }

        // Back to the camera for the next ending.
        testsupport::dismissAllAlerts();
        if (camera->presentedViewController())
            camera->dismissViewController(false);
        if (camera->targetAdjustmentViewOn())
            camera->setTargetAdjustmentViewOn(false);
        if (navigation()->visibleViewController() != camera) {
            pushCamera(camera);
            ASSERT_TRUE(waitForLiveFrame());
        }
        settle();
        waitForAnswers();
        advance(1.0);
    }
}

TEST_F(HoldToBurstTest, LocksTheUserHadStayAndTheFlashSettingAutoComesBack) {
    // Focus and a 1/30 s exposure locked before: both stay as they were.
    useFlash(2);
    ASSERT_TRUE(devices()->focusHandler()->setFocusModeForCurrentDevice(0));
    lockExposure(1.0 / 30);
    const double duration = currentLens()->exposureDuration();
    shutter()->setIsPressed(true);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    EXPECT_EQ(storedProjectValue(QStringLiteral("flashSetting")), QStringLiteral("0"));
    EXPECT_EQ(currentLens()->torchMode(), TorchMode::Off) << "auto flash does not light the torch";
    holdFor(0.3);
    shutter()->setIsPressed(false);
    settle();
    EXPECT_EQ(currentLens()->focusMode(), FocusMode::Locked);
    EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::Custom);
    EXPECT_DOUBLE_EQ(currentLens()->exposureDuration(), duration);
    EXPECT_TRUE(controls->manualCameraLockedStatesViewModel().focus().isLocked);
    EXPECT_EQ(storedProjectValue(QStringLiteral("flashSetting")), QStringLiteral("2"));

    // The torch as the flash setting: lit before, during and after.
    useFlash(3);
    camera->setFlashTorchModeForCurrentCamera(3);
    shutter()->setIsPressed(true);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    EXPECT_EQ(currentLens()->torchMode(), TorchMode::On);
    shutter()->setIsPressed(false);
    settle();
    EXPECT_EQ(currentLens()->torchMode(), TorchMode::On);
    EXPECT_EQ(storedProjectValue(QStringLiteral("flashSetting")), QStringLiteral("3"));
}

TEST_F(HoldToBurstTest, RefusedAndFailedRequestsNeverStallABurstAndTheDiskAndBatteryGuardsEndIt) {
    // Camera errors counted on screen rather than alerted.
    Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    ASSERT_NE(defaults, nullptr);
    defaults->setSuppressCameraErrors(true);
    defaults->saveDataChanges();
    useFlash(1);

    shutter()->setIsPressed(true);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    holdFor(0.3);
    // The preview hidden for a second: the engine is not asked meanwhile.
    camera->imageStreamLayer()->hide();
    const auto beforeHidden = camera->currentTimedPhotoSessionCaptureRequestCount();
    holdFor(1.0);
    EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), beforeHidden);
    camera->imageStreamLayer()->show();
    holdFor(0.3);
    EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), beforeHidden + 3)
        << "the requests go on once the preview is back";

    // Three captures fail; the ticks after them ask again.
    backLens()->injectErrorsForNextPhotos(
        3, CaptureDeviceError::make(CaptureDeviceError::EncodingFailed, QStringLiteral("no data")));
    const int storedBefore = frames();
    holdFor(1.2);
    EXPECT_EQ(camera->cameraErrorsLogged(), 3);
    EXPECT_TRUE(camera->isPerformingPhotoBurst());
    EXPECT_EQ(frames(), storedBefore + 9) << "twelve ticks, three failed";

    // The room left runs out a few photos into a new burst: one alert, the burst ends and the
    // camera is put back.
    shutter()->setIsPressed(false);
    advance(1.0);
    waitForAnswers();
    // Every frame so far came from this burst, whose room estimate grew by each one.
    const double perPhoto = camera->photoRoad().accumulatedBytesFromTimedPhotoSession() / double(frames());
    ASSERT_GT(perPhoto, 0);
    machine->freeBytes = std::uint64_t(106 * perPhoto);
    testsupport::dismissAllAlerts();
    AlertLog::shared().clear();
    shutter()->setIsPressed(true);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    for (int i = 0; i < 300 && camera->isPerformingPhotoBurst(); ++i) {
        advance(0.1);
        waitForAnswers();
    }
    EXPECT_FALSE(camera->isPerformingPhotoBurst());
    EXPECT_GT(camera->currentTimedPhotoSessionCaptureRequestCount(), 3u) << "it ended mid-burst";
    advance(0.5);
    settle();
    EXPECT_EQ(AlertLog::shared().count(), 1);
    EXPECT_EQ(storedProjectValue(QStringLiteral("flashSetting")), QStringLiteral("1"));
    EXPECT_EQ(currentLens()->torchMode(), TorchMode::Off);
    const int atEnd = frames();
    shutter()->setIsPressed(false);
    advance(1.0);
    PhotoRoad::waitForStoredPhotos();
    settle();
    EXPECT_EQ(AlertLog::shared().count(), 1);
    EXPECT_EQ(frames(), atEnd) << "the release after it takes no photo";

    // The battery runs low mid-burst: the same.
    machine->freeBytes = std::uint64_t(1) << 40;
    testsupport::dismissAllAlerts();
    AlertLog::shared().clear();
    shutter()->setIsPressed(true);
    advance(0.3);
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    holdFor(0.3);
    machine->reading = {0.02f, PowerSupply::State::Unplugged};
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    holdFor(0.2);
    EXPECT_FALSE(camera->isPerformingPhotoBurst());
    const auto requests = camera->currentTimedPhotoSessionCaptureRequestCount();
    advance(1.0);
    settle();
    EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), requests);
    EXPECT_EQ(AlertLog::shared().count(), 1);
    EXPECT_EQ(storedProjectValue(QStringLiteral("flashSetting")), QStringLiteral("1"));
    EXPECT_EQ(currentLens()->torchMode(), TorchMode::Off);
    shutter()->setIsPressed(false);
}

// Quitting the real app (SIGTERM) while its camera bursts with the flash on: the store keeps the
// user's flash setting, not the burst's "off".
TEST(BurstQuit, SigtermMidBurstKeepsTheUsersFlashSetting) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/framedesk-burst-quit-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FRAMEDESK_CAMERA"), QStringLiteral("synthetic"));
    QProcess app;
    app.setProcessEnvironment(env);
    ASSERT_EQ(testsupport::startAppAndReadFirstLine(app, QStringLiteral(BURST_QUIT_CHILD), {}, home.path()),
              QByteArray("bursting"))
        << app.readAllStandardError().constData();
    const QString store = home.path() + QStringLiteral("/Documents/FrameDesk1.sqlite");
    const QString flash = QStringLiteral("SELECT flashSetting FROM Project WHERE name = 'Burst';");
    EXPECT_EQ(testsupport::sqlite3(store, flash), QStringList{QStringLiteral("0")}) << "the burst's own";

    app.terminate(); // SIGTERM
    // Quitting runs the whole way out (background, saves, the camera stopped); loaded, that is slow.
    const bool ended = app.waitForFinished(120000);
    if (!ended) {
        app.kill();
        app.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().constData();
    EXPECT_EQ(testsupport::sqlite3(store, flash), QStringList{QStringLiteral("1")});
    EXPECT_GT(testsupport::sqlite3(store, QStringLiteral("SELECT count(*) FROM Snapshot;")).value(0).toInt(),
              0);
}

} // namespace
