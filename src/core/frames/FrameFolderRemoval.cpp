#include "core/frames/FrameFolderRemoval.h"

#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QHash>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A deletion not saved within this long counts as abandoned.
constexpr double GiveUpAfterSeconds = 3600.0;
constexpr double FirstRetrySeconds = 1.0;
constexpr double LongestRetrySeconds = 60.0;

struct Request {
    std::weak_ptr<PersistentStoreCoordinator> coordinator;
    ManagedObjectID id;
    QString parent;
    QString child;
    double since = 0;
};

struct State {
    std::mutex mutex;
    std::vector<Request> waiting;
    // The clock the retry chain runs on; a replaced clock takes its timers with it.
    std::weak_ptr<Clock> retryClock;
};

State& state() {
    static State s;
    return s;
}

void scheduleRetry(double delay) {
    std::shared_ptr<Clock> clock = Clock::shared();
    {
        std::lock_guard lock(state().mutex);
        if (state().waiting.empty() || state().retryClock.lock() == clock)
            return;
        state().retryClock = clock;
    }
    Dispatch::after(delay, [delay] {
        {
            std::lock_guard lock(state().mutex);
            state().retryClock.reset();
        }
        FrameFolderRemoval::sweep();
        scheduleRetry(std::min(delay * 2, LongestRetrySeconds));
    });
}

} // namespace

void FrameFolderRemoval::removeOnceDeleted(PersistentStoreCoordinator* coordinator, const ManagedObjectID& id,
                                           const QString& parent, const QString& child) {
    if (coordinator == nullptr || id.isNull() || id.isTemporaryID() || parent.isEmpty() || child.isEmpty())
        return;
    {
        std::lock_guard lock(state().mutex);
        state().waiting.push_back({coordinator->weak_from_this(), id, parent, child, Clock::shared()->now()});
    }
    // A caller on the main thread usually saves before the queue turns.
    Dispatch::main([] { sweep(); });
    scheduleRetry(FirstRetrySeconds);
}

int FrameFolderRemoval::sweep() {
    std::vector<Request> requests;
    {
        std::lock_guard lock(state().mutex);
        requests.swap(state().waiting);
    }
    if (requests.empty())
        return 0;

    // Which of the records still exist, asked of each store through a context of its own.
    QHash<PersistentStoreCoordinator*, QList<ManagedObjectID>> present;
    QHash<PersistentStoreCoordinator*, bool> answered;
    std::vector<Request> keep;
    int removed = 0;
    const double now = Clock::shared()->now();
    for (Request& request : requests) {
        std::shared_ptr<PersistentStoreCoordinator> coordinator = request.coordinator.lock();
        if (!coordinator)
            continue; // the store is closed: nothing can tell whether the deletion was saved
        if (!answered.contains(coordinator.get())) {
            QList<ManagedObjectID> ids;
            for (const Request& r : requests)
                if (r.coordinator.lock() == coordinator)
                    ids.append(r.id);
            Error error;
            std::unique_ptr<ManagedObjectContext> context = coordinator->newBackgroundContext();
            FetchRequest fetch(Snapshot::ENTITY);
            fetch.setPredicate(Predicate::objectIDIn(ids));
            const QList<ManagedObjectID> found = context->executeFetchRequestForObjectIDs(fetch, &error);
            const bool ok = error.code == 0 && error.description.isEmpty();
            answered.insert(coordinator.get(), ok);
            present.insert(coordinator.get(), found);
            if (!ok)
                fdWarn("frames", QStringLiteral("Cannot check deleted frames: %1").arg(error.description));
        }
        const bool stillThere =
            !answered.value(coordinator.get()) || present.value(coordinator.get()).contains(request.id);
        if (stillThere) {
            if (now - request.since < GiveUpAfterSeconds)
                keep.push_back(std::move(request));
            continue;
        }
        QString error;
        if (ProjectFolders::removeChildFolder(request.parent, request.child, &error)) {
            ++removed;
        } else {
            fdWarn("frames",
                   QStringLiteral("there was a problem removing directory...very likely file didn't "
                                  "exit..Snapshot was legacy"));
            fdWarn("frames", QStringLiteral("**Error Deleting Snapshot: %1/%2 (%3)")
                                 .arg(request.parent, request.child, error));
        }
    }
    if (!keep.empty()) {
        std::lock_guard lock(state().mutex);
        for (Request& request : keep)
            state().waiting.push_back(std::move(request));
    }
    return removed;
}

int FrameFolderRemoval::pendingCount() {
    std::lock_guard lock(state().mutex);
    return int(state().waiting.size());
}
