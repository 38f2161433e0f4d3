/*
 * Creates, lists and cancels the local reminders of projects; the notification center holds them,
 * and a project ID and an order number in userInfo tie a reminder to its project. Creating goes
 * through registerForNotificationsPermission: the work is sent to the main thread when permission
 * is there, ends in an alert when the user was asked before and there is still none, and otherwise
 * waits in pendingBlock. recordUserHasBeenShownNotificaitonsPermissionsPrompt has to be called
 * once the user has answered, as it releases the waiting work.
 */
#include "settings/engine/RemindersManager.h"

#include "core/data/Project.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>

namespace {

const char* const kLog = "reminders";

// The work waiting for the answer to the permission question (main thread).
std::function<void()>& pendingBlock() {
    static std::function<void()> block;
    return block;
}

qint64 orderIndex(const LocalNotification& n) {
    return n.userInfo.value(RemindersManager::ORDERED_INDEX_KEY()).toLongLong();
}

} // namespace

LocalNotificationCenter* RemindersManager::center() {
    return LocalNotificationCenter::shared();
}

QString RemindersManager::limitMessage() {
    return QStringLiteral(
               "FrameDesk can keep no more than %1 local reminders at "
               "any given time. You are currently at your limit. In order to free up space, please delete "
               "existing reminders from this or another project.")
        .arg(MAX_REMINDERS);
}

QList<LocalNotification> RemindersManager::getAllRemindersForProject(const Project* project) {
    return project ? getAllRemindersForProjectID(project->uniqueID()) : QList<LocalNotification>();
}

QList<LocalNotification> RemindersManager::getAllRemindersForProjectID(const QString& uniqueID) {
    QList<LocalNotification> reminders;
    if (uniqueID.isEmpty())
        return reminders;
    for (const LocalNotification& n : center()->scheduledLocalNotifications()) {
        if (n.userInfo.value(PROJECT_ID_KEY()).toString() == uniqueID)
            reminders.append(n);
    }
    // A stable sort keeps the center's order for equal numbers, which includes reminders without
    // one, since a missing number reads as 0.
    std::stable_sort(
        reminders.begin(), reminders.end(),
        [](const LocalNotification& a, const LocalNotification& b) { return orderIndex(a) < orderIndex(b); });
    return reminders;
}

// Counts what the center holds for any project, so the limit in createReminder is shared by the
// projects.
int RemindersManager::scheduledNotificationCount() {
    return int(center()->scheduledLocalNotifications().size());
}

void RemindersManager::createReminder(const QDateTime& fireDate, unsigned interval, const QString& name,
                                      Project* project, Completion completion) {
    if (QString(name).remove(QLatin1Char(' ')).isEmpty()) {
        UserAlerts::post(UserAlerts::ERROR_TITLE, BLANK_NAME_MESSAGE);
        return;
    }
    if (!project) {
        fdWarn(kLog, QStringLiteral("a reminder without a project is not made"));
        return;
    }
    // What the reminder needs of the project is read now; the block may run later.
    const QString projectName = project->name();
    const QString uniqueID = project->uniqueID();
    registerForNotificationsPermission([fireDate, interval, name, projectName, uniqueID, completion] {
        // Checked when the block runs, not when createReminder is called, as the permission
        // question may lie in between and the count may change meanwhile.
        if (scheduledNotificationCount() >= MAX_REMINDERS) {
            // Said out loud: a form waiting for the reminder would otherwise stay open with no word.
            UserAlerts::post(LIMIT_TITLE, limitMessage());
            return;
        }
        // New reminders go to the end of the project's list. The numbers 0 and 2 left after a
        // deletion give 3, and a project with none starts at 0.
        qint64 highest = -1;
        for (const LocalNotification& n : getAllRemindersForProjectID(uniqueID))
            highest = std::max(highest, orderIndex(n));
        LocalNotification n;
        n.fireDate = fireDate;
        n.repeatInterval = interval;
        // The two-string arg fills both places at once, so a project name that contains %2 is not
        // mistaken for a place to fill.
        n.alertBody = QStringLiteral("%1 - %2").arg(projectName, name);
        n.alertAction = ALERT_ACTION;
        n.soundName = LocalNotification::DEFAULT_SOUND_NAME;
        n.applicationIconBadgeNumber = -1;
        n.userInfo = {{PROJECT_ID_KEY(), uniqueID}, {ORDERED_INDEX_KEY(), highest + 1}};
        const LocalNotification scheduled = center()->scheduleLocalNotification(n);
        fdLog(kLog, QStringLiteral("Notification will be shown on: %1")
                        .arg(scheduled.fireDate.toString(Qt::ISODate)));
        if (completion)
            completion(scheduled);
    });
}

void RemindersManager::deleteLocalNotification(const LocalNotification& notification, Project*) {
    deleteLocalNotification(notification.identifier);
}

void RemindersManager::deleteLocalNotification(const QString& identifier) {
    center()->cancelLocalNotification(identifier);
}

void RemindersManager::deleteAllLocalNotificationsForProject(const Project* project) {
    if (project)
        deleteAllLocalNotificationsForProject(project->uniqueID());
}

void RemindersManager::deleteAllLocalNotificationsForProject(const QString& uniqueID) {
    if (uniqueID.isEmpty())
        return;
    // The ID is captured as a copy, so the project may be gone when this runs. The loop goes over
    // a list of its own, which cancelling does not change.
    Dispatch::main([uniqueID] {
        for (const LocalNotification& n : getAllRemindersForProjectID(uniqueID))
            center()->cancelLocalNotification(n.identifier);
    });
}

void RemindersManager::registerForNotificationsPermission(std::function<void()> block) {
    if (center()->currentUserNotificationSettings() != LocalNotificationCenter::TypeNone) {
        if (block)
            Dispatch::main(std::move(block));
        return;
    }
    // The user was asked before and there is still no permission. The block is dropped here, so a
    // completion passed to createReminder is not called.
    if (userHasBeenShownNotificaitonsPermissionsPrompt()) {
        notifyUserThatNotificationsPermissionsMayNeedAdjusted();
        return;
    }
    // Stored before the question is put, so that the answer finds it however soon it comes. There
    // is one place, so a newer request replaces one still waiting.
    pendingBlock() = std::move(block);
    center()->registerUserNotificationSettings(LocalNotificationCenter::TypeAlert |
                                               LocalNotificationCenter::TypeBadge |
                                               LocalNotificationCenter::TypeSound);
}

bool RemindersManager::userHasBeenShownNotificaitonsPermissionsPrompt() {
    return UserDefaults::standard().boolForKey(PROMPTED_KEY);
}

void RemindersManager::recordUserHasBeenShownNotificaitonsPermissionsPrompt() {
    // The flag is set first: the second pass through registerForNotificationsPermission then
    // either runs the block or shows the alert, but does not ask again. The block is moved out
    // before that pass, so it runs at most once.
    UserDefaults::standard().setValue(PROMPTED_KEY, true);
    std::function<void()> block = std::move(pendingBlock());
    pendingBlock() = nullptr;
    if (block)
        registerForNotificationsPermission(std::move(block));
}

void RemindersManager::notifyUserThatNotificationsPermissionsMayNeedAdjusted() {
    UserAlerts::post(UserAlerts::ERROR_TITLE, PERMISSION_MESSAGE);
}
