#pragma once

#include "platform/ui/gestures/GestureRecognizer.h"

#include <QPointF>

#include <memory>

class Timer;

// Taps: discrete; recognised when the last of numberOfTapsRequired taps is lifted. A finger that
// moves more than 10 points, a tap that lands more than 40 points from the first, or a pause of
// more than 0.35 s between taps fails it. A single tap on a button inside the view is the button's:
// it fails the view's single-tap recognizer.
class TapGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
  public:
    static constexpr double ALLOWABLE_MOVEMENT = 10;
    static constexpr double MULTI_TAP_DISTANCE = 40;
    static constexpr double MAX_TAP_INTERVAL = 0.35;

    using GestureRecognizer::GestureRecognizer;
    ~TapGestureRecognizer() override;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = qMax(1, taps); }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = qMax(1, touches); }

  protected:
    void touchesBegan(const std::vector<GestureTouch>& touches) override;
    void touchesMoved(const std::vector<GestureTouch>& touches) override;
    void touchesEnded(const std::vector<GestureTouch>& touches) override;
    void reset() override;

  private:
    void stopTimer();

    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int tapsDone_ = 0;
    int mostTouches_ = 0;
    QPointF firstTap_;
    std::shared_ptr<Timer> timer_;
};

// Long press: continuous; begins once numberOfTouchesRequired fingers have rested for
// minimumPressDuration (0: at once, on the press) without moving more than allowableMovement,
// then changes as they move and ends when they lift.
class LongPressGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
  public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = qMax(0.0, seconds); }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = qMax(1, touches); }

  protected:
    void touchesBegan(const std::vector<GestureTouch>& touches) override;
    void touchesMoved(const std::vector<GestureTouch>& touches) override;
    void touchesEnded(const std::vector<GestureTouch>& touches) override;
    void reset() override;

  private:
    void stopTimer();
    void pressLongEnough();

    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    int touchesRequired_ = 1;
    std::shared_ptr<Timer> timer_;
};

// Pan: continuous; begins once the fingers have moved more than 10 points, reports the
// translation from where they went down and the velocity, ends when the last finger lifts.
class PanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
  public:
    static constexpr double HYSTERESIS = 10;

    using GestureRecognizer::GestureRecognizer;

    int minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(int touches) { minTouches_ = qMax(1, touches); }
    int maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(int touches) { maxTouches_ = qMax(1, touches); }

    // In view's coordinates system (points); a moved view does not change them.
    QPointF translationInView(const QWidget* view) const;
    void setTranslation(QPointF translation, const QWidget* view);
    // Points per second over the last movement.
    QPointF velocityInView(const QWidget* view) const;

  protected:
    void touchesBegan(const std::vector<GestureTouch>& touches) override;
    void touchesMoved(const std::vector<GestureTouch>& touches) override;
    void touchesEnded(const std::vector<GestureTouch>& touches) override;
    void reset() override;

  private:
    void restart(); // the finger count changed: measure on from here

    int minTouches_ = 1;
    int maxTouches_ = 1000;
    QPointF origin_; // centroid the translation is measured from (global)
    QPointF offset_; // translation carried over (setTranslation, finger changes)
    QPointF lastPoint_;
    double lastTime_ = 0;
    QPointF velocity_;
    bool started_ = false;
};

// Pinch: continuous; two fingers moving apart or together (scale = their distance / the distance
// when they went down), Ctrl + mouse wheel (begins at 1, each notch scales by 1.1; the pinch ends 0.3 s after
// the last notch, or at a wheel turn without Ctrl) and touchpad pinches.
class PinchGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
  public:
    static constexpr double WHEEL_NOTCH_FACTOR = 1.1;
    static constexpr double WHEEL_END_DELAY = 0.3;
    // Distance change (points) before two fingers count as a pinch.
    static constexpr double HYSTERESIS = 8;

    using GestureRecognizer::GestureRecognizer;
    ~PinchGestureRecognizer() override;

    double scale() const { return scale_; }
    void setScale(double scale);
    // Scale per second.
    double velocity() const { return velocity_; }

  protected:
    void touchesBegan(const std::vector<GestureTouch>& touches) override;
    void touchesMoved(const std::vector<GestureTouch>& touches) override;
    void touchesEnded(const std::vector<GestureTouch>& touches) override;
    bool wheelEvent(QWheelEvent* event) override;
    bool nativeGestureEvent(QNativeGestureEvent* event) override;
    void reset() override;

  private:
    double spread() const;
    void scaleTo(double scale);
    void endWheelPinch();
    void stopTimer();

    double scale_ = 1.0;
    double base_ = 1.0; // scale when the current fingers went down (setScale moves it)
    double startSpread_ = 0;
    double lastScale_ = 1.0;
    double lastTime_ = 0;
    double velocity_ = 0;
    bool wheelPinch_ = false;
    bool nativePinch_ = false;
    std::shared_ptr<Timer> timer_;
};

// Swipe: discrete; recognised when the fingers travel at least 50 points in one of the allowed
// directions within 0.5 s of going down, keeping within half that distance of the line.
class SwipeGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
  public:
    enum Direction { Right = 1, Left = 2, Up = 4, Down = 8 };
    static constexpr double MIN_DISTANCE = 50;
    static constexpr double MAX_DURATION = 0.5;

    using GestureRecognizer::GestureRecognizer;

    int direction() const { return direction_; }
    void setDirection(int directions) { direction_ = directions; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = qMax(1, touches); }

  protected:
    void touchesBegan(const std::vector<GestureTouch>& touches) override;
    void touchesMoved(const std::vector<GestureTouch>& touches) override;
    void touchesEnded(const std::vector<GestureTouch>& touches) override;
    void reset() override;

  private:
    void check(bool lifted);

    int direction_ = Right;
    int touchesRequired_ = 1;
    QPointF start_;
    double startTime_ = 0;
    int mostTouches_ = 0;
};
