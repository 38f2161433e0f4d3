// Camera positions, lenses, input switches and the per-setting handlers.

#include "EngineTestSupport.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CustomCaptureSession.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <cmath>

using H = CaptureDeviceCaptureResolutionHandler;

namespace {

// Counts "evtCCDCameraDeviceChanged" and what was true when it came.
struct ChangeWatcher {
    // The observer is limited to notifications sent by these devices and captures this, so a
    // watcher must stay where it was built. The two flags are sticky: one notification off the
    // main thread, or one during a switch, decides them for good. The preset is overwritten each
    // time and shows the latest notification.
    explicit ChangeWatcher(CameraCaptureDevices* devices) : devices(devices) {
        token = NotificationCenter::defaultCenter().addObserver(
            CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED, devices, [this](const Notification&) {
                ++count;
                onMainThread = onMainThread && Dispatch::isMainThread();
                switchingWhenPosted =
                    switchingWhenPosted || this->devices->currentlySwitchingBetweenHardwareCameras();
                presetWhenPosted = this->devices->resolutionHandler()->currentPresetAssociatedIntValue();
            });
    }
    // Without the removal, a later notification would call into a watcher that no longer exists.
    ~ChangeWatcher() { NotificationCenter::defaultCenter().removeObserver(token); }
    CameraCaptureDevices* devices;
    ObserverToken token;
    int count = 0;
    bool onMainThread = true;
    bool switchingWhenPosted = false;
    // Stays -1 until a first notification has come.
    int presetWhenPosted = -1;
};

// Builds a lens without a 4K preset and gives every format the same zoom limit. The magnification
// is relative to the wide lens at 1.0, and the zoom labels are derived from it.
std::shared_ptr<SyntheticCamera> lens(CaptureDevicePosition position, CaptureDeviceType type,
                                      double magnification, double maxZoom = 10.0) {
    auto d = syntheticLensDescription(position, type,
                                      {CaptureSessionPreset::Photo, CaptureSessionPreset::Low640x480,
                                       CaptureSessionPreset::HD1280x720, CaptureSessionPreset::HD1920x1080});
    d.magnification = magnification;
    for (auto& format : d.formats)
        format.videoMaxZoomFactor = maxZoom;
    return makeSyntheticLens(d);
}

// Drains the devices' queue and the main queue so a switch and its notification are over.
void settle(CameraCaptureDevices* devices) {
    devices->runConfiguration([] {});
    // The queue is drained first because the notification of a finished switch reaches the main
    // thread only afterwards. The other way round it could still be pending when the test counts.
    QCoreApplication::processEvents();
}

} // namespace

// ---- lenses and labels

TEST_F(EngineTest, ZoomLabelsOfTheSyntheticPhone) {
    auto* devices = engine()->captureDevices();
    EXPECT_EQ(devices->getNumberOfCamerasOnDevice(), 2);
    EXPECT_EQ(devices->backCameraCollection()->getNumberOfDevices(), 3);
    EXPECT_EQ(devices->frontCameraCollection()->getNumberOfDevices(), 1);
    // Before any position is chosen the current lens is the back default, without input.
    EXPECT_EQ(devices->getCameraPosition(), 0);
    EXPECT_EQ(devices->currentCamera()->uniqueID(), QStringLiteral("synthetic:back-wide"));
    EXPECT_EQ(engine()->captureSession()->input(), nullptr);

    attachPosition(CameraCaptureDevices::PositionBack);
    QStringList labels;
    // The label is read before each cycle, so the list starts with the wide lens. Counting from
    // the 0.5x lens, factor 2 gives 0.5 · 2 = 1 and factor 4 gives 0.5 · 4 = 2.
    for (int i = 0; i < 3; ++i) {
        labels << devices->getDisplayLabelForCurrentLens();
        devices->cycleMultiLens();
        settle(devices);
    }
    // Switch-over factors 2 and 4 from the 0.5x, 1x and 2x lenses.
    EXPECT_EQ(labels, QStringList({"1×", "2×", "0.5×"}));
    attachPosition(CameraCaptureDevices::PositionFront);
    EXPECT_EQ(devices->getDisplayLabelForCurrentLens(), QStringLiteral("1×"));
    EXPECT_EQ(devices->getNumberOfLensesForCurrentCamera(), 1);
}

TEST_F(EngineTest, SwitchOverFactorsTwoAndSixLabelTheTelephotoThree) {
    // The widest lens is the base of the factors: 1.0 / 0.5 = 2 and 3.0 / 0.5 = 6, which
    // multiplied by 0.5 give the labels 1 and 3 again. The lenses are passed in an order that is
    // not sorted by magnification.
    useDevices({lens(CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, 1.0),
                lens(CaptureDevicePosition::Back, CaptureDeviceType::Telephoto, 3.0),
                lens(CaptureDevicePosition::Back, CaptureDeviceType::UltraWide, 0.5)});
    auto* back = engine()->captureDevices()->backCameraCollection();
    const QVariantMap labels = back->zoomFactorDisplayForDeviceTypes();
    EXPECT_EQ(labels.value(captureDeviceTypeName(CaptureDeviceType::UltraWide)).toString(),
              QStringLiteral("0.5"));
    EXPECT_EQ(labels.value(captureDeviceTypeName(CaptureDeviceType::WideAngle)).toDouble(), 1.0);
    EXPECT_EQ(labels.value(captureDeviceTypeName(CaptureDeviceType::Telephoto)).toDouble(), 3.0);
    // Lenses on the same side count as one camera. The synthetic phone above gives 2 because it
    // also has a front side.
    EXPECT_EQ(engine()->captureDevices()->getNumberOfCamerasOnDevice(), 1);
}

TEST_F(EngineTest, CycleMultiLensGoesWideTeleUltraWideAndNotifiesEachSwitch) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    ChangeWatcher watcher(devices);
    // The starting lens is noted first, so three switches give four entries and the last must
    // equal the first: the cycle closes.
    QStringList order{devices->currentCamera()->uniqueID()};
    for (int i = 0; i < 3; ++i) {
        devices->cycleMultiLens();
        settle(devices);
        // After each switch the session's input and the current camera must be the same device. If
        // they drifted apart, settings would go to a lens that is not delivering the pictures.
        EXPECT_EQ(engine()->captureSession()->input(), devices->currentCamera());
        order << devices->currentCamera()->uniqueID();
    }
    EXPECT_EQ(order, QStringList({"synthetic:back-wide", "synthetic:back-telephoto",
                                  "synthetic:back-ultrawide", "synthetic:back-wide"}));
    EXPECT_EQ(watcher.count, 3);
    EXPECT_TRUE(watcher.onMainThread);
}

TEST_F(EngineTest, PositionChoicesAndNotifications) {
    // The position named first is attached before watching begins, asked is the request under
    // test, and the last two fields are the position and the number of notifications expected from
    // it. In these rows 1 is the back and 2 the front.
    struct Case {
        const char* name;
        bool frontCamera;
        int first;
        int asked;
        int position;
        int notifications;
    };
    const Case cases[] = {
        {"front then back", true, 2, 1, 1, 1},
        {"same position again", true, 2, 2, 2, 0},
        {"front on a back-only phone", false, 1, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row a fresh engine. GoogleTest has already run SetUp() and will run
        // TearDown() after the body, so calling them in this order keeps the pairs matched.
        TearDown();
        SetUp();
        if (!c.frontCamera)
            useDevices({lens(CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, 1.0)});
        auto* devices = engine()->captureDevices();
        attachPosition(c.first);
        // Created after the first position is in place, so that change is not counted. It goes out
        // of scope at the end of the round, before the next TearDown().
        ChangeWatcher watcher(devices);
        bool completedOnMain = false;
        // The completion has to run in every row, also when the request changes nothing. It must
        // come on the main thread, since otherwise the flag stays false and the wait fails.
        devices->setCameraPosition(c.asked, [&] { completedOnMain = Dispatch::isMainThread(); });
        ASSERT_TRUE(testsupport::waitUntil([&] { return completedOnMain; }));
        settle(devices);
        EXPECT_EQ(devices->getCameraPosition(), c.position);
        EXPECT_EQ(engine()->captureSession()->input(), devices->currentCamera());
        EXPECT_EQ(watcher.count, c.notifications);
    }
}

TEST_F(EngineTest, EndingTheSessionBringsTheWideLensBackWithoutNotification) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    // Moves away from the wide lens first, as the return to it would otherwise have nothing to
    // change. The watcher starts after this switch, so its count covers the silent return alone.
    devices->cycleMultiLens();
    settle(devices);
    ASSERT_EQ(devices->currentCamera()->deviceType(), CaptureDeviceType::Telephoto);
    ChangeWatcher watcher(devices);
    engine()->setCameraLensBackToDefaultOnMultiLensDevice();
    settle(devices);
    EXPECT_EQ(engine()->captureSession()->input()->deviceType(), CaptureDeviceType::WideAngle);
    EXPECT_EQ(watcher.count, 0);
}

TEST_F(EngineTest, SetCurrentCameraToDeviceType) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    ChangeWatcher watcher(devices);
    // Asking for the lens already in use succeeds but is no change, so no notification follows.
    // The ultra-wide lens below is a real change and brings exactly one.
    EXPECT_TRUE(devices->setCurrentCameraToDeviceType(captureDeviceTypeName(CaptureDeviceType::WideAngle)));
    settle(devices);
    EXPECT_EQ(watcher.count, 0);
    EXPECT_TRUE(devices->setCurrentCameraToDeviceType(captureDeviceTypeName(CaptureDeviceType::UltraWide)));
    settle(devices);
    EXPECT_EQ(watcher.count, 1);
    EXPECT_EQ(engine()->captureSession()->input()->deviceType(), CaptureDeviceType::UltraWide);
    attachPosition(CameraCaptureDevices::PositionFront);
    // The answer is false because the synthetic phone's front has a single lens, a wide one, and
    // so no telephoto to switch to.
    EXPECT_FALSE(devices->setCurrentCameraToDeviceType(captureDeviceTypeName(CaptureDeviceType::Telephoto)));
}

TEST_F(EngineTest, AFailedInputChangeLeavesNoCurrentDeviceAndIsRetried) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    startRunning();
    SyntheticCamera* front = syntheticLens(QStringLiteral("synthetic:front-wide"));
    // A disconnected lens makes the input change fail. By then the back lens has been given up as
    // well, so the session is left without any input instead of quietly showing the old camera.
    front->setConnected(false);
    ChangeWatcher watcher(devices);
    attachPosition(CameraCaptureDevices::PositionFront);
    settle(devices);
    // The screens hear of the change (and their completion runs) even though it failed.
    EXPECT_EQ(watcher.count, 1);
    EXPECT_EQ(engine()->captureSession()->input(), nullptr);
    EXPECT_EQ(devices->lastActualCaptureDeviceAddedToInput(), nullptr);
    EXPECT_FALSE(devices->currentlySwitchingBetweenHardwareCameras());

    // A photo asked for meanwhile fails in plain words instead of hanging.
    engine()->captureStillImageWithInfo(captureInfo(0, QStringLiteral("no camera")));
    ASSERT_TRUE(target.waitForResults(1));
    // The error carries the info of the request back, so the caller can tell which photo failed.
    ASSERT_EQ(target.errors.size(), 1u);
    EXPECT_EQ(target.errors[0].info->value(QStringLiteral("timerId")).toString(),
              QStringLiteral("no camera"));

    front->setConnected(true);
    // Asking for a position already in place does nothing, as the position cases above show. Here
    // no device was attached the last time, so the same request is tried again, and the lens runs
    // without another startSession().
    attachPosition(CameraCaptureDevices::PositionFront);
    settle(devices);
    EXPECT_EQ(watcher.count, 2);
    EXPECT_EQ(engine()->captureSession()->input().get(), front);
    EXPECT_EQ(devices->lastActualCaptureDeviceAddedToInput().get(), front);
    EXPECT_TRUE(front->isRunning());
}

TEST_F(EngineTest, SwitchFrom4KToAFrontLensWithout4KEndsOn1080p) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    // The back lens accepts 4K and the front lens does not, so the switch has to lower the preset
    // along with changing the input.
    setPreset(H::Preset4K);
    ChangeWatcher watcher(devices);
    attachPosition(CameraCaptureDevices::PositionFront);
    settle(devices);
    // One notification covers both the new lens and the new preset. It has to come after the
    // switch is over and the preset has settled, because a screen that reads the resolution in its
    // handler would otherwise show the old one.
    EXPECT_EQ(watcher.count, 1);
    EXPECT_FALSE(watcher.switchingWhenPosted);
    EXPECT_EQ(watcher.presetWhenPosted, H::Preset1080p);
    EXPECT_EQ(devices->resolutionHandler()->descriptionForCurrentPreset(), QStringLiteral("1080p 16:9"));
    EXPECT_EQ(engine()->captureSession()->sessionPreset(), CaptureSessionPreset::HD1920x1080);
}

TEST_F(EngineTest, StartSessionWaitsForAnOpenConfiguration) {
    attachPosition(CameraCaptureDevices::PositionBack);
    CustomCaptureSession* session = engine()->captureSession();
    // While this configuration is open the session must not start. The request is not lost,
    // though: it is tried again as the simulated clock moves, so after the commit another 0.5
    // seconds are enough without a second startSession().
    session->beginConfiguration();
    engine()->startSession();
    clock->advance(0.5);
    clock->advance(0.5);
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine()->isRunning());
    session->commitConfiguration();
    clock->advance(0.5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine()->isRunning(); }));
    engine()->startSession(); // running already: nothing
    EXPECT_TRUE(engine()->isRunning());
    EXPECT_TRUE(testsupport::waitUntil([&] { return engine()->bufferFrame().has_value(); }));
}

TEST_F(EngineTest, StoppingResetsTheLensToAutomatic) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    startRunning();
    // Zoom, exposure bias and focus lock are all moved off their defaults, so that the checks
    // after the stop prove a reset. Focus mode 0 is the locked one.
    devices->zoomHandler()->setZoom(3);
    devices->targetBiasHandler()->setExposureTargetBias(2);
    devices->focusHandler()->setFocusModeForCurrentDevice(0);
    engine()->stopSession();
    auto lensNow = devices->currentCamera();
    EXPECT_FALSE(engine()->isRunning());
    EXPECT_DOUBLE_EQ(lensNow->videoZoomFactor(), 1.0);
    EXPECT_FLOAT_EQ(lensNow->exposureTargetBias(), 0.0f);
    EXPECT_EQ(lensNow->focusMode(), FocusMode::ContinuousAutoFocus);
    // (0.5, 0.5) is the centre of the picture, the neutral point of interest.
    EXPECT_EQ(lensNow->focusPointOfInterest(), QPointF(0.5, 0.5));
}

// ---- handlers

TEST_F(EngineTest, ZoomHandlerRules) {
    // The three limits cover the rules for the largest zoom: 300.7 is capped at 150, 12.9 is cut
    // to the whole number 12, and 1.0 means that the lens cannot zoom at all.
    useDevices({lens(CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, 1.0, 300.7),
                lens(CaptureDevicePosition::Back, CaptureDeviceType::Telephoto, 2.0, 1.0),
                lens(CaptureDevicePosition::Front, CaptureDeviceType::WideAngle, 1.0, 12.9)});
    auto* devices = engine()->captureDevices();
    auto* zoom = devices->zoomHandler();
    attachPosition(CameraCaptureDevices::PositionBack);
    EXPECT_DOUBLE_EQ(zoom->getCurrentMaxZoom(), 150.0);
    // A value outside the range is clamped and still counts as a success: 0.5 becomes 1.0 and 200
    // becomes 150. NaN cannot be clamped, so it is refused and the zoom stays at 2.0.
    EXPECT_TRUE(zoom->setZoom(0.5));
    EXPECT_DOUBLE_EQ(zoom->getCurrentZoomValue(), 1.0);
    EXPECT_TRUE(zoom->setZoom(200));
    EXPECT_DOUBLE_EQ(zoom->getCurrentZoomValue(), 150.0);
    EXPECT_TRUE(zoom->setZoom(2));
    EXPECT_EQ(zoom->currentZoomUserDisplayString(), QStringLiteral("2.0x"));
    EXPECT_FALSE(zoom->setZoom(std::nan("")));
    EXPECT_DOUBLE_EQ(zoom->getCurrentZoomValue(), 2.0);

    devices->cycleMultiLens(); // the telephoto lens does not zoom
    settle(devices);
    EXPECT_FALSE(zoom->setZoom(2));
    EXPECT_DOUBLE_EQ(zoom->getCurrentZoomValue(), 1.0);

    attachPosition(CameraCaptureDevices::PositionFront);
    EXPECT_DOUBLE_EQ(zoom->getCurrentMaxZoom(), 12.0);
    EXPECT_TRUE(zoom->setZoom(200));
    EXPECT_DOUBLE_EQ(zoom->getCurrentZoomValue(), 12.0);
    EXPECT_DOUBLE_EQ(zoom->getCurrentMinZoom(), 1.0);
}

TEST_F(EngineTest, ExposureBiasIsClampedAndLeavesCustomExposure) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    auto* bias = devices->targetBiasHandler();
    auto* exposure = devices->exposureHandler();
    EXPECT_TRUE(bias->currentDeviceSupportsTargetBiasPseudoLock());
    // Pairs of the bias asked for and the one expected. The synthetic lens ranges from -8 to 8, so
    // 5 passes unchanged while 9 and -9 stop at the ends.
    for (auto [asked, set] : {std::pair{5.0f, 5.0f}, std::pair{9.0f, 8.0f}, std::pair{-9.0f, -8.0f}}) {
        bias->setExposureTargetBias(asked);
        EXPECT_FLOAT_EQ(bias->getCurrentExposureBias(), set) << asked;
    }
    ASSERT_TRUE(exposure->customLockExposure());
    EXPECT_TRUE(exposure->currentDeviceExposureIsLocked());
    // Setting a bias needs automatic exposure, so it ends the custom lock and returns the lens to
    // mode 2, continuous automatic exposure.
    bias->setExposureTargetBias(1);
    EXPECT_EQ(exposure->currentExposureMode(), 2);
    EXPECT_FALSE(exposure->currentDeviceExposureIsLocked());
}

TEST_F(EngineTest, HandlersOnALensWithoutCustomExposureOrBiasRange) {
    auto d = syntheticLensDescription(CaptureDevicePosition::Back, CaptureDeviceType::WideAngle,
                                      {CaptureSessionPreset::Photo, CaptureSessionPreset::Low640x480});
    // Each setting keeps only its continuous mode, and equal bias limits leave no range to adjust.
    // The handlers must then report no lock support and refuse mode 0, while mode 2 still works.
    d.exposureModes = {ExposureMode::ContinuousAutoExposure};
    d.focusModes = {FocusMode::ContinuousAutoFocus};
    d.whiteBalanceModes = {WhiteBalanceMode::ContinuousAutoWhiteBalance};
    d.minExposureTargetBias = d.maxExposureTargetBias = 0;
    d.hasTorch = false;
    useDevices({makeSyntheticLens(d)});
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    EXPECT_FALSE(devices->targetBiasHandler()->currentDeviceSupportsTargetBiasPseudoLock());
    EXPECT_FALSE(devices->exposureHandler()->currentDeviceSupportsExposureLock());
    EXPECT_FALSE(devices->exposureHandler()->customLockExposure());
    EXPECT_EQ(devices->exposureHandler()->currentExposureMode(), 2);
    EXPECT_FALSE(devices->focusHandler()->currentDeviceSupportsFocusLock());
    EXPECT_FALSE(devices->focusHandler()->setFocusModeForCurrentDevice(0));
    EXPECT_FALSE(devices->whiteBalanceHandler()->currentDeviceSupportsWhiteBalanceLock());
    EXPECT_FALSE(devices->whiteBalanceHandler()->setWhiteBalanceModeForCurrentDevice(0));
    EXPECT_TRUE(devices->whiteBalanceHandler()->setWhiteBalanceIsSupportedForMode(2));
    EXPECT_FALSE(devices->flashHandler()->hasTorch());
    // The call takes no lens and goes by the current one. Without a torch, the wish for 3 falls
    // back to 0.
    EXPECT_EQ(CaptureSessionManager::getSafeFlashValueForValue(3), 0);
}

TEST_F(EngineTest, LocksAndPointsOfInterest) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    auto lensNow = devices->currentCamera();
    EXPECT_TRUE(devices->focusHandler()->setFocusModeForCurrentDevice(0));
    EXPECT_TRUE(devices->focusHandler()->currentDeviceFocusIsLocked());
    // Focusing at a point needs a working autofocus, so the tap also releases the focus lock taken
    // just before.
    devices->focusHandler()->focusAtPoint({0.2, 0.7});
    EXPECT_EQ(lensNow->focusPointOfInterest(), QPointF(0.2, 0.7));
    EXPECT_FALSE(devices->focusHandler()->currentDeviceFocusIsLocked());
    EXPECT_TRUE(devices->whiteBalanceHandler()->setWhiteBalanceModeForCurrentDevice(0));
    EXPECT_TRUE(devices->whiteBalanceHandler()->currentDeviceWhiteBalanceIsLocked());
    devices->exposureHandler()->exposureAtPoint({0.9, 0.1});
    EXPECT_EQ(lensNow->exposurePointOfInterest(), QPointF(0.9, 0.1));
    // The front lens has no focus point of interest: the tap changes nothing there.
    attachPosition(CameraCaptureDevices::PositionFront);
    devices->focusHandler()->focusAtPoint({0.2, 0.2});
    EXPECT_EQ(devices->currentCamera()->focusPointOfInterest(), QPointF(0.5, 0.5));
}

TEST_F(EngineTest, TorchOnTwiceTakesTheLockOnce) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    auto* flash = devices->flashHandler();
    ASSERT_TRUE(flash->hasTorch());
    EXPECT_TRUE(flash->currentDeviceHasFlash());
    flash->turnOnTorch();
    EXPECT_EQ(devices->currentCamera()->torchMode(), TorchMode::On);
    // The next lock fails; a second "on" must not even try.
    SyntheticCamera* wide = syntheticLens(QStringLiteral("synthetic:back-wide"));
    // The injected failure hits one lock attempt only and so works as a probe. If the second
    // turnOnTorch() tried to lock, it would use the failure up.
    wide->injectLockFailure(Error(QStringLiteral("test"), 1, QStringLiteral("busy")));
    flash->turnOnTorch();
    // This lock fails, which shows that the failure was still waiting and the torch call never
    // tried. The next attempt succeeds and is unlocked again, so that turnOffTorch() can take the
    // lock itself.
    EXPECT_FALSE(wide->lockForConfiguration());
    EXPECT_TRUE(wide->lockForConfiguration());
    wide->unlockForConfiguration();
    flash->turnOffTorch();
    EXPECT_EQ(devices->currentCamera()->torchMode(), TorchMode::Off);
}

TEST_F(EngineTest, ALockThatCannotBeTakenLeavesTheLensAsItWas) {
    auto* devices = engine()->captureDevices();
    attachPosition(CameraCaptureDevices::PositionBack);
    syntheticLens(QStringLiteral("synthetic:back-wide"))
        ->injectLockFailure(Error(QStringLiteral("test"), 1, QStringLiteral("busy")));
    // The answer says what the lens supports, not whether the lock was obtained.
    EXPECT_TRUE(devices->zoomHandler()->setZoom(3));
    // The zoom is still 1.0 and not 3, so a caller must read the value back to learn whether it
    // was applied.
    EXPECT_DOUBLE_EQ(devices->zoomHandler()->getCurrentZoomValue(), 1.0);
}
