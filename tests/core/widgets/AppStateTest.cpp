// The idle timer, the suspend and resume sequences and the root controller.
#include "GlobalUITestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

#include "support/TestSupport.h"

using testsupport::waitUntil;

namespace {

// Records the app-state notifications and the root's hooks in the order they happen.
class AppStateTest : public GlobalUITest {
  protected:
    // Puts three notifications and two hooks into one log, so a test can compare the order across
    // both kinds of event. The base class does its reset before anything is installed here.
    void SetUp() override {
        GlobalUITest::SetUp();
        // One handler serves all three names. Passing the fixture as the observer lets TearDown
        // remove them with a single call.
        for (const QString& name : {GlobalFunctions::EVT_SUSPEND_ALL_CURRENT_PROCESSES,
                                    GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE,
                                    GlobalFunctions::EVT_SYSTEM_BECOMING_ACTIVE_FROM_BACKGROUND})
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [this](const Notification& n) {
                    // These notifications concern the whole app, so they are expected to carry no
                    // sender.
                    EXPECT_EQ(n.object, nullptr);
                    log.append(n.name);
                },
                this);
        // The hooks hold the fixture's address, so they must not be called once the fixture is
        // gone.
        GlobalFunctions::Hooks hooks;
        hooks.suspendOperations = [this] { log.append(QStringLiteral("root suspendOperations")); };
        hooks.applicationDidBecomeActiveActions = [this] {
            log.append(QStringLiteral("root applicationDidBecomeActiveActions"));
        };
        // The flag is read when the hook is called, so a test may change cameraShooting long after
        // SetUp.
        hooks.cameraIsRunningTimedShoot = [this] { return cameraShooting; };
        GlobalFunctions::setHooks(hooks);
        // The idle timer flag lives in the shared Application and outlasts a test, so each test
        // starts from a known value.
        Application::shared()->setIdleTimerDisabled(false);
    }
    // The observers go first: a notification posted after the fixture's destruction would write to
    // a dead log.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        Application::shared()->setIdleTimerDisabled(false);
        GlobalUITest::TearDown();
    }
    bool idleTimerDisabled() const { return Application::shared()->isIdleTimerDisabled(); }

    QStringList log;
    bool cameraShooting = false;
};

// The root's hook comes before the notifications, and the general suspend before the one about
// becoming inactive. Tests compare whole lists, so a missing, extra or swapped entry fails.
const QStringList kInactiveSequence{QStringLiteral("root suspendOperations"),
                                    QStringLiteral("evtSuspendAllCurrentProcesses"),
                                    QStringLiteral("evtSystemBecomingInactive")};
const QStringList kActiveSequence{QStringLiteral("root applicationDidBecomeActiveActions"),
                                  QStringLiteral("evtSystemBecomingActiveFromBackground")};

// Two suspends are undone by one reactivate, which shows that the timer is a plain flag and not a
// counter.
TEST_F(AppStateTest, IdleTimerFlag) {
    GlobalFunctions::suspendSystemIdleTimer();
    EXPECT_TRUE(idleTimerDisabled());
    GlobalFunctions::suspendSystemIdleTimer();
    EXPECT_TRUE(idleTimerDisabled());
    GlobalFunctions::reactivateSystemIdleTimer();
    EXPECT_FALSE(idleTimerDisabled());
}

// Compares three ways to suspend. Becoming inactive and terminating both give the full sequence,
// while the plain suspend leaves out the last notification.
TEST_F(AppStateTest, BecomingInactiveLetsTheScreenLockThenSuspendsInOrder) {
    GlobalFunctions::suspendSystemIdleTimer();
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    // The flag was set at the start of the test, so false here shows that going inactive itself
    // lets the screen lock again.
    EXPECT_FALSE(idleTimerDisabled());
    EXPECT_EQ(log, kInactiveSequence);

    log.clear();
    GlobalFunctions::suspendAllOperationsToTerminate();
    EXPECT_EQ(log, kInactiveSequence);

    log.clear();
    GlobalFunctions::suspendAllOperations();
    // mid(0, 2) keeps the root hook and evtSuspendAllCurrentProcesses and drops
    // evtSystemBecomingInactive.
    EXPECT_EQ(log, kInactiveSequence.mid(0, 2));
}

TEST_F(AppStateTest, BecomingActiveDuringATimedShootKeepsTheScreenAwake) {
    cameraShooting = true;
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    EXPECT_FALSE(idleTimerDisabled());
    // Drops the suspend entries, so the comparison below covers the resume alone.
    log.clear();
    GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground();
    EXPECT_TRUE(idleTimerDisabled());
    EXPECT_EQ(log, kActiveSequence);
}

TEST_F(AppStateTest, BecomingActiveWithoutAShootLeavesTheIdleTimerOn) {
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    log.clear();
    // The hard launch gives the same sequence as a return from the background.
    GlobalFunctions::prepareAppForHardLaunch();
    EXPECT_FALSE(idleTimerDisabled());
    EXPECT_EQ(log, kActiveSequence);
}

TEST_F(AppStateTest, WithNoRootOrCameraYetTheNotificationsStillGoOut) {
    // Replaces every hook with an unset one. The observers stay, because they are registered with
    // the notification centre and not through the hooks.
    GlobalFunctions::setHooks({});
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground();
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(log, (QStringList{"evtSuspendAllCurrentProcesses", "evtSystemBecomingInactive",
                                "evtSystemBecomingActiveFromBackground"}));
    // With no camera hook to ask, resuming counts as having no timed shoot.
    EXPECT_FALSE(idleTimerDisabled());
}

// The application's life cycle as the app delegate answers it.
class LifeCycleDelegate : public ApplicationDelegate {
  public:
    void applicationWillResignActive(Application&) override {
        GlobalFunctions::suspendAllOperationsToBecomeInactive();
    }
    void applicationDidEnterBackground(Application&) override {
        GlobalFunctions::suspendAllOperationsToBecomeInactive();
    }
    void applicationDidBecomeActive(Application&) override {
        GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground();
    }
};

// Going from active to background calls both applicationWillResignActive and
// applicationDidEnterBackground. Each runs the full suspend, so the log holds 2 * 3 = 6 entries,
// while the resume logs its two only once.
TEST_F(AppStateTest, ResignAndBackgroundPostTheSequenceTwiceThenResumeOnce) {
    LifeCycleDelegate delegate;
    Application* app = Application::shared();
    app->setDelegate(&delegate);
    app->finishLaunching();
    // The test works whether or not launching already made the app active.
    if (app->applicationState() != ApplicationState::Active)
        app->becomeActive();
    ASSERT_EQ(app->applicationState(), ApplicationState::Active);
    // Launching and activating may have logged entries of their own.
    log.clear();

    cameraShooting = true;
    app->enterBackground();
    EXPECT_EQ(log, kInactiveSequence + kInactiveSequence);
    EXPECT_FALSE(idleTimerDisabled());

    log.clear();
    app->becomeActive();
    EXPECT_EQ(log, kActiveSequence);
    EXPECT_TRUE(idleTimerDisabled());
    // The delegate is a local object, so the shared application must let go of it before it is
    // destroyed.
    app->setDelegate(nullptr);
}

// A frame screen that the sharing screens may ask to hide its status bar.
class FrameScreen : public ViewController, public ForcedStatusBarHiding {
  public:
    void setForceStatusBarHidden(bool hidden) override { forced = hidden; }
    void setNeedsStatusBarAppearanceUpdate() override { ++updates; }
    bool forced = false;
    // Counts the calls, so a test can tell one refresh from several or none.
    int updates = 0;
};

TEST_F(AppStateTest, ForcedToolbarHideReachesOnlyAFrameScreen) {
    auto* frames = new FrameScreen;
    NavigationController root(frames);
    // Starts from the hooks set in SetUp and adds one, since setHooks replaces the whole set.
    auto hooks = GlobalFunctions::hooks();
    // Refers to the local root, so this hook is good only while the test body runs.
    hooks.topLevelView = [&root] { return &root; };
    GlobalFunctions::setHooks(hooks);
    EXPECT_EQ(GlobalFunctions::getTopLevelView(), &root);

    GlobalFunctions::forceToolBarHideForSharingOrExport(true);
    EXPECT_TRUE(frames->forced);
    EXPECT_EQ(frames->updates, 1);

    // A plain ViewController is now on top. The request to show the bar again finds no frame
    // screen there, so the covered one keeps forced at true and its count at 1.
    root.pushViewController(new ViewController, false);
    GlobalFunctions::forceToolBarHideForSharingOrExport(false);
    EXPECT_TRUE(frames->forced);
    EXPECT_EQ(frames->updates, 1);
}

} // namespace
