/*
 * Shows notifications over D-Bus with two chained asynchronous calls: GetCapabilities first, whose
 * answer decides how the body and actions are sent, then Notify, whose reply carries the id handed
 * to done. Nothing waits for the replies, so both steps go on from the event loop. The service's
 * signals are hooked up once and passed on as this object's own. Callers keep the id from done to
 * close or replace a notification and to recognise its signals.
 */
#include "platform/services/DesktopNotifications.h"

#include "platform/foundation/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

namespace {
const char* const kLog = "notifications";
// The service answers quickly or not at all; the app must not hang on it.
constexpr int kCallTimeoutMs = 5000;
} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {
    connectSignals();
}

DesktopNotifications::~DesktopNotifications() = default;

// Either the address variable is set or the usual socket exists, for example /run/user/1000/bus
// when XDG_RUNTIME_DIR is /run/user/1000.
bool DesktopNotifications::busAvailable() const {
    // Only talk to a session bus that is there; never make libdbus start one.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Called by the constructor and again by each notify, so a bus that appears later is still picked
// up. connected_ keeps a finished hookup from being repeated.
void DesktopNotifications::connectSignals() {
    if (connected_ || !busAvailable())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    connected_ = bus.connect(QString(), PATH, INTERFACE, QStringLiteral("ActionInvoked"), this,
                             SLOT(onActionInvoked(uint, QString))) &&
                 bus.connect(QString(), PATH, INTERFACE, QStringLiteral("NotificationClosed"), this,
                             SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifications::notify(const QString& appName, const QString& summary, const QString& body,
                                  const QList<Action>& actions, std::function<void(uint id)> done,
                                  uint replaces) {
    connectSignals();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!busAvailable() || !bus.isConnected()) {
        // Runs before notify returns, unlike the other answers, so the caller must be ready for
        // done at once.
        done(0);
        return;
    }
    // The body is shown as markup by services that say so; the app's texts are plain.
    QDBusMessage capabilities =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("GetCapabilities"));
    QPointer<DesktopNotifications> self(this);
    // The watcher is a child of this object. When the object is destroyed during the call, the
    // watcher goes with it and done is not called at all.
    auto* capsWatcher = new QDBusPendingCallWatcher(bus.asyncCall(capabilities, kCallTimeoutMs), this);
    connect(capsWatcher, &QDBusPendingCallWatcher::finished, this,
            [self, appName, summary, body, actions, done, replaces](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<QStringList> caps = *w;
                w->deleteLater();
                if (!self)
                    return;
                if (caps.isError()) {
                    fdLog(kLog,
                          QStringLiteral("no desktop notification service: %1").arg(caps.error().message()));
                    done(0);
                    return;
                }
                const QStringList offered = caps.value();
                // With markup on offer, the "<" in a body like "a < b" has to be escaped or it
                // would be read as a tag; without it, escaping would show up as stray characters.
                const bool markup = offered.contains(QStringLiteral("body-markup"));
                // Notify takes one flat list of alternating keys and labels: "default", "Open" is
                // a single action. The list stays empty when the service offers no actions.
                QStringList actionList;
                if (offered.contains(QStringLiteral("actions"))) {
                    for (const Action& action : actions)
                        actionList << action.key << action.label;
                }
                QDBusMessage call =
                    QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
                // The desktop entry's name is the icon's too (framedesk.desktop, Icon=framedesk).
                const QString entry = QGuiApplication::desktopFileName();
                QVariantMap hints;
                if (!entry.isEmpty())
                    hints.insert(QStringLiteral("desktop-entry"), entry);
                // The order and types of these arguments form the signature Notify expects. A
                // replaces of 0 asks for a new notification, and -1 leaves the expiry time to the
                // service.
                call << appName << replaces << entry << summary << (markup ? body.toHtmlEscaped() : body)
                     << actionList << hints << int(-1);
                auto* watcher = new QDBusPendingCallWatcher(
                    QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), self.data());
                QObject::connect(watcher, &QDBusPendingCallWatcher::finished, self.data(),
                                 [done](QDBusPendingCallWatcher* nw) {
                                     QDBusPendingReply<uint> reply = *nw;
                                     nw->deleteLater();
                                     if (reply.isError()) {
                                         fdLog(kLog, QStringLiteral("the desktop did not show the "
                                                                    "notification: %1")
                                                         .arg(reply.error().message()));
                                         done(0);
                                         return;
                                     }
                                     done(reply.value());
                                 });
            });
}

// 0 is what notify hands out on failure, so there is nothing to close for it. The reply is not
// looked at, which is why an unknown id passes quietly.
void DesktopNotifications::closeNotification(uint id) {
    if (id == 0 || !busAvailable())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs);
}

// Ids are not filtered here, so listeners must compare them with those they got from done.
void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
    emit actionInvoked(id, actionKey);
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason) {
    emit notificationClosed(id, reason);
}
