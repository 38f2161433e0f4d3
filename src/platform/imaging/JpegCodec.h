#pragma once

// Internal: JPEG through libjpeg(-turbo), with error handlers that never exit and warnings about
// missing or corrupt data treated as errors.

#include "platform/foundation/YCbCrPlanes.h"
#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>

namespace jpegcodec {

// Decodes to RGB32. With minSize set, decodes at the smallest of 1/1, 1/2, 1/4, 1/8 whose
// result is still at least minSize (stored orientation) in both directions. A reuse picture of
// the output size (RGB32, not shared) is taken and decoded into instead of a new one; else
// allocate, when set, gives the new one (a plain QImage when its answer does not fit).
Result<QImage> decode(const QByteArray& bytes, QSize minSize, qint64 maxPixels, QImage* reuse = nullptr,
                      const std::function<QImage(QSize)>& allocate = {});

// The planes of a YCbCr JPEG with 2x2 chroma subsampling as stored (no upsampling, no colour
// conversion), whole: a file decode() would decode at a reduced scale for minSize, or of any
// other kind, gives ImagingError::unsupported. allocate is asked for planes of at least the
// given luma capacity (whole MCUs, so past the picture's last row and column). With strips,
// the planes hold one row of MCUs (16 rows of luma) at a time, handed to strips as it is decoded.
Result<YCbCrPlanes> decodePlanes(const QByteArray& bytes, QSize minSize, qint64 maxPixels,
                                 const std::function<YCbCrPlanes(QSize)>& allocate,
                                 const PlaneStrips& strips = {});

// Encodes at quality 1..100; exifPayload (starting "Exif\0\0") goes into an APP1 segment.
Result<QByteArray> encode(const QImage& image, int quality, const QByteArray& exifPayload);

// The denominator (1, 2, 4 or 8) decode() picks for a picture of `size`.
int scaleDenominatorFor(QSize size, QSize minSize);

} // namespace jpegcodec
