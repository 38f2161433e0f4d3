/*
 * Implements three guides that share one pattern: setup puts the guide in its default state,
 * setters clamp their value before storing it, and drawView paints from the stored values. Size is
 * kept in the bounds, while moves and turns are kept in the transform. The layout step sets the
 * centre, and for the grid also the bounds, but leaves the transform alone. A pinch stores the
 * size at Began and scales from that size on later calls, so Began has to come first; the grid
 * takes no pinch.
 */
#include "capture/guides/ShapeGuides.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr double PI = 3.14159265358979323846;
double radians(double degrees) {
    return degrees * PI / 180.0;
}
} // namespace

// ---------------------------------------------------------------- TwoEyes

void TwoEyes::setup() {
    maxWidth_ = float(2 * applicationFrameSize().height());
    resetTransformations();
}

// Writes the fields directly, with an eye size that matches zoom 10 and narrowing 1. The rotation
// comes after the transform is cleared, because it turns from the current angle to the one for the
// orientation.
void TwoEyes::resetTransformations() {
    setTransform(QTransform());
    eyeSize_ = {50, 25};
    setBoundsSize({DEFAULT_WIDTH, DEFAULT_HEIGHT});
    updateSizeAndPosForDisplay();
    zoomLevel_ = DEFAULT_ZOOM;
    narrowingFactor_ = DEFAULT_NARROWING_FACTOR;
    individualEyeRotation_ = DEFAULT_ROTATION;
    doResetRotation();
    update();
}

void TwoEyes::updateSizeAndPosForDisplay() {
    const QSizeF s = superviewSize();
    setCenter({s.width() / 2, s.height() / 2});
}

void TwoEyes::setZoomLevel(qint32 level) {
    zoomLevel_ = std::clamp<qint32>(level, 5, 20);
    sizeForZoomAndNarrowing();
}

void TwoEyes::setAlphaAttribute(float alpha) {
    narrowingFactor_ = std::clamp(alpha, 0.5f, 2.0f);
    sizeForZoomAndNarrowing();
}

void TwoEyes::setIndividualEyeRotation(float degrees) {
    individualEyeRotation_ = std::clamp(degrees, -45.0f, 45.0f);
    update();
}

// Zoom 10 is full size. Zoom 14 with narrowing 1.2 gives eyes of 50 * 1.4 = 70 by 25 * 1.4 * 1.2 =
// 42. Larger eyes raise minWidth, so the pair's bounds are checked again.
void TwoEyes::sizeForZoomAndNarrowing() {
    const double z = zoomLevel_ / 10.0;
    eyeSize_ = {50 * z, 25 * z * narrowingFactor_};
    checkForBoundsLimits();
}

// Keeps the pair at least two eyes wide so that the eyes do not overlap. Zoom 20 makes each eye
// 100 wide and widens a pair of 150 to 200; zooming back out does not narrow it again. A maxWidth_
// of 0, as before setup, sets no upper limit.
void TwoEyes::checkForBoundsLimits() {
    QSizeF size = boundsSize();
    if (size.width() < minWidth())
        size.setWidth(minWidth());
    else if (maxWidth_ > 0 && size.width() > maxWidth_)
        size.setWidth(maxWidth_);
    setBoundsSize(size);
}

void TwoEyes::handlePinch(const PinchInput& pinch) {
    if (pinch.phase == PinchInput::Began)
        storedWidthForEyes_ = float(boundsSize().width());
    if (pinch.phase == PinchInput::Ended)
        return;
    // The scale counts from the start of the pinch, so it multiplies the stored width and not the
    // current one. A pinch changes only the distance between the eyes: their size stays.
    setBoundsSize({pinch.scale * storedWidthForEyes_, boundsSize().height()});
    checkForBoundsLimits();
}

// Orientation 1 stands at 0, 4 at a quarter turn clockwise, and the others at a quarter turn the
// other way. The turn would also swing a translation round the origin, so both callers here run it
// with none.
void TwoEyes::doResetRotation() {
    double standard = -PI / 2;
    if (currentOrientation_ == 1)
        standard = 0;
    else if (currentOrientation_ == 4)
        standard = PI / 2;
    QTransform turned = transform();
    turned = turned * QTransform().rotateRadians(standard - transformAngle(turned));
    setTransform(turned);
}

void TwoEyes::testCurrentPositionAndPotentiallyRotateForNewOrientation() {
    const QTransform t = transform();
    if (t.dx() != 0 || t.dy() != 0)
        return;
    // The cast drops the fraction, so 0.9 degrees still counts as upright, while a pair turned to
    // 30 degrees is left as it is.
    const int degrees = int(transformAngle(t) * 180.0 / PI);
    if (degrees == -90 || degrees == 0 || degrees == 90)
        doResetRotation();
}

// Shifts the eye's middle to the origin, tilts it there and then puts it in place, so that it
// turns about its own centre. The tilts have opposite signs and mirror each other. At default
// sizes the centres are at x 25 and 125, and 12.5 is half of DEFAULT_HEIGHT.
QTransform TwoEyes::eyeTransform(bool left) const {
    const double ew = eyeSize_.width();
    const double tilt = left ? -individualEyeRotation_ : individualEyeRotation_;
    const QPointF at = left ? QPointF(ew / 2, 12.5) : QPointF(boundsSize().width() - ew / 2, 12.5);
    return QTransform::fromTranslate(-ew / 2, -eyeSize_.height() / 2) *
           QTransform().rotateRadians(radians(tilt)) * QTransform::fromTranslate(at.x(), at.y());
}

void TwoEyes::drawView(QPainter& painter) {
    const QTransform pair = painter.transform();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, EYE_OPACITY));
    for (bool left : {true, false}) {
        // The eye's transform applies first and the pair's second. Each pass starts from the saved
        // transform, or the second eye would inherit the first one's place.
        painter.setTransform(eyeTransform(left) * pair);
        painter.drawEllipse(QRectF(1, 1, eyeSize_.width() - 2, eyeSize_.height() - 2));
    }
    painter.setTransform(pair);
}

// ---------------------------------------------------------------- SquareTarget

void SquareTarget::setup() {
    const QSizeF frame = applicationFrameSize();
    maxWidth_ = float(1.5 * frame.width());
    maxHeight_ = float(1.5 * frame.height());
    resetTransformations();
}

void SquareTarget::resetTransformations() {
    setTransform(QTransform());
    setBoundsSize({DEFAULT_WIDTH, DEFAULT_HEIGHT});
    updateSizeAndPosForDisplay();
    storedAlpha_ = DEFAULT_ALPHA;
    update();
}

void SquareTarget::updateSizeAndPosForDisplay() {
    const QSizeF s = superviewSize();
    setCenter({s.width() / 2, s.height() / 2});
}

void SquareTarget::setAlphaAttribute(float alpha) {
    const float limited = std::clamp(alpha, 0.1f, 1.0f);
    if (limited != storedAlpha_) {
        storedAlpha_ = limited;
        update();
    }
}

// One pinch sizes one side only, chosen at Began and kept to the end even if the fingers turn.
void SquareTarget::handlePinch(const PinchInput& pinch) {
    if (pinch.phase == PinchInput::Began) {
        const double dx = std::abs(std::trunc(pinch.touch0.x()) - std::trunc(pinch.touch1.x()));
        const double dy = std::abs(std::trunc(pinch.touch0.y()) - std::trunc(pinch.touch1.y()));
        const double d = std::sqrt(dx * dx + dy * dy);
        // Both touches on one point tell no direction: size the width.
        verticalPinch_ = d > 0 && dy / d >= 0.5;
        storedWidth_ = boundsSize().width();
        storedHeight_ = boundsSize().height();
    }
    if (pinch.phase == PinchInput::Ended)
        return;
    double width = boundsSize().width();
    double height = boundsSize().height();
    if (verticalPinch_)
        height = pinch.scale * storedHeight_;
    else
        width = pinch.scale * storedWidth_;
    // std::clamp needs a lower limit no greater than the upper one. The inner max ensures this
    // while maxWidth is still 0 before setup.
    width = std::clamp<double>(width, minWidth(), std::max(minWidth(), maxWidth()));
    height = std::clamp<double>(height, minHeight(), std::max(minHeight(), maxHeight()));
    setBoundsSize({width, height});
}

// Two segments for each corner, clockwise from the top left. In a box 100 wide r is 96, so the top
// brackets run from 2 to 17 and from 81 to 96.
QList<QLineF> SquareTarget::bracketSegments(QSizeF size) {
    const double L = BRACKET_SEG_LENGTH;
    const double r = size.width() - 4;
    const double b = size.height() - 4;
    return {QLineF(2, 2 + L, 2, 2), QLineF(2, 2, 2 + L, 2), QLineF(r - L, 2, r, 2), QLineF(r, 2, r, 2 + L),
            QLineF(r, b - L, r, b), QLineF(r, b, r - L, b), QLineF(2, b - L, 2, b), QLineF(2, b, 2 + L, b)};
}

void SquareTarget::drawView(QPainter& painter) {
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, storedAlpha_), 1));
    painter.drawLines(bracketSegments(boundsSize()));
}

// ---------------------------------------------------------------- Grid

void Grid::setup() {
    resetTransformations();
}

void Grid::resetTransformations() {
    setTransform(QTransform());
    setZoomLevel(DEFAULT_ZOOM);
    storedAlpha_ = DEFAULT_ALPHA;
    // Needed because setZoomLevel skips the layout when the level is unchanged, as it is on the
    // first setup.
    updateSizeAndPosForDisplay();
}

void Grid::setZoomLevel(qint32 level) {
    const qint32 limited = std::clamp(level, MIN_ZOOM_LEVEL, MAX_ZOOM_LEVEL);
    if (limited != zoomLevel_) {
        zoomLevel_ = limited;
        updateSizeAndPosForDisplay();
    }
}

void Grid::setAlphaAttribute(float alpha) {
    const float limited = std::clamp(alpha, 0.1f, 1.0f);
    if (limited != storedAlpha_) {
        storedAlpha_ = limited;
        update();
    }
}

qint32 Grid::extraSegmentsFor(double width, qint32 zoomLevel) {
    // A picture without width (laid out before it has a size) has no cells to extend.
    if (!(width > 0) || zoomLevel <= 0)
        return 0;
    const double cell = width / zoomLevel;
    // A width of 320 at zoom 5 has cells of 64, and 200 / 64 rounds to 3, which becomes 4. An even
    // number puts as many extra cells on one side as on the other, so the grid stays lined up with
    // the picture.
    auto extra = qint32(std::round(SAFE_ROTATION_CLEARANCE / cell));
    if (extra % 2 != 0)
        ++extra;
    return extra;
}

void Grid::updateSizeAndPosForDisplay() {
    const QSizeF s = superviewSize();
    const double W = s.width();
    const double H = s.height();
    setCenter({W / 2, H / 2});
    empty_ = !(W > 0 && H > 0);
    if (empty_) {
        extraSegments_ = 0;
        setBoundsSize({0, 0});
        return;
    }
    extraSegments_ = extraSegmentsFor(W, zoomLevel_);
    // The height gets the same number of extra cells, each of its own size. A picture of 400 by
    // 300 at zoom 4 has 2 extra, so the bounds become 600 by 450, reaching 100 past each side and
    // 75 past top and bottom.
    const float addW = float(W) / float(zoomLevel_) * float(extraSegments_);
    const float addH = float(H) / float(zoomLevel_) * float(extraSegments_);
    setBoundsSize({W + addW, H + addH});
}

QList<QLineF> Grid::lineSegments() const {
    QList<QLineF> lines;
    const qint32 n = zoomLevel_ + extraSegments_;
    const double w = boundsSize().width();
    const double h = boundsSize().height();
    if (empty_ || n <= 0 || w <= 0 || h <= 0)
        return lines;
    // n cells need n + 1 lines, hence k <= n. The spacing is stretched so that the outer lines
    // fall 1 outside the bounds: with w 600 and n 6 they run from -1 to 601.
    for (qint32 k = 0; k <= n; ++k) {
        const double x = (w + 2) / n * k - 1;
        lines.append(QLineF(x, 0, x, h));
    }
    for (qint32 k = 0; k <= n; ++k) {
        const double y = (h + 2) / n * k - 1;
        lines.append(QLineF(0, y, w, y));
    }
    return lines;
}

void Grid::drawView(QPainter& painter) {
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, storedAlpha_), 1));
    painter.drawLines(lineSegments());
}
