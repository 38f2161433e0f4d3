#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QString>

class PersistentStoreCoordinator;

// Folders of frames being deleted. A frame's folder goes only once its record is gone from the
// store, so a deletion that is never saved (or rolled back) keeps its files. Checks run on the
// main queue right after a request and then at growing intervals (up to a minute) while anything
// waits; a request whose record is still there after an hour is dropped with its folder kept.
class FrameFolderRemoval {
  public:
    // Removes parent/child once the record `id` of the coordinator's store no longer exists.
    // child must be a single folder name. Any thread.
    static void removeOnceDeleted(PersistentStoreCoordinator* coordinator, const ManagedObjectID& id,
                                  const QString& parent, const QString& child);
    // Checks every waiting request now; returns how many folders were removed. Any thread.
    static int sweep();
    static int pendingCount();
};
