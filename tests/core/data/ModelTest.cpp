// Model over a real store: the first start's default-settings project, the project list and its
// order, the current project, frame counts, and project deletion on a worker thread with progress
// and stop.
#include "DataTestSupport.h"

#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Gives each test a new Model and its own store file. Initializing the model is left to the test,
// because hooks have to be set before initialize to affect the first start.
class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Model is a shared instance, so one left by an earlier test would bring its project list
        // and current project along. Destroying it makes the next sharedModel() call build a new
        // one.
        SharedInstance<Model>::destroyForTesting();
        model = Model::sharedModel();
        path = datatest::freshStorePath(QStringLiteral("model"));
        store = datatest::openAppStore(path);
        ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
    }
    void TearDown() override {
        // Observers are registered with the fixture as their owner. Removing them here keeps a
        // later notification from calling a lambda whose test is gone.
        NotificationCenter::defaultCenter().removeObserver(this);
        // The hooks capture local variables of the test body by reference, and those no longer
        // exist at this point, so the hooks are dropped before the model is destroyed.
        model->setHooks({});
        SharedInstance<Model>::destroyForTesting();
    }

    QStringList sql(const QString& query) { return datatest::sqlite3(path, query); }
    // With a condition, rows("Snapshot", "project = 7") runs SELECT COUNT(*) FROM "Snapshot" WHERE
    // project = 7. Only saved data counts, since the query reads the file.
    int rows(const QString& table, const QString& where = QString()) {
        return sql(QStringLiteral("SELECT COUNT(*) FROM \"%1\"%2;")
                       .arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
            .value(0)
            .toInt();
    }

    // Files in every folder a project owns outside the store.
    void makeProjectFolders(Project* project) {
        // These folders are named by the uniqueID, unlike the frames folder, which is named by the
        // record's key. A project without a uniqueID still has the latter.
        const QString id = project->uniqueID();
        for (const QString& folder :
             {ProjectFolders::exportedVideosFolder(id), ProjectFolders::importedAudioFolder(id),
              ProjectFolders::userRecordedAudioFolder(id)}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile file(folder + QStringLiteral("/kept.bin"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
    // Needs a live record to work out the key, so tests ask for the path before they delete the
    // project.
    QString projectFilesFolder(Project* project) {
        return Project::baseBathForFileStorage() + QLatin1Char('/') +
               Project::getUniqueStringIdentifierforManagedObject(project);
    }

    // Runs the deletion on a worker thread as the projects screen does, pumping the main queue
    // until the job has ended or stopped.
    struct Outcome {
        // A job reports either one end or one cancel. The progress texts are kept in order, so the
        // length of the list is also the number of the latest update.
        int ends = 0;
        int cancels = 0;
        QStringList progress;
    };
    // onUpdate gets the number of the update, starting at 1, and can stop the job from there.
    // cancelSource is the object whose CANCEL posts the job obeys.
    Outcome deleteOnWorker(Project* project, const std::function<void(int step)>& onUpdate = {},
                           const void* cancelSource = nullptr) {
        // The observers copy this pointer, so the result stays alive for as long as one of them
        // does.
        auto outcome = std::make_shared<Outcome>();
        auto mutex = std::make_shared<std::mutex>();
        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.addObserver(
            ProgressEvent::UPDATE, model,
            [=](const Notification& n) {
                int step = 0;
                {
                    // The lock ends before onUpdate is called. std::mutex is not recursive, so a
                    // callback that led to another update on the same thread would otherwise
                    // deadlock.
                    std::lock_guard lock(*mutex);
                    outcome->progress.append(
                        n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString);
                    step = int(outcome->progress.size());
                }
                if (onUpdate)
                    onUpdate(step);
            },
            this);
        // END and CANCEL are counted only when the model itself sends them. A stop request posted
        // by an overlay under the same CANCEL name is not mistaken for the model's answer.
        center.addObserver(
            ProgressEvent::END, model, [=](const Notification&) { ++outcome->ends; }, this);
        center.addObserver(
            ProgressEvent::CANCEL, model, [=](const Notification&) { ++outcome->cancels; }, this);
        // Written by the worker and read by the main thread, hence atomic. Capturing it by
        // reference works because the worker is joined before this function returns.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            model->deleteProjectOnBackgroundThread(project, cancelSource);
            done = true;
        });
        // Joining at once would block the main thread, and work queued for it would not run. The
        // wait keeps that queue moving until the worker is through.
        EXPECT_TRUE(testsupport::waitUntil([&] { return done.load(); }, 60000));
        worker.join();
        // The closing notification may arrive after the worker has returned, so it gets up to five
        // more seconds. If none comes, both counts stay 0 and the caller's expectations fail.
        testsupport::waitUntil([&] { return outcome->ends + outcome->cancels > 0; }, 5000);
        QCoreApplication::processEvents();
        // Without this, a second deletion in the same test would also be counted by the first
        // one's observers.
        center.removeObserver(this);
        std::lock_guard lock(*mutex);
        return *outcome;
    }

    Model* model = nullptr;
    QString path;
    datatest::AppStore store;
};

// The guides' alpha values come back as 0.300000011920929 and the like because 0.3 went through a
// 32-bit float; the expected text has to match those digits.
TEST_F(ModelTest, FirstStartMakesOneHiddenDefaultSettingsProject) {
    // Starts as true, so the false expected below proves that the hook was called.
    bool selectedFront = true;
    // The second hook's answer, 4, must turn up as capturesHighestResImages in the stored row. The
    // third hook is left empty.
    model->setHooks({[&](bool front) { selectedFront = front; }, [] { return std::optional<int>(4); }, {}});
    model->initialize(store.context.get());

    EXPECT_EQ(
        sql(QStringLiteral("SELECT name, isDefaultProjectSettings, capturesHighestResImages FROM Project;")),
        QStringList{QStringLiteral("DEFAULT NEW PROJECT|1|4")});
    EXPECT_FALSE(selectedFront);
    // The default-settings project exists as a row but must not appear in the list of projects.
    EXPECT_TRUE(model->projects().isEmpty());
    EXPECT_EQ(rows(QStringLiteral("SavedCameraSettings")), 1);
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM Project WHERE savedCameraSettings IS NOT NULL;")),
              QStringList{QStringLiteral("1")});
    // The five guides with their starting values, each with its own transform.
    EXPECT_EQ(
        sql(QStringLiteral("SELECT type, width, height, zoomLevel, alpha, allPurposeVariable FROM "
                           "ImageOverlayAttributes ORDER BY type;")),
        (QStringList{QStringLiteral("1|150.0|25.0|10|1.0|0.0"), QStringLiteral("2|100.0|100.0|0|1.0|0.0"),
                     QStringLiteral("3|0.0|0.0|4|0.300000011920929|0.0"),
                     QStringLiteral("4|0.0|0.0|1|0.400000005960464|0.0"),
                     QStringLiteral("5|0.0|0.0|0|0.899999976158142|0.0")}));
    EXPECT_EQ(rows(QStringLiteral("TransformValues"), QStringLiteral("a = 1 AND d = 1 AND b = 0 AND tx = 0")),
              5);
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(DISTINCT transformValues) FROM ImageOverlayAttributes;")),
              QStringList{QStringLiteral("5")});
    Project* defaults = model->getDefaultProjectSettingsForNewProjects();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->imageOverlayManager()->overlays().size(), 5);
    EXPECT_EQ(Project::baseBathForFileStorage(), AppPaths::library() + QStringLiteral("/allprojectfiles"));

    // A second start (also a second initialize, as after a migration) finds it.
    model->initialize(store.context.get());
    // A new Model on a newly opened store knows nothing from memory, so it has to find the default
    // project in the file. One row instead of two shows that it did.
    SharedInstance<Model>::destroyForTesting();
    model = Model::sharedModel();
    datatest::AppStore again = datatest::openAppStore(path);
    model->initialize(again.context.get());
    EXPECT_EQ(rows(QStringLiteral("Project")), 1);
    EXPECT_EQ(rows(QStringLiteral("ImageOverlayAttributes")), 5);
    EXPECT_TRUE(model->projects().isEmpty());
}

// No hooks are set, so capturesHighestResImages is 1 here instead of the 4 that a hook supplied in
// the test before.
TEST_F(ModelTest, WithoutTheCaptureEngineTheDefaultsComeFromTheStore) {
    model->initialize(store.context.get());
    EXPECT_EQ(
        sql(QStringLiteral("SELECT capturesHighestResImages, isLandscape, usesFrontCamera FROM Project;")),
        QStringList{QStringLiteral("1|-1|0")});
}

TEST_F(ModelTest, NewProjectsComeLastAndTheListKeepsItsOrder) {
    model->initialize(store.context.get());
    Project* a = model->createNewProject(QStringLiteral("A"));
    Project* b = model->createNewProject(QStringLiteral("B"));
    // The name has 70 characters and is stored with 60, as the expected row shows.
    Project* c = model->createNewProject(QString(70, QLatin1Char('c')));
    EXPECT_EQ(model->projects(), (QList<Project*>{a, b, c}));
    EXPECT_EQ(sql(QStringLiteral("SELECT name, reorderedOrderIndex, originalOrderIndex FROM Project "
                                 "WHERE isDefaultProjectSettings = 0 ORDER BY reorderedOrderIndex;")),
              (QStringList{QStringLiteral("A|0|0"), QStringLiteral("B|1|1"),
                           QString(60, QLatin1Char('c')) + "|2|2"}));
    EXPECT_NE(a->uniqueID(), b->uniqueID());
    EXPECT_EQ(a->context(), store.context.get());

    // Moving C first is kept by the renumbering.
    c->setReorderedOrderIndex(-1);
    // The index -1 sorts before A's 0 and B's 1. Renumbering then gives C 0, A 1 and B 2, so the
    // order survives while the indexes start at 0 again.
    model->updateProjectsSortOrder();
    EXPECT_EQ(model->projects(), (QList<Project*>{c, a, b}));
    EXPECT_EQ(c->reorderedOrderIndex(), 0);
    EXPECT_EQ(b->reorderedOrderIndex(), 2);

    // A project whose default flag was never set is an ordinary one.
    store.context->insertNewObject<Project>(Project::ENTITY)
        ->setValue(QStringLiteral("isDefaultProjectSettings"), QVariant());
    // In SQL a null flag matches neither = 0 nor <> 1. The fourth project is listed only if null
    // is treated as not being the default.
    model->saveAllData();
    model->updateData();
    EXPECT_EQ(model->projects().size(), 4);
}

TEST_F(ModelTest, CurrentProjectPostsEveryTimeAndFollowsDefaultSettingsMode) {
    model->initialize(store.context.get());
    Project* a = model->createNewProject(QStringLiteral("A"));
    int posts = 0;
    // Adds 1 only when the notification carries no userInfo, so the count also checks that nothing
    // is attached.
    NotificationCenter::defaultCenter().addObserver(
        Model::EVT_CURRENT_PROJECT_CHANGED, model,
        [&](const Notification& n) { posts += n.userInfo.isEmpty(); }, this);
    model->setCurrentProject(a);
    model->setCurrentProject(a);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(model->currentProject(), a);

    // In this mode currentProject() answers with the default-settings project, while A stays
    // remembered underneath and is back once the mode is off.
    model->setIsInDefaultSettingsMode(true);
    Project* defaults = model->currentProject();
    ASSERT_NE(defaults, nullptr);
    EXPECT_TRUE(defaults->isDefaultProjectSettings());
    defaults->setSuppressCameraErrors(true);
    EXPECT_TRUE(defaults->saveDataChanges());
    EXPECT_TRUE(model->cameraErrorsAreSuppressed());
    model->setIsInDefaultSettingsMode(false);
    EXPECT_EQ(model->currentProject(), a);

    // An unknown or empty ID returns false and leaves A as the current project.
    EXPECT_FALSE(model->setCurrentProjectBasedOnUniqueID(QStringLiteral("no such id")));
    EXPECT_FALSE(model->setCurrentProjectBasedOnUniqueID(QString()));
    EXPECT_EQ(model->currentProject(), a);
    Project* b = model->createNewProject(QStringLiteral("B"));
    EXPECT_TRUE(model->setCurrentProjectBasedOnUniqueID(b->uniqueID()));
    EXPECT_EQ(model->currentProject(), b);
    // Two posts for A and one for B. Switching the mode, the failed lookups and creating a project
    // posted nothing.
    EXPECT_EQ(posts, 3);
}

TEST_F(ModelTest, NewProjectsTakeTheDefaultSettingsWhenAsked) {
    model->initialize(store.context.get());
    Project* defaults = model->getDefaultProjectSettingsForNewProjects();
    defaults->setPlaybackSpeed(24);
    defaults->setFlashSetting(2);
    defaults->setTimerPhotoLimit(30);
    model->saveAllData();
    Project* project = model->createNewProject(QStringLiteral("From defaults"));
    // Still 0, so createNewProject does not take over the stored defaults by itself; that is a
    // separate step.
    EXPECT_EQ(project->timerPhotoLimit(), 0);
    model->copyDefaultSettingsToProject(project);
    EXPECT_EQ(project->playbackSpeed(), 24);
    EXPECT_EQ(project->flashSetting(), 2);
    EXPECT_EQ(project->timerPhotoLimit(), 30);
    // The name and the default flag must not be copied along. With the flag set, the new project
    // would vanish from the project list.
    EXPECT_EQ(project->name(), QStringLiteral("From defaults"));
    EXPECT_FALSE(project->isDefaultProjectSettings());
}

TEST_F(ModelTest, FrameCountsAndFirstAndLatestFrames) {
    model->initialize(store.context.get());
    Project* project = model->createNewProject(QStringLiteral("Frames"));
    // Asking while the project is empty lets a count of 0 be cached, so the 3 expected later fails
    // if adding frames leaves it stale.
    EXPECT_EQ(model->getTotalNumberOfSnapshotsForProject(project), 0);
    EXPECT_EQ(model->getMostRecentSnapshotForProject(project), nullptr);
    EXPECT_EQ(model->getLeastRecentSnapshotForProject(project), nullptr);

    const QList<Snapshot*> frames = datatest::addFrames(project, 3);
    ASSERT_EQ(frames.size(), 3);
    // Adding frames forgets the cached count.
    EXPECT_EQ(model->getTotalNumberOfSnapshotsForProject(project), 3);
    EXPECT_EQ(model->getLeastRecentSnapshotForProject(project), frames[0]);
    EXPECT_EQ(model->getMostRecentSnapshotForProject(project), frames[2]);
    // The cache has to name the latest frame by its object ID after the lookup above.
    EXPECT_EQ(SharedAppCache::sharedCache()->projectCache(project)->mostRecentSnapshotObjectID(),
              frames[2]->objectID());
    EXPECT_EQ(model->getCurrentSnapshotsOrderedForProject(project), frames);

    // Same index: the older frame comes first.
    frames[2]->setOrderingIndex(0);
    // Frames 2 and 0 now share index 0, and frame 2 is five seconds older, so it comes first.
    // Frame 1 keeps index 1 and stays last.
    frames[2]->setDateCreated(frames[0]->dateCreated().addSecs(-5));
    model->saveAllData();
    EXPECT_EQ(model->getCurrentSnapshotsOrderedForProject(project),
              (QList<Snapshot*>{frames[2], frames[0], frames[1]}));
}

// Adds two projects: one to delete and a sibling with frames and folders, by which each deletion
// can be checked for taking too much.
class ModelDeletion : public ModelTest {
  protected:
    void SetUp() override {
        // The base class makes the model and the store that the following lines need, and
        // initialize has to run before projects are created.
        ModelTest::SetUp();
        model->initialize(store.context.get());
        sibling = model->createNewProject(QStringLiteral("Sibling"));
        doomed = model->createNewProject(QStringLiteral("Doomed"));
        datatest::addFrames(sibling, 3);
        makeProjectFolders(sibling);
        // Listed before the doomed project gets files, so none of the files that a deletion should
        // remove are on the list.
        siblingFiles = datatest::filesUnder(AppPaths::home());
    }
    // Every file of the sibling is still where it was.
    void expectSiblingIntact() {
        const QStringList now = datatest::filesUnder(AppPaths::home());
        for (const QString& file : siblingFiles) {
            // Store files are skipped because SQLite may create and remove its side files, such as
            // the write-ahead log, at any time.
            if (!file.contains(QLatin1String(".sqlite"))) {
                EXPECT_TRUE(now.contains(file)) << qPrintable(file);
            }
        }
        EXPECT_EQ(
            rows(QStringLiteral("Snapshot"), QStringLiteral("project = %1").arg(sibling->objectID().rowID())),
            3);
    }

    Project* sibling = nullptr;
    Project* doomed = nullptr;
    QStringList siblingFiles;
};

TEST_F(ModelDeletion, StoppedAfterFortyFramesKeepsTheOtherEighty) {
    ASSERT_EQ(datatest::addFrames(doomed, 120).size(), 120);
    makeProjectFolders(doomed);
    model->setCurrentProject(doomed);
    const QString framesFolder = projectFilesFolder(doomed);

    // The flag is set during update 40, whose frame still goes. The job stops before frame 41,
    // which leaves 120 - 40 = 80 frames.
    const Outcome outcome = deleteOnWorker(doomed, [&](int step) {
        if (step == 40)
            model->setCancelAnyRunningDeletionProcesses(true);
    });
    EXPECT_EQ(outcome.progress.size(), 40);
    EXPECT_EQ(outcome.progress.value(0), QStringLiteral("Removing Frames\n1 / 120"));
    EXPECT_EQ(outcome.progress.value(39), QStringLiteral("Removing Frames\n40 / 120"));
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_EQ(outcome.ends, 0);

    const qint64 row = doomed->objectID().rowID();
    EXPECT_EQ(rows(QStringLiteral("Snapshot"), QStringLiteral("project = %1").arg(row)), 80);
    EXPECT_EQ(QDir(framesFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 80);
    // The remaining frames are the last 80, each with its file.
    for (Snapshot* frame : model->getCurrentSnapshotsOrderedForProject(doomed))
        EXPECT_TRUE(QFileInfo::exists(
            QStringLiteral("%1/%2/original.jpg")
                .arg(framesFolder, Project::getUniqueStringIdentifierforManagedObject(frame))));
    // Indexes start at 0, so frames 0 to 39 are gone and the first one left still has 40: a
    // stopped deletion does not renumber.
    EXPECT_EQ(model->getCurrentSnapshotsOrderedForProject(doomed).first()->orderingIndex(), 40);
    // The project's other folders are untouched after a stop, and the project stays in the list,
    // but it is no longer the current one.
    EXPECT_TRUE(QFileInfo::exists(ProjectFolders::exportedVideosFolder(doomed->uniqueID())));
    EXPECT_TRUE(model->projects().contains(doomed));
    EXPECT_EQ(model->currentProject(), nullptr);
    expectSiblingIntact();
}

TEST_F(ModelDeletion, AStopBeforeTheWorkerStartsIsKeptAndClearedAfterwards) {
    ASSERT_EQ(datatest::addFrames(doomed, 10).size(), 10);
    // The job must not reset the flag when it starts, or this early stop would be lost and all ten
    // frames deleted.
    model->setCancelAnyRunningDeletionProcesses(true); // tapped before the worker ran
    const Outcome outcome = deleteOnWorker(doomed, [](int) {});
    EXPECT_EQ(outcome.progress.size(), 0);
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_EQ(outcome.ends, 0);
    EXPECT_EQ(
        rows(QStringLiteral("Snapshot"), QStringLiteral("project = %1").arg(doomed->objectID().rowID())), 10);
    // The flag is cleared once the stop has been obeyed; left set, it would end the next deletion
    // before its first frame.
    EXPECT_FALSE(model->cancelAnyRunningDeletionProcesses()) << "the next deletion starts clean";
}

TEST_F(ModelDeletion, AStopFromTheBoundOverlayEndsTheJob) {
    ASSERT_EQ(datatest::addFrames(doomed, 10).size(), 10);
    // Only the address matters, as the identity of the sender. The variable named other below is
    // alive at the same time and so has a different address.
    const int overlay = 0; // stands for the overlay bound to the job
    const Outcome outcome = deleteOnWorker(
        doomed,
        [&](int step) {
            if (step == 4) {
                // Another overlay's stop request is not for this job.
                const int other = 0;
                NotificationCenter::defaultCenter().post(ProgressEvent::CANCEL, &other);
                // Checked between the two posts, so a stop caused by the wrong sender cannot be
                // confused with the right one.
                EXPECT_FALSE(model->cancelAnyRunningDeletionProcesses());
                NotificationCenter::defaultCenter().post(ProgressEvent::CANCEL, &overlay);
            }
        },
        &overlay);
    // The stop comes during update 4, so four frames are gone and 10 - 4 = 6 rows remain.
    EXPECT_EQ(outcome.progress.size(), 4);
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_EQ(
        rows(QStringLiteral("Snapshot"), QStringLiteral("project = %1").arg(doomed->objectID().rowID())), 6);
}

TEST_F(ModelDeletion, FullDeletionRemovesRowsAndFoldersAndNothingElse) {
    ASSERT_EQ(datatest::addFrames(doomed, 5).size(), 5);
    makeProjectFolders(doomed);
    model->setCurrentProject(doomed);
    // The row number, ID and folder path are read now because the record cannot be asked after the
    // deletion.
    const qint64 row = doomed->objectID().rowID();
    const QString id = doomed->uniqueID();
    const QString framesFolder = projectFilesFolder(doomed);
    QString remindersDeleted;
    // Only the third hook is set; it must receive the uniqueID of the deleted project.
    model->setHooks({{}, {}, [&](const QString& uniqueID) { remindersDeleted = uniqueID; }});

    const Outcome outcome = deleteOnWorker(doomed);
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.cancels, 0);
    EXPECT_EQ(outcome.progress.size(), 5);
    EXPECT_EQ(remindersDeleted, id);

    EXPECT_EQ(rows(QStringLiteral("Project"), QStringLiteral("Z_PK = %1").arg(row)), 0);
    // Also counts frames without a project. Rows that were merely detached from the deleted
    // project would otherwise go unnoticed.
    EXPECT_EQ(rows(QStringLiteral("Snapshot"), QStringLiteral("project = %1 OR project IS NULL").arg(row)),
              0);
    // The default project's and the sibling's dependants remain, the deleted project's are gone.
    EXPECT_EQ(rows(QStringLiteral("SavedCameraSettings")), 2);
    EXPECT_EQ(rows(QStringLiteral("ImageOverlayManager")), 2);
    // Five guides each for the default project and the sibling make 2 * 5 = 10, with as many
    // transforms.
    EXPECT_EQ(rows(QStringLiteral("ImageOverlayAttributes")), 10);
    EXPECT_EQ(rows(QStringLiteral("TransformValues")), 10);

    EXPECT_FALSE(QFileInfo::exists(framesFolder));
    EXPECT_FALSE(QFileInfo::exists(ProjectFolders::exportedVideosFolder(id)));
    EXPECT_FALSE(QFileInfo::exists(ProjectFolders::importedAudioFolder(id)));
    EXPECT_FALSE(QFileInfo::exists(ProjectFolders::userRecordedAudioFolder(id)));
    EXPECT_EQ(model->projects(), QList<Project*>{sibling});
    EXPECT_EQ(model->currentProject(), nullptr);
    expectSiblingIntact();
}

TEST_F(ModelDeletion, ALegacyProjectWithoutUniqueIDTakesNoSharedFolderWithIt) {
    ASSERT_EQ(datatest::addFrames(doomed, 2).size(), 2);
    // Without an ID, a path built from a base folder and the ID would name the base folder itself,
    // and removing it would take the folders of other projects too.
    doomed->setValue(QStringLiteral("uniqueID"), QVariant());
    model->saveAllData();
    const QString framesFolder = projectFilesFolder(doomed);
    // The frames folder is named by the record's key, so it is still found and must still be
    // deleted.
    ASSERT_TRUE(QFileInfo(framesFolder).isDir());
    const Outcome outcome = deleteOnWorker(doomed);
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_FALSE(QFileInfo::exists(framesFolder));
    EXPECT_EQ(rows(QStringLiteral("Project"), QStringLiteral("name = 'Doomed'")), 0);
    for (const QString& base : {ProjectFolders::exportedVideosBase(), ProjectFolders::importedAudioBase(),
                                ProjectFolders::userRecordedAudioBase(), Project::baseBathForFileStorage()})
        EXPECT_TRUE(QFileInfo(base).isDir()) << qPrintable(base);
    expectSiblingIntact();
}

TEST(ProjectFoldersTest, RemovalsStayInsideTheirBase) {
    const QString base = AppPaths::home() + QStringLiteral("/base");
    const QString outside = AppPaths::home() + QStringLiteral("/outside");
    QDir().mkpath(base + QStringLiteral("/child/inner"));
    QDir().mkpath(outside);
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(outside + QStringLiteral("/keep")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside, base + QStringLiteral("/link")));
    // Links deep in a removed tree, to a folder and to a file outside, go without their targets.
    ASSERT_TRUE(QFile::link(outside, base + QStringLiteral("/child/inner/to-folder")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep"), base + QStringLiteral("/child/to-file")));
    QFile(base + QStringLiteral("/child/inner/frame.jpg")).open(QIODevice::WriteOnly);

    QString error;
    // An empty name and "." stand for the base itself, ".." and "../outside" lead out of it, and
    // "child/inner" lies inside but is not a direct child. Each has to be refused with an error
    // text.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."),
                               QStringLiteral("../outside"), QStringLiteral("child/inner")}) {
        EXPECT_FALSE(ProjectFolders::removeChildFolder(base, bad, &error)) << qPrintable(bad);
        EXPECT_FALSE(error.isEmpty());
    }
    // The refused calls must not have removed anything on the way.
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/child/inner")).isDir());
    // A link is removed, not followed.
    EXPECT_TRUE(ProjectFolders::removeChildFolder(base, QStringLiteral("link")));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep")));
    EXPECT_TRUE(ProjectFolders::removeChildFolder(base, QStringLiteral("child")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/child")));
    // The removed tree held one link to the outside folder and one to this file. Both links went,
    // and the file is still there.
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep")));
    // A missing child, or even a missing base, counts as success, because the folder is already
    // absent as asked.
    EXPECT_TRUE(ProjectFolders::removeChildFolder(base, QStringLiteral("never-there")));
    EXPECT_TRUE(
        ProjectFolders::removeChildFolder(base + QStringLiteral("/no-such-base"), QStringLiteral("x")));
    EXPECT_TRUE(QFileInfo(base).isDir());
    // The path helper refuses as well: for ".." it returns an empty path instead of one leading
    // out of the base.
    EXPECT_TRUE(ProjectFolders::exportedVideosFolder(QStringLiteral("..")).isEmpty());
}

} // namespace
