/*
 * Draws the camera controls' icons as vector shapes and registers each as an image under its name.
 * A single table pairs the names with drawing functions; registration renders every entry, while
 * the name list only reads the keys, so an entry added to the table turns up in both. The drawing
 * functions work in a box of 24 units with y pointing down and share a few helpers for the bolt,
 * the padlock, the phone and the stroke pen. Only coverage matters, since the controls supply the
 * colour.
 */
#include "capture/camera/CameraSymbols.h"

#include "platform/ui/Symbols.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Every image is drawn black on clear in a 96 x 96 box (24 units of 4 pixels), as a template
// that the controls tint.
constexpr int kSide = 96;
using Draw = std::function<void(QPainter&)>;

// Scales by 96 / 24 = 4, so a drawing function's coordinates and pen widths are in units. It
// starts with no pen and a black brush: one that strokes must set a pen, and drop the brush if its
// shape is to stay hollow.
QImage render(const Draw& draw) {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kSide / 24.0, kSide / 24.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    draw(p);
    return image;
}

QPainterPath bolt() {
    QPainterPath path;
    path.moveTo(13.5, 2);
    path.lineTo(5, 13.5);
    path.lineTo(11, 13.5);
    path.lineTo(9.5, 22);
    path.lineTo(19, 9.5);
    path.lineTo(12.8, 9.5);
    path.closeSubpath();
    return path;
}

// The toolbar's glyphs keep 21 of the 24 units, the size they are asked at.
const QRectF kToolbarGlyph(1.5, 1.5, 21, 21);

// The round caps reach half the width past each end, so a line of width 2 that ends at 10 inks up
// to 11.
QPen line(double width) {
    QPen pen(Qt::black, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The letters are cut out of the body rather than painted on it, because a tint would give letters
// and body the same colour.
void padlock(QPainter& p, const QString& letters) {
    p.setBrush(Qt::NoBrush);
    p.setPen(line(2));
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. This upper
    // half ends at y = 2.5 + 11 / 2 = 8, where the two legs take over down to the body's top at
    // 10.
    p.drawArc(QRectF(7, 2.5, 10, 11), 0, 180 * 16);
    p.drawLine(QPointF(7, 8), QPointF(7, 10));
    p.drawLine(QPointF(17, 8), QPointF(17, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPainterPath body;
    body.addRoundedRect(QRectF(3.5, 10, 17, 12), 2.5, 2.5);
    QFont font;
    font.setPixelSize(7);
    font.setBold(true);
    QPainterPath text;
    text.addText(0, 0, font, letters);
    // Centres the letters by their real outline on the body's middle, (12, 16), whatever font the
    // system supplies.
    const QRectF r = text.boundingRect();
    text.translate(12 - r.center().x(), 16 - r.center().y());
    p.drawPath(body.subtracted(text));
}

// Leaves its own pen and an empty brush set, so callers choose theirs again before they go on.
void phone(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(line(1.8));
    p.drawRoundedRect(QRectF(8, 4, 8, 14), 1.6, 1.6);
    p.drawLine(QPointF(11, 16), QPointF(13, 16));
}

// Built on the first call and then kept, so the returned reference stays valid. The order here is
// the order of names().
const std::vector<std::pair<QString, Draw>>& drawings() {
    static const std::vector<std::pair<QString, Draw>> table = {
        {QStringLiteral("bolt.fill"), [](QPainter& p) { p.drawPath(bolt()); }},
        {QStringLiteral("bolt.slash.fill"),
         [](QPainter& p) {
             QPainterPath cut;
             cut.moveTo(2.5, 3.5);
             cut.lineTo(4.5, 1.5);
             cut.lineTo(21.5, 20.5);
             cut.lineTo(19.5, 22.5);
             cut.closeSubpath();
             // The same stripe as cut, but with each corner moved out by 1 unit both ways. Taking
             // it from the bolt leaves a clear edge along the slash, without which the two would
             // merge into one black shape.
             QPainterPath gap;
             gap.moveTo(1.5, 4.5);
             gap.lineTo(5.5, 0.5);
             gap.lineTo(22.5, 19.5);
             gap.lineTo(18.5, 23.5);
             gap.closeSubpath();
             p.drawPath(bolt().subtracted(gap));
             p.drawPath(cut);
         }},
        {QStringLiteral("bolt.badge.a.fill"),
         [](QPainter& p) {
             // Shrinks the bolt and shifts it left to free the top right corner for the letter:
             // its right tip moves from 19 to 19 * 0.9 - 2 = 15.1. The restore lets the A be drawn
             // in plain units again.
             p.save();
             p.translate(-2, 1);
             p.scale(0.9, 0.9);
             p.drawPath(bolt());
             p.restore();
             QFont font;
             font.setPixelSize(10);
             font.setBold(true);
             QPainterPath a;
             a.addText(0, 0, font, QStringLiteral("A"));
             const QRectF r = a.boundingRect();
             a.translate(19.5 - r.center().x(), 6 - r.center().y());
             p.drawPath(a);
         }},
        {QStringLiteral("flashlight.on.fill"),
         [](QPainter& p) {
             QPainterPath torch;
             torch.moveTo(7, 9);
             torch.lineTo(17, 9);
             torch.lineTo(15, 13.5);
             torch.lineTo(15, 22.5);
             torch.lineTo(9, 22.5);
             torch.lineTo(9, 13.5);
             torch.closeSubpath();
             p.drawPath(torch);
             p.setPen(line(1.6));
             p.drawLine(QPointF(12, 1.5), QPointF(12, 5));
             p.drawLine(QPointF(5.5, 3.5), QPointF(7.5, 6.5));
             p.drawLine(QPointF(18.5, 3.5), QPointF(16.5, 6.5));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             // Clear mode erases what the ellipse covers, which makes the switch a hole in the
             // torch. The brush only has to be solid; its colour has no effect.
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             p.drawEllipse(QPointF(12, 16), 1.2, 1.2);
         }},
        {QStringLiteral("arrow.2.circlepath"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(2));
             const QRectF ring(4, 4, 16, 16);
             // Two arcs of 150 degrees, from 30 to 180 and from 210 to 360, leave gaps of 30
             // degrees. The first arrowhead sits on the arc's start at about (18.9, 8).
             p.drawArc(ring, 30 * 16, 150 * 16);
             p.drawArc(ring, 210 * 16, 150 * 16);
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawPolygon(QPolygonF({{18.9, 2.2}, {22.2, 9.2}, {14.6, 8.6}}));
             // The first arrowhead turned half a turn about (12, 12): each coordinate is 24 minus
             // the other's, as in 24 - 18.9 = 5.1. Change both together.
             p.drawPolygon(QPolygonF({{5.1, 21.8}, {1.8, 14.8}, {9.4, 15.4}}));
         }},
        {QStringLiteral("ae_padlock.png"), [](QPainter& p) { padlock(p, QStringLiteral("AE")); }},
        {QStringLiteral("wb_padlock.png"), [](QPainter& p) { padlock(p, QStringLiteral("WB")); }},
        {QStringLiteral("focus_padlock.png"), [](QPainter& p) { padlock(p, QStringLiteral("AF")); }},
        {QStringLiteral("CameraOrientation"),
         [](QPainter& p) {
             phone(p);
             p.setPen(line(1.6));
             // Sweeps under the phone from 200 to 340 degrees and ends near (20.9, 15.2), inside
             // the arrowhead that follows.
             p.drawArc(QRectF(2.5, 2.5, 19, 19), 200 * 16, 140 * 16);
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawPolygon(QPolygonF({{19.8, 14.5}, {22.8, 18.5}, {17.6, 19.2}}));
         }},
        {QStringLiteral("CameraOrientationLocked"),
         [](QPainter& p) {
             phone(p);
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.4));
             p.drawArc(QRectF(16.5, 12.5, 5, 6), 0, 180 * 16);
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawRoundedRect(QRectF(15.5, 15.5, 7, 6), 1, 1);
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.6));
             // Stops at 290 degrees, near (15.2, 20.9), instead of 340, so that the arc does not
             // run through the small lock in the corner.
             p.drawArc(QRectF(2.5, 2.5, 19, 19), 200 * 16, 90 * 16);
         }},
        {QStringLiteral("timer.png"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(2));
             // The dial is set below the middle of the box to leave room for the button above it
             // and the knob at its side.
             p.drawEllipse(QPointF(12, 13.5), 8.5, 8.5);
             p.drawLine(QPointF(12, 13.5), QPointF(12, 8.5));
             p.drawLine(QPointF(12, 13.5), QPointF(15.5, 15.5));
             p.drawLine(QPointF(10, 2.5), QPointF(14, 2.5));
             p.drawLine(QPointF(18.5, 5), QPointF(20, 6.5));
         }},
        // The toolbar's line symbols.
        {QStringLiteral("soundwave.png"),
         [](QPainter& p) {
             // Bars of a sound level, tallest in the middle.
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.4));
             const double heights[] = {0.25, 0.55, 0.9, 0.55, 0.25, 0.7, 0.35};
             const int n = int(std::size(heights));
             for (int i = 0; i < n; ++i) {
                 // Each bar stands in the middle of its share of the width: with seven bars a
                 // share is 21 / 7 = 3 units, so the first is at x = 3 and the next at 6. Another
                 // height in the list respaces them all.
                 const double x = kToolbarGlyph.left() + kToolbarGlyph.width() * (i + 0.5) / n;
                 // Half the bar's length, since it grows both ways from the centre line: 0.9 gives
                 // 21 * 0.9 / 2 = 9.45.
                 const double h = kToolbarGlyph.height() * heights[i] / 2;
                 p.drawLine(QPointF(x, kToolbarGlyph.center().y() - h),
                            QPointF(x, kToolbarGlyph.center().y() + h));
             }
         }},
        {QStringLiteral("clock"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.4));
             // Drawn 1 unit inside the glyph's box because the stroke adds 0.7 on the outside.
             p.drawEllipse(kToolbarGlyph.adjusted(1, 1, -1, -1));
             const QPointF c = kToolbarGlyph.center();
             p.drawLine(c, c + QPointF(0, -6));
             p.drawLine(c, c + QPointF(4, 2.5));
         }},
        {QStringLiteral("scope"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.4));
             const QPointF c = kToolbarGlyph.center();
             p.drawEllipse(c, 7.5, 7.5);
             p.drawEllipse(c, 1.2, 1.2);
             const double r = kToolbarGlyph.width() / 2;
             // The hairs run from 10.5 units out to 4, crossing the ring at 7.5 and leaving the
             // space around the small centre circle free.
             p.drawLine(c + QPointF(0, -r), c + QPointF(0, -4));
             p.drawLine(c + QPointF(0, r), c + QPointF(0, 4));
             p.drawLine(c + QPointF(-r, 0), c + QPointF(-4, 0));
             p.drawLine(c + QPointF(r, 0), c + QPointF(4, 0));
         }},
        // The full camera's chevrons, rotation locks and the resolution menu's shapes.
        {QStringLiteral("chevron.up"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(2.8));
             p.drawPolyline(QPolygonF({{3.5, 15.5}, {12, 7}, {20.5, 15.5}}));
         }},
        {QStringLiteral("chevron.down"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(2.8));
             // The upward chevron mirrored about y = 12: 15.5 becomes 8.5 and 7 becomes 17.
             p.drawPolyline(QPolygonF({{3.5, 8.5}, {12, 17}, {20.5, 8.5}}));
         }},
        {QStringLiteral("lock.rotation.open"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.8));
             // From 110 degrees on by 300 to 410, which is 50, so a gap of 60 degrees stays open
             // at the top. The arrow's tip lies by the 110 degree end.
             p.drawArc(QRectF(2.5, 2.5, 19, 19), 110 * 16, 300 * 16);
             p.drawPolyline(QPolygonF({{4, 3.5}, {8.3, 3.8}, {7.5, 8}}));
             // The shackle's ends are at y = 10 and the body starts at 11. Only the right leg is
             // carried down, so the left one hangs free and the lock looks open.
             p.drawArc(QRectF(9.5, 7, 5, 6), 0, 180 * 16);
             p.drawLine(QPointF(14.5, 10), QPointF(14.5, 11));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawRoundedRect(QRectF(8.5, 11, 7, 6), 1, 1);
         }},
        {QStringLiteral("lock.rotation.locked"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.8));
             p.drawArc(QRectF(2.5, 2.5, 19, 19), 110 * 16, 300 * 16);
             p.drawPolyline(QPolygonF({{4, 3.5}, {8.3, 3.8}, {7.5, 8}}));
             // Half a unit lower than in the open lock, with both legs brought down to the body at
             // 11.
             p.drawArc(QRectF(9.5, 7.5, 5, 6), 0, 180 * 16);
             p.drawLine(QPointF(9.5, 10.5), QPointF(9.5, 11));
             p.drawLine(QPointF(14.5, 10.5), QPointF(14.5, 11));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawRoundedRect(QRectF(8.5, 11, 7, 6), 1, 1);
         }},
        {QStringLiteral("aspect_ratio_icon_4_3"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.6));
             // 16 by 12 units, a ratio of 4 to 3.
             p.drawRoundedRect(QRectF(4, 6, 16, 12), 1.5, 1.5);
         }},
        {QStringLiteral("aspect_ratio_icon_16_9"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.6));
             p.drawRoundedRect(QRectF(2, 7.5, 20, 9), 1.5, 1.5);
         }},
        {QStringLiteral("aspect_ratio_icon_square"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(line(1.6));
             p.drawRoundedRect(QRectF(5, 5, 14, 14), 1.5, 1.5);
         }},
        {QStringLiteral("stop.circle"),
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             // A closed circle has no ends or corners, so the plain pen does as well as the
             // rounded one.
             p.setPen(QPen(Qt::black, 0.9));
             p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawRoundedRect(QRectF(8.5, 8.5, 7, 7), 1, 1);
         }},
    };
    return table;
}

} // namespace

// Call it once the Qt application object exists, since some entries lay out text with a font.
// Callers on other threads wait until the first has registered everything.
void CameraSymbols::registerAll() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& [name, draw] : drawings())
            Symbols::registerImage(name, render(draw));
    });
}

// Works before registerAll too, as nothing is rendered here.
QStringList CameraSymbols::names() {
    QStringList out;
    for (const auto& entry : drawings())
        out.append(entry.first);
    return out;
}
