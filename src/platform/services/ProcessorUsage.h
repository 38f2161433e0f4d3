#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

// How busy the app's own threads keep the processor, from /proc/self/task.
//
// The kernel keeps only running totals per thread, so a load needs two samples: each call measures
// the processor time the threads used since the previous call, over the time that passed since
// then. A thread not seen before counts from its start; so does every thread on the first call,
// which thus gives each thread's average over its life (as `ps` does).
class ProcessorUsage {
  public:
    struct Options {
        QString taskRoot = QStringLiteral("/proc/self/task");
        // Seconds since boot, the clock the kernel's thread start times count on.
        std::function<double()> secondsSinceBoot;
        // Clock ticks per second of the stat files' times; 0 = the system's.
        long ticksPerSecond = 0;
    };

    ProcessorUsage();
    explicit ProcessorUsage(Options options);

    // Percent of one core (one fully busy core = 100, so several busy threads may pass 100).
    // -1 when the task folder or a thread's figures cannot be read. A call within
    // MIN_INTERVAL of the previous one answers the previous figure (the kernel counts in ticks of
    // 10 ms, so a shorter window says nothing). Any thread may call.
    double percentSinceLastCall();

    // One line of a stat file, read: total processor ticks and start (ticks since boot).
    struct ThreadTimes {
        unsigned long long ticks = 0;
        unsigned long long startTicks = 0;
    };
    static std::optional<ThreadTimes> parseStatLine(const QByteArray& line);

    static constexpr double MIN_INTERVAL = 0.05;

  private:
    Options options_;
    std::mutex mutex_;
    QHash<QString, ThreadTimes> previous_;
    double previousTime_ = -1;
    double previousResult_ = 0;
};
