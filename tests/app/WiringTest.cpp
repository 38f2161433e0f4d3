// The app's own set-up (AppComposition, as main() makes it) started offscreen: every hook, screen
// and service is wired, and what the wires lead to answers.
#include "app/AppComposition.h"
#include "app/AppWiring.h"

#include "core/app/FrameDesk1AppDelegate.h"
#include "core/app/LegacyHandler.h"
#include "core/data/Model.h"
#include "core/global/GlobalFunctions.h"
#include "core/navigation/NavigationScreens.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/settings/SettingsView.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "projects/summary/ProjSummary.h"
#include "render/export/PhotoExportManager.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"

#include "platform/services/AppLauncher.h"
#include "platform/services/HandoffFolder.h"
#include "projects/list/SocialUtil.h"
#include "sharing/share/SharingMediator.h"

#include "support/DesktopHandoffSupport.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Wiring : public ::testing::Test {
  protected:
    void SetUp() override {
        AlertLog::shared().clear();
        app = std::make_unique<Application>();
        composition = std::make_unique<AppComposition>();
        app->setDelegate(&composition->delegate());
    }
    void TearDown() override {
        app->terminate();
        QCoreApplication::processEvents();
        SharedInstance<Model>::destroyForTesting();
        SharedInstance<LegacyHandler>::destroyForTesting();
        composition.reset();
        app.reset();
    }
    void launch() {
        app->finishLaunching({});
        QCoreApplication::processEvents();
    }

    std::unique_ptr<Application> app;
    std::unique_ptr<AppComposition> composition;
};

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
    EXPECT_EQ(root->defaultProjectSettings(), nullptr) << "a screen not built yet is not made";
    EXPECT_EQ(FrameScreenServices::folderExport().manager, PhotoExportManager::shared());

    // Code without screens shows its alerts through the alert controller.
    UserAlerts::post(QStringLiteral("Wired"), QStringLiteral("through the alert controller"));
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertLog::shared().count() == 1; }));
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Wired"));
    EXPECT_EQ(AlertLog::shared().last().buttons, QStringList{QStringLiteral("OK")});
    // Alerts queue behind the one on screen; the next test's would wait for this one.
    EXPECT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));

    // The remote shutter finds no camera while the projects list is on screen.
    EXPECT_EQ(PersistentWifiCoordinator::hooks().camera(), nullptr);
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
    const FrameScreenServices::Sharing sharing = FrameScreenServices::sharing();
    ASSERT_TRUE(sharing);
    EXPECT_EQ(sharing.mediator, SharingMediator::shareSharingMediator());
    for (bool frameEntry :
         {bool(sharing.shareImageToTwitter), bool(sharing.shareImageToFacebook), bool(sharing.emailImage),
          bool(sharing.shareImageToInstagram), bool(sharing.shareImageToThirdPartyApps)})
        EXPECT_TRUE(frameEntry);

    // A rendered movie mailed from a frame screen reaches the mail program.
    const QString movie = QDir(testsupport::homeDir()).filePath(QStringLiteral("wired.mov"));
    {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("movie bytes");
    }
    sharing.emailVideo(movie, {{QStringLiteral("mimeType"), QStringLiteral("video/mov")},
                               {QStringLiteral("fileName"), QStringLiteral("Wired.mov")}});
    const QString attached = QDir(desktop.recordDir()).filePath(QStringLiteral("Wired.mov"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(attached); }, 30000));
    EXPECT_EQ(sharing.currentSharingOperation(), 4);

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

TEST_F(Wiring, AWireTakenAwayIsNamed) {
    GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
    hooks.trackEvent = nullptr;
    GlobalFunctions::setHooks(hooks);
    TopLevelView::registerScreen(TopLevelView::Screen::ImagesGalleryView, {});
    EXPECT_EQ(AppWiring::unsetWires(), (QStringList{QStringLiteral("GlobalFunctions.trackEvent"),
                                                    QStringLiteral("screen ImagesGalleryView")}));
    EXPECT_FALSE(AppWiring::checkWires());
    AppWiring::wireAreas();
    EXPECT_TRUE(AppWiring::checkWires());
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

} // namespace

namespace {

// A tap in the middle of a row, brought on screen first.
void tapRow(TableView* table, const IndexPath& indexPath) {
    table->scrollToRow(indexPath, TableView::ScrollPosition::Middle, false);
    QCoreApplication::processEvents();
    TableViewCell* cell = table->cellForRowAtIndexPath(indexPath);
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, QPoint(cell->width() / 2, cell->height() / 2));
}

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
    EXPECT_EQ(AlertLog::shared().count(), alertsBefore) << "no \"not available yet\" alert";

    auto* settings = dynamic_cast<SettingsView*>(root->projectSettings());
    ASSERT_NE(settings, nullptr);
    TableView* table = settings->tableView();
    ASSERT_EQ(table->numberOfSections(), SettingsView::SECTION_COUNT);
    tapRow(table, {4, 0});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return TopLevelView::screenClassName(root->topViewController()) == QStringLiteral("RemindersView");
    }));
    EXPECT_EQ(root->topViewController()->title(), QStringLiteral("Reminders"));

    // Back on the settings, a row whose screen the app does not have yet says so.
    root->popViewController(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
    tapRow(table, {3, 3});
    ASSERT_TRUE(testsupport::waitUntil([&] { return AlertLog::shared().count() > alertsBefore; }));
    EXPECT_EQ(AlertLog::shared().last().message, QStringLiteral("Voice Over is not available yet."));
    EXPECT_EQ(root->topViewController(), settings);
    EXPECT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
}

} // namespace
