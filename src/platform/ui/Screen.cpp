/*
 * Simulates screen brightness by laying a translucent black child widget over one app window.
 * setBrightness picks the window, creates or moves the cover and sets its darkness; an event
 * filter on that window then keeps the cover full-size and topmost through placeCover. Where the
 * cover is deleted here, the filter is first taken off its window.
 */
#include "platform/ui/Screen.h"

#include "platform/ui/Window.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

// Brightness 0 still leaves the picture faintly visible, as a phone at its lowest setting does.
constexpr double MAX_COVER_ALPHA = 0.9;

class BrightnessCover : public QWidget {
  public:
    explicit BrightnessCover(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("screenBrightnessCover"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    void setDarkness(double alpha) {
        alpha_ = alpha;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, int(alpha_ * 255)));
    }

  private:
    double alpha_ = 0;
};

QWidget* appWindow() {
    if (Window* key = Window::keyWindow())
        return key;
    return QApplication::activeWindow();
}

} // namespace

Screen* Screen::mainScreen() {
    static Screen* screen = new Screen();
    return screen;
}

Screen::Screen() = default;

Screen::SizeClass Screen::verticalSizeClass(const QWidget* widget) {
    if (!widget)
        return SizeClass::Unspecified;
    return verticalSizeClassForHeight(widget->window()->height());
}

void Screen::setBrightness(double brightness) {
    brightness_ = std::clamp(brightness, 0.0, 1.0);
    if (brightness_ >= 1.0) {
        if (cover_) {
            if (QWidget* window = cover_->parentWidget())
                window->removeEventFilter(this);
            delete cover_;
        }
        return;
    }
    QWidget* window = appWindow();
    // The app window may have changed since the last call. Deleting the old cover clears the
    // guarded pointer, so the creation step below builds a new one on the current window.
    if (cover_ && cover_->parentWidget() != window) {
        if (QWidget* old = cover_->parentWidget())
            old->removeEventFilter(this);
        delete cover_;
    }
    if (!window)
        return;
    if (!cover_) {
        cover_ = new BrightnessCover(window);
        window->installEventFilter(this);
    }
    // Brightness 0.5 gives 0.9 * 0.5 = 0.45, which paintEvent turns into alpha int(114.75) = 114
    // of 255.
    static_cast<BrightnessCover*>(cover_.data())->setDarkness(MAX_COVER_ALPHA * (1.0 - brightness_));
    placeCover();
    cover_->show();
}

void Screen::placeCover() {
    if (!cover_ || !cover_->parentWidget())
        return;
    cover_->setGeometry(cover_->parentWidget()->rect());
    cover_->raise();
}

bool Screen::eventFilter(QObject* watched, QEvent* event) {
    // A child added after the cover would be stacked above it, so ChildAdded raises the cover
    // again.
    if (cover_ && watched == cover_->parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        placeCover();
    return QObject::eventFilter(watched, event);
}
