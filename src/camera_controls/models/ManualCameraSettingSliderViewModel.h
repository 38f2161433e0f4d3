#pragma once

#include "camera_controls/models/DisplaySettingsSliderStateManager.h"

#include "platform/foundation/Published.h"
#include "platform/media/MediaTime.h"

#include <QString>

#include <optional>

// The model behind the manual dial: the dial's value and range in the unit of the setting it
// drives (ISO number, lens position, kelvin, seconds or EV), the text above it, and each setting's
// last value and range. A value handed in moves the dial and sets the label; a dial value written
// during a drag becomes the active setting's value. It never touches a lens: the slider manager
// reads what it publishes and drives the lens. Main thread only.
//
// The dial value and the drag flag announce each assignment synchronously, before it is stored, so
// a subscriber of the dial value sees the new dial value with the setting value and label that
// were in force before it.
class ManualCameraSettingSliderViewModel {
  public:
    ManualCameraSettingSliderViewModel() = default;
    ManualCameraSettingSliderViewModel(const ManualCameraSettingSliderViewModel&) = delete;
    ManualCameraSettingSliderViewModel& operator=(const ManualCameraSettingSliderViewModel&) = delete;

    // Set by this model from the range fields, never by the dial. The initial range and value
    // belong to no setting; they stand until the first setting is loaded.
    Published<double> sliderMax{1.11};
    Published<double> sliderMin{0.08};
    // "ISO 200", "S 1/500", "WB 5500 K", ...
    Published<QString> currentValueLabel;
    // Set by the dial while the user drags it.
    Published<bool> isModifyingSlider{false};

    double sliderValue() const { return sliderValue_.get(); }
    // During a drag the value also becomes the active setting's value (after the announcement).
    void setSliderValue(double value);
    template <typename F> void modifySliderValue(F&& change) {
        double v = sliderValue_.get();
        change(v);
        setSliderValue(v);
    }
    [[nodiscard]] Subscription subscribeSliderValue(std::function<void(const double&)> handler,
                                                    Delivery delivery = Delivery::Synchronous);

    // The two-way bindings the dial is made with.
    Binding<double> sliderValueBinding();
    Binding<double> sliderMinBinding() { return Binding<double>::to(sliderMin); }
    Binding<double> sliderMaxBinding() { return Binding<double>::to(sliderMax); }
    Binding<bool> isModifyingSliderBinding() { return Binding<bool>::to(isModifyingSlider); }

    // A present value makes its setting the current one, sets the label and, unless the user is
    // dragging, moves the dial to it. An absent value is only stored.
    std::optional<float> isoValue() const { return isoValue_; }
    void setIsoValue(std::optional<float> iso);
    std::optional<float> focusValue() const { return focusValue_; }
    void setFocusValue(std::optional<float> lensPosition);
    std::optional<float> wbValue() const { return wbValue_; }
    void setWbValue(std::optional<float> kelvin);
    std::optional<MediaTime> shutterValue() const { return shutterValue_; }
    void setShutterValue(std::optional<MediaTime> duration);
    std::optional<float> evValue() const { return evValue_; }
    void setEvValue(std::optional<float> bias);

    // Each bound also becomes the dial's bound, whichever setting is current: the caller loads
    // the range of the setting it has just made current, value first, then minimum, then maximum.
    std::optional<float> isoMin() const { return isoMin_; }
    void setIsoMin(float iso);
    std::optional<float> isoMax() const { return isoMax_; }
    void setIsoMax(float iso);
    std::optional<float> focusMin() const { return focusMin_; }
    void setFocusMin(float lensPosition);
    std::optional<float> focusMax() const { return focusMax_; }
    void setFocusMax(float lensPosition);
    std::optional<float> wbMin() const { return wbMin_; }
    void setWbMin(float kelvin);
    std::optional<float> wbMax() const { return wbMax_; }
    void setWbMax(float kelvin);
    std::optional<MediaTime> shutterMin() const { return shutterMin_; }
    void setShutterMin(const MediaTime& duration);
    std::optional<MediaTime> shutterMax() const { return shutterMax_; }
    void setShutterMax(const MediaTime& duration);
    std::optional<float> evMin() const { return evMin_; }
    void setEvMin(float bias);
    std::optional<float> evMax() const { return evMax_; }
    void setEvMax(float bias);

    SliderSettingsType currentMode() const { return currentMode_; }
    void setCurrentMode(SliderSettingsType mode) { currentMode_ = mode; }

    // For a new camera session: the five values absent and no current setting. The ranges, the
    // dial value and the label stay.
    void resetValues();

  private:
    void applySliderValueToActiveSetting();
    void didAssignValue(SliderSettingsType mode, const QString& label, double dialValue);

    Published<double> sliderValue_{0.5};
    std::optional<float> isoValue_;
    std::optional<float> isoMin_;
    std::optional<float> isoMax_;
    std::optional<float> focusValue_;
    std::optional<float> focusMin_;
    std::optional<float> focusMax_;
    std::optional<float> wbValue_;
    std::optional<float> wbMin_;
    std::optional<float> wbMax_;
    std::optional<MediaTime> shutterValue_;
    std::optional<MediaTime> shutterMin_;
    std::optional<MediaTime> shutterMax_;
    std::optional<float> evMin_;
    std::optional<float> evMax_;
    std::optional<float> evValue_;
    SliderSettingsType currentMode_ = SliderSettingsType::none;
};
