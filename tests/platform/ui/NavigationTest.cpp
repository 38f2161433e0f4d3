// Navigation stack, screen life-cycle hooks, modal presentation, bars and their look.
#include "UiTestScreens.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives a navigation controller in a phone-sized window and checks what its screens, bars and
// keyboard focus do. The fixture's recording screens and the delegate write to one shared log, so
// a single list comparison proves the order of hooks and delegate calls across objects. SetUp
// shows the window first, which already fills the log; tests that compare the log after a later
// action clear it just before. Popped or dismissed screens and replaced bar buttons go by deferred
// deletion, so tests flush those deletions before checking that something is gone or where the
// focus ended.
class RecordingDelegate : public NavigationControllerDelegate {
  public:
    explicit RecordingDelegate(QStringList& log) : log_(log) {}
    void willShowViewController(NavigationController*, ViewController* vc, bool) override {
        // The + binds tighter than <<, so prefix and name go in as one entry. The "nav." prefix
        // tells delegate calls from the screens' own hooks.
        log_ << QStringLiteral("nav.willShow:") + vc->objectName();
    }
    void didShowViewController(NavigationController*, ViewController* vc, bool) override {
        log_ << QStringLiteral("nav.didShow:") + vc->objectName();
    }

  private:
    // A reference and not a copy: the list must outlive the delegate, and the tests see new
    // entries at once.
    QStringList& log_;
};

void flushDeletes() {
    // processEvents() does not carry out deleteLater() requests here, where no event loop is
    // running, so they are sent explicitly first. The second call then handles events that the
    // deletions caused.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class NavigationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = new RecordingScreen(QStringLiteral("Root"), log);
        nav = new NavigationController(root);
        // The delegate is set only after the constructor has taken the root screen, but before the
        // window shows it.
        nav->setDelegate(&delegate);
        window.setRootViewController(nav);
        window.show();
        // Handles the events of showing the window, so that each test starts with the root already
        // on screen.
        QCoreApplication::processEvents();
    }

    // The bar button shown now for an item of this name: the bars make their buttons anew each
    // time they show a screen.
    QWidget* barButtonNamed(const QString& name) {
        // The visibility check passes over hidden buttons, such as those of a hidden toolbar. The
        // match is on the accessible name, which also finds buttons without a text, such as Add.
        // Call it again after a change of the bars, as an earlier result may have been deleted.
        for (auto* b : window.findChildren<BarButton*>())
            if (b->isVisible() && b->accessibleName() == name)
                return b;
        return nullptr;
    }

    // The order of the members matters. The delegate binds to the log, so the log comes first;
    // members are destroyed in reverse, so the window goes while the delegate and the log still
    // exist for any calls made during its destruction.
    QStringList log;
    RecordingDelegate delegate{log};
    Window window;
    RecordingScreen* root = nullptr;
    NavigationController* nav = nullptr;
};

} // namespace

TEST_F(NavigationTest, WindowIsPhoneSizedAndRootAppearsWhenShown) {
    EXPECT_EQ(Window::DefaultSize, QSize(390, 844));
    EXPECT_EQ(window.size(), QSize(390, 844));
    // There is no "nav." entry: the first showing of the root runs its hooks but is not reported
    // to the delegate, though that was already set.
    EXPECT_EQ(log, QStringList({"Root.viewDidLoad", "Root.willAppear", "Root.didAppear"}));
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(root->navigationController(), nav);
    EXPECT_EQ(nav->navigationBar()->title(), QStringLiteral("Root"));
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);
}

TEST_F(NavigationTest, PushAndPopRunHooksInOrder) {
    log.clear();
    auto* detail = new RecordingScreen(QStringLiteral("Detail"), log);
    // A QPointer becomes null when its object is destroyed, so it can show the deletion without
    // touching freed memory.
    QPointer<ViewController> guard(detail);
    nav->pushViewController(detail, true);
    // The new screen loads before anything else happens. Then come the "will" hooks, the leaving
    // screen first, and the delegate's willShow; the "did" hooks and didShow follow in the same
    // order. The whole list is there as soon as the call returns, even for an animated push.
    EXPECT_EQ(log, QStringList({"Detail.viewDidLoad", "Root.willDisappear", "Detail.willAppear",
                                "nav.willShow:Detail", "Root.didDisappear", "Detail.didAppear",
                                "nav.didShow:Detail"}));
    EXPECT_EQ(nav->viewControllers(), QList<ViewController*>({root, detail}));
    EXPECT_EQ(detail->navigationController(), nav);
    EXPECT_TRUE(detail->isVisible());
    EXPECT_FALSE(root->isVisible());

    log.clear();
    // The popped screen comes back as a pointer that is still valid here, since its deletion is
    // only deferred.
    EXPECT_EQ(nav->popViewController(true), detail);
    EXPECT_EQ(log, QStringList({"Detail.willDisappear", "Root.willAppear", "nav.willShow:Root",
                                "Detail.didDisappear", "Root.didAppear", "nav.didShow:Root"}));
    EXPECT_EQ(nav->topViewController(), root);
    // Nobody owned the detail screen, so it goes once popped.
    flushDeletes();
    EXPECT_TRUE(guard.isNull());
    // Popping the root does nothing.
    EXPECT_EQ(nav->popViewController(true), nullptr);
}

TEST_F(NavigationTest, OwnedScreenSurvivesPopAndCanBePushedAgain) {
    QWidget owner;
    // The parent given here is what marks the screen as owned; the push must remember it in order
    // to give the screen back later.
    auto* kept = new RecordingScreen(QStringLiteral("Kept"), log, &owner);
    QPointer<ViewController> guard(kept);
    nav->pushViewController(kept, false);
    nav->pushViewController(kept, false); // already in the stack: not pushed twice
    // Root and Kept make two; a second entry for Kept would make three.
    EXPECT_EQ(nav->viewControllers().size(), 2);
    nav->popViewController(false);
    flushDeletes();
    ASSERT_FALSE(guard.isNull());
    // While in the stack the screen may have another parent, so the pop must restore the first one
    // as well as spare the screen.
    EXPECT_EQ(kept->parent(), &owner);
    EXPECT_FALSE(kept->isVisible());
    log.clear();
    nav->pushViewController(kept, false);
    EXPECT_EQ(nav->topViewController(), kept);
    // There is no Kept.viewDidLoad this time: the view was loaded at the first push and has
    // survived the pop.
    EXPECT_EQ(log, QStringList({"Root.willDisappear", "Kept.willAppear", "nav.willShow:Kept",
                                "Root.didDisappear", "Kept.didAppear", "nav.didShow:Kept"}));
    // The screen goes back to its owner before the owner, a local, is destroyed at the end of the
    // test and deletes it.
    nav->popViewController(false);
}

TEST_F(NavigationTest, PopToRootOnlyTellsTheTopScreen) {
    auto* a = new RecordingScreen(QStringLiteral("A"), log);
    auto* b = new RecordingScreen(QStringLiteral("B"), log);
    auto* c = new RecordingScreen(QStringLiteral("C"), log);
    nav->pushViewController(a, false);
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    log.clear();
    const auto popped = nav->popToRootViewController(true);
    // The popped screens are listed from the bottom of the stack to the top, not in the order in
    // which pops one by one would give them.
    EXPECT_EQ(popped, QList<ViewController*>({a, b, c}));
    // A and B had already disappeared when another screen was pushed over them, so they get no
    // second round of hooks; only C was showing.
    EXPECT_EQ(log, QStringList({"C.willDisappear", "Root.willAppear", "nav.willShow:Root", "C.didDisappear",
                                "Root.didAppear", "nav.didShow:Root"}));
    EXPECT_EQ(nav->viewControllers(), QList<ViewController*>({root}));
}

TEST_F(NavigationTest, SetViewControllersReplacesTheStack) {
    auto* a = new RecordingScreen(QStringLiteral("A"), log);
    nav->pushViewController(a, false);
    auto* s = new RecordingScreen(QStringLiteral("Summary"), log);
    auto* t = new RecordingScreen(QStringLiteral("Settings"), log);
    QPointer<ViewController> aGuard(a);
    log.clear();
    // The root is in both the old and the new stack and stays; A is missing from the new one and
    // is dropped; the last entry, Settings, becomes the visible screen.
    nav->setViewControllers({root, s, t}, true);
    EXPECT_EQ(nav->viewControllers(), QList<ViewController*>({root, s, t}));
    // The hooks run as in a push from A to Settings. Root and Summary get none, as neither was nor
    // becomes visible.
    EXPECT_EQ(log, QStringList({"Settings.viewDidLoad", "A.willDisappear", "Settings.willAppear",
                                "nav.willShow:Settings", "A.didDisappear", "Settings.didAppear",
                                "nav.didShow:Settings"}));
    // The middle screen was never shown: it has not loaded.
    EXPECT_FALSE(s->isViewLoaded());
    flushDeletes();
    EXPECT_TRUE(aGuard.isNull());
    // Back from Settings shows Summary, with the back button naming the root.
    log.clear();
    // This first showing of Summary is what loads it, so the loading put off above must happen
    // now.
    nav->popViewController(false);
    EXPECT_EQ(nav->topViewController(), s);
    EXPECT_TRUE(log.contains("Summary.viewDidLoad"));
    ASSERT_NE(nav->navigationBar()->backButton(), nullptr);
    EXPECT_EQ(nav->navigationBar()->backButton()->text(), QStringLiteral("Root"));
}

TEST_F(NavigationTest, MovingFlagsAreSetDuringTheHooks) {
    // The flags hold only while a transition runs, so the probe copies them from inside the hooks
    // for the test to read afterwards.
    struct Probe : ViewController {
        bool movingTo = false;
        bool movingFrom = false;
        void viewWillAppear(bool a) override {
            ViewController::viewWillAppear(a);
            movingTo = isMovingToParentViewController();
        }
        void viewWillDisappear(bool a) override {
            ViewController::viewWillDisappear(a);
            movingFrom = isMovingFromParentViewController();
        }
    };
    QWidget owner;
    auto* probe = new Probe;
    // The owner keeps the probe alive after the pop; without it the screen would be up for
    // deletion when movingFrom is read.
    probe->setParent(&owner);
    nav->pushViewController(probe, true);
    EXPECT_TRUE(probe->movingTo);
    // The flag must be down again once the push is over, or a later appearance would look like
    // another push.
    EXPECT_FALSE(probe->isMovingToParentViewController());
    nav->popViewController(true);
    EXPECT_TRUE(probe->movingFrom);
}

TEST_F(NavigationTest, BackButtonPopsAndNamesThePreviousScreen) {
    // A back title set on the previous screen's item wins over that screen's own title, so the
    // button reads "Home" and not "Root".
    root->navigationItem()->setBackButtonTitle(QStringLiteral("Home"));
    auto* detail = new RecordingScreen(QStringLiteral("Detail"), log);
    nav->pushViewController(detail, true);
    BarButton* back = nav->navigationBar()->backButton();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("Home"));
    // The accessible name stays "Back" whatever text is shown, so a screen reader tells what the
    // button does.
    EXPECT_EQ(back->accessibleName(), QStringLiteral("Back"));
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(nav->topViewController(), root);

    // A long previous title gives way to "Back".
    root->navigationItem()->setBackButtonTitle(QString());
    // With the back title cleared, the screen's title counts again, and this one, at 31
    // characters, is too long for the button.
    root->setTitle(QStringLiteral("A Really Very Long Project Name"));
    nav->pushViewController(new RecordingScreen(QStringLiteral("Other"), log), false);
    ASSERT_NE(nav->navigationBar()->backButton(), nullptr);
    EXPECT_EQ(nav->navigationBar()->backButton()->text(), QStringLiteral("Back"));

    // Left items take the back button's place unless they supplement it.
    auto* top = nav->topViewController();
    top->navigationItem()->setLeftBarButtonItem(
        new BarButtonItem(BarButtonItem::SystemItem::Cancel, {}, top));
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);
    // The Cancel item stays in place; only the flag changes, and the bar must bring the back
    // button back at once.
    top->navigationItem()->setLeftItemsSupplementBackButton(true);
    EXPECT_NE(nav->navigationBar()->backButton(), nullptr);
}

TEST_F(NavigationTest, BarButtonItemsCarryNamesAndRunTheirActions) {
    int added = 0;
    auto* add = new BarButtonItem(
        BarButtonItem::SystemItem::Add, [&] { ++added; }, root);
    // The item's object name is passed on to the button made for it, which is how the test finds
    // the button in the bar. It is set before the item goes into the bar.
    add->setObjectName(QStringLiteral("addProject"));
    root->navigationItem()->setRightBarButtonItem(add);
    auto* button = nav->navigationBar()->findChild<QAbstractButton*>(QStringLiteral("addProject"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Add"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(added, 1);
    // Disabling the item must reach the button that already stands for it, without the item being
    // set again.
    add->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // trigger() goes round the button, so the item itself must refuse while disabled. The count
    // stays at 1 after both tries.
    add->trigger();
    EXPECT_EQ(added, 1);

    // System items and their accessible names.
    struct Case {
        BarButtonItem::SystemItem item;
        const char* title;
        const char* accessible;
    };
    // Items drawn as symbols have an empty title and rely on the accessible name alone. That name
    // can differ from the enumerator: Action reads as "Share" and Trash as "Delete".
    const Case cases[] = {
        {BarButtonItem::SystemItem::Done, "Done", "Done"},
        {BarButtonItem::SystemItem::Cancel, "Cancel", "Cancel"},
        {BarButtonItem::SystemItem::Edit, "Edit", "Edit"},
        {BarButtonItem::SystemItem::Add, "", "Add"},
        {BarButtonItem::SystemItem::Action, "", "Share"},
        {BarButtonItem::SystemItem::Trash, "", "Delete"},
    };
    for (const auto& c : cases) {
        BarButtonItem item(c.item);
        EXPECT_EQ(item.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(item.accessibleName(), QString::fromUtf8(c.accessible));
    }
    // The space is made without a parent, so the unique_ptr takes care of deleting it.
    EXPECT_TRUE(std::unique_ptr<BarButtonItem>(BarButtonItem::flexibleSpace())->isSpace());
}

TEST_F(NavigationTest, ToolbarShowsTheTopScreensItems) {
    EXPECT_TRUE(nav->isToolbarHidden());
    // Measured while the toolbar is hidden, as the height to compare with once the bar takes its
    // 44 points.
    const QRect full = nav->contentRect();
    nav->setToolbarHidden(false);
    EXPECT_EQ(nav->contentRect().height(), full.height() - 44);
    auto* play = new BarButtonItem(QStringLiteral("Play"), {}, root);
    // Setting items on the screen that is on top must reach the visible toolbar directly. Spaces
    // count as items, so two of them and Play make three.
    root->setToolbarItems({BarButtonItem::flexibleSpace(root), play, BarButtonItem::flexibleSpace(root)});
    EXPECT_EQ(nav->toolbar()->items().size(), 3);
    auto* detail = new RecordingScreen(QStringLiteral("Detail"), log);
    nav->pushViewController(detail, false);
    // Items belong to the screen and not to the toolbar: Detail has none, so the bar empties, and
    // the pop brings back the root's three.
    EXPECT_TRUE(nav->toolbar()->items().isEmpty());
    nav->popViewController(false);
    EXPECT_EQ(nav->toolbar()->items().size(), 3);
    // A translucent bar lies over the content.
    nav->navigationBar()->setTranslucent(true);
    // The content now starts at the top edge of the controller, under the bar, where an opaque bar
    // would push it down.
    EXPECT_EQ(nav->contentRect().top(), 0);
    nav->setNavigationBarHidden(true);
    EXPECT_FALSE(nav->navigationBar()->isVisible());
}

TEST_F(NavigationTest, NewToolbarItemsLeaveTheFocusOnACustomViewTheyKeep) {
    nav->setToolbarHidden(false);
    // QApplication::focusWidget() gives a widget only while a window of the application is active.
    window.activateWindow();
    auto* kept = new QPushButton(QStringLiteral("Shutter"));
    kept->setFocusPolicy(Qt::StrongFocus);
    // The same item object goes into both lists below. That is what lets the toolbar see that the
    // view is kept, while the items around it are new.
    auto* keptItem = new BarButtonItem(kept, root);
    root->setToolbarItems({new BarButtonItem(QStringLiteral("Back"), {}, root), keptItem});
    kept->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), kept);
    // Another form of the bar around the same view: the focus stays where the user left it.
    root->setToolbarItems(
        {new BarButtonItem(QStringLiteral("Stop"), {}, root), keptItem, BarButtonItem::flexibleSpace(root)});
    // Taking the view out of the bar and putting it back would lose the focus, even if the view
    // looked the same afterwards.
    EXPECT_EQ(QApplication::focusWidget(), kept);
    EXPECT_TRUE(kept->isVisible());
    // A view no longer in the bar gives the focus up.
    root->setToolbarItems({new BarButtonItem(QStringLiteral("Back"), {}, root)});
    // The last list leaves keptItem out, so its view must not go on receiving keys from outside
    // the bar.
    EXPECT_NE(QApplication::focusWidget(), kept);
}

// A screen that makes its bar items anew (a gallery after an import, a title that changes) while
// the keyboard is on one of their buttons: the keyboard stays on the button of that name, not on
// the control Qt's chain hands it to as the old button goes.
TEST_F(NavigationTest, BarsMadeAnewKeepTheKeyboardOnTheButtonOfTheSameName) {
    window.makeKeyAndVisible();
    // Without an active window there would be no focus widget, and the checks below would fail for
    // a reason that has nothing to do with the bars.
    QApplication::setActiveWindow(&window);
    nav->setToolbarHidden(false);
    // Controls of the screen made after the bars' buttons come next in Qt's chain.
    auto* grid = new QPushButton(QStringLiteral("Frame 49"), root);
    grid->show();
    // Each call makes new item objects with the same titles, so only the name links an old button
    // to its successor.
    const auto makeToolbar = [this] {
        root->setToolbarItems({new BarButtonItem(QStringLiteral("Export"), {}, root),
                               new BarButtonItem(QStringLiteral("Import"), {}, root)});
    };
    makeToolbar();
    root->navigationItem()->setRightBarButtonItem(new BarButtonItem(QStringLiteral("Select"), {}, root));
    struct Case {
        const char* what;
        QString name;
        std::function<void()> remake;
    };
    // The second case changes no item at all: a new title alone must not cost the Select button
    // the focus either.
    const Case cases[] = {
        {"toolbar items made anew", QStringLiteral("Import"), makeToolbar},
        {"the title changed", QStringLiteral("Select"),
         [this] { root->navigationItem()->setTitle(QStringLiteral("240 Frames")); }},
        {"navigation items made anew", QStringLiteral("Select"),
         [this] {
             root->navigationItem()->setRightBarButtonItem(
                 new BarButtonItem(QStringLiteral("Select"), {}, root));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Looked up afresh in each round, since the round before may have replaced the button.
        QWidget* before = barButtonNamed(c.name);
        ASSERT_NE(before, nullptr);
        before->setFocus(Qt::TabFocusReason);
        c.remake();
        // The old button must really be gone before the focus is read, as its deletion is a moment
        // when Qt can hand the focus on.
        flushDeletes();
        QWidget* focus = QApplication::focusWidget();
        // The name is looked up again, so the focus has to be on the button now in the bar and not
        // on the one it replaced.
        EXPECT_TRUE(focus && focus == barButtonNamed(c.name))
            << "the focus is on " << (focus ? focus->accessibleName().toStdString() : "nothing");
    }
    // A button that goes without a successor hands the keyboard on as before.
    barButtonNamed(QStringLiteral("Import"))->setFocus(Qt::TabFocusReason);
    root->setToolbarItems({new BarButtonItem(QStringLiteral("Export"), {}, root)});
    flushDeletes();
    // The test leaves open which control gets the focus; it asks only that the keyboard is not
    // left without one.
    EXPECT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(barButtonNamed(QStringLiteral("Import")), nullptr);
}

// A screen that runs something as it is about to appear, and as it has appeared.
class HookScreen : public RecordingScreen {
  public:
    // willAppear must hold a function, as it is called without a check; a test with nothing to do
    // there passes an empty lambda. didAppear may be left out.
    HookScreen(const QString& name, QStringList& log, std::function<void()> willAppear,
               std::function<void()> didAppear = {})
        : RecordingScreen(name, log), willAppear_(std::move(willAppear)), didAppear_(std::move(didAppear)) {}

  protected:
    void viewWillAppear(bool animated) override {
        // The base class goes first, so the hook is in the log before the test's function runs and
        // changes anything.
        RecordingScreen::viewWillAppear(animated);
        willAppear_();
    }
    void viewDidAppear(bool animated) override {
        RecordingScreen::viewDidAppear(animated);
        // Calling an empty std::function throws std::bad_function_call, so the optional one is
        // tested first.
        if (didAppear_)
            didAppear_();
    }

  private:
    std::function<void()> willAppear_;
    std::function<void()> didAppear_;
};

// Back from a screen that a bar button opened, the keyboard is on that button again: though each
// showing of the bars makes their buttons anew, the screen may make its items anew as it comes
// back, and the screen it opened may hide the toolbar as it appears.
TEST_F(NavigationTest, BackFromAScreenABarButtonOpenedTheFocusIsOnThatButton) {
    window.makeKeyAndVisible();
    QApplication::setActiveWindow(&window);
    nav->setToolbarHidden(false);
    // An ordinary control in the screen that could take the focus on the way back, so a right
    // result is not just the lack of any other choice.
    auto* first = new QPushButton(QStringLiteral("First"), root);
    first->show();
    const auto makeItems = [this] {
        auto* settings = new BarButtonItem(QStringLiteral("Settings"), {}, root);
        // Only Settings has an object name; Soundtrack has just its title and Add is a system item
        // without one. The focus has to find its way back to each kind.
        settings->setObjectName(QStringLiteral("settingsButton"));
        root->setToolbarItems({new BarButtonItem(QStringLiteral("Soundtrack"), {}, root),
                               BarButtonItem::flexibleSpace(root), settings});
        root->navigationItem()->setRightBarButtonItem(
            new BarButtonItem(BarButtonItem::SystemItem::Add, {}, root));
    };
    makeItems();
    // Two ways with the items, two with the toolbar and three buttons make twelve round trips
    // through one and the same navigation controller.
    for (bool remade : {false, true}) {
        for (bool hidesToolbar : {false, true}) {
            for (const QString& name :
                 {QStringLiteral("Settings"), QStringLiteral("Soundtrack"), QStringLiteral("Add")}) {
                SCOPED_TRACE(name.toStdString() + (remade ? ", the items made anew" : "") +
                             (hidesToolbar ? ", the toolbar hidden" : ""));
                QWidget* button = barButtonNamed(name);
                ASSERT_NE(button, nullptr);
                button->setFocus(Qt::TabFocusReason);
                // The toolbar is hidden from inside viewWillAppear, in the middle of the push,
                // when the focused button may still be in that toolbar. The controller must have
                // noted the button by then.
                auto* detail = new HookScreen(QStringLiteral("Detail"), log, [this, hidesToolbar] {
                    if (hidesToolbar)
                        nav->setToolbarHidden(true);
                });
                nav->pushViewController(detail, false);
                QCoreApplication::processEvents();
                ASSERT_EQ(barButtonNamed(name), nullptr) << "the bars show the new screen";
                if (remade)
                    makeItems();
                // The toolbar must be up again before the pop, or its buttons would be invisible
                // and could neither take the focus nor be found by barButtonNamed().
                nav->setToolbarHidden(false);
                nav->popViewController(false);
                // Detail and the replaced buttons are deleted here, so a focus that rested on one
                // of them would show up as lost.
                flushDeletes();
                QWidget* focus = QApplication::focusWidget();
                EXPECT_TRUE(focus && focus == barButtonNamed(name))
                    << "the focus is on " << (focus ? focus->accessibleName().toStdString() : "nothing");
            }
        }
    }
}

// A screen that makes its controls only once it has appeared (rows read from disk) takes the
// keyboard then, wherever in the screen before it was, unless an alert it raised holds it.
TEST_F(NavigationTest, AScreenThatMakesItsControlsAsItAppearsTakesTheFocus) {
    window.makeKeyAndVisible();
    QApplication::setActiveWindow(&window);
    nav->setToolbarHidden(false);
    auto* first = new QPushButton(QStringLiteral("First"), root);
    first->show();
    root->setToolbarItems({new BarButtonItem(QStringLiteral("Movies"), {}, root)});
    // Four rounds: the focus starts on a control of the screen or on a bar button, each time with
    // and without an alert.
    for (bool fromBar : {false, true}) {
        for (bool alert : {false, true}) {
            SCOPED_TRACE(std::string(fromBar ? "from the bar" : "from the screen") +
                         (alert ? ", an alert raised" : ""));
            QWidget* from = fromBar ? barButtonNamed(QStringLiteral("Movies")) : first;
            ASSERT_NE(from, nullptr);
            from->setFocus(Qt::TabFocusReason);
            // The row is a child of the list and is deleted with it; the QPointer then becomes
            // null by itself.
            QPointer<QPushButton> row;
            // Declared before it is assigned because the lambda below captures it by reference and
            // uses it as the row's parent. The lambda runs only during the push, when the pointer
            // is set.
            RecordingScreen* list = nullptr;
            list = new HookScreen(
                QStringLiteral("List"), log, [] {},
                [&] {
                    row = new QPushButton(QStringLiteral("Row"), list);
                    // A child added to a parent that is already visible stays hidden until it is
                    // shown, and a hidden button cannot take the focus.
                    row->show();
                    if (alert)
                        AlertController::withButtons(QStringLiteral("No Microphone"), QString(),
                                                     AlertController::Style::Alert, {}, QStringLiteral("OK"),
                                                     {}, [](int) {})
                            ->show(list);
                });
            nav->pushViewController(list, false);
            QCoreApplication::processEvents();
            // A null row would mean that viewDidAppear has not run, and the focus check below
            // would say nothing.
            ASSERT_TRUE(row);
            if (alert)
                ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }));
            // Read only after the wait, since an alert that comes up late would take the keyboard
            // after an earlier reading.
            QWidget* focus = QApplication::focusWidget();
            AlertController* shown = AlertController::topAlert();
            if (alert) {
                EXPECT_TRUE(shown->isAncestorOf(focus)) << "the alert holds the keyboard";
                // The alert is closed before the pop, so the next round starts without one and
                // topAlert() cannot return this one.
                shown->dismissAlert();
                QCoreApplication::processEvents();
            } else {
                EXPECT_EQ(focus, row.data())
                    << "the focus is on " << (focus ? focus->accessibleName().toStdString() : "nothing");
            }
            nav->popViewController(false);
            flushDeletes();
        }
    }
}

TEST_F(NavigationTest, PushedScreenScreenshot) {
    root->setTitle(QStringLiteral("Projects"));
    auto* detail = new RecordingScreen(QStringLiteral("Garden"), log);
    auto* edit = new BarButtonItem(BarButtonItem::SystemItem::Edit, {}, detail);
    edit->setObjectName(QStringLiteral("editButton"));
    detail->navigationItem()->setRightBarButtonItem(edit);
    auto* share = new BarButtonItem(BarButtonItem::SystemItem::Action, {}, detail);
    auto* camera = new BarButtonItem(QStringLiteral("Camera"), {}, detail);
    auto* info =
        BarButtonItem::withSymbol(QStringLiteral("info.circle"), QStringLiteral("Information"), {}, detail);
    auto* trash = new BarButtonItem(BarButtonItem::SystemItem::Trash, {}, detail);
    // Seven items, of which three are spaces; the other four are the buttons counted below.
    detail->setToolbarItems({share, BarButtonItem::flexibleSpace(detail), camera,
                             BarButtonItem::flexibleSpace(detail), info,
                             BarButtonItem::fixedSpace(12, detail), trash});
    nav->pushViewController(detail, true);
    nav->setToolbarHidden(false);

    const QString path = testsupport::screenshotPath(QStringLiteral("ui_navigation_pushed"));
    ASSERT_TRUE(Screenshot::grab(&window, path));
    const QImage img(path);
    ASSERT_FALSE(img.isNull());
    // QImage::size() counts device pixels, so it is divided by the pixel ratio to compare with the
    // window's size.
    EXPECT_EQ(img.size() / img.devicePixelRatio(), QSize(390, 844));

    // Title centred on the bar, back button on the left naming the previous screen.
    QLabel* title = nav->navigationBar()->titleLabel();
    EXPECT_EQ(title->text(), QStringLiteral("Garden"));
    // Half of the 390-wide bar is 195, so the middle of the title may lie from 193 to 197. The
    // margin takes in rounding of odd widths.
    EXPECT_NEAR(title->geometry().center().x(), nav->navigationBar()->width() / 2, 2);
    ASSERT_NE(nav->navigationBar()->backButton(), nullptr);
    EXPECT_EQ(nav->navigationBar()->backButton()->text(), QStringLiteral("Projects"));
    EXPECT_LT(nav->navigationBar()->backButton()->geometry().right(), title->geometry().left());
    // Share at the left end, trash at the right end of the toolbar.
    auto buttons = nav->toolbar()->findChildren<BarButton*>();
    ASSERT_EQ(buttons.size(), 4);
    // The starting values lie beyond what a window 390 wide can give, or at its edge, so the first
    // button replaces them.
    int minX = 1000, maxX = 0;
    for (auto* b : buttons) {
        minX = qMin(minX, b->geometry().left());
        maxX = qMax(maxX, b->geometry().right());
    }
    // Both ends allow 20 from the window's edge: left of 20, and right of 390 - 20 = 370.
    EXPECT_LT(minX, 20);
    EXPECT_GT(maxX, 370);
    auto* editButton = nav->navigationBar()->findChild<BarButton*>(QStringLiteral("editButton"));
    ASSERT_NE(editButton, nullptr);
    EXPECT_TRUE(editButton->isVisible());
    EXPECT_GT(editButton->geometry().left(), title->geometry().right());

    // A title too long for the room between the buttons moves aside and is shortened.
    detail->setTitle(QStringLiteral("Summer Garden Time-Lapse From The Balcony"));
    // With this title centring has to give way: the label must fit between the two buttons without
    // touching either.
    EXPECT_GT(title->geometry().left(), nav->navigationBar()->backButton()->geometry().right());
    EXPECT_LT(title->geometry().right(), editButton->geometry().left());
    // 0x2026 is the ellipsis character. The label holds the shortened text, while the screen was
    // given the full title.
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
    ASSERT_TRUE(
        Screenshot::grab(&window, testsupport::screenshotPath(QStringLiteral("ui_navigation_long_title"))));
}

TEST_F(NavigationTest, BarColoursAreSettable) {
    const QColor barColour(33, 39, 48);
    nav->navigationBar()->setBarTintColor(barColour);
    nav->navigationBar()->setTintColor(Qt::white);
    nav->navigationBar()->setTitleColor(Qt::white);
    nav->toolbar()->setBarTintColor(Qt::black);
    nav->setToolbarHidden(false);
    auto* detail = new RecordingScreen(QStringLiteral("Settings"), log);
    // The colours were set before this push, so the back button it makes must pick up the tint
    // that is already there.
    nav->pushViewController(detail, false);
    const QString path = testsupport::screenshotPath(QStringLiteral("ui_navigation_dark_bars"));
    ASSERT_TRUE(Screenshot::grab(&window, path));
    // Converted to a format without transparency, so that the pixels can be compared with the
    // exact colours.
    const QImage img = QImage(path).convertToFormat(QImage::Format_RGB32);
    const qreal dpr = img.devicePixelRatio();
    // The points are in window coordinates and scaled to device pixels. A y of 5 is near the top
    // of the navigation bar; 835 is in the toolbar, which covers 800 to 844. An x of 300 keeps
    // clear of the centred title.
    EXPECT_EQ(QColor(img.pixel(QPoint(300, 5) * dpr)), barColour);
    EXPECT_EQ(QColor(img.pixel(QPoint(300, 835) * dpr)), QColor(Qt::black));
    EXPECT_EQ(nav->navigationBar()->backButton()->tint(), QColor(Qt::white));
}

TEST_F(NavigationTest, PresentedSheetAndFullScreenModals) {
    log.clear();
    auto* sheet = new RecordingScreen(QStringLiteral("Sheet"), log);
    bool done = false;
    root->presentViewController(sheet, true, [&] { done = true; });
    // The completion has run by the time the call returns, even with animation asked for.
    EXPECT_TRUE(done);
    // A sheet leaves the screens under it where they are.
    EXPECT_EQ(log, QStringList({"Sheet.viewDidLoad", "Sheet.willAppear", "Sheet.didAppear"}));
    EXPECT_EQ(nav->presentedViewController(), sheet);
    EXPECT_EQ(root->presentedViewController(), sheet);
    // The root made the call, but the navigation controller that contains it becomes the
    // presenter. Both still report the sheet as presented.
    EXPECT_EQ(sheet->presentingViewController(), nav);
    EXPECT_EQ(nav->visibleViewController(), sheet);
    EXPECT_EQ(window.topViewController(), sheet);
    // A sheet leaves a strip of the screen below it visible at the top, unlike the full-screen
    // modal further down.
    EXPECT_GT(sheet->geometry().top(), 0);
    ASSERT_TRUE(Screenshot::grab(&window, testsupport::screenshotPath(QStringLiteral("ui_sheet"))));

    // A full-screen modal over the sheet: the sheet disappears under it.
    log.clear();
    auto* full = new RecordingScreen(QStringLiteral("Full"), log);
    full->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    QPointer<ViewController> fullGuard(full);
    // The root is asked again while the sheet is up, so the new modal goes on top of the sheet and
    // the sheet becomes its presenter.
    root->presentViewController(full, false);
    EXPECT_EQ(sheet->presentedViewController(), full);
    // Unlike in a push, the covered screen hears willDisappear before the new one loads. The root
    // gets no hooks, as the sheet and not the root is the screen being covered.
    EXPECT_EQ(log, QStringList({"Sheet.willDisappear", "Full.viewDidLoad", "Full.willAppear",
                                "Sheet.didDisappear", "Full.didAppear"}));
    EXPECT_EQ(full->geometry(), window.rect());

    // Dismissing from the full-screen modal itself.
    log.clear();
    // Called on a screen that presents nothing itself, so it closes that screen; called on a
    // presenter, as with nav below, it closes what is presented.
    full->dismissViewController(true);
    EXPECT_EQ(
        log, QStringList({"Full.willDisappear", "Sheet.willAppear", "Full.didDisappear", "Sheet.didAppear"}));
    flushDeletes();
    EXPECT_TRUE(fullGuard.isNull());
    EXPECT_EQ(sheet->presentedViewController(), nullptr);

    // The presenter dismisses the sheet.
    log.clear();
    nav->dismissViewController(false);
    // The root has no hooks here because it never disappeared under the sheet.
    EXPECT_EQ(log, QStringList({"Sheet.willDisappear", "Sheet.didDisappear"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(nav->visibleViewController(), root);
}

TEST_F(NavigationTest, ScreenInsidePresentedNavigationDismissesIt) {
    auto* inner = new RecordingScreen(QStringLiteral("Picker"), log);
    auto* modalNav = new NavigationController(inner);
    QPointer<NavigationController> navGuard(modalNav);
    QPointer<ViewController> innerGuard(inner);
    modalNav->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    log.clear();
    root->presentViewController(modalNav, true);
    // The hooks go to the screens inside the two navigation controllers. Picker.viewDidLoad is not
    // in the list: the log was cleared after modalNav took the screen, and loading must be over by
    // then.
    EXPECT_EQ(log, QStringList(
                       {"Root.willDisappear", "Picker.willAppear", "Root.didDisappear", "Picker.didAppear"}));
    // The inner screen was not presented itself; the answer comes from the navigation controller
    // around it.
    EXPECT_EQ(inner->presentingViewController(), nav);
    log.clear();
    // The request has to pass from the inner screen to the modal controller that holds it, which
    // then closes as a whole.
    inner->dismissViewController(true);
    EXPECT_EQ(log, QStringList(
                       {"Picker.willDisappear", "Root.willAppear", "Picker.didDisappear", "Root.didAppear"}));
    flushDeletes();
    EXPECT_TRUE(navGuard.isNull());
    // Picker had no owner, so it is deleted along with the navigation controller that held it.
    EXPECT_TRUE(innerGuard.isNull());
}

TEST_F(NavigationTest, DestroyingANavigationControllerGivesOwnedScreensBack) {
    QWidget owner;
    auto* kept = new RecordingScreen(QStringLiteral("Kept"), log, &owner);
    QPointer<ViewController> guard(kept);
    {
        // A local controller, so its destructor runs at the closing brace while the screen is
        // still in its stack, with no pop before it.
        NavigationController local(kept);
        EXPECT_EQ(kept->navigationController(), &local);
    }
    ASSERT_FALSE(guard.isNull());
    EXPECT_EQ(kept->parent(), &owner);
    // The screen lives on, so a link left to the destroyed controller would dangle; it must be
    // null.
    EXPECT_EQ(kept->navigationController(), nullptr);
}
