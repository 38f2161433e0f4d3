#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "platform/foundation/Singleton.h"

class Application;
class QSocketNotifier;

enum class ApplicationState { Active, Inactive, Background };

// The app's answers to its life cycle, called on the main thread in the order the states change,
// each just before the matching notification is posted.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual void didFinishLaunching(Application& application, const QVariantMap& launchOptions);
    virtual void applicationWillResignActive(Application& application);
    virtual void applicationDidEnterBackground(Application& application);
    virtual void applicationWillEnterForeground(Application& application);
    virtual void applicationDidBecomeActive(Application& application);
    virtual void applicationWillTerminate(Application& application);
};

// The running application: its state and its life cycle, the desktop way.
//
//   launch                                    -> did finish launching, did become active
//   quit, main window closed, SIGTERM, SIGINT -> will resign active, did enter background,
//                                                will terminate (once); then the event loop ends
//
// Nothing stops a desktop program that is minimised, hidden, behind another window or under a
// locked screen, so none of these changes the state: shoots, renders, copies and the server go
// on. Whether the user can see the window is a separate question (isWindowOnScreen), for choosing
// between showing something in the window and telling the desktop; it stops nothing.
//
// Each change calls the delegate and then posts its notification (no object) on the default
// NotificationCenter. The transitions are public so that tests can also drive them directly.
//
// Accompanies the QApplication, which must exist first. One instance at a time.
class Application : public QObject {
    Q_OBJECT
  public:
    static const QString DidFinishLaunchingNotification;
    static const QString WillResignActiveNotification;
    static const QString DidEnterBackgroundNotification;
    static const QString WillEnterForegroundNotification;
    static const QString DidBecomeActiveNotification;
    static const QString WillTerminateNotification;

    Application();
    ~Application() override;

    // The live instance; one is made on first use when none exists.
    static Application* shared();
    // The live instance or nullptr.
    static Application* existing();

    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

    // The window whose closing ends the app and whose visibility isWindowOnScreen reports.
    QWidget* mainWindow() const { return mainWindow_; }
    void setMainWindow(QWidget* window);

    ApplicationState applicationState() const { return state_; }
    // From the first step of quitting on.
    bool isTerminating() const { return terminating_; }

    // The main window is shown, not minimised, and the screen is not locked (true when there is
    // no main window and the screen is unlocked). Not the application state: it stops nothing.
    bool isWindowOnScreen() const;
    bool isScreenLocked() const { return screenLocked_; }

    // Finishes launching (delegate, notification, becoming active), runs the event loop until
    // the app terminates, and returns the exit code.
    int run(const QVariantMap& launchOptions = {});
    // The launch steps alone: didFinishLaunching, its notification, then becoming active.
    void finishLaunching(const QVariantMap& launchOptions = {});

    // Active -> inactive.
    void resignActive();
    // -> background (resigning active first when active).
    void enterBackground();
    // -> active (entering the foreground first when in the background).
    void becomeActive();
    // Quits: resigns active and enters the background (with their delegate calls and
    // notifications) when not there yet, then runs the termination handlers once and ends the
    // event loop.
    void terminate();

    // The screen may dim and lock unless disabled (asks the session's screen saver to hold off
    // while disabled, when one answers on the session bus).
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled);

    // The screen saver's lock state changed (also reachable from tests). Only isWindowOnScreen
    // follows it.
    void screenLockChanged(bool locked);

    // SIGTERM and SIGINT end the app through terminate(). Installed by the constructor; the
    // previous handlers come back when the Application goes.
    static bool signalHandlersInstalled();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void onScreenSaverActiveChanged(bool active);

  private:
    // A second live Application fails the singleton assertion.
    SingletonGuard singletonGuard_{QStringLiteral("Application")};

    void installSignalHandlers();
    void removeSignalHandlers();
    void connectScreenSaver();
    // Tells the delegate (when there is one), then posts the notification.
    void notify(void (ApplicationDelegate::*hook)(Application&), const QString& name);

    ApplicationDelegate* delegate_ = nullptr;
    QPointer<QWidget> mainWindow_;
    ApplicationState state_ = ApplicationState::Inactive;
    bool launched_ = false;
    bool terminated_ = false;
    bool terminating_ = false;
    bool screenLocked_ = false;
    bool idleTimerDisabled_ = false;
    quint32 inhibitCookie_ = 0;
    QSocketNotifier* signalNotifier_ = nullptr;
};
