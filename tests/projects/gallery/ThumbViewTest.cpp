// ThumbView: the grid's geometry, the number and the selection mark, the blink in simulated time,
// and the three gestures of a thumbnail.
#include "GalleryTestSupport.h"

#include "core/global/DeviceProfile.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Window.h"
#include "projects/gallery/ThumbView.h"

#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace gallerytest;

namespace {

// One row of the geometry table: w and t go into both functions, n is the count expected back and
// s the gap.
struct GridCase {
    double w;
    double t;
    int n;
    double s;
};

class GridGeometry : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridGeometry, ThumbnailsPerRowAndSpacing) {
    const GridCase c = GetParam();
    EXPECT_EQ(ThumbView::thumbsPerRow(c.w, c.t), c.n);
    // The expected gaps are quotients such as 25/6, so they are compared with a tolerance.
    EXPECT_NEAR(ThumbView::thumbSpacing(c.w, c.t), c.s, 1e-9);
}

// The gap is what the thumbnails leave over, shared among one more gap than there are thumbnails,
// since both edges get one. For 375 and 70: five take 350, and 25 over 6 gaps is about 4.17. The
// count never drops below one, so at width 60 the gap turns negative: (60 - 75) / 2 = -7.5.
INSTANTIATE_TEST_SUITE_P(Widths, GridGeometry,
                         ::testing::Values(GridCase{375, 70, 5, 25.0 / 6.0}, // 4 would leave gaps of 19
                                           GridCase{390, 75, 5, 2.5}, GridCase{414, 75, 5, 39.0 / 6.0},
                                           GridCase{667, 75, 8, 67.0 / 9.0}, // not 7: gaps of 17.75
                                           GridCase{1024, 70, 13, 114.0 / 14.0}, GridCase{80, 75, 1, 2.5},
                                           GridCase{60, 75, 1, -7.5})); // narrower than one

TEST(ThumbSide, FollowsTheMainWindowAndTheDevice) {
    EXPECT_EQ(ThumbView::thumbSideForWindowWidth(375, false), 70);
    EXPECT_EQ(ThumbView::thumbSideForWindowWidth(414, false), 75);
    EXPECT_EQ(ThumbView::thumbSideForWindowWidth(390, false), 75);
    // The flag outweighs the width: 1024 is wider than 414, yet the side is 70 and not 75.
    EXPECT_EQ(ThumbView::thumbSideForWindowWidth(1024, true), 70);

    Window window;
    // The functions below take no side as an argument; they work it out from this window's width,
    // so the window has to be registered first.
    GlobalFunctions::setMainApplicationWindow(&window);
    window.resize(375, 700);
    EXPECT_EQ(ThumbView::GET_THUMBV_THUMB_WIDTH_AND_HEIGHT(), 70);
    EXPECT_EQ(ThumbView::THUMBV_THUMBS_PER_ROW(375), 5);
    EXPECT_NEAR(ThumbView::THUMBV_THUMB_SPACING(375), 25.0 / 6.0, 1e-9);
    window.resize(414, 700);
    EXPECT_EQ(ThumbView::GET_THUMBV_THUMB_WIDTH_AND_HEIGHT(), 75);
    DeviceProfile pad;
    // The window is still 414 wide, so only the change of device can turn 75 into 70.
    pad.model = QStringLiteral("iPad8,1");
    DeviceProfile::setCurrent(pad);
    EXPECT_EQ(ThumbView::GET_THUMBV_THUMB_WIDTH_AND_HEIGHT(), 70);
    DeviceProfile::resetToSystem();
    // The window is a local, so the shared pointer to it has to be cleared before the test
    // returns. The device profile above is shared as well and is put back for the same reason.
    GlobalFunctions::setMainApplicationWindow(nullptr);
}

class ThumbViewTest : public ::testing::Test {
  protected:
    // The simulated clock is installed before the thumbnail is built and removed after it is
    // destroyed, so the thumbnail never runs on real time.
    void SetUp() override {
        clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
        thumb = std::make_unique<ThumbView>();
        thumb->resize(75, 75);
        picture = timeLapsePicture(10, 20, QSize(150, 150));
    }
    void TearDown() override {
        thumb.reset();
        Clock::setShared(nullptr);
    }
    // The hidden state at each 70 ms step of a blink, from now on.
    QList<bool> blinkSteps(int steps) {
        // The state before the clock moves is the first entry, so the list holds one more value
        // than there are steps.
        QList<bool> hidden{thumb->isFlashHidden()};
        for (int i = 0; i < steps; ++i) {
            clock->advance(ThumbView::FLASH_STEP_SECONDS);
            hidden << thumb->isFlashHidden();
        }
        return hidden;
    }

    std::shared_ptr<SimulatedClock> clock;
    std::unique_ptr<ThumbView> thumb;
    QImage picture;
};

TEST_F(ThumbViewTest, TagNumbersTheThumbnailFromOne) {
    thumb->setTag(41);
    EXPECT_EQ(thumb->tag(), 41);
    EXPECT_EQ(thumb->numberText(), QStringLiteral("42"));
    // The token carries the tag counted from zero, not the number shown to the user.
    EXPECT_EQ(thumb->tagToken()->load(), 41);
    EXPECT_EQ(thumb->accessibleName(), QStringLiteral("Frame 42"));
    EXPECT_FALSE(thumb->isNumberShown());
    thumb->showNumber(true);
    EXPECT_TRUE(thumb->isNumberShown());
}

TEST_F(ThumbViewTest, SelectionDimsThePictureAndAddsTheMark) {
    thumb->setThumbImage(picture);
    thumb->setFlagForFutureAction(true);
    EXPECT_DOUBLE_EQ(thumb->imageAlpha(), 0.6);
    const QImage shown = thumb->grab().toImage();
    // The blue disc of the mark in the bottom-right corner.
    const QColor mark = meanColour(shown, QRect(75 - 3 - 13 - 6, 75 - 3 - 13 + 3, 4, 4));
    // The sampled square is 4 x 4 pixels at x 53, y 62. It is given in image pixels, so a grab at
    // another pixel ratio would put it elsewhere; the failure message prints the ratio for that
    // reason.
    EXPECT_TRUE(colourNear(mark, QColor(0, 122, 255), 30))
        << mark.name().toStdString() << " " << shown.devicePixelRatio();
    shown.save(testsupport::screenshotPath(QStringLiteral("gallery_thumb_selected.png")));
    thumb->setFlagForFutureAction(false);
    EXPECT_DOUBLE_EQ(thumb->imageAlpha(), 1.0);
    const QImage plain = thumb->grab().toImage();
    // The same square without the mark must not be blue, which rules out that the picture itself
    // supplied the colour.
    EXPECT_FALSE(colourNear(meanColour(plain, QRect(75 - 3 - 13 - 6, 75 - 3 - 13 + 3, 4, 4)),
                            QColor(0, 122, 255), 30));
}

TEST_F(ThumbViewTest, ABlinkIsSevenTogglesThenShown) {
    thumb->setThumbImage(picture);
    thumb->flash();
    // Hidden, shown, ... hidden over seven steps, then shown for good.
    EXPECT_EQ(blinkSteps(9), (QList<bool>{true, false, true, false, true, false, true, false, false, false}));
}

TEST_F(ThumbViewTest, ABlinkAskedForBeforeThePictureStartsWhenItArrives) {
    thumb->flash();
    EXPECT_TRUE(thumb->isFlashWaitingForImage());
    EXPECT_FALSE(thumb->isFlashHidden());
    // A second is longer than a whole blink of seven 70 ms steps, so a blink that had started
    // without a picture would be over before the picture came.
    clock->advance(1.0);
    EXPECT_FALSE(thumb->isFlashHidden());
    thumb->setThumbImage(picture);
    EXPECT_FALSE(thumb->isFlashWaitingForImage());
    // The blink starts from its first hidden step when the picture is set, not from the time
    // flash() was called.
    EXPECT_EQ(blinkSteps(2), (QList<bool>{true, false, true}));
}

TEST_F(ThumbViewTest, RetaggingDuringABlinkStopsItShown) {
    thumb->setThumbImage(picture);
    thumb->flash();
    EXPECT_TRUE(thumb->isFlashHidden());
    // A new tag means the thumbnail now stands for another frame, so the old frame's blink must
    // end, and end visible.
    thumb->setTag(7);
    EXPECT_FALSE(thumb->isFlashHidden());
    // Eight further steps cover the rest of a full blink, so a toggle left scheduled would show up
    // as a true.
    EXPECT_EQ(blinkSteps(8), QList<bool>(9, false));
}

TEST_F(ThumbViewTest, AClickIsASingleTapAndADoubleClickAddsOneDoubleTap) {
    QSignalSpy single(thumb.get(), &ThumbView::tappedSingle);
    QSignalSpy twice(thumb.get(), &ThumbView::tappedDouble);
    QSignalSpy held(thumb.get(), &ThumbView::longPressed);
    QTest::mouseClick(thumb.get(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(single.count(), 1);
    EXPECT_EQ(twice.count(), 0);
    // Cleared so that the counts below belong to the pair of clicks alone.
    single.clear();
    doubleClick(thumb.get(), QPoint(30, 30));
    // The first click of the pair is the single tap; the second is the double tap alone.
    EXPECT_EQ(single.count(), 1);
    EXPECT_EQ(twice.count(), 1);
    EXPECT_EQ(held.count(), 0);
}

TEST_F(ThumbViewTest, HoldingStillIsALongPressAndNoTap) {
    QSignalSpy single(thumb.get(), &ThumbView::tappedSingle);
    QSignalSpy held(thumb.get(), &ThumbView::longPressed);
    QTest::mousePress(thumb.get(), Qt::LeftButton, {}, QPoint(30, 30));
    // The clock stops 0.05 s short of the limit and then goes 0.05 s past it, which pins the long
    // press to LONG_PRESS_SECONDS from the press.
    clock->advance(ThumbView::LONG_PRESS_SECONDS - 0.05);
    EXPECT_EQ(held.count(), 0);
    clock->advance(0.1);
    EXPECT_EQ(held.count(), 1);
    // The release that ends a long press must not count as a tap as well.
    QTest::mouseRelease(thumb.get(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(single.count(), 0);

    // Moving away first is neither.
    QTest::mousePress(thumb.get(), Qt::LeftButton, {}, QPoint(30, 30));
    // A move of 20 pixels gives up the press: the long press count stays at the 1 from before, and
    // the release is no tap.
    QTest::mouseMove(thumb.get(), QPoint(50, 30));
    clock->advance(1.0);
    QTest::mouseRelease(thumb.get(), Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(held.count(), 1);
    EXPECT_EQ(single.count(), 0);

    // The context-menu click stands for the long press.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(30, 30), thumb->mapToGlobal(QPoint(30, 30)));
    // sendEvent delivers before it returns, so the count can be checked at once.
    QApplication::sendEvent(thumb.get(), &menu);
    EXPECT_EQ(held.count(), 2);
}

} // namespace
