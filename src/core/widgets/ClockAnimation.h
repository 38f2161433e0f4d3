#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class Timer;

// A value moving from one number to another over a time on the shared Clock, read at any moment
// (so tests check it in simulated time). Without a duration it jumps.
struct ClockAnimation {
    enum class Curve { Linear, EaseOut };

    double from = 0;
    double to = 0;
    double start = 0;
    double duration = 0;
    Curve curve = Curve::Linear;

    // Starts from the value it has now, after delay seconds.
    void animateTo(double target, double seconds, Curve withCurve = Curve::Linear, double delay = 0);
    void jumpTo(double target);
    double value() const;
    double valueAt(double time) const;
    // Waiting for its delay or moving.
    bool isRunning() const;
};

// Repaints a widget on the Clock while any of its animations run (about 60 times a second) and
// runs `finished` once they have all come to rest.
class AnimationTicker {
  public:
    explicit AnimationTicker(QWidget* widget);
    ~AnimationTicker();
    AnimationTicker(const AnimationTicker&) = delete;
    AnimationTicker& operator=(const AnimationTicker&) = delete;

    // running() says whether any animation still moves.
    void start(std::function<bool()> running, std::function<void()> finished = {});
    void stop();

  private:
    QPointer<QWidget> widget_;
    std::shared_ptr<Timer> timer_;
};
