#pragma once

#include "core/data/Record.h"

class Snapshot;

// Image bytes that older versions kept in the store, one record per image kind of a frame.
// Nothing in this version writes them; only the frame copy reads OriginalImage.
class LegacyImageRecord : public Record {
  public:
    QByteArray imageData() const { return dataValue(QStringLiteral("imageData")); }
    void setImageData(const QByteArray& data) { setData(QStringLiteral("imageData"), data); }
    Snapshot* snapshot() const;
};

class OriginalImage : public LegacyImageRecord {
  public:
    static inline const QString ENTITY = QStringLiteral("OriginalImage");
};
class PreviewImage : public LegacyImageRecord {
  public:
    static inline const QString ENTITY = QStringLiteral("PreviewImage");
};
class RetinaPreviewImage : public LegacyImageRecord {
  public:
    static inline const QString ENTITY = QStringLiteral("RetinaPreviewImage");
};
class Thumbnail : public LegacyImageRecord {
  public:
    static inline const QString ENTITY = QStringLiteral("Thumbnail");
};
class RetinaThumbnail : public LegacyImageRecord {
  public:
    static inline const QString ENTITY = QStringLiteral("RetinaThumbnail");
};
