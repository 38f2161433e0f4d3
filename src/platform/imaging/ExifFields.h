#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

// EXIF fields to write into a file. Unset fields are left as the file has them (or absent in a
// new file). Dates are written as "yyyy:MM:dd HH:mm:ss" in the local time zone.
struct ExifFields {
    std::optional<int> orientation; // EXIF orientation tag 1..8
    std::optional<QDateTime> dateTimeOriginal;
    std::optional<QDateTime> dateTimeDigitized;
    std::optional<QDateTime> dateTime; // the file's own modification date (Exif.Image.DateTime)
    std::optional<QString> make;
    std::optional<QString> model;
    std::optional<QString> software;
    // Any other tag by its exiv2 key ("Exif.Photo.LensModel", "Exif.Photo.ExposureTime") with
    // its value as text ("1/60"); written after the fields above.
    QMap<QString, QString> tags;

    bool isEmpty() const {
        return !orientation && !dateTimeOriginal && !dateTimeDigitized && !dateTime && !make && !model &&
               !software && tags.isEmpty();
    }
};
