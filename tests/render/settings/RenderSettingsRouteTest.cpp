// The app's root navigation, wired as the app wires it, opens the frame rate, loops and quality
// screens on the project settings' requests, and the render settings sheet from the frame screens.
#include "../../core/cloning/ProjectsFixture.h"

#include "app/AppWiring.h"
#include "capture/camera/ImageStreamPreviewLayer.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/global/GlobalFunctions.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/TopLevelView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Window.h"
#include "render/settings/ExportQualityView.h"
#include "render/settings/FPSView.h"
#include "render/settings/MovieExportLoops.h"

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

class RenderSettingsRoute : public ProjectsFixture {
  protected:
    void SetUp() override {
        ProjectsFixture::SetUp();
        CaptureSessionManager::useDeviceRegistryForNextSession(std::make_shared<CaptureDeviceRegistry>(
            CaptureDeviceRegistry::Backend::Synthetic, SyntheticCamera::standardCameras()));
        project = newProject(QStringLiteral("Harbour"));
        project->setMovieExportNumberOfLoops(37);
        project->saveDataChanges();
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
    // Posts a settings request from the stand-in settings screen and answers the screen pushed.
    ViewController* request(const QString& name) {
        ViewController* settings = root->projectSettings();
        EXPECT_NE(settings, nullptr);
        if (root->topViewController() != settings) {
            root->pushViewController(settings, false);
            settleLong();
        }
        NotificationCenter::defaultCenter().post(name, dynamic_cast<const void*>(settings));
        EXPECT_TRUE(testsupport::waitUntil([&] { return root->topViewController() != settings; }));
        settleLong();
        return root->topViewController();
    }

    Project* project = nullptr;
    std::unique_ptr<Window> window;
    TopLevelView* root = nullptr;
};

TEST_F(RenderSettingsRoute, TheSettingsRequestsPushTheAppsScreens) {
    const int alertsBefore = AlertLog::shared().last().id;
    auto* fps = dynamic_cast<FPSView*>(request(NavigationNames::EVT_SHOW_FPS_VIEW));
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->fpsPicker()->selectedRowInComponent(0), project->getPlaybackPickerTickerNumberForValue());
    root->popViewController(false);
    settleLong();

    auto* loops = dynamic_cast<MovieExportLoops*>(request(NavigationNames::EVT_SHOW_VIDEO_LOOPS_VIEW));
    ASSERT_NE(loops, nullptr);
    ASSERT_NE(loops->loopLimitPicker(), nullptr) << "set up before it is shown";
    EXPECT_EQ(loops->getLoopValue(), 37);
    root->popViewController(false);
    settleLong();

    auto* quality =
        dynamic_cast<ExportQualityView*>(request(NavigationNames::EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW));
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->picker()->selectedRowInComponent(0),
              Project::projectVideoExportQualityDisplayValue(project->videoExportQuality()) - 1);
    EXPECT_EQ(AlertLog::shared().last().id, alertsBefore);
}

} // namespace
