/*
 * Copies a project, or chosen frames of one, on a single worker thread while the main thread stays
 * responsive. A request claims the busy flag, prepares the target on the calling thread and hands
 * object ids to the worker, which copies frame by frame through its own store context. Progress
 * and the final result are handed to the main thread, and the worker waits for each of them. For
 * that reason the main thread must never simply join a running worker: it has to keep processing
 * events, or set the quitting flag that releases the wait.
 */
#include "core/cloning/CloningManager.h"

#include "core/data/DynamicCameraZoom.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/LegacyImageRecords.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/ProjectSettingsCopy.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/data/TransformValues.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/global/GlobalFunctions.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// The frames of the project in the worker's context, in frame order; only those listed when a
// list is given.
QList<ManagedObjectID> framesToCopy(ManagedObjectContext* context, Project* source,
                                    const std::optional<QList<ManagedObjectID>>& ids) {
    // The fetch is limited to the source project, so a listed id that belongs to another project
    // is dropped.
    FetchRequest request(Snapshot::ENTITY);
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), source));
    request.setSortDescriptors(Project::sortDescriptorsArrayForSnapshots());
    QList<ManagedObjectID> ordered = context->executeFetchRequestForObjectIDs(request);
    // No list means every frame, while an empty list means none. The set serves only as a filter:
    // the order of the given list is ignored and a repeated id copies its frame once.
    if (ids) {
        const QSet<ManagedObjectID> wanted(ids->begin(), ids->end());
        ordered.removeIf([&](const ManagedObjectID& id) { return !wanted.contains(id); });
    }
    return ordered;
}

} // namespace

// Asks the worker to stop after its current frame and waits for its thread, since destroying a
// std::thread that is still joinable ends the program.
CloningManager::~CloningManager() {
    m_cancel = true;
    if (m_worker.joinable()) {
        // The worker hands its notices to the main thread and waits for them.
        if (Dispatch::isMainThread())
            waitUntilIdle();
        m_worker.join();
    }
}

void CloningManager::waitUntilIdle() {
    // Events must keep running here because the worker blocks until the main thread has handled
    // its notices; a plain join would leave the two waiting for each other.
    while (m_busy)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (m_worker.joinable())
        m_worker.join();
}

// Meant for the main thread at quit. It looks up an existing manager only, so quitting does not
// create one just to cancel it.
void CloningManager::cancelForQuit() {
    CloningManager* manager = SharedInstance<CloningManager>::existing();
    if (manager == nullptr)
        return;
    {
        // The flags change under the mutex of the wait, so a worker that has just tested
        // m_quitting but is not yet asleep cannot miss the wake-up below.
        std::lock_guard lock(manager->m_hopMutex);
        manager->m_quitting = true;
        manager->m_cancel = true;
    }
    // The main thread runs no more events from here on, so a worker waiting for it lets go.
    manager->m_hopDone.notify_all();
    if (manager->m_busy)
        fdLog("cloning", QStringLiteral("Quitting: the running copy stops after its current frame."));
    // A plain join works here, unlike in waitUntilIdle, because m_quitting makes a pending wait
    // return and later ones fail at once.
    if (manager->m_worker.joinable())
        manager->m_worker.join();
}

// Runs the function on the main thread and returns true once it has finished, or false if quitting
// came first. A call made on the main thread runs it directly, as queueing and waiting there would
// block forever.
bool CloningManager::runOnMainThreadAndWait(std::function<void()> fn) {
    if (Dispatch::isMainThread()) {
        fn();
        return true;
    }
    struct Hop {
        bool done = false;
        bool abandoned = false;
    };
    // Shared between the waiting caller and the queued block, because after a quit the block can
    // outlive the caller's stack frame.
    auto hop = std::make_shared<Hop>();
    {
        std::lock_guard lock(m_hopMutex);
        if (m_quitting || QCoreApplication::instance() == nullptr)
            return false;
    }
    Dispatch::main([this, hop, fn = std::move(fn)] {
        {
            // A block whose caller has given up must not run late. The lock is released before fn
            // is called, so fn may take its time or use the mutex itself.
            std::lock_guard lock(m_hopMutex);
            if (hop->abandoned)
                return;
        }
        fn();
        {
            std::lock_guard lock(m_hopMutex);
            hop->done = true;
        }
        m_hopDone.notify_all();
    });
    std::unique_lock lock(m_hopMutex);
    m_hopDone.wait(lock, [&] { return hop->done || m_quitting; });
    // If the work finished and quitting began at about the same time, done wins and the caller
    // still gets true.
    hop->abandoned = !hop->done;
    return hop->done;
}

// Claims the manager for one job and returns false while another runs or once quitting has begun.
// Requests are refused, not queued. After a true result the caller must either start the worker,
// which clears m_busy at its end, or clear it itself.
bool CloningManager::beginJob() {
    {
        std::lock_guard lock(m_hopMutex);
        if (m_quitting)
            return false;
    }
    bool expected = false;
    // Test and set are one atomic step, so of two simultaneous requests just one gets the job.
    if (!m_busy.compare_exchange_strong(expected, true))
        return false;
    // The previous worker has posted its last notice; let its thread go.
    if (m_worker.joinable())
        m_worker.join();
    // Clears a cancel left over from the previous job, which would otherwise stop the new one
    // before its first frame.
    m_cancel = false;
    return true;
}

void CloningManager::cloneProject(Project* project) {
    if (project == nullptr || !beginJob())
        return;
    m_cloningMode = CloningProject;
    ProgressEvent::postBegin(this);
    if (project->objectID().isTemporaryID())
        Model::sharedModel()->saveAllData();
    // Read only after the save above, because a temporary id would not lead the worker to the
    // project.
    const ManagedObjectID from = project->objectID();
    Project* copy = Model::sharedModel()->createNewProject(project->name() + QStringLiteral(" Copy"));
    // A temporary id here means the new project did not reach the store, so the worker could not
    // find it.
    if (copy == nullptr || copy->objectID().isTemporaryID()) {
        fdWarn("cloning", QStringLiteral("The copy of the project could not be saved."));
        ProgressEvent::postEnd(this);
        NotificationCenter::defaultCenter().post(EVT_COPY_IMAGES_CANCELLED, this,
                                                 {{SKIPPED_FRAME_COUNT, 0}, {FRAME_COUNT, 0}});
        // No worker will start on this path, so the claim made by beginJob has to be given back
        // here or every later request would be refused.
        m_busy = false;
        return;
    }
    // Settings and external folders are copied before the worker starts, so frames are added to a
    // project that already has them.
    copySettingsFromProject(project, copy);
    copyExternalFoldersAndFilesFromProject(project, copy);
    startWorker(project->managedObjectContext(), from, copy->objectID(), std::nullopt);
}

void CloningManager::copyImagesFromProject(Project* fromProject, Project* toProject,
                                           const std::optional<QList<ManagedObjectID>>& usingSnapshots) {
    if (fromProject == nullptr || toProject == nullptr)
        return;
    // The mode changes only with an accepted request, so a running clone still reports as one.
    if (!beginJob())
        return;
    m_cloningMode = CopyingFrames;
    ProgressEvent::postBegin(this);
    // The target needs a permanent id before the worker can find it.
    toProject->saveDataChanges();
    if (fromProject->objectID().isTemporaryID() || toProject->objectID().isTemporaryID())
        Model::sharedModel()->saveAllData();
    startWorker(fromProject->managedObjectContext(), fromProject->objectID(), toProject->objectID(),
                usingSnapshots);
}

void CloningManager::startWorker(ManagedObjectContext* mainContext, const ManagedObjectID& from,
                                 const ManagedObjectID& to,
                                 const std::optional<QList<ManagedObjectID>>& ids) {
    // Ids cross to the thread instead of projects, since managed objects belong to their own
    // context. The ids and the list are captured by value, but the context is a bare pointer and
    // must outlive the worker.
    m_worker = std::thread([this, mainContext, from, to, ids] { copyFrames(mainContext, from, to, ids); });
}

void CloningManager::copyFrames(ManagedObjectContext* mainContext, ManagedObjectID from, ManagedObjectID to,
                                std::optional<QList<ManagedObjectID>> ids) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    PersistentStoreCoordinator* coordinator =
        mainContext != nullptr ? mainContext->persistentStoreCoordinator() : nullptr;
    bool complete = false;
    int count = 0;
    int skipped = 0;
    if (coordinator != nullptr) {
        // The worker reads and writes through its own context and looks both projects up again in
        // it; the main context is touched only inside blocks run on the main thread.
        std::unique_ptr<ManagedObjectContext> worker = coordinator->newBackgroundContext();
        auto* source = dynamic_cast<Project*>(worker->existingObjectWithID(from));
        auto* target = dynamic_cast<Project*>(worker->existingObjectWithID(to));
        if (source != nullptr && target != nullptr) {
            const QList<ManagedObjectID> frames = framesToCopy(worker.get(), source, ids);
            count = int(frames.size());
            int done = 0;
            // A cancel is noticed between frames only, so the current frame is finished first.
            // Frames copied before the cancel stay in the target.
            for (int i = 0; i < count && !m_cancel; ++i) {
                auto* frame = dynamic_cast<Snapshot*>(worker->existingObjectWithID(frames.at(i)));
                bool frameSkipped = false;
                // One failed frame ends the whole job. With 12 frames and a failure on the fifth,
                // done stays at 4 and the result is posted as cancelled with a frame count of 12.
                if (frame == nullptr || !copySnapshot(frame, target, worker.get(), &frameSkipped))
                    break;
                // Skipped frames count as done: 10 frames with 2 skipped still end as complete,
                // with a skipped count of 2.
                ++done;
                if (frameSkipped)
                    ++skipped;
                ProgressEvent event = ProgressEvent::createProgressEvent();
                event.progressValueString = QStringLiteral("Copying Frames\n%1 / %2").arg(i + 1).arg(count);
                const Notification update{
                    ProgressEvent::UPDATE, this, {{ProgressEvent::KEY, QVariant::fromValue(event)}}};
                // Waiting for each update keeps the worker from piling up notices faster than the
                // main thread can show them.
                runOnMainThreadAndWait([this, update] { dispatchEventMainThread(update); });
            }
            Error error;
            if (!worker->save(&error))
                fdWarn("cloning",
                       QStringLiteral("Saving the copied frames failed: %1").arg(error.description));
            // With no frames to copy, 0 equals 0 and the job counts as complete.
            complete = done == count;
            // The frames came in through another context: the target's cached count, latest
            // frame and frame list on the main side are stale now.
            runOnMainThreadAndWait([mainContext, to] {
                // Null when the main context has not loaded the target, in which case there is
                // nothing stale to refresh.
                if (ManagedObject* shown = mainContext->objectRegisteredForID(to))
                    mainContext->refreshObject(shown, true);
                if (std::shared_ptr<ProjectInfoCache> cache =
                        SharedAppCache::sharedCache()->projectCache(to)) {
                    cache->setSnapshotCount(std::nullopt);
                    cache->setMostRecentSnapshotObjectID({});
                    cache->setLeastRecentSnapshotObjectID({});
                }
            });
        } else {
            fdWarn("cloning", QStringLiteral("The projects of the copy are gone."));
        }
    }
    center.post(ProgressEvent::END, this);
    const Notification result{complete ? EVT_COPY_IMAGES_COMPLETE : EVT_COPY_IMAGES_CANCELLED,
                              this,
                              {{SKIPPED_FRAME_COUNT, skipped}, {FRAME_COUNT, count}}};
    if (!runOnMainThreadAndWait([this, result] { dispatchEventMainThread(result); }))
        fdLog("cloning", QStringLiteral("The copy ended as the app quit (%1 of %2 frames skipped).")
                             .arg(skipped)
                             .arg(count));
    // Must stay after the result has been delivered. If it were cleared earlier, beginJob on the
    // main thread could join a worker that is itself waiting for the main thread. It also means
    // that a new request made from inside a result observer is refused.
    m_busy = false;
}

void CloningManager::dispatchEventMainThread(const Notification& notification) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (notification.name == ProgressEvent::UPDATE)
        center.post(notification);
    else
        center.post(notification.name, this, notification.userInfo);
}

// Called from a queued block that captures nothing, so it must not depend on a manager instance.
void CloningManager::notifyOfInsufficientHDSpace() {
    GlobalFunctions::notifyUserThatThereIsNotEnoughHardDriveSpace();
}

// True means the job may go on, either with the frame copied or with skipped set to true; false
// stops the job. The caller loses the difference between copied and skipped if it passes null for
// skipped.
bool CloningManager::copySnapshot(Snapshot* snapshot, Project* toProject, ManagedObjectContext* context,
                                  bool* skipped) {
    if (skipped != nullptr)
        *skipped = false;
    if (snapshot == nullptr || toProject == nullptr || context == nullptr)
        return false;
    OriginalImage* legacy = snapshot->originalImage();
    const QByteArray legacyBytes = legacy != nullptr ? legacy->imageData() : QByteArray();
    // Takes the size of the bytes kept in the store when there are any, otherwise that of the
    // original's file; QFileInfo gives 0 for a file that does not exist.
    const qint64 originalSize =
        !legacyBytes.isEmpty()
            ? legacyBytes.size()
            : QFileInfo(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot)).size();
    // Asks for three times the original's size: an original of 4,000,000 bytes needs room for
    // 12,000,000.
    if (!GlobalFunctions::checkIfBytesCanBeStored(double(originalSize) * 3.0, 0.5)) {
        // Queued ahead of the job's end notice, so it is up before the screens hear the end.
        Dispatch::main([] { notifyOfInsufficientHDSpace(); });
        return false;
    }

    // The copy keeps the source's capture format, so its original is written (and later looked
    // for) under the source's extension.
    QVariantMap info{{PhotoInfoDictionary::deviceWasMirrored, snapshot->deviceWasMirrored() ? 1 : 0},
                     {PhotoInfoDictionary::captureFormat, snapshot->photoCaptureFormat()}};
    // Needs the capture format already in info. The name is used both to store legacy bytes and to
    // recognise the original among the source's files.
    const QString originalName = toProject->originalFileNameForNewFrame(info);
    // The files come first, staged in the target's folder; the frame's row is stored only with them
    // in place and with every field of the source, so a kill never leaves half a copy.
    QList<QPair<QString, QByteArray>> files;
    // Turns false when a source file could not be read. That alone does not skip the frame: with
    // the original present, it only makes the copy ask for new previews.
    bool complete = true;
    if (!legacyBytes.isEmpty()) {
        files.append({originalName, legacyBytes});
    } else {
        const QString sourceFolder = Project::getBasePathForSnapshotFileStorage(snapshot);
        complete = !sourceFolder.isEmpty();
        // Hidden names are temporaries of writes a kill cut short, never a frame's files.
        const QFileInfoList found = sourceFolder.isEmpty()
                                        ? QFileInfoList()
                                        : QDir(sourceFolder).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& file : found) {
            QFile in(file.filePath());
            QByteArray bytes;
            if (in.open(QIODevice::ReadOnly))
                bytes = in.readAll();
            // Both tests are needed: a read that breaks off partway can leave some bytes along
            // with an error, and an empty file reports no error at all.
            if (bytes.isEmpty() || in.error() != QFileDevice::NoError) {
                fdWarn("cloning", QStringLiteral("error saving file: %1").arg(file.filePath()));
                complete = false;
                continue;
            }
            files.append({file.fileName(), bytes});
        }
    }
    const bool hasOriginal = std::any_of(files.cbegin(), files.cend(),
                                         [&](const auto& file) { return file.first == originalName; });
    // Empty both when the original is missing and when staging gives no path, so the one test
    // below covers both cases.
    const QString staged =
        hasOriginal ? Project::stageFrameFiles(Project::getProjectStorageBasePath(toProject), files)
                    : QString();
    // A copy without its original would be a frame that shows nothing and cannot be exported: the
    // frame is skipped and the caller goes on with the next one.
    if (staged.isEmpty()) {
        fdWarn("cloning",
               QStringLiteral("The original of the frame of %1 (%2) could not be copied; the frame is "
                              "skipped.")
                   .arg(snapshot->dateCreated().toString(Qt::ISODate),
                        snapshot->objectID().URIRepresentation()));
        // Done on the skip path as well as after a copy, so a long run does not build up memory
        // for source frames it has finished with.
        if (Project* source = snapshot->project())
            source->cleanUpMemoryOnSnapshot(snapshot);
        if (skipped != nullptr)
            *skipped = true;
        return true;
    }
    // The row's one save carries every field of the source; an original kept in the store comes
    // without previews, which are made below.
    info.insert(PhotoInfoDictionary::dateCreated, snapshot->dateCreated());
    info.insert(PhotoInfoDictionary::UIImageOrientation, snapshot->imageOrientation());
    // Previews are wanted if the original came from the store, if some file could not be read, or
    // if the source was itself still waiting for them.
    info.insert(PhotoInfoDictionary::needsPreviewImageGeneration,
                !legacyBytes.isEmpty() || !complete || snapshot->needsPreviewImageGeneration());
    Snapshot* copy = toProject->addImageFromStagedFiles(staged, info, context);
    if (copy == nullptr)
        return false;
    // Only a legacy original gets its previews here; a frame copied from files brings along those
    // that could be read.
    if (!legacyBytes.isEmpty())
        toProject->createPreviewImagesForSnapshot(copy, false);
    toProject->saveSnapShotUpdates(copy);
    if (Project* source = snapshot->project())
        source->cleanUpMemoryOnSnapshot(snapshot);
    return true;
}

// Used by cloneProject only. Copying frames into an existing project calls neither this nor the
// folder copy below, so that target keeps its own settings.
void CloningManager::copySettingsFromProject(Project* fromProject, Project* toProject) {
    ProjectSettingsCopy::copySettings(fromProject, toProject);
}

void CloningManager::copyExternalFoldersAndFilesFromProject(Project* fromProject, Project* toProject) {
    ProjectSettingsCopy::copyExternalFoldersAndFiles(fromProject, toProject);
}
