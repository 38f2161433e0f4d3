/*
 * Holds back the removal of a frame's folder until a save reports its record as deleted.
 * removeOnceDeleted queues a request and makes sure one process-wide observer is listening; each
 * save notification then runs contextDidSave, which sorts the queue into requests to carry out, to
 * drop and to leave waiting. The queue is shared between threads and guarded by one mutex. A
 * request has to be queued before the save that deletes its record, because it is compared only
 * with saves heard afterwards.
 */
#include "core/frames/FrameFolderRemoval.h"

#include "core/data/ProjectFolders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"

#include <QSet>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Request {
    const void* context = nullptr; // identity only: the context may be gone by the next save
    QString uri;
    QString parent;
    QString child;
};

struct State {
    std::mutex mutex;
    std::vector<Request> waiting;
};

// Never destroyed: a save may still be heard while statics go at exit.
State& state() {
    static State* s = new State;
    return *s;
}

void removeFolder(const Request& request) {
    QString error;
    if (ProjectFolders::removeChildFolder(request.parent, request.child, &error))
        return;
    fdWarn("frames", QStringLiteral("there was a problem removing directory...very likely file didn't "
                                    "exit..Snapshot was legacy"));
    fdWarn("frames",
           QStringLiteral("**Error Deleting Snapshot: %1/%2 (%3)").arg(request.parent, request.child, error));
}

void contextDidSave(const Notification& notification) {
    const QStringList deletedList =
        notification.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toStringList();
    const QSet<QString> deleted(deletedList.begin(), deletedList.end());
    // Matching requests are copied out here so that the file removal runs after the lock is
    // released, and other threads can queue or count meanwhile.
    std::vector<Request> due;
    {
        std::lock_guard lock(state().mutex);
        std::vector<Request>& waiting = state().waiting;
        const auto kept = std::remove_if(waiting.begin(), waiting.end(), [&](const Request& request) {
            // The uri is tested before the context, so a save that deletes the record fulfils the
            // request even when another context made that save.
            if (deleted.contains(request.uri)) {
                due.push_back(request);
                return true;
            }
            // The asking context saved without the deletion: it was rolled back or undone.
            return request.context == notification.object;
        });
        waiting.erase(kept, waiting.end());
    }
    for (const Request& request : due)
        removeFolder(request);
}

void observeSaves() {
    static std::once_flag once;
    std::call_once(once, [] {
        NotificationCenter::defaultCenter().addObserver(ManagedObjectContext::DidSaveNotification, nullptr,
                                                        contextDidSave);
    });
}

} // namespace

void FrameFolderRemoval::removeOnceDeleted(ManagedObjectContext* context, const ManagedObjectID& id,
                                           const QString& parent, const QString& child) {
    if (context == nullptr || id.isNull() || id.isTemporaryID() || parent.isEmpty() || child.isEmpty())
        return;
    observeSaves();
    Request request{context, id.URIRepresentation(), parent, child};
    std::lock_guard lock(state().mutex);
    std::vector<Request>& waiting = state().waiting;
    // A repeated request from the same context for the same record is ignored, so the first parent
    // and child stay in force. Two contexts asking for one record each keep their own entry.
    const bool known = std::any_of(waiting.begin(), waiting.end(), [&](const Request& r) {
        return r.context == request.context && r.uri == request.uri;
    });
    if (!known)
        waiting.push_back(std::move(request));
}

int FrameFolderRemoval::pendingCount() {
    std::lock_guard lock(state().mutex);
    return int(state().waiting.size());
}
