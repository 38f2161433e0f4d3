#include "projects/import/PhotoImportPixelHelper.h"

#include "core/data/CaptureFormat.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/JpegData.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/global/DeviceProfile.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageMetadata.h"
#include "platform/imaging/ImageOrientation.h"
#include "platform/imaging/ImagingError.h"
#include "platform/imaging/OtherImageDecoders.h"

#include <cmath>

namespace {

constexpr double PreviewQuality = 0.9;
constexpr double ThumbnailPoints = 110.0;
constexpr double UnknownFormatQuality = 0.95;
// The orientation written into the data of a photo of unknown type (its pixels are upright and
// its frame says so; the tag is what the data of such frames has always carried).
constexpr int UnknownFormatStoredOrientation = 6;
constexpr int UprightFrameOrientation = 2;

// The capture format of contents we keep as they are; none for the rest (PNG, unknown).
std::optional<int> storedFormatOfContents(ImageFormat format) {
    switch (format) {
    case ImageFormat::JPEG:
        return CaptureFormatJPG;
    case ImageFormat::HEIF:
        return CaptureFormatHEIF;
    case ImageFormat::TIFF:
        return CaptureFormatTIFF;
    case ImageFormat::DNG:
        return CaptureFormatRAW;
    default:
        return std::nullopt;
    }
}

// Retina preview and thumbnail of a decoded picture, as the frame's files.
std::optional<QList<QPair<QString, QByteArray>>> previewFiles(const QImage& image) {
    const QSize previewSize =
        Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(image.size());
    const int thumbSide = int(std::lround(ThumbnailPoints * DeviceProfile::current().scale));
    QByteArray preview = Project::generatePreviewImageDataWithImage(image, previewSize, PreviewQuality);
    QByteArray thumb = Project::generateThumbImageDataWithImage(image, thumbSide);
    if (preview.isEmpty() || thumb.isEmpty())
        return std::nullopt;
    return QList<QPair<QString, QByteArray>>{
        {Snapshot::fileNameForImageKind(SnapshotImageKindRetinaPreview, CaptureFormatJPG),
         std::move(preview)},
        {Snapshot::fileNameForImageKind(SnapshotImageKindRetinaThumbnail, CaptureFormatJPG),
         std::move(thumb)}};
}

} // namespace

int PhotoImportPixelHelper::getSnapshotOrientationNumberBasedOnIncomingOrientation(unsigned orientation) {
    static constexpr int table[] = {2, 6, 3, 7, 5, 0, 4, 1};
    if (orientation < 1 || orientation > 8)
        return 0;
    return table[orientation - 1];
}

QDateTime PhotoImportPixelHelper::exifDateOf(const QString& dateTimeOriginal,
                                             const QString& dateTimeDigitized) {
    const QString first = !dateTimeOriginal.trimmed().isEmpty() ? dateTimeOriginal : dateTimeDigitized;
    if (first.trimmed().isEmpty())
        return {};
    // The pattern is read with the Gregorian calendar and plain digits whatever the locale.
    return ImageMetadata::parseExifDate(first);
}

Result<ImportedPhoto> PhotoImportPixelHelper::prepareImportedPhoto(const QByteArray& bytes,
                                                                   std::optional<int> captureFormat) {
    if (bytes.isEmpty())
        return ImagingError::empty();
    Result<ImageMetadataInfo> metadata = ImageMetadata::read(bytes);
    if (!metadata) {
        // Types we only re-encode (GIF, JPEG 2000, camera raw files) have decoders of their own.
        if (captureFormat)
            return metadata.error();
        Result<OtherDecodedImage> other = OtherImageDecoders::decode(bytes);
        if (!other)
            return other.error();
        return uprightAsJpeg(other->image, other->taken);
    }

    ImportedPhoto photo;
    photo.exifDate = exifDateOf(metadata->dateTimeOriginal, metadata->dateTimeDigitized);

    // A known type whose contents are another type we store is kept as what it is; contents we
    // do not store take the route of unknown types.
    std::optional<int> format = captureFormat;
    const std::optional<int> contents = storedFormatOfContents(metadata->image.format);
    if (format && contents != format)
        format = contents;

    if (format) {
        // Only the detail the previews need is decoded; every byte of the file is still read.
        const QSize previewSize =
            Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(metadata->image.size);
        const int thumbSide = int(std::lround(ThumbnailPoints * DeviceProfile::current().scale));
        DecodeOptions options;
        const QSize needed =
            previewSize.expandedTo(QSize(thumbSide, thumbSide)).boundedTo(metadata->image.size);
        // The decoder measures the size as the file shows it.
        options.minSize =
            ExifOrientation::swapsDimensions(metadata->image.orientation) ? needed.transposed() : needed;
        Result<DecodedImage> decoded = ImageCodec::decode(bytes, options);
        if (!decoded)
            return decoded.error();
        std::optional<QList<QPair<QString, QByteArray>>> previews = previewFiles(decoded->image);
        if (!previews)
            return ImagingError::encodeFailed(QStringLiteral("JPEG"),
                                              QStringLiteral("The preview could not be made."));
        const int stored = metadata->image.orientation;
        photo.info = {{PhotoInfoDictionary::UIImageOrientation,
                       getSnapshotOrientationNumberBasedOnIncomingOrientation(unsigned(stored))},
                      {PhotoInfoDictionary::captureFormat, *format}};
        photo.files.append({Snapshot::fileNameForImageKind(SnapshotImageKindOriginal, *format), bytes});
        photo.files.append(*previews);
        return photo;
    }

    // Camera raw files other than DNG are developed, not read for the small picture in front.
    if (!contents || metadata->image.format == ImageFormat::TIFF) {
        if (OtherImageDecoders::kindOf(bytes) == OtherImageDecoders::Kind::CameraRaw) {
            Result<OtherDecodedImage> raw = OtherImageDecoders::decodeCameraRaw(bytes);
            if (!raw)
                return raw.error();
            return uprightAsJpeg(raw->image, photo.exifDate.isValid() ? photo.exifDate : raw->taken);
        }
    }
    DecodeOptions upright;
    upright.applyOrientation = true;
    Result<DecodedImage> decoded = ImageCodec::decode(bytes, upright);
    if (!decoded)
        return decoded.error();
    return uprightAsJpeg(decoded->image, photo.exifDate);
}

Result<ImportedPhoto> PhotoImportPixelHelper::uprightAsJpeg(const QImage& picture, const QDateTime& taken) {
    ImportedPhoto photo;
    photo.exifDate = taken;
    ExifFields exif;
    exif.orientation = UnknownFormatStoredOrientation;
    const QImage opaque = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGB32) : picture;
    Result<QByteArray> jpeg = ImageCodec::encodeJPEG(opaque, UnknownFormatQuality, exif);
    if (!jpeg)
        return jpeg.error();
    std::optional<QList<QPair<QString, QByteArray>>> previews = previewFiles(opaque);
    if (!previews)
        return ImagingError::encodeFailed(QStringLiteral("JPEG"),
                                          QStringLiteral("The preview could not be made."));
    photo.info = {{PhotoInfoDictionary::UIImageOrientation, UprightFrameOrientation},
                  {PhotoInfoDictionary::captureFormat, int(CaptureFormatJPG)}};
    photo.files.append(
        {Snapshot::fileNameForImageKind(SnapshotImageKindOriginal, CaptureFormatJPG), std::move(*jpeg)});
    photo.files.append(*previews);
    return photo;
}
