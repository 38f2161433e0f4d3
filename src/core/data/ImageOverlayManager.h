#pragma once

#include "core/data/Record.h"

#include <QList>

class ImageOverlayAttributes;
class Project;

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
