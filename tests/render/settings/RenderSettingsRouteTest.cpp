// The app's root navigation, wired as the app wires it, opens the frame rate, loops and quality
// screens on the project settings' requests, and the render settings sheet from the frame screens.
#include "../../core/cloning/ProjectsFixture.h"

#include "app/AppWiring.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/TopLevelView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Window.h"
#include "projects/summary/ProjSummary.h"
#include "render/engine/ExportManager.h"
#include "render/settings/ExportQualityView.h"
#include "render/settings/FPSView.h"
#include "render/settings/MovieExportLoops.h"
#include "render/settings/MovieExportSettings.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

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
        // Handed over before any screen is built, since it applies to the next capture session
        // created. TearDown passes null so that these cameras don't carry over into a later test.
        CaptureSessionManager::useDeviceRegistryForNextSession(std::make_shared<CaptureDeviceRegistry>(
            CaptureDeviceRegistry::Backend::Synthetic, SyntheticCamera::standardCameras()));
        project = newProject(QStringLiteral("Harbour"));
        // The first test reads 37 back from the loops wheels. The second starts from it and turns
        // two digits to reach 3.
        project->setMovieExportNumberOfLoops(37);
        project->saveDataChanges();
        addFrames(project, 2);
        Model::sharedModel()->setCurrentProject(project);

        window = std::make_unique<Window>();
        window->resize(Window::DefaultSize);
        GlobalFunctions::setMainApplicationWindow(window.get());
        AppWiring::wireScreens();
        root = new TopLevelView;
        // Replaces the settings screen on this root, after the app's own wiring has run, so that
        // projectSettings() gives a plain controller to send requests from.
        root->setScreenFactory(TopLevelView::Screen::SettingsView, [] { return new StandInSettings; });
        window->setRootViewController(root);
        window->show();
        root->setup();
        settleLong();
    }
    void TearDown() override {
        dismissAllAlerts();
        window.reset();
        // The global holds a raw pointer to the window, so it is cleared as soon as the window is
        // destroyed.
        GlobalFunctions::setMainApplicationWindow(nullptr);
        settleLong();
        // existing() is asked so that teardown handles an engine a test has started. It is stopped
        // before it is destroyed.
        if (CaptureSessionManager* engine = SharedInstance<CaptureSessionManager>::existing()) {
            engine->stopSession();
            SharedInstance<CaptureSessionManager>::destroyForTesting();
        }
        CaptureSessionManager::useDeviceRegistryForNextSession(nullptr);
        ImageStreamPreviewLayer::destroyForTesting();
        QCoreApplication::processEvents();
        ProjectsFixture::TearDown();
    }
    // Five rounds of settle(), because handling one batch of events can queue another.
    static void settleLong() {
        for (int i = 0; i < 5; ++i)
            settle();
    }
    // Posts a settings request from the stand-in settings screen and answers the screen pushed.
    ViewController* request(const QString& name) {
        ViewController* settings = root->projectSettings();
        EXPECT_NE(settings, nullptr);
        // True on the first request of a test, when the settings are not yet on the stack. After a
        // test pops the requested screen the settings are on top again, and nothing is pushed.
        if (root->topViewController() != settings) {
            root->pushViewController(settings, false);
            settleLong();
        }
        // The cast to const void* gives the address of the complete object, whichever base class
        // the pointer has, so the sender is identified by one stable address.
        NotificationCenter::defaultCenter().post(name, dynamic_cast<const void*>(settings));
        // If no screen arrives, this fails and the settings screen itself is returned. The
        // caller's dynamic_cast then gives null and its ASSERT ends the test.
        EXPECT_TRUE(testsupport::waitUntil([&] { return root->topViewController() != settings; }));
        settleLong();
        return root->topViewController();
    }

    Project* project = nullptr;
    std::unique_ptr<Window> window;
    TopLevelView* root = nullptr;
};

TEST_F(RenderSettingsRoute, TheSettingsRequestsPushTheAppsScreens) {
    // Compared again at the end: an unchanged id means that none of the three requests raised an
    // alert.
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
    // The display value counts from 1 and the wheel rows from 0, so display 70 is row 69.
    EXPECT_EQ(quality->picker()->selectedRowInComponent(0),
              Project::projectVideoExportQualityDisplayValue(project->videoExportQuality()) - 1);
    EXPECT_EQ(AlertLog::shared().last().id, alertsBefore);
}

// From the summary through the sheet to the movie: the rate, quality and loops chosen on the
// sheet are the ones the render uses, read back from the file.
TEST_F(RenderSettingsRoute, BeginRenderFromTheSummaryRendersOneMovieWithTheChosenSettings) {
    // The result is checked by probing the finished movie, so without ffprobe the test is skipped
    // before anything is rendered.
    if (!mediatest::haveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    AppWiring::wireFrameScreenServices();
    AppWiring::wireRender();
    root->pushViewController(root->summary(), false);
    settleLong();
    auto* summary = dynamic_cast<AbstractPrevGenerationAndExport*>(root->summary());
    ASSERT_NE(summary, nullptr);
    const int alertsBefore = AlertLog::shared().last().id;
    summary->exportMovie();
    MovieExportSettings* sheet = nullptr;
    // Waits for the sheet to be the window's top controller and for its table to be visible, since
    // the taps below need cells on screen. The pointer found here is used for the rest of the
    // test.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        sheet = dynamic_cast<MovieExportSettings*>(window->topViewController());
        return sheet != nullptr && sheet->table()->isVisible();
    }));
    EXPECT_EQ(AlertLog::shared().last().id, alertsBefore) << "no alert";
    auto tap = [&](int row) {
        TableViewCell* cell = sheet->table()->tableView()->cellForRowAtIndexPath({0, row});
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        settleLong();
    };
    // Home goes to row 0 and each Down moves one row, so the result doesn't depend on where the
    // wheel stood.
    auto turn = [&](WheelPicker* picker, int component, int row) {
        QWidget* wheel = picker->componentView(component);
        wheel->setFocus();
        QTest::keyClick(wheel, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(wheel, Qt::Key_Down);
        settleLong();
    };
    tap(MovieExportSettingsTable::RowFPS);
    turn(sheet->fps()->fpsPicker(), 0, 14); // 12 FPS
    sheet->popViewController(false);
    settleLong();
    tap(MovieExportSettingsTable::RowQuality);
    turn(sheet->exportQuality()->picker(), 0, 69); // display 70
    sheet->popViewController(false);
    settleLong();
    tap(MovieExportSettingsTable::RowLoops);
    // The wheels open on 0037. Tens to 0 gives 0007, then units to 3 gives 0003, so the first two
    // wheels need no turn.
    turn(sheet->movieExportLoops()->loopLimitPicker(), 2, 0);
    turn(sheet->movieExportLoops()->loopLimitPicker(), 3, 3);
    for (BarButtonItem* item : sheet->movieExportLoops()->toolbarItems())
        if (item->objectName() == QStringLiteral("beginRenderButton"))
            item->trigger();

    const QString folder = ProjectFolders::exportedVideosFolder(project->uniqueID());
    // Both conditions must hold: one movie in the folder and the export manager idle. A movie file
    // alone doesn't show that rendering is over.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return QDir(folder).entryList({QStringLiteral("*.mov")}, QDir::Files).size() == 1 &&
                   !ExportManager::sharedExportManager()->isRendering();
        },
        120000));
    settleLong();
    // Listed again after settling, so that a second movie started by the same tap would be
    // noticed.
    const QStringList movies = QDir(folder).entryList({QStringLiteral("*.mov")}, QDir::Files);
    ASSERT_EQ(movies.size(), 1);
    const QString movie = QDir(folder).filePath(movies.first());

    const QJsonObject probe = mediatest::ffprobe(movie);
    QJsonObject video;
    for (const QJsonValue& stream : probe.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == QStringLiteral("video"))
            video = stream.toObject();
    const int rate = ExportManager::getRenderedVideoOutputFPSforProject(project);
    // The file runs at 24 although 12 FPS was chosen. The chosen rate shows in the duration
    // instead: 8 frames at 12 FPS last about 0.67 seconds.
    EXPECT_EQ(rate, 24);
    EXPECT_EQ(video.value("r_frame_rate").toString(), QStringLiteral("%1/1").arg(rate));
    // 2 frames at 12 FPS, played 1 + 3 times.
    EXPECT_NEAR(video.value("duration").toString().toDouble(), 2 * 4 / 12.0, 0.1);
    // The encoder writes its target (kbit/s) into the stream's settings text.
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The searched text is 9 characters long, so the digits start at `at + 9` and run to the next
    // space. For " bitrate=123 " that space is at `at + 12`, which leaves a length of 3.
    const qsizetype at = bytes.indexOf(" bitrate=");
    ASSERT_GE(at, 0);
    const QByteArray digits = bytes.mid(at + 9, bytes.indexOf(' ', at + 9) - at - 9);
    // Row 69 stands for a quality of 69/99. The rate in bits per second is rounded first, then cut
    // to whole kbit/s by the integer division.
    EXPECT_EQ(digits.toLongLong(),
              qint64(std::llround(ExportManager::calculateBpsBasedOnQuality(69.0 / 99.0))) / 1000);
    EXPECT_EQ(project->movieExportNumberOfLoops(), 3);
}

} // namespace
