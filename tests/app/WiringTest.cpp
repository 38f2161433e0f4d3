// The app's own set-up (AppComposition, as main() makes it) started offscreen: every hook, screen
// and service is wired, and what the wires lead to answers.
#include "app/AppComposition.h"
#include "app/AppWiring.h"
#include "app/WireCheck.h"

#include "RunningApp.h"

#include "capture/camera/AVCameraView.h"
#include "capture/camera/VoiceControlHelper.h"
#include "capture/timer/BlackoutPeriodsTable.h"
#include "core/app/FrameDesk1AppDelegate.h"
#include "core/app/LegacyHandler.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/NavigationScreens.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/screens/ProjectPicker.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "projects/list/ProjectsList.h"
#include "projects/summary/ProjSummary.h"
#include "render/export/PhotoExportManager.h"
#include "settings/engine/RemindersManager.h"
#include "settings/project/SettingsView.h"
#include "settings/reminders/RemindersView.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"

#include "platform/services/AppLauncher.h"
#include "platform/services/HandoffFolder.h"
#include "projects/list/SocialUtil.h"
#include "sharing/screens/SharingMediator.h"
#include "sharing/share/SharingUtility.h"
#include "sharing/share/SocialShareKits.h"

#include "core/widgets/AppGlobals.h"
#include "sharing/share/ShareTestSupport.h"

#include "support/DesktopHandoffSupport.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

// A hook struct as an area declares one (at namespace scope, as the app's are).
namespace wiretest {
struct Part {
    const void* engine = nullptr;
    std::function<void()> start;
};
struct Hooks {
    std::function<void()> first;
    Part part;
    std::function<int(int)> addedLater;
};
} // namespace wiretest

using namespace apptest;

namespace {

TEST_F(Wiring, EveryHookScreenAndServiceIsSetAtStart) {
    EXPECT_EQ(AppWiring::unsetWires().join(QStringLiteral(", ")).toStdString(), "");
    EXPECT_TRUE(composition->fullyWired());
    launch();
    ASSERT_TRUE(composition->delegate().isInitialized());
    EXPECT_EQ(AppWiring::unsetWires().join(QStringLiteral(", ")).toStdString(), "")
        << "launch takes no wire away";
}

TEST_F(Wiring, TheWiresReachTheRunningApp) {
    launch();
    FrameDesk1AppDelegate& delegate = composition->delegate();
    EXPECT_EQ(GlobalFunctions::getTopLevelView(), delegate.topLevelView());
    EXPECT_EQ(GlobalFunctions::getMainManagedObjectContext(), delegate.managedObjectContext());
    EXPECT_FALSE(GlobalFunctions::hooks().cameraIsRunningTimedShoot()) << "no timed shoot runs";

    // The root made the app's screens from the registered makers.
    auto* root = delegate.topLevelView();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(TopLevelView::screenClassName(root->projectsList()), QStringLiteral("ProjectsList"));
    EXPECT_EQ(TopLevelView::screenClassName(root->summary()), QStringLiteral("ProjSummary"));
    EXPECT_EQ(TopLevelView::screenClassName(root->avCamera()), QStringLiteral("AVCameraView2"));
    EXPECT_EQ(TopLevelView::screenClassName(root->projectSettings()), QStringLiteral("SettingsView"));
    EXPECT_EQ(TopLevelView::screenClassName(root->defaultProjectSettings()),
              QStringLiteral("DefaultSettingsView"));
    EXPECT_EQ(FrameScreenServices::folderExport().manager, PhotoExportManager::shared());

    // Code without screens shows its alerts through the alert controller.
    UserAlerts::post(QStringLiteral("Wired"), QStringLiteral("through the alert controller"));
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() == 1; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Wired"));
    EXPECT_EQ(AlertLog::shared().last().buttons, QStringList{QStringLiteral("OK")});
    // Alerts queue behind the one on screen; the next test's would wait for this one.
    EXPECT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));

    // The remote shutter finds no camera while the projects list is on screen, and no assistant
    // screen holds the server.
    EXPECT_FALSE(PersistentWifiCoordinator::hooks().snapPhoto(0));
    EXPECT_FALSE(PersistentWifiCoordinator::hooks().assistantScreenOpen());
}

TEST_F(Wiring, UseVoiceCommandsListensThroughTheSpeechRecogniser) {
    launch();
    auto* camera = dynamic_cast<AVCameraView*>(composition->delegate().topLevelView()->avCamera());
    ASSERT_NE(camera, nullptr);
    const int alertsBefore = AlertLog::shared().count();
    camera->beginListeningVoiceCommands();
    EXPECT_NE(dynamic_cast<VoiceControlHelper*>(camera->voiceControlHelper()), nullptr);
    // Stopped before its start reached the main queue: it never opens the microphone.
    camera->stopListening();
    QCoreApplication::processEvents();
    EXPECT_EQ(camera->voiceControlHelper(), nullptr);
    EXPECT_EQ(AlertLog::shared().count(), alertsBefore) << "no alert";
}

TEST_F(Wiring, TheHooksOverTheDelegateGoQuietWithIt) {
    launch();
    const auto context = GlobalFunctions::hooks().managedObjectContext;
    const auto root = GlobalFunctions::hooks().topLevelView;
    ASSERT_NE(context(), nullptr);
    app->terminate();
    QCoreApplication::processEvents();
    SharedInstance<Model>::destroyForTesting();
    SharedInstance<LegacyHandler>::destroyForTesting();
    composition.reset();
    EXPECT_EQ(context(), nullptr);
    EXPECT_EQ(root(), nullptr);
    composition = std::make_unique<AppComposition>();
    app->setDelegate(&composition->delegate());
}

TEST_F(Wiring, TheFrameScreensSharesAndLinksReachTheDesktopsPrograms) {
    testsupport::ThrowAwayDesktop desktop;
    ASSERT_TRUE(desktop.addStandInXdgEmail());
    ASSERT_TRUE(desktop.addApplication(QStringLiteral("fd-mail"), QStringLiteral("Mail"),
                                       QStringLiteral("true %u"),
                                       {QStringLiteral("x-scheme-handler/mailto")}));
    launch();
    ASSERT_NE(FrameScreenServices::parts().sharing, nullptr);
    Sharing& sharing = FrameScreenServices::sharing();
    EXPECT_EQ(sharing.noticeObject(), SharingMediator::shareSharingMediator());
    // Every share a screen offers has its service.
    EXPECT_EQ(SharingUtility::sharedSharingUtility()->operationsWithoutService(), QList<SharingOperation>());

    // A rendered movie mailed from a frame screen reaches the mail program.
    const QString movie = QDir(testsupport::homeDir()).filePath(QStringLiteral("wired.mov"));
    {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("movie bytes");
    }
    sharing.share(SharingOperation::EmailVideo, {{QStringLiteral("shareItem"), movie},
                                                 {QStringLiteral("mimeType"), QStringLiteral("video/mov")},
                                                 {QStringLiteral("fileName"), QStringLiteral("Wired.mov")}});
    const QString attached = QDir(desktop.recordDir()).filePath(QStringLiteral("Wired.mov"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(attached); }, 30000));
    EXPECT_EQ(sharing.currentSharingOperation(), SharingOperation::EmailVideo);

    // Every link opens through the one launcher.
    auto launcher = std::make_shared<RecordingAppLauncher>(QStringList{QStringLiteral("https")});
    AppLauncher::setShared(launcher);
    FrameScreenServices::openURL(QUrl(QStringLiteral("https://store.example/app")));
    SocialUtil::openURL(QStringLiteral("https://social.example/page"));
    EXPECT_EQ(launcher->opened(), (QList<QUrl>{QUrl(QStringLiteral("https://store.example/app")),
                                               QUrl(QStringLiteral("https://social.example/page"))}));
    AppLauncher::setShared(nullptr);
}

TEST_F(Wiring, StartUpEmptiesTheHandOffFolder) {
    const QString folder = HandoffFolder::makeFolder();
    QFile file(QDir(folder).filePath(QStringLiteral("left.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    composition.reset();
    composition = std::make_unique<AppComposition>();
    app->setDelegate(&composition->delegate());
    EXPECT_TRUE(testsupport::filesUnder(HandoffFolder::root()).isEmpty());
}

// TikTok's kit: an address under the app's universal-link base is TikTok's return and carries
// `answer` to the request that waits.
class TikTokKitDouble : public TikTokShareKit {
  public:
    void send(const Request& request, Completion completion) override {
        requests.append(request);
        pending = std::move(completion);
    }
    bool handleOpenURL(const QUrl& url) override {
        if (!url.toString().startsWith(AppGlobals::universalLinkBaseURL()))
            return false;
        if (pending)
            std::exchange(pending, nullptr)(answer);
        return true;
    }
    QList<Request> requests;
    Completion pending;
    Response answer;
};

TEST_F(Wiring, AddressesAndActivitiesThatOpenTheAppEndAWaitingTikTokShare) {
    launch();
    FrameDesk1AppDelegate& delegate = composition->delegate();
    AppLauncher::setShared(std::make_shared<RecordingAppLauncher>(QStringList{QStringLiteral("https")}));
    auto kit = std::make_shared<TikTokKitDouble>();
    TikTokShareKit::setShared(kit);
    const QString movie = QDir(testsupport::homeDir()).filePath(QStringLiteral("tiktok.mov"));
    ASSERT_TRUE(sharetest::makeMovie(movie));
    const QUrl back(AppGlobals::universalLinkBaseURL() + QStringLiteral("/tiktok"));
    sharetest::NoticeLog outcomes({SharingMediator::EVT_SHARING_SUCCESSFUL,
                                   SharingMediator::EVT_SHARING_CANCELLED_BY_USER,
                                   SharingMediator::EVT_SHARING_FAILED});

    struct Case {
        const char* what;
        std::function<bool()> arrive;
        TikTokShareKit::Response answer;
        QStringList outcomes;
    };
    const QList<Case> cases = {
        {"an address",
         [&] { return delegate.openURL(back); },
         {true, 20000, 0, {}},
         {SharingMediator::EVT_SHARING_SUCCESSFUL}},
        {"a universal link",
         [&] {
             return delegate.continueUserActivity({QStringLiteral("browsing"), back});
         },
         {true, 20013, -2, {}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outcomes.clear();
        const int sent = kit->requests.size();
        FrameScreenServices::sharing().share(SharingOperation::TikTokVideo,
                                             {{QStringLiteral("shareItem"), movie}});
        ASSERT_TRUE(testsupport::waitUntil([&] { return kit->requests.size() == sent + 1; }, 60000));
        // Addresses that are not TikTok's return are not handled and end nothing.
        EXPECT_FALSE(delegate.openURL(QUrl(QStringLiteral("https://elsewhere.example/x"))));
        EXPECT_FALSE(delegate.continueUserActivity({QStringLiteral("browsing"), QUrl()}));
        EXPECT_TRUE(kit->pending);
        kit->answer = c.answer;
        EXPECT_TRUE(c.arrive());
        QCoreApplication::processEvents();
        EXPECT_EQ(outcomes.names(), c.outcomes);
    }
    // A return with no share waiting changes nothing.
    outcomes.clear();
    EXPECT_TRUE(delegate.openURL(back));
    QCoreApplication::processEvents();
    EXPECT_TRUE(outcomes.names().isEmpty());

    // The desktop's own kit: nothing that opens the app is TikTok's return.
    TikTokShareKit::setShared(nullptr);
    EXPECT_FALSE(delegate.openURL(back));
    EXPECT_FALSE(delegate.continueUserActivity({QStringLiteral("browsing"), back}));
    AppLauncher::setShared(nullptr);
}

TEST_F(Wiring, AWireTakenAwayIsNamed) {
    GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
    hooks.trackEvent = nullptr;
    GlobalFunctions::setHooks(hooks);
    FrameScreenServices::PhotosExport photos = FrameScreenServices::photosExport();
    photos.exportImage = nullptr;
    FrameScreenServices::setPhotosExport(photos);
    TopLevelView::Neighbours neighbours = composition->delegate().rootNeighbours();
    neighbours.cancelReminder = nullptr;
    composition->delegate().setRootNeighbours(neighbours);
    TopLevelView::registerScreen(TopLevelView::Screen::ImagesGalleryView, {});
    EXPECT_EQ(AppWiring::unsetWires(),
              (QStringList{QStringLiteral("GlobalFunctions.trackEvent"),
                           QStringLiteral("FrameScreenServices.photosExport.exportImage"),
                           QStringLiteral("TopLevelView.cancelReminder"),
                           QStringLiteral("screen ImagesGalleryView")}));
    EXPECT_FALSE(AppWiring::checkWires());
    AppWiring::wireAreas();
    AppWiring::wireDelegate(&composition->delegate());
    EXPECT_TRUE(AppWiring::checkWires());
}

// A member added to a hook struct is a wire without being listed anywhere: the check reads the
// struct itself, member by member, and a part that is a struct of its own member by member too.
TEST(WireCheck, EveryMemberOfAHookStructIsAWire) {
    wiretest::Hooks hooks;
    hooks.first = [] {};
    EXPECT_EQ(wirecheck::unset(QStringLiteral("Hooks"), hooks),
              (QStringList{QStringLiteral("Hooks.part.engine"), QStringLiteral("Hooks.part.start"),
                           QStringLiteral("Hooks.addedLater")}));
    hooks.part = {&hooks, [] {}};
    hooks.addedLater = [](int value) { return value; };
    EXPECT_TRUE(wirecheck::unset(QStringLiteral("Hooks"), hooks).isEmpty());
}

} // namespace

namespace {

TEST_F(Wiring, TheTimerAndBlackoutScreensAreTheAppsOwn) {
    launch();
    struct Case {
        TopLevelView::Screen screen;
        const char* className;
    };
    for (const Case& c : {Case{TopLevelView::Screen::CameraTimerView, "CameraTimerView"},
                          Case{TopLevelView::Screen::PhotoLimitView, "PhotoLimitView"},
                          Case{TopLevelView::Screen::BlackoutPeriodsTable, "BlackoutPeriodsTable"}}) {
        const TopLevelView::ScreenFactory make = TopLevelView::defaultScreenFactory(c.screen);
        ASSERT_TRUE(bool(make)) << c.className;
        std::unique_ptr<ViewController> screen(make());
        EXPECT_EQ(TopLevelView::screenClassName(screen.get()), QString::fromUtf8(c.className));
    }
    std::unique_ptr<ViewController> timer(
        TopLevelView::defaultScreenFactory(TopLevelView::Screen::CameraTimerView)());
    EXPECT_NE(dynamic_cast<TimerIntervalScreen*>(timer.get()), nullptr);
    std::unique_ptr<ViewController> limit(
        TopLevelView::defaultScreenFactory(TopLevelView::Screen::PhotoLimitView)());
    EXPECT_NE(dynamic_cast<PhotoLimitScreen*>(limit.get()), nullptr);
}

// The camera's thumbnail opens the registered playback on the last frame, through its interface.
TEST_F(Wiring, TheCamerasThumbnailOpensTheAppsPlayback) {
    launch();
    std::unique_ptr<ViewController> playback(
        TopLevelView::defaultScreenFactory(TopLevelView::Screen::PicsViewController)());
    EXPECT_EQ(TopLevelView::screenClassName(playback.get()), QStringLiteral("PicsViewController"));
    EXPECT_NE(dynamic_cast<PlaybackScreen*>(playback.get()), nullptr);
}

} // namespace

namespace {

TEST_F(Wiring, TheSummarysSettingsButtonOpensTheProjectSettingsAndItsRowsTheirScreens) {
    launch();
    TopLevelView* root = composition->delegate().topLevelView();
    ASSERT_NE(root, nullptr);
    Project* project = Model::sharedModel()->createNewProject(QStringLiteral("Garden"));
    ASSERT_NE(project, nullptr);
    Model::sharedModel()->setCurrentProject(project);
    root->pushViewController(root->summary(), false);
    auto* summary = dynamic_cast<ProjSummary*>(root->summary());
    ASSERT_NE(summary, nullptr);
    const int alertsBefore = AlertLog::shared().count();

    summary->editSettings();
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == root->projectSettings(); }));
    EXPECT_EQ(root->projectSettings()->title(), QStringLiteral("Project Settings"));
    EXPECT_EQ(AlertLog::shared().count(), alertsBefore) << "no alert";

    auto* settings = dynamic_cast<SettingsView*>(root->projectSettings());
    ASSERT_NE(settings, nullptr);
    TableView* table = settings->tableView();
    ASSERT_EQ(table->numberOfSections(), SettingsView::SECTION_COUNT);
    tapRow(table, {4, 0});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return TopLevelView::screenClassName(root->topViewController()) == QStringLiteral("RemindersView");
    }));
    EXPECT_EQ(root->topViewController()->title(), QStringLiteral("Reminders"));

    // Back on the settings, the Dynamic Zoom row pushes the editor the app registered.
    root->popViewController(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
    tapRow(table, {2, 3});
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return TopLevelView::screenClassName(root->topViewController()) ==
               QStringLiteral("AVCameraDynamicZoomView");
    }));
    EXPECT_EQ(AlertLog::shared().count(), alertsBefore);
    root->popViewController(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
}

// Every row that leads elsewhere, tapped on the running app: the request it posts with the screen
// as object, the screen it pushes itself, or the alert saying its screen is not there yet.
TEST_F(Wiring, EverySettingsRowThatLeadsElsewhereAsksForItsScreen) {
    launch();
    TopLevelView* root = composition->delegate().topLevelView();
    ASSERT_NE(root, nullptr);
    Project* project = Model::sharedModel()->createNewProject(QStringLiteral("Orchard"));
    ASSERT_NE(project, nullptr);
    Model::sharedModel()->setCurrentProject(project);
    root->pushViewController(root->summary(), false);
    root->pushViewController(root->projectSettings(), false);
    auto* settings = dynamic_cast<SettingsView*>(root->projectSettings());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));

    QList<Notification> posted;
    QList<ObserverToken> tokens;
    using S = SettingsView;
    const QStringList names = {S::EVT_SHOW_TIMER_INTERVAL_PICKER(),
                               S::EVT_SHOW_TIMER_DELAY_PICKER(),
                               S::EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER(),
                               S::EVT_SHOW_BLACKOUTPERIOD_TABLE(),
                               S::EVT_SHOW_FPS_VIEW(),
                               S::EVT_SHOW_VO_RECORDING_VIEW(),
                               S::EVT_SHOW_VIDEO_LOOPS_VIEW(),
                               S::EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW(),
                               S::EVT_SHOW_ARCHIVED_VIDEOS(),
                               S::EVT_SHOW_REMINDERS_VIEW(),
                               S::EVT_SHOW_WIFI_TRANSFER_VIEW(),
                               S::EVT_SHOW_DEFAULT_SETTINGS_VIEW(),
                               S::EVT_SHOW_TARGET_ADJ_VIEW()};
    for (const QString& name : names)
        tokens << NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [&posted](const Notification& n) { posted << n; }, this);

    // The photo capture rows depend on this machine's cameras: the overlay guide's row by its title.
    const int overlayRow = rowTitled(settings->tableView(), 1, QStringLiteral("Overlay Guide"));
    ASSERT_GE(overlayRow, 0);

    struct Case {
        IndexPath row;
        QString name;    // the request posted, if any
        QString screen;  // the screen on top afterwards, if any
        QString message; // the alert shown, if any
    };
    const QList<Case> cases = {
        {{1, overlayRow}, S::EVT_SHOW_TARGET_ADJ_VIEW(), QStringLiteral("AdjustTargetView"), {}},
        {{2, 0}, S::EVT_SHOW_TIMER_INTERVAL_PICKER(), QStringLiteral("CameraTimerView"), {}},
        {{2, 1}, S::EVT_SHOW_TIMER_DELAY_PICKER(), QStringLiteral("CameraTimerView"), {}},
        {{2, 2}, S::EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER(), QStringLiteral("PhotoLimitView"), {}},
        {{2, 3}, {}, QStringLiteral("AVCameraDynamicZoomView"), {}},
        {{2, 4}, S::EVT_SHOW_BLACKOUTPERIOD_TABLE(), QStringLiteral("BlackoutPeriodsTable"), {}},
        {{3, 1}, S::EVT_SHOW_FPS_VIEW(), QStringLiteral("FPSView"), {}},
        // The recorder, or for this frameless project the root's "No Frames" alert.
        {{3, 3}, S::EVT_SHOW_VO_RECORDING_VIEW(), {}, {}},
        {{3, 4}, {}, QStringLiteral("MovieDateTimeStampView"), {}},
        {{3, 5}, S::EVT_SHOW_VIDEO_LOOPS_VIEW(), QStringLiteral("MovieExportLoops"), {}},
        {{3, 6}, S::EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW(), QStringLiteral("ExportQualityView"), {}},
        {{3, 7}, S::EVT_SHOW_ARCHIVED_VIDEOS(), QStringLiteral("VideoView"), {}},
        {{4, 0}, S::EVT_SHOW_REMINDERS_VIEW(), QStringLiteral("RemindersView"), {}},
        // The Wi-Fi screen or, without a local network, the root's alert: the request is what counts.
        {{6, 0}, S::EVT_SHOW_WIFI_TRANSFER_VIEW(), {}, {}},
        {{7, 2}, S::EVT_SHOW_DEFAULT_SETTINGS_VIEW(), QStringLiteral("DefaultSettingsView"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("row %1.%2").arg(c.row.section).arg(c.row.row).toStdString());
        posted.clear();
        AlertLog::shared().clear();
        tapRow(settings->tableView(), c.row);
        if (!c.name.isEmpty()) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return !posted.isEmpty(); }));
            EXPECT_EQ(posted.first().name, c.name);
            EXPECT_EQ(posted.first().object, dynamic_cast<const void*>(settings));
        }
        if (!c.screen.isEmpty()) {
            EXPECT_TRUE(testsupport::waitUntil([&] {
                return TopLevelView::screenClassName(root->topViewController()) == c.screen;
            })) << TopLevelView::screenClassName(root->topViewController()).toStdString();
        }
        if (c.name == S::EVT_SHOW_WIFI_TRANSFER_VIEW()) {
            EXPECT_TRUE(testsupport::waitUntil([&] {
                return TopLevelView::screenClassName(root->topViewController()) ==
                           QStringLiteral("WiFiTransferView") ||
                       AlertLog::shared().titles().contains(QStringLiteral("No WiFi Detected"));
            }));
        }
        if (!c.message.isEmpty()) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return AlertLog::shared().count() > 0; }));
            EXPECT_EQ(AlertLog::shared().last().message, c.message);
            EXPECT_TRUE(posted.isEmpty());
        }
        for (int i = 0; i < 5 && AlertController::topAlert(); ++i) {
            AlertController::topAlert()->tapButton(AlertController::topAlert()->buttonTitles().value(0));
            QCoreApplication::processEvents();
        }
        root->popToViewController(settings, false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
    }
    for (const ObserverToken& token : tokens)
        NotificationCenter::defaultCenter().removeObserver(token);
}

// Every screen the project settings lead to, and every sheet, alert and menu the root's screens
// open, closed by Escape: the innermost thing goes first, a sheet goes as its Cancel would, and
// nothing reaches the store.
TEST_F(Wiring, EscapeClosesTheInnermostThingAndStoresNothing) {
    launch();
    Walked walked;
    ASSERT_NO_FATAL_FAILURE(launchWithTwoProjects(composition->delegate(), walked));
    const auto stored = [&] {
        return testsupport::sqlite3(walked.store, QStringLiteral("SELECT * FROM Project ORDER BY name;"))
            .join('\n');
    };
    const QString before = stored();
    ASSERT_FALSE(before.isEmpty());
    const int scheduled = RemindersManager::scheduledNotificationCount();
    int pickerCancels = -1;

    walkEveryScreen(walked, [&](const Stop& stop) {
        if (stop.name == QStringLiteral("ReminderSheet")) {
            // A name typed, then Escape: the sheet goes as Cancel, no reminder.
            if (auto* name = stop.widget->findChild<QLineEdit*>())
                name->setText(QStringLiteral("Water the roses"));
        }
        if (stop.name == QStringLiteral("ProjectPicker")) {
            // Escape is the chooser's Cancel, which the summary hears.
            pickerCancels = 0;
            const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
                ProjectPicker::EVT_CANCEL_USER_INITIATED_ACTION, dynamic_cast<ProjectPicker*>(stop.widget),
                [&pickerCancels](const Notification&) { ++pickerCancels; }, this);
            escape(stop, walked.window);
            NotificationCenter::defaultCenter().removeObserver(token);
            return;
        }
        escape(stop, walked.window);
    });
    EXPECT_EQ(pickerCancels, 1);
    EXPECT_EQ(RemindersManager::scheduledNotificationCount(), scheduled);

    // The list stays under Escape.
    pressEscape(walked.window);
    EXPECT_EQ(walked.root->topViewController(), walked.root->projectsList());
    EXPECT_EQ(stored(), before) << "looking stores nothing";
}

// Resizes the window as a window manager does, and lets the screens follow.
void resizeWindow(QWidget* window, const QSize& size) {
    window->resize(size);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->size() == size; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString describe(const QWidget* w) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    if (text.isEmpty())
        text = w->accessibleName();
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(30));
}

// A control a user reads or presses, outside the scrolling content of lists and panels (scrolled
// away is not cut).
bool isPlacedControl(QWidget* w, QWidget* window) {
    if (!w->isVisible() || w->window() != window)
        return false;
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!(label && !label->text().isEmpty()) && w->focusPolicy() == Qt::NoFocus &&
        !qobject_cast<QAbstractButton*>(w))
        return false;
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return false;
    return true;
}

// A label's or a button's text that does not fit it: a line longer than the label, wrapped lines
// taller than it, or a button narrower than the least it can show its title in.
bool textCut(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->textFormat() == Qt::RichText || !label->pixmap().isNull())
            return false;
        const QRect room = label->contentsRect();
        if (label->wordWrap())
            return label->heightForWidth(label->width()) > label->height() + 1;
        return label->fontMetrics().horizontalAdvance(label->text()) > room.width() + 1;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return !button->text().isEmpty() && button->width() < button->minimumSizeHint().width();
    return false;
}

// The widget drawn on top at a point of parent (also one that lets clicks through), or parent.
QWidget* topWidgetAt(QWidget* parent, const QPoint& point) {
    const QObjectList& children = parent->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (child && !child->isWindow() && child->isVisible() && child->geometry().contains(point) &&
            (child->mask().isEmpty() || child->mask().contains(point - child->pos())))
            return topWidgetAt(child, point - child->pos());
    }
    return parent;
}

// The controls on top (not under a sheet, an alert or a backdrop) that a parent or the window cuts,
// that a neighbour covers, or whose text does not fit.
QStringList cutOrMisplacedControls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (isPlacedControl(w, window))
            controls << w;
    QStringList faults;
    for (QWidget* w : std::as_const(controls)) {
        const QRect rect(w->mapTo(window, QPoint()), w->size());
        if (rect.isEmpty()) {
            faults << QStringLiteral("squeezed to nothing: ") + describe(w);
            continue;
        }
        QRect visible = rect & window->rect();
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            visible &= QRect(p->mapTo(window, QPoint()), p->size());
        const QString cut = QStringLiteral("cut: %1 at (%2,%3 %4x%5)")
                                .arg(describe(w))
                                .arg(rect.x())
                                .arg(rect.y())
                                .arg(rect.width())
                                .arg(rect.height());
        // A middle its parents cut away is cut, whatever the window shows there (a bar, a sheet).
        if (!visible.contains(rect.center())) {
            faults << cut;
            continue;
        }
        // What lies over the control's middle: itself, another control, or an overlay it is under.
        QWidget* over = topWidgetAt(window, rect.center());
        if (over && over != w && !w->isAncestorOf(over)) {
            QWidget* coveringControl = nullptr;
            for (QWidget* o = over; o && o != window && !coveringControl; o = o->parentWidget())
                if (controls.contains(o) && o->parentWidget() == w->parentWidget())
                    coveringControl = o;
            if (coveringControl)
                faults << QStringLiteral("under another control: %1 under %2")
                              .arg(describe(w), describe(coveringControl));
            if (coveringControl || !over->isAncestorOf(w))
                continue; // under its neighbour, or under a sheet, an alert or a backdrop
        }
        if (visible != rect)
            faults << cut;
        if (textCut(w))
            faults << QStringLiteral("text cut: ") + describe(w);
    }
    return faults;
}

// The window's scrolling content back at its top, as a screen first shows it.
void scrollToTop(QWidget* window) {
    for (auto* area : window->findChildren<QAbstractScrollArea*>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
    QCoreApplication::processEvents();
}

// What the window shows differs from what it draws afresh: stale pieces. Saved when they differ.
int stalePixelsSavedWhenFound(QWidget* window, const QString& name) {
    const QImage onScreen = testsupport::windowOnScreen(window);
    const QImage drawn = window->grab().toImage();
    const int stale = testsupport::differingPixels(onScreen, drawn);
    if (stale != 0) {
        onScreen.save(testsupport::screenshotPath(name + QStringLiteral("-on-screen")));
        drawn.save(testsupport::screenshotPath(name + QStringLiteral("-drawn")));
    }
    return stale;
}

// The sizes a user gives the window: its smallest, the phone's, two desktop windows and a
// maximised full-HD screen.
QList<QSize> windowSizes(const QWidget* window) {
    return {window->minimumSize(), QSize(390, 844), QSize(1000, 800), QSize(1200, 900), QSize(1920, 1080)};
}

QString sizeName(const QSize& size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The window starts at one size (none: its smallest) before the root shows anything.
class WiringResize : public Wiring, public ::testing::WithParamInterface<QSize> {};

// Each screen, sheet and alert the root shows, drawn first at the window's size, follows the
// window through every other size without stale, cut or misplaced parts, and back at the first
// size draws what it drew there at first.
TEST_P(WiringResize, EveryScreenFollowsTheWindowAsAFreshLayoutDrawsIt) {
    launch();
    Walked walked;
    ASSERT_NO_FATAL_FAILURE(launchWithTwoProjects(composition->delegate(), walked));
    QWidget* window = walked.window;
    const QList<QSize> sizes = windowSizes(window);
    const QSize first = GetParam().isValid() ? GetParam() : window->minimumSize();
    ASSERT_NO_FATAL_FAILURE(resizeWindow(window, first));

    walkEveryScreen(walked, [&](const Stop& stop) {
        SCOPED_TRACE(stop.name.toStdString());
        if (qobject_cast<QMenu*>(stop.widget) == nullptr) {
            const QString shot = QStringLiteral("resize-%1-from-%2").arg(stop.name, sizeName(first));
            // The camera's live picture differs from one moment to the next; its picture, banner
            // and dials are checked with the camera.
            const bool live = stop.name == QStringLiteral("AVCameraDynamicZoomView");
            const auto misplaced = [&] {
                return live ? std::string()
                            : cutOrMisplacedControls(window).join(QLatin1Char('\n')).toStdString();
            };
            scrollToTop(window);
            const QImage fresh = testsupport::windowOnScreen(window);
            EXPECT_EQ(misplaced(), "") << sizeName(first).toStdString();
            QList<QSize> round = sizes;
            round.removeAll(first);
            round << first;
            for (const QSize& size : round) {
                ASSERT_NO_FATAL_FAILURE(resizeWindow(window, size));
                const QString at = shot + QStringLiteral("-at-") + sizeName(size);
                EXPECT_EQ(live ? 0 : stalePixelsSavedWhenFound(window, at), 0)
                    << sizeName(size).toStdString();
                EXPECT_EQ(misplaced(), "") << sizeName(size).toStdString();
            }
            scrollToTop(window);
            const QImage back = testsupport::windowOnScreen(window);
            // A picture scaled anew may round a few pixels the other way.
            const int moved = live ? 0 : testsupport::differingPixels(back, fresh);
            EXPECT_LE(moved, 8) << "back at " << sizeName(first).toStdString();
            if (moved > 8) {
                fresh.save(testsupport::screenshotPath(shot + QStringLiteral("-fresh")));
                back.save(testsupport::screenshotPath(shot + QStringLiteral("-back")));
            }
        }
        escape(stop, window);
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, WiringResize,
                         ::testing::Values(QSize(), QSize(390, 844), QSize(1000, 800), QSize(1200, 900),
                                           QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return info.param.isValid() ? sizeName(info.param).toStdString()
                                                         : std::string("Smallest");
                         });

} // namespace
