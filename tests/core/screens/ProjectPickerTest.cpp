// The "Choose Project" screen the frame screens copy frames with.
#include "core/screens/ProjectPicker.h"
#include "../cloning/ProjectsFixture.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

namespace {

using ProjectPickerTest = projectstest::ProjectsFixture;

// The picker is set up twice with Alpha as the current project. The second setup() must rebuild
// the list instead of adding to it: first {b}, then {b, c} once Gamma exists, with no second Beta.
TEST_F(ProjectPickerTest, ListsEveryProjectButTheCurrentOne) {
    Project* a = newProject(QStringLiteral("Alpha"));
    Project* b = newProject(QStringLiteral("Beta"));
    Model::sharedModel()->setCurrentProject(a);
    ProjectPicker picker;
    picker.setup();
    EXPECT_EQ(picker.tempProjects(), QList<Project*>{b});
    EXPECT_EQ(picker.selectedProject(), b);
    EXPECT_EQ(picker.picker()->titleForRow(0, 0), QStringLiteral("Beta"));

    Project* c = newProject(QStringLiteral("Gamma"));
    picker.setup();
    EXPECT_EQ(picker.tempProjects(), (QList<Project*>{b, c}));
    // Rows count from 0 in the order of tempProjects(), so row 1 of {b, c} is Gamma.
    picker.selectRow(1);
    EXPECT_EQ(picker.selectedProject(), c);
    EXPECT_EQ(picker.title(), QStringLiteral("Choose Project"));

    QStringList posted;
    // One registration hears both notices the picker posts. They are compared as an ordered list
    // right after the calls, so begin must come before cancel and neither may wait for an event
    // loop turn.
    NotificationCenter::defaultCenter().addObserver(
        {}, &picker, [&](const Notification& n) { posted.append(n.name); }, this);
    picker.beginUserInitiatedAction();
    picker.cancel();
    EXPECT_EQ(posted, (QStringList{ProjectPicker::EVT_BEGIN_USER_INITIATED_ACTION,
                                   ProjectPicker::EVT_CANCEL_USER_INITIATED_ACTION}));
}

} // namespace
