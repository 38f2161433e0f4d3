#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Screen.h"

#include <functional>

class BarButtonItem;
class NavigationController;
class NavigationItem;

// A bar item that had the focus, by its object and its name (object name, else accessible name).
struct BarItemPlace {
    QPointer<BarButtonItem> item;
    QString key;
};

// A screen. The widget is the screen's view; subclasses build their controls in viewDidLoad,
// which runs once, the first time the view is asked for (view(), loadViewIfNeeded(), or when a
// container or window shows the screen).
//
// Appearance hooks (viewWillAppear, viewDidAppear, viewWillDisappear, viewDidDisappear) are run
// by the containers (NavigationController, Window, modal presentation) when the screen comes and
// goes. A subclass that overrides a hook calls the base implementation first, then does its own
// work; the base hooks of this class do nothing, but those of containers and later base classes
// may.
//
// Ownership: a screen pushed or presented without a QObject parent belongs to its container and
// is deleted (deleteLater) once it has been popped or dismissed and its disappear hooks have run.
// A screen that has a parent (a long-lived screen kept by its owner) is handed back to that
// parent, hidden, instead, and can be pushed or presented again.
class ViewController : public QWidget {
    Q_OBJECT
  public:
    enum class ModalPresentationStyle {
        Sheet,          // a card over the dimmed presenter; the presenter stays put
        FullScreen,     // covers the window; the screens under it disappear
        OverFullScreen, // covers the window without hiding what is under it (overlays, alerts)
    };
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };
    using Completion = std::function<void()>;

    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    QWidget* view();
    bool isViewLoaded() const { return viewLoaded_; }
    void loadViewIfNeeded();

    QString title() const { return title_; }
    void setTitle(const QString& title);
    NavigationItem* navigationItem();
    QList<BarButtonItem*> toolbarItems() const;
    void setToolbarItems(const QList<BarButtonItem*>& items, bool animated = false);
    void setBackgroundColor(const QColor& color);

    // The nearest navigation controller this screen sits in, or nullptr.
    NavigationController* navigationController() const;
    ViewController* parentViewController() const { return parentVC_; }
    // The screen this one presents modally, or nullptr.
    ViewController* presentedViewController() const;
    // The screen that presented this one (or the screen containing it), or nullptr.
    ViewController* presentingViewController() const;

    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }

    // Shows vc modally over this screen's window. When this screen already presents one, vc goes
    // over the last screen of that chain. Alerts (AlertController) join the alert queue instead
    // and show when the alerts before them are gone. completion runs once vc is shown.
    void presentViewController(ViewController* vc, bool animated, Completion completion = {});
    // Called on the presenter: dismisses the screen it presents (and any above that one).
    // Called on a presented screen (or a screen inside one): dismisses that presented screen.
    void dismissViewController(bool animated, Completion completion = {});

    // The vertical size class of the window the screen is in (Screen::verticalSizeClass).
    Screen::SizeClass verticalSizeClass() const { return Screen::verticalSizeClass(this); }

    AppearanceState appearanceState() const { return appearance_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

    // Editing (a selection or reordering mode). Escape ends it before it closes the screen.
    virtual bool isEditing() const { return false; }
    virtual void setEditing(bool editing, bool animated) { (void)editing, (void)animated; }

    // Escape pressed while this is the screen on top (and nothing is open inside it): a
    // navigation stack passes it to its top screen; a screen in editing mode leaves it; a pushed
    // screen closes as its back button
    // would; a presented one answers as its Cancel does (the bar item or button named "Cancel"),
    // or is dismissed when it has none. False when there is nothing to close. Screens whose cancel
    // is something else override it.
    virtual bool escapePressed();
    // Escape for window: the innermost thing open (EscapeLayer) closes, else the top screen of
    // its top navigation stack hears it.
    static bool escapeInWindow(QWidget* window);

    // Containers drive the hooks through these two; calls that do not change the state are
    // ignored, so a screen never hears viewWillAppear twice in a row.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

  signals:
    void titleChanged(const QString& title);
    void toolbarItemsChanged(bool animated);
    // This screen was dismissed from its presenter (the hooks have run).
    void dismissed();

  protected:
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);

    // The screens inside this one that appear and disappear with it (a navigation controller's
    // top screen).
    virtual QList<ViewController*> childViewControllersForAppearance() const { return {}; }

    // The window's vertical size class changed while this screen was shown (or since it was last
    // shown); previous is the class it had then.
    virtual void traitCollectionDidChange(Screen::SizeClass previous) { (void)previous; }

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void checkSizeClass();
    friend class NavigationController;
    friend class Window;
    friend class AlertController;
    friend struct Presentation;

    void setParentViewController(ViewController* parent) { parentVC_ = parent; }
    // Takes the screen into a container widget, remembering who owned it before.
    void adopt(QWidget* container);
    // Gives the screen back to its owner (hidden), or deletes it when nobody owned it.
    void release();
    // The container is going: a screen someone owns goes back to its owner now; the others
    // go with the container's children.
    void containerDestroyed();
    void presentNow(ViewController* vc, bool animated, const Completion& completion);
    ViewController* presentationRoot();

    QString title_;
    NavigationItem* navigationItem_ = nullptr;
    QList<QPointer<BarButtonItem>> toolbarItems_;
    ViewController* parentVC_ = nullptr;
    QPointer<ViewController> presented_;
    QPointer<ViewController> presenting_;
    QPointer<QWidget> presentationContainer_;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::Sheet;
    AppearanceState appearance_ = AppearanceState::Disappeared;
    bool appearanceAnimated_ = false;
    bool viewLoaded_ = false;
    bool adopted_ = false;
    bool ownedByContainer_ = false;
    QPointer<QWidget> formerParent_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingToParent_ = false;
    // Where the focus was when a screen pushed over this one covered it.
    Accessibility::FocusPlace coveredFocus_;
    // Or the bar item whose button had it, also by its name: the bars make their buttons anew for
    // each screen, and a screen may make its items anew as it comes back.
    BarItemPlace coveredBarItem_;
    bool movingFromParent_ = false;
    Screen::SizeClass lastSizeClass_ = Screen::SizeClass::Unspecified;
};
