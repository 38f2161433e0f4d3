// Cloning projects and copying frames over a real store and real frame files: settings, audio
// folders, frame order and dates, byte-equal originals, the progress notices, cancelling, the
// disk guard, and the picker's list.
#include "ProjectsFixture.h"

#include "core/cloning/CloningManager.h"
#include "core/cloning/ProjectPicker.h"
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
#include "platform/ui/AlertLog.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>

#include <mutex>

namespace {

using namespace projectstest;

class CloningTest : public ProjectsFixture {
  protected:
    void SetUp() override {
        ProjectsFixture::SetUp();
        SharedInstance<CloningManager>::destroyForTesting();
        manager = CloningManager::sharedCloningManager();
        NotificationCenter::defaultCenter().addObserver(
            {}, manager,
            [this](const Notification& n) {
                std::lock_guard lock(mutex);
                QString entry = n.name;
                if (n.name == ProgressEvent::UPDATE)
                    entry += QLatin1Char(' ') +
                             n.userInfo.value(ProgressEvent::KEY).value<ProgressEvent>().progressValueString;
                notices.append(entry);
            },
            this);
    }
    void TearDown() override {
        manager->waitUntilIdle();
        NotificationCenter::defaultCenter().removeObserver(this);
        SharedInstance<CloningManager>::destroyForTesting();
        ProjectsFixture::TearDown();
    }

    QStringList noticesSnapshot() {
        std::lock_guard lock(mutex);
        return notices;
    }
    bool finished() {
        const QStringList n = noticesSnapshot();
        return n.contains(CloningManager::EVT_COPY_IMAGES_COMPLETE) ||
               n.contains(CloningManager::EVT_COPY_IMAGES_CANCELLED);
    }
    void waitForJob() {
        ASSERT_TRUE(testsupport::waitUntil([this] { return finished() && !manager->isBusy(); }, 30000));
    }
    // The project's frames as a fresh connection reads them, in frame order.
    QList<Snapshot*> framesInStore(ManagedObjectContext* reader, Project* project) {
        auto* p = dynamic_cast<Project*>(reader->existingObjectWithID(project->objectID()));
        if (p == nullptr)
            return {};
        FetchRequest request(Snapshot::ENTITY);
        request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), p));
        request.setSortDescriptors(Project::sortDescriptorsArrayForSnapshots());
        QList<Snapshot*> frames;
        for (ManagedObject* o : reader->executeFetchRequest(request))
            frames.append(dynamic_cast<Snapshot*>(o));
        return frames;
    }
    static QString originalOf(Snapshot* frame) {
        return Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    CloningManager* manager = nullptr;
    std::mutex mutex;
    QStringList notices;
};

TEST_F(CloningTest, CloningCopiesSettingsAudioFoldersAndEveryFrameInOrder) {
    Project* trip = newProject(QStringLiteral("Trip"));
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
    trip->savedCameraSettings()->setCameraDeviceType(QStringLiteral("wide"));
    trip->imageOverlayManager()->setCurrentOverlayType(4);
    for (ImageOverlayAttributes* overlay : trip->imageOverlayManager()->overlays())
        if (overlay->type() == 3) {
            overlay->setAlpha(0.33);
            overlay->transformValues()->setTx(17);
        }
    for (int position : {0, 1}) {
        auto* zoom = context->insertNewObject<DynamicCameraZoom>(DynamicCameraZoom::ENTITY);
        zoom->setZoomPosition(position);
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
    QStringList sourceHashes;
    QList<QDateTime> sourceDates;
    for (Snapshot* frame : frames) {
        sourceHashes.append(QString::fromLatin1(sha256OfFile(originalOf(frame))));
        sourceDates.append(frame->dateCreated());
    }

    manager->cloneProject(trip);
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

    auto reader = freshContext();
    const QList<Snapshot*> copied = framesInStore(reader.get(), copy);
    ASSERT_EQ(copied.size(), 4);
    for (int i = 0; i < copied.size(); ++i) {
        EXPECT_EQ(QString::fromLatin1(sha256OfFile(originalOf(copied[i]))), sourceHashes[i]) << "frame " << i;
        EXPECT_EQ(copied[i]->dateCreated(), sourceDates[i]);
    }
    // The source keeps its frames.
    EXPECT_EQ(framesInStore(reader.get(), trip).size(), 4);

    const QStringList seen = noticesSnapshot();
    const QStringList expected = {ProgressEvent::BEGIN,
                                  ProgressEvent::UPDATE + QStringLiteral(" Copying Frames\n1 / 4"),
                                  ProgressEvent::UPDATE + QStringLiteral(" Copying Frames\n2 / 4"),
                                  ProgressEvent::UPDATE + QStringLiteral(" Copying Frames\n3 / 4"),
                                  ProgressEvent::UPDATE + QStringLiteral(" Copying Frames\n4 / 4"),
                                  ProgressEvent::END,
                                  CloningManager::EVT_COPY_IMAGES_COMPLETE};
    EXPECT_EQ(seen, expected);
    // No audio alert, no disk alert.
    EXPECT_EQ(AlertLog::shared().count(), 0)
        << qPrintable(AlertLog::shared().titles().join(QLatin1Char('|')));
}

TEST_F(CloningTest, ASourceWithoutAudioFoldersClonesWithoutAnyAlert) {
    Project* trip = newProject(QStringLiteral("Trip"));
    addFrames(trip, 1);
    manager->cloneProject(trip);
    waitForJob();
    settle();
    EXPECT_EQ(AlertLog::shared().count(), 0);
    EXPECT_EQ(Model::sharedModel()->projects().last()->name(), QStringLiteral("Trip Copy"));
    EXPECT_FALSE(QFileInfo::exists(
        ProjectFolders::importedAudioFolder(Model::sharedModel()->projects().last()->uniqueID())));
}

TEST_F(CloningTest, CopiedSelectedFramesFollowTheTargetsFramesInSourceOrder) {
    Project* source = newProject(QStringLiteral("Source"));
    Project* target = newProject(QStringLiteral("Target"));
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
    const int reader = 0;
    NotificationCenter::defaultCenter().addObserver(ProgressEvent::UPDATE, nullptr,
                                                    [target](const Notification&) {
                                                        Project::snapshotsCountForProject(target);
                                                    },
                                                    &reader);

    manager->copyImagesFromProject(source, target, chosen);
    EXPECT_EQ(manager->cloningMode(), CloningManager::CopyingFrames);
    waitForJob();
    NotificationCenter::defaultCenter().removeObserver(&reader);
    EXPECT_TRUE(noticesSnapshot().contains(CloningManager::EVT_COPY_IMAGES_COMPLETE));

    auto store = freshContext();
    const QList<Snapshot*> all = framesInStore(store.get(), target);
    ASSERT_EQ(all.size(), 13);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(all[10 + i]->orderingIndex(), all[9]->orderingIndex() + 1 + i);
        EXPECT_EQ(QString::fromLatin1(sha256OfFile(originalOf(all[10 + i]))), expectedHashes[i])
            << "copy " << i;
    }
    EXPECT_EQ(framesInStore(store.get(), source).size(), 6);
    EXPECT_EQ(Project::snapshotsCountForProject(target), 13);
    const Snapshot* latest = Model::sharedModel()->getMostRecentSnapshotForProject(target);
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->objectID(), all[12]->objectID());
}

TEST_F(CloningTest, CancellingAfterFiveOfTwentyKeepsTheFiveAndEndsCancelled) {
    Project* source = newProject(QStringLiteral("Source"));
    Project* target = newProject(QStringLiteral("Target"));
    ASSERT_EQ(addFrames(source, 20, 16, 12).size(), 20);
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::UPDATE, manager,
        [this](const Notification& n) {
            if (n.userInfo.value(ProgressEvent::KEY)
                    .value<ProgressEvent>()
                    .progressValueString.endsWith(QStringLiteral("5 / 20")))
                manager->cancelAllClones();
        },
        this);

    manager->copyImagesFromProject(source, target, std::nullopt);
    waitForJob();

    const QStringList seen = noticesSnapshot();
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen[seen.size() - 2], ProgressEvent::END);
    EXPECT_EQ(seen.last(), CloningManager::EVT_COPY_IMAGES_CANCELLED);
    auto reader = freshContext();
    EXPECT_EQ(framesInStore(reader.get(), target).size(), 5);
}

TEST_F(CloningTest, AFrameIsCopiedOnlyWhenSixTimesItsSizeIsFree) {
    struct Case {
        const char* name;
        int freeTimesOriginal; // free room as a multiple of the original's size (minus one byte when
                               // negative)
        bool copied;
    };
    const Case cases[] = {{"exactly six times", 6, true}, {"one byte short of six times", -6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertLog::shared().clear();
        {
            std::lock_guard lock(mutex);
            notices.clear();
        }
        Project* source = newProject(QStringLiteral("Source"));
        Project* target = newProject(QStringLiteral("Target"));
        const QList<Snapshot*> frames = addFrames(source, 1);
        ASSERT_EQ(frames.size(), 1);
        const qint64 size = QFileInfo(originalOf(frames[0])).size();
        machine->freeBytes = c.freeTimesOriginal > 0 ? std::uint64_t(size * c.freeTimesOriginal)
                                                     : std::uint64_t(size * -c.freeTimesOriginal - 1);
        manager->copyImagesFromProject(source, target, std::nullopt);
        waitForJob();
        settle();
        auto reader = freshContext();
        EXPECT_EQ(framesInStore(reader.get(), target).size(), c.copied ? 1 : 0);
        EXPECT_EQ(noticesSnapshot().last(), c.copied ? CloningManager::EVT_COPY_IMAGES_COMPLETE
                                                     : CloningManager::EVT_COPY_IMAGES_CANCELLED);
        EXPECT_EQ(AlertLog::shared().count() > 0, !c.copied)
            << qPrintable(AlertLog::shared().titles().join(QLatin1Char('|')));
        machine->freeBytes = 50'000'000'000ULL;
        dismissAllAlerts();
    }
}

TEST_F(CloningTest, AFrameWhoseOriginalCannotBeCopiedIsNotKeptAndTheJobIsCancelled) {
    Project* source = newProject(QStringLiteral("Source"));
    Project* target = newProject(QStringLiteral("Target"));
    const QList<Snapshot*> frames = addFrames(source, 3);
    ASSERT_EQ(frames.size(), 3);
    ASSERT_TRUE(QFile::remove(originalOf(frames[1])));

    manager->copyImagesFromProject(source, target, std::nullopt);
    waitForJob();

    EXPECT_EQ(noticesSnapshot().last(), CloningManager::EVT_COPY_IMAGES_CANCELLED);
    auto reader = freshContext();
    const QList<Snapshot*> copied = framesInStore(reader.get(), target);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(originalOf(copied[0])));
    // No folder of a dropped copy is left in the target's file area.
    settle();
    EXPECT_EQ(
        QDir(Project::getProjectStorageBasePath(target)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
        1);
}

TEST_F(CloningTest, AnOlderInStoreOriginalIsWrittenUnderItsOwnFormat) {
    Project* source = newProject(QStringLiteral("Source"));
    Project* target = newProject(QStringLiteral("Target"));
    target->setPhotoCaptureFormat(0);
    auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
    frame->setPhotoCaptureFormat(2); // TIFF
    frame->setOrderingIndex(0);
    frame->setProject(source);
    auto* original = context->insertNewObject<OriginalImage>(OriginalImage::ENTITY);
    const QByteArray bytes("II*\0legacy-bytes", 16);
    original->setImageData(bytes);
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
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(CloningTest, ARequestDuringAJobIsIgnoredAndDoesNotChangeTheMode) {
    Project* trip = newProject(QStringLiteral("Trip"));
    Project* other = newProject(QStringLiteral("Other"));
    addFrames(trip, 2);
    manager->cloneProject(trip);
    // The worker cannot finish before the main thread hands out its notices.
    ASSERT_TRUE(manager->isBusy());
    manager->copyImagesFromProject(trip, other, std::nullopt);
    EXPECT_EQ(manager->cloningMode(), CloningManager::CloningProject);
    waitForJob();
    EXPECT_EQ(noticesSnapshot().count(ProgressEvent::BEGIN), 1);
    auto reader = freshContext();
    EXPECT_EQ(framesInStore(reader.get(), other).size(), 0);
}

TEST_F(CloningTest, ASecondInstanceFailsTheSingletonAssertion) {
    QString message;
    Singleton::AssertionHandler previous =
        Singleton::setAssertionHandler([&](const QString& m) { message = m; });
    { SingletonGuard second(QStringLiteral("SharedCloningManager")); }
    Singleton::setAssertionHandler(previous);
    EXPECT_EQ(message, QStringLiteral(
                           "Attempted to allocate a second instance of a singleton: SharedCloningManager."));
}

TEST_F(CloningTest, ThePickerListsEveryProjectButTheCurrentOne) {
    Project* a = newProject(QStringLiteral("Alpha"));
    Project* b = newProject(QStringLiteral("Beta"));
    Model::sharedModel()->setCurrentProject(a);
    ProjectPicker picker;
    picker.setup();
    EXPECT_EQ(picker.tempProjects(), QList<Project*>{b});
    EXPECT_EQ(picker.selectedProject(), b);
    EXPECT_EQ(picker.picker()->item(0)->text(), QStringLiteral("Beta"));

    Project* c = newProject(QStringLiteral("Gamma"));
    picker.setup();
    EXPECT_EQ(picker.tempProjects(), (QList<Project*>{b, c}));
    picker.selectRow(1);
    EXPECT_EQ(picker.selectedProject(), c);
    EXPECT_EQ(picker.title(), QStringLiteral("Choose Project"));

    QStringList posted;
    NotificationCenter::defaultCenter().addObserver(
        {}, &picker, [&](const Notification& n) { posted.append(n.name); }, this);
    picker.beginUserInitiatedAction();
    picker.cancel();
    EXPECT_EQ(posted, (QStringList{ProjectPicker::EVT_BEGIN_USER_INITIATED_ACTION,
                                   ProjectPicker::EVT_CANCEL_USER_INITIATED_ACTION}));
}

} // namespace
