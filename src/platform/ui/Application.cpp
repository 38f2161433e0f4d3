#include "platform/ui/Application.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

const QString Application::DidFinishLaunchingNotification =
    QStringLiteral("UIApplicationDidFinishLaunchingNotification");
const QString Application::WillResignActiveNotification =
    QStringLiteral("UIApplicationWillResignActiveNotification");
const QString Application::DidEnterBackgroundNotification =
    QStringLiteral("UIApplicationDidEnterBackgroundNotification");
const QString Application::WillEnterForegroundNotification =
    QStringLiteral("UIApplicationWillEnterForegroundNotification");
const QString Application::DidBecomeActiveNotification =
    QStringLiteral("UIApplicationDidBecomeActiveNotification");
const QString Application::WillTerminateNotification =
    QStringLiteral("UIApplicationWillTerminateNotification");

void ApplicationDelegate::didFinishLaunching(Application&, const QVariantMap&) {}
void ApplicationDelegate::applicationWillResignActive(Application&) {}
void ApplicationDelegate::applicationDidEnterBackground(Application&) {}
void ApplicationDelegate::applicationWillEnterForeground(Application&) {}
void ApplicationDelegate::applicationDidBecomeActive(Application&) {}
void ApplicationDelegate::applicationWillTerminate(Application&) {}

namespace {

Application* g_instance = nullptr;

// Self-pipe: the signal handler only writes the signal number; the event loop reads it and
// terminates the app the ordinary way, so the termination handlers run on the main thread.
int g_signalFds[2] = {-1, -1};
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGTERM, SIGINT};

extern "C" void onTerminationSignal(int sig) {
    const int savedErrno = errno;
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[1], &byte, 1);
    errno = savedErrno;
}

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Only talk to a session bus that is there; never make libdbus start one.
bool sessionBusAvailable() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

QDBusMessage screenSaverCall(const QString& method) {
    return QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                                          method);
}

void uninhibit(quint32 cookie) {
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusConnection::sessionBus().asyncCall(call);
}

} // namespace

Application::Application() {
    g_instance = this;
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Application::terminate);
    installSignalHandlers();
    connectScreenSaver();
}

Application::~Application() {
    if (idleTimerDisabled_)
        setIdleTimerDisabled(false);
    removeSignalHandlers();
    if (mainWindow_)
        mainWindow_->removeEventFilter(this);
    if (g_instance == this)
        g_instance = nullptr;
}

Application* Application::shared() {
    if (!g_instance) {
        auto* app = new Application();
        app->setParent(QCoreApplication::instance());
    }
    return g_instance;
}

Application* Application::existing() {
    return g_instance;
}

void Application::setMainWindow(QWidget* window) {
    if (mainWindow_ == window)
        return;
    if (mainWindow_) {
        mainWindow_->removeEventFilter(this);
        if (auto* w = qobject_cast<Window*>(mainWindow_.data()))
            disconnect(w, &Window::closing, this, nullptr);
    }
    mainWindow_ = window;
    if (!window)
        return;
    window->installEventFilter(this);
    if (auto* w = qobject_cast<Window*>(window))
        connect(w, &Window::closing, this, &Application::terminate);
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
    // Minimising, hiding and showing change no state; only closing the window ends the app.
    if (watched != mainWindow_ || terminated_ || !launched_)
        return false;
    // A Window reports its close once it is accepted (closing()); any other widget is taken at
    // its word.
    if (event->type() == QEvent::Close && !qobject_cast<Window*>(static_cast<QWidget*>(watched)))
        terminate();
    return false;
}

bool Application::isWindowOnScreen() const {
    if (screenLocked_)
        return false;
    return !mainWindow_ || (mainWindow_->isVisible() && !(mainWindow_->windowState() & Qt::WindowMinimized));
}

void Application::notify(void (ApplicationDelegate::*hook)(Application&), const QString& name) {
    if (delegate_ && hook)
        (delegate_->*hook)(*this);
    fdLog("app", name);
    NotificationCenter::defaultCenter().post(name);
}

int Application::run(const QVariantMap& launchOptions) {
    finishLaunching(launchOptions);
    int code = 0;
    if (!terminated_)
        code = QCoreApplication::exec();
    terminate();
    return code;
}

void Application::finishLaunching(const QVariantMap& launchOptions) {
    if (launched_ || terminated_)
        return;
    launched_ = true;
    if (delegate_)
        delegate_->didFinishLaunching(*this, launchOptions);
    notify(nullptr, DidFinishLaunchingNotification);
    // A window that starts minimised or hidden still runs the app.
    becomeActive();
}

void Application::resignActive() {
    if (terminated_ || state_ != ApplicationState::Active)
        return;
    notify(&ApplicationDelegate::applicationWillResignActive, WillResignActiveNotification);
    state_ = ApplicationState::Inactive;
}

void Application::enterBackground() {
    if (terminated_)
        return;
    resignActive();
    if (state_ == ApplicationState::Background)
        return;
    state_ = ApplicationState::Background;
    notify(&ApplicationDelegate::applicationDidEnterBackground, DidEnterBackgroundNotification);
}

void Application::becomeActive() {
    if (terminated_ || terminating_)
        return;
    if (state_ == ApplicationState::Background) {
        notify(&ApplicationDelegate::applicationWillEnterForeground, WillEnterForegroundNotification);
        state_ = ApplicationState::Inactive;
    }
    if (state_ != ApplicationState::Inactive)
        return;
    state_ = ApplicationState::Active;
    notify(&ApplicationDelegate::applicationDidBecomeActive, DidBecomeActiveNotification);
}

void Application::terminate() {
    if (terminated_ || terminating_)
        return;
    // The way out runs the steps of going inactive and into the background first, so their
    // refusals and saves happen before the termination handlers, as the app expects.
    terminating_ = true;
    enterBackground();
    terminated_ = true;
    notify(&ApplicationDelegate::applicationWillTerminate, WillTerminateNotification);
    QCoreApplication::exit(0);
}

void Application::screenLockChanged(bool locked) {
    if (screenLocked_ == locked)
        return;
    screenLocked_ = locked;
    fdLog("app", locked ? QStringLiteral("screen locked") : QStringLiteral("screen unlocked"));
}

void Application::onScreenSaverActiveChanged(bool active) {
    screenLockChanged(active);
}

void Application::connectScreenSaver() {
    if (!sessionBusAvailable())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Desktops publish the interface at one of two paths.
    for (const QString& path : {kScreenSaverPath, QStringLiteral("/ScreenSaver")})
        bus.connect(kScreenSaverService, path, kScreenSaverInterface, QStringLiteral("ActiveChanged"), this,
                    SLOT(onScreenSaverActiveChanged(bool)));
}

void Application::setIdleTimerDisabled(bool disabled) {
    if (idleTimerDisabled_ == disabled)
        return;
    idleTimerDisabled_ = disabled;
    if (!sessionBusAvailable())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (disabled) {
        QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
        call << QCoreApplication::applicationName() << QStringLiteral("Taking photos");
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<quint32> reply = *w;
            w->deleteLater();
            if (reply.isError())
                return;
            // Keep exactly one hold: a reply for a request made before a quick off/on, or one
            // that arrives after the timer was re-enabled, is handed straight back.
            if (idleTimerDisabled_ && inhibitCookie_ == 0)
                inhibitCookie_ = reply.value();
            else
                uninhibit(reply.value());
        });
    } else if (inhibitCookie_ != 0) {
        uninhibit(inhibitCookie_);
        inhibitCookie_ = 0;
    }
}

bool Application::signalHandlersInstalled() {
    return g_signalFds[0] >= 0;
}

void Application::installSignalHandlers() {
    if (g_signalFds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
        fdWarn("app", QStringLiteral("no signal pipe: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        g_signalFds[0] = g_signalFds[1] = -1;
        return;
    }
    ::fcntl(g_signalFds[1], F_SETFL, ::fcntl(g_signalFds[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(g_signalFds[0], F_SETFL, ::fcntl(g_signalFds[0], F_GETFL) | O_NONBLOCK);
    signalNotifier_ = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        bool any = false;
        while (::read(g_signalFds[0], buf, sizeof buf) > 0)
            any = true;
        if (any) {
            fdLog("app", QStringLiteral("termination signal"));
            terminate();
        }
    });
    for (int i = 0; i < 2; ++i) {
        struct sigaction sa = {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &sa, &g_previous[i]);
    }
}

void Application::removeSignalHandlers() {
    if (g_signalFds[0] < 0)
        return;
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete signalNotifier_;
    signalNotifier_ = nullptr;
    ::close(g_signalFds[0]);
    ::close(g_signalFds[1]);
    g_signalFds[0] = g_signalFds[1] = -1;
}
