/*
 * Takes the app from launch to a working root screen, opening or migrating the database on the
 * way, and afterwards routes reminders, links and life cycle changes. Launch shows the root first;
 * the store is opened once the launch notification arrives, directly or behind a progress screen
 * when its format is out of date. Both ways end in completeAppInitialization, which prepares the
 * data, sets up the screens and only then starts reminders. The store stack is built on first
 * demand, and a failed opening is remembered. Work that may finish late checks m_alive before
 * touching the delegate.
 */
#include "core/app/FrameDesk1AppDelegate.h"

#include "core/app/LegacyHandler.h"
#include "core/cloning/CloningManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/StoreCatalogue.h"
#include "core/frames/FrameStoreCheck.h"
#include "core/frames/PreviewRecords.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/widgets/AppGlobals.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/services/DesktopNotifications.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/StoreError.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QLabel>

#include <mutex>

namespace {

std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}
FrameDesk1AppDelegate::Hooks& hooksSlot() {
    static FrameDesk1AppDelegate::Hooks h;
    return h;
}
} // namespace

// Returns a copy, so callers run the hooks without holding the lock and a hook may itself call
// setHooks.
FrameDesk1AppDelegate::Hooks FrameDesk1AppDelegate::hooks() {
    std::lock_guard lock(hooksMutex());
    return hooksSlot();
}

void FrameDesk1AppDelegate::setHooks(Hooks newHooks) {
    std::lock_guard lock(hooksMutex());
    hooksSlot() = std::move(newHooks);
}

FrameDesk1AppDelegate::FrameDesk1AppDelegate(Window* window) : m_window(window) {}

FrameDesk1AppDelegate::~FrameDesk1AppDelegate() {
    // The center's handlers capture this, so they are cleared before anything else is taken down.
    stopLocalNotifications();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (m_launchObserver)
        center.removeObserver(m_launchObserver);
    if (m_migrationObserver)
        center.removeObserver(m_migrationObserver);
    center.removeObserver(this);
    // The screens go first, while the records they hold still have their store (a root that
    // never got a window has no other owner anyway).
    if (m_topLevelView)
        delete m_topLevelView.data();
    // The hooks the composition root made over this delegate see it gone through m_alive.
}

QString FrameDesk1AppDelegate::applicationDocumentsDirectory() {
    const QString documents = AppPaths::documents();
    AppPaths::ensureDir(documents);
    return documents;
}

// --- Launch ---

void FrameDesk1AppDelegate::didFinishLaunching(Application&, const QVariantMap& launchOptions) {
    // The path has to be set before anything asks for the store stack, since
    // persistentStoreCoordinator opens whatever m_storeURL holds.
    m_storeURL = applicationDocumentsDirectory() + QLatin1Char('/') + StoreCatalogue::STORE_FILE_NAME;
    m_launchOptions = launchOptions;
    GlobalFunctions::setMainApplicationWindow(m_window);

    // Makes the root and puts it in the window before the window is shown.
    rootView();

    // The database work waits until the launch has been announced.
    m_launchObserver = NotificationCenter::defaultCenter().addObserver(
        Application::DidFinishLaunchingNotification, nullptr,
        [this](const Notification&) { performInitialUIAndDatabaseSetup(); }, this);
    if (m_window)
        m_window->makeKeyAndVisible();
    TouchDisplayWrapper::deactivateTouchDisplay();
}

void FrameDesk1AppDelegate::performInitialUIAndDatabaseSetup() {
    // The observer removes itself on its first call, so the database setup runs once per launch.
    NotificationCenter::defaultCenter().removeObserver(m_launchObserver);
    m_launchObserver = {};

    // A file that is not a readable store gives no metadata: it is then opened (and refused) at once.
    Error metadataError;
    const QVariantMap metadata =
        PersistentStoreCoordinator::metadataForPersistentStore(m_storeURL, &metadataError);
    // An empty result covers a store that does not exist yet as well as an unreadable one; neither
    // has anything to migrate. On this direct way the launch is completed right here, because
    // m_migrationObserver is not registered to do it.
    if (metadata.isEmpty() || managedObjectModel()->isConfigurationCompatibleWithStoreMetadata(metadata)) {
        if (initializeCoreDataDB())
            completeAppInitialization();
        return;
    }

    fdLog("app", QStringLiteral("DOING MIGRATION!!!"));
    // Set before the store is opened, because a failure picks its title by this flag.
    m_migrating = true;
    GlobalFunctions::suspendSystemIdleTimer();
    displayDataBaseMigrationProgressScreen();
    // Registered before the delayed opening, so the completion event cannot be missed. It listens
    // for events sent by this delegate, which is the sender persistentStoreCoordinator posts with.
    m_migrationObserver = NotificationCenter::defaultCenter().addObserver(
        EVT_DB_INITIALIZATION_COMPLETE, this, [this](const Notification&) { databaseMigrationComplete(); },
        this);
    // The screen is drawn before the migration holds the main thread.
    Dispatch::after(MIGRATION_DELAY, [this, alive = std::weak_ptr<bool>(m_alive)] {
        // The delegate may be destroyed during the delay; the weak pointer then no longer locks
        // and the store is left unopened. The result is not needed here: success arrives as the
        // event, failure is shown by notifyOfMigrationFailureOnMainThread.
        if (alive.lock())
            initializeCoreDataDB();
    });
}

// May be called repeatedly: the root is made once, or again if it was deleted, and is set on the
// window only when the window shows something else.
TopLevelView* FrameDesk1AppDelegate::rootView() {
    // The root's screens are made later, by its setup.
    if (!m_topLevelView) {
        m_topLevelView = new TopLevelView;
        m_topLevelView->setNeighbours(m_rootNeighbours);
    }
    if (m_window && m_window->rootViewController() != m_topLevelView)
        m_window->setRootViewController(m_topLevelView);
    return m_topLevelView;
}

void FrameDesk1AppDelegate::displayDataBaseMigrationProgressScreen() {
    rootView()->displayDataBaseMigrationProgressScreen();
}

ProgressView* FrameDesk1AppDelegate::housekeepingScreen() const {
    return m_topLevelView ? m_topLevelView->DBMigrationProgressView() : nullptr;
}

bool FrameDesk1AppDelegate::initializeCoreDataDB() {
    // Asking for the context is what opens the store: it builds the coordinator, which migrates an
    // old file, and then the context. Null means the opening failed now or earlier.
    if (managedObjectContext() == nullptr) {
        fdWarn("app", QStringLiteral("\nCould not create *context for self"));
        return false;
    }
    return true;
}

// The old projects are brought up to date before completeAppInitialization sets up the screens
// that use them. The direct opening skips this step.
void FrameDesk1AppDelegate::databaseMigrationComplete() {
    doLegacyUpdateAfterMigration();
    completeAppInitialization();
}

void FrameDesk1AppDelegate::doLegacyUpdateAfterMigration() {
    // completeAppInitialization follows and initializes the model again with the same context, so
    // on this way the call has to bear repeating.
    Model::sharedModel()->initialize(managedObjectContext());
    LegacyHandler::sharedLH()->addSavedCameraSettingsEntityToAllLegacyProjects052318();
    LegacyHandler::sharedLH()->updateOrientationValuesForAllProjects090720();
}

void FrameDesk1AppDelegate::completeAppInitialization() {
    // Pairs with the suspension made before a migration; the direct way arrives here without one.
    GlobalFunctions::reactivateSystemIdleTimer();
    if (m_migrationObserver) {
        NotificationCenter::defaultCenter().removeObserver(m_migrationObserver);
        m_migrationObserver = {};
    }
    Model::sharedModel()->initialize(managedObjectContext());
    // Only here, with the store open: what a killed run left half done goes before any screen
    // shows a frame.
    FrameStoreCheck::run(managedObjectContext());
    // Previews a run made but could not record (its store could not be written then).
    int recorded = 0;
    // A failure here is logged and the launch goes on.
    if (std::optional<Error> failed =
            PreviewRecords::recordPreviewsFoundOnDisk(managedObjectContext(), &recorded))
        fdWarn("frames", QStringLiteral("Previews found on disk not recorded: %1").arg(failed->description));
    else if (recorded > 0)
        fdLog("frames", QStringLiteral("recorded the previews of %1 frame(s) found on disk").arg(recorded));

    // The root's setup takes the housekeeping screen away.
    if (m_topLevelView) {
        m_topLevelView->setup();
        // A reminder that started the app is handled after setup, because the root makes its
        // screens there.
        const QVariant reminder = m_launchOptions.value(LAUNCH_OPTIONS_LOCAL_NOTIFICATION_KEY);
        if (reminder.canConvert<ReminderNotification>())
            m_topLevelView->handleLaunchFromNotification(reminder.value<ReminderNotification>());
    }
    // Set before the reminders start: didReceiveLocalNotification drops whatever arrives while
    // this is false.
    m_initialized = true;
    startLocalNotifications();
    GlobalFunctions::prepareAppForHardLaunch();
}

void FrameDesk1AppDelegate::setRootNeighbours(TopLevelView::Neighbours neighbours) {
    // Kept as well as passed on, so the neighbours may be set before or after the root is made.
    m_rootNeighbours = std::move(neighbours);
    if (m_topLevelView)
        m_topLevelView->setNeighbours(m_rootNeighbours);
}

// --- Reminders ---

void FrameDesk1AppDelegate::startLocalNotifications() {
    // Starting twice would otherwise leave handlers on a center that has since been replaced as
    // the shared one.
    stopLocalNotifications();
    const std::shared_ptr<LocalNotificationCenter> center = LocalNotificationCenter::sharedCenter();
    m_notificationCenter = center;
    // Because of WhenShown, this delegate has to report each showing itself; wasShown does so from
    // the in-app and the desktop way.
    center->setDeliveryHandler([this](const LocalNotification& n) { deliverLocalNotification(n); },
                               LocalNotificationCenter::MovesOn::WhenShown);
    center->setRegistrationHandler([this](unsigned types) { didRegisterUserNotificationSettings(types); });
    // Started last, so a reminder that is already due finds both handlers in place.
    center->start();
}

void FrameDesk1AppDelegate::stopLocalNotifications() {
    // Only the center this delegate started, while it is still there.
    if (const std::shared_ptr<LocalNotificationCenter> center = m_notificationCenter.lock()) {
        // Stopped before the handlers are emptied, so the center is not left running without them.
        center->stop();
        center->setDeliveryHandler({});
        center->setRegistrationHandler({});
    }
    m_notificationCenter.reset();
}

namespace {
ReminderNotification reminderFrom(const LocalNotification& n) {
    return {n.identifier, n.alertBody, n.userInfo};
}
} // namespace

// Routes a reminder by how it reached the user. Inactive means the user opened it from the
// desktop, so the root acts on it as on a launch. Active means the app itself has to show it, and
// it counts as shown only when the root calls back. Background does nothing.
void FrameDesk1AppDelegate::didReceiveLocalNotification(const LocalNotification& notification,
                                                        ApplicationState state) {
    if (!m_topLevelView || !m_initialized)
        return;
    switch (state) {
    case ApplicationState::Inactive:
        m_topLevelView->handleLaunchFromNotification(reminderFrom(notification));
        break;
    case ApplicationState::Active: {
        std::weak_ptr<bool> alive = m_alive;
        m_topLevelView->handleInAppNotification(reminderFrom(notification), [this, alive, notification] {
            // The root may call back after the delegate is gone, so this is checked before any
            // member is used.
            if (!alive.lock())
                return;
            wasShown(notification);
            NotificationCenter::defaultCenter().post(EVT_RECEIVED_IN_APP_LOCAL_NOTIFICATION, nullptr);
        });
        break;
    }
    case ApplicationState::Background:
        break;
    }
}

void FrameDesk1AppDelegate::didRegisterUserNotificationSettings(unsigned) {
    // Recorded whatever types were registered: what counts is that the prompt was shown.
    if (const Hooks h = hooks(); h.recordUserHasBeenShownNotificaitonsPermissionsPrompt)
        h.recordUserHasBeenShownNotificaitonsPermissionsPrompt();
}

bool FrameDesk1AppDelegate::openURL(const QUrl& url, const QVariantMap&) {
    const Hooks h = hooks();
    // Without a hook the answer is false, meaning the link was not handled.
    return h.openURL && h.openURL(url);
}

bool FrameDesk1AppDelegate::continueUserActivity(const UserActivity& activity) {
    const Hooks h = hooks();
    return h.continueUserActivity && h.continueUserActivity(activity);
}

// Chooses where a reminder appears: in the app while its window is on screen, or when there is no
// Application object to ask; otherwise on the desktop, falling back to the app if the desktop
// cannot show it.
void FrameDesk1AppDelegate::deliverLocalNotification(const LocalNotification& notification) {
    Application* application = Application::existing();
    if (!application || application->isWindowOnScreen()) {
        didReceiveLocalNotification(notification, ApplicationState::Active);
        return;
    }
    if (!m_desktopNotifications) {
        m_desktopNotifications = std::make_unique<DesktopNotifications>();
        // The notifier is both sender and context of these connections, so they end with it, and
        // the delegate owns it.
        QObject::connect(m_desktopNotifications.get(), &DesktopNotifications::actionInvoked,
                         m_desktopNotifications.get(),
                         [this](uint id, const QString& key) { desktopActionInvoked(id, key); });
        QObject::connect(m_desktopNotifications.get(), &DesktopNotifications::notificationClosed,
                         m_desktopNotifications.get(),
                         [this](uint id, uint) { m_desktopReminders.remove(id); });
    }
    const QString appName = QCoreApplication::applicationName().isEmpty()
                                ? QStringLiteral("FrameDesk")
                                : QCoreApplication::applicationName();
    const QString action =
        notification.alertAction.isEmpty() ? QStringLiteral("Take Photo") : notification.alertAction;
    // The next time of a repeating reminder takes the place of the last one still shown.
    uint replaces = 0;
    // Looks up the desktop id under which this reminder still stands; 0 means there is none to
    // replace.
    for (auto it = m_desktopReminders.cbegin(); it != m_desktopReminders.cend(); ++it)
        if (it.value().identifier == notification.identifier)
            replaces = it.key();
    std::weak_ptr<bool> alive = m_alive;
    // The answer brings the id the desktop gave. With an old id of 7, an answer of 7 overwrites
    // that entry, while 9 drops entry 7 and adds 9, so each reminder keeps one entry. An answer of
    // 0 means nothing was shown.
    m_desktopNotifications->notify(
        appName, QStringLiteral("Reminder"), notification.alertBody,
        {{DesktopNotifications::DEFAULT_ACTION, action}, {TAKE_PHOTO_ACTION, action}},
        [this, alive, notification, replaces](uint id) {
            if (!alive.lock())
                return;
            if (id != 0) {
                // A service that showed it anew rather than in place: the old one is no longer it.
                if (replaces != 0 && replaces != id)
                    m_desktopReminders.remove(replaces);
                m_desktopReminders.insert(id, notification);
                wasShown(notification);
                return;
            }
            // No desktop service: the window tells, and asks for the user's attention.
            didReceiveLocalNotification(notification, ApplicationState::Active);
            // The window is off screen at this point, so the in-app message alone could go
            // unnoticed.
            if (m_window)
                QApplication::alert(m_window);
        },
        replaces);
}

void FrameDesk1AppDelegate::wasShown(const LocalNotification& notification) {
    if (const std::shared_ptr<LocalNotificationCenter> center = m_notificationCenter.lock())
        center->notificationWasShown(notification.identifier);
}

void FrameDesk1AppDelegate::desktopActionInvoked(uint id, const QString& actionKey) {
    // An id that is not in the table belongs to no reminder still waiting for an answer.
    if (!m_desktopReminders.contains(id))
        return;
    if (actionKey != DesktopNotifications::DEFAULT_ACTION && actionKey != TAKE_PHOTO_ACTION)
        return;
    // Taking the entry out makes a second signal for the same id do nothing, so one click cannot
    // open the reminder twice.
    const LocalNotification notification = m_desktopReminders.take(id);
    // The window comes forward first, so what the reminder opens is visible. A minimized window
    // needs showNormal, as show would leave it minimized.
    if (m_window) {
        if (m_window->isMinimized())
            m_window->showNormal();
        else
            m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    didReceiveLocalNotification(notification, ApplicationState::Inactive);
}

// --- The store stack ---

std::shared_ptr<const ManagedObjectModel> FrameDesk1AppDelegate::managedObjectModel() {
    return StoreCatalogue::managedObjectModel();
}

// Opens the store on the first call and returns the same coordinator afterwards. After a failure
// it keeps returning null without touching the file again.
std::shared_ptr<PersistentStoreCoordinator> FrameDesk1AppDelegate::persistentStoreCoordinator() {
    if (m_coordinator || m_storeFailed)
        return m_coordinator;
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(managedObjectModel());
    PersistentStoreCoordinator::Options options;
    // With this option an old file is migrated inside addPersistentStore, which is why that call
    // can take long.
    options.migrateAutomatically = true;
    Error error;
    if (!coordinator->addPersistentStore(m_storeURL, options, &error)) {
        // Never tried again: the file stays exactly as it is.
        m_storeFailed = true;
        fdWarn("app", QStringLiteral("Unresolved error %1, %2").arg(error.description).arg(error.code));
        Dispatch::mainSync([this, error] { notifyOfMigrationFailureOnMainThread(error); });
        return nullptr;
    }
    // Stored before the event is queued, so whoever hears it gets this coordinator instead of
    // opening a second one. The event follows each successful opening, migrated or not.
    m_coordinator = coordinator;
    // Heard after the current work of the main thread.
    Dispatch::main(
        [this] { NotificationCenter::defaultCenter().post(EVT_DB_INITIALIZATION_COMPLETE, this); });
    return m_coordinator;
}

// The delegate owns the context and callers borrow the pointer. It is null when the store could
// not be opened, so callers have to check.
ManagedObjectContext* FrameDesk1AppDelegate::managedObjectContext() {
    if (!m_context) {
        if (std::shared_ptr<PersistentStoreCoordinator> coordinator = persistentStoreCoordinator())
            m_context = std::make_unique<ManagedObjectContext>(coordinator);
    }
    return m_context.get();
}

void FrameDesk1AppDelegate::notifyOfMigrationFailureOnMainThread(const Error& error) {
    GlobalFunctions::handleProgramError(error);
    const bool noSpace = error.code == StoreError::FileWriteOutOfSpace;
    // Title and details are chosen separately: the title tells whether a migration or a plain
    // opening failed, the details whether the disk was full.
    const QString title = m_migrating ? MIGRATION_FAILED_TITLE : OPEN_FAILED_TITLE;
    const QString details = noSpace ? INSUFFICIENT_DISK_SPACE_DETAILS : OPEN_FAILED_DETAILS;
    // A plain opening has not put up the progress screen, so it is requested here before its texts
    // are replaced.
    displayDataBaseMigrationProgressScreen();
    if (ProgressView* screen = housekeepingScreen()) {
        screen->infoTitle()->setText(title);
        screen->details()->setText(details);
        screen->spinner()->hide();
    }
}

void FrameDesk1AppDelegate::saveContext() {
    // Without a context the store was never opened and there is nothing to save; asking
    // managedObjectContext() here would open it.
    if (!m_context || !m_context->hasChanges())
        return;
    Error error;
    if (!m_context->save(&error))
        fdWarn("app", QStringLiteral("Unresolved error %1, %2").arg(error.description).arg(error.code));
}

// --- Life cycle ---

void FrameDesk1AppDelegate::applicationWillResignActive(Application&) {
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
}

void FrameDesk1AppDelegate::applicationDidEnterBackground(Application&) {
    // Operations are suspended before the save, so the changes they make while stopping are
    // included in it.
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    saveContext();
}

void FrameDesk1AppDelegate::applicationWillTerminate(Application&) {
    GlobalFunctions::suspendAllOperationsToTerminate();
    // A running frame copy keeps what it copied and ends before the store is saved and closed.
    CloningManager::cancelForQuit();
    saveContext();
}

void FrameDesk1AppDelegate::applicationDidBecomeActive(Application&) {
    GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground();
    // The hook is optional; the local copy keeps it valid during the call even if setHooks
    // replaces it.
    if (const Hooks h = hooks(); h.iterateReviewWorthyActionCount)
        h.iterateReviewWorthyActionCount();
}
