/*
 * Paints one image scaled to the widget with its aspect ratio kept, then strokes a border over it;
 * setImage() stores the image and mode and schedules the repaint, and a null image leaves just the
 * border.
 */
#include "projects/playback/PlaybackImageView.h"

#include <QPainter>

PlaybackImageView::PlaybackImageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imageView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QColor PlaybackImageView::borderColor() {
    return QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
}

void PlaybackImageView::setImage(const QImage& image, ContentMode mode) {
    image_ = image;
    mode_ = mode;
    update();
}

void PlaybackImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF box = QRectF(rect());
    if (!image_.isNull() && !box.isEmpty()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF size =
            QSizeF(image_.size())
                .scaled(box.size(), mode_ == ContentMode::AspectFit ? Qt::KeepAspectRatio
                                                                    : Qt::KeepAspectRatioByExpanding);
        // Centred, so cropping is even: a 400 x 300 image filling a 200 x 200 box becomes about
        // 267 x 200 and loses some 33 on each side.
        QRectF target(QPointF(), size);
        target.moveCenter(box.center());
        p.save();
        p.setClipRect(box);
        p.drawImage(target, image_);
        p.restore();
    }
    QPen pen(borderColor(), BORDER_WIDTH);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The stroke straddles its path, so moving the path in by 0.35 keeps the whole 0.7 inside the
    // widget.
    p.drawRect(box.adjusted(BORDER_WIDTH / 2, BORDER_WIDTH / 2, -BORDER_WIDTH / 2, -BORDER_WIDTH / 2));
}
