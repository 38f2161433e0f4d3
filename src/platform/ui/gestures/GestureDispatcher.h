#pragma once

#include "platform/ui/gestures/GestureRecognizer.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <map>

class QMouseEvent;
class QTouchEvent;

// The one application event filter behind every GestureRecognizer: it sees the mouse, touch,
// wheel and touchpad events of all widgets, finds the recognizers of the widget and its
// ancestors, feeds them one touch sequence at a time and settles which of them may recognise
// together. Internal to the gesture recognizers; main thread only.
class GestureDispatcher : public QObject {
    Q_OBJECT
  public:
    static GestureDispatcher& instance();

    void add(GestureRecognizer* recognizer);
    void remove(GestureRecognizer* recognizer);
    QList<GestureRecognizer*> recognizersOf(const QWidget* view) const;

    // A running gesture of the current sequence that does not share its touches with this one.
    bool blockedByActive(GestureRecognizer* recognizer) const;
    // The others of the sequence still undecided fail unless they may recognise alongside.
    void excludeOthers(GestureRecognizer* recognizer);
    // Tells the recognizers that wait for this one's failure how it went.
    void notifyDependents(GestureRecognizer& recognizer);
    bool isParticipant(const GestureRecognizer* recognizer) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    GestureDispatcher();
    enum class Kind { None, Mouse, Touch };

    // Enabled recognizers of widget and its ancestors, the innermost first.
    QList<GestureRecognizer*> chain(QWidget* widget) const;
    bool mouse(QWidget* widget, QMouseEvent* event);
    bool touch(QWidget* widget, QTouchEvent* event);
    bool wheelOrNative(QWidget* widget, QEvent* event);
    // One event seen once, although Qt hands it to each ancestor in turn.
    bool seenBefore(const QEvent* event, QPointF globalPosition, quint64 timestamp);

    void press(QWidget* widget, int id, QPointF globalPosition);
    void move(const std::map<int, QPointF>& positions);
    void release(const std::vector<int>& ids);
    void cancel();
    std::vector<GestureTouch> allTouches() const;
    // Touch screens: the first finger goes on to the widgets as the mouse.
    void forwardMouse(QEvent::Type type, QPointF globalPosition);

    QList<QPointer<GestureRecognizer>> all_;
    QList<QPointer<GestureRecognizer>> participants_;
    std::map<int, GestureTouch> touches_;
    Kind kind_ = Kind::None;
    bool installed_ = false;

    QEvent::Type lastType_ = QEvent::None;
    QPointF lastPosition_;
    quint64 lastTimestamp_ = 0;

    bool forwarding_ = false;
    int primaryTouch_ = -1;
    QPointer<QWidget> forwardTarget_;
};
