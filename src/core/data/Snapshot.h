#pragma once

#include "core/data/Record.h"
#include "platform/foundation/Clock.h"

#include <QVariantMap>

class Project;
class OriginalImage;
class PreviewImage;
class RetinaPreviewImage;
class Thumbnail;
class RetinaThumbnail;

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
    // 0 up, 1 down, 2 left, 3 right, 4-7 the same mirrored.
    int imageOrientation() const { return intValue(QStringLiteral("imageOrientation")); }
    void setImageOrientation(int orientation) { setValue(QStringLiteral("imageOrientation"), orientation); }
    bool deviceWasMirrored() const { return boolValue(QStringLiteral("deviceWasMirrored")); }
    void setDeviceWasMirrored(bool mirrored) { setValue(QStringLiteral("deviceWasMirrored"), mirrored); }
    bool needsPreviewImageGeneration() const { return boolValue(QStringLiteral("needsPreviewImageGeneration")); }
    void setNeedsPreviewImageGeneration(bool needs) { setValue(QStringLiteral("needsPreviewImageGeneration"), needs); }

    // The frame size dictionary: "width" holds the height of the original as its
    // imageOrientation turns it, "height" its width; every reader takes "width" as the width.
    // Empty when the original cannot be read.
    QVariantMap getOriginalWidthAndHeightTakingRotationIntoAccount() const;
    // Extension of the original file by photoCaptureFormat: "heic", "tiff", "dng", else "jpg".
    QString getFileExentsionForOriginal() const;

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
