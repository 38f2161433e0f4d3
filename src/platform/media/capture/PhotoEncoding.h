#pragma once

#include "platform/imaging/ExifFields.h"
#include "platform/media/capture/CaptureTypes.h"

#include <QByteArray>
#include <QImage>

// Turns a captured picture into the file a photo of that format carries, through the imaging
// layer's encoders.
namespace PhotoEncoding {

// Whether photos of this format can be delivered on this machine.
bool canEncode(CapturePhotoFormat format);

// JPEG or HEIF file data of image, with the photo's metadata as EXIF, at the encoder quality of
// the photo's prioritisation; empty with error set when it cannot be encoded.
QByteArray encode(const QImage& image, CapturePhotoFormat format, PhotoQualityPrioritization quality,
                  const QVariantMap& metadata, Error* error = nullptr);

// A DNG file of a raw mosaic with preview as its picture; empty with error set on failure.
QByteArray encodeRaw(const RawImage& raw, const QImage& preview, const QVariantMap& metadata,
                     Error* error = nullptr);

// The EXIF fields of a photo's metadata (CapturePhoto::metadata), for whoever encodes its pixels.
ExifFields exifFields(const QVariantMap& metadata);

// The encoder quality (0..1) used for a prioritisation.
double qualityFor(PhotoQualityPrioritization quality);

} // namespace PhotoEncoding
