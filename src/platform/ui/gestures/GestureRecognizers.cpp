/*
 * Turns touch changes, Ctrl + wheel turns and touchpad pinches into state changes for taps, long
 * presses, pans, pinches and swipes. The hooks measure against touches(), the fingers still down
 * after the change, and keep what they learn in members until reset() clears it for the next
 * gesture. Results go out through setState(), which may refuse or defer a beginning, so code that
 * depends on the new state has to read it back. Taps, long presses and wheel pinches also wait on
 * a timer whose callback captures this, so both reset() and the destructor stop it.
 */
#include "platform/ui/gestures/GestureRecognizers.h"

#include "platform/foundation/Clock.h"

#include <QAbstractButton>
#include <QLineF>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

double distance(QPointF a, QPointF b) {
    return QLineF(a, b).length();
}

// Measures the straight line from where each finger went down, not the path travelled. The limit
// itself is still allowed: with a limit of 10, a finger 10 points away passes.
bool anyMovedBeyond(const std::vector<GestureTouch>& touches, double limit) {
    for (const auto& t : touches) {
        if (distance(t.position, t.startPosition) > limit)
            return true;
    }
    return false;
}

// Does nothing on an empty pointer, so callers need not know whether a timer is running.
void stop(std::shared_ptr<Timer>& timer) {
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
}

} // namespace

// ---- Tap

TapGestureRecognizer::~TapGestureRecognizer() {
    stopTimer();
}

void TapGestureRecognizer::stopTimer() {
    stop(timer_);
}

void TapGestureRecognizer::touchesBegan(const std::vector<GestureTouch>& touches) {
    // The next tap has started in time; left running, the pause timer could fail the gesture while
    // this finger is still down.
    stopTimer();
    // Only the plain one-finger single tap gives way to a button. A disabled button does not claim
    // the tap, nor does the view itself when it is a button.
    if (tapsRequired_ == 1 && touchesRequired_ == 1) {
        for (const auto& t : touches) {
            auto* button = qobject_cast<QAbstractButton*>(t.widget.data());
            if (button && button != view() && button->isEnabled() && view() && view()->isAncestorOf(button)) {
                setState(State::Failed);
                return;
            }
        }
    }
    // Equal sizes mean that no finger was down before these, so this is the start of the first
    // tap. Later taps are compared with that place, not with the previous tap: after (100, 100), a
    // tap at (130, 130) is about 42 points off and fails.
    if (tapsDone_ == 0 && this->touches().size() == touches.size())
        firstTap_ = centroid();
    else if (tapsDone_ > 0 && distance(centroid(), firstTap_) > MULTI_TAP_DISTANCE) {
        setState(State::Failed);
        return;
    }
    // Fingers may lift one at a time, so the highest count is kept for touchesEnded() to judge
    // once none are left.
    mostTouches_ = qMax(mostTouches_, int(this->touches().size()));
    if (mostTouches_ > touchesRequired_)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const std::vector<GestureTouch>& touches) {
    if (anyMovedBeyond(touches, ALLOWABLE_MOVEMENT))
        setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const std::vector<GestureTouch>&) {
    if (!touches().empty())
        return; // a tap ends when its last finger lifts
    if (mostTouches_ != touchesRequired_) {
        setState(State::Failed);
        return;
    }
    // The finger count starts afresh for each tap, while tapsDone_ lasts until reset().
    mostTouches_ = 0;
    if (++tapsDone_ >= tapsRequired_) {
        setState(State::Ended);
        return;
    }
    timer_ = Timer::scheduled(MAX_TAP_INTERVAL, false, [this](Timer&) {
        timer_.reset();
        setState(State::Failed);
    });
}

void TapGestureRecognizer::reset() {
    stopTimer();
    tapsDone_ = 0;
    mostTouches_ = 0;
}

// ---- Long press

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    stopTimer();
}

void LongPressGestureRecognizer::stopTimer() {
    stop(timer_);
}

void LongPressGestureRecognizer::touchesBegan(const std::vector<GestureTouch>&) {
    const int count = int(touches().size());
    // An extra finger fails the press only before it begins; afterwards it is ignored. With too
    // few fingers nothing happens yet, so for a two-finger press the time runs from the second
    // finger.
    if (state() == State::Possible && count > touchesRequired_) {
        stopTimer();
        setState(State::Failed);
        return;
    }
    if (state() != State::Possible || count != touchesRequired_)
        return;
    if (minimumPressDuration_ <= 0) {
        setState(State::Began);
        return;
    }
    stopTimer();
    timer_ = Timer::scheduled(minimumPressDuration_, false, [this](Timer&) {
        timer_.reset();
        pressLongEnough();
    });
}

void LongPressGestureRecognizer::pressLongEnough() {
    if (state() == State::Possible && int(touches().size()) == touchesRequired_)
        setState(State::Began);
}

void LongPressGestureRecognizer::touchesMoved(const std::vector<GestureTouch>& touches) {
    if (state() == State::Possible) {
        // Movement is limited only while waiting. Once the press has begun, it may go any distance
        // and is reported as Changed.
        if (anyMovedBeyond(touches, allowableMovement_)) {
            stopTimer();
            setState(State::Failed);
        }
        return;
    }
    setState(State::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const std::vector<GestureTouch>&) {
    stopTimer();
    if (state() == State::Began || state() == State::Changed) {
        // Ends when too few fingers remain, not at the first lift: if a third finger joined a
        // running two-finger press, lifting one leaves two and the press goes on. Before the
        // beginning, any lift fails it.
        if (int(touches().size()) < touchesRequired_)
            setState(State::Ended);
        return;
    }
    setState(State::Failed);
}

void LongPressGestureRecognizer::reset() {
    stopTimer();
}

// ---- Pan

QPointF PanGestureRecognizer::translationInView(const QWidget*) const {
    // Widgets are never scaled or turned, so a translation reads the same in every view.
    return offset_ + (lastPoint_ - origin_);
}

// Rebases on the last point, so an action can set zero each time and read increments. Moving x
// from 100 to 130 gives 30; after setting 0, a move to 135 gives 5.
void PanGestureRecognizer::setTranslation(QPointF translation, const QWidget*) {
    offset_ = translation;
    origin_ = lastPoint_;
}

QPointF PanGestureRecognizer::velocityInView(const QWidget*) const {
    return velocity_;
}

// Adding or lifting a finger makes the centroid jump without any movement, so the translation so
// far is banked first. One finger goes from x 100 to 130, then a second lands at 230: the centroid
// becomes 180, but offset_ holds 30 and the translation stays 30 instead of jumping to 80.
void PanGestureRecognizer::restart() {
    offset_ += lastPoint_ - origin_;
    origin_ = centroid();
    lastPoint_ = origin_;
}

void PanGestureRecognizer::touchesBegan(const std::vector<GestureTouch>&) {
    if (!started_) {
        started_ = true;
        origin_ = lastPoint_ = centroid();
        lastTime_ = now();
        return;
    }
    restart(); // another finger: the translation goes on from where it was
}

void PanGestureRecognizer::touchesMoved(const std::vector<GestureTouch>&) {
    const int count = int(touches().size());
    const QPointF point = centroid();
    const double t = now();
    // Two moves at the same clock time would divide by zero; the earlier velocity is kept instead.
    if (t > lastTime_)
        velocity_ = (point - lastPoint_) / (t - lastTime_);
    lastPoint_ = point;
    lastTime_ = t;
    if (state() == State::Possible) {
        // The distance covered while waiting is not taken off, so a pan that begins after 11
        // points reports 11 at once.
        if (count >= minTouches_ && count <= maxTouches_ &&
            QLineF(QPointF(), translationInView(nullptr)).length() > HYSTERESIS)
            setState(State::Began);
        return;
    }
    setState(State::Changed);
}

void PanGestureRecognizer::touchesEnded(const std::vector<GestureTouch>&) {
    if (!touches().empty()) {
        restart();
        return;
    }
    if (state() == State::Began || state() == State::Changed)
        setState(State::Ended);
    else
        setState(State::Failed);
}

void PanGestureRecognizer::reset() {
    origin_ = offset_ = lastPoint_ = velocity_ = QPointF();
    lastTime_ = 0;
    started_ = false;
}

// ---- Pinch

PinchGestureRecognizer::~PinchGestureRecognizer() {
    stopTimer();
}

void PinchGestureRecognizer::stopTimer() {
    stop(timer_);
}

// Makes the current finger distance the new reference. Spread from 100 to 150 the scale is 1.5;
// after setScale(1), a distance of 180 gives 1 * 180 / 150 = 1.2. Moving lastScale_ too keeps the
// jump out of the velocity.
void PinchGestureRecognizer::setScale(double scale) {
    scale_ = scale;
    base_ = scale;
    startSpread_ = spread();
    lastScale_ = scale;
}

// Only the first two touches count; 0 means there is no pair to measure.
double PinchGestureRecognizer::spread() const {
    const auto& t = touches();
    return t.size() >= 2 ? distance(t[0].position, t[1].position) : 0.0;
}

void PinchGestureRecognizer::scaleTo(double scale) {
    const double t = now();
    if (t > lastTime_)
        velocity_ = (scale - lastScale_) / (t - lastTime_);
    lastScale_ = scale;
    lastTime_ = t;
    scale_ = scale;
}

void PinchGestureRecognizer::touchesBegan(const std::vector<GestureTouch>&) {
    if (wheelPinch_ || nativePinch_)
        return;
    if (touches().size() == 2) {
        base_ = scale_;
        startSpread_ = spread();
        lastTime_ = now();
    }
}

void PinchGestureRecognizer::touchesMoved(const std::vector<GestureTouch>&) {
    if (wheelPinch_ || nativePinch_ || touches().size() < 2 || startSpread_ <= 0)
        return;
    const double current = spread();
    // From a distance of 100, 108 still waits, while 109 begins the pinch at scale 1.09.
    if (state() == State::Possible && std::abs(current - startSpread_) <= HYSTERESIS)
        return;
    scaleTo(base_ * current / startSpread_);
    setState(state() == State::Possible ? State::Began : State::Changed);
}

void PinchGestureRecognizer::touchesEnded(const std::vector<GestureTouch>&) {
    if (wheelPinch_ || nativePinch_)
        return;
    if (state() == State::Began || state() == State::Changed) {
        if (touches().size() < 2)
            setState(State::Ended);
        return;
    }
    if (touches().empty())
        setState(State::Failed);
    else
        startSpread_ = 0; // one finger left: no pinch from here
}

bool PinchGestureRecognizer::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        if (wheelPinch_)
            endWheelPinch();
        return false;
    }
    // Qt reports 120 for one notch of a common wheel; finer wheels send less, so 60 is half a step
    // and scales by the square root of 1.1.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return false;
    if (!wheelPinch_) {
        if (state() != State::Possible || !touches().empty())
            return false;
        // Begins at scale 1 and changes with the first notch at once, so every notch counts.
        wheelPinch_ = true;
        scale_ = lastScale_ = 1.0;
        lastTime_ = now();
        setLocation(event->globalPosition());
        setState(State::Began);
        // The beginning was refused or deferred: the wheel pinch is dropped and the event is left
        // unused.
        if (state() != State::Began) {
            wheelPinch_ = false;
            return false;
        }
    }
    setLocation(event->globalPosition());
    scaleTo(scale_ * std::pow(WHEEL_NOTCH_FACTOR, steps));
    setState(State::Changed);
    // A wheel sends no end of its own, so each turn restarts the wait that ends the pinch.
    stopTimer();
    timer_ = Timer::scheduled(WHEEL_END_DELAY, false, [this](Timer&) {
        timer_.reset();
        endWheelPinch();
    });
    return true;
}

void PinchGestureRecognizer::endWheelPinch() {
    stopTimer();
    if (state() == State::Began || state() == State::Changed)
        setState(State::Ended);
    wheelPinch_ = false;
}

bool PinchGestureRecognizer::nativeGestureEvent(QNativeGestureEvent* event) {
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        if (state() != State::Possible || !touches().empty() || wheelPinch_)
            return false;
        // Only prepares; the state moves on with the first zoom, so a touchpad gesture that never
        // zooms never begins a pinch.
        nativePinch_ = true;
        scale_ = lastScale_ = 1.0;
        lastTime_ = now();
        return true;
    case Qt::ZoomNativeGesture:
        if (!nativePinch_)
            return false;
        setLocation(event->globalPosition());
        // The value is a relative change, so the steps multiply: 0.05 and then 0.1 give 1.05 * 1.1
        // = 1.155.
        scaleTo(scale_ * (1.0 + event->value()));
        setState(state() == State::Possible ? State::Began : State::Changed);
        // If the beginning did not go through, the remaining zoom events of this touchpad gesture
        // are ignored.
        if (state() == State::Possible || state() == State::Failed)
            nativePinch_ = false;
        return true;
    case Qt::EndNativeGesture:
        if (!nativePinch_)
            return false;
        nativePinch_ = false;
        if (state() == State::Began || state() == State::Changed)
            setState(State::Ended);
        return true;
    default:
        return false;
    }
}

void PinchGestureRecognizer::reset() {
    stopTimer();
    scale_ = base_ = lastScale_ = 1.0;
    startSpread_ = 0;
    velocity_ = 0;
    lastTime_ = 0;
    wheelPinch_ = nativePinch_ = false;
}

// ---- Swipe

void SwipeGestureRecognizer::touchesBegan(const std::vector<GestureTouch>& touches) {
    // Place and time are taken from the first fingers down; one that joins later does not restart
    // the clock.
    if (this->touches().size() == touches.size()) {
        start_ = centroid();
        startTime_ = now();
    }
    mostTouches_ = qMax(mostTouches_, int(this->touches().size()));
    if (mostTouches_ > touchesRequired_)
        setState(State::Failed);
}

void SwipeGestureRecognizer::touchesMoved(const std::vector<GestureTouch>&) {
    check(false);
}

void SwipeGestureRecognizer::touchesEnded(const std::vector<GestureTouch>&) {
    if (touches().empty())
        check(true);
}

// Runs on every move, so a swipe can be recognised before the fingers lift; lifted marks the last
// chance, when anything undecided fails.
void SwipeGestureRecognizer::check(bool lifted) {
    if (now() - startTime_ > MAX_DURATION) {
        setState(State::Failed);
        return;
    }
    if (mostTouches_ == touchesRequired_) {
        // locationInView() keeps the last place after the fingers lift, when there are no touches
        // left to average.
        const QPointF d = locationInView(nullptr) - start_;
        const struct {
            int direction;
            double along;
            double across;
        } candidates[] = {{Right, d.x(), std::abs(d.y())},
                          {Left, -d.x(), std::abs(d.y())},
                          {Up, -d.y(), std::abs(d.x())},
                          {Down, d.y(), std::abs(d.x())}};
        for (const auto& c : candidates) {
            // along is signed, with y growing downwards, so a move the opposite way is negative
            // and cannot match. A move of (60, -25) is a swipe to the right, as 25 is within 30;
            // (60, -35) is not yet, but becomes one at (80, -35).
            if ((direction_ & c.direction) && c.along >= MIN_DISTANCE && c.across <= c.along / 2) {
                setState(State::Ended);
                return;
            }
        }
        // Short of 100 points on either axis the gesture stays open, since it may still straighten
        // out.
        if (std::max(std::abs(d.x()), std::abs(d.y())) >= 2 * MIN_DISTANCE) {
            setState(State::Failed); // far, but the wrong way
            return;
        }
    }
    if (lifted)
        setState(State::Failed);
}

void SwipeGestureRecognizer::reset() {
    start_ = {};
    startTime_ = 0;
    mostTouches_ = 0;
}
