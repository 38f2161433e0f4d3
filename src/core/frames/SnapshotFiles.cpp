// The frame-file operations of Snapshot: file names by kind, paths, reading, capture formats.

#include "core/data/CaptureFormat.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageOps.h"

#include <QImage>

#include <array>
#include <utility>

namespace {

// The capture-format table: label and number, in number order.
const std::array<std::pair<const char*, int>, 5> CaptureFormatLabels{{
    {"JPG", CaptureFormatJPG},
    {"HEIF", CaptureFormatHEIF},
    {"TIFF", CaptureFormatTIFF},
    {"RAW", CaptureFormatRAW},
    {"Apple ProRAW", CaptureFormatAppleProRAW},
}};

} // namespace

bool Snapshot::photoIsMirrored() const {
    // Values 0 to 3 are the unmirrored orientations, so 3 gives false and 4 is the first to give
    // true.
    return imageOrientation() > 3;
}

bool Snapshot::isRAWImageData() const {
    return formatIsRaw(photoCaptureFormat());
}

bool Snapshot::formatIsRaw(int captureFormat) {
    return captureFormatIsRaw(captureFormat);
}

QString Snapshot::getFileNameForImageOfType(int kind) const {
    return fileNameForImageKind(kind, photoCaptureFormat());
}

// Only the original's extension follows captureFormat; both previews keep a fixed .jpg name
// whatever the frame was shot in. An unknown kind gives an empty name, which
// getImagePathForImageOfKind turns into an empty path.
QString Snapshot::fileNameForImageKind(int kind, int captureFormat) {
    switch (kind) {
    case SnapshotImageKindOriginal:
        return QStringLiteral("original.") + originalFileExtensionForCaptureFormat(captureFormat);
    case SnapshotImageKindRetinaPreview:
        return QStringLiteral("retina_preview.jpg");
    case SnapshotImageKindRetinaThumbnail:
        return QStringLiteral("retina_thumbnail.jpg");
    default:
        return {};
    }
}

QString Snapshot::getImagePathForImageOfKind(int kind, Snapshot* snapshot) {
    if (snapshot == nullptr)
        return {};
    const QString folder = Project::getBasePathForSnapshotFileStorage(snapshot);
    const QString name = snapshot->getFileNameForImageOfType(kind);
    // Without this check an unknown kind would yield the bare folder, and a missing folder a
    // relative file name.
    if (folder.isEmpty() || name.isEmpty())
        return {};
    // No separator is added here, so the folder string must already end with one.
    return folder + name;
}

QByteArray Snapshot::getImageDataOfKind(int kind, Snapshot* snapshot) {
    const QString path = getImagePathForImageOfKind(kind, snapshot);
    if (path.isEmpty())
        return {};
    Result<QByteArray> bytes = ImageFile::read(path);
    // A failed read and an empty file both come back as an empty array, so callers cannot tell
    // them apart.
    return bytes ? std::move(*bytes) : QByteArray();
}

QImage Snapshot::getUIImageForSnapshot(Snapshot* snapshot, int usingDataOfKind) {
    if (snapshot == nullptr)
        return {};
    const QByteArray bytes = getImageDataOfKind(usingDataOfKind, snapshot);
    // Empty bytes can mean no path, an unreadable file or an empty one. Whichever kind was asked
    // for, the frame is marked as needing previews, and the project is saved so that the mark is
    // kept.
    if (bytes.isEmpty()) {
        snapshot->setNeedsPreviewImageGeneration(true);
        if (Project* project = snapshot->project())
            project->saveDataChanges();
        return {};
    }
    Result<DecodedImage> decoded = ImageCodec::decode(bytes);
    // Bytes that exist but do not decode are only logged; unlike missing bytes, they leave the
    // preview mark alone.
    if (!decoded) {
        fdWarn("frames",
               QStringLiteral("Cannot show %1: %2")
                   .arg(getImagePathForImageOfKind(usingDataOfKind, snapshot), decoded.error().description));
        return {};
    }
    // The frame's own orientation decides, not a tag inside the file.
    return ImageOps::applyExifOrientation(decoded->image,
                                          exifOrientationForImageOrientation(snapshot->imageOrientation()));
}

// QVariantMap sorts by key, so walking the result starts with "Apple ProRAW", not in the table's
// number order.
QVariantMap Snapshot::captureFormatsAndLabels() {
    QVariantMap table;
    for (const auto& [label, number] : CaptureFormatLabels)
        table.insert(QString::fromLatin1(label), number);
    return table;
}

// The match is exact and case-sensitive: "JPG" is found, "jpg" is not. An unknown label gives
// 4294967295, the unsigned form of -1, so test for it as a quint32 and not as a negative number.
quint32 Snapshot::captureFormatForCaptureFormatLabel(const QString& label) {
    for (const auto& [name, number] : CaptureFormatLabels)
        if (label == QLatin1String(name))
            return quint32(number);
    return quint32(-1);
}

QString Snapshot::captureFormatLabelForCaptureFormat(int captureFormat) {
    for (const auto& [name, number] : CaptureFormatLabels)
        if (number == captureFormat)
            return QString::fromLatin1(name);
    // "Error" is no label in the table, so passing it back to captureFormatForCaptureFormatLabel
    // gives the not-found value.
    return QStringLiteral("Error");
}

// Looks for a known extension anywhere in the lowercased text, so ".JPG" and "jpeg" both match.
// The first test that hits wins: "jpg.tiff" counts as JPG.
std::optional<int> Snapshot::getFileFormatTypeForExtension(const QString& extension) {
    const QString e = extension.toLower();
    if (e.contains(QLatin1String("jpg")) || e.contains(QLatin1String("jpeg")))
        return CaptureFormatJPG;
    if (e.contains(QLatin1String("tiff")) || e.contains(QLatin1String("tif")))
        return CaptureFormatTIFF;
    if (e.contains(QLatin1String("heic")) || e.contains(QLatin1String("heif")))
        return CaptureFormatHEIF;
    // The extension alone gives plain RAW here; CaptureFormatAppleProRAW is never returned.
    if (e.contains(QLatin1String("dng")))
        return CaptureFormatRAW;
    return std::nullopt;
}
