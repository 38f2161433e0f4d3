/*
 * Shows a short upper-case message on a dark card over a screen, holds it for a time and fades it
 * out. Toast keeps an unturned frame and a rotation, from which its widget geometry is derived,
 * and runs two timers: one for the display time and one for the fade. ViewControllerToast finds or
 * creates the toast of a screen, sizes it to the text, places it and starts it. Its static
 * functions do the work, so they also serve screens that do not mix the class in.
 */
#include "core/widgets/Toast.h"

#include "platform/foundation/Clock.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Palette.h"
#include "platform/ui/ViewController.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace {
// Only the pace of repaints: progress is computed from the clock, so late ticks do not lengthen
// the fade.
constexpr double kFadeStep = 1.0 / 60.0;
}

Toast::Toast(const QRect& frame, QWidget* parent) : QWidget(parent), textFont_(Palette::font(16)) {
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(4);
    setGraphicsEffect(shadow);
    if (parent) {
        // The parent is watched so that eventFilter() can move the toast; the size stored next is
        // the reference for the first resize.
        parent->installEventFilter(this);
        parentSize_ = parent->size();
    }
    setFrame(frame);
    hide();
}

Toast::~Toast() {
    stopTimer();
    stopFade();
}

void Toast::setFrame(const QRect& frame) {
    frame_ = frame;
    applyGeometry();
}

void Toast::setRotation(int degrees) {
    // The remainder of a negative number is negative in C++, so a full turn is added: -90 becomes
    // 270, and 360 becomes 0.
    rotation_ = ((degrees % 360) + 360) % 360;
    applyGeometry();
}

// Derives the widget's rectangle from the unturned frame. A frame of 200 x 40 turned by 90 degrees
// needs a widget of 40 x 200 around the same centre. Other angles than quarter turns keep the
// frame's own size.
void Toast::applyGeometry() {
    const bool quarter = rotation_ == 90 || rotation_ == 270;
    const QSize size = quarter ? frame_.size().transposed() : frame_.size();
    QRectF turned{QPointF(), QSizeF(size)};
    turned.moveCenter(QRectF(frame_).center());
    setGeometry(turned.toRect());
    update();
}

void Toast::setAlpha(double alpha) {
    alpha_ = qBound(0.0, alpha, 1.0);
    update();
}

QString Toast::getFinalToastText(const QString& text) {
    return text.toUpper();
}

// Measures the upper-case form, since that is what gets drawn and it is usually wider. The padding
// is 20 at each side and 11 above and below, so text of 200 x 20 asks for 240 x 42, unless
// MIN_WIDTH is larger.
QSize Toast::getSizeForToastText(const QString& text) const {
    const QSize textSize = QFontMetrics(textFont_).boundingRect(getFinalToastText(text)).size();
    return {qMax(MIN_WIDTH, textSize.width() + 40), textSize.height() + 22};
}

void Toast::setText(const QString& text, const QColor& withFontColor) {
    textColor_ = withFontColor;
    text_ = getFinalToastText(text);
    setAccessibleName(text_);
    update();
}

// Stopping both timers first makes the latest call win: an older timer cannot end this message
// early, and a fade in progress cannot dim it. The text must be set beforehand, because it is
// announced here.
void Toast::showWithInterval(double seconds) {
    stopTimer();
    stopFade();
    setAlpha(1.0);
    show();
    Accessibility::announce(this, text_);
    QPointer<Toast> self(this);
    timer_ = Timer::scheduled(seconds, false, [self](Timer&) {
        if (self)
            self->timerComplete();
    });
}

// The timer is cleared before the fade starts, since the end of the fade hides the widget only
// when no display timer is held. With keepVisible_ set, the toast stays up until it is hidden by
// another call.
void Toast::timerComplete() {
    timer_.reset();
    if (!keepVisible_)
        hideAndAnimate(true);
}

// Leaves the display timer alone; killAndAnimate() is the call that cancels it as well.
void Toast::hideAndAnimate(bool animate) {
    stopFade();
    if (!animate) {
        hide();
        return;
    }
    fadeStart_ = Clock::shared()->now();
    // Fading from the current alpha avoids a jump back to full strength when a fade is restarted
    // halfway.
    fadeFrom_ = alpha_;
    QPointer<Toast> self(this);
    fade_ = Timer::scheduled(kFadeStep, true, [self](Timer& timer) {
        if (!self) {
            timer.invalidate();
            return;
        }
        const double t = (Clock::shared()->now() - self->fadeStart_) / FADE_DURATION;
        // The small tolerance lets a tick that lands on the end, give or take rounding, count as
        // finished. Halfway through, t is 0.5, and a fade from 1.0 stands at 0.5.
        if (t < 1.0 - 1e-9) {
            self->setAlpha(self->fadeFrom_ * (1.0 - t));
            return;
        }
        self->setAlpha(0.0);
        self->stopFade();
        // Shown again while fading: the new timer decides.
        if (!self->timer_)
            self->hide();
    });
}

void Toast::killAndAnimate(bool animate) {
    stopTimer();
    hideAndAnimate(animate);
}

bool Toast::hasRunningTimer() const {
    return timer_ != nullptr;
}

bool Toast::isFading() const {
    return fade_ != nullptr;
}

void Toast::stopTimer() {
    if (timer_)
        timer_->invalidate();
    timer_.reset();
}

void Toast::stopFade() {
    if (fade_)
        fade_->invalidate();
    fade_.reset();
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    // Flexible margins on every side: the toast keeps its relative place when the screen resizes.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        const QSize now = static_cast<QResizeEvent*>(event)->size();
        // A zero old size would divide by zero, and an empty frame has no place to keep yet; in
        // both cases just the new size is recorded.
        if (parentSize_.width() > 0 && parentSize_.height() > 0 && !frame_.isEmpty()) {
            const QPointF c = QRectF(frame_).center();
            QRectF moved(QPointF(), frame_.size());
            // The centre is scaled and the size kept. When the parent goes from 400 x 800 to 800 x
            // 400, a centre of (200, 600) moves to (400, 300).
            moved.moveCenter(
                {c.x() * now.width() / parentSize_.width(), c.y() * now.height() / parentSize_.height()});
            frame_ = moved.toRect();
            applyGeometry();
        }
        parentSize_ = now;
    }
    return QWidget::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(alpha_);
    // Moving the origin to the middle makes the rotation turn the card about its own centre, so
    // the card can be described with its unturned width and height.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(rotation_);
    const QRectF card(-frame_.width() / 2.0, -frame_.height() / 2.0, frame_.width(), frame_.height());
    QPainterPath path;
    path.addRoundedRect(card, 5, 5);
    p.fillPath(path, QColor::fromRgbF(0.1, 0.1, 0.1, 0.9));
    p.setFont(textFont_);
    p.setPen(textColor_);
    p.drawText(card, Qt::AlignCenter, text_);
}

// --- ViewControllerToast ---

ViewController* ViewControllerToast::screen() const {
    // A cross-cast from the mixin to the controller side of the same object. It gives null when
    // the object is not a ViewController, and the static functions then do nothing or return an
    // empty result.
    return dynamic_cast<ViewController*>(const_cast<ViewControllerToast*>(this));
}

Toast* ViewControllerToast::makeToast() {
    return makeToastOn(screen());
}

Toast* ViewControllerToast::toast() const {
    return toastOn(screen());
}

QPointF ViewControllerToast::getToastCenter() const {
    return defaultToastCenter(screen());
}

void ViewControllerToast::showToast(const QString& text, double forTimeInterval, const QColor& withTextColor,
                                    const QPointF& withCenter) {
    showToastOn(screen(), text, forTimeInterval, withTextColor, withCenter);
}

void ViewControllerToast::showToast(const QString& text, double forTimeInterval,
                                    const QColor& withTextColor) {
    showToastOn(screen(), text, forTimeInterval, withTextColor, getToastCenter());
}

void ViewControllerToast::showToast(const QString& text, double forTimeInterval) {
    showToast(text, forTimeInterval, Qt::white);
}

// Keeps to one toast per screen by returning the existing one. A new toast is a child of the
// screen's view and has an empty frame until showToastOn() places it.
Toast* ViewControllerToast::makeToastOn(ViewController* screen) {
    if (!screen)
        return nullptr;
    if (Toast* existing = toastOn(screen))
        return existing;
    auto* toast = new Toast(QRect(), screen->view());
    screen->setProperty(TOAST_KEY, QVariant::fromValue<QObject*>(toast));
    return toast;
}

Toast* ViewControllerToast::toastOn(const ViewController* screen) {
    if (!screen)
        return nullptr;
    // The property holds a plain pointer; the view owns the toast, so look it up among its children.
    auto* toast = qobject_cast<Toast*>(screen->property(TOAST_KEY).value<QObject*>());
    if (!toast)
        return nullptr;
    const QList<Toast*> children = const_cast<ViewController*>(screen)->view()->findChildren<Toast*>(
        QString(), Qt::FindDirectChildrenOnly);
    return children.contains(toast) ? toast : nullptr;
}

QPointF ViewControllerToast::defaultToastCenter(const ViewController* screen) {
    if (!screen)
        return {};
    const QWidget* view = const_cast<ViewController*>(screen)->view();
    // Slightly above the middle: a view of 400 x 800 gives (200, 370).
    return {view->width() / 2.0, view->height() / 2.0 - 30.0};
}

QPointF ViewControllerToast::toastCenterOf(const ViewController* screen) {
    if (const auto* mixin = dynamic_cast<const ViewControllerToast*>(screen))
        return mixin->getToastCenter();
    return defaultToastCenter(screen);
}

void ViewControllerToast::showToastOn(ViewController* screen, const QString& text, double forTimeInterval,
                                      const QColor& withTextColor, const QPointF& withCenter) {
    Toast* toast = makeToastOn(screen);
    if (!toast)
        return;
    // Sized and placed unturned, then turned back as it was.
    const int rotation = toast->rotation();
    toast->setRotation(0);
    QRectF frame(QPointF(), QSizeF(toast->getSizeForToastText(text)));
    frame.moveCenter(withCenter);
    toast->setFrame(frame.toRect());
    toast->setRotation(rotation);
    // The text goes in before the toast is shown, because showWithInterval() announces the stored
    // text.
    toast->setText(text, withTextColor);
    toast->showWithInterval(forTimeInterval);
    // Views added after the toast would otherwise cover it.
    toast->raise();
}

void ViewControllerToast::showToastOn(ViewController* screen, const QString& text, double forTimeInterval,
                                      const QColor& withTextColor) {
    // A screen with the mixin is sent through its own showToast(), so the centre it reports is
    // used. That method calls the overload that takes a centre, not this one, so the two do not
    // loop.
    if (auto* mixin = dynamic_cast<ViewControllerToast*>(screen)) {
        mixin->showToast(text, forTimeInterval, withTextColor);
        return;
    }
    showToastOn(screen, text, forTimeInterval, withTextColor, defaultToastCenter(screen));
}

void ViewControllerToast::showToastOn(ViewController* screen, const QString& text, double forTimeInterval) {
    showToastOn(screen, text, forTimeInterval, Qt::white);
}
