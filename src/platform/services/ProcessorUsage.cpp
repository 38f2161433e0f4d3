/*
 * Samples the processor ticks of each thread and turns them into a summed percentage of one core.
 * Each full pass compares the new sample with the one kept from the last pass, then replaces it.
 * The mutex is held for the whole call, since the sample, its time and its result must change
 * together.
 */
#include "platform/services/ProcessorUsage.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace {

// CLOCK_BOOTTIME also counts time spent suspended, as the threads' start times do, so the two can
// be subtracted.
double bootClockSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

ProcessorUsage::ProcessorUsage() : ProcessorUsage(Options()) {}

ProcessorUsage::ProcessorUsage(Options options) : options_(std::move(options)) {
    if (!options_.secondsSinceBoot)
        options_.secondsSinceBoot = bootClockSeconds;
    if (options_.ticksPerSecond <= 0)
        options_.ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // sysconf returns -1 on failure; the tick count must end up positive because it is a divisor
    // later.
    if (options_.ticksPerSecond <= 0)
        options_.ticksPerSecond = 100;
}

std::optional<ProcessorUsage::ThreadTimes> ProcessorUsage::parseStatLine(const QByteArray& line) {
    // "tid (name) state ppid ...": the name may hold spaces and parentheses, so count the fields
    // from the last ')'. After it, utime is the 12th field, stime the 13th, starttime the 20th.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // simplified() drops the space after the parenthesis, so index 0 is the state and the 12th
    // field is index 11.
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool okUser = false, okSystem = false, okStart = false;
    const unsigned long long user = fields[11].toULongLong(&okUser);
    const unsigned long long system = fields[12].toULongLong(&okSystem);
    const unsigned long long start = fields[19].toULongLong(&okStart);
    if (!okUser || !okSystem || !okStart)
        return std::nullopt;
    return ThreadTimes{user + system, start};
}

double ProcessorUsage::percentSinceLastCall() {
    std::lock_guard lock(mutex_);
    const QDir dir(options_.taskRoot);
    if (!dir.exists())
        return -1;
    const double now = options_.secondsSinceBoot();
    // The stored time stays as it is here, so rapid calls cannot keep pushing the window forward.
    if (previousTime_ >= 0 && now - previousTime_ < MIN_INTERVAL)
        return previousResult_;
    const double tick = 1.0 / double(options_.ticksPerSecond);

    QHash<QString, ThreadTimes> current;
    double percent = 0;
    for (const QString& tid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(dir.filePath(tid) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            // A thread that ended since the listing has nothing more to add.
            if (!QFileInfo::exists(stat.fileName()))
                continue;
            return -1;
        }
        const auto times = parseStatLine(stat.readAll());
        if (!times)
            return -1;
        current.insert(tid, *times);

        double used = double(times->ticks) * tick;
        double from = double(times->startTicks) * tick;
        const auto before = previous_.constFind(tid);
        // Thread ids get reused; an equal start time shows that this is still the same thread.
        if (before != previous_.constEnd() && before->startTicks == times->startTicks && previousTime_ >= 0) {
            // The ticks are unsigned, so min() turns a total that went backwards into 0 instead of
            // a huge number.
            used = double(times->ticks - std::min(times->ticks, before->ticks)) * tick;
            from = previousTime_;
        } else if (previousTime_ >= 0) {
            // With the last sample at 100 s, a start at 101 s and now at 102 s, 0.5 s of use
            // counts over 1 s: 50 percent.
            from = std::max(from, previousTime_);
        }
        // A thread younger than a tick has nothing to say yet.
        const double window = now - from;
        if (window >= tick)
            percent += used / window * 100.0;
    }
    // Stored only after a complete pass: an early -1 keeps the old sample, and ended threads drop
    // out.
    previous_ = std::move(current);
    previousTime_ = now;
    previousResult_ = percent;
    return percent;
}
