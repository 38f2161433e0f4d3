/*
 * Paints dandelion-like seed heads from lines and ellipses, with sizes given as fractions so that
 * they scale. noFramesPicture() composes three of them on stems and calls drawSeedHead() for each
 * head.
 */
#include "core/widgets/SeedHeadArtwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>

void SeedHeadArtwork::drawSeedHead(QPainter& p, QPointF centre, qreal radius, const QColor& colour,
                                   int stalks) {
    // Saved and restored because the pen, brush and render hint belong to the caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Lines thin out with the radius but stop at 0.8, reached at a radius of 32.
    p.setPen(QPen(colour, qMax<qreal>(0.8, radius / 40.0), Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < stalks; ++i) {
        const qreal angle = 2 * M_PI * i / stalks;
        const QPointF dir(qCos(angle), qSin(angle));
        // Stalks end at 0.78 of the radius and tufts add 0.2, so the tips stay within 0.98 of it.
        const QPointF end = centre + dir * radius * 0.78;
        p.drawLine(centre + dir * radius * 0.18, end);
        // The tuft: a short fan at the tip.
        for (int f = -2; f <= 2; ++f) {
            const qreal a = angle + f * 0.22;
            p.drawLine(end, end + QPointF(qCos(a), qSin(a)) * radius * 0.2);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, radius * 0.16, radius * 0.16);
    p.restore();
}

QImage SeedHeadArtwork::noFramesPicture(QSize size) {
    // An empty size becomes at least 1 x 1, since a painter cannot draw on a null image.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = image.width();
    const double h = image.height();
    const double unit = std::min(w, h);
    // Three heads on curved stems, of different heights, as in a meadow at dusk.
    struct Head {
        double x, y, radius, lean;
        QColor colour;
    };
    const Head heads[] = {
        {0.3, 0.42, 0.2, -0.06, QColor(88, 88, 92)},
        {0.68, 0.3, 0.15, 0.05, QColor(70, 70, 74)},
        {0.55, 0.62, 0.11, 0.03, QColor(58, 58, 62)},
    };
    for (const Head& head : heads) {
        const QPointF centre(w * head.x, h * head.y);
        QPainterPath stem;
        stem.moveTo(centre);
        // The first head's lean of -0.06 bends its stem left at the top and brings the foot to
        // 0.33 of the width, right of the head at 0.3.
        stem.cubicTo(centre + QPointF(unit * head.lean, h * 0.2), QPointF(w * (head.x - head.lean), h * 0.85),
                     QPointF(w * (head.x - head.lean * 0.5), h));
        p.setPen(QPen(head.colour.darker(115), std::max(1.5, unit / 160), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(stem);
        drawSeedHead(p, centre, unit * head.radius, head.colour, 26);
    }
    return image;
}
