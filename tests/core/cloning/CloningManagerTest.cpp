// Cloning projects and copying frames over a real store and real frame files: settings, audio
// folders, frame order and dates, byte-equal originals, the progress notices, cancelling, the
// disk guard, and the picker's list.
#include "ProjectsFixture.h"

#include "core/cloning/CloningManager.h"
#include "core/data/DynamicCameraZoom.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/LegacyImageRecords.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/Snapshot.h"
#include "core/data/TransformValues.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/NotificationCenter.h"

#include "support/TestSupport.h"
#include "support/UserAlertRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace {

using namespace projectstest;

// Runs clone and copy jobs on the real manager and keeps a log of the notices it posts. A test
// sets up projects, starts a job, calls waitForJob and then reads the log, the alerts and the
// store. The log and lastEndInfo last for one test and are written under the mutex.
class CloningTest : public ProjectsFixture {
  protected:
    // The alerts of the manager, through UserAlerts.
    testsupport::UserAlertRecorder alerts;

    // The base fixture goes first because it opens the store and initializes the Model. Dropping a
    // leftover manager before asking for the shared one gives each test a manager with no job or
    // mode from an earlier test.
    void SetUp() override {
        ProjectsFixture::SetUp();
        SharedInstance<CloningManager>::destroyForTesting();
        manager = CloningManager::sharedCloningManager();
        // The empty name takes in begin, update, end and completion notices alike, so one handler
        // can record their order. Passing the manager as the sender leaves out other objects'
        // notices, and passing this as the observer lets TearDown remove the handler.
        NotificationCenter::defaultCenter().addObserver(
            {}, manager,
            [this](const Notification& n) {
                // noticesSnapshot takes the same mutex, so a reader gets the list before or after
                // an append and not in the middle of one.
                std::lock_guard lock(mutex);
                QString entry = n.name;
                // An update is logged as its name, a space and its progress text, which lets a
                // test compare both the count and the order of updates. The other notices are
                // logged by name alone.
                if (n.name == ProgressEvent::UPDATE)
                    entry += QLatin1Char(' ') +
                             n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString;
                // Only the two end notices carry the frame counts the tests look at. Storing the
                // info before the name is appended means that once finished() sees the end notice,
                // lastEndInfo already belongs to it.
                if (n.name == CloningManager::EVT_COPY_IMAGES_COMPLETE ||
                    n.name == CloningManager::EVT_COPY_IMAGES_CANCELLED)
                    lastEndInfo = n.userInfo;
                notices.append(entry);
            },
            this);
    }
    // The order matters: a job still running uses the manager and the store, so it has to end
    // before the manager is destroyed and the base fixture closes the store.
    void TearDown() override {
        manager->waitUntilIdle();
        // Removal goes by observer, so this also takes away handlers a test registered under this,
        // such as the cancelling one.
        NotificationCenter::defaultCenter().removeObserver(this);
        SharedInstance<CloningManager>::destroyForTesting();
        ProjectsFixture::TearDown();
    }

    // Returns a copy made under the lock, so callers can search and index it while further notices
    // arrive.
    QStringList noticesSnapshot() {
        std::lock_guard lock(mutex);
        return notices;
    }
    // Looks through the whole log and not just its last entry. A test that runs a second job must
    // clear notices first, or the end notice of the first job makes this true at once.
    bool finished() {
        const QStringList n = noticesSnapshot();
        return n.contains(CloningManager::EVT_COPY_IMAGES_COMPLETE) ||
               n.contains(CloningManager::EVT_COPY_IMAGES_CANCELLED);
    }
    // Waits for both signs of the end. The end notice shows that the outcome is known, and isBusy
    // turning false shows that the manager has let go of the job, so the store can be read and
    // another job started. A failed ASSERT leaves this helper only, not the calling test.
    void waitForJob() {
        ASSERT_TRUE(testsupport::waitUntil([this] { return finished() && !manager->isBusy(); }, 30000));
    }
    // The project's frames as a fresh connection reads them, in frame order.
    QList<Snapshot*> framesInStore(ManagedObjectContext* reader, Project* project) {
        // The project passed in usually lives in the main context. Looking it up by its ID gives
        // the reader's own object for the same record, which the predicate below is built on.
        auto* p = dynamic_cast<Project*>(reader->existingObjectWithID(project->objectID()));
        // A project the reader cannot find gives an empty list, so callers check the size before
        // they index into it.
        if (p == nullptr)
            return {};
        FetchRequest request(Snapshot::ENTITY);
        request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), p));
        // Uses the app's own frame order, so index i in a test means the frame the app would show
        // at that place.
        request.setSortDescriptors(Project::sortDescriptorsArrayForSnapshots());
        QList<Snapshot*> frames;
        // The frames come from the reader's context, so callers keep the reader alive for as long
        // as they use them.
        for (ManagedObject* o : reader->executeFetchRequest(request))
            frames.append(dynamic_cast<Snapshot*>(o));
        return frames;
    }
    static QString originalOf(Snapshot* frame) {
        return Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
    }
    // SHA-256 of every file below folder, by relative path.
    static QMap<QString, QByteArray> hashesUnder(const QString& folder) {
        // A map is sorted by path, so two folders compare equal whatever order their files were
        // listed in. A file that cannot be opened is kept with an empty hash.
        QMap<QString, QByteArray> hashes;
        for (const QString& file : filesUnder(folder))
            hashes.insert(file, sha256OfFile(folder + QLatin1Char('/') + file));
        return hashes;
    }
    // Creates the parent folders first, as a new project may have no audio folder yet. The QFile
    // is closed when it goes out of scope, so the bytes are on disk when the helper returns.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Set in SetUp and owned by SharedInstance, so the test never deletes it directly.
    CloningManager* manager = nullptr;
    std::mutex mutex;
    QStringList notices;
    // The user info of the last end notice.
    QVariantMap lastEndInfo;
};

TEST_F(CloningTest, CloningCopiesSettingsAudioFoldersAndEveryFrameInOrder) {
    Project* trip = newProject(QStringLiteral("Trip"));
    // With a second project present, the check for three projects and for the copy in last place
    // shows that the copy goes to the end of the list, not directly behind its source.
    newProject(QStringLiteral("Other"));
    trip->setPlaybackSpeed(12);
    trip->setMovieExportNumberOfLoops(3);
    trip->setVideoExportQuality(0.25);
    trip->setProjectOrientation(Project::Portrait);
    trip->setDateTimeStamp(
        {{QStringLiteral("position"), 2}, {QStringLiteral("format"), QStringLiteral("yyyy")}});
    trip->setAudioFileExternalPath(QStringLiteral("song.m4a"));
    trip->setAudioFileTitle(QStringLiteral("Song"));
    trip->savedCameraSettings()->setIso(400);
    trip->savedCameraSettings()->setSavedSettingsOn(true);
    // The device type is set only to prove that it stays behind: the copy is expected to have an
    // empty one while iso and the on switch are taken over.
    trip->savedCameraSettings()->setCameraDeviceType(QStringLiteral("wide"));
    trip->imageOverlayManager()->setCurrentOverlayType(4);
    // The altered guide is type 3 while the chosen one is type 4, so a copy that mixed up the two
    // would show. The guide is found by its type because its place in the list is not relied on.
    for (ImageOverlayAttributes* overlay : trip->imageOverlayManager()->overlays())
        if (overlay->type() == 3) {
            overlay->setAlpha(0.33);
            overlay->transformValues()->setTx(17);
        }
    for (int position : {0, 1}) {
        auto* zoom = context->insertNewObject<DynamicCameraZoom>(DynamicCameraZoom::ENTITY);
        zoom->setZoomPosition(position);
        // Position 0 gets 1.5 and position 1 gets 2.5. The two values differ, so the checks on the
        // copy also catch a swapped pair.
        zoom->setZoomValue(1.5 + position);
        trip->addDynamicCameraZoomsObject(zoom);
    }
    ASSERT_TRUE(context->save());
    const QList<Snapshot*> frames = addFrames(trip, 4);
    ASSERT_EQ(frames.size(), 4);
    // Frame dates that differ from the copies' own creation time.
    for (int i = 0; i < frames.size(); ++i)
        frames[i]->setDateCreated(QDateTime(QDate(2020, 1, 1 + i), QTime(12, 0), Qt::UTC));
    ASSERT_TRUE(context->save());
    writeFile(ProjectFolders::userRecordedAudioFolder(trip->uniqueID()) + QStringLiteral("/voice.caf"),
              "voice");
    writeFile(ProjectFolders::importedAudioFolder(trip->uniqueID()) + QStringLiteral("/song.m4a"), "song");
    // Hashes and dates are noted before the job starts, so the copies are compared with the source
    // as it was then.
    QStringList sourceHashes;
    QList<QDateTime> sourceDates;
    for (Snapshot* frame : frames) {
        sourceHashes.append(QString::fromLatin1(sha256OfFile(originalOf(frame))));
        sourceDates.append(frame->dateCreated());
    }

    manager->cloneProject(trip);
    // Read straight after the call, with no waiting, so cloneProject has to set the mode before it
    // returns.
    EXPECT_EQ(manager->cloningMode(), CloningManager::CloningProject);
    waitForJob();

    const QList<Project*>& projects = Model::sharedModel()->projects();
    ASSERT_EQ(projects.size(), 3);
    Project* copy = projects.last();
    EXPECT_EQ(copy->name(), QStringLiteral("Trip Copy"));
    EXPECT_NE(copy->uniqueID(), trip->uniqueID());
    EXPECT_DOUBLE_EQ(copy->playbackSpeed(), 12);
    EXPECT_EQ(copy->movieExportNumberOfLoops(), 3);
    EXPECT_DOUBLE_EQ(copy->videoExportQuality(), 0.25);
    EXPECT_EQ(copy->projectOrientation(), int(Project::Portrait));
    EXPECT_EQ(copy->dateTimeStamp().value(QStringLiteral("format")).toString(), QStringLiteral("yyyy"));
    EXPECT_EQ(copy->audioFileExternalPath(), QStringLiteral("song.m4a"));
    EXPECT_EQ(copy->audioFileTitle(), QStringLiteral("Song"));
    EXPECT_DOUBLE_EQ(copy->savedCameraSettings()->iso(), 400);
    EXPECT_TRUE(copy->savedCameraSettings()->savedSettingsOn());
    EXPECT_TRUE(copy->savedCameraSettings()->cameraDeviceType().isEmpty());
    EXPECT_EQ(copy->imageOverlayManager()->currentOverlayType(), 4);
    for (ImageOverlayAttributes* overlay : copy->imageOverlayManager()->overlays())
        if (overlay->type() == 3) {
            // 0.33 has no exact binary form, so it is compared in single precision with a small
            // tolerance. The offset 17 is exact in a double.
            EXPECT_FLOAT_EQ(overlay->alpha(), 0.33f);
            EXPECT_DOUBLE_EQ(overlay->transformValues()->tx(), 17);
        }
    const QList<DynamicCameraZoom*> zooms = copy->getSortedDynamicCameraZoomObjects();
    ASSERT_EQ(zooms.size(), 2);
    EXPECT_DOUBLE_EQ(zooms[0]->zoomValue(), 1.5);
    EXPECT_DOUBLE_EQ(zooms[1]->zoomValue(), 2.5);
    EXPECT_EQ(filesUnder(ProjectFolders::userRecordedAudioFolder(copy->uniqueID())),
              QStringList{QStringLiteral("voice.caf")});
    EXPECT_EQ(filesUnder(ProjectFolders::importedAudioFolder(copy->uniqueID())),
              QStringList{QStringLiteral("song.m4a")});

    // A context of its own reads what was saved to the store, not objects still held in memory by
    // the main context.
    auto reader = freshContext();
    const QList<Snapshot*> copied = framesInStore(reader.get(), copy);
    ASSERT_EQ(copied.size(), 4);
    for (int i = 0; i < copied.size(); ++i) {
        // addFrames gives each frame a picture of another colour, so equal hashes at equal indexes
        // prove the order as well as the bytes.
        EXPECT_EQ(QString::fromLatin1(sha256OfFile(originalOf(copied[i]))), sourceHashes[i]) << "frame " << i;
        EXPECT_EQ(copied[i]->dateCreated(), sourceDates[i]);
    }
    // The source keeps its frames.
    EXPECT_EQ(framesInStore(reader.get(), trip).size(), 4);

    const QStringList seen = noticesSnapshot();
    // The lists must match entry by entry: one begin, one update per frame counting up to 4 / 4,
    // then the end of the progress before the notice that the copy is complete. A repeated,
    // missing or swapped notice fails the test.
    const QStringList expected = {ProgressEvent::BEGIN,
                                  ProgressEvent::UPDATE + QStringLiteral(" Copying Frames\n1 / 4"),
                                  ProgressEvent::UPDATE + QStringLiteral(" Copying Frames\n2 / 4"),
                                  ProgressEvent::UPDATE + QStringLiteral(" Copying Frames\n3 / 4"),
                                  ProgressEvent::UPDATE + QStringLiteral(" Copying Frames\n4 / 4"),
                                  ProgressEvent::END,
                                  CloningManager::EVT_COPY_IMAGES_COMPLETE};
    EXPECT_EQ(seen, expected);
    // No audio alert, no disk alert.
    EXPECT_EQ(alerts.count(), 0) << qPrintable(alerts.titles().join(QLatin1Char('|')));
}

// "Trip" with every kind of setting a project has, cloned, then read back by the sqlite3 tool in a
// process of its own: the copy's project row equals the source's in every column but the ones a
// copy never takes, its guides, saved camera settings and Dynamic Zoom rows match, its frames come
// in the same order with the same dates, orientation and format, and the files are the same bytes.
TEST_F(CloningTest, TheTripCloneMatchesItsSourceRowForRowInTheStore) {
    Project* trip = newProject(QStringLiteral("Trip"));
    newProject(QStringLiteral("Other"));
    trip->setPlaybackSpeed(8);
    trip->setLoopPlayback(false);
    trip->setUsesFrontCamera(true);
    trip->setProjectOrientation(Project::Landscape);
    trip->setCapturesHighestResImages(3);
    trip->setPhotoQualityPrioritization(3);
    trip->setPhotoBurstEnabled(true);
    trip->setFlashSetting(2);
    trip->setSnapshotIntervalForTimer(30);
    trip->setDelayIntervalForTimer(10);
    trip->setTimerPhotoLimit(500);
    trip->setDarkenScreenForTimer(true);
    trip->setBlackoutPeriodsForTimedShoot(
        {QVariantMap{{QStringLiteral("type"), QStringLiteral("timeofday")},
                     {QStringLiteral("begin"), QDateTime(QDate(2026, 3, 10), QTime(22, 0))},
                     {QStringLiteral("end"), QDateTime(QDate(2026, 3, 11), QTime(6, 0))}},
         QVariantMap{{QStringLiteral("type"), QStringLiteral("date")},
                     {QStringLiteral("begin"), QDateTime(QDate(2026, 4, 1), QTime(10, 0))},
                     {QStringLiteral("end"), QDateTime(QDate(2026, 4, 2), QTime(12, 0))}}});
    ASSERT_TRUE(trip->setAudioFileExternalPath(QStringLiteral("song.m4a")));
    trip->setAudioFileTitle(QStringLiteral("Song"));
    trip->setMovieExportLoopToEndOfAudio(true);
    trip->setMovieExportNumberOfLoops(3);
    trip->setVideoExportQuality(0.5);
    trip->setThumbsAreRetinaResolution(false);
    trip->setDateTimeStamp(
        {{QStringLiteral("position"), 2}, {QStringLiteral("format"), QStringLiteral("yyyy")}});
    // Not taken over by a copy.
    trip->setSuppressCameraErrors(true);
    trip->setIsLandscape(1);
    SavedCameraSettings* saved = trip->savedCameraSettings();
    saved->setIso(400);
    saved->setFocus(0.25);
    saved->setWhitebalanceRed(1.5);
    saved->setZoom(2);
    saved->setSavedSettingsOn(true);
    // The grid guide, moved, scaled and faded.
    trip->imageOverlayManager()->setCurrentOverlayType(3);
    // Scale (a and d), offset (tx and ty), width, zoom level and alpha each get a value, so that
    // the row comparison further down covers the guide and its transform record together.
    for (ImageOverlayAttributes* overlay : trip->imageOverlayManager()->overlays())
        if (overlay->type() == 3) {
            overlay->setAlpha(0.4);
            overlay->setWidth(300);
            overlay->setZoomLevel(2);
            overlay->transformValues()->setTx(17);
            overlay->transformValues()->setTy(-9);
            overlay->transformValues()->setA(1.25);
            overlay->transformValues()->setD(1.25);
        }
    for (int position : {0, 1}) {
        auto* zoom = context->insertNewObject<DynamicCameraZoom>(DynamicCameraZoom::ENTITY);
        zoom->setZoomPosition(position);
        // Gives 1 for position 0 and 2.5 for position 1.
        zoom->setZoomValue(1 + 1.5 * position);
        trip->addDynamicCameraZoomsObject(zoom);
    }
    ASSERT_TRUE(context->save());
    const QList<Snapshot*> frames = addFrames(trip, 5);
    ASSERT_EQ(frames.size(), 5);
    for (int i = 0; i < frames.size(); ++i) {
        // Each frame gets its own day and minute. Frame 3, for example, is dated 4 June 2021,
        // 07:03:30 UTC. A copy that took the current time or another frame's date would not match.
        frames[i]->setDateCreated(QDateTime(QDate(2021, 6, 1 + i), QTime(7, i, 30), Qt::UTC));
        // Five frames get the orientations 0, 1, 2, 3, 0, and only frame 3 is mirrored, so a value
        // carried over to a neighbouring frame shows up.
        frames[i]->setImageOrientation(i % 4);
        frames[i]->setDeviceWasMirrored(i == 3);
    }
    ASSERT_TRUE(context->save());
    writeFile(ProjectFolders::userRecordedAudioFolder(trip->uniqueID()) + QStringLiteral("/voice.caf"),
              "voice-over");
    writeFile(ProjectFolders::importedAudioFolder(trip->uniqueID()) + QStringLiteral("/song.m4a"), "song");

    manager->cloneProject(trip);
    waitForJob();
    EXPECT_EQ(noticesSnapshot().last(), CloningManager::EVT_COPY_IMAGES_COMPLETE);
    Project* copy = Model::sharedModel()->projects().last();
    ASSERT_EQ(copy->name(), QStringLiteral("Trip Copy"));

    const auto read = [this](const QString& query) { return testsupport::sqlite3(storePath, query); };
    // The highest order index belongs to the last project in the list, so this checks the copy's
    // place in the store as the test above does in memory.
    EXPECT_EQ(read(QStringLiteral("SELECT name FROM Project ORDER BY reorderedOrderIndex DESC LIMIT 1;")),
              QStringList{QStringLiteral("Trip Copy")});
    // What a copy never takes: identity, place in the list, its own creation date, the flags of
    // the default-settings project and of the camera's errors, the legacy orientation flag, and the
    // references to records of its own.
    const QSet<QString> notCopied = {
        QStringLiteral("Z_PK"),
        QStringLiteral("name"),
        QStringLiteral("uniqueID"),
        QStringLiteral("dateCreated"),
        QStringLiteral("originalOrderIndex"),
        QStringLiteral("reorderedOrderIndex"),
        QStringLiteral("isDefaultProjectSettings"),
        QStringLiteral("suppressCameraErrors"),
        QStringLiteral("isLandscape"),
        QStringLiteral("savedCameraSettings"),
    };
    // The column names come from the table itself. A column added to Project later is therefore
    // compared without a change here, and the test fails if its values differ, until the column is
    // copied or entered in notCopied.
    const QStringList columns = read(QStringLiteral("SELECT name FROM pragma_table_info('Project');"));
    int compared = 0;
    for (const QString& column : columns) {
        if (notCopied.contains(column))
            continue;
        ++compared;
        // quote() writes NULL, an empty text and a blob in different ways, so a value that got
        // lost is not mistaken for an empty one. The arguments are the column and the project
        // name.
        const QString query = QStringLiteral("SELECT quote(%1) FROM Project WHERE name = '%2';");
        EXPECT_EQ(read(query.arg(column, QStringLiteral("Trip Copy"))),
                  read(query.arg(column, QStringLiteral("Trip"))))
            << qPrintable(column);
    }
    // Without a lower bound, an empty column list would skip the loop and the comparison would
    // pass without having compared anything.
    EXPECT_GE(compared, 25) << qPrintable(columns.join(QLatin1Char(',')));
    // The reverse check: the source had both flags set above, so different values in the copy show
    // that they really were left out and not merely skipped by the comparison.
    for (const char* column : {"suppressCameraErrors", "isLandscape"}) {
        const QString query = QStringLiteral("SELECT %1 FROM Project WHERE name = '%2';");
        EXPECT_NE(read(query.arg(QLatin1String(column), QStringLiteral("Trip Copy"))),
                  read(query.arg(QLatin1String(column), QStringLiteral("Trip"))))
            << column;
    }

    // Each query takes the project name as %1 and is run once for the source and once for the
    // copy. No primary keys or record IDs are selected, as those differ between the two by nature.
    // Where several rows come back, ORDER BY fixes their order so that the lists can be compared
    // directly.
    const QStringList perProject = {
        // The guides, with their transforms and the chosen one.
        QStringLiteral(
            "SELECT m.currentOverlayType, a.type, quote(a.width), quote(a.height), a.zoomLevel, "
            "quote(a.alpha), quote(a.allPurposeVariable), quote(t.a), quote(t.b), quote(t.c), "
            "quote(t.d), quote(t.tx), quote(t.ty) FROM Project p "
            "JOIN ImageOverlayManager m ON m.project = p.Z_PK "
            "JOIN ImageOverlayAttributes a ON a.imageOverlayManager = m.Z_PK "
            "JOIN TransformValues t ON t.Z_PK = a.transformValues WHERE p.name = '%1' ORDER BY a.type;"),
        // The saved camera settings but the lens.
        QStringLiteral("SELECT quote(s.iso), quote(s.exposureDuration), s.exposureDurationCMTimeValue, "
                       "s.exposureDurationCMTimeTimeScale, quote(s.exposureTargetOffset), quote(s.focus), "
                       "s.orientation, quote(s.whitebalanceRed), quote(s.whitebalanceGreen), "
                       "quote(s.whitebalanceBlue), quote(s.zoom), s.savedSettingsOn FROM Project p "
                       "JOIN SavedCameraSettings s ON s.Z_PK = p.savedCameraSettings WHERE p.name = '%1';"),
        // The Dynamic Zoom pair.
        QStringLiteral(
            "SELECT quote(z.zoomValue), z.zoomPosition FROM Project p JOIN DynamicCameraZoom z "
            "ON z.Z_Project_cameraZoomsForTimer = p.Z_PK WHERE p.name = '%1' ORDER BY z.zoomPosition;"),
        // The frames in frame order.
        QStringLiteral("SELECT s.dateCreated, s.imageOrientation, s.photoCaptureFormat, s.deviceWasMirrored "
                       "FROM Snapshot s JOIN Project p ON s.project = p.Z_PK WHERE p.name = '%1' "
                       "ORDER BY s.orderingIndex;"),
    };
    // Row counts in the order of the queries above: five guides, one record of camera settings,
    // two zoom rows and five frames. A query added to the list needs its count here.
    const int expectedRows[] = {5, 1, 2, 5};
    for (int i = 0; i < perProject.size(); ++i) {
        const QStringList source = read(perProject[i].arg(QStringLiteral("Trip")));
        // Counting the source's rows first keeps a join that finds nothing from passing as two
        // equal empty lists.
        EXPECT_EQ(source.size(), expectedRows[i]) << qPrintable(perProject[i]);
        EXPECT_EQ(read(perProject[i].arg(QStringLiteral("Trip Copy"))), source) << qPrintable(perProject[i]);
    }

    auto reader = freshContext();
    const QList<Snapshot*> copied = framesInStore(reader.get(), copy);
    const QList<Snapshot*> originals = framesInStore(reader.get(), trip);
    ASSERT_EQ(copied.size(), 5);
    ASSERT_EQ(originals.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QByteArray hash = sha256OfFile(originalOf(originals[i]));
        // sha256OfFile gives an empty result for a file it cannot open, so without this check two
        // missing originals would count as equal.
        EXPECT_FALSE(hash.isEmpty());
        EXPECT_EQ(sha256OfFile(originalOf(copied[i])), hash) << "frame " << i;
    }
    // Goes over the two folder functions by pointer and compares the relative paths and hashes
    // below each folder, for the copy and for the source.
    for (const auto& folder :
         {&ProjectFolders::userRecordedAudioFolder, &ProjectFolders::importedAudioFolder})
        EXPECT_EQ(hashesUnder(folder(copy->uniqueID())), hashesUnder(folder(trip->uniqueID())));
    // Two empty maps would be equal as well, so this makes sure there was a file to compare.
    EXPECT_FALSE(hashesUnder(ProjectFolders::importedAudioFolder(copy->uniqueID())).isEmpty());
}

TEST_F(CloningTest, ASourceWithoutAudioFoldersClonesWithoutAnyAlert) {
    Project* trip = newProject(QStringLiteral("Trip"));
    addFrames(trip, 1);
    manager->cloneProject(trip);
    waitForJob();
    // Runs pending events first, so that an alert still waiting in the event queue is shown and
    // counted before the count is compared with zero.
    settle();
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_EQ(Model::sharedModel()->projects().last()->name(), QStringLiteral("Trip Copy"));
    // The missing folder of the source must not appear as an empty folder in the copy.
    EXPECT_FALSE(QFileInfo::exists(
        ProjectFolders::importedAudioFolder(Model::sharedModel()->projects().last()->uniqueID())));
}

TEST_F(CloningTest, CopiedSelectedFramesFollowTheTargetsFramesInSourceOrder) {
    Project* source = newProject(QStringLiteral("Source"));
    Project* target = newProject(QStringLiteral("Target"));
    // The target already has frames, so the copies have to be numbered after them and not from the
    // start.
    const QList<Snapshot*> targetFrames = addFrames(target, 10);
    const QList<Snapshot*> sourceFrames = addFrames(source, 6);
    ASSERT_EQ(sourceFrames.size(), 6);
    // Chosen out of order; the copy goes by frame order.
    const QList<ManagedObjectID> chosen = {sourceFrames[4]->objectID(), sourceFrames[1]->objectID(),
                                           sourceFrames[2]->objectID()};
    const QStringList expectedHashes = {QString::fromLatin1(sha256OfFile(originalOf(sourceFrames[1]))),
                                        QString::fromLatin1(sha256OfFile(originalOf(sourceFrames[2]))),
                                        QString::fromLatin1(sha256OfFile(originalOf(sourceFrames[4])))};
    // Screens read the count through the cache while the copy runs; it must not keep a count
    // from before the copy ended.
    ASSERT_EQ(Project::snapshotsCountForProject(target), 10);
    // Only the address of this variable is used, as the observer's identity. It lets the test
    // remove this one handler without touching the fixture's, which is registered under this.
    const int reader = 0;
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::UPDATE, nullptr,
        [target](const Notification&) { Project::snapshotsCountForProject(target); }, &reader);

    manager->copyImagesFromProject(source, target, chosen);
    EXPECT_EQ(manager->cloningMode(), CloningManager::CopyingFrames);
    waitForJob();
    NotificationCenter::defaultCenter().removeObserver(&reader);
    EXPECT_TRUE(noticesSnapshot().contains(CloningManager::EVT_COPY_IMAGES_COMPLETE));

    auto store = freshContext();
    const QList<Snapshot*> all = framesInStore(store.get(), target);
    ASSERT_EQ(all.size(), 13);
    for (int i = 0; i < 3; ++i) {
        // The copies carry on from the target's last index without gaps. If frame 9 had index 9,
        // the three copies would get 10, 11 and 12.
        EXPECT_EQ(all[10 + i]->orderingIndex(), all[9]->orderingIndex() + 1 + i);
        EXPECT_EQ(QString::fromLatin1(sha256OfFile(originalOf(all[10 + i]))), expectedHashes[i])
            << "copy " << i;
    }
    EXPECT_EQ(framesInStore(store.get(), source).size(), 6);
    // Ten frames plus three copies. The handler above asked for this count during the job, so a
    // count cached midway and kept would show here.
    EXPECT_EQ(Project::snapshotsCountForProject(target), 13);
    const Snapshot* latest = Model::sharedModel()->getMostRecentSnapshotForProject(target);
    ASSERT_NE(latest, nullptr);
    // The most recent frame has to be the last copy, source frame 4, which was the first in the
    // list of chosen IDs.
    EXPECT_EQ(latest->objectID(), all[12]->objectID());
}

TEST_F(CloningTest, CancellingAfterFiveOfTwentyKeepsTheFiveAndEndsCancelled) {
    Project* source = newProject(QStringLiteral("Source"));
    Project* target = newProject(QStringLiteral("Target"));
    // The pictures are only 16 by 12 pixels, which keeps the twenty files small.
    ASSERT_EQ(addFrames(source, 20, 16, 12).size(), 20);
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::UPDATE, manager,
        [this](const Notification& n) {
            // Cancels from inside the notice for the fifth frame. The text "15 / 20" has the same
            // ending, but the count reaches 5 first and the job goes no further.
            if (n.userInfo.value(ProgressEvent::KEY)
                    .value<ProgressEvent>()
                    .progressValueString.endsWith(QStringLiteral("5 / 20")))
                manager->cancelAllClones();
        },
        this);

    // No list of IDs means the whole project, here twenty frames.
    manager->copyImagesFromProject(source, target, std::nullopt);
    waitForJob();

    const QStringList seen = noticesSnapshot();
    ASSERT_GE(seen.size(), 2);
    // A cancelled job closes its progress in the same way as a complete one, and only the last
    // notice tells the two apart.
    EXPECT_EQ(seen[seen.size() - 2], ProgressEvent::END);
    EXPECT_EQ(seen.last(), CloningManager::EVT_COPY_IMAGES_CANCELLED);
    auto reader = freshContext();
    // Exactly five: copies already made are not rolled back, and the sixth must not be started
    // while the fifth one's notice is being handled.
    EXPECT_EQ(framesInStore(reader.get(), target).size(), 5);
}

TEST_F(CloningTest, AFrameIsCopiedOnlyWhenSixTimesItsSizeIsFree) {
    // One round of the test: how much room is free and whether the frame should be copied.
    struct Case {
        const char* name;
        int freeTimesOriginal; // free room as a multiple of the original's size (minus one byte when
                               // negative)
        bool copied;
    };
    const Case cases[] = {{"exactly six times", 6, true}, {"one byte short of six times", -6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        {
            std::lock_guard lock(mutex);
            // Clears the first round's end notice. With it still in the log, waitForJob could
            // return before the second job has ended.
            notices.clear();
        }
        Project* source = newProject(QStringLiteral("Source"));
        Project* target = newProject(QStringLiteral("Target"));
        const QList<Snapshot*> frames = addFrames(source, 1);
        ASSERT_EQ(frames.size(), 1);
        const qint64 size = QFileInfo(originalOf(frames[0])).size();
        // For an original of 1000 bytes, 6 gives 6000 free bytes and -6 gives 6 * 1000 - 1 = 5999.
        // The two rounds thus sit on either side of the limit, with exactly six times still
        // enough.
        machine->freeBytes = c.freeTimesOriginal > 0 ? std::uint64_t(size * c.freeTimesOriginal)
                                                     : std::uint64_t(size * -c.freeTimesOriginal - 1);
        manager->copyImagesFromProject(source, target, std::nullopt);
        waitForJob();
        settle();
        auto reader = freshContext();
        EXPECT_EQ(framesInStore(reader.get(), target).size(), c.copied ? 1 : 0);
        EXPECT_EQ(noticesSnapshot().last(), c.copied ? CloningManager::EVT_COPY_IMAGES_COMPLETE
                                                     : CloningManager::EVT_COPY_IMAGES_CANCELLED);
        EXPECT_EQ(alerts.count() > 0, !c.copied) << qPrintable(alerts.titles().join(QLatin1Char('|')));
        // Gives the machine plenty of room again, so that the next round can add its own frames
        // before it sets its limit.
        machine->freeBytes = 50'000'000'000ULL;
        dismissAllAlerts();
    }
}

// Ten frames of which the 2nd and the 7th cannot be read (one lost, one whose original became a
// folder): the other eight are copied in order and byte for byte, the two leave no record and no
// folder behind, the job completes with the count, and nothing of the source changes.
TEST_F(CloningTest, FramesWhoseOriginalsCannotBeReadAreSkippedCountedAndTheRestCopied) {
    Project* source = newProject(QStringLiteral("Source"));
    Project* target = newProject(QStringLiteral("Target"));
    const QList<Snapshot*> frames = addFrames(source, 10);
    ASSERT_EQ(frames.size(), 10);
    ASSERT_TRUE(QFile::remove(originalOf(frames[1])));
    const QString seventh = originalOf(frames[6]);
    ASSERT_TRUE(QFile::remove(seventh));
    // writeFile creates the parent folders, so the path of the seventh original becomes a folder.
    // Something still exists at that path but cannot be read as a picture, unlike the second
    // frame, where nothing is left.
    writeFile(seventh + QStringLiteral("/inside.jpg"), "not a picture");
    QStringList expectedHashes;
    // The ten indexes without 1 and 6, the two damaged frames.
    for (int i : {0, 2, 3, 4, 5, 7, 8, 9})
        expectedHashes.append(QString::fromLatin1(sha256OfFile(originalOf(frames[i]))));
    const QString sourceFolder = Project::getProjectStorageBasePath(source);
    // Taken after the damage was done, so the comparison at the end shows only what the job itself
    // changed.
    const QMap<QString, QByteArray> sourceFilesBefore = hashesUnder(sourceFolder);
    const QString sourceRowsQuery = QStringLiteral(
        "SELECT s.Z_PK, s.uniqueID, s.orderingIndex, s.dateCreated, s.needsPreviewImageGeneration "
        "FROM Snapshot s JOIN Project p ON s.project = p.Z_PK WHERE p.name = 'Source' "
        "ORDER BY s.orderingIndex;");
    const QStringList sourceRowsBefore = testsupport::sqlite3(storePath, sourceRowsQuery);
    ASSERT_EQ(sourceRowsBefore.size(), 10);

    manager->copyImagesFromProject(source, target, std::nullopt);
    waitForJob();

    const QStringList seen = noticesSnapshot();
    EXPECT_EQ(seen.last(), CloningManager::EVT_COPY_IMAGES_COMPLETE);
    EXPECT_EQ(seen.count(ProgressEvent::END), 1);
    EXPECT_EQ(seen.filter(ProgressEvent::UPDATE).size(), 10) << "the skipped frames count as done";
    EXPECT_EQ(lastEndInfo.value(CloningManager::SKIPPED_FRAME_COUNT).toInt(), 2);
    // The total stays at ten with the two skipped frames included, so eight copies is the
    // difference of the two numbers.
    EXPECT_EQ(lastEndInfo.value(CloningManager::FRAME_COUNT).toInt(), 10);

    auto reader = freshContext();
    const QList<Snapshot*> copied = framesInStore(reader.get(), target);
    ASSERT_EQ(copied.size(), 8);
    QStringList copiedHashes;
    for (Snapshot* frame : copied)
        copiedHashes.append(QString::fromLatin1(sha256OfFile(originalOf(frame))));
    // Comparing the hashes as a list proves that the remaining frames close up in source order,
    // with no gap or swap where one was skipped.
    EXPECT_EQ(copiedHashes, expectedHashes);
    // One folder per kept copy, nothing of the two dropped ones.
    EXPECT_EQ(
        QDir(Project::getProjectStorageBasePath(target)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
        8);

    EXPECT_EQ(testsupport::sqlite3(storePath, sourceRowsQuery), sourceRowsBefore);
    EXPECT_EQ(hashesUnder(sourceFolder), sourceFilesBefore);
}

// A skipped frame does not turn a job that had to stop into a success: too little room for a later
// frame still ends it as cancelled, with the copies made so far and the skip counted.
TEST_F(CloningTest, ASkippedFrameDoesNotHideALaterStop) {
    Project* source = newProject(QStringLiteral("Source"));
    Project* target = newProject(QStringLiteral("Target"));
    const QList<Snapshot*> frames = addFrames(source, 3);
    ASSERT_EQ(frames.size(), 3);
    // The first of three frames is the one to be skipped, which leaves a frame to copy and a frame
    // to stop at.
    ASSERT_TRUE(QFile::remove(originalOf(frames[0])));
    int updates = 0;
    // The handler holds a reference to the local counter and is registered under its address, so
    // it has to be removed before the test returns.
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::UPDATE, manager,
        [this, &updates](const Notification&) {
            // The first update is for the skipped frame and the second for the copied one. The
            // room shrinks to 10 bytes after that, so the third frame is the one that does not
            // fit.
            if (++updates == 2)
                machine->freeBytes = 10;
        },
        &updates);

    manager->copyImagesFromProject(source, target, std::nullopt);
    waitForJob();
    NotificationCenter::defaultCenter().removeObserver(&updates);
    machine->freeBytes = 50'000'000'000ULL;
    settle();

    EXPECT_EQ(noticesSnapshot().last(), CloningManager::EVT_COPY_IMAGES_CANCELLED);
    EXPECT_EQ(lastEndInfo.value(CloningManager::SKIPPED_FRAME_COUNT).toInt(), 1);
    // The total counts the frames asked for, including the third, which was never copied.
    EXPECT_EQ(lastEndInfo.value(CloningManager::FRAME_COUNT).toInt(), 3);
    EXPECT_TRUE(alerts.count() > 0) << "the disk alert";
    auto reader = freshContext();
    const QList<Snapshot*> copied = framesInStore(reader.get(), target);
    ASSERT_EQ(copied.size(), 1);
    // The only copy is that of the second frame, the one between the skip and the stop.
    EXPECT_EQ(sha256OfFile(originalOf(copied[0])), sha256OfFile(originalOf(frames[1])));
}

TEST_F(CloningTest, AnOlderInStoreOriginalIsWrittenUnderItsOwnFormat) {
    Project* source = newProject(QStringLiteral("Source"));
    Project* target = newProject(QStringLiteral("Target"));
    // The target's format differs from the frame's on purpose: a copy that took the target's
    // setting would end up with 0 and not 2.
    target->setPhotoCaptureFormat(0);
    auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
    frame->setPhotoCaptureFormat(2); // TIFF
    frame->setOrderingIndex(0);
    frame->setProject(source);
    auto* original = context->insertNewObject<OriginalImage>(OriginalImage::ENTITY);
    // The length is given because the text has a zero byte in it: 4 bytes up to and including the
    // zero and 12 after it make 16. Without the length the array would end after the first three.
    const QByteArray bytes("II*\0legacy-bytes", 16);
    original->setImageData(bytes);
    // The original lives in a related record in the store and no file is written for it, so the
    // job has to take the bytes from there.
    frame->setRelatedObject(QStringLiteral("originalImage"), original);
    ASSERT_TRUE(context->save());

    manager->copyImagesFromProject(source, target, std::nullopt);
    waitForJob();

    EXPECT_EQ(noticesSnapshot().last(), CloningManager::EVT_COPY_IMAGES_COMPLETE);
    auto reader = freshContext();
    const QList<Snapshot*> copied = framesInStore(reader.get(), target);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0]->photoCaptureFormat(), 2);
    EXPECT_TRUE(originalOf(copied[0]).endsWith(QStringLiteral("original.tiff")));
    QFile file(originalOf(copied[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are not a decodable picture, so an exact match shows that they were written as
    // they are and not encoded again.
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(CloningTest, ARequestDuringAJobIsIgnoredAndDoesNotChangeTheMode) {
    Project* trip = newProject(QStringLiteral("Trip"));
    Project* other = newProject(QStringLiteral("Other"));
    addFrames(trip, 2);
    manager->cloneProject(trip);
    // The worker cannot finish before the main thread hands out its notices.
    ASSERT_TRUE(manager->isBusy());
    // Asks for another kind of job while the clone is running. The call must leave the mode, the
    // notices and the other project untouched.
    manager->copyImagesFromProject(trip, other, std::nullopt);
    EXPECT_EQ(manager->cloningMode(), CloningManager::CloningProject);
    waitForJob();
    // A second begin notice would mean that the refused request had been queued and run after the
    // first job.
    EXPECT_EQ(noticesSnapshot().count(ProgressEvent::BEGIN), 1);
    auto reader = freshContext();
    EXPECT_EQ(framesInStore(reader.get(), other).size(), 0);
}

TEST_F(CloningTest, ASecondInstanceFailsTheSingletonAssertion) {
    QString message;
    // Puts a recording handler in place of the usual one, so the failed assertion ends up in
    // message. The manager created in SetUp already holds the name that the second guard claims.
    Singleton::AssertionHandler previous =
        Singleton::setAssertionHandler([&](const QString& m) { message = m; });
    { SingletonGuard second(QStringLiteral("SharedCloningManager")); }
    // The recording handler refers to the local message, so the previous one must be back before
    // the test ends.
    Singleton::setAssertionHandler(previous);
    EXPECT_EQ(message, QStringLiteral(
                           "Attempted to allocate a second instance of a singleton: SharedCloningManager."));
}

} // namespace
