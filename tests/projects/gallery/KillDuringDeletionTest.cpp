// SIGKILL to a real app process half way through deleting the selected frames: the store passes
// SQLite's integrity check, every remaining frame record has its files, and every frame folder
// has its record.
#include "support/AppStoreSupport.h"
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
    const testsupport::ProjectFramesOnDisk trip =
        testsupport::projectFramesOnDisk(home.path(), QStringLiteral("Trip"));
    ASSERT_TRUE(trip.found);
    EXPECT_GT(trip.records, 0);
    EXPECT_EQ(trip.withoutOriginal, 0);
    EXPECT_EQ(trip.folders, trip.records);
}

} // namespace
