/*
 * Keeps the geometry that places a guide and paints through it. The setters store a value and
 * schedule a repaint; paintEvent() then loads viewToWidget() into the painter before calling
 * drawView(), so guides draw without knowing where they are placed.
 */
#include "capture/guides/ManipulatableTarget.h"

#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/Window.h"

#include <QPainter>

QSizeF applicationFrameSize() {
    if (Window* window = GlobalFunctions::getMainApplicationWindow(); window && !window->size().isEmpty())
        return window->size();
    // Without a window, or before it has a size, callers still get a usable non-empty size.
    return {390, 844};
}

ManipulatableTarget::ManipulatableTarget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ManipulatableTarget::setBoundsSize(QSizeF size) {
    bounds_ = size;
    update();
}

void ManipulatableTarget::setCenter(QPointF center) {
    center_ = center;
    update();
}

void ManipulatableTarget::setTransform(const QTransform& transform) {
    transform_ = transform;
    update();
}

QSizeF ManipulatableTarget::superviewSize() const {
    return parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF();
}

QTransform ManipulatableTarget::viewToWidget() const {
    // About the centre: move the bounds' middle to 0, apply the transform, move to the centre.
    const QTransform toMiddle = QTransform::fromTranslate(-bounds_.width() / 2, -bounds_.height() / 2);
    const QTransform toCenter = QTransform::fromTranslate(center_.x(), center_.y());
    // Qt applies the left factor first. With bounds 100 by 50, centre (200, 300) and no transform,
    // the local origin lands at (150, 275).
    return toMiddle * transform_ * toCenter;
}

void ManipulatableTarget::paintEvent(QPaintEvent*) {
    if (bounds_.width() <= 0 || bounds_.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(viewToWidget());
    drawView(painter);
}
