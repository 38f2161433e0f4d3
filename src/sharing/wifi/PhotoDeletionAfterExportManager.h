#pragma once

#include "platform/foundation/Singleton.h"
#include "platform/store/ManagedObjectID.h"

#include <QHash>
#include <QSet>

#include <array>
#include <optional>

class Snapshot;

// The channels that report a captured frame before it is deleted after export.
enum class ExportedPhotoDeletionFlags : int {
    wifiTransfer = 0,        // the companion fetched the original during Live Photo Capture
    wifiDeletionRequest = 1, // the companion asked for the frame's deletion
    photosExport = 2,        // the frame was saved to Photos
    folderExport = 3,        // the frame was written into the auto-save folder
};

namespace ExportedPhotoDeletionFlagsValues {
// None for an integer outside 0-3.
std::optional<ExportedPhotoDeletionFlags> fromInt(int value);
inline constexpr std::array<ExportedPhotoDeletionFlags, 4> allCases = {
    ExportedPhotoDeletionFlags::wifiTransfer, ExportedPhotoDeletionFlags::wifiDeletionRequest,
    ExportedPhotoDeletionFlags::photosExport, ExportedPhotoDeletionFlags::folderExport};
} // namespace ExportedPhotoDeletionFlagsValues

// Keeps, for each new frame that is to leave the device, which export channels have reported,
// and deletes the frame from its project once every channel the project's settings require has.
// Memory only: frames still waiting when the app ends stay in their project. Main thread only.
class PhotoDeletionAfterExportManager {
  public:
    static PhotoDeletionAfterExportManager* shared() {
        return SharedInstance<PhotoDeletionAfterExportManager>::get();
    }

    // One frame waiting, with the channels that have reported or are not required.
    struct SnapshotDeletableObject {
        ManagedObjectID snapshot;
        QSet<int> flags;
    };

    // New frames of the current project are deleted after export: Live Photo Capture deleting
    // from the device, Photos-only auto-save, or "delete originals" on.
    bool photosAreBeingContinuouslyAutoDeleted();
    // Registers a new frame with the channels it does not need already set. A frame already
    // registered keeps its record; a frame that needs no channel at all is not registered (it
    // would wait for ever).
    void addSnapshotForDeletion(Snapshot* snapshot);
    // Records one channel (0-3) for a registered frame; the fourth deletes the frame from its
    // project and saves. Unregistered frames and unknown channels are ignored.
    void requestDeletionForSnapshot(Snapshot* snapshot, int forProcessType);
    int getCurrentDeletionCount() const { return static_cast<int>(snapshotsForDeletionAfterExport_.size()); }
    // The channels recorded for a frame, or none when it is not waiting.
    std::optional<QSet<int>> flagsForSnapshot(const ManagedObjectID& snapshot) const;

  private:
    friend class SharedInstance<PhotoDeletionAfterExportManager>;
    PhotoDeletionAfterExportManager() = default;

    QHash<ManagedObjectID, SnapshotDeletableObject> snapshotsForDeletionAfterExport_;
};
