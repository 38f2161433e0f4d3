/*
 * Builds and paints a toolbar button of fixed size around a named symbol. The setters store their
 * value and ask for a repaint, and paintEvent() reads it all back, taking the opacity from alpha()
 * so that the inactive state wins over a stored alpha.
 */
#include "core/widgets/FauxBarButtonItem.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Symbols.h"

#include <QPainter>
#include <QRadialGradient>

FauxBarButtonItem::FauxBarButtonItem(const QRect& frame, QWidget* parent) : QAbstractButton(parent) {
    setup();
    // Only the position of the frame counts: a frame of 80 x 80 at (10, 4) still gives 36 x 36 at
    // (10, 4). The default QRect is not valid and moves nothing.
    if (frame.isValid())
        move(frame.topLeft());
}

void FauxBarButtonItem::setup() {
    setObjectName(QStringLiteral("fauxBarButtonItem"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    resize(SIDE_WIDTH, SIDE_WIDTH);
    setFixedSize(SIDE_WIDTH, SIDE_WIDTH);
    // The glow depends on isDown(), so both ends of a press need a repaint; qOverload picks the
    // update() without arguments.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

FauxBarButtonItem* FauxBarButtonItem::createFauxBarButtonItemWithImage(const QString& imageName,
                                                                       QList<BarButtonItem*>& andPutInArray,
                                                                       QObject* owner) {
    auto* button = new FauxBarButtonItem();
    button->setImageName(imageName);
    andPutInArray.append(new BarButtonItem(button, owner));
    return button;
}

void FauxBarButtonItem::addFlexibleToolbarSpace(QList<BarButtonItem*>& array, QObject* owner) {
    array.append(BarButtonItem::flexibleSpace(owner));
}

void FauxBarButtonItem::setImageName(const QString& name) {
    imageName_ = name;
    // Screens give a name that says what the button does; the image name is the fallback.
    if (accessibleName().isEmpty())
        setAccessibleName(name);
    update();
}

void FauxBarButtonItem::setTintColor(const QColor& color) {
    tint_ = color;
    update();
}

void FauxBarButtonItem::setInactive(bool inactive) {
    inactive_ = inactive;
    // An alpha set while the button was inactive is dropped here: it comes back fully opaque.
    if (!inactive)
        alpha_ = 1.0;
    update();
}

void FauxBarButtonItem::setAlpha(double alpha) {
    alpha_ = qBound(0.0, alpha, 1.0);
    update();
}

void FauxBarButtonItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(alpha());
    const QRectF box(0, 0, width(), height());
    if (isDown()) {
        QRadialGradient glow(box.center(), width() / 2.0);
        glow.setColorAt(0.0, QColor(255, 255, 255, 150));
        glow.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(box);
    }
    constexpr int side = 24;
    // The target rectangle scales the image to 24 x 24, which leaves a margin of 6 on each side of
    // the 36-point button.
    const QImage image = Symbols::image(imageName_, tint_, side, devicePixelRatioF() * 2.0);
    if (!image.isNull())
        p.drawImage(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), image);
}
