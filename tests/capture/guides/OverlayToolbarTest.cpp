/*
 * Checks the adjustment toolbar: how a press turns into steps, where the buttons stand for each
 * guide, and where the reset button goes when the device turns. Holds run on the simulated clock,
 * so seconds pass at once and the steps can be counted exactly. The onion skin serves as the
 * counter, because its ZoomIn posts a notification even when the latest frame is already chosen.
 * The button places come from a static function and are checked without any toolbar.
 */
#include "GuidesTestSupport.h"

#include "capture/guides/GuideArtwork.h"
#include "capture/guides/OnionSkin.h"
#include "capture/guides/OverlayToolbar.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPushButton>
#include <QTest>

using guidestest::GuidesTest;

namespace {

class OverlayToolbarTest : public GuidesTest {
  protected:
    void SetUp() override {
        GuidesTest::SetUp();
        // Every onion-skin zoomIn announces itself: one post per step.
        token = NotificationCenter::defaultCenter().addObserver(OnionSkin::OS_EVT_SWITCHING_FIRST_LAST,
                                                                container->onionSkinGuide(),
                                                                [this](const Notification&) { ++steps; });
        container->setCurrentlyDisplayedOverlay(OverlayOnionSkin);
        // Choosing the guide may itself announce a frame, so the count starts after it.
        steps = 0;
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(token);
        GuidesTest::TearDown();
    }
    // Searches by objectName, which keeps the plain artwork name when the device turns, while
    // imageName changes to the turned picture. Returns null if the current guide has no such
    // button.
    FauxBarButtonItem* button(const QString& image) const {
        for (FauxBarButtonItem* b : container->toolbar()->buttons())
            if (b->objectName() == image)
                return b;
        return nullptr;
    }

    int steps = 0;
    ObserverToken token{};
};

} // namespace

TEST_F(OverlayToolbarTest, AHoldGivesOneStepAtOnceThen31RepeatsFromAQuarterSecond) {
    FauxBarButtonItem* mostRecent = button(GuideArtwork::USE_MOST_RECENT);
    ASSERT_NE(mostRecent, nullptr);
    QTest::mousePress(mostRecent, Qt::LeftButton);
    EXPECT_EQ(steps, 1);
    clock->advance(0.249);
    EXPECT_EQ(steps, 1);
    // This brings the hold to 0.301 seconds, just past the first repeat at 0.25 + 0.05, so
    // rounding cannot decide the result.
    clock->advance(0.051 + 0.001); // the delay ends, the first repeat 0.05 s later
    EXPECT_EQ(steps, 2);
    clock->advance(3.0);
    // The 31 repeats take 1.55 seconds and end 1.8 seconds into the hold. With the immediate step
    // that makes 32, and holding on adds nothing.
    EXPECT_EQ(steps, 32);
    clock->advance(2.0);
    EXPECT_EQ(steps, 32);
    QTest::mouseRelease(mostRecent, Qt::LeftButton);
    clock->advance(1.0);
    EXPECT_EQ(steps, 32);
}

TEST_F(OverlayToolbarTest, AShortTapGivesExactlyOneStep) {
    FauxBarButtonItem* mostRecent = button(GuideArtwork::USE_MOST_RECENT);
    QTest::mousePress(mostRecent, Qt::LeftButton);
    clock->advance(0.1);
    // Released at 0.1 seconds, within the initial delay, so the repeats that were waiting must be
    // called off.
    QTest::mouseRelease(mostRecent, Qt::LeftButton);
    clock->advance(2.0);
    EXPECT_EQ(steps, 1);
    // And the next hold repeats as usual.
    QTest::mousePress(mostRecent, Qt::LeftButton);
    clock->advance(3.0);
    QTest::mouseRelease(mostRecent, Qt::LeftButton);
    // One step from the tap and 32 from the full hold.
    EXPECT_EQ(steps, 33);
}

TEST_F(OverlayToolbarTest, HoldingResetResetsOnce) {
    // A reset of the onion skin chooses the latest frame: one announcement.
    QTest::mousePress(container->toolbar()->resetButton(), Qt::LeftButton);
    clock->advance(3.0);
    QTest::mouseRelease(container->toolbar()->resetButton(), Qt::LeftButton);
    // Three seconds would be enough for all the repeats of an ordinary button, so a count of 1
    // shows that reset does not repeat.
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(container->toolbar()->buttonIsBeingPressed());
}

TEST_F(OverlayToolbarTest, RebuildingTheButtonsDuringAHoldLetsTheNextHoldRepeat) {
    QTest::mousePress(button(GuideArtwork::USE_MOST_RECENT), Qt::LeftButton);
    clock->advance(0.5);
    const int during = steps;
    // About six steps are due by now, the first at once and the repeats from 0.3 seconds on. The
    // last one falls right on 0.5, so the exact number is left open.
    EXPECT_GT(during, 1);
    // The device turns: the buttons are rebuilt under the finger, which never reports a release.
    container->toolbar()->setCurrentOrientation(3);
    container->refreshToolbarView();
    clock->advance(1.0);
    // The repeats of the old button must end with it, although the mouse was never released.
    EXPECT_EQ(steps, during);
    EXPECT_FALSE(container->toolbar()->buttonIsBeingPressed());
    // The button has to be looked up again, since the rebuild replaced the one that was pressed.
    FauxBarButtonItem* rebuilt = button(GuideArtwork::USE_MOST_RECENT);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->imageName(), GuideArtwork::turnedImage(GuideArtwork::USE_MOST_RECENT, 90));
    QTest::mousePress(rebuilt, Qt::LeftButton);
    clock->advance(3.0);
    // A full 32 steps on top shows that the interrupted hold left nothing behind that blocks or
    // shortens the next one.
    EXPECT_EQ(steps, during + 32);
}

TEST_F(GuidesTest, HoldingSquareOpacityUpFromTheMinimumReachesOneAndStays) {
    container->setCurrentlyDisplayedOverlay(OverlaySquareTarget);
    container->squareTarget()->setCurrentAlpha(0.1f);
    FauxBarButtonItem* up = nullptr;
    for (FauxBarButtonItem* b : container->toolbar()->buttons())
        if (b->objectName() == GuideArtwork::ALPHA_UP)
            up = b;
    ASSERT_NE(up, nullptr);
    QTest::mousePress(up, Qt::LeftButton);
    clock->advance(0.3);
    // By 0.3 seconds only the first step or two of 0.1 have been taken, so the value is still
    // between the ends.
    EXPECT_GT(container->squareTarget()->getCurrentAlpha(), 0.1f);
    EXPECT_LT(container->squareTarget()->getCurrentAlpha(), 1.0f);
    clock->advance(3.0);
    QTest::mouseRelease(up, Qt::LeftButton);
    // Nine steps lead from 0.1 to 1 and the hold offers 32, so the surplus must stop at 1. The
    // square's limit is higher than the onion skin's 0.9.
    EXPECT_FLOAT_EQ(container->squareTarget()->getCurrentAlpha(), 1.0f);
}

namespace {

// `xs` holds the left edge of each button in the same order as `images`; `dividers` holds the
// places of the lines between groups.
struct ButtonsCase {
    int type;
    QStringList images;
    QList<double> xs;
    QList<double> dividers;
};

// A plain parameter fixture is enough, as buttonsForType is static and needs no picture, camera or
// clock.
class ToolbarButtons : public ::testing::TestWithParam<ButtonsCase> {};

} // namespace

TEST_P(ToolbarButtons, ImagesAndPlacesPerGuide) {
    const ButtonsCase& c = GetParam();
    QList<double> dividers;
    const QList<OverlayToolbar::ButtonPlace> places = OverlayToolbar::buttonsForType(c.type, &dividers);
    QStringList images;
    QList<double> xs;
    for (const auto& place : places) {
        images.append(place.image);
        xs.append(place.x);
    }
    EXPECT_EQ(images, c.images);
    // For the grid, the second button starts at 36 + 16 = 52 and ends at 88. The divider follows
    // 16 later at 104 and the next button another 16 on, at 120. Types without a toolbar, here 0
    // and 7, give empty lists.
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(dividers, c.dividers);
}

// S = 16, buttons 36 wide, the first eyes button 44.
INSTANTIATE_TEST_SUITE_P(
    Guides, ToolbarButtons,
    ::testing::Values(
        ButtonsCase{OverlayEyes,
                    {GuideArtwork::EYE_LARGE, GuideArtwork::EYE_SMALL, GuideArtwork::EYE_NARROW,
                     GuideArtwork::EYE_WIDE, GuideArtwork::EYE_ROTATED_IN, GuideArtwork::EYE_ROTATED_OUT},
                    {0, 54, 106, 158, 216, 268},
                    {96, 205}},
        ButtonsCase{OverlaySquareTarget, {GuideArtwork::ALPHA_DOWN, GuideArtwork::ALPHA_UP}, {0, 52}, {}},
        ButtonsCase{OverlayGrid,
                    {GuideArtwork::ALPHA_DOWN, GuideArtwork::ALPHA_UP, GuideArtwork::GRID_LESS,
                     GuideArtwork::GRID_MORE},
                    {0, 52, 120, 172},
                    {104}},
        ButtonsCase{OverlayOnionSkin,
                    {GuideArtwork::USE_FIRST, GuideArtwork::USE_MOST_RECENT, GuideArtwork::ALPHA_DOWN,
                     GuideArtwork::ALPHA_UP},
                    {0, 52, 120, 172},
                    {106}},
        ButtonsCase{OverlayLevel,
                    {GuideArtwork::ALPHA_DOWN, GuideArtwork::ALPHA_UP, GuideArtwork::PITCH_SHOW,
                     GuideArtwork::PITCH_HIDE},
                    {0, 52, 120, 172},
                    {104}},
        ButtonsCase{0, {}, {}, {}}, ButtonsCase{7, {}, {}, {}}));

TEST_F(GuidesTest, TheResetButtonMovesToTheFarEndInOrientationFour) {
    container->setCurrentlyDisplayedOverlay(OverlayGrid);
    OverlayToolbar* toolbar = container->toolbar();
    EXPECT_EQ(toolbar->resetButton()->x(), 4);
    // The new orientation is set first and the refresh then lays the toolbar out by it, the same
    // order as in the rebuilding test.
    toolbar->setCurrentOrientation(4);
    container->refreshToolbarView();
    // The margin of 4 is kept but measured from the right edge, so the button's own width has to
    // come off as well.
    EXPECT_EQ(toolbar->resetButton()->x(),
              int(applicationFrameSize().width()) - toolbar->resetButton()->width() - 4);
    // The strip sits on the bottom edge; the reset button reaches above it.
    EXPECT_EQ(toolbar->stripFrame().bottom(), HEIGHT);
    // The button's position is mapped into the picture, because HEIGHT here is the picture's 600,
    // whereas OverlayToolbar::HEIGHT is the toolbar's own constant.
    EXPECT_LT(toolbar->mapTo(picture.get(), toolbar->resetButton()->geometry().topLeft()).y(),
              HEIGHT - OverlayToolbar::HEIGHT);
    grab();
    testsupport::saveScreenshot(picture.get(), QStringLiteral("guides-toolbar-grid"));
}
