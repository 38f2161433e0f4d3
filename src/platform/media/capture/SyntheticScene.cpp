/*
 * Paints the scene the synthetic cameras look at, from nothing but the parameters passed in, so
 * the motion and the clock follow from the given time. The picture is painted at a size reduced
 * according to the defocus, torch light is added on top, and the result is scaled up to the
 * requested size, which makes the blur. Scene colours pass through Tone, which applies exposure
 * and white balance before they reach the painter. No state is kept between calls.
 */
#include "platform/media/capture/SyntheticScene.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The wide lens at zoom 1 sees this many scene units across.
constexpr double WIDE_VIEW_WIDTH = 2.0;
// Out-of-focus pictures are drawn this many times smaller (at the most) and scaled up: a cheap,
// even blur whose radius follows the picture size.
constexpr double MAX_BLUR_SHRINK = 12.0;

// Maps a scene colour through the camera: linear light times exposure and white-balance cast,
// then back to display gamma.
class Tone {
  public:
    explicit Tone(const SyntheticSceneParameters& p)
        : m_gain{p.exposureGain * p.red, p.exposureGain * p.green, p.exposureGain * p.blue} {}

    // Alpha passes through unchanged; exposure acts on the colour channels alone.
    QColor operator()(const QColor& c) const {
        return QColor(channel(c.redF(), 0), channel(c.greenF(), 1), channel(c.blueF(), 2), c.alpha());
    }
    QColor operator()(int r, int g, int b, int a = 255) const { return (*this)(QColor(r, g, b, a)); }

  private:
    int channel(double v, int i) const {
        // Example: 128 at a gain of 2 is 0.22 in linear light, 0.44 after the gain, and 175 again
        // as a display value. Light above 1.0 is cut before the gamma, so overexposed parts end at
        // 255.
        const double linear = std::pow(std::max(v, 0.0), 2.2) * m_gain[i];
        return std::clamp(int(std::lround(std::pow(std::min(linear, 1.0), 1.0 / 2.2) * 255.0)), 0, 255);
    }
    std::array<double, 3> m_gain;
};

// All lengths and pen widths are fractions of the radius, so the clock can be drawn in scene units
// at whatever zoom.
void drawClock(QPainter& p, const Tone& tone, QPointF centre, double radius, const QTime& time) {
    p.setPen(QPen(tone(40, 40, 48), radius * 0.05));
    p.setBrush(tone(240, 238, 228));
    p.drawEllipse(centre, radius, radius);
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6.0;
        // Angles run clockwise from twelve because y points down: i = 3 gives (1, 0), three
        // o'clock.
        const QPointF dir(std::sin(a), -std::cos(a));
        const double inner = (i % 3 == 0) ? 0.78 : 0.86;
        p.setPen(QPen(tone(40, 40, 48), radius * (i % 3 == 0 ? 0.06 : 0.03)));
        p.drawLine(centre + dir * radius * inner, centre + dir * radius * 0.95);
    }
    // Each hand carries the fraction of the next smaller unit, so it sweeps instead of jumping. At
    // 3:30 the hour hand stands at 3.5 / 12 of a turn, 105 degrees.
    const double seconds = time.second() + time.msec() / 1000.0;
    const double minutes = time.minute() + seconds / 60.0;
    const double hours = (time.hour() % 12) + minutes / 60.0;
    auto hand = [&](double turns, double length, double width, const QColor& colour) {
        const double a = turns * 2.0 * M_PI;
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, centre + QPointF(std::sin(a), -std::cos(a)) * radius * length);
    };
    hand(hours / 12.0, 0.5, radius * 0.08, tone(30, 30, 36));
    hand(minutes / 60.0, 0.75, radius * 0.05, tone(30, 30, 36));
    hand(seconds / 60.0, 0.85, radius * 0.02, tone(200, 30, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(tone(30, 30, 36));
    p.drawEllipse(centre, radius * 0.06, radius * 0.06);
}

void drawScene(QPainter& p, const SyntheticSceneParameters& s, QSize size) {
    const Tone tone(s);
    const bool front = s.position == CaptureDevicePosition::Front;
    // Without a valid time the shapes stay at their starting positions and the clock shows
    // midnight.
    const double t = s.time.isValid() ? s.time.toMSecsSinceEpoch() / 1000.0 : 0.0;
    const double phase = std::fmod(t, 3600.0);

    p.save();
    // Example: magnification 2 at zoom 2 shows 2.0 / 4 = 0.5 units across, so a 640-pixel picture
    // has 1280 pixels per unit. The lower bound prevents a division by zero.
    const double visibleWidth = WIDE_VIEW_WIDTH / std::max(s.magnification * s.zoom, 1e-6);
    const double scale = size.width() / visibleWidth;
    p.translate(size.width() / 2.0, size.height() / 2.0);
    p.scale(scale, scale);
    // Scene units: x right, y down, the subject at the origin; the widest view is 4 x 3 units.

    QLinearGradient back(0, -3, 0, 3);
    if (front) {
        back.setColorAt(0.0, tone(150, 120, 100));
        back.setColorAt(1.0, tone(90, 70, 60));
    } else {
        back.setColorAt(0.0, tone(90, 150, 220));
        back.setColorAt(0.55, tone(180, 210, 235));
        back.setColorAt(0.56, tone(110, 120, 90));
        back.setColorAt(1.0, tone(60, 70, 50));
    }
    // Larger than the widest view and painted first, so no pixel of the uninitialised image stays
    // unpainted.
    p.fillRect(QRectF(-4, -3, 8, 6), back);

    // A tiled floor: sharp edges that show blur and zoom.
    p.setPen(Qt::NoPen);
    const QColor tileA = tone(front ? 200 : 225, front ? 190 : 225, front ? 170 : 220);
    const QColor tileB = tone(front ? 80 : 50, front ? 60 : 50, front ? 50 : 60);
    const double tile = 0.125;
    for (int row = 0; row < 6; ++row) {
        for (int col = -20; col < 20; ++col) {
            // The lowest bit also alternates for negative columns, so the checkerboard runs on
            // across the centre.
            p.setBrush(((row + col) & 1) ? tileA : tileB);
            p.drawRect(QRectF(col * tile * 2, 0.5 + row * tile, tile * 2, tile));
        }
    }

    // A colour chart left of the subject, with a neutral grey patch.
    static const std::array<QColor, 8> chart = {
        QColor(200, 40, 40),  QColor(40, 160, 60),  QColor(40, 70, 190),   QColor(230, 200, 40),
        QColor(40, 180, 190), QColor(190, 50, 160), QColor(235, 235, 235), QColor(128, 128, 128)};
    for (int i = 0; i < int(chart.size()); ++i) {
        p.setBrush(tone(chart[i]));
        // Two columns and four rows: the grey patch, i = 7, lies in column 1, row 3, at (-0.79,
        // -0.14).
        p.drawRect(QRectF(-0.95 + (i % 2) * 0.16, -0.62 + (i / 2) * 0.16, 0.14, 0.14));
    }

    // Moving shapes.
    p.setBrush(tone(230, 90, 40));
    p.drawEllipse(QPointF(std::sin(phase * 0.7) * 0.8, -0.62), 0.09, 0.09);
    p.save();
    p.translate(0.62, 0.3);
    // 40 degrees a second, one turn in 9 seconds.
    p.rotate(std::fmod(phase * 40.0, 360.0));
    p.setBrush(tone(60, 110, 210));
    p.drawRect(QRectF(-0.1, -0.1, 0.2, 0.2));
    p.restore();
    QPainterPath triangle;
    // The absolute value makes the triangle bounce off its lowest point, and subtracting it below
    // moves the shape up, as y points down.
    const double bounce = std::abs(std::sin(phase * 1.3)) * 0.25;
    triangle.moveTo(0.75, 0.2 - bounce - 0.12);
    triangle.lineTo(0.87, 0.2 - bounce + 0.08);
    triangle.lineTo(0.63, 0.2 - bounce + 0.08);
    triangle.closeSubpath();
    p.setBrush(tone(60, 170, 80));
    p.drawPath(triangle);

    if (front) {
        // A face for the front camera's eye guides.
        p.setBrush(tone(225, 180, 150));
        p.drawEllipse(QPointF(-0.45, 0.05), 0.28, 0.36);
        p.setBrush(tone(40, 30, 30));
        p.drawEllipse(QPointF(-0.55, -0.03), 0.035, 0.025);
        p.drawEllipse(QPointF(-0.35, -0.03), 0.035, 0.025);
    }

    const QTime clockTime = s.time.isValid() ? s.time.time() : QTime(0, 0);
    // Moved aside for the front camera, where the face needs the room.
    const QPointF clockCentre = front ? QPointF(0.35, -0.25) : QPointF(0, -0.05);
    drawClock(p, tone, clockCentre, 0.3, clockTime);
    p.setPen(tone(20, 20, 24));
    QFont digits(QStringLiteral("DejaVu Sans Mono"));
    digits.setPixelSize(40);
    p.setFont(digits);
    p.save();
    p.translate(clockCentre + QPointF(0, 0.42));
    // Font sizes are whole pixels, far too large for scene units, so the text is laid out at 40
    // pixels and shrunk: 40 * 0.004 = 0.16 units high.
    p.scale(0.004, 0.004);
    p.drawText(QRectF(-200, -30, 400, 60), Qt::AlignCenter, clockTime.toString(QStringLiteral("HH:mm:ss")));
    p.restore();
    p.restore();

    // The lens label does not zoom: it names the lens, as a lens cap would.
    QFont label(QStringLiteral("DejaVu Sans"));
    // Sized from the picture being painted, which is smaller when out of focus, so the label blurs
    // along with the scene.
    label.setPixelSize(std::max(8, size.height() / 18));
    label.setBold(true);
    p.setFont(label);
    p.setPen(tone(255, 255, 255));
    const int margin = size.height() / 40;
    p.drawText(QRect(margin, margin, size.width() - 2 * margin, size.height() / 8),
               Qt::AlignLeft | Qt::AlignTop, s.label);
}

// Adds torch and flash as a glow that fades from the centre. Its strength follows the exposure, up
// to a gain of 2.
void drawLight(QPainter& p, QSize size, double strength, double exposureGain) {
    if (strength <= 0)
        return;
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const double radius = std::hypot(size.width(), size.height()) * 0.45;
    QRadialGradient light(centre, radius);
    // The torch alone at normal exposure gives 150 in the centre and 25 at the edge; torch and
    // flash together, 2.5, would give 375 and are held at 255.
    const int alpha = std::clamp(int(std::lround(150.0 * strength * std::min(exposureGain, 2.0))), 0, 255);
    light.setColorAt(0.0, QColor(255, 246, 230, alpha));
    light.setColorAt(1.0, QColor(255, 246, 230, alpha / 6));
    // Plus adds to the pixels beneath, so the light brightens the scene instead of covering it.
    // The usual mode is put back afterwards.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.fillRect(QRect(QPoint(0, 0), size), light);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

QImage renderSyntheticScene(const SyntheticSceneParameters& s) {
    if (s.size.isEmpty())
        return {};
    // Runs from 1 when sharp to 12 at full defocus. At 0.5 it is 6.5, so a 640 x 480 picture is
    // painted at 98 x 73.
    const double shrink = 1.0 + std::clamp(s.defocus, 0.0, 1.0) * (MAX_BLUR_SHRINK - 1.0);
    const QSize drawSize(std::max(1, int(s.size.width() / shrink)),
                         std::max(1, int(s.size.height() / shrink)));

    // The raw mosaic reads these pixels as QRgb, so the format must remain a 32-bit one.
    QImage image(drawSize, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is scaled or returned.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        drawScene(p, s, drawSize);
        drawLight(p, drawSize, s.torch, s.exposureGain);
    }
    // Rounding down may have changed the proportions slightly; ignoring them gives exactly the
    // requested size.
    if (drawSize != s.size)
        image = image.scaled(s.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}
