#pragma once

#include "core/navigation/TopLevelView.h"
#include "core/progress/ProgressView.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserActivity.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class DesktopNotifications;
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStoreCoordinator;

// The app's start-up and life cycle: the store "FrameDesk1.sqlite" in Documents (model, store
// coordinator, main context, made on first use and kept for the process), the check whether the
// store must be migrated, the housekeeping screen while it is, the one-time updates after a
// migration, Model's start, and the saves when the app goes to the background or quits.
//
// A store that cannot be opened stops start-up on the failure screen; its file is never
// deleted, overwritten or made anew.
class FrameDesk1AppDelegate : public ApplicationDelegate {
  public:
    static inline const QString EVT_DB_INITIALIZATION_COMPLETE =
        QStringLiteral("coreDataDBInitializationComplete");
    // The launch option that holds the reminder the app was opened from.
    static inline const QString LAUNCH_OPTIONS_LOCAL_NOTIFICATION_KEY =
        QStringLiteral("UIApplicationLaunchOptionsLocalNotificationKey");
    // Posted (no object) when a reminder comes due while the app is in front.
    static inline const QString EVT_RECEIVED_IN_APP_LOCAL_NOTIFICATION =
        QStringLiteral("evtReceivedInAppLocalNotification");
    // The action of a reminder shown on the desktop (a click on the notification runs it too).
    static inline const QString TAKE_PHOTO_ACTION = QStringLiteral("take-photo");
    // Seconds the housekeeping screen is up before a migration starts (so that it is drawn first).
    static constexpr double MIGRATION_DELAY = 2.0;

    // Failure-screen texts (on the root's housekeeping screen).
    static inline const QString MIGRATION_FAILED_TITLE = QStringLiteral("Migration Failed");
    static inline const QString INSUFFICIENT_DISK_SPACE_DETAILS =
        QStringLiteral("INSUFFICIENT DISK SPACE: It appears you currently do not have enough disk space "
                       "available to complete this "
                       "database migration. Please close this app, free up disk space and try again.");
    static inline const QString OPEN_FAILED_TITLE = QStringLiteral("Data Could Not Be Opened");
    // Any other failure (the error alert carries its description).
    static inline const QString OPEN_FAILED_DETAILS =
        QStringLiteral("The app's data could not be opened. Nothing has been changed or deleted. Please "
                       "close this app and try "
                       "again.");

    // Parts of the app that start-up calls and that other areas provide; the composition root
    // (src/app) sets them.
    struct Hooks {
        // One review-worthy action each time the app becomes active (the review prompt's counter).
        std::function<void()> iterateReviewWorthyActionCount;
        // The reminders hear that the notification permission question was answered.
        std::function<void()> recordUserHasBeenShownNotificaitonsPermissionsPrompt;
        // An address that opened the app, offered to the TikTok share's return: whether it was.
        std::function<bool(const QUrl&)> openURL;
        // A continued activity (a universal link), offered to the same.
        std::function<bool(const UserActivity&)> continueUserActivity;
    };
    static void setHooks(Hooks hooks);
    static Hooks hooks();

    explicit FrameDesk1AppDelegate(Window* window);
    ~FrameDesk1AppDelegate() override;

    Window* window() const { return m_window; }
    // What the root asks of the reminders; given to the root when it is made (and now, if it is).
    void setRootNeighbours(TopLevelView::Neighbours neighbours);
    const TopLevelView::Neighbours& rootNeighbours() const { return m_rootNeighbours; }
    // Expires when the delegate goes: hooks made over it check this before they reach it.
    std::weak_ptr<bool> lifeToken() const { return m_alive; }
    TopLevelView* topLevelView() const { return m_topLevelView; }
    const QVariantMap& applicationLaunchOptions() const { return m_launchOptions; }
    const QString& storeURL() const { return m_storeURL; }
    static QString applicationDocumentsDirectory();

    // The store stack, made on first use. Without a store (it failed to open) there is no
    // coordinator and no context.
    std::shared_ptr<const ManagedObjectModel> managedObjectModel();
    std::shared_ptr<PersistentStoreCoordinator> persistentStoreCoordinator();
    ManagedObjectContext* managedObjectContext();
    // The main context once made, without making it.
    ManagedObjectContext* existingManagedObjectContext() const { return m_context.get(); }

    // The root's housekeeping screen while it is up (also in its failed form).
    ProgressView* housekeepingScreen() const;
    bool storeFailedToOpen() const { return m_storeFailed; }
    bool isInitialized() const { return m_initialized; }

    // Life cycle.
    void didFinishLaunching(Application& application, const QVariantMap& launchOptions) override;
    void applicationWillResignActive(Application& application) override;
    void applicationDidEnterBackground(Application& application) override;
    void applicationDidBecomeActive(Application& application) override;
    void applicationWillTerminate(Application& application) override;

    // A reminder: Active (it came due while the app is in front) shows the "Reminder" alert and
    // posts EVT_RECEIVED_IN_APP_LOCAL_NOTIFICATION; Inactive (the user opened it from outside)
    // jumps to its project's camera; Background does nothing.
    void didReceiveLocalNotification(const LocalNotification& notification, ApplicationState state);
    // The answer to the notification permission question.
    void didRegisterUserNotificationSettings(unsigned types);
    // An address that opened the app, and a continued activity: whether the app handled it. This
    // desktop registers no address of the app's own, so nothing calls these yet.
    bool openURL(const QUrl& url, const QVariantMap& options = {});
    bool continueUserActivity(const UserActivity& activity);
    // A reminder came due: in the window while it is on screen; otherwise on the desktop, where
    // "Take Photo" (or a click) raises the window and opens the camera; with no desktop service,
    // in the window, which asks for attention.
    void deliverLocalNotification(const LocalNotification& notification);
    // The reminders the desktop shows now, by the desktop's id.
    QList<uint> desktopNotificationIds() const { return m_desktopReminders.keys(); }

    // Start-up steps.
    void performInitialUIAndDatabaseSetup();
    // Opens the store; false (on the failure screen) when it cannot be opened.
    bool initializeCoreDataDB();
    void databaseMigrationComplete();
    void doLegacyUpdateAfterMigration();
    void completeAppInitialization();
    void notifyOfMigrationFailureOnMainThread(const Error& error);
    // Saves the main context when it exists and has changes.
    void saveContext();

  private:
    // The root, made on first use and shown by the window.
    TopLevelView* rootView();
    void displayDataBaseMigrationProgressScreen();
    // The schedule of reminders starts delivering once the app is ready to show them.
    void startLocalNotifications();
    void stopLocalNotifications();
    // The reminder was shown: the schedule lets it go (or moves it on).
    void wasShown(const LocalNotification& notification);
    void desktopActionInvoked(uint id, const QString& actionKey);

    QPointer<Window> m_window;
    QPointer<TopLevelView> m_topLevelView;
    QVariantMap m_launchOptions;
    TopLevelView::Neighbours m_rootNeighbours;
    std::unique_ptr<DesktopNotifications> m_desktopNotifications;
    QHash<uint, LocalNotification> m_desktopReminders;
    std::weak_ptr<LocalNotificationCenter> m_notificationCenter;
    QString m_storeURL;
    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<ManagedObjectContext> m_context;
    ObserverToken m_launchObserver;
    ObserverToken m_migrationObserver;
    bool m_migrating = false;
    bool m_storeFailed = false;
    bool m_initialized = false;
    // Work queued for later checks this before it touches the delegate.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
