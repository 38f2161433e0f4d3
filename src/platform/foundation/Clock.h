#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>

// The source of "now" and of timers. The app runs on a RealClock; tests install a SimulatedClock
// so countdowns and intervals run in simulated time.
class Clock {
  public:
    using TimerId = std::uint64_t;

    virtual ~Clock();

    // Seconds since the Unix epoch, with fractions.
    virtual double now() const = 0;
    QDateTime currentDateTime() const;

    // Calls fire on the main thread `interval` seconds from now (then every interval when
    // repeats). Returns an id for cancelTimer; never 0.
    virtual TimerId scheduleTimer(double interval, bool repeats, std::function<void()> fire) = 0;
    // After this returns the timer does not fire again. Unknown ids are ignored.
    virtual void cancelTimer(TimerId id) = 0;
    // When the timer fires next (seconds since the epoch), or 0 when it is not scheduled.
    virtual double nextFireTime(TimerId id) const = 0;

    // The current clock; a RealClock unless a test installed another.
    static std::shared_ptr<Clock> shared();
    // nullptr puts a RealClock back.
    static void setShared(std::shared_ptr<Clock> clock);

    // Repeating timers never run more often than this (seconds).
    static constexpr double MIN_INTERVAL = 0.0001;
};

// Wall-clock time and QTimer timers on the main thread.
class RealClock : public Clock {
  public:
    RealClock();
    ~RealClock() override;

    double now() const override;
    TimerId scheduleTimer(double interval, bool repeats, std::function<void()> fire) override;
    void cancelTimer(TimerId id) override;
    double nextFireTime(TimerId id) const override;

  private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

// Time that moves only when a test moves it. Timers fire inside advance(), on the calling thread,
// in time order, with now() equal to each timer's fire time during its callback.
class SimulatedClock : public Clock {
  public:
    explicit SimulatedClock(double start = 1'700'000'000.0);
    ~SimulatedClock() override;

    double now() const override;
    TimerId scheduleTimer(double interval, bool repeats, std::function<void()> fire) override;
    void cancelTimer(TimerId id) override;
    double nextFireTime(TimerId id) const override;

    // Moves time forward by seconds, firing every timer that falls due on the way (also timers
    // scheduled by callbacks during the advance).
    void advance(double seconds);
    // Sets the time without firing anything; due timers fire at the next advance (advance(0)).
    void setNow(double secondsSinceEpoch);
    int pendingTimerCount() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A scheduled timer on the shared clock, in the manner of the phone's run-loop timers: once
// scheduled it keeps itself alive until it is invalidated (a one-shot timer invalidates itself
// after firing), whether or not the caller keeps the returned pointer. Owners must call
// invalidate() before the objects the callback uses go away. Callbacks run on the main thread
// (under a SimulatedClock: on the thread that calls advance()). A timer stays on the clock it was
// scheduled on; when that clock is replaced and destroyed, its timers stop.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    using Callback = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback fn);

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Stops the timer for good; safe from inside its own callback and from any thread.
    void invalidate();
    bool isValid() const;
    double interval() const;
    bool repeats() const;
    // Next fire time in seconds since the epoch (0 once invalid).
    double fireDate() const;
    QDateTime fireDateTime() const;

  private:
    struct PrivateTag {};

  public:
    Timer(PrivateTag, double interval, bool repeats, Callback fn);

  private:
    void fire();

    struct Impl;
    std::unique_ptr<Impl> d;
};
