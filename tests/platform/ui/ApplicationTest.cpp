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
#include <functional>

#include <gtest/gtest.h>

namespace {

// Writes every delegate call and every app-state notification into one list.
class Recorder : public ApplicationDelegate {
  public:
    // All six subscriptions name this object as their owner, which lets the destructor drop them
    // with a single call. The lambda captures a raw pointer to the recorder, so the subscriptions
    // must not outlive it.
    Recorder() {
        for (const QString& name :
             {Application::DidFinishLaunchingNotification, Application::WillResignActiveNotification,
              Application::DidEnterBackgroundNotification, Application::WillEnterForegroundNotification,
              Application::DidBecomeActiveNotification, Application::WillTerminateNotification})
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const Notification& n) { log << n.name; }, this);
    }
    ~Recorder() override { NotificationCenter::defaultCenter().removeObserver(this); }

    // Delegate calls are logged under short names and notifications under their full ones, so a
    // single list shows which of the two came first for the same change.
    void didFinishLaunching(Application&, const QVariantMap&) override { log << "didFinishLaunching"; }
    void applicationWillResignActive(Application&) override { log << "willResignActive"; }
    void applicationDidEnterBackground(Application&) override { log << "didEnterBackground"; }
    void applicationWillEnterForeground(Application&) override { log << "willEnterForeground"; }
    void applicationDidBecomeActive(Application&) override { log << "didBecomeActive"; }
    void applicationWillTerminate(Application&) override { log << "willTerminate"; }

    // Empties the log as it hands it over, so an expectation covers just what happened since the
    // previous call.
    QStringList take() {
        QStringList out = log;
        log.clear();
        return out;
    }

    QStringList log;
};

// A delegate call comes before its matching notification. The tests compare whole lists, so a
// missing, repeated or swapped entry fails.
const QStringList kToBackground = {"willResignActive", "UIApplicationWillResignActiveNotification",
                                   "didEnterBackground", "UIApplicationDidEnterBackgroundNotification"};
// This is the way back from the background. A return from Inactive has just the second pair, as
// ResignAloneAndBack shows.
const QStringList kToActive = {"willEnterForeground", "UIApplicationWillEnterForegroundNotification",
                               "didBecomeActive", "UIApplicationDidBecomeActiveNotification"};
const QStringList kTerminate = {"willTerminate", "UIApplicationWillTerminateNotification"};

class ApplicationTest : public ::testing::Test {
  protected:
    // The delegate is set first so that it hears the launch, and the window is up before launching
    // finishes. The launch entries stay in the log, so a test that does not care about them calls
    // take() before it starts.
    void SetUp() override {
        app.setDelegate(&recorder);
        window.makeKeyAndVisible();
        QCoreApplication::processEvents();
        app.finishLaunching();
    }

    // Declared before the application because members are destroyed in reverse order: the
    // application holds a pointer to this delegate and has to go first.
    Recorder recorder;
    Application app;
    Window window;
};

} // namespace

TEST_F(ApplicationTest, LaunchEndsActive) {
    // Launching goes straight to active; there is no willEnterForeground, because the application
    // was not in the background before.
    EXPECT_EQ(recorder.take(),
              QStringList({"didFinishLaunching", "UIApplicationDidFinishLaunchingNotification",
                           "didBecomeActive", "UIApplicationDidBecomeActiveNotification"}));
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    EXPECT_EQ(app.mainWindow(), &window);
    // Both accessors must give the fixture's own instance.
    EXPECT_EQ(Application::existing(), &app);
    EXPECT_EQ(Application::shared(), &app);
    EXPECT_TRUE(Application::signalHandlersInstalled());
}

// Minimising, hiding, another window taking the focus and locking the screen change no state;
// only the window-on-screen answer follows them.
TEST_F(ApplicationTest, NothingTheWindowOrTheScreenDoesChangesTheState) {
    // Throws away the launch entries, so anything logged in the loop below comes from a step.
    recorder.take();
    QWidget other;
    other.resize(200, 200);
    // One row of the table: what to do, and whether the window counts as on screen afterwards. The
    // name labels a failure.
    struct Step {
        const char* name;
        std::function<void()> apply;
        bool onScreen;
    };
    // The steps build on one another, so their order matters. For example, the window is restored
    // while the screen is locked and still counts as off screen; unlocking alone then makes the
    // answer true, since the window is no longer minimised.
    const Step steps[] = {
        {"minimised", [&] { window.showMinimized(); }, false},
        {"restored", [&] { window.showNormal(); }, true},
        {"hidden", [&] { window.hide(); }, false},
        {"hidden twice", [&] { window.hide(); }, false},
        {"shown", [&] { window.show(); }, true},
        {"focus to another window",
         [&] {
             other.show();
             other.activateWindow();
             QApplication::setActiveWindow(&other);
             // Sent by hand, so the window gets a deactivation even where the platform delivers
             // none.
             QEvent deactivate(QEvent::WindowDeactivate);
             QCoreApplication::sendEvent(&window, &deactivate);
         },
         true},
        {"screen locked", [&] { app.screenLockChanged(true); }, false},
        {"minimised while locked", [&] { window.showMinimized(); }, false},
        {"restored while locked", [&] { window.showNormal(); }, false},
        {"screen unlocked", [&] { app.screenLockChanged(false); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        // Lets queued window events arrive before the checks; otherwise a late effect would be
        // blamed on the next step.
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder.take().isEmpty());
        EXPECT_EQ(app.applicationState(), ApplicationState::Active);
        EXPECT_EQ(app.isWindowOnScreen(), step.onScreen);
    }
}

TEST_F(ApplicationTest, ResignAloneAndBack) {
    recorder.take();
    // Resigning stops at Inactive without touching the background, so coming back logs the
    // didBecomeActive pair and no foreground pair.
    app.resignActive();
    EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
    app.becomeActive();
    EXPECT_EQ(recorder.take(), QStringList({"willResignActive", "UIApplicationWillResignActiveNotification",
                                            "didBecomeActive", "UIApplicationDidBecomeActiveNotification"}));
    // From Active, entering the background resigns first by itself: the expected list opens with
    // willResignActive although the test does not call resignActive() here.
    app.enterBackground();
    app.becomeActive();
    EXPECT_EQ(recorder.take(), kToBackground + kToActive);
}

// Quitting resigns, enters the background and terminates, in that order and once, whether the
// window is up or minimised.
TEST(ApplicationQuit, ClosingTheWindowResignsEntersTheBackgroundAndTerminatesOnce) {
    for (bool minimised : {false, true}) {
        SCOPED_TRACE(minimised);
        // Each round needs its own recorder, application and window, because termination is final,
        // as the end of the loop body checks. The recorder again comes before the application that
        // points to it.
        Recorder rec;
        Application quitting;
        quitting.setDelegate(&rec);
        Window w;
        w.makeKeyAndVisible();
        QCoreApplication::processEvents();
        quitting.finishLaunching();
        if (minimised) {
            w.showMinimized();
            QCoreApplication::processEvents();
        }
        // Discards the launch entries, leaving the log to the close alone.
        rec.take();
        w.close();
        QCoreApplication::processEvents();
        EXPECT_EQ(rec.take(), kToBackground + kTerminate);
        EXPECT_TRUE(quitting.isTerminating());
        // Termination has no state of its own: the state stays Background, and isTerminating() is
        // what tells a quitting application from one merely in the background.
        EXPECT_EQ(quitting.applicationState(), ApplicationState::Background);
        // Nothing after termination: no second terminate, no way back.
        quitting.terminate();
        quitting.becomeActive();
        quitting.enterBackground();
        EXPECT_TRUE(rec.take().isEmpty());
    }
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
    // The delegate prints a line per event for the parent process to read. Standard output is a
    // pipe there and therefore buffered, so without the flushes the parent would not see "ready"
    // while the child runs and would time out.
    struct Delegate : ApplicationDelegate {
        void applicationDidBecomeActive(Application&) override {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        void applicationDidEnterBackground(Application&) override {
            std::printf("didEnterBackground\n");
            std::fflush(stdout);
        }
        void applicationWillTerminate(Application&) override {
            std::printf("willTerminate\n");
            std::fflush(stdout);
        }
    } delegate;
    // Registered before the application exists, and printed with a prefix so that the parent can
    // tell the notification from the delegate's own willTerminate line.
    auto token = NotificationCenter::defaultCenter().addObserver(
        Application::WillTerminateNotification, nullptr, [](const Notification& n) {
            std::printf("notification %s\n", qPrintable(n.name));
            std::fflush(stdout);
        });
    Application app;
    app.setDelegate(&delegate);
    Window window;
    window.makeKeyAndVisible();
    // Blocks until the signal ends the loop. The "exited" line after it shows that run() returned
    // normally instead of the process being killed.
    const int code = app.run();
    NotificationCenter::defaultCenter().removeObserver(token);
    std::printf("exited %d\n", code);
    std::fflush(stdout);
}

// The parameter is the signal number to send.
class ApplicationSignals : public ::testing::TestWithParam<int> {};

// Starts this same test binary as a child, waits until it reports being active, sends the signal,
// and then checks the order of the lines the child printed.
TEST_P(ApplicationSignals, SignalRunsTerminationHandlersAndEndsTheLoop) {
    QProcess child;
    // Keeps the parent's environment but forces the offscreen platform, so the child needs no
    // display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Keeps error output out of the text searched below; it is shown if the exit code is wrong.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // The filter picks the child test alone, and the second flag is needed because its name starts
    // with DISABLED_.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ApplicationChild.DISABLED_RunsUntilSignalled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    // Output may arrive in pieces, so it is collected until the whole line is there. Signalling
    // earlier could hit the child before its handlers are installed.
    while (!out.contains("ready\n")) {
        ASSERT_TRUE(child.waitForReadyRead(30000)) << out.constData();
        out += child.readAllStandardOutput();
    }
    ::kill(pid_t(child.processId()), GetParam());
    ASSERT_TRUE(child.waitForFinished(30000));
    out += child.readAllStandardOutput();
    // A signal left to its default action would end the child as a crash, so a normal exit shows
    // that it was handled.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();
    // indexOf() gives -1 for a missing line. The first position must be at least 0 and the later
    // ones strictly greater than the one before, so a missing line fails just like a wrong order:
    // with background at 6 and no handler line, -1 > 6 is false.
    const qsizetype background = out.indexOf("didEnterBackground\n");
    const qsizetype handler = out.indexOf("willTerminate\n");
    const qsizetype note = out.indexOf("notification UIApplicationWillTerminateNotification\n");
    const qsizetype exited = out.indexOf("exited 0\n");
    EXPECT_GE(background, 0) << out.constData();
    EXPECT_GT(handler, background) << out.constData();
    EXPECT_GT(note, handler) << out.constData();
    EXPECT_GT(exited, note) << out.constData();
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, ApplicationSignals, ::testing::Values(SIGTERM, SIGINT));
