// The dial panel, the message bar's chips, the EV button and the lock changes they carry to the
// lens, on a test overlay over synthetic lenses with real capture handlers.

#include "PanelTestSupport.h"

#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"
#include "camera_controls/models/CameraControlsConversionsAndLabels.h"
#include "camera_controls/panel/ManualCameraMessageBar.h"
#include "camera_controls/panel/ManualCameraMessageBarEVButton.h"
#include "camera_controls/panel/ManualControlsSymbols.h"

#include "platform/foundation/Error.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Symbols.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace paneltest;

namespace {

// On a chip, white means the lens supports the lock, grey that it does not, and yellow that the
// lock is on. The panel's lock button uses grey for a lock that is merely off.
const QColor yellow(255, 204, 0);
const QColor grey(142, 142, 147);
const QColor white(Qt::white);

// The overlay is not built in SetUp because tests choose their own lenses. The accessors and
// helpers dereference it, so a test has to call make before using them.
class PanelTest : public ::testing::Test {
  protected:
    // With an empty list the overlay supplies its own lenses. The test that switches lens in the
    // middle of a drag relies on there being at least two.
    void make(std::vector<std::shared_ptr<CaptureDevice>> lenses = {}) {
        overlay = std::make_unique<TestOverlay>(std::move(lenses));
    }
    void TearDown() override { overlay.reset(); }

    ManualCameraMessageBar* bar() const { return overlay->messageBarManager->manualMessageBarDisplay(); }
    ManualCameraMessageBarItem* chip(SliderSettingsType id) const { return bar()->chip(id); }
    ManualCameraMessageBarEVButton* evButton() const { return overlay->messageBarManager->evButton(); }
    ManualCameraSettingAdjustmentSlider* panel() const { return overlay->panel; }

    // A single tap counts once no second tap can follow.
    void tap(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // 0.4 s lies past the double-tap window: a tap is still held back after 0.3 s and has been
        // counted by 0.4 s, as SingleTapWaitsUntilNoSecondTapCanFollow checks.
        overlay->clock->advance(0.4);
        overlay->turn();
    }
    // The second click comes 0.15 s after the first, inside the window. The helper ends without a
    // turn, so a caller can look at the model before the lens has heard of the change and then
    // call turn itself.
    void doubleTap(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        overlay->clock->advance(0.15);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        overlay->clock->advance(0.4);
    }
    void open(SliderSettingsType type) {
        // The dial's identity is published on a later turn, so the turn has to come before the
        // wait; otherwise there may be no dial yet to wait for.
        overlay->display.setActiveViewTypeID(type);
        overlay->turn();
        overlay->letDialAppear();
    }
    // Returns a copy in the order of writing, so it can be kept while the overlay goes on
    // recording. It covers what was written since the test last cleared the list.
    std::vector<Write> writesOf(CaptureDeviceProperty p) const {
        std::vector<Write> out;
        std::copy_if(overlay->writes.begin(), overlay->writes.end(), std::back_inserter(out),
                     [p](const Write& w) { return w.property == p; });
        return out;
    }
    // The user drags the dial by the mouse and keeps the button down.
    void startMouseDrag() {
        QWidget* viewport = panel()->dial()->viewport();
        const QPoint at = viewport->rect().center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        // Eight moves of 6 points add up to the 48 points stored in dragPoint below, from where
        // dragOnUntil and releaseMouse carry on.
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(viewport, at - QPoint(6 * i, 0));
        dragViewport = viewport;
        dragPoint = at - QPoint(48, 0);
        // The scroller works in real time, not on the overlay's clock, so this is a real wait. On
        // a timeout the assertion ends this helper but not the test that called it.
        ASSERT_TRUE(
            testsupport::waitUntil([this] { return overlay->slider.isModifyingSlider.get(); }, 20000));
        // The flag is up by now; the turn lets its listeners, such as the chips that are disabled
        // during a drag, catch up.
        overlay->turn();
    }
    // Goes on dragging left, a few points at a time, until done() (a loaded machine may let the
    // scroller see only part of a move).
    bool dragOnUntil(const std::function<bool()>& done) {
        return testsupport::waitUntil(
            [&] {
                // The condition is checked before the next move, so the pointer stops as soon as
                // it holds and the lens is not driven further than needed.
                if (done())
                    return true;
                // Near the left edge the pointer stays put, so it does not leave the dial. From
                // then on the loop just waits, and gives false if the time runs out.
                if (dragViewport && dragPoint.x() > 10) {
                    dragPoint -= QPoint(4, 0);
                    QTest::mouseMove(dragViewport, dragPoint);
                }
                return false;
            },
            20000);
    }
    // Lifted where it was, on the dial it went down on, or on the overlay once that dial is gone.
    void releaseMouse() {
        if (dragViewport)
            QTest::mouseRelease(dragViewport, Qt::LeftButton, {}, dragPoint);
        else
            QTest::mouseRelease(overlay->container.get(), Qt::LeftButton, {}, QPoint(5, 5));
        overlay->turn();
    }
    // Looks at all the overlay's lenses, not just the current one, because a switch in the middle
    // of a drag could leave the previous lens locked.
    bool anyLensLocked() const {
        return std::any_of(overlay->lenses.begin(), overlay->lenses.end(),
                           [](const auto& l) { return l->isLockedForConfiguration(); });
    }
    bool allChipsEnabled() const {
        return std::all_of(bar()->chips().begin(), bar()->chips().end(),
                           [](const ManualCameraMessageBarItem* c) { return c->isEnabled(); });
    }

    std::unique_ptr<TestOverlay> overlay;
    // Qt clears this pointer when the dial is deleted, which is how releaseMouse and dragOnUntil
    // learn that the widget they dragged is gone.
    QPointer<QWidget> dragViewport;
    QPoint dragPoint;
};

} // namespace

// ---- chips

TEST_F(PanelTest, ChipTextsFollowLockSupport) {
    struct Case {
        bool exposure, focus, whiteBalance;
        QStringList texts;
        std::vector<QColor> colours;
    };
    // The flags say which locks the lens has, and the chips stand in the order shutter, ISO,
    // focus, white balance. The single exposure flag governs the first two, so the second row,
    // without focus, has just its third chip grey and on the automatic text.
    const Case cases[] = {
        {false, false, false, {"AS", "Auto ISO", "AF", "AWB"}, {grey, grey, grey, grey}},
        {true, false, true, {"S 1/50", "ISO 100", "AF", "WB 5500 K"}, {white, white, grey, white}},
        {false, true, false, {"AS", "Auto ISO", "F 0.60", "AWB"}, {grey, grey, white, grey}},
    };
    for (const Case& c : cases) {
        make({lensWithout(c.exposure, c.focus, c.whiteBalance)});
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(c.texts[int(i)].toStdString());
            EXPECT_EQ(bar()->chips()[i]->labelText(), c.texts[int(i)]);
            EXPECT_EQ(bar()->chips()[i]->textColor(), c.colours[i]);
            EXPECT_FALSE(bar()->chips()[i]->lockDotVisible());
        }
        // Assigning in make would build the next overlay before destroying this one, so this one
        // is dropped first and the two never exist together.
        overlay.reset();
    }
}

TEST_F(PanelTest, SingleTapsOpenAndCloseOneDial) {
    make();
    open(SliderSettingsType::shutter);
    EXPECT_TRUE(chip(SliderSettingsType::shutter)->isHighlighted());

    // One dial is open at a time: tapping another chip moves the highlight and the open setting in
    // one go, with no closing tap between.
    tap(chip(SliderSettingsType::iso));
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::iso);
    EXPECT_TRUE(chip(SliderSettingsType::iso)->isHighlighted());
    EXPECT_FALSE(chip(SliderSettingsType::shutter)->isHighlighted());
    EXPECT_TRUE(panel()->isVisible());

    tap(chip(SliderSettingsType::iso));
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::none);
    // The setting has changed already; the panel gets one more turn to follow it before its
    // visibility is checked.
    overlay->turn();
    EXPECT_FALSE(panel()->isVisible());

    // The white-balance dial is logged once when it opens, nothing when it closes.
    overlay->actions.clear();
    tap(chip(SliderSettingsType::whiteBalance));
    overlay->turn();
    tap(chip(SliderSettingsType::whiteBalance));
    overlay->turn();
    EXPECT_EQ(overlay->actions, QStringList{"Show Slider Whitebalance"});
}

TEST_F(PanelTest, SingleTapWaitsUntilNoSecondTapCanFollow) {
    make();
    QWidget* iso = chip(SliderSettingsType::iso);
    QTest::mouseClick(iso, Qt::LeftButton, {}, iso->rect().center());
    // The first tap is held back at 0.3 s because a second one could still turn it into a double
    // tap. At 0.4 s it counts, and no turn is needed before the check, since advancing the clock
    // delivers it.
    overlay->clock->advance(0.3);
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::none);
    overlay->clock->advance(0.1);
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::iso);
}

TEST_F(PanelTest, DoubleTapOnFocusLocksAndUnlocksTheLensATurnLater) {
    make();
    ManualCameraMessageBarItem* focus = chip(SliderSettingsType::focus);
    // The double tap changes the lock model at once, and the model's change reaches the lens on
    // the next turn. The checks before and after turn hold both halves of that order.
    doubleTap(focus);
    EXPECT_TRUE(overlay->locks.focus().isLocked);
    EXPECT_TRUE(writesOf(CaptureDeviceProperty::FocusMode).empty()) << "the lens hears of it a turn later";
    overlay->turn();
    EXPECT_EQ(overlay->currentCamera()->focusMode(), FocusMode::Locked);
    // The size is asserted first because the next line reads element 0. That element also records
    // that the lens was locked for configuration while it was written.
    ASSERT_EQ(writesOf(CaptureDeviceProperty::FocusMode).size(), 1u);
    EXPECT_TRUE(writesOf(CaptureDeviceProperty::FocusMode)[0].lockedForConfiguration);
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::none) << "the dial stays as it was";
    EXPECT_EQ(focus->textColor(), yellow);
    EXPECT_TRUE(focus->lockDotVisible());
    // Assistive technology reads the lock as the chip's checked state.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focus);
    EXPECT_TRUE(a->state().checkable);
    EXPECT_TRUE(a->state().checked);

    // The same gesture on a locked chip takes everything back: focus mode, colour, dot and
    // accessible state. The interface queried above is reused and has to report the new state.
    doubleTap(focus);
    overlay->turn();
    EXPECT_EQ(overlay->currentCamera()->focusMode(), FocusMode::ContinuousAutoFocus);
    EXPECT_FALSE(overlay->locks.focus().isLocked);
    EXPECT_FALSE(a->state().checked);
    EXPECT_EQ(focus->textColor(), white);
    EXPECT_FALSE(focus->lockDotVisible());
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::none);
    EXPECT_FALSE(anyLensLocked());
}

TEST_F(PanelTest, TapsDuringADragAndOnGreyChipsDoNothing) {
    make({lensWithout(true, false, true)});
    open(SliderSettingsType::shutter);
    // The flag is raised by hand, which is all the chips need to believe in a drag; no mouse or
    // scroller is involved.
    overlay->slider.isModifyingSlider = true;
    overlay->turn();
    EXPECT_FALSE(allChipsEnabled());
    tap(chip(SliderSettingsType::iso));
    doubleTap(chip(SliderSettingsType::iso));
    overlay->turn();
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::shutter);
    // The ISO chip answers to the exposure lock, so this is the state a double tap on it would
    // have changed.
    EXPECT_FALSE(overlay->locks.exposure().isLocked);
    overlay->slider.isModifyingSlider = false;
    overlay->turn();
    EXPECT_TRUE(allChipsEnabled());

    // The lens has no focus lock: its chip is grey and deaf.
    EXPECT_EQ(chip(SliderSettingsType::focus)->labelText(), "AF");
    // Neither gesture may get through: a single tap would open the dial and a double tap would
    // lock focus, so both are tried, and the lens must see no focus write.
    tap(chip(SliderSettingsType::focus));
    doubleTap(chip(SliderSettingsType::focus));
    overlay->turn();
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::shutter);
    EXPECT_FALSE(overlay->locks.focus().isLocked);
    EXPECT_TRUE(writesOf(CaptureDeviceProperty::FocusMode).empty());
}

TEST_F(PanelTest, LockingExposureResetsTheBiasSetsCustomExposureAndClosesTheEVDial) {
    make();
    open(SliderSettingsType::ev);
    // Raising the flag, setting a value and lowering the flag is what a drag does to the slider
    // model. It leaves EV locked with a bias of 1.5, which the two assertions confirm before the
    // real test begins.
    overlay->slider.isModifyingSlider = true;
    overlay->slider.setSliderValue(1.5);
    overlay->slider.isModifyingSlider = false;
    overlay->turn();
    ASSERT_TRUE(overlay->locks.ev().isLocked);
    ASSERT_FLOAT_EQ(overlay->currentCamera()->exposureTargetBias(), 1.5f);
    // The drag has written the bias already. Without clearing, the search below would find that
    // earlier write and the order check would prove nothing.
    overlay->writes.clear();
    overlay->events.clear();

    doubleTap(chip(SliderSettingsType::shutter));
    // Locking exposure sets off further changes, to the EV lock, the value and the open dial, so
    // two turns are allowed for them to arrive.
    overlay->turn();
    overlay->turn();
    EXPECT_FALSE(overlay->locks.ev().isLocked);
    EXPECT_FLOAT_EQ(overlay->values.ev(), 0);
    EXPECT_FLOAT_EQ(overlay->currentCamera()->exposureTargetBias(), 0);
    EXPECT_EQ(overlay->currentCamera()->exposureMode(), ExposureMode::Custom);
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::none);
    // The bias goes back before the exposure is held.
    const auto bias = std::find_if(overlay->writes.begin(), overlay->writes.end(), [](const Write& w) {
        return w.property == CaptureDeviceProperty::ExposureTargetBias;
    });
    const auto mode = std::find_if(overlay->writes.begin(), overlay->writes.end(), [](const Write& w) {
        return w.property == CaptureDeviceProperty::ExposureMode;
    });
    ASSERT_NE(bias, overlay->writes.end());
    // Without this assertion a missing mode write would leave the iterator at the end, and the
    // comparison below would pass for the wrong reason.
    ASSERT_NE(mode, overlay->writes.end());
    EXPECT_LT(bias - overlay->writes.begin(), mode - overlay->writes.begin());
    EXPECT_FALSE(anyLensLocked());
}

TEST_F(PanelTest, ALensAlreadyInCustomExposureIsNotLockedAgainButTheBiasResets) {
    make();
    auto lens = overlay->currentCamera();
    // The lens is put into custom exposure directly, behind the model's back, so the model still
    // believes exposure is unlocked. Writes to a lens belong between lock and unlock.
    ASSERT_TRUE(lens->lockForConfiguration());
    ASSERT_TRUE(lens->setExposureModeCustom(0.01, 200));
    ASSERT_TRUE(lens->setExposureTargetBias(1.0f));
    lens->unlockForConfiguration();
    overlay->writes.clear();
    overlay->events.clear();

    overlay->locks.setLocked(LockGroup::exposure, true);
    overlay->turn();
    EXPECT_TRUE(overlay->events.contains("resetBias"));
    // The mode is already right, so it is not written again, which keeps the 0.01 s and ISO 200
    // set above. The bias must go back to 0 all the same.
    EXPECT_TRUE(writesOf(CaptureDeviceProperty::ExposureMode).empty());
    EXPECT_FLOAT_EQ(lens->exposureTargetBias(), 0);
    EXPECT_DOUBLE_EQ(lens->exposureDuration(), 0.01);
    EXPECT_FLOAT_EQ(lens->ISO(), 200);
}

TEST_F(PanelTest, UnlockingWhiteBalanceGivesContinuousAuto) {
    make();
    open(SliderSettingsType::whiteBalance);
    // The simulated drag to 3200 K locks white balance on both lens and model, so the double tap
    // that follows is an unlock.
    overlay->slider.isModifyingSlider = true;
    overlay->slider.setSliderValue(3200);
    overlay->slider.isModifyingSlider = false;
    overlay->turn();
    ASSERT_EQ(overlay->currentCamera()->whiteBalanceMode(), WhiteBalanceMode::Locked);
    ASSERT_TRUE(overlay->locks.whiteBalance().isLocked);

    doubleTap(chip(SliderSettingsType::whiteBalance));
    overlay->turn();
    EXPECT_EQ(overlay->currentCamera()->whiteBalanceMode(), WhiteBalanceMode::ContinuousAutoWhiteBalance);
    EXPECT_FALSE(overlay->locks.whiteBalance().isLocked);
}

TEST_F(PanelTest, WithoutCaptureDevicesALockChangeOnlyChangesTheModel) {
    make();
    // With no devices the lock model still takes the change, but there is nothing to write it to.
    // The state shown and the lens are therefore not tied together in this case.
    overlay->withoutDevices = true;
    doubleTap(chip(SliderSettingsType::focus));
    overlay->turn();
    EXPECT_TRUE(overlay->locks.focus().isLocked);
    EXPECT_TRUE(overlay->writes.empty());
}

// ---- lock states

TEST_F(PanelTest, RefreshReportsOnlyChangedStates) {
    // The second lens differs from the first in having no focus lock, so a switch to it changes
    // the support of focus.
    make({SyntheticCamera::standardCameras().front(),
          lensWithout(true, false, true, true, CaptureDeviceType::Telephoto)});
    overlay->refreshManualLockStates();
    EXPECT_TRUE(overlay->toasts.isEmpty()) << "nothing changed";
    overlay->switchToLens(overlay->lenses[1]);
    EXPECT_FALSE(overlay->locks.focus().lockSupported);
    // The number is the LockSettingIndex, 3 for focus. The other settings are the same on both
    // lenses and stay silent, and so does a second refresh.
    EXPECT_EQ(overlay->toasts, QStringList{"3 Unlocked"});
    overlay->refreshManualLockStates();
    EXPECT_EQ(overlay->toasts.size(), 1);

    // An assignment of the present value is still reported.
    overlay->locks.set(LockGroup::exposure, overlay->locks.exposure());
    EXPECT_EQ(overlay->toasts.back(), "2 Unlocked");
}

TEST_F(PanelTest, EqualBiasRangeMeansNoEVLockAndNoEVButton) {
    // With the fourth flag false EV cannot be locked. The button then disappears, where a chip
    // would stay and turn grey.
    make({lensWithout(true, true, true, false)});
    EXPECT_FALSE(overlay->locks.ev().lockSupported);
    EXPECT_FALSE(overlay->locks.ev().isLocked);
    EXPECT_FALSE(evButton()->isVisibleTo(overlay->container.get()));
}

// ---- the panel's lock and close buttons

TEST_F(PanelTest, LockButtonByTypeAndLockState) {
    make();
    struct Case {
        SliderSettingsType type;
        LockGroup group;
        bool locked;
        QString image;
        QColor colour;
        bool enabled;
    };
    const QString lock = "lock.fill";
    // EV is the exception in this table. Unlocked, it has no image and a disabled button, while
    // the other settings offer a grey lock that can be pressed. ISO and shutter share the exposure
    // lock and so have equal rows.
    const Case cases[] = {
        {SliderSettingsType::iso, LockGroup::exposure, false, lock, grey, true},
        {SliderSettingsType::iso, LockGroup::exposure, true, lock, yellow, true},
        {SliderSettingsType::shutter, LockGroup::exposure, false, lock, grey, true},
        {SliderSettingsType::shutter, LockGroup::exposure, true, lock, yellow, true},
        {SliderSettingsType::focus, LockGroup::focus, false, lock, grey, true},
        {SliderSettingsType::focus, LockGroup::focus, true, lock, yellow, true},
        {SliderSettingsType::whiteBalance, LockGroup::whiteBalance, false, lock, grey, true},
        {SliderSettingsType::whiteBalance, LockGroup::whiteBalance, true, lock, yellow, true},
        {SliderSettingsType::ev, LockGroup::ev, false, QString(), grey, false},
        {SliderSettingsType::ev, LockGroup::ev, true, lock, yellow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.type).toStdString() + (c.locked ? " locked" : " unlocked"));
        // The lock is set before the dial opens, so the button has to pick up the state it finds
        // and cannot rely on hearing a change.
        overlay->locks.setLocked(c.group, c.locked);
        open(c.type);
        ASSERT_EQ(overlay->locks.get(c.group).isLocked, c.locked);
        EXPECT_EQ(panel()->lockButton()->symbolName(), c.image);
        EXPECT_EQ(panel()->lockButton()->symbolColor(), c.colour);
        EXPECT_EQ(panel()->lockButton()->isEnabled(), c.enabled);
        EXPECT_EQ(panel()->lockButton()->isChecked(), c.locked);
        EXPECT_EQ(panel()->valueLabel()->palette().color(QPalette::WindowText), c.locked ? yellow : white);
        // Leaves nothing locked for the next row. Locking exposure resets EV, for instance, so a
        // lock left behind could disturb the EV rows. The two turns let the unlock and what
        // follows from it arrive.
        overlay->locks.setLocked(c.group, false);
        overlay->turn();
        overlay->turn();
    }
}

TEST_F(PanelTest, LockButtonTogglesTheOpenSettingsLock) {
    make();
    open(SliderSettingsType::iso);
    QTest::mouseClick(panel()->lockButton(), Qt::LeftButton);
    // The model changes with the click itself; the lens follows after the turn, as with a double
    // tap on a chip.
    EXPECT_TRUE(overlay->locks.exposure().isLocked);
    overlay->turn();
    EXPECT_EQ(overlay->currentCamera()->exposureMode(), ExposureMode::Custom);
    // The shutter dial answers to the same lock.
    open(SliderSettingsType::shutter);
    EXPECT_EQ(panel()->lockButton()->symbolColor(), yellow);
    QTest::mouseClick(panel()->lockButton(), Qt::LeftButton);
    overlay->turn();
    EXPECT_FALSE(overlay->locks.exposure().isLocked);
    EXPECT_EQ(overlay->currentCamera()->exposureMode(), ExposureMode::ContinuousAutoExposure);

    // EV: the disabled button does nothing; locked, it unlocks through the EV reset.
    open(SliderSettingsType::ev);
    QTest::mouseClick(panel()->lockButton(), Qt::LeftButton);
    EXPECT_FALSE(overlay->locks.ev().isLocked);
    // Called directly, the toggle does lock EV. What stops the click above is the disabled button,
    // not the toggle.
    panel()->toggleActiveSettingLock();
    EXPECT_TRUE(overlay->locks.ev().isLocked);
    // Gives the value something to lose: 1 must become 0, which shows that unlocking went through
    // the EV reset and did not just clear the flag.
    overlay->values.setEv(1);
    overlay->turn();
    QTest::mouseClick(panel()->lockButton(), Qt::LeftButton);
    EXPECT_FALSE(overlay->locks.ev().isLocked);
    EXPECT_FLOAT_EQ(overlay->values.ev(), 0);
    EXPECT_TRUE(overlay->events.contains("resetBias"));
}

TEST_F(PanelTest, CloseButtonClosesOneTurnLater) {
    make();
    open(SliderSettingsType::focus);
    QTest::mouseClick(panel()->closeButton(), Qt::LeftButton);
    // The click just queues the closing, so the setting is still open here. The first turn closes
    // it; after the second the panel is hidden and has let go of its dial.
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::focus);
    overlay->turn();
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::none);
    overlay->turn();
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(panel()->dial(), nullptr);
}

TEST_F(PanelTest, ANewDialIdentityMakesAFreshDial) {
    make();
    open(SliderSettingsType::iso);
    // A QPointer becomes null when its dial is deleted. Comparing plain addresses could mislead,
    // since a new dial may be given the old one's memory.
    QPointer<ManualCameraSettingAdjustmentUISlider> first = panel()->dial();
    ASSERT_TRUE(first);
    // A value alone keeps the dial.
    overlay->values.setIso(400);
    overlay->sliderManager->updateSliderForActiveSetting();
    overlay->turn();
    EXPECT_EQ(panel()->dial(), first.data());
    // The orientation is part of the identity, so it forces a new dial: "iso", the lens id and 3
    // make the text expected below. A changed value is not part of it, which is why the dial
    // survived the update above.
    overlay->display.setCurrentShootingOrientation(3);
    overlay->turn();
    overlay->turn();
    EXPECT_FALSE(first);
    ASSERT_NE(panel()->dial(), nullptr);
    EXPECT_EQ(panel()->dialIdentity(), "isosynthetic:back-wide3");
}

// ---- no lens stays locked, no chip stays disabled

TEST_F(PanelTest, LeavingTheScreenMidDragUnlocksAndEnablesTheChips) {
    make();
    open(SliderSettingsType::iso);
    startMouseDrag();
    // The lens stays locked for as long as the drag lasts, so whatever cuts the drag short has to
    // unlock it. The assertion makes sure there is a lock to lose.
    ASSERT_TRUE(overlay->currentCamera()->isLockedForConfiguration());
    ASSERT_FALSE(allChipsEnabled());
    overlay->leaveScreen();
    overlay->turn();
    overlay->turn();
    EXPECT_FALSE(anyLensLocked());
    EXPECT_FALSE(overlay->slider.isModifyingSlider.get());
    EXPECT_TRUE(allChipsEnabled());
    EXPECT_FALSE(panel()->isVisible());
    // The button comes up after the screen has gone. That late release must not take the lens lock
    // again.
    releaseMouse();
    EXPECT_FALSE(anyLensLocked());
}

TEST_F(PanelTest, RotatingOrSwitchingLensMidDragLeavesNoLensLocked) {
    make();
    open(SliderSettingsType::focus);
    startMouseDrag();
    ASSERT_TRUE(overlay->currentCamera()->isLockedForConfiguration());
    // The dial is rebuilt for the new orientation: the old one's drag ends with it.
    overlay->display.setCurrentShootingOrientation(4);
    overlay->turn();
    overlay->turn();
    EXPECT_FALSE(anyLensLocked());
    EXPECT_FALSE(overlay->slider.isModifyingSlider.get());
    overlay->turn();
    EXPECT_TRUE(allChipsEnabled());

    // The button is still down although its dial was replaced. It is lifted here so that the
    // second drag can start with a press of its own.
    releaseMouse();

    overlay->letDialAppear();
    startMouseDrag();
    ASSERT_TRUE(overlay->currentCamera()->isLockedForConfiguration());
    // The lock was taken on the first lens and the second is current afterwards, so the check
    // below has to cover both.
    overlay->switchToLens(overlay->lenses[1]);
    overlay->turn();
    overlay->turn();
    EXPECT_FALSE(anyLensLocked());
    EXPECT_FALSE(overlay->slider.isModifyingSlider.get());
    EXPECT_TRUE(allChipsEnabled());
    releaseMouse();
    EXPECT_FALSE(anyLensLocked());
}

TEST_F(PanelTest, AMouseDragOnTheISODialDrivesTheLensUnderOneLock) {
    make();
    open(SliderSettingsType::iso);
    auto lens = overlay->currentCamera();
    startMouseDrag();
    EXPECT_TRUE(lens->isLockedForConfiguration());
    // Moving the pointer left raises the value. The lens starts at ISO 100, so the first reading
    // above that shows the drag has reached it.
    ASSERT_TRUE(dragOnUntil([&] { return lens->ISO() > 100; }));
    releaseMouse();
    // The dial may glide on after the button is up. The drag ends when the flag falls, and the
    // lens is expected to be unlocked after that, not at the release.
    ASSERT_TRUE(testsupport::waitUntil([this] { return !overlay->slider.isModifyingSlider.get(); }, 20000));
    overlay->turn();
    EXPECT_FALSE(anyLensLocked());
    EXPECT_TRUE(allChipsEnabled());
    const auto isoWrites = writesOf(CaptureDeviceProperty::ISO);
    ASSERT_FALSE(isoWrites.empty());
    // Each ISO write must have happened while the lens was locked for configuration, the first and
    // last ones included.
    for (const Write& w : isoWrites)
        EXPECT_TRUE(w.lockedForConfiguration);
    EXPECT_EQ(lens->exposureMode(), ExposureMode::Custom);
    EXPECT_GT(lens->ISO(), 100);
    EXPECT_FLOAT_EQ(overlay->values.iso(), lens->ISO());
    EXPECT_EQ(chip(SliderSettingsType::iso)->labelText(), "ISO " + overlay->values.isoLabel.get());
    EXPECT_TRUE(overlay->locks.exposure().isLocked) << "the lock states were refreshed from the lens";
}

TEST_F(PanelTest, ADragWhoseLockFailsWritesNothingAndGivesTheChipsBack) {
    make();
    open(SliderSettingsType::iso);
    // The failure is injected through the synthetic lens class, so the shared device pointer has
    // to be cast down to it.
    auto lens = std::dynamic_pointer_cast<SyntheticCamera>(overlay->currentCamera());
    lens->injectLockFailure(Error(QStringLiteral("test"), 1, QStringLiteral("busy")));
    // The flag goes up even though the lens refuses the lock, since startMouseDrag waits for it.
    // The chips are disabled as usual, so the end of the drag has to enable them again without any
    // lens having been locked.
    startMouseDrag();
    releaseMouse();
    ASSERT_TRUE(testsupport::waitUntil([this] { return !overlay->slider.isModifyingSlider.get(); }, 20000));
    overlay->turn();
    EXPECT_TRUE(writesOf(CaptureDeviceProperty::ISO).empty());
    EXPECT_TRUE(writesOf(CaptureDeviceProperty::ExposureMode).empty());
    EXPECT_FALSE(anyLensLocked());
    EXPECT_TRUE(allChipsEnabled());
}

// ---- the EV button

TEST_F(PanelTest, EVButtonFollowsTheExposureAndEVLocks) {
    make();
    QWidget* root = overlay->container.get();
    ManualCameraMessageBarEVButton* ev = evButton();
    ASSERT_TRUE(ev->isVisibleTo(root));
    // 38 by 38 is the round form for an EV that is not locked. Locked, the button grows to 66 wide
    // to make room for the value, and unlocking brings it back to 38.
    EXPECT_EQ(ev->buttonRect().width(), 38);
    EXPECT_EQ(ev->buttonRect().height(), 38);
    EXPECT_EQ(ev->imageColor(), white);
    EXPECT_EQ(ev->valueText(), "");

    // A single tap opens the EV dial, another closes it.
    tap(ev);
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::ev);
    tap(ev);
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::none);

    overlay->locks.setLocked(LockGroup::exposure, true);
    overlay->turn();
    overlay->turn();
    // While exposure is held the bias has no use, so the button is hidden, and it comes back with
    // the unlock. Asking for visibility relative to the container leaves out whether the container
    // itself is shown.
    EXPECT_FALSE(ev->isVisibleTo(root));
    overlay->locks.setLocked(LockGroup::exposure, false);
    overlay->turn();
    overlay->turn();
    EXPECT_TRUE(ev->isVisibleTo(root));

    // An EV drag locks EV: the capsule with the yellow value.
    open(SliderSettingsType::ev);
    overlay->slider.isModifyingSlider = true;
    overlay->slider.setSliderValue(-1.3);
    overlay->slider.isModifyingSlider = false;
    overlay->turn();
    EXPECT_TRUE(ev->isExpanded());
    EXPECT_EQ(ev->buttonRect().width(), 66);
    EXPECT_EQ(ev->imageColor(), yellow);
    EXPECT_EQ(ev->valueText(), "-1.3");

    // On the EV button a double tap unlocks and resets: the bias returns to 0 on the lens, the
    // button shrinks, and the open dial stays.
    doubleTap(ev);
    overlay->turn();
    EXPECT_FALSE(overlay->locks.ev().isLocked);
    EXPECT_FALSE(ev->isExpanded());
    EXPECT_EQ(ev->buttonRect().width(), 38);
    EXPECT_FLOAT_EQ(overlay->currentCamera()->exposureTargetBias(), 0);
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::ev)
        << "the reset leaves the dial open";
}

// ---- names and symbols

TEST_F(PanelTest, EveryControlHasItsNames) {
    make();
    open(SliderSettingsType::iso);
    for (const char* name :
         {"Shutter Speed", "ISO", "Focus", "White Balance", "Exposure Bias", "Lock", "Close"}) {
        SCOPED_TRACE(name);
        // findChild searches by object name, so each control has to carry the same text both as
        // object name and as accessible name.
        QWidget* w = overlay->container->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->accessibleName(), QString::fromLatin1(name));
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
    }
    // Return or space on a chip opens or closes its dial.
    ASSERT_TRUE(Accessibility::press(chip(SliderSettingsType::focus)));
    // No clock advance is needed here. A press through accessibility acts at once, while a mouse
    // tap first waits for a possible second one.
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::focus);
    ASSERT_TRUE(Accessibility::press(evButton()));
    EXPECT_EQ(overlay->display.activeViewTypeID(), SliderSettingsType::ev);
    for (const QString& name :
         {QStringLiteral("xmark"), QStringLiteral("lock.fill"), QStringLiteral("sun.max.fill")}) {
        ASSERT_TRUE(Symbols::exists(name)) << name.toStdString();
        const QImage image = Symbols::image(name, Qt::white, 18, 1);
        // Counts the pixels that are more than half opaque. An image that exists but is blank
        // would pass the check above and fail this one.
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(drawn, 20) << name.toStdString();
    }
}

TEST_F(PanelTest, Screenshots) {
    make();
    // Focus is locked first so that the pictures of the overlay and bar show a locked chip beside
    // the highlighted one.
    doubleTap(chip(SliderSettingsType::focus));
    overlay->turn();
    open(SliderSettingsType::iso);
    overlay->turn();
    ASSERT_NE(panel()->dial(), nullptr);
    testsupport::saveScreenshot(overlay->container.get(), "camera_controls_iso_panel");
    testsupport::saveScreenshot(bar(), "camera_controls_message_bar");
    // Taken before the EV drag below, which locks EV and turns the circle into the capsule saved
    // at the end.
    testsupport::saveScreenshot(evButton(), "camera_controls_ev_button_circle");

    open(SliderSettingsType::ev);
    overlay->slider.isModifyingSlider = true;
    overlay->slider.setSliderValue(0.7);
    overlay->slider.isModifyingSlider = false;
    overlay->turn();
    overlay->turn();
    testsupport::saveScreenshot(overlay->container.get(), "camera_controls_ev_panel");
    testsupport::saveScreenshot(evButton(), "camera_controls_ev_button_capsule");
}

// ---- the dial and the lens, round trip

namespace {

// A key on the open dial, then what the lens's observation does after it: the values follow the
// lens and the dial is loaded again from them.
void keyOnDial(TestOverlay& overlay, Qt::Key key) {
    ASSERT_NE(overlay.panel->dial(), nullptr);
    QTest::keyClick(overlay.panel->dial(), key);
    // The turn carries the key's value to the lens. Reading the lens back before that would load
    // the old value into the dial and undo the step.
    overlay.turn();
    overlay.updateValuesFromCurrentCamera();
}

// A drag of the open dial to one value, as the dial makes it.
void dragDialTo(TestOverlay& overlay, double value) {
    // The value goes straight into the slider model, so it is exact and needs no wait; a mouse
    // drag would stop wherever the scroller took it.
    overlay.slider.isModifyingSlider = true;
    overlay.slider.setSliderValue(value);
    overlay.slider.isModifyingSlider = false;
    overlay.turn();
}

} // namespace

// The lens keeps its position as a float, the dial's marks are doubles: each key steps one mark
// from the mark the lens stands on, all the way, both ways.
TEST_F(PanelTest, FocusArrowKeysStepMarkByMarkThroughTheLensPosition) {
    make();
    open(SliderSettingsType::focus);
    auto lens = overlay->currentCamera();
    keyOnDial(*overlay, Qt::Key_Home);
    EXPECT_EQ(chip(SliderSettingsType::focus)->labelText(), "F 0.00");
    // The marks lie 0.1 apart. A float 0.3 reads back as about 0.300000012, just past the mark
    // 0.3; a step left that took it literally would land on 0.3 again and stay there. Comparing
    // the label after each key catches such a repeated or skipped mark.
    for (int mark = 1; mark <= 10; ++mark) {
        keyOnDial(*overlay, Qt::Key_Right);
        EXPECT_EQ(chip(SliderSettingsType::focus)->labelText(),
                  QStringLiteral("F %1").arg(mark / 10.0, 0, 'f', 2));
        EXPECT_NEAR(lens->lensPosition(), mark / 10.0, 1e-6);
    }
    // Begins at 9 because the lens stands on the last mark, 1.0, after the first loop.
    for (int mark = 9; mark >= 0; --mark) {
        keyOnDial(*overlay, Qt::Key_Left);
        EXPECT_EQ(chip(SliderSettingsType::focus)->labelText(),
                  QStringLiteral("F %1").arg(mark / 10.0, 0, 'f', 2));
    }
    EXPECT_EQ(lens->focusMode(), FocusMode::Locked);
}

// A dial open while its panel changes width is made again at the new width: the marker stands over
// the dial's centre and the value read there is the one shown.
TEST_F(PanelTest, ADialFollowsAWidthChangeOfItsPanel) {
    make();
    overlay->container->resize(1000, 844);
    overlay->turn();
    open(SliderSettingsType::iso);
    ASSERT_EQ(panel()->dial()->width(), 1000 - 2 * ManualCameraSettingAdjustmentSlider::horizontalPadding);
    // Two steps move the dial away from its starting value, so a rebuilt dial that simply began at
    // the start would be noticed.
    keyOnDial(*overlay, Qt::Key_Right);
    keyOnDial(*overlay, Qt::Key_Right);

    overlay->container->resize(390, 844);
    overlay->turn();
    overlay->letDialAppear();
    ManualCameraSettingAdjustmentUISlider* dial = panel()->dial();
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->width(), 390 - 2 * ManualCameraSettingAdjustmentSlider::horizontalPadding);
    const QRect dialInPanel(dial->mapTo(panel(), QPoint(0, 0)), dial->size());
    // Both centres are in the panel's coordinates. One pixel of tolerance allows for whole-pixel
    // centres of widgets with odd and even widths.
    EXPECT_NEAR(dialInPanel.center().x(), panel()->valueLabel()->geometry().center().x(), 1);
    // Translates the current offset back into a value through the dial's own mapping, so the mark
    // under the centre is checked against the slider model and not just the position of the
    // widget.
    const std::optional<double> centre = dial->coordinator().valueForOffset(dial->contentOffset());
    ASSERT_TRUE(centre.has_value());
    EXPECT_DOUBLE_EQ(*centre, overlay->slider.sliderValue());
    EXPECT_EQ(panel()->valueLabel()->text(), "ISO " + overlay->values.isoLabel.get());
}

// After an unlock the shutter dial's old value is not the lens's: moving ISO keeps the duration
// the lens has now.
TEST_F(PanelTest, MovingISOAfterAnUnlockKeepsTheLensCurrentShutter) {
    make();
    auto lens = overlay->currentCamera();
    open(SliderSettingsType::shutter);
    dragDialTo(*overlay, 1.0 / 30);
    ASSERT_EQ(lens->exposureMode(), ExposureMode::Custom);
    ASSERT_NEAR(lens->exposureDuration(), 1.0 / 30, 1e-9);

    open(SliderSettingsType::iso);
    // Exposure has been locked since the shutter drag, so this double tap unlocks it and the lens
    // goes back to choosing its own duration.
    doubleTap(chip(SliderSettingsType::iso));
    overlay->turn();
    overlay->turn();
    ASSERT_EQ(lens->exposureMode(), ExposureMode::ContinuousAutoExposure);
    overlay->updateValuesFromCurrentCamera();
    const double automatic = lens->exposureDuration();
    // Guards the test itself: if the automatic duration were within a millisecond of 1/30, the
    // check below could not tell the lens's value from the old dial value.
    ASSERT_GT(std::fabs(automatic - 1.0 / 30), 1e-3);

    // Moving ISO sets a custom exposure, which needs a duration as well. It must be the automatic
    // one just read from the lens.
    keyOnDial(*overlay, Qt::Key_Right);
    EXPECT_EQ(lens->exposureMode(), ExposureMode::Custom);
    EXPECT_NEAR(lens->exposureDuration(), automatic, 1e-6);
    EXPECT_EQ(overlay->values.shutterLabel.get(),
              CameraControlsConversionsAndLabels::labelForShutter(
                  CameraControlsConversionsAndLabels::durationForShutterSeconds(automatic), {}));

    // Without an unlock in between, the shutter dial's value completes the exposure as before.
    open(SliderSettingsType::shutter);
    // The opposite case: the lock holds from the shutter drag to the ISO step, so 1/30 is still
    // the lens's duration and has to be kept.
    dragDialTo(*overlay, 1.0 / 30);
    open(SliderSettingsType::iso);
    keyOnDial(*overlay, Qt::Key_Right);
    EXPECT_NEAR(lens->exposureDuration(), 1.0 / 30, 1e-9);
}

// Each white-balance step takes the tint the lens had when the lock began, not the tint of gains
// the lens had to clamp; the label shows the temperature the lens reached.
TEST_F(PanelTest, WhiteBalanceStepsKeepTheTintOfTheLockAndShowWhatTheLensReached) {
    make();
    open(SliderSettingsType::whiteBalance);
    auto lens = overlay->currentCamera();
    const float tintAtStart = lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains()).tint;
    // Unlike keyOnDial, this does not read the lens back afterwards, so the labels checked below
    // come from the dial's own write.
    auto key = [&](Qt::Key k) {
        QTest::keyClick(panel()->dial(), k);
        overlay->turn();
    };
    key(Qt::Key_Home);
    // Home is 2000 K and a step is 500 K, so seven steps reach 5500 K.
    for (int i = 0; i < 7; ++i)
        key(Qt::Key_Right);
    ASSERT_EQ(overlay->values.tempLabel.get(), "5500 K");
    const WhiteBalanceGains at5500 = lens->deviceWhiteBalanceGains();
    EXPECT_NEAR(lens->temperatureAndTintValues(at5500).tint, tintAtStart, 0.5);

    // 2000 K needs more than the lens's largest gain: it stops where the gains do, and says so.
    key(Qt::Key_Home);
    const float reached = lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains()).temperature;
    EXPECT_GT(reached, 2100) << "the gains are clamped at 2000 K";
    // The value shown is what the lens reached, held within the dial's range of 2000 to 10000 K,
    // and not the 2000 K that was asked for.
    EXPECT_NEAR(overlay->values.temp(), std::clamp(reached, 2000.0f, 10000.0f), 1.0);
    EXPECT_EQ(chip(SliderSettingsType::whiteBalance)->labelText(), "WB " + overlay->values.tempLabel.get());

    for (int i = 0; i < 7; ++i)
        key(Qt::Key_Right);
    ASSERT_EQ(overlay->values.tempLabel.get(), "5500 K");
    const WhiteBalanceGains back = lens->deviceWhiteBalanceGains();
    // Equal gains before and after the visit to 2000 K show that the tint of the clamped gains was
    // not carried into the later steps.
    EXPECT_NEAR(back.redGain, at5500.redGain, 1e-4);
    EXPECT_NEAR(back.greenGain, at5500.greenGain, 1e-4);
    EXPECT_NEAR(back.blueGain, at5500.blueGain, 1e-4);
}

// Locking exposure while EV is locked resets the bias first; the chips then show the ISO and
// shutter the lens holds, not those it had under the bias.
TEST_F(PanelTest, LockingExposureUnderALockedEVShowsWhatTheLensIsLockedAt) {
    make();
    auto lens = overlay->currentCamera();
    open(SliderSettingsType::ev);
    dragDialTo(*overlay, 1.0);
    overlay->updateValuesFromCurrentCamera();
    ASSERT_TRUE(overlay->locks.ev().isLocked);
    // Kept for comparison: at a bias of 1 the lens runs at a higher ISO than it will once the bias
    // is back at 0.
    const float isoUnderBias = overlay->values.iso();

    doubleTap(chip(SliderSettingsType::iso));
    overlay->turn();
    overlay->turn();
    ASSERT_EQ(lens->exposureMode(), ExposureMode::Custom);
    EXPECT_FLOAT_EQ(lens->exposureTargetBias(), 0);
    // If the exposure were locked before the bias was reset, the lens would hold the higher ISO
    // and this would fail.
    EXPECT_LT(lens->ISO(), isoUnderBias) << "the bias went before the lock";
    EXPECT_FLOAT_EQ(overlay->values.iso(), lens->ISO());
    // The model keeps the duration as a fraction of whole numbers, so it is compared with a
    // tolerance while ISO has to match.
    EXPECT_NEAR(overlay->values.shutter().seconds(), lens->exposureDuration(), 1e-4);
    EXPECT_EQ(chip(SliderSettingsType::iso)->labelText(), "ISO " + overlay->values.isoLabel.get());
}
