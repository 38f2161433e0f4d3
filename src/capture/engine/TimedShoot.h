#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Timer;

// The state of a timed shoot on the shared Clock: the snapshot timer (one frame every interval),
// the interface timer (the countdowns), the delayed start, the frame limit, the blackout periods
// copied at the start, the session's counts and the end. No widgets: the camera screen owns one,
// lets its timers call the screen's handlers and does the screen's part (messages, toolbar,
// requests) itself.
class TimedShoot {
  public:
    // A stored interval of 0 or below runs at this one (a repeating timer of no length would
    // fire without pause).
    static constexpr double FALLBACK_INTERVAL = 0.25;
    // The interface timer's period: every quarter second, every second above this interval.
    static constexpr double SLOW_INTERFACE_ABOVE = 15;
    // Below this interval the next-frame countdown is not shown.
    static constexpr double COUNTDOWN_MIN_INTERVAL = 2;

    // The project's settings as they stand; read when they are needed (the limit at every tick,
    // the delay at every countdown step), as the project may change them during a shoot.
    struct Settings {
        double interval = 0;
        double delay = 0;
        int limit = 0;
    };
    using SettingsSource = std::function<Settings()>;

    // Frames accepted and requests made in this session, and timer requests that came back
    // with neither frame nor counted error. A burst runs on the same counts (it never runs
    // beside a shoot).
    struct Counts {
        std::uint64_t photos = 0;
        std::uint64_t requests = 0;
        std::uint64_t requestsLost = 0;
    };

    explicit TimedShoot(SettingsSource settings);
    ~TimedShoot();
    TimedShoot(const TimedShoot&) = delete;
    TimedShoot& operator=(const TimedShoot&) = delete;

    // What the two timers call. Without a handler the shoot's own step runs: snapshotTick (and
    // the request counted), or the delayed start's end.
    void setTickHandlers(std::function<void()> snapshotTick, std::function<void()> interfaceTick);

    static double runnableInterval(double stored);

    // --- Schedule ---
    // Changes to the periods during the shoot take effect at the next start.
    void copyBlackoutPeriods(const QVariantList& periods) { blackoutPeriods_ = periods; }
    // The delayed start: the countdown from now, no snapshot timer yet.
    void beginDelay();
    // The shoot: counts from zero, the first frame one interval from now.
    void begin(double interval);
    void makeSnapshotTimer(double interval);
    void makeLastDate();
    // Every quarter second, every second above SLOW_INTERFACE_ABOVE (the snapshot timer's interval).
    void makeInterfaceTimer();
    void killInterfaceTimer();
    void killSnapshotTimer();

    // --- State ---
    // Exactly while the snapshot timer exists (not during the delayed start).
    bool isShooting() const { return snapshotTimer_ != nullptr; }
    bool hasInterfaceTimer() const { return interfaceTimer_ != nullptr; }
    // A shoot or its delayed start.
    bool isRunning() const { return isShooting() || hasInterfaceTimer(); }
    // The running snapshot timer's interval (0 when none runs).
    double interval() const;
    double interfaceInterval() const;
    // The start of the delay, of the shoot, or the last snapshot tick (0 before any).
    double lastDate() const { return lastDate_; }
    const QVariantList& blackoutPeriods() const { return blackoutPeriods_; }
    Counts& counts() { return counts_; }
    const Counts& counts() const { return counts_; }
    int limit() const;

    // --- Steps and decisions ---
    // Seconds left of the delayed start (single precision, as the countdown reads it).
    float delayRemaining() const;
    // A snapshot tick: below the limit the countdown restarts (even when the request is then
    // refused); true when a request may go out (requests stop once `limit` were made).
    bool snapshotTick();
    // A limited shoot every one of whose requests came back as a frame, an error (of `errors`
    // counted) or lost: no further frame can come.
    bool everyLimitedRequestCameBack(int errors) const;
    // The frame limit was reached by the frames accepted.
    bool limitReached() const;
    // One more frame would pass the limit.
    bool nextPhotoPassesLimit() const;
    // "NEXT mm:ss " (hours kept above an hour), empty during a blackout, none under 2 s.
    std::optional<QString> nextUpText() const;
    // The display text of the blackout period holding the present minute, during a shoot.
    std::optional<QString> blackoutText() const;

    // --- Blackout periods ---
    // The first of the periods that holds the minute of now (local time, both ends included).
    static std::optional<QVariantMap> blackoutPeriodContaining(const QVariantList& periods,
                                                               const QDateTime& now);

    // "begin - end" in the locale's short forms (times of day, or dates and times).
    static QString blackoutPeriodDisplayText(const QVariantMap& period);

    // "hh:mm:ss" of a duration (the display form cut before its hundredths).
    static QString wholeSecondsText(double seconds);
    // The longest duration the time texts show (about 3 million years).
    static constexpr double MAX_TEXT_SECONDS = 1e14;

  private:
    Settings settings() const;

    SettingsSource settings_;
    std::function<void()> snapshotTickHandler_;
    std::function<void()> interfaceTickHandler_;
    std::shared_ptr<Timer> snapshotTimer_;
    std::shared_ptr<Timer> interfaceTimer_;
    double lastDate_ = 0;
    QVariantList blackoutPeriods_;
    Counts counts_;
};
