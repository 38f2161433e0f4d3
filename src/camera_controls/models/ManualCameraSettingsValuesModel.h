#pragma once

#include "platform/foundation/Published.h"
#include "platform/media/MediaTime.h"

#include <QString>

#include <optional>

class CaptureDevice;

// What the current lens is doing now (ISO, shutter, lens position, white balance, exposure bias),
// each with the label the message bar shows. Assigning a value publishes its label at once, an
// unchanged one too; the bounds are plain stored values read when a value is assigned, so a writer
// assigns the bounds first. Main thread only.
class ManualCameraSettingsValuesModel {
  public:
    ManualCameraSettingsValuesModel() = default;
    ManualCameraSettingsValuesModel(const ManualCameraSettingsValuesModel&) = delete;
    ManualCameraSettingsValuesModel& operator=(const ManualCameraSettingsValuesModel&) = delete;

    Published<QString> isoLabel;
    Published<QString> evLabel;
    Published<QString> focusLabel;
    Published<QString> tempLabel;
    Published<QString> shutterLabel;

    float iso() const { return iso_; }
    void setIso(float iso);
    std::optional<float> isoMin() const { return isoMin_; }
    void setIsoMin(std::optional<float> value) { isoMin_ = value; }
    std::optional<float> isoMax() const { return isoMax_; }
    void setIsoMax(std::optional<float> value) { isoMax_ = value; }

    float ev() const { return ev_; }
    void setEv(float ev);
    float focus() const { return focus_; }
    void setFocus(float focus);
    float temp() const { return temp_; }
    void setTemp(float kelvin);

    const MediaTime& shutter() const { return shutter_; }
    void setShutter(const MediaTime& shutter);
    std::optional<MediaTime> shutterMin() const { return shutterMin_; }
    void setShutterMin(std::optional<MediaTime> value) { shutterMin_ = value; }

    // The lens's ISO and exposure duration, each within its active format, with the format's
    // bounds (assigned first).
    void setExposureFromLens(const CaptureDevice& lens);

    // In-place changes count as assignments once done (the label follows).
    template <typename F> void modifyIso(F&& f) {
        float v = iso_;
        f(v);
        setIso(v);
    }
    template <typename F> void modifyEv(F&& f) {
        float v = ev_;
        f(v);
        setEv(v);
    }
    template <typename F> void modifyFocus(F&& f) {
        float v = focus_;
        f(v);
        setFocus(v);
    }
    template <typename F> void modifyTemp(F&& f) {
        float v = temp_;
        f(v);
        setTemp(v);
    }
    template <typename F> void modifyShutter(F&& f) {
        MediaTime v = shutter_;
        f(v);
        setShutter(v);
    }

  private:
    float iso_ = 0;
    std::optional<float> isoMin_;
    std::optional<float> isoMax_;
    float ev_ = 0;
    float focus_ = 0;
    float temp_ = 0;
    MediaTime shutter_ = MediaTime::zero();
    std::optional<MediaTime> shutterMin_;
};
