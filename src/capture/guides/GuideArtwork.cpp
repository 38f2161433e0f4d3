/*
 * Draws the guide icons with QPainter and registers them with Symbols by name, so no image files
 * are needed. registerImages runs each drawing function through add(), which supplies the canvas
 * and the pen. turnedImage later derives rotated copies from those registered pictures, so
 * registerImages has to come first.
 */
#include "capture/guides/GuideArtwork.h"

#include "platform/ui/Symbols.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

constexpr int SIDE = 64; // drawn on a 64 x 64 canvas, scaled by Symbols

// Each drawing starts from a clear canvas, a black pen 4 wide and no fill. A lambda can change
// brush or opacity freely, because the painter is not reused for the next picture.
void add(const QString& name, const std::function<void(QPainter&)>& draw) {
    QImage image(SIDE, SIDE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    // Ends painting before the image is handed over, so no painter is still active on it.
    p.end();
    Symbols::registerImage(name, image);
}

// Turns the ellipse about its own centre: the origin moves to the box's centre and the ellipse is
// drawn around it. Positive degrees turn clockwise on screen. save and restore keep the second eye
// of a pair unaffected.
void eye(QPainter& p, QRectF box, double degrees = 0) {
    p.save();
    p.translate(box.center());
    p.rotate(degrees);
    p.drawEllipse(QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()));
    p.restore();
}

// The shaft ends at y1 and both head strokes run back from there. Pointing down, the tip is at y
// 50 and the strokes end at y 40.
void arrow(QPainter& p, bool up) {
    const double y0 = up ? 50 : 14;
    const double y1 = up ? 14 : 50;
    p.drawLine(QPointF(32, y0), QPointF(32, y1));
    p.drawLine(QPointF(32, y1), QPointF(22, y1 + (up ? 10 : -10)));
    p.drawLine(QPointF(32, y1), QPointF(42, y1 + (up ? 10 : -10)));
}

void grid(QPainter& p, int cells) {
    p.drawRect(QRectF(8, 8, 48, 48));
    for (int k = 1; k < cells; ++k) {
        // Spaces the inner lines evenly over the 48-wide frame. Three cells give lines at 24 and
        // 40, two cells give a single one at 32.
        const double at = 8 + 48.0 * k / cells;
        p.drawLine(QPointF(at, 8), QPointF(at, 56));
        p.drawLine(QPointF(8, at), QPointF(56, at));
    }
}

} // namespace

void GuideArtwork::registerImages() {
    static bool done = false;
    if (done)
        return;
    done = true;
    add(NO_OVERLAY, [](QPainter& p) {
        p.drawEllipse(QRectF(10, 10, 44, 44));
        p.drawLine(QPointF(17, 47), QPointF(47, 17));
    });
    add(EYES_ICON, [](QPainter& p) {
        eye(p, QRectF(4, 22, 24, 16));
        eye(p, QRectF(36, 22, 24, 16));
    });
    add(BRACKETS, [](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(8, 24), QPointF(8, 8), QPointF(24, 8)}));
        p.drawPolyline(QPolygonF({QPointF(40, 8), QPointF(56, 8), QPointF(56, 24)}));
        p.drawPolyline(QPolygonF({QPointF(56, 40), QPointF(56, 56), QPointF(40, 56)}));
        p.drawPolyline(QPolygonF({QPointF(24, 56), QPointF(8, 56), QPointF(8, 40)}));
    });
    add(GRID, [](QPainter& p) { grid(p, 3); });
    add(ONION, [](QPainter& p) {
        p.drawRect(QRectF(6, 6, 36, 36));
        // Brush and opacity change only after the first square, so the second one lies over it as
        // a half-transparent sheet.
        p.setBrush(Qt::black);
        p.setOpacity(0.5);
        p.drawRect(QRectF(22, 22, 36, 36));
    });
    add(LEVEL, [](QPainter& p) {
        p.drawLine(QPointF(6, 32), QPointF(20, 32));
        p.drawLine(QPointF(44, 32), QPointF(58, 32));
        p.drawLine(QPointF(24, 36), QPointF(40, 28));
    });
    add(EYE_LARGE, [](QPainter& p) { eye(p, QRectF(4, 16, 56, 32)); });
    add(EYE_SMALL, [](QPainter& p) { eye(p, QRectF(18, 24, 28, 16)); });
    add(EYE_NARROW, [](QPainter& p) { eye(p, QRectF(8, 26, 48, 12)); });
    add(EYE_WIDE, [](QPainter& p) { eye(p, QRectF(8, 14, 48, 36)); });
    add(EYE_ROTATED_IN, [](QPainter& p) { eye(p, QRectF(8, 22, 48, 20), 25); });
    add(EYE_ROTATED_OUT, [](QPainter& p) { eye(p, QRectF(8, 22, 48, 20), -25); });
    add(ALPHA_DOWN, [](QPainter& p) {
        p.setOpacity(0.35);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(10, 10, 44, 44));
    });
    add(ALPHA_UP, [](QPainter& p) {
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(10, 10, 44, 44));
    });
    add(GRID_LESS, [](QPainter& p) { grid(p, 2); });
    add(GRID_MORE, [](QPainter& p) { grid(p, 5); });
    add(USE_FIRST, [](QPainter& p) {
        p.drawRect(QRectF(10, 10, 44, 44));
        p.drawLine(QPointF(26, 22), QPointF(32, 18));
        p.drawLine(QPointF(32, 18), QPointF(32, 46));
    });
    add(USE_MOST_RECENT, [](QPainter& p) {
        p.drawRect(QRectF(10, 10, 44, 44));
        arrow(p, false);
    });
    add(PITCH_SHOW, [](QPainter& p) {
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(24, 24, 16, 16));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(10, 10, 44, 44));
    });
    add(PITCH_HIDE, [](QPainter& p) {
        p.drawEllipse(QRectF(10, 10, 44, 44));
        p.drawLine(QPointF(14, 50), QPointF(50, 14));
    });
    add(RESET, [](QPainter& p) {
        QPainterPath path;
        // Qt counts these angles counter-clockwise from three o'clock. The arc runs from 60 round
        // to 360 degrees and leaves a gap at the upper right. It starts at about (43, 13), where
        // the two strokes of the arrowhead meet.
        path.arcMoveTo(QRectF(10, 10, 44, 44), 60);
        path.arcTo(QRectF(10, 10, 44, 44), 60, 300);
        p.drawPath(path);
        p.drawLine(QPointF(43, 13), QPointF(43, 24));
        p.drawLine(QPointF(43, 13), QPointF(33, 10));
    });
}

QString GuideArtwork::turnedImage(const QString& name, double degrees) {
    if (degrees == 0)
        return name;
    // The angle becomes part of the name as a whole number, so "grid.png" turned by 90 is
    // "grid.png@90". Each angle is drawn once, and rebuilding the toolbar reuses it.
    const QString turned = name + QStringLiteral("@%1").arg(int(degrees));
    if (!Symbols::exists(turned))
        Symbols::registerImage(
            turned, Symbols::image(name, Qt::white, 32, 2.0).transformed(QTransform().rotate(degrees)));
    return turned;
}
