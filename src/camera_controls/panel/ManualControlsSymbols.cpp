/*
 * Draws the controls' symbols and registers them as images. One table pairs each name with its
 * drawing function; render prepares the image and painter, and the function only adds shapes.
 * Registration and the list of names both read that table, so a new entry reaches both.
 */
#include "camera_controls/panel/ManualControlsSymbols.h"

#include "platform/ui/Symbols.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

namespace {

// Drawn black on clear in a 96 x 96 box (24 units of 4 pixels), as templates the controls tint.
constexpr int kSide = 96;
using Draw = std::function<void(QPainter&)>;

QImage render(const Draw& draw) {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // One unit becomes 96 / 24 = 4 pixels.
    p.scale(kSide / 24.0, kSide / 24.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    draw(p);
    return image;
}

void lockFill(QPainter& p) {
    QPen shackle(Qt::black, 2.4);
    shackle.setCapStyle(Qt::FlatCap);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(7.5, 11);
    arc.lineTo(7.5, 7.5);
    // Starts at the left end (7.5, 7.5), where the line stopped, and sweeps clockwise over the top
    // to (16.5, 7.5).
    arc.arcTo(QRectF(7.5, 3, 9, 9), 180, -180);
    arc.lineTo(16.5, 11);
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The body starts at 10.5 and so covers the shackle's ends at 11.
    p.drawRoundedRect(QRectF(4.5, 10.5, 15, 11), 2.2, 2.2);
}

void sunMaxFill(QPainter& p) {
    const QPointF c(12, 12);
    p.drawEllipse(c, 4.6, 4.6);
    QPen ray(Qt::black, 2);
    ray.setCapStyle(Qt::RoundCap);
    p.setPen(ray);
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        const QPointF dir(std::cos(a), std::sin(a));
        // The round caps add 1 at each end, so a ray spans 6.3 to 11.3, clear of the disc at 4.6.
        p.drawLine(c + dir * 7.3, c + dir * 10.3);
    }
}

const std::vector<std::pair<QString, Draw>>& drawings() {
    static const std::vector<std::pair<QString, Draw>> table = {
        {QStringLiteral("lock.fill"), lockFill},
        {QStringLiteral("sun.max.fill"), sunMaxFill},
    };
    return table;
}

} // namespace

void ManualControlsSymbols::registerAll() {
    // Each control's constructor calls this, but the images are drawn once.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& [name, draw] : drawings())
            Symbols::registerImage(name, render(draw));
    });
}

QStringList ManualControlsSymbols::names() {
    QStringList out;
    for (const auto& entry : drawings())
        out.append(entry.first);
    return out;
}
