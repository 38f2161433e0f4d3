/*
 * Keeps a list of notifications in memory, mirrors it to a JSON file and hands each one to a
 * handler as it comes due. The state lives in Impl: after a change to the list, save() writes the
 * file and arm() sets a single timer for the earliest date that still has to be delivered. That
 * timer runs fireDue, which delivers and arms again. The constructor only loads the file; nothing
 * is timed until start(), and the delivery handler should be in place before that. The static date
 * functions at the end work out where a repeat goes next.
 */
#include "platform/services/LocalNotificationCenter.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

const char* const kLog = "notifications";
constexpr int kFormatVersion = 1;

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<LocalNotificationCenter>& sharedSlot() {
    static std::shared_ptr<LocalNotificationCenter> center;
    return center;
}
// A center a test put in place stays, wherever the app folder is.
bool& sharedWasSet() {
    static bool set = false;
    return set;
}

// Written in UTC, so the stored instant does not depend on the time zone the app runs in: 08:05 at
// two hours ahead of UTC is stored as 06:05Z.
QString dateText(const QDateTime& date) {
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// A missing or non-text value becomes an empty string, which does not parse, so the caller gets an
// invalid date to test for.
QDateTime dateFrom(const QJsonValue& value) {
    QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return date.isValid() ? date.toLocalTime() : QDateTime();
}

QJsonObject toJson(const LocalNotification& n) {
    return {{QStringLiteral("identifier"), n.identifier},
            {QStringLiteral("fireDate"), dateText(n.fireDate)},
            {QStringLiteral("firstFireDate"), dateText(n.firstFireDate)},
            {QStringLiteral("repeatInterval"), qint64(n.repeatInterval)},
            {QStringLiteral("alertBody"), n.alertBody},
            {QStringLiteral("alertAction"), n.alertAction},
            {QStringLiteral("soundName"), n.soundName},
            {QStringLiteral("applicationIconBadgeNumber"), n.applicationIconBadgeNumber},
            {QStringLiteral("userInfo"), QJsonObject::fromVariantMap(n.userInfo)}};
}

// False when a field the schedule needs is missing or wrong.
bool fromJson(const QJsonObject& object, LocalNotification* n) {
    n->identifier = object.value(QStringLiteral("identifier")).toString();
    n->fireDate = dateFrom(object.value(QStringLiteral("fireDate")));
    n->firstFireDate = dateFrom(object.value(QStringLiteral("firstFireDate")));
    // An entry without a usable first date counts its repeats from the next due date instead.
    if (!n->firstFireDate.isValid())
        n->firstFireDate = n->fireDate;
    const qint64 unit = object.value(QStringLiteral("repeatInterval")).toInteger();
    // An unknown unit turns the entry into a one-shot rather than making the whole file
    // unreadable.
    n->repeatInterval = LocalNotification::isValidRepeatInterval(unsigned(unit)) ? unsigned(unit) : 0;
    n->alertBody = object.value(QStringLiteral("alertBody")).toString();
    n->alertAction = object.value(QStringLiteral("alertAction")).toString();
    n->soundName = object.value(QStringLiteral("soundName")).toString();
    n->applicationIconBadgeNumber = object.value(QStringLiteral("applicationIconBadgeNumber")).toInt();
    n->userInfo = object.value(QStringLiteral("userInfo")).toObject().toVariantMap();
    return !n->identifier.isEmpty() && n->fireDate.isValid();
}

} // namespace

bool LocalNotification::isValidRepeatInterval(unsigned unit) {
    switch (unit) {
    case NoRepeat:
    case Month:
    case Day:
    case Hour:
    case Minute:
    case Week:
        return true;
    default:
        return false;
    }
}

struct LocalNotificationCenter::Impl {
    QString path;
    QList<LocalNotification> notifications;
    DeliveryHandler deliver;
    MovesOn movesOn = MovesOn::OnDelivery;
    // Delivered and waiting to be shown (WhenShown): not delivered again in this run.
    QSet<QString> awaitingShown;
    RegistrationHandler registered;
    bool started = false;
    bool refuses = false;
    std::shared_ptr<Clock> clock;
    Clock::TimerId timer = 0;
    // Work queued on the main queue checks this before it touches the center.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Reads all or nothing: a single bad entry sets the whole file aside. Keeping only the good
    // entries would lose the others for good at the next save. A missing file is simply an empty
    // schedule, and a file that cannot be opened leaves doc null and so counts as unreadable.
    void load() {
        QFile file(path);
        if (!file.exists())
            return;
        QJsonParseError error{};
        QJsonDocument doc;
        if (file.open(QIODevice::ReadOnly))
            doc = QJsonDocument::fromJson(file.readAll(), &error);
        file.close();
        const QJsonArray list = doc.object().value(QStringLiteral("notifications")).toArray();
        bool readable = doc.isObject() && doc.object().value(QStringLiteral("notifications")).isArray();
        QList<LocalNotification> read;
        for (const QJsonValue& value : list) {
            LocalNotification n;
            if (!value.isObject() || !fromJson(value.toObject(), &n)) {
                readable = false;
                break;
            }
            read.append(n);
        }
        if (readable) {
            notifications = read;
            return;
        }
        // Kept for a person to look at; the next write starts a new schedule beside it.
        const QString base = path + QStringLiteral(".unreadable-") +
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = base;
        // Finds a free name when several files are set aside within one second: the plain name
        // first, then the same with ~2, ~3 and so on.
        for (int i = 2; QFileInfo::exists(aside); ++i)
            aside = base + QStringLiteral("~%1").arg(i);
        if (QFile::rename(path, aside))
            fdWarn(kLog, QStringLiteral("the schedule %1 cannot be read (%2); set aside as %3")
                             .arg(path, error.error ? error.errorString() : QStringLiteral("wrong contents"),
                                  aside));
        else
            fdWarn(kLog, QStringLiteral("the schedule %1 cannot be read and cannot be set aside; "
                                        "reminders are kept in memory only")
                             .arg(path));
    }

    bool canWrite() const {
        // A file that is still there and could not be set aside is never overwritten.
        if (!QFileInfo::exists(path))
            return true;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return QJsonDocument::fromJson(file.readAll()).isObject();
    }

    // Writes the complete list each time, so a removed notification disappears from the file by
    // not being in it. A failure leaves the list in memory as it is, and the next change tries
    // again with everything.
    bool save() {
        if (!canWrite()) {
            fdWarn(kLog, QStringLiteral("the schedule %1 is unreadable; not overwritten").arg(path));
            return false;
        }
        QJsonArray list;
        for (const LocalNotification& n : notifications)
            list.append(toJson(n));
        const QJsonObject root{{QStringLiteral("version"), kFormatVersion},
                               {QStringLiteral("notifications"), list}};
        AppPaths::ensureDir(QFileInfo(path).absolutePath());
        if (const std::optional<Error> error =
                AtomicWrite::writeFile(path, QJsonDocument(root).toJson(QJsonDocument::Indented))) {
            fdWarn(kLog, QStringLiteral("the schedule could not be written: %1").arg(error->description));
            return false;
        }
        return true;
    }

    QDateTime now() const { return (clock ? clock : Clock::shared())->currentDateTime(); }

    // The id belongs to the clock that gave it, so the timer is cancelled on the stored clock
    // before arm() fetches the shared one again. Zero means no timer is pending.
    void cancelTimer() {
        if (timer != 0 && clock)
            clock->cancelTimer(timer);
        timer = 0;
    }

    // Has to be called after every change to the list, to awaitingShown or to started, as the wait
    // is worked out afresh here. With the next date 90 seconds away the timer runs after 60,
    // fireDue finds nothing due, and the second wait is 30. An overdue date gives a wait of 0, not
    // a negative one.
    void arm() {
        cancelTimer();
        if (!started)
            return;
        clock = Clock::shared();
        double wait = MAX_WAIT;
        const QDateTime current = now();
        // Notifications waiting to be shown are left out: their dates are already past, so they
        // would make the wait 0 and the timer would fire again and again until they were shown.
        for (const LocalNotification& n : notifications)
            if (!awaitingShown.contains(n.identifier))
                wait = std::min(wait, std::max(0.0, current.msecsTo(n.fireDate) / 1000.0));
        std::weak_ptr<bool> token = alive;
        timer = clock->scheduleTimer(wait, false, [this, token] {
            if (!token.lock())
                return;
            // The one-shot timer is spent, so its id is forgotten before fireDue arms again;
            // otherwise cancelTimer would cancel an id that has already fired.
            timer = 0;
            fireDue();
        });
    }

    // A one-shot leaves, a repeat moves on to its next date after now; false when it is not there.
    bool moveOn(const QString& identifier) {
        for (auto it = notifications.begin(); it != notifications.end(); ++it) {
            if (it->identifier != identifier)
                continue;
            // Erasing invalidates the iterator, which is why the function returns right after. A
            // repeat is counted from its first date to beyond now, so all the dates missed in
            // between are skipped in one move.
            if (it->repeatInterval == LocalNotification::NoRepeat)
                notifications.erase(it);
            else
                it->fireDate = nextFireDateAfter(it->firstFireDate, it->repeatInterval, now());
            return true;
        }
        return false;
    }

    // Works on copies of the due entries, since moveOn changes the list and a handler may schedule
    // or cancel while it runs. The copies keep the date that came due, not the next one. A daily
    // notification missed for three days is still one entry, so it is delivered once.
    void fireDue() {
        const QDateTime current = now();
        QList<LocalNotification> due;
        for (const LocalNotification& n : notifications)
            if (n.fireDate <= current && !awaitingShown.contains(n.identifier))
                due.append(n);
        // The schedule is moved on and saved before a handler runs, so a notification is not
        // delivered a second time if the app ends during the handler.
        if (movesOn == MovesOn::OnDelivery) {
            for (const LocalNotification& n : due)
                moveOn(n.identifier);
            if (!due.isEmpty())
                save();
        } else {
            // This set is held in memory only and the file keeps the old date, which is what makes
            // an unshown notification due again in the next run.
            for (const LocalNotification& n : due)
                awaitingShown.insert(n.identifier);
        }
        // Oldest first; the stable sort keeps equal dates in the order they were scheduled.
        std::stable_sort(due.begin(), due.end(), [](const LocalNotification& a, const LocalNotification& b) {
            return a.fireDate < b.fireDate;
        });
        // A handler may destroy the center. The token tells so without touching a member, and the
        // loop then ends before deliver or arm() is used again.
        std::weak_ptr<bool> token = alive;
        for (const LocalNotification& n : due) {
            fdLog(kLog, QStringLiteral("notification %1 is due").arg(n.identifier));
            if (deliver)
                deliver(n);
            if (!token.lock())
                return;
        }
        arm();
    }
};

LocalNotificationCenter::LocalNotificationCenter(QString scheduleFile) : d(std::make_unique<Impl>()) {
    d->path = std::move(scheduleFile);
    d->load();
}

LocalNotificationCenter::~LocalNotificationCenter() {
    d->cancelTimer();
}

QString LocalNotificationCenter::defaultScheduleFile() {
    return AppPaths::library() + QStringLiteral("/LocalNotifications/schedule.json");
}

// The raw pointer does not keep the center alive; setShared or a moved app folder can replace it.
// Hold the result of sharedCenter() to keep it longer.
LocalNotificationCenter* LocalNotificationCenter::shared() {
    return sharedCenter().get();
}

std::shared_ptr<LocalNotificationCenter> LocalNotificationCenter::sharedCenter() {
    std::lock_guard lock(sharedMutex());
    std::shared_ptr<LocalNotificationCenter>& slot = sharedSlot();
    // The app folder can move (tests); the center follows it.
    if (!slot || (!sharedWasSet() && slot->scheduleFile() != defaultScheduleFile()))
        slot = std::make_shared<LocalNotificationCenter>(defaultScheduleFile());
    return slot;
}

// The flag and the slot change together under the lock, since sharedCenter reads both to decide
// whether a center may be replaced. Passing nullptr clears the flag, so the default file decides
// again.
void LocalNotificationCenter::setShared(std::shared_ptr<LocalNotificationCenter> center) {
    std::lock_guard lock(sharedMutex());
    sharedWasSet() = center != nullptr;
    sharedSlot() = std::move(center);
}

QString LocalNotificationCenter::scheduleFile() const {
    return d->path;
}

QList<LocalNotification> LocalNotificationCenter::scheduledLocalNotifications() const {
    return d->notifications;
}

// Identifier and first fire date are overwritten whatever the caller put there, and an invalid
// fire date becomes now. The timer is armed even when the save fails, so the notification still
// fires in this run.
LocalNotification LocalNotificationCenter::scheduleLocalNotification(const LocalNotification& notification,
                                                                     bool* written) {
    LocalNotification n = notification;
    n.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!n.fireDate.isValid())
        n.fireDate = d->now();
    n.fireDate = n.fireDate.toLocalTime();
    n.firstFireDate = n.fireDate;
    if (!LocalNotification::isValidRepeatInterval(n.repeatInterval))
        n.repeatInterval = LocalNotification::NoRepeat;
    d->notifications.append(n);
    const bool ok = d->save();
    if (written)
        *written = ok;
    d->arm();
    return n;
}

void LocalNotificationCenter::cancelLocalNotification(const QString& identifier) {
    const qsizetype before = d->notifications.size();
    d->notifications.removeIf([&](const LocalNotification& n) { return n.identifier == identifier; });
    // Forgotten here too, so a later notificationWasShown for this identifier does nothing.
    d->awaitingShown.remove(identifier);
    if (d->notifications.size() == before)
        return;
    d->save();
    d->arm();
}

void LocalNotificationCenter::cancelAllLocalNotifications() {
    // A notification waiting to be shown is still in the list, so an empty list means
    // awaitingShown is empty as well.
    if (d->notifications.isEmpty())
        return;
    d->notifications.clear();
    d->awaitingShown.clear();
    d->save();
    d->arm();
}

// Does not arm the timer. With OnDelivery, fireDue moves the schedule on even when no handler is
// set, so what comes due before this call is not delivered later.
void LocalNotificationCenter::setDeliveryHandler(DeliveryHandler handler, MovesOn movesOn) {
    d->deliver = std::move(handler);
    d->movesOn = movesOn;
}

// Only an identifier that fireDue put in awaitingShown gets past the first test, so a second
// report, or one under OnDelivery, changes nothing. A repeat moves past the moment it was shown,
// not the moment it was due.
void LocalNotificationCenter::notificationWasShown(const QString& identifier) {
    if (!d->awaitingShown.remove(identifier))
        return;
    if (d->moveOn(identifier))
        d->save();
    d->arm();
}

void LocalNotificationCenter::start() {
    d->started = true;
    d->arm();
}

// The schedule stays and can still be changed and saved; arm() sets no timer until start() is
// called again.
void LocalNotificationCenter::stop() {
    d->started = false;
    d->cancelTimer();
}

bool LocalNotificationCenter::isStarted() const {
    return d->started;
}

unsigned LocalNotificationCenter::currentUserNotificationSettings() const {
    return d->refuses ? TypeNone : (TypeAlert | TypeBadge | TypeSound);
}

void LocalNotificationCenter::setRegistrationHandler(RegistrationHandler handler) {
    d->registered = std::move(handler);
}

void LocalNotificationCenter::registerUserNotificationSettings(unsigned types) {
    std::weak_ptr<bool> token = d->alive;
    Dispatch::main([this, token, types] {
        if (!token.lock())
            return;
        // The setting is read when the queued work runs, so a change made after the request still
        // counts. Asking for alert and badge (4 + 1 = 5) answers 5, or 0 when refused.
        const unsigned permitted = types & currentUserNotificationSettings();
        if (d->registered)
            d->registered(permitted);
    });
}

void LocalNotificationCenter::setRefusesPermission(bool refuses) {
    d->refuses = refuses;
}

// Minutes and hours are added as elapsed seconds, while days, weeks and months keep the clock
// time. Monthly from 31 January, count 1 gives the last day of February and count 2 gives 31
// March.
QDateTime LocalNotificationCenter::fireDateAt(const QDateTime& first, unsigned unit, qint64 count) {
    const QDateTime local = first.toLocalTime();
    switch (unit) {
    case LocalNotification::Minute:
        return local.addSecs(60 * count);
    case LocalNotification::Hour:
        return local.addSecs(3600 * count);
    case LocalNotification::Day:
        return local.addDays(count);
    case LocalNotification::Week:
        return local.addDays(7 * count);
    case LocalNotification::Month:
        // From the first date each time, so a month's end clamps only that month.
        return local.addMonths(int(count));
    default:
        return {};
    }
}

QDateTime LocalNotificationCenter::nextFireDateAfter(const QDateTime& first, unsigned unit,
                                                     const QDateTime& after) {
    if (!first.isValid() || unit == LocalNotification::NoRepeat ||
        !LocalNotification::isValidRepeatInterval(unit))
        return {};
    const QDateTime local = first.toLocalTime();
    const QDateTime since = after.toLocalTime();
    // A first guess from the distance, then step to the first date past `after`.
    qint64 guess = 1;
    // Without the guess a minute repeat left for 30 days would take 43200 steps in the loop below.
    switch (unit) {
    case LocalNotification::Minute:
        guess = local.secsTo(since) / 60;
        break;
    case LocalNotification::Hour:
        guess = local.secsTo(since) / 3600;
        break;
    case LocalNotification::Day:
        guess = local.date().daysTo(since.date());
        break;
    case LocalNotification::Week:
        guess = local.date().daysTo(since.date()) / 7;
        break;
    case LocalNotification::Month:
        guess =
            (since.date().year() - local.date().year()) * 12 + since.date().month() - local.date().month();
        break;
    default:
        break;
    }
    // Starts one unit before the guess and steps up. Monthly from 31 January, asked on 10 March:
    // the guess is 2, count starts at 1, the end of February is past, and count 2 answers 31
    // March.
    qint64 count = std::max<qint64>(1, guess - 1);
    QDateTime next = fireDateAt(local, unit, count);
    // A date equal to `since` is stepped over too, so a repeat that fires exactly on time does not
    // get the same date again.
    while (next <= since) {
        ++count;
        next = fireDateAt(local, unit, count);
    }
    return next;
}
