// The idle timer against a desktop screen saver on a private session bus: while the timer is off
// the app holds exactly one inhibition; turning it back on releases it. Its own test program, so
// this bus is the first session bus the process meets.
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/Application.h"
#include "support/SessionBusSupport.h"

#include "support/TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {

// org.freedesktop.ScreenSaver as a desktop offers it, counting the holds.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    QSet<uint> active;
    QStringList calls;

  public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        const uint cookie = next++;
        active.insert(cookie);
        calls.append(QStringLiteral("Inhibit %1 (%2)").arg(application, reason));
        return cookie;
    }
    void UnInhibit(uint cookie) {
        active.remove(cookie);
        calls.append(QStringLiteral("UnInhibit"));
    }

  private:
    uint next = 1;
};

class ScreenSaverTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { address = testsupport::PrivateSessionBus::start(); }
    static void TearDownTestSuite() { testsupport::PrivateSessionBus::stop(); }
    void SetUp() override {
        if (address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a session bus";
        // The desktop side: its own connection owning the screen saver's name.
        QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
        ASSERT_TRUE(desktop.isConnected());
        ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    void TearDown() override {
        if (address.isEmpty())
            return;
        Application::shared()->setIdleTimerDisabled(false);
        QDBusConnection desktop(QStringLiteral("desktop"));
        desktop.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        desktop.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }

    static inline QString address;
    FakeScreenSaver saver;
};

TEST_F(ScreenSaverTest, IdleTimerOffHoldsTheScreenSaverOnce) {
    GlobalFunctions::suspendSystemIdleTimer();
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());
    ASSERT_TRUE(waitUntil([&] { return saver.active.size() == 1; }))
        << saver.calls.join(QLatin1Char('|')).toStdString();

    // Asked again (each timed shoot and each return to the app does): still one hold.
    GlobalFunctions::suspendSystemIdleTimer();
    GlobalFunctions::suspendSystemIdleTimer();
    // Give any stray request time to arrive.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(saver.active.size(), 1) << saver.calls.join(QLatin1Char('|')).toStdString();

    GlobalFunctions::reactivateSystemIdleTimer();
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
    ASSERT_TRUE(waitUntil([&] { return saver.active.isEmpty(); }))
        << saver.calls.join(QLatin1Char('|')).toStdString();
}

TEST_F(ScreenSaverTest, BecomingInactiveReleasesTheHold) {
    GlobalFunctions::suspendSystemIdleTimer();
    ASSERT_TRUE(waitUntil([&] { return saver.active.size() == 1; }));
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    ASSERT_TRUE(waitUntil([&] { return saver.active.isEmpty(); }));
}

} // namespace

#include "ScreenSaverTest.moc"
