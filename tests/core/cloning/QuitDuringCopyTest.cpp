// Quitting the app (SIGTERM to a real app process) while it copies 200 frames: the process ends
// within seconds, the store passes SQLite's integrity check, and every copied frame record has its
// original (and every frame folder its record).
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(QuitDuringCopy, SigtermEndsTheAppWithinSecondsAndKeepsTheStoreWhole) {
    constexpr int Frames = 200;
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/framedesk-quit-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    QProcess app;
    ASSERT_EQ(testsupport::startAppAndReadFirstLine(app, QStringLiteral(QUIT_DURING_COPY_CHILD),
                                                    {QString::number(Frames)}, home.path()),
              QByteArray("copying"))
        << app.readAllStandardError().constData();

    QElapsedTimer quitting;
    quitting.start();
    app.terminate(); // SIGTERM
    const bool ended = app.waitForFinished(20000);
    const qint64 took = quitting.elapsed();
    if (!ended) {
        app.kill();
        app.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the app hung while quitting during a copy";
    std::printf("quit during the copy took %lld ms\n", static_cast<long long>(took));
    EXPECT_LT(took, 10000) << "ms to quit";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().constData();

    const QString store = home.path() + QStringLiteral("/Documents/FrameDesk1.sqlite");
    EXPECT_EQ(testsupport::sqlite3(store, QStringLiteral("PRAGMA integrity_check;")),
              QStringList{QStringLiteral("ok")});
    const QStringList copiedRows = testsupport::sqlite3(
        store, QStringLiteral("SELECT count(*) FROM Snapshot s JOIN Project p ON s.project = p.Z_PK "
                              "WHERE p.name = 'Target';"));
    ASSERT_EQ(copiedRows.size(), 1);
    const int copied = copiedRows.first().toInt();
    EXPECT_GT(copied, 0);
    EXPECT_LT(copied, Frames) << "the copy was stopped, not finished";

    // Every copied record has its original; every frame folder of the target has its record.
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    ASSERT_TRUE(coordinator->addPersistentStore(store, &error)) << qPrintable(error.description);
    ManagedObjectContext context(coordinator);
    const QString previousBase = Project::baseBathForFileStorage();
    Project::setBaseBathForFileStorage(home.path() + QStringLiteral("/Library/allprojectfiles"));
    FetchRequest request(Project::ENTITY);
    request.setPredicate(Predicate::equal(QStringLiteral("name"), QStringLiteral("Target")));
    const QList<ManagedObject*> targets = context.executeFetchRequest(request);
    ASSERT_EQ(targets.size(), 1);
    auto* target = dynamic_cast<Project*>(targets.first());
    ASSERT_NE(target, nullptr);
    FetchRequest framesRequest(Snapshot::ENTITY);
    framesRequest.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), target));
    const QList<ManagedObject*> frames = context.executeFetchRequest(framesRequest);
    EXPECT_EQ(frames.size(), copied);
    int withoutOriginal = 0;
    for (ManagedObject* object : frames) {
        auto* frame = dynamic_cast<Snapshot*>(object);
        if (frame == nullptr ||
            !QFileInfo(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame)).isFile())
            ++withoutOriginal;
    }
    EXPECT_EQ(withoutOriginal, 0);
    EXPECT_EQ(
        QDir(Project::getProjectStorageBasePath(target)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
        frames.size());
    Project::setBaseBathForFileStorage(previousBase);
}

} // namespace
