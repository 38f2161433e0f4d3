/*
 * Checks the model that keeps support and lock state for four camera settings, and the mapping
 * from dial type to lock. News leaves the model in two ways: the reporter is called during the
 * assignment, while subscribers hear of it one main-loop turn later. A test of the second way has
 * to run the queued tasks before it looks.
 */
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"

#include "platform/foundation/Dispatch.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

void runQueuedTasks() {
    bool done = false;
    Dispatch::main([&] { done = true; });
    // A failed assertion here returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
}

using Report = std::pair<LockSettingIndex, bool>;

TEST(LockStates, AllFourStartSupportedAndUnlocked) {
    ManualCameraLockedStatesViewModel m;
    for (LockGroup g : {LockGroup::focus, LockGroup::whiteBalance, LockGroup::exposure, LockGroup::ev})
        EXPECT_EQ(m.get(g), (LockSettings{true, false}));
}

TEST(LockStates, EveryAssignmentIsReportedWithItsIndex) {
    std::vector<Report> reports;
    ManualCameraLockedStatesViewModel m(
        [&](LockSettingIndex i, bool locked) { reports.emplace_back(i, locked); });
    struct Case {
        LockGroup group;
        LockSettingIndex index;
    };
    const Case cases[] = {{LockGroup::focus, LockSettingIndex::focus},
                          {LockGroup::whiteBalance, LockSettingIndex::whiteBalance},
                          {LockGroup::exposure, LockSettingIndex::exposure},
                          {LockGroup::ev, LockSettingIndex::ev}};
    for (const Case& c : cases) {
        reports.clear();
        m.set(c.group, {true, true});
        // An equal assignment is still reported; an in-place change too.
        m.set(c.group, {true, true});
        m.setLocked(c.group, false);
        // Three assignments give three reports in order, the equal second one included.
        EXPECT_EQ(reports, (std::vector<Report>{{c.index, true}, {c.index, true}, {c.index, false}}));
    }
    // The numbers are pinned because they reach the user interface: the panel tests expect "3
    // Unlocked" for focus.
    EXPECT_EQ(static_cast<int>(LockSettingIndex::whiteBalance), 1);
    EXPECT_EQ(static_cast<int>(LockSettingIndex::exposure), 2);
    EXPECT_EQ(static_cast<int>(LockSettingIndex::focus), 3);
    EXPECT_EQ(static_cast<int>(LockSettingIndex::ev), 4);
}

TEST(LockStates, LockingKeepsSupportAndTheReporterSeesTheStoredState) {
    ManualCameraLockedStatesViewModel m;
    m.set(LockGroup::focus, {false, false});
    bool storedWhenReported = false;
    // The callback reads the model back, so it sees the new state just if the model stores before
    // it reports.
    m.setLockedStateReporter(
        [&](LockSettingIndex, bool locked) { storedWhenReported = m.focus().isLocked == locked; });
    m.setLocked(LockGroup::focus, true);
    EXPECT_EQ(m.focus(), (LockSettings{false, true}));
    EXPECT_TRUE(storedWhenReported);
}

TEST(LockStates, SubscribersHearOneTurnLater) {
    ManualCameraLockedStatesViewModel m;
    std::vector<LockSettings> heard;
    Subscription sub = m.subscribe(LockGroup::exposure, [&](const LockSettings& s) { heard.push_back(s); });
    // A write through the binding and an equal direct write each count as one announcement, while
    // the change to EV must not reach the exposure subscriber. The state itself is readable at
    // once, before any subscriber has heard.
    m.binding(LockGroup::exposure).set({true, true});
    m.set(LockGroup::exposure, {true, true});
    m.set(LockGroup::ev, {false, false});
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(m.exposure().isLocked);
    runQueuedTasks();
    EXPECT_EQ(heard, (std::vector<LockSettings>{{true, true}, {true, true}}));
}

TEST(LockStates, EachDialTypeAnswersToItsLock) {
    const std::pair<SliderSettingsType, std::optional<LockGroup>> table[] = {
        {SliderSettingsType::iso, LockGroup::exposure},
        {SliderSettingsType::shutter, LockGroup::exposure},
        {SliderSettingsType::focus, LockGroup::focus},
        {SliderSettingsType::whiteBalance, LockGroup::whiteBalance},
        {SliderSettingsType::ev, LockGroup::ev},
        {SliderSettingsType::none, std::nullopt}};
    for (const auto& [type, group] : table)
        EXPECT_EQ(lockGroupFor(type), group) << rawValue(type).toStdString();
}

} // namespace
