/*
 * Drives the guide-choosing screen from outside, with taps on its chooser buttons, scripted
 * accelerometer readings and pushes and pops on the navigation controller. The results are read
 * from the project's stored overlay type, the tracked events, the toasts and the toolbar. Within a
 * test the fixture pushes the same screen object on each openGuides, so a test can leave and come
 * back to it. A choice reaches the project only on leaving, so storedType has the new value after
 * leaveGuides and not before. Tests that need a special project state set it up before opening the
 * screen.
 */
#include "capture/guides/AdjustTargetView.h"
#include "../camera/CameraTestSupport.h"
#include "capture/guides/GuideArtwork.h"
#include "capture/guides/ImageOverlayViews.h"
#include "capture/guides/Level.h"
#include "capture/guides/ManipulatableTarget.h"
#include "capture/guides/OverlayToolbar.h"
#include "capture/guides/OverlayWithManipulatableTarget.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Project.h"
#include "core/screens/AbstractPrevGenerationAndExport.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "core/widgets/Toast.h"
#include "platform/ui/NavigationController.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPointer>
#include <QPushButton>

#include <cmath>

namespace {

class AdjustTargetViewTest : public cameratest::CameraTest {
  protected:
    void TearDown() override {
        // The owner is still null in a test that never opens the screen, such as
        // InfoTextsAndLabels, and deleting null does nothing. It is deleted ahead of the base
        // teardown, while the objects of the base fixture still exist.
        delete screenOwner;
        CameraTest::TearDown();
    }
    // The guide screen pushed over the home screen, its live picture running.
    AdjustTargetView* openGuides() {
        // Only the first call builds the screen. Later calls push the same object again, so what
        // it remembers from an earlier visit takes part in the test.
        if (!screen) {
            openCamera();
            leaveCamera();
            screenOwner = new QWidget();
            screen = AbstractPrevGenerationAndExport::make<AdjustTargetView>(screenOwner);
        }
        navigation()->pushViewController(screen, false);
        // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which
        // does not compile in a function that returns a pointer. After a failure here the test
        // therefore goes on.
        EXPECT_TRUE(testsupport::waitUntil([&] { return engine()->isRunning(); }));
        settle(0);
        return screen;
    }
    void leaveGuides() {
        // Leaving is the step that writes the choice to the project and sends the event, so call
        // this before checking either of them.
        navigation()->popViewController(false);
        settle(0);
    }
    // Asks the project's manager and not the screen, so it can differ from
    // currentlyDisplayedOverlay while the screen is open.
    int storedType() const { return project->imageOverlayManager()->currentOverlayType(); }

    QWidget* screenOwner = nullptr;
    // A QPointer turns null by itself when the screen is destroyed, so it never dangles after its
    // owner is gone.
    QPointer<AdjustTargetView> screen;
};

} // namespace

TEST_F(AdjustTargetViewTest, ChoosingAGuideIsStoredOnLeavingWithOneEvent) {
    openGuides();
    screen->chooserButton(OverlayGrid)->click();
    EXPECT_FALSE(screen->imageOverlayViews()->grid()->isHidden());
    EXPECT_FALSE(screen->imageOverlayViews()->toolbar()->isHidden());
    EXPECT_FALSE(screen->currentOverlayInfoButton()->isHidden());
    EXPECT_EQ(storedType(), 0); // the project changes on leaving
    leaveGuides();
    // 3 is the grid's type number, the same one the display check uses on the second visit.
    EXPECT_EQ(storedType(), 3);
    EXPECT_EQ(tracker->count(QStringLiteral("Choose Overlay")), 1);
    const QVariantMap options = tracker->optionsOf(QStringLiteral("Choose Overlay"));
    EXPECT_EQ(options.value(QStringLiteral("overlay_type")).toString(), QStringLiteral("Grid"));
    EXPECT_EQ(options.value(QStringLiteral("is_default_project")).toString(), QStringLiteral("NO"));

    // The second visit makes no choice. The stored grid is shown again, and the event count
    // staying at 1 shows that leaving with an unchanged type reports nothing.
    openGuides();
    EXPECT_EQ(screen->imageOverlayViews()->currentlyDisplayedOverlay(), 3);
    leaveGuides();
    EXPECT_EQ(tracker->count(QStringLiteral("Choose Overlay")), 1);

    openGuides();
    screen->chooserButton(OverlaySquareTarget)->click();
    leaveGuides();
    // Type 2 is reported in the event as "Square Target", while getLabelForOverlayType gives
    // "Brackets" for the same number. The two texts are separate and must not be merged.
    EXPECT_EQ(storedType(), 2);
    EXPECT_EQ(
        tracker->optionsOf(QStringLiteral("Choose Overlay")).value(QStringLiteral("overlay_type")).toString(),
        QStringLiteral("Square Target"));
}

TEST_F(AdjustTargetViewTest, AStoredTypeOutsideTheRangeShowsNoGuideAndIsStoredAsNone) {
    // 9 lies above 5, the highest type that the screenshot test chooses. It is stored before the
    // screen opens, so the screen meets it while restoring the earlier choice.
    project->imageOverlayManager()->setCurrentOverlayType(9);
    ASSERT_TRUE(project->saveDataChanges());
    openGuides();
    EXPECT_EQ(screen->imageOverlayViews()->currentlyDisplayedOverlay(), 0);
    for (OverlayWithManipulatableTarget* host : screen->imageOverlayViews()->overlays())
        EXPECT_TRUE(host->isHidden());
    EXPECT_TRUE(screen->imageOverlayViews()->toolbar()->isHidden());
    EXPECT_TRUE(screen->currentOverlayInfoButton()->isHidden());
    leaveGuides();
    // No button was tapped, yet leaving replaces the stored 9 with 0, the type that was really
    // displayed.
    EXPECT_EQ(storedType(), 0);
}

TEST_F(AdjustTargetViewTest, TheLevelGetsReadingsEveryHundredthOfASecondWhileShown) {
    openGuides();
    // 0.3 seconds is the interval while no level is shown. The level shortens it to 0.01, and
    // choosing another guide must bring the slow rate back.
    EXPECT_DOUBLE_EQ(screen->motionManager()->accelerometerUpdateInterval(), 0.3);
    screen->chooserButton(OverlayLevel)->click();
    EXPECT_DOUBLE_EQ(screen->motionManager()->accelerometerUpdateInterval(), 0.01);
    accelerometer->setReading({0.02, -1, 0});
    // The level smooths its readings, so a single one does not settle it. Three seconds at 0.01
    // second intervals allow for about 300. A reading of 0.02 to the side is a roll of about 1.1
    // degrees and counts as level, while 0.2 is about 11.3 degrees and does not.
    advance(3.0);
    EXPECT_TRUE(screen->imageOverlayViews()->levelGuide()->isLevel());
    accelerometer->setReading({0.2, -1, 0});
    advance(3.0);
    EXPECT_FALSE(screen->imageOverlayViews()->levelGuide()->isLevel());
    screen->chooserButton(OverlayEyes)->click();
    EXPECT_DOUBLE_EQ(screen->motionManager()->accelerometerUpdateInterval(), 0.3);
    leaveGuides();
}

// Every button of the adjustment toolbar is named for what it does, and pressed as a screen reader
// presses it, it does that: per guide, each button from a state where the step shows.
namespace {

// The three numbers a target can have adjusted. Their meaning depends on the guide: in the table
// below Zoom is the size of the eyes, the fineness of the grid, the choice between first and
// latest frame, or whether the pitch indicator is hidden. For the eyes, Alpha is their width and
// not an opacity.
enum class Quantity { Zoom, Alpha, AllPurpose };
// One press: the quantity is set to `before`, the button is pressed, and the quantity must arrive
// at `after`. The name is the one a screen reader gets.
struct ToolbarButtonCase {
    QString name;
    Quantity quantity;
    double before;
    double after;
};
// The buttons are listed in toolbar order, since the test pairs them with the real ones by index.
struct GuideButtonsCase {
    int type;
    QList<ToolbarButtonCase> buttons;
};

double quantityOf(ManipulatableTarget* target, Quantity quantity) {
    switch (quantity) {
    case Quantity::Zoom:
        return target->getZoomLevel();
    case Quantity::Alpha:
        return target->getAlphaAttribute();
    case Quantity::AllPurpose:
        return target->getAllPurposeVariable();
    }
    // The switch covers every enumerator, so this return only gives the function a value on the
    // path after it.
    return 0;
}

// The table holds doubles, but the target takes a whole number for the zoom and floats for the
// rest. A fraction in a Zoom case would be cut off, and an alpha such as 0.4 reads back slightly
// off, which is why the test compares with a tolerance.
void setQuantity(ManipulatableTarget* target, Quantity quantity, double value) {
    switch (quantity) {
    case Quantity::Zoom:
        target->setZoomLevel(qint32(value));
        break;
    case Quantity::Alpha:
        target->setAlphaAttribute(float(value));
        break;
    case Quantity::AllPurpose:
        target->setAllPurposeVariable(float(value));
        break;
    }
}

} // namespace

TEST_F(AdjustTargetViewTest, EveryToolbarButtonIsNamedForWhatItDoesAndDoesItWhenAScreenReaderPressesIt) {
    // Four guides share this pair. Starting at 0.5 leaves room for a step of 0.1 both ways, clear
    // of the limits where a press would change nothing.
    const ToolbarButtonCase lessOpaque{QStringLiteral("Less Opaque"), Quantity::Alpha, 0.5, 0.4};
    const ToolbarButtonCase moreOpaque{QStringLiteral("More Opaque"), Quantity::Alpha, 0.5, 0.6};
    // Buttons that choose one of two states start from the opposite state, because otherwise a
    // press would leave the number as it was: "Use First Frame" goes from 1 to 0. For the level
    // the numbers run against intuition, with 0 for a shown pitch indicator and 1 for a hidden
    // one.
    const QList<GuideButtonsCase> guides = {
        {OverlayEyes,
         {{QStringLiteral("Larger Eyes"), Quantity::Zoom, 10, 11},
          {QStringLiteral("Smaller Eyes"), Quantity::Zoom, 10, 9},
          {QStringLiteral("Narrower Eyes"), Quantity::Alpha, 1.0, 0.8},
          {QStringLiteral("Wider Eyes"), Quantity::Alpha, 1.0, 1.2},
          {QStringLiteral("Tilt Eyes In"), Quantity::AllPurpose, 0, -5},
          {QStringLiteral("Tilt Eyes Out"), Quantity::AllPurpose, 0, 5}}},
        {OverlaySquareTarget, {lessOpaque, moreOpaque}},
        {OverlayGrid,
         {lessOpaque,
          moreOpaque,
          {QStringLiteral("Coarser Grid"), Quantity::Zoom, 4, 3},
          {QStringLiteral("Finer Grid"), Quantity::Zoom, 4, 5}}},
        {OverlayOnionSkin,
         {{QStringLiteral("Use First Frame"), Quantity::Zoom, 1, 0},
          {QStringLiteral("Use Most Recent Frame"), Quantity::Zoom, 0, 1},
          lessOpaque,
          moreOpaque}},
        {OverlayLevel,
         {lessOpaque,
          moreOpaque,
          {QStringLiteral("Show Pitch Indicator"), Quantity::Zoom, 1, 0},
          {QStringLiteral("Hide Pitch Indicator"), Quantity::Zoom, 0, 1}}},
    };
    openGuides();
    for (const GuideButtonsCase& guide : guides) {
        screen->chooserButton(guide.type)->click();
        ManipulatableTarget* target = nullptr;
        // The chosen guide is recognised by its host being the one that is not hidden. If the tap
        // showed nothing, the target stays null and the assertion below ends the test before it is
        // used.
        for (OverlayWithManipulatableTarget* host : screen->imageOverlayViews()->overlays())
            if (!host->isHidden())
                target = host->manipTarget();
        ASSERT_NE(target, nullptr) << "guide " << guide.type;
        const QList<FauxBarButtonItem*> buttons = screen->imageOverlayViews()->toolbar()->buttons();
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(buttons.size(), guide.buttons.size()) << "guide " << guide.type;
        for (int i = 0; i < buttons.size(); ++i) {
            const ToolbarButtonCase& expected = guide.buttons[i];
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(buttons[i]);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(QAccessible::Name), expected.name)
                << "guide " << guide.type << " button " << i;
            // Each button gets its own starting value, so no case depends on what the previous
            // press left behind.
            setQuantity(target, expected.quantity, expected.before);
            ASSERT_NE(button->actionInterface(), nullptr);
            button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            // The value is polled, so a press that takes effect only after doAction has returned
            // still counts.
            EXPECT_TRUE(testsupport::waitUntil([&] {
                return std::abs(quantityOf(target, expected.quantity) - expected.after) < 1e-4;
            })) << expected.name.toStdString()
                << ": " << quantityOf(target, expected.quantity) << " instead of " << expected.after;
        }
    }
    leaveGuides();
}

TEST_F(AdjustTargetViewTest, InfoTextsAndLabels) {
    EXPECT_EQ(AdjustTargetView::getLabelForOverlayType(2), QStringLiteral("Brackets"));
    // A number without a guide gets the label of no guide.
    EXPECT_EQ(AdjustTargetView::getLabelForOverlayType(17), QStringLiteral("None"));
    EXPECT_TRUE(
        AdjustTargetView::infoTextForOverlayType(4).contains(QStringLiteral("1 photo per 3.0 sec.,")));
    EXPECT_EQ(AdjustTargetView::infoTextForOverlayType(0), QStringLiteral("Project has no overlay"));
    // The result is the turn in degrees between two orientations, zero when they agree, as with 3
    // and 3. The signs match the turned artwork: orientation 4 goes with -90 and orientation 3
    // with 90.
    EXPECT_EQ(AdjustTargetView::infoButtonRotation(1, 1), 0);
    EXPECT_EQ(AdjustTargetView::infoButtonRotation(1, 4), -90);
    EXPECT_EQ(AdjustTargetView::infoButtonRotation(1, 3), 90);
    EXPECT_EQ(AdjustTargetView::infoButtonRotation(3, 3), 0);
}

TEST_F(AdjustTargetViewTest, ScreenshotsOfEachGuideOverTheLivePicture) {
    openGuides();
    // Without a frame the screenshots would not show the guides over a live picture, so the test
    // stops here if none comes.
    ASSERT_TRUE(waitForLiveFrame());
    // Indexed by type number, so the order must follow the types 0 to 5 of the loop.
    const QString names[] = {QStringLiteral("none"), QStringLiteral("eyes"),  QStringLiteral("brackets"),
                             QStringLiteral("grid"), QStringLiteral("onion"), QStringLiteral("level")};
    for (int type = 0; type <= 5; ++type) {
        screen->chooserButton(type)->click();
        settle(30);
        EXPECT_EQ(screen->chooserButton(type)->alpha(), 1.0);
        testsupport::saveScreenshot(screen->window(), QStringLiteral("guide-screen-") + names[type]);
    }
    leaveGuides();
}

TEST_F(AdjustTargetViewTest, OnionSkinAndLevelSwitchesShowToastsOnlyWhileTheScreenIsSeen) {
    openGuides();
    // Restoring the stored choices on the way in shows nothing.
    EXPECT_TRUE(screen->toast() == nullptr || screen->toast()->text().isEmpty() ||
                !screen->toast()->isVisible());
    screen->chooserButton(OverlayOnionSkin)->click();
    screen->imageOverlayViews()->onionSkin()->performTargetManipulation(ZoomOut);
    ASSERT_NE(screen->toast(), nullptr);
    // The expected text goes through getFinalToastText like the text on screen. The toast says
    // "Use Last Frame" where the toolbar button for the same step is named "Use Most Recent
    // Frame".
    EXPECT_EQ(screen->toast()->text(), Toast::getFinalToastText(QStringLiteral("Use First Frame")));
    screen->imageOverlayViews()->onionSkin()->performTargetManipulation(ZoomIn);
    EXPECT_EQ(screen->toast()->text(), Toast::getFinalToastText(QStringLiteral("Use Last Frame")));
    screen->chooserButton(OverlayLevel)->click();
    // ZoomOut hides the pitch indicator, although the level's zoom number goes up to 1 by it.
    screen->imageOverlayViews()->level()->performTargetManipulation(ZoomOut);
    EXPECT_EQ(screen->toast()->text(), Toast::getFinalToastText(QStringLiteral("Hide Pitch Indicator")));

    // Another screen on top: no toast.
    auto* other = new ViewController();
    navigation()->pushViewController(other, false);
    settle(0);
    // The missing toast is seen by its text: it must still be the one from the step before the
    // other screen was pushed.
    screen->imageOverlayViews()->level()->performTargetManipulation(ZoomIn);
    EXPECT_EQ(screen->toast()->text(), Toast::getFinalToastText(QStringLiteral("Hide Pitch Indicator")));
    navigation()->popViewController(false);
    settle(0);
    leaveGuides();
}

TEST_F(AdjustTargetViewTest, TheDefaultSettingsProjectIsReportedAsSuch) {
    project->setIsDefaultProjectSettings(true);
    openGuides();
    screen->chooserButton(OverlayOnionSkin)->click();
    leaveGuides();
    EXPECT_EQ(storedType(), 4);
    EXPECT_EQ(tracker->optionsOf(QStringLiteral("Choose Overlay"))
                  .value(QStringLiteral("is_default_project"))
                  .toString(),
              QStringLiteral("YES"));
}

TEST_F(AdjustTargetViewTest, InLandscapeTheTurningIconsAndTheToolbarButtonsAreTurned) {
    openGuides();
    screen->chooserButton(OverlayEyes)->click();
    accelerometer->setReading({1, 0, 0}); // home end on the left
    advance(2.0);
    // Everything below presupposes orientation 4, so a wrong orientation ends the test here.
    ASSERT_EQ(screen->currentShootingOrientation(), 4);
    EXPECT_EQ(screen->chooserButton(OverlayEyes)->imageName(),
              GuideArtwork::turnedImage(GuideArtwork::EYES_ICON, -90));
    // The grid's icon keeps its plain name in landscape; only some of the chooser icons are
    // swapped for turned ones.
    EXPECT_EQ(screen->chooserButton(OverlayGrid)->imageName(), GuideArtwork::GRID);
    EXPECT_NE(screen->chooserButton(-1)->imageName(), QStringLiteral("chevron.left"));
    OverlayToolbar* toolbar = screen->imageOverlayViews()->toolbar();
    EXPECT_EQ(toolbar->currentOrientation(), 4);
    ASSERT_FALSE(toolbar->buttons().isEmpty());
    EXPECT_EQ(toolbar->buttons().first()->imageName(),
              GuideArtwork::turnedImage(GuideArtwork::EYE_LARGE, -90));
    // Upright, the reset button stands at the left end. In orientation 4 it belongs in the right
    // half.
    EXPECT_GT(toolbar->resetButton()->x(), toolbar->width() / 2);
    settle(30);
    testsupport::saveScreenshot(screen->window(), QStringLiteral("guide-screen-landscape-eyes"));
    leaveGuides();
}
