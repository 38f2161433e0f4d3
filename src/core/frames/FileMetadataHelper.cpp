/*
 * Prepares a frame's original for use outside its folder, either by rewriting its EXIF fields or
 * by drawing its pixels upright. An export runs from readOriginal through an optional decode check
 * to composeExportMetadata and rewriteMetadata; raw files leave before the last two. The picture
 * methods go through uprightPicture instead and turn the pixels, not the tag. Reading and decoding
 * errors of an original are narrowed to a few codes in one error domain, which unreadableReason
 * puts into words. Formats are judged from the bytes, not from file names.
 */
#include "core/frames/FileMetadataHelper.h"

#include "core/data/CaptureFormat.h"
#include "core/data/Snapshot.h"
#include "core/frames/JpegData.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImageProbe.h"
#include "platform/imaging/ImagingError.h"

#include <QFileInfo>

namespace {

constexpr double UprightJPEGQuality = 0.95;

void logNotRewritten(const MetadataWriteResult& result) {
    fdWarn("frames", QStringLiteral("***Could not create data from image destination ***"));
    if (result.error)
        fdWarn("frames", result.error->description);
}

// Rewrites EXIF fields of image data in its own format: JPEG and TIFF in place; HEIF by encoding
// its pixels again with every readable tag carried over; raw files never.
MetadataWriteResult rewriteMetadata(const QByteArray& data, const ExifFields& fields) {
    const ImageFormat format = ImageProbe::sniff(data);
    if (format != ImageFormat::HEIF)
        return ImageMetadata::writeExif(data, fields);

    MetadataWriteResult result;
    // The input is the result until the encoding has worked, so a failure below still hands back
    // the unchanged bytes, together with the error.
    result.data = data;
    Result<ImageMetadataInfo> info = ImageMetadata::read(data);
    Result<DecodedImage> decoded = ImageCodec::decode(data);
    // Both the tags and the pixels are needed to build the new file; when both fail, the error
    // from reading the tags is the one reported.
    if (!info || !decoded) {
        result.error = !info ? info.error() : decoded.error();
        return result;
    }
    // Every tag the file has comes along, except those the new fields set.
    QStringList replaced{QStringLiteral("Exif.Image.Orientation")};
    // A field that is set replaces the file's own tag. With only dateTimeOriginal given, the old
    // Exif.Photo.DateTimeOriginal is dropped while Exif.Image.Make is still carried over.
    // Orientation is in the list from the start because it travels in its own field, filled in
    // below.
    if (fields.dateTimeOriginal)
        replaced << QStringLiteral("Exif.Photo.DateTimeOriginal");
    if (fields.dateTimeDigitized)
        replaced << QStringLiteral("Exif.Photo.DateTimeDigitized");
    if (fields.dateTime)
        replaced << QStringLiteral("Exif.Image.DateTime");
    if (fields.make)
        replaced << QStringLiteral("Exif.Image.Make");
    if (fields.model)
        replaced << QStringLiteral("Exif.Image.Model");
    if (fields.software)
        replaced << QStringLiteral("Exif.Image.Software");
    ExifFields all = fields;
    // A tag the caller put into the fields wins over the one in the file.
    for (auto it = info->tags.cbegin(); it != info->tags.cend(); ++it)
        if (!all.tags.contains(it.key()) && !replaced.contains(it.key()))
            all.tags.insert(it.key(), it.value());
    // The stored pixels keep their orientation unless a new one is given.
    if (!all.orientation)
        all.orientation = decoded->orientation;
    Result<QByteArray> encoded = ImageCodec::encodeHEIF(decoded->image, ImageCodec::DefaultQuality, all);
    if (!encoded) {
        result.error = encoded.error();
        return result;
    }
    result.data = std::move(*encoded);
    result.rewritten = true;
    return result;
}

// The stored pixels drawn upright for a stored orientation, as every reader of a frame shows them.
QImage uprightPicture(const QByteArray& data, int orientation) {
    // The orientation found in the file is ignored; only the frame's number counts. 0 becomes tag
    // 6 and turns the picture, 2 becomes tag 1 and leaves it as stored. Data that does not decode
    // gives a null image.
    Result<DecodedImage> decoded = ImageCodec::decode(data);
    if (!decoded) {
        fdWarn("frames", decoded.error().description);
        return {};
    }
    const int tag = Snapshot::exifOrientationForImageOrientation(orientation);
    return ImageOps::applyExifOrientation(decoded->image, tag);
}

} // namespace

std::optional<int>
FileMetadataHelper::getCGImagePropertyOrientationNumberForImageToExportForUIImageOrientation(
    int orientation) {
    // The export leaves the file's own tag for a number that names no orientation.
    if (orientation < 0 || orientation > 7)
        return std::nullopt;
    // Without the check above, this lookup would read 8 or -1 as 0 and answer 6.
    return Snapshot::exifOrientationForImageOrientation(orientation);
}

ExifFields FileMetadataHelper::composeMetadataForExportedImageWithSnapShot(Snapshot* snapshot) {
    if (snapshot == nullptr)
        return {};
    return composeExportMetadata(snapshot, Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, snapshot));
}

// The snapshot must not be null here; the public variant above checks that first. The caller
// passes the bytes so that the file need not be read again.
ExifFields FileMetadataHelper::composeExportMetadata(Snapshot* snapshot, const QByteArray& original) {
    ExifFields fields;
    fields.orientation = getCGImagePropertyOrientationNumberForImageToExportForUIImageOrientation(
        snapshot->imageOrientation());
    Result<ImageMetadataInfo> info = ImageMetadata::read(original);
    bool hasExif = false;
    if (info)
        for (auto it = info->tags.cbegin(); it != info->tags.cend() && !hasExif; ++it)
            hasExif = it.key().startsWith(QLatin1String("Exif.Photo."));
    // The frame's creation date is written only into files that already carry at least one
    // Exif.Photo tag. Metadata that cannot be read counts as having none, and then only the
    // orientation is set.
    if (hasExif) {
        fields.dateTimeOriginal = snapshot->dateCreated();
        fields.dateTimeDigitized = snapshot->dateCreated();
    }
    return fields;
}

namespace {

Error originalError(FileMetadataHelper::UnreadableOriginal code) {
    Error error(FileMetadataHelper::ORIGINAL_ERROR_DOMAIN, code, {});
    // unreadableReason looks at the domain and code alone, so it can be asked before the error has
    // its description.
    error.description = QStringLiteral("The picture of this frame could not be read: %1.")
                            .arg(FileMetadataHelper::unreadableReason(error));
    return error;
}

// The reading or decoding error of an original as the reason it cannot be handed on.
Error originalError(const Error& imaging) {
    using F = FileMetadataHelper;
    // Codes are numbered per domain, so an error from another domain must not be compared with the
    // imaging codes.
    if (imaging.domain != ImagingError::Domain)
        return originalError(F::OriginalUnreadable);
    switch (imaging.code) {
    case ImagingError::Empty:
        return originalError(F::OriginalEmpty);
    case ImagingError::Damaged:
    case ImagingError::UnknownFormat:
    case ImagingError::Unsupported:
        return originalError(F::OriginalDamaged);
    case ImagingError::TooLarge:
        return originalError(F::OriginalTooLarge);
    default:
        return originalError(F::OriginalUnreadable);
    }
}

} // namespace

QString FileMetadataHelper::unreadableReason(const Error& error) {
    // An empty text tells the caller that the error is not about an original.
    if (error.domain != ORIGINAL_ERROR_DOMAIN)
        return {};
    switch (error.code) {
    case OriginalMissing:
        return QStringLiteral("its original file is missing");
    case OriginalEmpty:
        return QStringLiteral("its original file is empty");
    case OriginalDamaged:
        return QStringLiteral("its original file is damaged");
    case OriginalTooLarge:
        return QStringLiteral("its original picture is too large to open");
    default:
        return QStringLiteral("its original file cannot be read");
    }
}

std::optional<Error> FileMetadataHelper::checkPictureDecodes(const QByteArray& data) {
    DecodeOptions options;
    // Only success or failure counts and the picture is thrown away, so the smallest size will do.
    options.minSize = QSize(1, 1);
    Result<DecodedImage> decoded = ImageCodec::decode(data, options);
    if (decoded)
        return std::nullopt;
    fdWarn("frames", QStringLiteral("An original does not decode: %1").arg(decoded.error().description));
    return originalError(decoded.error());
}

Result<QByteArray> FileMetadataHelper::readOriginal(Snapshot* snapshot) {
    const QString path = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot);
    // Tested before reading so that a missing file gets its own reason. A file that disappears
    // after this test fails in the read and is reported through the imaging error instead.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return originalError(OriginalMissing);
    Result<QByteArray> bytes = ImageFile::read(path);
    if (!bytes) {
        fdWarn("frames", bytes.error().description);
        return originalError(bytes.error());
    }
    return bytes;
}

Result<QByteArray> FileMetadataHelper::readableOriginal(Snapshot* snapshot) {
    Result<QByteArray> bytes = readOriginal(snapshot);
    if (!bytes)
        return bytes;
    // The decoded picture is used only as a test; the caller gets the file's bytes as they were
    // read.
    if (std::optional<Error> damaged = checkPictureDecodes(*bytes))
        return *damaged;
    return bytes;
}

MetadataWriteResult FileMetadataHelper::retrieveImageDataForExportWithSnapshot(Snapshot* snapshot,
                                                                               DecodeCheck check) {
    MetadataWriteResult result;
    Result<QByteArray> original = readOriginal(snapshot);
    if (!original) {
        result.error = original.error();
        return result;
    }
    // A HEIF original is decoded by its rewriting anyway: checked below only when that failed.
    const bool rewritingDecodes = ImageProbe::sniff(*original) == ImageFormat::HEIF;
    // Done before the rewriting, so a damaged original yields an error and no data. For any other
    // value of check the picture is not tested here and damage can go unnoticed.
    if (check == DecodeCheck::Now && !rewritingDecodes) {
        if (std::optional<Error> damaged = checkPictureDecodes(*original)) {
            result.error = damaged;
            return result;
        }
    }
    result.data = std::move(*original);
    // Raw files are exported as taken.
    if (imageUTIForData(result.data).contains(QLatin1String("raw"), Qt::CaseInsensitive))
        return result;
    // The original is read once: the fields come from the same bytes that are rewritten.
    const QByteArray read = result.data;
    // The result is replaced here, so read keeps the original bytes within reach for the check
    // below. QByteArray shares its buffer, so that copy is cheap.
    result = rewriteMetadata(read, composeExportMetadata(snapshot, read));
    if (!result.rewritten) {
        // A HEIF rewrite can also fail on the tags or the encoding while the picture itself is
        // fine. Decoding again tells these apart: a damaged picture returns an error without data,
        // otherwise the original bytes go out unchanged along with the rewriting error. A caller
        // therefore has to look at the data as well as the error.
        if (check == DecodeCheck::Now && rewritingDecodes) {
            if (std::optional<Error> damaged = checkPictureDecodes(read))
                return {{}, false, damaged};
        }
        logNotRewritten(result);
    }
    return result;
}

QByteArray FileMetadataHelper::retrieveRotatedImageDataForVideoComposeAndSharing(const QByteArray& data,
                                                                                 int andOrientation) {
    // The turn is drawn into the pixels, so a reader that ignores orientation tags still shows the
    // picture upright.
    return jpegData(uprightPicture(data, andOrientation), UprightJPEGQuality);
}

QImage FileMetadataHelper::retrieveProperlyRotatedUIImageWithOriginalDataForSnapshot(Snapshot* snapshot) {
    if (snapshot == nullptr)
        return {};
    return uprightPicture(Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, snapshot),
                          snapshot->imageOrientation());
}

QByteArray FileMetadataHelper::addImageOrientationMetaDataToNSData(const QByteArray& data,
                                                                   int withOrientation) {
    ExifFields fields;
    // Takes an EXIF tag, not a frame's stored orientation: the number is used without mapping, so
    // a frame stored as 0 needs 6 here.
    fields.orientation = withOrientation;
    MetadataWriteResult result = rewriteMetadata(data, fields);
    if (!result.rewritten) {
        logNotRewritten(result);
        // The caller gets its input back and can learn of the failure only from the log.
        return data;
    }
    return result.data;
}

std::optional<int> FileMetadataHelper::getPhotoCaptureFormatForImageUTI(const QString& uti) {
    // Matches parts of the lower-cased name, so "public.jpeg" gives JPG and "com.adobe.raw-image"
    // gives RAW. "public.png" and an empty name match nothing.
    const QString t = uti.toLower();
    if (t.contains(QLatin1String("jpg")) || t.contains(QLatin1String("jpeg")))
        return CaptureFormatJPG;
    if (t.contains(QLatin1String("tif")) || t.contains(QLatin1String("tiff")))
        return CaptureFormatTIFF;
    if (t.contains(QLatin1String("heif")) || t.contains(QLatin1String("heic")))
        return CaptureFormatHEIF;
    if (t.contains(QLatin1String("raw")))
        return CaptureFormatRAW;
    return std::nullopt;
}

QString FileMetadataHelper::imageUTIForData(const QByteArray& data) {
    switch (ImageProbe::sniff(data)) {
    case ImageFormat::JPEG:
        return QStringLiteral("public.jpeg");
    case ImageFormat::HEIF:
        return QStringLiteral("public.heic");
    case ImageFormat::TIFF:
        return QStringLiteral("public.tiff");
    case ImageFormat::DNG:
        // The "raw" in this name is what the export looks for to leave DNG files untouched, and
        // what getPhotoCaptureFormatForImageUTI matches.
        return QStringLiteral("com.adobe.raw-image");
    case ImageFormat::PNG:
        return QStringLiteral("public.png");
    case ImageFormat::Unknown:
        break;
    }
    return {};
}
