#pragma once

#include "platform/foundation/Error.h"
#include "platform/imaging/ExifFields.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

struct CaptureFrame;

// Pixel buffers of the camera (32-bit QImages: BGRA in memory for RGB32/ARGB32, RGBA for the
// RGBA8888 family) cropped, scaled, turned and encoded, on the caller's thread. A buffer is a
// QImage, so "release" is letting it go; the names keep saying who owns the result.
class PixelPusherHelper {
  public:
    PixelPusherHelper() = delete;

    // The pixels of `crop` scaled to `size` in the buffer's own layout; null (logged) when the
    // rectangle leaves the buffer or memory runs out. A buffer that is not 32-bit per pixel is a
    // programming error and stops the program.
    static QImage createCroppedPixelBufferWhichYouMustRelease(const QImage& buffer, const QRect& crop,
                                                              QSize size);
    // rotation 0: the same buffer (shared). Otherwise that many quarter turns counter-clockwise
    // (3: a quarter turn clockwise); the result is BGRA (RGB32, ARGB32 with alpha).
    static QImage rotatePixelBufferWhichYouMustRelease(const QImage& buffer, int rotation);
    // An opaque image over the buffer's own pixels, without copying them: the buffer must outlive
    // it. Null for a buffer that is not 32-bit.
    static QImage createCGImageFromCVPixelBuffer(const QImage& buffer);
    // JPEG bytes (default quality, no metadata); empty with the log line for a null image.
    static QByteArray createNSDataFromCGImage(const QImage& image);
    // JPEG bytes of the buffer's picture turned by an EXIF orientation (1-8).
    static QByteArray createNSDataFromCVPixelBuffer(const QImage& buffer, int exifOrientation);
    // The photo file of a buffer: its centred square when cropToSquare (the shorter side, either
    // orientation), turned by `rotation` quarter turns counter-clockwise, written as TIFF
    // (format 2), HEIC (1) or JPEG (other numbers) with `metadata` as its EXIF. Empty with the
    // reason in `error` when it cannot be made.
    static QByteArray DataFromCVPixelBuffer(const QImage& buffer, const ExifFields& metadata, int rotation,
                                            int withOutputFileFormat, bool cropToSquare,
                                            Error* error = nullptr);
    // A live frame as a still picture: its pixels redrawn (premultiplied ARGB), upright as the
    // camera delivers them.
    static QImage getImageFromSampleBuffer(const CaptureFrame& sampleBuffer);
};
