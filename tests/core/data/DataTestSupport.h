#pragma once

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <memory>

class Project;
class Snapshot;

namespace datatest {

// A store with the app's model at path (created when missing).
struct AppStore {
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    Error error;
    bool ok = false;
};
AppStore openAppStore(const QString& path);

// A fresh store path under FRAMEDESK_HOME/Documents.
QString freshStorePath(const QString& name);

// Runs a query with the sqlite3 tool (a separate process) and answers its output lines.
QStringList sqlite3(const QString& path, const QString& query);

// Adds `count` frames to the project (in its own context), each with a small JPEG original in its
// folder <base>/<project key>/<frame key>/. Empty when one could not be added.
QList<Snapshot*> addFrames(Project* project, int count);

using testsupport::filesUnder;

} // namespace datatest
