/*
 * Paints the two small widgets of the progress overlay: a rounded push button and a twelve-spoke
 * spinner. The button repaints when its highlight flag changes, and its owner must set that flag
 * because nothing here ties it to the pressed state. The spinner is driven by its own timer: each
 * tick advances a step and asks for a repaint, and painting derives the fade of the spokes from
 * that step. The timer id doubles as the running flag, so starting or stopping twice is harmless.
 */
#include "core/progress/ButtonForOverlay.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace {
QColor grey(int alpha) {
    return QColor(128, 128, 128, alpha);
}

// A spinner left turning under what it waits for (the camera's under its picture) is covered by a
// sibling lying above it once that shows.
bool coveredBySibling(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    if (!parent)
        return false;
    const QObjectList& siblings = parent->children();
    // Qt keeps sibling widgets in stacking order, bottom first, so only the children after this
    // one can lie above it.
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(widget)) + 1; i < siblings.size(); ++i) {
        const auto* above = qobject_cast<const QWidget*>(siblings[i]);
        // Both geometries are in the parent's coordinates and compare directly. A sibling covering
        // only part of the widget does not count.
        if (above && above->isVisible() && !above->testAttribute(Qt::WA_TransparentForMouseEvents) &&
            above->geometry().contains(widget->geometry()))
            return true;
    }
    return false;
}
} // namespace

ButtonForOverlay::ButtonForOverlay(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(Palette::font(20));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ButtonForOverlay::setAsHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

QColor ButtonForOverlay::fillColor() const {
    return highlighted_ ? grey(255) : grey(128);
}

void ButtonForOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset keeps the one-pixel border, which is centred on the path, inside the
    // widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(box, fillColor());
    p.setPen(QPen(Qt::white, 1.0));
    p.drawPath(box);
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 120), 2.0));
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

ActivityIndicatorView::ActivityIndicatorView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(SIDE, SIDE);
    // Said only while it turns and shows: a still or covered one is a filler.
    Accessibility::hide(this);
}

void ActivityIndicatorView::startAnimating() {
    // A purely visual beat; it does not measure anything, so it runs on the real event loop.
    if (!timerId_) {
        // Twelve steps of 80 ms make one turn in about 0.96 s.
        timerId_ = startTimer(80);
        Accessibility::Control busy;
        busy.role = Accessibility::Role::Status;
        // The name is a function, so covering is judged whenever it is called rather than once at
        // the start.
        busy.name = [this] { return coveredBySibling(this) ? QString() : QStringLiteral("In progress"); };
        Accessibility::makeControl(this, std::move(busy));
    }
}

void ActivityIndicatorView::stopAnimating() {
    if (timerId_) {
        killTimer(timerId_);
        Accessibility::hide(this);
    }
    timerId_ = 0;
}

void ActivityIndicatorView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ActivityIndicatorView::timerEvent(QTimerEvent* event) {
    // Other timers of this object go to the base class.
    if (event->timerId() != timerId_)
        return QWidget::timerEvent(event);
    step_ = (step_ + 1) % 12;
    update();
}

void ActivityIndicatorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const qreal outer = qMin(width(), height()) / 2.0;
    for (int i = 0; i < 12; ++i) {
        // Steps since spoke i was the leading one; adding 12 keeps the remainder from going
        // negative. With step_ 2, spoke 2 has age 0, spoke 0 age 2 and spoke 3 age 11.
        const int age = (step_ - i + 12) % 12;
        QColor spoke = color_;
        // Alpha falls by 17 per step of age, from 255 to 68 at age 11, then scales with the
        // colour's own alpha: at alpha 128 the oldest spoke gets 68 * 128 / 255 = 34.
        spoke.setAlpha((255 - age * 17) * color_.alpha() / 255);
        QPen pen(spoke, outer * 0.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.save();
        p.rotate(i * 30.0);
        p.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer * 0.9));
        p.restore();
    }
}
