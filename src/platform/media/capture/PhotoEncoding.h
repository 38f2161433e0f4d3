#pragma once

#include "platform/media/capture/CaptureTypes.h"

#include <QByteArray>
#include <QImage>

// Turns a captured picture into the file a photo of that format carries.
namespace PhotoEncoding {

// Whether photos of this format can be delivered on this machine.
bool canEncode(CapturePhotoFormat format);

// JPEG or HEIF file data of image at a quality from the photo's prioritisation; empty with error set
// when it cannot be encoded.
QByteArray encode(const QImage& image, CapturePhotoFormat format, PhotoQualityPrioritization quality,
                  Error* error = nullptr);

// A DNG file of a raw mosaic; empty with error set when it cannot be written.
QByteArray encodeRaw(const RawPhotoData& raw, const QVariantMap& metadata, Error* error = nullptr);

// The encoder quality (0..100) used for a prioritisation.
int qualityFor(PhotoQualityPrioritization quality);

} // namespace PhotoEncoding
