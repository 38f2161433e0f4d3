/*
 * Maps a frame's stored numbers to what its original file needs: the EXIF tag, the file extension
 * and the size as shown. The size is read from the file on each call, which takes the extension to
 * find the file and the tag to turn its dimensions.
 */
#include "core/data/Snapshot.h"

#include "core/data/Project.h"
#include "platform/imaging/ImageOrientation.h"
#include "platform/imaging/ImageProbe.h"

#include <QFile>

#include <array>

namespace {

// Stored orientation -> EXIF tag. Stored files, previews, movies and exports all follow it.
constexpr std::array<int, 8> ExifTagOfStoredOrientation{6, 8, 1, 3, 7, 5, 2, 4};

} // namespace

int Snapshot::exifOrientationForImageOrientation(int imageOrientation) {
    // Also keeps the index inside the table: -1 or 8 is read as 0 and gives tag 6.
    if (imageOrientation < 0 || imageOrientation >= int(ExifTagOfStoredOrientation.size()))
        imageOrientation = 0;
    return ExifTagOfStoredOrientation[size_t(imageOrientation)];
}

QString Snapshot::getFileExentsionForOriginal() const {
    return originalFileExtensionForCaptureFormat(photoCaptureFormat());
}

QString Snapshot::originalFileExtensionForCaptureFormat(int captureFormat) {
    switch (captureFormat) {
    case 1:
        return QStringLiteral("heic");
    case 2:
        return QStringLiteral("tiff");
    case 3:
    case 4:
        return QStringLiteral("dng");
    default:
        return QStringLiteral("jpg");
    }
}

QVariantMap Snapshot::getOriginalWidthAndHeightTakingRotationIntoAccount() const {
    Project* owner = project();
    auto* self = const_cast<Snapshot*>(this);
    const QString projectKey = Project::getUniqueStringIdentifierforManagedObject(owner);
    const QString frameKey = Project::getUniqueStringIdentifierforManagedObject(self);
    // The keys are folder names in the path below, so without both there is no file to look for.
    if (owner == nullptr || projectKey.isEmpty() || frameKey.isEmpty())
        return {};
    QFile file(
        QStringLiteral("%1/%2/%3/original.%4")
            .arg(Project::baseBathForFileStorage(), projectKey, frameKey, getFileExentsionForOriginal()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The stored pixels, turned by the frame's own orientation (not one recorded in the file).
    const Result<ImageInfo> info = ImageProbe::info(file.readAll());
    if (!info)
        return {};
    // Orientation 0 gives tag 6, a quarter turn, so 4000 x 3000 stored pixels are reported as 3000
    // x 4000.
    const int tag = exifOrientationForImageOrientation(imageOrientation());
    const QSize size = ExifOrientation::orientedSize(info.value().size, tag);
    return {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}
