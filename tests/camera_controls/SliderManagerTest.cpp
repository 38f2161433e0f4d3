/*
 * Drives the slider manager as the dial would and checks what reaches the lens, the values model
 * and the lock states. Opening a dial loads the active setting's range and value; raising the
 * slider's modifying flag begins a drag and takes the lens's configuration lock, each value set
 * meanwhile is a write, and lowering the flag releases the lock. The manager works on synthetic
 * lenses through a small host that records its calls. Property observers on the lenses add their
 * writes to the same event list, so the order of host calls and lens writes can be compared. The
 * later tests break the usual course with a failed lock, a lens switch, a destroyed manager or no
 * lens.
 */
#include "camera_controls/models/CameraControlsManualSliderManager.h"
#include "camera_controls/models/DisplaySettingsSliderStateManager.h"
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"
#include "camera_controls/models/ManualCameraSettingSliderViewModel.h"
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"
#include "camera_controls/models/ManualControlsHost.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/media/capture/SyntheticCamera.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Posts a marker to the main queue and waits for it, so that work queued earlier has run by the
// time this returns.
void runQueuedTasks() {
    bool done = false;
    Dispatch::main([&] { done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
}

// One write as the lens reported it through its property observer.
struct Write {
    QString lens;
    CaptureDeviceProperty property;
    // Sampled inside the observer, so it tells whether the lock was held at the moment of the
    // write and not afterwards.
    bool lockedForConfiguration;
};

// The overlay's part, over synthetic lenses: the bias reset and the bias handler go to the lens
// under their own (nested) configuration lock, as the capture handlers do.
class TestHost : public ManualControlsHost {
  public:
    explicit TestHost(ManualCameraLockedStatesViewModel& locks, ManualCameraSettingsValuesModel& values)
        : locks_(locks), values_(values) {}

    std::shared_ptr<CaptureDevice> camera;
    std::vector<QString> events; // host calls and lens writes, in order
    std::vector<QString> actions;
    // Counts the host refreshes, which lets a test tell a step that was handled from one that was
    // ignored, even if the lens was not written.
    int refreshes = 0;
    bool panelVisible = false;

    std::shared_ptr<CaptureDevice> currentCamera() const override { return camera; }
    // Clears the bias in three places: the EV lock state, the values model and the lens. The event
    // is recorded first, so it stands ahead of the lens write it causes.
    void resetExposureTargetBias() override {
        events.push_back("resetBias");
        if (locks_.ev().isLocked)
            locks_.setLocked(LockGroup::ev, false);
        values_.setEv(0);
        // This may run in the middle of a drag that already holds the lens, so the lock is taken
        // and released as a pair of its own and the drag's lock must survive it.
        if (camera && camera->lockForConfiguration()) {
            camera->setExposureTargetBias(0);
            camera->unlockForConfiguration();
        }
    }
    void refreshManualLockStates() override { ++refreshes; }
    void setExposureTargetBias(float bias) override {
        if (camera && camera->lockForConfiguration()) {
            // The bias steers automatic exposure, so the lens is put back into that mode before
            // the bias is set.
            camera->setExposureMode(ExposureMode::ContinuousAutoExposure);
            camera->setExposureTargetBias(
                std::clamp(bias, camera->minExposureTargetBias(), camera->maxExposureTargetBias()));
            camera->unlockForConfiguration();
        }
    }
    void track(const QString& action) override { actions.push_back(action); }
    void setManualSliderPanelVisible(bool visible) override { panelVisible = visible; }

  private:
    ManualCameraLockedStatesViewModel& locks_;
    ManualCameraSettingsValuesModel& values_;
};

class SliderManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lenses = SyntheticCamera::standardCameras();
        // One observer per lens, so writes to a lens that is not current are noticed too. The
        // token at an index belongs to the lens at the same index, which TearDown relies on.
        for (const auto& lens : lenses)
            tokens.push_back(lens->addPropertyObserver([this](CaptureDevice& d, CaptureDeviceProperty p) {
                writes.push_back({d.uniqueID(), p, d.isLockedForConfiguration()});
                // The property goes in as its number in text form, which lets lens writes share
                // one ordered list with the named host calls.
                host.events.push_back(QString::number(int(p)));
            }));
        host.camera = lenses[0];
        manager = std::make_unique<CameraControlsManualSliderManager>(host, display, values, locks, slider);
        // Lets anything the manager queued while being built finish before a test begins.
        runQueuedTasks();
    }
    // The manager goes first, while the lenses and observers are still there. The observers are
    // then removed because their callbacks refer to this fixture.
    void TearDown() override {
        manager.reset();
        for (std::size_t i = 0; i < lenses.size(); ++i)
            lenses[i]->removePropertyObserver(tokens[i]);
    }

    // The lens in a known custom exposure, and the values model following it.
    void setExposure(double seconds, float iso) {
        // The lens takes configuration only under its lock, and the lock is given back at once so
        // that a later drag starts from an unlocked lens.
        ASSERT_TRUE(host.camera->lockForConfiguration());
        ASSERT_TRUE(host.camera->setExposureModeCustom(seconds, iso));
        host.camera->unlockForConfiguration();
        // Rounding keeps the denominator exact: 1 / 0.01 may land just beside 100, and plain
        // truncation could make it 99.
        values.setShutter(MediaTime::make(1, int32_t(std::lround(1 / seconds))));
        values.setIso(iso);
    }
    // The change of dial is handled through the main queue, so the range and the label can be read
    // only after the queue has run.
    void open(SliderSettingsType type) {
        display.setActiveViewTypeID(type);
        runQueuedTasks();
    }
    // A whole drag: the flag goes up, each step is set in turn, and the flag comes down. Tests
    // that look at the state between steps set the flag themselves.
    void drag(std::initializer_list<double> steps) {
        slider.isModifyingSlider = true;
        for (double v : steps)
            slider.setSliderValue(v);
        slider.isModifyingSlider = false;
    }
    int writesOf(CaptureDeviceProperty p) const {
        return int(
            std::count_if(writes.begin(), writes.end(), [p](const Write& w) { return w.property == p; }));
    }

    std::vector<std::shared_ptr<CaptureDevice>> lenses;
    std::vector<int> tokens;
    std::vector<Write> writes;
    DisplaySettingsSliderStateManager display;
    ManualCameraSettingsValuesModel values;
    ManualCameraLockedStatesViewModel locks;
    ManualCameraSettingSliderViewModel slider;
    // Declared after the two models it keeps references to, so it is built after them and
    // destroyed before them.
    TestHost host{locks, values};
    // Last of the members, because it works with the host and the models above and must not
    // outlive them.
    std::unique_ptr<CameraControlsManualSliderManager> manager;
};

TEST_F(SliderManagerTest, OpeningADialLoadsValueAndRangeAndLogsOnce) {
    setExposure(0.01, 250);
    open(SliderSettingsType::iso);
    EXPECT_TRUE(host.panelVisible);
    EXPECT_EQ(slider.currentValueLabel.get(), "ISO 250");
    EXPECT_DOUBLE_EQ(slider.sliderMin.get(), 32);
    EXPECT_DOUBLE_EQ(slider.sliderMax.get(), 3072);
    EXPECT_EQ(display.currentCamera(), host.camera);

    // Clears the entry of the ISO dial, so the list shows that white balance is logged once and
    // that closing the dial logs nothing.
    host.actions.clear();
    open(SliderSettingsType::whiteBalance);
    EXPECT_DOUBLE_EQ(slider.sliderMin.get(), 2000);
    EXPECT_DOUBLE_EQ(slider.sliderMax.get(), 10000);
    open(SliderSettingsType::none);
    EXPECT_FALSE(host.panelVisible);
    EXPECT_EQ(host.actions, (std::vector<QString>{"Show Slider Whitebalance"}));
}

TEST_F(SliderManagerTest, AnISODragLocksOnceWritesEachStepAndUnlocks) {
    setExposure(0.01, 250);
    open(SliderSettingsType::iso);
    writes.clear();
    slider.isModifyingSlider = true;
    EXPECT_TRUE(host.camera->isLockedForConfiguration());
    // Kept to compare at each step: the manager should hold the same device throughout and not
    // lock anew for every value.
    const std::shared_ptr<CaptureDevice> locked = manager->lockedDevice();
    struct Step {
        double dial;
        float iso;
    };
    // The last step asks for ISO 20, below this lens's lowest of 32, so both the lens and the
    // label should read 32.
    for (const Step s : {Step{200, 200}, Step{160, 160}, Step{100, 100}, Step{20, 32}}) {
        slider.setSliderValue(s.dial);
        EXPECT_FLOAT_EQ(host.camera->ISO(), s.iso) << s.dial;
        EXPECT_DOUBLE_EQ(host.camera->exposureDuration(), 0.01);
        EXPECT_EQ(host.camera->exposureMode(), ExposureMode::Custom);
        EXPECT_EQ(values.isoLabel.get(), QString::number(int(s.iso)));
        EXPECT_EQ(manager->lockedDevice(), locked); // one lock for the whole drag
    }
    slider.isModifyingSlider = false;
    EXPECT_FALSE(host.camera->isLockedForConfiguration());
    // Starting from 250, each of the four steps changes the ISO, so there are four writes and none
    // is skipped as equal.
    EXPECT_EQ(writesOf(CaptureDeviceProperty::ISO), 4);
    EXPECT_EQ(writesOf(CaptureDeviceProperty::ExposureDuration), 0); // the duration was kept
    for (const Write& w : writes)
        EXPECT_TRUE(w.lockedForConfiguration);
    EXPECT_EQ(host.refreshes, 4);
}

TEST_F(SliderManagerTest, AnISODragResetsALockedBiasBeforeTheExposure) {
    setExposure(0.01, 250);
    ASSERT_TRUE(host.camera->lockForConfiguration());
    // The bias is put on the lens directly and the EV lock state is set by hand, which stands for
    // an EV lock made earlier.
    host.camera->setExposureTargetBias(1.5f);
    host.camera->unlockForConfiguration();
    locks.setLocked(LockGroup::ev, true);
    open(SliderSettingsType::iso);
    // Opening the dial may have caused events of its own; only those of the drag count for the
    // order.
    host.events.clear();
    drag({400});
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.front(), "resetBias");
    const auto isoAt =
        std::find(host.events.begin(), host.events.end(), QString::number(int(CaptureDeviceProperty::ISO)));
    const auto biasAt = std::find(host.events.begin(), host.events.end(),
                                  QString::number(int(CaptureDeviceProperty::ExposureTargetBias)));
    ASSERT_NE(isoAt, host.events.end());
    // This also fails when no bias write took place: the search then gives the end of the list,
    // which lies after the ISO entry.
    EXPECT_LT(biasAt, isoAt);
    EXPECT_FALSE(locks.ev().isLocked);
    EXPECT_FLOAT_EQ(host.camera->exposureTargetBias(), 0);
    EXPECT_FLOAT_EQ(host.camera->ISO(), 400);
}

TEST_F(SliderManagerTest, AShutterDragKeepsTheISOAndClampsTheDuration) {
    setExposure(0.01, 250);
    open(SliderSettingsType::shutter);
    // The second step of 4 s is beyond the format's limit of 1 s, so the drag ends at 1 s and the
    // label at 1/1.
    drag({0.002, 4.0});
    EXPECT_FLOAT_EQ(host.camera->ISO(), 250);
    EXPECT_DOUBLE_EQ(host.camera->exposureDuration(), 1.0); // the format's longest
    EXPECT_EQ(values.shutterLabel.get(), "1/1");
}

TEST_F(SliderManagerTest, AnEVDragLocksEVAndSetsTheBias) {
    open(SliderSettingsType::ev);
    EXPECT_DOUBLE_EQ(slider.sliderMin.get(), -8);
    EXPECT_DOUBLE_EQ(slider.sliderMax.get(), 8);
    const LockSettings before = locks.ev();
    drag({1.5});
    // Compares the whole lock setting, so the drag may turn the lock on but must leave the support
    // flag as it was.
    EXPECT_EQ(locks.ev(), (LockSettings{before.lockSupported, true}));
    EXPECT_FLOAT_EQ(host.camera->exposureTargetBias(), 1.5f);
    EXPECT_EQ(values.evLabel.get(), "1.5");
    EXPECT_FALSE(host.camera->isLockedForConfiguration());
}

TEST_F(SliderManagerTest, AWhiteBalanceDragKeepsTheTint) {
    ASSERT_TRUE(host.camera->lockForConfiguration());
    // Starts the lens at 4000 K with a tint of 20, a value the dial does not show and a drag could
    // therefore lose.
    host.camera->setWhiteBalanceModeLocked(
        host.camera->deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTint{4000, 20}));
    host.camera->unlockForConfiguration();
    values.setTemp(4000);
    open(SliderSettingsType::whiteBalance);
    drag({6000});
    // The lens holds gains, so temperature and tint are worked out from them again; that is why
    // the checks below allow small differences.
    const WhiteBalanceTemperatureAndTint now =
        host.camera->temperatureAndTintValues(host.camera->deviceWhiteBalanceGains());
    EXPECT_NEAR(now.temperature, 6000, 10);
    EXPECT_NEAR(now.tint, 20, 0.5);
    EXPECT_EQ(values.tempLabel.get(), "6000 K");
}

// Where the gains for a temperature pass the lens's largest gain, the lens goes as far toward it as
// it can at the same tint: clamping one gain alone would turn the picture green or magenta. Every
// position of the dial, the lowest included, keeps the tint the lock began with, and the dial reads
// the temperature the lens holds.
TEST_F(SliderManagerTest, EveryWhiteBalancePositionKeepsTheTintAlsoWhereTheGainsRunOut) {
    for (const float tint : {0.0f, 20.0f, -30.0f}) {
        SCOPED_TRACE(tint);
        // The lock state is cleared and set again around the new gains, so every pass begins a
        // lock of its own and no tint is carried over from the pass before.
        locks.setLocked(LockGroup::whiteBalance, false);
        ASSERT_TRUE(host.camera->lockForConfiguration());
        host.camera->setWhiteBalanceModeLocked(
            host.camera->deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTint{5500, tint}));
        host.camera->unlockForConfiguration();
        locks.setLocked(LockGroup::whiteBalance, true);
        values.setTemp(5500);
        open(SliderSettingsType::whiteBalance);
        // Zero means not measured yet. The first visit to 2000 K fills it with the temperature the
        // lens really reached, and the second visit must arrive at the same one.
        float lowest = 0;
        // 2000 K is approached once from 5500 and once from 10000, and the closing 5500 shows that
        // running into the limit did not spoil the way back.
        for (const double kelvin :
             {5500.0, 2000.0, 2500.0, 3000.0, 3460.0, 3500.0, 4000.0, 8000.0, 10000.0, 2000.0, 5500.0}) {
            SCOPED_TRACE(kelvin);
            drag({kelvin});
            const WhiteBalanceGains gains = host.camera->deviceWhiteBalanceGains();
            // No gain may leave the range of 1 to the lens's largest, however far the temperature
            // asked for lies outside it.
            for (float g : {gains.redGain, gains.greenGain, gains.blueGain}) {
                EXPECT_GE(g, 1.0f);
                EXPECT_LE(g, host.camera->maxWhiteBalanceGain());
            }
            const WhiteBalanceTemperatureAndTint now = host.camera->temperatureAndTintValues(gains);
            EXPECT_NEAR(now.tint, tint, 0.5) << "the tint the lock began with";
            EXPECT_NEAR(values.temp(), now.temperature, 1.0) << "the dial reads what the lens holds";
            if (kelvin == 2000.0) {
                EXPECT_GT(now.temperature, 2000.0f) << "this lens's gains do not reach 2000 K";
                EXPECT_LT(now.temperature, 5000.0f) << "but it goes as far toward it as they reach";
                if (lowest == 0)
                    lowest = now.temperature;
                EXPECT_NEAR(now.temperature, lowest, 1.0) << "the lowest position, whatever came before";
            } else if (kelvin >= lowest + 1) {
                EXPECT_NEAR(now.temperature, kelvin, 1.0);
            }
        }
    }
}

TEST_F(SliderManagerTest, AFocusDragLocksTheLensPositionClamped) {
    open(SliderSettingsType::focus);
    // The second step is past the end of the focus range and should stop at 1.0.
    drag({0.3, 1.4});
    EXPECT_EQ(host.camera->focusMode(), FocusMode::Locked);
    EXPECT_FLOAT_EQ(host.camera->lensPosition(), 1.0f);
    EXPECT_EQ(values.focusLabel.get(), "1.00");
}

TEST_F(SliderManagerTest, AProgrammaticDialValueWritesNothing) {
    setExposure(0.01, 250);
    open(SliderSettingsType::iso);
    writes.clear();
    // No drag is under way, so this is the dial being set by the program; passing it on would lock
    // the exposure without the user's doing.
    slider.setSliderValue(800);
    manager->updateSliderForActiveSetting();
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(host.refreshes, 0);
}

TEST_F(SliderManagerTest, AFailedLockWritesNothingButStillRefreshes) {
    setExposure(0.01, 250);
    open(SliderSettingsType::iso);
    writes.clear();
    // Makes the lens refuse its configuration lock when the drag begins.
    std::static_pointer_cast<SyntheticCamera>(host.camera)->injectLockFailure(Error{});
    slider.isModifyingSlider = true;
    EXPECT_FALSE(manager->lockedDevice());
    slider.setSliderValue(100);
    slider.setSliderValue(64);
    slider.isModifyingSlider = false;
    EXPECT_TRUE(writes.empty());
    EXPECT_FLOAT_EQ(host.camera->ISO(), 250);
    // One refresh for each of the two steps, although neither wrote anything.
    EXPECT_EQ(host.refreshes, 2);
    EXPECT_FALSE(host.camera->isLockedForConfiguration());
}

TEST_F(SliderManagerTest, ALensSwitchMidDragLeavesBothLensesUnlocked) {
    setExposure(0.01, 250);
    open(SliderSettingsType::iso);
    // Keeps hold of the first lens, since the host's camera is about to become another one.
    const std::shared_ptr<CaptureDevice> first = host.camera;
    slider.isModifyingSlider = true;
    slider.setSliderValue(200);
    host.camera = lenses[1];
    writes.clear();
    // The first step after the switch finds a lens other than the locked one: the old lens is
    // released, the new one is not taken, and the value goes to neither.
    slider.setSliderValue(160);
    EXPECT_FALSE(first->isLockedForConfiguration());
    EXPECT_FALSE(host.camera->isLockedForConfiguration());
    EXPECT_TRUE(writes.empty());
    // The drag still ends in the usual way, and with the lock already gone this must not release
    // anything a second time.
    slider.isModifyingSlider = false;
    EXPECT_FALSE(first->isLockedForConfiguration());
    EXPECT_FALSE(host.camera->isLockedForConfiguration());
    EXPECT_FLOAT_EQ(first->ISO(), 200);
}

TEST_F(SliderManagerTest, EndingAnyDragClearsTheFlagAndUnlocks) {
    open(SliderSettingsType::focus);
    slider.isModifyingSlider = true;
    slider.isModifyingSlider = true; // announced twice: still one lock
    slider.setSliderValue(0.2);
    host.camera = lenses[2]; // the lens changed; the locked one is still released
    manager->endAnyDrag();
    EXPECT_FALSE(slider.isModifyingSlider.get());
    EXPECT_FALSE(lenses[0]->isLockedForConfiguration());
    EXPECT_FALSE(manager->lockedDevice());
    // Without a drag a second call changes nothing, so callers need not check first.
    manager->endAnyDrag();
    EXPECT_FALSE(lenses[0]->isLockedForConfiguration());
}

TEST_F(SliderManagerTest, ADestroyedManagerLeavesNoLensLocked) {
    open(SliderSettingsType::focus);
    slider.isModifyingSlider = true;
    ASSERT_TRUE(lenses[0]->isLockedForConfiguration());
    // Destroying the manager in mid-drag must release the lens; otherwise it would stay locked
    // with nobody left to unlock it.
    manager.reset();
    EXPECT_FALSE(lenses[0]->isLockedForConfiguration());
}

TEST_F(SliderManagerTest, WithoutALensTheNoneTypeStillHidesThePanel) {
    // With no lens the panel still opens and closes, but a drag is dropped entirely: unlike after
    // a failed lock, there is not even a refresh.
    host.camera = nullptr;
    open(SliderSettingsType::iso);
    EXPECT_TRUE(host.panelVisible);
    drag({100});
    EXPECT_EQ(host.refreshes, 0);
    open(SliderSettingsType::none);
    EXPECT_FALSE(host.panelVisible);
}

} // namespace
