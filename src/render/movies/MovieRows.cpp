/*
 * Turns one movie file into the record a list row shows, and a failure along the way never stops
 * the record from being built. The file is probed first, and only a real movie has its duration
 * read and a frame decoded, cropped and made opaque. Whatever goes wrong is collected as text,
 * while a drawn placeholder and a zero duration fill the gaps. The functions share no state, so
 * each call depends on its arguments and the file on disk.
 */
#include "render/movies/MovieRows.h"

#include "core/global/GlobalFunctions.h"
#include "platform/imaging/ImageOps.h"
#include "platform/media/MovieReader.h"

#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

QVariantMap MovieRows::rowRecord(const QString& path, double scale, QString* failure) {
    const QFileInfo file(path);
    const QDateTime created = creationDate(path);
    const qint64 size = file.size();
    QStringList failed;
    if (!file.exists())
        failed.append(QStringLiteral("its attributes cannot be read"));

    double seconds = 0;
    QImage thumb;
    std::optional<MovieInfo> info = MovieInfo::probe(path);
    if (!info) {
        failed.append(QStringLiteral("it cannot be read as a movie"));
    } else if (!isMovieContainer(info->formatName) || !info->hasVideo) {
        failed.append(QStringLiteral("it is no movie (%1)").arg(info->formatName));
    } else {
        // A duration that is not numeric leaves seconds at 0, and this is not reported as a
        // failure.
        if (info->duration.isNumeric())
            seconds = info->duration.seconds();
        Error error;
        // The side is in pixels: a scale of 1.5 gives 150, and the ratio set below makes those
        // draw as 100 points again.
        thumb = thumbnail(path, int(std::lround(THUMB_SIDE_POINTS * scale)), &error);
        if (thumb.isNull())
            failed.append(error.description);
        else
            thumb.setDevicePixelRatio(scale);
    }
    // Catches every path without a picture: failed probe, wrong container, failed decode.
    if (thumb.isNull())
        thumb = missingFrameImage(scale);

    if (failure != nullptr)
        *failure = failed.join(QStringLiteral("; "));
    return {
        {KEY_PATH, path},
        {KEY_ATTRIBUTES, QVariantMap{{ATTRIBUTE_SIZE, size},
                                     {ATTRIBUTE_CREATION_DATE, created},
                                     {ATTRIBUTE_MODIFICATION_DATE, file.lastModified()}}},
        {KEY_CREATION_DATE, created},
        {KEY_THUMB, thumb},
        {KEY_DETAILS, details(seconds, size)},
    };
}

bool MovieRows::isMovieContainer(const QString& formatName) {
    // FFmpeg's QuickTime / MPEG-4 reader; its name lists the family.
    return formatName.split(QLatin1Char(',')).contains(QStringLiteral("mov"));
}

QImage MovieRows::thumbnail(const QString& path, int sidePixels, Error* error) {
    std::unique_ptr<MovieFrameReader> reader = MovieFrameReader::open(path, error);
    if (!reader)
        return {};
    const QImage frame = reader->frameAt(MediaTime::makeWithSeconds(THUMB_TIME_SECONDS, 600), error);
    if (frame.isNull())
        return {};
    QImage square = ImageOps::centredSquareCrop(frame, sidePixels);
    if (square.isNull()) {
        if (error != nullptr)
            *error =
                Error(ErrorDomain::App, 0, QStringLiteral("The picture of %1 cannot be scaled").arg(path));
        return {};
    }
    return square.convertToFormat(QImage::Format_RGB32);
}

QImage MovieRows::missingFrameImage(double scale) {
    const int side = int(std::lround(THUMB_SIDE_POINTS * scale));
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(230, 230, 233));
    // Must come before the painter opens, so that the coordinates below are points in a 100 x 100
    // square at any scale.
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A strip of film with its sprocket holes, crossed out: there is no picture to show.
    const QColor ink(142, 142, 147);
    const QRectF strip(22, 30, 56, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(strip, 4, 4);
    p.setBrush(QColor(230, 230, 233));
    // Holes start at x = 27, 37.5, 48, 58.5 and 69; the last ends at 74, inside the strip's right
    // edge at 78.
    for (int i = 0; i < 5; ++i) {
        const qreal x = strip.left() + 5 + i * 10.5;
        p.drawRect(QRectF(x, strip.top() + 3, 5, 4));
        p.drawRect(QRectF(x, strip.bottom() - 7, 5, 4));
    }
    // Still uses the background brush, so it cuts a 44 x 18 window out of the strip.
    p.drawRect(QRectF(strip.left() + 6, strip.top() + 11, strip.width() - 12, strip.height() - 22));
    QPen cross(ink, 5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(QPointF(24, 80), QPointF(76, 20));
    return image;
}

QDateTime MovieRows::creationDate(const QString& path) {
    const QFileInfo file(path);
    QDateTime created = file.birthTime();
    if (!created.isValid())
        created = file.lastModified();
    return created;
}

QString MovieRows::details(double durationSeconds, qint64 sizeBytes) {
    // An infinite or NaN duration counts as 0; 64.6 becomes 65.
    const double seconds = std::isfinite(durationSeconds) ? std::round(durationSeconds) : 0.0;
    const float megabytes = float(sizeBytes) / 1024.0f / 1024.0f;
    return QStringLiteral("Duration: %1  Size: %2")
        .arg(GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(seconds),
             QString::asprintf("%.2f MB", double(megabytes)));
}

QString MovieRows::createdText(const QDateTime& date) {
    // The C locale keeps AM/PM in English whatever the user's settings; the quotes stop the "a" of
    // "at" being read as a format letter.
    return QStringLiteral("Created %1")
        .arg(QLocale::c().toString(date.toLocalTime(), QStringLiteral("MM/dd/yy 'at' h:mm AP")));
}
