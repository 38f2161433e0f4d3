#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QVariantMap>

// The image operations the still-photo path needs from the frame store and the pixel helpers:
// the capture format labels, the retina preview and thumbnail of a frame, and the encoding of a
// captured pixel buffer. Kept in one place so the engine calls exactly these and nothing else.
namespace CaptureImageData {

// "JPG", "HEIF", "TIFF", "RAW", "Apple ProRAW"; "Error" for any other number.
QString captureFormatLabelForCaptureFormat(int captureFormat);

// The pixel size of a frame's retina preview: the aspect of `original`, its short side at most
// the screen's short side in pixels.
QSize getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(QSize original);

// JPEG bytes of the image redrawn to exactly `size`.
QByteArray generatePreviewImageDataWithImage(const QImage& image, QSize size, double quality);

// A square JPEG (quality 0.9) of side pixelDimension, filled edge to edge.
QByteArray generateThumbImageDataWithImage(const QImage& image, int pixelDimension);

// The side in pixels of a retina thumbnail: 110 points at the screen's scale.
int retinaThumbnailPixelDimension();

// Encodes a captured 32-bit picture: cropped to its centred square when `square` (the shorter
// side, whatever the picture's orientation), turned by `counterClockwiseTurns` quarter turns,
// then written as TIFF (format 2), HEIC (1) or JPEG (any other) with `metadata` (the photo's
// EXIF-style values, none when empty). Empty bytes with `error` set when it cannot be encoded.
QByteArray dataFromPixelBuffer(const QImage& buffer, const QVariantMap& metadata, int counterClockwiseTurns,
                               int captureFormat, bool square, Error* error = nullptr);

} // namespace CaptureImageData
