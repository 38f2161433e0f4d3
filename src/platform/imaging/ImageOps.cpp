/*
 * Crops, scales, turns and mirrors images in memory, without shared state. Inputs pass through
 * to32Bit() first, which lets the code below count on four bytes per pixel. The fill functions
 * work out a centred rectangle and leave cropping and scaling to cropAndScale(); the orientation
 * functions are built from rotateQuarterTurns() and mirrored(). Failure shows as a null image,
 * which these functions accept as input, so calls can be chained.
 */
#include "platform/imaging/ImageOps.h"

#include <QTransform>

#include <cmath>

namespace {

// view() steps four bytes per pixel, so a format may be added here only if its pixels take exactly
// that.
bool is32Bit(QImage::Format f) {
    switch (f) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

// Qt's smooth scaler and rotator may hand back a premultiplied or otherwise different layout.
QImage inFormat(QImage image, QImage::Format format) {
    if (!image.isNull() && image.format() != format)
        image.convertTo(format);
    return image;
}

// A read-only view of `rect` inside `image` that shares its pixels (rect must lie inside).
QImage view(const QImage& image, const QRect& rect) {
    const uchar* first =
        image.constBits() + qsizetype(rect.y()) * image.bytesPerLine() + qsizetype(rect.x()) * 4;
    return QImage(first, rect.width(), rect.height(), image.bytesPerLine(), image.format());
}

Qt::TransformationMode mode(Interpolation quality) {
    return quality == Interpolation::High ? Qt::SmoothTransformation : Qt::FastTransformation;
}

} // namespace

bool ImageOps::sizeAllowed(QSize size) {
    // The product is taken in 64 bits, so huge sides cannot wrap around to a small number. 20000 x
    // 10000 is exactly the limit and passes.
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= MaxPixels;
}

QImage ImageOps::to32Bit(const QImage& image) {
    if (image.isNull() || is32Bit(image.format()))
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QRect ImageOps::centredSquare(QSize size) {
    const int side = qMin(size.width(), size.height());
    if (side <= 0)
        return {};
    // For 4032 x 3024 the side is 3024 and the square starts at (504, 0). An odd remainder puts
    // the extra pixel on the right or bottom.
    return QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

// Example: source 4000 x 3000, target 1920 x 1080. lhs is 4,320,000 and rhs 5,760,000, so the
// source is too tall; h becomes 4000 * 1080 / 1920 = 2250 and the rectangle starts at y = 375.
QRect ImageOps::centredAspectFill(QSize source, QSize target) {
    if (source.isEmpty() || target.isEmpty())
        return {};
    // Compare w/h ratios in integers to stay exact for equal ratios.
    const qint64 lhs = qint64(source.width()) * target.height();
    const qint64 rhs = qint64(target.width()) * source.height();
    int w = source.width();
    int h = source.height();
    // qMax keeps at least one pixel where an extreme ratio rounds to 0, such as a 1000 x 1 source
    // for a 1 x 1000 target.
    if (lhs > rhs) // source is wider: cut left and right
        w = qMax(1, int(std::lround(double(source.height()) * target.width() / target.height())));
    else if (lhs < rhs) // source is taller: cut top and bottom
        h = qMax(1, int(std::lround(double(source.width()) * target.height() / target.width())));
    return QRect((source.width() - w) / 2, (source.height() - h) / 2, w, h);
}

QImage ImageOps::crop(const QImage& image, const QRect& rect) {
    const QImage source = to32Bit(image);
    // A rect reaching over the edge is cut, not padded: x = -10 with width 50 leaves 40 columns.
    const QRect area = rect.intersected(source.rect());
    if (area.isEmpty())
        return {};
    return source.copy(area);
}

QImage ImageOps::cropAndScale(const QImage& image, const QRect& rect, QSize size, Interpolation quality) {
    const QImage source = to32Bit(image);
    const QRect area = rect.intersected(source.rect());
    if (area.isEmpty() || !sizeAllowed(size))
        return {};
    // Equal sizes need a real copy. QImage::scaled() returns the same image when the size does not
    // change, and that would be a view whose pixels go away with source.
    if (area.size() == size)
        return source.copy(area);
    // The view borrows the source's pixels; scaled() writes a new image.
    QImage out = view(source, area).scaled(size, Qt::IgnoreAspectRatio, mode(quality));
    return inFormat(std::move(out), source.format());
}

QImage ImageOps::centredSquareCrop(const QImage& image, int side, Interpolation quality) {
    const QRect square = centredSquare(image.size());
    if (square.isEmpty())
        return {};
    if (side <= 0)
        return crop(image, square);
    return cropAndScale(image, square, QSize(side, side), quality);
}

QImage ImageOps::rotateQuarterTurns(const QImage& image, int counterClockwiseTurns) {
    const QImage source = to32Bit(image);
    if (source.isNull())
        return {};
    // C++ keeps the sign in %, so 4 is added to bring the result into 0 to 3: -1 becomes 3, a
    // clockwise quarter turn, and 5 becomes 1.
    const int turns = ((counterClockwiseTurns % 4) + 4) % 4;
    switch (turns) {
    case 0:
        return source;
    case 2:
        return source.mirrored(true, true);
    default:
        // Qt turns clockwise for positive angles (y grows downwards); pure quarter turns take
        // its fast rotation path, no resampling.
        return inFormat(source.transformed(QTransform().rotate(turns == 1 ? -90 : 90)), source.format());
    }
}

QImage ImageOps::mirrored(const QImage& image, bool horizontally, bool vertically) {
    const QImage source = to32Bit(image);
    if (source.isNull())
        return {};
    return source.mirrored(horizontally, vertically);
}

QImage ImageOps::applyExifOrientation(const QImage& image, int exifTag) {
    switch (exifTag) {
    case ExifOrientation::MirrorHorizontal:
        return mirrored(image, true, false);
    case ExifOrientation::Rotate180:
        return rotateQuarterTurns(image, 2);
    case ExifOrientation::MirrorVertical:
        return mirrored(image, false, true);
    case ExifOrientation::Transpose:
        // The turn comes before the mirror. In an image of height h, a clockwise turn moves (x, y)
        // to (h - 1 - y, x), and mirroring left to right gives (y, x), which is the transpose. The
        // other order would give the transverse.
        return mirrored(rotateQuarterTurns(image, -1), true, false);
    case ExifOrientation::Rotate90CW:
        return rotateQuarterTurns(image, -1);
    case ExifOrientation::Transverse:
        return mirrored(rotateQuarterTurns(image, -1), false, true);
    case ExifOrientation::Rotate90CCW:
        return rotateQuarterTurns(image, 1);
    default:
        return to32Bit(image);
    }
}

QImage ImageOps::applyImageOrientation(const QImage& image, ImageOrientation orientation) {
    return applyExifOrientation(image, exifOrientationFor(orientation));
}

QImage ImageOps::scaled(const QImage& image, QSize size, Interpolation quality) {
    const QImage source = to32Bit(image);
    if (source.isNull() || !sizeAllowed(size))
        return {};
    if (source.size() == size)
        return source;
    return inFormat(source.scaled(size, Qt::IgnoreAspectRatio, mode(quality)), source.format());
}

QImage ImageOps::aspectFill(const QImage& image, QSize size, Interpolation quality) {
    // For a 4000 x 3000 image and a 300 x 300 target, the 3000 x 3000 area at x = 500 is scaled
    // down. An empty size gives an empty rectangle, and so a null image.
    return cropAndScale(image, centredAspectFill(image.size(), size), size, quality);
}

QImage ImageOps::aspectFillSquare(const QImage& image, int side, Interpolation quality) {
    if (side <= 0)
        return {};
    return aspectFill(image, QSize(side, side), quality);
}
