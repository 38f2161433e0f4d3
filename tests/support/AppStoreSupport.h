#pragma once

// A real store of the app's model for tests of the app areas (they link core/data). Header-only,
// like UiTestSupport.h, so fixtures compiled into several programs need no extra link.

#include "core/data/Project.h"
#include "core/data/StoreCatalogue.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDir>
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

} // namespace testsupport
