/*
 * Runs whole timed shoots on the camera screen with simulated time and a synthetic camera: the
 * timer sheet, the delay and intervals, the frame limit, blackout periods, a darkened screen,
 * folder saving, Dynamic Zoom, the Wi-Fi wait, the app's life cycle and the work presets ask for
 * afterwards. A test stores its timer settings, calls startShoot() and moves time on with run(),
 * which lets the engine return each requested photo before the clock goes further. Results are
 * read from the project's frames, the screen, the tracker and the alert log. Shared managers
 * outlive a test, so they are cleared or drained around it.
 */
#include "CameraTestSupport.h"

#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CapturePhotoOutput.h"
#include "capture/engine/TimedShoot.h"
#include "capture/timer/BlackoutPeriodPickerViewController.h"
#include "capture/timersettings/CameraTimerPicker.h"
#include "core/cloning/CloningManager.h"
#include "core/data/DynamicCameraZoom.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/net/HttpServer.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "render/engine/ExportManager.h"
#include "render/export/PhotoExportManager.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>

using namespace cameratest;

namespace {

// The camera screen, counting how often the end of a shoot runs.
class CountingCameraView : public AVCameraView2 {
  public:
    using AVCameraView2::AVCameraView2;
    // Counts each call before passing it on, so a test can tell a single end from a repeated one
    // even when the second call would change nothing visible.
    void endTimedOrBurstPhotoSession(int type) override {
        ++ends;
        AVCameraView2::endTimedOrBurstPhotoSession(type);
    }
    // A request that fails produces no frame, so waitForResults() needs this count to know that it
    // came back.
    void handleCaptureSessionError(const Error& error, const std::optional<QVariantMap>& info) override {
        ++errors;
        AVCameraView2::handleCaptureSessionError(error, info);
    }
    // Counted before the base runs: the shoot's last frame ends it, and the end zeroes the
    // session's own photo count.
    void photoStored(Snapshot* snapshot, int type) override {
        // A call without a snapshot stored nothing and is not counted.
        if (snapshot)
            ++stored;
        AVCameraView2::photoStored(snapshot, type);
    }
    int ends = 0;
    int errors = 0;
    int stored = 0;
};

// Builds a blackout period with the keys the project stores. The tests use the types "timeofday",
// and "date" for one entry of the sheet text.
QVariantMap period(const QString& type, const QDateTime& begin, const QDateTime& end) {
    return {{QStringLiteral("type"), type}, {QStringLiteral("begin"), begin}, {QStringLiteral("end"), end}};
}

QDateTime at(int hour, int minute, int second = 0, QDate day = QDate(2026, 3, 10)) {
    return QDateTime(day, QTime(hour, minute, second));
}

// Gives an empty array when the file is missing or cannot be read, so a lost original can be
// compared like the others.
QByteArray originalBytes(Snapshot* snapshot) {
    QFile file(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the counts from the start of the current shoot, so one test can run several shoots, or
// start with frames already in the project, and still judge only the current one.
class TimedShootTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        useFakeMachine();
        // The alert log is shared by the whole process; alerts left by an earlier test would spoil
        // the counts.
        AlertLog::shared().clear();
        // The smallest photos keep the real capture quick.
        project->setCapturesHighestResImages(0);
        project->saveDataChanges();
        camera = pushNewCamera<CountingCameraView>();
        ASSERT_TRUE(engine()->isRunning());
    }
    // Stops whatever could still act on the screen before the screen goes: alerts first, then both
    // timers, then the preview jobs. The shared Wi-Fi coordinator outlives the test, so it is
    // switched off here, and the base class cleans up last.
    void TearDown() override {
        testsupport::dismissAllAlerts();
        if (camera) {
            camera->killSnapShotTimer();
            camera->killInterfaceTimer();
            camera->photoRoad().waitForPreviewJobs();
        }
        closeWindow();
        PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->deactivate();
        settle(0);
        CameraTest::TearDown();
    }

    // Interval and delay are in seconds, and a limit of 0 means no limit. The project is saved, so
    // the shoot started next uses these values.
    void setTimer(double interval, double delay, int limit) {
        project->setSnapshotIntervalForTimer(interval);
        project->setDelayIntervalForTimer(delay);
        project->setTimerPhotoLimit(limit);
        project->saveDataChanges();
    }
    int frames() const { return Project::snapshotsCountForProject(project); }
    std::uint64_t requests() const { return camera->currentTimedPhotoSessionCaptureRequestCount(); }
    // Every request of this shoot has come back from the engine as a frame or an error (frames
    // and errors from before the shoot do not count).
    bool waitForResults() {
        return testsupport::waitUntil(
            [&] {
                // Frames and errors since the start together answer the requests: four requests
                // are settled by three frames and one error. The errors come from the counter in
                // CountingCameraView.
                const int returned = frames() - framesAtStart + camera->errors - errorsAtStart;
                // Deleted frames could make the difference negative, and a negative number
                // converted to unsigned would be huge and pass at once, hence the floor of 0. The
                // queue must be empty as well.
                return std::uint64_t(std::max(0, returned)) >= requests() &&
                       !engine()->photoCaptureQueue().size();
            },
            20000);
    }
    // Moves simulated time on in quarter seconds for `seconds`, noting the simulated second (from
    // the start) of every timer request and letting each photo come back before going on.
    void run(double seconds, std::vector<double>* requestTimes = nullptr) {
        // 19.75 s makes 79 steps. Rounding keeps a small floating-point error from dropping a
        // step.
        const int steps = int(std::lround(seconds / 0.25));
        for (int i = 0; i < steps; ++i) {
            const std::uint64_t before = requests();
            advance(0.25);
            // A changed count means that the timer fired in this step. Photos come back in real
            // time, so the clock waits here until they have; otherwise later steps would overtake
            // them.
            if (requests() != before) {
                if (requestTimes)
                    requestTimes->push_back(clock->now() - start);
                // A failed ASSERT ends only this helper; the test goes on and fails at its own
                // checks.
                ASSERT_TRUE(waitForResults());
                settle(0);
            }
        }
    }
    // A shoot of `limit` frames a second apart with the companion connected, run to its limit.
    PersistentWifiCoordinator* shootWhileTheCompanionIsConnected(int limit) {
        // The coordinator is active before the first frame, so the frames of the shoot are counted
        // as waiting for the companion.
        PersistentWifiCoordinator* wifi = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
        wifi->activate(std::make_shared<HttpServer>());
        settle(0);
        setTimer(1, 0, limit);
        startShoot();
        // With one frame a second and no delay, this many seconds reach the limit exactly, so the
        // shoot has ended when the helper returns.
        run(limit);
        return wifi;
    }
    // Takes the counts and the time before the session starts, since waitForResults() and the
    // recorded request times are measured from them.
    void startShoot() {
        framesAtStart = frames();
        errorsAtStart = camera->errors;
        start = clock->now();
        camera->initializeTimedPhotoSession();
        settle(0);
    }
    // The stop button is in the shutter's place.
    bool stopButtonShown() const {
        // More than one button may carry this name, so only a visible one counts.
        for (auto* button : camera->findChildren<QAbstractButton*>(QStringLiteral("stop")))
            if (button->isVisible())
                return true;
        return false;
    }
    // Idle means three things together: no stop button, the shutter back in its place, and a timer
    // button that can be pressed again.
    bool idleToolbarShown() const {
        return !stopButtonShown() && camera->shutterButton()->isVisible() &&
               camera->startTimerToolBarButton() && camera->startTimerToolBarButton()->isEnabled();
    }
    QString leftMessage() const { return camera->cameraControls()->leftLabel()->text(); }
    QString centerMessage() const { return camera->cameraControls()->centerLabel()->text(); }
    QString centerBottomMessage() const { return camera->cameraControls()->centerBottomLabel()->text(); }
    QList<Snapshot*> orderedFrames() const { return Model::sharedModel()->getCurrentSnapshotsOrdered(); }
    // Stores the start zoom at position 0 and the end zoom at position 1. The objects stay in the
    // project, so a zoom added once holds for later shoots of the same test.
    void addDynamicZoom(double from, double to) {
        int position = 0;
        for (double value : {from, to}) {
            auto* zoom = project->managedObjectContext()->insertNewObject<DynamicCameraZoom>(
                DynamicCameraZoom::ENTITY);
            zoom->setZoomPosition(position++);
            zoom->setZoomValue(value);
            project->addDynamicCameraZoomsObject(zoom);
        }
        project->saveDataChanges();
    }

    CountingCameraView* camera = nullptr;
    double start = 0;
    int framesAtStart = 0;
    int errorsAtStart = 0;
};

// ---- The timer sheet

TEST_F(TimedShootTest, SummaryTextOfTheTimerSheet) {
    struct Case {
        const char* name;
        std::function<void()> set;
        QString expected;
    };
    // The cases run in this order on one project, so what one leaves behind shows in the next: the
    // zoom added by the second case appears in the later texts, which is why darkening and
    // blackout periods are taken back explicitly.
    const Case cases[] = {
        {"half a second, nothing else", [&] { setTimer(0.5, 0, 0); },
         QStringLiteral(
             "TIMER INTERVAL: 0.50 sec.\nDELAYED START: None\nLIMIT FRAMES TO: Unlimited\nDYNAMIC ZOOM: Off\n"
             " BLACKOUT PERIODS: None\n DARKEN SCREEN: NO\nTOTAL SHOOT DURATION: Until Stopped")},
        {"minute and a half, delay, limit, periods, darkening, zoom",
         [&] {
             // The total is the delay plus the gaps between frames: 30 + 9 x 90 = 840 s, shown as
             // 14:00. Ten frames have only nine gaps, because the first one comes as the delay
             // ends.
             setTimer(90, 30, 10);
             project->setDarkenScreenForTimer(true);
             project->setBlackoutPeriodsForTimedShoot(
                 {period(QStringLiteral("timeofday"), at(22, 0), at(6, 0)),
                  period(QStringLiteral("date"), at(10, 0), at(12, 0))});
             // The end zoom is shown with one decimal, so 2.46 appears as 2.5X.
             addDynamicZoom(1, 2.46);
         },
         QStringLiteral("TIMER INTERVAL: 00:01:30.00\nDELAYED START: 30.00 sec.\nLIMIT FRAMES TO: 10\n"
                        "DYNAMIC ZOOM: 1.0X \u2192 2.5X\n BLACKOUT PERIODS: 2\n DARKEN SCREEN: YES\n"
                        "TOTAL SHOOT DURATION: 14:00")},
        {"a minute exactly, zoom without a limit",
         [&] {
             // An interval of exactly 60 s is still written in seconds, while the delay of 61 s
             // changes to hours, minutes and seconds. Without a limit there is no last frame for
             // the zoom to end at, so it is marked as disabled.
             setTimer(60, 61, 0);
             project->setDarkenScreenForTimer(false);
             project->setBlackoutPeriodsForTimedShoot({});
         },
         QStringLiteral(
             "TIMER INTERVAL: 60.00 sec.\nDELAYED START: 00:01:01.00\nLIMIT FRAMES TO: Unlimited\n"
             "DYNAMIC ZOOM: 1.0X \u2192 2.5X [DISABLED]\n BLACKOUT PERIODS: None\n DARKEN SCREEN: NO\n"
             "TOTAL SHOOT DURATION: Until Stopped")},
        {"a short limited shoot lasts at least a second", [&] { setTimer(0.1, 0, 3); },
         QStringLiteral("TIMER INTERVAL: 0.10 sec.\nDELAYED START: None\nLIMIT FRAMES TO: 3\n"
                        "DYNAMIC ZOOM: 1.0X \u2192 2.5X\n BLACKOUT PERIODS: None\n DARKEN SCREEN: NO\n"
                        "TOTAL SHOOT DURATION: 0:01")},
        // A stored interval of none (or below) runs every quarter second, and says so.
        {"no interval", [&] { setTimer(0, 0, 0); },
         QStringLiteral(
             "TIMER INTERVAL: 0.25 sec.\nDELAYED START: None\nLIMIT FRAMES TO: Unlimited\n"
             "DYNAMIC ZOOM: 1.0X \u2192 2.5X [DISABLED]\n BLACKOUT PERIODS: None\n DARKEN SCREEN: NO\n"
             "TOTAL SHOOT DURATION: Until Stopped")},
        {"an interval below none", [&] { setTimer(-3, 0, 0); },
         QStringLiteral(
             "TIMER INTERVAL: 0.25 sec.\nDELAYED START: None\nLIMIT FRAMES TO: Unlimited\n"
             "DYNAMIC ZOOM: 1.0X \u2192 2.5X [DISABLED]\n BLACKOUT PERIODS: None\n DARKEN SCREEN: NO\n"
             "TOTAL SHOOT DURATION: Until Stopped")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(camera->getTimerActionSheetTitle(), c.expected);
    }
}

TEST_F(TimedShootTest, SheetStartsTheShootOrOpensTheTimerSettings) {
    setTimer(5, 0, 0);
    ASSERT_NE(camera->startTimerToolBarButton(), nullptr);
    camera->startTimerToolBarButton()->click();
    settle(0);
    const AlertRecord sheet = AlertLog::shared().last();
    EXPECT_EQ(sheet.title, camera->getTimerActionSheetTitle());
    EXPECT_EQ(sheet.buttons,
              (QStringList{QStringLiteral("Start Timer"), QStringLiteral(" Adjust Current Timer Settings "),
                           QStringLiteral("Cancel")}));
    EXPECT_EQ(camera->asMode(), std::uint32_t(ActionSheetModeTimer));
    // The sheet's wording has been checked; it is closed here, and the choices below are made by
    // calling the screen with the button's index: 0 starts, 1 adjusts, 2 cancels.
    testsupport::dismissAllAlerts();

    camera->actionSheet(nullptr, 1);
    settle(0);
    auto* picker = qobject_cast<CameraTimerPicker*>(camera->presentedViewController());
    ASSERT_NE(picker, nullptr);
    // Closing the settings with "save for later" must return to the camera without starting
    // anything, so no interface timer may exist afterwards.
    picker->pickingSessionEndedSaveForLater();
    settle(0);
    EXPECT_EQ(camera->presentedViewController(), nullptr);
    EXPECT_FALSE(camera->hasInterfaceUpdateTimer());

    camera->actionSheet(nullptr, 2);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    camera->actionSheet(nullptr, 0);
    settle(0);
    EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_TRUE(stopButtonShown());
    EXPECT_EQ(tracker->count(QStringLiteral("Begin Timed Photo Session")), 1);
    // Two seconds of a five second interval: the shoot is running with its countdown, but no frame
    // is due yet.
    run(2);
    testsupport::saveScreenshot(window(), QStringLiteral("timed-shoot-running"));
    for (auto* stop : camera->findChildren<QAbstractButton*>(QStringLiteral("stop")))
        if (stop->isVisible())
            stop->click();
    settle(0);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_TRUE(idleToolbarShown());
    // The start event carries the sheet's text on a single line, with each line break replaced by
    // " | ". The settings have not changed since, so the text can be built again for comparison.
    EXPECT_EQ(tracker->optionsOf(QStringLiteral("Begin Timed Photo Session"))
                  .value(QStringLiteral("label"))
                  .toString(),
              camera->getTimerActionSheetTitle().replace(QLatin1Char('\n'), QStringLiteral(" | ")));
}

// ---- Timing

TEST_F(TimedShootTest, FiveSecondsWithoutDelayTakesFramesAtFiveTenFifteen) {
    setTimer(5, 0, 0);
    startShoot();
    EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    // A 5 s interval refreshes the display every quarter second; the 20 s and 30 s shoots further
    // down do so once a second.
    EXPECT_DOUBLE_EQ(camera->interfaceUpdateTimerInterval(), 0.25);
    EXPECT_TRUE(stopButtonShown());
    EXPECT_EQ(requests(), 0u) << "no frame at the start";

    // The countdown in minutes and seconds, each text ending with the empty placeholder.
    QStringList countdown;
    std::vector<double> times;
    // Goes second by second so that the countdown can be read between steps. Only the first five
    // texts are kept; the fifth is read just after the first frame and therefore starts again at
    // 00:05.
    for (int second = 0; second < 15; ++second) {
        run(1, &times);
        if (second < 5)
            countdown << leftMessage();
    }
    EXPECT_EQ(countdown, (QStringList{QStringLiteral("NEXT 00:04 "), QStringLiteral("NEXT 00:03 "),
                                      QStringLiteral("NEXT 00:02 "), QStringLiteral("NEXT 00:01 "),
                                      QStringLiteral("NEXT 00:05 ")}));
    EXPECT_EQ(times, (std::vector<double>{5, 10, 15}));
    EXPECT_EQ(frames(), 3);

    run(2);
    // Stopping by hand goes through the same end as the limit does, but is reported as "User
    // Aborted".
    camera->manuallyEndTimedPhotoSessionByTappingStop();
    settle(0);
    // Three intervals plus the two seconds since the last tick.
    EXPECT_DOUBLE_EQ(tracker->optionsOf(QStringLiteral("End Timed Photo Session"))
                         .value(QStringLiteral("value"))
                         .toDouble(),
                     17);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_FALSE(camera->hasInterfaceUpdateTimer());
    EXPECT_TRUE(idleToolbarShown());
    EXPECT_EQ(tracker->optionsOf(QStringLiteral("End Timed Photo Session"))
                  .value(QStringLiteral("label"))
                  .toString(),
              QStringLiteral("User Aborted"));
    // Ten seconds would be enough for two more frames, so an unchanged list shows that the timer
    // has really stopped.
    run(10, &times);
    EXPECT_EQ(times.size(), 3u);
}

TEST_F(TimedShootTest, ThirtySecondDelayThenEveryTenSeconds) {
    setTimer(10, 30, 0);
    startShoot();
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot()) << "the delay is not the shoot";
    EXPECT_TRUE(camera->hasInterfaceUpdateTimer());
    EXPECT_TRUE(stopButtonShown());
    std::vector<double> times;
    run(10, &times);
    // 30 - 10 = 20 s of the delay are left.
    EXPECT_EQ(centerMessage(), QStringLiteral("00:00:20"));
    EXPECT_TRUE(camera->cameraControls()->centerLabel()->isVisible());
    // Stops a quarter second before the delay ends. The remaining 0.25 s already shows as zero,
    // but no frame may have been requested.
    run(19.75, &times);
    EXPECT_EQ(centerMessage(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(times.empty());
    run(0.25, &times);
    EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_FALSE(camera->cameraControls()->centerLabel()->isVisible());
    // The first frame was taken at 30 s as the delay ended, so 20 more seconds bring those at 40
    // and 50 s. Without a delay the first frame would come one interval after the start.
    run(20, &times);
    EXPECT_EQ(times, (std::vector<double>{30, 40, 50}));
    EXPECT_EQ(frames(), 3);

    // The first frame came as the delay ended: two intervals, then three seconds since the last tick.
    run(3);
    camera->manuallyEndTimedPhotoSessionByTappingStop();
    // 2 x 10 + 3 = 23: the reported length starts at the first frame and leaves the 30 s delay
    // out.
    EXPECT_DOUBLE_EQ(tracker->optionsOf(QStringLiteral("End Timed Photo Session"))
                         .value(QStringLiteral("value"))
                         .toDouble(),
                     23);
}

// The interval table runs against the shoot itself (TimedShootStateTest); here the screen's
// forwards report what its shoot runs.
TEST_F(TimedShootTest, ScreenReportsTheIntervalsItsShootRuns) {
    // The forwarded interval is compared both with the shoot's own value and with the number set,
    // so a wrong forward cannot hide behind a wrong setting.
    setTimer(20, 0, 0);
    startShoot();
    EXPECT_DOUBLE_EQ(camera->timeLapseTimerInterval(), camera->timedShoot().interval());
    EXPECT_DOUBLE_EQ(camera->timeLapseTimerInterval(), 20);
    EXPECT_DOUBLE_EQ(camera->interfaceUpdateTimerInterval(), 1);
    EXPECT_EQ(camera->getNextUpTimeForUpcomingImageForTimedPhotoShoot(), QStringLiteral("NEXT 00:20 "));
    camera->manuallyEndTimedPhotoSessionByTappingStop();
}

// ---- The frame limit

TEST_F(TimedShootTest, LimitOfTenGivesTenFramesThenTheIdleToolbar) {
    setTimer(2, 0, 10);
    // Set before the start, so the load is already high at the first check.
    machine->load = 90;
    startShoot();
    run(4);
    EXPECT_TRUE(camera->photoRoad().processorShouldBeResting()) << "the load was seen above 40 percent";
    // Together with the 4 s before this makes 24 s, while ten frames two seconds apart need 20.
    // The spare time would show an eleventh frame.
    run(20);
    EXPECT_EQ(frames(), 10);
    EXPECT_EQ(requests(), 10u);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_FALSE(camera->hasInterfaceUpdateTimer());
    EXPECT_TRUE(idleToolbarShown());
    // The load stays at 90 throughout, yet it is reported once and not at each check.
    EXPECT_EQ(tracker->count(QStringLiteral("Processor Exhausted")), 1);
    EXPECT_FALSE(camera->photoRoad().processorShouldBeResting()) << "the rest ends with the shoot";
    EXPECT_EQ(tracker->optionsOf(QStringLiteral("End Timed Photo Session"))
                  .value(QStringLiteral("label"))
                  .toString(),
              QStringLiteral("Photo Limit Reached"));
    EXPECT_DOUBLE_EQ(tracker->optionsOf(QStringLiteral("End Timed Photo Session"))
                         .value(QStringLiteral("value"))
                         .toDouble(),
                     20)
        << "ten intervals";
    EXPECT_EQ(camera->ends, 1);
    run(5);
    EXPECT_EQ(frames(), 10);
}

TEST_F(TimedShootTest, LimitedShootWithAHiddenErrorEndsOnceEveryRequestCameBack) {
    // A hidden camera error, and the swap error that is never shown or counted as one: either
    // way a request came back without a frame.
    struct Case {
        int code;
        bool suppressed;
    };
    // Both cases use the same project and screen, so frames and ends are compared as differences
    // from the start of each round.
    for (const Case c : {Case{7, true}, Case{444, false}}) {
        SCOPED_TRACE(c.code);
        Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
        ASSERT_NE(defaults, nullptr);
        // The first case relies on this setting to hide the error. The second leaves it off,
        // because error 444 has to stay silent without it.
        defaults->setSuppressCameraErrors(c.suppressed);
        setTimer(1, 0, 4);
        const int first = PhotoCaptureSettings::nextUniqueID();
        auto* synthetic = dynamic_cast<SyntheticCamera*>(currentLens().get());
        ASSERT_NE(synthetic, nullptr);
        // The failure is tied to the ID following the one just drawn, so no other capture may come
        // between this line and the shoot.
        synthetic->injectPhotoError(
            first + 1, Error(QStringLiteral("test"), c.code, QStringLiteral("the sensor hiccuped")));
        const int before = frames();
        const int endsBefore = camera->ends;
        startShoot();
        run(6);
        EXPECT_EQ(requests(), 4u);
        // Four requests, one of them answered by the error, leave three frames. A shoot waiting
        // for a fourth frame would never end, so coming back has to count, not being stored.
        EXPECT_EQ(frames() - before, 3);
        EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot()) << "no frame can come any more";
        EXPECT_FALSE(camera->hasInterfaceUpdateTimer());
        EXPECT_TRUE(idleToolbarShown());
        EXPECT_EQ(camera->ends - endsBefore, 1);
        EXPECT_EQ(tracker->optionsOf(QStringLiteral("End Timed Photo Session"))
                      .value(QStringLiteral("label"))
                      .toString(),
                  QStringLiteral("Photo Limit Reached"));
        EXPECT_EQ(AlertLog::shared().count(), 0);
    }
}

// ---- Blackout periods

// The blackout table runs against the shoot itself (TimedShootStateTest); the screen's statics
// forward to it, and its texts are the blackout screens' own.
TEST_F(TimedShootTest, BlackoutStaticsOfTheScreenForwardToTheShoot) {
    // The end is earlier than the beginning, so the period runs over midnight: 23:00 lies inside
    // and 12:00 outside.
    const QVariantMap night = period(QStringLiteral("timeofday"), at(22, 0), at(6, 0));
    EXPECT_TRUE(AVCameraView::blackoutPeriodContaining({night}, at(23, 0)));
    EXPECT_FALSE(AVCameraView::blackoutPeriodContaining({night}, at(12, 0)));
    // The text depends on the default locale; British English gives the 24-hour form expected
    // here. The system's locale is put back afterwards for later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(BlackoutPeriodPickerViewController::getBlackoutPeriodDisplayTextForDictionary(night),
              QStringLiteral("22:00 - 06:00"));
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(BlackoutPeriodPickerViewController::getBlackoutPeriodsCountForProject(nullptr),
              QStringLiteral("None"));
}

TEST_F(TimedShootTest, RequestsRefusedDuringABlackoutDoNotCount) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // A period over this minute and the next, stored before the shoot starts.
    const QDateTime now = clock->currentDateTime().toLocalTime();
    // Begin and end are cut to whole minutes. The end minute belongs to the period, so it lasts
    // from begin to begin + 120 s.
    const QDateTime begin(now.date(), QTime(now.time().hour(), now.time().minute()));
    const QDateTime end = begin.addSecs(60);
    const QVariantMap blackout = period(QStringLiteral("timeofday"), begin, end);
    project->setBlackoutPeriodsForTimedShoot({blackout});
    setTimer(5, 0, 2);
    startShoot();
    // Changed periods wait for the next start.
    project->setBlackoutPeriodsForTimedShoot({});

    // Time left until the end minute is over, between 60 and 120 s. With 97 s left, ceil(97 / 5) x
    // 5 - 5 = 95: the tick at 95 s is still refused and the one at 100 s is the first accepted. A
    // value that is itself a multiple of 5 also stops one tick before the end.
    const double secondsLeft = end.addSecs(60).toSecsSinceEpoch() - clock->now();
    // To the last tick inside the period's end minute.
    run(std::ceil(secondsLeft / 5) * 5 - 5);
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(frames(), 0);
    EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    // The screen gives the running period as its display text, or nothing when none is running.
    EXPECT_EQ(camera->isBlackoutPeriod(),
              BlackoutPeriodPickerViewController::getBlackoutPeriodDisplayTextForDictionary(blackout));
    ASSERT_NE(camera->importantInfoCentralBannerLabel(), nullptr);
    // The banner lays its two lines out as rich text.
    const QString banner = camera->importantInfoCentralBannerLabel()->text();
    EXPECT_TRUE(banner.contains(QStringLiteral("PAUSED FOR BLACKOUT")) &&
                banner.contains(*camera->isBlackoutPeriod()))
        << banner.toStdString();
    EXPECT_EQ(leftMessage(), QString()) << "no countdown during a blackout";
    testsupport::saveScreenshot(window(), QStringLiteral("timed-shoot-blackout"));

    // Three ticks, of which two reach the limit. Had the refused ticks counted towards it, the
    // shoot would have ended during the blackout without a frame.
    run(15);
    EXPECT_FALSE(camera->isBlackoutPeriod());
    EXPECT_EQ(frames(), 2);
    EXPECT_EQ(requests(), 2u);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    QLocale::setDefault(QLocale::system());
}

TEST_F(TimedShootTest, BlackoutBannerGoesAtTheFirstRefreshAfterThePeriod) {
    // A period of the present minute only, in a shoot without a limit.
    const QDateTime now = clock->currentDateTime().toLocalTime();
    // Begin and end are the same minute, which still covers that whole minute because the end
    // minute is included.
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    project->setBlackoutPeriodsForTimedShoot({period(QStringLiteral("timeofday"), minute, minute)});
    setTimer(30, 0, 0);
    startShoot();
    run(1);
    ASSERT_TRUE(camera->isBlackoutPeriod());
    ASSERT_NE(camera->importantInfoCentralBanner(), nullptr);
    EXPECT_EQ(leftMessage(), QString());
    // Second by second (the interface timer's period for this interval) to the end of the minute.
    for (int i = 0; i < 70 && camera->isBlackoutPeriod(); ++i)
        run(1);
    // The loop above stops at the first second outside the period, and its bound of 70 exceeds the
    // longest wait of a minute. The banner is not checked yet, since it goes with the next
    // refresh.
    ASSERT_FALSE(camera->isBlackoutPeriod());
    run(1);
    EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_EQ(camera->importantInfoCentralBanner(), nullptr);
    // The countdown takes the place left empty during the blackout. The shoot has no limit, so it
    // has to be stopped by hand.
    EXPECT_TRUE(leftMessage().startsWith(QStringLiteral("NEXT "))) << leftMessage().toStdString();
    camera->manuallyEndTimedPhotoSessionByTappingStop();
}

// ---- Darkening, ending and the Wi-Fi wait

TEST_F(TimedShootTest, DarkenedScreenDuringDelayAndShootIsRestoredAtTheEnd) {
    project->setDarkenScreenForTimer(true);
    setTimer(2, 1, 0);
    // A brightness different from full and from dark, so the last check can tell a restored value
    // from a default one.
    Screen::mainScreen()->setBrightness(0.8);
    startShoot();
    EXPECT_DOUBLE_EQ(Screen::mainScreen()->brightness(), 0);
    // One second of delay and one interval of two seconds: the screen has to stay dark across the
    // change from waiting to shooting.
    run(3);
    EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_DOUBLE_EQ(Screen::mainScreen()->brightness(), 0);
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());
    camera->manuallyEndTimedPhotoSessionByTappingStop();
    EXPECT_DOUBLE_EQ(Screen::mainScreen()->brightness(), 0.8);
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
}

TEST_F(TimedShootTest, AutoSaveFolderIsHeldOpenForTheShootOnly) {
    const QString folder = AppPaths::documents() + QStringLiteral("/auto-save");
    ASSERT_TRUE(QDir().mkpath(folder));
    project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(folder));
    project->saveDataChanges();
    // Confirms that the project took the folder; without one the shoot would have nothing to hold
    // open.
    ASSERT_FALSE(project->autoExportPicsToDirectoryURL().isEmpty());
    setTimer(5, 0, 0);
    startShoot();
    // The folder is opened once for the whole shoot rather than for each frame, so the end has to
    // give it back even when, as here, no frame was taken.
    EXPECT_TRUE(PhotoExportManager::shared()->folderAccessIsHeld());
    camera->manuallyEndTimedPhotoSessionByTappingStop();
    EXPECT_FALSE(PhotoExportManager::shared()->folderAccessIsHeld());
}

// A folder gone before the shoot: one alert at the start, every frame kept, and the end says how
// many frames the folder did not get.
TEST_F(TimedShootTest, AnUnreachableFolderGivesOneAlertAndTheEndCountsTheFramesNotSaved) {
    QTemporaryDir holder;
    const QString folder = holder.filePath(QStringLiteral("Shoot"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder has to exist while it is being chosen, and is deleted only afterwards, so the
    // project points to a place that is gone.
    project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(folder));
    project->saveDataChanges();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    AlertLog::shared().clear();
    setTimer(1, 0, 5);
    startShoot();
    // Five frames need 5 s; the rest and the longer settle let the failed copies report back.
    run(7);
    settle(100);
    EXPECT_EQ(frames() - framesAtStart, 5);
    EXPECT_FALSE(camera->isRunningTimedShoot());
    // Five failed copies give one alert, so a long shoot does not pile them up. The number of lost
    // copies is left to the message at the end.
    EXPECT_EQ(AlertLog::shared().count(), 1);
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Error Exporting Frame"));
    EXPECT_EQ(camera->framesNotSavedToFolder(), 5);
    EXPECT_EQ(leftMessage(), QStringLiteral("5 FRAMES NOT SAVED TO FOLDER"));
    EXPECT_EQ(AVCameraView::framesNotSavedToFolderMessage(1), QStringLiteral("1 FRAME NOT SAVED TO FOLDER"));
}

// A shoot of 20 frames with folder auto-save and delete-originals on, into a folder where every
// third write fails: exactly the frames whose files were written leave the project; the others
// stay with their originals and are counted at the end. The folder is held for the shoot only.
TEST_F(TimedShootTest, FramesWhoseFolderWriteFailedStayAndTheOthersGo) {
    QTemporaryDir holder;
    const QString folder = holder.filePath(QStringLiteral("Shoot"));
    ASSERT_TRUE(QDir().mkpath(folder));
    project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(folder));
    project->setAutoExportDeleteOriginals(true);
    project->saveDataChanges();
    // Both the folder and the delete switch are needed for this, so it is confirmed before any
    // frame is taken.
    ASSERT_TRUE(PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted());
    AlertLog::shared().clear();

    // Guards the set of names, because the write hook may run on a thread other than the test's.
    std::mutex mutex;
    QSet<QString> failed;
    std::atomic<int> writes{0};
    PhotoExportManager::setWriteFaultForTesting([&](const QString& name) {
        // Of 20 writes the 3rd, 6th, 9th, 12th, 15th and 18th fail, which makes six. The hook
        // returns 0 to let a write pass, or an error number for it to fail with.
        if (++writes % 3 != 0)
            return 0;
        std::lock_guard lock(mutex);
        failed.insert(name);
        return EIO;
    });
    std::atomic<int> exportsEnded{0};
    NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::END, PhotoExportManager::shared(), [&](const Notification&) { ++exportsEnded; }, this);
    // Runs on every way out, including a failed ASSERT. It is declared after the variables the
    // callbacks refer to, so it is destroyed before them and no callback can reach them
    // afterwards.
    const auto cleanUp = qScopeGuard([this] {
        PhotoExportManager::setWriteFaultForTesting({});
        NotificationCenter::defaultCenter().removeObserver(this);
        SharedInstance<PhotoDeletionAfterExportManager>::destroyForTesting();
    });

    setTimer(1, 0, 20);
    startShoot();
    // The first frame is due one interval after the start, so nothing of this shoot has been
    // stored yet.
    const int storedAtStart = camera->stored;
    EXPECT_TRUE(PhotoExportManager::shared()->folderAccessIsHeld());
    // Frames leave the project as they are saved, so the shoot is followed by the frames stored.
    for (int step = 0; step < 120 && camera->isRunningTimedShoot(); ++step) {
        // The same pattern as run(), but waiting on the stored counter: frames() falls as saved
        // frames are deleted and could not be matched with the requests. The bound of 120 steps
        // allows 30 s for a shoot of 20 s.
        const std::uint64_t before = requests();
        advance(0.25);
        if (requests() == before)
            continue;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                return std::uint64_t(camera->stored - storedAtStart) >= requests() &&
                       !engine()->photoCaptureQueue().size();
            },
            20000))
            << "stored " << camera->stored - storedAtStart << ", requests " << requests() << ", errors "
            << camera->errors - errorsAtStart << ", queued " << engine()->photoCaptureQueue().size();
        // The photo has reached the screen; this also waits for the storing behind it, before time
        // goes on.
        ASSERT_TRUE(PhotoRoad::waitForStoredPhotos());
        settle(0);
    }
    ASSERT_FALSE(camera->isRunningTimedShoot());
    EXPECT_FALSE(PhotoExportManager::shared()->folderAccessIsHeld()) << "released at the end";
    // Failed copies have to end as well, so all 20 are awaited and not just the 14 that succeed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return exportsEnded.load() >= 20; }, 60000))
        << exportsEnded.load();
    settle(50);

    QStringList failedNames;
    {
        // Copies the names while holding the lock, so the checks below work on a list of their
        // own.
        std::lock_guard lock(mutex);
        failedNames = failed.values();
    }
    failedNames.sort();
    ASSERT_EQ(failedNames.size(), 6);
    QStringList written;
    for (int n = 1; n <= 20; ++n) {
        // Files are numbered from 1 with seven digits, so the first is 0000001.jpg. The leading
        // zeros make the order by name the order by number, which the comparison with the folder
        // needs.
        const QString name = QStringLiteral("%1.jpg").arg(n, 7, 10, QLatin1Char('0'));
        if (!failedNames.contains(name))
            written.append(name);
    }
    EXPECT_EQ(testsupport::filesUnder(folder), written) << "no partial or temporary file";
    for (const QString& name : written)
        EXPECT_FALSE(QImage(folder + QLatin1Char('/') + name).isNull()) << name.toStdString();

    // The frames left are those of the failed numbers, in order, each with its original.
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames() - framesAtStart == 6; }, 20000))
        << frames() - framesAtStart;
    // Skips the frames that were in the project before the shoot; what remains must be the six
    // whose copy failed.
    const QList<Snapshot*> kept = orderedFrames().mid(framesAtStart);
    ASSERT_EQ(kept.size(), 6);
    EXPECT_EQ(PhotoDeletionAfterExportManager::shared()->getCurrentDeletionCount(), 6);
    for (Snapshot* frame : kept)
        EXPECT_TRUE(QFile::exists(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame)));
    EXPECT_EQ(leftMessage(), QStringLiteral("6 FRAMES NOT SAVED TO FOLDER"));
    EXPECT_EQ(AlertLog::shared().count(), 0) << "timer shots' copies fail without alerts";
}

TEST_F(TimedShootTest, EndRunsOnceAndOnlyTheWifiWaitRepeats) {
    PersistentWifiCoordinator* wifi = shootWhileTheCompanionIsConnected(2);
    ASSERT_TRUE(wifi->isActive());
    ASSERT_EQ(frames(), 2);
    // Neither frame has been reported as processed, so both still wait, and this keeps the screen
    // in its Wi-Fi wait after the shoot.
    EXPECT_EQ(wifi->photosYetToBeProcessed(), 2);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_TRUE(camera->isWaitingForWifiData());
    EXPECT_EQ(centerBottomMessage(), AVCameraView::WIFI_WAIT_MESSAGE);
    EXPECT_TRUE(idleToolbarShown());

    // Remembers how many events were recorded up to here; a repeated end would add to them.
    const int eventsAfterEnd = tracker->actions().size();
    for (int i = 0; i < 3; ++i)
        run(2);
    EXPECT_EQ(camera->ends, 1) << "the wait re-checks without ending again";
    EXPECT_EQ(tracker->actions().size(), eventsAfterEnd);
    EXPECT_EQ(centerBottomMessage(), AVCameraView::WIFI_WAIT_MESSAGE);
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());

    // One report for each waiting frame brings the count from 2 to 0. The screen notices only at
    // its next re-check, so time has to move on before the wait is over.
    wifi->recordPhotoProcessedEvent();
    wifi->recordPhotoProcessedEvent();
    settle(0);
    ASSERT_EQ(wifi->photosYetToBeProcessed(), 0);
    run(2);
    EXPECT_FALSE(camera->isWaitingForWifiData());
    EXPECT_NE(centerBottomMessage(), AVCameraView::WIFI_WAIT_MESSAGE);
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
    EXPECT_EQ(camera->ends, 1);
}

TEST_F(TimedShootTest, LeavingDuringTheWifiWaitStopsItsRechecks) {
    PersistentWifiCoordinator* wifi = shootWhileTheCompanionIsConnected(1);
    ASSERT_TRUE(wifi->isActive());
    ASSERT_EQ(frames(), 1);
    ASSERT_TRUE(camera->isWaitingForWifiData());
    // Removes the screen while a re-check is still pending. The test keeps its pointer to read the
    // state afterwards.
    navigation()->popViewController(false);
    settle(0);
    run(2);
    EXPECT_FALSE(camera->isWaitingForWifiData()) << "the camera is gone: no more re-checks";
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
    run(6);
    EXPECT_FALSE(camera->isWaitingForWifiData());
    // Leaving does not touch the coordinator's count, so the frame is not lost for the companion.
    EXPECT_EQ(wifi->photosYetToBeProcessed(), 1) << "the frame still waits; only the camera stopped waiting";
    EXPECT_EQ(camera->ends, 1);
}

TEST_F(TimedShootTest, LeavingDuringAZoomingShootSavesTheZoomFromBeforeTheShoot) {
    CaptureDeviceZoomHandler* zoom = devices()->zoomHandler();
    // Chosen outside the range of the Dynamic Zoom, 2 to 4, so the saved value cannot be mistaken
    // for one of its steps.
    ASSERT_TRUE(zoom->setZoom(1.5));
    addDynamicZoom(2.0, 4.0);
    setTimer(1, 0, 10);
    startShoot();
    run(2);
    ASSERT_GT(zoom->getCurrentZoomValue(), 2.0) << "Dynamic Zoom moved it";
    navigation()->popViewController(false);
    settle(0);
    EXPECT_EQ(camera->ends, 1);
    // Leaving both ends the shoot and stores the camera settings, so the old zoom has to be back
    // before it is stored.
    EXPECT_NEAR(storedSavedSettings().value(QStringLiteral("zoom")).toDouble(), 1.5, 1e-6)
        << "the project keeps the zoom chosen before the shoot, not a step of it";
}

TEST_F(TimedShootTest, DynamicZoomFormulaForALimitOfTenAndOfOne) {
    addDynamicZoom(1.0, 4.0);
    setTimer(1, 0, 10);
    // Each step multiplies by the same factor: photo n gets 4^(n / 9), so the second is about 1.17
    // and the sixth 4^(5/9), about 2.16. The last index, 9, reaches the end zoom exactly.
    const double expected[] = {1.0, 1.17, 1.36, 1.59, 1.85, 2.16, 2.52, 2.94, 3.43, 4.0};
    for (int n = 0; n < 10; ++n) {
        const std::optional<float> z = camera->dynamicZoomValueForPhotoCount(n);
        ASSERT_TRUE(z.has_value()) << n;
        EXPECT_NEAR(*z, expected[n], 0.01) << n;
    }
    setTimer(1, 0, 1);
    // With one frame there is no gap to divide the zoom over, so it gets the start zoom. The
    // fallback of 0 makes a missing value fail.
    EXPECT_FLOAT_EQ(camera->dynamicZoomValueForPhotoCount(0).value_or(0), 1.0f);
    setTimer(1, 0, 0);
    EXPECT_FALSE(camera->dynamicZoomValueForPhotoCount(0)) << "no limit, no Dynamic Zoom";
    EXPECT_TRUE(AVCameraView2::dynamicZoomNotAllowedForProject(project)->contains(
        QStringLiteral("LIMIT\u00A0TOTAL\u00A0FRAMES")));
}

TEST_F(TimedShootTest, DynamicZoomStepsEveryShotAndComesBackAtTheEnd) {
    CaptureDeviceZoomHandler* zoom = devices()->zoomHandler();
    // Set before the observer is added, so this value does not appear at the front of the recorded
    // list.
    ASSERT_TRUE(zoom->setZoom(1.3));
    addDynamicZoom(1.0, 4.0);
    setTimer(1, 0, 10);
    // Every zoom the lens takes, in order.
    std::vector<double> zooms;
    const int token =
        currentLens()->addPropertyObserver([&zooms](CaptureDevice& lens, CaptureDeviceProperty p) {
            if (p == CaptureDeviceProperty::VideoZoomFactor)
                zooms.push_back(lens.videoZoomFactor());
        });
    // The screen prints a block for each zoom step; the output is captured to count those blocks,
    // and has to be released again before the test returns.
    testing::internal::CaptureStdout();
    startShoot();
    EXPECT_NEAR(zoom->getCurrentZoomValue(), 1.0, 1e-6) << "the first shot at the start zoom";
    ASSERT_TRUE(camera->getNextUpTimeForUpcomingImageForTimedPhotoShoot());
    EXPECT_TRUE(
        camera->getNextUpTimeForUpcomingImageForTimedPhotoShoot()->startsWith(QStringLiteral("ZOOM: 1.0X")));
    // After the first shot the zoom has moved on to 1.17, which the display rounds to 1.2X.
    run(1);
    EXPECT_TRUE(
        camera->getNextUpTimeForUpcomingImageForTimedPhotoShoot()->startsWith(QStringLiteral("ZOOM: 1.2X")))
        << camera->getNextUpTimeForUpcomingImageForTimedPhotoShoot()->toStdString();
    run(11);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_EQ(frames() - framesAtStart, 10);
    currentLens()->removePropertyObserver(token);
    EXPECT_EQ(out.count(QStringLiteral("---------\nCURRENT PHOTO: ")), 10) << "one block per zoom step";
    EXPECT_TRUE(
        out.contains(QStringLiteral("CURRENT PHOTO: 10\nPERCENTAGE SHOOT PROGRESS: 1\nSET ZOOM: 4\n")));
    const double expected[] = {1.0, 1.17, 1.36, 1.59, 1.85, 2.16, 2.52, 2.94, 3.43, 4.0};
    // Ten steps and the return to 1.3 make eleven changes at least.
    ASSERT_GE(zooms.size(), 11u);
    for (int n = 0; n < 10; ++n)
        EXPECT_NEAR(zooms[size_t(n)], expected[n], 0.01) << n;
    EXPECT_NEAR(zoom->getCurrentZoomValue(), 1.3, 1e-6) << "the zoom from before the shoot";
    // The remembered zoom and the counter have to be cleared, or the next shoot would start in the
    // middle of the curve.
    EXPECT_FALSE(camera->initialSavedZoomLevelBeforeDynamicZoom());
    EXPECT_EQ(camera->photoCountTrackerForDynamicZoom(), 0);
}

TEST_F(TimedShootTest, DynamicZoomRefusedForAnUnlimitedShoot) {
    CaptureDeviceZoomHandler* zoom = devices()->zoomHandler();
    ASSERT_TRUE(zoom->setZoom(1.3));
    addDynamicZoom(1.0, 4.0);
    setTimer(1, 0, 0);
    startShoot();
    ASSERT_NE(camera->toast(), nullptr);
    // Compared letter for letter with the text the screen shows.
    EXPECT_EQ(camera->toast()->text(), QStringLiteral("DYNAMNIC ZOOM DISABLED"));
    run(3);
    // Three shots later the zoom is still the one chosen by hand.
    EXPECT_NEAR(zoom->getCurrentZoomValue(), 1.3, 1e-6);
    EXPECT_FALSE(camera->getNextUpTimeForUpcomingImageForTimedPhotoShoot().value_or(QString()).startsWith(
        QStringLiteral("ZOOM")));
    camera->manuallyEndTimedPhotoSessionByTappingStop();
}

TEST_F(TimedShootTest, LeavingDuringTheDelayedStartEndsIt) {
    setTimer(5, 30, 0);
    startShoot();
    run(5);
    ASSERT_TRUE(camera->hasInterfaceUpdateTimer());
    navigation()->popViewController(false);
    settle(0);
    EXPECT_FALSE(camera->hasInterfaceUpdateTimer());
    EXPECT_EQ(camera->ends, 1);
    // A minute passes both the end of the 30 s delay and several intervals after it, so a leftover
    // timer would have started the shoot by then.
    run(60);
    EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot())
        << "no shoot starts on a screen that is gone";
    EXPECT_EQ(requests(), 0u);
}

// ---- The desktop life cycle

namespace {

// The app delegate's life-cycle work as the app does it: the app-state steps of GlobalFunctions,
// then the save of the main context.
class LifeCycleDelegate : public ApplicationDelegate {
  public:
    // The context is not owned and has to outlive the delegate.
    explicit LifeCycleDelegate(ManagedObjectContext* context) : context_(context) {}
    // Losing the focus runs the same step as going to the background, but without saving.
    void applicationWillResignActive(Application&) override {
        GlobalFunctions::suspendAllOperationsToBecomeInactive();
    }
    void applicationDidEnterBackground(Application&) override {
        GlobalFunctions::suspendAllOperationsToBecomeInactive();
        save();
    }
    void applicationWillTerminate(Application&) override {
        GlobalFunctions::suspendAllOperationsToTerminate();
        save();
    }

  private:
    void save() {
        // Skips the save when nothing has changed.
        if (context_->hasChanges())
            context_->save(nullptr);
    }
    ManagedObjectContext* context_;
};

} // namespace

// Adds a running Application with a delegate to the shoot tests, so that minimising, locking and
// quitting go through the app's own states.
class LifeCycleShootTest : public TimedShootTest {
  protected:
    void SetUp() override {
        TimedShootTest::SetUp();
        // A fresh application for the window of this test (an earlier shoot made a shared one).
        delete Application::existing();
        // Created after the base has opened the window. The delegate and the window are set before
        // launching finishes, so the first state change already finds them.
        app = std::make_unique<Application>();
        delegate = std::make_unique<LifeCycleDelegate>(project->managedObjectContext());
        app->setDelegate(delegate.get());
        app->setMainWindow(window());
        app->finishLaunching();
        ASSERT_EQ(app->applicationState(), ApplicationState::Active);
    }
    void TearDown() override {
        // The base closes the window while the application still exists. The application goes
        // next, before the delegate it points to is destroyed with the fixture.
        TimedShootTest::TearDown();
        app.reset();
    }
    // Asks the database file itself, so frames that exist only in memory are not counted.
    int storedFrames() const {
        return testsupport::sqlite3(storePath, QStringLiteral("SELECT COUNT(*) FROM Snapshot;"))
            .value(0)
            .toInt();
    }
    std::unique_ptr<Application> app;
    std::unique_ptr<LifeCycleDelegate> delegate;
};

TEST_F(LifeCycleShootTest, MinimisingAndLockingTheScreenDuringATenFrameShootStoresAllTen) {
    setTimer(1, 0, 10);
    startShoot();
    // Three seconds in view, three minimised and six with the screen locked: 12 s for ten frames,
    // most of them taken out of sight.
    run(3);
    window()->showMinimized();
    settle(0);
    run(3);
    app->screenLockChanged(true);
    EXPECT_FALSE(app->isWindowOnScreen());
    run(6);
    EXPECT_EQ(frames(), 10);
    EXPECT_EQ(storedFrames(), 10);
    EXPECT_EQ(camera->ends, 1) << "the frame limit ended it, nothing else";
    // A running shoot keeps the app active even with its window off the screen; otherwise it would
    // have been suspended halfway.
    EXPECT_EQ(app->applicationState(), ApplicationState::Active);
    EXPECT_TRUE(idleToolbarShown());
    app->screenLockChanged(false);
    window()->showNormal();
}

TEST_F(LifeCycleShootTest, QuittingDuringAShootEndsItAndKeepsItsFrames) {
    CaptureDeviceZoomHandler* zoom = devices()->zoomHandler();
    ASSERT_TRUE(zoom->setZoom(1.5));
    addDynamicZoom(2.0, 4.0);
    setTimer(1, 0, 10);
    startShoot();
    run(3);
    // Exactly three frames exist before the quit, so any difference later comes from the quit
    // itself.
    ASSERT_EQ(frames(), 3);
    project->setName(QStringLiteral("Timelapse"));
    project->setTimerPhotoLimit(7); // a change the quit must save
    window()->showMinimized();
    settle(0);
    // Quitting has to end the shoot first, which puts the zoom back, and then save, so the frames
    // and the changed limit are in the store when it is done.
    app->terminate();
    settle(0);
    EXPECT_TRUE(app->isTerminating());
    EXPECT_EQ(app->applicationState(), ApplicationState::Background);
    EXPECT_FALSE(camera->isRunningTimedShoot());
    EXPECT_EQ(camera->ends, 1);
    EXPECT_NEAR(zoom->getCurrentZoomValue(), 1.5, 1e-6) << "the end put back what the shoot changed";
    EXPECT_EQ(storedFrames(), 3);
    EXPECT_EQ(storedProjectValue(QStringLiteral("timerPhotoLimit")), QStringLiteral("7"));
    run(5);
    EXPECT_EQ(frames(), 3) << "no photo after the quit";
}

TEST_F(LifeCycleShootTest, ARenderStartedAndThenMinimisedCompletes) {
    setTimer(1, 0, 4);
    startShoot();
    run(5);
    ASSERT_EQ(frames(), 4);
    // Atomic because the success notification may arrive on another thread.
    std::atomic<bool> rendered{false};
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        ExportManager::EVT_VIDEO_EXPORT_SUCCESS, nullptr, [&](const Notification&) { rendered = true; });
    camera->commenceExportOfMovie();
    // The render must already be running when the window goes; a render that had not begun would
    // prove nothing.
    ASSERT_TRUE(ExportManager::sharedExportManager()->isRendering());
    window()->showMinimized();
    app->screenLockChanged(true);
    settle(0);
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return !ExportManager::sharedExportManager()->isRendering(); }, 60000));
    settle(0);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(rendered);
    // The success flag shows that the movie was finished; this shows that the minimising did not
    // cancel it on the way either.
    EXPECT_FALSE(AlertLog::shared().titles().contains(QStringLiteral("Operation Cancelled")));
    app->screenLockChanged(false);
    window()->showNormal();
}

// ---- Post-shoot work of preset projects

class PresetShootTest : public TimedShootTest {
  protected:
    // Four frames are copied and the copies reversed. The exact count equals the limit, so with
    // autoRender a complete shoot is allowed to render its movie.
    void startPresetShoot(bool autoRender) {
        setTimer(1, 0, 4);
        QVariantMap params{{QStringLiteral("copyAndReversePhotos"), true}};
        if (autoRender) {
            params.insert(QStringLiteral("autoRender"), true);
            params.insert(QStringLiteral("exactPhotoCount"), 4);
        }
        // The options have to be in place before the start, because the title is shown as soon as
        // the shoot begins.
        camera->setOptionsForPreset({{QStringLiteral("title"), QStringLiteral("Sunset")},
                                     {QStringLiteral("postShootParams"), params}});
        startShoot();
        EXPECT_EQ(leftMessage(), QStringLiteral("PRESET: SUNSET"));
        rendered = false;
        renderToken =
            NotificationCenter::defaultCenter().addObserver(ExportManager::EVT_VIDEO_EXPORT_SUCCESS, nullptr,
                                                            [this](const Notification&) { rendered = true; });
    }
    // The shared render and copy managers may still be working on this project's files, so both
    // have to finish before the base takes the project away.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(renderToken);
        testsupport::waitUntil([] { return !ExportManager::sharedExportManager()->isRendering(); }, 60000);
        testsupport::waitUntil([] { return !CloningManager::sharedCloningManager()->isBusy(); }, 20000);
        settle(50);
        TimedShootTest::TearDown();
    }
    std::atomic<bool> rendered{false};
    ObserverToken renderToken;
};

TEST_F(PresetShootTest, FourFramesAreCopiedTheCopiesReversedAndTheMovieRendered) {
    startPresetShoot(true);
    run(4);
    ASSERT_EQ(requests(), 4u);
    QList<QByteArray> shot;
    // Eight frames alone are not enough: the count can be reached before the copies are reversed,
    // so the copying also has to be over.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return orderedFrames().size() == 8 && !CloningManager::sharedCloningManager()->isBusy(); },
        30000))
        << orderedFrames().size() << " frames, " << frames() << " counted";
    ASSERT_TRUE(testsupport::waitUntil([&] { return rendered.load(); }, 60000))
        << "the render starts after the copy";
    const QList<Snapshot*> ordered = orderedFrames();
    ASSERT_EQ(ordered.size(), 8);
    // Frames A B C D become A B C D D C B A, so the frame at i matches the one at 7 - i.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QByteArray first = originalBytes(ordered.at(i));
        ASSERT_FALSE(first.isEmpty());
        EXPECT_EQ(originalBytes(ordered.at(7 - i)), first) << "the second half mirrors the first";
    }
    // The comparison above would also pass if all pictures were the same; this shows that they
    // differ.
    EXPECT_NE(originalBytes(ordered.at(0)), originalBytes(ordered.at(1)));
    EXPECT_TRUE(QFileInfo::exists(ExportManager::sharedExportManager()->lastVideoSavedPath()));
    EXPECT_EQ(camera->currentSessionPhotoCount(), 0u);
}

TEST_F(PresetShootTest, MovieRendersOnlyWhenTheExactCountMatchesTheFramesTaken) {
    struct Case {
        const char* what;
        QVariantMap params;
        bool renders;
    };
    // Two frames are taken in both cases. A count of 3 does not match and blocks the movie, while
    // a missing count asks for nothing and lets it through.
    const Case cases[] = {
        {"count differs",
         {{QStringLiteral("autoRender"), true}, {QStringLiteral("exactPhotoCount"), 3}},
         false},
        {"no count asked for", {{QStringLiteral("autoRender"), true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setTimer(1, 0, 2);
        camera->setOptionsForPreset({{QStringLiteral("postShootParams"), c.params}});
        rendered = false;
        renderToken =
            NotificationCenter::defaultCenter().addObserver(ExportManager::EVT_VIDEO_EXPORT_SUCCESS, nullptr,
                                                            [this](const Notification&) { rendered = true; });
        startShoot();
        run(2);
        ASSERT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot());
        EXPECT_TRUE(camera->optionsForPreset().isEmpty()) << "the post-shoot work is over";
        EXPECT_EQ(camera->currentSessionPhotoCount(), 0u);
        if (c.renders)
            EXPECT_TRUE(testsupport::waitUntil([&] { return rendered.load(); }, 60000));
        else
            EXPECT_FALSE(ExportManager::sharedExportManager()->isRendering());
        // Also run for the case without a movie, so that a render starting late would still be
        // seen in the flag.
        testsupport::waitUntil([] { return !ExportManager::sharedExportManager()->isRendering(); }, 60000);
        settle(50);
        EXPECT_EQ(rendered.load(), c.renders);
        NotificationCenter::defaultCenter().removeObserver(renderToken);
        // Cleared after removal, so TearDown() does not try to remove the same observer again.
        renderToken = {};
    }
}

TEST_F(PresetShootTest, ASkippedFrameReversesNothingRendersNothingAndSaysSo) {
    // The second frame's original is gone by the time the copy begins.
    CloningManager* cloning = CloningManager::sharedCloningManager();
    QList<QByteArray> shot;
    // Runs as the copy begins: first it keeps the bytes of all four originals for the comparison,
    // then it deletes the second file, so that the copy meets a frame it cannot read.
    const ObserverToken lose = NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::BEGIN, cloning, [this, &shot](const Notification&) {
            for (Snapshot* s : orderedFrames())
                shot << originalBytes(s);
            QFile::remove(
                Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, orderedFrames().at(1)));
        });
    startPresetShoot(true);
    run(4);
    ASSERT_EQ(requests(), 4u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !cloning->isBusy(); }, 30000));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return AlertLog::shared().titles().contains(QStringLiteral("Frames Not Reversed")); }, 10000));
    NotificationCenter::defaultCenter().removeObserver(lose);
    settle(200);
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral(
                  "1 of 4 frames could not be copied because its original picture could not be read, so "
                  "no frames were reversed and no movie was rendered. The frames that were copied stay in "
                  "the project."));
    // The general message about copied frames would contradict the one about the failure, so only
    // the latter may appear.
    EXPECT_FALSE(AlertLog::shared().titles().contains(QStringLiteral("Frames Copied")))
        << "one alert says it all";
    ASSERT_EQ(shot.size(), 4);
    const QList<Snapshot*> ordered = orderedFrames();
    ASSERT_EQ(ordered.size(), 7) << "four taken, three copied";
    // Taken A B C D with B lost: the four originals, then copies of A, C and D in the order they
    // were shot. The empty entry is the missing file, which originalBytes() reads as an empty
    // array. Reversed copies would give D, C, A at the end.
    const QList<QByteArray> expected = {shot[0], QByteArray(), shot[2], shot[3], shot[0], shot[2], shot[3]};
    for (int i = 0; i < ordered.size(); ++i)
        EXPECT_EQ(originalBytes(ordered.at(i)), expected.at(i)) << "frame " << i << ": nothing reversed";
    EXPECT_FALSE(ExportManager::sharedExportManager()->isRendering());
    EXPECT_FALSE(rendered.load());
    EXPECT_TRUE(camera->optionsForPreset().isEmpty());
    EXPECT_EQ(camera->currentSessionPhotoCount(), 0u);
}

TEST_F(PresetShootTest, CancelledCopyReversesNothingRendersNothingAndSaysSo) {
    // The user cancels the copy the moment it begins.
    CloningManager* cloning = CloningManager::sharedCloningManager();
    // Cancels from within the notification that announces the copy, the earliest moment at which
    // there is something to cancel.
    const ObserverToken cancel = NotificationCenter::defaultCenter().addObserver(
        ProgressEvent::BEGIN, cloning, [cloning](const Notification&) { cloning->cancelAllClones(); });
    startPresetShoot(true);
    run(4);
    ASSERT_EQ(requests(), 4u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !cloning->isBusy(); }, 30000));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return AlertLog::shared().titles().contains(QStringLiteral("Copy Cancelled")); }, 10000));
    NotificationCenter::defaultCenter().removeObserver(cancel);
    settle(200);
    const QList<Snapshot*> ordered = orderedFrames();
    // Some copies may have been finished before the cancel took effect, so only the four frames of
    // the shoot are certain.
    ASSERT_GE(ordered.size(), 4);
    QList<QByteArray> shot;
    for (Snapshot* s : ordered)
        shot << originalBytes(s);
    for (int i = 0; i + 1 < 4; ++i)
        EXPECT_NE(shot.at(i), shot.at(i + 1)) << "the shoot's frames keep their order";
    // A copy at position i belongs to the frame at i - 4 as long as nothing was reversed. When no
    // copy was made this loop checks nothing.
    for (int i = 4; i < shot.size(); ++i)
        EXPECT_EQ(shot.at(i), shot.at(i - 4)) << "copies made before the cancel stay in order";
    EXPECT_FALSE(ExportManager::sharedExportManager()->isRendering());
    EXPECT_FALSE(rendered.load());
    EXPECT_EQ(camera->currentSessionPhotoCount(), 0u);
}

} // namespace
