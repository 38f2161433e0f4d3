// The app's root navigation, wired as the app wires it, opens the rendered-movies screen from the
// summary's movies button and from the project settings' "showArchivedVideos".
#include "../../core/cloning/ProjectsFixture.h"

#include "app/AppWiring.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/MovieReader.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MoviePlayerViewController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "render/movies/MovieRows.h"
#include "render/movies/VideoView.h"
#include "render/movies/VideosTable.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

using namespace projectstest;

// These tests drive the real root view in a shown window, with synthetic cameras behind the
// capture session and an empty screen in place of the project settings. The fixture builds that
// once per test, and its helpers carry a test along the user's path: makeMovie puts a file in the
// project's folder, openMoviesFromSummary presses the toolbar button, and answerRow taps a row and
// answers its sheet. Files have to exist before the list opens, because a test reads the rows
// straight afterwards. distance gives the largest difference in one colour channel, so that
// pictures which went through lossy encoders can be compared with a tolerance.
int distance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The project settings screen as the root knows it: the sender of the settings' requests.
class StandInSettings : public ViewController {};

// SetUp hands root to the window and the fixture never deletes it itself. Tests reach the screens
// through root, and the project through Model's current project.
class MoviesRoute : public ProjectsFixture {
  protected:
    void SetUp() override {
        ProjectsFixture::SetUp();
        // Set before any screen is wired, since the registry is taken up by the next session to be
        // made. The standard synthetic cameras keep the tests off real hardware.
        CaptureSessionManager::useDeviceRegistryForNextSession(std::make_shared<CaptureDeviceRegistry>(
            CaptureDeviceRegistry::Backend::Synthetic, SyntheticCamera::standardCameras()));
        project = newProject(QStringLiteral("Harbour"));
        addFrames(project, 2);
        // The current project is chosen before the root is set up, so the screens find it when
        // they are built.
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
        // Alerts go first, while the window they were shown over still exists.
        dismissAllAlerts();
        window.reset();
        GlobalFunctions::setMainApplicationWindow(nullptr);
        settleLong();
        // existing() is asked instead of the shared accessor, so a test that never started the
        // engine doesn't create one here just to destroy it.
        if (CaptureSessionManager* engine = SharedInstance<CaptureSessionManager>::existing()) {
            // The session is stopped before its manager is destroyed, so the cameras are not left
            // running without an owner.
            engine->stopSession();
            SharedInstance<CaptureSessionManager>::destroyForTesting();
        }
        // Null takes back the synthetic registry, so the choice doesn't carry over into a later
        // test in the same process.
        CaptureSessionManager::useDeviceRegistryForNextSession(nullptr);
        ImageStreamPreviewLayer::destroyForTesting();
        // Runs what the destroyed screens and engine left in the event queue before the base
        // fixture's own teardown.
        QCoreApplication::processEvents();
        ProjectsFixture::TearDown();
    }
    // One settle may run work that queues more work, such as a push whose screen then lays itself
    // out. Five passes let such chains run down.
    static void settleLong() {
        for (int i = 0; i < 5; ++i)
            settle();
    }
    // Null while another kind of screen is on top, which is what the waits below poll for.
    VideoView* topMovies() const { return dynamic_cast<VideoView*>(root->topViewController()); }
    // The summary's movies button, as a user opens the list (beforeTap sees the button first).
    VideoView* openMoviesFromSummary(const std::function<void(BarButtonItem*)>& beforeTap = {}) {
        // The summary is pushed anew on each call, so a test that opens the list repeatedly first
        // pops to the root.
        root->pushViewController(root->summary(), false);
        settleLong();
        BarButtonItem* button = nullptr;
        for (BarButtonItem* item : root->summary()->toolbarItems())
            if (item->objectName() == QStringLiteral("moviesButton"))
                button = item;
        // EXPECT with a plain return, because gtest's ASSERT can't be used in a function that
        // returns a value. Callers therefore have to check the result for null.
        EXPECT_NE(button, nullptr);
        if (!button)
            return nullptr;
        // Called after the push has settled, so a focus set in the callback isn't moved again by
        // the screen change.
        if (beforeTap)
            beforeTap(button);
        button->trigger();
        EXPECT_TRUE(testsupport::waitUntil([this] { return topMovies() != nullptr; }));
        settleLong();
        return topMovies();
    }
    // Taps a row of the list and answers its sheet.
    static void answerRow(VideoView* movies, int row, const QString& answer) {
        // A failed ASSERT ends this helper and not the calling test, so callers go on to assert
        // what the answer should have brought up.
        TableView* table = movies->tableView()->tableView();
        TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath(0, row));
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        // The sheet needs a turn of the event loop to appear before it can be answered.
        settle();
        ASSERT_TRUE(AlertController::answerTopAlert(answer));
        settleLong();
    }

    // A short movie in the project's folder of rendered movies; empty when ffmpeg fails.
    QString makeMovie() const {
        const QString folder = ProjectFolders::exportedVideosFolder(project->uniqueID());
        // The folder need not exist before a project's first movie, and ffmpeg doesn't create
        // folders for its output.
        QDir().mkpath(folder);
        const QString movie = folder + QStringLiteral("/harbour.mov");
        // execute blocks until ffmpeg ends and gives a negative value if it can't start or
        // crashes, so 0 alone means a finished file. The source gives 10 pictures a second for 2
        // seconds, 20 pictures in all.
        const int status = QProcess::execute(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=320x240:rate=10:duration=2"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), movie});
        return status == 0 ? movie : QString();
    }

    Project* project = nullptr;
    // Reset in TearDown and not left to the destructor, so the window is gone before the base
    // fixture tears down.
    std::unique_ptr<Window> window;
    TopLevelView* root = nullptr;
};

TEST_F(MoviesRoute, TheMoviesButtonAndTheArchivedVideosRequestOpenTheList) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    // Made before either road is taken, so both screens have the same single file to show.
    const QString movie = makeMovie();
    ASSERT_FALSE(movie.isEmpty());

    // The summary's movies button.
    const int alertsBefore = AlertLog::shared().last().id;
    // A QPointer, because the screen may be deleted by the pop further down and its address is
    // compared after that.
    QPointer<VideoView> fromSummary = openMoviesFromSummary();
    ASSERT_NE(fromSummary, nullptr);
    // An unchanged id of the last logged alert shows that opening the list logged none, whatever
    // earlier steps had logged.
    EXPECT_EQ(AlertLog::shared().last().id, alertsBefore) << "no alert";
    EXPECT_EQ(fromSummary->title(), QStringLiteral("Rendered Videos"));
    ASSERT_EQ(fromSummary->tableView()->files().size(), 1);
    EXPECT_EQ(fromSummary->tableView()->files().first().value(MovieRows::KEY_PATH).toString(), movie);
    EXPECT_FALSE(root->isToolbarHidden());
    // The first list has to leave the top before the second request, or the wait for topMovies()
    // below would be met at once by the old screen.
    root->popToViewController(root->summary(), false);
    settleLong();

    // The project settings' "Rendered Videos Archive": a new screen with the same list.
    ViewController* settings = root->projectSettings();
    ASSERT_NE(settings, nullptr);
    root->pushViewController(settings, false);
    settleLong();
    // The request names its sender by address. The cast to const void* gives the start of the
    // whole object, whichever base class the pointer has.
    NotificationCenter::defaultCenter().post(NavigationNames::EVT_SHOW_ARCHIVED_VIDEOS,
                                             dynamic_cast<const void*>(settings));
    ASSERT_TRUE(testsupport::waitUntil([this] { return topMovies() != nullptr; }));
    settleLong();
    // While the first screen lives this proves that a second one was made. If the pop deleted it,
    // the QPointer is null and can't match a new screen built at the same address.
    EXPECT_NE(topMovies(), fromSummary.data());
    ASSERT_EQ(topMovies()->tableView()->files().size(), 1);
    EXPECT_EQ(topMovies()->tableView()->files().first().value(MovieRows::KEY_PATH).toString(), movie);
    EXPECT_EQ(TopLevelView::screenViewNameForClass(TopLevelView::screenClassName(topMovies())),
              QStringLiteral("Video Archive"));
}

// The list reads its rows only once it is on screen: opened while the keyboard was anywhere on the
// summary (a screen reader's press leaves it where it was), the keyboard goes on at its first row.
TEST_F(MoviesRoute, TheListTakesTheKeyboardOnItsFirstRowWhereverOnTheSummaryItWas) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_FALSE(makeMovie().isEmpty());
    window->activateWindow();
    // activateWindow is just a request to the window system. Qt reports no focus widget without an
    // active window, so the window is also made active directly.
    QApplication::setActiveWindow(window.get());
    for (bool fromButton : {false, true}) {
        SCOPED_TRACE(fromButton ? "from the movies button" : "from the summary's first control");
        // Takes the previous round's list and summary off the stack, since the helper pushes the
        // summary again.
        root->popToRootViewController(false);
        settleLong();
        QPointer<VideoView> movies = openMoviesFromSummary([this, fromButton](BarButtonItem* button) {
            QWidget* from = fromButton ? button->shownWidget() : Keyboard::firstControl(root->summary());
            // This ASSERT leaves the callback alone. The helper still presses the button
            // afterwards.
            ASSERT_NE(from, nullptr);
            from->setFocus(Qt::TabFocusReason);
        });
        ASSERT_NE(movies, nullptr);
        ASSERT_EQ(movies->tableView()->files().size(), 1);
        TableViewCell* row = movies->tableView()->tableView()->cellForRowAtIndexPath(IndexPath(0, 0));
        ASSERT_NE(row, nullptr);
        QWidget* focus = QApplication::focusWidget();
        // The focus may sit on the row itself or on a control inside it. The null check comes
        // first because nothing may have the focus.
        EXPECT_TRUE(focus && (focus == row || row->isAncestorOf(focus)))
            << "the focus is on " << (focus ? focus->accessibleName().toStdString() : "nothing");
    }
}

// Movies whose width is no multiple of 16 (the portrait movie the app renders from portrait
// frames among them) go through every road that decodes them: rendered from the list, listed
// with their thumbnail, watched to the end and shared to the photo library.
TEST_F(MoviesRoute, MoviesOfAnyWidthAreRenderedListedWatchedAndShared) {
    // The render and the shares as the app wires them.
    AppWiring::wireFrameScreenServices();
    // SetUp wires the screens alone, so this test adds the services that rendering and sharing
    // call. They are reset at its end.
    AppWiring::wireRender();
    AppWiring::wireSharing();
    // 1080 is 67 x 16 + 8 and 1000 is 62 x 16 + 8, so both widths end half way through a 16-pixel
    // block. Both are even.
    for (const QSize size : {QSize(1080, 1920), QSize(1000, 1000)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        // A new project for each size gives an empty list to start from and, through its name, an
        // album of its own.
        Project* sized = newProject(QStringLiteral("Frames %1x%2").arg(size.width()).arg(size.height()));
        // Two upright JPEGs, as an import of them makes the frames.
        sized->setProjectOrientation(Project::Portrait);
        // For 1080 x 1920 the two frames take frameColour(108) and frameColour(192). For the
        // square both arguments are 100.
        const QColor firstColour = frameColour(size.width() / 10);
        for (const QColor& colour : {firstColour, frameColour(size.height() / 10)}) {
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(colour);
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(picture.save(&buffer, "JPEG", 95));
            ASSERT_NE(sized->addImage(jpeg, {{PhotoInfoDictionary::UIImageOrientation, 2}}, context.get()),
                      nullptr);
        }
        Model::sharedModel()->setCurrentProject(sized);
        root->popToRootViewController(false);
        settleLong();
        QPointer<VideoView> movies = openMoviesFromSummary();
        ASSERT_NE(movies, nullptr);
        ASSERT_TRUE(movies->tableView()->files().isEmpty());

        // Rendered through the list's own sheets.
        movies->exportButton()->trigger();
        settle();
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Create New Video")));
        settle();
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Render Video")));
        // The list gains its row when the render is done. The QPointer is tested on each poll,
        // since the wait is long and the screen could go meanwhile.
        ASSERT_TRUE(testsupport::waitUntil([&] { return movies && movies->tableView()->files().size() == 1; },
                                           120000));
        const QString movie = movies->tableView()->files().first().value(MovieRows::KEY_PATH).toString();
        const std::optional<MovieInfo> info = MovieInfo::probe(movie);
        ASSERT_TRUE(info);
        // The exact size is asked for: a width rounded to whole blocks would be 1072 or 1088
        // instead of 1080.
        EXPECT_EQ(QSize(info->width, info->height), size);

        // Listed: the thumbnail is one of the frames, not the placeholder.
        const QImage thumb = movies->tableView()->files().first().value(MovieRows::KEY_THUMB).value<QImage>();
        // The placeholder is made at the thumbnail's own pixel ratio, so a difference can't come
        // from scale alone.
        EXPECT_NE(thumb, MovieRows::missingFrameImage(thumb.devicePixelRatio()));
        const QColor middle = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
        // Either frame will do, as the test doesn't fix which one the thumbnail shows. The 40
        // leaves room for the JPEG and video encoding.
        EXPECT_LE(std::min(distance(middle, firstColour), distance(middle, frameColour(size.height() / 10))),
                  40);

        // Watched to its last picture.
        answerRow(movies, 0, QStringLiteral("Watch Video"));
        auto* player = dynamic_cast<MoviePlayerViewController*>(movies->presentedViewController());
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(player->isReady()) << qPrintable(player->error().description);
        // Connected before play, so that the end of a very short movie can't be missed.
        QSignalSpy finished(player, &MoviePlayerViewController::playbackFinished);
        player->play();
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }, 30000));
        EXPECT_EQ(player->currentImage().size(), size);
        player->done();
        settleLong();
        // Closing the player brings up the list's sheet about what to do next, which has to go
        // before a row can be tapped again.
        dismissAllAlerts();
        settleLong();

        // Shared to the photo library: the movie lands in the project's album.
        answerRow(movies, 0, QStringLiteral("Share Video"));
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Pictures")));
        const QString album = PhotoLibrary::albumFolderPath(sized->name());
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                // The library's work and the events it leaves behind are both run on each poll,
                // because the share may not have reached the library at the first look.
                PhotoLibrary::shared()->waitUntilIdle();
                settle();
                return !QDir(album).entryList({QStringLiteral("*.mov")}, QDir::Files).isEmpty();
            },
            30000));
        const QStringList shared = QDir(album).entryList({QStringLiteral("*.mov")}, QDir::Files);
        // Equal byte counts show that the movie arrived whole and not as a file still being
        // written.
        EXPECT_EQ(QFileInfo(album + QLatin1Char('/') + shared.first()).size(), QFileInfo(movie).size());
        dismissAllAlerts();
        settleLong();
    }
    // Drops the services wired at the start, so later tests don't run with them.
    FrameScreenServices::resetAll();
}

} // namespace
