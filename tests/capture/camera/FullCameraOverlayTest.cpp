// The full camera's control overlay on the real camera screen: lens observation, swipes, the
// dial's taps, lock toasts, lens changes and the RAW pinch.
#include "CameraTestSupport.h"

#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"
#include "camera_controls/models/CameraControlsManualSliderManager.h"
#include "camera_controls/panel/CameraControlsManualMessageBarManager.h"
#include "camera_controls/panel/ManualCameraMessageBarEVButton.h"
#include "camera_controls/panel/ManualCameraSettingAdjustmentSlider.h"
#include "capture/camera/AVCameraControls2.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraPointOfInterestIndicator.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "core/data/CaptureFormat.h"
#include "core/data/Project.h"
#include "core/widgets/Toast.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/gestures/GestureRecognizers.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QScroller>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <thread>

using namespace cameratest;

namespace {

// Gives the accelerometer reading for a device held still in an orientation: 3 puts gravity along
// negative x, 4 along positive x. Any other number, 1 included, falls to the default and reads as
// upright, with gravity along negative y.
Acceleration heldAs(int shootingOrientation) {
    switch (shootingOrientation) {
    case 3:
        return {-1, 0, 0};
    case 4:
        return {1, 0, 0};
    default:
        return {0, -1, 0};
    }
}

// Fixture for the tests below. A test calls showCamera() itself instead of finding the screen
// ready after SetUp, so it can first change the project, as the RAW test does. Until then camera
// and controls are null.
class FullOverlayTest : public CameraTest {
  protected:
    // The base set-up runs first because the lines after it already use the inherited project.
    void SetUp() override {
        CameraTest::SetUp();
        project->setCapturesHighestResImages(0);
        project->saveDataChanges();
    }
    // The order matters: alerts are dismissed first, then the preview jobs are waited for while
    // the camera screen is still at hand, and only then does the base class take its share down.
    void TearDown() override {
        testsupport::dismissAllAlerts();
        // A test that stopped before showCamera() pushed a screen has no jobs to wait for.
        if (camera)
            camera->photoRoad().waitForPreviewJobs();
        CameraTest::TearDown();
    }
    // Pushes the screen and waits until a live frame has arrived, so that a test starts with a
    // running lens. The ASSERT macros return from the function they stand in, which is why this
    // helper and the others using them return void.
    void showCamera() {
        camera = pushNewCamera<AVCameraView2>();
        controls = camera->cameraControls2();
        ASSERT_NE(controls, nullptr);
        ASSERT_TRUE(waitForLiveFrame());
        settle();
    }
    // The reading is set once, then time moves in steps of 0.3 s until the screen reports the
    // orientation, for at most ten steps or 3 s. The final assertion turns a missing change into a
    // failure here rather than in the swipe that follows.
    void hold(int shootingOrientation) {
        accelerometer->setReading(heldAs(shootingOrientation));
        for (int i = 0; i < 10 && camera->currentShootingOrientation() != shootingOrientation; ++i)
            advance(0.3);
        ASSERT_EQ(camera->currentShootingOrientation(), shootingOrientation);
    }
    // A missing toast and a hidden one both give an empty string, so a test that expects a text to
    // differ also passes when no toast shows at all.
    QString toastText() const {
        return camera->toast() && camera->toast()->isVisible() ? camera->toast()->text() : QString();
    }
    // Opens the dial by writing its type to the model, not by tapping a chip. The half second
    // afterwards gives the panel time to come up before a test measures or touches it.
    void openDial(SliderSettingsType type) {
        controls->displaySliderManagerModel().setActiveViewTypeID(type);
        settle();
        advance(0.5);
    }
    SliderSettingsType openDialType() const {
        return controls->displaySliderManagerModel().activeViewTypeID();
    }
    // A lens write through the layer, as another part of the app (or the lens itself) makes it.
    void setLensExposure(double seconds, float iso) {
        auto lens = currentLens();
        // The configuration lock has to be held around the exposure write. The closing settle()
        // lets whoever observes the lens react before the test reads the models.
        ASSERT_TRUE(lens->lockForConfiguration());
        ASSERT_TRUE(lens->setExposureModeCustom(seconds, iso));
        lens->unlockForConfiguration();
        settle();
    }
    // One notch is 120 units of angle delta, Qt's measure for a usual wheel step, so two notches
    // send 240. The event goes straight to the overlay, whatever widget lies at that point.
    void ctrlWheel(QPointF at, int notches) {
        QWheelEvent e(at, controls->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        // Raised before use, so the first event carries 1001 and later ones in the same test carry
        // higher times.
        e.setTimestamp(++wheelTime_);
        QApplication::sendEvent(controls, &e);
    }

    AVCameraView2* camera = nullptr;
    AVCameraControls2* controls = nullptr;

  private:
    quint64 wheelTime_ = 1000;
};

TEST_F(FullOverlayTest, LensIsObservedOnlyWhileTheManualBarShows) {
    showCamera();
    EXPECT_FALSE(controls->manualBarIsShown()) << "the manual bar starts hidden";
    EXPECT_TRUE(controls->observerTracker().empty());
    const float isoBefore = controls->manualCameraSettingsValuesModel().iso();
    // The lens really moves to ISO 400 here while the model keeps its old value. The same 400 is
    // looked for once the bar is open.
    setLensExposure(0.01, 400);
    EXPECT_FLOAT_EQ(controls->manualCameraSettingsValuesModel().iso(), isoBefore)
        << "nobody listens while the bar is hidden";

    controls->bottomBarChevronTapped();
    EXPECT_TRUE(controls->manualBarIsShown());
    EXPECT_EQ(controls->observerTracker().size(), 1u);
    // A second refresh with the bar already shown would add another entry if registration did not
    // first check for the lens.
    controls->refreshForCurrentCamera();
    EXPECT_EQ(controls->observerTracker().size(), 1u) << "showing again registers once";
    EXPECT_TRUE(controls->observerTracker().count(currentLens().get()));
    // No lens write followed the opening of the bar, so this 400 is the one made while nobody
    // listened: showing the bar also takes over the lens's present values.
    EXPECT_FLOAT_EQ(controls->manualCameraSettingsValuesModel().iso(), 400);

    // A change made on another thread reaches the models on the main thread.
    std::thread([lens = currentLens()] {
        // The lens is fetched on the main thread and captured by value; only the write runs on the
        // other thread. join() ends that thread before the wait below, so what is still pending is
        // the delivery to the main thread.
        if (lens->lockForConfiguration()) {
            lens->setExposureModeCustom(0.02, 800);
            lens->unlockForConfiguration();
        }
    }).join();
    testsupport::waitUntil([&] { return controls->manualCameraSettingsValuesModel().iso() == 800; }, 20000);
    // The result of the wait is not checked, so this line is what fails, with the actual value, if
    // the change did not arrive.
    EXPECT_FLOAT_EQ(controls->manualCameraSettingsValuesModel().iso(), 800);
    EXPECT_EQ(controls->manualCameraSettingsValuesModel().isoLabel.get(), QStringLiteral("800"));

    leaveCamera();
    EXPECT_TRUE(controls->observerTracker().empty()) << "leaving removes them";
    // The bar was opened once by the chevron and refreshed once; only the opening counts as an
    // event.
    EXPECT_EQ(tracker->count(QStringLiteral("Show Bottom Control Bar")), 1);
}

struct SwipeCase {
    // Serves both as the failure message and as the name of the generated test, so it must be
    // unique and made of letters, digits or underscores, as GoogleTest requires.
    const char* what;
    int orientation;
    // Holds a SwipeGestureRecognizer direction as seen on the unturned screen; the overlay works
    // out what it means for the way the device is held.
    int direction;
    const char* meaning; // "back", "up", "down" or "none"
};

class SwipeTable : public FullOverlayTest, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(SwipeTable, TurnedByTheShootingOrientation) {
    const SwipeCase& c = GetParam();
    showCamera();
    // The orientation must have been taken over before the swipe, since the handler reads the
    // direction against it.
    hold(c.orientation);
    const QString meaning = QLatin1String(c.meaning);
    if (meaning == QLatin1String("down"))
        controls->toggleManualControlBar(); // something to hide
    // Taken after the bar may have been opened for a "down" case, so that "back" and "none" can be
    // checked for leaving the bar as it was.
    const bool barBefore = controls->manualBarIsShown();
    controls->swipeActionHandlerWithSwipe(c.direction);
    settle();
    const bool popped = navigation()->topViewController() != camera;
    EXPECT_EQ(popped, meaning == QLatin1String("back")) << c.what;
    if (meaning == QLatin1String("up"))
        EXPECT_TRUE(controls->manualBarIsShown()) << c.what;
    else if (meaning == QLatin1String("down"))
        EXPECT_FALSE(controls->manualBarIsShown()) << c.what;
    else
        EXPECT_EQ(controls->manualBarIsShown(), barBefore) << c.what;
}

using D = SwipeGestureRecognizer::Direction;
// Each landscape block is the portrait one turned by a quarter. For 3 the turn is clockwise: back
// goes from right to down, showing the bar from up to right, hiding it from down to left. For 4 it
// is counterclockwise, so back is up, showing is left and hiding is right. In each orientation the
// direction opposite to back does nothing.
INSTANTIATE_TEST_SUITE_P(Table, SwipeTable,
                         ::testing::Values(SwipeCase{"PortraitRightIsBack", 1, D::Right, "back"},
                                           SwipeCase{"PortraitUpShowsBar", 1, D::Up, "up"},
                                           SwipeCase{"PortraitDownHidesBar", 1, D::Down, "down"},
                                           SwipeCase{"PortraitLeftIgnored", 1, D::Left, "none"},
                                           SwipeCase{"Landscape3DownIsBack", 3, D::Down, "back"},
                                           SwipeCase{"Landscape3RightIsUp", 3, D::Right, "up"},
                                           SwipeCase{"Landscape3LeftIsDown", 3, D::Left, "down"},
                                           SwipeCase{"Landscape3UpIgnored", 3, D::Up, "none"},
                                           SwipeCase{"Landscape4UpIsBack", 4, D::Up, "back"},
                                           SwipeCase{"Landscape4LeftIsUp", 4, D::Left, "up"},
                                           SwipeCase{"Landscape4RightIsDown", 4, D::Right, "down"},
                                           SwipeCase{"Landscape4DownIgnored", 4, D::Down, "none"}),
                         [](const auto& info) { return std::string(info.param.what); });

// Right is the back swipe in portrait and would pop the screen, as the table shows. With a dial
// open the same swipe must neither leave the camera nor close the dial.
TEST_F(FullOverlayTest, BackSwipeDoesNothingWhileADialIsOpen) {
    showCamera();
    controls->toggleManualControlBar();
    openDial(SliderSettingsType::iso);
    controls->swipeActionHandlerWithSwipe(D::Right);
    settle();
    EXPECT_EQ(navigation()->topViewController(), camera);
    EXPECT_EQ(openDialType(), SliderSettingsType::iso);
}

TEST_F(FullOverlayTest, TapOutsideAnOpenDialClosesItWithoutMovingTheFocusPoint) {
    showCamera();
    controls->bottomBarChevronTapped();
    openDial(SliderSettingsType::iso);
    ASSERT_TRUE(controls->manualSettingsSlider()->isVisible());
    const QPointF focusBefore = currentLens()->focusPointOfInterest();
    const QPointF indicatorBefore = controls->poiIndicator()->center();
    const QPoint at(80, 250);
    // A point on the dial would be the dial's own tap and prove nothing about taps outside it.
    ASSERT_FALSE(controls->manualSettingsSlider()->geometry().contains(at));
    // Sent to the native window in window coordinates, so Qt finds the receiving widget itself, as
    // with a real mouse.
    QTest::mouseClick(controls->window()->windowHandle(), Qt::LeftButton, {},
                      controls->mapTo(controls->window(), at));
    settle();
    advance(0.5);
    EXPECT_EQ(openDialType(), SliderSettingsType::none);
    EXPECT_EQ(currentLens()->focusPointOfInterest(), focusBefore);
    EXPECT_EQ(controls->poiIndicator()->center(), indicatorBefore);
    // Still zero here, so the count of one at the end can come only from the second tap.
    EXPECT_EQ(tracker->count(QStringLiteral("Tap Point of Interest")), 0);

    // With no dial open the same tap sets the point.
    QTest::mouseClick(controls->window()->windowHandle(), Qt::LeftButton, {},
                      controls->mapTo(controls->window(), at));
    settle();
    advance(0.5);
    EXPECT_EQ(tracker->count(QStringLiteral("Tap Point of Interest")), 1);
}

// A dial dragged with the mouse, then the window resized (the dial is made anew for the new width):
// the next drag, and a wheel turn, move the dial; they never close it. (The dial's scroller keeps
// the drag's moves and release to itself, so the overlay's gestures never see that press end.)
TEST_F(FullOverlayTest, ADraggedDialStaysOpenThroughWindowResizes) {
    showCamera();
    controls->bottomBarChevronTapped();
    settle();
    // The panel and the model are fetched once and kept, whereas the dial inside the panel is
    // replaced on a resize and has to be asked for again each time.
    ManualCameraSettingAdjustmentSlider* panel = controls->manualSettingsSlider();
    ManualCameraSettingSliderViewModel& model = controls->manualSliderSettingsViewModel();
    auto shownDial = [&]() -> ManualCameraSettingAdjustmentUISlider* {
        ManualCameraSettingAdjustmentUISlider* dial = nullptr;
        // Each round fetches the dial afresh, because a resize may replace it between two rounds.
        // The width test tells a dial made for the present window from one left over from the old
        // size: it must equal the panel's width less the padding on both sides.
        testsupport::waitUntil([&] {
            advance(0.05);
            dial = panel->dial();
            return panel->isVisible() && dial && dial->isVisible() && dial->hasAppeared() &&
                   dial->width() ==
                       panel->width() - 2 * ManualCameraSettingAdjustmentSlider::horizontalPadding;
        });
        return dial;
    };
    // A dial that closed meanwhile rests too: the caller then finds no dial open.
    auto rest = [&](QPointer<ManualCameraSettingAdjustmentUISlider> dial) {
        // Both conditions are needed: the scroller can go on moving after the button is released,
        // and the model's flag tells whether the slider still counts as being changed.
        return testsupport::waitUntil([&] {
            advance(0.05);
            return !dial ||
                   (dial->scroller()->state() == QScroller::Inactive && !model.isModifyingSlider.get());
        });
    };
    // Pressed in the middle of the dial and moved by `travel` through the window, as the mouse does.
    auto drag = [&](int travel) {
        // Events are processed during the drag and may delete the dial. A QPointer then turns
        // null, where a plain pointer would dangle.
        QPointer<ManualCameraSettingAdjustmentUISlider> dial = shownDial();
        ASSERT_NE(dial, nullptr);
        const int before = dial->contentOffset();
        QWindow* w = window()->windowHandle();
        const QPoint start = dial->viewport()->mapTo(window(), dial->viewport()->rect().center());
        // Nothing passing over the dial (a toast, the chips coming back) takes the press.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            advance(0.05);
            QWidget* under = window()->childAt(start);
            return dial && under && (under == dial->viewport() || dial->viewport()->isAncestorOf(under));
        })) << "the dial is under the pointer";
        // The pointer comes over the dial first, as a hand moves the mouse there.
        QTest::mouseMove(w, start);
        QTest::mousePress(w, Qt::LeftButton, {}, start);
        // The pointer goes left for a positive travel, in eight steps, as a single jump would not
        // look like a drag. With a travel of 60 the integer division gives offsets of 7, 15, 22,
        // 30, 37, 45, 52 and 60, so the last move ends where the release happens.
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(w, start - QPoint(travel * i / 8, 0));
        QTest::mouseRelease(w, Qt::LeftButton, {}, start - QPoint(travel, 0));
        ASSERT_TRUE(rest(dial));
        settle();
        advance(0.5);
        // rest() also succeeds when the dial is gone, so its survival needs a check of its own
        // before the offset is read.
        ASSERT_TRUE(dial) << "the dial stayed";
        EXPECT_NE(dial->contentOffset(), before) << "the drag moved the dial";
    };
    auto wheel = [&] {
        QPointer<ManualCameraSettingAdjustmentUISlider> dial = shownDial();
        ASSERT_NE(dial, nullptr);
        const int before = dial->contentOffset();
        const QPointF at = dial->viewport()->rect().center();
        QTest::mouseMove(window()->windowHandle(), dial->viewport()->mapTo(window(), at.toPoint()));
        // Toward the side the dial has room on, four notches: past half the way to the next ISO
        // stop, which a single notch is not, so the dial at rest goes back to its stop.
        const int notch = before > dial->horizontalScrollBar()->maximum() / 2 ? 120 : -120;
        // A positive delta scrolls toward smaller offsets and a negative one toward larger. With a
        // maximum of 1000, a dial at 700 gets +120 and moves back, while one at 300 gets -120 and
        // moves on, so neither is stopped by its end.
        for (int i = 0; i < 4; ++i) {
            QWheelEvent e(at, dial->viewport()->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(dial->viewport(), &e);
        }
        advance(0.5);
        ASSERT_TRUE(rest(dial));
        ASSERT_TRUE(dial) << "the dial stayed";
        // At rest the dial slides to the stop of its value; the camera's answer may come later.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            advance(0.05);
            return !dial || dial->contentOffset() != before;
        })) << "the wheel moved the dial";
    };
    // The starting size, kept so that the loop can come back to it between the larger windows.
    const QSize phone = window()->size();
    for (SliderSettingsType type : {SliderSettingsType::iso, SliderSettingsType::whiteBalance}) {
        SCOPED_TRACE(int(type));
        openDial(type);
        drag(60);
        // The first drag went by +60, so the ones in the loop go by -60, +60, -60 and +60.
        // Alternating keeps the dial from creeping to one end, where a drag could no longer move
        // it.
        int sign = -1;
        for (const QSize size : {QSize(1000, 800), phone, QSize(800, 800), phone}) {
            SCOPED_TRACE(size.width());
            window()->resize(size);
            settle();
            drag(60 * sign); // past half an ISO stop, so the dial at rest keeps the move
            sign = -sign;
            EXPECT_EQ(openDialType(), type) << "the drag after the resize left the dial open";
            // The wheel gets a newly sized dial of its own. For 1000 by 800 the drag happens at
            // that size, the wheel at the phone size, and the window then returns to 1000 by 800
            // before the next entry. For the phone entries the wheel runs at 1000 by 800.
            window()->resize(size == phone ? QSize(1000, 800) : phone);
            settle();
            wheel();
            EXPECT_EQ(openDialType(), type) << "the wheel after the resize left the dial open";
            window()->resize(size);
            settle();
        }
        // Closed before the next type, so that the white balance round starts from no open dial,
        // as the ISO round did.
        controls->displaySliderManagerModel().setActiveViewTypeID(SliderSettingsType::none);
        settle();
    }
}

TEST_F(FullOverlayTest, NoLockToastsForTwoSecondsAfterACameraSwap) {
    showCamera();
    controls->swapCamera(controls->swapButton());
    ASSERT_TRUE(waitForCameraSwitch());
    settle();
    // One second after the swap lies inside the two seconds in which lock toasts are held back.
    advance(1.0);
    auto& locks = controls->manualCameraLockedStatesViewModel();
    locks.setLocked(LockGroup::whiteBalance, true);
    settle();
    EXPECT_NE(toastText(), QStringLiteral("WHITE BALANCE LOCKED")) << "suppressed after the swap";
    EXPECT_EQ(tracker->count(QStringLiteral("Lock White Balance")), 1) << "the lock is still counted";
    advance(1.5); // 2.5 s after the swap
    EXPECT_FALSE(controls->lockedStateToastsSuppressed());
    // A different group is used because white balance is already locked, and setting it again
    // would change nothing that could raise a toast.
    locks.setLocked(LockGroup::focus, true);
    settle();
    EXPECT_EQ(toastText(), QStringLiteral("FOCUS LOCKED"));
    EXPECT_EQ(camera->toast()->textColor(), QColor(255, 204, 0));
}

TEST_F(FullOverlayTest, LockedShutterKeepsItsValueWhileTheLensExposureMoves) {
    showCamera();
    controls->bottomBarChevronTapped();
    // Written after the bar is opened, since the lens is not observed before that and the model
    // would miss it.
    setLensExposure(1.0 / 250, 200);
    const MediaTime shutter = controls->manualCameraSettingsValuesModel().shutter();
    // A shutter of 1/250 s is kept as a fraction with 250 below the line, so the timescale alone
    // shows which exposure the model holds.
    EXPECT_EQ(shutter.timescale, 250);
    controls->manualCameraLockedStatesViewModel().setLocked(LockGroup::exposure, true);
    settle();
    // Lets the lock take effect before the lens is moved; otherwise the second write could be
    // taken for an ordinary change.
    advance(0.1);
    setLensExposure(1.0 / 30, 1600);
    // Two polling intervals, so that a poll of the lens falls within the wait as well as any
    // observer's notice. Neither may replace the locked 1/250 s and ISO 200 with the lens's 1/30 s
    // and ISO 1600.
    advance(AVCameraControls2::LENS_POLL_INTERVAL * 2);
    EXPECT_EQ(controls->manualCameraSettingsValuesModel().shutter().timescale, 250);
    EXPECT_FLOAT_EQ(controls->manualCameraSettingsValuesModel().iso(), 200);
}

TEST_F(FullOverlayTest, RawProjectRefusesThePinch) {
    // The format is saved before the screen is pushed, so the camera opens on a RAW project.
    project->setPhotoCaptureFormat(CaptureFormatRAW);
    project->saveDataChanges();
    showCamera();
    const double before = devices()->zoomHandler()->getCurrentZoomValue();
    // The wheel with Ctrl held plays the part of the pinch.
    ctrlWheel({195, 377}, 2);
    settle();
    EXPECT_EQ(toastText(), QStringLiteral("ZOOM DISABLED FOR RAW")) << "shown in capitals, as every toast";
    EXPECT_DOUBLE_EQ(devices()->zoomHandler()->getCurrentZoomValue(), before);
}

// The back lenses with a telephoto that cannot hold its focus.
class LensWithoutFocusLockTest : public FullOverlayTest {
  protected:
    // Rebuilds the standard cameras in their order, with the same description and optics. The
    // description is edited as a copy, and only the telephoto loses the Locked focus mode, so the
    // other lenses can still hold their focus.
    std::vector<std::shared_ptr<CaptureDevice>> makeCameras() override {
        std::vector<std::shared_ptr<CaptureDevice>> out;
        for (const auto& lens : SyntheticCamera::standardCameras()) {
            auto synthetic = std::dynamic_pointer_cast<SyntheticCamera>(lens);
            CaptureDevice::Description d = synthetic->description();
            if (d.deviceType == CaptureDeviceType::Telephoto)
                std::erase(d.focusModes, FocusMode::Locked);
            out.push_back(std::make_shared<SyntheticCamera>(d, synthetic->optics()));
        }
        return out;
    }
};

TEST_F(LensWithoutFocusLockTest, OpenFocusDialClosesOnThatLens) {
    showCamera();
    controls->bottomBarChevronTapped();
    openDial(SliderSettingsType::focus);
    // Makes sure the dial was open on the first lens; without this the closed dial at the end
    // could mean that it had not opened at all.
    ASSERT_EQ(openDialType(), SliderSettingsType::focus);
    ASSERT_TRUE(devices()->setCurrentCameraToDeviceType(QStringLiteral("BuiltInTelephotoCamera")));
    ASSERT_TRUE(waitForCameraSwitch());
    settle();
    advance(0.5);
    EXPECT_EQ(openDialType(), SliderSettingsType::none);
    EXPECT_FALSE(controls->manualCameraLockedStatesViewModel().focus().lockSupported);
    // Besides closing the dial, the switch must leave the slider manager holding no device lock.
    EXPECT_EQ(controls->cameraControlsManualSliderManager()->lockedDevice(), nullptr);
}

} // namespace

namespace {

TEST_F(FullOverlayTest, IsoDialLockToggledByAssistiveTechnologyLocksTheLens) {
    showCamera();
    controls->bottomBarChevronTapped();
    openDial(SliderSettingsType::iso);
    ManualCameraSettingAdjustmentSlider* panel = controls->manualSettingsSlider();
    ASSERT_TRUE(panel->lockButton()->isEnabled());
    // What a screen reader's toggle action does: no click, only the checked state.
    panel->lockButton()->toggle();
    // Gives the change time to go from the button to the model and the lens and back. The three
    // checks then cover the model, the lens and the button, which must not have been unchecked
    // again by the answer.
    settle();
    advance(0.1);
    settle();
    EXPECT_TRUE(controls->manualCameraLockedStatesViewModel().exposure().isLocked);
    EXPECT_EQ(currentLens()->exposureMode(), ExposureMode::Custom);
    EXPECT_TRUE(panel->lockButton()->isChecked());
    // And back.
    panel->lockButton()->toggle();
    settle();
    advance(0.1);
    EXPECT_FALSE(controls->manualCameraLockedStatesViewModel().exposure().isLocked);
    // Unlike toggle(), click() on a checkable Qt button sends both toggled and clicked. If the
    // overlay acted on both, the lock would go on and straight off again.
    panel->lockButton()->click();
    settle();
    advance(0.1);
    EXPECT_TRUE(controls->manualCameraLockedStatesViewModel().exposure().isLocked) << "a click locks once";
    testsupport::saveScreenshot(camera->window(), QStringLiteral("full-camera-iso-locked"));
}

} // namespace

namespace {

TEST_F(FullOverlayTest, ToastsSitBetweenTheTopChevronAndAnOpenDial) {
    showCamera();
    camera->showToast(QStringLiteral("No dial"), 1, Qt::white);
    ASSERT_NE(camera->toast(), nullptr);
    // QRect::center() works in whole pixels, so positions are compared with a margin of 1.5.
    EXPECT_NEAR(camera->toast()->geometry().center().x(), camera->getToastCenter().x(), 1.5);
    EXPECT_NEAR(camera->toast()->geometry().center().y(), camera->getToastCenter().y(), 1.5);

    controls->bottomBarChevronTapped();
    openDial(SliderSettingsType::iso);
    camera->showToast(QStringLiteral("With a dial"), 1, Qt::white);
    const QWidget* chevron = controls->topBarChevron();
    // The chevron's lower edge and the dial's upper edge are both mapped into the camera view, the
    // space in which the toast's place is compared. With edges at 100 and 301 the toast's centre
    // is expected at 200.5.
    const int top = chevron->mapTo(camera, QPoint(0, chevron->height())).y();
    const int bottom = controls->manualSettingsSlider()->mapTo(camera, QPoint(0, 0)).y();
    // If the edges were the other way round there would be no gap, and the midpoint below would
    // mean nothing.
    ASSERT_LT(top, bottom);
    EXPECT_NEAR(camera->toast()->geometry().center().y(), top + (bottom - top) / 2.0, 1.5);
    EXPECT_NEAR(camera->toast()->geometry().center().x(), controls->geometry().center().x(), 1.5);
}

} // namespace

namespace {

// The EV button by the mouse on the real overlay: a press dims the sun, a click opens the EV dial,
// a double click resets a locked EV; its circle is drawn whole.
TEST_F(FullOverlayTest, TheEVButtonTakesTheMouseAndShowsItsWholeCircle) {
    showCamera();
    ManualCameraMessageBarEVButton* ev = controls->cameraControlsManualMessageBarManager()->evButton();
    ASSERT_NE(ev, nullptr);
    ASSERT_TRUE(ev->isVisible());
    // toAlignedRect() rounds outward, so a part of a pixel at the rim counts too. The shift by the
    // button's position brings the circle into the parent's coordinates, and anything beyond the
    // parent's rectangle would be clipped when painted.
    const QRect circle = ev->buttonRect().toAlignedRect().translated(ev->pos());
    EXPECT_TRUE(ev->parentWidget()->rect().contains(circle))
        << "circle " << circle.y() << " in a parent " << ev->parentWidget()->height() << " high";

    QWindow* window = controls->window()->windowHandle();
    const QPoint at = ev->mapTo(ev->window(), ev->buttonRect().center().toPoint());
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    // Checked between press and release, while the button is still held down.
    EXPECT_DOUBLE_EQ(ev->imageOpacity(), 0.2);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    settle();
    advance(0.5);
    settle();
    EXPECT_EQ(openDialType(), SliderSettingsType::ev);
    // The sun returns to full opacity gradually, and the test goes on only when that has finished.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ev->imageOpacity() == 1.0; }, 20000));

    ManualCameraSettingSliderViewModel& dial = controls->manualSliderSettingsViewModel();
    // Imitates a finger on the dial: the flag is up while the value changes and goes down
    // afterwards. Moving the EV to 1.0 this way also locks it, which the reset below needs.
    dial.isModifyingSlider = true;
    dial.setSliderValue(1.0);
    dial.isModifyingSlider = false;
    settle();
    advance(0.1);
    ASSERT_TRUE(controls->manualCameraLockedStatesViewModel().ev().isLocked);
    ASSERT_FLOAT_EQ(currentLens()->exposureTargetBias(), 1.0f);

    // Worked out again instead of reusing the first point, since the button's rectangle may differ
    // once the EV is locked.
    const QPoint capsule = ev->mapTo(ev->window(), ev->buttonRect().center().toPoint());
    QTest::mouseClick(window, Qt::LeftButton, {}, capsule);
    // The pause keeps the clicks apart yet close enough to be taken as one double click.
    advance(0.15);
    QTest::mouseClick(window, Qt::LeftButton, {}, capsule);
    settle();
    advance(0.5);
    settle();
    EXPECT_FALSE(controls->manualCameraLockedStatesViewModel().ev().isLocked);
    EXPECT_FLOAT_EQ(currentLens()->exposureTargetBias(), 0.0f);
    EXPECT_EQ(openDialType(), SliderSettingsType::ev) << "the reset leaves the dial open";
}

} // namespace
