/*
 * Checks how the dial's view model carries values between the dial and the camera settings. A
 * value handed in selects the mode, rebuilds the label and moves the dial, unless a drag holds it.
 * A dial write goes the other way, and reaches a setting only while the drag flag is up and a mode
 * is active. The settings share one dial range, so the order of the setter calls decides what the
 * dial shows.
 */
#include "camera_controls/models/ManualCameraSettingSliderViewModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Model = ManualCameraSettingSliderViewModel;

// The setting loaded the way the slider manager loads it: value, then minimum, then maximum.
void loadISO(Model& m, float value, float lo, float hi) {
    // The value is what selects the mode; the bounds after it set the dial range and leave the
    // mode alone.
    m.setIsoValue(value);
    m.setIsoMin(lo);
    m.setIsoMax(hi);
}

TEST(DialModel, StartsWithTheNeutralRangeAndNoSetting) {
    Model m;
    EXPECT_DOUBLE_EQ(m.sliderValue(), 0.5);
    EXPECT_DOUBLE_EQ(m.sliderMin.get(), 0.08);
    EXPECT_DOUBLE_EQ(m.sliderMax.get(), 1.11);
    EXPECT_TRUE(m.currentValueLabel.get().isEmpty());
    EXPECT_FALSE(m.isModifyingSlider.get());
    EXPECT_EQ(m.currentMode(), SliderSettingsType::none);
    // The getters return optionals, so this asks whether a value is present: a stored 0 would
    // count as set.
    EXPECT_FALSE(m.isoValue() || m.focusValue() || m.wbValue() || m.shutterValue() || m.evValue());
}

TEST(DialModel, LoadingISOThenDraggingGivesTheStepLabel) {
    Model m;
    loadISO(m, 250, 32, 3072);
    EXPECT_EQ(m.currentMode(), SliderSettingsType::iso);
    EXPECT_EQ(m.currentValueLabel.get(), "ISO 250");
    EXPECT_DOUBLE_EQ(m.sliderValue(), 250);
    EXPECT_DOUBLE_EQ(m.sliderMin.get(), 32);
    EXPECT_DOUBLE_EQ(m.sliderMax.get(), 3072);

    // The flag has to be up before the write; with it down the dial would move and ISO would stay
    // at 250.
    m.isModifyingSlider = true;
    m.sliderValueBinding().set(203.4);
    EXPECT_FLOAT_EQ(*m.isoValue(), 203.4f);
    // Only the label is rounded: 203.4 shows as 205, the nearest multiple of five, while setting
    // and dial keep 203.4.
    EXPECT_EQ(m.currentValueLabel.get(), "ISO 205");
    EXPECT_DOUBLE_EQ(m.sliderValue(), 203.4);
}

// A dial value written during a drag, through the binding the dial is made with.
struct DragCase {
    const char* name;
    std::function<void(Model&)> load;
    double dialValue;
    QString label;
    std::function<void(const Model&)> checkValue;
};

TEST(DialModel, ADragBecomesTheActiveSettingsValueAndLabel) {
    const MediaTime fastest = MediaTime::make(1, 8000);
    const MediaTime slowest = MediaTime::make(1, 2);
    // The two ISO rows show how the label rounds near a bound: 3070.6, 1.4 below the maximum 3072,
    // gives the whole number 3071, while 3066, 6 below it, goes to the nearest ten, 3070. The
    // stored value stays unrounded.
    const std::vector<DragCase> cases = {
        {"iso 1.4 below the maximum", [](Model& m) { loadISO(m, 250, 32, 3072); }, 3070.6, "ISO 3071",
         [](const Model& m) { EXPECT_FLOAT_EQ(*m.isoValue(), 3070.6f); }},
        {"iso 6 below the maximum", [](Model& m) { loadISO(m, 250, 32, 3072); }, 3066, "ISO 3070",
         [](const Model& m) { EXPECT_FLOAT_EQ(*m.isoValue(), 3066.0f); }},
        {"shutter 1/500",
         [&](Model& m) {
             m.setShutterValue(MediaTime::make(1, 100));
             m.setShutterMin(fastest);
             m.setShutterMax(slowest);
         },
         0.002, "S 1/500",
         [](const Model& m) {
             // Value and timescale are checked apart, so 0.002 s has to become exactly 1/500; an
             // equal ratio such as 2/1000 would fail.
             EXPECT_EQ(m.shutterValue()->value, 1);
             EXPECT_EQ(m.shutterValue()->timescale, 500);
         }},
        {"shutter at 0 s",
         [&](Model& m) {
             // Zero lies below the 1/8000 s minimum and is still stored; the label keeps its
             // prefix without a fraction.
             m.setShutterValue(MediaTime::make(1, 100));
             m.setShutterMin(fastest);
             m.setShutterMax(slowest);
         },
         0.0, "S ",
         [](const Model& m) { EXPECT_EQ(MediaTime::compare(*m.shutterValue(), MediaTime::zero()), 0); }},
        {"focus",
         [](Model& m) {
             m.setFocusValue(0.5f);
             m.setFocusMin(0);
             m.setFocusMax(1);
         },
         0.456, "F 0.46", [](const Model& m) { EXPECT_FLOAT_EQ(*m.focusValue(), 0.456f); }},
        {"white balance",
         [](Model& m) {
             m.setWbValue(4000);
             m.setWbMin(2000);
             m.setWbMax(10000);
         },
         5004, "WB 5000 K", [](const Model& m) { EXPECT_FLOAT_EQ(*m.wbValue(), 5004.0f); }},
        {"exposure bias",
         [](Model& m) {
             m.setEvValue(0);
             m.setEvMin(-8);
             m.setEvMax(8);
         },
         0.74, "EV 0.7", [](const Model& m) { EXPECT_FLOAT_EQ(*m.evValue(), 0.74f); }},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        c.load(m);
        // Taken after loading and before the drag, so the checks below show that a drag changes
        // neither mode nor range.
        const SliderSettingsType mode = m.currentMode();
        const double lo = m.sliderMin.get(), hi = m.sliderMax.get();
        m.isModifyingSlider = true;
        m.sliderValueBinding().set(c.dialValue);
        EXPECT_EQ(m.currentValueLabel.get(), c.label);
        c.checkValue(m);
        EXPECT_EQ(m.currentMode(), mode);
        EXPECT_DOUBLE_EQ(m.sliderValue(), c.dialValue);
        EXPECT_DOUBLE_EQ(m.sliderMin.get(), lo);
        EXPECT_DOUBLE_EQ(m.sliderMax.get(), hi);
    }
}

TEST(DialModel, ADialWriteWithoutADragChangesNoSetting) {
    Model m;
    loadISO(m, 250, 32, 3072);
    m.setSliderValue(800);
    EXPECT_DOUBLE_EQ(m.sliderValue(), 800);
    EXPECT_FLOAT_EQ(*m.isoValue(), 250);
    EXPECT_EQ(m.currentValueLabel.get(), "ISO 250");
    EXPECT_EQ(m.currentMode(), SliderSettingsType::iso);
}

TEST(DialModel, WithNoSettingADragMovesOnlyTheDial) {
    Model m;
    // The flag alone is not enough: in mode none there is no setting for the write to land in.
    m.isModifyingSlider = true;
    m.setSliderValue(0.9);
    EXPECT_DOUBLE_EQ(m.sliderValue(), 0.9);
    EXPECT_EQ(m.currentMode(), SliderSettingsType::none);
    EXPECT_TRUE(m.currentValueLabel.get().isEmpty());
    EXPECT_FALSE(m.isoValue() || m.focusValue() || m.wbValue() || m.shutterValue() || m.evValue());
}

TEST(DialModel, ASynchronousSubscriberSeesTheNewDialWithTheOldSetting) {
    Model m;
    loadISO(m, 250, 32, 3072);
    m.isModifyingSlider = true;
    std::vector<double> dial;
    std::vector<float> iso;
    std::vector<QString> labels;
    // The callback runs inside the dial write, before the setting and label follow. Writing 400
    // therefore records ISO 250, and writing 640 records the 400 left by the first write; ISO is
    // 640 only once the second call returns.
    Subscription sub = m.subscribeSliderValue([&](const double& v) {
        dial.push_back(v);
        iso.push_back(*m.isoValue());
        labels.push_back(m.currentValueLabel.get());
    });
    m.setSliderValue(400);
    m.setSliderValue(640);
    EXPECT_EQ(dial, (std::vector<double>{400, 640}));
    EXPECT_EQ(iso, (std::vector<float>{250, 400}));
    EXPECT_EQ(labels, (std::vector<QString>{"ISO 250", "ISO 400"}));
    EXPECT_FLOAT_EQ(*m.isoValue(), 640);
}

TEST(DialModel, AValueHandedInDuringADragLeavesTheDialToTheUser) {
    Model m;
    loadISO(m, 250, 32, 3072);
    m.isModifyingSlider = true;
    m.setSliderValue(300);
    m.setIsoValue(320);
    EXPECT_EQ(m.currentValueLabel.get(), "ISO 320");
    EXPECT_DOUBLE_EQ(m.sliderValue(), 300);

    // Another setting handed in switches the mode even during a drag.
    m.setFocusValue(0.25f);
    EXPECT_EQ(m.currentMode(), SliderSettingsType::focus);
    EXPECT_EQ(m.currentValueLabel.get(), "F 0.25");
    EXPECT_DOUBLE_EQ(m.sliderValue(), 300);
}

TEST(DialModel, AValueHandedInMovesTheDialWithoutAnnouncingASettingChange) {
    Model m;
    std::vector<double> seen;
    // Subscribing delivers nothing by itself: the list ends up with 0.004 alone, without the 0.5
    // the dial starts from.
    Subscription sub = m.subscribeSliderValue([&](const double& v) { seen.push_back(v); });
    m.setShutterValue(MediaTime::make(1, 250));
    EXPECT_EQ(m.currentMode(), SliderSettingsType::shutter);
    EXPECT_EQ(m.currentValueLabel.get(), "S 1/250");
    EXPECT_EQ(seen, (std::vector<double>{0.004}));
    EXPECT_DOUBLE_EQ(m.sliderValue(), 0.004);
}

TEST(DialModel, BoundsMoveTheDialRangeWhateverTheSetting) {
    Model m;
    m.setFocusValue(0.5f);
    // The white balance minimum and the shutter maximum, 1/4 s as 0.25, both land in the dial
    // range although focus is the active setting.
    m.setWbMin(2000);
    m.setShutterMax(MediaTime::make(1, 4));
    EXPECT_DOUBLE_EQ(m.sliderMin.get(), 2000);
    EXPECT_DOUBLE_EQ(m.sliderMax.get(), 0.25);
    EXPECT_EQ(m.currentMode(), SliderSettingsType::focus);
    // The ISO label reads the bounds standing when the value is handed in.
    m.setIsoValue(398);
    EXPECT_EQ(m.currentValueLabel.get(), "ISO 400");
    // With 398 now the minimum, the same value is shown unrounded instead of as 400.
    m.setIsoMin(398);
    m.setIsoValue(398);
    EXPECT_EQ(m.currentValueLabel.get(), "ISO 398");
}

TEST(DialModel, AnAbsentValueIsOnlyStored) {
    Model m;
    loadISO(m, 250, 32, 3072);
    m.setEvValue(std::nullopt);
    // Clearing the active setting empties its value alone; mode, label and dial go on showing the
    // last 250.
    m.setIsoValue(std::nullopt);
    EXPECT_FALSE(m.isoValue());
    EXPECT_EQ(m.currentMode(), SliderSettingsType::iso);
    EXPECT_EQ(m.currentValueLabel.get(), "ISO 250");
    EXPECT_DOUBLE_EQ(m.sliderValue(), 250);
}

TEST(DialModel, ResetClearsTheValuesAndKeepsTheDial) {
    Model m;
    m.setWbValue(5500);
    m.setWbMin(2000);
    m.setWbMax(10000);
    loadISO(m, 250, 32, 3072);
    // EV comes last and without bounds, so the dial stands at 1 while its range is still the ISO
    // one, 32 to 3072.
    m.setEvValue(1);
    m.resetValues();
    EXPECT_FALSE(m.isoValue() || m.focusValue() || m.wbValue() || m.shutterValue() || m.evValue());
    EXPECT_EQ(m.currentMode(), SliderSettingsType::none);
    EXPECT_DOUBLE_EQ(m.sliderValue(), 1);
    EXPECT_DOUBLE_EQ(m.sliderMin.get(), 32);
    EXPECT_DOUBLE_EQ(m.sliderMax.get(), 3072);
    EXPECT_EQ(m.currentValueLabel.get(), "EV 1.0");
    EXPECT_FLOAT_EQ(*m.isoMin(), 32);
    EXPECT_FLOAT_EQ(*m.wbMax(), 10000);

    // After a reset a drag has no setting to change.
    m.isModifyingSlider = true;
    m.setSliderValue(2);
    EXPECT_FALSE(m.evValue());
}

} // namespace
