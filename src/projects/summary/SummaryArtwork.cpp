/*
 * Draws the summary's symbols as vector shapes and registers them by name. Each drawing function
 * paints one symbol with coordinates between 0 and 24, roughly centred on (12, 12), and outline()
 * builds the straight-edged shapes they share. registerSymbols pairs the functions with their
 * names and passes each through GalleryArtwork::drawSymbol to Symbols. It has to run before a
 * symbol is looked up by name.
 */
#include "projects/summary/SummaryArtwork.h"

#include "platform/ui/Symbols.h"
#include "projects/gallery/GalleryArtwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>
#include <initializer_list>
#include <mutex>

namespace {

// A strip of film: a frame between two rows of sprocket holes.
void drawFilmstrip(QPainter& p) {
    p.setPen(GalleryArtwork::stroke(1.7));
    p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
    p.drawLine(QPointF(7, 4.5), QPointF(7, 19.5));
    p.drawLine(QPointF(17, 4.5), QPointF(17, 19.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The four holes start at 6, 9.5, 13 and 16.5, and the last ends at 18.3, inside the frame's
    // bottom edge at 20. The columns sit between the frame's sides and the lines at 7 and 17.
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(4.2, 6 + i * 3.5, 1.6, 1.8));
        p.drawRect(QRectF(18.2, 6 + i * 3.5, 1.6, 1.8));
    }
}

// A closed outline through the points.
QPainterPath outline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    // The first point opens the path and the later ones extend it, which the element count tells
    // apart.
    for (const QPointF& point : points)
        path.elementCount() == 0 ? path.moveTo(point) : path.lineTo(point);
    path.closeSubpath();
    return path;
}

// Two quavers joined by a beam.
void drawMusicNotes(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (const QPointF& head : {QPointF(7, 18), QPointF(17.5, 15.5)}) {
        // The shift and tilt apply to one note head only; without save and restore the second head
        // would be placed relative to the first.
        p.save();
        p.translate(head);
        p.rotate(-20);
        p.drawEllipse(QPointF(0, 0), 3.2, 2.3);
        p.restore();
    }
    p.setPen(GalleryArtwork::stroke(1.6));
    p.drawLine(QPointF(9.8, 17), QPointF(9.8, 5.5));
    p.drawLine(QPointF(20.3, 14.5), QPointF(20.3, 3));
    p.setPen(Qt::NoPen);
    // The beam's upper edge runs between the tops of the two stems, and it is 3.2 units deep at
    // both ends.
    p.drawPath(outline({{9.8, 5.5}, {20.3, 3}, {20.3, 6.2}, {9.8, 8.7}}));
}

// A ring round a dot: the record symbol.
void drawRecord(QPainter& p) {
    p.setPen(GalleryArtwork::stroke(1.8));
    p.drawEllipse(QPointF(12, 12), 8.6, 8.6);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(12, 12), 4.8, 4.8);
}

// Three rows of three small squares: the thumbnails.
void drawThumbs(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Squares of 5 at steps of 6 leave gaps of 1 and span 3.5 to 20.5, which centres the grid on
    // 12.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRoundedRect(QRectF(3.5 + col * 6, 3.5 + row * 6, 5, 5), 0.8, 0.8);
}

// A cog of eight teeth with a hole.
void drawSettings(QPainter& p) {
    QPainterPath cog;
    const QPointF c(12, 12);
    constexpr int teeth = 8;
    // Four points make a tooth, two on the outer radius and two on the inner, so eight teeth take
    // 32 points, 11.25 degrees apart. The half-step offset puts points 0 and 1 at -5.625 and 5.625
    // degrees, which centres the first tooth on the horizontal axis.
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal angle = 2 * M_PI * (i - 0.5) / (teeth * 4);
        const qreal r = (i % 4 == 0 || i % 4 == 1) ? 10.2 : 7.6;
        const QPointF point = c + QPointF(qCos(angle), qSin(angle)) * r;
        if (i == 0)
            cog.moveTo(point);
        else
            cog.lineTo(point);
    }
    cog.closeSubpath();
    cog.addEllipse(c, 3.2, 3.2);
    // With the odd-even rule the circle inside the cog counts twice and stays open as the hole.
    cog.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(cog);
}

// A play triangle in a ring.
void drawPlayRow(QPainter& p) {
    p.setPen(GalleryArtwork::stroke(1.6));
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    // The corners' x values average 12, so the triangle's centre of mass lies at the ring's
    // centre.
    const QPainterPath triangle = outline({{9.5, 7.2}, {17, 12}, {9.5, 16.8}});
    p.setPen(GalleryArtwork::stroke(1.0));
    p.setBrush(Qt::black);
    p.drawPath(triangle);
}

// A camera body with its lens and viewfinder hump.
void drawCameraRow(QPainter& p) {
    QPainterPath body;
    body.addRoundedRect(QRectF(2.5, 7, 19, 13), 2.5, 2.5);
    // The hump overlaps the body by half a unit, so the two are merged first; as separate shapes
    // the overlap would become a gap under the odd-even rule. The circles come after the merge:
    // the outer one cuts an opening and the inner one, nested three deep, is filled again as the
    // lens.
    body = body.united(outline({{8, 7.5}, {9.5, 4.5}, {14.5, 4.5}, {16, 7.5}}));
    body.addEllipse(QPointF(12, 13.5), 4.3, 4.3);
    body.addEllipse(QPointF(12, 13.5), 2.6, 2.6);
    body.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(body);
}

} // namespace

void SummaryArtwork::registerSymbols() {
    static std::once_flag once;
    // A second caller arriving during the first call waits until it has finished, so the names are
    // registered whenever this returns. The gallery's symbols go first, and the check below then
    // skips any name they have already taken.
    std::call_once(once, [] {
        GalleryArtwork::registerSymbols();
        const std::pair<QString, std::function<void(QPainter&)>> symbols[] = {
            {FILMSTRIP, drawFilmstrip}, {MUSIC_NOTES, drawMusicNotes}, {RECORD, drawRecord},
            {THUMBS, drawThumbs},       {SETTINGS, drawSettings},      {PLAY_ROW, drawPlayRow},
            {SHOOT_ROW, drawCameraRow},
        };
        for (const auto& [name, draw] : symbols)
            if (!Symbols::exists(name))
                Symbols::registerImage(name, GalleryArtwork::drawSymbol(draw));
    });
}
