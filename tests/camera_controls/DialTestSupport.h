#pragma once

#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"

#include "platform/foundation/Published.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace dialtest {

// The slider model a dial binds to, recording what the dial writes.
struct SliderModel {
    Published<double> sliderValue{0};
    Published<double> sliderMin{0};
    Published<double> sliderMax{0};
    Published<bool> isModifyingSlider{false};
    Published<SliderSettingsType> activeViewTypeID{SliderSettingsType::none};
    std::vector<double> written;
    std::vector<bool> flags;
    Subscription valueSub;
    Subscription flagSub;

    SliderModel(SliderSettingsType type, double min, double max, double value) {
        activeViewTypeID = type;
        sliderMin = min;
        sliderMax = max;
        sliderValue = value;
        valueSub = sliderValue.subscribe([this](const double& v) { written.push_back(v); });
        flagSub = isModifyingSlider.subscribe([this](const bool& f) { flags.push_back(f); });
    }

    ManualCameraSettingAdjustmentUISlider::Parent parent(double width = 390) {
        return {Binding<double>::to(sliderValue),
                Binding<double>::to(sliderMin),
                Binding<double>::to(sliderMax),
                Binding<bool>::to(isModifyingSlider),
                Binding<SliderSettingsType>::to(activeViewTypeID),
                width};
    }
};

// A dial on a black panel, shown offscreen, waited for until it has appeared at its value.
struct ShownDial {
    SliderModel model;
    std::unique_ptr<QWidget> panel;
    ManualCameraSettingAdjustmentUISlider* dial = nullptr;

    ShownDial(SliderSettingsType type, double min, double max, double value);
    // Drags the ruler by the mouse so its content moves left by `travel` points (negative: right),
    // waiting until the ruler has followed before the button is released.
    void drag(int travel, bool release = true, int startX = 300);
    void release();
    // Waits until the dial rests with the drag flag down.
    bool waitForRest();
    // A drag ends without gliding on when the button is released still.
    void noGlide();
    int pressX = 0;
    int lastX = 0;
};

} // namespace dialtest
