#include "platform/ui/NavigationController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/PointerList.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>

#include <optional>
#include <utility>

namespace {
// A longer previous title would crowd the bar; the back button then just says "Back".
constexpr int kMaxBackTitleWidth = 110;

QList<BarButtonItem*> barItems(ViewController* screen) {
    QList<BarButtonItem*> items = screen->toolbarItems();
    items += screen->navigationItem()->leftBarButtonItems();
    items += screen->navigationItem()->rightBarButtonItems();
    return items;
}

QString barItemKey(const BarButtonItem* item) {
    return item->objectName().isEmpty() ? item->accessibleName() : item->objectName();
}

// The item of screen's bars whose button holds focus, if one does.
BarItemPlace barItemHolding(ViewController* screen, const QWidget* focus) {
    for (BarButtonItem* item : barItems(screen)) {
        const QWidget* shown = item->shownWidget();
        if (focus && shown && (shown == focus || shown->isAncestorOf(focus)))
            return {item, barItemKey(item)};
    }
    return {};
}

// The button screen's bars show now for covered: the same item, else one of the same name.
QWidget* barButtonNow(ViewController* screen, const BarItemPlace& covered) {
    if (covered.key.isEmpty())
        return nullptr;
    const QList<BarButtonItem*> items = barItems(screen);
    BarButtonItem* item = items.contains(covered.item.data()) ? covered.item.data() : nullptr;
    for (auto it = items.begin(); !item && it != items.end(); ++it)
        if (barItemKey(*it) == covered.key)
            item = *it;
    QWidget* button = item ? item->shownWidget() : nullptr;
    return button && button->isVisible() && button->isEnabled() ? button : nullptr;
}
} // namespace

void NavigationControllerDelegate::willShowViewController(NavigationController*, ViewController*, bool) {}
void NavigationControllerDelegate::didShowViewController(NavigationController*, ViewController*, bool) {}

NavigationController::NavigationController(ViewController* rootViewController, QWidget* parent)
    : ViewController(parent) {
    setObjectName(QStringLiteral("navigationController"));
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("navigationContent"));
    navigationBar_ = new NavigationBar(this);
    toolbar_ = new Toolbar(this);
    toolbar_->hide();
    connect(navigationBar_, &NavigationBar::backRequested, this, [this] { popViewController(true); });
    connect(navigationBar_, &Bar::appearanceChanged, this, &NavigationController::layoutChildren);
    connect(toolbar_, &Bar::appearanceChanged, this, &NavigationController::layoutChildren);
    resize(390, 844);
    if (rootViewController)
        pushViewController(rootViewController, false);
}

NavigationController::~NavigationController() {
    // Screens that someone else owns go back to their owner; the others go with this controller.
    for (const auto& vc : stack_) {
        if (!vc)
            continue;
        disconnect(vc, nullptr, this, nullptr);
        vc->containerDestroyed();
    }
}

QList<ViewController*> NavigationController::viewControllers() const {
    return livePointers(stack_);
}

ViewController* NavigationController::topViewController() const {
    for (auto it = stack_.crbegin(); it != stack_.crend(); ++it)
        if (*it)
            return it->data();
    return nullptr;
}

ViewController* NavigationController::visibleViewController() const {
    if (ViewController* presented = presentedViewController())
        return presented;
    return topViewController();
}

QList<ViewController*> NavigationController::childViewControllersForAppearance() const {
    if (ViewController* top = topViewController())
        return {top};
    return {};
}

void NavigationController::adoptChild(ViewController* vc) {
    vc->adopt(content_);
    vc->setParentViewController(this);
    connect(vc, &ViewController::titleChanged, this, &NavigationController::updateBars);
    connect(vc, &ViewController::toolbarItemsChanged, this, [this, vc] {
        if (vc == topViewController())
            updateBars();
    });
}

void NavigationController::releaseChild(ViewController* vc) {
    disconnect(vc, nullptr, this, nullptr);
    vc->release();
}

void NavigationController::pushViewController(ViewController* viewController, bool animated) {
    if (!viewController)
        return;
    if (viewControllers().contains(viewController)) {
        fdWarn("ui", QStringLiteral("pushViewController: the screen is already in the stack"));
        return;
    }
    ViewController* from = topViewController();
    adoptChild(viewController);
    stack_.append(viewController);
    viewController->movingToParent_ = true;
    transition(from, viewController, animated, {});
    viewController->movingToParent_ = false;
}

ViewController* NavigationController::popViewController(bool animated) {
    const auto list = viewControllers();
    if (list.size() < 2)
        return nullptr;
    const auto removed = popToViewController(list[list.size() - 2], animated);
    return removed.value(0);
}

QList<ViewController*> NavigationController::popToRootViewController(bool animated) {
    const auto list = viewControllers();
    if (list.isEmpty())
        return {};
    return popToViewController(list.first(), animated);
}

QList<ViewController*> NavigationController::popToViewController(ViewController* viewController,
                                                                 bool animated) {
    const auto list = viewControllers();
    const int index = int(list.indexOf(viewController));
    if (index < 0 || index == list.size() - 1)
        return {};
    ViewController* from = list.last();
    const QList<ViewController*> removed = list.mid(index + 1);
    stack_.clear();
    for (int i = 0; i <= index; ++i)
        stack_.append(list[i]);
    for (auto* vc : removed)
        vc->movingFromParent_ = true;
    transition(from, viewController, animated, removed);
    return removed;
}

void NavigationController::setViewControllers(const QList<ViewController*>& viewControllers, bool animated) {
    QList<ViewController*> wanted;
    for (auto* vc : viewControllers)
        if (vc && !wanted.contains(vc))
            wanted.append(vc);
    const auto old = this->viewControllers();
    ViewController* from = old.isEmpty() ? nullptr : old.last();
    ViewController* to = wanted.isEmpty() ? nullptr : wanted.last();
    QList<ViewController*> removed;
    for (auto* vc : old)
        if (!wanted.contains(vc))
            removed.append(vc);
    for (auto* vc : wanted)
        if (!old.contains(vc))
            adoptChild(vc);
    stack_ = guardedPointers(wanted);
    for (auto* vc : removed)
        vc->movingFromParent_ = true;
    const bool toIsNew = to && !old.contains(to);
    if (toIsNew)
        to->movingToParent_ = true;
    transition(from == to ? nullptr : from, to, animated, removed);
    if (to)
        to->movingToParent_ = false;
}

void NavigationController::transition(ViewController* from, ViewController* to, bool animated,
                                      const QList<ViewController*>& removed) {
    if (from == to)
        from = nullptr;
    const bool live =
        appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing;
    if (to)
        to->loadViewIfNeeded();
    // Where the focus is before the screens' hooks run: a hook that hides a bar moves it on.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const bool focusWasHere = !focus || (from && from->isAncestorOf(focus)) ||
                              navigationBar_->isAncestorOf(focus) || toolbar_->isAncestorOf(focus);
    // A screen that stays under the new one keeps where its focus was, for when it comes back.
    if (from && !removed.contains(from)) {
        from->coveredFocus_ = focus && from->isAncestorOf(focus) ? Accessibility::focusPlace(focus)
                                                                 : Accessibility::FocusPlace{};
        from->coveredBarItem_ = barItemHolding(from, focus);
    }
    if (live && from)
        from->beginAppearanceTransition(false, animated);
    if (live && to)
        to->beginAppearanceTransition(true, animated);
    if (delegate_ && to)
        delegate_->willShowViewController(this, to, animated);
    if (to) {
        to->setGeometry(content_->rect());
        to->show();
        to->raise();
    }
    if (from) {
        // Hiding a screen that holds the focus makes Qt hand it to the next control of the window,
        // which may be any row of the new screen; the focus is placed below instead.
        if (QWidget* now = QApplication::focusWidget(); now && from->isAncestorOf(now))
            now->clearFocus();
        from->hide();
    }
    updateBars();
    // The keyboard goes on in the new screen, when it was in the old one or in the bars (a screen
    // reader reads on from there): at the control that opened the screen it comes back to, else
    // at its first control. Not while something of another layer lies over this stack.
    const auto onTop = [this] {
        const QWidget* modal = Accessibility::topModal(window());
        return !modal || modal == this || modal->isAncestorOf(this);
    };
    // Where the focus waits (nowhere, or where Qt put it) for a screen without controls yet.
    std::optional<QPointer<QWidget>> firstControlLater;
    if (live && to && focusWasHere && isVisible() && onTop()) {
        const Accessibility::FocusPlace back = std::exchange(to->coveredFocus_, {});
        QWidget* barButton = barButtonNow(to, std::exchange(to->coveredBarItem_, {}));
        if (barButton && (navigationBar_->isAncestorOf(barButton) || toolbar_->isAncestorOf(barButton)))
            barButton->setFocus(Qt::OtherFocusReason);
        else if (!Accessibility::restoreFocus(back)) {
            if (QWidget* first = Keyboard::firstControl(to))
                first->setFocus(Qt::OtherFocusReason);
            else
                firstControlLater = QPointer<QWidget>(QApplication::focusWidget());
        }
    }
    if (live && from)
        from->endAppearanceTransition();
    if (live && to)
        to->endAppearanceTransition();
    // A screen that makes its controls only once it has appeared (rows read from disk) gets the
    // keyboard then, unless its appearance put the focus into the screen itself or raised
    // something over the stack. A bar made anew meanwhile keeps it on a button of its own.
    if (firstControlLater && to->isVisible() && onTop()) {
        QWidget* now = QApplication::focusWidget();
        if (!now || now == firstControlLater->data() || navigationBar_->isAncestorOf(now) ||
            toolbar_->isAncestorOf(now))
            if (QWidget* first = Keyboard::firstControl(to))
                first->setFocus(Qt::OtherFocusReason);
    }
    for (auto* vc : removed) {
        vc->movingFromParent_ = false;
        releaseChild(vc);
    }
    if (delegate_ && to)
        delegate_->didShowViewController(this, to, animated);
}

QString NavigationController::backTitleFor(ViewController* previous) const {
    const QString custom = previous->navigationItem()->backButtonTitle();
    if (!custom.isEmpty())
        return custom;
    QString title = previous->navigationItem()->title();
    if (title.isEmpty())
        title = previous->title();
    if (title.isEmpty() || QFontMetrics(Palette::font(17)).horizontalAdvance(title) > kMaxBackTitleWidth)
        return QStringLiteral("Back");
    return title;
}

void NavigationController::updateBars() {
    const auto list = viewControllers();
    ViewController* top = list.isEmpty() ? nullptr : list.last();
    if (!top) {
        navigationBar_->setContent(nullptr, QString(), QString());
        toolbar_->setItems({});
        return;
    }
    ViewController* previous = list.size() >= 2 ? list[list.size() - 2] : nullptr;
    navigationBar_->setContent(top->navigationItem(), top->title(),
                               previous ? backTitleFor(previous) : QString());
    toolbar_->setItems(top->toolbarItems());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    if (navigationBarHidden_ == hidden)
        return;
    navigationBarHidden_ = hidden;
    layoutChildren();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    if (toolbarHidden_ == hidden)
        return;
    toolbarHidden_ = hidden;
    layoutChildren();
}

QRect NavigationController::contentRect() const {
    const int w = width();
    const int h = height();
    const int top =
        navigationBarHidden_ || navigationBar_->isTranslucent() ? 0 : Metrics::NavigationBarHeight;
    const int bottom = toolbarHidden_ || toolbar_->isTranslucent() ? h : h - Metrics::ToolbarHeight;
    return {0, top, w, qMax(0, bottom - top)};
}

void NavigationController::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void NavigationController::layoutChildren() {
    const int w = width();
    const int h = height();
    navigationBar_->setGeometry(0, 0, w, Metrics::NavigationBarHeight);
    navigationBar_->setVisible(!navigationBarHidden_);
    toolbar_->setGeometry(0, h - Metrics::ToolbarHeight, w, Metrics::ToolbarHeight);
    toolbar_->setVisible(!toolbarHidden_);
    content_->setGeometry(contentRect());
    if (ViewController* top = topViewController())
        top->setGeometry(content_->rect());
    navigationBar_->raise();
    toolbar_->raise();
}
