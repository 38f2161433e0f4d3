#pragma once

#include "platform/foundation/Singleton.h"
#include "platform/store/ManagedObjectID.h"

#include <QHash>

#include <memory>
#include <mutex>
#include <optional>

class ManagedObject;

// What is known about one project's frames without loading them. Safe to use from any thread.
class ProjectInfoCache {
  public:
    // Null id: none known.
    ManagedObjectID mostRecentSnapshotObjectID() const;
    void setMostRecentSnapshotObjectID(const ManagedObjectID& id);
    ManagedObjectID leastRecentSnapshotObjectID() const;
    void setLeastRecentSnapshotObjectID(const ManagedObjectID& id);
    // None: the count must be computed again.
    std::optional<int> snapshotCount() const;
    void setSnapshotCount(std::optional<int> count);

  private:
    mutable std::mutex m_mutex;
    ManagedObjectID m_mostRecent;
    ManagedObjectID m_leastRecent;
    std::optional<int> m_count;
};

// One ProjectInfoCache per project (by object id), created on first request, kept for the process.
class SharedAppCache {
  public:
    static SharedAppCache* sharedCache() { return SharedInstance<SharedAppCache>::get(); }

    // The project's entry; nullptr for no project.
    std::shared_ptr<ProjectInfoCache> projectCache(const ManagedObject* project);
    std::shared_ptr<ProjectInfoCache> projectCache(const ManagedObjectID& projectID);
    void clearFirstAndLastSnapshotsForProject(const ManagedObject* project);

  private:
    friend class SharedInstance<SharedAppCache>;
    SharedAppCache() = default;

    SingletonGuard m_singletonGuard{QStringLiteral("SharedAppCache")};
    std::mutex m_mutex;
    QHash<ManagedObjectID, std::shared_ptr<ProjectInfoCache>> m_allProjects;
};
