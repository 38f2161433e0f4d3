// The app's root navigation, wired as the app wires it, opens the rendered-movies screen from the
// summary's movies button and from the project settings' "showArchivedVideos".
#include "../../core/cloning/ProjectsFixture.h"

#include "app/AppWiring.h"
#include "capture/camera/ImageStreamPreviewLayer.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/TopLevelView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Window.h"
#include "render/movies/MovieRows.h"
#include "render/movies/VideoView.h"
#include "render/movies/VideosTable.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {

using namespace projectstest;

// The project settings screen as the root knows it: the sender of the settings' requests.
class StandInSettings : public ViewController {};

class MoviesRoute : public ProjectsFixture {
  protected:
    void SetUp() override {
        ProjectsFixture::SetUp();
        CaptureSessionManager::useDeviceRegistryForNextSession(std::make_shared<CaptureDeviceRegistry>(
            CaptureDeviceRegistry::Backend::Synthetic, SyntheticCamera::standardCameras()));
        project = newProject(QStringLiteral("Harbour"));
        addFrames(project, 2);
        Model::sharedModel()->setCurrentProject(project);

        window = std::make_unique<Window>();
        window->resize(Window::DefaultSize);
        GlobalFunctions::setMainApplicationWindow(window.get());
        AppWiring::wireScreens();
        root = new TopLevelView;
        root->setScreenFactory(TopLevelView::Screen::SettingsView, [] { return new StandInSettings; });
        window->setRootViewController(root);
        window->show();
        root->setup();
        settleLong();
    }
    void TearDown() override {
        dismissAllAlerts();
        window.reset();
        GlobalFunctions::setMainApplicationWindow(nullptr);
        settleLong();
        if (CaptureSessionManager* engine = SharedInstance<CaptureSessionManager>::existing()) {
            engine->stopSession();
            SharedInstance<CaptureSessionManager>::destroyForTesting();
        }
        CaptureSessionManager::useDeviceRegistryForNextSession(nullptr);
        ImageStreamPreviewLayer::destroyForTesting();
        QCoreApplication::processEvents();
        ProjectsFixture::TearDown();
    }
    static void settleLong() {
        for (int i = 0; i < 5; ++i)
            settle();
    }
    VideoView* topMovies() const { return dynamic_cast<VideoView*>(root->topViewController()); }

    Project* project = nullptr;
    std::unique_ptr<Window> window;
    TopLevelView* root = nullptr;
};

TEST_F(MoviesRoute, TheMoviesButtonAndTheArchivedVideosRequestOpenTheList) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString folder = ProjectFolders::exportedVideosFolder(project->uniqueID());
    QDir().mkpath(folder);
    const QString movie = folder + QStringLiteral("/harbour.mov");
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc2=size=320x240:rate=10:duration=2"),
                                 QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                 QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), movie}),
              0);

    // The summary's movies button.
    root->pushViewController(root->summary(), false);
    settleLong();
    BarButtonItem* button = nullptr;
    for (BarButtonItem* item : root->summary()->toolbarItems())
        if (item->objectName() == QStringLiteral("moviesButton"))
            button = item;
    ASSERT_NE(button, nullptr);
    const int alertsBefore = AlertLog::shared().last().id;
    button->trigger();
    ASSERT_TRUE(testsupport::waitUntil([this] { return topMovies() != nullptr; }));
    settleLong();
    QPointer<VideoView> fromSummary = topMovies();
    EXPECT_EQ(AlertLog::shared().last().id, alertsBefore) << "no alert";
    EXPECT_EQ(fromSummary->title(), QStringLiteral("Rendered Videos"));
    ASSERT_EQ(fromSummary->tableView()->files().size(), 1);
    EXPECT_EQ(fromSummary->tableView()->files().first().value(MovieRows::KEY_PATH).toString(), movie);
    EXPECT_FALSE(root->isToolbarHidden());
    root->popToViewController(root->summary(), false);
    settleLong();

    // The project settings' "Rendered Videos Archive": a new screen with the same list.
    ViewController* settings = root->projectSettings();
    ASSERT_NE(settings, nullptr);
    root->pushViewController(settings, false);
    settleLong();
    NotificationCenter::defaultCenter().post(NavigationNames::EVT_SHOW_ARCHIVED_VIDEOS,
                                             dynamic_cast<const void*>(settings));
    ASSERT_TRUE(testsupport::waitUntil([this] { return topMovies() != nullptr; }));
    settleLong();
    EXPECT_NE(topMovies(), fromSummary.data());
    ASSERT_EQ(topMovies()->tableView()->files().size(), 1);
    EXPECT_EQ(topMovies()->tableView()->files().first().value(MovieRows::KEY_PATH).toString(), movie);
    EXPECT_EQ(TopLevelView::screenViewNameForClass(TopLevelView::screenClassName(topMovies())),
              QStringLiteral("Video Archive"));
}

} // namespace
