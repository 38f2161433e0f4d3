#include "platform/services/ProcessorUsage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// A stand-in for /proc/self/task with a clock the test moves. 100 ticks per second.
class FakeTasks {
  public:
    FakeTasks() {
        ProcessorUsage::Options options;
        options.taskRoot = dir.path();
        options.secondsSinceBoot = [this] { return now; };
        options.ticksPerSecond = 100;
        usage = std::make_unique<ProcessorUsage>(options);
    }

    void setThread(int tid, unsigned long long utime, unsigned long long stime, unsigned long long start,
                   const QByteArray& name = "framedesk") {
        const QString folder = dir.filePath(QString::number(tid));
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/stat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Fields 3..13 (state .. cmajflt), utime, stime, cutime .. itrealvalue, starttime, more.
        f.write(QByteArray::number(tid) + " (" + name + ") S 1 1 1 0 -1 4194560 100 0 0 0 " +
                QByteArray::number(utime) + " " + QByteArray::number(stime) + " 0 0 20 0 4 0 " +
                QByteArray::number(start) + " 1000000 100 18446744073709551615 0 0\n");
    }
    void removeThread(int tid) { QDir(dir.filePath(QString::number(tid))).removeRecursively(); }

    QTemporaryDir dir;
    double now = 1000.0;
    std::unique_ptr<ProcessorUsage> usage;
};

TEST(ProcessorUsage, ParsesNamesWithSpacesAndParentheses) {
    const auto t = ProcessorUsage::parseStatLine(
        "42 (a (weird) name) R 1 1 1 0 -1 0 0 0 0 0 250 50 0 0 20 0 1 0 12345 0 0\n");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->ticks, 300u);
    EXPECT_EQ(t->startTicks, 12345u);
    EXPECT_FALSE(ProcessorUsage::parseStatLine("42 no parenthesis 1 2 3").has_value());
    EXPECT_FALSE(ProcessorUsage::parseStatLine("42 (short) R 1 2").has_value());
    EXPECT_FALSE(
        ProcessorUsage::parseStatLine("42 (x) R 1 1 1 0 -1 0 0 0 0 0 abc 50 0 0 20 0 1 0 1 0").has_value());
}

TEST(ProcessorUsage, FirstCallAveragesEachThreadOverItsLife) {
    FakeTasks tasks;
    // Started 10 s before now (boot tick 99000 = 990 s), used 5 s: 50 %.
    tasks.setThread(100, 400, 100, 99000);
    // Started 2 s ago, used 2 s: 100 %.
    tasks.setThread(101, 200, 0, 99800);
    EXPECT_NEAR(tasks.usage->percentSinceLastCall(), 150.0, 1e-9);
}

TEST(ProcessorUsage, LaterCallsMeasureTheIntervalSinceThePrevious) {
    FakeTasks tasks;
    tasks.setThread(100, 0, 0, 90000);
    tasks.setThread(101, 100, 0, 90000);
    tasks.usage->percentSinceLastCall();

    tasks.now += 2.0;
    tasks.setThread(100, 100, 50, 90000); // 1.5 s of 2 s
    tasks.setThread(101, 100, 0, 90000);  // idle
    EXPECT_NEAR(tasks.usage->percentSinceLastCall(), 75.0, 1e-9);

    // A thread born in the interval counts over its own life; one that ended adds nothing.
    tasks.now += 1.0;
    tasks.removeThread(101);
    tasks.setThread(100, 150, 50, 90000); // 0.5 s of 1 s
    tasks.setThread(102, 10, 15, 100250); // started at boot second 1002.5, 0.25 s of 0.5 s
    EXPECT_NEAR(tasks.usage->percentSinceLastCall(), 100.0, 1e-9);
}

TEST(ProcessorUsage, ARecycledThreadIdStartsAfresh) {
    FakeTasks tasks;
    tasks.setThread(100, 900, 0, 90000);
    tasks.usage->percentSinceLastCall();
    tasks.now += 1.0;
    // Same id, a new thread (started 0.5 s ago) with fewer ticks than the old one had.
    tasks.setThread(100, 20, 0, 100050);
    EXPECT_NEAR(tasks.usage->percentSinceLastCall(), 40.0, 1e-9);
}

TEST(ProcessorUsage, AQuickSecondCallAnswersThePreviousFigure) {
    FakeTasks tasks;
    tasks.setThread(100, 500, 0, 99000);
    EXPECT_NEAR(tasks.usage->percentSinceLastCall(), 50.0, 1e-9);
    tasks.now += ProcessorUsage::MIN_INTERVAL / 2;
    tasks.setThread(100, 900, 0, 99000);
    EXPECT_NEAR(tasks.usage->percentSinceLastCall(), 50.0, 1e-9);
}

TEST(ProcessorUsage, UnreadableFiguresGiveMinusOne) {
    FakeTasks tasks;
    tasks.setThread(100, 1, 1, 1);
    QFile f(tasks.dir.filePath(QStringLiteral("100/stat")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("garbage\n");
    f.close();
    EXPECT_EQ(tasks.usage->percentSinceLastCall(), -1.0);

    ProcessorUsage::Options options;
    options.taskRoot = QStringLiteral("/nonexistent/task");
    EXPECT_EQ(ProcessorUsage(options).percentSinceLastCall(), -1.0);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(ProcessorUsage, SeesRealWorkOfThisProcess) {
    ProcessorUsage usage;
    usage.percentSinceLastCall();
    // Use 0.2 s of processor time on this thread.
    const double start = threadCpuSeconds();
    volatile unsigned long long sink = 0;
    while (threadCpuSeconds() - start < 0.2)
        for (int i = 0; i < 10000; ++i)
            sink = sink + i;
    const double percent = usage.percentSinceLastCall();
    // On a loaded machine the wall time stretches; the figure stays clearly above nothing.
    EXPECT_GT(percent, 5.0);
    EXPECT_LT(percent, 100.0 * 64);
}

} // namespace
