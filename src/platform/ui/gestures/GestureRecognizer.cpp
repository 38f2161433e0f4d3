/*
 * Holds the state machine that gesture recognizers share. The dispatcher calls the deliver
 * methods, which record the touches and pass them to the touches hooks while the recognizer is
 * enabled and undecided or running. A hook asks for a new state through setState(), which checks
 * the delegate, running gestures and failure requirements, and may refuse, fail or postpone the
 * start. transition() then makes the change, runs the actions and tells dependents. A finished
 * recognizer stays finished until resetNow() returns it to Possible, normally when the sequence
 * ends.
 */
#include "platform/ui/gestures/GestureRecognizer.h"

#include "platform/ui/gestures/GestureDispatcher.h"

#include "platform/foundation/Clock.h"

#include <QWidget>

bool GestureRecognizerDelegate::gestureRecognizerShouldBegin(GestureRecognizer&) {
    return true;
}

// Recognition is exclusive by default: unless a delegate says otherwise, the first gesture to
// begin makes the others of its sequence fail.
bool GestureRecognizerDelegate::shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) {
    return false;
}

GestureRecognizer::GestureRecognizer(Action action, QObject* parent) : QObject(parent) {
    if (action)
        actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() {
    GestureDispatcher::instance().remove(this);
}

void GestureRecognizer::addTarget(Action action) {
    if (action)
        actions_.push_back(std::move(action));
}

// A recognizer serves one view at a time, so it leaves the old one first, which cancels a running
// gesture. Passing null only detaches it.
void GestureRecognizer::addToView(QWidget* view) {
    if (view_ == view)
        return;
    removeFromView();
    view_ = view;
    if (!view)
        return;
    // Only a recognizer without a parent becomes the view's child and is destroyed with it. One
    // that has a parent keeps that owner, even when moved to another view.
    if (!parent())
        setParent(view);
    // Touch screens: the view takes the touches itself (its widgets get the first finger as the
    // mouse, from the dispatcher).
    view->setAttribute(Qt::WA_AcceptTouchEvents);
    GestureDispatcher::instance().add(this);
}

void GestureRecognizer::removeFromView() {
    if (!view_)
        return;
    // Cancelled while view_ is still set, so the actions can still ask for the view.
    if (state_ == State::Began || state_ == State::Changed)
        transition(State::Cancelled);
    GestureDispatcher::instance().remove(this);
    view_ = nullptr;
    touches_.clear();
    resetNow();
}

QList<GestureRecognizer*> GestureRecognizer::gestureRecognizersOf(const QWidget* view) {
    return GestureDispatcher::instance().recognizersOf(view);
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    if (enabled)
        return;
    // A running gesture is cancelled, which its actions hear. One still undecided fails without
    // running them, which frees recognizers waiting for its failure.
    if (state_ == State::Began || state_ == State::Changed)
        transition(State::Cancelled);
    else if (state_ == State::Possible && (tracking_ || pending_))
        transition(State::Failed);
    // A finished state is kept until the sequence ends.
    if (!isTerminal())
        resetNow();
}

void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer* other) {
    if (other && other != this && !failureRequirements_.contains(other))
        failureRequirements_.append(other);
}

// With no touches left the last known location is used, so an action run after the finger lifts
// can still ask where it was. Without a view the result is in global coordinates.
QPointF GestureRecognizer::locationInView(const QWidget* view) const {
    const QPointF global = touches_.empty() ? lastLocation_ : centroid();
    return view ? view->mapFromGlobal(global) : global;
}

// One consenting delegate is enough. Both are asked, each with its own recognizer first, so it
// doesn't matter which of the two gestures is the caller.
bool GestureRecognizer::canRecognizeSimultaneouslyWith(GestureRecognizer& other) {
    return (delegate_ && delegate_->shouldRecognizeSimultaneously(*this, other)) ||
           (other.delegate_ && other.delegate_->shouldRecognizeSimultaneously(other, *this));
}

void GestureRecognizer::touchesBegan(const std::vector<GestureTouch>&) {}
void GestureRecognizer::touchesMoved(const std::vector<GestureTouch>&) {}
void GestureRecognizer::touchesEnded(const std::vector<GestureTouch>&) {}

void GestureRecognizer::touchesCancelled(const std::vector<GestureTouch>&) {
    if (state_ == State::Began || state_ == State::Changed)
        setState(State::Cancelled);
    else
        setState(State::Failed);
}

bool GestureRecognizer::wheelEvent(QWheelEvent*) {
    return false;
}

bool GestureRecognizer::nativeGestureEvent(QNativeGestureEvent*) {
    return false;
}

void GestureRecognizer::reset() {}

// The mean of the touch positions in global coordinates: (100, 200) and (140, 260) give (120,
// 230). The empty case returns early, which also avoids dividing by zero.
QPointF GestureRecognizer::centroid() const {
    if (touches_.empty())
        return lastLocation_;
    QPointF sum;
    for (const auto& t : touches_)
        sum += t.position;
    return sum / double(touches_.size());
}

double GestureRecognizer::now() {
    return Clock::shared()->now();
}

bool GestureRecognizer::isTerminal() const {
    return state_ == State::Ended || state_ == State::Cancelled || state_ == State::Failed;
}

void GestureRecognizer::setState(State state) {
    if (pending_) {
        // While waiting for a required failure only giving up is possible.
        if (state == State::Failed || state == State::Cancelled) {
            pending_ = false;
            transition(State::Failed);
        }
        return;
    }
    // Changed may repeat, since each further movement has to reach the actions. Other repeats, and
    // requests after the gesture has finished, are dropped.
    if (isTerminal() || (state == state_ && state != State::Changed))
        return;
    // Going straight from Possible to Ended also counts as recognizing, so a gesture without a
    // Began phase passes the same checks.
    const bool recognizing = state_ == State::Possible && (state == State::Began || state == State::Ended);
    if (!recognizing) {
        if (state_ == State::Possible && state != State::Failed)
            return; // Changed or Cancelled without having begun
        transition(state);
        return;
    }
    auto& dispatcher = GestureDispatcher::instance();
    if (!enabled_ || (delegate_ && !delegate_->gestureRecognizerShouldBegin(*this)) ||
        dispatcher.blockedByActive(this)) {
        transition(State::Failed);
        return;
    }
    // Requirements that already succeeded are looked for before any waiting starts. With one
    // requirement undecided and another Ended, the gesture fails at once instead of waiting for
    // the first.
    for (const auto& requirement : failureRequirements_) {
        if (!requirement)
            continue;
        const State s = requirement->state_;
        if (s == State::Began || s == State::Changed || s == State::Ended) {
            transition(State::Failed);
            return;
        }
    }
    for (const auto& requirement : failureRequirements_) {
        // Only a requirement that is tracking touches is worth waiting for; an idle one would have
        // no failure to report. Meanwhile state_ stays Possible and pendingState_ keeps what was
        // asked for.
        if (requirement && requirement->state_ == State::Possible && requirement->tracking_) {
            pending_ = true;
            pendingState_ = state;
            return;
        }
    }
    // An action may destroy this recognizer, so the pointer is checked before it is used again.
    QPointer<GestureRecognizer> self(this);
    transition(state);
    if (self)
        dispatcher.excludeOthers(this);
}

// Changes state without checks; callers have made them. The actions are copied because one of them
// may add a target or destroy the recognizer. Failed and Possible run none.
void GestureRecognizer::transition(State state) {
    state_ = state;
    QPointer<GestureRecognizer> self(this);
    const auto actions = actions_;
    if (state != State::Failed && state != State::Possible) {
        for (const auto& action : actions) {
            action(*this);
            if (!self)
                return;
        }
    }
    // Dependents were already settled at Began, so Changed has nothing new for them.
    if (state != State::Changed)
        GestureDispatcher::instance().notifyDependents(*this);
    // Outside a sequence no sequenceEnded() will follow, so a finished recognizer resets here.
    // This covers one that finishes after its touches are gone.
    if (self && isTerminal() && touches_.empty() && !GestureDispatcher::instance().isParticipant(this))
        resetNow();
}

void GestureRecognizer::requirementChanged(GestureRecognizer& requirement) {
    if (!pending_)
        return;
    switch (requirement.state_) {
    case State::Failed:
        resolvePending(true);
        break;
    case State::Began:
    case State::Changed:
    case State::Ended:
    case State::Cancelled:
        resolvePending(false);
        break;
    case State::Possible:
        // Reset after failing: the failure has been seen.
        resolvePending(!requirement.tracking_);
        break;
    }
}

// Settles a postponed start. Waiting for A and B, a failure of A alone returns from the loop with
// pending_ still set, and B's outcome brings control back here.
void GestureRecognizer::resolvePending(bool requirementFailed) {
    if (!pending_)
        return;
    if (!requirementFailed) {
        pending_ = false;
        transition(State::Failed);
        return;
    }
    for (const auto& requirement : failureRequirements_) {
        if (requirement && requirement->state_ == State::Possible && requirement->tracking_ &&
            !requirement->pending_)
            return; // still waiting for another one
    }
    pending_ = false;
    auto& dispatcher = GestureDispatcher::instance();
    // Another gesture may have begun during the wait, so this is checked again. The delegate
    // already agreed in setState() and is not asked twice.
    if (!enabled_ || dispatcher.blockedByActive(this)) {
        transition(State::Failed);
        return;
    }
    QPointer<GestureRecognizer> self(this);
    transition(pendingState_);
    if (self)
        dispatcher.excludeOthers(this);
}

// The fields are cleared before dependents are told, because requirementChanged() reads Possible
// without tracking_ as a failure. An idle recognizer notifies nobody.
void GestureRecognizer::resetNow() {
    const bool wasTracking = tracking_ || state_ != State::Possible;
    state_ = State::Possible;
    pending_ = false;
    tracking_ = false;
    reset();
    // A recognizer waiting for this one to fail learns that it did not succeed.
    if (wasTracking)
        GestureDispatcher::instance().notifyDependents(*this);
}

void GestureRecognizer::deliverBegan(const std::vector<GestureTouch>& all,
                                     const std::vector<GestureTouch>& changed) {
    // Touches and location are kept up to date even when the hook is skipped, so locationInView()
    // stays right for a finished or waiting gesture.
    touches_ = all;
    lastLocation_ = centroid();
    if (!enabled_ || isTerminal() || pending_)
        return;
    tracking_ = true;
    touchesBegan(changed);
}

void GestureRecognizer::deliverMoved(const std::vector<GestureTouch>& all) {
    touches_ = all;
    lastLocation_ = centroid();
    if (!enabled_ || isTerminal() || pending_)
        return;
    touchesMoved(all);
}

void GestureRecognizer::deliverEnded(const std::vector<GestureTouch>& remaining,
                                     const std::vector<GestureTouch>& changed) {
    // Taken before the lifted touches go. With fingers at x 100 and 200, lifting the second leaves
    // lastLocation_ at 150, while centroid() gives 100 from then on.
    lastLocation_ = centroid();
    touches_ = remaining;
    if (!enabled_ || isTerminal() || pending_)
        return;
    touchesEnded(changed);
}

void GestureRecognizer::deliverCancelled() {
    const auto lifted = touches_;
    // Cleared first, as transition() resets a finished recognizer only once it holds no touches.
    // The hook gets the copy.
    touches_.clear();
    if (!enabled_ || isTerminal())
        return;
    if (pending_) {
        pending_ = false;
        transition(State::Failed);
        return;
    }
    touchesCancelled(lifted);
}

void GestureRecognizer::sequenceEnded() {
    touches_.clear();
    // A gesture still running when no finger is left is cancelled, so its actions hear an end. One
    // still Possible is left alone, tracking_ included, and can go on waiting for a requirement or
    // a further touch.
    if (state_ == State::Began || state_ == State::Changed)
        transition(State::Cancelled);
    if (isTerminal())
        resetNow();
}
