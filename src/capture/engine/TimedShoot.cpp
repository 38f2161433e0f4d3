/*
 * Runs a shoot on two repeating timers and answers questions from its counts. beginDelay starts
 * the interface timer alone; once the delay is over, that timer's built-in step calls begin, which
 * starts the snapshot timer, and makes the first request at once. lastDate_ is the origin of both
 * countdowns, the delay and the next frame. Limit and delay are read afresh from the settings
 * source, while the interval in force is the snapshot timer's own. Handlers set by the owner
 * replace the built-in steps, counting included.
 */
#include "capture/engine/TimedShoot.h"

#include "platform/foundation/Clock.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

const QString BLACKOUT_TYPE_TIME_OF_DAY = QStringLiteral("timeofday");

// A moment cut to its minute, in local time.
QDateTime toMinute(const QDateTime& moment) {
    const QDateTime local = moment.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute()));
}

int minuteOfDay(const QDateTime& moment) {
    const QTime time = moment.toLocalTime().time();
    return time.hour() * 60 + time.minute();
}

} // namespace

TimedShoot::TimedShoot(SettingsSource settings) : settings_(std::move(settings)) {}

TimedShoot::~TimedShoot() {
    // The timers' callbacks use this object.
    killSnapshotTimer();
    killInterfaceTimer();
}

void TimedShoot::setTickHandlers(std::function<void()> snapshotTick, std::function<void()> interfaceTick) {
    snapshotTickHandler_ = std::move(snapshotTick);
    interfaceTickHandler_ = std::move(interfaceTick);
}

TimedShoot::Settings TimedShoot::settings() const {
    // Without a source the settings are zeros: no delay and no limit.
    return settings_ ? settings_() : Settings{};
}

int TimedShoot::limit() const {
    return settings().limit;
}

double TimedShoot::runnableInterval(double stored) {
    // Written as a test for above zero, so a NaN also gets the fallback.
    return stored > 0 ? stored : FALLBACK_INTERVAL;
}

// ---- Schedule

void TimedShoot::beginDelay() {
    makeLastDate();
    makeInterfaceTimer();
}

void TimedShoot::begin(double interval) {
    counts_ = {};
    // The snapshot timer must exist before makeInterfaceTimer, which takes its period from
    // interval(). An interval of 20 s gives a 1 s period and 10 s gives 0.25 s; during a delay
    // interval() is 0, which also gives 0.25 s.
    makeSnapshotTimer(interval);
    makeLastDate();
    makeInterfaceTimer();
}

void TimedShoot::makeSnapshotTimer(double interval) {
    killSnapshotTimer();
    snapshotTimer_ = Timer::scheduled(runnableInterval(interval), true, [this](Timer&) {
        // A handler takes over the whole step, so it has to call snapshotTick and count the
        // request itself for the limit to work.
        if (snapshotTickHandler_) {
            snapshotTickHandler_();
        } else if (snapshotTick()) {
            ++counts_.requests;
        }
    });
}

void TimedShoot::makeLastDate() {
    lastDate_ = Clock::shared()->now();
}

void TimedShoot::makeInterfaceTimer() {
    killInterfaceTimer();
    const double period = interval() > SLOW_INTERFACE_ABOVE ? 1.0 : 0.25;
    interfaceTimer_ = Timer::scheduled(period, true, [this](Timer&) {
        if (interfaceTickHandler_) {
            interfaceTickHandler_();
            return;
        }
        // The first frame of a delayed shoot comes the moment the delay ends.
        if (!isShooting() && delayRemaining() <= 0) {
            // begin zeroes the counts and sets its first tick one interval away, so the immediate
            // request is made and counted after it.
            begin(settings().interval);
            if (snapshotTick())
                ++counts_.requests;
        }
    });
}

void TimedShoot::killInterfaceTimer() {
    // The timer is shared, so dropping this pointer need not end it; it is invalidated first.
    if (interfaceTimer_)
        interfaceTimer_->invalidate();
    interfaceTimer_.reset();
}

void TimedShoot::killSnapshotTimer() {
    if (snapshotTimer_)
        snapshotTimer_->invalidate();
    snapshotTimer_.reset();
}

double TimedShoot::interval() const {
    return snapshotTimer_ ? snapshotTimer_->interval() : 0;
}

double TimedShoot::interfaceInterval() const {
    return interfaceTimer_ ? interfaceTimer_->interval() : 0;
}

// ---- Steps and decisions

float TimedShoot::delayRemaining() const {
    // The clock difference is taken in double and only then narrowed, as a large clock value in a
    // float would lose fractions of a second. The result goes below zero once the delay has
    // passed.
    return float(settings().delay) - float(Clock::shared()->now() - lastDate_);
}

bool TimedShoot::snapshotTick() {
    const int limit = settings().limit;
    const bool limited = limit > 0;
    // The cast is reached only for a positive limit; a negative one would turn into a huge
    // unsigned number.
    if (limited && counts_.photos >= std::uint64_t(limit))
        return false;
    makeLastDate();
    // Photos arrive later than their requests, so both are checked. With limit 3, 2 photos and 3
    // requests, the countdown restarts but no fourth request goes out. The caller raises
    // counts_.requests.
    return !limited || counts_.requests < std::uint64_t(limit);
}

bool TimedShoot::everyLimitedRequestCameBack(int errors) const {
    if (!isShooting())
        return false;
    const int limit = settings().limit;
    if (limit <= 0 || counts_.requests < std::uint64_t(limit))
        return false;
    // With limit 10 and 10 requests, 8 photos, 1 error and 1 lost request make 10, so nothing is
    // outstanding. A negative error count is taken as 0, since the cast would make it huge.
    const std::uint64_t returned = counts_.photos + std::uint64_t(std::max(0, errors)) + counts_.requestsLost;
    return returned >= counts_.requests;
}

bool TimedShoot::limitReached() const {
    const int limit = settings().limit;
    return limit > 0 && counts_.photos >= std::uint64_t(limit);
}

bool TimedShoot::nextPhotoPassesLimit() const {
    const int limit = settings().limit;
    // With limit 5 this turns true at 5 accepted photos, the same point as limitReached.
    return limit > 0 && counts_.photos + 1 > std::uint64_t(limit);
}

std::optional<QString> TimedShoot::nextUpText() const {
    if (!isShooting())
        return std::nullopt;
    // Comes before the interval test, so a blackout gives the empty text even for intervals too
    // short for a countdown.
    if (blackoutText())
        return QString();
    const double running = interval();
    if (running < COUNTDOWN_MIN_INTERVAL)
        return std::nullopt;
    // With a 10 s interval and 3.4 s gone, 6.6 rounds to 7. A late tick would give a negative
    // time, which is held at 0.
    const double remaining =
        std::max(0.0, double(std::llround(running - (Clock::shared()->now() - lastDate_))));
    QString text = wholeSecondsText(remaining);
    // Cuts "hh:" off, so "00:00:07" becomes "00:07". The interval decides, not the time left, so
    // the form stays the same through one countdown.
    if (running <= 3600 && text.size() >= 4)
        text = text.mid(3);
    return QStringLiteral("NEXT %1 %2").arg(text, QString());
}

std::optional<QString> TimedShoot::blackoutText() const {
    if (!isShooting() || blackoutPeriods_.isEmpty())
        return std::nullopt;
    const std::optional<QVariantMap> period =
        blackoutPeriodContaining(blackoutPeriods_, Clock::shared()->currentDateTime());
    if (!period)
        return std::nullopt;
    return blackoutPeriodDisplayText(*period);
}

// ---- Blackout periods

std::optional<QVariantMap> TimedShoot::blackoutPeriodContaining(const QVariantList& periods,
                                                                const QDateTime& now) {
    const QDateTime minute = toMinute(now);
    const int n = minuteOfDay(minute);
    // Where periods overlap, the earliest in the list wins.
    for (const QVariant& item : periods) {
        const QVariantMap period = item.toMap();
        const QDateTime begin = period.value(QStringLiteral("begin")).toDateTime();
        const QDateTime end = period.value(QStringLiteral("end")).toDateTime();
        // A period with a missing or unreadable end point is passed over, and the rest are still
        // tried.
        if (!begin.isValid() || !end.isValid())
            continue;
        bool contains = false;
        // Only the clock times count for this type, so the period applies on each day whatever
        // dates are stored.
        if (period.value(QStringLiteral("type")).toString() == BLACKOUT_TYPE_TIME_OF_DAY) {
            const int b = minuteOfDay(begin);
            // For 22:00 to 06:00, b is 1320 and e is 360: 23:30 (1410) and 05:00 (300) are inside,
            // 12:00 (720) is not.
            const int e = minuteOfDay(end);
            // A begin later in the day than the end crosses midnight.
            contains = b <= e ? (b <= n && n <= e) : (n >= b || n <= e);
        } else {
            // All three moments are cut to the minute, so an end of 10:15:00 still holds 10:15:59.
            contains = toMinute(begin) <= minute && minute <= toMinute(end);
        }
        if (contains)
            return period;
    }
    return std::nullopt;
}

QString TimedShoot::blackoutPeriodDisplayText(const QVariantMap& period) {
    const QLocale locale;
    const QDateTime begin = period.value(QStringLiteral("begin")).toDateTime().toLocalTime();
    const QDateTime end = period.value(QStringLiteral("end")).toDateTime().toLocalTime();
    if (period.value(QStringLiteral("type")).toString() == BLACKOUT_TYPE_TIME_OF_DAY)
        return QStringLiteral("%1 - %2").arg(locale.toString(begin.time(), QLocale::ShortFormat),
                                             locale.toString(end.time(), QLocale::ShortFormat));
    return QStringLiteral("%1 - %2").arg(locale.toString(begin, QLocale::ShortFormat),
                                         locale.toString(end, QLocale::ShortFormat));
}

QString TimedShoot::wholeSecondsText(double seconds) {
    // The whole seconds of the time rounded to hundredths, as the app's time texts round it
    // (59.996 s is a minute); no time is below zero, and none past the longest the texts show.
    if (!(seconds > 0))
        seconds = 0;
    // 59.996 becomes 6000 hundredths and so 60 s, while 59.994 becomes 5999 and so 59 s. The cap
    // keeps the product at 1e16 or below, well within a long long.
    const long long whole = std::llround(std::min(seconds, MAX_TEXT_SECONDS) * 100.0) / 100;
    const auto twoDigits = [](long long n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Two digits are a minimum and hours do not wrap: 360000 s reads "100:00:00".
    return twoDigits(whole / 3600) + QLatin1Char(':') + twoDigits(whole / 60 % 60) + QLatin1Char(':') +
           twoDigits(whole % 60);
}
