/*
 * Drives the gesture recognizers with synthetic mouse, wheel and touch input and checks which
 * states they report, and when. Events go through Qt to a widget, the recognizers attached to it
 * change state, and their actions append to a Record that the test compares as a string such as
 * "began changed ended". The fixture shares a simulated clock before it builds the widget, so
 * durations and pauses pass when a test calls advance() and can be probed just below and just
 * above a limit. A Record usually spans several gestures in a test, so an unchanged string means
 * that the latest input was not recognised.
 */
#include "platform/foundation/Clock.h"
#include "platform/ui/gestures/GestureRecognizers.h"

#include <QApplication>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using State = GestureRecognizer::State;

// Gives the words that the expected strings are made of. The switch has no default, which lets a
// compiler warn when a state is added; the "?" covers values outside the enumeration.
const char* name(State s) {
    switch (s) {
    case State::Possible:
        return "possible";
    case State::Began:
        return "began";
    case State::Changed:
        return "changed";
    case State::Ended:
        return "ended";
    case State::Cancelled:
        return "cancelled";
    case State::Failed:
        return "failed";
    }
    return "?";
}

// What a recognizer's action saw: each state, with where and when.
struct Record {
    // Entry i of states and of locations comes from the same action call. The values list is
    // filled only when action() was given a value function, and then it runs in step with the
    // other two.
    std::vector<std::string> states;
    std::vector<QPointF> locations;
    std::vector<double> values;
    // Builds the callback to hand to a recognizer. It keeps raw pointers to this record and to the
    // view, so both must still exist whenever the gesture reports.
    GestureRecognizer::Action action(const QWidget* view,
                                     std::function<double(GestureRecognizer&)> value = {}) {
        return [this, view, value](GestureRecognizer& g) {
            // The state is read during the call, because a recognizer is back at Possible once it
            // has finished.
            states.push_back(name(g.state()));
            locations.push_back(g.locationInView(view));
            if (value)
                values.push_back(value(g));
        };
    }
    // Puts the states in order with single spaces between them: "began" and "ended" give "began
    // ended". An empty string means that the action never ran.
    std::string joined() const {
        std::string out;
        for (const auto& s : states)
            out += (out.empty() ? "" : " ") + s;
        return out;
    }
};

// Lets any two gestures run together, whichever pair is asked about.
class AllowBoth : public GestureRecognizerDelegate {
  public:
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
};

// A 300 x 300 view with a button in its top-left corner, shown offscreen, on a simulated clock.
class GestureTest : public ::testing::Test {
  protected:
    // The clock is shared before any widget or recognizer exists, so they meet simulated time from
    // the start.
    void SetUp() override {
        clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
        view = std::make_unique<QWidget>();
        view->resize(300, 300);
        button = new QPushButton(QStringLiteral("B"), view.get());
        button->setGeometry(0, 0, 60, 40);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        view->show();
        // Waits in real time until the window is exposed, so that the input which follows reaches
        // a window that is really up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // The view and its button go while the simulated clock is still the shared one; only then is
    // the clock taken away.
    void TearDown() override {
        view.reset();
        Clock::setShared(nullptr);
    }

    // The point is in the coordinates of the given widget, or of the view when none is given.
    void press(QPoint p, QWidget* w = nullptr) {
        QTest::mousePress(w ? w : view.get(), Qt::LeftButton, {}, p);
    }
    void moveTo(QPoint p, QWidget* w = nullptr) { QTest::mouseMove(w ? w : view.get(), p); }
    void release(QPoint p, QWidget* w = nullptr) {
        QTest::mouseRelease(w ? w : view.get(), Qt::LeftButton, {}, p);
    }
    // Time passes before each move and not before the release, so a path of two points at 0.1 s
    // per step lasts 0.2 s in all. With the default of 0 the whole drag happens in one instant.
    void drag(QPoint from, std::vector<QPoint> path, double secondsPerStep = 0) {
        press(from);
        for (QPoint p : path) {
            clock->advance(secondsPerStep);
            moveTo(p);
        }
        // With an empty path this is a press and release on the spot.
        release(path.empty() ? from : path.back());
    }
    // One notch is 120 units, the usual step of a mouse wheel, and negative notches turn it the
    // other way. The modifiers can be replaced to send a plain wheel turn.
    void ctrlWheel(QPoint at, int notches, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        e.setTimestamp(++wheelTime);
        QApplication::sendEvent(view.get(), &e);
        // The event dies with this call, so its accepted flag is kept for the test: it tells
        // whether a gesture took the turn or left it for scrolling.
        lastWheelAccepted = e.isAccepted();
    }

    std::shared_ptr<SimulatedClock> clock;
    std::unique_ptr<QWidget> view;
    QPushButton* button = nullptr;
    int clicks = 0;
    quint64 wheelTime = 1000;
    bool lastWheelAccepted = false;
};

TEST_F(GestureTest, TapIsRecognisedAtTheReleaseAndTheButtonStillWorks) {
    Record tap;
    auto* g = new TapGestureRecognizer(tap.action(view.get()));
    g->addToView(view.get());
    EXPECT_EQ(GestureRecognizer::gestureRecognizersOf(view.get()), QList<GestureRecognizer*>{g});

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(150, 120));
    EXPECT_EQ(tap.joined(), "ended");
    EXPECT_EQ(tap.locations.at(0), QPointF(150, 120));
    EXPECT_EQ(g->state(), State::Possible); // ready for the next one

    // A single tap on the button inside the view is the button's alone.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
    // Still one "ended", the one from the click on the bare view; the click on the button added
    // nothing.
    EXPECT_EQ(tap.joined(), "ended");
    EXPECT_EQ(clicks, 1);

    // Other gestures still hear touches that start on the button.
    Record hold;
    auto* press = new LongPressGestureRecognizer(hold.action(view.get()));
    // With no duration to wait for, the hold begins on the press itself, so a plain click is
    // enough to produce both of its states.
    press->setMinimumPressDuration(0);
    press->addToView(view.get());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(hold.joined(), "began ended");
    // The long press did not take the click away from the button.
    EXPECT_EQ(clicks, 2);
}

TEST_F(GestureTest, TapFailsWhenTheFingerTravels) {
    Record tap;
    (new TapGestureRecognizer(tap.action(view.get())))->addToView(view.get());
    drag({100, 100}, {{105, 104}}); // within 10 points
    drag({100, 100}, {{112, 100}}); // beyond
    // Both drags write to the same record. The first ends about 6.4 points from its start and
    // counts; the second ends 12 points away and adds nothing.
    EXPECT_EQ(tap.joined(), "ended");
}

// A scroller inside the view keeps a drag's moves and release to itself: the press whose end never
// came is dropped, not taken for a tap where it began, when the pointer next moves without a button.
TEST_F(GestureTest, APressWhoseReleaseAScrollerTookIsNoTap) {
    Record tap;
    (new TapGestureRecognizer(tap.action(view.get())))->addToView(view.get());
    // The area covers part of the view, and its content is 1500 points wide in a 150-point frame,
    // so there is something to scroll sideways.
    auto* area = new QScrollArea(view.get());
    area->setGeometry(100, 100, 150, 60);
    auto* content = new QWidget();
    content->resize(1500, 60);
    area->setWidget(content);
    area->show();
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QWidget* viewport = area->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 30));
    // Twelve moves of 5 points each, 60 in all, enough to make the scroller take the drag over.
    for (int x = 95; x >= 40; x -= 5) {
        clock->advance(0.01);
        QTest::mouseMove(viewport, QPoint(x, 30));
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(40, 30));
    // QScroller does not follow the simulated clock, so its glide has to be waited out in real
    // time. Until it is inactive it could still take the mouse events sent below.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QScroller::scroller(viewport)->state() == QScroller::Inactive; }));
    // The pointer later moves on, over the view, with no button down.
    QTest::mouseMove(view.get(), QPoint(20, 250));
    EXPECT_EQ(tap.joined(), "") << "no tap at the drag's start";
    // A tap after it is one.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(150, 250));
    // Dropping the stale press must leave the recognizer ready for the next tap.
    EXPECT_EQ(tap.joined(), "ended");
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
    Record single, twice;
    auto* doubleTap = new TapGestureRecognizer(twice.action(view.get()));
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->addToView(view.get());
    auto* singleTap = new TapGestureRecognizer(single.action(view.get()));
    // Holds the single tap back until the double tap has failed; without this link the first click
    // of a double tap would be reported as a single one too.
    singleTap->requireGestureRecognizerToFail(doubleTap);
    singleTap->addToView(view.get());

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(100, 100));
    // A gap of 0.2 s is short enough for the second click to count towards the double tap, and so
    // are the one or two points between the clicks.
    clock->advance(0.2);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(102, 101));
    EXPECT_EQ(twice.joined(), "ended");
    EXPECT_EQ(single.joined(), "");
    // Goes well past the waiting time, to show that the single tap was given up and not just late.
    clock->advance(1);
    EXPECT_EQ(single.joined(), "");

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(50, 200));
    // Together with the 0.02 s below this brackets the wait: nothing at 0.34 s, and the single tap
    // at 0.36 s.
    clock->advance(0.34);
    EXPECT_EQ(single.joined(), "") << "still waiting for a second tap";
    clock->advance(0.02);
    EXPECT_EQ(single.joined(), "ended");
    // The report comes late but still carries the place of the click.
    EXPECT_EQ(single.locations.at(0), QPointF(50, 200));
    EXPECT_EQ(twice.joined(), "ended");
}

TEST_F(GestureTest, DoubleClickOfTheMouseIsADoubleTap) {
    Record twice;
    auto* doubleTap = new TapGestureRecognizer(twice.action(view.get()));
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->addToView(view.get());
    // What the window system sends for a double click: the second press comes as a double click.
    const QPoint at(100, 100);
    press(at);
    release(at);
    // Built by hand because the second press must arrive as a MouseButtonDblClick and not as
    // another MouseButtonPress. A recognizer listening for plain presses alone would miss it.
    QMouseEvent second(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    second.setTimestamp(999999);
    QApplication::sendEvent(view.get(), &second);
    // The second press is not enough; the double tap is recognised at the second release.
    EXPECT_EQ(twice.joined(), "");
    release(at);
    EXPECT_EQ(twice.joined(), "ended");
}

TEST_F(GestureTest, LongPressOfZeroDurationBeginsOnThePress) {
    Record hold;
    auto* g = new LongPressGestureRecognizer(hold.action(view.get()));
    g->setMinimumPressDuration(0);
    g->addToView(view.get());
    press({80, 90});
    // Begun although the clock has not moved at all.
    EXPECT_EQ(hold.joined(), "began");
    moveTo({85, 95});
    release({85, 95});
    EXPECT_EQ(hold.joined(), "began changed ended");
    EXPECT_EQ(hold.locations.back(), QPointF(85, 95));
}

TEST_F(GestureTest, LongPressBeginsAfterItsDurationUnlessMoved) {
    Record hold;
    auto* g = new LongPressGestureRecognizer(hold.action(view.get()));
    g->addToView(view.get());
    press({80, 90});
    // No duration is set here, so this brackets the default: nothing at 0.49 s, begun at 0.51 s.
    clock->advance(0.49);
    EXPECT_EQ(hold.joined(), "");
    clock->advance(0.02);
    EXPECT_EQ(hold.joined(), "began");
    release({80, 90});
    EXPECT_EQ(hold.joined(), "began ended");

    press({80, 90});
    moveTo({80, 110}); // moved away before the half second
    clock->advance(1);
    release({80, 110});
    // The second press moved 20 points before its time was up, so waiting a full second added
    // nothing.
    EXPECT_EQ(hold.joined(), "began ended");
}

TEST_F(GestureTest, PanReportsTranslationAndVelocity) {
    Record pan;
    auto* g = new PanGestureRecognizer();
    // Stores the horizontal translation at each report, next to the state.
    g->addTarget(pan.action(view.get(), [this](GestureRecognizer& r) {
        return static_cast<PanGestureRecognizer&>(r).translationInView(view.get()).x();
    }));
    g->addToView(view.get());
    press({50, 50});
    clock->advance(0.1);
    moveTo({58, 50});
    EXPECT_EQ(pan.joined(), "") << "within the hysteresis";
    clock->advance(0.1);
    // Now 20 points from the press, so the pan begins. It reports the full 20 and does not
    // subtract the distance needed to start it.
    moveTo({70, 50});
    clock->advance(0.1);
    moveTo({90, 50});
    // The last step covers 20 points in 0.1 s, which is 200 points per second. An average over the
    // whole drag would give 40 / 0.3, about 133, so this also checks that the recent movement
    // counts.
    EXPECT_NEAR(g->velocityInView(view.get()).x(), 200, 1e-3);
    release({90, 50});
    EXPECT_EQ(pan.joined(), "began changed ended");
    // The translations are 70 - 50 = 20 and 90 - 50 = 40, and the release at the same point
    // repeats 40.
    EXPECT_EQ(pan.values, (std::vector<double>{20, 40, 40}));
}

TEST_F(GestureTest, ExclusiveUnlessTheDelegateAllowsSharing) {
    Record hold, pan;
    auto* longPress = new LongPressGestureRecognizer(hold.action(view.get()));
    // Beginning on the press puts the long press ahead of the pan, which needs some movement
    // first.
    longPress->setMinimumPressDuration(0);
    longPress->addToView(view.get());
    auto* panner = new PanGestureRecognizer(pan.action(view.get()));
    panner->addToView(view.get());

    drag({50, 50}, {{80, 50}, {100, 50}});
    EXPECT_EQ(hold.joined(), "began changed changed ended");
    EXPECT_EQ(pan.joined(), "") << "the long press holds the touches";

    AllowBoth both;
    // Only the long press gets the delegate, so the consent of one side is enough for both to run.
    longPress->setDelegate(&both);
    drag({50, 50}, {{80, 50}, {100, 50}});
    EXPECT_EQ(pan.joined(), "began changed ended");
}

TEST_F(GestureTest, CtrlWheelPinchesAndEndsAfterAPause) {
    Record pinch;
    auto* g = new PinchGestureRecognizer();
    g->addTarget(pinch.action(
        view.get(), [](GestureRecognizer& r) { return static_cast<PinchGestureRecognizer&>(r).scale(); }));
    g->addToView(view.get());

    // Without Ctrl the turn is neither accepted nor seen as a pinch.
    ctrlWheel({100, 100}, 1, Qt::NoModifier);
    EXPECT_FALSE(lastWheelAccepted) << "a plain wheel turn scrolls as usual";
    EXPECT_EQ(pinch.joined(), "");

    // The first notch makes two reports: began at scale 1.0, then changed at 1.1.
    ctrlWheel({100, 100}, 1);
    EXPECT_TRUE(lastWheelAccepted);
    clock->advance(0.1);
    ctrlWheel({100, 100}, 1);
    clock->advance(0.1);
    ctrlWheel({100, 100}, -1);
    // The pause counts from the last notch: still running after 0.29 s, ended after 0.31 s.
    clock->advance(0.29);
    EXPECT_EQ(pinch.joined(), "began changed changed changed");
    clock->advance(0.02);
    EXPECT_EQ(pinch.joined(), "began changed changed changed ended");
    ASSERT_EQ(pinch.values.size(), 5u);
    // A notch up multiplies the scale by 1.1 and a notch down divides by it, giving 1.0, 1.1, 1.21
    // and 1.1 again. The last entry is the report of the end, which keeps the final scale.
    EXPECT_NEAR(pinch.values[0], 1.0, 1e-9);
    EXPECT_NEAR(pinch.values[1], 1.1, 1e-9);
    EXPECT_NEAR(pinch.values[2], 1.21, 1e-9);
    EXPECT_NEAR(pinch.values[4], 1.1, 1e-9);
    EXPECT_EQ(pinch.locations.at(0), QPointF(100, 100));
    EXPECT_DOUBLE_EQ(g->scale(), 1.0) << "the next pinch starts afresh";
}

TEST_F(GestureTest, TwoFingersPinchAndOneFingerTapsAButton) {
    // The test owns the device it makes.
    const std::unique_ptr<QPointingDevice> owned(QTest::createTouchDevice());
    QPointingDevice* touchscreen = owned.get();
    Record pinch, tap;
    auto* g = new PinchGestureRecognizer();
    g->addTarget(pinch.action(
        view.get(), [](GestureRecognizer& r) { return static_cast<PinchGestureRecognizer&>(r).scale(); }));
    g->addToView(view.get());
    (new TapGestureRecognizer(tap.action(view.get())))->addToView(view.get());

    // Each statement sends one touch event, when its temporary object is destroyed, so both
    // fingers have to be in the same statement to move together.
    QTest::touchEvent(view.get(), touchscreen).press(0, {100, 150}).press(1, {200, 150});
    QTest::touchEvent(view.get(), touchscreen).move(0, {75, 150}).move(1, {225, 150});
    QTest::touchEvent(view.get(), touchscreen).move(0, {50, 150}).move(1, {250, 150});
    QTest::touchEvent(view.get(), touchscreen).release(0, {50, 150}).release(1, {250, 150});
    EXPECT_EQ(pinch.joined(), "began changed ended");
    ASSERT_EQ(pinch.values.size(), 3u);
    // The fingers start 100 points apart, then stand at 150 and 200, so the scales are 150 / 100 =
    // 1.5 and 200 / 100 = 2.0. The pinch begins on the first move and already reports that move's
    // scale.
    EXPECT_NEAR(pinch.values[0], 1.5, 1e-9);
    EXPECT_NEAR(pinch.values[1], 2.0, 1e-9);
    EXPECT_EQ(tap.joined(), "") << "two fingers that travel are no tap";

    QTest::touchEvent(view.get(), touchscreen).press(0, {150, 200});
    QTest::touchEvent(view.get(), touchscreen).release(0, {150, 200});
    EXPECT_EQ(tap.joined(), "ended");
    EXPECT_EQ(tap.locations.back(), QPointF(150, 200));

    // The point (20, 20) lies on the button, which fills the top-left 60 x 40 points.
    QTest::touchEvent(view.get(), touchscreen).press(0, {20, 20});
    QTest::touchEvent(view.get(), touchscreen).release(0, {20, 20});
    EXPECT_EQ(clicks, 1) << "the finger reaches the button as the mouse";
    EXPECT_EQ(tap.joined(), "ended") << "and the tap is the button's";
}

// One row of the table below. The swipe runs from (150, 150) to the given point in the given
// number of seconds, and the allowed directions are flags that can be combined.
struct SwipeCase {
    const char* what;
    int directions;
    QPoint to;
    double seconds;
    bool recognised;
};

// Adds the table's parameter to the ordinary fixture, so every case gets a fresh view and clock.
class SwipeCases : public GestureTest, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(SwipeCases, DirectionDistanceAndSpeed) {
    const SwipeCase& c = GetParam();
    Record swipe;
    auto* g = new SwipeGestureRecognizer(swipe.action(view.get()));
    g->setDirection(c.directions);
    g->addToView(view.get());
    const QPoint from(150, 150);
    // Goes by way of the midpoint, half the time for each step, so the drag lasts exactly the
    // seconds of the case: 0.2 s becomes two steps of 0.1 s.
    drag(from, {from + (c.to - from) / 2, c.to}, c.seconds / 2);
    EXPECT_EQ(swipe.joined(), c.recognised ? "ended" : "") << c.what;
}

using D = SwipeGestureRecognizer::Direction;
// QuickRight travels 70 points in 0.2 s and passes. The rejected rows each spoil one thing: the
// direction, the distance (40 points), the time (the same 70 points in 0.8 s) or the slant (60
// across and 50 down).
INSTANTIATE_TEST_SUITE_P(Table, SwipeCases,
                         ::testing::Values(SwipeCase{"QuickRight", D::Right, {220, 155}, 0.2, true},
                                           SwipeCase{
                                               "LeftWhenOnlyRightCounts", D::Right, {80, 150}, 0.2, false},
                                           SwipeCase{"LeftAllowed", D::Left | D::Right, {80, 150}, 0.2, true},
                                           SwipeCase{"UpAllowed", D::Up, {150, 60}, 0.2, true},
                                           SwipeCase{"TooShort", D::Right, {190, 150}, 0.2, false},
                                           SwipeCase{"TooSlow", D::Right, {220, 150}, 0.8, false},
                                           SwipeCase{"TooSlanted", D::Right, {210, 200}, 0.2, false}));

TEST_F(GestureTest, DisablingARunningGestureCancelsIt) {
    Record pan;
    auto* g = new PanGestureRecognizer(pan.action(view.get()));
    g->addToView(view.get());
    press({10, 100});
    moveTo({40, 100});
    // Switching off in mid-gesture reports a cancel, so the action can clean up; the move and
    // release that follow are ignored.
    g->setEnabled(false);
    moveTo({60, 100});
    release({60, 100});
    EXPECT_EQ(pan.joined(), "began cancelled");
    g->setEnabled(true);
    drag({10, 100}, {{40, 100}});
    // Enabled again, the recognizer starts afresh. The single move of 30 points begins the pan and
    // the release ends it, with no "changed" between.
    EXPECT_EQ(pan.joined(), "began cancelled began ended");
}

} // namespace
