#pragma once

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/AppStoreSupport.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <memory>

class Project;
class Snapshot;

namespace datatest {

// The app's store (support/AppStoreSupport.h).
using testsupport::AppStore;
using testsupport::freshStorePath;
using testsupport::openAppStore;

using testsupport::sqlite3;

// Adds `count` frames to the project (in its own context), each with a small JPEG original in its
// folder <base>/<project key>/<frame key>/. Empty when one could not be added.
QList<Snapshot*> addFrames(Project* project, int count);

using testsupport::filesUnder;

} // namespace datatest
