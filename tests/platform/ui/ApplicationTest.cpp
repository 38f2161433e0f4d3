// Application states the desktop way: minimise, hide, show, screen lock, close and signals.
#include "platform/ui/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Writes every delegate call and every app-state notification into one list.
class Recorder : public ApplicationDelegate {
  public:
    Recorder() {
        for (const QString& name :
             {Application::DidFinishLaunchingNotification, Application::WillResignActiveNotification,
              Application::DidEnterBackgroundNotification, Application::WillEnterForegroundNotification,
              Application::DidBecomeActiveNotification, Application::WillTerminateNotification})
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const Notification& n) { log << n.name; }, this);
    }
    ~Recorder() override { NotificationCenter::defaultCenter().removeObserver(this); }

    void didFinishLaunching(Application&, const QVariantMap&) override { log << "didFinishLaunching"; }
    void applicationWillResignActive(Application&) override { log << "willResignActive"; }
    void applicationDidEnterBackground(Application&) override { log << "didEnterBackground"; }
    void applicationWillEnterForeground(Application&) override { log << "willEnterForeground"; }
    void applicationDidBecomeActive(Application&) override { log << "didBecomeActive"; }
    void applicationWillTerminate(Application&) override { log << "willTerminate"; }

    QStringList take() {
        QStringList out = log;
        log.clear();
        return out;
    }

    QStringList log;
};

const QStringList kToBackground = {"willResignActive", "UIApplicationWillResignActiveNotification",
                                   "didEnterBackground", "UIApplicationDidEnterBackgroundNotification"};
const QStringList kToActive = {"willEnterForeground", "UIApplicationWillEnterForegroundNotification",
                               "didBecomeActive", "UIApplicationDidBecomeActiveNotification"};
const QStringList kTerminate = {"willTerminate", "UIApplicationWillTerminateNotification"};

class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.setDelegate(&recorder);
        window.makeKeyAndVisible();
        QCoreApplication::processEvents();
        app.finishLaunching();
    }

    Recorder recorder;
    Application app;
    Window window;
};

} // namespace

TEST_F(ApplicationTest, LaunchEndsActive) {
    EXPECT_EQ(recorder.take(),
              QStringList({"didFinishLaunching", "UIApplicationDidFinishLaunchingNotification",
                           "didBecomeActive", "UIApplicationDidBecomeActiveNotification"}));
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    EXPECT_EQ(app.mainWindow(), &window);
    EXPECT_EQ(Application::existing(), &app);
    EXPECT_EQ(Application::shared(), &app);
    EXPECT_TRUE(Application::signalHandlersInstalled());
}

TEST_F(ApplicationTest, MinimiseAndRestore) {
    recorder.take();
    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.take(), kToBackground);
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.take(), kToActive);
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
}

TEST_F(ApplicationTest, HideAndShow) {
    recorder.take();
    window.hide();
    EXPECT_EQ(recorder.take(), kToBackground);
    window.hide(); // already there: nothing new
    EXPECT_TRUE(recorder.take().isEmpty());
    window.show();
    EXPECT_EQ(recorder.take(), kToActive);
}

TEST_F(ApplicationTest, FocusMovingToAnotherWindowChangesNothing) {
    recorder.take();
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&window, &deactivate);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
}

TEST_F(ApplicationTest, ScreenLockSendsTheAppToTheBackground) {
    recorder.take();
    app.screenLockChanged(true);
    EXPECT_EQ(recorder.take(), kToBackground);
    // While locked, the window coming up again does not make the app active.
    window.hide();
    window.show();
    EXPECT_TRUE(recorder.take().isEmpty());
    app.screenLockChanged(false);
    EXPECT_EQ(recorder.take(), kToActive);
}

TEST_F(ApplicationTest, ResignAloneAndBack) {
    recorder.take();
    app.resignActive();
    EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
    app.becomeActive();
    EXPECT_EQ(recorder.take(), QStringList({"willResignActive", "UIApplicationWillResignActiveNotification",
                                            "didBecomeActive", "UIApplicationDidBecomeActiveNotification"}));
}

TEST_F(ApplicationTest, ClosingTheWindowTerminatesOnce) {
    recorder.take();
    window.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.take(), kTerminate);
    EXPECT_TRUE(app.isTerminating());
    // Nothing after termination: no background on the hide that follows, no second terminate.
    app.terminate();
    app.enterBackground();
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST_F(ApplicationTest, IdleTimerFlag) {
    EXPECT_FALSE(app.isIdleTimerDisabled());
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    app.setIdleTimerDisabled(false);
    EXPECT_FALSE(app.isIdleTimerDisabled());
}

// Run in a child process by the test below (disabled, so a plain run neither runs nor skips it): a
// real event loop ended by a real signal.
TEST(ApplicationChild, DISABLED_RunsUntilSignalled) {
    struct Delegate : ApplicationDelegate {
        void applicationDidBecomeActive(Application&) override {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        void applicationWillTerminate(Application&) override {
            std::printf("willTerminate\n");
            std::fflush(stdout);
        }
    } delegate;
    auto token = NotificationCenter::defaultCenter().addObserver(
        Application::WillTerminateNotification, nullptr, [](const Notification& n) {
            std::printf("notification %s\n", qPrintable(n.name));
            std::fflush(stdout);
        });
    Application app;
    app.setDelegate(&delegate);
    Window window;
    window.makeKeyAndVisible();
    const int code = app.run();
    NotificationCenter::defaultCenter().removeObserver(token);
    std::printf("exited %d\n", code);
    std::fflush(stdout);
}

class ApplicationSignals : public ::testing::TestWithParam<int> {};

TEST_P(ApplicationSignals, SignalRunsTerminationHandlersAndEndsTheLoop) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ApplicationChild.DISABLED_RunsUntilSignalled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("ready\n")) {
        ASSERT_TRUE(child.waitForReadyRead(30000)) << out.constData();
        out += child.readAllStandardOutput();
    }
    ::kill(pid_t(child.processId()), GetParam());
    ASSERT_TRUE(child.waitForFinished(30000));
    out += child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();
    const qsizetype handler = out.indexOf("willTerminate\n");
    const qsizetype note = out.indexOf("notification UIApplicationWillTerminateNotification\n");
    const qsizetype exited = out.indexOf("exited 0\n");
    EXPECT_GE(handler, 0) << out.constData();
    EXPECT_GT(note, handler) << out.constData();
    EXPECT_GT(exited, note) << out.constData();
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, ApplicationSignals, ::testing::Values(SIGTERM, SIGINT));
