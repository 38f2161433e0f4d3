/*
 * Checks the round trip of the camera settings a project remembers: values locked on the lens are
 * stored when the camera is left, and put back on the lens some time after it opens again if the
 * project's switch is on. The tests drive this with simulated time and read three places: the
 * stored row, the state of the lens, and the toasts that name each applied setting. An observer on
 * the lens shows whether anything was written at all. Further tests cover a saved lens that must
 * be switched to first, values out of range, a refused lens lock and a lens with fewer abilities.
 */
#include "CameraTestSupport.h"

#include "capture/camera/CameraControlButtons.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "core/widgets/Toast.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <algorithm>
#include <mutex>
#include <set>

using namespace cameratest;

namespace {

const QString kWide = QStringLiteral("BuiltInWideAngleCamera");
const QString kTele = QStringLiteral("BuiltInTelephotoCamera");

// What was changed on a lens, as the lens reports it.
class DeviceWrites {
  public:
    // The callback captures this object, so it must stay at one address and the lens must outlive
    // it. Changes made before construction are not seen, which is why tests create it just before
    // the part they watch.
    explicit DeviceWrites(CaptureDevice* device) : device_(device) {
        token_ = device->addPropertyObserver([this](CaptureDevice&, CaptureDeviceProperty property) {
            // The lock keeps a notification that arrives on another thread from changing the set
            // while the test reads it.
            std::lock_guard lock(mutex_);
            seen_.insert(property);
        });
    }
    // Unregisters the callback, which would otherwise write into a destroyed object at the next
    // change of the lens.
    ~DeviceWrites() { device_->removePropertyObserver(token_); }
    bool saw(CaptureDeviceProperty property) const {
        std::lock_guard lock(mutex_);
        return seen_.count(property) > 0;
    }
    // The settings a user locks (the automatic modes also move ISO and duration on their own).
    bool sawLockedSettings() const {
        // Only these four count as a sign of applied settings. A changed ISO, duration or lens
        // position alone proves nothing, since automatic modes move such values too.
        return saw(CaptureDeviceProperty::ExposureMode) || saw(CaptureDeviceProperty::FocusMode) ||
               saw(CaptureDeviceProperty::WhiteBalanceMode) || saw(CaptureDeviceProperty::VideoZoomFactor);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

  private:
    // Not owned; the caller keeps the lens alive.
    CaptureDevice* device_;
    int token_ = 0;
    // Mutable so that the const queries can lock it.
    mutable std::mutex mutex_;
    std::set<CaptureDeviceProperty> seen_;
};

// Shares the steps of the round trip: switching the saved settings on, locking known values on the
// lens, and comparing the stored row with them.
class SavedSettingsTest : public CameraTest {
  protected:
    SavedCameraSettings* saved() const { return project->savedCameraSettings(); }
    // Saves the project as well, so values a test has set on the saved settings just before go out
    // together with the switch.
    void turnOn() {
        saved()->setSavedSettingsOn(true);
        project->saveDataChanges();
    }
    // Gives an empty string both when there is no toast and when it is hidden, so comparing with
    // an empty string means that nothing is announced.
    QString toastText(TestCameraScreen* camera) const {
        return camera->toast() && camera->toast()->isVisible() ? camera->toast()->text() : QString();
    }
    // Locks exposure at 1/250 s and ISO 200, focus at 0.3, white balance and a 2x zoom on the lens
    // in use, and the shooting orientation at 3.
    void lockEverything(TestCameraScreen* camera) {
        auto lens = currentLens();
        // The lens takes the settings below between this lock and the unlock. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(lens->lockForConfiguration());
        ASSERT_TRUE(lens->setExposureModeCustom(1.0 / 250.0, 200));
        ASSERT_TRUE(lens->setFocusModeLocked(0.3f));
        ASSERT_TRUE(lens->setWhiteBalanceModeLocked({2.0f, 1.0f, 1.5f}));
        ASSERT_TRUE(lens->setVideoZoomFactor(2.0));
        lens->unlockForConfiguration();
        // The reading has to act before the orientation is locked: the toggle keeps the
        // orientation of that moment, which must already be 3.
        accelerometer->setReading({-1, 0, 0});
        advance(0.3);
        ASSERT_EQ(camera->currentShootingOrientation(), 3);
        camera->controls()->toggleOrientationLock();
        ASSERT_TRUE(camera->orientationLocked());
    }
    // Reads the stored row rather than the objects in memory, so the caller has to save the model
    // first. The exposure of 1/250 s appears as 0.004.
    void expectStoredLockedValues(const char* when) {
        const QVariantMap row = storedSavedSettings();
        EXPECT_NEAR(row.value(QStringLiteral("iso")).toDouble(), 200, 1e-3) << when;
        EXPECT_NEAR(row.value(QStringLiteral("exposureDuration")).toDouble(), 0.004, 1e-9) << when;
        EXPECT_NEAR(row.value(QStringLiteral("focus")).toDouble(), 0.3, 1e-6) << when;
        EXPECT_NEAR(row.value(QStringLiteral("whitebalanceRed")).toDouble(), 2.0, 1e-6) << when;
        EXPECT_NEAR(row.value(QStringLiteral("whitebalanceGreen")).toDouble(), 1.0, 1e-6) << when;
        EXPECT_NEAR(row.value(QStringLiteral("whitebalanceBlue")).toDouble(), 1.5, 1e-6) << when;
        EXPECT_NEAR(row.value(QStringLiteral("zoom")).toDouble(), 2.0, 1e-6) << when;
        EXPECT_EQ(row.value(QStringLiteral("orientation")).toString(), QStringLiteral("3")) << when;
        EXPECT_EQ(row.value(QStringLiteral("cameraDeviceType")).toString(), kWide) << when;
    }
};

TEST_F(SavedSettingsTest, LockedValuesGoIntoTheProjectAndComeBackToTheLens) {
    TestCameraScreen* camera = openCamera();
    lockEverything(camera);
    leaveCamera();
    // Leaving the camera puts the values into the project; this save brings them to the store that
    // the next check reads.
    Model::sharedModel()->saveAllData();
    expectStoredLockedValues("after the first visit");
    EXPECT_EQ(storedSavedSettings().value(QStringLiteral("savedSettingsOn")).toString(), QStringLiteral("0"))
        << "leaving does not switch them on";
    auto lens = currentLens();
    // With the lens back in its automatic mode, the locked values found later can only come from
    // the saved settings.
    ASSERT_EQ(lens->exposureMode(), ExposureMode::ContinuousAutoExposure)
        << "the lens was reset when the camera went";

    turnOn();
    // Created after the reset of the lens, so the writes of that reset are not mistaken for
    // applied settings.
    DeviceWrites writes(lens.get());
    openCamera();
    // 1.49 s stays just short of the 1.5 s delay, and the 0.02 s further down step over it.
    advance(1.49);
    EXPECT_FALSE(writes.sawLockedSettings()) << "nothing is applied for 1.5 s";
    EXPECT_FALSE(camera->orientationLocked());
    advance(0.02);
    EXPECT_TRUE(writes.saw(CaptureDeviceProperty::VideoZoomFactor));
    EXPECT_TRUE(writes.saw(CaptureDeviceProperty::ExposureMode));
    EXPECT_TRUE(writes.saw(CaptureDeviceProperty::FocusMode));
    EXPECT_TRUE(writes.saw(CaptureDeviceProperty::LensPosition));
    EXPECT_TRUE(writes.saw(CaptureDeviceProperty::WhiteBalanceMode));
    EXPECT_TRUE(writes.saw(CaptureDeviceProperty::DeviceWhiteBalanceGains));
    // One snapshot of the lens, so the values compared below belong to the same moment.
    const CaptureDevice::State state = lens->state();
    EXPECT_EQ(state.exposureMode, ExposureMode::Custom);
    EXPECT_NEAR(state.exposureDuration, 0.004, 1e-9);
    EXPECT_FLOAT_EQ(state.iso, 200);
    EXPECT_EQ(state.focusMode, FocusMode::Locked);
    EXPECT_FLOAT_EQ(state.lensPosition, 0.3f);
    EXPECT_EQ(state.whiteBalanceMode, WhiteBalanceMode::Locked);
    EXPECT_EQ(state.whiteBalanceGains, (WhiteBalanceGains{2.0f, 1.0f, 1.5f}));
    EXPECT_DOUBLE_EQ(state.videoZoomFactor, 2.0);
    EXPECT_TRUE(camera->orientationLocked());
    EXPECT_EQ(camera->currentShootingOrientation(), 3);
    EXPECT_DOUBLE_EQ(camera->controls()->lockExposureButton()->alpha(), 1.0) << "the lock buttons show it";

    // One toast per applied setting, half a second apart; no lens, it is the default one.
    const QStringList expected{QStringLiteral("APPLYING: ZOOM"), QStringLiteral("APPLYING: EXPOSURE"),
                               QStringLiteral("APPLYING: FOCUS"), QStringLiteral("APPLYING: WHITE BALANCE"),
                               QStringLiteral("APPLYING: ORIENTATION")};
    QStringList shown;
    // Reads a toast and then moves on half a second, five times. The reads fall 0, 0.5, 1, 1.5 and
    // 2 s after the settings were applied, one for each setting in the order expected.
    for (int i = 0; i < expected.size(); ++i) {
        shown << toastText(camera);
        advance(0.5);
    }
    EXPECT_EQ(shown, expected);
    // The last toast began 2 s after the settings were applied and the loop ended at 2.5 s.
    // Another 0.1 s completes its 0.6 s, then come the fade and a small margin.
    advance(0.1 + Toast::FADE_DURATION + 0.05);
    EXPECT_EQ(toastText(camera), QString()) << "each toast for 0.6 s";

    // Leaving again keeps the same values (the saved focus, not a drifted reading).
    leaveCamera();
    Model::sharedModel()->saveAllData();
    expectStoredLockedValues("after the second visit");
}

// A setting that was not locked is stored as -1. A column missing from the row would convert to 0,
// so it fails this check too. Zoom has no such marker and is stored as 1.
TEST_F(SavedSettingsTest, NothingLockedIsStoredAsNotLocked) {
    openCamera();
    leaveCamera();
    Model::sharedModel()->saveAllData();
    const QVariantMap row = storedSavedSettings();
    for (const char* key : {"iso", "exposureDuration", "focus", "whitebalanceRed", "whitebalanceGreen",
                            "whitebalanceBlue", "orientation"})
        EXPECT_EQ(row.value(QLatin1String(key)).toDouble(), -1) << key;
    EXPECT_EQ(row.value(QStringLiteral("zoom")).toDouble(), 1);
    EXPECT_EQ(row.value(QStringLiteral("cameraDeviceType")).toString(), kWide);
}

// The first visit stores a full set of locked values, so only the switch being off can keep them
// from the lens. Waiting 3 s is twice the delay after which they would be applied.
TEST_F(SavedSettingsTest, SwitchedOffTheyLeaveTheLensAlone) {
    TestCameraScreen* camera = openCamera();
    lockEverything(camera);
    leaveCamera();
    DeviceWrites writes(currentLens().get());
    openCamera();
    advance(3);
    EXPECT_FALSE(writes.sawLockedSettings());
    EXPECT_FALSE(camera->orientationLocked());
    EXPECT_TRUE(camera->imageStreamLayer()->isVisible()) << "the preview shows all the same";
    EXPECT_EQ(toastText(camera), QString());
}

TEST_F(SavedSettingsTest, TheSavedLensComesFirstAndIsNamedInTheToasts) {
    // The lens and zoom are saved before the camera opens, because the switch to the saved lens
    // happens as part of opening.
    saved()->setCameraDeviceType(kTele);
    saved()->setZoom(3);
    turnOn();
    // The saved settings wait for the switch to the saved lens to be announced on the main
    // queue; wait for that announcement itself, not a guess of how long it takes under load.
    bool switchedToTele = false;
    // Registered before the camera opens, so the announcement cannot be missed.
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED, nullptr, [&](const Notification&) {
            // Checks which lens is in use, since a change to some other lens would be announced
            // under the same name.
            if (devices()->currentCameraDeviceType() == kTele)
                switchedToTele = true;
        });
    TestCameraScreen* camera = openCamera();
    const bool switched = testsupport::waitUntil([&] { return switchedToTele; }, 10000);
    // Removed before the assertion: the callback refers to a local variable, and a failed ASSERT
    // returns at once.
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(switched);
    settle(0);
    EXPECT_TRUE(camera->controls()->awaitingCameraChangeToFinishApplyingSavedCameraSettings());
    advance(1.51);
    EXPECT_FALSE(camera->controls()->awaitingCameraChangeToFinishApplyingSavedCameraSettings());
    EXPECT_DOUBLE_EQ(currentLens()->videoZoomFactor(), 3.0);
    // The toasts follow the order of work: first the lens, then half a second later the zoom set
    // on it.
    EXPECT_EQ(toastText(camera), QStringLiteral("APPLYING: 2× LENS"));
    advance(0.5);
    EXPECT_EQ(toastText(camera), QStringLiteral("APPLYING: ZOOM"));
}

// Two switches overlap here: the one to the saved lens, after which the settings wait, and the
// user's swap to the front camera during that wait. Both have to finish, leaving the live preview
// uncovered and nothing pending.
TEST_F(SavedSettingsTest, ASwitchWhileTheSavedSettingsWaitFinishesAndLeavesNoPictureOverThePreview) {
    saved()->setCameraDeviceType(kTele);
    turnOn();
    int changes = 0;
    // Counts the announced switches, so 1 means that the saved lens is in use and 2 that the front
    // camera has followed.
    const ObserverToken token =
        NotificationCenter::defaultCenter().addObserver(CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED,
                                                        nullptr, [&](const Notification&) { ++changes; });
    TestCameraScreen* camera = openCamera();
    ASSERT_TRUE(testsupport::waitUntil([&] { return changes == 1; }, 10000)) << "the saved lens";
    settle(0);
    // Waits until the lens has delivered a picture, so there is one that the swap could leave
    // lying over the preview.
    ASSERT_TRUE(waitForLiveFrame());
    AVCameraControls* controls = camera->controls();
    ASSERT_TRUE(controls->awaitingCameraChangeToFinishApplyingSavedCameraSettings());

    // The user switches to the front camera before the saved settings were applied.
    controls->swapCamera(controls->swapButton());
    ASSERT_TRUE(controls->camerChangeTransitionIsOccuring());
    ASSERT_TRUE(testsupport::waitUntil([&] { return changes == 2; }, 10000)) << "the front camera";
    NotificationCenter::defaultCenter().removeObserver(token);
    settle(0);
    // Runs through the flip, the fade and the settling time of the swap, then through the delay of
    // the saved settings, so both sets of timers have had their chance to fire.
    advance(AVCameraControls::FLIP_DURATION + AVCameraControls::TRANSITION_FADE_DURATION +
            AVCameraControls::TRANSITION_SETTLE_DELAY + 0.05);
    advance(AVCameraControls::SAVED_SETTINGS_DELAY);
    settle(0);
    EXPECT_EQ(devices()->getCameraPosition(), 2);
    EXPECT_FALSE(controls->camerChangeTransitionIsOccuring());
    EXPECT_FALSE(camera->imageStreamLayer()->isPreviewLayerHidden()) << "the live picture shows";
    EXPECT_TRUE(controls->blurTransitionImageContainer()->isHidden()) << "no last frame over it";
    EXPECT_TRUE(controls->nonBlurTransitionImageContainer()->isHidden());
    EXPECT_FALSE(controls->awaitingCameraChangeToFinishApplyingSavedCameraSettings());
}

// The telephoto lens is already in use when it is saved, so applying the settings causes no
// switch. The toast still names it first, because it is not the default lens.
TEST_F(SavedSettingsTest, AnotherLensWithoutASwitchIsNamedFirst) {
    TestCameraScreen* camera = openCamera();
    camera->controls()->cycleThroughMultiLensCamera();
    ASSERT_TRUE(waitForCameraSwitch());
    advance(0.5);
    ASSERT_EQ(devices()->currentCameraDeviceType(), kTele);
    saved()->setCameraDeviceType(kTele);
    saved()->setZoom(2);
    turnOn();
    camera->controls()->applySavedCameraSettings(true);
    advance(0);
    EXPECT_EQ(toastText(camera), QStringLiteral("APPLYING: 2× LENS"));
}

// Four saved values that must not take effect: a zoom in a RAW project, an exposure of 5 s, the
// ISO that goes with it, and a focus of 1.5. None may be applied or announced.
TEST_F(SavedSettingsTest, RawProjectsKeepTheirZoomAndOutOfRangeValuesAreSkippedOrClamped) {
    project->setPhotoCaptureFormat(CaptureFormatRAW);
    saved()->setZoom(2);
    saved()->setExposureDuration(5); // longer than the lens can
    saved()->setIso(200);
    saved()->setFocus(1.5);
    turnOn();
    TestCameraScreen* camera = openCamera();
    advance(1.51);
    EXPECT_DOUBLE_EQ(currentLens()->videoZoomFactor(), 1.0);
    EXPECT_NE(currentLens()->exposureMode(), ExposureMode::Custom);
    EXPECT_NE(currentLens()->focusMode(), FocusMode::Locked);
    EXPECT_EQ(toastText(camera), QString()) << "nothing applied, nothing announced";

    const CaptureDeviceFormat format = currentLens()->activeFormat();
    saved()->setExposureDuration(1.0 / 100.0);
    // A too long duration made the exposure be skipped, but a too high ISO is only limited: ten
    // times the maximum ends up as the maximum once the duration of 1/100 s fits.
    saved()->setIso(format.maxISO * 10);
    camera->controls()->applySavedCameraSettings(true);
    EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::Custom);
    EXPECT_FLOAT_EQ(currentLens()->ISO(), format.maxISO) << "the ISO is clamped to the lens's range";
}

// Each gain is limited on its own: red 9 drops to the lens's maximum, green 0.5 rises to 1, and
// blue 2 is within range and stays.
TEST_F(SavedSettingsTest, WhiteBalanceGainsAreClampedToTheLens) {
    saved()->setWhitebalanceRed(9);
    saved()->setWhitebalanceGreen(0.5);
    saved()->setWhitebalanceBlue(2);
    turnOn();
    TestCameraScreen* camera = openCamera();
    advance(1.51);
    EXPECT_EQ(currentLens()->whiteBalanceMode(), WhiteBalanceMode::Locked);
    EXPECT_EQ(currentLens()->deviceWhiteBalanceGains(),
              (WhiteBalanceGains{currentLens()->maxWhiteBalanceGain(), 1.0f, 2.0f}));
    EXPECT_EQ(toastText(camera), QStringLiteral("APPLYING: WHITE BALANCE"));
}

TEST_F(SavedSettingsTest, WithoutTheLensLockNothingIsWrittenButTheOrientation) {
    TestCameraScreen* camera = openCamera();
    lockEverything(camera);
    leaveCamera();
    turnOn();
    openCamera();
    // Stops 0.1 s before the settings are due. The lock failure is set up only now, so opening the
    // camera is not disturbed, and the next 0.11 s cross the 1.5 s mark.
    advance(1.4);
    DeviceWrites writes(currentLens().get());
    lens(kWide)->injectLockFailure(
        Error(CaptureDeviceError::Domain, CaptureDeviceError::DeviceLocked, QStringLiteral("busy")));
    advance(0.11);
    EXPECT_FALSE(writes.sawLockedSettings());
    EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::ContinuousAutoExposure);
    // The orientation lock belongs to the screen and needs no lock on the lens, so it is applied
    // and announced alone.
    EXPECT_TRUE(camera->orientationLocked());
    EXPECT_EQ(toastText(camera), QStringLiteral("APPLYING: ORIENTATION"));
}

// A back lens that can neither take a custom exposure nor lock white balance with gains.
class PlainLensTest : public SavedSettingsTest {
  protected:
    // Builds the first camera from the standard one's description with the custom exposure, the
    // white balance lock and the custom gains taken out, and keeps the last standard camera as it
    // is.
    std::vector<std::shared_ptr<CaptureDevice>> makeCameras() override {
        auto standard = SyntheticCamera::standardCameras();
        CaptureDevice::Description d = standard.front()->description();
        d.exposureModes = {ExposureMode::Locked, ExposureMode::AutoExpose,
                           ExposureMode::ContinuousAutoExposure};
        d.lockingWhiteBalanceWithCustomDeviceGainsSupported = false;
        d.whiteBalanceModes = {WhiteBalanceMode::AutoWhiteBalance,
                               WhiteBalanceMode::ContinuousAutoWhiteBalance};
        return {std::make_shared<SyntheticCamera>(d, SyntheticCamera::Optics{}), standard.back()};
    }
};

// The exposure and the white balance are complete and in range, so only the abilities of the lens
// can stop them. Focus, which this lens can lock, shows that the rest is still applied.
TEST_F(PlainLensTest, SavedExposureAndWhiteBalanceAreNotForcedOnIt) {
    saved()->setExposureDuration(1.0 / 250.0);
    saved()->setIso(200);
    saved()->setWhitebalanceRed(2);
    saved()->setWhitebalanceGreen(1);
    saved()->setWhitebalanceBlue(1.5);
    saved()->setFocus(0.4);
    turnOn();
    TestCameraScreen* camera = openCamera();
    advance(1.51);
    EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::ContinuousAutoExposure);
    EXPECT_EQ(currentLens()->whiteBalanceMode(), WhiteBalanceMode::ContinuousAutoWhiteBalance);
    EXPECT_EQ(currentLens()->focusMode(), FocusMode::Locked);
    EXPECT_EQ(toastText(camera), QStringLiteral("APPLYING: FOCUS")) << "only what was applied is announced";
    EXPECT_FALSE(camera->controls()->lockWhiteBalanceButton()->isVisible())
        << "a lock the lens lacks is hidden";
}

} // namespace
