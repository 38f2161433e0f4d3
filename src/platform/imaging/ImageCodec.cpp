/*
 * Picks the codec for a picture file and puts shared checks around it. Decoding probes the header
 * first, refuses pictures with too many pixels, hands the bytes to the format's decoder, and
 * finally either applies the orientation or reports it. A DNG takes a detour: its embedded preview
 * is decoded, if need be by calling decode again, and shown with the DNG's orientation. Each
 * encoder first validates the picture and fields; JPEG and HEIF then get a ready EXIF block, while
 * TIFF is encoded first and has its remaining fields written in afterwards.
 */
#include "platform/imaging/ImageCodec.h"

#include "platform/imaging/EmbeddedPreviews.h"
#include "platform/imaging/HeifCodec.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/ImagingError.h"
#include "platform/imaging/JpegCodec.h"
#include "platform/imaging/TiffCodec.h"

#include <cmath>
#include <cstring>

namespace {

// Clamps before scaling and rounds to nearest: 0.9 gives 90, 0.856 gives 86, and 1.7 gives 100.
int percent(double quality) {
    return int(std::lround(qBound(0.0, quality, 1.0) * 100.0));
}

// Shared entry check of the encoders; nullopt means the picture may be saved. A missing
// orientation passes, but a present one has to be valid, so later code can use it without checking
// again.
std::optional<Error> checkImage(const QImage& image, const ExifFields& exif) {
    if (image.isNull())
        return ImagingError::invalidArgument(QStringLiteral("There is no picture to save."));
    if (!ImageOps::sizeAllowed(image.size()))
        return ImagingError::tooLarge(image.width(), image.height());
    if (exif.orientation && !ExifOrientation::isValid(*exif.orientation))
        return ImagingError::invalidArgument(
            QStringLiteral("The orientation %1 is not one of the EXIF orientations 1 to 8.")
                .arg(*exif.orientation));
    return std::nullopt;
}

// The chunks must follow each other up to IEND inside the file; Qt's reader would accept a
// file cut short after the last pixel row.
bool pngComplete(const QByteArray& bytes) {
    // Read as unsigned, since a plain char of 0x80 or more could turn negative and spoil the
    // length.
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 n = bytes.size();
    // Starts after the 8-byte PNG signature. Each chunk costs 12 bytes besides its data: length,
    // type and checksum. An IHDR with 13 data bytes at 8 therefore puts the next chunk at 33.
    qint64 pos = 8;
    while (pos + 12 <= n) {
        const qint64 length =
            qint64(d[pos]) << 24 | qint64(d[pos + 1]) << 16 | qint64(d[pos + 2]) << 8 | d[pos + 3];
        // The loop condition keeps the right side from going negative, and comparing against the
        // bytes left avoids adding a length from the file to pos before it is known to fit.
        if (length > n - pos - 12)
            return false;
        if (memcmp(d + pos + 4, "IEND", 4) == 0)
            return true;
        pos += 12 + length;
    }
    // Reached when fewer than 12 bytes remain and no IEND was seen, which includes empty input.
    return false;
}

// The EXIF block a new file carries: empty when there are no fields to write.
Result<QByteArray> exifBlockFor(const QImage& image, const ExifFields& exif) {
    // An empty block is a success, not an error; the encoders take it to mean that no EXIF is
    // attached.
    if (exif.isEmpty())
        return QByteArray();
    return ImageMetadata::exifBlock(exif, image.size());
}

// Takes no pixel limit of its own: decode() has already compared the header's size with maxPixels
// before calling it.
Result<QImage> decodePng(const QByteArray& bytes) {
    if (!pngComplete(bytes))
        return ImagingError::damaged(QStringLiteral("png: chunks end early"));
    QImage image = QImage::fromData(bytes, "PNG");
    if (image.isNull())
        return ImagingError::damaged(QStringLiteral("png: cannot decode"));
    return ImageOps::to32Bit(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                                     : image.convertToFormat(QImage::Format_RGB32));
}

} // namespace

Result<YCbCrPlanes> ImageCodec::decodeJpegPlanes(const QByteArray& bytes, QSize minSize,
                                                 const std::function<YCbCrPlanes(QSize)>& allocate,
                                                 qint64 maxPixels, const PlaneStrips& strips) {
    Result<ImageInfo> probe = ImageProbe::info(bytes);
    if (!probe)
        return probe.error();
    if (probe->format != ImageFormat::JPEG)
        return ImagingError::unsupported(QStringLiteral("planes of a file other than JPEG"));
    if (probe->pixelCount() > maxPixels)
        return ImagingError::tooLarge(probe->size.width(), probe->size.height());
    // minSize is passed on as it is, in stored orientation, whereas decode() transposes it for
    // turned files.
    return jpegcodec::decodePlanes(bytes, minSize, maxPixels, allocate, strips);
}

Result<DecodedImage> ImageCodec::decode(const QByteArray& bytes, const DecodeOptions& options) {
    Result<ImageInfo> probe = ImageProbe::info(bytes);
    if (!probe)
        return probe.error();
    ImageInfo info = *probe;
    // Refused on the header's word, before any decoder allocates.
    if (info.pixelCount() > options.maxPixels)
        return ImagingError::tooLarge(info.size.width(), info.size.height());

    // Starts out as an error, so a format that assigns nothing, as Unknown does, falls through to
    // the error return after the switch.
    Result<QImage> pixels = ImagingError::unknownFormat();
    switch (info.format) {
    case ImageFormat::JPEG: {
        // minSize describes the upright picture, but the JPEG decoder works on stored pixels. For
        // orientation 6, a quarter turn, a request for 300x400 becomes 400x300; without the swap
        // the scale would be chosen against the wrong sides.
        const QSize storedMin = ExifOrientation::swapsDimensions(info.orientation)
                                    ? options.minSize.transposed()
                                    : options.minSize;
        pixels = jpegcodec::decode(bytes, storedMin, options.maxPixels, options.reuse, options.allocate);
        break;
    }
    case ImageFormat::HEIF:
        pixels = heifcodec::decode(bytes, options.maxPixels);
        break;
    case ImageFormat::TIFF:
        pixels = tiffcodec::decode(bytes, options.maxPixels);
        break;
    case ImageFormat::PNG:
        pixels = decodePng(bytes);
        break;
    case ImageFormat::DNG: {
        // The raw data is not demosaiced here: the picture of a DNG is its embedded preview,
        // shown with the DNG's own orientation.
        Result<embeddedpreviews::Largest> preview = embeddedpreviews::find(bytes);
        if (!preview)
            return preview.error();
        // With no separate stream, the preview is a directory of the DNG itself, so the TIFF
        // decoder reads it from the same bytes.
        if (!preview->stream) {
            pixels = tiffcodec::decode(bytes, options.maxPixels, preview->directory);
            if (pixels)
                info.size = pixels->size();
            break;
        }
        const EmbeddedPreview& stream = *preview->stream;
        if (stream.format != ImageFormat::JPEG && stream.format != ImageFormat::TIFF)
            return ImagingError::unsupported(
                QStringLiteral("The raw file's preview is in a format FrameDesk cannot show."));
        DecodeOptions inner = options;
        // The DNG's orientation is applied once, at the end of the outer call. Turning the preview
        // here by its own tag would add a second turn.
        inner.applyOrientation = false;
        inner.minSize = ExifOrientation::swapsDimensions(info.orientation) ? options.minSize.transposed()
                                                                           : options.minSize;
        Result<DecodedImage> decoded = decode(stream.data, inner);
        if (!decoded)
            return decoded.error();
        // The reported size becomes the preview's, to match the picture returned, while format and
        // orientation remain the DNG's.
        info.size = decoded->info.size;
        pixels = std::move(decoded->image);
        break;
    }
    case ImageFormat::Unknown:
        break;
    }
    if (!pixels)
        return pixels.error();

    DecodedImage out;
    out.info = info;
    out.orientation = info.orientation;
    out.image = std::move(*pixels);
    // Resetting the reported orientation goes together with turning the pixels; otherwise a caller
    // would turn the picture again.
    if (options.applyOrientation) {
        out.image = ImageOps::applyExifOrientation(out.image, info.orientation);
        out.orientation = ExifOrientation::Normal;
    }
    return out;
}

Result<QByteArray> ImageCodec::encodeJPEG(const QImage& image, double quality, const ExifFields& exif) {
    if (std::optional<Error> bad = checkImage(image, exif))
        return *bad;
    Result<QByteArray> block = exifBlockFor(image, exif);
    if (!block)
        return block.error();
    // In a JPEG the block sits in an APP1 segment after the "Exif" identifier.
    const QByteArray payload = block->isEmpty() ? QByteArray() : QByteArray("Exif\0\0", 6) + *block;
    // JPEG quality starts at 1 here, so a request of 0.0 is encoded at 1, not 0; encodeHEIF passes
    // 0 through.
    return jpegcodec::encode(image, qMax(1, percent(quality)), payload);
}

bool ImageCodec::canEncodeHEIF() {
    return heifcodec::canEncode();
}

Result<QByteArray> ImageCodec::encodeHEIF(const QImage& image, double quality, const ExifFields& exif) {
    if (std::optional<Error> bad = checkImage(image, exif))
        return *bad;
    Result<QByteArray> block = exifBlockFor(image, exif);
    if (!block)
        return block.error();
    // An absent orientation becomes 0, which heifcodec::encode ignores because it lies outside 1
    // to 8.
    return heifcodec::encode(image, percent(quality), exif.orientation.value_or(0), *block);
}

Result<QByteArray> ImageCodec::encodeTIFF(const QImage& image, const ExifFields& exif) {
    if (std::optional<Error> bad = checkImage(image, exif))
        return *bad;
    Result<QByteArray> bytes = tiffcodec::encode(image, exif.orientation.value_or(0));
    if (!bytes)
        return bytes;
    // Works on a copy without the orientation. If that was the only field, the encoded file is
    // already complete and the metadata rewrite is skipped.
    ExifFields rest = exif;
    rest.orientation.reset(); // already the TIFF orientation tag
    if (rest.isEmpty())
        return bytes;
    MetadataWriteResult written = ImageMetadata::writeExif(*bytes, rest);
    // If the fields could not be written, the whole save fails instead of returning a file without
    // them; the general TIFF error stands in when no specific one was given.
    if (!written.rewritten)
        return written.error.value_or(ImagingError::encodeFailed(QStringLiteral("TIFF")));
    return written.data;
}

Result<QByteArray> ImageCodec::encode(const QImage& image, ImageFormat format, double quality,
                                      const ExifFields& exif) {
    switch (format) {
    case ImageFormat::JPEG:
        return encodeJPEG(image, quality, exif);
    case ImageFormat::HEIF:
        return encodeHEIF(image, quality, exif);
    case ImageFormat::TIFF:
        return encodeTIFF(image, exif);
    // Formats that decode() reads but this function does not write, such as PNG and DNG, end here.
    default:
        return ImagingError::unsupported(
            QStringLiteral("FrameDesk cannot save pictures as %1.").arg(imageFormatName(format).toUpper()));
    }
}
