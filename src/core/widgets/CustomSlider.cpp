/*
 * Turns mouse, keyboard and assistive input into a value kept between a minimum and a maximum, and
 * draws the track and knob for it. Dragging, keys and assistive input go through userChangedValue,
 * which decides when valueChanged is sent; setValue is for the program and sends no signal. The
 * last knob rectangle decides whether a press grabs the knob or makes it jump. After a jump, a
 * stored knob centre overrides the one derived from the value, and -1 means there is none.
 */
#include "core/widgets/CustomSlider.h"

#include "platform/ui/Accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

CustomSlider::CustomSlider(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("customSlider"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    makeAccessible({});
    setMinimumHeight(KNOB_SIDE);
    if (frame.isValid())
        setGeometry(frame);
    else
        resize(sizeHint());
    lastKnobRect_ = thumbRect();
}

// A slider to assistive technology: its value and range, set as the user would set them.
void CustomSlider::makeAccessible(std::function<QString(float)> valueText) {
    Accessibility::Control slider;
    slider.role = Accessibility::Role::Slider;
    slider.value = [this] { return double(value_); };
    slider.minimum = [this] { return double(minimum_); };
    slider.maximum = [this] { return double(maximum_); };
    // Goes through userChangedValue rather than setValue, so the new value is clamped and
    // signalled like one from a key press.
    slider.setValue = [this](double v) { userChangedValue(float(v)); };
    slider.step = [this] { return double(step()); };
    if (valueText)
        slider.valueText = [this, valueText] { return valueText(value_); };
    Accessibility::makeControl(this, std::move(slider));
}

void CustomSlider::setValueText(std::function<QString(float)> text) {
    makeAccessible(std::move(text));
}

void CustomSlider::setMinimumValue(float value) {
    minimum_ = value;
    // The other end moves along so the range never inverts, which qBound needs: with 0 to 1, a
    // minimum of 5 gives 5 to 5 and a value of 5.
    if (maximum_ < minimum_)
        maximum_ = minimum_;
    setValue(value_);
}

void CustomSlider::setMaximumValue(float value) {
    maximum_ = value;
    if (minimum_ > maximum_)
        minimum_ = maximum_;
    setValue(value_);
}

void CustomSlider::setValue(float value) {
    const float before = value_;
    value_ = qBound(minimum_, value, maximum_);
    jumpedKnobCentre_ = -1.0;
    lastKnobRect_ = thumbRect();
    update();
    // No signal, but a screen reader hears the new value (playback moved on to another frame).
    if (value_ != before)
        Accessibility::stateChanged(this);
}

void CustomSlider::setActiveAlpha(float alpha) {
    activeAlpha_ = alpha;
    update();
}

void CustomSlider::setInactiveAlpha(float alpha) {
    inactiveAlpha_ = alpha;
    update();
}

void CustomSlider::setKnobShrinkScale(float scale) {
    knobShrinkScale_ = scale;
    lastKnobRect_ = thumbRect();
    update();
}

void CustomSlider::setKnobAlpha(double alpha) {
    knobAlpha_ = alpha;
    update();
}

void CustomSlider::setActive(bool active) {
    active_ = active;
    update();
}

QRectF CustomSlider::thumbRectFor(float value) const {
    const double range = maximum_ - minimum_;
    const double fraction = range > 0 ? (value - minimum_) / range : 0.0;
    const double travel = qMax(0, width() - KNOB_SIDE);
    // Half a knob is kept free at each end: in a range of 0 to 10, a value of 5 puts the centre at
    // half the width.
    double centre = KNOB_SIDE / 2.0 + fraction * travel;
    if (jumpedKnobCentre_ >= 0)
        centre = jumpedKnobCentre_;
    double side = KNOB_SIDE;
    if (knobShrinkScale_ > 0)
        side *= knobShrinkScale_;
    return QRectF(centre - side / 2.0, height() / 2.0 - side / 2.0, side, side);
}

QRectF CustomSlider::thumbRect() const {
    // Remembered for the next press, which tests the pointer against the knob as last placed.
    lastKnobRect_ = thumbRectFor(value_);
    return lastKnobRect_;
}

float CustomSlider::valueForKnobCentre(double x) const {
    // At least 1, since a widget exactly as wide as the knob would otherwise divide by zero.
    const double travel = qMax(1, width() - KNOB_SIDE);
    const double fraction = qBound(0.0, (x - KNOB_SIDE / 2.0) / travel, 1.0);
    return float(minimum_ + fraction * (maximum_ - minimum_));
}

void CustomSlider::userChangedValue(float value) {
    value = qBound(minimum_, value, maximum_);
    const bool changed = value != value_;
    value_ = value;
    update();
    if (!changed)
        return;
    Accessibility::stateChanged(this);
    // Outside a drag, as on a key press, the change is sent at once even when the slider is not
    // continuous; otherwise it is held until the release.
    if (continuous_ || !tracking_)
        emit valueChanged(value_);
    else
        changedWhileTracking_ = true;
}

void CustomSlider::resizeEvent(QResizeEvent*) {
    jumpedKnobCentre_ = -1.0;
    lastKnobRect_ = thumbRect();
}

void CustomSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF pos = event->position();
    tracking_ = true;
    changedWhileTracking_ = false;
    emit touchDown();
    if (!lastKnobRect_.contains(pos)) {
        // The jump is reported at once, whatever the slider's continuity.
        const float jumped = float(minimum_ + (maximum_ - minimum_) * (pos.x() / qMax(1, width())));
        value_ = qBound(minimum_, jumped, maximum_);
        // The value is taken over the full width but the knob's own travel is shorter, so the
        // pointer position is stored to keep the knob under it; thumbRectFor below uses it. In a
        // 200-wide slider from 0 to 100, a press at 50 gives 25.
        jumpedKnobCentre_ = qBound(0.0, pos.x(), double(width()));
        lastKnobRect_ = thumbRectFor(value_);
        update();
        emit valueChanged(value_);
    }
    // Dragging keeps this distance: a knob grabbed 4 right of its centre and moved to x = 104 gets
    // its centre at 100, so it does not leap on the first move.
    grabOffset_ = pos.x() - lastKnobRect_.center().x();
    event->accept();
}

void CustomSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_)
        return;
    jumpedKnobCentre_ = -1.0;
    userChangedValue(valueForKnobCentre(event->position().x() - grabOffset_));
    lastKnobRect_ = thumbRect();
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!tracking_ || event->button() != Qt::LeftButton)
        return;
    tracking_ = false;
    // Sent before touchUp, so a listener has the final value when the drag ends.
    if (changedWhileTracking_)
        emit valueChanged(value_);
    changedWhileTracking_ = false;
    jumpedKnobCentre_ = -1.0;
    lastKnobRect_ = thumbRect();
    update();
    emit touchUp();
}

void CustomSlider::keyPressEvent(QKeyEvent* event) {
    const float step = this->step();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        // Stepping past an end is clamped, and at the end itself nothing is sent.
        userChangedValue(value_ - step);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        userChangedValue(value_ + step);
        break;
    case Qt::Key_Home:
        userChangedValue(minimum_);
        break;
    case Qt::Key_End:
        userChangedValue(maximum_);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    lastKnobRect_ = thumbRect();
}

void CustomSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF knob = thumbRect();
    const double y = height() / 2.0 - TRACK_HEIGHT / 2.0;
    const double inset = KNOB_SIDE / 4.0;
    const QRectF left(inset, y, qMax(0.0, knob.center().x() - inset), TRACK_HEIGHT);
    const QRectF right(knob.center().x(), y, qMax(0.0, width() - inset - knob.center().x()), TRACK_HEIGHT);

    p.save();
    p.setOpacity(trackAlpha());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRoundedRect(left, TRACK_HEIGHT / 2.0, TRACK_HEIGHT / 2.0);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(right, TRACK_HEIGHT / 2.0, TRACK_HEIGHT / 2.0);
    p.restore();

    // The knob alpha counts only while a shrink scale is set.
    p.setOpacity(knobShrinkScale_ > 0 ? knobAlpha_ : 1.0);
    // A soft shadow under the knob, then the knob.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // Largest ring first: alpha 54 grown by 1.8, then 36 by 1.2, then 18 by 0.6, each shifted
        // 1.5 down, so the shadow darkens towards the knob.
        p.setBrush(QColor(0, 0, 0, 18 * i));
        p.drawEllipse(knob.adjusted(-i * 0.6, -i * 0.6 + 1.5, i * 0.6, i * 0.6 + 1.5));
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    p.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 122, 255), 2));
        p.drawEllipse(knob.adjusted(-2, -2, 2, 2));
    }
}
