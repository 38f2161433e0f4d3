#pragma once

#include "platform/foundation/Clock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// One scheduled local notification, in the manner of the phone's: when it is due, how it repeats,
// what it says and the caller's details.
struct LocalNotification {
    // The calendar units a notification repeats by (0: it does not repeat).
    enum CalendarUnit : unsigned {
        NoRepeat = 0,
        Month = 8,
        Day = 16,
        Hour = 32,
        Minute = 64,
        Week = 8192,
    };
    static inline const QString DEFAULT_SOUND_NAME = QStringLiteral("UILocalNotificationDefaultSoundName");

    // Given by the center when it is scheduled.
    QString identifier;
    // When it is due next.
    QDateTime fireDate;
    // Repeats count from here (the fire date it was scheduled with), in local time.
    QDateTime firstFireDate;
    unsigned repeatInterval = NoRepeat;
    QString alertBody;
    QString alertAction;
    QString soundName;
    // Kept for the caller; the desktop shows no badge.
    int applicationIconBadgeNumber = 0;
    QVariantMap userInfo;

    static bool isValidRepeatInterval(unsigned unit);
};

// The app's schedule of local notifications, kept in Library/LocalNotifications/schedule.json
// (written whole through AtomicWrite at every change) and fired by the running app: one timer on
// the shared Clock waits for the next due notification. A one-shot leaves the schedule when it
// fires; a repeating one moves on to its next date, counted from its first fire date in local time
// (a daily 08:05 stays 08:05 across summer time; a monthly one from the 31st takes a shorter
// month's last day and comes back to the 31st). What came due while the app was not running is
// delivered once when it starts, then moved on or removed. A handler that shows notifications
// later (one after another) can ask that a notification leaves or moves on only once it was
// shown: one not shown yet when the app ends is delivered again at the next start.
//
// A schedule file that cannot be read is set aside under a new name (logged), never overwritten.
// Permission: the desktop permits notifications; registering answers at once (on the next turn of
// the main queue) through the registration handler. Tests can make it refuse.
//
// Main thread only.
class LocalNotificationCenter {
  public:
    // The kinds of notification the app may show.
    enum Type : unsigned { TypeNone = 0, TypeBadge = 1, TypeSound = 2, TypeAlert = 4 };

    // A center over the schedule file at path (its folder is made when first written).
    explicit LocalNotificationCenter(QString scheduleFile);
    ~LocalNotificationCenter();
    LocalNotificationCenter(const LocalNotificationCenter&) = delete;
    LocalNotificationCenter& operator=(const LocalNotificationCenter&) = delete;

    // The app's center, over the schedule in the current app folder; made on first use.
    static LocalNotificationCenter* shared();
    // The same, for holders that must see it go.
    static std::shared_ptr<LocalNotificationCenter> sharedCenter();
    // Replaces the app's center (tests); nullptr: the next shared() makes one anew.
    static void setShared(std::shared_ptr<LocalNotificationCenter> center);
    static QString defaultScheduleFile();

    QString scheduleFile() const;
    // In the order they were scheduled.
    QList<LocalNotification> scheduledLocalNotifications() const;
    // Schedules a copy with a new identifier and answers it. Its first fire date is its fire date;
    // a fire date already past fires at once (while started). An unknown repeat unit does not
    // repeat. False in *written when the schedule could not be written (it is kept in memory).
    LocalNotification scheduleLocalNotification(const LocalNotification& notification,
                                                bool* written = nullptr);
    // Nothing happens for an identifier that is not scheduled.
    void cancelLocalNotification(const QString& identifier);
    void cancelAllLocalNotifications();

    // Called for each notification as it comes due: after the schedule has moved on
    // (OnDelivery), or before, the schedule moving on when notificationWasShown says so
    // (WhenShown; until then it is not delivered again in this run).
    using DeliveryHandler = std::function<void(const LocalNotification&)>;
    enum class MovesOn { OnDelivery, WhenShown };
    void setDeliveryHandler(DeliveryHandler handler, MovesOn movesOn = MovesOn::OnDelivery);
    // The delivered notification was shown: a one-shot leaves the schedule, a repeat moves on.
    void notificationWasShown(const QString& identifier);
    // Delivers what is already due (once each, whatever number of repeats was missed) at the next
    // turn of the timer, then waits for the next. stop() ends the waiting.
    void start();
    void stop();
    bool isStarted() const;

    // Permission.
    unsigned currentUserNotificationSettings() const;
    using RegistrationHandler = std::function<void(unsigned types)>;
    void setRegistrationHandler(RegistrationHandler handler);
    // Asks for the types; the answer (the permitted types) comes through the registration handler.
    void registerUserNotificationSettings(unsigned types);
    // Tests: the desktop refuses every kind of notification.
    void setRefusesPermission(bool refuses);

    // The first date after `after` of the series first, first + 1 unit, first + 2 units ...
    // (local time; minutes and hours as elapsed time); invalid for NoRepeat or an unknown unit.
    static QDateTime nextFireDateAfter(const QDateTime& first, unsigned unit, const QDateTime& after);
    // first + count units, in local time.
    static QDateTime fireDateAt(const QDateTime& first, unsigned unit, qint64 count);

    // The longest the timer waits before it looks at the wall clock again (the clock may be set or
    // the machine may sleep).
    static constexpr double MAX_WAIT = 60.0;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
