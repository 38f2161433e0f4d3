#include "projects/gallery/GalleryArtwork.h"

#include "platform/ui/Palette.h"
#include "platform/ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <mutex>

namespace {

// An open arrow head with its tip at (x, tipY), halfWidth to either side, height tall; pointing
// up when height is positive.
void drawArrowHead(QPainter& p, qreal x, qreal tipY, qreal halfWidth, qreal height) {
    QPainterPath head;
    head.moveTo(x - halfWidth, tipY + height);
    head.lineTo(x, tipY);
    head.lineTo(x + halfWidth, tipY + height);
    p.drawPath(head);
}

// A chevron over a bar: "to the top" (up) or "to the end" (down).
void drawKarat(QPainter& p, bool up) {
    p.setPen(GalleryArtwork::stroke(2.2));
    const qreal bar = up ? 4.5 : 19.5;
    p.drawLine(QPointF(5, bar), QPointF(19, bar));
    drawArrowHead(p, 12, up ? 9.5 : 14.5, 7, up ? 7 : -7);
}

// A "1" in a rounded frame; struck through while the numbers show.
void drawNumeralOne(QPainter& p, bool slashed) {
    p.setPen(GalleryArtwork::stroke(1.8));
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QPainterPath one;
    one.moveTo(9.5, 9);
    one.lineTo(12.5, 6.8);
    one.lineTo(12.5, 17.2);
    p.drawPath(one);
    p.drawLine(QPointF(9.5, 17.2), QPointF(15.5, 17.2));
    if (slashed) {
        // A gap either side of the slash keeps it readable over the digit.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 4.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 20.5), QPointF(20.5, 3.5));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(GalleryArtwork::stroke(1.8));
        p.drawLine(QPointF(3.5, 20.5), QPointF(20.5, 3.5));
    }
}

void drawMagnifyingGlass(QPainter& p) {
    p.setPen(GalleryArtwork::stroke(2.2));
    p.drawEllipse(QPointF(10, 10), 6.2, 6.2);
    p.setPen(GalleryArtwork::stroke(3.0));
    p.drawLine(QPointF(14.6, 14.6), QPointF(20, 20));
}

// Two stacked pictures: the copy symbol.
void drawCopy(QPainter& p) {
    p.setPen(GalleryArtwork::stroke(1.6));
    QPainterPath back;
    back.moveTo(6, 5.5);
    back.lineTo(6, 4.8);
    back.quadTo(6, 3, 7.8, 3);
    back.lineTo(19.2, 3);
    back.quadTo(21, 3, 21, 4.8);
    back.lineTo(21, 13.2);
    back.quadTo(21, 15, 19.2, 15);
    back.lineTo(18.5, 15);
    p.drawPath(back);
    p.drawRoundedRect(QRectF(3, 7, 15, 13), 2, 2);
    // A hill and a sun in the front picture.
    QPainterPath hill;
    hill.moveTo(3.8, 18.5);
    hill.lineTo(8.5, 13.5);
    hill.lineTo(11.5, 16.5);
    hill.lineTo(13.5, 14.8);
    hill.lineTo(17.2, 18.5);
    p.drawPath(hill);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(13.5, 10.8), 1.4, 1.4);
}

// A landscape rectangle with a turning arrow over it: rotate.
void drawRotate(QPainter& p) {
    p.setPen(GalleryArtwork::stroke(1.7));
    p.drawRoundedRect(QRectF(2.5, 10, 15, 10.5), 2, 2);
    QPainterPath arc;
    arc.moveTo(9, 5.5);
    arc.cubicTo(13, 2.8, 19.5, 4, 20.8, 10.5);
    p.drawPath(arc);
    QPainterPath head;
    head.moveTo(18.2, 8.6);
    head.lineTo(20.9, 11.4);
    head.lineTo(22.9, 8.2);
    p.drawPath(head);
}

// A tray with an arrow into it (import) or out of it (export).
void drawTray(QPainter& p, bool in) {
    p.setPen(GalleryArtwork::stroke(1.8));
    QPainterPath tray;
    tray.moveTo(8, 9.5);
    tray.lineTo(6, 9.5);
    tray.quadTo(4.5, 9.5, 4.5, 11);
    tray.lineTo(4.5, 19.5);
    tray.quadTo(4.5, 21, 6, 21);
    tray.lineTo(18, 21);
    tray.quadTo(19.5, 21, 19.5, 19.5);
    tray.lineTo(19.5, 11);
    tray.quadTo(19.5, 9.5, 18, 9.5);
    tray.lineTo(16, 9.5);
    p.drawPath(tray);
    p.drawLine(QPointF(12, 2.5), QPointF(12, 15));
    drawArrowHead(p, 12, in ? 15 : 2.5, 3.5, in ? -3.5 : 3.5);
}

} // namespace

QImage GalleryArtwork::drawSymbol(const std::function<void(QPainter&)>& draw) {
    return Symbols::drawTemplate(draw, SYMBOL_PIXELS_PER_UNIT, Symbols::Paint::Outlined);
}

QPen GalleryArtwork::stroke(qreal width) {
    return QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void GalleryArtwork::registerSymbols() {
    static std::once_flag once;
    std::call_once(once, [] {
        const auto add = [](const QString& name, const std::function<void(QPainter&)>& draw) {
            if (!Symbols::exists(name))
                Symbols::registerImage(name, GalleryArtwork::drawSymbol(draw));
        };
        add(KARAT_UP, [](QPainter& p) { drawKarat(p, true); });
        add(KARAT_DOWN, [](QPainter& p) { drawKarat(p, false); });
        add(NUMERAL_ONE, [](QPainter& p) { drawNumeralOne(p, false); });
        add(NUMERAL_ONE_SLASH, [](QPainter& p) { drawNumeralOne(p, true); });
        add(MAGNIFYING_GLASS, drawMagnifyingGlass);
        add(COPY, drawCopy);
        add(ROTATE, drawRotate);
        add(IMPORT, [](QPainter& p) { drawTray(p, true); });
        add(EXPORT, [](QPainter& p) { drawTray(p, false); });
    });
}

QImage GalleryArtwork::checkMark(int side, qreal dpr) {
    const int px = qMax(1, qRound(side * dpr));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / 24.0, px / 24.0);
    // A soft shadow lifts the mark off light pictures.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(QPointF(12, 12.6), 10.6, 10.6);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 10.4, 10.4);
    p.setBrush(Palette::systemBlue());
    p.drawEllipse(QPointF(12, 12), 8.8, 8.8);
    QPainterPath tick;
    tick.moveTo(7.6, 12.3);
    tick.lineTo(10.6, 15.2);
    tick.lineTo(16.4, 9.2);
    p.setPen(QPen(Qt::white, 2.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    p.end();
    image.setDevicePixelRatio(dpr);
    return image;
}
