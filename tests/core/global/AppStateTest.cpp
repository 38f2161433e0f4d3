// The idle timer, the suspend and resume sequences, the root controller and the main context.
#include "GlobalTestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

#include "support/TestSupport.h"

#include <QDir>

#include <thread>

using testsupport::waitUntil;

namespace {

// Records the app-state notifications and the root's hooks in the order they happen.
class AppStateTest : public GlobalTest {
  protected:
    // The base SetUp comes first because it empties the hooks; run later, it would wipe the ones
    // installed here. All three observers are registered with this as their owner, so TearDown can
    // drop them in one call.
    void SetUp() override {
        GlobalTest::SetUp();
        for (const QString& name : {GlobalFunctions::EVT_SUSPEND_ALL_CURRENT_PROCESSES,
                                    GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE,
                                    GlobalFunctions::EVT_SYSTEM_BECOMING_ACTIVE_FROM_BACKGROUND})
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [this](const Notification& n) {
                    EXPECT_EQ(n.object, nullptr);
                    // The posted name itself is logged, so the expected lists also pin the string
                    // values behind the constants.
                    log.append(n.name);
                },
                this);
        // Hooks and observers append to the same log, so comparing one list checks how root calls
        // and notifications interleave.
        GlobalFunctions::Hooks hooks;
        hooks.suspendOperations = [this] { log.append(QStringLiteral("root suspendOperations")); };
        hooks.applicationDidBecomeActiveActions = [this] {
            log.append(QStringLiteral("root applicationDidBecomeActiveActions"));
        };
        // Reads the member at call time, so a test may change cameraShooting after SetUp.
        hooks.cameraIsRunningTimedShoot = [this] { return cameraShooting; };
        GlobalFunctions::setHooks(hooks);
        // The flag belongs to the shared Application and is not among the things resetGlobalState
        // puts back, so the fixture clears it before and after each test.
        Application::shared()->setIdleTimerDisabled(false);
    }
    void TearDown() override {
        // The observers capture this; left registered, a later post would append to the log of a
        // destroyed fixture.
        NotificationCenter::defaultCenter().removeObserver(this);
        Application::shared()->setIdleTimerDisabled(false);
        GlobalTest::TearDown();
    }
    bool idleTimerDisabled() const { return Application::shared()->isIdleTimerDisabled(); }

    QStringList log;
    bool cameraShooting = false;
};

// The root stops its work before anyone is notified. The first two entries alone are what a plain
// suspendAllOperations gives.
const QStringList kInactiveSequence{QStringLiteral("root suspendOperations"),
                                    QStringLiteral("evtSuspendAllCurrentProcesses"),
                                    QStringLiteral("evtSystemBecomingInactive")};
const QStringList kActiveSequence{QStringLiteral("root applicationDidBecomeActiveActions"),
                                  QStringLiteral("evtSystemBecomingActiveFromBackground")};

// Two suspends followed by one reactivate end with the timer running again, so the calls set a
// flag and do not nest like a counter.
TEST_F(AppStateTest, IdleTimerFlag) {
    GlobalFunctions::suspendSystemIdleTimer();
    EXPECT_TRUE(idleTimerDisabled());
    GlobalFunctions::suspendSystemIdleTimer();
    EXPECT_TRUE(idleTimerDisabled());
    GlobalFunctions::reactivateSystemIdleTimer();
    EXPECT_FALSE(idleTimerDisabled());
}

// The idle timer is disabled beforehand, so the later false shows that going inactive switched it
// back on.
TEST_F(AppStateTest, BecomingInactiveLetsTheScreenLockThenSuspendsInOrder) {
    GlobalFunctions::suspendSystemIdleTimer();
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    EXPECT_FALSE(idleTimerDisabled());
    EXPECT_EQ(log, kInactiveSequence);

    log.clear();
    // Terminating gives the same three entries as becoming inactive.
    GlobalFunctions::suspendAllOperationsToTerminate();
    EXPECT_EQ(log, kInactiveSequence);

    log.clear();
    GlobalFunctions::suspendAllOperations();
    // mid(0, 2) keeps the root call and the suspend notification; a plain suspend must not
    // announce that the system is becoming inactive.
    EXPECT_EQ(log, kInactiveSequence.mid(0, 2));
}

TEST_F(AppStateTest, BecomingActiveDuringATimedShootKeepsTheScreenAwake) {
    cameraShooting = true;
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    // Going inactive enables the timer even during a shoot, so the true expected below can only
    // come from the resume.
    EXPECT_FALSE(idleTimerDisabled());
    log.clear();
    GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground();
    EXPECT_TRUE(idleTimerDisabled());
    EXPECT_EQ(log, kActiveSequence);
}

TEST_F(AppStateTest, BecomingActiveWithoutAShootLeavesTheIdleTimerOn) {
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    log.clear();
    // A hard launch logs the same sequence as a return from the background. With cameraShooting
    // left false, it does not disable the idle timer.
    GlobalFunctions::prepareAppForHardLaunch();
    EXPECT_FALSE(idleTimerDisabled());
    EXPECT_EQ(log, kActiveSequence);
}

TEST_F(AppStateTest, WithNoRootOrCameraYetTheNotificationsStillGoOut) {
    // Replaces the fixture's hooks with empty ones but leaves its observers in place, so just the
    // three notifications reach the log. With no camera hook to report a shoot, resuming leaves
    // the timer enabled.
    GlobalFunctions::setHooks({});
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground();
    EXPECT_EQ(log, (QStringList{"evtSuspendAllCurrentProcesses", "evtSystemBecomingInactive",
                                "evtSystemBecomingActiveFromBackground"}));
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

// Entering the background from the active state calls both applicationWillResignActive and
// applicationDidEnterBackground. The delegate suspends in each, so the log holds the three-entry
// sequence twice, six entries in all, while the way back resumes once.
TEST_F(AppStateTest, ResignAndBackgroundPostTheSequenceTwiceThenResumeOnce) {
    LifeCycleDelegate delegate;
    Application* app = Application::shared();
    app->setDelegate(&delegate);
    app->finishLaunching();
    // Activates only if launching has not already done so, since the test needs an active
    // application to start from.
    if (app->applicationState() != ApplicationState::Active)
        app->becomeActive();
    ASSERT_EQ(app->applicationState(), ApplicationState::Active);
    // Drops whatever the launch logged, so the next comparison sees the background step alone.
    log.clear();

    cameraShooting = true;
    app->enterBackground();
    EXPECT_EQ(log, kInactiveSequence + kInactiveSequence);
    EXPECT_FALSE(idleTimerDisabled());

    log.clear();
    app->becomeActive();
    EXPECT_EQ(log, kActiveSequence);
    EXPECT_TRUE(idleTimerDisabled());
    // The delegate is a local object and the application is shared, so the pointer is cleared
    // before the delegate goes out of scope.
    app->setDelegate(nullptr);
}

// A frame screen that the sharing screens may ask to hide its status bar.
class FrameScreen : public ViewController, public ForcedStatusBarHiding {
  public:
    // Stores the request instead of hiding anything; together with the update count it shows
    // whether a call arrived.
    void setForceStatusBarHidden(bool hidden) override { forced = hidden; }
    void setNeedsStatusBarAppearanceUpdate() override { ++updates; }
    bool forced = false;
    int updates = 0;
};

TEST_F(AppStateTest, ForcedToolbarHideReachesOnlyAFrameScreen) {
    auto* frames = new FrameScreen;
    NavigationController root(frames);
    // setHooks replaces the whole set, so the current hooks are copied and extended to keep the
    // fixture's logging ones.
    auto hooks = GlobalFunctions::hooks();
    hooks.topLevelView = [&root] { return &root; };
    GlobalFunctions::setHooks(hooks);
    EXPECT_EQ(GlobalFunctions::getTopLevelView(), &root);

    GlobalFunctions::forceToolBarHideForSharingOrExport(true);
    EXPECT_TRUE(frames->forced);
    EXPECT_EQ(frames->updates, 1);

    // A plain ViewController now covers the frame screen and does not implement
    // ForcedStatusBarHiding. Had the next call still reached the frame screen, forced would turn
    // false and updates would become 2.
    root.pushViewController(new ViewController, false);
    GlobalFunctions::forceToolBarHideForSharingOrExport(false);
    EXPECT_TRUE(frames->forced);
    EXPECT_EQ(frames->updates, 1);
}

// --- Main context ---

class MainContextTest : public GlobalTest {
  protected:
    void SetUp() override {
        GlobalTest::SetUp();
        auto model = std::make_shared<ManagedObjectModel>(QStringLiteral("GlobalTest"));
        model->addEntity(QStringLiteral("Album")).addAttribute(QStringLiteral("name"), AttributeType::String);
        model->addEntity(QStringLiteral("Photo"))
            .addAttribute(QStringLiteral("orderingIndex"), AttributeType::Integer64);
        ASSERT_TRUE(model->finalize());
        // The model is finalized before the coordinator takes it, and the store is added before a
        // context is built on the coordinator.
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        Error error;
        ASSERT_TRUE(coordinator->addPersistentStore(
            QDir(testsupport::homeDir()).filePath(QStringLiteral("global-%1.sqlite").arg(++storeNumber)),
            &error))
            << error.description.toStdString();
        context = std::make_unique<ManagedObjectContext>(coordinator);
        GlobalFunctions::Hooks hooks;
        hooks.managedObjectContext = [this] { return context.get(); };
        GlobalFunctions::setHooks(hooks);
    }
    void TearDown() override {
        // Taken down in reverse order of creation: first the hook that hands out the context
        // pointer, then the context, then its coordinator.
        GlobalFunctions::setHooks({});
        context.reset();
        coordinator.reset();
        GlobalTest::TearDown();
    }

    // Shared by the tests of this fixture and raised before use, so each SetUp in a run opens a
    // differently numbered store file.
    static inline int storeNumber = 0;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
};

TEST_F(MainContextTest, WorkersGetTheMainContextFromTheMainThread) {
    EXPECT_EQ(GlobalFunctions::getMainManagedObjectContext(), context.get());
    std::atomic<ManagedObjectContext*> seen{nullptr};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        seen = GlobalFunctions::getMainManagedObjectContext();
        done = true;
    });
    // Waits before joining, because join blocks this thread outright, and a lookup that hands over
    // to the main thread could then never finish.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seen.load(), context.get());
}

TEST_F(MainContextTest, ObjectFromURIIsStrictAndMainThreadOnly) {
    ManagedObject* album = context->insertNewObject(QStringLiteral("Album"));
    album->setValue(QStringLiteral("name"), QStringLiteral("Garden"));
    ASSERT_TRUE(context->save());
    const QString uri = album->objectID().URIRepresentation();
    // Establishes the prefix that most of the bad URIs below reuse, so those fail on what follows
    // it and not on the store part.
    ASSERT_TRUE(uri.startsWith(QStringLiteral("x-coredata://") + coordinator->storeUUID()));

    EXPECT_EQ(GlobalFunctions::getManagedObjectfromURLOnMainThread(uri), album);

    const QString base = QStringLiteral("x-coredata://") + coordinator->storeUUID();
    // The first three are well formed but lead to no object, and the fourth names another store.
    // The rest break the form: text after the number, a quote in the entity, a negative number, an
    // extra segment, t in place of p, a null string and a string without a scheme.
    for (const QString& bad :
         {base + QStringLiteral("/Album/p999"), // no such record
          base + QStringLiteral("/Photo/p1"),   // none of that entity
          base + QStringLiteral("/Nope/p1"),    // no such entity
          QStringLiteral("x-coredata://00000000-0000-0000-0000-000000000000/Album/p1"),
          base + QStringLiteral("/Album/p1 OR 1=1"), base + QStringLiteral("/Album/p1;DROP TABLE Album"),
          base + QStringLiteral("/Album'/p1"), base + QStringLiteral("/Album/p-1"),
          base + QStringLiteral("/Album/p1/extra"), QStringLiteral("x-coredata:///Album/t1234"), QString(),
          QStringLiteral("garbage")})
        EXPECT_EQ(GlobalFunctions::getManagedObjectfromURLOnMainThread(bad), nullptr) << bad.toStdString();

    // Nothing was harmed on the way.
    Error error;
    FetchRequest request(QStringLiteral("Album"));
    EXPECT_EQ(context->countForFetchRequest(request, &error), 1);

    // Static because the message handler is a plain function pointer and its lambda cannot
    // capture; cleared since it outlives a single run.
    static QStringList messages;
    messages.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { messages.append(m); });
    // Starts as a non-null pointer, so the null expected below must have come from the worker's
    // call.
    ManagedObject* fromWorker = album;
    std::thread worker([&] { fromWorker = GlobalFunctions::getManagedObjectfromURLOnMainThread(uri); });
    // Joining directly is enough here: off the main thread the lookup logs an error and returns
    // null. The old handler goes back only after the join, so that message is caught.
    worker.join();
    qInstallMessageHandler(previous);
    EXPECT_EQ(fromWorker, nullptr);
    EXPECT_TRUE(messages.contains(
        QStringLiteral("core: ERROR: You cannot use getManagedObjectfromURLOnMainThread from "
                       "a thread other than the main one")))
        << messages.join(QLatin1Char('|')).toStdString();
}

} // namespace
