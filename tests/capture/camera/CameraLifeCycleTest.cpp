/*
 * Drives the camera screen through its life: opening, idling, shooting or listening, going
 * inactive and being left. The fixture makes one camera per test on top of the shared capture
 * fixture, and open() and leave() push and pop that same object, so what survives a visit can be
 * checked. Tests act through toolbar taps, posted notifications and direct calls, and several
 * compare the toolbar, written as one line of text, with IDLE or STOP_ONLY. Delays run on a
 * simulated clock that a test moves with advance(), while settle() delivers pending events without
 * moving it.
 */
#include "CameraTestSupport.h"

#include "capture/camera/AVCameraView.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/guides/ImageOverlayViews.h"
#include "capture/sound/AudioRecordingManager.h"
#include "core/analytics/AnalyticsService.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioInput.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

using namespace cameratest;

namespace {

// The camera screen, counting the starts of timed shoots.
class LifeCycleCamera : public AVCameraView {
  public:
    using AVCameraView::AVCameraView;
    // Counts the call before passing it on, whatever the base class then does with it. The preset
    // tests need the number to tell one start from two, which
    // isCurrentlyPerformingTimedPhotoShoot() cannot show.
    void initializeTimedPhotoSession() override {
        ++shootsStarted;
        AVCameraView::initializeTimedPhotoSession();
    }
    int shootsStarted = 0;
};

class CameraLifeCycleTest : public CameraTest {
  protected:
    // The base set-up comes first because it puts the simulated clock, the model and the capture
    // session in place before the camera is made. The alert log is shared by the whole process, so
    // it is emptied here; tests below expect exact counts, such as one alert after open().
    void SetUp() override {
        CameraTest::SetUp();
        // Listening hears silence: never the machine's sound server.
        qputenv("PULSE_SERVER", QByteArrayLiteral("/nonexistent/pulse-socket"));
        qunsetenv(AudioInput::ENV_INPUT_FILE);
        AlertLog::shared().clear();
        camera = AbstractPrevGenerationAndExport::make<LifeCycleCamera>(screenOwner());
    }
    // The camera's preview jobs are awaited while the session and the store still exist, since the
    // base tear-down takes those away. The recording manager is a shared instance, and dropping it
    // keeps one test's listening out of the next.
    void TearDown() override {
        testsupport::dismissAllAlerts();
        camera->photoRoad().waitForPreviewJobs();
        SharedInstance<AudioRecordingManager>::destroyForTesting();
        qunsetenv("PULSE_SERVER");
        CameraTest::TearDown();
    }

    void open() { pushCamera(camera); }
    void leave() { leaveCamera(); }
    // One scripted reading, taken at the next accelerometer tick.
    void turnDevice(double x, double y) {
        // The reading is set first and then one update interval passes, so the tick that comes due
        // finds it. In these tests (0, -1) is the upright device, and (1, 0) and (-1, 0) are the
        // device turned to either side.
        accelerometer->setReading({x, y, 0});
        advance(AbstractViewForLiveCamera::ACCELEROMETER_UPDATE_INTERVAL);
    }

    // The toolbar as a line: "|" for a flexible space, a button by its object name, "(off)" when
    // it is disabled and hidden.
    QString toolbarRow() const {
        // The names go into the row in item order, so one string comparison covers the order, the
        // presence and the state of the buttons.
        QStringList row;
        for (BarButtonItem* item : camera->fauxToolbarInternal()->items()) {
            if (item->systemItem() == BarButtonItem::SystemItem::FlexibleSpace) {
                row << QStringLiteral("|");
                continue;
            }
            // An item without a custom view has no object name to report. It becomes "?", which
            // matches neither expected row.
            QWidget* view = item->customView();
            if (!view) {
                row << QStringLiteral("?");
                continue;
            }
            // Disabled and hidden together give "(off)"; just one of the two gives "(half)", which
            // is in neither expected row, so a button switched off halfway fails the comparison.
            // isHidden() tells whether the button itself was hidden, not whether its window is on
            // screen.
            QString name = view->objectName();
            if (!view->isEnabled() && view->isHidden())
                name += QStringLiteral("(off)");
            else if (!view->isEnabled() || view->isHidden())
                name += QStringLiteral("(half)");
            row << name;
        }
        return row.join(QLatin1Char(' '));
    }
    // Hidden buttons of the same name are passed over and the first visible one is taken. Null
    // therefore means that no such button can be seen, whether it is hidden or missing, and tests
    // use that as an expectation too.
    QAbstractButton* button(const QString& name) const {
        for (QAbstractButton* b : camera->findChildren<QAbstractButton*>(name))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    // A failed ASSERT returns from tap() only, so the calling test goes on without the click.
    // click() does nothing on a disabled button. The settle delivers what the click posted before
    // the caller looks at the result.
    void tap(const QString& name) {
        QAbstractButton* b = button(name);
        ASSERT_NE(b, nullptr) << qPrintable(name);
        b->click();
        settle(0);
    }
    // Asks the lens in use for its state, so the result does not depend on what the screen or the
    // project believes was set.
    bool torchOn() const { return currentLens()->torchMode() == TorchMode::On; }

    static inline const QString IDLE =
        QStringLiteral("cameraBack | soundTrigger | shutter | startTimer | overlayGuide");
    // The four outer buttons stay in the row, disabled and hidden, instead of being taken out.
    // Only the middle place changes, from shutter to stop.
    static inline const QString STOP_ONLY =
        QStringLiteral("cameraBack(off) | soundTrigger(off) | stop | startTimer(off) | overlayGuide(off)");

    LifeCycleCamera* camera = nullptr;
};

} // namespace

TEST_F(CameraLifeCycleTest, ListenAndTimerButtonsWorkAgainAfterAShootAndAListeningPeriod) {
    project->setSnapshotIntervalForTimer(60);
    open();
    struct Step {
        const char* what;
        std::function<void()> act;
        QString row;
        bool listening;
        bool shooting;
    };
    // Each step starts from the state the previous one left, so the order matters. The row must be
    // IDLE again after the shoot and after each listening period, and the second listen tap shows
    // that the button still works after the first. The opening step does nothing and checks the
    // fresh screen.
    const Step steps[] = {
        {"opened", [] {}, IDLE, false, false},
        {"timed shoot started", [&] { camera->initializeTimedPhotoSession(); }, STOP_ONLY, false, true},
        {"stop tapped", [&] { tap(QStringLiteral("stop")); }, IDLE, false, false},
        {"listen tapped", [&] { tap(QStringLiteral("soundTrigger")); }, STOP_ONLY, true, false},
        {"stop tapped", [&] { tap(QStringLiteral("stop")); }, IDLE, false, false},
        {"listen tapped again", [&] { tap(QStringLiteral("soundTrigger")); }, STOP_ONLY, true, false},
        {"stop tapped", [&] { tap(QStringLiteral("stop")); }, IDLE, false, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(toolbarRow(), step.row) << step.what;
        EXPECT_EQ(camera->currentlyListeningForSoundTriggerPhoto(), step.listening) << step.what;
        EXPECT_EQ(camera->isCurrentlyPerformingTimedPhotoShoot(), step.shooting) << step.what;
    }
    // The timer button asks what to do again.
    AlertLog::shared().clear();
    tap(QStringLiteral("startTimer"));
    // The log was emptied just before the tap, so this one alert belongs to the timer button.
    ASSERT_EQ(AlertLog::shared().count(), 1);
    EXPECT_TRUE(AlertLog::shared().last().title.contains(QStringLiteral("TIMER INTERVAL")) ||
                AlertLog::shared().last().message.contains(QStringLiteral("TIMER INTERVAL")));
}

TEST_F(CameraLifeCycleTest, ListeningToolbarFromTheHookKeepsOnlyTheStopButton) {
    open();
    // The hook is called directly, so the layout is checked with no listening going on.
    // makeInitialToolBar() below must bring all five buttons back.
    camera->makeListeningToolbar();
    EXPECT_EQ(toolbarRow(), STOP_ONLY);
    // The stop button takes the shutter's place and size.
    QAbstractButton* stop = button(QStringLiteral("stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->size(), QSize(72, 72));
    EXPECT_FALSE(AVCameraView::makeStopSymbolToolbarIcon().isNull());
    camera->makeInitialToolBar();
    EXPECT_EQ(toolbarRow(), IDLE);
}

TEST_F(CameraLifeCycleTest, BackButtonLeavesOverlayAdjustmentFirstThenTheCamera) {
    open();
    tap(QStringLiteral("overlayGuide"));
    ASSERT_TRUE(camera->targetAdjustmentViewOn());
    EXPECT_TRUE(camera->cameraControls()->isHidden());
    // The guide chooser in place of the camera's buttons.
    EXPECT_NE(button(QStringLiteral("overlayChooser0")), nullptr);
    EXPECT_EQ(button(QStringLiteral("shutter")), nullptr);

    // Choosing the grid shows its info button; the choice is stored when the mode is left.
    tap(QStringLiteral("overlayChooser3"));
    EXPECT_TRUE(camera->currentOverlayInfoButton()->isVisible());
    tap(QStringLiteral("overlayBack"));
    EXPECT_FALSE(camera->targetAdjustmentViewOn());
    EXPECT_EQ(navigation()->topViewController(), camera);
    EXPECT_EQ(toolbarRow(), IDLE);
    EXPECT_FALSE(camera->cameraControls()->isHidden());
    EXPECT_FALSE(camera->currentOverlayInfoButton()->isVisible());
    // The text is placed in a SELECT on the project's row, which is why the inner query can refer
    // to Project.Z_PK. A separate process reads the store file, so the 3 must have been saved
    // there and not merely set in memory.
    EXPECT_EQ(storedProjectValue(QStringLiteral(
                  "(SELECT currentOverlayType FROM ImageOverlayManager WHERE project = Project.Z_PK)")),
              QStringLiteral("3"));
    EXPECT_EQ(camera->imageOverlayViews()->currentlyDisplayedOverlay(), 3);

    tap(QStringLiteral("cameraBack"));
    EXPECT_NE(navigation()->topViewController(), camera);
}

TEST_F(CameraLifeCycleTest, ThereIsNoOverlayAdjustmentAfterComingBack) {
    open();
    camera->requestTargetOverlayView();
    ASSERT_TRUE(camera->targetAdjustmentViewOn());
    // The same camera object is pushed again afterwards, so no new object clears the adjustment
    // mode; leaving or appearing has to end it.
    leave();
    open();
    EXPECT_FALSE(camera->targetAdjustmentViewOn());
    EXPECT_EQ(toolbarRow(), IDLE);
}

TEST_F(CameraLifeCycleTest, PresetWithAutoStartShowsAnEmptyToolbarAndStartsItsShootOnce) {
    project->setSnapshotIntervalForTimer(60);
    camera->setOptionsForPreset({{QStringLiteral("initialize"), true}, {QStringLiteral("autoStart"), true}});
    open();
    EXPECT_TRUE(camera->fauxToolbarInternal()->items().isEmpty());
    ASSERT_NE(camera->toast(), nullptr);
    EXPECT_TRUE(camera->toast()->isVisible());
    EXPECT_EQ(camera->toast()->text(), QStringLiteral("INITIALIZING PRESET PROJECT"));
    // The flag is used up by appearing. This reads as false whether the key was removed or set to
    // false.
    EXPECT_FALSE(camera->optionsForPreset().value(QStringLiteral("initialize")).toBool());

    // The two waits bracket the delay: no start 1.4 seconds after opening, one start at 1.6. The
    // later wait of 5 seconds shows that the start does not repeat.
    advance(1.4);
    EXPECT_EQ(camera->shootsStarted, 0);
    advance(0.2);
    EXPECT_EQ(camera->shootsStarted, 1);
    EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_FALSE(camera->optionsForPreset().contains(QStringLiteral("autoStart")));
    EXPECT_EQ(toolbarRow(), STOP_ONLY);
    advance(5);
    EXPECT_EQ(camera->shootsStarted, 1);
}

TEST_F(CameraLifeCycleTest, PresetAutoStartDoesNotRunOnceTheCameraIsLeftOrThePresetCleared) {
    project->setSnapshotIntervalForTimer(60);
    struct Case {
        const char* what;
        std::function<void()> between;
    };
    const Case cases[] = {
        {"left the camera", [&] { leave(); }},
        {"left and came back without a preset",
         [&] {
             leave();
             open();
         }},
        {"preset cleared by a suspension", [&] { camera->suspendOperations(); }},
    };
    // shootsStarted is not reset between cases, so a start in one case fails the following ones as
    // well. The waits add up to 3 seconds, well past the point between 1.4 and 1.6 seconds at
    // which the previous test sees an auto-start.
    for (const Case& c : cases) {
        camera->setOptionsForPreset({{QStringLiteral("autoStart"), true}});
        // navigation() is null until the first push has made the window, so it is tested before
        // its top screen is asked for.
        if (!navigation() || navigation()->topViewController() != camera)
            open();
        advance(1.0);
        c.between();
        advance(2.0);
        EXPECT_EQ(camera->shootsStarted, 0) << c.what;
        EXPECT_FALSE(camera->isCurrentlyPerformingTimedPhotoShoot()) << c.what;
    }
}

TEST_F(CameraLifeCycleTest, TurningTheDeviceDuringAShootOrListeningLeavesToolbarIconsAlone) {
    open();
    // The icons follow the device by switching to another image, so comparing image names is
    // enough. The names read while upright are the reference for all later checks.
    auto icons = [&] {
        return QStringList{camera->soundTriggerToolBarButton()->imageName(),
                           camera->startTimerToolBarButton()->imageName()};
    };
    const QStringList upright = icons();
    turnDevice(1, 0);
    const QStringList turned = icons();
    EXPECT_NE(turned, upright) << "idle: the icons follow the device";
    turnDevice(0, -1);
    // The device has to be upright again before the cases begin, or their comparisons with the
    // upright icons would mean nothing.
    ASSERT_EQ(icons(), upright);

    struct Case {
        const char* what;
        std::function<void()> begin;
    };
    const Case cases[] = {
        {"timed shoot", [&] { camera->initializeTimedPhotoSession(); }},
        {"listening", [&] { tap(QStringLiteral("soundTrigger")); }},
    };
    for (const Case& c : cases) {
        c.begin();
        ASSERT_EQ(toolbarRow(), STOP_ONLY) << c.what;
        turnDevice(1, 0);
        EXPECT_EQ(icons(), upright) << c.what;
        // The toast still turns with the device.
        camera->showToast(QStringLiteral("turned"), 1);
        turnDevice(-1, 0);
        // The toast at 90 degrees proves that the turn reached the camera, so the unchanged icons
        // are not just the result of a missed reading.
        EXPECT_EQ(camera->toast()->rotation(), 90) << c.what;
        tap(QStringLiteral("stop"));
        // Turning back after the stop gives the next case the same upright start.
        turnDevice(0, -1);
        EXPECT_EQ(icons(), upright) << c.what;
    }
}

TEST_F(CameraLifeCycleTest, LeavingSendsTheAutoSavedCountOnceToTheEventsFile) {
    const QString eventsFile = testsupport::homeDir() + QStringLiteral("/camera-events.jsonl");
    // This service is a local, while the tracker's service is shared by the process. The tracker
    // is therefore cleared at the end of the test, before the local goes away.
    AnalyticsService service(eventsFile);
    Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(service));
    auto autoExported = [&] {
        // The file is read anew on each call, so the list covers all visits so far. Still {2}
        // after the second visit means nothing was added; an event for a visit without saves would
        // show as a second value.
        QList<double> values;
        for (const LoggedAnalyticsEvent& event : AnalyticsService::readEvents(eventsFile))
            if (event.name.endsWith(QStringLiteral("AutoExportedPics")))
                values << event.parameters.value(QStringLiteral("value")).toDouble();
        return values;
    };

    open();
    // Two frames saved to Photos during this visit.
    for (int i = 0; i < 2; ++i)
        camera->singleImageExportSuccess(Notification{});
    settle(0);
    leave();
    EXPECT_EQ(autoExported(), QList<double>{2});

    // The next visit starts from nothing: leaving without saves sends no event.
    open();
    leave();
    EXPECT_EQ(autoExported(), QList<double>{2});
    Tracker::setService(nullptr);
}

TEST_F(CameraLifeCycleTest, TorchComesOnHalfASecondAfterAppearingOnlyWhileTheSessionRuns) {
    ASSERT_TRUE(currentLens()->hasTorch());
    project->setFlashSetting(3);
    open();
    EXPECT_FALSE(torchOn());
    // The simulated clock has not moved since open(), so these waits bracket the half second: off
    // at 0.4 seconds, on at 0.6.
    advance(0.4);
    EXPECT_FALSE(torchOn());
    advance(0.2);
    EXPECT_TRUE(torchOn());

    // Leaving switches it off; a request that comes due after the session stopped does nothing.
    camera->setFlashTorchModeForCurrentCameraOnDelay(3);
    leave();
    EXPECT_FALSE(torchOn());
    // The request made before leaving is still waiting at this point. The session has to be
    // stopped first, so that the next full second makes the request due with nothing running.
    ASSERT_FALSE(engine()->isRunning());
    advance(1);
    EXPECT_FALSE(torchOn());

    // Any other setting switches it off after the delay.
    open();
    advance(0.6);
    ASSERT_TRUE(torchOn());
    camera->setFlashTorchModeForCurrentCameraOnDelay(0);
    advance(0.6);
    EXPECT_FALSE(torchOn());
}

TEST_F(CameraLifeCycleTest, VolumeKeysAreAShutterOnlyWhileShownAndActive) {
    const QString volumePhotos = AVCameraView::cameraCountTrackingParams().at(CaptureTriggerVolumeButton);
    // Returns the running total since the counts were last sent, not the effect of this one post.
    // That is why a route change after one real press still gives 1.
    auto pressVolume = [&](const QString& reason) {
        NotificationCenter::defaultCenter().post(AVCameraView::SYSTEM_VOLUME_DID_CHANGE, nullptr,
                                                 {{AVCameraView::VOLUME_CHANGE_REASON_KEY, reason}});
        settle(0);
        advance(1); // past the volume rate limit
        return camera->trackingDictionaryRecords().value(volumePhotos).toInt();
    };
    open();
    ASSERT_TRUE(waitForLiveFrame());
    EXPECT_TRUE(camera->volumeKeysAreShutter());
    EXPECT_EQ(pressVolume(AVCameraView::EXPLICIT_VOLUME_CHANGE), 1);
    EXPECT_EQ(pressVolume(QStringLiteral("RouteChange")), 1) << "only a press of a key counts";

    NotificationCenter::defaultCenter().post(GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE);
    EXPECT_FALSE(camera->volumeKeysAreShutter());
    // Going inactive sent the counts and started them again.
    EXPECT_EQ(tracker->count(volumePhotos), 1);
    EXPECT_EQ(pressVolume(AVCameraView::EXPLICIT_VOLUME_CHANGE), 0);

    camera->reawakeFromInactiveState();
    EXPECT_TRUE(camera->volumeKeysAreShutter());
    EXPECT_EQ(pressVolume(AVCameraView::EXPLICIT_VOLUME_CHANGE), 1);
    leave();
    EXPECT_FALSE(camera->volumeKeysAreShutter());
}

TEST_F(CameraLifeCycleTest, AnUnreachableAutoSaveFolderIsOfferedForReselectionByItsName) {
    QTemporaryDir root;
    const QString gone = root.filePath(QStringLiteral("Timelapse Frames"));
    ASSERT_TRUE(QDir().mkpath(gone));
    project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(gone));
    project->saveDataChanges();
    // The folder exists while its URL is stored and is gone before the camera opens, which leaves
    // the project with a folder it cannot reach.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    ASSERT_FALSE(project->autoExportURLIsAccessible());

    open();
    ASSERT_EQ(AlertLog::shared().count(), 1);
    // The title takes the last part of the path with its leading slash, hence "/Timelapse Frames"
    // and not the full temporary path.
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("/Timelapse Frames Folder Unreachable"));
    // Turning auto-save off forgets the folder in the store.
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("TURN OFF AUTO SAVE")));
    settle(0);
    EXPECT_TRUE(project->autoExportPicsToDirectoryURL().isEmpty());
    // In SQL the length of NULL is NULL, and sqlite3 prints that as nothing. The empty result
    // shows that the stored column is cleared as well as the object in memory.
    EXPECT_EQ(storedProjectValue(QStringLiteral("length(autoExportPicsToDirectoryURL)")), QString());
}

TEST_F(CameraLifeCycleTest, ScreenshotsOfTheIdleToolbarAndOfAPausedShoot) {
    open();
    ASSERT_TRUE(waitForLiveFrame());
    // This waits in real time so that painting can catch up before the picture is taken; the
    // simulated clock stands still meanwhile.
    settle(100);
    testsupport::saveScreenshot(camera->window(), QStringLiteral("camera-idle-toolbar"));

    camera->initializeTimedPhotoSession();
    camera->setImportantInfoBannerMessage(QStringLiteral("PAUSED FOR BLACKOUT \n22:00 - 06:00"));
    settle(100);
    ASSERT_NE(camera->importantInfoCentralBanner(), nullptr);
    EXPECT_TRUE(camera->importantInfoCentralBanner()->isVisible());
    QWidget* elements = camera->cameraControls()->uiElementsContainer();
    EXPECT_EQ(camera->importantInfoCentralBanner()->geometry(),
              QRect(0, elements->height() / 2 - 50, elements->width(), 80));
    testsupport::saveScreenshot(camera->window(), QStringLiteral("camera-timer-toolbar-blackout"));

    // The banner keeps its place when the elements' box changes.
    elements->resize(300, 500);
    // For a height of 500 the top is 500 / 2 - 50 = 200, and the banner's own height stays 80. The
    // label is inset by 10 on both sides, so its width is 300 - 20 = 280.
    EXPECT_EQ(camera->importantInfoCentralBanner()->geometry(), QRect(0, 200, 300, 80));
    EXPECT_EQ(camera->importantInfoCentralBannerLabel()->geometry(), QRect(10, -3, 280, 80));

    // The same text again changes nothing; a kill removes the banner, the next message makes it anew.
    QWidget* banner = camera->importantInfoCentralBanner();
    camera->setImportantInfoBannerMessage(QStringLiteral("PAUSED FOR BLACKOUT \n22:00 - 06:00"));
    EXPECT_EQ(camera->importantInfoCentralBanner(), banner);
    camera->killImportantInfoBanner();
    EXPECT_EQ(camera->importantInfoCentralBanner(), nullptr);
    camera->setImportantInfoBannerMessage(QStringLiteral("AGAIN"));
    EXPECT_NE(camera->importantInfoCentralBanner(), nullptr);
    EXPECT_EQ(camera->importantInfoCentralBannerLabel()->accessibleName(), QStringLiteral("AGAIN"));
}

TEST_F(CameraLifeCycleTest, AnAlertOverARunningShootLeavesTheShootAndItsToolbarAlone) {
    project->setSnapshotIntervalForTimer(60);
    open();
    camera->initializeTimedPhotoSession();
    ASSERT_EQ(toolbarRow(), STOP_ONLY);
    AlertController::post(QStringLiteral("Warning"), QStringLiteral("Something to read."));
    settle(0);
    ASSERT_EQ(AlertLog::shared().count(), 1);
    // A settle follows both the showing and the dismissal of the alert, so whatever the camera
    // does in response to either has happened before the checks.
    testsupport::dismissAllAlerts();
    settle(0);
    EXPECT_TRUE(camera->isCurrentlyPerformingTimedPhotoShoot());
    EXPECT_EQ(toolbarRow(), STOP_ONLY);
    EXPECT_TRUE(camera->volumeKeysAreShutter());
}
