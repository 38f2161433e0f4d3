#pragma once

#include "platform/services/LocalNotificationCenter.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class Project;

// The only code that makes, lists and removes reminders. A reminder is a scheduled local
// notification that names its project: the body "<project> - <name>", the action "Take Photo",
// the default sound, badge -1, the repeat unit, and the details {"projectIDKey": the project's
// uniqueID, "orderedIndexKey": its place among the project's reminders}. Nothing about reminders is
// kept in the project store. Class operations only; main thread, except
// deleteAllLocalNotificationsForProject, which may be called from the worker deleting a project.
class RemindersManager {
  public:
    RemindersManager() = delete;

    static QString PROJECT_ID_KEY() { return QStringLiteral("projectIDKey"); }
    static QString ORDERED_INDEX_KEY() { return QStringLiteral("orderedIndexKey"); }
    // Whether the permission question has been asked (user defaults; absent means no).
    static inline const QString PROMPTED_KEY = QStringLiteral("ABHasPromptedForUserNotification");
    // The most local notifications the app schedules, whatever the project.
    static constexpr int MAX_REMINDERS = 64;
    static inline const QString ALERT_ACTION = QStringLiteral("Take Photo");

    static inline const QString LIMIT_TITLE = QStringLiteral("Attempting to Exceed Max Reminder Limit");
    // Filled with MAX_REMINDERS.
    static QString limitMessage();
    static inline const QString PERMISSION_MESSAGE = QStringLiteral(
        "It appears FrameDesk may not currently have permission to show notifications.  If you have not "
        "already done so, please allow notifications for FrameDesk in your desktop's settings, under "
        "Notifications, and make sure Do Not Disturb is off.");
    static inline const QString BLANK_NAME_MESSAGE = QStringLiteral("Reminder name cannot be blank.");

    // The project's reminders in the order they were made (by "orderedIndexKey"); empty without
    // a project or a uniqueID.
    static QList<LocalNotification> getAllRemindersForProject(const Project* project);
    static QList<LocalNotification> getAllRemindersForProjectID(const QString& uniqueID);
    // Every scheduled local notification of the app.
    static int scheduledNotificationCount();

    using Completion = std::function<void(const LocalNotification&)>;
    // Schedules one reminder once notifications are permitted (on the main queue). A blank name
    // (nothing left once spaces are taken out) is refused with "Error" / BLANK_NAME_MESSAGE; at
    // the limit nothing is made and the limit alert is shown; the completion runs only for a
    // reminder that was made.
    static void createReminder(const QDateTime& fireDate, unsigned interval, const QString& name,
                               Project* project, Completion completion = {});
    // Cancels that reminder at once; nothing for one no longer scheduled.
    static void deleteLocalNotification(const LocalNotification& notification, Project* project = nullptr);
    static void deleteLocalNotification(const QString& identifier);
    // On the next turn of the main queue, cancels every reminder of the project (any thread).
    static void deleteAllLocalNotificationsForProject(const Project* project);
    static void deleteAllLocalNotificationsForProject(const QString& uniqueID);

    // Runs block on the main queue once notifications are permitted; asks first when the question
    // has not been asked (the block waits for the answer, replacing any block waiting before);
    // shows the permission alert and drops the block when it was asked and refused.
    static void registerForNotificationsPermission(std::function<void()> block);
    static bool userHasBeenShownNotificaitonsPermissionsPrompt();
    // The answer to the question arrived: remembers it was asked and runs the waiting block
    // through registerForNotificationsPermission.
    static void recordUserHasBeenShownNotificaitonsPermissionsPrompt();
    static void notifyUserThatNotificationsPermissionsMayNeedAdjusted();

  private:
    static LocalNotificationCenter* center();
};
