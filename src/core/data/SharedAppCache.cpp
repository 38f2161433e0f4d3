/*
 * Remembers a project's first and last frame ids and frame count, with one lock for the map and
 * one inside each entry. The map's lock covers only finding or creating an entry, so reading one
 * project's values never holds up another's. Getters return copies, and two calls in a row are not
 * one atomic step.
 */
#include "core/data/SharedAppCache.h"

#include "platform/store/ManagedObject.h"

ManagedObjectID ProjectInfoCache::mostRecentSnapshotObjectID() const {
    std::lock_guard lock(m_mutex);
    return m_mostRecent;
}
void ProjectInfoCache::setMostRecentSnapshotObjectID(const ManagedObjectID& id) {
    std::lock_guard lock(m_mutex);
    m_mostRecent = id;
}
ManagedObjectID ProjectInfoCache::leastRecentSnapshotObjectID() const {
    std::lock_guard lock(m_mutex);
    return m_leastRecent;
}
void ProjectInfoCache::setLeastRecentSnapshotObjectID(const ManagedObjectID& id) {
    std::lock_guard lock(m_mutex);
    m_leastRecent = id;
}
std::optional<int> ProjectInfoCache::snapshotCount() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}
void ProjectInfoCache::setSnapshotCount(std::optional<int> count) {
    std::lock_guard lock(m_mutex);
    m_count = count;
}

std::shared_ptr<ProjectInfoCache> SharedAppCache::projectCache(const ManagedObject* project) {
    return project != nullptr ? projectCache(project->objectID()) : nullptr;
}

std::shared_ptr<ProjectInfoCache> SharedAppCache::projectCache(const ManagedObjectID& projectID) {
    if (projectID.isNull())
        return nullptr;
    std::lock_guard lock(m_mutex);
    // A new id gets an empty pointer here, filled below under the same lock, so two threads asking
    // for one project share one entry.
    std::shared_ptr<ProjectInfoCache>& entry = m_allProjects[projectID];
    if (!entry)
        entry = std::make_shared<ProjectInfoCache>();
    return entry;
}

void SharedAppCache::clearFirstAndLastSnapshotsForProject(const ManagedObject* project) {
    // The snapshot count stays as it was; only the two ids go back to null.
    if (std::shared_ptr<ProjectInfoCache> entry = projectCache(project)) {
        entry->setLeastRecentSnapshotObjectID({});
        entry->setMostRecentSnapshotObjectID({});
    }
}
