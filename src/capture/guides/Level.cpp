/*
 * Turns accelerometer readings into a drawn spirit level. Each reading is smoothed, then its x and
 * y give the line's angle and its z gives the dot's offset and colour; drawView() paints from
 * these stored results. The current orientation is set separately and decides which roll counts as
 * level, where the dot travels and how the side marks lie.
 */
#include "capture/guides/Level.h"

#include "platform/foundation/NotificationCenter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr double PI = 3.14159265358979323846;
}

void Level::setup() {
    strokeWidth_ = 2;
    resetTransformations();
}

// The size update comes last because it derives the transform from verticalAdjust_, which must be
// 0 by then. The orientation is kept.
void Level::resetTransformations() {
    setTransform(QTransform());
    lineAngle_ = 0;
    verticalAdjust_ = 0;
    rollX_ = rollY_ = pitch_ = 0;
    setIsLevel(false);
    setStoredAlpha(DEFAULT_ALPHA);
    setShowPitchIndicator(true);
    updateSizeAndPosForDisplay();
}

void Level::setShowPitchIndicator(bool show) {
    showPitchIndicator_ = show;
    update();
    NotificationCenter::defaultCenter().post(OS_EVT_HIDE_SHOW_PITCH, this);
}

void Level::setStoredAlpha(double alpha) {
    storedAlpha_ = alpha;
    update();
}

void Level::setAlphaAttribute(float alpha) {
    setStoredAlpha(std::clamp(double(alpha), 0.25, 1.0));
}

void Level::setIsLevel(bool level) {
    if (level != isLevel_)
        update();
    isLevel_ = level;
}

void Level::setCurrentOrientation(qint64 orientation) {
    if (orientation == currentOrientation_)
        return;
    currentOrientation_ = orientation;
    updateVerticalPositionAdjustment();
    update();
}

void Level::setAllPurposeVariable(float value) {
    verticalAdjust_ = std::clamp(double(value), -0.8, 0.8);
    updateVerticalPositionAdjustment();
}

void Level::updateSizeAndPosForDisplay() {
    const QSizeF s = superviewSize();
    setBoundsSize(s);
    setCenter({s.width() / 2, s.height() / 2});
    levelLength_ = s.width() / 2;
    innerLevelLength_ = 0.65 * levelLength_;
    updateVerticalPositionAdjustment();
    update();
}

// Replaces the whole transform. With an adjustment of 0.5 in a host 400 by 600, orientation 1
// shifts the level 150 down, orientation 3 100 to the left, any other 100 to the right.
void Level::updateVerticalPositionAdjustment() {
    const QSizeF s = superviewSize();
    const double v = verticalAdjust_;
    if (currentOrientation_ == 1)
        setTransform(QTransform::fromTranslate(0, v * s.height() / 2));
    else
        setTransform(QTransform::fromTranslate((currentOrientation_ == 3 ? -v : v) * s.width() / 2, 0));
}

// Rolls from the readings run from -2π to 0, so upright can appear at either end: -6.27 is within
// 0.014 of a full turn and is level in orientation 1. Orientations other than 1, 3 and 4 are never
// level.
bool Level::isLevelBasedOnCurrentlyAssignedOrientationWithRoll(double roll, double threshold) const {
    const double a = std::abs(roll);
    switch (currentOrientation_) {
    case 4:
        return std::abs(PI / 2 - a) <= threshold;
    case 3:
        return std::abs(3 * PI / 2 - a) <= threshold;
    case 1:
        return a <= threshold || 2 * PI - a <= threshold;
    default:
        return false;
    }
}

void Level::handleAccelerationDataUpdate(double x, double y, double z) {
    rollX_ = (1 - FILTER_WEIGHT) * rollX_ + FILTER_WEIGHT * x;
    rollY_ = (1 - FILTER_WEIGHT) * rollY_ + FILTER_WEIGHT * y;
    // Subtracting π puts upright at 0: x 0, y -1 gives π - π. x 1, y 0 gives π/2 - π = -π/2, the
    // level roll of orientation 4.
    double r = std::atan2(rollX_, rollY_) - PI;
    const bool upsideDown = std::abs(r) > 3 * PI / 4 && std::abs(r) < 5 * PI / 4;
    upsideDown_ = upsideDown;
    setVisible(!upsideDown);

    const float g = std::fmod(float(r), float(PI / 2));
    const double a = std::abs(g);
    bool level = false;
    // Measures the distance to the nearest quarter turn, so the orientation is asked only close to
    // one: a roll of -1.55 is about 0.02 away.
    if (std::min(a, PI / 2 - a) < LEVEL_THRESHOLD)
        level = isLevelBasedOnCurrentlyAssignedOrientationWithRoll(r, LEVEL_THRESHOLD);
    setIsLevel(level);
    // Inside the threshold the line snaps to the exact angle, which hides small jitter. The sign
    // may differ from the measured roll, but a line turned by π/2 or -π/2 looks the same.
    if (level) {
        if (currentOrientation_ == 4)
            r = PI / 2;
        else if (currentOrientation_ == 3)
            r = 3 * PI / 2;
        else if (currentOrientation_ == 1)
            r = 0;
    }
    if (r != lineAngle_) {
        lineAngle_ = r;
        update();
    }
    pitch_ = (1 - FILTER_WEIGHT) * pitch_ + FILTER_WEIGHT * z;
    handlePitchChangesWithDeviceIsUpsideDown(upsideDown);
}

void Level::handlePitchChangesWithDeviceIsUpsideDown(bool upsideDown) {
    dotColor_ = std::abs(pitch_) < LEVEL_THRESHOLD ? isLevelColor() : QColor(Qt::white);
    double turn = 0;
    if (upsideDown)
        turn = PI;
    else if (currentOrientation_ == 4)
        turn = -PI / 2;
    else if (currentOrientation_ == 3)
        turn = PI / 2;
    // The offset is applied before the turn: a pitch of 0.1 puts the dot 15 points down in
    // orientation 1, 15 right in 4 and 15 left in 3.
    dotTransform_ = QTransform::fromTranslate(0, pitch_ * PITCH_TRAVEL) * QTransform().rotateRadians(turn);
    update();
}

void Level::drawView(QPainter& painter) {
    const QSizeF b = boundsSize();
    QColor colour = lineColor();
    colour.setAlphaF(float(storedAlpha_));
    painter.setPen(QPen(colour, strokeWidth_, Qt::SolidLine, Qt::FlatCap));

    // The side marks; a gap stays at each end of the line until it is level.
    const double e = levelLength_;
    const double m = (e - innerLevelLength_) / 2 - (isLevel_ ? 0 : GAP);
    if (currentOrientation_ == 1) {
        const double x0 = (b.width() - e) / 2;
        const double y = b.height() / 2;
        painter.drawLine(QLineF(x0, y, x0 + m, y));
        painter.drawLine(QLineF(x0 + e - m, y, x0 + e, y));
    } else {
        const double y0 = (b.height() - e) / 2;
        const double x = b.width() / 2;
        painter.drawLine(QLineF(x, y0, x, y0 + m));
        painter.drawLine(QLineF(x, y0 + e - m, x, y0 + e));
    }

    // The turning line, about the middle.
    const QTransform base = painter.transform();
    const QPointF middle(b.width() / 2, b.height() / 2);
    painter.setTransform(QTransform::fromTranslate(-middle.x(), -middle.y()) *
                         QTransform().rotateRadians(lineAngle_) *
                         QTransform::fromTranslate(middle.x(), middle.y()) * base);
    const double start = (b.width() - innerLevelLength_) / 2;
    painter.drawLine(QLineF(start, middle.y(), start + innerLevelLength_, middle.y()));

    if (showPitchIndicator_) {
        painter.setTransform(dotTransform_ * QTransform::fromTranslate(middle.x(), middle.y()) * base);
        QColor dot = dotColor_;
        dot.setAlphaF(float(storedAlpha_));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(-DOT_SIDE / 2, -DOT_SIDE / 2, DOT_SIDE, DOT_SIDE));
    }
    painter.setTransform(base);
}
