#pragma once

// Internal: HEIF/HEIC through libheif (HEVC via its built-in x265 encoder and libde265 decoder).

#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QImage>

namespace heifcodec {

// Decodes the primary image's stored pixels (its rotation/mirror transforms are not applied).
Result<QImage> decode(const QByteArray& bytes, qint64 maxPixels);

bool canEncode();

// Encodes at quality 0..100. exifOrientation (1..8) is written as the container's rotation and
// mirror transforms; exifTiff (TIFF-structured EXIF, may be empty) is attached as the Exif block.
Result<QByteArray> encode(const QImage& image, int quality, int exifOrientation, const QByteArray& exifTiff);

// The TIFF-structured EXIF of the primary image (read through libheif, which also finds blocks
// that exiv2 0.27's own HEIF parser misses); empty when there is none.
QByteArray exifTiff(const QByteArray& bytes);

} // namespace heifcodec
