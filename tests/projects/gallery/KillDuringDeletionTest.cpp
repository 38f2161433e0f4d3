// SIGKILL to a real app process half way through deleting the selected frames: the store passes
// SQLite's integrity check, every remaining frame record has its files, and every frame folder
// has its record.
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(KillDuringDeletion, TheStoreStaysWholeAndEveryRowKeepsItsFiles) {
    constexpr int Frames = 40;
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/framedesk-kill-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    QProcess app;
    ASSERT_EQ(testsupport::startAppAndReadFirstLine(app, QStringLiteral(KILL_DURING_DELETION_CHILD),
                                                    {QString::number(Frames)}, home.path()),
              QByteArray("deleting"))
        << app.readAllStandardError().constData();
    app.kill(); // SIGKILL
    ASSERT_TRUE(app.waitForFinished(20000));

    const QString store = home.path() + QStringLiteral("/Documents/FrameDesk1.sqlite");
    EXPECT_EQ(testsupport::sqlite3(store, QStringLiteral("PRAGMA integrity_check;")),
              QStringList{QStringLiteral("ok")});
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    ASSERT_TRUE(coordinator->addPersistentStore(store, &error)) << qPrintable(error.description);
    ManagedObjectContext context(coordinator);
    const QString previousBase = Project::baseBathForFileStorage();
    Project::setBaseBathForFileStorage(home.path() + QStringLiteral("/Library/allprojectfiles"));
    FetchRequest request(Project::ENTITY);
    request.setPredicate(Predicate::equal(QStringLiteral("name"), QStringLiteral("Trip")));
    const QList<ManagedObject*> projects = context.executeFetchRequest(request);
    ASSERT_EQ(projects.size(), 1);
    auto* trip = dynamic_cast<Project*>(projects.first());
    ASSERT_NE(trip, nullptr);
    FetchRequest framesRequest(Snapshot::ENTITY);
    framesRequest.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), trip));
    const QList<ManagedObject*> frames = context.executeFetchRequest(framesRequest);
    EXPECT_GT(frames.size(), 0);
    int withoutOriginal = 0;
    for (ManagedObject* object : frames) {
        auto* frame = dynamic_cast<Snapshot*>(object);
        if (frame == nullptr ||
            !QFileInfo(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame)).isFile())
            ++withoutOriginal;
    }
    EXPECT_EQ(withoutOriginal, 0);
    EXPECT_EQ(
        QDir(Project::getProjectStorageBasePath(trip)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
        frames.size());
    Project::setBaseBathForFileStorage(previousBase);
}

} // namespace
