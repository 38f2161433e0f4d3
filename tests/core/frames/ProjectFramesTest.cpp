/*
 * Runs the adding and deleting of photo frames in a project against a real store and real files on
 * disk. The tests act through the main context, or a worker's own one, and then check the outcome
 * from outside: rows through a fresh context, photos by reading the folders. A stored frame is a
 * saved record plus a folder named after that record's row, so the failure tests check that
 * neither half is left without the other. Deletion runs the other way round: the request waits in
 * FrameFolderRemoval until the context that holds the deletion is saved.
 */
#include "FramesTestSupport.h"

#include "core/data/SharedAppCache.h"
#include "core/frames/FrameFolderRemoval.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/imaging/ImageProbe.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace framestest;

namespace {

// Adds helpers to FramesTest that look at the store and the disk without going through the main
// context under test.
class ProjectFramesTest : public FramesTest {
  protected:
    // Root of the project folders. Listing it shows the files of the whole store, so an empty list
    // means that no frame left anything behind.
    QString baseFolder() const { return AppPaths::library() + QStringLiteral("/allprojectfiles"); }
    // Counts through a fresh context, so the number reflects saved rows and not what the main
    // context holds unsaved. An unsaved deletion, for instance, does not lower it.
    qint64 snapshotRows() {
        auto other = freshContext();
        return other->countForFetchRequest(FetchRequest(Snapshot::ENTITY));
    }
    // Runs one statement on the store through the sqlite3 tool (another process).
    bool sqlite(const QString& statement) {
        QProcess process;
        // The statement is passed as one argument without a shell, so its spaces and quotes need
        // no escaping. The tool must be found on the search path.
        process.start(QStringLiteral("sqlite3"), {storePath, statement});
        // False covers a tool that did not start, one still running after 20 seconds and a
        // statement that SQLite rejected. Callers assert on it, because the failure they want to
        // provoke depends on the statement having taken effect.
        return process.waitForFinished(20000) && process.exitCode() == 0;
    }
};

TEST_F(ProjectFramesTest, OriginalsLieAtTheDocumentedPathInTheProjectsFormat) {
    const QByteArray jpeg = markedJPEG(320, 240);
    const QByteArray heif = markedHEIF(320, 240);
    // Without HEIF bytes the second case would test a frame without a photo, so the test stops
    // here.
    ASSERT_FALSE(heif.isEmpty());
    const struct {
        int format;
        QByteArray bytes;
        const char* name;
        ImageFormat sniffed;
    } cases[] = {{0, jpeg, "original.jpg", ImageFormat::JPEG}, {1, heif, "original.heic", ImageFormat::HEIF}};
    // Each case has a project of its own, so the listing at the end of the loop can expect exactly
    // one file.
    for (const auto& c : cases) {
        Project* project = newProject(QStringLiteral("format %1").arg(c.format), c.format);
        // The dictionary is empty, so the capture format can only come from the project; the
        // format in turn decides the file name.
        Snapshot* frame = project->addImage(c.bytes, {});
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->photoCaptureFormat(), c.format);
        // <store UUID>_<Entity>_p<row>: the object-id URI after "://" with "/" made "_".
        const QString projectKey =
            QStringLiteral("%1_Project_p%2").arg(coordinator->storeUUID()).arg(project->objectID().rowID());
        // For row 7 this gives the store UUID followed by "_Snapshot_p7". The row number is known
        // only after the record is saved, which is why a photo cannot get its final folder before
        // that.
        const QString frameKey =
            QStringLiteral("%1_Snapshot_p%2").arg(coordinator->storeUUID()).arg(frame->objectID().rowID());
        const QString path = QStringLiteral("%1/%2/%3/%4")
                                 .arg(baseFolder(), projectKey, frameKey, QString::fromLatin1(c.name));
        EXPECT_EQ(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame), path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray written = file.readAll();
        // Byte equality shows that the original is stored as it came, without being encoded again.
        EXPECT_EQ(written, c.bytes);
        EXPECT_EQ(ImageProbe::sniff(written), c.sniffed);
        // Nothing but the original, and no temporary file left beside it.
        EXPECT_EQ(filesUnder(baseFolder() + "/" + projectKey),
                  QStringList{frameKey + "/" + QString::fromLatin1(c.name)});
    }
}

TEST_F(ProjectFramesTest, ANewFrameTakesItsValuesFromTheDictionaryAndTheProject) {
    // A fixed clock makes the creation date an exact value that can be compared below.
    auto clock = std::make_shared<SimulatedClock>(1'600'000'000.0);
    Clock::setShared(clock);
    Project* project = newProject(QStringLiteral("values"), 2);
    // Neither key names a format, an orientation or mirroring, so these fall back: format 2 from
    // the project, orientation 0 and not mirrored.
    Snapshot* plain = project->addImage({}, {{QStringLiteral("type"), 3}, {QStringLiteral("flashMode"), 1}});
    // Here the dictionary wins over the project: format 1 is stored although the project has 2.
    Snapshot* imported = project->addImage({}, {{PhotoInfoDictionary::captureFormat, 1},
                                                {PhotoInfoDictionary::UIImageOrientation, 6},
                                                {PhotoInfoDictionary::deviceWasMirrored, true}});
    ASSERT_TRUE(plain && imported);
    // Reading back through another context checks the values as they were saved, not as the adding
    // context remembers them.
    auto other = freshContext();
    auto* a = dynamic_cast<Snapshot*>(other->existingObjectWithID(plain->objectID()));
    auto* b = dynamic_cast<Snapshot*>(other->existingObjectWithID(imported->objectID()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->orderingIndex(), 0);
    EXPECT_TRUE(a->needsPreviewImageGeneration());
    EXPECT_EQ(a->photoCaptureFormat(), 2);
    EXPECT_EQ(a->imageOrientation(), 0);
    EXPECT_FALSE(a->deviceWasMirrored());
    EXPECT_EQ(a->dateCreated(), QDateTime::fromSecsSinceEpoch(1'600'000'000));
    // Text that does not parse as a UUID gives a null QUuid, so this checks the form of the ID as
    // well as its presence.
    EXPECT_FALSE(QUuid::fromString(a->uniqueID()).isNull());
    EXPECT_EQ(b->orderingIndex(), 1);
    EXPECT_EQ(b->photoCaptureFormat(), 1);
    EXPECT_EQ(b->imageOrientation(), 6);
    EXPECT_TRUE(b->deviceWasMirrored());
    EXPECT_NE(a->uniqueID(), b->uniqueID());
    EXPECT_EQ(b->project()->objectID(), project->objectID());
    // A frame without bytes has a record but no folder.
    EXPECT_FALSE(QFileInfo::exists(Project::getBasePathForSnapshotFileStorage(plain)));
}

// Each new frame follows the latest one, also when the latest was deleted or the project record
// was faulted and had to look its latest frame up again.
TEST_F(ProjectFramesTest, IndexesFollowTheLatestFrame) {
    Project* project = newProject(QStringLiteral("indexes"));
    QList<Snapshot*> frames;
    for (int i = 0; i < 3; ++i)
        frames.append(project->addImage(markedJPEG(32, 24), {}));
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0]->orderingIndex(), 0);
    EXPECT_EQ(frames[1]->orderingIndex(), 1);
    EXPECT_EQ(frames[2]->orderingIndex(), 2);
    EXPECT_EQ(project->lastSnapShotAdded(), frames[2]);

    project->deleteSnapshot(frames[2]);
    // The reference to the latest frame is cleared by the deletion itself, before any save.
    EXPECT_EQ(project->lastSnapShotAdded(), nullptr);
    ASSERT_TRUE(context->save());
    Snapshot* next = project->addImage(markedJPEG(32, 24), {});
    ASSERT_NE(next, nullptr);
    // Frames 0 and 1 remain, so the next index is 1 + 1 = 2 and the deleted frame's number is used
    // again.
    EXPECT_EQ(next->orderingIndex(), 2);

    // A gap in the numbers: the next frame follows the highest index, not the count.
    frames[1]->setOrderingIndex(10);
    // This leaves the indexes 0 and 10, with no latest frame remembered.
    project->deleteSnapshot(next);
    ASSERT_TRUE(context->save());
    // Passing false drops the record's loaded state instead of merging changes, so the next
    // addImage has to find the latest frame in the store. The save has to come first, or the new
    // index 10 would not be there to find.
    context->refreshObject(project, false);
    Snapshot* after = project->addImage({}, {});
    ASSERT_NE(after, nullptr);
    // The highest index gives 10 + 1 = 11, while counting the two remaining frames would give 2.
    EXPECT_EQ(after->orderingIndex(), 11);
}

// A worker adds frames in its own context (as the frame copy and the imports do), given either
// its own project record or the main one.
TEST_F(ProjectFramesTest, AWorkerAddsFramesInItsOwnContext) {
    Project* project = newProject(QStringLiteral("worker add"));
    ASSERT_NE(project->addImage(markedJPEG(32, 24), {}), nullptr);
    // Only the ID crosses to the worker, which loads its own record from it; records belong to the
    // context they came from.
    const ManagedObjectID projectID = project->objectID();
    QList<ManagedObjectID> added;
    std::thread worker([&] {
        auto own = coordinator->newBackgroundContext();
        auto* workerProject = dynamic_cast<Project*>(own->existingObjectWithID(projectID));
        // A fatal assertion inside the lambda ends only the lambda, not the test. The size check
        // after the join catches a worker that stopped early.
        ASSERT_NE(workerProject, nullptr);
        // The first pass goes through the worker's record, the second through the main context's.
        // In both, the context given as third argument decides where the new frame lives.
        for (Project* through : {workerProject, project}) {
            Snapshot* frame = through->addImage(markedJPEG(32, 24), {}, own.get());
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->managedObjectContext(), own.get());
            EXPECT_FALSE(Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, frame).isEmpty());
            added.append(frame->objectID());
        }
    });
    // The list is filled by the worker without a lock, so it may be read only after the join.
    worker.join();
    ASSERT_EQ(added.size(), 2);
    auto other = freshContext();
    // The main thread's frame took index 0, so the worker's two frames get 1 and 2. The second
    // follows the first although it was added through a different project record.
    EXPECT_EQ(dynamic_cast<Snapshot*>(other->existingObjectWithID(added[0]))->orderingIndex(), 1);
    EXPECT_EQ(dynamic_cast<Snapshot*>(other->existingObjectWithID(added[1]))->orderingIndex(), 2);
    EXPECT_EQ(snapshotRows(), 3);
}

TEST_F(ProjectFramesTest, NoFrameWhileTheBatteryIsTooLow) {
    Project* project = newProject(QStringLiteral("battery"));
    setBatteryLow(true);
    EXPECT_EQ(project->addImage(markedJPEG(32, 24), {}), nullptr);
    // The refusal comes without side effects: neither a row nor a file exists afterwards.
    EXPECT_EQ(snapshotRows(), 0);
    EXPECT_TRUE(filesUnder(baseFolder()).isEmpty());
    setBatteryLow(false);
    // The same project accepts the same kind of photo again, so a refusal leaves no lasting mark
    // on it.
    EXPECT_NE(project->addImage(markedJPEG(32, 24), {}), nullptr);
}

// A frame whose record cannot be saved is not handed back: there would be no key for its folder,
// so the photo would be lost while the caller believed it stored.
TEST_F(ProjectFramesTest, AFrameThatCannotBeSavedIsNotReturned) {
    Project* project = newProject(QStringLiteral("save fails"));
    Snapshot* kept = project->addImage(markedJPEG(32, 24), {});
    ASSERT_NE(kept, nullptr);
    // The trigger makes SQLite abort inserts into the Snapshot table, so the save fails inside the
    // store while reading and other statements still work.
    ASSERT_TRUE(sqlite(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Snapshot "
                                      "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;")));
    EXPECT_EQ(project->addImage(markedJPEG(32, 24), {}), nullptr);
    // The failed record must be taken out of the context again. If it stayed, every later save
    // would try to insert it once more.
    EXPECT_TRUE(context->insertedObjects().isEmpty());
    EXPECT_EQ(project->snapshots().size(), 1);
    // The latest frame must point back to the kept one, since the next index is worked out from
    // it.
    EXPECT_EQ(project->lastSnapShotAdded(), kept);

    ASSERT_TRUE(sqlite(QStringLiteral("DROP TRIGGER refuse;")));
    EXPECT_EQ(snapshotRows(), 1);
    EXPECT_EQ(filesUnder(baseFolder()).size(), 1);
    Snapshot* next = project->addImage(markedJPEG(32, 24), {});
    ASSERT_NE(next, nullptr);
    // The failed frame would have had index 1; the number is free again, so no gap appears.
    EXPECT_EQ(next->orderingIndex(), 1);
}

TEST_F(ProjectFramesTest, AFrameWhoseOriginalCannotBeWrittenIsNotKept) {
    Project* project = newProject(QStringLiteral("write fails"));
    Snapshot* kept = project->addImage(markedJPEG(32, 24), {});
    ASSERT_NE(kept, nullptr);
    const QByteArray keptBytes = Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, kept);
    // Something that is not a folder stands where the new frame's folder would go.
    const QString projectFolder = Project::getProjectStorageBasePath(project);
    // Guesses the next frame's folder name from the kept row plus one: if the kept frame is row 1,
    // the blocked name ends in "_Snapshot_p2". This relies on row numbers being handed out in
    // sequence.
    const QString blockedKey =
        QStringLiteral("%1_Snapshot_p%2").arg(coordinator->storeUUID()).arg(kept->objectID().rowID() + 1);
    // The project folder path ends in a slash, so the key can be appended directly. An ordinary
    // file under that name keeps a folder of the same name from being made.
    QFile blocker(projectFolder + blockedKey);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_EQ(project->addImage(markedJPEG(32, 24), {}), nullptr);
    // Unlike in the test before, the record itself could be saved here; it has to be taken back
    // once its photo cannot be put in place.
    EXPECT_EQ(snapshotRows(), 1);
    EXPECT_EQ(project->snapshots().size(), 1);
    EXPECT_EQ(project->lastSnapShotAdded(), kept);
    EXPECT_EQ(Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, kept), keptBytes);
    EXPECT_TRUE(context->insertedObjects().isEmpty());
    // The withdrawal must be complete. A deletion left pending would go out with the caller's next
    // save.
    EXPECT_TRUE(context->deletedObjects().isEmpty());

    // The next frame gets a new key and is stored as usual.
    Snapshot* next = project->addImage(markedJPEG(32, 24), {});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->orderingIndex(), 1);
    EXPECT_FALSE(Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, next).isEmpty());
}

// The process has no descriptor left while a frame is saved (a storm of network clients took
// them): the frame is refused whole. No record is left without its original, and no original in
// a frame's folder without its record; at most a hidden staged folder, which the next start removes.
TEST_F(ProjectFramesTest, AFrameSavedWithoutDescriptorsLeavesRecordAndFilesBothOrNeither) {
    Project* project = newProject(QStringLiteral("no descriptors"));
    Snapshot* kept = project->addImage(markedJPEG(32, 24), {});
    ASSERT_NE(kept, nullptr);
    const QString projectFolder = Project::getProjectStorageBasePath(project);
    // The files are staged while descriptors are still free, so the shortage hits only the step
    // that saves the record and moves the files into place.
    const QString staged =
        Project::stageFrameFiles(projectFolder, {{QStringLiteral("original.jpg"), markedJPEG(32, 24)}});
    ASSERT_FALSE(staged.isEmpty());
    const int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    std::vector<int> taken;
    // Each call duplicates the descriptor onto the lowest free number, and the loop ends with the
    // first failure, when the process has none left.
    for (int fd; (fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0)) >= 0;)
        taken.push_back(fd);
    // Must be read straight after the loop, because later calls may overwrite errno.
    const int exhausted = errno;
    Snapshot* frame = project->addImageFromStagedFiles(staged, {});
    // The descriptors are given back before anything is checked, since the checks open the store
    // and folders themselves and would fail for the same shortage.
    for (int fd : taken)
        ::close(fd);
    ::close(source);
    // Confirms that the loop ended at the limit on open descriptors and not for some other reason;
    // otherwise the test would prove nothing.
    ASSERT_EQ(exhausted, EMFILE);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(snapshotRows(), 1);
    // Hidden entries are not listed without QDir::Hidden, so a staged folder that was left over
    // does not count here.
    EXPECT_EQ(QDir(projectFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{Project::getUniqueStringIdentifierforManagedObject(kept)})
        << "a frame's folder without its record";
    // Does by hand the cleanup of the next start; after it, the kept frame's original is the only
    // file.
    Project::discardAbandonedStagedFrames();
    EXPECT_EQ(filesUnder(baseFolder()).size(), 1);

    Snapshot* next = project->addImage(markedJPEG(32, 24), {});
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, next).isEmpty());
}

TEST_F(ProjectFramesTest, WritingAFileKeepsWhatIsThereAndLeavesNoTemporaryFiles) {
    Project* project = newProject(QStringLiteral("writes"));
    Snapshot* frame = project->addImage(QByteArray("first"), {});
    ASSERT_NE(frame, nullptr);
    // An existing file counts as success but is not overwritten: the call returns true and the
    // content stays "first".
    EXPECT_TRUE(Project::saveImageDataForSnapshot(frame, QByteArray("second"), SnapshotImageKindOriginal));
    EXPECT_EQ(Snapshot::getImageDataOfKind(SnapshotImageKindOriginal, frame), QByteArray("first"));
    EXPECT_TRUE(Project::saveImageDataForSnapshot(frame, QByteArray("notes"), QStringLiteral("notes.txt")));
    // Three refusals follow: no bytes, a name that leads out of the frame's folder, and a kind
    // that has no file name.
    EXPECT_FALSE(Project::saveImageDataForSnapshot(frame, QByteArray(), QStringLiteral("empty.jpg")));
    EXPECT_FALSE(Project::saveImageDataForSnapshot(frame, QByteArray("x"), QStringLiteral("../escape.jpg")));
    EXPECT_FALSE(Project::saveImageDataForSnapshot(frame, QByteArray("x"), SnapshotImageKindThumbnail));
    const QString folder = Project::getBasePathForSnapshotFileStorage(frame);
    // Hidden files are listed too, so a temporary file with a leading dot would also show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"notes.txt", "original.jpg"}));
    EXPECT_FALSE(QFileInfo::exists(folder + "../escape.jpg"));
}

// The folder goes only once the deletion is saved: an unsaved or rolled-back deletion keeps it.
TEST_F(ProjectFramesTest, AFramesFolderGoesOnlyOnceItsDeletionIsSaved) {
    Project* project = newProject(QStringLiteral("delete"));
    Snapshot* a = project->addImage(markedJPEG(32, 24), {});
    Snapshot* b = project->addImage(markedJPEG(32, 24), {});
    ASSERT_TRUE(a && b);
    const QString folderA = Project::getBasePathForSnapshotFileStorage(a);
    const QString folderB = Project::getBasePathForSnapshotFileStorage(b);

    // The count covers the whole process, so the test compares against its value at the start.
    const int waitingBefore = FrameFolderRemoval::pendingCount();
    project->deleteSnapshot(a);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(FrameFolderRemoval::pendingCount(), waitingBefore + 1);
    EXPECT_TRUE(QFileInfo::exists(folderA + "original.jpg"));
    // The record comes back, but the request for its folder stays on the list until the next save
    // of this context.
    context->rollback();
    EXPECT_TRUE(QFileInfo::exists(folderA + "original.jpg"));
    EXPECT_EQ(snapshotRows(), 2);

    // This save carries only the deletion of b. It must not act on the older request for a, whose
    // record is alive again.
    project->deleteSnapshot(b);
    ASSERT_TRUE(context->save());
    EXPECT_FALSE(QFileInfo::exists(folderB)); // gone with the save, nothing left to wait for
    EXPECT_TRUE(QFileInfo::exists(folderA + "original.jpg"));
    EXPECT_EQ(snapshotRows(), 1);
    // The rolled-back request went with that save of its context.
    EXPECT_EQ(FrameFolderRemoval::pendingCount(), waitingBefore);
    EXPECT_EQ(alerts->count(), 0);
}

// Saves of other contexts, of other records or that fail leave a waiting folder alone; a later
// save of the deletion takes it away, and a repeated removal finds nothing left to do.
TEST_F(ProjectFramesTest, AFramesFolderWaitsForTheSaveThatDeletesIt) {
    Project* project = newProject(QStringLiteral("waits"));
    Snapshot* frame = project->addImage(markedJPEG(32, 24), {});
    Snapshot* other = project->addImage(markedJPEG(32, 24), {});
    ASSERT_TRUE(frame && other);
    const QString folder = Project::getBasePathForSnapshotFileStorage(frame);
    const ManagedObjectID otherID = other->objectID();
    const int waitingBefore = FrameFolderRemoval::pendingCount();

    project->deleteSnapshot(frame);
    auto elsewhere = freshContext();
    // A different context changes a different record, so its save has nothing to do with the
    // waiting folder.
    elsewhere->existingObjectWithID(otherID)->setValue(QStringLiteral("imageOrientation"), 3);
    ASSERT_TRUE(elsewhere->save());
    EXPECT_TRUE(QFileInfo::exists(folder + "original.jpg"));

    // Another context removes the other frame's record first: this save cannot be written.
    elsewhere->deleteObject(elsewhere->existingObjectWithID(otherID));
    ASSERT_TRUE(elsewhere->save());
    // Changes a record whose row is already gone. The save cannot update it and fails as a whole,
    // taking the deletion of the first frame with it.
    other->setImageOrientation(2);
    EXPECT_FALSE(context->save());
    EXPECT_TRUE(QFileInfo::exists(folder + "original.jpg"));
    EXPECT_EQ(FrameFolderRemoval::pendingCount(), waitingBefore + 1);

    // Discards the change that blocked the save, leaving the deletion as what remains to be
    // written.
    context->refreshObject(other, false);
    ASSERT_TRUE(context->save());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(FrameFolderRemoval::pendingCount(), waitingBefore);
}

TEST_F(ProjectFramesTest, AWorkersSavedDeletionRemovesTheFolderToo) {
    Project* project = newProject(QStringLiteral("worker delete"));
    Snapshot* frame = project->addImage(markedJPEG(32, 24), {});
    ASSERT_NE(frame, nullptr);
    const QString folder = Project::getBasePathForSnapshotFileStorage(frame);
    const ManagedObjectID projectID = project->objectID();
    const ManagedObjectID frameID = frame->objectID();
    std::thread worker([&] {
        auto own = coordinator->newBackgroundContext();
        auto* workerProject = dynamic_cast<Project*>(own->existingObjectWithID(projectID));
        auto* workerFrame = dynamic_cast<Snapshot*>(own->existingObjectWithID(frameID));
        ASSERT_TRUE(workerProject && workerFrame);
        workerProject->deleteSnapshot(workerFrame);
        // The deletion lives in the worker's context, so it is the worker's save that triggers the
        // removal.
        EXPECT_TRUE(own->save());
        // Removed on the saving thread, within the save.
        EXPECT_FALSE(QFileInfo::exists(folder));
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return !QFileInfo::exists(folder); }, 10000));
    worker.join();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(FrameFolderRemoval::pendingCount(), 0);
}

TEST_F(ProjectFramesTest, DeletionIsRefusedForAnotherContextOrTheMainContextOffTheMainThread) {
    Project* project = newProject(QStringLiteral("refused"));
    Snapshot* frame = project->addImage(markedJPEG(32, 24), {});
    ASSERT_NE(frame, nullptr);
    const QString folder = Project::getBasePathForSnapshotFileStorage(frame);

    const int waitingBefore = FrameFolderRemoval::pendingCount();
    auto other = freshContext();
    // The same row as the frame, but loaded in another context than the project's, which is what
    // makes the call invalid.
    auto* foreign = dynamic_cast<Snapshot*>(other->existingObjectWithID(frame->objectID()));
    // Waits because an alert may arrive after the call returns. The exact count shows that each
    // refusal raises one alert of its own.
    auto refusedWithAlert = [this](int count) {
        if (!testsupport::waitUntil([&] { return alerts->count() == count; }))
            return false;
        const testsupport::UserAlertRecorder::Alert alert = alerts->last();
        return alert.title == QStringLiteral("Error") &&
               alert.message == QStringLiteral("Cannot delete snapshot");
    };
    project->deleteSnapshot(foreign);
    EXPECT_TRUE(refusedWithAlert(1));
    // The temporary thread is joined in the same statement, so the main thread does not touch the
    // context meanwhile.
    std::thread([&] { project->deleteSnapshot(frame); }).join();
    EXPECT_TRUE(refusedWithAlert(2));
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(other->hasChanges());
    EXPECT_EQ(project->snapshots().size(), 1);
    // Saving here would carry out a folder request that had been registered in spite of the
    // refusal.
    ASSERT_TRUE(context->save());
    EXPECT_TRUE(QFileInfo::exists(folder + "original.jpg"));
    EXPECT_EQ(FrameFolderRemoval::pendingCount(), waitingBefore); // nothing asked for
    // Null is accepted: the call only has to return.
    project->deleteSnapshot(nullptr);
}

TEST_F(ProjectFramesTest, DeletingClearsTheCachedLatestAndFirstFrames) {
    Project* project = newProject(QStringLiteral("cache"));
    Snapshot* first = project->addImage({}, {});
    Snapshot* latest = project->addImage({}, {});
    ASSERT_TRUE(first && latest);
    std::shared_ptr<ProjectInfoCache> cache = SharedAppCache::sharedCache()->projectCache(project);
    // The cache is filled by hand so that it is visible which entries a deletion clears.
    cache->setLeastRecentSnapshotObjectID(first->objectID());
    cache->setMostRecentSnapshotObjectID(latest->objectID());
    cache->setSnapshotCount(2);
    project->deleteSnapshot(latest);
    EXPECT_TRUE(cache->mostRecentSnapshotObjectID().isNull());
    // Only the entry that names the deleted frame is cleared; the other end of the project stays
    // cached.
    EXPECT_EQ(cache->leastRecentSnapshotObjectID(), first->objectID());
    // The count is dropped and not lowered to 1, so the next reader has to count again.
    EXPECT_FALSE(cache->snapshotCount().has_value());
    project->deleteSnapshot(first);
    EXPECT_TRUE(cache->leastRecentSnapshotObjectID().isNull());
    ASSERT_TRUE(context->save());
    EXPECT_EQ(Project::snapshotsCountForProject(project), 0);
}

// The date only settles the order of frames that share an index.
TEST_F(ProjectFramesTest, FrameOrderIsIndexThenDate) {
    const QList<SortDescriptor> order = Project::sortDescriptorsArrayForSnapshots();
    ASSERT_EQ(order.size(), 2);
    EXPECT_EQ(order[0].key, QStringLiteral("orderingIndex"));
    EXPECT_TRUE(order[0].ascending);
    EXPECT_EQ(order[1].key, QStringLiteral("dateCreated"));
    EXPECT_TRUE(order[1].ascending);
}

} // namespace
