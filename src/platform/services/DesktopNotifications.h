#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Desktop notifications through the session's org.freedesktop.Notifications service (QtDBus).
// A notification shows the app's name and icon, a summary and a body (escaped where the service
// takes markup) and offers actions; it names the app's desktop entry (the application's desktop
// file name, which is also its icon's name) and may take the place of one shown before. The
// service reports the action the user chose. Without a session bus or a service that answers,
// notify reports failure and nothing is shown. Main thread.
class DesktopNotifications : public QObject {
    Q_OBJECT
  public:
    static inline const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
    // The action a click on the notification itself runs.
    static inline const QString DEFAULT_ACTION = QStringLiteral("default");

    explicit DesktopNotifications(QObject* parent = nullptr);
    ~DesktopNotifications() override;

    struct Action {
        QString key;
        QString label;
    };
    // Shows a notification, in place of the notification `replaces` when that is still shown;
    // done gets the service's id, or 0 when no service showed it.
    void notify(const QString& appName, const QString& summary, const QString& body,
                const QList<Action>& actions, std::function<void(uint id)> done, uint replaces = 0);
    // Takes a notification off the screen (nothing for an unknown id).
    void closeNotification(uint id);

  signals:
    // The user chose action (its key) on the notification id.
    void actionInvoked(uint id, const QString& actionKey);
    // The notification went away (expired, dismissed, closed by the app).
    void notificationClosed(uint id, uint reason);

  private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

  private:
    bool busAvailable() const;
    void connectSignals();
    bool connected_ = false;
};
