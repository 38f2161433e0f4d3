#pragma once

#include "platform/imaging/ImageOrientation.h"

#include <QImage>
#include <QRect>
#include <QSize>

// How carefully pixels are resampled: Fast picks the nearest pixel, High averages (previews,
// thumbnails, anything a person looks at).
enum class Interpolation { Fast, High };

// Pixel operations on 32-bit images (QImage RGB32, ARGB32, ARGB32_Premultiplied, RGBA8888 and
// its variants). Each returns a new image in the layout of its source; a null image means the
// input was null, the area was empty or the result would be too large to allocate.
class ImageOps {
  public:
    // The largest image any operation here produces, in pixels.
    static constexpr qint64 MaxPixels = 200'000'000;

    // The image as it is when already 32-bit, else converted (ARGB32 with alpha, RGB32 without).
    static QImage to32Bit(const QImage& image);

    // The largest square centred in an area of `size`; its side is the shorter side, whatever the
    // orientation (a portrait picture is cut at top and bottom, a landscape one left and right).
    static QRect centredSquare(QSize size);
    // The largest rectangle centred in `source` with the aspect ratio of `target`.
    static QRect centredAspectFill(QSize source, QSize target);

    // The part of the image inside `rect` (clipped to the image).
    static QImage crop(const QImage& image, const QRect& rect);
    // Crops to `rect` and scales that part to exactly `size`, in one pass without copying the crop.
    static QImage cropAndScale(const QImage& image, const QRect& rect, QSize size,
                               Interpolation quality = Interpolation::High);
    // The centred square of the image; scaled to side x side when side > 0.
    static QImage centredSquareCrop(const QImage& image, int side = 0,
                                    Interpolation quality = Interpolation::High);

    // Turns the picture by quarter turns counter-clockwise (1 = a quarter turn counter-clockwise,
    // 3 = a quarter turn clockwise; negative counts turn clockwise).
    static QImage rotateQuarterTurns(const QImage& image, int counterClockwiseTurns);
    static QImage mirrored(const QImage& image, bool horizontally, bool vertically);

    // Stored pixels -> the picture shown upright for an EXIF orientation tag 1..8 (invalid tags: as is).
    static QImage applyExifOrientation(const QImage& image, int exifTag);
    // Stored pixels -> the picture as shown with a platform image orientation.
    static QImage applyImageOrientation(const QImage& image, ImageOrientation orientation);

    // Scales to exactly `size` (the aspect ratio may change).
    static QImage scaled(const QImage& image, QSize size, Interpolation quality = Interpolation::High);
    // Fills `size` completely: scales to cover it and cuts what sticks out equally on both sides.
    static QImage aspectFill(const QImage& image, QSize size, Interpolation quality = Interpolation::High);
    // A side x side thumbnail filled edge to edge (no border).
    static QImage aspectFillSquare(const QImage& image, int side,
                                   Interpolation quality = Interpolation::High);

    // True when an image of `size` may be allocated here.
    static bool sizeAllowed(QSize size);
};
