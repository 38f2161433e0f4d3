/*
 * Supplies the time and timers in two forms: RealClock reads the system clock and drives QTimers
 * on the main thread, while SimulatedClock keeps a time of its own and fires timers inside
 * advance(). Both hold a table from id to entry behind a mutex, and an entry's presence there
 * decides whether its timer may still fire. Callbacks are copied out under the lock and called
 * after it is released, so they can schedule or cancel timers on the same clock. Clock::shared()
 * hands out the process-wide instance under a separate mutex.
 */
#include "platform/foundation/Clock.h"

#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>

namespace {

// Never destroyed: capture and worker threads may still ask for the time while the process exits.
std::mutex& sharedClockMutex = *new std::mutex;
std::shared_ptr<Clock>& sharedClock = *new std::shared_ptr<Clock>;

// Negative, infinite and NaN intervals become 0, and a repeating timer is then raised to
// MIN_INTERVAL: -2 gives 0 for a one-shot timer and 0.0001 for a repeating one.
double clampInterval(double interval, bool repeats) {
    if (!std::isfinite(interval) || interval < 0)
        interval = 0;
    return repeats ? std::max(interval, Clock::MIN_INTERVAL) : interval;
}

} // namespace

Clock::~Clock() = default;

QDateTime Clock::currentDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(now() * 1000.0)));
}

std::shared_ptr<Clock> Clock::shared() {
    std::lock_guard lock(sharedClockMutex);
    if (!sharedClock)
        sharedClock = std::make_shared<RealClock>();
    return sharedClock;
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
    // Declared before the lock so that it is destroyed after the unlock. If this was the last
    // reference, the old clock's destructor, and those of its callbacks, may then call shared()
    // without deadlocking.
    std::shared_ptr<Clock> old;
    std::lock_guard lock(sharedClockMutex);
    old = std::exchange(sharedClock, std::move(clock));
}

// ---- RealClock ----

struct RealClock::Impl : std::enable_shared_from_this<RealClock::Impl> {
    struct Entry {
        // Lives on the main thread, a child of the application (which may delete it first at
        // exit); null until created there.
        QPointer<QTimer> timer;
        double interval = 0;
        bool repeats = false;
        double nextFire = 0;
        // Shared so that fired() can hold the function while it runs, even if the callback cancels
        // its own timer and the entry goes away.
        std::shared_ptr<std::function<void()>> fire;
    };
    mutable std::mutex mutex;
    Clock::TimerId nextId = 1;
    std::map<Clock::TimerId, Entry> timers;

    static double wallNow() {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }

    // Main thread only.
    void start(Clock::TimerId id) {
        QCoreApplication* app = QCoreApplication::instance();
        std::lock_guard lock(mutex);
        auto it = timers.find(id);
        if (it == timers.end() || !app)
            return; // cancelled before it got here
        auto* timer = new QTimer(app);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!it->second.repeats);
        // The cap keeps the conversion to int in range; INT_MAX milliseconds are about 24.8 days.
        timer->setInterval(int(std::min(it->second.interval * 1000.0, double(INT_MAX))));
        // The QTimer belongs to the application and can outlive the clock, so it holds only a weak
        // reference and a late timeout does nothing.
        std::weak_ptr<Impl> weak = weak_from_this();
        QObject::connect(timer, &QTimer::timeout, timer, [weak, id] {
            if (auto self = weak.lock())
                self->fired(id);
        });
        it->second.timer = timer;
        timer->start();
    }

    // A one-shot entry is erased before its callback runs, so nextFireTime() answers 0 inside it.
    // The QTimer is freed with deleteLater() because this call comes from its own timeout signal.
    void fired(Clock::TimerId id) {
        std::shared_ptr<std::function<void()>> fn;
        {
            std::lock_guard lock(mutex);
            auto it = timers.find(id);
            if (it == timers.end())
                return;
            fn = it->second.fire;
            if (it->second.repeats) {
                it->second.nextFire = wallNow() + it->second.interval;
            } else {
                if (it->second.timer)
                    it->second.timer->deleteLater();
                timers.erase(it);
            }
        }
        (*fn)();
    }
};

RealClock::RealClock() : d(std::make_shared<Impl>()) {}

RealClock::~RealClock() {
    std::lock_guard lock(d->mutex);
    for (auto& [id, entry] : d->timers)
        if (entry.timer)
            entry.timer->deleteLater();
    d->timers.clear();
}

double RealClock::now() const {
    return Impl::wallNow();
}

Clock::TimerId RealClock::scheduleTimer(double interval, bool repeats, std::function<void()> fire) {
    interval = clampInterval(interval, repeats);
    TimerId id;
    {
        std::lock_guard lock(d->mutex);
        id = d->nextId++;
        Impl::Entry entry;
        entry.interval = interval;
        entry.repeats = repeats;
        entry.nextFire = Impl::wallNow() + interval;
        entry.fire = std::make_shared<std::function<void()>>(std::move(fire));
        // The entry goes into the table before any QTimer exists, so a cancelTimer() that
        // overtakes the queued start() removes it and start() then finds nothing. The lock ends
        // with this block because start() takes the same mutex.
        d->timers.emplace(id, std::move(entry));
    }
    if (Dispatch::isMainThread())
        d->start(id);
    else
        Dispatch::main([weak = std::weak_ptr<Impl>(d), id] {
            if (auto self = weak.lock())
                self->start(id);
        });
    return id;
}

void RealClock::cancelTimer(TimerId id) {
    QPointer<QTimer> timer;
    {
        std::lock_guard lock(d->mutex);
        auto it = d->timers.find(id);
        if (it == d->timers.end())
            return;
        timer = it->second.timer;
        d->timers.erase(it);
    }
    // Erased from the table, so a pending timeout finds nothing to call; the QTimer itself is
    // stopped and freed on its own thread.
    if (timer)
        timer->deleteLater();
}

double RealClock::nextFireTime(TimerId id) const {
    std::lock_guard lock(d->mutex);
    auto it = d->timers.find(id);
    return it == d->timers.end() ? 0.0 : it->second.nextFire;
}

// ---- SimulatedClock ----

// Simulated time is kept in whole nanoseconds so that many small steps add up exactly
// (600 steps of 0.1 s are 60 s, and a 5 s beat falls on the last one).
namespace {

using Nanos = std::int64_t;

Nanos toNanos(double seconds) {
    return std::isfinite(seconds) ? Nanos(std::llround(seconds * 1e9)) : 0;
}

// Present-day epoch times in nanoseconds, about 1.7e18, exceed the 2^53 up to which a double holds
// every integer. Whole seconds and the remainder are therefore converted separately and then
// added.
double toSeconds(Nanos ns) {
    const Nanos whole = ns / 1'000'000'000;
    return double(whole) + double(ns - whole * 1'000'000'000) / 1e9;
}

} // namespace

struct SimulatedClock::Impl {
    struct Entry {
        Nanos fireAt = 0;
        Nanos interval = 0;
        bool repeats = false;
        std::shared_ptr<std::function<void()>> fire;
    };
    mutable std::mutex mutex;
    Nanos now = 0;
    Clock::TimerId nextId = 1;
    std::map<Clock::TimerId, Entry> timers;
};

SimulatedClock::SimulatedClock(double start) : d(std::make_unique<Impl>()) {
    d->now = toNanos(start);
}
SimulatedClock::~SimulatedClock() = default;

double SimulatedClock::now() const {
    std::lock_guard lock(d->mutex);
    return toSeconds(d->now);
}

Clock::TimerId SimulatedClock::scheduleTimer(double interval, bool repeats, std::function<void()> fire) {
    // A repeating step must be at least 1 ns because advance() divides by it. A one-shot step may
    // be 0, which makes the timer due at once, though it still waits for advance() to fire it.
    const Nanos step = std::max<Nanos>(toNanos(clampInterval(interval, repeats)), repeats ? 1 : 0);
    std::lock_guard lock(d->mutex);
    TimerId id = d->nextId++;
    d->timers.emplace(id, Impl::Entry{d->now + step, step, repeats,
                                      std::make_shared<std::function<void()>>(std::move(fire))});
    return id;
}

void SimulatedClock::cancelTimer(TimerId id) {
    std::shared_ptr<std::function<void()>> dropped; // freed outside the lock
    std::lock_guard lock(d->mutex);
    auto it = d->timers.find(id);
    if (it == d->timers.end())
        return;
    dropped = std::move(it->second.fire);
    d->timers.erase(it);
}

double SimulatedClock::nextFireTime(TimerId id) const {
    std::lock_guard lock(d->mutex);
    auto it = d->timers.find(id);
    return it == d->timers.end() ? 0.0 : toSeconds(it->second.fireAt);
}

// The target is fixed at the start, and each turn looks up one due timer afresh because callbacks
// may change the table. With a repeating 0.1 s timer set at time 0, advance(0.25) fires at 0.1 and
// 0.2 and ends at 0.25. Negative steps count as 0.
void SimulatedClock::advance(double seconds) {
    Nanos target;
    {
        std::lock_guard lock(d->mutex);
        target = d->now + std::max<Nanos>(0, toNanos(seconds));
    }
    for (;;) {
        std::shared_ptr<std::function<void()>> fn;
        {
            std::lock_guard lock(d->mutex);
            // Earliest due timer; among equal times the one scheduled first.
            auto due = d->timers.end();
            for (auto it = d->timers.begin(); it != d->timers.end(); ++it)
                if (it->second.fireAt <= target &&
                    (due == d->timers.end() || it->second.fireAt < due->second.fireAt))
                    due = it;
            if (due == d->timers.end()) {
                // A callback may itself have moved the time past the target; max() keeps it from
                // going back.
                d->now = std::max(d->now, target);
                return;
            }
            // A timer left overdue by setNow() fires at the current time, not at its earlier due
            // time.
            d->now = std::max(d->now, due->second.fireAt);
            fn = due->second.fire;
            if (due->second.repeats) {
                Impl::Entry& e = due->second;
                // The next beat is set before the callback runs, so the callback can cancel it.
                // With a 5 s interval, a beat due at 5 and the time at 17, this gives 10, and the
                // catch-up below adds (7 / 5 + 1) * 5 = 10, so the next beat is at 20.
                e.fireAt += e.interval;
                // After setNow() jumped ahead, missed beats are skipped: one fire, then the next
                // beat in the future, as run-loop timers do.
                if (e.fireAt <= d->now)
                    e.fireAt += ((d->now - e.fireAt) / e.interval + 1) * e.interval;
            } else {
                d->timers.erase(due);
            }
        }
        (*fn)();
    }
}

// Timers keep their absolute due times, so setting the time back by an hour makes them wait an
// hour longer.
void SimulatedClock::setNow(double secondsSinceEpoch) {
    std::lock_guard lock(d->mutex);
    d->now = toNanos(secondsSinceEpoch);
}

// Counts repeating timers until they are cancelled; a one-shot timer leaves the table just before
// its callback runs.
int SimulatedClock::pendingTimerCount() const {
    std::lock_guard lock(d->mutex);
    return int(d->timers.size());
}
