/*
 * Fetches a black symbol image by name and, for weights above Medium, builds a bolder copy by
 * painting the same image five times with small offsets.
 */
#include "core/widgets/ImageUtility.h"

#include "platform/ui/Symbols.h"

#include <QPainter>

QImage ImageUtility::systemImageNamed(const QString& name, qreal pointSize, QFont::Weight weight) {
    if (!Symbols::exists(name) || pointSize <= 0)
        return {};
    constexpr qreal scale = 2.0;
    const int side = qMax(1, qRound(pointSize));
    const QImage base = Symbols::image(name, Qt::black, side, scale);
    if (weight <= QFont::Medium)
        return base;
    // The drawn symbols have one stroke; heavier weights thicken it by overdrawing it shifted
    // around a small circle.
    const qreal spread = weight >= QFont::Black ? 1.0 : weight >= QFont::Bold ? 0.6 : 0.35;
    QImage heavy(base.size(), QImage::Format_ARGB32_Premultiplied);
    // With the base's pixel ratio copied, the painter below works in points: a Bold shift of 0.6
    // is 1.2 pixels when the ratio is 2.
    heavy.setDevicePixelRatio(base.devicePixelRatio());
    heavy.fill(Qt::transparent);
    QPainter p(&heavy);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, side, side);
    for (const QPointF d :
         {QPointF(spread, 0), QPointF(-spread, 0), QPointF(0, spread), QPointF(0, -spread), QPointF(0, 0)})
        p.drawImage(box.translated(d), base);
    return heavy;
}
