#pragma once

#include "core/data/Record.h"

#include <QList>
#include <QString>

class ImageOverlayAttributes;
class Project;

// The guides over the live picture; the chooser's tags and the stored type use these numbers.
enum OverlayType : int {
    OverlayNone = 0,
    OverlayEyes = 1,
    OverlaySquareTarget = 2,
    OverlayGrid = 3,
    OverlayOnionSkin = 4,
    OverlayLevel = 5
};

// Any stored or requested type outside 0-5 (a damaged row, a newer version) shows no guide.
inline int sanitizedOverlayType(qint64 type) {
    return type >= 0 && type <= 5 ? int(type) : OverlayNone;
}

// What a guide is called where it is chosen: "Eyes", "Brackets", "Grid", "Onion Skin", "Level";
// "None" otherwise. With the record, so that screens that only name guides need none of their code.
inline QString overlayTypeLabel(qint64 type) {
    switch (type) {
    case OverlayEyes:
        return QStringLiteral("Eyes");
    case OverlaySquareTarget:
        return QStringLiteral("Brackets");
    case OverlayGrid:
        return QStringLiteral("Grid");
    case OverlayOnionSkin:
        return QStringLiteral("Onion Skin");
    case OverlayLevel:
        return QStringLiteral("Level");
    default:
        return QStringLiteral("None");
    }
}

// A project's alignment guides: the chosen OverlayType and one attributes record per guide.
class ImageOverlayManager : public Record {
  public:
    static inline const QString ENTITY = QStringLiteral("ImageOverlayManager");

    int currentOverlayType() const { return intValue(QStringLiteral("currentOverlayType")); }
    void setCurrentOverlayType(int type) { setValue(QStringLiteral("currentOverlayType"), type); }

    Project* project() const;
    // Unordered.
    QList<ImageOverlayAttributes*> overlays() const;
    void addOverlay(ImageOverlayAttributes* overlay);
};
