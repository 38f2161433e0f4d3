// The current project's voice-over file: its path, whether it is there and its description, with
// the time zone pinned; every answer follows the current project.
#include "DataTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/VoiceOverFile.h"
#include "platform/foundation/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <ctime>

#include <gtest/gtest.h>

namespace {

// Checks what VoiceOverFile answers for two projects in a shared Model, using recordings written
// straight to disk. SetUp pins the time zone, replaces the shared Model and opens a store before
// it creates the projects. The tests give a project a file with a known modification time, make a
// project current and compare path, existence and description. The time zone and the Model are
// shared by the whole process, so TearDown has to undo both.
class VoiceOverFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previousTZ = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        // The C library may keep the old zone until tzset() reads the changed variable.
        tzset();
        // Drops a Model left by an earlier test, which could still refer to that test's store.
        SharedInstance<Model>::destroyForTesting();
        store = datatest::openAppStore(datatest::freshStorePath(QStringLiteral("voice-over")));
        ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
        Model::sharedModel()->initialize(store.context.get());
        first = Model::sharedModel()->createNewProject(QStringLiteral("First"));
        second = Model::sharedModel()->createNewProject(QStringLiteral("Second"));
        ASSERT_TRUE(first && second);
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the Model goes while the
        // context it was given still exists.
        SharedInstance<Model>::destroyForTesting();
        // A null array means that TZ was not set at all; a variable set to an empty text is not
        // null and is put back as it was.
        if (previousTZ.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previousTZ);
        tzset();
    }

    // A recording for the project, last changed at `modified`.
    void record(Project* project, const QDateTime& modified) {
        const QString path = VoiceOverFile::finalizedRecordingPathForProject(project);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(512, 'x'));
        file.close();
        // Set once the writing is over, or closing would move the time again.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    QByteArray previousTZ;
    testsupport::AppStore store;
    Project* first = nullptr;
    Project* second = nullptr;
};

TEST_F(VoiceOverFileTest, WithoutARecordingThePathIsStillFormed) {
    Model::sharedModel()->setCurrentProject(first);
    // Forming the path needs no file, so a caller can learn where a recording would go before
    // there is one.
    EXPECT_EQ(VoiceOverFile::finalizedRecordingPathForCurrentProject(),
              AppPaths::documents() + "/audio/userrecorded/" + first->uniqueID() + "/01_userrecording.caf");
    EXPECT_FALSE(VoiceOverFile::userRecordingExistsForCurrentProject());
    EXPECT_EQ(VoiceOverFile::getAudioFileDescriptionForCurrentProject(), QString());
}

TEST_F(VoiceOverFileTest, TheDescriptionIsTheModificationTimeInTheSystemTimeZone) {
    // 02:15 UTC on New Year's Day is 9:15 PM the evening before in New York.
    record(first, QDateTime(QDate(2025, 1, 1), QTime(2, 15), QTimeZone::utc()));
    Model::sharedModel()->setCurrentProject(first);
    EXPECT_TRUE(VoiceOverFile::userRecordingExistsForCurrentProject());
    EXPECT_EQ(VoiceOverFile::getAudioFileDescriptionForCurrentProject(),
              QStringLiteral("12/31/24 at 9:15 PM"));
}

TEST_F(VoiceOverFileTest, SwitchingTheCurrentProjectSwitchesEveryAnswer) {
    // In June New York is four hours behind UTC, so 14:05 reads 10:05 AM and 15:00 reads 11:00 AM;
    // in the winter case above it is five.
    record(first, QDateTime(QDate(2024, 6, 3), QTime(14, 5), QTimeZone::utc()));
    record(second, QDateTime(QDate(2024, 6, 4), QTime(15, 0), QTimeZone::utc()));
    struct Expected {
        Project* project;
        QString description;
    };
    for (const Expected& e :
         {Expected{first, "06/03/24 at 10:05 AM"}, Expected{second, "06/04/24 at 11:00 AM"}}) {
        Model::sharedModel()->setCurrentProject(e.project);
        EXPECT_TRUE(VoiceOverFile::finalizedRecordingPathForCurrentProject().contains(e.project->uniqueID()));
        EXPECT_TRUE(VoiceOverFile::userRecordingExistsForCurrentProject());
        EXPECT_EQ(VoiceOverFile::getAudioFileDescriptionForCurrentProject(), e.description);
    }
    // The second project is still current after the loop, so the next answer must change with the
    // file itself, without a switch of project.
    QFile::remove(VoiceOverFile::finalizedRecordingPathForProject(second));
    EXPECT_FALSE(VoiceOverFile::userRecordingExistsForCurrentProject());
    Model::sharedModel()->setCurrentProject(first);
    EXPECT_TRUE(VoiceOverFile::userRecordingExistsForCurrentProject());
}

} // namespace
