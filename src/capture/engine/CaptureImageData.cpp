/*
 * Encodes captured pictures and their reduced copies, and works out the pixel sizes of those
 * copies from the current device's screen. The functions keep no state: a caller takes a size from
 * one and passes it to another that draws and encodes. Unusable input or a failed encoding comes
 * back as empty bytes, and dataFromPixelBuffer can also hand over the error.
 */
#include "capture/engine/CaptureImageData.h"

#include "capture/engine/CaptureInfo.h"
#include "core/global/DeviceProfile.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageOps.h"
#include "platform/media/capture/PhotoEncoding.h"

#include <cmath>

namespace CaptureImageData {

namespace {
constexpr double THUMBNAIL_POINTS = 110.0;
// Applies to thumbnails only; previews take their quality from the caller and full pictures use
// the codec's default.
constexpr double FRAME_IMAGE_QUALITY = 0.9;
} // namespace

QString captureFormatLabelForCaptureFormat(int captureFormat) {
    switch (captureFormat) {
    case CaptureFormatJPG:
        return QStringLiteral("JPG");
    case CaptureFormatHEIF:
        return QStringLiteral("HEIF");
    case CaptureFormatTIFF:
        return QStringLiteral("TIFF");
    case CaptureFormatRAW:
        return QStringLiteral("RAW");
    case CaptureFormatAppleProRAW:
        return QStringLiteral("Apple ProRAW");
    default:
        return QStringLiteral("Error");
    }
}

QSize getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(QSize original) {
    if (original.width() <= 0 || original.height() <= 0)
        return {};
    double e = std::min(original.width(), original.height());
    const double screen = DeviceProfile::current().shortSidePixels();
    // The short side is only ever lowered, so a picture smaller than the screen keeps its size.
    if (screen < e)
        e = screen;
    // With a screen side of 1170, a 4032 by 3024 original has a ratio of about 1.33 and gives 1560
    // by 1170. The same picture upright has 0.75 and gives 1170 by 1560.
    const double r = double(original.width()) / double(original.height());
    if (r < 1)
        return {int(std::lround(e)), int(std::lround(e / r))};
    return {int(std::lround(r * e)), int(std::lround(e))};
}

QByteArray generatePreviewImageDataWithImage(const QImage& image, QSize size, double quality) {
    if (image.isNull() || size.isEmpty())
        return {};
    auto data = ImageCodec::encodeJPEG(ImageOps::scaled(image, size, Interpolation::High), quality);
    return data ? *data : QByteArray();
}

QByteArray generateThumbImageDataWithImage(const QImage& image, int pixelDimension) {
    if (image.isNull() || pixelDimension <= 0)
        return {};
    auto data = ImageCodec::encodeJPEG(ImageOps::aspectFillSquare(image, pixelDimension, Interpolation::High),
                                       FRAME_IMAGE_QUALITY);
    return data ? *data : QByteArray();
}

int retinaThumbnailPixelDimension() {
    // At scale 3 this is 330 pixels, at scale 2 it is 220. Rounding matters only for fractional
    // scales.
    return int(std::lround(THUMBNAIL_POINTS * DeviceProfile::current().scale));
}

QByteArray dataFromPixelBuffer(const QImage& buffer, const QVariantMap& metadata, int counterClockwiseTurns,
                               int captureFormat, bool square, Error* error) {
    // Cropping before the rotation leaves fewer pixels to turn.
    QImage picture = square ? ImageOps::centredSquareCrop(buffer) : buffer;
    // Whole turns such as 0, 4 or -4 skip the rotation. A negative count such as -1 leaves a
    // remainder of -1 and is still passed on.
    if (counterClockwiseTurns % 4 != 0)
        picture = ImageOps::rotateQuarterTurns(picture, counterClockwiseTurns);
    // The RAW formats also end up as JPEG here, because what arrives is an ordinary picture and
    // not sensor data.
    const ImageFormat format = captureFormat == CaptureFormatTIFF   ? ImageFormat::TIFF
                               : captureFormat == CaptureFormatHEIF ? ImageFormat::HEIF
                                                                    : ImageFormat::JPEG;
    ExifFields exif;
    if (!metadata.isEmpty())
        exif = PhotoEncoding::exifFields(metadata);
    auto data = ImageCodec::encode(picture, format, ImageCodec::DefaultQuality, exif);
    if (!data) {
        if (error)
            *error = data.error();
        return {};
    }
    return *data;
}

} // namespace CaptureImageData
