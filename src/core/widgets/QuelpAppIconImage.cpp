/*
 * Paints the application's window icon as a centred square with rounded corners. The static
 * appIcon() picks and scales the image, and both hasIcon() and the painting rely on its null
 * result to mean that there is nothing to draw.
 */
#include "core/widgets/QuelpAppIconImage.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

QuelpAppIconImage::QuelpAppIconImage(int side, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), side_(side), cornerRadius_(cornerRadius) {
    setObjectName(QStringLiteral("appIconImage"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("App Icon"));
    setMinimumSize(side, side);
}

QImage QuelpAppIconImage::appIcon(int side, qreal scale) {
    const QIcon icon = QGuiApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    // An icon may be usable without listing sizes, so an empty list counts as no icon only when a
    // trial pixmap is null too.
    if (icon.isNull() || (sizes.isEmpty() && icon.pixmap(QSize(side, side)).isNull()))
        return {};
    // The largest size there is, scaled to fit.
    const QSize largest = sizes.isEmpty() ? QSize(side, side) * scale : sizes.last();
    const QImage image = icon.pixmap(largest).toImage();
    if (image.isNull())
        return {};
    return image.scaled(QSize(side, side) * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool QuelpAppIconImage::hasIcon() const {
    return !appIcon(side_, 1.0).isNull();
}

// The icon is fetched again at each paint, so a window icon set later appears at the next repaint.
void QuelpAppIconImage::paintEvent(QPaintEvent*) {
    const QImage image = appIcon(side_, devicePixelRatioF());
    if (image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Square (aspect ratio 1), centred in the view.
    const qreal s = qMin<qreal>(side_, qMin(width(), height()));
    // In a view of 100 x 80 with a side of 60, the box starts at (20, 10); a view smaller than the
    // side shrinks the box.
    const QRectF box((width() - s) / 2.0, (height() - s) / 2.0, s, s);
    QPainterPath clip;
    clip.addRoundedRect(box, cornerRadius_, cornerRadius_);
    p.setClipPath(clip);
    p.drawImage(box, image);
}
