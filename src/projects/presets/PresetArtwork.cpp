/*
 * Draws preset icons as black vector shapes on a transparent square and recolours such templates.
 * icon() sets up a painter whose coordinates run from 0 to 100 whatever the pixel size, then picks
 * one drawing function by type; frame() and person() are the pieces several of them share.
 * tinted() works on a finished image and replaces its colour through the alpha channel, so the
 * drawing functions care about coverage and not colour.
 */
#include "projects/presets/PresetArtwork.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Every drawing works on a 100 x 100 canvas scaled to the icon's side.
void frame(QPainter& p, const QRectF& r, double width) {
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 6, 6);
}

void person(QPainter& p, QPointF head, double radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(head, radius, radius);
    QPainterPath shoulders;
    // The proportions follow the radius: a head at (50, 26) with radius 10 gets shoulders 21 to
    // each side, from 38.5 down to 57.5.
    const double w = radius * 2.1;
    const double top = head.y() + radius * 1.25;
    shoulders.moveTo(head.x() - w, top + radius * 1.9);
    shoulders.quadTo(head.x() - w, top, head.x(), top);
    shoulders.quadTo(head.x() + w, top, head.x() + w, top + radius * 1.9);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

void onionSkin(QPainter& p) {
    // Three frames of a stop-motion, each fainter behind the last.
    const double alphas[] = {0.3, 0.6, 1.0};
    // Each step moves 12 right and 10 down, so the outlines start at (10, 14), (22, 24) and (34,
    // 34), and the dot drawn last falls inside the front one.
    for (int i = 0; i < 3; ++i) {
        p.setOpacity(alphas[i]);
        frame(p, QRectF(10 + i * 12, 14 + i * 10, 52, 46), 5);
    }
    p.setOpacity(1);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(60, 60), 9, 9);
}

void groupPhoto(QPainter& p) {
    person(p, QPointF(28, 38), 9);
    person(p, QPointF(72, 38), 9);
    person(p, QPointF(50, 30), 11);
    // The timer's dial under the group.
    p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(36, 70, 28, 28), 0, 360 * 16);
    p.drawLine(QPointF(50, 84), QPointF(50, 76));
    p.drawLine(QPointF(50, 84), QPointF(56, 84));
}

void rapidShot(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPolygonF bolt;
    bolt << QPointF(58, 6) << QPointF(28, 54) << QPointF(50, 54) << QPointF(40, 94) << QPointF(76, 40)
         << QPointF(54, 40) << QPointF(66, 6);
    p.drawPolygon(bolt);
    p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 34), QPointF(24, 34));
    p.drawLine(QPointF(2, 50), QPointF(20, 50));
    p.drawLine(QPointF(6, 66), QPointF(24, 66));
}

void dailyPortrait(QPainter& p) {
    frame(p, QRectF(24, 4, 52, 64), 5);
    person(p, QPointF(50, 26), 10);
    // A sun rising under the portrait: every day.
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree. Half a turn from the three o'clock point
    // runs counter-clockwise over the top; the lower half, around the centre (50, 94), would pass
    // the canvas edge at 100.
    p.drawArc(QRectF(40, 84, 20, 20), 0, 180 * 16);
    for (int i = 0; i < 5; ++i) {
        // Rays at 18, 54, 90, 126 and 162 degrees; the middle one runs from (50, 80) to (50, 75).
        // Sines are subtracted because y grows downwards.
        const double a = M_PI * (0.1 + 0.2 * i);
        p.drawLine(QPointF(50 + 14 * std::cos(a), 94 - 14 * std::sin(a)),
                   QPointF(50 + 19 * std::cos(a), 94 - 19 * std::sin(a)));
    }
}

void story(QPainter& p) {
    // A tall phone screen with a play mark.
    frame(p, QRectF(28, 4, 44, 92), 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPolygonF play;
    play << QPointF(43, 36) << QPointF(43, 64) << QPointF(64, 50);
    p.drawPolygon(play);
    p.drawRoundedRect(QRectF(42, 10, 16, 4), 2, 2);
}

void boomerang(QPainter& p) {
    // Forward then back: two arrows around a loop.
    p.setPen(QPen(Qt::black, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath loop;
    // The four curves form a lying eight that starts, crosses and ends at (50, 50).
    loop.moveTo(50, 50);
    loop.cubicTo(70, 20, 96, 30, 92, 50);
    loop.cubicTo(96, 70, 70, 80, 50, 50);
    loop.cubicTo(30, 20, 4, 30, 8, 50);
    loop.cubicTo(4, 70, 30, 80, 50, 50);
    p.drawPath(loop);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPolygonF head;
    head << QPointF(66, 22) << QPointF(80, 26) << QPointF(70, 36);
    p.drawPolygon(head);
    QPolygonF back;
    back << QPointF(34, 78) << QPointF(20, 74) << QPointF(30, 64);
    p.drawPolygon(back);
}

} // namespace

QImage PresetArtwork::icon(unsigned type, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 100.0, side / 100.0);
    switch (type) {
    case 0:
        onionSkin(p);
        break;
    case 1:
        groupPhoto(p);
        break;
    case 2:
        rapidShot(p);
        break;
    case 3:
        dailyPortrait(p);
        break;
    case 4:
        story(p);
        break;
    default:
        boomerang(p);
        break;
    }
    return image;
}

QImage PresetArtwork::tinted(const QImage& templateImage, const QColor& colour) {
    QImage image = templateImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // SourceIn multiplies the fill by the alpha already there, so empty pixels stay empty and soft
    // edges stay soft. Painting detaches the implicitly shared image, so the caller's template
    // isn't changed.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    return image;
}
