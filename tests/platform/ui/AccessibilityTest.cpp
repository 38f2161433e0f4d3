// What assistive technology and the keyboard see: custom-drawn controls with role, name, state
// and action; reading-order Tab inside the top modal layer; Return/space; Escape on alerts,
// sheets and pushed screens; list and grid arrows; the focus ring; announcements.
#include "UiTestScreens.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/EscapeLayer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QString focusName() {
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName() : QStringLiteral("<none>");
}

// A screen of self-drawn pads laid out out of creation order, to see Tab follow reading order.
class PadScreen : public ViewController {
  public:
    explicit PadScreen(const QString& name) { setObjectName(name); }
    QStringList presses;
    QList<QWidget*> pads;

  protected:
    void viewDidLoad() override {
        // Created bottom-right first; read as: topLeft, topRight, bottom.
        struct Spec {
            QString name;
            QRect frame;
        };
        const Spec specs[] = {{QStringLiteral("bottom"), {20, 300, 80, 40}},
                              {QStringLiteral("topRight"), {200, 100, 80, 44}},
                              {QStringLiteral("topLeft"), {20, 104, 80, 36}}};
        for (const Spec& s : specs) {
            auto* pad = new QWidget(this);
            pad->setObjectName(s.name);
            pad->setGeometry(s.frame);
            const QString name = s.name;
            Accessibility::makeButton(pad, name, [this, name] { presses << name; });
            pads << pad;
        }
    }
};

class AccessibilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = new PadScreen(QStringLiteral("Root"));
        nav = new NavigationController(root);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        QApplication::setActiveWindow(&window);
        settle();
    }
    void TearDown() override { testsupport::dismissAllAlerts(); }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key(k), mods);
        settle();
    }

    Window window;
    PadScreen* root = nullptr;
    NavigationController* nav = nullptr;
};

} // namespace

TEST_F(AccessibilityTest, CustomControlReportsRoleNameStateAndAction) {
    QWidget* pad = root->pads[0];
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pad);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("bottom"));
    EXPECT_TRUE(iface->state().focusable);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(root->presses.isEmpty()) << "the bus's call returns before the press runs";
    settle();
    EXPECT_EQ(root->presses, QStringList{QStringLiteral("bottom")});

    // A toggle says whether it is on; a hidden picture is not shown to assistive technology.
    bool on = false;
    auto* toggle = new QWidget(root);
    Accessibility::Control c;
    c.role = Accessibility::Role::ToggleButton;
    c.name = [] { return QStringLiteral("Flash"); };
    c.checked = [&on] { return on; };
    c.press = [&on] { on = !on; };
    Accessibility::makeControl(toggle, c);
    toggle->show();
    QAccessibleInterface* t = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_TRUE(t->state().checkable);
    EXPECT_FALSE(t->state().checked);
    EXPECT_TRUE(t->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(Accessibility::press(toggle));
    EXPECT_TRUE(t->state().checked);

    auto* picture = new QLabel(root);
    QAccessible::queryAccessibleInterface(picture); // an interface made before it is hidden
    Accessibility::hide(picture);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(picture)->state().invisible);
    EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);
}

TEST_F(AccessibilityTest, SliderHasValueAndRange) {
    double value = 3;
    auto* slider = new QWidget(root);
    Accessibility::Control c;
    c.role = Accessibility::Role::Slider;
    c.value = [&value] { return value; };
    c.setValue = [&value](double v) { value = v; };
    c.minimum = [] { return 0.0; };
    c.maximum = [] { return 10.0; };
    c.step = [] { return 1.0; };
    slider->setAccessibleName(QStringLiteral("Frame"));
    Accessibility::makeControl(slider, c);
    slider->show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(slider);
    EXPECT_EQ(iface->role(), QAccessible::Slider);
    QAccessibleValueInterface* v = iface->valueInterface();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->currentValue().toDouble(), 3.0);
    EXPECT_EQ(v->maximumValue().toDouble(), 10.0);
    v->setCurrentValue(42.0);
    EXPECT_EQ(value, 10.0) << "set values stay in the range";
    iface->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(value, 9.0);
}

namespace {

class Speeds : public WheelPickerDelegate {
  public:
    int pickerNumberOfComponents(WheelPicker*) override { return 1; }
    int pickerNumberOfRows(WheelPicker*, int) override { return 30; }
    QString pickerTitleForRow(WheelPicker*, int row, int) override { return QString::number(row + 1); }
};

} // namespace

// A screen reader reads a wheel's value as the screen shows it, its unit with it, not as a row
// number.
TEST_F(AccessibilityTest, WheelValueReadsAsItsTitleAndUnit) {
    Speeds speeds;
    auto* picker = new WheelPicker(root->view());
    picker->setAccessibleName(QStringLiteral("Frames Per Second"));
    picker->setComponentUnit(0, QStringLiteral("FPS"));
    picker->setDelegate(&speeds);
    picker->setGeometry(0, 400, 300, WheelPicker::STANDARD_HEIGHT);
    picker->show();
    picker->selectRow(11, 0, false);
    QAccessibleInterface* wheel = QAccessible::queryAccessibleInterface(picker->componentView(0));
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->role(), QAccessible::Slider);
    EXPECT_EQ(wheel->text(QAccessible::Value), QStringLiteral("12 FPS"));
    EXPECT_EQ(wheel->text(QAccessible::Description), QStringLiteral("12 FPS"));
    delete picker;
}

// A button drawn with a label of its own text is one thing to a screen reader, not the button and
// then its text again; other children stay.
TEST_F(AccessibilityTest, AButtonsOwnLabelIsNotReadAgain) {
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
    };
    const Case cases[] = {
        {"drawn control",
         [](QWidget* parent) {
             auto* pad = new QWidget(parent);
             Accessibility::makeButton(pad, QStringLiteral("Back"), [] {});
             return pad;
         }},
        {"plain button", [](QWidget* parent) { return new QPushButton(QStringLiteral("Back"), parent); }},
    };
    for (const Case& c : cases) {
        QWidget* button = c.make(root->view());
        auto* label = new QLabel(QStringLiteral("Back"), button);
        auto* other = new QLabel(QStringLiteral("3 new"), button);
        button->setGeometry(10, 500, 120, 44);
        label->setGeometry(0, 0, 60, 44);
        other->setGeometry(60, 0, 60, 44);
        button->show();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(iface, nullptr) << c.what;
        EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Back")) << c.what;
        QStringList children;
        for (int i = 0; i < iface->childCount(); ++i)
            children << iface->child(i)->text(QAccessible::Name);
        EXPECT_EQ(children, QStringList{QStringLiteral("3 new")}) << c.what;
        EXPECT_EQ(iface->indexOfChild(QAccessible::queryAccessibleInterface(other)), 0) << c.what;
        // Deeper in, its text is still its name: not read, while another text is.
        auto* inner = new QWidget(button);
        auto* deepLabel = new QLabel(QStringLiteral("Back"), inner);
        auto* deepOther = new QLabel(QStringLiteral("Today"), inner);
        inner->show();
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(deepLabel)->state().invisible) << c.what;
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(deepOther)->state().invisible) << c.what;
        delete button;
    }
    // A row's labels are read before the row is made a control: the same once it is one.
    auto* row = new QWidget(root->view());
    auto* title = new QLabel(QStringLiteral("Garden"), new QWidget(row));
    row->show();
    ASSERT_FALSE(QAccessible::queryAccessibleInterface(title)->state().invisible);
    Accessibility::Control item;
    item.role = Accessibility::Role::ListItem;
    Accessibility::makeControl(row, item);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name), QStringLiteral("Garden"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(title)->state().invisible);
    delete row;
}

TEST_F(AccessibilityTest, TabFollowsReadingOrderAndReturnAndSpacePress) {
    root->pads[2]->setFocus(Qt::OtherFocusReason); // topLeft
    settle();
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        order << focusName();
        key(Qt::Key_Tab);
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("topLeft"), QStringLiteral("topRight"),
                                  QStringLiteral("bottom"), QStringLiteral("topLeft")}));
    // Four Tabs went round once and on to topRight; back from there, across the start.
    key(Qt::Key_Backtab);
    EXPECT_EQ(focusName(), QStringLiteral("topLeft"));
    key(Qt::Key_Backtab);
    EXPECT_EQ(focusName(), QStringLiteral("bottom"));
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    EXPECT_EQ(root->presses, (QStringList{QStringLiteral("bottom"), QStringLiteral("bottom")}));

    // Return presses a real button too (Qt's own buttons only take space).
    auto* button = new QPushButton(QStringLiteral("Go"), root);
    button->setObjectName(QStringLiteral("go"));
    button->setGeometry(20, 400, 80, 30);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    button->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    QTest::qWait(250); // animateClick
    EXPECT_EQ(clicks, 1);
}

TEST_F(AccessibilityTest, EscapePopsThePushedScreenAndSheetsKeepTheFocusInside) {
    auto* pushed = new PadScreen(QStringLiteral("Pushed"));
    nav->pushViewController(pushed, false);
    settle();
    pushed->pads[0]->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Escape);
    EXPECT_EQ(nav->topViewController(), root);
    key(Qt::Key_Escape);
    EXPECT_EQ(nav->topViewController(), root) << "the root stays";

    root->pads[1]->setFocus(Qt::TabFocusReason); // topRight
    settle();
    auto* sheet = new PadScreen(QStringLiteral("Sheet"));
    root->presentViewController(sheet, false);
    settle();
    ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << focusName().toStdString();
    EXPECT_EQ(focusName(), QStringLiteral("topLeft"));
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Tab);
        EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << "Tab left the sheet";
    }
    key(Qt::Key_Escape);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), root->pads[1]) << "the focus comes back";
}

namespace {

// A popup drawn inside a screen, closed as its own Close does.
QWidget* openPopup(QWidget* in, const QString& name, QStringList& closed) {
    auto* popup = new QWidget(in);
    popup->setObjectName(name);
    popup->setGeometry(40, 200, 120, 60);
    Accessibility::makeButton(popup, name, [] {});
    EscapeLayer::attach(popup, [popup, name, &closed] {
        closed << name;
        popup->hide();
    });
    popup->show();
    return popup;
}

} // namespace

TEST_F(AccessibilityTest, EscapeClosesTheInnermostThingThenTheSheetAsItsCancelThenTheScreen) {
    QStringList closed;
    // A pushed screen with a menu and, opened later over it, a dial: the last shown goes first.
    auto* pushed = new PadScreen(QStringLiteral("Pushed"));
    nav->pushViewController(pushed, false);
    settle();
    QWidget* menu = openPopup(pushed, QStringLiteral("menu"), closed);
    QWidget* dial = openPopup(pushed, QStringLiteral("dial"), closed);
    dial->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Escape);
    EXPECT_EQ(closed, QStringList{QStringLiteral("dial")});
    key(Qt::Key_Escape);
    EXPECT_EQ(closed, (QStringList{QStringLiteral("dial"), QStringLiteral("menu")}));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(nav->topViewController(), pushed) << "the screen stays while something was open";
    key(Qt::Key_Escape);
    EXPECT_EQ(nav->topViewController(), root) << "then Escape is Back";

    // A sheet of its own stack: a popup in its pushed screen, then that screen as Back, then the
    // sheet as its Cancel (which puts back what the sheet changed), never a bare dismissal.
    auto* form = new PadScreen(QStringLiteral("Form"));
    int cancelled = 0;
    form->navigationItem()->setLeftBarButtonItem(new BarButtonItem(
        BarButtonItem::SystemItem::Cancel,
        [&cancelled, form] {
            ++cancelled;
            form->dismissViewController(false);
        },
        form));
    auto* sheet = new NavigationController(form);
    root->presentViewController(sheet, false);
    auto* detail = new PadScreen(QStringLiteral("Detail"));
    sheet->pushViewController(detail, false);
    settle();
    openPopup(detail, QStringLiteral("picker"), closed);
    key(Qt::Key_Escape);
    EXPECT_EQ(closed.last(), QStringLiteral("picker"));
    EXPECT_EQ(sheet->topViewController(), detail);
    key(Qt::Key_Escape);
    EXPECT_EQ(sheet->topViewController(), form) << "Back inside the sheet";
    EXPECT_EQ(root->presentedViewController(), sheet);
    key(Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1) << "Escape is the sheet's Cancel";
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(nav->topViewController(), root);

    // A popup under an alert stays open: the alert is the innermost thing then.
    QWidget* under = openPopup(root, QStringLiteral("under"), closed);
    int answer = -1;
    AlertController::withButtons(QStringLiteral("Sure?"), QString(), AlertController::Style::Alert,
                                 {QStringLiteral("Yes")}, QStringLiteral("No"), {},
                                 [&answer](int i) { answer = i; })
        ->show(root);
    settle();
    key(Qt::Key_Escape);
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(under->isVisible());
    key(Qt::Key_Escape);
    EXPECT_FALSE(under->isVisible());
}

TEST_F(AccessibilityTest, ControlsUnderASheetOfferNoActionUntilItCloses) {
    auto* sheet = new PadScreen(QStringLiteral("Sheet"));
    root->presentViewController(sheet, false);
    settle();
    QAccessibleActionInterface* under =
        QAccessible::queryAccessibleInterface(root->pads[0])->actionInterface();
    QAccessibleActionInterface* inside =
        QAccessible::queryAccessibleInterface(sheet->pads[0])->actionInterface();
    EXPECT_TRUE(under->actionNames().isEmpty());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(root->pads[0])->state().disabled);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(root->pads[0])->state().offscreen)
        << "what lies under the sheet is not read as showing";
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(sheet->pads[0])->state().disabled);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(sheet->pads[0])->state().offscreen);
    EXPECT_TRUE(inside->actionNames().contains(QAccessibleActionInterface::pressAction()));
    under->doAction(QAccessibleActionInterface::pressAction());
    inside->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_TRUE(root->presses.isEmpty()) << "a screen reader pressed through the sheet";
    EXPECT_EQ(sheet->presses, QStringList{QStringLiteral("bottom")});

    sheet->dismissViewController(false);
    settle();
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(root->pads[0])->state().disabled);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(root->pads[0])->state().offscreen);
    under->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(root->presses, QStringList{QStringLiteral("bottom")});
}

// Plain Qt buttons are out of reach under a sheet too, and read as Qt reads them.
TEST_F(AccessibilityTest, PlainButtonsUnderASheetOfferNoActionUntilItCloses) {
    int clicks = 0;
    auto* back = new QPushButton(QStringLiteral("&Back"), root);
    QObject::connect(back, &QPushButton::clicked, [&] { ++clicks; });
    auto* loop = new QPushButton(root);
    loop->setAccessibleName(QStringLiteral("Loop Playback"));
    loop->setCheckable(true);
    loop->setChecked(true);
    back->show();
    loop->show();
    settle();
    QAccessibleInterface* backIface = QAccessible::queryAccessibleInterface(back);
    QAccessibleInterface* loopIface = QAccessible::queryAccessibleInterface(loop);
    EXPECT_EQ(backIface->role(), QAccessible::Button);
    EXPECT_EQ(backIface->text(QAccessible::Name), QStringLiteral("Back"));
    EXPECT_EQ(loopIface->text(QAccessible::Name), QStringLiteral("Loop Playback"));
    EXPECT_TRUE(loopIface->state().checkable);
    EXPECT_TRUE(loopIface->state().checked);
    EXPECT_TRUE(
        loopIface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    auto* sheet = new PadScreen(QStringLiteral("Sheet"));
    root->presentViewController(sheet, false);
    settle();
    EXPECT_TRUE(backIface->actionInterface()->actionNames().isEmpty());
    EXPECT_TRUE(backIface->state().disabled);
    backIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(clicks, 0) << "a screen reader pressed through the sheet";

    sheet->dismissViewController(false);
    settle();
    EXPECT_FALSE(backIface->state().disabled);
    backIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(clicks, 1);
}

// What the user cannot see is not there for a screen reader either: a control that is hidden,
// under a hidden bar, or on a bar slid off the window is neither showing nor pressable.
TEST_F(AccessibilityTest, ControlsOutOfSightAreNeitherShowingNorPressable) {
    struct Case {
        const char* what;
        std::function<void(QWidget* bar, QWidget* button, QWidget* pad)> putAway;
    };
    const Case cases[] = {
        {"the bar hidden", [](QWidget* bar, QWidget*, QWidget*) { bar->hide(); }},
        {"the controls hidden",
         [](QWidget*, QWidget* button, QWidget* pad) {
             button->hide();
             pad->hide();
         }},
        {"the bar slid above the window",
         [](QWidget* bar, QWidget*, QWidget*) { bar->move(0, -bar->height()); }},
        {"the bar slid right of the window",
         [](QWidget* bar, QWidget*, QWidget*) { bar->move(bar->window()->width(), 0); }},
        {"the controls outside their bar",
         [](QWidget* bar, QWidget* button, QWidget* pad) {
             button->move(0, bar->height());
             pad->move(0, bar->height());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* bar = new QWidget(root);
        bar->setGeometry(0, 60, 390, 44);
        int clicks = 0;
        auto* button = new QPushButton(QStringLiteral("Flash"), bar);
        button->setGeometry(10, 4, 80, 36);
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        auto* pad = new QWidget(bar);
        pad->setGeometry(200, 4, 80, 36);
        Accessibility::makeButton(pad, QStringLiteral("Format"), [&] { ++clicks; });
        bar->show();
        settle();
        for (QWidget* control : {static_cast<QWidget*>(button), pad}) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
            EXPECT_FALSE(iface->state().invisible);
            EXPECT_FALSE(iface->state().offscreen);
            EXPECT_TRUE(
                iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }

        c.putAway(bar, button, pad);
        settle();
        for (QWidget* control : {static_cast<QWidget*>(button), pad}) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
            EXPECT_FALSE(Accessibility::isOnWindow(control));
            EXPECT_TRUE(iface->state().invisible) << iface->text(QAccessible::Name).toStdString();
            EXPECT_TRUE(iface->state().offscreen) << iface->text(QAccessible::Name).toStdString();
            EXPECT_TRUE(iface->actionInterface()->actionNames().isEmpty())
                << iface->text(QAccessible::Name).toStdString();
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        settle();
        EXPECT_EQ(clicks, 0) << "a screen reader pressed a control out of sight";
        delete bar;
    }
}

TEST_F(AccessibilityTest, AlertsTakeTheFocusAnnounceAndEscapeCancels) {
    int answer = -1;
    AlertController* alert = AlertController::withButtons(
        QStringLiteral("Delete Project?"), QStringLiteral("It cannot be undone."),
        AlertController::Style::Alert, {QStringLiteral("Delete")}, QStringLiteral("Cancel"), {0},
        [&answer](int i) { answer = i; });
    alert->show(root);
    settle();
    ASSERT_TRUE(alert->isAncestorOf(QApplication::focusWidget()));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(alert);
    EXPECT_EQ(iface->role(), QAccessible::AlertMessage);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Delete Project?. It cannot be undone."));
    key(Qt::Key_Escape);
    EXPECT_EQ(answer, 1) << "Escape is the cancel button";
    EXPECT_EQ(AlertController::topAlert(), nullptr);

    // The alert's buttons are reached by Tab and pressed by Return.
    AlertController* second = AlertController::withButtons(
        QStringLiteral("Again?"), QString(), AlertController::Style::Alert, {QStringLiteral("Yes")},
        QStringLiteral("No"), {}, [&answer](int i) { answer = i; });
    second->show(root);
    settle();
    for (int i = 0; i < 4 && QApplication::focusWidget()->accessibleName() != QStringLiteral("Yes"); ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Yes"));
    key(Qt::Key_Return);
    QTest::qWait(250);
    settle();
    EXPECT_EQ(answer, 0);
}

TEST_F(AccessibilityTest, AnnouncementsAreNamesOfStatusLines) {
    auto* toast = new QLabel(root);
    Accessibility::announce(toast, QStringLiteral("Saved"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(toast);
    EXPECT_EQ(iface->role(), QAccessible::StatusBar);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Saved"));
    EXPECT_EQ(toast->focusPolicy(), Qt::NoFocus) << "a status line takes no focus";
    Accessibility::announce(toast, QStringLiteral("Saved again"));
    EXPECT_EQ(Accessibility::lastAnnouncement(toast), QStringLiteral("Saved again"));
}

namespace {

class Rows : public TableViewController {
  public:
    QList<IndexPath> selected;
    int numberOfRowsInSection(TableView*, int) override { return 40; }
    QString accessibilityLabelForRowAtIndexPath(TableView*, const IndexPath& ip) override {
        return QStringLiteral("Row %1").arg(ip.row);
    }
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& ip) override {
        TableViewCell* cell = table->dequeueReusableCell(QStringLiteral("c"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Default, QStringLiteral("c"));
        cell->textLabel()->setText(QStringLiteral("Row %1").arg(ip.row));
        return cell;
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath& ip) override { selected << ip; }
};

} // namespace

TEST_F(AccessibilityTest, ListRowsAreOneTabStopWithArrowsInside) {
    auto* rows = new Rows;
    nav->pushViewController(rows, false);
    settle();
    TableViewCell* first = rows->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(first, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(first);
    EXPECT_EQ(iface->role(), QAccessible::ListItem);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Row 0"));

    const QList<QWidget*> stops = Keyboard::tabStops(&window);
    int rowStops = 0;
    for (QWidget* w : stops)
        rowStops += qobject_cast<TableViewCell*>(w) != nullptr;
    EXPECT_EQ(rowStops, 1) << "the list is one stop";

    first->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 25; ++i)
        key(Qt::Key_Down);
    auto* focusedCell = qobject_cast<TableViewCell*>(QApplication::focusWidget());
    ASSERT_NE(focusedCell, nullptr);
    EXPECT_EQ(rows->tableView()->indexPathForCell(focusedCell), IndexPath(0, 25)) << "scrolled to it";
    key(Qt::Key_Return);
    EXPECT_EQ(rows->selected, QList<IndexPath>{IndexPath(0, 25)});
    key(Qt::Key_Home);
    EXPECT_EQ(rows->tableView()->indexPathForCell(qobject_cast<TableViewCell*>(QApplication::focusWidget())),
              IndexPath(0, 0));
    // Tab leaves the list and comes back to the row it left.
    key(Qt::Key_Down);
    key(Qt::Key_Tab);
    EXPECT_FALSE(qobject_cast<TableViewCell*>(QApplication::focusWidget()));
    for (int i = 0; i < 10 && !qobject_cast<TableViewCell*>(QApplication::focusWidget()); ++i)
        key(Qt::Key_Backtab);
    EXPECT_EQ(rows->tableView()->indexPathForCell(qobject_cast<TableViewCell*>(QApplication::focusWidget())),
              IndexPath(0, 1));

    // The row is kept, not the cell that showed it: while the keyboard is elsewhere the list
    // reloads and scrolls, which hands its cells out to other rows, and Tab still comes back to
    // that row, each time.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        key(Qt::Key_Tab);
        ASSERT_FALSE(qobject_cast<TableViewCell*>(QApplication::focusWidget()));
        rows->tableView()->reloadData();
        if (round % 2 == 1) {
            rows->tableView()->scrollToRow({0, 30}, TableView::ScrollPosition::Bottom, false);
            rows->tableView()->scrollToRow({0, 0}, TableView::ScrollPosition::Top, false);
        }
        settle();
        for (int i = 0; i < 10 && !qobject_cast<TableViewCell*>(QApplication::focusWidget()); ++i)
            key(Qt::Key_Backtab);
        EXPECT_EQ(
            rows->tableView()->indexPathForCell(qobject_cast<TableViewCell*>(QApplication::focusWidget())),
            IndexPath(0, 1));
    }
}

// A screen kept between visits (as the settings are) and pushed again from the screen that has the
// focus starts each visit on the same row: hiding the screen below hands Qt's focus to no row of
// its own choosing, whichever cells the list's reloads gave the rows.
TEST_F(AccessibilityTest, AScreenPushedAgainStartsEachVisitOnTheSameRow) {
    auto* rows = new Rows;
    rows->setParent(&window); // kept, not deleted, when popped
    rows->hide();
    for (int visit = 0; visit < 4; ++visit) {
        SCOPED_TRACE(visit);
        root->pads[0]->setFocus(Qt::TabFocusReason);
        settle();
        nav->pushViewController(rows, false);
        rows->tableView()->reloadData();
        settle();
        EXPECT_EQ(
            rows->tableView()->indexPathForCell(qobject_cast<TableViewCell*>(QApplication::focusWidget())),
            IndexPath(0, 0));
        nav->popViewController(false);
        settle();
    }
}

// A screen reader learns how many rows a list has, also those scrolled out of view, and a row it
// focuses or presses out there comes on screen first.
TEST_F(AccessibilityTest, ListTellsEveryRowAndBringsAnOffscreenRowIntoView) {
    auto* rows = new Rows;
    nav->pushViewController(rows, false);
    settle();
    TableView* table = rows->tableView();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table->viewport());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    int items = 0;
    for (int i = 0; i < list->childCount(); ++i)
        items += list->child(i)->role() == QAccessible::ListItem;
    EXPECT_EQ(items, 40);
    ASSERT_EQ(table->cellForRowAtIndexPath({0, 30}), nullptr) << "row 30 starts out of view";

    struct Case {
        int row;
        QString action;
        QList<IndexPath> selected;
    };
    const Case cases[] = {
        {30, QAccessibleActionInterface::setFocusAction(), {}},
        {35, QAccessibleActionInterface::pressAction(), {IndexPath(0, 35)}},
    };
    for (const Case& c : cases) {
        table->scrollToRow({0, 0}, TableView::ScrollPosition::Top, false);
        settle();
        QAccessibleInterface* away = list->child(c.row);
        ASSERT_NE(away, nullptr);
        EXPECT_EQ(away->text(QAccessible::Name), QStringLiteral("Row %1").arg(c.row));
        EXPECT_TRUE(away->state().offscreen);
        EXPECT_EQ(list->indexOfChild(away), c.row);
        rows->selected.clear();
        away->actionInterface()->doAction(c.action);
        settle();
        TableViewCell* cell = table->cellForRowAtIndexPath({0, c.row});
        ASSERT_NE(cell, nullptr) << c.row;
        EXPECT_TRUE(Accessibility::isOnWindow(cell));
        EXPECT_EQ(QApplication::focusWidget(), cell);
        EXPECT_EQ(list->child(c.row)->object(), cell) << "the row is now its own control";
        EXPECT_EQ(rows->selected, c.selected);
    }
}

// A row that takes the focus (by Tab into the list, or from a screen reader) shows whole.
TEST_F(AccessibilityTest, AFocusedRowScrollsIntoView) {
    auto* rows = new Rows;
    nav->pushViewController(rows, false);
    settle();
    TableView* table = rows->tableView();
    // A row the edge of the list cuts.
    table->verticalScrollBar()->setValue(3 * table->rowHeight() + table->rowHeight() / 2);
    settle();
    const QRect inside = table->viewport()->rect();
    IndexPath cut;
    for (const IndexPath& ip : table->indexPathsForVisibleRows()) {
        if (!inside.contains(table->rectForRowAtIndexPath(ip)))
            cut = ip;
    }
    ASSERT_TRUE(cut.isValid()) << "a row cut by an edge";
    table->cellForRowAtIndexPath(cut)->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(inside.contains(table->rectForRowAtIndexPath(cut)));
    EXPECT_EQ(QApplication::focusWidget(), table->cellForRowAtIndexPath(cut));
}

namespace {

class Grid : public CollectionViewDataSource {
  public:
    int numberOfItems(CollectionView*) override { return 30; }
    CollectionViewCell* cellForItemAtIndex(CollectionView* view, int index) override {
        CollectionViewCell* cell = view->dequeueReusableCell(QStringLiteral("g"));
        if (!cell) {
            cell = new CollectionViewCell(QStringLiteral("g"));
            Accessibility::Control item;
            item.role = Accessibility::Role::ListItem;
            Accessibility::makeControl(cell, item);
        }
        cell->setAccessibleName(QStringLiteral("Item %1").arg(index));
        return cell;
    }
};

// A grid of four columns showing grid's items, its top at y on parent.
CollectionView* showGrid(QWidget* parent, Grid* grid, int y) {
    auto* view = new CollectionView(parent);
    view->setGridLayout({4, QSizeF(80, 80), 8, 8, {}});
    view->setGeometry(0, y, 390, 300);
    view->setDataSource(grid);
    view->show();
    view->raise();
    settle();
    return view;
}

} // namespace

TEST_F(AccessibilityTest, GridArrowsMoveByItemsAndRows) {
    Grid grid;
    CollectionView* view = showGrid(root, &grid, 0);
    ASSERT_NE(view->cellForItemAtIndex(0), nullptr);
    view->cellForItemAtIndex(0)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    auto* cell = qobject_cast<CollectionViewCell*>(QApplication::focusWidget());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(view->indexForCell(cell), 13) << "one right, three rows down, scrolled into view";
    key(Qt::Key_End);
    EXPECT_EQ(view->indexForCell(qobject_cast<CollectionViewCell*>(QApplication::focusWidget())), 29);
}

namespace {

int focusedItem(const CollectionView* view) {
    return view->indexForCell(qobject_cast<CollectionViewCell*>(QApplication::focusWidget()));
}

// A screen that is one grid, made anew each time it is about to show (as the frames gallery).
class GridScreen : public ViewController {
  public:
    Grid grid;
    CollectionView* view = nullptr;

  protected:
    void viewDidLoad() override {
        view = new CollectionView(this);
        view->setGridLayout({4, QSizeF(80, 80), 8, 8, {}});
        view->setDataSource(&grid);
    }
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        view->setGeometry(rect());
        view->reloadData();
    }
};

} // namespace

// The grid is one Tab stop that comes back to the item it left, not to the cell that showed it:
// reloads and scrolls hand the cells out to other items meanwhile.
TEST_F(AccessibilityTest, TabComesBackToTheGridItemItLeft) {
    Grid grid;
    CollectionView* view = showGrid(root, &grid, 400);
    ASSERT_GT(view->maxContentOffset(), 0.0) << "the grid scrolls";
    view->cellForItemAtIndex(0)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    key(Qt::Key_Down);
    ASSERT_EQ(focusedItem(view), 5);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        key(Qt::Key_Tab);
        ASSERT_LT(focusedItem(view), 0) << "the keyboard left the grid";
        view->reloadData();
        if (round % 2 == 1) {
            view->setContentOffset(view->maxContentOffset(), false);
            view->setContentOffset(0, false);
        }
        settle();
        for (int i = 0; i < 10 && focusedItem(view) < 0; ++i)
            key(Qt::Key_Backtab);
        EXPECT_EQ(focusedItem(view), 5);
    }
}

// A focused item scrolled out of view hands the focus to no other item: the grid holds it until
// the item shows again, and a reload leaves it on its item.
TEST_F(AccessibilityTest, AFocusedGridItemKeepsTheFocusWhileScrolledAway) {
    Grid grid;
    CollectionView* view = showGrid(root, &grid, 400);
    view->cellForItemAtIndex(5)->setFocus(Qt::TabFocusReason);
    settle();
    view->setContentOffset(view->maxContentOffset(), false);
    settle();
    ASSERT_EQ(view->cellForItemAtIndex(5), nullptr) << "item 5 is out of view";
    EXPECT_EQ(QApplication::focusWidget(), view) << "the focus is on " << focusName().toStdString();
    view->setContentOffset(0, false);
    settle();
    EXPECT_EQ(focusedItem(view), 5);
    view->reloadData();
    settle();
    EXPECT_EQ(focusedItem(view), 5);

    // Left while it holds the focus, the grid gives it back to the item, on screen again by then.
    view->setContentOffset(view->maxContentOffset(), false);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), view);
    auto* detail = new PadScreen(QStringLiteral("Detail"));
    nav->pushViewController(detail, false);
    settle();
    view->setContentOffset(0, false);
    nav->popViewController(false);
    settle();
    EXPECT_EQ(focusedItem(view), 5) << "the focus is on " << focusName().toStdString();
}

// A grid screen kept between visits and pushed again from the screen that has the focus starts
// each visit on the same item, though each visit makes its cells anew.
TEST_F(AccessibilityTest, AGridScreenPushedAgainStartsEachVisitOnTheSameItem) {
    auto* screen = new GridScreen;
    screen->setParent(&window); // kept, not deleted, when popped
    screen->hide();
    for (int visit = 0; visit < 4; ++visit) {
        SCOPED_TRACE(visit);
        root->pads[0]->setFocus(Qt::TabFocusReason);
        settle();
        nav->pushViewController(screen, false);
        settle();
        EXPECT_EQ(focusedItem(screen->view), 0);
        nav->popViewController(false);
        settle();
    }
}

TEST_F(AccessibilityTest, FocusRingFollowsTheKeyboardFocusOnly) {
    root->pads[2]->setFocus(Qt::OtherFocusReason);
    key(Qt::Key_Tab); // the keyboard is in use now
    FocusRing* ring = FocusRing::ringOf(&window);
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->target(), root->pads[1]);
    const QRect padInWindow(root->pads[1]->mapTo(&window, QPoint()), root->pads[1]->size());
    EXPECT_TRUE(ring->geometry().contains(padInWindow));
    EXPECT_TRUE(Screenshot::grab(&window, testsupport::screenshotPath(QStringLiteral("ui_focus_ring.png"))));
    QTest::mouseClick(root->pads[0], Qt::LeftButton);
    settle();
    EXPECT_FALSE(ring->isVisible()) << "a click hides the ring";
}

namespace {

// Rows that are each a Tab stop of their own (a settings list), selecting one recorded.
class StopRows : public Rows {
  public:
    StopRows() { tableView()->setRowsAreTabStops(true); }
};

// The row a widget shows, or -1.
int rowOf(TableView* table, QWidget* widget) {
    auto* cell = qobject_cast<TableViewCell*>(widget);
    const IndexPath ip = cell ? table->indexPathForCell(cell) : IndexPath();
    return ip.isValid() ? ip.row : -1;
}

// The top alert or presented screen: where the keyboard has to stay.
QWidget* topLayer(QWidget* window) {
    return Accessibility::topModal(window);
}

} // namespace

// Whatever lies over a list (an alert of one button, a choice with its Cancel, an action sheet, a
// sheet) keeps every key inside it: the arrows, Tab and Shift+Tab never move the focus to the
// rows under it, and Escape answers it as its Cancel does; then the focus is back on the row.
TEST_F(AccessibilityTest, AlertsAndSheetsKeepTheKeysInsideAndEscapeIsTheirCancel) {
    struct Case {
        QString label;
        std::function<void(ViewController*, QString&)> open;
        QString escaped;
    };
    auto alertOf = [](QString title, AlertController::Style style, QList<AlertAction> actions) {
        return [title, style, actions](ViewController* over, QString& answer) {
            auto* alert = new AlertController(title, QString(), style);
            for (AlertAction action : actions) {
                const QString name = action.title;
                action.handler = [&answer, name] { answer = name; };
                alert->addAction(action);
            }
            alert->show(over);
        };
    };
    const AlertAction ok{QStringLiteral("OK"), AlertAction::Style::Default, {}};
    const AlertAction remove{QStringLiteral("Delete"), AlertAction::Style::Destructive, {}};
    const AlertAction cancel{QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}};
    const Case cases[] = {
        {QStringLiteral("an alert of one button"),
         alertOf(QStringLiteral("Microphone Access Denied"), AlertController::Style::Alert, {ok}),
         QStringLiteral("OK")},
        {QStringLiteral("a choice and its Cancel"),
         alertOf(QStringLiteral("Delete?"), AlertController::Style::Alert, {remove, cancel}),
         QStringLiteral("Cancel")},
        {QStringLiteral("an action sheet"),
         alertOf(QString(), AlertController::Style::ActionSheet, {ok, remove, cancel}),
         QStringLiteral("Cancel")},
        {QStringLiteral("a sheet"),
         [](ViewController* over, QString& answer) {
             auto* sheet = new PadScreen(QStringLiteral("Sheet"));
             QObject::connect(sheet, &ViewController::dismissed,
                              [&answer] { answer = QStringLiteral("dismissed"); });
             over->presentViewController(sheet, false);
         },
         QStringLiteral("dismissed")},
    };
    auto* rows = new Rows;
    nav->pushViewController(rows, false);
    settle();
    TableView* table = rows->tableView();
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(c.label.toStdString() + " round " + std::to_string(round));
            table->cellForRowAtIndexPath({0, 3})->setFocus(Qt::TabFocusReason);
            settle();
            QString answer;
            c.open(rows, answer);
            ASSERT_TRUE(testsupport::waitUntil([&] {
                QWidget* layer = topLayer(&window);
                return layer && layer->isAncestorOf(QApplication::focusWidget());
            })) << "the focus goes into it";
            for (int k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left, Qt::Key_Tab,
                          Qt::Key_Backtab, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End}) {
                key(k);
                QWidget* layer = topLayer(&window);
                ASSERT_NE(layer, nullptr) << "a key closed it: " << k;
                ASSERT_TRUE(layer->isAncestorOf(QApplication::focusWidget()))
                    << "key " << k << " moved the focus to " << focusName().toStdString();
            }
            EXPECT_TRUE(rows->selected.isEmpty());
            key(Qt::Key_Escape);
            ASSERT_TRUE(testsupport::waitUntil([&] { return !answer.isEmpty(); }))
                << "Escape answered nothing";
            EXPECT_EQ(answer, c.escaped);
            EXPECT_EQ(topLayer(&window), nullptr);
            EXPECT_EQ(nav->topViewController(), rows);
            EXPECT_EQ(rowOf(table, QApplication::focusWidget()), 3) << focusName().toStdString();
        }
    }
}

// An alert's default button is its Cancel (drawn bold): the focus starts there and Return takes
// it, so Return never makes a choice by surprise.
TEST_F(AccessibilityTest, AnAlertsDefaultIsItsCancel) {
    for (const QString& first : {QStringLiteral("DO NOT SHOW THIS AGAIN"), QStringLiteral("Delete")}) {
        int answer = -1;
        AlertController* alert = AlertController::withButtons(
            QStringLiteral("What does this do?"), QStringLiteral("It keeps the settings."),
            AlertController::Style::Alert, {first}, QStringLiteral("OK"), {},
            [&answer](int i) { answer = i; });
        alert->show(root);
        ASSERT_TRUE(testsupport::waitUntil([] {
            QWidget* f = QApplication::focusWidget();
            return f && f->accessibleName() == QStringLiteral("OK");
        })) << first.toStdString()
            << ": the focus is on " << focusName().toStdString();
        key(Qt::Key_Return);
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer >= 0; }));
        EXPECT_EQ(answer, 1) << first.toStdString();
    }
}

// The focus comes back to the row that opened an alert, a pushed screen or a sheet, also when the
// rows were made anew meanwhile (their cells then show other rows), and stays on its row when the
// window changes size.
TEST_F(AccessibilityTest, TheFocusComesBackToTheRowThatOpenedSomething) {
    struct Case {
        QString label;
        std::function<void(ViewController*)> open;
        std::function<void()> close;
    };
    ViewController* opened = nullptr;
    const Case cases[] = {
        {QStringLiteral("alert"),
         [](ViewController* over) {
             AlertController::withButtons(QStringLiteral("What does this do?"), QString(),
                                          AlertController::Style::Alert, {QStringLiteral("DO NOT SHOW")},
                                          QStringLiteral("OK"), {}, [](int) {})
                 ->show(over);
         },
         [this] { key(Qt::Key_Escape); }},
        {QStringLiteral("pushed screen"),
         [&opened](ViewController* over) {
             opened = new PadScreen(QStringLiteral("Detail"));
             over->navigationController()->pushViewController(opened, false);
         },
         [this] { key(Qt::Key_Escape); }},
        {QStringLiteral("sheet"),
         [](ViewController* over) {
             over->presentViewController(new PadScreen(QStringLiteral("Popup")), false);
         },
         [this] { key(Qt::Key_Escape); }},
    };
    for (bool stops : {false, true}) {
        Rows* rows = stops ? new StopRows : new Rows;
        nav->pushViewController(rows, false);
        settle();
        TableView* table = rows->tableView();
        for (const Case& c : cases) {
            for (int row : {9, 2}) {
                SCOPED_TRACE(c.label.toStdString() + (stops ? " (rows are stops)" : "") + " row " +
                             std::to_string(row));
                table->scrollToRow({0, row}, TableView::ScrollPosition::Middle, false);
                settle();
                table->cellForRowAtIndexPath({0, row})->setFocus(Qt::TabFocusReason);
                settle();
                c.open(rows);
                settle();
                ASSERT_NE(rowOf(table, QApplication::focusWidget()), row) << "the focus went in";
                // Meanwhile the rows are made anew and scrolled: the cells shuffle.
                table->reloadData();
                table->scrollToRow({0, 0}, TableView::ScrollPosition::Top, false);
                table->reloadData();
                settle();
                c.close();
                ASSERT_TRUE(testsupport::waitUntil([&] {
                    return rowOf(table, QApplication::focusWidget()) == row;
                })) << "the focus is on "
                    << focusName().toStdString() << " row " << rowOf(table, QApplication::focusWidget());
            }
        }
        // A window that changes size keeps the focus on its row.
        table->scrollToRow({0, 6}, TableView::ScrollPosition::Middle, false);
        settle();
        table->cellForRowAtIndexPath({0, 6})->setFocus(Qt::TabFocusReason);
        for (const QSize size : {QSize(390, 300), QSize(600, 900), QSize(200, 300), QSize(390, 844)}) {
            window.resize(size);
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return rowOf(table, QApplication::focusWidget()) == 6;
            })) << size.width()
                << "x" << size.height() << ": the focus is on row "
                << rowOf(table, QApplication::focusWidget());
        }
        nav->popViewController(false);
        settle();
    }
}

// A focused row scrolled out of view keeps the focus for its row, as a grid item does, whether
// the rows share one Tab stop or are stops of their own.
TEST_F(AccessibilityTest, AFocusedListRowKeepsTheFocusWhileScrolledAway) {
    for (bool stops : {false, true}) {
        SCOPED_TRACE(stops ? "rows are stops" : "one stop");
        Rows* rows = stops ? new StopRows : new Rows;
        nav->pushViewController(rows, false);
        settle();
        TableView* table = rows->tableView();
        table->cellForRowAtIndexPath({0, 2})->setFocus(Qt::TabFocusReason);
        settle();
        table->scrollToRow({0, 39}, TableView::ScrollPosition::Bottom, false);
        settle();
        ASSERT_EQ(table->cellForRowAtIndexPath({0, 2}), nullptr) << "row 2 is out of view";
        EXPECT_EQ(QApplication::focusWidget(), table) << "the focus is on " << focusName().toStdString()
                                                      << " row " << rowOf(table, QApplication::focusWidget());
        table->scrollToRow({0, 0}, TableView::ScrollPosition::Top, false);
        settle();
        EXPECT_EQ(rowOf(table, QApplication::focusWidget()), 2);
        table->reloadData();
        settle();
        EXPECT_EQ(rowOf(table, QApplication::focusWidget()), 2);
        nav->popViewController(false);
        settle();
    }
}

// A screen pushed inside a sheet takes the focus: it never falls to what lies under the sheet.
TEST_F(AccessibilityTest, AScreenPushedInsideASheetTakesTheFocus) {
    auto* inner = new PadScreen(QStringLiteral("Render"));
    auto* stack = new NavigationController(inner);
    root->presentViewController(stack, false);
    settle();
    ASSERT_TRUE(stack->isAncestorOf(QApplication::focusWidget()));
    for (int round = 0; round < 3; ++round) {
        inner->pads[2]->setFocus(Qt::TabFocusReason);
        auto* pushed = new PadScreen(QStringLiteral("FPS"));
        stack->pushViewController(pushed, false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return pushed->isAncestorOf(QApplication::focusWidget()); }))
            << "the focus is on " << focusName().toStdString();
        stack->popViewController(false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == inner->pads[2]; }))
            << "back: the focus is on " << focusName().toStdString();
    }
    key(Qt::Key_Escape);
}

// A dialog window of its own (the file dialogs) gives the focus back when it closes, to the
// control that had it, with no window manager to make the window active again.
TEST_F(AccessibilityTest, TheFocusComesBackWhenADialogWindowCloses) {
    for (bool accept : {false, true}) {
        root->pads[1]->setFocus(Qt::TabFocusReason);
        settle();
        auto* dialog = new QDialog(&window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* button = new QPushButton(QStringLiteral("Open"), dialog);
        button->setAccessibleName(QStringLiteral("Open"));
        dialog->open();
        button->setFocus(Qt::TabFocusReason);
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == button; }));
        accept ? dialog->accept() : dialog->reject();
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == root->pads[1]; }))
            << "the focus is on " << focusName().toStdString();
        EXPECT_EQ(QApplication::activeWindow(), &window);
    }
}

// A choice in a dialog window that starts work under an overlay of the app's window (an import
// chosen in a file dialog): when the overlay goes, the keyboard is back where it was before the
// dialog, not on whatever control the window shows first.
TEST_F(AccessibilityTest, AnOverlayBegunFromADialogWindowGivesTheFocusBackToTheWindowsControl) {
    for (bool overlayFirst : {true, false}) {
        SCOPED_TRACE(overlayFirst ? "the overlay opens before the dialog closes" : "the dialog closes first");
        root->pads[1]->setFocus(Qt::TabFocusReason);
        settle();
        auto* dialog = new QDialog(&window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* open = new QPushButton(QStringLiteral("Open"), dialog);
        dialog->open();
        open->setFocus(Qt::TabFocusReason);
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == open; }));

        auto* overlay = new QWidget(&window);
        overlay->setGeometry(window.rect());
        auto* cancel = new QPushButton(QStringLiteral("CANCEL"), overlay);
        cancel->setAccessibleName(QStringLiteral("CANCEL"));
        const auto begin = [overlay] {
            overlay->show();
            overlay->raise();
            Accessibility::beginModal(overlay, [] {});
        };
        if (overlayFirst)
            begin();
        dialog->accept();
        settle();
        if (!overlayFirst)
            begin();
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == cancel; }))
            << "the focus is on " << focusName().toStdString();

        Accessibility::endModal(overlay);
        overlay->hide();
        overlay->deleteLater();
        settle();
        EXPECT_EQ(QApplication::focusWidget(), root->pads[1])
            << "the focus is on " << focusName().toStdString();
    }
}

namespace {

// A list whose data source names no row for assistive technology (its rows show titles only).
class TitledRows : public TableViewController {
  public:
    TitledRows() { setTitle(QStringLiteral("Trips")); }
    int numberOfRowsInSection(TableView*, int) override { return 30; }
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& ip) override {
        ++cellsAsked;
        TableViewCell* cell = table->dequeueReusableCell(QStringLiteral("t"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Default, QStringLiteral("t"));
        cell->textLabel()->setText(QStringLiteral("Trip %1").arg(ip.row + 1));
        // Every third trip is a choice on or off (on where it is a multiple of six), every fifth
        // a plain check mark.
        cell->setCheckState(ip.row % 3 == 0 ? std::optional<bool>(ip.row % 6 == 0) : std::nullopt);
        cell->setAccessoryType(ip.row % 5 == 1 ? TableViewCell::Accessory::Checkmark
                                               : TableViewCell::Accessory::None);
        return cell;
    }
    int cellsAsked = 0;
};

} // namespace

// A row is called by its title on screen or not, and the list by the screen it fills; reading
// the rows out of view neither scrolls nor leaves cells behind.
TEST_F(AccessibilityTest, RowsOutOfViewAreCalledByTheirTitlesAndTheListByItsScreen) {
    auto* rows = new TitledRows;
    nav->pushViewController(rows, false);
    settle();
    TableView* table = rows->tableView();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table->viewport());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Trips"));
    const QList<IndexPath> shown = table->indexPathsForVisibleRows();
    ASSERT_FALSE(shown.contains(IndexPath(0, 29)));
    for (int round = 0; round < 3; ++round) {
        for (int row : {0, 12, 15, 20, 26, 27, 29}) {
            QAccessibleInterface* item = list->child(row);
            ASSERT_NE(item, nullptr) << row;
            EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Trip %1").arg(row + 1)) << row;
            // Its check mark is read as on screen: a choice is checkable, checked while on.
            const bool choice = row % 3 == 0 || row % 5 == 1;
            const bool on = (row % 3 == 0 && row % 6 == 0) || row % 5 == 1;
            EXPECT_EQ(bool(item->state().checkable), choice) << row;
            EXPECT_EQ(bool(item->state().checked), on) << row;
        }
        EXPECT_EQ(table->indexPathsForVisibleRows(), shown) << "reading scrolls nothing";
        table->reloadData();
        settle();
    }
    int cells = 0;
    for (auto* cell : table->viewport()->findChildren<TableViewCell*>())
        cells += cell->isVisible();
    EXPECT_EQ(cells, int(shown.size())) << "no cell of a row out of view shows";
}

namespace {

class MenuRows : public Rows {
  public:
    QList<SwipeAction> trailingSwipeActionsForRowAtIndexPath(TableView*, const IndexPath&) override {
        SwipeAction remove;
        remove.title = QStringLiteral("Delete");
        remove.style = SwipeAction::Style::Destructive;
        remove.handler = [this](const IndexPath& ip) { deleted << ip.row; };
        return {remove};
    }
    QList<int> deleted;
};

} // namespace

// A row's menu opened by the keyboard is read where it was opened, on its row, with its first
// choice focused; Return takes that choice for that row.
TEST_F(AccessibilityTest, ARowsMenuIsReadOnItsRowWithItsChoiceFocused) {
    auto* rows = new MenuRows;
    nav->pushViewController(rows, false);
    settle();
    TableView* table = rows->tableView();
    for (int row : {1, 4}) {
        // The offscreen platform makes a popup the active window; it gives it back here.
        settle();
        window.activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == &window; }));
        TableViewCell* cell = table->cellForRowAtIndexPath({0, row});
        cell->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Down); // the keyboard is in use
        key(Qt::Key_Up);
        ASSERT_EQ(QApplication::focusWidget(), cell)
            << "popup " << (QApplication::activePopupWidget() != nullptr) << " active "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                             : "none");
        QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                cell->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::sendEvent(cell, &byKey);
        QMenu* menu = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }));
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(cell);
        QAccessibleInterface* found = nullptr;
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i) && item->child(i)->role() == QAccessible::PopupMenu)
                found = item->child(i);
        ASSERT_NE(found, nullptr) << "the menu is on its row";
        ASSERT_GE(found->childCount(), 1);
        EXPECT_EQ(found->child(0)->text(QAccessible::Name), QStringLiteral("Delete"));
        EXPECT_TRUE(found->child(0)->state().focused) << "its first choice has the focus";
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(testsupport::waitUntil([&] { return rows->deleted.contains(row); }));
    }
}

// A wheel of numbers has the number it shows as its value (its range the first and last
// numbers), and a screen reader's step turns it one row, whatever the numbers' steps.
TEST_F(AccessibilityTest, AWheelOfNumbersHasTheNumberItShowsAsItsValue) {
    struct Uneven : WheelPickerDelegate {
        QStringList titles{QStringLiteral("1"),  QStringLiteral("2"),  QStringLiteral("5"),
                           QStringLiteral("12"), QStringLiteral("15"), QStringLiteral("30"),
                           QStringLiteral("60")};
        int pickerNumberOfComponents(WheelPicker*) override { return 1; }
        int pickerNumberOfRows(WheelPicker*, int) override { return int(titles.size()); }
        QString pickerTitleForRow(WheelPicker*, int row, int) override { return titles.value(row); }
    };
    Speeds speeds;
    Uneven uneven;
    for (WheelPickerDelegate* delegate : std::initializer_list<WheelPickerDelegate*>{&speeds, &uneven}) {
        auto* picker = new WheelPicker(root->view());
        picker->setAccessibleName(QStringLiteral("Frames Per Second"));
        picker->setComponentUnit(0, QStringLiteral("FPS"));
        picker->setDelegate(delegate);
        picker->setGeometry(0, 400, 300, WheelPicker::STANDARD_HEIGHT);
        picker->show();
        picker->selectRow(3, 0, false);
        QAccessibleInterface* wheel = QAccessible::queryAccessibleInterface(picker->componentView(0));
        QAccessibleValueInterface* value = wheel->valueInterface();
        ASSERT_NE(value, nullptr);
        const double shown = delegate->pickerTitleForRow(picker, 3, 0).toDouble();
        EXPECT_EQ(value->currentValue().toDouble(), shown) << "the wheel shows " << shown;
        EXPECT_EQ(value->minimumValue().toDouble(), 1.0);
        EXPECT_EQ(value->maximumValue().toDouble(),
                  delegate->pickerTitleForRow(picker, picker->numberOfRowsInComponent(0) - 1, 0).toDouble());
        for (int up = 1; up <= 2; ++up) {
            wheel->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
            settle();
            EXPECT_EQ(picker->selectedRowInComponent(0), 3 + up);
            EXPECT_EQ(value->currentValue().toDouble(),
                      delegate->pickerTitleForRow(picker, 3 + up, 0).toDouble());
        }
        value->setCurrentValue(2.0);
        settle();
        EXPECT_EQ(picker->selectedRowInComponent(0), 1) << "the row showing 2";
        delete picker;
    }
}

// A button that only shows a state (a setting's lock) is pressed, not toggled: its action is
// named for what it does.
TEST_F(AccessibilityTest, AButtonWithAStateIsPressedNotToggled) {
    bool locked = true;
    int presses = 0;
    auto* chip = new QWidget(root);
    Accessibility::Control c;
    c.role = Accessibility::Role::Button;
    c.name = [] { return QStringLiteral("ISO"); };
    c.checked = [&locked] { return locked; };
    c.press = [&presses] { ++presses; };
    Accessibility::makeControl(chip, c);
    chip->setGeometry(10, 500, 60, 30);
    chip->show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(chip);
    EXPECT_TRUE(iface->state().checked);
    const QStringList names = iface->actionInterface()->actionNames();
    EXPECT_TRUE(names.contains(QAccessibleActionInterface::pressAction())) << names.join(", ").toStdString();
    EXPECT_FALSE(names.contains(QAccessibleActionInterface::toggleAction()));
    delete chip;
}

namespace {

class EditRows : public MenuRows {
  public:
    bool canEditRowAtIndexPath(TableView*, const IndexPath&) override { return true; }
};

} // namespace

// In editing mode Return or space on the focused row does what its delete circle does: its
// "Delete" shows and takes the focus, and Return there deletes that row.
TEST_F(AccessibilityTest, InEditingModeReturnOnARowOffersItsDelete) {
    auto* rows = new EditRows;
    nav->pushViewController(rows, false);
    settle();
    TableView* table = rows->tableView();
    table->cellForRowAtIndexPath({0, 2})->setFocus(Qt::TabFocusReason);
    table->setEditing(true, false);
    settle();
    for (int k : {Qt::Key_Return, Qt::Key_Space}) {
        for (int row : {2, 3}) {
            TableViewCell* cell = table->cellForRowAtIndexPath({0, row});
            cell->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_EQ(QApplication::focusWidget(), cell);
            key(k);
            ASSERT_TRUE(testsupport::waitUntil([&] {
                const QList<QAbstractButton*> buttons = table->swipeActionButtons();
                return !buttons.isEmpty() && QApplication::focusWidget() == buttons.first();
            })) << "key "
                << k << " row " << row << ": the focus is on " << focusName().toStdString();
            EXPECT_EQ(table->swipeActionButtons().first()->text(), QStringLiteral("Delete"));
            key(Qt::Key_Escape);
        }
    }
    table->cellForRowAtIndexPath({0, 3})->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !table->swipeActionButtons().isEmpty(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows->deleted.contains(3); }));
}

// A screen reader asks for a child by the index it learnt a moment before; meanwhile the children
// may have changed (a list's scroll bar goes when its screen is covered, a container loses
// controls). An index past the end is answered with nothing, never with a read past the list.
TEST_F(AccessibilityTest, AChildAskedForByAStaleIndexIsNothing) {
    auto* rows = new Rows;
    nav->pushViewController(rows, false);
    settle();
    TableView* table = rows->tableView();
    QAccessibleInterface* scrollArea = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(scrollArea, nullptr);
    const int withBar = scrollArea->childCount();
    ASSERT_EQ(withBar, 2) << "the rows and the scroll bar of a long list";
    // Covered by another screen: the scroll bar is no longer shown.
    nav->pushViewController(new PadScreen(QStringLiteral("Camera")), false);
    settle();
    ASSERT_EQ(scrollArea->childCount(), 1);
    EXPECT_EQ(scrollArea->child(withBar - 1), nullptr);
    EXPECT_EQ(scrollArea->child(-1), nullptr);

    // A container whose controls go.
    auto* box = new QWidget(root);
    QList<QWidget*> kids;
    for (int i = 0; i < 4; ++i)
        kids << new QPushButton(QStringLiteral("Button %1").arg(i), box);
    box->show();
    QAccessibleInterface* container = QAccessible::queryAccessibleInterface(box);
    ASSERT_EQ(container->childCount(), 4);
    delete kids.takeLast();
    delete kids.takeLast();
    EXPECT_EQ(container->childCount(), 2);
    EXPECT_EQ(container->child(3), nullptr);
    EXPECT_NE(container->child(1), nullptr);
    EXPECT_EQ(container->indexOfChild(container->child(1)), 1);

    // A label read as part of its control has no children at all.
    QLabel* label = new QLabel(QStringLiteral("Frames Gallery"), root->pads[0]);
    QAccessibleInterface* labelInControl = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(labelInControl, nullptr);
    EXPECT_EQ(labelInControl->childCount(), 0);
    EXPECT_EQ(labelInControl->child(0), nullptr);
    delete box;
}
