#pragma once

#include "core/data/Record.h"

// One end of a project's Dynamic Zoom: zoomPosition 0 (start) or 1 (end) with its zoom factor.
class DynamicCameraZoom : public Record {
  public:
    static inline const QString ENTITY = QStringLiteral("DynamicCameraZoom");

    double zoomValue() const { return doubleValue(QStringLiteral("zoomValue")); }
    void setZoomValue(double v) { setValue(QStringLiteral("zoomValue"), v); }
    int zoomPosition() const { return intValue(QStringLiteral("zoomPosition")); }
    void setZoomPosition(int v) { setValue(QStringLiteral("zoomPosition"), v); }
};
