/*
 * Draws a fixed-size capsule button with a symbol in it. Pressing and releasing change one opacity
 * value and ask for a repaint; painting reads it, works out the capsule from the widget's size and
 * places the symbol from the capsule's height.
 */
#include "core/widgets/CameraCaptureButton.h"

#include "platform/ui/Symbols.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kImageSide = 22;
}

CameraCaptureButton* CameraCaptureButton::getButton(const QString& imageName, QWidget* parent) {
    auto* button = new CameraCaptureButton(parent);
    button->setImageName(imageName);
    return button;
}

CameraCaptureButton::CameraCaptureButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("cameraCaptureButton"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(WIDTH, HEIGHT);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::pressed, this, [this] {
        gradientOpacity_ = 0.5;
        update();
    });
    connect(this, &QAbstractButton::released, this, [this] {
        gradientOpacity_ = 1.0;
        update();
    });
}

void CameraCaptureButton::setImageName(const QString& name) {
    imageName_ = name;
    // A name set earlier is kept, so a caller's own wording for assistive technology survives a
    // change of image.
    if (accessibleName().isEmpty())
        setAccessibleName(name);
    update();
}

QRectF CameraCaptureButton::capsuleRect() const {
    // One point below the top, so the border shows whole.
    return QRectF(0.5, 1.5, width() - 1.0, height() - 2.0);
}

QRectF CameraCaptureButton::imageRect() const {
    const QRectF capsule = capsuleRect();
    // For the 90 x 40 button the capsule is 89 x 38, which puts the image at (34, 9) with a side
    // of 22.
    return QRectF((width() - kImageSide) / 2.0, capsule.height() / 2.0 + 1.0 - kImageSide / 2.0, kImageSide,
                  kImageSide);
}

void CameraCaptureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    QPainterPath path;
    path.addRoundedRect(capsule, 20, 20);
    QLinearGradient gradient(capsule.topLeft(), capsule.bottomLeft());
    gradient.setColorAt(0.0, QColor(100, 100, 100));
    gradient.setColorAt(1.0, QColor(30, 30, 30));
    p.save();
    // The dimming is confined between save and restore, so the border and the symbol stay at full
    // strength.
    p.setOpacity(gradientOpacity_);
    p.fillPath(path, gradient);
    p.restore();
    p.setPen(QPen(QColor(150, 150, 150), 1.0));
    p.drawPath(path);
    const QImage image = Symbols::image(imageName_, Qt::white, kImageSide, devicePixelRatioF() * 2.0);
    if (!image.isNull())
        p.drawImage(imageRect(), image);
}
