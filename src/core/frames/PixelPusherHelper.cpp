/*
 * Turns 32-bit camera buffers into cropped, rotated or encoded pictures. The longest path crops to
 * a square, rotates, wraps the pixels as an opaque image and encodes them, each step taking the
 * previous step's result. Nothing is kept between calls. Ordinary failures come back as a null
 * image or empty bytes, while an unsupported pixel layout ends the program. The opaque wrapper
 * only borrows pixels, so its source has to stay alive until the wrapper is no longer used.
 */
#include "core/frames/PixelPusherHelper.h"

#include "core/frames/JpegData.h"

#include "platform/foundation/Log.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImagingError.h"
#include "platform/media/capture/CaptureTypes.h"

#include <QtGlobal>

namespace {

constexpr int TIFFFormat = 2;
constexpr int HEIFFormat = 1;

bool bgraFamily(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}
bool rgbaFamily(QImage::Format f) {
    return f == QImage::Format_RGBX8888 || f == QImage::Format_RGBA8888 ||
           f == QImage::Format_RGBA8888_Premultiplied;
}

// A null image passes on purpose: its format is invalid and would otherwise end the program,
// whereas callers handle null themselves.
void requireThirtyTwoBit(const QImage& buffer) {
    if (!buffer.isNull() && !bgraFamily(buffer.format()) && !rgbaFamily(buffer.format()))
        qFatal("Pixel buffer layout must be one of BGRA, ABGR, ARGB or RGBA with 32 bits per pixel (got "
               "QImage format %d)",
               int(buffer.format()));
}

} // namespace

QImage PixelPusherHelper::createCroppedPixelBufferWhichYouMustRelease(const QImage& buffer, const QRect& crop,
                                                                      QSize size) {
    requireThirtyTwoBit(buffer);
    if (buffer.isNull() || buffer.constBits() == nullptr) {
        fdWarn("frames", QStringLiteral("Error: could not get pixel buffer base address"));
        return {};
    }
    // The crop must lie wholly inside the buffer. In a 640 x 480 buffer, a 100 x 100 crop at x 600
    // would reach column 699, past the last column 639, so it is refused.
    if (crop.isEmpty() || !buffer.rect().contains(crop) || size.isEmpty()) {
        fdWarn("frames",
               QStringLiteral("Error: crop (%1, %2, %3 x %4) to %5 x %6 does not fit a %7 x %8 buffer")
                   .arg(crop.x())
                   .arg(crop.y())
                   .arg(crop.width())
                   .arg(crop.height())
                   .arg(size.width())
                   .arg(size.height())
                   .arg(buffer.width())
                   .arg(buffer.height()));
        return {};
    }
    QImage out = ImageOps::cropAndScale(buffer, crop, size, Interpolation::High);
    if (out.isNull()) {
        fdWarn("frames", QStringLiteral("Error: out of memory"));
        return {};
    }
    return out;
}

QImage PixelPusherHelper::rotatePixelBufferWhichYouMustRelease(const QImage& buffer, int rotation) {
    requireThirtyTwoBit(buffer);
    // Whole turns such as 4 or -4 also end here, and the result shares its pixels with the
    // argument.
    if (rotation % 4 == 0)
        return buffer;
    // Only the RGBA family is converted; a BGRA buffer goes on unchanged. RGBX8888 has no alpha
    // and becomes RGB32, the other two become ARGB32.
    const QImage bgra =
        rgbaFamily(buffer.format())
            ? buffer.convertToFormat(buffer.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)
            : buffer;
    QImage out = ImageOps::rotateQuarterTurns(bgra, rotation);
    if (out.isNull())
        fdWarn("frames", QStringLiteral("Error: out of memory"));
    return out;
}

QImage PixelPusherHelper::createCGImageFromCVPixelBuffer(const QImage& buffer) {
    requireThirtyTwoBit(buffer);
    if (buffer.isNull())
        return {};
    // The alpha byte is skipped in both families: RGB32 reads BGRA memory, RGBX8888 RGBA memory.
    const QImage::Format opaque =
        bgraFamily(buffer.format()) ? QImage::Format_RGB32 : QImage::Format_RGBX8888;
    // Passing the row stride keeps rows aligned when they carry padding. Because the pointer is
    // const, QImage copies the pixels before any write, so the source buffer is not altered.
    return QImage(buffer.constBits(), buffer.width(), buffer.height(), buffer.bytesPerLine(), opaque);
}

QByteArray PixelPusherHelper::createNSDataFromCGImage(const QImage& image) {
    if (image.isNull()) {
        fdWarn("frames", QStringLiteral("Error: Invalid CGImageRef."));
        return {};
    }
    return jpegData(image, ImageCodec::DefaultQuality);
}

QByteArray PixelPusherHelper::createNSDataFromCVPixelBuffer(const QImage& buffer, int exifOrientation) {
    return createNSDataFromCGImage(
        ImageOps::applyExifOrientation(createCGImageFromCVPixelBuffer(buffer), exifOrientation));
}

QByteArray PixelPusherHelper::DataFromCVPixelBuffer(const QImage& buffer, const ExifFields& metadata,
                                                    int rotation, int withOutputFileFormat, bool cropToSquare,
                                                    Error* error) {
    requireThirtyTwoBit(buffer);
    // Shared exit for failures: logs the cause, copies it out if the caller gave a place for it,
    // and yields the empty result.
    auto fail = [&](const Error& cause) {
        fdWarn("frames", cause.description);
        if (error != nullptr)
            *error = cause;
        return QByteArray();
    };
    if (buffer.isNull())
        return fail(ImagingError::invalidArgument(QStringLiteral("There is no picture to save.")));
    QImage picture = buffer;
    if (cropToSquare) {
        // The shorter side, whichever way the buffer lies.
        const QRect square = ImageOps::centredSquare(buffer.size());
        // The output size equals the square's, so nothing is scaled: 1920 x 1080 gives 1080 x
        // 1080.
        picture = createCroppedPixelBufferWhichYouMustRelease(buffer, square, square.size());
        if (picture.isNull())
            return fail(ImagingError::tooLarge(square.width(), square.height()));
    }
    picture = rotatePixelBufferWhichYouMustRelease(picture, rotation);
    if (picture.isNull())
        return fail(ImagingError::tooLarge(buffer.height(), buffer.width()));
    const ImageFormat format = withOutputFileFormat == TIFFFormat   ? ImageFormat::TIFF
                               : withOutputFileFormat == HEIFFormat ? ImageFormat::HEIF
                                                                    : ImageFormat::JPEG;
    // The wrapper borrows from the local picture, which lives until the function returns and so
    // outlasts the encoding.
    Result<QByteArray> bytes = ImageCodec::encode(createCGImageFromCVPixelBuffer(picture), format,
                                                  ImageCodec::DefaultQuality, metadata);
    if (!bytes)
        return fail(bytes.error());
    // Without the move the encoded bytes would be copied out of the result as an lvalue.
    return std::move(*bytes);
}

// Accepts other layouts too, since there is no 32-bit check here; a null frame gives a null image
// without a log line.
QImage PixelPusherHelper::getImageFromSampleBuffer(const CaptureFrame& sampleBuffer) {
    if (sampleBuffer.image.isNull())
        return {};
    // Our cameras deliver live frames upright (a phone sensor's landscape pixels would need a
    // quarter turn clockwise here).
    return sampleBuffer.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
