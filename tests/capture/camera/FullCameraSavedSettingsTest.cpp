// The manual settings a project keeps: written when the full camera is left (read back with
// sqlite3), applied to the lens and the manual controls when it opens again.
#include "CameraTestSupport.h"

#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"
#include "camera_controls/panel/CameraControlsManualMessageBarManager.h"
#include "camera_controls/panel/ManualCameraSettingAdjustmentSlider.h"
#include "capture/camera/AVCameraControls2.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "core/widgets/Toast.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QTest>

using namespace cameratest;

namespace {

// Most tests here make a round trip: open the camera, lock or set something, leave so that the
// settings are stored, switch the saved settings on, open again and compare lens, models and
// chips. Both pointers stay null until open() has run, and they refer to the same camera on each
// later visit.
class SavedManualSettingsTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        project->setCapturesHighestResImages(0);
        project->saveDataChanges();
    }
    void TearDown() override {
        // Alerts and the window go before the base fixture, so that no screen is still up when the
        // parts it was opened on are torn down.
        testsupport::dismissAllAlerts();
        closeWindow();
        CameraTest::TearDown();
    }
    void open() {
        // Only the first call builds a camera. Later calls push the same object again, so a test
        // sees what a second visit does to state left from the first. A failed ASSERT in here
        // marks the test as failed but only returns from this helper.
        if (!camera) {
            camera = pushNewCamera<AVCameraView2>();
            controls = camera->cameraControls2();
        } else {
            pushCamera(camera);
        }
        ASSERT_TRUE(waitForLiveFrame());
        settle();
        // Far less than the 1.5 s after which saved settings are applied, so a test that opens
        // with them still has to let that time pass itself.
        advance(0.1);
    }
    void leave() {
        // Leaving puts the locked values into the project's settings, and the save then writes
        // them to the store file. Without the save, row() would read old data, as it looks at the
        // file and not at the objects in memory.
        leaveCamera();
        Model::sharedModel()->saveAllData();
    }
    // The applied settings come 1.5 s after appearing, their toasts 0.5 s apart: every toast text
    // seen on the way.
    QStringList openAndCollectToasts() {
        open();
        QStringList seen;
        // Sixteen steps of 0.25 s make 4 s: the 1.5 s delay and then room for several toasts at
        // 0.5 s each. The step is half a toast's spacing, so none should slip by between two
        // looks.
        for (int i = 0; i < 16; ++i) {
            advance(0.25);
            if (camera->toast() && camera->toast()->isVisible()) {
                const QString text = camera->toast()->text();
                // A toast seen in two steps running is noted once. The same text coming back after
                // another one would be noted again, which is what lets a test count how often a
                // setting was announced.
                if (seen.isEmpty() || seen.last() != text)
                    seen << text;
            }
        }
        return seen;
    }
    void turnOn() {
        project->savedCameraSettings()->setSavedSettingsOn(true);
        // This also saves whatever a test has just written into the saved settings by hand, so
        // such values have to be set before this call.
        project->saveDataChanges();
    }
    // Reads the settings row that the project named Timelapse points to and maps each column to
    // its text. Should the query give nothing, the first column maps to an empty text and the
    // others are absent, so comparing with the text NULL still tells a missing row from a null
    // value.
    QVariantMap row(const QStringList& columns) const {
        QStringList selected;
        // The sqlite3 shell prints a null as nothing at all, so ifnull spells it out and a test
        // can tell it from an empty value.
        for (const QString& c : columns)
            selected << QStringLiteral("ifnull(s.%1, 'NULL')").arg(c);
        const QString line =
            testsupport::sqlite3(storePath, QStringLiteral("SELECT %1 FROM SavedCameraSettings s JOIN "
                                                           "Project p ON p.savedCameraSettings = "
                                                           "s.Z_PK WHERE p.name = 'Timelapse';")
                                                .arg(selected.join(QStringLiteral(", "))))
                .value(0);
        // The shell parts columns with a bar, in the order they were selected, so values are
        // matched to names by position.
        const QStringList values = line.split(QLatin1Char('|'));
        QVariantMap out;
        for (int i = 0; i < columns.size() && i < values.size(); ++i)
            out.insert(columns[i], values[i]);
        return out;
    }
    // What the user does: the lens set (as a drag on the dial does) and the chip's lock.
    void lockExposureAt(double seconds, float iso) {
        controls->bottomBarChevronTapped();
        // The lens gets its values first and the group is locked afterwards, so the lock takes
        // hold of these values and leave() stores them. The time let pass in between gives the
        // controls a chance to follow the lens.
        auto lens = currentLens();
        ASSERT_TRUE(lens->lockForConfiguration());
        ASSERT_TRUE(lens->setExposureModeCustom(seconds, iso));
        lens->unlockForConfiguration();
        settle();
        advance(0.6);
        controls->manualCameraLockedStatesViewModel().setLocked(LockGroup::exposure, true);
        settle();
        advance(0.1);
    }
    QString chipText(SliderSettingsType type) const {
        // Reads the label on the chip itself, so a right value in the model with a stale chip
        // still fails. It needs open() to have run.
        return controls->cameraControlsManualMessageBarManager()
            ->manualMessageBarDisplay()
            ->chip(type)
            ->labelText();
    }

    AVCameraView2* camera = nullptr;
    AVCameraControls2* controls = nullptr;
};

TEST_F(SavedManualSettingsTest, LockedShutterAndIsoComeBackExactly) {
    open();
    lockExposureAt(1.0 / 250, 200);
    // The chip is checked before leaving, so a failure after reopening points to saving or
    // applying and not to the lock.
    EXPECT_EQ(chipText(SliderSettingsType::shutter), QStringLiteral("S 1/250"));
    leave();
    const QVariantMap stored =
        row({QStringLiteral("exposureDurationCMTimeValue"), QStringLiteral("exposureDurationCMTimeTimeScale"),
             QStringLiteral("iso"), QStringLiteral("exposureTargetOffset")});
    // The duration is kept as a fraction, 1 over 250, and not as 0.004, so it can come back
    // without rounding.
    EXPECT_EQ(stored.value(QStringLiteral("exposureDurationCMTimeValue")).toString(), QStringLiteral("1"));
    EXPECT_EQ(stored.value(QStringLiteral("exposureDurationCMTimeTimeScale")).toString(),
              QStringLiteral("250"));
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("iso")).toDouble(), 200);
    // EV was not locked, so its column is null although the exposure group has values.
    EXPECT_EQ(stored.value(QStringLiteral("exposureTargetOffset")).toString(), QStringLiteral("NULL"));
    // The lens is back on automatic here. Without this check, the custom mode found after
    // reopening could simply be left over from the first visit.
    ASSERT_EQ(currentLens()->exposureMode(), ExposureMode::ContinuousAutoExposure)
        << "reset when the camera went";

    turnOn();
    const QStringList toasts = openAndCollectToasts();
    auto lens = currentLens();
    EXPECT_EQ(lens->exposureMode(), ExposureMode::Custom);
    EXPECT_NEAR(lens->exposureDuration(), 0.004, 1e-9);
    EXPECT_FLOAT_EQ(lens->ISO(), 200);
    EXPECT_TRUE(controls->manualCameraLockedStatesViewModel().exposure().isLocked);
    // The model has to hold the fraction too: a timescale of 250 shows that 1/250 was not rebuilt
    // from a decimal.
    EXPECT_EQ(controls->manualCameraSettingsValuesModel().shutter().timescale, 250);
    settle();
    advance(0.1);
    EXPECT_EQ(chipText(SliderSettingsType::shutter), QStringLiteral("S 1/250"));
    EXPECT_EQ(chipText(SliderSettingsType::iso), QStringLiteral("ISO 200"));
    // Shutter and ISO belong to one lock group, so applying both gives one toast and not two.
    EXPECT_EQ(toasts.count(QStringLiteral("APPLYING: EXPOSURE")), 1)
        << toasts.join(QLatin1Char(',')).toStdString();
}

TEST_F(SavedManualSettingsTest, LockedExposureBiasComesBackClampedAndLast) {
    open();
    controls->bottomBarChevronTapped();
    // The bias is set on the lens and in the model separately, because this test does not go
    // through the dial.
    devices()->targetBiasHandler()->setExposureTargetBias(0.7f);
    controls->manualCameraSettingsValuesModel().setEv(0.7f);
    controls->manualCameraLockedStatesViewModel().setLocked(LockGroup::ev, true);
    settle();
    advance(0.1);
    leave();
    EXPECT_NEAR(row({QStringLiteral("exposureTargetOffset")})
                    .value(QStringLiteral("exposureTargetOffset"))
                    .toDouble(),
                0.7, 1e-6);
    // With exposure unlocked, ISO is stored as -1 even though EV has a value: each group is saved
    // by its own lock.
    EXPECT_DOUBLE_EQ(row({QStringLiteral("iso")}).value(QStringLiteral("iso")).toDouble(), -1);

    turnOn();
    QStringList toasts = openAndCollectToasts();
    ASSERT_FALSE(toasts.isEmpty());
    // Other toasts may come before, but EV has to be the last one.
    EXPECT_EQ(toasts.last(), QStringLiteral("APPLYING: EV")) << toasts.join(QLatin1Char(',')).toStdString();
    EXPECT_NEAR(currentLens()->exposureTargetBias(), 0.7, 1e-6);
    EXPECT_TRUE(controls->manualCameraLockedStatesViewModel().ev().isLocked);

    // A bias beyond this lens's range comes back at its end.
    leave();
    // Written after leave(), which stores the locked 0.7 and would replace a value set earlier.
    // The saved settings are still switched on from above.
    project->savedCameraSettings()->setExposureTargetOffset(50.0);
    project->saveDataChanges();
    toasts = openAndCollectToasts();
    EXPECT_FLOAT_EQ(currentLens()->exposureTargetBias(), currentLens()->maxExposureTargetBias());
    // The model has to be clamped along with the lens, or the dial would stand at 50 while the
    // lens holds its maximum.
    EXPECT_FLOAT_EQ(controls->manualCameraSettingsValuesModel().ev(), currentLens()->maxExposureTargetBias());
}

TEST_F(SavedManualSettingsTest, NothingLockedStoresMinusOneEverywhere) {
    open();
    leave();
    const QVariantMap stored =
        row({QStringLiteral("iso"), QStringLiteral("exposureDurationCMTimeValue"),
             QStringLiteral("exposureDurationCMTimeTimeScale"), QStringLiteral("focus"),
             QStringLiteral("whitebalanceRed"), QStringLiteral("whitebalanceGreen"),
             QStringLiteral("whitebalanceBlue"), QStringLiteral("exposureTargetOffset")});
    for (const QString& column : stored.keys()) {
        // A bias of -1 is a real setting, so -1 could not mark an unlocked EV. This column holds a
        // null instead.
        if (column == QLatin1String("exposureTargetOffset"))
            EXPECT_EQ(stored.value(column).toString(), QStringLiteral("NULL"));
        else
            EXPECT_DOUBLE_EQ(stored.value(column).toDouble(), -1) << column.toStdString();
    }
}

TEST_F(SavedManualSettingsTest, GainsAboveTenThousandKelvinComeBackAtTenThousand) {
    open();
    auto lens = currentLens();
    WhiteBalanceGains hot = lens->deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTint{15000, 0});
    // Converting 15000 K can give gains outside what the lens takes, so each is brought into the
    // range from 1 to its maximum, as a stored value would be.
    hot.redGain = std::clamp(hot.redGain, 1.0f, lens->maxWhiteBalanceGain());
    hot.greenGain = std::clamp(hot.greenGain, 1.0f, lens->maxWhiteBalanceGain());
    hot.blueGain = std::clamp(hot.blueGain, 1.0f, lens->maxWhiteBalanceGain());
    // Clamping shifts the temperature. If it fell to 10000 K or less, the limit would not be put
    // to the test below.
    ASSERT_GT(lens->temperatureAndTintValues(hot).temperature, 10000);
    leave();
    SavedCameraSettings* saved = project->savedCameraSettings();
    // Set after leave(), because leaving with nothing locked writes -1 into these columns.
    saved->setWhitebalanceRed(hot.redGain);
    saved->setWhitebalanceGreen(hot.greenGain);
    saved->setWhitebalanceBlue(hot.blueGain);
    turnOn();

    open();
    // Just past the 1.5 s delay, so the settings have been applied.
    advance(1.6);
    EXPECT_TRUE(controls->manualCameraLockedStatesViewModel().whiteBalance().isLocked);
    EXPECT_FLOAT_EQ(controls->manualCameraSettingsValuesModel().temp(), 10000);
    EXPECT_EQ(lens->whiteBalanceMode(), WhiteBalanceMode::Locked);
    // The temperature is worked out backwards from the lens's gains, so it is compared within 50
    // K, while the model has to hold 10000 itself.
    EXPECT_NEAR(lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains()).temperature, 10000, 50);
}

// Exposure locked under a locked EV, and a white balance past what the lens's gains reach: the
// chips, the stored row and the settings that come back all hold what the lens did.
TEST_F(SavedManualSettingsTest, LocksAreSavedAsTheLensHoldsThem) {
    open();
    controls->bottomBarChevronTapped();
    auto lens = currentLens();
    // Opens the dial for one setting and moves it as a finger would: the flag is up while the
    // value changes and down afterwards. The pauses let the dial open and the lens take the value,
    // and the group is locked when the call returns.
    auto dragOpenDialTo = [&](SliderSettingsType type, double value) {
        controls->displaySliderManagerModel().setActiveViewTypeID(type);
        settle();
        advance(0.5);
        ManualCameraSettingSliderViewModel& dial = controls->manualSliderSettingsViewModel();
        dial.isModifyingSlider = true;
        dial.setSliderValue(value);
        dial.isModifyingSlider = false;
        settle();
        advance(0.6);
    };
    dragOpenDialTo(SliderSettingsType::ev, 1.0);
    ASSERT_TRUE(controls->manualCameraLockedStatesViewModel().ev().isLocked);
    // Taken while the bias of +1 still acts on automatic exposure, which makes the lens choose a
    // higher ISO.
    const float isoUnderBias = controls->manualCameraSettingsValuesModel().iso();
    controls->manualCameraLockedStatesViewModel().setLocked(LockGroup::exposure, true);
    settle();
    advance(0.1);
    // Locking exposure takes the bias away and the lens settles on a lower ISO. That lower value,
    // not the one read before the lock, is what model, chip and stored row have to agree on.
    const float lockedIso = lens->ISO();
    ASSERT_LT(lockedIso, isoUnderBias) << "the bias went before the lock";
    EXPECT_FLOAT_EQ(controls->manualCameraSettingsValuesModel().iso(), lockedIso);
    EXPECT_EQ(chipText(SliderSettingsType::iso),
              QStringLiteral("ISO ") + controls->manualCameraSettingsValuesModel().isoLabel.get());

    dragOpenDialTo(SliderSettingsType::whiteBalance, 2000);
    // The dial asked for 2000 K, but the gains stop above 2100 K. The model has to show the
    // temperature reached, not the one asked for.
    const float reached = lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains()).temperature;
    ASSERT_GT(reached, 2100) << "the lens's gains stop short of 2000 K";
    EXPECT_NEAR(controls->manualCameraSettingsValuesModel().temp(), reached, 1);
    // Kept so that the chip can be compared with itself after the second visit.
    const QString shownWhiteBalance = chipText(SliderSettingsType::whiteBalance);
    leave();
    EXPECT_DOUBLE_EQ(row({QStringLiteral("iso")}).value(QStringLiteral("iso")).toDouble(), lockedIso);

    turnOn();
    openAndCollectToasts();
    EXPECT_FLOAT_EQ(lens->ISO(), lockedIso);
    EXPECT_EQ(chipText(SliderSettingsType::iso),
              QStringLiteral("ISO ") + controls->manualCameraSettingsValuesModel().isoLabel.get());
    EXPECT_FLOAT_EQ(controls->manualCameraSettingsValuesModel().iso(), lockedIso);
    EXPECT_NEAR(controls->manualCameraSettingsValuesModel().temp(), reached, 1);
    EXPECT_EQ(chipText(SliderSettingsType::whiteBalance), shownWhiteBalance);
}

// The colour of the synthetic scene's neutral grey patch in the lens's live picture.
QColor greyPatch(const SyntheticCamera& lens) {
    // The chart's last patch spans scene units x -0.79 .. -0.65, y -0.14 .. 0 of a view 2 units wide
    // (200 pixels a unit here, the origin in the middle).
    const QImage frame = lens.renderFrame(QSize(400, 300));
    long r = 0, g = 0, b = 0, n = 0;
    // In pixels, with y counted downwards, the patch covers x 42 to 70 and y 122 to 150. The loop
    // takes the 12 by 12 block in its middle, 8 pixels from each edge, so no neighbouring patch
    // colours the average of 144 pixels.
    for (int y = 130; y < 142; ++y)
        for (int x = 50; x < 62; ++x, ++n) {
            const QColor c = frame.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    // Whole-number division can make a channel up to one level too low, well within the 3 levels
    // the callers allow.
    return QColor(int(r / n), int(g / n), int(b / n));
}

// A white balance locked at the dial's lowest position, where the lens's gains run out, is saved
// and applied again with its tint: turned back to 5500 K (the scene's light) the grey patch is grey.
TEST_F(SavedManualSettingsTest, ALowEndWhiteBalanceComesBackWithItsTint) {
    open();
    // renderFrame(), which greyPatch() needs, is called on the synthetic camera type, so the cast
    // has to succeed first.
    auto* lens = dynamic_cast<SyntheticCamera*>(currentLens().get());
    ASSERT_NE(lens, nullptr);
    const QColor automatic = greyPatch(*lens);
    // The patch must already be neutral under automatic white balance, or a grey patch at the end
    // would prove nothing.
    ASSERT_NEAR(automatic.red(), automatic.green(), 3);
    ASSERT_NEAR(automatic.blue(), automatic.green(), 3);
    const float tint = lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains()).tint;
    controls->bottomBarChevronTapped();
    auto openDial = [&] {
        controls->displaySliderManagerModel().setActiveViewTypeID(SliderSettingsType::whiteBalance);
        // An EXPECT is used because ASSERT cannot stand in a lambda that returns a value. The
        // callers check the dial for null instead.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            advance(0.05);
            return controls->manualSettingsSlider()->dial() &&
                   controls->manualSettingsSlider()->dial()->isVisible();
        }));
        return controls->manualSettingsSlider()->dial();
    };
    auto press = [&](QWidget* dial, Qt::Key key) {
        QTest::keyClick(dial, key);
        settle();
    };
    QWidget* dial = openDial();
    ASSERT_NE(dial, nullptr);
    press(dial, Qt::Key_Home);
    ASSERT_TRUE(controls->manualCameraLockedStatesViewModel().whiteBalance().isLocked);
    const WhiteBalanceTemperatureAndTint lowest =
        lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains());
    EXPECT_GT(lowest.temperature, 2000) << "the gains run out before 2000 K";
    // Running out of gain may stop the temperature short but must not shift the tint, which still
    // has to match the automatic one.
    EXPECT_NEAR(lowest.tint, tint, 0.5);
    leave();

    turnOn();
    openAndCollectToasts();
    ASSERT_TRUE(controls->manualCameraLockedStatesViewModel().whiteBalance().isLocked);
    const WhiteBalanceTemperatureAndTint applied =
        lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains());
    EXPECT_NEAR(applied.temperature, lowest.temperature, 5);
    EXPECT_NEAR(applied.tint, tint, 0.5) << "the saved lock keeps its tint";

    // The dial is looked up again for this visit and not taken from the pointer kept from the
    // first.
    dial = openDial();
    ASSERT_NE(dial, nullptr);
    press(dial, Qt::Key_Home);
    // Steps up from the low end until the label reads 5500 K. The limit of 12 presses ends the
    // loop if that label never comes, and the check after it then reports the failure.
    for (int i = 0; i < 12 && controls->manualCameraSettingsValuesModel().tempLabel.get() != "5500 K"; ++i)
        press(dial, Qt::Key_Right);
    ASSERT_EQ(controls->manualCameraSettingsValuesModel().tempLabel.get(), "5500 K");
    // A tint lost on the way would push green away from red and blue even at the right
    // temperature, so the rendered colour checks more than the gains do.
    const QColor grey = greyPatch(*lens);
    EXPECT_NEAR(grey.red(), grey.green(), 3) << grey.name().toStdString();
    EXPECT_NEAR(grey.blue(), grey.green(), 3) << grey.name().toStdString();
    EXPECT_NEAR(lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains()).tint, tint, 0.5);
}

// A lens that cannot hold a custom exposure nor a fixed focus.
class SavedSettingsOnPlainLensTest : public SavedManualSettingsTest {
  protected:
    std::vector<std::shared_ptr<CaptureDevice>> makeCameras() override {
        std::vector<std::shared_ptr<CaptureDevice>> out;
        for (const auto& lens : SyntheticCamera::standardCameras()) {
            auto synthetic = std::dynamic_pointer_cast<SyntheticCamera>(lens);
            // The description is edited as a copy and a new camera is built from it, so the
            // standard one keeps its modes. The optics are passed on unchanged.
            CaptureDevice::Description d = synthetic->description();
            std::erase(d.exposureModes, ExposureMode::Custom);
            std::erase(d.focusModes, FocusMode::Locked);
            d.lockingFocusWithCustomLensPositionSupported = false;
            out.push_back(std::make_shared<SyntheticCamera>(d, synthetic->optics()));
        }
        return out;
    }
};

TEST_F(SavedSettingsOnPlainLensTest, WhatTheLensCannotHoldIsNeitherSetNorShownLocked) {
    SavedCameraSettings* saved = project->savedCameraSettings();
    // Written straight into the project, as a lens without these modes could not have locked them.
    // They stand for settings saved with a more capable lens.
    saved->setIso(200);
    saved->setExposureDurationCMTimeValue(1);
    saved->setExposureDurationCMTimeTimeScale(250);
    saved->setFocus(0.3);
    turnOn();
    const QStringList toasts = openAndCollectToasts();
    // The locks have to stay open as well as the lens untouched, or the controls would claim a
    // value the lens does not hold.
    EXPECT_FALSE(controls->manualCameraLockedStatesViewModel().exposure().isLocked);
    EXPECT_FALSE(controls->manualCameraLockedStatesViewModel().focus().isLocked);
    EXPECT_NE(currentLens()->exposureMode(), ExposureMode::Custom);
    EXPECT_FALSE(toasts.contains(QStringLiteral("APPLYING: EXPOSURE")))
        << toasts.join(QLatin1Char(',')).toStdString();
}

} // namespace
