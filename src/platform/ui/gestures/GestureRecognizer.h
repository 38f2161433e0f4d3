#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class GestureRecognizer;
class QNativeGestureEvent;
class QWheelEvent;

// Answers a recognizer's questions about starting and sharing its touches.
class GestureRecognizerDelegate {
  public:
    virtual ~GestureRecognizerDelegate() = default;
    // Asked when the recognizer is about to begin (or to recognise a discrete gesture).
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& gestureRecognizer);
    // Whether both may be recognised over the same touches; asked of both recognizers' delegates,
    // one yes is enough. By default a recognizer that begins makes the others fail.
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer& gestureRecognizer,
                                               GestureRecognizer& withGestureRecognizer);
};

// One finger (or the mouse with its left button down) on the screen, in global coordinates.
struct GestureTouch {
    int id = 0;
    // The widget the touch went down on (the view or a widget inside it).
    QPointer<QWidget> widget;
    QPointF position;
    QPointF startPosition;
    double startTime = 0; // seconds on the shared Clock
};

// Turns the mouse, touch, wheel and touchpad events that reach a view (or any widget inside it)
// into one gesture: a discrete one (tap, swipe) goes Possible -> Ended ("recognised") or Failed,
// a continuous one (long press, pan, pinch) Possible -> Began -> Changed... -> Ended or
// Cancelled. The actions run at each of those steps, on the main thread.
//
// The events always reach the widgets as well (a button under a tap still works); with touch
// screens the view takes the touches and hands the first finger on to its widgets as the mouse.
// Time-based steps (long press, the pause between taps, the end of a wheel pinch) run on the
// shared Clock, so tests drive them in simulated time. Main thread only.
class GestureRecognizer : public QObject {
    Q_OBJECT
  public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    static constexpr State Recognized = State::Ended;
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {}, QObject* parent = nullptr);
    ~GestureRecognizer() override;

    void addTarget(Action action);

    // Attaches the recognizer to view: it hears the events of view and of every widget inside it.
    // A recognizer without a QObject parent becomes the view's child.
    void addToView(QWidget* view);
    void removeFromView();
    QWidget* view() const { return view_; }
    // The recognizers attached to a view, in the order they were added.
    static QList<GestureRecognizer*> gestureRecognizersOf(const QWidget* view);

    State state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    // Disabling a running gesture cancels it.
    void setEnabled(bool enabled);
    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }

    // This recognizer recognises only once other has failed (a single tap waiting for a double).
    void requireGestureRecognizerToFail(GestureRecognizer* other);

    // The centre of the touches (their last place once they are lifted), in view's coordinates;
    // global coordinates for nullptr.
    QPointF locationInView(const QWidget* view) const;
    int numberOfTouches() const { return int(touches_.size()); }

    bool canRecognizeSimultaneouslyWith(GestureRecognizer& other);

  protected:
    // The touches of the sequence given to this recognizer; the hooks see them after the change.
    virtual void touchesBegan(const std::vector<GestureTouch>& touches);
    virtual void touchesMoved(const std::vector<GestureTouch>& touches);
    virtual void touchesEnded(const std::vector<GestureTouch>& touches);
    virtual void touchesCancelled(const std::vector<GestureTouch>& touches);
    // Wheel and touchpad gestures over the view; true when the recognizer used the event.
    virtual bool wheelEvent(QWheelEvent* event);
    virtual bool nativeGestureEvent(QNativeGestureEvent* event);
    // Back to Possible: forget what the last gesture left behind.
    virtual void reset();

    // Moves the state on, running the actions. Beginning may be refused (disabled, the delegate,
    // another gesture that does not share) or deferred (a required failure still pending).
    void setState(State state);
    const std::vector<GestureTouch>& touches() const { return touches_; }
    QPointF centroid() const;
    // Sets the place reported by locationInView for events that carry no touches (the wheel).
    void setLocation(QPointF globalPosition) { lastLocation_ = globalPosition; }
    static double now();

  private:
    friend class GestureDispatcher;

    bool isTerminal() const;
    void transition(State state);
    void resolvePending(bool requirementFailed);
    void resetNow();
    void requirementChanged(GestureRecognizer& requirement);
    // The dispatcher's way in.
    void deliverBegan(const std::vector<GestureTouch>& all, const std::vector<GestureTouch>& changed);
    void deliverMoved(const std::vector<GestureTouch>& all);
    void deliverEnded(const std::vector<GestureTouch>& all, const std::vector<GestureTouch>& changed);
    void deliverCancelled();
    void sequenceEnded();

    QPointer<QWidget> view_;
    State state_ = State::Possible;
    bool enabled_ = true;
    GestureRecognizerDelegate* delegate_ = nullptr;
    std::vector<Action> actions_;
    std::vector<GestureTouch> touches_;
    QPointF lastLocation_;
    QList<QPointer<GestureRecognizer>> failureRequirements_;
    // Set while a recognition waits for a required failure.
    bool pending_ = false;
    State pendingState_ = State::Possible;
    // Touches were seen since the last reset (a recognizer that saw none cannot still succeed).
    bool tracking_ = false;
};
