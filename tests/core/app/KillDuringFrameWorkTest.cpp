// A real app process killed (SIGKILL) right after each file-system step of a frame copy, a project
// clone and a project deletion, then started again: after that start the store passes SQLite's
// integrity check, every frame row has its whole original and the fields of the frame it was
// copied from, every project and frame folder (and voice-over folder) is named by a row, and what
// the work had not touched is as it was.
#include "KillDuringFrameWork.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace killtest;

namespace {

constexpr int Frames = 3;

// Runs the child in home; answers the first line it printed and whether it was killed.
struct ChildRun {
    QByteArray line;
    bool killed = false;
    int exitCode = -1;
    QByteArray errors;
};

ChildRun runChild(const QString& home, const QStringList& arguments, long killAt = 0) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (killAt > 0)
        env.insert(QStringLiteral("FRAMEDESK_KILL_AT_STEP"), QString::number(killAt));
    child.setProcessEnvironment(env);
    ChildRun run;
    run.line = testsupport::startAppAndReadFirstLine(child, QStringLiteral(KILL_DURING_FRAME_WORK_CHILD),
                                                     arguments, home);
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    run.killed = child.exitStatus() == QProcess::CrashExit;
    run.exitCode = child.exitCode();
    run.errors = child.readAllStandardError();
    return run;
}

class KillDuringFrameWork : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        made_ = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/framedesk-killed-XXXXXX"));
        ASSERT_TRUE(made_->isValid());
        const ChildRun setup = runChild(made_->path(), {QStringLiteral("setup"), QString::number(Frames)});
        ASSERT_EQ(setup.line, QByteArray("ready")) << setup.errors.constData();
        ASSERT_EQ(setup.exitCode, 0) << setup.errors.constData();
        before_ = new StoreOnDisk(readStoreOnDisk(made_->path()));
        ASSERT_TRUE(before_->problems.isEmpty()) << before_->problems.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(before_->project(QStringLiteral("Trip"))->frames.size(), Frames);
    }
    static void TearDownTestSuite() {
        delete before_;
        before_ = nullptr;
        delete made_;
        made_ = nullptr;
    }

    // A new home holding what setup made.
    static QString freshHome(QTemporaryDir& dir) {
        EXPECT_TRUE(copyTree(made_->path(), dir.path()));
        return dir.path();
    }

    static QTemporaryDir* made_;
    static StoreOnDisk* before_;
};

QTemporaryDir* KillDuringFrameWork::made_ = nullptr;
StoreOnDisk* KillDuringFrameWork::before_ = nullptr;

// What a restart after a kill must show, whatever the step: a whole store and, per work, either
// what was there before or a consistent part of the work.
QStringList problemsAfter(const QString& work, const StoreOnDisk& before, const StoreOnDisk& after) {
    QStringList found = after.problems;
    const ProjectOnDisk* trip = before.project(QStringLiteral("Trip"));
    const ProjectOnDisk* tripAfter = after.project(QStringLiteral("Trip"));
    if (work == QLatin1String("delete")) {
        // Either the project is gone (with every folder, which the folder checks see) or whole.
        if (tripAfter != nullptr && tripAfter->frames.size() != trip->frames.size())
            found << QStringLiteral("Trip has %1 of its %2 frames").arg(tripAfter->frames.size()).arg(Frames);
        if (tripAfter != nullptr)
            found += sameFrames(*trip, *tripAfter, trip->frames.size());
        return found;
    }
    if (tripAfter == nullptr)
        return found << QStringLiteral("Trip is gone");
    found += sameFrames(*trip, *tripAfter, trip->frames.size());
    const ProjectOnDisk* copy =
        after.project(work == QLatin1String("copy") ? QStringLiteral("Target") : QStringLiteral("Trip Copy"));
    if (copy == nullptr) {
        if (work == QLatin1String("copy"))
            found << QStringLiteral("Target is gone");
        return found;
    }
    if (copy->frames.size() > trip->frames.size())
        found << QStringLiteral("%1 frames copied of %2").arg(copy->frames.size()).arg(Frames);
    // The copies are the first frames of Trip, in order, each whole and with its source's fields.
    found += sameFrames(*trip, *copy, int(copy->frames.size()));
    return found;
}

TEST_P(KillDuringFrameWork, EveryStepKilledLeavesOnlyWholeFramesAndNoFolderWithoutItsRow) {
    const QString work = QString::fromLatin1(GetParam());

    // The work done in full: how many steps it takes, and what it makes.
    QTemporaryDir fullDir(QDir::tempPath() + QStringLiteral("/framedesk-killed-XXXXXX"));
    const QString fullHome = freshHome(fullDir);
    const ChildRun full = runChild(fullHome, {work});
    ASSERT_TRUE(full.line.startsWith("steps ")) << full.line.constData() << full.errors.constData();
    const long steps = full.line.mid(6).toLong();
    ASSERT_GT(steps, 0);
    const StoreOnDisk done = readStoreOnDisk(fullHome);
    EXPECT_TRUE(problemsAfter(work, *before_, done).isEmpty())
        << problemsAfter(work, *before_, done).join(QLatin1Char('\n')).toStdString();
    if (work != QLatin1String("delete")) {
        const ProjectOnDisk* copy = done.project(work == QLatin1String("copy") ? QStringLiteral("Target")
                                                                               : QStringLiteral("Trip Copy"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->frames.size(), Frames);
    } else {
        EXPECT_EQ(done.project(QStringLiteral("Trip")), nullptr);
    }
    std::printf("%s: %ld steps\n", qPrintable(work), steps);

    // Each step in a home of its own, a few processes at a time; the store and folders are read
    // afterwards, here (reading sets the frames' base folder of this process).
    struct Step {
        std::unique_ptr<QTemporaryDir> dir;
        ChildRun run;
        ChildRun restart;
    };
    std::vector<Step> runs(static_cast<size_t>(steps));
    for (Step& run : runs) {
        run.dir =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/framedesk-killed-XXXXXX"));
        ASSERT_TRUE(copyTree(made_->path(), run.dir->path()));
    }
    constexpr int Parallel = 4;
    std::vector<std::thread> workers;
    for (int w = 0; w < Parallel; ++w)
        workers.emplace_back([&runs, &work, w] {
            for (size_t i = size_t(w); i < runs.size(); i += Parallel) {
                runs[i].run = runChild(runs[i].dir->path(), {work}, long(i) + 1);
                runs[i].restart = runChild(runs[i].dir->path(), {QStringLiteral("start")});
            }
        });
    for (std::thread& worker : workers)
        worker.join();

    int killed = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const long step = long(i) + 1;
        const Step& run = runs[i];
        if (run.run.killed)
            ++killed;
        else
            EXPECT_TRUE(run.run.line.startsWith("steps "))
                << "step " << step << ": " << run.run.errors.constData();
        ASSERT_EQ(run.restart.line, QByteArray("started"))
            << "after step " << step << ": " << run.restart.errors.constData();
        const StoreOnDisk after = readStoreOnDisk(run.dir->path());
        const QStringList found = problemsAfter(work, *before_, after);
        EXPECT_TRUE(found.isEmpty()) << work.toStdString() << " killed after step " << step << " of " << steps
                                     << ":\n"
                                     << found.join(QLatin1Char('\n')).toStdString();
    }
    // Nearly every run met its step (the work's steps vary a little from run to run).
    EXPECT_GE(killed, steps - 2);
}

// A store that cannot be read: the start-up check never runs, so the folders stay (no row can be
// asked about them) and the file stays as it was.
TEST(StartUpCheck, ADamagedStoreLeavesEveryFolderAndTheFileAsTheyWere) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/framedesk-killed-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString store = dir.path() + QStringLiteral("/Documents/FrameDesk1.sqlite");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).absolutePath()));
    QByteArray damaged("SQLite format 3");
    damaged.append(char(0));
    damaged.append(QByteArray(4096, 'x'));
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    const QStringList folders = {
        QStringLiteral("/Library/allprojectfiles/A12F5E6D-D150-4FB4-8844-5F51E278066B_Project_p2/"
                       "A12F5E6D-D150-4FB4-8844-5F51E278066B_Snapshot_p7"),
        QStringLiteral("/Documents/audio/userrecorded/CDA70E9A-E97B-487D-8E2D-46FABD00958D")};
    for (const QString& folder : folders) {
        ASSERT_TRUE(QDir().mkpath(dir.path() + folder));
        QFile file(dir.path() + folder + QStringLiteral("/original.jpg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    const ChildRun start = runChild(dir.path(), {QStringLiteral("start")});
    EXPECT_EQ(start.line, QByteArray("started")) << start.errors.constData();
    for (const QString& folder : folders)
        EXPECT_TRUE(QFileInfo::exists(dir.path() + folder + QStringLiteral("/original.jpg")))
            << folder.toStdString();
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

INSTANTIATE_TEST_SUITE_P(CopyCloneDelete, KillDuringFrameWork, ::testing::Values("copy", "clone", "delete"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
