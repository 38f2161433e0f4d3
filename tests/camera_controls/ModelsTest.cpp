/*
 * Checks the values model, which turns an assigned camera value into its label at once, and the
 * display state manager, which publishes an identity text for the open dial. The identity is
 * computed on a later main-loop turn, so its tests run the queued tasks before they read it.
 * IdRecorder keeps the announced identities, which lets a test count the updates as well as
 * compare their texts.
 */
#include "camera_controls/models/DisplaySettingsSliderStateManager.h"
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/capture/SyntheticCamera.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lets every task already queued on the main loop run.
void runQueuedTasks() {
    bool done = false;
    Dispatch::main([&] { done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
}

TEST(ValuesModel, AFreshModelIsEmpty) {
    ManualCameraSettingsValuesModel model;
    for (const Published<QString>* label :
         {&model.isoLabel, &model.evLabel, &model.focusLabel, &model.tempLabel, &model.shutterLabel})
        EXPECT_TRUE(label->get().isEmpty());
    EXPECT_FALSE(model.isoMin());
    EXPECT_FALSE(model.isoMax());
    EXPECT_FALSE(model.shutterMin());
    EXPECT_EQ(model.shutter().value, 0);
    EXPECT_EQ(model.shutter().timescale, 1);
}

TEST(ValuesModel, LabelsUseTheBoundsStandingWhenTheValueIsAssigned) {
    ManualCameraSettingsValuesModel model;
    model.setIso(398);
    EXPECT_EQ(model.isoLabel.get(), "400");
    // Setting a bound does not rewrite the label. 398 still reads 400 here, and the assignment
    // after it gives 398, because the value now equals the lower bound.
    model.setIsoMin(398.0f);
    EXPECT_EQ(model.isoLabel.get(), "400");
    model.setIso(398);
    EXPECT_EQ(model.isoLabel.get(), "398");

    const MediaTime fast = MediaTime::make(1, 8333);
    model.setShutter(fast);
    EXPECT_EQ(model.shutterLabel.get(), "1/8300");
    // The shortest shutter serves as the reference for the label, so 1/8333 is shown exactly once
    // it is that bound and assigned again.
    model.setShutterMin(fast);
    model.setShutter(fast);
    EXPECT_EQ(model.shutterLabel.get(), "1/8333");

    model.setEv(0);
    EXPECT_EQ(model.evLabel.get(), "0.0");
    model.setTemp(4995);
    EXPECT_EQ(model.tempLabel.get(), "5000 K");
    model.setFocus(1);
    EXPECT_EQ(model.focusLabel.get(), "1.00");
    // An in-place change refreshes the label too: 4995 plus 500 is 5495, shown as 5500 K.
    model.modifyTemp([](float& k) { k += 500; });
    EXPECT_EQ(model.tempLabel.get(), "5500 K");
}

TEST(ValuesModel, AnEqualAssignmentIsAnnouncedAgain) {
    ManualCameraSettingsValuesModel model;
    std::vector<QString> heard;
    auto sub = model.isoLabel.subscribe([&](const QString& label) { heard.push_back(label); });
    model.setIso(250);
    model.setIso(250);
    EXPECT_EQ(heard, (std::vector<QString>{"250", "250"}));
}

struct IdRecorder {
    // The callback captures this, so a recorder must stay where it was made. ids is declared
    // before sub: it exists before the subscription starts and outlives it when the recorder is
    // destroyed.
    explicit IdRecorder(DisplaySettingsSliderStateManager& manager)
        : sub(manager.currentSliderDisplayConfigID.subscribe(
              [this](const std::optional<QString>& id) { ids.push_back(id.value_or("<nil>")); })) {}
    std::vector<QString> ids;
    Subscription sub;
};

std::shared_ptr<CaptureDevice> lens(const QString& id) {
    CaptureDevice::Description description;
    description.uniqueID = id;
    return std::make_shared<SyntheticCamera>(description, SyntheticCamera::Optics{});
}

TEST(DisplayState, EqualAssignmentsScheduleNothing) {
    DisplaySettingsSliderStateManager manager;
    IdRecorder rec(manager);
    // These three values are the ones a new manager already holds, so no update is queued and the
    // identity stays unset.
    manager.setActiveViewTypeID(SliderSettingsType::none);
    manager.setCurrentShootingOrientation(1);
    manager.setCurrentCamera(nullptr);
    runQueuedTasks();
    EXPECT_TRUE(rec.ids.empty());
    EXPECT_FALSE(manager.currentSliderDisplayConfigID.get());

    manager.setActiveViewTypeID(SliderSettingsType::shutter);
    runQueuedTasks();
    ASSERT_EQ(rec.ids.size(), 1u);
    manager.setActiveViewTypeID(SliderSettingsType::shutter);
    auto camera = lens("cam:a");
    // Going from no lens to this one is a change and gives the second identity; passing the same
    // lens again gives none.
    manager.setCurrentCamera(camera);
    runQueuedTasks();
    ASSERT_EQ(rec.ids.size(), 2u);
    manager.setCurrentCamera(camera);
    runQueuedTasks();
    EXPECT_EQ(rec.ids.size(), 2u);
}

TEST(DisplayState, TheIdNamesSettingLensAndOrientationAsTheyAreWhenItIsComputed) {
    DisplaySettingsSliderStateManager manager;
    IdRecorder rec(manager);
    manager.setActiveViewTypeID(SliderSettingsType::focus);
    EXPECT_TRUE(rec.ids.empty()); // not before the next turn
    runQueuedTasks();
    // The text is setting, lens and orientation joined without separators, with "no_cam" in place
    // of a missing lens.
    EXPECT_EQ(rec.ids, (std::vector<QString>{"focusno_cam1"}));

    // Two changes in one turn: two runs, both with the final state.
    rec.ids.clear();
    manager.setActiveViewTypeID(SliderSettingsType::iso);
    manager.setCurrentShootingOrientation(3);
    runQueuedTasks();
    EXPECT_EQ(rec.ids, (std::vector<QString>{"isono_cam3", "isono_cam3"}));

    rec.ids.clear();
    manager.setCurrentCamera(lens("synthetic:back-wide"));
    // A turn after each change keeps the updates apart; without it they would share the final
    // state, as above.
    runQueuedTasks();
    manager.setCurrentCamera(lens("synthetic:back-tele"));
    runQueuedTasks();
    manager.setCurrentShootingOrientation(4);
    runQueuedTasks();
    EXPECT_EQ(rec.ids, (std::vector<QString>{"isosynthetic:back-wide3", "isosynthetic:back-tele3",
                                             "isosynthetic:back-tele4"}));
}

TEST(DisplayState, APendingUpdateOfAGoneManagerDoesNothing) {
    auto manager = std::make_unique<DisplaySettingsSliderStateManager>();
    manager->setActiveViewTypeID(SliderSettingsType::ev);
    // The update queued by the line above is still pending when the manager is destroyed.
    manager.reset();
    runQueuedTasks(); // must not touch the freed manager (ASan)
}

TEST(DisplayState, SettingTypesFromTheirExactRawValues) {
    EXPECT_EQ(sliderSettingsTypeFromRawValue("whiteBalance"), SliderSettingsType::whiteBalance);
    EXPECT_EQ(sliderSettingsTypeFromRawValue("WhiteBalance"), std::nullopt);
    for (auto t : {SliderSettingsType::iso, SliderSettingsType::focus, SliderSettingsType::shutter,
                   SliderSettingsType::whiteBalance, SliderSettingsType::ev, SliderSettingsType::none})
        EXPECT_EQ(sliderSettingsTypeFromRawValue(rawValue(t)), t);
}

} // namespace
