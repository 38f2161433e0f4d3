#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

// The app's keyboard, installed once for the whole application (Window does it):
// - Tab and Shift+Tab move through the controls of the screen in reading order (rows from the
//   top, left to right in a row), staying inside the topmost modal layer (see Accessibility);
//   the rows of one list or grid are one stop (the current row), arrows move inside it;
// - Return and Enter press the focused button or control, as space does; a held key presses once;
// - Escape closes the innermost thing open: a menu, popup, dial or picker (EscapeLayer), else
//   the topmost modal layer as its Cancel does (an alert, a sheet, a dialog), else the pushed
//   screen on top as its back button would (ViewController::escapePressed);
// - a focus ring (FocusRing) marks the focused control while the keyboard is in use.
namespace Keyboard {

void install();

// The controls Tab visits inside scope, in order.
QList<QWidget*> tabStops(QWidget* scope);
// The first of them, or nullptr.
QWidget* firstControl(QWidget* scope);

// Makes member one of the rows of container (a list or grid): Tab visits only the current one.
void setRovingGroup(QWidget* member, QWidget* container);
// The row Tab enters container at: the one focused last while it still shows.
void setCurrentInGroup(QWidget* container, QWidget* member);
QWidget* currentInGroup(const QWidget* container);

// The current row of a list whose cells are reused for other rows, kept by its place (its index)
// while no cell shows it: Tab comes back to the row, not to a cell that may show another by then.
template <typename Place> class KeptRow {
  public:
    // cell goes back to the pool from place.
    void cellGoes(QWidget* container, QWidget* cell, const Place& place) {
        if (currentInGroup(container) != cell)
            return;
        place_ = place;
        setCurrentInGroup(container, nullptr);
    }
    // cell now shows place; true when that made it the current row again.
    bool cellShows(QWidget* container, QWidget* cell, const Place& place) {
        if (place_ != place || currentInGroup(container) != nullptr)
            return false;
        setCurrentInGroup(container, cell);
        place_.reset();
        return true;
    }
    // Where the row is while no cell shows it.
    const std::optional<Place>& place() const { return place_; }
    void setPlace(const std::optional<Place>& place) { place_ = place; }

  private:
    std::optional<Place> place_;
};

// Tab visits widget right after predecessor, wherever either lies (a panel opened by a control
// elsewhere on the screen follows that control); none undoes it.
void setTabFollows(QWidget* widget, QWidget* predecessor);

// Leaves Return, Enter and space to widget's own key events, for a control that acts while the key
// is held down (the shutter: down on the press, up on the release).
void setHoldsPressKeys(QWidget* widget);

// True while the last input came from the keyboard (the focus ring shows only then).
bool isKeyboardInUse();

} // namespace Keyboard

// The ring drawn around the focused control: two rings (a light one in a dark one) that show on
// the dark camera and list looks as on the light ones. It lies over the window, takes no
// touches, and follows the focus.
class FocusRing : public QWidget {
    Q_OBJECT
  public:
    explicit FocusRing(QWidget* window);
    void follow(QWidget* target);
    QWidget* target() const { return target_; }
    static FocusRing* ringOf(const QWidget* window);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    QPointer<QWidget> target_;
    QList<QPointer<QWidget>> watched_;
};
