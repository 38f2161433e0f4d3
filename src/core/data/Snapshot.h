#pragma once

#include "core/data/Record.h"
#include "platform/foundation/Clock.h"

#include <QVariantMap>

#include <optional>

class Project;
class QImage;
class OriginalImage;
class PreviewImage;
class RetinaPreviewImage;
class Thumbnail;
class RetinaThumbnail;

// The image files of a frame, numbered as callers store them; 1 and 3 exist only as data of
// older versions and have no file.
enum SnapshotImageKind : int {
    SnapshotImageKindOriginal = 0,
    SnapshotImageKindPreview = 1,
    SnapshotImageKindRetinaPreview = 2,
    SnapshotImageKindThumbnail = 3,
    SnapshotImageKindRetinaThumbnail = 4,
};

// One frame of a project: the record; its image files live in the frame folder.
class Snapshot : public Record {
  public:
    static inline const QString ENTITY = QStringLiteral("Snapshot");

    QDateTime dateCreated() const { return dateValue(QStringLiteral("dateCreated")); }
    void setDateCreated(const QDateTime& date) { setValue(QStringLiteral("dateCreated"), date); }
    QString uniqueID() const { return stringValue(QStringLiteral("uniqueID")); }
    void setUniqueID(const QString& id) { setText(QStringLiteral("uniqueID"), id); }
    int orderingIndex() const { return intValue(QStringLiteral("orderingIndex")); }
    void setOrderingIndex(int index) { setValue(QStringLiteral("orderingIndex"), index); }
    // CaptureFormat of the original file.
    int photoCaptureFormat() const { return intValue(QStringLiteral("photoCaptureFormat")); }
    void setPhotoCaptureFormat(int format) { setValue(QStringLiteral("photoCaptureFormat"), format); }
    // How the original's stored pixels are shown: 0..7, turned into an EXIF tag by
    // exifOrientationForImageOrientation (2 is upright).
    int imageOrientation() const { return intValue(QStringLiteral("imageOrientation")); }
    void setImageOrientation(int orientation) { setValue(QStringLiteral("imageOrientation"), orientation); }
    bool deviceWasMirrored() const { return boolValue(QStringLiteral("deviceWasMirrored")); }
    void setDeviceWasMirrored(bool mirrored) { setValue(QStringLiteral("deviceWasMirrored"), mirrored); }
    bool needsPreviewImageGeneration() const {
        return boolValue(QStringLiteral("needsPreviewImageGeneration"));
    }
    void setNeedsPreviewImageGeneration(bool needs) {
        setValue(QStringLiteral("needsPreviewImageGeneration"), needs);
    }

    // The frame size dictionary: "width" and "height" of the original as shown, its stored size
    // turned by the EXIF tag of its imageOrientation. Empty when the original cannot be read.
    QVariantMap getOriginalWidthAndHeightTakingRotationIntoAccount() const;
    // Extension of the original file by photoCaptureFormat: "heic", "tiff", "dng", else "jpg".
    QString getFileExentsionForOriginal() const;
    static QString originalFileExtensionForCaptureFormat(int captureFormat);

    // --- Frame files (defined in core/frames) ---
    // The one reading of a stored orientation: the EXIF tag that shows the stored pixels of every
    // file of the frame upright. 0..7 -> 6, 8, 1, 3, 7, 5, 2, 4; any other number reads as 0.
    static int exifOrientationForImageOrientation(int imageOrientation);
    bool photoIsMirrored() const;
    bool isRAWImageData() const;
    static bool formatIsRaw(int captureFormat);
    // The picture of one kind as shown with the EXIF tag of the frame's imageOrientation (an
    // orientation recorded in the file is not used). Missing file: null, and the frame is flagged for preview
    // generation.
    static QImage getUIImageForSnapshot(Snapshot* snapshot, int usingDataOfKind);
    // Empty without a storage key or for a kind without a file.
    static QString getImagePathForImageOfKind(int kind, Snapshot* snapshot);
    // The file's bytes; empty when it is missing or unreadable.
    static QByteArray getImageDataOfKind(int kind, Snapshot* snapshot);
    // Empty for kinds 1, 3 and unknown numbers.
    QString getFileNameForImageOfType(int kind) const;
    // The same for a frame of this capture format (the original's extension depends on it).
    static QString fileNameForImageKind(int kind, int captureFormat);
    // Label -> CaptureFormat number: "JPG" 0, "HEIF" 1, "TIFF" 2, "RAW" 3, "Apple ProRAW" 4.
    static QVariantMap captureFormatsAndLabels();
    // 0xFFFFFFFF when no label matches.
    static quint32 captureFormatForCaptureFormatLabel(const QString& label);
    // "Error" for an unknown number.
    static QString captureFormatLabelForCaptureFormat(int captureFormat);
    static std::optional<int> getFileFormatTypeForExtension(const QString& extension);

    Project* project() const;
    void setProject(Project* project);

    // In-store image bytes of frames made by older versions; never set by this version.
    OriginalImage* originalImage() const;
    PreviewImage* previewImage() const;
    RetinaPreviewImage* retinaPreviewImage() const;
    Thumbnail* thumbnail() const;
    RetinaThumbnail* retinaThumbnail() const;

  protected:
    void awakeFromInsert() override { setDateCreated(Clock::shared()->currentDateTime()); }
};
