// The new frame's way out of the device: its copies to Photos and to the project's folder, and its
// deletion once every copy the project asks for has been made.
#include "capture/camera/AVCameraControls.h"
#include "capture/camera/AVCameraView.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/TimedShoot.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "render/export/PhotoExportManager.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"

void AVCameraView::autoSaveNewFrame(Project* project, Snapshot* snapshot, int type, bool autoDeleted) {
    if (!project || !snapshot)
        return;
    auto* deletions = PhotoDeletionAfterExportManager::shared();
    // Registered before any copy starts, so that no report can come before the record.
    if (autoDeleted)
        deletions->addSnapshotForDeletion(snapshot);
    if (project->autoExportPicsToCamerRoll() >= 1)
        exportSingleImageToCameraRoll(snapshot, false);
    if (project->autoExportPicsToDirectoryURL().isEmpty())
        return;

    // While frames leave the device the project's count says nothing; the session's does.
    const long long number = autoDeleted ? (long long)road_->timedShoot().counts().photos
                                         : (long long)Project::snapshotsCountForProject(project);
    const ManagedObjectID frameId = snapshot->objectID();
    QPointer<AVCameraView> self(this);
    auto* exporter = PhotoExportManager::shared();
    exporter->doPhotosExportWithUrl(
        project->getURLForCloudProviderAutoExportDirectory(), {snapshot}, {int(number)},
        [exporter, frameId, type, self] {
            // A frame goes only after a save that wrote its file.
            if (exporter->errors().isEmpty()) {
                ManagedObjectContext* context = Model::sharedModel()->context();
                // Looked up again: the frame may have gone while its file was written.
                auto* frame =
                    context ? dynamic_cast<Snapshot*>(context->existingObjectWithID(frameId)) : nullptr;
                if (frame)
                    PhotoDeletionAfterExportManager::shared()->requestDeletionForSnapshot(
                        frame, int(ExportedPhotoDeletionFlags::folderExport));
            } else if (type == CaptureTriggerIntervalTimer && self) {
                ++self->framesNotSavedToFolder_;
                // A copy that fails after the shoot ended adds to the end's count.
                if (self->cameraControls())
                    self->cameraControls()->setLeftMessage(
                        self->isRunningTimedShoot()
                            ? EXPORT_ERROR_MESSAGE
                            : framesNotSavedToFolderMessage(self->framesNotSavedToFolder_));
            }
        },
        type == CaptureTriggerIntervalTimer);
}

QString AVCameraView::framesNotSavedToFolderMessage(int count) {
    return count == 1 ? QStringLiteral("1 FRAME NOT SAVED TO FOLDER")
                      : QStringLiteral("%1 FRAMES NOT SAVED TO FOLDER").arg(count);
}

void AVCameraView::singleImageExportSuccess(const Notification& notification) {
    ++photosAutoExportedToCameraRoll_TRACK_;
    const QVariant value = notification.userInfo.value(PHOTOS_EXPORT_SNAPSHOT_KEY);
    if (!value.isValid())
        return;
    // The frame as the Photos engine names it, used only when the main context still holds it.
    const void* named = value.value<void*>();
    ManagedObjectContext* context = Model::sharedModel()->context();
    if (!named || !context)
        return;
    for (ManagedObject* object : context->registeredObjects()) {
        if (object != named)
            continue;
        if (auto* frame = dynamic_cast<Snapshot*>(object))
            PhotoDeletionAfterExportManager::shared()->requestDeletionForSnapshot(
                frame, int(ExportedPhotoDeletionFlags::photosExport));
        return;
    }
}
