/*
 * Links the dial's value to the value of the current setting in both directions, with
 * isModifyingSlider deciding which way a change travels. During a drag, setSliderValue() passes
 * the dial value to the current setting's setter, which stores it and renews the label. Otherwise
 * a setting's setter moves the dial through didAssignValue(). The bound setters keep a range for
 * each setting and also overwrite the dial's shared minimum and maximum.
 */
#include "camera_controls/models/ManualCameraSettingSliderViewModel.h"

#include "camera_controls/models/CameraControlsConversionsAndLabels.h"

using Labels = CameraControlsConversionsAndLabels;

namespace {

QString prefixed(Labels::LabelPrefix prefix, const QString& text) {
    return Labels::rawValue(prefix) + QLatin1Char(' ') + text;
}

} // namespace

// In a drag on the ISO dial, 200 is published first, then setIsoValue(200) stores it and renews
// the label; didAssignValue() sees the drag flag and does not call back here.
void ManualCameraSettingSliderViewModel::setSliderValue(double value) {
    sliderValue_.set(value);
    applySliderValueToActiveSetting();
}

Subscription
ManualCameraSettingSliderViewModel::subscribeSliderValue(std::function<void(const double&)> handler,
                                                         Delivery delivery) {
    return sliderValue_.subscribe(std::move(handler), delivery);
}

Binding<double> ManualCameraSettingSliderViewModel::sliderValueBinding() {
    return Binding<double>{[this] { return sliderValue(); }, [this](const double& v) { setSliderValue(v); },
                           [this](std::function<void(const double&)> h, Delivery d) {
                               return subscribeSliderValue(std::move(h), d);
                           }};
}

// Neither compares with the old value nor clamps nor rounds: rounding is the dial's, clamping
// the slider manager's.
void ManualCameraSettingSliderViewModel::applySliderValueToActiveSetting() {
    // Outside a drag the value normally comes from a setting's own setter, which has already
    // stored it; passing it on would make the two call each other without end.
    if (!isModifyingSlider.get())
        return;
    const double v = sliderValue_.get();
    switch (currentMode_) {
    case SliderSettingsType::iso:
        setIsoValue(static_cast<float>(v));
        break;
    case SliderSettingsType::focus:
        setFocusValue(static_cast<float>(v));
        break;
    case SliderSettingsType::whiteBalance:
        setWbValue(static_cast<float>(v));
        break;
    case SliderSettingsType::ev:
        setEvValue(static_cast<float>(v));
        break;
    case SliderSettingsType::shutter:
        // The dial counts in seconds while the setting holds a MediaTime, so this case converts.
        // The dial keeps the dragged seconds even if the duration comes out slightly different.
        setShutterValue(Labels::durationForShutterSeconds(v));
        break;
    // With no current setting, the value stays in the dial alone.
    case SliderSettingsType::none:
        break;
    }
}

void ManualCameraSettingSliderViewModel::didAssignValue(SliderSettingsType mode, const QString& label,
                                                        double dialValue) {
    // Mode and label follow a present value even during a drag, so the setting handed in last
    // receives later dial values until the mode changes again.
    currentMode_ = mode;
    currentValueLabel = label;
    // While the user drags, the dial keeps the value the user set.
    if (!isModifyingSlider.get())
        setSliderValue(dialValue);
}

void ManualCameraSettingSliderViewModel::setIsoValue(std::optional<float> iso) {
    isoValue_ = iso;
    // The label uses the bounds known now, with 0 for one not yet loaded; setting a bound later
    // does not rebuild it.
    if (iso)
        didAssignValue(SliderSettingsType::iso,
                       prefixed(Labels::LabelPrefix::iso,
                                Labels::labelForISO(*iso, isoMin_.value_or(0.0f), isoMax_.value_or(0.0f))),
                       *iso);
}

void ManualCameraSettingSliderViewModel::setFocusValue(std::optional<float> lensPosition) {
    focusValue_ = lensPosition;
    if (lensPosition)
        didAssignValue(SliderSettingsType::focus,
                       prefixed(Labels::LabelPrefix::focus, Labels::labelForFocus(*lensPosition)),
                       *lensPosition);
}

void ManualCameraSettingSliderViewModel::setWbValue(std::optional<float> kelvin) {
    wbValue_ = kelvin;
    if (kelvin)
        didAssignValue(SliderSettingsType::whiteBalance,
                       prefixed(Labels::LabelPrefix::whiteBalance, Labels::labelForWhiteBalance(*kelvin)),
                       *kelvin);
}

void ManualCameraSettingSliderViewModel::setShutterValue(std::optional<MediaTime> duration) {
    shutterValue_ = duration;
    // The dial gets seconds: a duration of 1/500 s moves it to 0.002.
    if (duration)
        didAssignValue(SliderSettingsType::shutter,
                       prefixed(Labels::LabelPrefix::shutter,
                                Labels::labelForShutter(*duration, shutterMin_.value_or(MediaTime::zero()))),
                       duration->seconds());
}

void ManualCameraSettingSliderViewModel::setEvValue(std::optional<float> bias) {
    evValue_ = bias;
    // Tests whether a value is present, not whether it is nonzero, so a bias of 0 still sets the
    // mode and label and can move the dial.
    if (bias)
        didAssignValue(SliderSettingsType::ev,
                       prefixed(Labels::LabelPrefix::ev, Labels::labelForExposureBias(*bias)), *bias);
}

void ManualCameraSettingSliderViewModel::setIsoMin(float iso) {
    // The setting's own copy is stored before the dial's bound is published, so a subscriber of
    // sliderMin already reads the new isoMin().
    isoMin_ = iso;
    sliderMin = iso;
}

void ManualCameraSettingSliderViewModel::setIsoMax(float iso) {
    isoMax_ = iso;
    // Minimum and maximum arrive in separate calls, so the dial briefly mixes two ranges: going
    // from EV -8 to 8 to ISO 50 to 3200, it has minimum 50 and maximum 8 until this line runs.
    sliderMax = iso;
}

void ManualCameraSettingSliderViewModel::setFocusMin(float lensPosition) {
    focusMin_ = lensPosition;
    sliderMin = lensPosition;
}

void ManualCameraSettingSliderViewModel::setFocusMax(float lensPosition) {
    focusMax_ = lensPosition;
    sliderMax = lensPosition;
}

void ManualCameraSettingSliderViewModel::setWbMin(float kelvin) {
    wbMin_ = kelvin;
    sliderMin = kelvin;
}

void ManualCameraSettingSliderViewModel::setWbMax(float kelvin) {
    wbMax_ = kelvin;
    sliderMax = kelvin;
}

void ManualCameraSettingSliderViewModel::setShutterMin(const MediaTime& duration) {
    shutterMin_ = duration;
    // Published in seconds to match the dial value that setShutterValue() sets, while shutterMin_
    // keeps the exact duration for the label.
    sliderMin = duration.seconds();
}

void ManualCameraSettingSliderViewModel::setShutterMax(const MediaTime& duration) {
    shutterMax_ = duration;
    sliderMax = duration.seconds();
}

void ManualCameraSettingSliderViewModel::setEvMin(float bias) {
    evMin_ = bias;
    sliderMin = bias;
}

void ManualCameraSettingSliderViewModel::setEvMax(float bias) {
    evMax_ = bias;
    sliderMax = bias;
}

void ManualCameraSettingSliderViewModel::resetValues() {
    // Absent values are only stored, so these calls publish nothing and their order does not
    // matter.
    setIsoValue(std::nullopt);
    setShutterValue(std::nullopt);
    setFocusValue(std::nullopt);
    setWbValue(std::nullopt);
    setEvValue(std::nullopt);
    // The setters leave the mode alone when given no value, so it is cleared here; otherwise the
    // next dragged value would go to the old setting.
    currentMode_ = SliderSettingsType::none;
}
