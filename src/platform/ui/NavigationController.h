#pragma once

#include "platform/ui/ViewController.h"

class NavigationBar;
class NavigationController;
class Toolbar;

// Hears every screen change of a navigation controller, before and after the new top screen
// is shown.
class NavigationControllerDelegate {
  public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController* navigationController,
                                        ViewController* viewController, bool animated);
    virtual void didShowViewController(NavigationController* navigationController,
                                       ViewController* viewController, bool animated);
};

// A stack of screens with a navigation bar on top (title, back button, bar button items) and a
// toolbar at the bottom (the top screen's toolbar items; hidden until asked for).
//
// Order of a change of the top screen while the controller is on screen: the old top's
// viewWillDisappear, the new top's viewWillAppear, the delegate's willShowViewController, the
// views and bars swap, the old top's viewDidDisappear, the new top's viewDidAppear, the
// delegate's didShowViewController. Screens popped from the middle of the stack hear nothing.
// `animated` is passed on to the hooks; the change itself happens at once.
class NavigationController : public ViewController {
    Q_OBJECT
  public:
    explicit NavigationController(ViewController* rootViewController = nullptr, QWidget* parent = nullptr);
    ~NavigationController() override;

    // A screen that is already in the stack is not pushed again.
    void pushViewController(ViewController* viewController, bool animated);
    // The popped screen (nullptr at the root). See ViewController about who deletes it.
    ViewController* popViewController(bool animated);
    QList<ViewController*> popToRootViewController(bool animated);
    QList<ViewController*> popToViewController(ViewController* viewController, bool animated);
    void setViewControllers(const QList<ViewController*>& viewControllers, bool animated);

    QList<ViewController*> viewControllers() const;
    ViewController* topViewController() const;
    // The screen presented over this controller or its top screen, else the top screen.
    ViewController* visibleViewController() const;

    NavigationBar* navigationBar() const { return navigationBar_; }
    Toolbar* toolbar() const { return toolbar_; }
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);

    NavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }

    // The area the top screen fills (below an opaque bar, above an opaque toolbar).
    QRect contentRect() const;

  protected:
    QList<ViewController*> childViewControllersForAppearance() const override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void adoptChild(ViewController* vc);
    void releaseChild(ViewController* vc);
    void transition(ViewController* from, ViewController* to, bool animated,
                    const QList<ViewController*>& removed);
    void updateBars();
    void layoutChildren();
    QString backTitleFor(ViewController* previous) const;

    QList<QPointer<ViewController>> stack_;
    NavigationBar* navigationBar_ = nullptr;
    Toolbar* toolbar_ = nullptr;
    QWidget* content_ = nullptr;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
    NavigationControllerDelegate* delegate_ = nullptr;
};
