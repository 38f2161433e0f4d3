// Reminders while the window is not on screen (the screen is locked), on a private session bus
// with a notification service that records what it is asked: the desktop notification, its "Take
// Photo" opening the project's camera, and the in-app alert when no service answers. Its own test
// program, so this bus is the first session bus the process meets.
#include "AppTestSupport.h"
#include "support/SessionBusSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

using namespace reminderstest;

namespace {

// org.freedesktop.Notifications as a desktop offers it, recording each notification.
class RecordingNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // Notify fills this by position, in an order that differs from its own parameters, so a moved
    // field has to be moved there too.
    struct Shown {
        uint id;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        uint replacesId;
        QString appIcon;
        QVariantMap hints;
    };
    QList<Shown> shown;

  public slots:
    // Announcing "body-markup" is what obliges the app to escape the body, and the first test
    // relies on that.
    QStringList GetCapabilities() {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    }
    // The slot's name and parameter types form the D-Bus signature that callers use, so they have
    // to stay as they are. The last parameter, the expiry time, is not recorded.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        // A replaced notification keeps its id.
        const uint id = replacesId != 0 ? replacesId : next++;
        shown.append({id, appName, summary, body, actions, replacesId, appIcon, hints});
        return id;
    }
    void CloseNotification(uint) {}

  private:
    // Starts above 0 because a replacesId of 0 means that nothing is replaced, so 0 must not be
    // given out as an id.
    uint next = 7;
};

class RemindersOnTheDesktop : public RunningApp {
  protected:
    // One bus serves all tests of the suite. The address is empty when no bus could be started,
    // and SetUp and TearDown both look at that.
    static void SetUpTestSuite() { address = testsupport::PrivateSessionBus::start(); }
    static void TearDownTestSuite() { testsupport::PrivateSessionBus::stop(); }
    void SetUp() override {
        if (address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a session bus";
        RunningApp::SetUp();
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped SetUp too, and then there is no running
        // fixture to take down.
        if (address.isEmpty())
            return;
        // Taken off the bus before the next test, so that one which offers no service really meets
        // none. Without a service offered there is simply nothing to withdraw.
        withdrawService();
        RunningApp::TearDown();
    }
    void offerService() {
        // A named connection of its own lets the service act as another client on the bus. Asking
        // for the same name again returns the connection already open, so later tests share it.
        QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
        ASSERT_TRUE(desktop.isConnected());
        // The object comes before the service name, so whoever finds the name on the bus also
        // finds something to call. Only the slots are exported.
        ASSERT_TRUE(desktop.registerObject(DesktopPath(), &service, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void withdrawService() {
        QDBusConnection desktop(QStringLiteral("desktop"));
        desktop.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        desktop.unregisterObject(DesktopPath());
    }
    // The user chose an action on notification id.
    void invoke(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(
            DesktopPath(), QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        // The signal carries the id as an unsigned integer and then the action's key, in that
        // order; the key is "take-photo", not the label on the button.
        signal << id << action;
        QDBusConnection(QStringLiteral("desktop")).send(signal);
    }
    static QString DesktopPath() { return QStringLiteral("/org/freedesktop/Notifications"); }

    static inline QString address;
    // A member of the fixture, so each test begins with an empty record and with the first id.
    RecordingNotificationService service;
};

TEST_F(RemindersOnTheDesktop, TheDesktopShowsItAndTakePhotoOpensTheProjectsCamera) {
    offerService();
    start();
    // The name holds "&" and "<", the characters that would break the markup if they were passed
    // on as they are.
    Project* garden = project(QStringLiteral("Tom & Jerry <3"));
    project(QStringLiteral("Kitchen"));
    remind(garden, QStringLiteral("Morning"), 60);
    // Locking the screen takes the window off it, which sends the reminder to the desktop instead
    // of to an alert.
    app->screenLockChanged(true);
    ASSERT_FALSE(app->isWindowOnScreen());
    clock->advance(60);
    // The call arrives over the bus while events are processed, so it has to be awaited even
    // though the clock has already moved.
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.shown.size() == 1; }));
    const RecordingNotificationService::Shown shown = service.shown.first();
    EXPECT_EQ(shown.appName, QCoreApplication::applicationName());
    EXPECT_EQ(shown.summary, QStringLiteral("Reminder"));
    // The service takes markup, so the body is escaped.
    EXPECT_EQ(shown.body, QStringLiteral("Tom &amp; Jerry &lt;3 - Morning"));
    // The list goes in pairs of key and label: "default" is a click on the notification itself,
    // "take-photo" its button, and both read "Take Photo".
    EXPECT_EQ(shown.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Take Photo"),
                                          QStringLiteral("take-photo"), QStringLiteral("Take Photo")}));
    EXPECT_EQ(alertsTitled(QStringLiteral("Reminder")), 0);
    // The id reaches the app only with the service's reply. An action sent before that would
    // belong to a notification the app does not know yet.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return composition->delegate().desktopNotificationIds().size() == 1; }));

    // Another notification's action, or one the app did not show, changes nothing.
    invoke(shown.id + 100, QStringLiteral("take-photo"));
    app->screenLockChanged(false);
    invoke(shown.id, QStringLiteral("take-photo"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stack().size() == 3; }))
        << stack().join(' ').toStdString();
    EXPECT_EQ(stack(), (QStringList{QStringLiteral("ProjectsList"), QStringLiteral("ProjSummary"),
                                    QStringLiteral("AVCameraView2")}));
    EXPECT_EQ(Model::sharedModel()->currentProject(), garden);
    // Once acted on, the id is forgotten, so the same notification cannot open the camera a second
    // time.
    EXPECT_TRUE(composition->delegate().desktopNotificationIds().isEmpty());
}

TEST_F(RemindersOnTheDesktop, ARepeatReplacesTheLastOneAndEachCarriesTheAppsIconAndEntry) {
    offerService();
    start();
    Project* garden = project(QStringLiteral("Garden"));
    remind(garden, QStringLiteral("Minutely"), 60, LocalNotification::Minute);
    // Minutely is due at 60 and 120 seconds and Once at 90, so the steps of 60, 30 and 30 bring
    // one notification each, with Once between the two repeats.
    remind(garden, QStringLiteral("Once"), 90);
    app->screenLockChanged(true);
    clock->advance(60);
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.shown.size() == 1; }));
    clock->advance(30);
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.shown.size() == 2; }));
    clock->advance(30);
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.shown.size() == 3; }));
    const auto& shown = service.shown;
    EXPECT_EQ(shown[0].body, QStringLiteral("Garden - Minutely"));
    EXPECT_EQ(shown[0].replacesId, 0u);
    EXPECT_EQ(shown[1].body, QStringLiteral("Garden - Once"));
    EXPECT_EQ(shown[1].replacesId, 0u) << "another reminder stacks";
    EXPECT_EQ(shown[2].body, QStringLiteral("Garden - Minutely"));
    // With ids counted from 7, Minutely gets 7 and Once gets 8; the repeat names 7 and keeps it.
    // Once in between shows that the app remembers the id per reminder and not just the latest
    // one.
    EXPECT_EQ(shown[2].replacesId, shown[0].id) << "its next repeat takes the place of the last one";
    for (const auto& one : shown) {
        EXPECT_EQ(one.appIcon, QStringLiteral("framedesk"));
        EXPECT_EQ(one.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("framedesk"));
    }
}

TEST_F(RemindersOnTheDesktop, WithNoServiceTheWindowShowsTheReminder) {
    // No service is offered in this test, so nobody on the bus answers for the notification name.
    start();
    Project* garden = project(QStringLiteral("Garden"));
    remind(garden, QStringLiteral("Noon"), 60);
    app->screenLockChanged(true);
    clock->advance(60);
    // The screen is still locked, yet the alert is shown: with no desktop to take the reminder,
    // the app falls back on its own window so that it is not lost.
    ASSERT_TRUE(testsupport::waitUntil([&] { return alertsTitled(QStringLiteral("Reminder")) == 1; }));
    EXPECT_EQ(AlertLog::shared().last().message, QStringLiteral("Garden - Noon"));
    EXPECT_EQ(inAppEvents, 1);
    EXPECT_TRUE(service.shown.isEmpty());
}

} // namespace

#include "RemindersDesktopTest.moc"
