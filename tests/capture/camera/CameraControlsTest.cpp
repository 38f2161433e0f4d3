/*
 * Checks the buttons and messages laid over the camera picture by opening a camera screen and
 * working its controls, either by calling them directly or by clicking in the window. A result is
 * looked for where it should land: the button's look, the project and its stored row, the modes of
 * the current lens, and the tracked events. A camera change has two halves, an animation that the
 * tests move on with advance() and a device switch made on its own queue, which they wait for.
 * Several tests fix which half ends first, because the preview may return only after both.
 */
#include "CameraTestSupport.h"

#include "capture/camera/CameraControlButtons.h"
#include "capture/camera/CameraPointOfInterestIndicator.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Project.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/gestures/GestureRecognizers.h"
#include "support/TestSupport.h"

#include <QTest>
#include <QThread>
#include <QWindow>

using namespace cameratest;

namespace {

const QString kWide = QStringLiteral("BuiltInWideAngleCamera");
const QString kTele = QStringLiteral("BuiltInTelephotoCamera");

// Adds to the camera fixture a click that goes through the window and a reader for the toast on
// screen.
class ControlsTest : public CameraTest {
  protected:
    // A click where a finger would land on the window (the widget under the point takes it).
    void clickAt(QWidget* widget, QPoint local = {}) {
        // A null point stands for the widget's centre. QPoint(0, 0) is null too, so the exact top
        // left corner cannot be asked for.
        const QPoint at = widget->mapTo(widget->window(), local.isNull() ? widget->rect().center() : local);
        // The click goes to the native window, not to the widget, so Qt decides what lies under
        // the point. Anything covering the button takes the click, which the darkened screen test
        // depends on.
        QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, at);
        settle(0);
    }
    // Empty for a toast that was not made yet as well as for one that has faded, so a test can
    // compare with an empty string in both cases.
    QString toastText(TestCameraScreen* camera) const {
        return camera->toast() && camera->toast()->isVisible() ? camera->toast()->text() : QString();
    }
};

// One step of the flash cycle: the lens and the stored setting before the tap, then the setting,
// symbol, tint and message expected after it.
struct FlashCase {
    const char* what;
    bool front; // the front lens has no torch
    // As the table below uses them: 0 is off, 1 on, 2 auto and 3 torch.
    int stored;
    int next;
    const char* symbol;
    // Yellow marks the settings that light for certain, on and torch; auto and off stay white.
    bool yellow;
    const char* message;
};

class FlashCycle : public ControlsTest, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashCycle, NextSettingIsStoredAndShown) {
    const FlashCase& c = GetParam();
    // The lens and the setting are stored before the camera opens, so the screen starts from them.
    project->setUsesFrontCamera(c.front);
    project->setFlashSetting(c.stored);
    project->saveDataChanges();
    TestCameraScreen* camera = openCamera();
    AVCameraControls* controls = camera->controls();
    EXPECT_EQ(controls->flashButton()->isVisible(), !c.front) << c.what << ": the front lens has no flash";

    // Called directly because the button is hidden on the front lens, where a click could not
    // reach it; the cycle itself must still be right there.
    controls->cycleThroughFlashOptions(controls->flashButton());
    EXPECT_EQ(project->flashSetting(), c.next) << c.what;
    EXPECT_EQ(storedProjectValue(QStringLiteral("flashSetting")), QString::number(c.next)) << c.what;
    EXPECT_EQ(controls->flashButton()->imageName(), QLatin1String(c.symbol)) << c.what;
    EXPECT_EQ(controls->flashButton()->tintColor(), c.yellow ? QColor(255, 204, 0) : QColor(Qt::white))
        << c.what;
    EXPECT_EQ(controls->flashButton()->buttonLabel()->text(), QLatin1String(c.message)) << c.what;
    // Just the torch setting lights the lens's torch. Flash on and auto leave it off.
    EXPECT_EQ(currentLens()->torchMode(), c.next == 3 ? TorchMode::On : TorchMode::Off) << c.what;
}

// With a torch the cycle is 0, 1, 2, 3 and back to 0; without one it skips 3 and goes from 2 to 0.
// The last row starts from a stored 3 on the lens without a torch: it counts as 0, so the next
// setting is 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashCycle,
    ::testing::Values(FlashCase{"TorchOffToOn", false, 0, 1, "bolt.fill", true, "FLASH ON"},
                      FlashCase{"TorchOnToAuto", false, 1, 2, "bolt.badge.a.fill", false, "FLASH AUTO"},
                      FlashCase{"TorchAutoToTorch", false, 2, 3, "flashlight.on.fill", true, "TORCH ON"},
                      FlashCase{"TorchTorchToOff", false, 3, 0, "bolt.slash.fill", false, "FLASH OFF"},
                      FlashCase{"NoTorchOffToOn", true, 0, 1, "bolt.fill", true, "FLASH ON"},
                      FlashCase{"NoTorchOnToAuto", true, 1, 2, "bolt.badge.a.fill", false, "FLASH AUTO"},
                      FlashCase{"NoTorchAutoToOff", true, 2, 0, "bolt.slash.fill", false, "FLASH OFF"},
                      FlashCase{"NoTorchStoredTorchCountsAsOff", true, 3, 1, "bolt.fill", true, "FLASH ON"}));

// A torch setting can be stored while the front lens, which has none, is in use. The button must
// show off at once, and the project must hold 0 after the camera is left.
TEST_F(ControlsTest, StoredTorchOnALensWithoutOneShowsOffAndLeavingStoresTheSafeValue) {
    project->setUsesFrontCamera(true);
    project->setFlashSetting(3);
    project->saveDataChanges();
    TestCameraScreen* camera = openCamera();
    AVCameraControls* controls = camera->controls();
    EXPECT_EQ(controls->flashButton()->imageName(), QStringLiteral("bolt.slash.fill"));
    EXPECT_EQ(controls->flashButton()->tintColor(), QColor(Qt::white));
    EXPECT_TRUE(controls->flashButton()->buttonLabel()->text().isEmpty()) << "no message without a tap";
    leaveCamera();
    EXPECT_EQ(project->flashSetting(), 0);
}

// The same step as the first table row, but through the window, so it also fails if another widget
// covers the button.
TEST_F(ControlsTest, FlashButtonTapCyclesThroughTheWindow) {
    TestCameraScreen* camera = openCamera();
    clickAt(camera->controls()->flashButton());
    EXPECT_EQ(project->flashSetting(), 1);
    EXPECT_EQ(camera->controls()->flashButton()->buttonLabel()->text(), QStringLiteral("FLASH ON"));
}

// Locks are told apart by opacity: 0.4 while unlocked, 1.0 while locked.
TEST_F(ControlsTest, LockButtonsToggleWithToastsAndEvents) {
    TestCameraScreen* camera = openCamera();
    AVCameraControls* controls = camera->controls();
    for (CameraImageButton* button :
         {controls->lockExposureButton(), controls->lockWhiteBalanceButton(), controls->lockFocusButton()}) {
        EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
        EXPECT_DOUBLE_EQ(button->alpha(), 0.4) << button->objectName().toStdString();
    }

    controls->toggleExposureLock();
    // A locked exposure is the Custom mode, while white balance and focus use a mode named Locked.
    EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::Custom);
    EXPECT_DOUBLE_EQ(controls->lockExposureButton()->alpha(), 1.0);
    EXPECT_EQ(toastText(camera), QStringLiteral("EXPOSURE LOCKED"));
    controls->toggleExposureLock();
    EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::ContinuousAutoExposure);
    EXPECT_EQ(toastText(camera), QStringLiteral("EXPOSURE UNLOCKED"));
    EXPECT_DOUBLE_EQ(controls->lockExposureButton()->alpha(), 0.4);

    controls->toggleWhiteBalanceLock();
    EXPECT_EQ(currentLens()->whiteBalanceMode(), WhiteBalanceMode::Locked);
    EXPECT_EQ(toastText(camera), QStringLiteral("WHITE BALANCE LOCKED"));
    clickAt(controls->lockFocusButton());
    EXPECT_EQ(currentLens()->focusMode(), FocusMode::Locked);
    EXPECT_EQ(toastText(camera), QStringLiteral("FOCUS LOCKED"));
    // At 0.99 s the toast is still fully opaque. The next step ends at 1.04 s plus the fade time,
    // just past the end of the fade.
    advance(0.99);
    EXPECT_DOUBLE_EQ(camera->toast()->alpha(), 1.0) << "shown for one second";
    advance(Toast::FADE_DURATION + 0.05);
    EXPECT_EQ(toastText(camera), QString()) << "then faded";

    // Four toggles were made but three events are expected: unlocking the exposure is not tracked.
    EXPECT_EQ(tracker->actions(),
              (QStringList{QStringLiteral("Lock Exposure"), QStringLiteral("Lock White Balance"),
                           QStringLiteral("Lock Focus")}));
    EXPECT_EQ(tracker->categories().value(0), QStringLiteral("Camera And Shooting"));
}

TEST_F(ControlsTest, OrientationLockButton) {
    TestCameraScreen* camera = openCamera();
    AVCameraControls* controls = camera->controls();
    EXPECT_EQ(controls->lockOrientationButton()->imageName(), QStringLiteral("CameraOrientation"));
    clickAt(controls->lockOrientationButton());
    EXPECT_TRUE(camera->orientationLocked());
    EXPECT_EQ(controls->lockOrientationButton()->imageName(), QStringLiteral("CameraOrientationLocked"));
    EXPECT_DOUBLE_EQ(controls->lockOrientationButton()->alpha(), 1.0);
    EXPECT_EQ(toastText(camera), QStringLiteral("ORIENTATION LOCKED"));
    // 1.5 s is past the one second that the other lock toasts last, so this fails if the
    // orientation toast uses the shorter time.
    advance(1.5);
    EXPECT_EQ(toastText(camera), QStringLiteral("ORIENTATION LOCKED")) << "shown for two seconds";
    controls->toggleOrientationLock();
    EXPECT_FALSE(camera->orientationLocked());
    EXPECT_DOUBLE_EQ(controls->lockOrientationButton()->alpha(), 0.4);
    // Locked by the click and unlocked by the call, yet counted once: here too just the locking is
    // tracked.
    EXPECT_EQ(tracker->count(QStringLiteral("Lock Shooting Orientation")), 1);
}

TEST_F(ControlsTest, LockTextsAndConstants) {
    EXPECT_EQ(AVCameraControls::produceLabelForLockSetting(0), QStringLiteral("Orientation"));
    EXPECT_EQ(AVCameraControls::produceLabelForLockSetting(4), QStringLiteral("EV"));
    // The settings run from 0 to 4; a number past the end gives no label instead of an empty one.
    EXPECT_FALSE(AVCameraControls::produceLabelForLockSetting(5).has_value());
    // This text is in mixed case while the toasts on screen are in capitals, so the capitals are
    // not part of what this function returns.
    EXPECT_EQ(AVCameraControls::produceToastTextForLockSetting(1, false),
              QStringLiteral("White Balance Unlocked"));
    // Alpha out of 255: 26 is about a tenth and 128 about a half.
    EXPECT_EQ(AVCameraControls::circularButtonsBackgroundColorSuperLight(true).alpha(), 26);
    EXPECT_EQ(AVCameraControls::circularButtonsBackgroundColorSuperLight(false).alpha(), 128);
}

TEST_F(ControlsTest, LensButtonShowsTheLensAndTwoQuickTapsChangeItOnce) {
    TestCameraScreen* camera = openCamera();
    // The change covers the preview with the last frame, so one must have arrived before the first
    // tap.
    ASSERT_TRUE(waitForLiveFrame());
    AVCameraControls* controls = camera->controls();
    EXPECT_TRUE(controls->cycleThroughMultipleCamerasButton()->isVisible());
    EXPECT_EQ(controls->cycleThroughMultipleCamerasButton()->text(), QStringLiteral("1×"));

    int changes = 0;
    // The handler counts into a local variable, so the observer is removed at the end of the test,
    // before that variable goes away.
    NotificationCenter::defaultCenter().addObserver(
        CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED, devices(),
        [&](const Notification&) { ++changes; }, this);
    controls->cycleThroughMultipleCamerasButton()->click();
    EXPECT_TRUE(controls->camerChangeTransitionIsOccuring());
    EXPECT_TRUE(camera->imageStreamLayer()->isPreviewLayerHidden()) << "the last frame stands in";
    EXPECT_FALSE(controls->blurTransitionImageContainer()->isHidden());
    // The second tap comes while the first change is still running and must be ignored, not
    // queued.
    controls->cycleThroughMultipleCamerasButton()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return changes >= 1; }));
    // Waits a little longer, so that a second change accepted by mistake would have time to arrive
    // and be counted.
    settle(100);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(devices()->currentCameraDeviceType(), kTele);
    EXPECT_EQ(tracker->count(QStringLiteral("Cycle Lens")), 1);
    EXPECT_EQ(controls->cycleThroughMultipleCamerasButton()->text(), QStringLiteral("2×"));

    // Refused until 0.2 s after the 0.1 s fade.
    advance(0.29);
    // The two times add up to 0.3 s: a request is still refused at 0.29 s and allowed at 0.31 s.
    EXPECT_FALSE(controls->newCameraChangeRequestAllowed());
    advance(0.02);
    EXPECT_TRUE(controls->newCameraChangeRequestAllowed());
    EXPECT_FALSE(camera->imageStreamLayer()->isPreviewLayerHidden());
    EXPECT_TRUE(controls->blurTransitionImageContainer()->isHidden());
    NotificationCenter::defaultCenter().removeObserver(this);
}

// The switch is ready before the 0.4 s flip is over, so the new picture has to wait for the flip.
TEST_F(ControlsTest, SwapDuringTheFlipFinishesWhenTheFlipEnds) {
    project->setUsesFrontCamera(true);
    project->saveDataChanges();
    TestCameraScreen* camera = openCamera();
    ASSERT_TRUE(waitForLiveFrame());
    AVCameraControls* controls = camera->controls();
    // The mirroring checked below depends on starting from the mirrored front camera.
    ASSERT_TRUE(camera->imageStreamLayer()->deviceIsCurrentMirrored());

    controls->swapCamera(controls->swapButton());
    EXPECT_FALSE(project->usesFrontCamera());
    // The choice is in the stored row right after the call, without waiting for the new camera.
    EXPECT_EQ(storedProjectValue(QStringLiteral("usesFrontCamera")), QStringLiteral("0"));
    EXPECT_EQ(tracker->optionsOf(QStringLiteral("Swap Camera")).value(QStringLiteral("label")),
              QStringLiteral("Back"));
    // Leaving the mirrored front camera: the plain picture mirrored, the blurred one not.
    EXPECT_TRUE(controls->nonBlurTransitionImageContainer()->isMirrored());
    EXPECT_FALSE(controls->blurTransitionImageContainer()->isMirrored());
    // The tag on the container marks a flip in progress; it is 0 again once the flip has ended.
    EXPECT_EQ(controls->transitionsContainerTag(), AVCameraControls::cameraBlurTransitionAnimationCommTag);

    ASSERT_TRUE(waitForCameraSwitch()) << "the change arrives while the flip still runs";
    // The early switch leaves its mark on the blurred picture, while the preview stays hidden
    // until the flip ends.
    EXPECT_EQ(controls->blurTransitionImageContainer()->tag(),
              AVCameraControls::cameraBlurTransitionAnimationCommTag);
    EXPECT_TRUE(camera->imageStreamLayer()->isPreviewLayerHidden());
    // The flip takes 0.4 s: at 0.39 s the old picture still covers the preview, at 0.41 s it is
    // gone.
    advance(0.39);
    EXPECT_TRUE(camera->imageStreamLayer()->isPreviewLayerHidden());
    advance(0.02);
    EXPECT_FALSE(camera->imageStreamLayer()->isPreviewLayerHidden())
        << "the flip's end brings the new camera";
    EXPECT_EQ(controls->transitionsContainerTag(), 0);
    EXPECT_EQ(controls->blurTransitionImageContainer()->tag(), 0);
    // The fade and pause that follow a change, 0.3 s together, count from the end of the flip
    // here, and 0.31 s is just past them.
    advance(0.31);
    EXPECT_TRUE(controls->newCameraChangeRequestAllowed());
}

// The reverse order of the test above: the flip ends first and the new camera comes late.
TEST_F(ControlsTest, SwapAfterTheFlipFinishesAtOnce) {
    TestCameraScreen* camera = openCamera();
    ASSERT_TRUE(waitForLiveFrame());
    AVCameraControls* controls = camera->controls();
    bool changed = false;
    NotificationCenter::defaultCenter().addObserver(
        CameraCaptureDevices::EVT_CCD_CAMERA_DEVICE_CHANGED, devices(),
        [&](const Notification&) { changed = true; }, this);
    // The flip ends before the input switch is made.
    devices()->serialQueue().async([] { QThread::msleep(300); });
    // The queue is asleep for 300 ms, so the switch has to wait behind that, and the flip can be
    // run to its end first.
    controls->swapCamera(controls->swapButton());
    // This swap starts from the back lens, so the mirroring is the other way round: the plain
    // picture is as it was, the blurred one is mirrored.
    EXPECT_FALSE(controls->nonBlurTransitionImageContainer()->isMirrored());
    EXPECT_TRUE(controls->blurTransitionImageContainer()->isMirrored())
        << "turning towards the mirrored front";
    advance(0.41);
    EXPECT_EQ(controls->transitionsContainerTag(), 0);
    // The flip is over, but the preview stays hidden because there is no new camera to show yet.
    EXPECT_TRUE(camera->imageStreamLayer()->isPreviewLayerHidden());
    ASSERT_TRUE(testsupport::waitUntil([&] { return changed; }));
    // No advance() comes before this check: with the flip already over, the notification alone
    // brings the preview back.
    EXPECT_FALSE(camera->imageStreamLayer()->isPreviewLayerHidden());
    EXPECT_EQ(devices()->getCameraPosition(), 2);
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(ControlsTest, OnASquarePresetTheChangePictureIsTheCentredSquare) {
    TestCameraScreen* camera = openCamera();
    devices()->resolutionHandler()->setClosestAppropriateResolution(
        CaptureDeviceCaptureResolutionHandler::MaxSquarePreset);
    settle(0);
    ASSERT_NE(camera->imageStreamLayer()->squareShader(), nullptr)
        << "the resolution change resized the preview";
    ASSERT_TRUE(waitForLiveFrame());
    AVCameraControls* controls = camera->controls();
    controls->createCameraChangeTransitionWithFlip(false);
    // The square is as wide as the screen, 390, and centred in a height of 754, so it starts at
    // (754 - 390) / 2 = 182.
    EXPECT_EQ(controls->transitionsContainerView()->geometry(), QRect(0, (754 - 390) / 2, 390, 390));
    const QImage frame = engine()->bufferFrame()->image;
    // Scales the frame to the height of the square and keeps its proportions. A 4:3 frame would be
    // 520 wide and start at -65, losing 65 pixels on either side.
    const int width = qRound(390.0 * frame.width() / frame.height());
    EXPECT_EQ(controls->blurTransitionImageContainer()->geometry(), QRect(-(width - 390) / 2, 0, width, 390))
        << "the picture covers the square, cropped at its sides";
}

// The camera is still on the navigation stack but covered, so the same resolution change that
// makes a square preview in the test above must not touch it.
TEST_F(ControlsTest, AResolutionChangeUnderAnotherScreenLeavesThePreviewAlone) {
    TestCameraScreen* camera = openCamera();
    navigation()->pushViewController(new ViewController(), false);
    settle(0);
    devices()->resolutionHandler()->setClosestAppropriateResolution(
        CaptureDeviceCaptureResolutionHandler::MaxSquarePreset);
    settle(0);
    EXPECT_EQ(camera->imageStreamLayer()->squareShader(), nullptr);
}

TEST_F(ControlsTest, AnUnfinishedChangeDoesNotKeepTheButtonsDeadOnTheNextVisit) {
    TestCameraScreen* camera = openCamera();
    AVCameraControls* controls = camera->controls();
    // A change that never completes (no frame to show and no notification).
    controls->createCameraChangeTransitionWithFlip(false);
    // Makes sure the unfinished change really blocks the buttons; otherwise the checks after the
    // second visit would prove nothing.
    ASSERT_FALSE(controls->newCameraChangeRequestAllowed());
    leaveCamera();
    openCamera();
    // The controls are the ones from the first visit: the test relies on the screen being kept
    // after it is left, and opening it again must clear the block.
    EXPECT_TRUE(controls->newCameraChangeRequestAllowed());
    EXPECT_FALSE(camera->imageStreamLayer()->isPreviewLayerHidden());
    // Goes one step further than the flag: a real lens change must also run to its end after the
    // abandoned one.
    controls->cycleThroughMultiLensCamera();
    EXPECT_TRUE(waitForCameraSwitch());
    EXPECT_EQ(devices()->currentCameraDeviceType(), kTele);
}

TEST_F(ControlsTest, DarkenedScreenTakesNoButtonTapsAndLightsUpWhileTouched) {
    TestCameraScreen* camera = openCamera();
    AVCameraControls* controls = camera->controls();
    controls->setScreenIsDimmed(true);
    EXPECT_TRUE(controls->screenIsDimmed());
    // The brightness from before is kept so that it can be restored; the cover lies over the whole
    // window to catch the taps.
    EXPECT_DOUBLE_EQ(controls->savedScreenBrightnessLevel(), 1.0);
    EXPECT_DOUBLE_EQ(Screen::mainScreen()->brightness(), 0.0);
    ASSERT_NE(Screen::mainScreen()->dimmingCover(), nullptr);
    EXPECT_EQ(Screen::mainScreen()->dimmingCover()->geometry(), camera->window()->rect());
    // Reading the brightness again at this point would save 0.0, and the screen would stay dark
    // when lit up.
    controls->setScreenIsDimmed(true);
    EXPECT_DOUBLE_EQ(controls->savedScreenBrightnessLevel(), 1.0) << "darkening twice keeps the first level";

    // Both clicks land on the cover. Neither the flash setting nor the exposure may change, and no
    // focus point may appear.
    clickAt(controls->flashButton());
    clickAt(controls->lockExposureButton());
    EXPECT_EQ(project->flashSetting(), 0);
    EXPECT_NE(currentLens()->exposureMode(), ExposureMode::Custom);
    EXPECT_FALSE(controls->poiIndicatorModel()->makeVisible()) << "taps set no point of interest";

    QWindow* window = camera->window()->windowHandle();
    const QPoint at = controls->mapTo(camera->window(), controls->rect().center());
    // Press and release are sent apart, because the screen is bright just in between. The dimmed
    // state itself stays on throughout.
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    EXPECT_DOUBLE_EQ(Screen::mainScreen()->brightness(), 1.0);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    EXPECT_DOUBLE_EQ(Screen::mainScreen()->brightness(), 0.0);
    EXPECT_TRUE(controls->screenIsDimmed());

    controls->setScreenIsDimmed(false);
    EXPECT_DOUBLE_EQ(Screen::mainScreen()->brightness(), 1.0);
    EXPECT_EQ(Screen::mainScreen()->dimmingCover(), nullptr);
    // The same click that did nothing above now works, so it was the cover that stopped it.
    clickAt(controls->flashButton());
    EXPECT_EQ(project->flashSetting(), 1);
}

TEST_F(ControlsTest, CentreAndBarMessagesClearWhenHiddenOrShown) {
    TestCameraScreen* camera = openCamera();
    AVCameraControls* controls = camera->controls();
    EXPECT_EQ(controls->centerLabel()->x(), 45);
    // A message set while the container was away would be out of date when it appears, so showing
    // it must start with an empty label. The bar message below follows the same rule.
    controls->setCenterMessage(QStringLiteral("00:00:05"));
    controls->setCenterContainerHidden(false);
    EXPECT_TRUE(controls->centerLabel()->text().isEmpty());
    controls->setRightMessage(QStringLiteral("TOTAL: 4"));
    controls->setMessageBarHidden(false);
    EXPECT_TRUE(controls->rightLabel()->text().isEmpty());
}

} // namespace
