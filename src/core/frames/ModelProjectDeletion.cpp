// Model's deletion of a project: its frames with their files, then its folders and its record. It
// lives with the frame files because each frame goes the way a deleted frame goes.
#include "core/data/Model.h"

#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <atomic>
#include <cerrno>

void Model::deleteProjectOnBackgroundThread(Project* project, const void* cancelSource) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // A cancel may arrive before this worker starts, so the flag is cleared when a deletion
    // ends, never when it begins.
    struct ClearCancelFlag {
        std::atomic<bool>& flag;
        ~ClearCancelFlag() { flag = false; }
    } clearCancelFlag{cancelDeletion_};
    if (project == nullptr || context_ == nullptr) {
        Dispatch::main([this] { NotificationCenter::defaultCenter().post(ProgressEvent::END, this); });
        return;
    }
    const ManagedObjectID projectID = project->objectID();
    // The list and the current project belong to the main thread.
    Dispatch::main([this, projectID] {
        if (currentProject_ != nullptr && currentProject_->objectID() == projectID)
            currentProject_ = nullptr;
    });

    ObserverToken cancelObserver;
    if (cancelSource != nullptr)
        cancelObserver = center.addObserver(ProgressEvent::CANCEL, cancelSource,
                                            [this](const Notification&) { cancelDeletion_ = true; });
    struct RemoveObserver {
        ObserverToken token;
        ~RemoveObserver() {
            if (token)
                NotificationCenter::defaultCenter().removeObserver(token);
        }
    } removeObserver{cancelObserver};

    std::unique_ptr<ManagedObjectContext> worker =
        context_->persistentStoreCoordinator()->newBackgroundContext();
    Error error;
    auto* workerProject = dynamic_cast<Project*>(worker->existingObjectWithID(projectID, &error));
    if (workerProject == nullptr) {
        fdWarn("model", QStringLiteral("the project to delete was not found: %1").arg(error.description));
        center.post(ProgressEvent::CANCEL, this);
        return;
    }
    const int count = getTotalNumberOfSnapshotsForProject(workerProject);
    const QList<Snapshot*> frames = getCurrentSnapshotsOrderedForProject(workerProject);

    int n = 0;
    for (Snapshot* frame : frames) {
        if (cancelDeletion_) {
            // Stopped: what was deleted stays deleted; the project keeps its other frames.
            if (!worker->save(&error))
                fdWarn("model",
                       QStringLiteral("saving the stopped deletion failed: %1").arg(error.description));
            center.post(ProgressEvent::CANCEL, this);
            Dispatch::mainSync([this, projectID] {
                if (ManagedObject* mainProject = context_->objectRegisteredForID(projectID))
                    context_->refreshObject(mainProject, true);
            });
            return;
        }
        ++n;
        workerProject->deleteSnapshot(frame);
        ProgressEvent event = ProgressEvent::createProgressEvent();
        event.progressValueString = QStringLiteral("Removing Frames\n%1 / %2").arg(n).arg(count);
        center.post(ProgressEvent::UPDATE, this, {{ProgressEvent::KEY, QVariant::fromValue(event)}});
    }

    const QString uniqueID = workerProject->uniqueID();
    const QString projectKey = Project::getUniqueStringIdentifierforManagedObject(workerProject);
    worker->deleteObject(workerProject);
    if (!worker->save(&error)) {
        // Keep the folders of a project whose record is still there.
        fdWarn("model", QStringLiteral("deleting the project failed: %1").arg(error.description));
        UserAlerts::postError(error);
        center.post(ProgressEvent::CANCEL, this);
        return;
    }
    const Hooks h = hooks();
    if (h.deleteRemindersForProject && !uniqueID.isEmpty())
        h.deleteRemindersForProject(uniqueID);
    // A legacy project without uniqueID (or key) has no folders of its own to remove.
    QString removalError;
    if (!uniqueID.isEmpty() &&
        !ProjectFolders::removeChildFolder(ProjectFolders::exportedVideosBase(), uniqueID, &removalError)) {
        fdWarn("model", removalError);
        UserAlerts::postError(Error(ErrorDomain::Posix, EIO, removalError));
    }
    if (!projectKey.isEmpty())
        ProjectFolders::removeChildFolder(Project::baseBathForFileStorage(), projectKey);
    if (!uniqueID.isEmpty()) {
        ProjectFolders::removeChildFolder(ProjectFolders::userRecordedAudioBase(), uniqueID);
        ProjectFolders::removeChildFolder(ProjectFolders::importedAudioBase(), uniqueID);
    }
    Dispatch::main([this, projectID] {
        removeProjectFromList(projectID);
        NotificationCenter::defaultCenter().post(ProgressEvent::END, this);
    });
}
