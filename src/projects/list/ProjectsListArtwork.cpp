/*
 * Draws the list's artwork with QPainter instead of loading image files. Sizes and positions are
 * mostly fractions of the requested side or height, so a picture keeps its proportions at any
 * size. The row placeholder, introduction picture and logo start from one helper that sets the
 * device pixel ratio, after which painting is done in points. The social and info icons are black
 * shapes on transparent images, registered by name with Symbols. The logo widget keeps no picture:
 * it draws the logo afresh at each paint, in colours chosen from the bar it sits in.
 */
#include "projects/list/ProjectsListArtwork.h"

#include "core/widgets/SeedHeadArtwork.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Symbols.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace {

// Serves as ink on light surfaces (the newest frame of the introduction picture, the logo on a
// light bar) and as paper inside the logo's mark on a dark bar.
const QColor kTheme(33, 39, 48);
const QColor kYellow(247, 215, 23);

// Takes the size in points: 96 x 96 at ratio 2 gives 192 x 192 pixels, still painted with
// coordinates 0 to 96. The fill is needed because a new pixmap's content is undefined.
QPixmap canvas(QSize size, qreal dpr) {
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap ProjectsListArtwork::placeholderThumbnail(int side, qreal dpr) {
    QPixmap pixmap = canvas(QSize(side, side), dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, side);
    back.setColorAt(0, QColor(78, 82, 88));
    back.setColorAt(1, QColor(52, 55, 60));
    p.fillRect(QRectF(0, 0, side, side), back);
    SeedHeadArtwork::drawSeedHead(p, QPointF(side * 0.5, side * 0.44), side * 0.3, QColor(150, 154, 160), 18);
    // The stem.
    p.setPen(QPen(QColor(150, 154, 160), qMax<qreal>(1.0, side / 60.0), Qt::SolidLine, Qt::RoundCap));
    // Starts a little below the head's centre and is painted over it. The pen is side / 60 wide
    // but at least 1: 1.6 at side 96, and 1 at side 60 or less.
    QPainterPath stem;
    stem.moveTo(side * 0.5, side * 0.5);
    stem.cubicTo(side * 0.52, side * 0.7, side * 0.47, side * 0.8, side * 0.5, side * 0.95);
    p.drawPath(stem);
    return pixmap;
}

QPixmap ProjectsListArtwork::introPicture(int side, qreal dpr) {
    QPixmap pixmap = canvas(QSize(side, side), dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(side * 0.5, side * 0.42);

    // A soft glow behind the mark.
    QRadialGradient glow(centre, side * 0.45);
    // The last stop is fully transparent and the gradient continues with it beyond its radius, so
    // filling the whole square leaves no visible edge.
    glow.setColorAt(0, QColor(255, 255, 255, 38));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(0, 0, side, side), glow);

    // Three frames fanned out, as the pictures of a project pile up over time.
    const QSizeF frame(side * 0.34, side * 0.26);
    // Painted left to right, so the light frame at +14 degrees ends up on top. At side 300 each
    // frame is 102 x 78, its centre 39 from the next one's, so they overlap and the order shows.
    const qreal angles[] = {-14, 0, 14};
    const QColor fills[] = {QColor(70, 78, 90), QColor(92, 101, 115), QColor(235, 238, 242)};
    for (int i = 0; i < 3; ++i) {
        // Each frame is drawn around the origin, so it turns about its own middle. Without the
        // save and restore the shifts and rotations would add up from one frame to the next.
        p.save();
        p.translate(centre + QPointF((i - 1) * side * 0.13, (i == 1 ? -side * 0.03 : 0)));
        p.rotate(angles[i]);
        const QRectF r(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(fills[i]);
        p.drawRoundedRect(r, side * 0.018, side * 0.018);
        if (i == 2) {
            // The newest frame shows the mark.
            SeedHeadArtwork::drawSeedHead(p, QPointF(0, -frame.height() * 0.05), frame.height() * 0.38,
                                          kTheme, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(kYellow);
            p.drawEllipse(QPointF(r.right() - side * 0.03, r.top() + side * 0.03), side * 0.012,
                          side * 0.012);
        }
        p.restore();
    }

    // The app's name under the frames.
    QFont name;
    // The minimum of 12 pixels takes over below a side of 142.
    name.setPixelSize(qMax(12, int(side * 0.085)));
    name.setWeight(QFont::DemiBold);
    name.setLetterSpacing(QFont::PercentageSpacing, 104);
    p.setFont(name);
    p.setPen(QColor(236, 238, 241));
    p.drawText(QRectF(0, side * 0.62, side, side * 0.12), Qt::AlignCenter, QStringLiteral("FrameDesk"));
    return pixmap;
}

// Only the height is given; the width follows from the mark, the gap and the two measured words.
// At height 26 the font is 19 pixels and the mark 23.4 wide.
QPixmap ProjectsListArtwork::logo(int height, bool onDarkBar, qreal dpr) {
    QFont font;
    font.setPixelSize(qRound(height * 0.72));
    font.setWeight(QFont::Bold);
    const QString frame = QStringLiteral("Frame");
    const QString desk = QStringLiteral("Desk");
    QFont light = font;
    light.setWeight(QFont::Light);
    const qreal markSide = height * 0.9;
    const qreal gap = height * 0.25;
    const qreal textWidth =
        QFontMetricsF(font).horizontalAdvance(frame) + QFontMetricsF(light).horizontalAdvance(desk);
    // Rounded up with 2 to spare, so that the last letter is not cut off.
    const int width = int(std::ceil(markSide + gap + textWidth + 2));

    QPixmap pixmap = canvas(QSize(width, height), dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The mark: the seed head in a rounded square, in the colours that stand out from the bar.
    const QColor ink = onDarkBar ? QColor(Qt::white) : kTheme;
    const QColor paper = onDarkBar ? kTheme : QColor(Qt::white);
    const QRectF mark(0, (height - markSide) / 2, markSide, markSide);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(mark, markSide * 0.22, markSide * 0.22);
    SeedHeadArtwork::drawSeedHead(p, mark.center(), markSide * 0.42, paper, 12);

    // Each word is placed by the same font metrics that gave the width. A change of font here has
    // to be made in the measurement too.
    qreal x = markSide + gap;
    p.setPen(ink);
    p.setFont(font);
    p.drawText(QRectF(x, 0, width - x, height), Qt::AlignVCenter | Qt::AlignLeft, frame);
    x += QFontMetricsF(font).horizontalAdvance(frame);
    p.setFont(light);
    p.drawText(QRectF(x, 0, width - x, height), Qt::AlignVCenter | Qt::AlignLeft, desk);
    return pixmap;
}

namespace {

// A social icon as a template: a rounded square outline with the network's mark inside.
QImage socialIcon(const QString& name) {
    const int side = 88;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal line = side * 0.07;
    p.setPen(QPen(Qt::black, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The outline is centred on this box. Its outer edge stays about 4 pixels inside the image, so
    // the stroke is not clipped.
    const QRectF box(side * 0.08, side * 0.08, side * 0.84, side * 0.84);
    p.drawRoundedRect(box, side * 0.2, side * 0.2);
    QFont f;
    f.setWeight(QFont::Bold);
    if (name == ProjectsListArtwork::INSTAGRAM) {
        // A camera lens and its flash.
        p.drawEllipse(box.center(), side * 0.19, side * 0.19);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(box.right() - side * 0.18, box.top() + side * 0.18), side * 0.03, side * 0.03);
    } else if (name == ProjectsListArtwork::TIKTOK) {
        // A note.
        QPainterPath note;
        // Two open strokes, the stem and the flag. The brush is still empty here, so the curve is
        // not filled; it turns black only for the note's head.
        note.moveTo(side * 0.52, side * 0.24);
        note.lineTo(side * 0.52, side * 0.62);
        note.moveTo(side * 0.52, side * 0.26);
        note.quadTo(side * 0.56, side * 0.4, side * 0.7, side * 0.4);
        p.drawPath(note);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(side * 0.43, side * 0.64), side * 0.1, side * 0.09);
    } else {
        // Any name other than the three tested gets the "X". The "f" is larger, and moving the
        // box's top down by 0.06 of the side lowers the centred letter by half of that.
        const bool facebook = name == ProjectsListArtwork::FACEBOOK;
        f.setPixelSize(int(side * (facebook ? 0.62 : 0.5)));
        p.setFont(f);
        p.drawText(box.adjusted(0, facebook ? side * 0.06 : 0, 0, 0), Qt::AlignCenter,
                   facebook ? QStringLiteral("f") : QStringLiteral("X"));
    }
    p.end();
    return image;
}

} // namespace

void ProjectsListArtwork::registerSymbols() {
    // A name that already has a symbol keeps it, which also makes repeated calls harmless.
    for (const QString& name : {TIKTOK, INSTAGRAM, TWITTER, FACEBOOK})
        if (!Symbols::exists(name))
            Symbols::registerImage(name, socialIcon(name));
    // Returns from the whole method, so anything else to be registered belongs above this test.
    if (Symbols::exists(INFO_SYMBOL))
        return;
    const int side = 88;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, side * 0.075));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(side * 0.06, side * 0.06, side * 0.88, side * 0.88));
    QFont f;
    f.setPixelSize(int(side * 0.56));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.drawText(QRectF(0, -side * 0.02, side, side), Qt::AlignCenter, QStringLiteral("?"));
    p.end();
    Symbols::registerImage(INFO_SYMBOL, image);
}

ProjectsListLogoView::ProjectsListLogoView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("FrameDesk"));
}

QSize ProjectsListLogoView::sizeHint() const {
    // Must use the same height as paintEvent. The bar's darkness changes only the colours, and at
    // ratio 1 the pixel size equals the size in points.
    return ProjectsListArtwork::logo(26, false, 1.0).size();
}

bool ProjectsListLogoView::onDarkBar() const {
    // The nearest Bar among the ancestors decides. Outside a bar the answer is false, which gives
    // the dark logo.
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (const auto* bar = qobject_cast<const Bar*>(w))
            return bar->effectiveBackground().lightnessF() < 0.5;
    return false;
}

void ProjectsListLogoView::paintEvent(QPaintEvent*) {
    // A screen with ratio 1 still gets a logo drawn at 2, which is smoothly scaled down when
    // painted.
    const QPixmap logo =
        ProjectsListArtwork::logo(26, onDarkBar(), devicePixelRatioF() > 1.0 ? devicePixelRatioF() : 2.0);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A bar too narrow for the logo gets all of it, smaller.
    const QSizeF natural = logo.deviceIndependentSize();
    // Shrinks but never enlarges: a natural size of 120 x 26 in a 60 x 26 widget is shown as 60 x
    // 13, centred.
    const QSizeF shown = natural.width() > width() || natural.height() > height()
                             ? natural.scaled(QSizeF(size()), Qt::KeepAspectRatio)
                             : natural;
    // The target is in points, while the source rectangle is in the pixmap's own pixels, hence
    // size() and not the device-independent size.
    p.drawPixmap(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), logo,
                 QRectF(QPointF(), logo.size()));
}
