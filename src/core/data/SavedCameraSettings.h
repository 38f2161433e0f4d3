#pragma once

#include "core/data/Record.h"

// A project's locked camera values, written when the camera screen closes and applied when it
// opens while savedSettingsOn is set. -1 marks a value that was not locked.
class SavedCameraSettings : public Record {
  public:
    static inline const QString ENTITY = QStringLiteral("SavedCameraSettings");

    double iso() const { return doubleValue(QStringLiteral("iso")); }
    void setIso(double v) { setValue(QStringLiteral("iso"), v); }
    // Seconds.
    double exposureDuration() const { return doubleValue(QStringLiteral("exposureDuration")); }
    void setExposureDuration(double v) { setValue(QStringLiteral("exposureDuration"), v); }
    // The locked shutter duration as an exact value / time scale.
    qint64 exposureDurationCMTimeValue() const {
        return int64Value(QStringLiteral("exposureDurationCMTimeValue"));
    }
    void setExposureDurationCMTimeValue(qint64 v) {
        setValue(QStringLiteral("exposureDurationCMTimeValue"), v);
    }
    int exposureDurationCMTimeTimeScale() const {
        return intValue(QStringLiteral("exposureDurationCMTimeTimeScale"));
    }
    void setExposureDurationCMTimeTimeScale(int v) {
        setValue(QStringLiteral("exposureDurationCMTimeTimeScale"), v);
    }
    // Exposure bias of a locked EV; absent when none was locked.
    std::optional<double> exposureTargetOffset() const {
        return optionalDouble(QStringLiteral("exposureTargetOffset"));
    }
    void setExposureTargetOffset(std::optional<double> v) {
        setOptional(QStringLiteral("exposureTargetOffset"), v);
    }
    // Lens position 0 ... 1.
    double focus() const { return doubleValue(QStringLiteral("focus")); }
    void setFocus(double v) { setValue(QStringLiteral("focus"), v); }
    // Shooting orientation 1, 3 or 4.
    int orientation() const { return intValue(QStringLiteral("orientation")); }
    void setOrientation(int v) { setValue(QStringLiteral("orientation"), v); }
    double whitebalanceRed() const { return doubleValue(QStringLiteral("whitebalanceRed")); }
    void setWhitebalanceRed(double v) { setValue(QStringLiteral("whitebalanceRed"), v); }
    double whitebalanceGreen() const { return doubleValue(QStringLiteral("whitebalanceGreen")); }
    void setWhitebalanceGreen(double v) { setValue(QStringLiteral("whitebalanceGreen"), v); }
    double whitebalanceBlue() const { return doubleValue(QStringLiteral("whitebalanceBlue")); }
    void setWhitebalanceBlue(double v) { setValue(QStringLiteral("whitebalanceBlue"), v); }
    // Zoom factor; 1 = not zoomed.
    double zoom() const { return doubleValue(QStringLiteral("zoom")); }
    void setZoom(double v) { setValue(QStringLiteral("zoom"), v); }
    bool savedSettingsOn() const { return boolValue(QStringLiteral("savedSettingsOn")); }
    void setSavedSettingsOn(bool on) { setValue(QStringLiteral("savedSettingsOn"), on); }
    // The capture devices' identifier of the lens.
    QString cameraDeviceType() const { return stringValue(QStringLiteral("cameraDeviceType")); }
    void setCameraDeviceType(const QString& type) { setText(QStringLiteral("cameraDeviceType"), type); }
};
