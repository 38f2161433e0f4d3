#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// What assistive technology (the AT-SPI bus that screen readers and test tools read) and the
// keyboard see of the app's own controls.
//
// Real Qt buttons, fields and sliders only need an accessible name. A widget that draws itself
// and reacts to touches (a round button, a thumbnail, a card, a list row) is made a control here:
// it then reports its role, name, state and action, takes the focus by Tab, and Return, space and
// the bus's action press it. Screens only name their controls; the rest is done once, here and in
// Keyboard (focus ring, reading-order Tab, Return, Escape).
namespace Accessibility {

enum class Role {
    Button,       // push button
    ToggleButton, // a button that stays on or off
    CheckBox,
    Slider,
    ListItem,
    PageTab,
    TabList, // the row that holds page tabs (a segmented control)
    Status,  // polite announcements: toasts, banners, counters, progress text
    Alert,   // announcements that interrupt: alerts
    Hidden,  // decorative: not shown to assistive technology at all
};

struct Control {
    Role role = Role::Button;
    // Empty: the widget's accessible name.
    std::function<QString()> name;
    // What Return, space and the bus's press action do. Empty for sliders and status texts.
    std::function<void()> press;
    // The on/selected state of toggle buttons, check boxes, page tabs and list items.
    std::function<bool()> checked;
    // List items that are a choice on or off, a check mark showing while on: whether it is on
    // (a checkable, checked state); nothing for a row that is no such choice.
    std::function<std::optional<bool>()> checkMark;
    // Sliders: the value and its range (empty: 0 to 1, a hundredth of it a step); setValue runs
    // when assistive technology sets a value or steps it.
    std::function<double()> value;
    std::function<void(double)> setValue;
    std::function<double()> minimum;
    std::function<double()> maximum;
    std::function<double()> step;
    // Sliders: the value as the control shows it ("ISO 400", "1/250"), also given as the
    // description (the bus carries the value itself only as a number); empty: the number.
    std::function<QString()> valueText;
    // Further actions assistive technology offers by name ("Move Up"), run as press runs.
    struct Action {
        QString name;
        std::function<void()> run;
    };
    QList<Action> actions;
};

// Makes widget a control. The widget takes the focus by Tab (and, for list items, by arrow keys
// from its neighbours) unless it already takes more.
void makeControl(QWidget* widget, Control control);
// A list that makes widgets only for the rows on screen. Assistive technology still learns every
// row: the list reports its row count, and a row scrolled out of view is an item with its name
// that, focused or pressed, scrolls on screen first.
struct List {
    std::function<int()> rowCount;
    // The row's control while it is on screen, else nullptr.
    std::function<QWidget*(int)> rowWidget;
    // The name of a row that is not on screen.
    std::function<QString(int)> rowName;
    // For a row not on screen that is a choice on or off: whether it is on (nothing: no such
    // choice, or not told).
    std::function<std::optional<bool>(int)> rowCheckMark;
    // Scrolls the row on screen (making its control).
    std::function<void(int)> showRow;
    // What a row stays known by when the rows are made anew (empty: its position).
    std::function<QString(int)> rowKey;
};
void makeList(QWidget* widget, List list);

// A push button named name, pressing which runs press.
void makeButton(QWidget* widget, const QString& name, std::function<void()> press);
// A decorative picture or filler: hidden from assistive technology.
void hide(QWidget* widget);
// The control registered on widget, or nullptr.
const Control* control(const QWidget* widget);
// True while some of widget shows on its window: it and its parents are shown and their
// geometry does not clip it away. Controls that are not on the window are neither showing nor
// pressable for assistive technology.
bool isOnWindow(const QWidget* widget);
// What a screen reader calls widget: its control's name, else its accessible name, else the texts
// of its labels (a row's title and value).
QString nameOf(const QWidget* widget);
// Runs the control's press (false when widget is no control that can be pressed).
bool press(QWidget* widget);

// The state (checked, value, name) of a control changed: tells assistive technology.
void stateChanged(QWidget* widget);

enum class Urgency { Polite, Assertive };
// Says text to a screen reader: source reports the text as its name, with the role of a status
// line (polite) or an alert (assertive), and the bus hears that it changed and is showing.
void announce(QWidget* source, const QString& text, Urgency urgency = Urgency::Polite);
// The last text announced through source (empty when none).
QString lastAnnouncement(const QWidget* source);

// Where the keyboard focus is, kept so that it can come back there: the widget, or, for a row of a
// list (whose widget may show another row once the rows are made anew or scrolled), that row.
struct FocusPlace {
    QPointer<QWidget> widget;
    QPointer<QWidget> list;
    int row = -1;
    QString rowKey;
};
FocusPlace focusPlace(QWidget* focus);
// Gives the focus back to place (its row scrolled on screen first); false when it is gone or
// cannot take the focus now.
bool restoreFocus(const FocusPlace& place);

// A modal layer (alert, sheet, dialog) lying over its window. While the topmost one is up, Tab
// stays inside it and Escape runs its cancel; beginModal moves the focus into it (to first, or
// to its first control), endModal gives the focus back to where it was before: openedFrom, for a
// layer that took the focus while it was built, else the focus as the layer begins.
void beginModal(QWidget* layer, std::function<void()> cancel, QWidget* first = nullptr,
                QWidget* openedFrom = nullptr);
void endModal(QWidget* layer);
// The topmost modal layer of window that is showing, or nullptr.
QWidget* topModal(const QWidget* window);
// While a modal layer lies over focus, the widget the focus belongs to instead: the one that had
// it last inside the topmost layer, else the layer's first control; nullptr when focus may stay.
QWidget* focusInsideTopModal(QWidget* focus);
// Runs the cancel of the topmost modal layer of window; false when there is none.
bool cancelTopModal(const QWidget* window);

} // namespace Accessibility
