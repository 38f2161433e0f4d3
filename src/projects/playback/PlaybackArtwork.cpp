/*
 * Draws the playback icons as vector shapes and registers them by name with Symbols.
 * registerSymbols is the way in: it wraps the drawing functions in templates, and those functions
 * share the triangle and rounding helpers. The shapes are laid out around the point 12, 12. The
 * filled ones use the painter's pen and brush as they find them, while the infinity sign sets its
 * own.
 */
#include "projects/playback/PlaybackArtwork.h"

#include "platform/ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>
#include <mutex>

namespace {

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

// The stroke reaches 0.6 beyond the outline, half its width, and its round joins soften the
// corners. Uniting it with the shape gives one path to draw, slightly larger than the box passed
// in.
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

// The two directions mirror each other about x = 12: the forward triangle spans 5 to 15 and the
// backward one 9 to 19.
void drawFrameStep(QPainter& p, bool forward) {
    fillRounded(p, triangle(forward ? QRectF(5, 6, 10, 12) : QRectF(9, 6, 10, 12), forward));
    p.drawRoundedRect(forward ? QRectF(16.5, 6, 2.6, 12) : QRectF(4.9, 6, 2.6, 12), 0.8, 0.8);
}

// The boxes meet at x = 12 and are the same for both directions; only the way the triangles point
// differs.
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
    // The last step repeats the first point and so closes the curve. It starts at 21, 12, crosses
    // the centre after a quarter turn and reaches 3, 12 after half.
    for (int i = 0; i <= steps; ++i) {
        const double t = 2 * M_PI * i / steps;
        const double d = 1 + qSin(t) * qSin(t);
        const QPointF point(12 + 9 * qCos(t) / d, 12 + 9 * qSin(t) * qCos(t) / d);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // Without this the brush would fill the two loops.
    p.setBrush(Qt::NoBrush);
    QPen pen(Qt::black, 2.3);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPath(path);
}

} // namespace

void PlaybackArtwork::registerSymbols() {
    static std::once_flag once;
    // Later calls do nothing, and callers on several threads still register the images once.
    std::call_once(once, [] {
        Symbols::registerImage(PLAY, Symbols::drawTemplate(drawPlay));
        Symbols::registerImage(PAUSE, Symbols::drawTemplate(drawPause));
        Symbols::registerImage(FRAME_FORWARD,
                               Symbols::drawTemplate([](QPainter& p) { drawFrameStep(p, true); }));
        Symbols::registerImage(FRAME_BACKWARD,
                               Symbols::drawTemplate([](QPainter& p) { drawFrameStep(p, false); }));
        Symbols::registerImage(FAST_FORWARD,
                               Symbols::drawTemplate([](QPainter& p) { drawDoubleTriangle(p, true); }));
        Symbols::registerImage(REWIND,
                               Symbols::drawTemplate([](QPainter& p) { drawDoubleTriangle(p, false); }));
        Symbols::registerImage(INFINITY_IMAGE, Symbols::drawTemplate(drawInfinity));
    });
}
