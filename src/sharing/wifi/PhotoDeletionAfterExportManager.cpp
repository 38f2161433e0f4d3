/*
 * Tracks which export channels each registered frame still waits for and deletes the frame when
 * none is left. Registration fills a set with the channels that current settings make unnecessary,
 * and later reports add the rest. Deletion triggers on the set's size alone, so a frame must be
 * registered before its reports arrive; earlier ones are dropped.
 */
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/Log.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"

namespace ExportedPhotoDeletionFlagsValues {
std::optional<ExportedPhotoDeletionFlags> fromInt(int value) {
    // The cast accepts integers that match no enumerator, so the range is checked first. The bound
    // 3 must stay in step with the enum and allCases.
    if (value < 0 || value > 3)
        return std::nullopt;
    return static_cast<ExportedPhotoDeletionFlags>(value);
}
} // namespace ExportedPhotoDeletionFlagsValues

namespace {
int flag(ExportedPhotoDeletionFlags value) {
    return static_cast<int>(value);
}
} // namespace

bool PhotoDeletionAfterExportManager::photosAreBeingContinuouslyAutoDeleted() {
    Project* project = Model::sharedModel()->currentProject();
    if (project == nullptr)
        return false;
    PersistentWifiCoordinator* coordinator = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    if (coordinator->isActive() && coordinator->deletingLivePhotosFromDevice())
        return true;
    if (project->autoExportPicsToCamerRoll() == 2)
        return true;
    return project->autoExportDeleteOriginals();
}

void PhotoDeletionAfterExportManager::addSnapshotForDeletion(Snapshot* snapshot) {
    if (snapshot == nullptr || snapshot->objectID().isNull())
        return;
    const ManagedObjectID id = snapshot->objectID();
    // Building a new record here would lose the reports already collected.
    if (snapshotsForDeletionAfterExport_.contains(id))
        return;
    // Settings come from the frame's own project, which need not be the current one.
    Project* project = snapshot->project();
    if (project == nullptr) {
        fdWarn("wifi", QStringLiteral("A frame without a project is not kept for deletion after export."));
        return;
    }

    PersistentWifiCoordinator* coordinator = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    const bool liveCapture = coordinator->isActive();
    // When capture is active without deleting, the transfer is still awaited but the deletion
    // request is not.
    const bool liveDeleting = liveCapture && coordinator->deletingLivePhotosFromDevice();
    QSet<int> flags;
    if (!liveCapture)
        flags.insert(flag(ExportedPhotoDeletionFlags::wifiTransfer));
    if (!liveDeleting)
        flags.insert(flag(ExportedPhotoDeletionFlags::wifiDeletionRequest));
    // With originals deleted, any nonzero Photos setting and any set folder are awaited; otherwise
    // only Photos setting 2 is. Example: no live capture, originals deleted, Photos 0 and a folder
    // set gives {0, 1, 2}, so the folder report 3 completes the set.
    if (project->autoExportDeleteOriginals()) {
        if (project->autoExportPicsToCamerRoll() == 0)
            flags.insert(flag(ExportedPhotoDeletionFlags::photosExport));
        if (project->autoExportPicsToDirectoryURL().isEmpty())
            flags.insert(flag(ExportedPhotoDeletionFlags::folderExport));
    } else {
        flags.insert(flag(ExportedPhotoDeletionFlags::folderExport));
        if (project->autoExportPicsToCamerRoll() != 2)
            flags.insert(flag(ExportedPhotoDeletionFlags::photosExport));
    }
    // No channel to wait for: no report would ever come, and the frame would be counted as
    // leaving for as long as the app runs. It simply stays.
    if (flags.size() == int(ExportedPhotoDeletionFlagsValues::allCases.size()))
        return;
    snapshotsForDeletionAfterExport_.insert(id, SnapshotDeletableObject{id, flags});
}

void PhotoDeletionAfterExportManager::requestDeletionForSnapshot(Snapshot* snapshot, int forProcessType) {
    if (snapshot == nullptr || !ExportedPhotoDeletionFlagsValues::fromInt(forProcessType))
        return;
    const auto found = snapshotsForDeletionAfterExport_.find(snapshot->objectID());
    if (found == snapshotsForDeletionAfterExport_.end())
        return;
    // A set ignores repeats, so a channel reporting twice counts once.
    found->flags.insert(forProcessType);
    if (found->flags.size() < int(ExportedPhotoDeletionFlagsValues::allCases.size()))
        return;
    // The record goes before the deletion, so a further report for this frame finds nothing and
    // cannot delete twice.
    snapshotsForDeletionAfterExport_.erase(found);
    Project* project = snapshot->project();
    if (project == nullptr)
        return;
    project->deleteSnapshot(snapshot);
    project->saveDataChanges();
}

std::optional<QSet<int>>
PhotoDeletionAfterExportManager::flagsForSnapshot(const ManagedObjectID& snapshot) const {
    const auto found = snapshotsForDeletionAfterExport_.constFind(snapshot);
    if (found == snapshotsForDeletionAfterExport_.constEnd())
        return std::nullopt;
    // Includes channels set at registration, not just those that reported.
    return found->flags;
}
