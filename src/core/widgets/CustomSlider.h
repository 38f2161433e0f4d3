#pragma once

#include <QRectF>
#include <QWidget>

#include <functional>

// The slider of the camera controls and the playback speed: a thin track, bright left of the
// knob and dark right of it, and a round white knob. A press on the track away from the knob
// jumps the value there (and reports it) before the drag goes on from there; a press on the knob
// just drags. The tracks take activeAlpha or inactiveAlpha with setActive; a knobShrinkScale
// above 0 draws the knob smaller, at knobAlpha.
class CustomSlider : public QWidget {
    Q_OBJECT
  public:
    static constexpr int KNOB_SIDE = 28;
    static constexpr int TRACK_HEIGHT = 4;

    explicit CustomSlider(const QRect& frame = {}, QWidget* parent = nullptr);

    float minimumValue() const { return minimum_; }
    void setMinimumValue(float value);
    float maximumValue() const { return maximum_; }
    void setMaximumValue(float value);
    float value() const { return value_; }
    // Clamped to the range. Reports nothing: only the user's changes are reported.
    void setValue(float value);
    bool isContinuous() const { return continuous_; }
    // false: valueChanged only when the finger lifts.
    void setContinuous(bool continuous) { continuous_ = continuous; }
    // The value as the screen shows it ("12 of 40"), for assistive technology.
    void setValueText(std::function<QString(float)> text);
    // What one arrow key (or a screen reader's step) moves the value by; 0: a hundredth of the
    // range.
    float step() const { return step_ > 0 ? step_ : (maximum_ - minimum_) / 100.0f; }
    void setStep(float step) { step_ = step; }

    float activeAlpha() const { return activeAlpha_; }
    void setActiveAlpha(float alpha);
    float inactiveAlpha() const { return inactiveAlpha_; }
    void setInactiveAlpha(float alpha);
    float knobShrinkScale() const { return knobShrinkScale_; }
    void setKnobShrinkScale(float scale);
    double knobAlpha() const { return knobAlpha_; }
    void setKnobAlpha(double alpha);
    bool isActive() const { return active_; }
    void setActive(bool active);
    // The alpha the tracks are drawn with now.
    float trackAlpha() const { return active_ ? activeAlpha_ : inactiveAlpha_; }

    // The knob's rectangle for the current value (remembered as the last known one).
    QRectF thumbRect() const;
    QRectF lastKnownKnobRect() const { return lastKnobRect_; }
    bool isTracking() const { return tracking_; }

    QSize sizeHint() const override { return {240, 34}; }

  signals:
    void valueChanged(float value);
    void touchDown();
    void touchUp();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QRectF thumbRectFor(float value) const;
    float valueForKnobCentre(double x) const;
    void userChangedValue(float value);
    void makeAccessible(std::function<QString(float)> valueText);

    float minimum_ = 0.0f;
    float maximum_ = 1.0f;
    float value_ = 0.0f;
    float step_ = 0.0f;
    bool continuous_ = true;
    float activeAlpha_ = 0.0f;
    float inactiveAlpha_ = 0.0f;
    float knobShrinkScale_ = 0.0f;
    double knobAlpha_ = 1.0;
    bool active_ = false;
    bool tracking_ = false;
    bool changedWhileTracking_ = false;
    double grabOffset_ = 0.0;
    // After a jump the knob sits under the finger until the next drag or layout.
    double jumpedKnobCentre_ = -1.0;
    mutable QRectF lastKnobRect_;
};
