/*
 * Filters the application's events so that Tab walks the visible controls in reading order, Return
 * and space press, Escape goes to the view controller, and focus stays inside the top alert or
 * sheet. A key sets a process-wide flag and a mouse or touch press clears it; while it is set, the
 * focused control wears a ring. Group and order rules are kept as properties on the widgets, and
 * the tab order is worked out from them afresh at each move. The filter works only once install
 * has been called with the application present.
 */
#include "platform/ui/Keyboard.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <algorithm>

namespace {

const char* const kRovingContainer = "fdRovingContainer";
const char* const kRovingCurrent = "fdRovingCurrent";
const char* const kHoldsPressKeys = "fdHoldsPressKeys";
const char* const kTabFollows = "fdTabFollows";
const char* const kDialogReturnFocus = "fdDialogReturnFocus";

bool& keyboardInUse() {
    static bool inUse = false;
    return inUse;
}

// A widget without the property gives an invalid variant, which reads as a null pointer: it
// belongs to no group.
QWidget* rovingContainer(const QWidget* w) {
    return qobject_cast<QWidget*>(w->property(kRovingContainer).value<QObject*>());
}

QWidget* rovingCurrent(const QWidget* container) {
    return qobject_cast<QWidget*>(container->property(kRovingCurrent).value<QObject*>());
}

// Each window gets its own ring, made the first time one of its widgets is handled here and found
// again by name afterwards.
void updateRing(QWidget* focus) {
    if (!focus)
        return;
    QWidget* window = focus->window();
    FocusRing* ring = FocusRing::ringOf(window);
    if (!ring)
        ring = new FocusRing(window);
    // Following null hides the ring, which is how a mouse press takes it away without moving the
    // focus.
    ring->follow(keyboardInUse() ? focus : nullptr);
}

// Widgets where Tab and Return are typed text.
bool takesTabAndReturn(const QWidget* w) {
    if (const auto* edit = qobject_cast<const QTextEdit*>(w))
        return !edit->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    return false;
}

class KeyboardFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Only key presses can be swallowed here; the other events are observed and then go on to
    // their receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            if (keyboardInUse()) {
                keyboardInUse() = false;
                updateRing(QApplication::focusWidget());
            }
            break;
        case QEvent::FocusIn:
            // The second test skips an event whose widget has already lost the focus again by the
            // time it is seen.
            if (auto* w = qobject_cast<QWidget*>(watched); w && w == QApplication::focusWidget()) {
                // Nothing under an alert or sheet takes the focus (Qt's own focus chain, a hidden
                // control handing it on, a screen below setting it): it goes back inside.
                if (QWidget* inside = Accessibility::focusInsideTopModal(w); inside && !redirecting_) {
                    // setFocus sends a nested FocusIn through this same filter. The flag lets that
                    // one pass to the lines below, where the ring and the group are updated for
                    // the inner widget, while the outer event stops at the break.
                    redirecting_ = true;
                    inside->setFocus(Qt::OtherFocusReason);
                    redirecting_ = false;
                    break;
                }
                // Focus gained by a click or by code counts too, so a later Tab into the group
                // lands on the row used last.
                if (QWidget* container = rovingContainer(w))
                    Keyboard::setCurrentInGroup(container, w);
                updateRing(w);
            }
            break;
        case QEvent::Show:
            if (auto* w = qobject_cast<QWidget*>(watched); w && isDialogWindow(w))
                dialogOpened(w);
            break;
        case QEvent::Hide:
            if (auto* w = qobject_cast<QWidget*>(watched); w && isDialogWindow(w))
                dialogClosed(w);
            break;
        case QEvent::KeyPress:
            return keyPress(watched, static_cast<QKeyEvent*>(event));
        default:
            break;
        }
        return false;
    }

  private:
    // Returns true when the key is used up and must not reach the widget. Qt offers an ignored key
    // to the parents in turn and each delivery passes this filter, so without the receiver test
    // one Tab could move the focus several times.
    bool keyPress(QObject* watched, QKeyEvent* event) {
        auto* receiver = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // Each key is looked at once, where it is first delivered.
        if (!receiver || (focus ? receiver != focus : !receiver->isWindow()))
            return false;
        // This comes before any decision about the key, so a plain letter brings the ring on as
        // well.
        if (!keyboardInUse()) {
            keyboardInUse() = true;
            updateRing(focus);
        }
        // An open menu does its own arrow, Return and Escape handling.
        if (qobject_cast<QMenu*>(receiver->window()))
            return false;
        // Without this the Enter key of the number pad would carry a modifier and fail the tests
        // for an unmodified key below.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        QWidget* window = receiver->window();
        // A key meant for something under an alert or sheet goes to it instead (Escape answers it).
        if (QWidget* inside = Accessibility::focusInsideTopModal(focus)) {
            inside->setFocus(Qt::OtherFocusReason);
            // The key is dropped once the focus has moved, so a Return aimed at the covered
            // control does not press whatever received the focus. Escape continues to the switch.
            if (event->key() != Qt::Key_Escape)
                return true;
        }
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            // A button of an alert or sheet hands the arrows on as Tab does, inside it: Qt would
            // follow the window's focus chain out of it.
            if (auto* button = qobject_cast<QAbstractButton*>(focus);
                mods == 0 && button && !button->autoExclusive() && !rovingContainer(focus) &&
                Accessibility::topModal(window)) {
                // Up and Left go back, Down and Right go forward. Exclusive buttons and members of
                // a group were excluded above, so arrows keep their own meaning there.
                moveFocus(window, focus, event->key() == Qt::Key_Up || event->key() == Qt::Key_Left);
                return true;
            }
            return false;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Shift is the one modifier accepted, as it means backwards; Tab with Control or Alt
            // is left to others, and an editable text keeps its Tab as input.
            if ((mods & ~Qt::ShiftModifier) != 0 || (focus && takesTabAndReturn(focus)))
                return false;
            // A page's links are stops of their own, in the page.
            if (auto* page = qobject_cast<WebPanel*>(focus);
                page && page->isUserInteractionEnabled() &&
                page->moveLinkFocus(!(event->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier))))
                return true;
            // Reached for a page only when moveLinkFocus returned false; the focus then leaves the
            // page. Shift with Tab may arrive as either key code, so both forms are tested.
            moveFocus(window, focus, event->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // A widget marked by setHoldsPressKeys gets these keys untouched, repeats included,
            // because this test stands before the one for repeats.
            if (mods != 0 || !focus || focus->property(kHoldsPressKeys).toBool())
                return false;
            // A held key is one press: its repeats press nothing.
            if (event->isAutoRepeat())
                return true;
            if (Accessibility::press(focus))
                return true;
            // Space is left to the button's own key handling; Return gets a click here when the
            // accessibility press did not take it.
            if (event->key() != Qt::Key_Space) {
                if (auto* button = qobject_cast<QAbstractButton*>(focus); button && button->isEnabled()) {
                    button->animateClick();
                    return true;
                }
            }
            return false;
        case Qt::Key_Escape:
            if (mods != 0)
                return false;
            return ViewController::escapeInWindow(window);
        default:
            return false;
        }
    }

    // A dialog of its own window (a file dialog) over the app's window.
    static bool isDialogWindow(const QWidget* w) {
        // The parent test matters beyond the classification: dialogOpened and dialogClosed both
        // dereference parentWidget() without testing it again.
        return w->isWindow() && w->windowType() == Qt::Dialog && w->parentWidget() &&
               !qobject_cast<const QMenu*>(w);
    }

    void dialogOpened(QWidget* dialog) {
        QWidget* owner = dialog->parentWidget()->window();
        // This asks the owner window for its own remembered focus child, not the application for
        // the current one, which may already have moved to the dialog.
        QWidget* focus = owner->focusWidget();
        dialog->setProperty(kDialogReturnFocus, QVariant::fromValue<QObject*>(focus));
    }

    // With no window manager nothing makes the app's window active again when the dialog goes: it
    // is made active, and the focus goes back to where it was.
    void dialogClosed(QWidget* dialog) {
        // The pointers are guarded because the owner or the control may be deleted before the
        // queued call runs.
        QPointer<QWidget> owner = dialog->parentWidget()->window();
        QPointer<QWidget> back =
            qobject_cast<QWidget*>(dialog->property(kDialogReturnFocus).value<QObject*>());
        QMetaObject::invokeMethod(
            qApp,
            [owner, back] {
                if (!owner || !owner->isVisible())
                    return;
                QWidget* active = QApplication::activeWindow();
                // Another visible window that is active by now, such as a second dialog, keeps its
                // activation.
                if (active && active != owner && active->isVisible())
                    return;
                owner->activateWindow();
                QApplication::setActiveWindow(owner);
                // Activating the owner may already have restored a focus inside it, and that one
                // is kept; the remembered control is used only when the focus is still elsewhere
                // or nowhere.
                QWidget* focus = QApplication::focusWidget();
                if (back && back->window() == owner && back->isVisible() && back->isEnabled() &&
                    (!focus || focus->window() != owner))
                    back->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }

    bool redirecting_ = false;

    void moveFocus(QWidget* window, QWidget* focus, bool backwards) {
        // With an alert or sheet up, the stops come from inside it alone, so Tab cycles there.
        QWidget* scope = Accessibility::topModal(window);
        if (!scope)
            scope = window;
        const QList<QWidget*> stops = Keyboard::tabStops(scope);
        if (stops.isEmpty())
            return;
        int index = -1;
        if (focus) {
            // A focused group member may not be the one that stands for its group in the list. The
            // group's stop then gives the position, so Tab leaves the group instead of starting
            // over at the first control.
            index = int(stops.indexOf(focus));
            if (index < 0)
                if (QWidget* container = rovingContainer(focus))
                    for (int i = 0; i < stops.size(); ++i)
                        if (rovingContainer(stops[i]) == container)
                            index = i;
        }
        // Adding the size keeps the remainder from going negative: with 4 stops, back from 0 gives
        // (0 - 1 + 4) % 4 = 3, and forward from 3 gives 8 % 4 = 0. A focus that is not found
        // enters at the first stop, or at the last when going backwards.
        int next;
        if (index < 0)
            next = backwards ? int(stops.size()) - 1 : 0;
        else
            next = (index + (backwards ? -1 : 1) + int(stops.size())) % int(stops.size());
        stops[next]->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    }
};

} // namespace

namespace Keyboard {

void install() {
    static bool installed = false;
    // A call made before the application exists leaves the flag unset, so a later call can still
    // install the filter.
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new KeyboardFilter(qApp));
}

bool isKeyboardInUse() {
    return keyboardInUse();
}

// Works in stages: collect the reachable controls, drop those that hold others, reduce each group
// to one stop, sort into reading order, then apply the setTabFollows rules.
QList<QWidget*> tabStops(QWidget* scope) {
    if (!scope || !scope->isVisible())
        return {};
    const QRect windowRect = scope->window()->rect();
    struct Stop {
        QWidget* widget;
        QRect rect;
    };
    QList<Stop> candidates;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        // A widget with a focus proxy would hand the focus on to another one, which can be a stop
        // in its own right. Widgets that take focus by click alone fail the TabFocus bit.
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() ||
            w->isWindow())
            continue;
        const QRect r(w->mapTo(scope->window(), QPoint(0, 0)), w->size());
        // An empty visible region means the control is wholly clipped by its parents, as when it
        // is scrolled out of a list.
        if (!r.intersects(windowRect) || w->visibleRegion().isEmpty())
            continue;
        candidates.append({w, r});
    }
    // A panel or list whose own controls take the Tab is no stop itself.
    QList<Stop> stops;
    QHash<QWidget*, QList<QWidget*>> groups;
    for (const Stop& c : candidates) {
        const bool holdsOthers = std::any_of(candidates.cbegin(), candidates.cend(), [&](const Stop& o) {
            return o.widget != c.widget && c.widget->isAncestorOf(o.widget);
        });
        if (holdsOthers)
            continue;
        if (QWidget* container = rovingContainer(c.widget)) {
            // The first member found holds the place for its group; later ones are only recorded,
            // as choices for the loop below.
            groups[container].append(c.widget);
            if (groups[container].size() > 1)
                continue;
        }
        stops.append(c);
    }
    // One stop per list: its current row while that shows, else its first one.
    for (Stop& s : stops) {
        if (QWidget* container = rovingContainer(s.widget)) {
            QWidget* current = rovingCurrent(container);
            // The current member is missing from the group when it is hidden, disabled or scrolled
            // away. The rectangle is replaced along with the widget because the sorting below goes
            // by it.
            if (current && groups[container].contains(current)) {
                s.widget = current;
                s.rect = QRect(current->mapTo(scope->window(), QPoint(0, 0)), current->size());
            } else {
                for (QWidget* member : groups[container]) {
                    const QRect r(member->mapTo(scope->window(), QPoint(0, 0)), member->size());
                    if (r.top() < s.rect.top() || (r.top() == s.rect.top() && r.left() < s.rect.left()))
                        s = {member, r};
                }
            }
        }
    }
    // Reading order: rows from the top, left to right inside a row. A control joins the row of
    // the one before when their middles are less than half the smaller height apart.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop& a, const Stop& b) { return a.rect.center().y() < b.rect.center().y(); });
    QList<QList<Stop>> rows;
    for (const Stop& s : stops) {
        if (!rows.isEmpty()) {
            const Stop& anchor = rows.last().first();
            // The comparison is with the first control of the row, so a staircase of small steps
            // cannot chain into one row. For heights 44 and 20 the tolerance is 10: middles 9
            // apart share a row, 10 apart do not. Very flat controls get at least 4.
            const int tolerance = qMax(4, qMin(anchor.rect.height(), s.rect.height()) / 2);
            if (s.rect.center().y() - anchor.rect.center().y() < tolerance) {
                rows.last().append(s);
                continue;
            }
        }
        rows.append({s});
    }
    QList<QWidget*> out;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const Stop& a, const Stop& b) { return a.rect.left() < b.rect.left(); });
        for (const Stop& s : row)
            out.append(s.widget);
    }
    // Stops that follow another are moved behind it; a chain settles in as many rounds as it is long.
    for (qsizetype round = 0; round < out.size(); ++round) {
        bool moved = false;
        // The loop walks a copy because the list is reordered inside it. The bound on the rounds
        // also ends the work when two stops are set to follow each other.
        for (QWidget* w : QList<QWidget*>(out)) {
            QWidget* predecessor = w->property(kTabFollows).value<QPointer<QWidget>>();
            const qsizetype at = out.indexOf(w);
            const qsizetype after = predecessor ? out.indexOf(predecessor) : -1;
            // A predecessor that is gone or is no stop at present leaves the widget at its reading
            // position.
            if (after < 0 || at == after + 1)
                continue;
            out.removeAt(at);
            // The predecessor is looked up again since the removal may have shifted it: with w at
            // 0 and the predecessor at 2, it is now at 1 and w goes in at 2.
            out.insert(out.indexOf(predecessor) + 1, w);
            moved = true;
        }
        if (!moved)
            break;
    }
    return out;
}

// The guarded pointer turns null when the predecessor is deleted, which ends the rule; passing
// null does the same.
void setTabFollows(QWidget* widget, QWidget* predecessor) {
    if (widget)
        widget->setProperty(kTabFollows, QVariant::fromValue(QPointer<QWidget>(predecessor)));
}

QWidget* firstControl(QWidget* scope) {
    const QList<QWidget*> stops = tabStops(scope);
    return stops.isEmpty() ? nullptr : stops.first();
}

// Passing a null container takes the member out of its group.
void setRovingGroup(QWidget* member, QWidget* container) {
    if (member)
        member->setProperty(kRovingContainer, QVariant::fromValue<QObject*>(container));
}

void setHoldsPressKeys(QWidget* widget) {
    if (widget)
        widget->setProperty(kHoldsPressKeys, true);
}

void setCurrentInGroup(QWidget* container, QWidget* member) {
    if (container)
        container->setProperty(kRovingCurrent, QVariant::fromValue<QObject*>(member));
}

QWidget* currentInGroup(const QWidget* container) {
    return container ? rovingCurrent(container) : nullptr;
}

} // namespace Keyboard

// ---------------------------------------------------------------------------------------------

FocusRing::FocusRing(QWidget* window) : QWidget(window) {
    // ringOf finds the ring by this name.
    setObjectName(QStringLiteral("focusRing"));
    // The ring lies over the control, so clicks have to pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    Accessibility::hide(this);
    hide();
}

FocusRing* FocusRing::ringOf(const QWidget* window) {
    return window ? window->findChild<FocusRing*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void FocusRing::follow(QWidget* target) {
    // The old chain must be released first, or moves of the former control's parents would go on
    // triggering place.
    for (const QPointer<QWidget>& w : std::as_const(watched_))
        if (w)
            w->removeEventFilter(this);
    watched_.clear();
    if (target_)
        disconnect(target_, nullptr, this, nullptr);
    // The window itself gets no ring.
    target_ = target && target != parentWidget() ? target : nullptr;
    if (target_) {
        connect(target_, &QObject::destroyed, this, [this] {
            target_ = nullptr;
            watched_.clear();
            hide();
        });
        // A control inside a scrolled list moves on screen without a Move event of its own, so its
        // parents up to the window are watched as well.
        for (QWidget* w = target_; w && w != parentWidget(); w = w->parentWidget()) {
            w->installEventFilter(this);
            watched_.append(w);
        }
    }
    place();
}

void FocusRing::place() {
    if (!target_ || !target_->isVisible()) {
        hide();
        return;
    }
    QWidget* window = parentWidget();
    // The ring stands 3 points outside the control: 100 x 40 at (10, 10) becomes 106 x 46 at (7,
    // 7), before being cut to the window.
    const QRect r = QRect(target_->mapTo(window, QPoint(0, 0)), target_->size()).adjusted(-3, -3, 3, 3);
    setGeometry(r.intersected(window->rect()));
    show();
    raise();
    update();
}

bool FocusRing::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        // Queued, so the ring is measured after the current change has been handled and not in the
        // middle of it.
        QMetaObject::invokeMethod(this, &FocusRing::place, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!target_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The ring's own rectangle: around the control, or inside the window's edge where the
    // control reaches it (a full-width row), so that all of it shows.
    const QRectF outer = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // Small controls get rounder ends instead of overlapping corners: an outline 10 high has
    // radius 5, one 43 high has 8.
    const qreal radius = qMin<qreal>(8, qMin(outer.width(), outer.height()) / 2);
    // A blue ring with a white one inside: one of the two shows on any background.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(10, 132, 255), 3));
    p.drawRoundedRect(outer, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
    // The inset is half the blue pen plus half the white one, 1.5 + 0.75 = 2.25, so the two
    // strokes meet without gap or overlap.
    p.drawRoundedRect(outer.adjusted(2.25, 2.25, -2.25, -2.25), qMax<qreal>(0, radius - 2),
                      qMax<qreal>(0, radius - 2));
}
