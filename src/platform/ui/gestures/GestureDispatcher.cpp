/*
 * Watches the application's input and turns it into touch sequences for gesture recognizers. The
 * event filter sorts events by type; mouse and touch input both run through press, move and
 * release, which update touches_ first and then deliver to participants_, the recognizers gathered
 * from the pressed widgets up to their windows. A sequence lasts until the last touch lifts or
 * cancel() runs, and kind_ keeps mouse and touch from mixing in it. Mouse events still go on to
 * the widgets, while touches taken here are consumed and their first finger is replayed as a
 * mouse. Recognizers call back in during delivery, so the delivery loops run over copies of the
 * lists.
 */
#include "platform/ui/gestures/GestureDispatcher.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>

// Allocated once and not deleted, so a recognizer destroyed late in shutdown can still call
// remove() from its destructor.
GestureDispatcher& GestureDispatcher::instance() {
    static GestureDispatcher* dispatcher = new GestureDispatcher();
    return *dispatcher;
}

GestureDispatcher::GestureDispatcher() = default;

// The filter goes in with the first recognizer added while an application object exists. One added
// earlier is only recorded, and the filter then waits for the next add().
void GestureDispatcher::add(GestureRecognizer* recognizer) {
    if (!installed_ && qApp) {
        qApp->installEventFilter(this);
        installed_ = true;
    }
    if (!all_.contains(recognizer))
        all_.append(recognizer);
}

// Leaves the running sequence as well as the registry, and sweeps out entries whose recognizer has
// already been destroyed.
void GestureDispatcher::remove(GestureRecognizer* recognizer) {
    all_.removeAll(recognizer);
    participants_.removeAll(recognizer);
    all_.removeAll(nullptr);
}

// Lists them in the order they were added, disabled ones included, unlike chain().
QList<GestureRecognizer*> GestureDispatcher::recognizersOf(const QWidget* view) const {
    QList<GestureRecognizer*> out;
    for (const auto& r : all_) {
        if (r && r->view() == view)
            out.append(r);
    }
    return out;
}

QList<GestureRecognizer*> GestureDispatcher::chain(QWidget* widget) const {
    QList<GestureRecognizer*> out;
    // The climb ends at the first window, whose own recognizers still count. A press in a dialog
    // therefore does not reach the recognizers of the window that is its parent.
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        for (const auto& r : all_) {
            if (r && r->view() == w && r->isEnabled())
                out.append(r);
        }
    }
    return out;
}

bool GestureDispatcher::isParticipant(const GestureRecognizer* recognizer) const {
    for (const auto& p : participants_) {
        if (p == recognizer)
            return true;
    }
    return false;
}

// Only a gesture in Began or Changed blocks. One that went straight to Ended holds nobody back
// here.
bool GestureDispatcher::blockedByActive(GestureRecognizer* recognizer) const {
    for (const auto& p : participants_) {
        if (!p || p == recognizer)
            continue;
        const auto s = p->state();
        if ((s == GestureRecognizer::State::Began || s == GestureRecognizer::State::Changed) &&
            !recognizer->canRecognizeSimultaneouslyWith(*p))
            return true;
    }
    return false;
}

void GestureDispatcher::excludeOthers(GestureRecognizer* recognizer) {
    // Failing a participant notifies its dependents, and one of them may then begin and come back
    // into this class, so the loop needs its own copy.
    const auto participants = participants_;
    for (const auto& p : participants) {
        if (!p || p == recognizer || p->state() != GestureRecognizer::State::Possible)
            continue;
        if (!recognizer->canRecognizeSimultaneouslyWith(*p)) {
            // A recognizer waiting for a required failure is still Possible and loses here too.
            // Its wait is dropped first, so a later failure of the requirement cannot revive it.
            p->pending_ = false;
            p->transition(GestureRecognizer::State::Failed);
        }
    }
}

// Looks through all registered recognizers, not just the participants, since a dependent may sit
// on a widget outside this sequence. The copy is needed because a dependent that now recognizes
// runs its actions, which may add or remove recognizers.
void GestureDispatcher::notifyDependents(GestureRecognizer& recognizer) {
    const auto all = all_;
    for (const auto& r : all) {
        if (r && r.data() != &recognizer && r->failureRequirements_.contains(&recognizer))
            r->requirementChanged(recognizer);
    }
}

// Type, global position and timestamp together identify an event. When a label ignores a press,
// its parent gets it with the same three values and this returns true, so only the first,
// innermost delivery builds a chain. The values are replaced only by a differing event.
bool GestureDispatcher::seenBefore(const QEvent* event, QPointF globalPosition, quint64 timestamp) {
    if (event->type() == lastType_ && globalPosition == lastPosition_ && timestamp == lastTimestamp_)
        return true;
    lastType_ = event->type();
    lastPosition_ = globalPosition;
    lastTimestamp_ = timestamp;
    return false;
}

bool GestureDispatcher::eventFilter(QObject* watched, QEvent* event) {
    // Events sent by forwardMouse() come through this filter again and have to reach their widget
    // instead of starting over here.
    if (forwarding_ || !watched->isWidgetType() || all_.isEmpty())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return mouse(widget, static_cast<QMouseEvent*>(event));
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return touch(widget, static_cast<QTouchEvent*>(event));
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        return wheelOrNative(widget, event);
    default:
        return false;
    }
}

// Returns false on every path, so widgets get their mouse events whatever the recognizers make of
// them.
bool GestureDispatcher::mouse(QWidget* widget, QMouseEvent* event) {
    // Mouse events Qt made from touches are handled as the touches themselves.
    if (event->source() != Qt::MouseEventNotSynthesized || kind_ == Kind::Touch)
        return false;
    if (seenBefore(event, event->globalPosition(), event->timestamp()))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (event->button() != Qt::LeftButton)
            break;
        if (kind_ == Kind::Mouse)
            cancel(); // the release of the last press never came (its window went away)
        // Without an enabled recognizer under the press kind_ stays None, and the moves and
        // release that follow are ignored.
        if (!chain(widget).isEmpty()) {
            kind_ = Kind::Mouse;
            press(widget, 0, event->globalPosition());
        }
        break;
    case QEvent::MouseMove:
        if (kind_ == Kind::Mouse) {
            if (event->buttons() & Qt::LeftButton)
                move({{0, event->globalPosition()}});
            else
                // The release went elsewhere (a scroller or another window took it, with the moves
                // before it): where the press ended is unknown, so it is no tap and no drag.
                cancel();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (kind_ == Kind::Mouse && event->button() == Qt::LeftButton) {
            // The button may come up at a point no move reported. Passing it as a move first gives
            // the recognizers the final position before the touch is lifted; if nothing changed,
            // move() does nothing.
            move({{0, event->globalPosition()}});
            release({0});
        }
        break;
    default:
        break;
    }
    return false;
}

bool GestureDispatcher::touch(QWidget* widget, QTouchEvent* event) {
    if (event->type() == QEvent::TouchBegin) {
        // A touch that begins during a mouse sequence, or where no recognizer listens, is left to
        // Qt. Its later updates are turned away below because kind_ never became Touch.
        if (kind_ == Kind::Mouse || chain(widget).isEmpty())
            return false;
        kind_ = Kind::Touch;
        primaryTouch_ = -1;
        forwardTarget_ = nullptr;
    } else if (kind_ != Kind::Touch) {
        return false;
    }
    if (event->type() == QEvent::TouchCancel) {
        cancel();
        event->accept();
        return true;
    }
    std::map<int, QPointF> moved;
    std::vector<int> released;
    for (const QEventPoint& point : event->points()) {
        const int id = point.id();
        switch (point.state()) {
        case QEventPoint::State::Pressed:
            if (!touches_.count(id)) {
                // The event arrives at the widget that accepts touches, which may be an ancestor
                // of the one under the finger. Looking up the child lets recognizers on inner
                // views join, innermost first.
                QWidget* under = widget->childAt(widget->mapFromGlobal(point.globalPosition()).toPoint());
                press(under ? under : widget, id, point.globalPosition());
                // This has to follow press(), as forwardMouse() finds the window through
                // participants_. primaryTouch_ keeps its id after that finger lifts, so a second
                // finger still down does not take over as the mouse.
                if (primaryTouch_ < 0) {
                    primaryTouch_ = id;
                    forwardMouse(QEvent::MouseButtonPress, point.globalPosition());
                }
            }
            break;
        case QEventPoint::State::Updated:
            moved[id] = point.globalPosition();
            break;
        case QEventPoint::State::Released:
            // The lifting point counts as a last move, so recognizers see where the finger went
            // before they hear that it is gone.
            moved[id] = point.globalPosition();
            released.push_back(id);
            break;
        default:
            break;
        }
    }
    if (!moved.empty()) {
        move(moved);
        if (moved.count(primaryTouch_))
            forwardMouse(QEvent::MouseMove, moved[primaryTouch_]);
    }
    // The widgets get their mouse release before release() runs, because the position is read from
    // touches_ and release() erases the entry.
    for (int id : released) {
        if (id == primaryTouch_ && touches_.count(id))
            forwardMouse(QEvent::MouseButtonRelease, touches_[id].position);
    }
    if (!released.empty())
        release(released);
    // Accepting and filtering the event keeps Qt from making its own mouse events from it, which
    // would double those sent by forwardMouse().
    event->accept();
    return true;
}

// Wheel and touchpad gestures stand outside the touch sequence: no participants are gathered and
// kind_ is not consulted. The innermost recognizer that uses the event consumes it; if none does,
// it goes on to the widget.
bool GestureDispatcher::wheelOrNative(QWidget* widget, QEvent* event) {
    QPointF position;
    quint64 timestamp = 0;
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        position = wheel->globalPosition();
        timestamp = wheel->timestamp();
    } else {
        auto* native = static_cast<QNativeGestureEvent*>(event);
        position = native->globalPosition();
        timestamp = native->timestamp();
    }
    if (seenBefore(event, position, timestamp))
        return false;
    for (GestureRecognizer* r : chain(widget)) {
        const bool used = event->type() == QEvent::Wheel
                              ? r->wheelEvent(static_cast<QWheelEvent*>(event))
                              : r->nativeGestureEvent(static_cast<QNativeGestureEvent*>(event));
        if (used) {
            event->accept();
            return true;
        }
    }
    return false;
}

// The touches come out in ascending id order, as the map keeps them.
std::vector<GestureTouch> GestureDispatcher::allTouches() const {
    std::vector<GestureTouch> out;
    out.reserve(touches_.size());
    for (const auto& [id, t] : touches_)
        out.push_back(t);
    return out;
}

// Recognizers join only on a press. A second finger on another widget adds that widget's
// recognizers, and those already taking part hear of the new finger too.
void GestureDispatcher::press(QWidget* widget, int id, QPointF globalPosition) {
    for (GestureRecognizer* r : chain(widget)) {
        if (!participants_.contains(r))
            participants_.append(r);
    }
    GestureTouch t;
    t.id = id;
    t.widget = widget;
    t.position = globalPosition;
    t.startPosition = globalPosition;
    t.startTime = GestureRecognizer::now();
    // Stored before allTouches() is taken, so the full list handed out includes the new touch.
    touches_[id] = t;
    const auto all = allTouches();
    const auto participants = participants_;
    for (const auto& p : participants) {
        if (p)
            p->deliverBegan(all, {t});
    }
}

// Delivers once for the whole batch, and only if a known touch really changed place. Ids not in
// touches_ are ignored.
void GestureDispatcher::move(const std::map<int, QPointF>& positions) {
    bool changed = false;
    for (const auto& [id, position] : positions) {
        auto it = touches_.find(id);
        if (it != touches_.end() && it->second.position != position) {
            it->second.position = position;
            changed = true;
        }
    }
    if (!changed)
        return;
    const auto all = allTouches();
    const auto participants = participants_;
    for (const auto& p : participants) {
        if (p)
            p->deliverMoved(all);
    }
}

void GestureDispatcher::release(const std::vector<int>& ids) {
    std::vector<GestureTouch> lifted;
    for (int id : ids) {
        auto it = touches_.find(id);
        if (it != touches_.end()) {
            lifted.push_back(it->second);
            // Erased before delivery, so recognizers get the touches still down apart from those
            // lifted, which keep their last position.
            touches_.erase(it);
        }
    }
    if (lifted.empty())
        return;
    const auto remaining = allTouches();
    const auto participants = participants_;
    for (const auto& p : participants) {
        if (p)
            p->deliverEnded(remaining, lifted);
    }
    if (!touches_.empty())
        return;
    // The sequence is closed before sequenceEnded(), so isParticipant() is already false when
    // recognizers reset. That waits until every participant has had deliverEnded(), so none is
    // reset while another is still deciding.
    kind_ = Kind::None;
    participants_.clear();
    for (const auto& p : participants) {
        if (p)
            p->sequenceEnded();
    }
}

void GestureDispatcher::cancel() {
    // A set forwardTarget_ means a widget got a mouse press without its release. It gets one now
    // so it isn't left pressed, and before touches_ is cleared, since the position comes from
    // there.
    if (forwardTarget_)
        forwardMouse(QEvent::MouseButtonRelease,
                     touches_.count(primaryTouch_) ? touches_[primaryTouch_].position : QPointF());
    touches_.clear();
    kind_ = Kind::None;
    const auto participants = participants_;
    // Emptied before delivery so that a recognizer cancelled below counts as out of the sequence
    // and can reset within its own transition.
    participants_.clear();
    for (const auto& p : participants) {
        if (p)
            p->deliverCancelled();
    }
    // Recognizers that had finished before the cancel ignore deliverCancelled(), so this second
    // pass is what resets them.
    for (const auto& p : participants) {
        if (p)
            p->sequenceEnded();
    }
}

void GestureDispatcher::forwardMouse(QEvent::Type type, QPointF globalPosition) {
    if (type == QEvent::MouseButtonPress) {
        // The target is chosen at the press and kept until the release, so a finger sliding off a
        // button still sends its moves and release to that button, as a held mouse would.
        forwardTarget_ = nullptr;
        for (const auto& p : participants_) {
            if (!p || !p->view())
                continue;
            QWidget* top = p->view()->window();
            QWidget* target = top->childAt(top->mapFromGlobal(globalPosition).toPoint());
            forwardTarget_ = target ? target : top;
            break;
        }
    }
    QPointer<QWidget> target = forwardTarget_;
    if (!target)
        return;
    // Follows Qt's convention: buttons is what is held after the event, so a release reports none,
    // while button is what caused it, so a move reports none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, target->mapFromGlobal(globalPosition),
                      target->window()->mapFromGlobal(globalPosition), globalPosition, button, buttons,
                      QGuiApplication::keyboardModifiers());
    // sendEvent() returns only after the widget has handled the event, so the flag covers just
    // this delivery.
    forwarding_ = true;
    QApplication::sendEvent(target, &event);
    forwarding_ = false;
    if (type == QEvent::MouseButtonRelease)
        forwardTarget_ = nullptr;
}
