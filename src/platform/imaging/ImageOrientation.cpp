#include "platform/imaging/ImageOrientation.h"

namespace ExifOrientation {

int inverse(int tag) {
    switch (tag) {
    case Rotate90CW:
        return Rotate90CCW;
    case Rotate90CCW:
        return Rotate90CW;
    default:
        return isValid(tag) ? tag : Normal;
    }
}

QTransform transform(int tag, QSize stored) {
    const qreal w = stored.width();
    const qreal h = stored.height();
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

int exifOrientationFor(ImageOrientation orientation) {
    switch (orientation) {
    case ImageOrientation::Up:
        return ExifOrientation::Normal;
    case ImageOrientation::Down:
        return ExifOrientation::Rotate180;
    case ImageOrientation::Left:
        return ExifOrientation::Rotate90CCW;
    case ImageOrientation::Right:
        return ExifOrientation::Rotate90CW;
    case ImageOrientation::UpMirrored:
        return ExifOrientation::MirrorHorizontal;
    case ImageOrientation::DownMirrored:
        return ExifOrientation::MirrorVertical;
    case ImageOrientation::LeftMirrored:
        return ExifOrientation::Transpose;
    case ImageOrientation::RightMirrored:
        return ExifOrientation::Transverse;
    }
    return ExifOrientation::Normal;
}

int exifOrientationFor(int imageOrientation) {
    if (imageOrientation < 0 || imageOrientation > 7)
        return ExifOrientation::Normal;
    return exifOrientationFor(static_cast<ImageOrientation>(imageOrientation));
}

ImageOrientation imageOrientationForExif(int exifTag) {
    for (int o = 0; o <= 7; ++o) {
        if (exifOrientationFor(o) == exifTag)
            return static_cast<ImageOrientation>(o);
    }
    return ImageOrientation::Up;
}
