#pragma once

#include "platform/imaging/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <optional>

// An imported photo made ready to become a frame: its files, its info dictionary and its date.
struct ImportedPhoto {
    // File name and bytes: the original, the retina preview and the retina thumbnail.
    QList<QPair<QString, QByteArray>> files;
    // The PhotoInfoDictionary keys handed to Project::addImage.
    QVariantMap info;
    // The EXIF date as taken; invalid when the file has none.
    QDateTime exifDate;
};

// Turns the bytes of a picked photo into a frame's files. Every photo is decoded in full once
// (with the imaging layer's checks before allocation), so a photo that does not decode is refused
// before anything is written. Plain functions on the caller's thread.
class PhotoImportPixelHelper {
  public:
    PhotoImportPixelHelper() = delete;

    // Stored EXIF orientation 1..8 -> frame orientation 2, 6, 3, 7, 5, 0, 4, 1; 0 for others.
    static int getSnapshotOrientationNumberBasedOnIncomingOrientation(unsigned orientation);

    // The frame of a photo whose capture format is `captureFormat` (none: unknown type).
    // A known format keeps the bytes as its original (when the contents are of that format, or
    // of another format we store) and gets the frame orientation of its stored orientation; an
    // unknown one is drawn upright and stored as a JPEG of quality 0.95 carrying orientation 6,
    // with the frame orientation 2. Previews keep the original's stored pixels, as every frame's
    // do. An Error when the bytes do not decode.
    static Result<ImportedPhoto> prepareImportedPhoto(const QByteArray& bytes,
                                                      std::optional<int> captureFormat);

    // A picture already upright, as the frame of an unknown type: JPEG of quality 0.95 carrying
    // orientation 6, frame orientation 2, with its previews.
    static Result<ImportedPhoto> uprightAsJpeg(const QImage& picture, const QDateTime& taken);

    // The first of the EXIF "DateTimeOriginal" and "DateTimeDigitized" that is present, read by
    // fixed Gregorian rules in the local time zone; invalid when the first present one is malformed.
    static QDateTime exifDateOf(const QString& dateTimeOriginal, const QString& dateTimeDigitized);
};
