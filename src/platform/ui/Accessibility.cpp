#include "platform/ui/Accessibility.h"

#include "platform/ui/Keyboard.h"
#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Rides on the widget as a child, so it goes with it.
class ControlHolder : public QObject {
  public:
    ControlHolder(QWidget* widget, Accessibility::Control control)
        : QObject(widget), control(std::move(control)) {
        setObjectName(QStringLiteral("fdAccessibleControl"));
    }
    Accessibility::Control control;
    QString announcement;
};

ControlHolder* holder(const QWidget* widget) {
    return widget ? widget->findChild<ControlHolder*>(QStringLiteral("fdAccessibleControl"),
                                                      Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QAccessible::Role qtRole(Accessibility::Role role) {
    using R = Accessibility::Role;
    switch (role) {
    case R::Button:
    case R::ToggleButton:
        return QAccessible::Button;
    case R::CheckBox:
        return QAccessible::CheckBox;
    case R::Slider:
        return QAccessible::Slider;
    case R::ListItem:
        return QAccessible::ListItem;
    case R::PageTab:
        return QAccessible::PageTab;
    case R::TabList:
        return QAccessible::PageTabList;
    case R::Status:
        return QAccessible::StatusBar;
    case R::Alert:
        return QAccessible::AlertMessage;
    case R::Hidden:
        return QAccessible::NoRole;
    }
    return QAccessible::Client;
}

// The texts a self-drawn row or card shows through its labels, for a control given no name.
QString labelTexts(const QWidget* widget) {
    QStringList parts;
    for (const QLabel* label : widget->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(widget))
            continue;
        // A label's own name says what its styled text shows (a struck-through value is "off").
        QString text = label->accessibleName();
        if (text.isEmpty())
            text = Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText
                       ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                       : label->text();
        if (!text.trimmed().isEmpty())
            parts.append(text.simplified());
    }
    return parts.join(QStringLiteral(", "));
}

// A control's own text labels are its name: a screen reader that read them again as children
// would say each text twice.
bool isOwnLabel(const QObject* child, const QString& name) {
    const auto* label = qobject_cast<const QLabel*>(child);
    if (!label)
        return false;
    const QString text = label->text().simplified();
    return text.isEmpty() || name.contains(text, Qt::CaseInsensitive);
}

// Qt answers a child asked for past the end of the children by reading past its list (a crash).
// A screen reader asks by the index it learnt a moment before, and the children may have changed
// since (a list's scroll bar goes when its screen is covered, a container loses controls): such an
// index is answered with nothing.
template <class Base> class WithCheckedChildren : public Base {
  public:
    using Base::Base;
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < Base::childCount() ? Base::child(index) : nullptr;
    }
};

// A plain widget (a screen, a card, a bar): as Qt reads it, children checked.
using ContainerAccessible = WithCheckedChildren<QAccessibleWidget>;

// A scroll area (a list, a grid, a scrolled page): its viewport, then the containers of its scroll
// bars and its corner while they show, as Qt reads it, children checked.
class ScrollAreaAccessible : public QAccessibleWidget {
  public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override {
        const QWidgetList list = shown();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index))
                                                 : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* w = child ? qobject_cast<QWidget*>(child->object()) : nullptr;
        return w ? int(shown().indexOf(w)) : -1;
    }

  private:
    QWidgetList shown() const {
        QWidgetList out;
        auto* area = static_cast<QAbstractScrollArea*>(widget());
        if (QWidget* viewport = area->viewport())
            out.append(viewport);
        for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
            if (bar && bar->isVisible() && bar->parentWidget() && bar->parentWidget() != area)
                out.append(bar->parentWidget());
        if (QWidget* corner = area->cornerWidget(); corner && corner->isVisible())
            out.append(corner);
        return out;
    }
};

// A control's interface whose children leave out its own labels.
template <class Base> class WithoutOwnLabels : public Base {
  public:
    using Base::Base;
    int childCount() const override { return int(ownChildren().size()); }
    QAccessibleInterface* child(int index) const override { return ownChildren().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(ownChildren().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

  private:
    QList<QAccessibleInterface*> ownChildren() const {
        QList<QAccessibleInterface*> out;
        const QString name = this->text(QAccessible::Name);
        for (int i = 0, n = Base::childCount(); i < n; ++i) {
            QAccessibleInterface* c = Base::child(i);
            // A child of the control's own name is the control's: it speaks and acts for it.
            if (c && !isOwnLabel(c->object(), name) && c->text(QAccessible::Name) != name)
                out.append(c);
        }
        // A menu open on the control (a row's context menu) is a window of its own, which Qt
        // leaves out of every list of children: it is read here, where it was opened.
        for (QMenu* menu : this->widget()->template findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            if (menu->isVisible())
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu))
                    out.append(iface);
        return out;
    }
};

class ListHolder : public QObject {
  public:
    ListHolder(QWidget* widget, Accessibility::List list) : QObject(widget), list(std::move(list)) {
        setObjectName(QStringLiteral("fdAccessibleList"));
    }
    Accessibility::List list;
    // The items standing for rows off screen, by row (owned by Qt's registry once registered).
    QHash<int, QAccessible::Id> offscreen;
};

ListHolder* listHolder(const QWidget* widget) {
    return widget ? widget->findChild<ListHolder*>(QStringLiteral("fdAccessibleList"),
                                                   Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// A control under an open sheet or alert is out of reach, for a screen reader as for the keyboard
// and the mouse.
bool underModal(QWidget* widget) {
    QWidget* top = Accessibility::topModal(widget->window());
    return top && top != widget && !top->isAncestorOf(widget);
}

// Hidden, under a hidden parent or laid out off the window (a bar slid away): not showing.
void markOutOfSight(const QWidget* widget, QAccessible::State& state) {
    if (!Accessibility::isOnWindow(widget)) {
        state.invisible = true;
        state.offscreen = true;
    }
}

// A control out of sight or under an open sheet is neither read as showing nor pressed.
bool outOfReach(QWidget* widget) {
    return !Accessibility::isOnWindow(widget) || underModal(widget);
}

class ControlAccessible : public WithoutOwnLabels<QAccessibleWidget>, public QAccessibleValueInterface {
  public:
    explicit ControlAccessible(QWidget* widget)
        : WithoutOwnLabels<QAccessibleWidget>(widget, qtRole(holder(widget)->control.role)) {}

    const Accessibility::Control* info() const {
        const ControlHolder* h = holder(widget());
        return h ? &h->control : nullptr;
    }

    QAccessible::Role role() const override {
        const auto* c = info();
        return c ? qtRole(c->role) : QAccessibleWidget::role();
    }

    QString text(QAccessible::Text t) const override {
        const auto* c = info();
        if (t == QAccessible::Name && c) {
            if (c->role == Accessibility::Role::Status || c->role == Accessibility::Role::Alert) {
                const QString said = holder(widget())->announcement;
                if (!said.isEmpty())
                    return said;
            }
            QString name = c->name ? c->name() : widget()->accessibleName();
            if (name.isEmpty())
                name = labelTexts(widget());
            return name;
        }
        if (t == QAccessible::Value && c && c->valueText)
            return c->valueText();
        // The bus carries a slider's value only as a number: its text goes out as the description.
        if (t == QAccessible::Description && c && c->valueText && widget()->accessibleDescription().isEmpty())
            return c->valueText();
        if (t == QAccessible::Value && c && c->value)
            return QString::number(c->value());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* c = info();
        if (!c)
            return s;
        if (c->role == Accessibility::Role::Hidden) {
            s.invisible = true;
            s.focusable = false;
            return s;
        }
        // Status lines and alerts are heard as they are said, wherever their source lies.
        // What lies under an open sheet or alert is neither showing nor usable.
        if (c->role != Accessibility::Role::Status && c->role != Accessibility::Role::Alert) {
            markOutOfSight(widget(), s);
            if (underModal(widget())) {
                s.disabled = true;
                s.offscreen = true;
            }
        }
        if (c->checked) {
            const bool on = c->checked();
            if (c->role == Accessibility::Role::ListItem || c->role == Accessibility::Role::PageTab) {
                s.selectable = true;
                s.selected = on;
            } else {
                s.checkable = true;
                s.checked = on;
            }
        }
        if (const std::optional<bool> mark = c->checkMark ? c->checkMark() : std::nullopt) {
            s.checkable = true;
            s.checked = *mark;
        }
        return s;
    }

    QStringList actionNames() const override {
        const auto* c = info();
        if (!c || !widget()->isEnabled() || outOfReach(widget()))
            return {};
        QStringList names;
        // Named for what it does: Toggle only where the press turns the control on or off (a
        // button with a state of its own, a chip's lock, is still pressed).
        if (c->press)
            names << (c->checked && (c->role == Accessibility::Role::ToggleButton ||
                                     c->role == Accessibility::Role::CheckBox)
                          ? toggleAction()
                          : pressAction());
        if (c->setValue)
            names << increaseAction() << decreaseAction();
        for (const Accessibility::Control::Action& action : c->actions)
            names << action.name;
        if (widget()->focusPolicy() != Qt::NoFocus)
            names << setFocusAction();
        return names;
    }

    QString localizedActionDescription(const QString& name) const override {
        return QAccessibleActionInterface::localizedActionDescription(name);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void doAction(const QString& name) override {
        const auto* c = info();
        if (!c || !widget()->isEnabled() || outOfReach(widget()))
            return;
        QPointer<QWidget> target = widget();
        if ((name == pressAction() || name == toggleAction()) && c->press) {
            // Later, so the bus's call returns before screens change under it.
            QMetaObject::invokeMethod(
                target,
                [target] {
                    if (target)
                        Accessibility::press(target);
                },
                Qt::QueuedConnection);
        } else if ((name == increaseAction() || name == decreaseAction()) && c->setValue && c->value) {
            const double sign = name == increaseAction() ? 1.0 : -1.0;
            setCurrentValue(c->value() + sign * stepSize());
        } else if (name == setFocusAction()) {
            widget()->setFocus(Qt::OtherFocusReason);
        } else {
            for (const Accessibility::Control::Action& action : c->actions) {
                if (action.name != name || !action.run)
                    continue;
                // Later, as a press, and with a copy: the action may replace the control.
                QMetaObject::invokeMethod(
                    target,
                    [target, run = action.run] {
                        run();
                        if (target)
                            Accessibility::stateChanged(target);
                    },
                    Qt::QueuedConnection);
                break;
            }
        }
    }

    // QAccessibleValueInterface, for sliders only (see interface_cast).
    QVariant currentValue() const override {
        const auto* c = info();
        return c && c->value ? QVariant(c->value()) : QVariant();
    }
    void setCurrentValue(const QVariant& value) override {
        const auto* c = info();
        if (!c || !c->setValue || outOfReach(widget()))
            return;
        c->setValue(std::clamp(value.toDouble(), lowest(), qMax(lowest(), highest())));
        Accessibility::stateChanged(widget());
    }
    double lowest() const { return info() && info()->minimum ? info()->minimum() : 0.0; }
    double highest() const { return info() && info()->maximum ? info()->maximum() : 1.0; }
    double stepSize() const {
        return info() && info()->step ? info()->step() : (highest() - lowest()) / 100.0;
    }
    QVariant maximumValue() const override { return highest(); }
    QVariant minimumValue() const override { return lowest(); }
    QVariant minimumStepSize() const override { return stepSize(); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        const auto* c = info();
        if (t == QAccessible::ValueInterface && c && c->value)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
};

// Plain Qt buttons (no control made for them) read as Qt reads them, and like controls they are out
// of reach under an open sheet or alert: otherwise a screen reader could press the camera's Back
// through the timer's sheet and leave the sheet over another screen.
class PlainButtonAccessible : public WithoutOwnLabels<QAccessibleWidget> {
  public:
    explicit PlainButtonAccessible(QAbstractButton* button)
        : WithoutOwnLabels<QAccessibleWidget>(button, roleOf(button)) {}

    static QAccessible::Role roleOf(const QAbstractButton* button) {
        if (qobject_cast<const QCheckBox*>(button))
            return QAccessible::CheckBox;
        if (qobject_cast<const QRadioButton*>(button))
            return QAccessible::RadioButton;
        return QAccessible::Button;
    }
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        QString name = widget()->accessibleName();
        if (name.isEmpty())
            name = QString(button()->text())
                       .replace(QRegularExpression(QStringLiteral("&(?!&)")), QString())
                       .replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (name.isEmpty())
            name = widget()->toolTip();
        return name;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        if (button()->isDown())
            s.pressed = true;
        markOutOfSight(widget(), s);
        if (underModal(widget())) {
            s.disabled = true;
            s.offscreen = true;
        }
        return s;
    }

    QStringList actionNames() const override {
        if (!widget()->isEnabled() || outOfReach(widget()))
            return {};
        QStringList names{button()->isCheckable() ? toggleAction() : pressAction()};
        if (widget()->focusPolicy() != Qt::NoFocus)
            names << setFocusAction();
        return names;
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled() || outOfReach(widget()))
            return;
        if (name == pressAction() || name == toggleAction()) {
            // Later, so the bus's call returns before screens change under it.
            QPointer<QAbstractButton> target = button();
            QMetaObject::invokeMethod(
                target,
                [target] {
                    if (target)
                        target->click();
                },
                Qt::QueuedConnection);
        } else if (name == setFocusAction()) {
            widget()->setFocus(Qt::OtherFocusReason);
        }
    }
};

// A row of a list scrolled out of view: no widget stands for it, so the list answers for it. Its
// name comes from the list; focusing or pressing it scrolls it on screen first.
class OffscreenRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    OffscreenRowAccessible(QWidget* list, int row) : list_(list), row_(row) {}

    const Accessibility::List* info() const {
        const ListHolder* h = listHolder(list_);
        return h ? &h->list : nullptr;
    }
    bool isValid() const override { return info() && row_ < info()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? info()->rowName(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        s.offscreen = true;
        s.focusable = true;
        s.selectable = true;
        // A choice on or off reads as on screen, checkable and checked while on.
        if (isValid() && info()->rowCheckMark) {
            if (const std::optional<bool> mark = info()->rowCheckMark(row_)) {
                s.checkable = true;
                s.checked = *mark;
            }
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!list_ || !list_->isEnabled() || outOfReach(list_))
            return {};
        return {pressAction(), setFocusAction()};
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (!isValid() || !actionNames().contains(name))
            return;
        QPointer<QWidget> target = list_;
        const int row = row_;
        // Later, so the bus's call returns before the list changes under it.
        QMetaObject::invokeMethod(
            target,
            [target, row, name] {
                const ListHolder* h = listHolder(target);
                if (!h || row >= h->list.rowCount())
                    return;
                const Accessibility::List list = h->list;
                list.showRow(row);
                QWidget* shown = list.rowWidget(row);
                if (!shown)
                    return;
                shown->setFocus(Qt::OtherFocusReason);
                if (name == pressAction())
                    Accessibility::press(shown);
            },
            Qt::QueuedConnection);
    }

  private:
    QPointer<QWidget> list_;
    int row_;
};

// A list whose rows come and go with scrolling: every row is its child, the ones on screen as
// their own controls, the others as items standing for them; then what else the list holds
// (section titles, headers).
class ListAccessible : public QAccessibleWidget {
  public:
    explicit ListAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::List) {}

    // A list is called as its own widget or its scroll area is, else by the screen it fills.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        for (const QWidget* w = widget()->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
            if (!w->accessibleName().isEmpty())
                return w->accessibleName();
            if (const auto* screen = qobject_cast<const ViewController*>(w)) {
                QString title = screen->title();
                if (title.isEmpty() && screen->parentViewController())
                    title = screen->parentViewController()->title();
                if (!title.isEmpty())
                    return title;
            }
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return rows() + int(others().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0)
            return nullptr;
        if (index < rows())
            return row(index);
        return others().value(index - rows());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        if (auto* offscreen = dynamic_cast<const OffscreenRowAccessible*>(child)) {
            for (int i = 0, n = rows(); i < n; ++i)
                if (row(i) == offscreen)
                    return i;
            return -1;
        }
        for (int i = 0, n = rows(); i < n; ++i) {
            if (QWidget* shown = holderList()->list.rowWidget(i); shown && shown == child->object())
                return i;
        }
        const int other = int(others().indexOf(const_cast<QAccessibleInterface*>(child)));
        return other < 0 ? -1 : rows() + other;
    }

  private:
    ListHolder* holderList() const { return listHolder(widget()); }
    int rows() const { return holderList() ? holderList()->list.rowCount() : 0; }

    QAccessibleInterface* row(int index) const {
        ListHolder* h = holderList();
        if (QWidget* shown = h->list.rowWidget(index))
            return QAccessible::queryAccessibleInterface(shown);
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(h->offscreen.value(index)))
            return known;
        auto* made = new OffscreenRowAccessible(widget(), index);
        h->offscreen.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // The list's other children: shown widgets that are no row of it.
    QList<QAccessibleInterface*> others() const {
        QList<QAccessibleInterface*> out;
        for (QWidget* w : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const Accessibility::Control* c = Accessibility::control(w);
            if (!w->isVisible() || (c && c->role == Accessibility::Role::ListItem))
                continue;
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w))
                out.append(iface);
        }
        return out;
    }
};

// The control a widget lies in (a made control or a button), or nullptr.
QWidget* enclosingControl(const QWidget* widget) {
    for (QWidget* w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (holder(w) || qobject_cast<QAbstractButton*>(w))
            return w;
    }
    return nullptr;
}

// A text label inside a control (a row's title inside its row): read as the control's name, so not
// read again on its own.
class LabelInControlAccessible : public WithCheckedChildren<QAccessibleWidget> {
  public:
    explicit LabelInControlAccessible(QLabel* label)
        : WithCheckedChildren<QAccessibleWidget>(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        QWidget* control = enclosingControl(widget());
        QAccessibleInterface* outer = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
        if (outer && isOwnLabel(widget(), outer->text(QAccessible::Name)))
            s.invisible = true;
        return s;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && holder(widget))
        return new ControlAccessible(widget);
    if (widget && listHolder(widget))
        return new ListAccessible(widget);
    if (auto* label = qobject_cast<QLabel*>(object); label && enclosingControl(label))
        return new LabelInControlAccessible(label);
    // Where Qt would read a plain widget or a scroll area: the same, children checked.
    if (widget && className == QLatin1String("QWidget"))
        return new ContainerAccessible(widget);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(object);
        area &&
        (className == QLatin1String("QAbstractScrollArea") || className == QLatin1String("QScrollArea")))
        return new ScrollAreaAccessible(area);
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button)
        return nullptr;
    // Buttons with a menu keep Qt's own interface (its menu action).
    if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->menu())
        return nullptr;
    if (auto* push = qobject_cast<QPushButton*>(button); push && push->menu())
        return nullptr;
    return new PlainButtonAccessible(button);
}

void installFactory() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&factory);
}

// An interface made before the widget became a control is dropped, so the next question about
// the widget gets the control's.
void forgetCachedInterface(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !dynamic_cast<ControlAccessible*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

struct ModalLayer {
    QPointer<QWidget> layer;
    std::function<void()> cancel;
    Accessibility::FocusPlace previousFocus;
    // What had the focus inside it last: the keyboard goes back there when it strays outside.
    QPointer<QWidget> lastInside;
};

QList<ModalLayer>& modals() {
    static QList<ModalLayer> list;
    return list;
}

void pruneModals() {
    auto& list = modals();
    list.erase(std::remove_if(list.begin(), list.end(), [](const ModalLayer& m) { return !m.layer; }),
               list.end());
}

} // namespace

namespace Accessibility {

void makeControl(QWidget* widget, Control control) {
    if (!widget)
        return;
    installFactory();
    Keyboard::install();
    if (ControlHolder* old = holder(widget)) {
        old->control = std::move(control);
    } else {
        new ControlHolder(widget, std::move(control));
        forgetCachedInterface(widget);
        // Its labels made before it became a control are asked again, now as its own.
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
            if (iface && !dynamic_cast<LabelInControlAccessible*>(iface))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
        }
    }
    const Role role = holder(widget)->control.role;
    const bool takesFocus = role != Role::Hidden && role != Role::Status && role != Role::Alert;
    if (takesFocus && !(widget->focusPolicy() & Qt::TabFocus))
        widget->setFocusPolicy(Qt::StrongFocus);
    if (role == Role::Hidden)
        widget->setFocusPolicy(Qt::NoFocus);
    stateChanged(widget);
}

void makeList(QWidget* widget, List list) {
    if (!widget)
        return;
    installFactory();
    if (ListHolder* old = listHolder(widget)) {
        old->list = std::move(list);
        return;
    }
    new ListHolder(widget, std::move(list));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !dynamic_cast<ListAccessible*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void makeButton(QWidget* widget, const QString& name, std::function<void()> press) {
    if (widget)
        widget->setAccessibleName(name);
    Control c;
    c.role = Role::Button;
    c.press = std::move(press);
    makeControl(widget, std::move(c));
}

void hide(QWidget* widget) {
    Control c;
    c.role = Role::Hidden;
    makeControl(widget, std::move(c));
}

bool isOnWindow(const QWidget* widget) {
    if (!widget || !widget->isVisible())
        return false;
    // The part of the widget its parents do not clip away, up to the window.
    QRect shown = widget->rect();
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        shown = shown.translated(w->pos()) & w->parentWidget()->rect();
        if (shown.isEmpty())
            return false;
    }
    return !shown.isEmpty();
}

QString nameOf(const QWidget* widget) {
    if (!widget)
        return {};
    const ControlHolder* h = holder(widget);
    QString name = h && h->control.name ? h->control.name() : widget->accessibleName();
    if (name.isEmpty())
        name = labelTexts(widget);
    return name;
}

const Control* control(const QWidget* widget) {
    const ControlHolder* h = holder(widget);
    return h ? &h->control : nullptr;
}

bool press(QWidget* widget) {
    const ControlHolder* h = holder(widget);
    if (!h || !h->control.press || !widget->isEnabled() || !widget->isVisible())
        return false;
    // A copy: the press may replace or delete the control.
    const auto run = h->control.press;
    run();
    if (QPointer<QWidget> still = widget)
        stateChanged(still);
    return true;
}

void stateChanged(QWidget* widget) {
    if (!widget || !QAccessible::isActive())
        return;
    QAccessibleEvent name(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    const ControlHolder* h = holder(widget);
    if (h && h->control.checked) {
        QAccessible::State changed;
        changed.checked = true;
        changed.selected = true;
        QAccessibleStateChangeEvent state(widget, changed);
        QAccessible::updateAccessibility(&state);
    }
    if (h && h->control.value) {
        QAccessibleValueChangeEvent value(widget, h->control.value());
        QAccessible::updateAccessibility(&value);
    }
    if (h && h->control.valueText) {
        QAccessibleEvent description(widget, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&description);
    }
}

void announce(QWidget* source, const QString& text, Urgency urgency) {
    if (!source)
        return;
    const Role role = urgency == Urgency::Assertive ? Role::Alert : Role::Status;
    ControlHolder* h = holder(source);
    if (!h || h->control.role != role) {
        Control c;
        c.role = role;
        makeControl(source, std::move(c));
        h = holder(source);
    }
    h->announcement = text;
    if (!QAccessible::isActive() || text.isEmpty())
        return;
    QAccessibleEvent name(source, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent shown(source, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    if (urgency == Urgency::Assertive) {
        QAccessibleEvent alert(source, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

QString lastAnnouncement(const QWidget* source) {
    const ControlHolder* h = holder(source);
    return h ? h->announcement : QString();
}

void beginModal(QWidget* layer, std::function<void()> cancel, QWidget* first, QWidget* openedFrom) {
    if (!layer)
        return;
    Keyboard::install();
    pruneModals();
    endModal(layer);
    ModalLayer m;
    m.layer = layer;
    m.cancel = std::move(cancel);
    QWidget* focus = openedFrom ? openedFrom : QApplication::focusWidget();
    // Begun from a dialog window of its own (a choice in a file dialog), the layer comes back to
    // where its window's focus was: the dialog's controls go with the dialog.
    if (QWidget* window = layer->window(); window != layer && (!focus || focus->window() != window))
        focus = window->focusWidget();
    if (focus && !layer->isAncestorOf(focus))
        m.previousFocus = focusPlace(focus);
    modals().append(m);
    QWidget* target = first ? first : Keyboard::firstControl(layer);
    if (target)
        target->setFocus(Qt::TabFocusReason);
    else
        layer->setFocus(Qt::OtherFocusReason);
}

void endModal(QWidget* layer) {
    auto& list = modals();
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        if (list[i].layer != layer)
            continue;
        const FocusPlace back = list[i].previousFocus;
        const bool wasTop = i == int(list.size()) - 1;
        list.removeAt(i);
        if (!wasTop)
            return;
        QWidget* focus = QApplication::focusWidget();
        const bool focusLost = !focus || layer->isAncestorOf(focus) || focus == layer;
        if (!focusLost)
            return;
        // The layer is still up while this runs: the focus must not be kept inside it.
        if (restoreFocus(back)) {
            return;
        } else if (QWidget* window = layer->window()) {
            QWidget* scope = topModal(window);
            if (QWidget* next = Keyboard::firstControl(scope ? scope : window))
                next->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
}

FocusPlace focusPlace(QWidget* focus) {
    FocusPlace place;
    place.widget = focus;
    QWidget* parent = focus ? focus->parentWidget() : nullptr;
    if (const ListHolder* h = listHolder(parent)) {
        for (int row = 0, n = h->list.rowCount(); row < n; ++row) {
            if (h->list.rowWidget(row) != focus)
                continue;
            place.list = parent;
            place.row = row;
            place.rowKey = h->list.rowKey ? h->list.rowKey(row) : QString();
            break;
        }
    }
    return place;
}

namespace {

bool canTakeFocus(const QWidget* w) {
    return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

// The row a list now shows for place: the one of the same key, else the one at its position.
int rowNow(const List& list, const FocusPlace& place) {
    const int n = list.rowCount();
    if (n <= 0)
        return -1;
    if (!place.rowKey.isEmpty() && list.rowKey)
        for (int row = 0; row < n; ++row)
            if (list.rowKey(row) == place.rowKey)
                return row;
    return qBound(0, place.row, n - 1);
}

} // namespace

bool restoreFocus(const FocusPlace& place) {
    if (place.list && place.list->isVisible()) {
        if (const ListHolder* h = listHolder(place.list)) {
            // A copy: showing the row may make the list anew.
            const List list = h->list;
            const int row = rowNow(list, place);
            if (row >= 0) {
                if (list.showRow)
                    list.showRow(row);
                if (QWidget* shown = list.rowWidget(row); canTakeFocus(shown)) {
                    shown->setFocus(Qt::OtherFocusReason);
                    return true;
                }
            }
        }
    }
    if (!canTakeFocus(place.widget))
        return false;
    place.widget->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget* focusInsideTopModal(QWidget* focus) {
    if (!focus || focus->isWindow())
        return nullptr;
    QWidget* top = topModal(focus->window());
    if (!top)
        return nullptr;
    ModalLayer* layer = nullptr;
    for (ModalLayer& m : modals())
        if (m.layer == top)
            layer = &m;
    if (focus == top || top->isAncestorOf(focus)) {
        if (layer && focus != top)
            layer->lastInside = focus;
        return nullptr;
    }
    if (layer && canTakeFocus(layer->lastInside) && top->isAncestorOf(layer->lastInside))
        return layer->lastInside;
    if (QWidget* first = Keyboard::firstControl(top))
        return first;
    return top;
}

QWidget* topModal(const QWidget* window) {
    pruneModals();
    const auto& list = modals();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        QWidget* layer = it->layer;
        if (layer && layer->isVisible() && (!window || layer->window() == window))
            return layer;
    }
    return nullptr;
}

bool cancelTopModal(const QWidget* window) {
    QWidget* layer = topModal(window);
    if (!layer)
        return false;
    for (const auto& m : modals()) {
        if (m.layer == layer) {
            const auto cancel = m.cancel;
            if (cancel)
                cancel();
            return true;
        }
    }
    return false;
}

} // namespace Accessibility
