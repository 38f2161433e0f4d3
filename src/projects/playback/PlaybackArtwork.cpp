#include "projects/playback/PlaybackArtwork.h"

#include "platform/ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>
#include <mutex>

namespace {

// Symbols are drawn on a 24-point grid at this many pixels a point; Symbols scales them down.
constexpr int kGridScale = 8;

QImage drawSymbol(const std::function<void(QPainter&)>& draw) {
    QImage image(24 * kGridScale, 24 * kGridScale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kGridScale, kGridScale);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    draw(p);
    return image;
}

// A play triangle pointing right (or left) with slightly rounded corners.
QPainterPath triangle(QRectF box, bool pointsRight) {
    QPainterPath path;
    if (pointsRight) {
        path.moveTo(box.left(), box.top());
        path.lineTo(box.right(), box.center().y());
        path.lineTo(box.left(), box.bottom());
    } else {
        path.moveTo(box.right(), box.top());
        path.lineTo(box.left(), box.center().y());
        path.lineTo(box.right(), box.bottom());
    }
    path.closeSubpath();
    return path;
}

void fillRounded(QPainter& p, const QPainterPath& path) {
    QPainterPathStroker stroker;
    stroker.setWidth(1.2);
    stroker.setJoinStyle(Qt::RoundJoin);
    p.drawPath(path.united(stroker.createStroke(path)));
}

void drawPlay(QPainter& p) {
    fillRounded(p, triangle(QRectF(7, 4.5, 12.5, 15), true));
}

void drawPause(QPainter& p) {
    p.drawRoundedRect(QRectF(6, 4.5, 4.2, 15), 1.2, 1.2);
    p.drawRoundedRect(QRectF(13.8, 4.5, 4.2, 15), 1.2, 1.2);
}

void drawFrameStep(QPainter& p, bool forward) {
    fillRounded(p, triangle(forward ? QRectF(5, 6, 10, 12) : QRectF(9, 6, 10, 12), forward));
    p.drawRoundedRect(forward ? QRectF(16.5, 6, 2.6, 12) : QRectF(4.9, 6, 2.6, 12), 0.8, 0.8);
}

void drawDoubleTriangle(QPainter& p, bool forward) {
    if (forward) {
        fillRounded(p, triangle(QRectF(2.5, 6.5, 9.5, 11), true));
        fillRounded(p, triangle(QRectF(12, 6.5, 9.5, 11), true));
    } else {
        fillRounded(p, triangle(QRectF(2.5, 6.5, 9.5, 11), false));
        fillRounded(p, triangle(QRectF(12, 6.5, 9.5, 11), false));
    }
}

void drawInfinity(QPainter& p) {
    // A lemniscate traced as one stroke.
    QPainterPath path;
    constexpr int steps = 96;
    for (int i = 0; i <= steps; ++i) {
        const double t = 2 * M_PI * i / steps;
        const double d = 1 + qSin(t) * qSin(t);
        const QPointF point(12 + 9 * qCos(t) / d, 12 + 9 * qSin(t) * qCos(t) / d);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setBrush(Qt::NoBrush);
    QPen pen(Qt::black, 2.3);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPath(path);
}

void drawSeedHead(QPainter& p, QPointF centre, double radius, const QColor& colour) {
    QPen stalk(colour, std::max(1.0, radius / 45.0), Qt::SolidLine, Qt::RoundCap);
    p.setPen(stalk);
    constexpr int stalks = 26;
    for (int i = 0; i < stalks; ++i) {
        const double angle = 2 * M_PI * (i + 0.5 * (i % 2)) / stalks;
        const double reach = radius * (i % 3 == 0 ? 0.92 : 0.8);
        const QPointF direction(qCos(angle), qSin(angle));
        const QPointF tip = centre + direction * reach;
        p.drawLine(centre + direction * radius * 0.14, tip);
        for (int f = -3; f <= 3; ++f) {
            const double a = angle + f * 0.2;
            p.drawLine(tip, tip + QPointF(qCos(a), qSin(a)) * radius * 0.16);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, radius * 0.12, radius * 0.12);
}

} // namespace

void PlaybackArtwork::registerSymbols() {
    static std::once_flag once;
    std::call_once(once, [] {
        Symbols::registerImage(PLAY, drawSymbol(drawPlay));
        Symbols::registerImage(PAUSE, drawSymbol(drawPause));
        Symbols::registerImage(FRAME_FORWARD, drawSymbol([](QPainter& p) { drawFrameStep(p, true); }));
        Symbols::registerImage(FRAME_BACKWARD, drawSymbol([](QPainter& p) { drawFrameStep(p, false); }));
        Symbols::registerImage(FAST_FORWARD, drawSymbol([](QPainter& p) { drawDoubleTriangle(p, true); }));
        Symbols::registerImage(REWIND, drawSymbol([](QPainter& p) { drawDoubleTriangle(p, false); }));
        Symbols::registerImage(INFINITY_IMAGE, drawSymbol(drawInfinity));
    });
}

QImage PlaybackArtwork::noFramesPicture(QSize size) {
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
        stem.cubicTo(centre + QPointF(unit * head.lean, h * 0.2), QPointF(w * (head.x - head.lean), h * 0.85),
                     QPointF(w * (head.x - head.lean * 0.5), h));
        p.setPen(QPen(head.colour.darker(115), std::max(1.5, unit / 160), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(stem);
        drawSeedHead(p, centre, unit * head.radius, head.colour);
    }
    return image;
}
