#pragma once

// A real store of the app's model for tests of the app areas (they link core/data). Header-only,
// like UiTestSupport.h, so fixtures compiled into several programs need no extra link.

#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <memory>

namespace testsupport {

struct AppStore {
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context; // the main context
    Error error;
    bool ok = false;
};

// Opens (or creates) the store at path with the app's model and a main context on it.
inline AppStore openAppStore(const QString& path) {
    AppStore store;
    store.coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    store.ok = store.coordinator->addPersistentStore(path, &store.error);
    if (store.ok)
        store.context = std::make_unique<ManagedObjectContext>(store.coordinator);
    return store;
}

// A new store path under FRAMEDESK_HOME/Documents/stores: "<name>-<n>.sqlite", n counting up
// through the test program.
inline QString freshStorePath(const QString& name) {
    static int counter = 0;
    const QString folder = AppPaths::documents() + QStringLiteral("/stores");
    AppPaths::ensureDir(folder);
    return QStringLiteral("%1/%2-%3.sqlite").arg(folder, name).arg(++counter);
}

// Frame files go under FRAMEDESK_HOME's library folder, emptied first: the folder outlives a test
// within one program, and each test starts with no frame files.
inline void useEmptyFrameFolder() {
    const QString base = AppPaths::library() + QStringLiteral("/allprojectfiles");
    QDir(base).removeRecursively();
    Project::setBaseBathForFileStorage(base);
}

// A project's frames as an app under `home` left them: its records, how many of them lack their
// original, and how many frame folders the project's folder holds. `found` is false unless
// exactly one project has the name.
struct ProjectFramesOnDisk {
    bool found = false;
    int records = 0;
    int withoutOriginal = 0;
    int folders = 0;
};

inline ProjectFramesOnDisk projectFramesOnDisk(const QString& home, const QString& projectName) {
    ProjectFramesOnDisk result;
    AppStore store = openAppStore(home + QStringLiteral("/Documents/FrameDesk1.sqlite"));
    if (!store.ok)
        return result;
    const QString previousBase = Project::baseBathForFileStorage();
    Project::setBaseBathForFileStorage(home + QStringLiteral("/Library/allprojectfiles"));
    FetchRequest request(Project::ENTITY);
    request.setPredicate(Predicate::equal(QStringLiteral("name"), projectName));
    const QList<ManagedObject*> projects = store.context->executeFetchRequest(request);
    auto* project = projects.size() == 1 ? dynamic_cast<Project*>(projects.first()) : nullptr;
    if (project != nullptr) {
        result.found = true;
        FetchRequest framesRequest(Snapshot::ENTITY);
        framesRequest.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), project));
        const QList<ManagedObject*> frames = store.context->executeFetchRequest(framesRequest);
        result.records = int(frames.size());
        for (ManagedObject* object : frames) {
            auto* frame = dynamic_cast<Snapshot*>(object);
            if (frame == nullptr ||
                !QFileInfo(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame)).isFile())
                ++result.withoutOriginal;
        }
        result.folders = int(QDir(Project::getProjectStorageBasePath(project))
                                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                 .size());
    }
    Project::setBaseBathForFileStorage(previousBase);
    return result;
}

} // namespace testsupport
