// The chips and the dial on an emulated USB webcam: what the lens can lock follows the controls
// the camera has, and the lock changes and dial steps reach those controls.

#include "PanelTestSupport.h"

#include "camera_controls/panel/ManualCameraMessageBar.h"
#include "camera_controls/panel/ManualCameraMessageBarEVButton.h"

#include "platform/media/capture/EmulatedWebcam.h"

#include <QTest>

#include <gtest/gtest.h>

#include <linux/videodev2.h>

using namespace paneltest;

namespace {

// Puts the real overlay on top of an emulated V4L2 camera, so a tap on a chip can be checked at
// the webcam's own controls.
class PanelWebcamTest : public ::testing::Test {
  protected:
    // The emulation is installed and given its one camera before the registry looks for devices;
    // in another order the overlay would be built without this webcam.
    void SetUp() override {
        io = EmulatedV4L2::install();
        webcam = io->addCamera();
        auto found = CaptureDeviceRegistry(CaptureDeviceRegistry::Backend::V4L2).devices();
        ASSERT_EQ(found.size(), 1u);
        overlay = std::make_unique<TestOverlay>(found);
    }
    // The overlay goes first, so whatever it holds of the camera is released while the emulation
    // is still installed.
    void TearDown() override {
        overlay.reset();
        io->uninstall();
    }
    ManualCameraMessageBarItem* chip(SliderSettingsType id) const {
        return overlay->messageBarManager->manualMessageBarDisplay()->chip(id);
    }
    // Two clicks 0.15 s apart on the overlay's clock make the double tap. The 0.4 s afterwards
    // keeps the pair apart from the next one, and the two turns let the resulting work run.
    void doubleTap(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        overlay->clock->advance(0.15);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        overlay->clock->advance(0.4);
        overlay->turn();
        overlay->turn();
    }

    std::shared_ptr<EmulatedV4L2> io;
    std::shared_ptr<EmulatedWebcam> webcam;
    std::unique_ptr<TestOverlay> overlay;
};

} // namespace

TEST_F(PanelWebcamTest, LocksFollowTheCamerasControls) {
    // The webcam has manual exposure, focus and white balance, but no exposure bias.
    EXPECT_TRUE(overlay->locks.exposure().lockSupported);
    EXPECT_TRUE(overlay->locks.focus().lockSupported);
    EXPECT_TRUE(overlay->locks.whiteBalance().lockSupported);
    EXPECT_FALSE(overlay->locks.ev().lockSupported);
    EXPECT_FALSE(overlay->messageBarManager->evButton()->isVisibleTo(overlay->container.get()));

    // The first double tap locks, which switches autofocus off (0); the second unlocks and
    // switches it on again (1).
    doubleTap(chip(SliderSettingsType::focus));
    EXPECT_EQ(webcam->control(V4L2_CID_FOCUS_AUTO), 0);
    doubleTap(chip(SliderSettingsType::focus));
    EXPECT_EQ(webcam->control(V4L2_CID_FOCUS_AUTO), 1);

    doubleTap(chip(SliderSettingsType::whiteBalance));
    EXPECT_EQ(webcam->control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    // ISO and shutter share the exposure lock: a double tap on the ISO chip sets it and one on the
    // shutter chip releases it, back to aperture priority.
    doubleTap(chip(SliderSettingsType::iso));
    EXPECT_EQ(webcam->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_TRUE(overlay->locks.exposure().isLocked);
    doubleTap(chip(SliderSettingsType::shutter));
    EXPECT_EQ(webcam->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
}

TEST_F(PanelWebcamTest, AWhiteBalanceDragSetsTheTemperatureControl) {
    overlay->display.setActiveViewTypeID(SliderSettingsType::whiteBalance);
    overlay->letDialAppear();
    // The value counts as a user's drag only while this flag is set.
    overlay->slider.isModifyingSlider = true;
    overlay->slider.setSliderValue(4000);
    overlay->slider.isModifyingSlider = false;
    overlay->turn();
    EXPECT_EQ(webcam->control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_NEAR(*webcam->control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4000, 60);
    // The configuration lock ends with the drag, while the white balance lock it caused stays on.
    EXPECT_FALSE(overlay->currentCamera()->isLockedForConfiguration());
    EXPECT_TRUE(overlay->locks.whiteBalance().isLocked);
}
