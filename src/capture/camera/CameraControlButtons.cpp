/*
 * Paints the camera screen's small controls: a button showing a symbol, a round button with a
 * title, and a picture that can be blurred, faded, mirrored and turned for transitions. Setters
 * only store a value and ask for a repaint, and the paint methods read the stored values. The
 * costly step, the dark blur, is done once when an image is set.
 */
#include "capture/camera/CameraControlButtons.h"

#include "platform/ui/Palette.h"
#include "platform/ui/Symbols.h"

#include <QPainter>

#include <cmath>

// ---- CameraImageButton

CameraImageButton::CameraImageButton(const QString& imageName, QSize size, QWidget* parent)
    : QAbstractButton(parent), imageName_(imageName) {
    // The widget's size is separate from the side of its picture, so the area that takes clicks
    // can be larger than the symbol.
    setFixedSize(size);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void CameraImageButton::setImageName(const QString& name) {
    imageName_ = name;
    update();
}

void CameraImageButton::setTintColor(const QColor& color) {
    tint_ = color;
    update();
}

void CameraImageButton::setAlpha(double alpha) {
    alpha_ = alpha;
    update();
}

void CameraImageButton::setImageSide(int side) {
    imageSide_ = side;
    update();
}

void CameraImageButton::paintEvent(QPaintEvent*) {
    // Fetched on each paint with the current pixel ratio, then drawn into a square of imageSide_
    // logical units, so it stays sharp when the window moves to another screen.
    const QImage symbol = Symbols::image(imageName_, tint_, imageSide_, devicePixelRatioF());
    if (symbol.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Pressing halves the present alpha: a button at 0.6 is drawn at 0.3.
    p.setOpacity(alpha_ * (isDown() ? 0.5 : 1.0));
    QRectF target(QPointF(), QSizeF(imageSide_, imageSide_));
    target.moveCenter(QRectF(rect()).center());
    p.drawImage(target, symbol);
}

// ---- RoundTitleButton

RoundTitleButton::RoundTitleButton(double diameter, const QColor& background, QWidget* parent)
    : QAbstractButton(parent), background_(background) {
    // Rounded once and used for both sides, so the disc stays a circle: 44.5 gives 45 by 45.
    const int side = int(std::lround(diameter));
    setFixedSize(side, side);
    setFont(Palette::font(12, QFont::Bold));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void RoundTitleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawEllipse(QRectF(rect()));
    // Only the title dims while the button is down; the disc keeps its colour.
    p.setPen(isDown() ? QColor(255, 255, 255, 128) : QColor(Qt::white));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- TransitionImageView

namespace {

// A soft, dark copy: scaled far down and back up, then darkened, like a dark blur over the frame.
QImage darkBlur(const QImage& image) {
    if (image.isNull())
        return {};
    // A 1920 by 1080 frame shrinks to 80 by 45. Sides under 24 would divide to 0 and give an empty
    // image, hence the minimum of 1.
    const QSize small(qMax(1, image.width() / 24), qMax(1, image.height() / 24));
    QImage blurred = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&blurred);
    // Black at 110 of 255 covers about 43 percent, so pure white comes out at about 145.
    p.fillRect(blurred.rect(), QColor(0, 0, 0, 110));
    return blurred;
}

} // namespace

TransitionImageView::TransitionImageView(bool blurred, QWidget* parent) : QWidget(parent), blurred_(blurred) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    alpha_.jumpTo(1.0);
}

void TransitionImageView::setImage(const QImage& image) {
    image_ = image;
    // The picture to paint is prepared here, so the frames of an animation do not repeat the blur.
    shown_ = blurred_ ? darkBlur(image) : image;
    update();
}

void TransitionImageView::setMirrored(bool mirrored) {
    mirrored_ = mirrored;
    update();
}

void TransitionImageView::setFlipAngle(double degrees) {
    flipAngle_ = degrees;
    update();
}

void TransitionImageView::paintEvent(QPaintEvent*) {
    const double a = alpha_.value();
    // At 90 degrees the picture stands edge-on, and beyond that its back would show, so nothing is
    // drawn.
    if (shown_.isNull() || a <= 0 || std::abs(flipAngle_) >= 90)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(a);
    // Aspect fit.
    const QSizeF fitted = QSizeF(shown_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(QRectF(rect()).center());
    // The origin moves to the picture's centre so that turning and mirroring happen about it; the
    // opposite move before drawing puts the picture back in place. Leaving out either one would
    // shift it.
    p.translate(target.center());
    if (flipAngle_ != 0)
        p.setTransform(QTransform().rotate(flipAngle_, Qt::YAxis), true);
    if (mirrored_)
        p.scale(-1.0, 1.0);
    p.translate(-target.center());
    p.drawImage(target, shown_);
}
