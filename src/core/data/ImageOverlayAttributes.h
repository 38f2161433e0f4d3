/*
 * Gives typed access to the record of one alignment guide. The getters and setters shown inline go
 * straight to Record's keyed values, and the class declares no fields of its own, so each pair has
 * to use the same key string. Values are passed on without range checks.
 */
#pragma once

#include "core/data/Record.h"

class ImageOverlayManager;
class TransformValues;

// The stored settings of one alignment guide of a project (type 1-5 of OverlayType).
class ImageOverlayAttributes : public Record {
  public:
    static inline const QString ENTITY = QStringLiteral("ImageOverlayAttributes");

    int type() const { return intValue(QStringLiteral("type")); }
    void setType(int v) { setValue(QStringLiteral("type"), v); }
    // Model::createNewProject writes width and height for types 1 and 2 and leaves both unset for
    // types 3, 4 and 5.
    double width() const { return doubleValue(QStringLiteral("width")); }
    void setWidth(double v) { setValue(QStringLiteral("width"), v); }
    double height() const { return doubleValue(QStringLiteral("height")); }
    void setHeight(double v) { setValue(QStringLiteral("height"), v); }
    int zoomLevel() const { return intValue(QStringLiteral("zoomLevel")); }
    void setZoomLevel(int v) { setValue(QStringLiteral("zoomLevel"), v); }
    double alpha() const { return doubleValue(QStringLiteral("alpha")); }
    void setAlpha(double v) { setValue(QStringLiteral("alpha"), v); }
    // A guide's own extra value (the eyes' rotation, the level's offset).
    double allPurposeVariable() const { return doubleValue(QStringLiteral("allPurposeVariable")); }
    void setAllPurposeVariable(double v) { setValue(QStringLiteral("allPurposeVariable"), v); }

    TransformValues* transformValues() const;
    void setTransformValues(TransformValues* values);
    ImageOverlayManager* imageOverlayManager() const;
};
