// The progress overlay's state machine, driven by fake jobs that post from worker threads.
#include "core/progress/ProgressView.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/GlobalTestSupport.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/progress/ProgressEndGuard.h"
#include "core/progress/ProgressEvent.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/DeviceInfo.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testsupport::waitUntil;

namespace {

// A long job: its own worker thread, on which every step is posted (and on which the overlay's
// handlers therefore run). It stops when the overlay asks.
class FakeJob {
  public:
    FakeJob() : queue_(QStringLiteral("fake job")) {}
    // The handler added in listenTo() captures this job, so it has to be removed before the job
    // goes away.
    ~FakeJob() { NotificationCenter::defaultCenter().removeObserver(this); }

    // Runs fn on the job's thread and waits for it.
    void onWorker(const std::function<void()>& fn) { queue_.sync(fn); }
    // Because the post runs through a synchronous queue call, the observers have been called by
    // the time this returns. What they pass on to the main queue still waits until the test
    // processes events.
    void begin() {
        onWorker([this] { ProgressEvent::postBegin(this); });
    }
    void step(int i, int total) {
        onWorker([this, i, total] { ProgressEvent::postStep(this, i, total); });
    }
    void end() {
        onWorker([this] { ProgressEvent::postEnd(this); });
    }
    // The job is the sender of this answer, while listenTo() hears the overlay as sender, so an
    // answer is never counted as a request.
    void answerCancel() {
        onWorker([this] { ProgressEvent::postCancelled(this); });
    }
    // What the starting screen does: hear the overlay's cancel request.
    void listenTo(ProgressView* overlay) {
        NotificationCenter::defaultCenter().addObserver(
            ProgressEvent::CANCEL, overlay, [this](const Notification&) { ++cancelRequests; }, this);
    }

    // Atomic because the handler counts on whichever thread posts the request, while the test
    // reads the value on the main thread.
    std::atomic<int> cancelRequests{0};

  private:
    SerialQueue queue_;
};

// A screen with some content under the overlay.
class BusyScreen : public ViewController {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(240, 196, 120));
        g.setColorAt(1, QColor(70, 110, 160));
        p.fillRect(rect(), g);
        p.setPen(QColor(33, 39, 48));
        p.setFont(QFont(QString(), 22, QFont::Bold));
        p.drawText(QRect(0, 60, width(), 40), Qt::AlignCenter, QStringLiteral("Garden Time-Lapse"));
    }
};

// Fresh battery cache, no alerts and nothing left on screen (GlobalTest), a machine whose battery
// the test sets, and a window with a screen to put overlays over.
class ProgressViewTest : public GlobalTest {
  protected:
    // The fake machine must be in place before setBattery() has the manager forget its reading. A
    // level of 80 % keeps the low battery path out of tests that don't ask for it. The last call
    // lets the window handle its show events before a test measures anything.
    void SetUp() override {
        GlobalTest::SetUp();
        // The overlay's alerts are seen on screen, as the app shows them, not only recorded.
        AlertController::presentUserAlerts();
        AlertLog::shared().clear();
        DeviceInfo::setShared(machine);
        setBattery(0.8f, PowerSupply::State::Unplugged);
        root = new BusyScreen;
        window.setRootViewController(root);
        window.makeKeyAndVisible();
        QCoreApplication::processEvents();
    }
    // Alerts go first, then the base cleans up. Deferred deletions are sent by hand because
    // processEvents() doesn't deliver them here, outside a running event loop. Only then does the
    // count tell whether a test left an overlay open, which is why each test ends or dismisses its
    // own.
    void TearDown() override {
        testsupport::dismissAllAlerts();
        GlobalTest::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ProgressView::openOverlayCount(), 0);
    }

    // The reset has to follow the new reading; otherwise the manager could go on answering with a
    // level it had cached.
    void setBattery(float level, PowerSupply::State state) {
        machine->reading = {level, state};
        DeviceBatteryLevelManager::sharedDBLM()->resetUpdateStatus();
    }

    // The order every screen follows: overlay, title, target, cancel observer, present.
    QPointer<ProgressView> startOverlay(FakeJob& job, const QString& title, bool background = false) {
        auto* overlay = new ProgressView;
        overlay->infoTitle()->setText(title);
        overlay->setProcessIsAllowedToRunInBackground(background);
        // The target ties the overlay to one job's notices, so it is set before the job posts its
        // first one.
        overlay->setTarget(&job);
        job.listenTo(overlay);
        root->presentViewController(overlay, false);
        // Returned as a guarded pointer because a closed overlay is deleted later on: the pointer
        // then turns null instead of dangling, and tests can ask for either state.
        return overlay;
    }

    // Lets the main queue run what the jobs' threads handed over.
    static void settle() {
        // One task run by the main queue may queue another, so a single pass could stop halfway.
        // Five passes are a fixed bound, not a wait for a condition; tests that depend on a slower
        // change use waitUntil().
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Shared with DeviceInfo, so a test can change the reading after the machine has been
    // installed.
    std::shared_ptr<FakeMachine> machine = std::make_shared<FakeMachine>();
    Window window;
    ViewController* root = nullptr;
};

TEST_F(ProgressViewTest, SetUpAndLayout) {
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Copying Frames"));
    EXPECT_EQ(overlay->modalPresentationStyle(), ViewController::ModalPresentationStyle::OverFullScreen);
    EXPECT_EQ(overlay->infoContainer()->size(), QSize(320, 320));
    const QRect container = overlay->infoContainer()->geometry();
    // QRect::center() rounds down for an even width: a 320 wide box at x has its centre at x +
    // 159, so 1 is added to reach half of the overlay's width.
    EXPECT_EQ(container.center().x() + 1, overlay->width() / 2);
    // The box sits 18 pixels above the middle. In an overlay 568 high that gives (568 - 320) / 2 -
    // 18 = 106.
    EXPECT_EQ((overlay->height() - 320) / 2 - 18, container.y());
    // Title and button are centred in the 320 wide box: 25 + 270 + 25 and 70 + 180 + 70 both make
    // 320.
    EXPECT_EQ(overlay->infoTitle()->geometry(), QRect(25, 20, 270, 40));
    EXPECT_EQ(overlay->cancel()->geometry(), QRect(70, 245, 180, 50));
    EXPECT_EQ(overlay->cancel()->text(), QStringLiteral("CANCEL"));
    EXPECT_EQ(overlay->progressValueLabel()->geometry(), QRect(0, 100, 320, 60));
    // The details start at 140 while the value label reaches down to 160, so the two frames
    // overlap by 20 pixels.
    EXPECT_EQ(overlay->details()->geometry(), QRect(0, 140, 320, 100));
    EXPECT_TRUE(overlay->spinner()->isAnimating());
    // The screen stays awake while the overlay is open.
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());
    EXPECT_EQ(ProgressView::openOverlayCount(), 1);
    // Ending the job closes the overlay, and the idle timer comes back once the main queue has run
    // that.
    job.end();
    settle();
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
}

TEST_F(ProgressViewTest, StepsShowAndEndPostedTwiceClosesOnce) {
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Copying Frames"));
    // The spy is attached before the first notice, so it counts every close of this overlay.
    QSignalSpy closes(overlay.data(), &ProgressView::closed);
    job.begin();
    for (int i = 1; i <= 3; ++i)
        job.step(i, 3);
    settle();
    EXPECT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("3 / 3"));
    EXPECT_TRUE(overlay->isVisible());

    // The second end may arrive while the close from the first is still waiting in the main queue;
    // it must not lead to a second closed signal.
    job.end();
    job.end();
    // The overlay can already be deleted when this is asked, so the pointer is tested before
    // isClosed() is called.
    ASSERT_TRUE(waitUntil([&] { return !overlay || overlay->isClosed(); }));
    settle();
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(job.cancelRequests, 0);
    EXPECT_EQ(AlertLog::shared().count(), 0);
    // Closing schedules the deletion instead of doing it on the spot, so the pointer turns null
    // only after these events are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(ProgressViewTest, EndsRacingFromManyThreadsCloseOnce) {
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Deleting Project"));
    QSignalSpy closes(overlay.data(), &ProgressView::closed);
    job.begin();
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            // The threads spin until all six have been started, so that their posts really
            // overlap.
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 20; ++i) {
                // These posts bypass the job's own queue, so the overlay's handlers run on several
                // threads at once. Six threads of 20 rounds make 120 ends and 120 cancel answers,
                // all for one close.
                ProgressEvent::postStep(&job, i, 20);
                ProgressEvent::postEnd(&job);
                ProgressEvent::postCancelled(&job);
            }
        });
    go = true;
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(waitUntil([&] { return !overlay || overlay->isClosed(); }));
    settle();
    EXPECT_EQ(closes.count(), 1);
    // The job's own cancel answers must not make the overlay send a request of its own.
    EXPECT_EQ(job.cancelRequests, 0);
}

TEST_F(ProgressViewTest, CancelShowsCancelledAndWaitsForTheJob) {
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Saving Frames"));
    job.begin();
    job.step(1, 10);
    settle();
    ASSERT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("1 / 10"));

    // Press and release are sent apart because the highlighted look exists only between them.
    QTest::mousePress(overlay->cancel(), Qt::LeftButton);
    EXPECT_TRUE(overlay->cancel()->isHighlightedLook());
    QTest::mouseRelease(overlay->cancel(), Qt::LeftButton);
    // No events are processed after the release: label, flag and request must all have changed
    // within the tap itself.
    EXPECT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("OPERATION CANCELLED"));
    EXPECT_TRUE(overlay->isOperationCancelled());
    EXPECT_EQ(job.cancelRequests, 1);

    // Still up; the job's steps in flight change nothing; a second tap is impossible.
    job.step(2, 10);
    job.step(3, 10);
    settle();
    // Asking for a cancel doesn't close the overlay. It stays up until the job answers, since the
    // job may still be in the middle of a step.
    EXPECT_FALSE(overlay->isClosed());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("OPERATION CANCELLED"));
    QTest::mouseClick(overlay->cancel(), Qt::LeftButton);
    // Calling the method directly goes round the button, so this also shows that the overlay
    // itself refuses a second request and doesn't rely on the button being out of reach.
    overlay->cancelOperation();
    EXPECT_EQ(job.cancelRequests, 1);

    // The job stops and answers; the overlay closes with no alert.
    job.answerCancel();
    ASSERT_TRUE(waitUntil([&] { return !overlay || overlay->isClosed(); }));
    EXPECT_EQ(AlertLog::shared().count(), 0);
}

TEST_F(ProgressViewTest, StepAlreadyOnItsWayWhenCancelledDoesNotOverwrite) {
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Importing"));
    job.begin();
    // The step is handed to the main queue before the user's tap runs there.
    job.step(5, 10);
    // The step's text, "5 / 10", is already queued when this call runs ahead of it. Testing for a
    // cancel when the notice arrives would therefore not be enough; it has to be tested again when
    // the queued update runs.
    overlay->cancelOperation();
    settle();
    EXPECT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("OPERATION CANCELLED"));
    // A cancelled overlay still waits for its job, so without this end it would be open when
    // TearDown() counts.
    job.end();
    settle();
}

TEST_F(ProgressViewTest, TwoOverlaysFollowTheirOwnJobsAndBothHearDetails) {
    FakeJob copyJob, importJob;
    QPointer<ProgressView> copying = startOverlay(copyJob, QStringLiteral("Copying Frames"));
    // Built by hand because it is never presented: the root screen already presents the copying
    // overlay. Following a job needs the target, not a place on screen.
    auto* importing = new ProgressView;
    importing->infoTitle()->setText(QStringLiteral("Importing"));
    importing->setTarget(&importJob);
    importJob.listenTo(importing);
    QPointer<ProgressView> importingGuard = importing;

    copyJob.begin();
    importJob.begin();
    copyJob.step(7, 40);
    settle();
    EXPECT_EQ(copying->progressValueLabel()->text(), QStringLiteral("7 / 40"));
    // An empty label shows that the other job's step was filtered out by its sender.
    EXPECT_EQ(importing->progressValueLabel()->text(), QString());
    importJob.step(2, 5);
    settle();
    EXPECT_EQ(copying->progressValueLabel()->text(), QStringLiteral("7 / 40"));
    EXPECT_EQ(importing->progressValueLabel()->text(), QStringLiteral("2 / 5"));

    // A details notice from any thread reaches both; one without the key changes nothing.
    importJob.onWorker([] { ProgressEvent::postDetails(QStringLiteral("Reading album \"Summer\"")); });
    settle();
    EXPECT_EQ(copying->details()->text(), QStringLiteral("Reading album \"Summer\""));
    EXPECT_EQ(importing->details()->text(), QStringLiteral("Reading album \"Summer\""));
    // Details are posted with no sender, which is why every overlay hears them. Without the
    // expected key the old text has to stay, not be blanked.
    NotificationCenter::defaultCenter().post(ProgressEvent::DETAILS, nullptr, {{"other", 1}});
    settle();
    EXPECT_EQ(copying->details()->text(), QStringLiteral("Reading album \"Summer\""));

    // Cancelling one leaves the other running; ending one closes only it.
    copying->cancelOperation();
    EXPECT_EQ(copyJob.cancelRequests, 1);
    EXPECT_EQ(importJob.cancelRequests, 0);
    importJob.step(3, 5);
    settle();
    EXPECT_EQ(importing->progressValueLabel()->text(), QStringLiteral("3 / 5"));
    importJob.end();
    settle();
    // After the end the overlay may be gone or merely closed and awaiting deletion; both count as
    // ended.
    EXPECT_TRUE(importingGuard.isNull() || importingGuard->isClosed());
    EXPECT_FALSE(copying->isClosed());
    // The other overlay still keeps the screen awake.
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());
    copyJob.end();
    // The cancelled overlay was still open until its own job ended, and with it the last hold on
    // the idle timer is let go.
    settle();
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
    // No screen presents this overlay, so the test deletes it itself. If it has already been
    // deleted the pointer is null, and deleting null does nothing.
    delete importingGuard.data();
}

TEST_F(ProgressViewTest, LowBatteryGivesOneAlertAndOneCancelOverManyUpdates) {
    // The level is set before the overlay starts, so the very first step already finds the battery
    // at 4 %.
    setBattery(0.04f, PowerSupply::State::Unplugged);
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Rendering Movie"), true);
    job.begin();
    // Many steps before the main queue gets to run the cancel.
    for (int i = 1; i <= 30; ++i) {
        // Dropping the cached level before each step makes every step read the battery afresh, so
        // all 30 have a reason to cancel before the main queue has handled the first.
        DeviceBatteryLevelManager::sharedDBLM()->resetUpdateStatus();
        job.step(i, 30);
    }
    settle();
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    settle();
    EXPECT_EQ(AlertLog::shared().titles(), QStringList({"Low Battery"}));
    EXPECT_EQ(job.cancelRequests, 1);
    EXPECT_TRUE(overlay->hasToldAboutBattery());
    // A low battery cancels in the same way as a tap: the request goes out once and the overlay
    // waits for the job's answer.
    EXPECT_FALSE(overlay->isClosed());
    EXPECT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("OPERATION CANCELLED"));

    // Steps that arrive after the cancel must raise neither another alert nor another request.
    for (int i = 0; i < 5; ++i)
        job.step(i, 30);
    settle();
    EXPECT_EQ(AlertLog::shared().count(), 1);
    EXPECT_EQ(job.cancelRequests, 1);
    job.end();
    ASSERT_TRUE(waitUntil([&] { return !overlay || overlay->isClosed(); }));
}

TEST_F(ProgressViewTest, LowBatteryIgnoredWhenNotCriticalOrPluggedIn) {
    // The same 4 % that cancels a job on battery power has no effect while the machine is
    // charging.
    setBattery(0.04f, PowerSupply::State::Charging);
    FakeJob charging;
    QPointer<ProgressView> first = startOverlay(charging, QStringLiteral("Charging"));
    charging.begin();
    charging.step(1, 2);
    settle();
    EXPECT_EQ(charging.cancelRequests, 0);
    charging.end();
    settle();

    setBattery(0.04f, PowerSupply::State::Unplugged);
    FakeJob notCritical;
    auto* overlay = new ProgressView;
    // Set before the target, so no step can be handled while the job still counts as battery
    // critical.
    overlay->setOperationIsNotBatteryCritical(true);
    overlay->setTarget(&notCritical);
    notCritical.listenTo(overlay);
    root->presentViewController(overlay, false);
    notCritical.begin();
    notCritical.step(1, 2);
    settle();
    EXPECT_EQ(notCritical.cancelRequests, 0);
    // The normal text shows that the step was handled in full, not that it was dropped.
    EXPECT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("1 / 2"));
    EXPECT_EQ(AlertLog::shared().count(), 0);
    notCritical.end();
    settle();
}

TEST_F(ProgressViewTest, InactivityClosesAJobThatMayNotRunInTheBackground) {
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Copying Frames"), false);
    QSignalSpy closes(overlay.data(), &ProgressView::closed);
    job.begin();
    job.step(4, 9);
    settle();

    // The flag and the request are checked before any event is processed, so both must be set
    // inside this call.
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    EXPECT_TRUE(overlay->isCancelledDueToInactivity());
    EXPECT_EQ(job.cancelRequests, 1);
    // The job hasn't answered yet. Unlike a tapped cancel, this one closes the overlay without
    // waiting for it.
    ASSERT_TRUE(waitUntil([&] { return !overlay || overlay->isClosed(); }));
    settle();
    EXPECT_EQ(closes.count(), 1);
    // By now the root may be presenting the alert, so the check is that no overlay is presented,
    // not that nothing is.
    EXPECT_EQ(qobject_cast<ProgressView*>(root->presentedViewController()), nullptr);

    // Back in front, the user hears why, under the overlay's own title.
    ASSERT_TRUE(waitUntil([] { return AlertController::topAlert() != nullptr; }));
    const AlertRecord alert = AlertLog::shared().last();
    EXPECT_EQ(alert.title, QStringLiteral("Copying Frames"));
    EXPECT_EQ(alert.message, ProgressView::INTERRUPTED_MESSAGE);
    EXPECT_EQ(AlertLog::shared().count(), 1);

    // The job's late answer and a second inactivity change nothing.
    job.answerCancel();
    // The overlay has already closed, so the answer, the end and the second inactivity find
    // nothing left to close, and both counts stay at one.
    job.end();
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    settle();
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(job.cancelRequests, 1);
}

TEST_F(ProgressViewTest, InactivityLeavesABackgroundJobAloneAndStepsKeepTheScreenAwake) {
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Rendering Movie"), true);
    job.begin();
    job.step(1, 100);
    settle();
    // The overlay was started as allowed to run in the background, so this call neither cancels
    // nor closes it, though it does release the idle timer.
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    settle();
    EXPECT_FALSE(overlay->isClosed());
    EXPECT_FALSE(overlay->isOperationCancelled());
    EXPECT_EQ(job.cancelRequests, 0);
    // Becoming inactive let the screen sleep again; the next step keeps it awake.
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
    GlobalFunctions::reinitializeOperationsToBecomeActiveFromBackground();
    // Returning to the front isn't checked for the idle timer; it is after this step that the
    // screen must be kept awake again.
    job.step(2, 100);
    settle();
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());
    EXPECT_EQ(overlay->progressValueLabel()->text(), QStringLiteral("2 / 100"));
    job.end();
    settle();
    EXPECT_EQ(AlertLog::shared().count(), 0);
}

TEST_F(ProgressViewTest, JobUsingTheGuardEndsItsOverlayOnFailure) {
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Importing"));
    job.onWorker([&job] {
        // The guard goes out of scope at the end of the lambda, on the worker thread, and posts
        // the end although one step of three was done. Nothing else in this test closes the
        // overlay.
        ProgressEndGuard progress(&job);
        ProgressEvent::postBegin(&job);
        ProgressEvent::postStep(&job, 1, 3);
        // The second file is unreadable: the job gives up here.
    });
    ASSERT_TRUE(waitUntil([&] { return !overlay || overlay->isClosed(); }));
}

TEST_F(ProgressViewTest, OverlayInTheWindowForHousekeeping) {
    // This overlay has no target, so no job can end it and the test has to dismiss it.
    auto* overlay = new ProgressView;
    QPointer<ProgressView> guard = overlay;
    overlay->cancel()->hide();
    overlay->infoTitle()->setText(QStringLiteral("Doing Some Housekeeping..."));
    overlay->details()->setText(QStringLiteral("Please keep the app open while we tidy up a few things..."));
    overlay->setProcessIsAllowedToRunInBackground(true);
    overlay->presentInWindow(&window);
    settle();
    EXPECT_EQ(overlay->parentWidget(), &window);
    // Placed in the window directly, the overlay becomes its child and covers it completely.
    EXPECT_EQ(overlay->geometry(), window.rect());
    // The long title shrank to fit its line.
    EXPECT_LT(overlay->infoTitle()->font().pixelSize(), 28);
    EXPECT_FALSE(testsupport::saveScreenshot(&window, QStringLiteral("progress_housekeeping")).isEmpty());
    overlay->dismiss();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ProgressViewTest, Screenshots) {
    FakeJob job;
    QPointer<ProgressView> overlay = startOverlay(job, QStringLiteral("Copying Frames"), true);
    overlay->details()->setText(QStringLiteral("Copying 40 frames to \"Garden Time-Lapse\""));
    job.begin();
    job.step(12, 40);
    settle();
    EXPECT_FALSE(testsupport::saveScreenshot(&window, QStringLiteral("progress_overlay")).isEmpty());
    // The tap leaves the overlay up with its cancelled text, and the second picture is taken in
    // that state, before the job answers.
    QTest::mouseClick(overlay->cancel(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(
        testsupport::saveScreenshot(&window, QStringLiteral("progress_overlay_cancelled")).isEmpty());
    job.answerCancel();
    settle();
}

} // namespace
