#include "camera_controls/dial/ManualCameraSettingAdjustmentUISlider.h"
#include "camera_controls/models/ManualCameraSettingSliderViewModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace {

// A 390-point dial on the model's own bindings, shown in panel.
ManualCameraSettingAdjustmentUISlider* showDialOn(ManualCameraSettingSliderViewModel& model,
                                                  Published<SliderSettingsType>& active, QWidget& panel) {
    panel.setFixedSize(390, 80);
    auto* dial = new ManualCameraSettingAdjustmentUISlider(
        {model.sliderValueBinding(), model.sliderMinBinding(), model.sliderMaxBinding(),
         model.isModifyingSliderBinding(), Binding<SliderSettingsType>::to(active), 390},
        &panel);
    panel.show();
    return dial;
}

// The dial made with the dial model's own bindings: a key step is a drag, so it becomes the
// setting's value and label; the drag ends with the flag down again.
TEST(DialOnModel, TheDialDrivesTheModelThroughItsBindings) {
    ManualCameraSettingSliderViewModel model;
    model.setIsoValue(250);
    model.setIsoMin(32);
    model.setIsoMax(3072);
    Published<SliderSettingsType> active{SliderSettingsType::iso};
    std::vector<bool> flags;
    Subscription flagSub = model.isModifyingSlider.subscribe([&](const bool& f) { flags.push_back(f); });

    QWidget panel;
    ManualCameraSettingAdjustmentUISlider* dial = showDialOn(model, active, panel);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dial->hasAppeared(); }, 20000));

    QTest::keyClick(dial, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(model.sliderValue(), 300);
    EXPECT_FLOAT_EQ(*model.isoValue(), 300);
    EXPECT_EQ(model.currentValueLabel.get(), "ISO 300");
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));

    // A value handed in outside a drag moves the dial, not the setting it came from.
    model.setIsoValue(800);
    EXPECT_DOUBLE_EQ(model.sliderValue(), 800);
    EXPECT_EQ(model.currentValueLabel.get(), "ISO 800");
}

// A dial torn down in the middle of a drag (a new lens, a rotation, the dial closed) ends the
// drag, so nothing waits for an end that never comes.
TEST(DialOnModel, ADialTornDownMidDragEndsTheDrag) {
    ManualCameraSettingSliderViewModel model;
    model.setWbValue(5000);
    model.setWbMin(2000);
    model.setWbMax(10000);
    Published<SliderSettingsType> active{SliderSettingsType::whiteBalance};
    QWidget panel;
    ManualCameraSettingAdjustmentUISlider* dial = showDialOn(model, active, panel);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dial->hasAppeared(); }, 20000));

    const QPointF at(100, 20);
    QWheelEvent wheel(at, dial->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(dial->viewport(), &wheel);
    ASSERT_TRUE(model.isModifyingSlider.get());
    EXPECT_GT(*model.wbValue(), 5000);
    delete dial;
    EXPECT_FALSE(model.isModifyingSlider.get());
}

} // namespace
