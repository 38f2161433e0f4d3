#pragma once

#include "platform/imaging/ExifFields.h"
#include "platform/imaging/ImageFormat.h"
#include "platform/imaging/ImageProbe.h"
#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QSize>
#include <QString>

#include <optional>

// The metadata of an image file as read by exiv2.
struct ImageMetadataInfo {
    ImageInfo image;                    // format, stored size, orientation to show it upright
    std::optional<int> exifOrientation; // the EXIF/TIFF orientation tag as written, if any
    QString dateTimeOriginal;           // "yyyy:MM:dd HH:mm:ss" as written; empty when none
    QString dateTimeDigitized;
    QString dateTime;
    QString make;
    QString model;
    QString software;
    // Every readable tag of the main image, the EXIF and the GPS directories, by exiv2 key
    // ("Exif.Photo.ExposureTime" -> "1/60"); long binary values are left out.
    QMap<QString, QString> tags;

    // DateTimeOriginal read in the local time zone; invalid when missing or malformed.
    QDateTime dateTimeOriginalLocal() const;
};

// The result of rewriting metadata: `data` is always usable. When rewritten is false, `data` is
// the original bytes, untouched, and `error` says why nothing was rewritten.
struct MetadataWriteResult {
    QByteArray data;
    bool rewritten = false;
    std::optional<Error> error;
};

// A preview image embedded in a file (raw/DNG previews, TIFF thumbnails).
struct EmbeddedPreview {
    QByteArray data;
    ImageFormat format = ImageFormat::Unknown;
    QSize size;
};

class ImageMetadata {
  public:
    static Result<ImageMetadataInfo> read(const QByteArray& bytes);

    // Replaces the given EXIF fields in a JPEG or TIFF file without re-encoding its pixels; every
    // other tag and byte of image data is kept. HEIF, DNG and PNG files are not rewritten.
    static MetadataWriteResult writeExif(const QByteArray& bytes, const ExifFields& fields);

    // A TIFF-structured EXIF block holding `fields` for a new file of `pixelSize` (for encoders).
    static Result<QByteArray> exifBlock(const ExifFields& fields, QSize pixelSize);

    // The largest embedded preview (by pixel count), or an Error when the file has none.
    static Result<EmbeddedPreview> largestPreview(const QByteArray& bytes);

    // "yyyy:MM:dd HH:mm:ss" of the date in the local time zone, as EXIF stores dates.
    static QString exifDateString(const QDateTime& date);
    // Reads an EXIF date as local time; invalid when malformed (EXIF has "0000:00:00 00:00:00").
    static QDateTime parseExifDate(const QString& text);
};
