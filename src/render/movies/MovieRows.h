#pragma once

#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariantMap>

// One row of the rendered-movies list, built from one file of the project's movie folder: the
// record the list keeps ("path", "attributes", "creationDate", "thumb", "details") and the texts
// it shows. Pure file work, no widgets, so the list and the benchmark build rows the same way.
class MovieRows {
  public:
    MovieRows() = delete;

    // Keys of a row record.
    static inline const QString KEY_PATH = QStringLiteral("path");
    static inline const QString KEY_ATTRIBUTES = QStringLiteral("attributes");
    static inline const QString KEY_CREATION_DATE = QStringLiteral("creationDate");
    static inline const QString KEY_THUMB = QStringLiteral("thumb");
    static inline const QString KEY_DETAILS = QStringLiteral("details");
    // Keys of "attributes".
    static inline const QString ATTRIBUTE_SIZE = QStringLiteral("size");
    static inline const QString ATTRIBUTE_CREATION_DATE = QStringLiteral("creationDate");
    static inline const QString ATTRIBUTE_MODIFICATION_DATE = QStringLiteral("modificationDate");

    // The thumbnail's side in points, and where in the movie its picture is taken (seconds).
    static constexpr int THUMB_SIDE_POINTS = 100;
    static constexpr double THUMB_TIME_SECONDS = 1.0;

    // The artwork shown for a file whose picture cannot be read.
    static inline const QString MISSING_FRAME_IMAGE = QStringLiteral("missing_mov_frame_two.png");

    // The record of the file at path; thumbnails are made at `scale` pixels per point. A file that
    // is no movie or cannot be read still gets a record (the placeholder, a duration of 0:00);
    // what failed is in *failure, empty when nothing did.
    static QVariantMap rowRecord(const QString& path, double scale, QString* failure = nullptr);

    // Whether FFmpeg's container name is one of the movie files the app renders and plays (the
    // QuickTime / MPEG-4 family). FFmpeg reads much else as video (text as ANSI art, a picture as
    // a one-frame stream), which the list shows as no movie.
    static bool isMovieContainer(const QString& formatName);

    // The picture at one second, turned upright, scaled to fill side x side pixels and cut equally
    // at both ends of its longer side; opaque. Null with error when the file has no such picture.
    static QImage thumbnail(const QString& path, int sidePixels, Error* error = nullptr);

    // The placeholder artwork, THUMB_SIDE_POINTS square at `scale`.
    static QImage missingFrameImage(double scale);

    // When the file was made: its birth time where the file system keeps one, else its last change.
    static QDateTime creationDate(const QString& path);

    // "Duration: 1:05  Size: 5.00 MB" (two blanks before "Size"); seconds are rounded to whole ones.
    static QString details(double durationSeconds, qint64 sizeBytes);
    // "Created 12/14/26 at 8:29 PM".
    static QString createdText(const QDateTime& date);
};
