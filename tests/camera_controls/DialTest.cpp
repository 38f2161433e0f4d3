/*
 * Drives a shown dial by mouse, wheel, keys and the accessibility interface, on top of a model
 * that records what is written to it. User input scrolls the ruler, the offset is mapped to a
 * value between the bounds, and the drag flag goes up before the run of writes and down after it.
 * A change made in the model scrolls the ruler without writing back. Stops and marks stand 70
 * points apart, which gives the expected offsets. Mouse and wheel drags end with a delay, hence
 * the waits for rest.
 */
#include "camera_controls/dial/DialTickRuler.h"
#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"

#include "DialTestSupport.h"

#include "platform/ui/Accessibility.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

namespace {

using dialtest::ShownDial;
using T = SliderSettingsType;

// Both ends count as inside. An empty list passes too, so this alone does not show that anything
// was written.
bool allWithin(const std::vector<double>& values, double lo, double hi) {
    return std::all_of(values.begin(), values.end(), [&](double v) { return v >= lo && v <= hi; });
}

TEST(Dial, AppearsAlreadyAtItsValueWithoutWritingIt) {
    dialtest::SliderModel model(T::iso, 100, 1600, 400);
    QWidget panel;
    auto* dial = new ManualCameraSettingAdjustmentUISlider(model.parent(390), &panel);
    panel.show();
    // Checked before waitUntil lets events run: the dial is still transparent, but its width is
    // already known, 18 stops with 17 gaps of 70 points, 1190.
    EXPECT_FALSE(dial->hasAppeared());
    EXPECT_EQ(dial->opacity(), 0.0);
    EXPECT_DOUBLE_EQ(dial->coordinator().innerDialWidth, 17 * 70);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dial->hasAppeared(); }, 20000));
    EXPECT_EQ(dial->contentOffset(), 9 * 70); // 400 is the tenth stop
    ASSERT_TRUE(testsupport::waitUntil([&] { return dial->opacity() >= 1.0; }, 20000));
    // Placing the ruler at its first value must not look like a drag: nothing is written back and
    // the flag stays untouched.
    EXPECT_TRUE(model.written.empty());
    EXPECT_TRUE(model.flags.empty());
    EXPECT_EQ(dial->ruler()->renderCount(), 1);
}

TEST(Dial, AMouseDragSelectsTheStopNearestTheCentre) {
    // Stops 100, 120 and 140 stand at 0, 70 and 140 points. The midpoint of the last two is 105,
    // so 104 still picks 120 and 105 goes up to 140.
    for (auto [travel, stop] : {std::pair{104, 120.0}, std::pair{105, 140.0}}) {
        ShownDial d(T::iso, 100, 1600, 100);
        d.noGlide();
        d.drag(travel);
        ASSERT_TRUE(d.waitForRest());
        // The ruler does not jump to the chosen stop: it rests at 104 although 120 stands at 70.
        EXPECT_EQ(d.dial->contentOffset(), travel);
        EXPECT_EQ(d.model.sliderValue.get(), stop) << travel;
        EXPECT_EQ(d.model.flags, (std::vector<bool>{true, false}));
        EXPECT_TRUE(allWithin(d.model.written, 100, 140));
    }
}

TEST(Dial, AContinuousDialSnapsTheLastHundredthToTheMaximum) {
    // White balance 2000-10000 K: 16 marks apart, a travel of 1120 points; 9600 K stands at 1064.
    struct Row {
        int travel;
        double value;
    } rows[] = {{52, 10000}, {49, 2000 + 0.99 * 8000}, {41, 2000 + 8000 * (1105.0 / 1120)}};
    // From 1064, 52 points more give 1116/1120 = 0.9964, which counts as 1.00, so 10000 K; 49 give
    // 1113/1120 = 0.9938, which counts as 0.99, so 9920 K; 41 give 1105/1120 = 0.9866, which stays
    // unrounded, about 9893 K.
    for (const Row& row : rows) {
        ShownDial d(T::whiteBalance, 2000, 10000, 9600);
        ASSERT_EQ(d.dial->contentOffset(), 1064);
        d.noGlide();
        d.drag(row.travel);
        ASSERT_TRUE(d.waitForRest());
        EXPECT_NEAR(d.model.sliderValue.get(), row.value, 1e-6) << row.travel;
    }
}

TEST(Dial, DraggingPastEitherEndNeverWritesOutsideTheBounds) {
    {
        ShownDial d(T::iso, 100, 1600, 100);
        d.drag(-150); // towards the left end: it bounces back
        ASSERT_TRUE(d.waitForRest());
        EXPECT_EQ(d.dial->contentOffset(), 0);
        EXPECT_TRUE(allWithin(d.model.written, 100, 1600));
        EXPECT_EQ(d.model.sliderValue.get(), 100);
    }
    {
        ShownDial d(T::ev, -8, 8, 8);
        ASSERT_EQ(d.dial->contentOffset(), 1120);
        d.drag(200);
        ASSERT_TRUE(d.waitForRest());
        EXPECT_TRUE(allWithin(d.model.written, -8, 8));
        EXPECT_EQ(d.model.sliderValue.get(), 8);
        EXPECT_FALSE(d.model.flags.empty());
        EXPECT_FALSE(d.model.flags.back());
    }
}

TEST(Dial, AnOutsideChangeWaitsUntilTheRulerRests) {
    ShownDial d(T::iso, 100, 1600, 100);
    d.noGlide();
    d.drag(30, /*release=*/false);
    ASSERT_TRUE(d.model.isModifyingSlider.get());
    const int during = d.dial->contentOffset();
    d.model.sliderValue = 1000; // the lens re-read while the user holds the dial
    // Lets queued events run, so a scroll that was only postponed would show in the next check.
    QTest::qWait(0);
    EXPECT_EQ(d.dial->contentOffset(), during);
    d.release();
    ASSERT_TRUE(d.waitForRest());
    // The value set during the drag is not caught up on afterwards; a fresh write with the ruler
    // at rest moves it to 1000, at 1050 points.
    EXPECT_EQ(d.dial->contentOffset(), during);

    d.model.sliderValue = 1000;
    ASSERT_TRUE(testsupport::waitUntil([&] { return d.dial->contentOffset() == 15 * 70; }, 20000));
    EXPECT_EQ(d.model.sliderValue.get(), 1000); // the scroll it caused wrote nothing
}

TEST(Dial, AHapticTickForEveryTwentyPointsOfTravel) {
    ShownDial d(T::whiteBalance, 2000, 10000, 2000);
    d.noGlide();
    d.drag(19, /*release=*/false);
    EXPECT_EQ(d.dial->coordinator().feedbackGenerator.selectionChangedCount(), 0);
    // Both pulls belong to one held drag and add up: 19 points give no tick, 21 pass the 20-point
    // line once.
    d.drag(2, /*release=*/false);
    EXPECT_EQ(d.dial->coordinator().feedbackGenerator.selectionChangedCount(), 1);
    d.release();
    ASSERT_TRUE(d.waitForRest());
}

// Delivers the event directly, so its effect is there when the call returns. An angle of 120 is
// one notch, and a negative one moves towards higher values. With NoScrollPhase the event itself
// does not tell when the run ends.
void wheel(QWidget* target, int angleY) {
    const QPointF pos(100, 20);
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, angleY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

TEST(Dial, ARunOfWheelEventsIsOneDragThatEndsWhenTheWheelRests) {
    ShownDial d(T::iso, 100, 1600, 100);
    for (int i = 0; i < 5; ++i)
        wheel(d.dial->viewport(), -120); // five notches of one tick each: one stop
    EXPECT_EQ(d.dial->contentOffset(), 70);
    EXPECT_EQ(d.model.sliderValue.get(), 120);
    // The flag went up once for the whole run, not once per notch.
    EXPECT_EQ(d.model.flags, std::vector<bool>{true});
    ASSERT_TRUE(d.waitForRest());
    EXPECT_EQ(d.model.flags, (std::vector<bool>{true, false}));
    for (int i = 0; i < 20; ++i)
        wheel(d.dial->viewport(), 120); // past the left end
    ASSERT_TRUE(d.waitForRest());
    EXPECT_EQ(d.model.sliderValue.get(), 100);
    EXPECT_TRUE(allWithin(d.model.written, 100, 1600));
}

TEST(Dial, ArrowKeysStepToTheNeighbouringStopOrMark) {
    {
        ShownDial d(T::iso, 100, 1600, 130); // between two stops
        QTest::keyClick(d.dial, Qt::Key_Right);
        EXPECT_EQ(d.model.sliderValue.get(), 140);
        EXPECT_EQ(d.dial->contentOffset(), 2 * 70);
        QTest::keyClick(d.dial, Qt::Key_Left);
        QTest::keyClick(d.dial, Qt::Key_Left);
        EXPECT_EQ(d.model.sliderValue.get(), 100);
        QTest::keyClick(d.dial, Qt::Key_Left);
        EXPECT_EQ(d.model.sliderValue.get(), 100);
        QTest::keyClick(d.dial, Qt::Key_End);
        QTest::keyClick(d.dial, Qt::Key_Right);
        EXPECT_EQ(d.model.sliderValue.get(), 1600);
        // A key raises and lowers the flag even when the value cannot move, as with Left at 100
        // and Right at 1600.
        EXPECT_EQ(d.model.flags.size(), 12u); // six one-step drags
        EXPECT_FALSE(d.model.isModifyingSlider.get());
    }
    {
        ShownDial d(T::whiteBalance, 2000, 10000, 2000);
        QTest::keyClick(d.dial, Qt::Key_Right);
        EXPECT_NEAR(d.model.sliderValue.get(), 2500, 1e-9);
        QTest::keyClick(d.dial, Qt::Key_Right);
        EXPECT_NEAR(d.model.sliderValue.get(), 3000, 1e-9);
    }
    {
        // Values are seconds, so Right lengthens the exposure, 1/250 to 1/180; the two Lefts go
        // back through 1/250 to 1/350.
        ShownDial d(T::shutter, 1.0 / 8000, 1.0 / 30, 1.0 / 250);
        QTest::keyClick(d.dial, Qt::Key_Right);
        EXPECT_DOUBLE_EQ(d.model.sliderValue.get(), 1.0 / 180);
        QTest::keyClick(d.dial, Qt::Key_Left);
        QTest::keyClick(d.dial, Qt::Key_Left);
        EXPECT_DOUBLE_EQ(d.model.sliderValue.get(), 1.0 / 350);
    }
}

TEST(Dial, EqualBoundsNeverDivideByZero) {
    {
        // The value 60 lies outside a range of a single point. Its offset is 0, and a key step
        // brings it to 50.
        ShownDial d(T::iso, 50, 50, 60);
        EXPECT_EQ(d.dial->coordinator().offsetForValue(60), 0);
        EXPECT_EQ(d.dial->coordinator().valueForOffset(0), 50);
        QTest::keyClick(d.dial, Qt::Key_Right);
        EXPECT_EQ(d.model.sliderValue.get(), 50);
    }
    {
        ShownDial d(T::focus, 0.5, 0.5, 0.5);
        EXPECT_EQ(d.dial->coordinator().innerDialWidth, 0);
        EXPECT_EQ(d.dial->coordinator().offsetForValue(0.7), 0);
        EXPECT_EQ(d.dial->coordinator().valueForOffset(0), 0.5);
    }
}

TEST(Dial, AssistiveTechnologyHearsTheNameAndTheValueAsShown) {
    ShownDial d(T::iso, 100, 1600, 100);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(d.dial);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Slider);
    EXPECT_EQ(iface->text(QAccessible::Name), "ISO");
    EXPECT_EQ(iface->text(QAccessible::Value), "ISO 100");
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    // The stop nearest to 101 is 100 itself, so plain rounding would leave the dial where it is;
    // the request goes on to 120.
    value->setCurrentValue(101.0); // a nudge up moves at least one stop
    EXPECT_EQ(d.model.sliderValue.get(), 120);
    EXPECT_EQ(iface->text(QAccessible::Value), "ISO 120");

    // The bus carries the value as a number only: the text as shown goes as the description.
    struct Case {
        T type;
        double min, max, value;
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {T::iso, 100, 1600, 140, "ISO", "ISO 140"},
        {T::shutter, 1.0 / 8000, 1.0 / 2, 1.0 / 30, "Shutter Speed", "1/30"},
        {T::whiteBalance, 2000, 10000, 5500, "White Balance", "5500 K"},
        {T::focus, 0, 1, 0.5, "Focus", "0.50"},
        {T::ev, -8, 8, -1, "Exposure Compensation", "EV -1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ShownDial shown(c.type, c.min, c.max, c.value);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(shown.dial);
        EXPECT_EQ(a->text(QAccessible::Name), c.name);
        EXPECT_EQ(a->text(QAccessible::Value), c.shown);
        EXPECT_EQ(a->text(QAccessible::Description), c.shown);
    }
}

// Saves pictures of three dials and states no expectation of its own about how they look.
TEST(Dial, Screenshots) {
    ShownDial iso(T::iso, 32, 3072, 400);
    testsupport::saveScreenshot(iso.panel.get(), "camera_controls_iso_dial");
    ShownDial wb(T::whiteBalance, 2000, 10000, 5500);
    testsupport::saveScreenshot(wb.panel.get(), "camera_controls_white_balance_dial");
    ShownDial shutter(T::shutter, 0.000014, 1.0, 1.0 / 250);
    testsupport::saveScreenshot(shutter.panel.get(), "camera_controls_shutter_dial");
}

} // namespace
