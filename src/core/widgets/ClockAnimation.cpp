/*
 * Computes animated values from the clock when they are read, and repaints a widget while they
 * change. Reading an animation changes nothing in it; the ticker's repeating timer asks its
 * callback whether to carry on.
 */
#include "core/widgets/ClockAnimation.h"

#include "platform/foundation/Clock.h"

#include <algorithm>

void ClockAnimation::animateTo(double target, double seconds, Curve withCurve, double delay) {
    // Read first, since value() depends on the fields overwritten below: retargeting a linear move
    // halfway from 0 to 1 starts at 0.5.
    from = value();
    to = target;
    start = Clock::shared()->now() + std::max(0.0, delay);
    duration = std::max(0.0, seconds);
    curve = withCurve;
}

void ClockAnimation::jumpTo(double target) {
    from = to = target;
    start = 0;
    duration = 0;
}

double ClockAnimation::value() const {
    return valueAt(Clock::shared()->now());
}

double ClockAnimation::valueAt(double time) const {
    // Tested first, so a zero duration returns the target and never reaches the division below.
    if (time >= start + duration)
        return to;
    if (time <= start)
        return from;
    double t = (time - start) / duration;
    if (curve == Curve::EaseOut)
        t = 1.0 - (1.0 - t) * (1.0 - t);
    return from + (to - from) * t;
}

bool ClockAnimation::isRunning() const {
    return Clock::shared()->now() < start + duration;
}

AnimationTicker::AnimationTicker(QWidget* widget) : widget_(widget) {}

AnimationTicker::~AnimationTicker() {
    stop();
}

void AnimationTicker::start(std::function<bool()> running, std::function<void()> finished) {
    stop();
    if (widget_)
        widget_->update();
    timer_ = Timer::scheduled(1.0 / 60.0, true, [this, running, finished](Timer& timer) {
        if (widget_)
            widget_->update();
        if (running && running())
            return;
        // The old timer is dropped before finished runs, so finished may call start() again and
        // keep its new timer.
        timer.invalidate();
        timer_.reset();
        if (finished)
            finished();
    });
}

void AnimationTicker::stop() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}
