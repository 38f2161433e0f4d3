/*
 * Keeps the ordered project list, the current project and the hidden defaults project in step with
 * the main context. initialize stores the context the list and project creation depend on, so it
 * has to run first; without one the list stays empty and no project is made. updateData refetches
 * the list and updateProjectsSortOrder closes gaps in its indexes, and createNewProject uses both
 * to append a project with its settings and guide records. First and last frames are looked up
 * through the shared cache, whole frame lists by a fetch. The hooks have a mutex of their own.
 */
#include "core/data/Model.h"

#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Project.h"
#include "core/data/ProjectSettingsCopy.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/data/TransformValues.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QUuid>

#include <algorithm>

namespace {

// The stored defaults of the five alignment guides of a new project.
struct GuideDefaults {
    int type;
    // An empty optional means createNewProject does not write the attribute at all, which differs
    // from storing zero: the eyes store 0.0 as allPurposeVariable, while the level leaves it
    // unset.
    std::optional<double> width, height;
    std::optional<int> zoomLevel;
    double alpha;
    std::optional<double> allPurposeVariable;
};
const GuideDefaults guideDefaults[] = {
    {1, 150.0, 25.0, 10, 1.0, 0.0},                                   // eyes
    {2, 100.0, 100.0, std::nullopt, 1.0, std::nullopt},               // square target
    {3, std::nullopt, std::nullopt, 4, 0.3, std::nullopt},            // grid
    {4, std::nullopt, std::nullopt, 1, 0.4, std::nullopt},            // onion skin
    {5, std::nullopt, std::nullopt, std::nullopt, 0.9, std::nullopt}, // level
};

// Upper case matters to callers that look a project up by id, because
// setCurrentProjectBasedOnUniqueID compares the strings case-sensitively.
QString newUUIDString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

void Model::setHooks(Hooks newHooks) {
    std::lock_guard lock(hooksMutex_);
    hooks_ = std::move(newHooks);
}

// Returns a copy taken under the lock, so callers run the hooks with the mutex free; a hook that
// calls setHooks therefore cannot deadlock on it.
Model::Hooks Model::hooks() const {
    std::lock_guard lock(hooksMutex_);
    return hooks_;
}

// --- Start-up and the list ---

void Model::initialize(ManagedObjectContext* context) {
    context_ = context;
    Project::setBaseBathForFileStorage(AppPaths::library() + QStringLiteral("/allprojectfiles"));
    // The context is tested separately because the lookup also gives null when there is no
    // context, and then no project could be created.
    if (context_ != nullptr && getDefaultProjectSettingsForNewProjects() == nullptr) {
        Project* defaults = createNewProject(DEFAULT_PROJECT_NAME);
        defaults->setIsDefaultProjectSettings(true);
        const Hooks h = hooks();
        if (h.selectCaptureCamera)
            h.selectCaptureCamera(defaults->usesFrontCamera());
        // Both hooks are optional, and the resolution hook may also answer with no value; in
        // either case the new record keeps the resolution it already has.
        if (h.defaultShootingResolution) {
            if (const std::optional<int> preset = h.defaultShootingResolution())
                defaults->setCapturesHighestResImages(*preset);
        }
        defaults->saveDataChanges();
        defaultProject_ = defaults;
    }
    // Needed even after createNewProject has refreshed the list: at that moment the defaults
    // project did not carry its flag yet and was listed as an ordinary one. This second fetch
    // drops it.
    updateData();
}

void Model::updateData() {
    // Cleared before the context test, so a model without a context ends up with an empty list and
    // not an old one.
    projects_.clear();
    if (context_ == nullptr)
        return;
    FetchRequest request(Project::ENTITY);
    // A project whose flag was never set is an ordinary project.
    request.setPredicate(Predicate::notEqual(QStringLiteral("isDefaultProjectSettings"), true));
    request.setSortDescriptors(
        {{QStringLiteral("reorderedOrderIndex"), true}, {QStringLiteral("originalOrderIndex"), true}});
    Error error;
    for (ManagedObject* object : context_->executeFetchRequest(request, &error)) {
        if (auto* project = dynamic_cast<Project*>(object)) {
            project->setContext(context_);
            projects_.append(project);
        }
    }
    if (!error.description.isEmpty())
        fdWarn("model", QStringLiteral("could not read the projects: %1").arg(error.description));
    updateProjectsSortOrder();
}

// Renumbers the list to 0..n-1 and writes just the indexes that differ. Stored indexes 0, 2, 2, 5
// become 0, 1, 2, 3: the second and fourth projects are written, and the stable sort keeps the two
// equal ones in the originalOrderIndex order of the fetch. Nothing is saved here; the changes wait
// for the next save of the context.
void Model::updateProjectsSortOrder() {
    std::stable_sort(projects_.begin(), projects_.end(), [](Project* a, Project* b) {
        return a->reorderedOrderIndex() < b->reorderedOrderIndex();
    });
    for (int i = 0; i < projects_.size(); ++i)
        if (projects_[i]->reorderedOrderIndex() != i)
            projects_[i]->setReorderedOrderIndex(i);
}

// --- Current project and defaults ---

Project* Model::currentProject() {
    return defaultSettingsMode_ ? getDefaultProjectSettingsForNewProjects() : currentProject_;
}

// While default settings mode is on, the project is stored and the event posted, but
// currentProject() goes on returning the defaults project until the mode is switched off.
void Model::setCurrentProject(Project* project) {
    currentProject_ = project;
    NotificationCenter::defaultCenter().post(EVT_CURRENT_PROJECT_CHANGED, this);
}

bool Model::setCurrentProjectBasedOnUniqueID(const QString& uniqueID) {
    for (Project* project : std::as_const(projects_)) {
        // An empty id matches nothing, so a project without an id cannot be picked by accident.
        // When no project matches, the current project stays as it was and no event is posted.
        if (!uniqueID.isEmpty() && project->uniqueID() == uniqueID) {
            setCurrentProject(project);
            return true;
        }
    }
    return false;
}

Project* Model::getDefaultProjectSettingsForNewProjects() {
    if (context_ == nullptr)
        return nullptr;
    // The remembered pointer is reused only while its record still belongs to the model's context;
    // otherwise the project is fetched again by its flag.
    if (defaultProject_ != nullptr && defaultProject_->managedObjectContext() == context_)
        return defaultProject_;
    FetchRequest request(Project::ENTITY);
    request.setPredicate(Predicate::equal(QStringLiteral("isDefaultProjectSettings"), true));
    request.setFetchLimit(1);
    const QList<ManagedObject*> found = context_->executeFetchRequest(request);
    defaultProject_ = found.isEmpty() ? nullptr : dynamic_cast<Project*>(found.first());
    // Its settings screens save through it like through any listed project.
    if (defaultProject_ != nullptr)
        defaultProject_->setContext(context_);
    return defaultProject_;
}

bool Model::cameraErrorsAreSuppressed() {
    Project* defaults = getDefaultProjectSettingsForNewProjects();
    return defaults != nullptr && defaults->suppressCameraErrors();
}

// --- Frames ---

int Model::getTotalNumberOfSnapshotsForProject(Project* project) {
    return Project::snapshotsCountForProject(project);
}

QList<Snapshot*> Model::getCurrentSnapshotsOrderedForProject(Project* project) {
    QList<Snapshot*> frames;
    // The fetch runs in the project's own context, not in context_, so a worker gets frames that
    // belong to its context.
    ManagedObjectContext* context = project != nullptr ? project->managedObjectContext() : nullptr;
    if (context == nullptr)
        return frames;
    context->refreshObject(project, true);
    FetchRequest request(Snapshot::ENTITY);
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), project));
    request.setSortDescriptors(Project::sortDescriptorsArrayForSnapshots());
    for (ManagedObject* object : context->executeFetchRequest(request))
        if (auto* frame = dynamic_cast<Snapshot*>(object))
            frames.append(frame);
    return frames;
}

QList<Snapshot*> Model::getCurrentSnapshotsOrdered() {
    return getCurrentSnapshotsOrderedForProject(currentProject());
}

Snapshot* Model::getLeastRecentSnapshotForProject(Project* project) {
    std::shared_ptr<ProjectInfoCache> entry = SharedAppCache::sharedCache()->projectCache(project);
    if (entry == nullptr || context_ == nullptr)
        return nullptr;
    const ManagedObjectID cached = entry->leastRecentSnapshotObjectID();
    // A cached id whose frame no longer exists falls through to the fetch below, which takes the
    // first frame in frame order and caches its id. For a project without frames nothing is
    // cached, so the next call fetches again.
    if (!cached.isNull()) {
        if (auto* frame = dynamic_cast<Snapshot*>(context_->existingObjectWithID(cached)))
            return frame;
    }
    FetchRequest request(Snapshot::ENTITY);
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), project));
    request.setSortDescriptors(Project::sortDescriptorsArrayForSnapshots());
    request.setFetchLimit(1);
    const QList<ManagedObject*> found = context_->executeFetchRequest(request);
    auto* first = found.isEmpty() ? nullptr : dynamic_cast<Snapshot*>(found.first());
    if (first != nullptr)
        entry->setLeastRecentSnapshotObjectID(first->objectID());
    return first;
}

Snapshot* Model::getMostRecentSnapshotForProject(Project* project) {
    std::shared_ptr<ProjectInfoCache> entry = SharedAppCache::sharedCache()->projectCache(project);
    if (entry == nullptr || context_ == nullptr)
        return nullptr;
    const ManagedObjectID cached = entry->mostRecentSnapshotObjectID();
    Snapshot* latest = nullptr;
    if (!cached.isNull())
        latest = dynamic_cast<Snapshot*>(context_->existingObjectWithID(cached));
    else
        latest = Project::getMostRecentSnapshotForProject(project, context_);
    // With no frame found, a null id is written back, which makes the next call ask the store
    // again.
    entry->setMostRecentSnapshotObjectID(latest != nullptr ? latest->objectID() : ManagedObjectID());
    return latest;
}

// --- Saving and creating ---

void Model::saveAllData() {
    // Off the main thread this returns without saving or logging, so callers there must not count
    // on their changes being stored.
    if (!Dispatch::isMainThread() || context_ == nullptr)
        return;
    Error error;
    if (!context_->save(&error))
        fdWarn("model", QStringLiteral("saving failed: %1").arg(error.description));
}

bool Model::mainContextSaveDeletedFrames(const Notification& saved) const {
    if (context_ == nullptr || saved.object != context_)
        return false;
    const QStringList deleted = saved.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toStringList();
    const PersistentStoreCoordinator* store = context_->persistentStoreCoordinator();
    // Deleted objects arrive as URI strings, so each is turned back into an object id to learn its
    // entity; a string that gives no id is passed over.
    return std::any_of(deleted.cbegin(), deleted.cend(), [store](const QString& uri) {
        const std::optional<ManagedObjectID> id = store->managedObjectIDForURIRepresentation(uri);
        return id && id->entityName() == Snapshot::ENTITY;
    });
}

// The observer is registered for saves of every context, and the filter runs inside the main-queue
// block because it reads context_, which belongs to the main thread. The block holds its own
// copies of the callback and the notice, since it runs after the posting call has moved on.
void Model::observeFrameDeletions(const void* owner, std::function<void()> onMain) {
    NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::DidSaveNotification, nullptr,
        [onMain = std::move(onMain)](const Notification& saved) {
            Dispatch::main([onMain, saved] {
                if (sharedModel()->mainContextSaveDeletedFrames(saved))
                    onMain();
            });
        },
        owner);
}

Project* Model::createNewProject(const QString& name) {
    if (context_ == nullptr)
        return nullptr;
    auto* project = context_->insertNewObject<Project>(Project::ENTITY);
    auto* settings = context_->insertNewObject<SavedCameraSettings>(SavedCameraSettings::ENTITY);
    project->setSavedCameraSettings(settings);
    auto* manager = context_->insertNewObject<ImageOverlayManager>(ImageOverlayManager::ENTITY);
    for (const GuideDefaults& guide : guideDefaults) {
        auto* overlay = context_->insertNewObject<ImageOverlayAttributes>(ImageOverlayAttributes::ENTITY);
        overlay->setTransformValues(context_->insertNewObject<TransformValues>(TransformValues::ENTITY));
        overlay->setType(guide.type);
        if (guide.width)
            overlay->setWidth(*guide.width);
        if (guide.height)
            overlay->setHeight(*guide.height);
        if (guide.zoomLevel)
            overlay->setZoomLevel(*guide.zoomLevel);
        overlay->setAlpha(guide.alpha);
        if (guide.allPurposeVariable)
            overlay->setAllPurposeVariable(*guide.allPurposeVariable);
        manager->addOverlay(overlay);
    }
    project->setImageOverlayManager(manager);
    project->setName(name);
    project->setUniqueID(newUUIDString());
    // Closing the gaps first makes the list size the next free index: with three projects numbered
    // 0, 1 and 2 the new one gets 3 and sorts last. The new project is not in the list yet, so
    // this pass does not touch it; the updateData call after the save brings it in.
    updateProjectsSortOrder();
    project->setOriginalOrderIndex(int(projects_.size()));
    project->setReorderedOrderIndex(int(projects_.size()));
    saveAllData();
    updateData();
    return project;
}

void Model::copyDefaultSettingsToProject(Project* project) {
    Project* defaults = getDefaultProjectSettingsForNewProjects();
    if (defaults == nullptr || project == nullptr)
        return;
    ProjectSettingsCopy::copySettings(defaults, project);
    ProjectSettingsCopy::copyExternalFoldersAndFiles(defaults, project);
}

// --- Deleting a project ---

void Model::removeProjectFromList(const ManagedObjectID& id) {
    // Matching by object id instead of by pointer lets the caller pass an id taken from another
    // context. The current project is cleared directly, not through setCurrentProject, so
    // EVT_CURRENT_PROJECT_CHANGED is not posted here.
    projects_.removeIf([&](Project* p) { return p->objectID() == id; });
    if (currentProject_ != nullptr && currentProject_->objectID() == id)
        currentProject_ = nullptr;
}
