#pragma once

#include <QSize>
#include <QTransform>

// Two numberings of the same eight orientations:
//  - the EXIF orientation tag 1..8 that files carry: where the stored pixel rows and columns
//    belong when the picture is shown upright;
//  - the platform image orientation 0..7 a frame records (up, down, left, right and the same
//    mirrored), the orientation with which an image's stored pixels are shown.
namespace ExifOrientation {
constexpr int Normal = 1; // stored upright
constexpr int MirrorHorizontal = 2;
constexpr int Rotate180 = 3;
constexpr int MirrorVertical = 4;
constexpr int Transpose = 5;   // mirror across the top-left to bottom-right diagonal
constexpr int Rotate90CW = 6;  // shown upright after a quarter turn clockwise
constexpr int Transverse = 7;  // mirror across the other diagonal
constexpr int Rotate90CCW = 8; // shown upright after a quarter turn counter-clockwise

inline bool isValid(int tag) {
    return tag >= 1 && tag <= 8;
}
// The tag turns the picture by a quarter turn: width and height swap when shown.
inline bool swapsDimensions(int tag) {
    return tag >= 5 && tag <= 8;
}
// The shown size of stored pixels of size `stored`.
inline QSize orientedSize(QSize stored, int tag) {
    return swapsDimensions(tag) ? stored.transposed() : stored;
}
// The tag that undoes `tag` (applying both gives Normal).
int inverse(int tag);
// Maps stored pixel coordinates to shown coordinates for a stored picture of `stored` size
// (pixel centres: use it on QRectF/QPointF; integer corners land on the matching corners).
QTransform transform(int tag, QSize stored);
} // namespace ExifOrientation

enum class ImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// Standard correspondence between the platform orientation and the EXIF tag
// (Up 1, Down 3, Left 8, Right 6, UpMirrored 2, DownMirrored 4, LeftMirrored 5, RightMirrored 7).
// Values outside 0..7 count as Up.
int exifOrientationFor(ImageOrientation orientation);
int exifOrientationFor(int imageOrientation);
ImageOrientation imageOrientationForExif(int exifTag);
