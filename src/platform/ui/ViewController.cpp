/*
 * Runs a screen's life: it loads the view once, steps the appear and disappear hooks, and presents
 * and dismisses screens modally over a window. Presenter and presented screen are linked through
 * presented_ and presenting_, which are looked up on the root of the containment tree. Presenting
 * extends that chain at its far end, and dismissing unwinds it from there. Hooks come in begin and
 * end pairs around the change of visibility. adopt and release bracket the time a container holds
 * a screen, and decide whether it is deleted afterwards. Escape is tried on the innermost thing
 * first and moves outward.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/EscapeLayer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Palette.h"
#include "platform/ui/PointerList.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

// The overlay that holds one presented screen over its window: a dimmed backdrop with a card
// (sheet) or the whole window.
struct Presentation : public QWidget {
    // Covers the whole host and follows its size through an event filter. adopt makes the screen a
    // child of this overlay, so it has to come before layoutCard, which places the screen in the
    // overlay's coordinates.
    Presentation(QWidget* host, ViewController* vc, ViewController::ModalPresentationStyle style)
        : QWidget(host), host_(host), vc_(vc), style_(style) {
        setObjectName(QStringLiteral("presentation"));
        setAttribute(Qt::WA_NoSystemBackground);
        host->installEventFilter(this);
        setGeometry(host->rect());
        vc->adopt(this);
        layoutCard();
    }

    ViewController::ModalPresentationStyle style() const { return style_; }

    void layoutCard() {
        // The guarded pointer turns null when the screen is deleted, while the overlay can still
        // be resized until its own deferred deletion.
        if (!vc_)
            return;
        if (style_ == ViewController::ModalPresentationStyle::Sheet) {
            // A host shorter than the top gap gives a card of height 0 instead of a negative one.
            const QRect card(0, Metrics::SheetTopGap, width(), qMax(0, height() - Metrics::SheetTopGap));
            vc_->setGeometry(card);
            // Rounded top corners, square bottom, as the phone's sheets.
            QPainterPath path;
            const qreal r = 10;
            // The path is r taller than the card. For a card 600 high it runs to 610, so the lower
            // curves fall outside the widget and just the top corners are cut.
            path.addRoundedRect(QRectF(0, 0, card.width(), card.height() + r), r, r);
            vc_->setMask(QRegion(path.toFillPolygon().toPolygon()));
        } else {
            // A mask left on the screen would clip it at full size, so it is dropped first.
            vc_->clearMask();
            vc_->setGeometry(rect());
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::Resize) {
            setGeometry(host_->rect());
            layoutCard();
        }
        // The host still has to handle its own resize, so the event is watched and not consumed.
        return false;
    }
    void resizeEvent(QResizeEvent*) override { layoutCard(); }
    void paintEvent(QPaintEvent*) override {
        if (style_ == ViewController::ModalPresentationStyle::Sheet) {
            QPainter p(this);
            p.fillRect(rect(), Palette::dimming());
        }
    }
    // Nothing under the presented screen takes touches while it is up.
    void mousePressEvent(QMouseEvent*) override {}
    // An empty handler leaves the event accepted. The QWidget handlers would ignore it, and Qt
    // would then offer it to the parent, which is the host.
    void mouseReleaseEvent(QMouseEvent*) override {}

  private:
    QPointer<QWidget> host_;
    QPointer<ViewController> vc_;
    ViewController::ModalPresentationStyle style_;
};

ViewController::ViewController(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundColor(Palette::cellBackground());
}

ViewController::~ViewController() {
    // A presented screen cannot outlive the screen that presented it on the window.
    if (presented_) {
        ViewController* child = presented_;
        // The child's back link is cut first, so nothing in its later teardown reaches back into
        // this half-destroyed screen.
        child->presenting_ = nullptr;
        presented_ = nullptr;
        // release clears presentationContainer_, so the overlay is remembered here or it would
        // stay on the window.
        QWidget* container = child->presentationContainer_;
        child->release();
        if (container)
            container->deleteLater();
    }
    if (presenting_) {
        presenting_->presented_ = nullptr;
        // If this screen dies while it is still presented, its overlay has to go too, or it would
        // keep covering the window and taking clicks.
        if (presentationContainer_)
            presentationContainer_->deleteLater();
    }
}

QWidget* ViewController::view() {
    loadViewIfNeeded();
    return this;
}

void ViewController::loadViewIfNeeded() {
    if (viewLoaded_)
        return;
    viewLoaded_ = true; // before the hook, so view() inside viewDidLoad does not recurse
    viewDidLoad();
}

void ViewController::setTitle(const QString& title) {
    if (title_ == title)
        return;
    title_ = title;
    emit titleChanged(title_);
}

NavigationItem* ViewController::navigationItem() {
    // Made on first use and parented to the screen, so it is deleted with it.
    if (!navigationItem_)
        navigationItem_ = new NavigationItem(this);
    return navigationItem_;
}

QList<BarButtonItem*> ViewController::toolbarItems() const {
    return livePointers(toolbarItems_);
}

void ViewController::setToolbarItems(const QList<BarButtonItem*>& items, bool animated) {
    // The list holds QPointers, so an item deleted by its owner leaves a null entry and not a
    // dangling pointer.
    toolbarItems_ = guardedPointers(items);
    emit toolbarItemsChanged(animated);
}

void ViewController::setBackgroundColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    // At alpha 255 Qt fills the widget with the color before painting. At any lower alpha the
    // automatic fill is off and the color just stays in the palette.
    setAutoFillBackground(color.alpha() == 255);
}

NavigationController* ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller gets the stack around it, not
    // itself.
    for (ViewController* p = parentVC_; p; p = p->parentVC_)
        if (auto* nav = qobject_cast<NavigationController*>(p))
            return nav;
    return nullptr;
}

// Climbs the containment links, not the QWidget parents. A presented screen with no containing
// screen is therefore its own root, although its widget sits in an overlay.
ViewController* ViewController::presentationRoot() {
    ViewController* root = this;
    while (root->parentVC_)
        root = root->parentVC_;
    return root;
}

ViewController* ViewController::presentedViewController() const {
    // The link is read from the root, so a screen inside a navigation stack sees what the stack
    // presents. The const_cast is needed because presentationRoot is not const; the walk changes
    // nothing.
    return const_cast<ViewController*>(this)->presentationRoot()->presented_;
}

ViewController* ViewController::presentingViewController() const {
    return const_cast<ViewController*>(this)->presentationRoot()->presenting_;
}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}

// The first half of a transition: sets the state, runs the "will" hook, then does the same for the
// children. The direction may turn midway. Hiding a screen that is still Appearing moves it to
// Disappearing, and the next end call runs viewDidDisappear without a viewDidAppear.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearance_ == AppearanceState::Appeared || appearance_ == AppearanceState::Appearing)
            return;
        // Loading comes before the hook, so viewWillAppear can use the controls that viewDidLoad
        // builds.
        loadViewIfNeeded();
        appearance_ = AppearanceState::Appearing;
        // Kept for endAppearanceTransition, which takes no argument but passes the same flag to
        // the "did" hook.
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::Disappeared || appearance_ == AppearanceState::Disappearing)
            return;
        appearance_ = AppearanceState::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (ViewController* child : childViewControllersForAppearance())
        child->beginAppearanceTransition(appearing, animated);
}

// The second half of a transition. The state changes before the hook runs, so a hook that asks
// appearanceState gets the settled value.
void ViewController::endAppearanceTransition() {
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        // An end without a matching begin stops here, and the children are not told either.
        return;
    }
    for (ViewController* child : childViewControllersForAppearance())
        child->endAppearanceTransition();
}

void ViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    checkSizeClass();
}

void ViewController::checkSizeClass() {
    // A hidden screen does not update lastSizeClass_. When it is shown again, showEvent compares
    // against the class it had when last visible and reports a change made in between.
    if (!isVisible())
        return;
    const Screen::SizeClass now = verticalSizeClass();
    const Screen::SizeClass previous = lastSizeClass_;
    lastSizeClass_ = now;
    // The first visible check merely records the class, because previous is still Unspecified.
    if (previous != Screen::SizeClass::Unspecified && previous != now)
        traitCollectionDidChange(previous);
}

void ViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadViewIfNeeded();
    checkSizeClass();
    // A screen shown on its own, as a top-level window, appears when it is first shown.
    if (isWindow() && !parentVC_ && !presenting_ && appearance_ == AppearanceState::Disappeared) {
        // Both halves run back to back because the widget is already being shown. Hiding and
        // showing the window again does not repeat the hooks unless something has moved the state
        // back to Disappeared.
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    }
}

// Ownership is recorded on the first call. A second container that adopts the screen before a
// release does not overwrite the original owner. setParent hides a widget, so the caller has to
// show the screen afterwards, as presentNow does.
void ViewController::adopt(QWidget* container) {
    if (!adopted_) {
        adopted_ = true;
        ownedByContainer_ = parent() == nullptr;
        formerParent_ = parentWidget();
    }
    setParent(container);
}

void ViewController::release() {
    hide();
    parentVC_ = nullptr;
    presentationContainer_ = nullptr;
    // Worked out before the fields are reset below. A former parent that has died in the meantime
    // reads as null, and the screen is then deleted as if nobody had owned it.
    const bool owned = ownedByContainer_ || !formerParent_;
    QWidget* former = formerParent_;
    adopted_ = false;
    ownedByContainer_ = false;
    formerParent_ = nullptr;
    if (owned) {
        setParent(nullptr);
        // Deferred, because release can be reached from the screen's own code, such as a button on
        // it that dismisses it.
        deleteLater();
    } else {
        setParent(former);
        // An explicit hide after reparenting keeps the screen from coming up together with its
        // former parent when that is shown.
        hide();
    }
}

void ViewController::containerDestroyed() {
    parentVC_ = nullptr;
    // A screen that belongs to the container stays its child and is destroyed with it. One with a
    // living owner is moved out below, before the container deletes its children.
    if (ownedByContainer_ || !formerParent_)
        return;
    hide();
    adopted_ = false;
    setParent(formerParent_);
    formerParent_ = nullptr;
}

void ViewController::presentViewController(ViewController* vc, bool animated, Completion completion) {
    // A null or self argument is ignored, and completion is not run. The same holds for a call off
    // the main thread, since Qt widgets may be touched on the GUI thread alone.
    if (!vc || vc == this)
        return;
    if (!Dispatch::isMainThread()) {
        fdWarn("ui", QStringLiteral("presentViewController called off the main thread; ignored"));
        return;
    }
    if (auto* alert = qobject_cast<AlertController*>(vc)) {
        AlertController::enqueue(alert, this, std::move(completion));
        return;
    }
    presentNow(vc, animated, completion);
}

void ViewController::presentNow(ViewController* vc, bool animated, const Completion& completion) {
    // Present over the last screen of the chain that starts at this screen's root.
    ViewController* presenter = presentationRoot();
    // If A already presents B and is asked to present C, the walk goes from A to B, and C's
    // presenter becomes B.
    while (presenter->presented_)
        presenter = presenter->presented_;
    // A second presentation would overwrite the links and lose track of the first overlay.
    if (vc->presenting_ || vc->presentationContainer_) {
        fdWarn("ui", QStringLiteral("a screen that is already presented was presented again; ignored"));
        return;
    }

    QWidget* host = presenter->window();
    const ModalPresentationStyle style = vc->modalStyle_;
    auto* container = new Presentation(host, vc, style);
    // Both links are set before any hook runs, so the hooks can already ask who presents whom.
    presenter->presented_ = vc;
    vc->presenting_ = presenter;
    vc->presentationContainer_ = container;

    // Only a full-screen presentation makes the presenter disappear. The hooks then run in this
    // order: presenter viewWillDisappear, vc viewWillAppear, the overlay is shown, presenter
    // viewDidDisappear, vc viewDidAppear. Under the other styles the presenter keeps its state.
    ViewController* covered = style == ModalPresentationStyle::FullScreen ? presenter : nullptr;
    vc->beingPresented_ = true;
    if (covered)
        covered->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    container->show();
    container->raise();
    vc->show();
    // The presented screen takes the focus (its first control) and Escape, and gives both back
    // when it goes.
    QPointer<ViewController> guard(vc);
    Accessibility::beginModal(container, [guard] {
        if (guard)
            guard->escapePressed();
    });
    if (covered)
        covered->endAppearanceTransition();
    vc->endAppearanceTransition();
    vc->beingPresented_ = false;
    if (completion)
        completion();
}

// What closes depends on the caller's root. With A presenting B and B presenting C, a call on A
// closes C and then B, while a call on B or on C closes just C. With nothing to dismiss,
// completion still runs.
void ViewController::dismissViewController(bool animated, Completion completion) {
    ViewController* root = presentationRoot();
    ViewController* target =
        root->presented_ ? root->presented_.data() : (root->presenting_ ? root : nullptr);
    if (!target) {
        if (completion)
            completion();
        return;
    }
    // The screens presented over the target go first, top down.
    QList<ViewController*> chain;
    for (ViewController* p = target; p; p = p->presented_)
        chain.append(p);
    for (int i = int(chain.size()) - 1; i >= 0; --i) {
        ViewController* vc = chain[i];
        ViewController* presenter = vc->presenting_;
        auto* container = static_cast<Presentation*>(vc->presentationContainer_.data());
        // Just the target, at index 0, is dismissed with the animated flag; the screens above it
        // go without.
        const bool anim = animated && i == 0;
        ViewController* covered =
            container && container->style() == ModalPresentationStyle::FullScreen ? presenter : nullptr;
        // From here the steps mirror presentNow, including the test for FullScreen, so a presenter
        // that was told to disappear is told to appear again.
        vc->beingDismissed_ = true;
        vc->beginAppearanceTransition(false, anim);
        if (covered)
            covered->beginAppearanceTransition(true, anim);
        if (container) {
            // The focus goes back before the sheet hides (hiding would hand it to a neighbour).
            Accessibility::endModal(container);
            container->hide();
        }
        vc->endAppearanceTransition();
        if (covered)
            covered->endAppearanceTransition();
        vc->beingDismissed_ = false;
        // The links are cut after the hooks, which may still ask for the presenter, and before
        // dismissed is emitted, so a handler can present anew from the same presenter.
        if (presenter)
            presenter->presented_ = nullptr;
        vc->presenting_ = nullptr;
        emit vc->dismissed();
        // Comes after the signal because it may schedule the screen's deletion, and before the
        // overlay goes because it moves the screen out of it.
        vc->release();
        if (container)
            container->deleteLater();
    }
    if (completion)
        completion();
}

namespace {

// Presses the visible, enabled control named name inside one of places.
bool pressControlNamed(const QList<QWidget*>& places, const QString& name) {
    // Places are searched in the given order, and the first control that takes the press ends the
    // search. The search covers descendants at any depth but not the place itself.
    for (QWidget* place : places) {
        for (auto* widget : place->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled() || widget->accessibleName() != name)
                continue;
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                button->click();
                return true;
            }
            // A widget that is not a button may refuse the press; the search then goes on.
            if (Accessibility::press(widget))
                return true;
        }
    }
    return false;
}

// A presented screen's Cancel: a bar item of its navigation bar or toolbar, else a button.
bool pressCancel(ViewController* screen) {
    // Left bar items are tried first, then right ones, then the toolbar. The first match is
    // triggered through the item, so no button has to be found for it.
    const QString cancel = QStringLiteral("Cancel");
    QList<BarButtonItem*> items = screen->navigationItem()->leftBarButtonItems();
    items += screen->navigationItem()->rightBarButtonItems();
    items += screen->toolbarItems();
    for (BarButtonItem* item : items) {
        if (item && item->accessibleName() == cancel) {
            item->trigger();
            return true;
        }
    }
    return pressControlNamed({screen}, cancel);
}

} // namespace

bool ViewController::escapePressed() {
    // A stack hands Escape to the screen on its top.
    if (auto* stack = qobject_cast<NavigationController*>(this)) {
        // The comparison with this keeps a stack that reports itself as its top from calling
        // itself without end.
        if (ViewController* top = stack->topViewController(); top && top != this)
            return top->escapePressed();
    }
    // Editing mode ends first, as its Done does.
    if (isEditing() && !qobject_cast<NavigationController*>(this)) {
        setEditing(false, true);
        return true;
    }
    NavigationController* nav = navigationController();
    // The bottom screen of a stack has nothing to go back to, so it falls through to the test for
    // a presented screen.
    if (nav && nav->viewControllers().size() >= 2 && nav->topViewController() == this) {
        if (BarButton* back = nav->navigationBar()->backButton();
            back && back->isVisible() && back->isEnabled() && !nav->isNavigationBarHidden()) {
            // Clicking the real button runs whatever is connected to it, which a direct pop would
            // skip.
            back->click();
            return true;
        }
        // A screen without the bar has a back button of its own, on itself or in the toolbar.
        QList<QWidget*> places{this};
        if (!nav->isToolbarHidden())
            places.append(nav->toolbar());
        // Popping directly is the last resort, when no control named "Back" takes the press.
        if (!pressControlNamed(places, QStringLiteral("Back")))
            nav->popViewController(true);
        return true;
    }
    // A presented screen answers as its Cancel does, so that Escape restores what Cancel restores.
    ViewController* root = presentationRoot();
    if (!root->presenting_)
        return false;
    if (!pressCancel(this))
        root->dismissViewController(true);
    return true;
}

bool ViewController::escapeInWindow(QWidget* window) {
    // The innermost first: what is open inside the top modal layer (or the window), then that
    // layer as its Cancel does, then the top screen.
    QWidget* modal = Accessibility::topModal(window);
    // With a modal layer up, the search stays inside it, so nothing beneath it closes while it is
    // open.
    if (EscapeLayer* layer = EscapeLayer::innermostIn(modal ? modal : window)) {
        layer->close();
        return true;
    }
    if (Accessibility::cancelTopModal(window))
        return true;
    ViewController* top = nullptr;
    if (auto* w = qobject_cast<Window*>(window))
        top = w->topViewController();
    else
        top = qobject_cast<ViewController*>(window);
    // Goes down through nested stacks to the innermost top screen. An empty stack, or one that
    // reports itself, ends the walk.
    while (auto* nav = qobject_cast<NavigationController*>(top)) {
        if (ViewController* inner = nav->topViewController(); inner && inner != nav)
            top = inner;
        else
            break;
    }
    return top && top->escapePressed();
}
