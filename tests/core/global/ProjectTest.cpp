// The operations that read real projects of the app's store.
#include "GlobalTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "platform/foundation/AppPaths.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include "support/TestSupport.h"

using testsupport::waitUntil;

namespace {

// Fixture with its own store file, context and Model for the test, plus one project named
// "Garden". The tests set that project up and pass it to GlobalFunctions; tracked events are
// caught in `events` instead of being sent.
class ProjectTest : public GlobalTest {
  protected:
    // The base is set up first, then a Model left by an earlier test is destroyed, because
    // initialize() below has to bind a new instance to this test's context.
    void SetUp() override {
        GlobalTest::SetUp();
        SharedInstance<Model>::destroyForTesting();
        coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
        Error error;
        // The number is raised before it is used, so the first test of a run writes
        // global-projects-1.sqlite and the next one global-projects-2.sqlite. No test opens the
        // projects of another.
        const QString path =
            QStringLiteral("%1/global-projects-%2.sqlite").arg(AppPaths::documents()).arg(++storeNumber);
        // A fatal failure in SetUp makes GoogleTest skip the test body, but TearDown still runs.
        // The resets there therefore have to work on pointers that are still null.
        ASSERT_TRUE(coordinator->addPersistentStore(path, &error)) << error.description.toStdString();
        context = std::make_unique<ManagedObjectContext>(coordinator);
        // Model gets a plain pointer and does not own the context. The context must outlive the
        // Model, which fixes the order in TearDown.
        Model::sharedModel()->initialize(context.get());
        project = Model::sharedModel()->createNewProject(QStringLiteral("Garden"));
        ASSERT_NE(project, nullptr);

        GlobalFunctions::Hooks hooks;
        // The lambda captures this fixture, so it may only be called while the test object lives.
        hooks.trackEvent = [this](int category, const QString& action, const QVariantMap& options) {
            events.append({category, action, options});
        };
        GlobalFunctions::setHooks(hooks);
    }
    void TearDown() override {
        // The hooks are static to Project. Without this, the music library of useSong() would
        // still answer in the next test.
        Project::setServiceHooks({});
        // The Model goes before the context it points to, and the context before this fixture's
        // hold on the coordinator.
        SharedInstance<Model>::destroyForTesting();
        context.reset();
        coordinator.reset();
        GlobalTest::TearDown();
    }

    // Inserts `count` snapshots numbered from 0 and saves once at the end. A count of 0 adds none
    // and only saves.
    void addFrames(int count) {
        for (int i = 0; i < count; ++i) {
            auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
            frame->setOrderingIndex(i);
            frame->setProject(project);
        }
        // A fatal failure here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(context->save());
    }
    // A song of the music library, 95 s long, as the soundtrack.
    void useSong() {
        // The library knows one song. An id other than 42 gives nullopt, as for a song that is
        // gone.
        Project::setServiceHooks({[](qint64 id) -> std::optional<Project::MusicLibraryItem> {
            if (id != 42)
                return std::nullopt;
            return Project::MusicLibraryItem{QUrl(QStringLiteral("file:///music/song.m4a")), 95.4};
        }});
        // Set on the project but not saved, so the context has pending changes when useSong()
        // returns.
        project->setAudioFileID(42);
        project->setAudioFileTitle(QStringLiteral("Morning Song"));
    }

    struct Event {
        int category;
        QString action;
        QVariantMap options;
    };

    // Static because GoogleTest builds a new fixture object for every test; a plain member would
    // start at 0 again and reuse the file name.
    static inline int storeNumber = 0;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    Project* project = nullptr;
    QList<Event> events;
};

// One loop means the frames run twice: 100 frames give 200. At 0.75 (3/4) frames per second that
// is 200 * 4 / 3 seconds, kept exactly as 800/3. The whole-second length rounds 266.67 up to 267.
TEST_F(ProjectTest, MovieLengthOfAProject) {
    addFrames(100);
    project->setMovieExportNumberOfLoops(1);
    project->setPlaybackSpeed(0.75);
    const MediaTime t = GlobalFunctions::calculateVideoTimeSansAudioForProject(project);
    EXPECT_EQ(t.value, 800);
    EXPECT_EQ(t.timescale, 3);
    EXPECT_EQ(GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(project), 267);

    // A whole rate becomes the timescale itself and the fraction is not reduced: 200/12, not 50/3.
    project->setPlaybackSpeed(12);
    EXPECT_EQ(GlobalFunctions::calculateVideoTimeSansAudioForProject(project).value, 200);
    EXPECT_EQ(GlobalFunctions::calculateVideoTimeSansAudioForProject(project).timescale, 12);
    EXPECT_EQ(GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(project), 17); // 16.67

    // A stored rate of 0 (an old or damaged record) counts as 1 frame per second.
    project->setValue(QStringLiteral("playbackSpeed"), 0.0);
    EXPECT_EQ(GlobalFunctions::calculateVideoTimeSansAudioForProject(project).value, 200);
    EXPECT_EQ(GlobalFunctions::calculateVideoTimeSansAudioForProject(project).timescale, 1);
}

TEST_F(ProjectTest, LoopingToTheEndOfTheSoundtrackTakesItsLength) {
    addFrames(100);
    project->setPlaybackSpeed(0.75);
    project->setMovieExportNumberOfLoops(1);
    project->setMovieExportLoopToEndOfAudio(true);
    // Switched on but no soundtrack: the frames decide.
    EXPECT_EQ(GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(project), 267);
    useSong();
    // The song's 95.4 s come out as 95, while 16.67 s of frames gave 17 above. Together they fit
    // rounding to the nearest second, not always up or always down.
    EXPECT_EQ(GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(project), 95);
    project->setMovieExportLoopToEndOfAudio(false);
    EXPECT_EQ(GlobalFunctions::calculateTimeInSecondsForProjectTakingAudioIntoAccount(project), 267);
}

// Uses the overload that takes the orientation from the project. The same 4:3 frame gives
// 3200x2400, the sides swapped for portrait, and 2560 a side for square. 4K is switched on first
// because the caps are halved without it.
TEST_F(ProjectTest, RenderSizeFollowsTheProjectsOrientation) {
    DeviceProfile profile = DeviceProfile::current();
    profile.supports4K = true;
    DeviceProfile::setCurrent(profile);
    project->setProjectOrientation(Project::Landscape);
    EXPECT_EQ(GlobalFunctions::calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(4032, 3024, project),
              QSizeF(3200, 2400));
    project->setProjectOrientation(Project::Portrait);
    EXPECT_EQ(GlobalFunctions::calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(4032, 3024, project),
              QSizeF(2400, 3200));
    project->setProjectOrientation(Project::Square);
    EXPECT_EQ(GlobalFunctions::calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(4032, 3024, project),
              QSizeF(2560, 2560));
}

TEST_F(ProjectTest, MissingAudioTellsTheUserAndForgetsTheSoundtrack) {
    useSong();
    ASSERT_TRUE(project->hasAudioForPlayback());
    GlobalFunctions::handleAudioRefNotLocatedForProject(project);
    EXPECT_FALSE(project->hasAudioForPlayback());
    // useSong() left unsaved changes, so a context without changes shows that the handler saved by
    // itself.
    EXPECT_FALSE(context->hasChanges());

    // The alert is waited for before `alerts` is read, as last() on an empty list is not allowed.
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alerts.last().title, QStringLiteral("Missing Audio"));
    EXPECT_EQ(alerts.last().message,
              QStringLiteral(
                  "The audio file associated with this project can no longer be located. This can sometime "
                  "occur after your music library has been erased and/or re-synced."));

    // Read back from the store by another context.
    ManagedObjectContext other(coordinator);
    // The cast gives null both for a missing object and for one of another class, so the assertion
    // below covers both.
    auto* again = dynamic_cast<Project*>(other.existingObjectWithID(project->objectID()));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->audioFileID().has_value());
    EXPECT_TRUE(again->audioFileTitle().isEmpty());
}

TEST_F(ProjectTest, SoundtrackChangesAreTracked) {
    useSong();
    GlobalFunctions::trackAudioFileChange(project);
    // The library id was set earlier and not cleared here, yet the event must name "files" as the
    // source: with an external path set, the path decides.
    project->setAudioFileExternalPath(QStringLiteral("voice.m4a"));
    GlobalFunctions::trackAudioFileChange(project);
    project->removeAllReferencesToAudio();
    GlobalFunctions::trackAudioFileChange(project);
    // The project holding the defaults is tracked under an action name of its own, checked as the
    // fourth event.
    Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    ASSERT_NE(defaults, nullptr);
    defaults->setAudioFileExternalPath(QStringLiteral("default.m4a"));
    GlobalFunctions::trackAudioFileChange(defaults);

    // Fatal, because the lines below index into the list.
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].category, 6);
    EXPECT_EQ(events[0].action, QStringLiteral("Add Audio"));
    EXPECT_EQ(events[0].options,
              (QVariantMap{{"song_title", QStringLiteral("Morning Song")}, {"added_from", "music_library"}}));
    EXPECT_EQ(events[1].action, QStringLiteral("Add Audio"));
    EXPECT_EQ(events[1].options.value(QStringLiteral("added_from")), QStringLiteral("files"));
    EXPECT_EQ(events[2].action, QStringLiteral("Remove Audio"));
    EXPECT_TRUE(events[2].options.isEmpty());
    EXPECT_EQ(events[3].action, QStringLiteral("Add Audio Default Project"));
    // The title key is sent even when there is no title, with an empty string as its value.
    EXPECT_EQ(events[3].options, (QVariantMap{{"song_title", QString()}, {"added_from", "files"}}));
}

// The number is the count of projects plus one. "Garden" from SetUp already counts, so the first
// answer is "Project 2" although no project is called "Project 1".
TEST_F(ProjectTest, DefaultNameCountsTheProjects) {
    EXPECT_EQ(GlobalFunctions::getDefaultNewProjectName(), QStringLiteral("Project 2"));
    Model::sharedModel()->createNewProject(QStringLiteral("Second"));
    EXPECT_EQ(GlobalFunctions::getDefaultNewProjectName(), QStringLiteral("Project 3"));
}

} // namespace
