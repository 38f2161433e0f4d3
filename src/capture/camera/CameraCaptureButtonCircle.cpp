/*
 * Draws the round shutter and turns mouse, touch, key and assistive presses into one pressed state
 * kept in the model. The model publishes the drawing state, which repaints the widget, and then
 * the observed state that the camera screen acts on. The mouse, touch and key handlers check the
 * state before changing it, so a press already down is not started twice. Key releases take a
 * detour through a short timer, since a held key may arrive as pairs of release and press; losing
 * the focus ends a key hold at once.
 */
#include "capture/camera/CameraCaptureButtonCircle.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Keyboard.h"

#include <QPointer>

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTouchEvent>

CameraCaptureButtonCircleModel::CameraCaptureButtonCircleModel(QObject* parent) : QObject(parent) {}

void CameraCaptureButtonCircleModel::setIsPressed(bool pressed) {
    // Stored before the signal, so a slot that reads the model sees the new value. Both this
    // setter and the one it calls are virtual, so a subclass can step in at either stage.
    isPressed_ = pressed;
    emit isPressedPublished(pressed);
    setIsPressedKVO(pressed);
}

void CameraCaptureButtonCircleModel::setIsPressedKVO(bool pressed) {
    // The old value is read before it is overwritten. Setting false twice emits (false, false), so
    // an observer that wants a change must compare the two.
    const bool was = isPressedKVO_;
    isPressedKVO_ = pressed;
    emit isPressedKVOChanged(pressed, was);
}

CameraCaptureButtonCircle::CameraCaptureButtonCircle(CameraCaptureButtonCircleModel* model, double space,
                                                     double outerRingThickness, QWidget* parent)
    : QWidget(parent), model_(model), space_(space), outerRingThickness_(outerRingThickness) {
    // Without this attribute Qt would not deliver the touch events handled in event().
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // Assistive technology presses it as a tap would: down, then up (the photo is taken on the
    // release). The keys hold it down until they are released (keyPressEvent).
    QPointer<CameraCaptureButtonCircleModel> guard(model_);
    Accessibility::makeButton(this, QStringLiteral("Shutter"), [guard] {
        if (!guard)
            return;
        guard->setIsPressed(true);
        guard->setIsPressed(false);
    });
    // Reached with the Tab key but not by clicking, so a mouse press does not move the focus here.
    setFocusPolicy(Qt::TabFocus);
    Keyboard::setHoldsPressKeys(this);
    connect(model_, &CameraCaptureButtonCircleModel::isPressedPublished, this, [this](bool) { update(); });
}

double CameraCaptureButtonCircle::innerDiameter() const {
    // Must agree with the third disc in paintEvent. With a width of 70, a space of 6 and a ring of
    // 4 it is 60.
    return width() - space_ - outerRingThickness_;
}

void CameraCaptureButtonCircle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF bounds = rect();
    auto disc = [&](double shrink, const QColor& colour) {
        // The amount comes off the diameter, so each side loses half of it. At width 70 with ring
        // 4 and space 6 the discs measure 70, 66 and 60: a white ring of 2 and a black gap of 3.
        QRectF box(0, 0, bounds.width() - shrink, bounds.height() - shrink);
        box.moveCenter(bounds.center());
        painter.setBrush(colour);
        painter.drawEllipse(box);
    };
    // Drawn from largest to smallest, each disc covering the middle of the one before.
    disc(0, Qt::white);
    disc(outerRingThickness_, Qt::black);
    disc(space_ + outerRingThickness_, model_->isPressed() ? QColor(Qt::gray) : QColor(Qt::white));
}

void CameraCaptureButtonCircle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The grab keeps the release coming here when the pointer leaves the graphic.
    if (!model_->isPressed())
        model_->setIsPressed(true);
    event->accept();
}

void CameraCaptureButtonCircle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // If something else has already ended the press, nothing is published, so one press does not
    // count as two releases.
    if (model_->isPressed())
        model_->setIsPressed(false);
    event->accept();
}

namespace {

bool isPressKey(const QKeyEvent* event) {
    const int key = event->key();
    // Keypad Enter carries the keypad modifier, so that one is allowed; any other, as in
    // Shift+Space, makes it a different key.
    return (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
           (event->modifiers() & ~Qt::KeypadModifier) == 0;
}

} // namespace

void CameraCaptureButtonCircle::keyPressEvent(QKeyEvent* event) {
    if (!isPressKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Example: a press at 100 starts the hold, a release at 130 begins to wait, and a press also
    // stamped 130 cancels that wait, so the shutter stays down. A last release at 400 finds no
    // such press and lets go about 40 ms later.
    if (pendingRelease_ && event->timestamp() == pendingRelease_->timestamp) {
        // A repeat the toolkit did not mark: its release comes with the press's timestamp.
        pendingRelease_.reset();
    } else if (!event->isAutoRepeat() && !keyHeld_ && !model_->isPressed()) {
        keyHeld_ = true;
        model_->setIsPressed(true);
    }
    // Accepted even when nothing changed, so repeats do not travel on to the parent widget.
    event->accept();
}

void CameraCaptureButtonCircle::keyReleaseEvent(QKeyEvent* event) {
    if (!isPressKey(event)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && keyHeld_ && !pendingRelease_) {
        // The press of an unmarked repeat follows its release closely; only a release no press
        // claims lets the shutter go.
        pendingRelease_ = PendingRelease{event->timestamp(), new QTimer(this)};
        QTimer* wait = pendingRelease_->timer;
        wait->setSingleShot(true);
        connect(wait, &QTimer::timeout, this, [this, wait] {
            wait->deleteLater();
            // Cancelling a release does not stop its timer. When that timer fires, it finds no
            // pending release or a newer one, and only deletes itself. It lives until then, so a
            // newer timer cannot share its address.
            if (!pendingRelease_ || pendingRelease_->timer != wait)
                return;
            pendingRelease_.reset();
            endKeyHold();
        });
        wait->start(REPEAT_PRESS_WAIT_MS);
    }
    event->accept();
}

void CameraCaptureButtonCircle::endKeyHold() {
    if (!keyHeld_)
        return;
    // Cleared before the model changes, because observers run inside the setter and may come back
    // here. The model is checked as well: a mouse release can have ended the press while the key
    // was still down.
    keyHeld_ = false;
    if (model_->isPressed())
        model_->setIsPressed(false);
}

void CameraCaptureButtonCircle::focusOutEvent(QFocusEvent* event) {
    // The release goes elsewhere once the focus has: the press ends here, as a release would.
    pendingRelease_.reset();
    endKeyHold();
    QWidget::focusOutEvent(event);
}

void CameraCaptureButtonCircle::handleTouch(QTouchEvent* event) {
    // Moves fall to the default case, so a finger that slides off keeps the shutter down. A
    // cancelled touch releases it just as a lifted finger does, or it would stay pressed.
    switch (event->type()) {
    case QEvent::TouchBegin:
        if (!model_->isPressed())
            model_->setIsPressed(true);
        break;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (model_->isPressed())
            model_->setIsPressed(false);
        break;
    default:
        break;
    }
    event->accept();
}

bool CameraCaptureButtonCircle::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        handleTouch(static_cast<QTouchEvent*>(event));
        // Touches stop here and do not reach QWidget::event, which handles the mouse, key and
        // focus events.
        return true;
    default:
        return QWidget::event(event);
    }
}

CameraCaptureButtonCircle*
CameraCaptureButtonCircleView::createWithGapSpace(double space, double outerRingThickness,
                                                  CameraCaptureButtonCircleModel* model, QWidget* parent) {
    // The order of arguments differs: the constructor takes the model first. Without a parent the
    // caller owns the widget.
    return new CameraCaptureButtonCircle(model, space, outerRingThickness, parent);
}
