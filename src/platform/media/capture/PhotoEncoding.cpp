/*
 * Turns a picture and its metadata map into JPEG, HEIF or DNG file data. Both encoding paths first
 * convert the map with exifFields, then hand pixels and fields to ImageCodec. A failure comes back
 * as an empty QByteArray, with the reason copied to the caller's Error. No state is kept between
 * calls.
 */
#include "platform/media/capture/PhotoEncoding.h"

#include "platform/imaging/ImageCodec.h"

#include <cmath>

namespace PhotoEncoding {

namespace {

// An EXIF rational as exiv2 reads it from text.
QString rational(double value, int denominator) {
    // The fraction is rounded to the nearest step and not reduced: 1/60 s over 1000000 gives
    // "16667/1000000", and a bias of -0.33 over 100 gives "-33/100".
    return QStringLiteral("%1/%2").arg(std::llround(value * denominator)).arg(denominator);
}

void setError(Error* error, const Error& why) {
    // Callers may pass null when they don't need the reason. On success nothing is written, so the
    // empty result is what signals failure.
    if (error)
        *error = why;
}

} // namespace

double qualityFor(PhotoQualityPrioritization quality) {
    switch (quality) {
    case PhotoQualityPrioritization::Speed:
        return 0.8;
    case PhotoQualityPrioritization::Balanced:
        return 0.9;
    case PhotoQualityPrioritization::Quality:
        return 0.95;
    }
    // Reached only by a value outside the enumerators; it gets the Balanced figure.
    return 0.9;
}

bool canEncode(CapturePhotoFormat format) {
    switch (format) {
    case CapturePhotoFormat::HEIF:
        return ImageCodec::canEncodeHEIF();
    // True here doesn't mean encode() accepts the format: it refuses Uncompressed and RAW, and raw
    // mosaics go through encodeRaw().
    case CapturePhotoFormat::JPEG:
    case CapturePhotoFormat::Uncompressed:
    case CapturePhotoFormat::RAW:
        return true;
    }
    return false;
}

ExifFields exifFields(const QVariantMap& m) {
    ExifFields exif;
    // A key missing from the map leaves the field as ExifFields initialises it, instead of
    // overwriting it with a converted null.
    if (m.contains(QStringLiteral("Orientation")))
        exif.orientation = m.value(QStringLiteral("Orientation")).toInt();
    if (m.contains(QStringLiteral("DateTimeOriginal"))) {
        exif.dateTimeOriginal = m.value(QStringLiteral("DateTimeOriginal")).toDateTime();
        exif.dateTimeDigitized = exif.dateTimeOriginal;
    }
    if (m.contains(QStringLiteral("Make")))
        exif.make = m.value(QStringLiteral("Make")).toString();
    if (m.contains(QStringLiteral("Model")))
        exif.model = m.value(QStringLiteral("Model")).toString();
    exif.software = QStringLiteral("FrameDesk");
    auto tag = [&](const char* key, const QString& exifKey,
                   const std::function<QString(const QVariant&)>& text) {
        // value() yields an invalid QVariant for a missing key, so the tag is left out rather than
        // written as 0 or empty text.
        const QVariant v = m.value(QString::fromLatin1(key));
        if (v.isValid())
            exif.tags.insert(exifKey, text(v));
    };
    tag("LensModel", QStringLiteral("Exif.Photo.LensModel"), [](const QVariant& v) { return v.toString(); });
    tag("ISOSpeedRatings", QStringLiteral("Exif.Photo.ISOSpeedRatings"),
        [](const QVariant& v) { return QString::number(std::lround(v.toDouble())); });
    // Microsecond steps keep short exposures distinct; over 100, 1/250 s would round to 0.
    tag("ExposureTime", QStringLiteral("Exif.Photo.ExposureTime"),
        [](const QVariant& v) { return rational(v.toDouble(), 1000000); });
    tag("ExposureBiasValue", QStringLiteral("Exif.Photo.ExposureBiasValue"),
        [](const QVariant& v) { return rational(v.toDouble(), 100); });
    tag("FocalLength", QStringLiteral("Exif.Photo.FocalLength"),
        [](const QVariant& v) { return rational(v.toDouble(), 10); });
    tag("DigitalZoomRatio", QStringLiteral("Exif.Photo.DigitalZoomRatio"),
        [](const QVariant& v) { return rational(v.toDouble(), 100); });
    tag("Flash", QStringLiteral("Exif.Photo.Flash"),
        [](const QVariant& v) { return QString::number(v.toInt()); });
    tag("WhiteBalance", QStringLiteral("Exif.Photo.WhiteBalance"),
        [](const QVariant& v) { return QString::number(v.toInt()); });
    return exif;
}

QByteArray encode(const QImage& image, CapturePhotoFormat format, PhotoQualityPrioritization quality,
                  const QVariantMap& metadata, Error* error) {
    // Past this check the format is JPEG or HEIF, which lets the choice below treat anything but
    // JPEG as HEIF.
    if ((format != CapturePhotoFormat::JPEG && format != CapturePhotoFormat::HEIF) || !canEncode(format)) {
        setError(
            error,
            CaptureDeviceError::make(
                CaptureDeviceError::UnsupportedPhotoFormat,
                QStringLiteral("%1 photos cannot be encoded here.").arg(capturePhotoFormatName(format))));
        return {};
    }
    const ExifFields exif = exifFields(metadata);
    Result<QByteArray> data = format == CapturePhotoFormat::JPEG
                                  ? ImageCodec::encodeJPEG(image, qualityFor(quality), exif)
                                  : ImageCodec::encodeHEIF(image, qualityFor(quality), exif);
    if (!data) {
        setError(error, data.error());
        return {};
    }
    return *data;
}

QByteArray encodeRaw(const RawImage& raw, const QImage& preview, const QVariantMap& metadata, Error* error) {
    Result<QByteArray> data = ImageCodec::writeDNG(raw, preview, exifFields(metadata));
    if (!data) {
        setError(error, data.error());
        return {};
    }
    return *data;
}

} // namespace PhotoEncoding
