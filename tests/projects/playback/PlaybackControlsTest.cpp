// What the user does on the playback screen: speed buttons, the scrubber, steps, swipes, taps,
// the loop toggle; and what the screen does with a frame whose preview is missing.
#include "PlaybackTestSupport.h"

#include "core/analytics/Tracker.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/widgets/CustomSlider.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "projects/playback/PicsViewController.h"
#include "projects/playback/PlaybackImageView.h"
#include "projects/playback/PlaybackSpeedButton.h"

#include "support/RecordingTracker.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QTest>

#include <mutex>

using namespace playbacktest;

namespace {

// One tick of the playback clock. Adding half a tick to a wait puts the moment checked clearly
// inside a frame's time, not on the border between two frames.
constexpr double kTick = PicsViewController::CLOCK_TICK;

using RecordingTracker = testsupport::RecordingTracker;

// Fixture for the control tests: a recorder takes the place of the analytics service for the
// length of one test. Tests that compare the recorded lines with a whole list first clear what
// opening the screen may have logged.
class ControlsTest : public PlaybackTest {
  protected:
    // The base set-up runs first, so the recorder takes in nothing it might log.
    void SetUp() override {
        PlaybackTest::SetUp();
        tracker = std::make_shared<RecordingTracker>();
        Tracker::setService(tracker);
    }
    // The service is set through a static call and would outlast this test, so it is taken out
    // before the base class clears up.
    void TearDown() override {
        Tracker::setService(nullptr);
        PlaybackTest::TearDown();
    }
    // Without a toast this gives an empty string, so a comparison with the expected text fails
    // instead of crashing.
    QString toastText() const { return screen->toast() ? screen->toast()->text() : QString(); }
    // A drag across the screen's middle, as a finger or the mouse makes it.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(screen, Qt::LeftButton, {}, from);
        // Four moves between press and release let the screen see a path and not a jump.
        // Multiplying before dividing makes the last step land on the end point: a drag of 160
        // pixels passes 40, 80, 120 and 160.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(screen, from + (to - from) * step / 4);
        QTest::mouseRelease(screen, Qt::LeftButton, {}, to);
        settle();
    }
    QPoint middle() const { return screen->rect().center(); }

    std::shared_ptr<RecordingTracker> tracker;
};

// Calls the two speed methods directly, with the rate set afresh for each case, so no case depends
// on the one before.
TEST_F(ControlsTest, TheSpeedButtonsWalkTheLadderAndSayTheRate) {
    ASSERT_EQ(addFrames(3).size(), 3);
    PicsViewController* pics = showPlayback(0, true);
    struct Case {
        double from;
        bool faster;
        double to;
        const char* toast;
    };
    // Steps are whole numbers at 10 and quarters below 1: 1 goes down to 0.75, and 0.75 goes up to
    // 1. At the ends, 0.25 and 200, the rate stays where it is but the toast still names it. The
    // text carries no needless zeros, so 11 reads "11 FPS".
    const Case cases[] = {
        {10, true, 11, "11 FPS"},        {1, false, 0.75, "0.75 FPS"}, {0.75, false, 0.5, "0.5 FPS"},
        {0.25, false, 0.25, "0.25 FPS"}, {200, true, 200, "200 FPS"},  {0.75, true, 1, "1 FPS"},
    };
    for (const Case& c : cases) {
        project->setPlaybackSpeed(c.from);
        if (c.faster)
            pics->increaseSpeed();
        else
            pics->decreaseSpeed();
        EXPECT_DOUBLE_EQ(project->playbackSpeed(), c.to) << c.from;
        EXPECT_EQ(toastText(), QString::fromLatin1(c.toast)) << c.from;
    }
}

// The press itself counts as the first step, 10 to 11. The repeat starts after a pause and then
// adds two at a time, so 0.35 seconds into the hold the rate is 13 and at 0.45 it is 15.
TEST_F(ControlsTest, HoldingFastForwardStepsOnceThenTwiceEveryTenthOfASecond) {
    ASSERT_EQ(addFrames(3).size(), 3);
    PicsViewController* pics = showPlayback(0, true);
    ASSERT_NE(pics->fastForward(), nullptr);
    ASSERT_TRUE(pics->fastForward()->isVisible());
    tracker->clear();
    QTest::mousePress(pics->fastForward(), Qt::LeftButton);
    EXPECT_TRUE(PicsViewController::speedAdjustmentButtonHeld());
    EXPECT_DOUBLE_EQ(project->playbackSpeed(), 11);
    // Still inside the pause before the repeat, so the rate is that of the single step. The toast
    // must stay up for as long as the button is held.
    advance(0.25);
    EXPECT_DOUBLE_EQ(project->playbackSpeed(), 11);
    EXPECT_TRUE(pics->toast()->keepVisible());
    advance(0.1);
    EXPECT_DOUBLE_EQ(project->playbackSpeed(), 13);
    advance(0.1);
    EXPECT_DOUBLE_EQ(project->playbackSpeed(), 15);
    EXPECT_EQ(toastText(), QStringLiteral("15 FPS"));
    QTest::mouseRelease(pics->fastForward(), Qt::LeftButton);
    EXPECT_FALSE(PicsViewController::speedAdjustmentButtonHeld());
    EXPECT_FALSE(pics->toast()->keepVisible());
    // Half a second is time for several more repeats; a rate still at 15 shows that the release
    // stopped them.
    advance(0.5);
    EXPECT_DOUBLE_EQ(project->playbackSpeed(), 15);
    // The rate changed three times during the hold, yet one line is logged for the whole press.
    EXPECT_EQ(tracker->lines(), (QStringList{"Pics Playback: Real Time FPS Change"}));
}

TEST_F(ControlsTest, AQuickPressOfRewindIsOneStepAndDraggingOffEndsTheHold) {
    ASSERT_EQ(addFrames(3).size(), 3);
    PicsViewController* pics = showPlayback(0, true);
    QTest::mouseClick(pics->rewind(), Qt::LeftButton);
    // A whole second after the click, well past the pause before repeating, the rate is still one
    // step down from 10. A repeat left running by the click would have lowered it further.
    advance(1);
    EXPECT_DOUBLE_EQ(project->playbackSpeed(), 9);

    QTest::mousePress(pics->rewind(), Qt::LeftButton);
    advance(0.3);
    // The point is in the button's own coordinates, so it lies above and to the left of it. No
    // release is sent: leaving the button has to end the hold by itself.
    QTest::mouseMove(pics->rewind(), QPoint(-40, -40));
    EXPECT_FALSE(PicsViewController::speedAdjustmentButtonHeld());
    // The press took 9 down to 8. The repeat begins somewhere between 0.25 and 0.35 seconds, so
    // after 0.3 it may or may not have struck once; the test therefore keeps the rate it finds and
    // asks only that it is 8 or less.
    const double held = project->playbackSpeed();
    advance(1);
    EXPECT_DOUBLE_EQ(project->playbackSpeed(), held);
    EXPECT_LE(held, 8);
}

TEST_F(ControlsTest, ScrubbingShowsTheNearestFrameAndMovesTheSoundThere) {
    ASSERT_EQ(addFrames(30).size(), 30);
    PicsViewController* pics = showPlayback(3, false);
    CustomSlider* scrubber = pics->slider();
    ASSERT_NE(scrubber, nullptr);
    EXPECT_TRUE(scrubber->isVisible());
    // The scrubber's range counts frames from zero, so 30 frames give a maximum of 29, and its
    // value is the index of the frame shown.
    EXPECT_FLOAT_EQ(scrubber->maximumValue(), 29);
    EXPECT_FLOAT_EQ(scrubber->value(), 3);
    tracker->clear();
    audio->calls.clear();

    pics->sliderPress();
    EXPECT_TRUE(scrubber->isActive());
    // A value between two frames goes to the nearer one: 7.6 becomes frame 8, which the title
    // counts from one as "9 of 30".
    scrubber->setValue(7.6f);
    pics->handleSliderEvent();
    EXPECT_EQ(pics->currentImage(), 8);
    EXPECT_EQ(frameOnScreen(), 8);
    EXPECT_EQ(pics->title(), QStringLiteral("9 of 30"));
    pics->sliderRelease();
    EXPECT_FALSE(scrubber->isActive());
    EXPECT_FALSE(pics->sliderIsBeingUsed());
    // The sound goes to the start of the frame and not to the raw scrubber value: frame 8 at 10
    // FPS is 0.8 seconds, where 7.6 would have given 0.76. Press, move and release together make
    // one scrub call and one analytics line.
    EXPECT_EQ(audio->calls, (QStringList{"scrub 0.800"}));
    EXPECT_EQ(tracker->lines(), (QStringList{"Pics Playback: Scrub Pics Playback"}));
}

// The scrubber moves one frame a key (or a screen reader's step), and reads the frame the title
// shows, after a pause too.
TEST_F(ControlsTest, OneKeyOnTheScrubberIsOneFrameAndItReadsAsTheTitle) {
    ASSERT_EQ(addFrames(3).size(), 3);
    PicsViewController* pics = showPlayback(0, false);
    CustomSlider* scrubber = pics->slider();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(scrubber);
    ASSERT_NE(iface, nullptr);
    scrubber->setFocus(Qt::TabFocusReason);
    for (int frame : {1, 2}) {
        QTest::keyClick(scrubber, Qt::Key_Right);
        // The frame is waited for, since the key's effect need not be there when the key click
        // returns. Title and description are compared after that.
        ASSERT_TRUE(testsupport::waitUntil([&] { return pics->currentImage() == frame; }));
        EXPECT_EQ(pics->title(), QStringLiteral("%1 of 3").arg(frame + 1));
        EXPECT_EQ(iface->text(QAccessible::Description), pics->title());
    }
    // The screen reader's step takes the same way as a key, one frame back from 2 to 1.
    iface->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    ASSERT_TRUE(testsupport::waitUntil([&] { return pics->currentImage() == 1; }));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("2 of 3"));
    // Played and paused on another frame: the scrubber says what the title says.
    for (int round = 0; round < 3; ++round) {
        // The waits of 0.25, 0.35 and 0.45 seconds differ, so the pauses need not fall on the same
        // frame. The scrubber is therefore compared with the screen's own title and frame, not
        // with fixed numbers.
        pics->beginPlayback();
        clock->advance(0.25 + 0.1 * round);
        pics->killImageIntervalTimer();
        settle();
        EXPECT_EQ(iface->text(QAccessible::Description), pics->title()) << round;
        EXPECT_FLOAT_EQ(scrubber->value(), float(pics->currentImage()));
    }
}

TEST_F(ControlsTest, AClickAtTheEndOfTheScrubberShowsTheLastFrame) {
    ASSERT_EQ(addFrames(12).size(), 12);
    PicsViewController* pics = showPlayback(0, false);
    CustomSlider* scrubber = pics->slider();
    // Two pixels inside the right edge, so the press still hits the widget; a point this close to
    // the end has to count as the last frame.
    const QPoint end(scrubber->width() - 2, scrubber->height() / 2);
    QTest::mousePress(scrubber, Qt::LeftButton, {}, end);
    QTest::mouseRelease(scrubber, Qt::LeftButton, {}, end);
    EXPECT_EQ(pics->currentImage(), 11);
    EXPECT_EQ(frameOnScreen(), 11);
    EXPECT_EQ(pics->title(), QStringLiteral("12 of 12"));
    // Sound of frame 11 of 12 at 10 FPS.
    EXPECT_EQ(audio->calls.last(), QStringLiteral("scrub 1.100"));
}

TEST_F(ControlsTest, StepButtonsWrapAroundAndTitleTheFrame) {
    ASSERT_EQ(addFrames(5).size(), 5);
    PicsViewController* pics = showPlayback(0, false);
    EXPECT_EQ(pics->title(), QStringLiteral("1 of 5"));
    // One step back from frame 0 wraps to frame 4, the last of five, and the scrubber follows. The
    // step forward after it wraps from 4 to 0.
    pics->previousImage();
    EXPECT_EQ(pics->currentImage(), 4);
    EXPECT_EQ(pics->title(), QStringLiteral("5 of 5"));
    EXPECT_EQ(pics->slider()->value(), 4);
    pics->nextImage();
    EXPECT_EQ(pics->currentImage(), 0);
    EXPECT_EQ(frameOnScreen(), 0);

    // The toolbar's buttons do the same.
    QList<BarButtonItem*> items = pics->toolbarItems();
    const auto named = [&items](const QString& name) {
        for (BarButtonItem* item : items)
            if (item->objectName() == name)
                return item;
        // The cast gives both returns the same type; a lambda with a deduced return type does not
        // compile with a bare nullptr here.
        return static_cast<BarButtonItem*>(nullptr);
    };
    ASSERT_NE(named(QStringLiteral("nextFrame")), nullptr);
    // The item is not what gets clicked: the mouse event goes to the widget it carries. Two clicks
    // forward and one back lead from frame 0 to 2 and then to 1.
    QTest::mouseClick(named(QStringLiteral("nextFrame"))->customView(), Qt::LeftButton);
    QTest::mouseClick(named(QStringLiteral("nextFrame"))->customView(), Qt::LeftButton);
    EXPECT_EQ(pics->currentImage(), 2);
    QTest::mouseClick(named(QStringLiteral("previousFrame"))->customView(), Qt::LeftButton);
    EXPECT_EQ(pics->currentImage(), 1);
    QTest::mouseClick(named(QStringLiteral("play"))->customView(), Qt::LeftButton);
    EXPECT_TRUE(pics->isPlaying());
}

// Left and up go one frame on, right and down one frame back, so the four drags run 2, 3, 4, 3, 2.
// The screen must stay paused throughout, because a release mistaken for a tap would start
// playback.
TEST_F(ControlsTest, SwipesStepWhilePausedAndAreNoTaps) {
    ASSERT_EQ(addFrames(6).size(), 6);
    PicsViewController* pics = showPlayback(2, false);
    const QPoint m = middle();
    drag(m + QPoint(80, 0), m - QPoint(80, 0)); // left
    EXPECT_EQ(pics->currentImage(), 3);
    EXPECT_FALSE(pics->isPlaying());
    // Widget coordinates grow downwards, so taking away a negative height starts the drag 80
    // pixels below the middle and it runs upwards.
    drag(m - QPoint(0, -80), m - QPoint(0, 80)); // up
    EXPECT_EQ(pics->currentImage(), 4);
    drag(m - QPoint(80, 0), m + QPoint(80, 0)); // right
    EXPECT_EQ(pics->currentImage(), 3);
    drag(m - QPoint(0, 80), m + QPoint(0, 80)); // down
    EXPECT_EQ(pics->currentImage(), 2);
    EXPECT_EQ(frameOnScreen(), 2);
    EXPECT_FALSE(pics->isPlaying());

    // While playing a swipe changes nothing.
    pics->beginPlayback();
    // The clock is not advanced during the drag, so a changed frame could come only from the
    // swipe. Playback still running shows that the drag was not taken for a tap either.
    const qint64 playing = pics->currentImage();
    drag(m + QPoint(80, 0), m - QPoint(80, 0));
    EXPECT_TRUE(pics->isPlaying());
    EXPECT_EQ(pics->currentImage(), playing);
}

TEST_F(ControlsTest, ATapOnThePicturePlaysAndTheNextPauses) {
    ASSERT_EQ(addFrames(6).size(), 6);
    PicsViewController* pics = showPlayback(0, false);
    NavigationController* nav = pics->navigationController();
    ASSERT_NE(nav, nullptr);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(pics->infinity()->isVisible());
    QTest::mouseClick(pics, Qt::LeftButton, {}, middle());
    EXPECT_TRUE(pics->isPlaying());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(pics->infinity()->isVisible());
    EXPECT_FALSE(pics->slider()->isVisible());
    EXPECT_TRUE(pics->fastForward()->isVisible());
    // At 10 FPS frame 2 lasts from 0.2 to 0.3 seconds, and this wait ends at about 0.26, away from
    // both borders.
    advance(0.25 + kTick / 2);
    EXPECT_EQ(pics->currentImage(), 2);
    QTest::mouseClick(pics, Qt::LeftButton, {}, middle());
    EXPECT_FALSE(pics->isPlaying());
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(pics->slider()->isVisible());
    EXPECT_EQ(pics->title(), QStringLiteral("3 of 6"));
    // Were it still playing, a second would move ten frames on, and (2 + 10) modulo 6 is frame 0.
    // Standing on frame 2 therefore cannot be the result of a full round of the loop.
    advance(1);
    EXPECT_EQ(pics->currentImage(), 2);
}

// While it plays, the bars and buttons it hides are not there for a screen reader either: the
// buttons of the hidden navigation bar, the loop toggle and the scrubber neither show nor press;
// paused, they do again.
TEST_F(ControlsTest, ControlsHiddenWhilePlayingAreNeitherShowingNorPressable) {
    ASSERT_EQ(addFrames(6).size(), 6);
    PicsViewController* pics = showPlayback(0, false);
    NavigationController* nav = pics->navigationController();
    ASSERT_NE(nav, nullptr);
    // The bar makes its buttons anew each time it shows.
    auto shownBarButtons = [nav] {
        QList<QWidget*> shown;
        for (QAbstractButton* button : nav->navigationBar()->findChildren<QAbstractButton*>())
            if (button->isVisible())
                shown << button;
        return shown;
    };
    const QList<QWidget*> barButtons = shownBarButtons();
    ASSERT_FALSE(barButtons.isEmpty());
    // A control counts as reachable when its accessible state is neither invisible nor off screen
    // and it offers at least one action. Any one of these failing is enough to keep a screen
    // reader away from it.
    auto reachable = [](QWidget* control) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
        return !iface->state().invisible && !iface->state().offscreen &&
               !iface->actionInterface()->actionNames().isEmpty();
    };
    for (QWidget* control : barButtons + QList<QWidget*>{pics->infinity()})
        EXPECT_TRUE(reachable(control)) << control->accessibleName().toStdString();

    QTest::mouseClick(pics, Qt::LeftButton, {}, middle());
    ASSERT_TRUE(pics->isPlaying());
    // These are the button pointers collected before playing began, so the hidden buttons
    // themselves are examined.
    const QList<QWidget*> hiddenWhilePlaying = barButtons + QList<QWidget*>{pics->infinity(), pics->slider()};
    for (QWidget* control : hiddenWhilePlaying) {
        EXPECT_FALSE(reachable(control)) << control->accessibleName().toStdString();
        // The press is sent although no action should be on offer, as from a screen reader that
        // still holds the control from before. The two checks after the loop look for its effects:
        // another screen on top, or looping switched off.
        QAccessible::queryAccessibleInterface(control)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
    }
    settle();
    EXPECT_EQ(navigation->topViewController(), pics) << "a screen reader pressed a hidden bar button";
    EXPECT_TRUE(project->loopPlayback()) << "a screen reader pressed the hidden loop toggle";

    QTest::mouseClick(pics, Qt::LeftButton, {}, middle());
    ASSERT_FALSE(pics->isPlaying());
    // The buttons are collected again, since the earlier pointers belong to the bar as it was
    // before it hid. Comparing the counts catches a bar that comes back with fewer buttons.
    const QList<QWidget*> shownAgain = shownBarButtons();
    EXPECT_EQ(shownAgain.size(), barButtons.size());
    for (QWidget* control : shownAgain + QList<QWidget*>{pics->infinity(), pics->slider()})
        EXPECT_TRUE(reachable(control)) << control->accessibleName().toStdString();
}

TEST_F(ControlsTest, TheLoopToggleFlipsLoopingAndDimsWhenOff) {
    ASSERT_EQ(addFrames(2).size(), 2);
    PicsViewController* pics = showPlayback(0, false);
    tracker->clear();
    EXPECT_DOUBLE_EQ(pics->infinity()->alpha(), 1.0);
    // One toggle goes through the mouse and the other through the method itself; both log the same
    // line, and the toast is what tells on from off.
    QTest::mouseClick(pics->infinity(), Qt::LeftButton);
    EXPECT_FALSE(project->loopPlayback());
    EXPECT_DOUBLE_EQ(pics->infinity()->alpha(), 0.5);
    EXPECT_EQ(toastText(), QStringLiteral("LOOP PLAYBACK OFF"));
    pics->toggleInfinitePlayback();
    EXPECT_TRUE(project->loopPlayback());
    EXPECT_EQ(toastText(), QStringLiteral("LOOP PLAYBACK ON"));
    EXPECT_EQ(tracker->lines(), (QStringList{"Pics Playback: Toggle Loop Playback Playback Screen",
                                             "Pics Playback: Toggle Loop Playback Playback Screen"}));
}

TEST_F(ControlsTest, SuspendingPausesAndLeavingStopsTheSound) {
    ASSERT_EQ(addFrames(4).size(), 4);
    PicsViewController* pics = showPlayback(0, true);
    ASSERT_TRUE(pics->isPlaying());
    pics->suspendOperations();
    EXPECT_FALSE(pics->isPlaying());
    // Playback is started again so that the screen is left while playing. The sound's record is
    // then cleared, or the pause made by suspending could pass for the one made by leaving.
    pics->beginPlayback();
    audio->calls.clear();
    navigation->popViewController(false);
    settle();
    ASSERT_TRUE(audio->calls.contains(QStringLiteral("stop")));
    EXPECT_TRUE(audio->calls.contains(QStringLiteral("pause")));
}

TEST_F(ControlsTest, AFrameWithoutPreviewShowsNothingAndIsMarkedForANewOne) {
    QList<Snapshot*> frames = addFrames(3);
    ASSERT_EQ(frames.size(), 3);
    const QString preview = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frames[1]);
    // The file has to go before the screen opens, or the picture could already have been decoded
    // ahead.
    ASSERT_TRUE(QFile::remove(preview));
    PicsViewController* pics = showPlayback(0, false);
    EXPECT_EQ(frameOnScreen(), 0);
    pics->nextImage();
    EXPECT_EQ(pics->currentImage(), 1);
    EXPECT_TRUE(pics->imageView()->image().isNull());
    EXPECT_EQ(pics->title(), QStringLiteral("2 of 3"));
    // A new context reads the snapshot from the store, so the flag is seen only if the screen
    // saved it, not merely set it on the object in memory.
    auto fresh = coordinator->newBackgroundContext();
    auto* stored = dynamic_cast<Snapshot*>(fresh->existingObjectWithID(frames[1]->objectID()));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->needsPreviewImageGeneration());
    // The gap does not hold up the frames after it.
    pics->nextImage();
    EXPECT_EQ(frameOnScreen(), 2);
}

TEST_F(ControlsTest, FramesFlaggedForPreviewsGetThemWhenTheScreenAppears) {
    QList<Snapshot*> frames = addFrames(3);
    ASSERT_EQ(frames.size(), 3);
    const QString preview = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frames[1]);
    ASSERT_TRUE(QFile::remove(preview));
    // The flag is saved before the screen opens, as the work it asks for starts when the screen
    // appears.
    frames[1]->setNeedsPreviewImageGeneration(true);
    context->save();
    PicsViewController* pics = showPlayback(1, false);
    EXPECT_TRUE(pics->currentlyPerformingOpsThatRequireSysIdleTimerOff());
    // The picture must turn up in place, with no step or tap. The limit is raised because an image
    // has to be made and written first.
    ASSERT_TRUE(testsupport::waitUntil([&] { return frameOnScreen() == 1; }, 20000));
    EXPECT_TRUE(QFile::exists(preview));
    EXPECT_FALSE(pics->isPlaying());
    EXPECT_EQ(pics->title(), QStringLiteral("2 of 3"));
}

TEST_F(ControlsTest, TheActionItemOffersTheProjectsExports) {
    ASSERT_EQ(addFrames(2).size(), 2);
    PicsViewController* pics = showPlayback(0, false);
    BarButtonItem* exportItem = pics->toolbarItems().last();
    ASSERT_EQ(exportItem->objectName(), QStringLiteral("export"));
    exportItem->trigger();
    // The sheet need not be up when the trigger returns, so it is waited for before its buttons
    // are read.
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
    EXPECT_TRUE(AlertController::topAlert()->buttonTitles().contains(QStringLiteral("Create Video")));
    EXPECT_TRUE(AlertController::answerTopAlert(QStringLiteral("Cancel")));
    settle();
    // A sheet that came and went leaves the paused screen as it was.
    EXPECT_FALSE(pics->isPlaying());
    EXPECT_EQ(pics->currentImage(), 0);
}

class Presenter : public QObject, public PicsViewControllerModalPresenterDelegate {
  public:
    void photoDeletedNotification() override { ++deletions; }
    int deletions = 0;
};

TEST_F(ControlsTest, AModalPresenterGetsACloseButtonAndIsHeldWeakly) {
    ASSERT_EQ(addFrames(2).size(), 2);
    PicsViewController* pics = showPlayback(0, false);
    // Looks the button up at each call, because building the toolbar again may replace its items
    // and leave an older pointer dangling.
    auto exitButton = [pics] {
        return qobject_cast<FauxBarButtonItem*>(pics->toolbarItems().first()->customView());
    };
    EXPECT_EQ(exitButton()->imageName(), QStringLiteral("chevron.left"));
    auto presenter = std::make_unique<Presenter>();
    pics->setModalPresenterDelegate(presenter.get());
    pics->makePausedToolBar();
    EXPECT_EQ(exitButton()->imageName(), QStringLiteral("xmark"));
    // Destroying the presenter has to empty the screen's pointer without any call to unset it. The
    // rebuilt toolbar then falls back to the back arrow.
    presenter.reset();
    EXPECT_EQ(pics->modalPresenterDelegate(), nullptr);
    pics->makePausedToolBar();
    EXPECT_EQ(exitButton()->imageName(), QStringLiteral("chevron.left"));
}

TEST_F(ControlsTest, TheBackButtonLeavesTheScreen) {
    ASSERT_EQ(addFrames(2).size(), 2);
    PicsViewController* pics = showPlayback(0, false);
    pics->exitOutOfScreen();
    settle();
    // The screen may be gone by now, so its pointer is compared but not followed.
    EXPECT_NE(navigation->topViewController(), pics);
    EXPECT_EQ(navigation->viewControllers().size(), 1);
}

} // namespace
