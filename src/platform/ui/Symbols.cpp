/*
 * Turns a symbol name and a colour into an image or icon, either by running a small painting
 * function or by tinting a picture registered under that name. Two tables serve the lookups: a
 * constant one of painting functions, and a changeable one of registered pictures that is read and
 * written under a mutex. A registered picture is looked for first, so it hides a drawn symbol of
 * the same name. Names found in neither table give a null image.
 */
#include "platform/ui/Symbols.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// Every symbol is drawn in a 24 x 24 box; the painter is scaled to the requested size.
using Draw = std::function<void(QPainter&, const QColor&)>;

// Round caps reach half the pen's width beyond each end point, so coordinates need that much room
// inside the box: a 2.8 wide line that starts at y 3.5 inks from about 2.1.
QPen strokePen(const QColor& c, qreal width = 2.2) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Built on the first call and constant from then on, which is why image(), exists() and names()
// read it without taking the registry's lock.
const QHash<QString, Draw>& drawnSymbols() {
    static const QHash<QString, Draw> table = {
        {QStringLiteral("chevron.left"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 2.8));
             p.drawPolyline(QPolygonF({{15.5, 3.5}, {7, 12}, {15.5, 20.5}}));
         }},
        {QStringLiteral("chevron.right"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 2.8));
             p.drawPolyline(QPolygonF({{8.5, 3.5}, {17, 12}, {8.5, 20.5}}));
         }},
        {QStringLiteral("plus"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 2.2));
             p.drawLine(QPointF(12, 3), QPointF(12, 21));
             p.drawLine(QPointF(3, 12), QPointF(21, 12));
         }},
        {QStringLiteral("xmark"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 2.2));
             p.drawLine(QPointF(5, 5), QPointF(19, 19));
             p.drawLine(QPointF(19, 5), QPointF(5, 19));
         }},
        {QStringLiteral("checkmark"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 2.4));
             p.drawPolyline(QPolygonF({{4, 12.5}, {9.5, 18}, {20, 6}}));
         }},
        {QStringLiteral("square.and.arrow.up"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.drawPolyline(QPolygonF({{8.5, 9}, {5, 9}, {5, 22}, {19, 22}, {19, 9}, {15.5, 9}}));
             p.drawLine(QPointF(12, 2.5), QPointF(12, 15));
             p.drawPolyline(QPolygonF({{8, 6.5}, {12, 2.5}, {16, 6.5}}));
         }},
        {QStringLiteral("trash"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.drawLine(QPointF(3.5, 6), QPointF(20.5, 6));
             p.drawPolyline(QPolygonF({{9, 6}, {9, 3}, {15, 3}, {15, 6}}));
             p.drawPolyline(QPolygonF({{5.5, 6}, {6.5, 21.5}, {17.5, 21.5}, {18.5, 6}}));
             p.drawLine(QPointF(10, 10), QPointF(10, 18));
             p.drawLine(QPointF(14, 10), QPointF(14, 18));
         }},
        {QStringLiteral("info.circle"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.drawEllipse(QPointF(12, 12), 10, 10);
             p.setPen(strokePen(c, 2.2));
             p.drawLine(QPointF(12, 11), QPointF(12, 17.5));
             // The dot is a filled ellipse; with the 2.2 wide pen left on, it would grow by 1.1 on
             // each side.
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(12, 7.2), 1.4, 1.4);
         }},
        {QStringLiteral("line.3.horizontal"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.6));
             for (qreal y : {7.0, 12.0, 17.0})
                 p.drawLine(QPointF(4, y), QPointF(20, y));
         }},
        {QStringLiteral("minus.circle.fill"),
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(12, 12), 10, 10);
             // The bar stays white whatever the tint, so this symbol has two colours when drawn.
             p.setPen(strokePen(Qt::white, 2.2));
             p.drawLine(QPointF(7, 12), QPointF(17, 12));
         }},
        {QStringLiteral("ellipsis.circle"),
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.drawEllipse(QPointF(12, 12), 10, 10);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             for (qreal x : {7.5, 12.0, 16.5})
                 p.drawEllipse(QPointF(x, 12), 1.5, 1.5);
         }},
    };
    return table;
}

// Being local statics, the mutex and the hash below are made at first use, so a registration that
// runs during program start finds them ready.
QMutex& registryMutex() {
    static QMutex m;
    return m;
}

QHash<QString, QImage>& registeredImages() {
    static QHash<QString, QImage> images;
    return images;
}

} // namespace

// The result has size times scale pixels a side, at least 1: size 22 at scale 2 gives 44, and a
// drawn symbol's 24 units are then scaled by 44 / 24.
QImage Symbols::image(const QString& name, const QColor& color, int size, qreal scale) {
    const int px = qMax(1, qRound(size * scale));
    {
        // Held until the copy is finished, because the iterator points into the hash and another
        // thread's registerImage() could move its entries.
        QMutexLocker lock(&registryMutex());
        const auto it = registeredImages().constFind(name);
        if (it != registeredImages().constEnd()) {
            // Proportions are kept, so a 100 x 50 picture asked for at 44 pixels comes out 44 x
            // 22, not square.
            QImage scaled = it->scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QImage out = tinted(scaled, color);
            out.setDevicePixelRatio(scale);
            return out;
        }
    }
    const auto& table = drawnSymbols();
    const auto it = table.constFind(name);
    if (it == table.constEnd())
        return {};
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image gets its pixel ratio and is returned.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(px / 24.0, px / 24.0);
        p.setBrush(Qt::NoBrush);
        (*it)(p, color);
    }
    img.setDevicePixelRatio(scale);
    return img;
}

QIcon Symbols::icon(const QString& name, const QColor& color, int size) {
    const QImage img = image(name, color, size);
    if (img.isNull())
        return {};
    return QIcon(QPixmap::fromImage(img));
}

bool Symbols::exists(const QString& name) {
    {
        QMutexLocker lock(&registryMutex());
        if (registeredImages().contains(name))
            return true;
    }
    return drawnSymbols().contains(name);
}

QStringList Symbols::names() {
    QStringList out = drawnSymbols().keys();
    {
        QMutexLocker lock(&registryMutex());
        out += registeredImages().keys();
    }
    out.removeDuplicates();
    out.sort();
    return out;
}

void Symbols::registerImage(const QString& name, const QImage& image) {
    QMutexLocker lock(&registryMutex());
    registeredImages().insert(name, image);
}

// The image is 24 * pixelsPerUnit pixels a side, 192 at the default of 8, while the callback
// paints in units from 0 to 24.
QImage Symbols::drawTemplate(const std::function<void(QPainter&)>& draw, int pixelsPerUnit, Paint paint) {
    QImage image(GRID_UNITS * pixelsPerUnit, GRID_UNITS * pixelsPerUnit, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixelsPerUnit, pixelsPerUnit);
    if (paint == Paint::Filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
    }
    draw(p);
    return image;
}

QImage Symbols::tinted(const QImage& image, const QColor& color) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceIn keeps the picture's alpha and replaces its colours: a half transparent pixel stays
    // half transparent in an opaque tint, and a translucent tint thins it further.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}
