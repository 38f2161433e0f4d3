/*
 * Converts between the platform's orientation values and EXIF tags, and turns a tag into an
 * inverse tag or a coordinate mapping. One table, indexed by the platform value, serves both
 * directions: the way to EXIF reads it, the way back searches it. Out-of-range input falls back to
 * upright instead of failing.
 */
#include "platform/imaging/ImageOrientation.h"

namespace ExifOrientation {

int inverse(int tag) {
    switch (tag) {
    case Rotate90CW:
        return Rotate90CCW;
    case Rotate90CCW:
        return Rotate90CW;
    default:
        // The half turn and all four mirrorings undo themselves; just the two quarter turns swap
        // with each other.
        return isValid(tag) ? tag : Normal;
    }
}

QTransform transform(int tag, QSize stored) {
    const qreal w = stored.width();
    const qreal h = stored.height();
    // The arguments give x' = m11*x + m21*y + dx and y' = m12*x + m22*y + dy. For Rotate90CW on a
    // 4 x 3 picture, (0, 0) goes to (3, 0), the shown top right corner.
    switch (tag) {
    case MirrorHorizontal:
        return {-1, 0, 0, 1, w, 0};
    case Rotate180:
        return {-1, 0, 0, -1, w, h};
    case MirrorVertical:
        return {1, 0, 0, -1, 0, h};
    case Transpose:
        return {0, 1, 1, 0, 0, 0};
    case Rotate90CW:
        return {0, 1, -1, 0, h, 0};
    case Transverse:
        return {0, -1, -1, 0, h, w};
    case Rotate90CCW:
        return {0, -1, 1, 0, 0, w};
    default:
        return {};
    }
}

} // namespace ExifOrientation

namespace {
// EXIF tag of each platform orientation, in its numbering (Up, Down, Left, Right, then mirrored).
constexpr int exifTags[8] = {ExifOrientation::Normal,           ExifOrientation::Rotate180,
                             ExifOrientation::Rotate90CCW,      ExifOrientation::Rotate90CW,
                             ExifOrientation::MirrorHorizontal, ExifOrientation::MirrorVertical,
                             ExifOrientation::Transpose,        ExifOrientation::Transverse};
} // namespace

int exifOrientationFor(ImageOrientation orientation) {
    return exifOrientationFor(static_cast<int>(orientation));
}

int exifOrientationFor(int imageOrientation) {
    if (imageOrientation < 0 || imageOrientation > 7)
        return ExifOrientation::Normal;
    return exifTags[imageOrientation];
}

ImageOrientation imageOrientationForExif(int exifTag) {
    for (int o = 0; o < 8; ++o) {
        if (exifTags[o] == exifTag)
            return static_cast<ImageOrientation>(o);
    }
    return ImageOrientation::Up;
}
