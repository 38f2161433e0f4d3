// Quitting the app (SIGTERM to a real app process) while it copies 200 frames: the process ends
// within seconds, the store passes SQLite's integrity check, and every copied frame record has its
// original (and every frame folder its record).
#include "support/AppStoreSupport.h"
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
    const testsupport::ProjectFramesOnDisk target =
        testsupport::projectFramesOnDisk(home.path(), QStringLiteral("Target"));
    ASSERT_TRUE(target.found);
    EXPECT_EQ(target.records, copied);
    EXPECT_EQ(target.withoutOriginal, 0);
    EXPECT_EQ(target.folders, target.records);
}

} // namespace
