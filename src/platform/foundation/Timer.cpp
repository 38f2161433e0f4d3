#include "platform/foundation/Clock.h"

#include <atomic>
#include <mutex>

struct Timer::Impl {
    double interval = 0;
    bool repeats = false;
    Callback callback;
    std::mutex mutex;
    std::weak_ptr<Clock> clock;
    Clock::TimerId id = 0;
    std::atomic<bool> valid{true};
};

Timer::Timer(PrivateTag, double interval, bool repeats, Callback fn) : d(std::make_unique<Impl>()) {
    d->interval = interval;
    d->repeats = repeats;
    d->callback = std::move(fn);
}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback fn) {
    auto timer = std::make_shared<Timer>(PrivateTag{}, interval, repeats, std::move(fn));
    std::shared_ptr<Clock> clock = Clock::shared();
    std::lock_guard lock(timer->d->mutex);
    timer->d->clock = clock;
    // The clock's entry owns the timer until it is cancelled: a scheduled timer lives on
    // without its creator holding it.
    timer->d->id = clock->scheduleTimer(interval, repeats, [timer] { timer->fire(); });
    return timer;
}

void Timer::fire() {
    if (!d->valid.load())
        return;
    if (!d->repeats) {
        // A one-shot timer is done once it fires; the clock has already dropped it, so keep it
        // alive through the callback.
        auto self = shared_from_this();
        d->valid.store(false);
        d->callback(*this);
        return;
    }
    d->callback(*this);
}

void Timer::invalidate() {
    if (!d->valid.exchange(false))
        return;
    std::shared_ptr<Clock> clock;
    Clock::TimerId id;
    {
        std::lock_guard lock(d->mutex);
        clock = d->clock.lock();
        id = d->id;
    }
    if (clock && id) {
        // Cancelling drops the clock's reference; stay alive until this call returns.
        auto self = shared_from_this();
        clock->cancelTimer(id);
    }
}

bool Timer::isValid() const {
    return d->valid.load();
}
double Timer::interval() const {
    return d->interval;
}
bool Timer::repeats() const {
    return d->repeats;
}

double Timer::fireDate() const {
    if (!d->valid.load())
        return 0.0;
    std::lock_guard lock(d->mutex);
    auto clock = d->clock.lock();
    return clock ? clock->nextFireTime(d->id) : 0.0;
}

QDateTime Timer::fireDateTime() const {
    const double t = fireDate();
    return t > 0 ? QDateTime::fromMSecsSinceEpoch(qint64(t * 1000.0)) : QDateTime();
}
