#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QString>

class ManagedObjectContext;

// Folders of frames being deleted. A frame's folder goes when a save that deletes its record
// succeeds, right then on the saving thread, so a deletion that is never saved (or is rolled
// back) keeps its files. A request is dropped, its folder kept, when the context that asked
// saves without the deletion (it was undone).
class FrameFolderRemoval {
  public:
    // Removes parent/child once a save deletes the record `id` that `context` is deleting.
    // child must be a single folder name; the removal never reaches outside parent. Any thread.
    static void removeOnceDeleted(ManagedObjectContext* context, const ManagedObjectID& id,
                                  const QString& parent, const QString& child);
    // Requests still waiting for their save.
    static int pendingCount();
};
