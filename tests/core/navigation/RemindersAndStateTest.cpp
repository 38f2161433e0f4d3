// The reminder jump, the in-app "Reminder" alert, and the suspend and wake-up of screens when the
// app changes state.
#include "NavigationTestSupport.h"
#include "app/AppWiring.h"

#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/Application.h"

using namespace navtest;
using S = TopLevelView::Screen;
using N = NavigationNames;

namespace {

// A null project yields a reminder whose project id matches neither project of the fixture, as if
// its project had been deleted after the reminder was set.
ReminderNotification reminderFor(Project* project, const QString& id = QStringLiteral("reminder-1")) {
    return {id,
            QStringLiteral("Time for today's photo of %1").arg(project ? project->name() : QString()),
            {{N::REMINDER_PROJECT_ID_KEY, project ? project->uniqueID() : QStringLiteral("gone-project")}}};
}

// Adds the application's own hooks to the fixture, so that the GlobalFunctions calls in these
// tests reach the root under test.
class Reminders : public NavigationTest {
  protected:
    void SetUp() override {
        NavigationTest::SetUp();
        GlobalFunctions::Hooks hooks;
        // The base TearDown destroys the root before it clears the hooks. The guarded pointer
        // turns null in between, where a plain one would dangle.
        QPointer<TopLevelView> top(root.get());
        AppWiring::fillRootHooks(hooks, [top]() -> NavigationController* { return top.data(); });
        GlobalFunctions::setHooks(hooks);
        // The event goes into the same log as the screens' calls, so the tests can check its place
        // in the order as well as its arrival. The last argument is the key under which TearDown
        // removes the observer.
        NotificationCenter::defaultCenter().addObserver(
            GlobalFunctions::EVT_SUSPEND_ALL_CURRENT_PROCESSES, nullptr,
            [](const Notification&) { calls().append(QStringLiteral("evtSuspendAllCurrentProcesses")); },
            this);
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        NavigationTest::TearDown();
    }
};

TEST_F(Reminders, AReminderOpensItsProjectsCameraWhateverWasOpen) {
    startWith({S::ProjSummary, S::ImagesGalleryView, S::PicsViewController});
    root->handleLaunchFromNotification(reminderFor(empty));
    // The project has no frames, which does not matter here: the camera is where the first ones
    // are made.
    EXPECT_EQ(model->currentProject(), empty);
    EXPECT_EQ(stack(), (QStringList{"ProjectsList", "ProjSummary", "AVCameraView2"}));
    // Running work stopped first; the camera was not on screen, so it was left alone.
    EXPECT_EQ(calls(),
              (QStringList{"PicsViewController.suspendOperations", "ImagesGalleryView.suspendOperations",
                           "ProjSummary.suspendOperations", "evtSuspendAllCurrentProcesses"}));
}

TEST_F(Reminders, AReminderWhileTheCameraIsShownResetsItsSession) {
    startWith({S::ProjSummary, S::AVCameraView2});
    root->navigateDirectlyToCameraViewForNotifications(reminderFor(trip));
    EXPECT_EQ(stack(), (QStringList{"ProjectsList", "ProjSummary", "AVCameraView2"}));
    // The first four entries are the general suspension checked in the test above. What follows
    // concerns the visible camera: it is stopped before its session is configured anew, and the
    // preview is sized last.
    EXPECT_EQ(calls().mid(4),
              (QStringList{"AVCameraView2.suspendOperations", "AVCameraView2.setConfigurationForNewSession",
                           "AVCameraView2.sizePreviewLayer"}));
}

TEST_F(Reminders, AReminderOfADeletedProjectIsCancelledAndOpensNothing) {
    startWith({S::ProjSummary});
    root->handleLaunchFromNotification(reminderFor(nullptr, QStringLiteral("reminder-9")));
    settle();
    EXPECT_EQ(AlertLog::shared().last().title, "No Project Found");
    EXPECT_EQ(AlertLog::shared().last().message,
              "No project associated with this reminder could be found. This "
              "reminder will now be deleted from the system");
    EXPECT_EQ(cancelledReminders, QStringList{"reminder-9"});
    EXPECT_EQ(stack(), (QStringList{"ProjectsList", "ProjSummary"}));
    EXPECT_EQ(model->currentProject(), trip);
    // An unknown project stops the jump before any running work is suspended.
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(Reminders, InAppRemindersOfferTheCameraOneAfterTheOther) {
    startWith({S::ProjSummary, S::ImagesGalleryView});
    QStringList shown;
    // The callback reports that the alert has come up, not that it was answered. It captures a
    // local by reference, which holds because both alerts are shown before the test ends.
    root->handleInAppNotification(reminderFor(trip, QStringLiteral("first")), [&] { shown << "first"; });
    root->handleInAppNotification(reminderFor(empty, QStringLiteral("second")), [&] { shown << "second"; });
    settle();
    // The second waits until the first is answered.
    ASSERT_EQ(AlertLog::shared().records().size(), 1);
    EXPECT_EQ(shown, QStringList{"first"});
    // Counts the waiting alerts without the one on screen: two reminders, one shown, one queued.
    EXPECT_EQ(AlertController::queuedAlertCount(), 1);
    ASSERT_TRUE(AlertController::answerTopAlert("Ignore"));
    settle();
    const QList<AlertRecord> alerts = AlertLog::shared().records();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0].answer, "Ignore");
    EXPECT_EQ(alerts[1].title, "Reminder");
    EXPECT_EQ(alerts[1].message, "Time for today's photo of Empty");
    EXPECT_TRUE(alerts[1].buttons.contains("Take Photo"));
    EXPECT_TRUE(alerts[1].buttons.contains("Ignore"));
    EXPECT_EQ(shown, (QStringList{"first", "second"}));
    ASSERT_NE(AlertController::topAlert(), nullptr);
    // The alert carries its own notification. With two reminders pending, this ties "Take Photo"
    // to the one on screen; the second names the other project, so a mix-up would show in the
    // current project below.
    EXPECT_EQ(AlertController::topAlert(), root->reminderAlertView());
    EXPECT_EQ(root->reminderAlertView()
                  ->info()
                  .value(TopLevelView::REMINDER_ALERT_NOTIFICATION_KEY)
                  .value<ReminderNotification>()
                  .identifier,
              "second");

    ASSERT_TRUE(AlertController::answerTopAlert("Take Photo"));
    settle();
    EXPECT_EQ(model->currentProject(), empty);
    EXPECT_EQ(stack(), (QStringList{"ProjectsList", "ProjSummary", "AVCameraView2"}));
    EXPECT_EQ(root->reminderAlertView(), nullptr);
}

TEST_F(Reminders, IgnoringTheInAppReminderChangesNothing) {
    startWith({S::ProjSummary, S::ImagesGalleryView});
    // The callback for the moment of showing may be left out.
    root->handleInAppNotification(reminderFor(empty));
    settle();
    ASSERT_TRUE(AlertController::answerTopAlert("Ignore"));
    settle();
    EXPECT_EQ(model->currentProject(), trip);
    EXPECT_EQ(stack(), (QStringList{"ProjectsList", "ProjSummary", "ImagesGalleryView"}));
    EXPECT_EQ(root->reminderAlertView(), nullptr);
    EXPECT_TRUE(calls().isEmpty());
}

// --- app state ---

TEST_F(Reminders, GoingInactiveSuspendsPlaybackGalleryAndSummary) {
    startWith({S::ProjSummary, S::AVCameraView2});
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    // The three screens are suspended whether or not they are in the stack; playback and gallery
    // are not. The camera, though visible, gets no call on this path.
    EXPECT_EQ(calls(),
              (QStringList{"PicsViewController.suspendOperations", "ImagesGalleryView.suspendOperations",
                           "ProjSummary.suspendOperations", "evtSuspendAllCurrentProcesses"}));
}

struct WakeCase {
    QList<S> start;
    QString woken; // empty: nobody
};

TEST_F(Reminders, BecomingActiveWakesOnlyTheVisibleCameraGuidePlaybackOrRecorder) {
    const QList<WakeCase> cases = {
        {{S::ProjSummary, S::AVCameraView2}, "AVCameraView2"},
        {{S::ProjSummary, S::SettingsView, S::AdjustTargetView}, "AdjustTargetView"},
        {{S::ProjSummary, S::PicsViewController}, "PicsViewController"},
        {{S::ProjSummary}, {}},
        {{S::ProjSummary, S::ImagesGalleryView}, {}},
        {{S::ProjSummary, S::AVCameraView2, S::SettingsView}, {}},
    };
    // startWith empties the call log, so no case sees the wake-up of the one before. The last case
    // has the camera beneath the settings: being in the stack is not enough, the screen must be on
    // top.
    for (const WakeCase& c : cases) {
        startWith(c.start);
        root->applicationDidBecomeActiveActions();
        EXPECT_EQ(calls(),
                  c.woken.isEmpty() ? QStringList() : QStringList{c.woken + ".reawakeFromInactiveState"})
            << qPrintable(stack().join(" > "));
    }
    // The voice-over recorder too.
    startWith({S::ProjSummary});
    // The recorder is made per request, so startWith cannot place it. The request succeeds because
    // the current project has frames and SetUp allows the microphone.
    postFrom(root->summary(), N::EVT_SHOW_VO_RECORDING_VIEW);
    calls().clear();
    // Takes the way through the installed hooks, where the loop above called the root directly.
    GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground();
    EXPECT_EQ(calls(), QStringList{"RecordingView.reawakeFromInactiveState"});
}

// Becoming active keeps the screen awake while the camera runs a timed shoot (or its delayed
// start), and only then.
TEST_F(Reminders, BecomingActiveHoldsTheScreenAwakeOnlyDuringAShoot) {
    startWith({S::ProjSummary, S::AVCameraView2});
    auto* camera = dynamic_cast<AVCameraView2*>(root->avCamera());
    ASSERT_NE(camera, nullptr);
    Application* app = Application::shared();
    // The second false shows that nothing of the shoot lingers once it has ended.
    for (bool shooting : {false, true, false}) {
        SCOPED_TRACE(shooting);
        camera->shooting = shooting;
        // Starting each round from false makes a true afterwards the work of the call under test.
        app->setIdleTimerDisabled(false);
        EXPECT_EQ(GlobalFunctions::hooks().cameraIsRunningTimedShoot(), shooting);
        GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground();
        EXPECT_EQ(app->isIdleTimerDisabled(), shooting);
    }
    // The application object is shared by the whole process, so later tests would inherit the
    // setting.
    app->setIdleTimerDisabled(false);
}

} // namespace
