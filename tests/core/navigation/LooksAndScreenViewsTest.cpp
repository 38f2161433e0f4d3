// What each change of screen sends to analytics (read back from the events file) and how the bars
// look for each kind of screen.
#include "NavigationTestSupport.h"

#include "core/analytics/AnalyticsService.h"
#include "core/analytics/FirebaseAnalyticsTrackingServiceWrapper.h"
#include "core/progress/ButtonForOverlay.h"
#include "core/progress/ProgressView.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Window.h"

#include "support/TestSupport.h"

#include <QImage>
#include <QLabel>

using namespace navtest;
using S = TopLevelView::Screen;
using N = NavigationNames;

namespace {

// Sends tracked screens through the real analytics service into a file of the test's own.
// Comparing that file with the expected names covers the whole path, from the change of screen to
// the stored event.
class ScreenViews : public NavigationTest {
  protected:
    // The service is installed before the base builds the root, because showing the projects list
    // there already sends the first screen view the tests expect.
    void SetUp() override {
        static int fileNumber = 0;
        // A new file per test, so events of an earlier test are not read back.
        eventsFile = testsupport::homeDir() + QStringLiteral("/screen-views-%1.jsonl").arg(++fileNumber);
        service = std::make_unique<AnalyticsService>(eventsFile);
        Tracker::setService(std::make_shared<FirebaseAnalyticsTrackingServiceWrapper>(*service));
        NavigationTest::SetUp();
    }
    void TearDown() override {
        // The base goes first, so the service still exists while the rest is taken down.
        NavigationTest::TearDown();
        service.reset();
    }

    // Names of the screen views in the order they were logged; other events are skipped. An event
    // without a name would add an empty string and so fail the comparison.
    QStringList screenViews() const {
        QStringList names;
        for (const LoggedAnalyticsEvent& event : AnalyticsService::readEvents(eventsFile))
            if (event.name == FirebaseAnalyticsTrackingServiceWrapper::SCREEN_VIEW_EVENT)
                names.append(event.parameters.value(FirebaseAnalyticsTrackingServiceWrapper::SCREEN_NAME_KEY)
                                 .toString());
        return names;
    }

    QString eventsFile;
    std::unique_ptr<AnalyticsService> service;
};

// Walks through the screens and compares the complete list of names. "Thumbs Gallery" stands there
// twice in a row: once for the return from playback and once for the return from the camera. The
// camera sends nothing but still replaces the remembered last screen.
TEST_F(ScreenViews, GalleryPlaybackGalleryWithTheCameraInBetween) {
    // setup showed the projects list.
    postFrom(root->projectsList(), N::SHOW_QUELP_INFO);
    root->popViewController(false);
    // The row count has to be set before select(), which reloads the table; with the default of 0
    // there would be no row to select.
    dynamic_cast<ProjectsList*>(root->projectsList())->rows = 2;
    dynamic_cast<ProjectsList*>(root->projectsList())->select(0);
    postFrom(root->projectsList(), N::SHOW_PROFILE_DETAILS);
    postFrom(root->summary(), N::SHOW_IMAGES_GALLERY);
    postFrom(root->imagesGallery(), N::SHOW_FULL_SCREEN_IMAGE, {{N::IMAGE_NUMBER_KEY, 1}});
    root->popViewController(false); // back to the gallery
    // The camera sends nothing, and the gallery after it counts as a change again.
    root->pushViewController(root->avCamera(), false);
    root->popViewController(false);
    // The same screen shown twice in a row is sent once.
    root->setViewControllers(root->viewControllers(), false);
    root->pushViewController(root->projectSettings(), false);
    postFrom(root->projectSettings(), N::EVT_SHOW_DEFAULT_SETTINGS_VIEW);
    postFrom(root->defaultProjectSettings(), N::EVT_SHOW_TARGET_ADJ_VIEW);

    EXPECT_EQ(screenViews(),
              (QStringList{"Projects List", "Resources & Info", "Projects List", "Project Summary",
                           "Thumbs Gallery", "Pics Playback", "Thumbs Gallery", "Thumbs Gallery",
                           "Settings View", "Default Settings", "Target Overlays"}));
}

TEST_F(ScreenViews, TheRecorderAndTheArchiveHaveTheirNamesNotTheirBasesOrNone) {
    startWith({S::ProjSummary});
    postFrom(root->summary(), N::EVT_SHOW_VO_RECORDING_VIEW);
    postFrom(root->recordingView(), N::USER_AUDIO_RECORDER_VIEW_DONE);
    postFrom(root->summary(), N::SHOW_VIDEOS);
    root->popViewController(false);
    root->pushViewController(root->projectSettings(), false);
    postFrom(root->projectSettings(), N::EVT_SHOW_FPS_VIEW);
    postFrom(root->projectSettings(), N::EVT_SHOW_REMINDERS_VIEW);
    // FPSView and RemindersView send none; going back to the settings sends it again.
    root->popViewController(false);
    // Leaves FPSView, after the pop above left RemindersView. This brings the second "Settings
    // View" in the list below.
    root->popViewController(false);
    // The list is cut at the first summary entry, as the setup has already sent views of its own.
    const QStringList views = screenViews();
    EXPECT_EQ(views.mid(views.indexOf("Project Summary")),
              (QStringList{"Project Summary", "Voiceover View", "Project Summary", "Video Archive",
                           "Project Summary", "Settings View", "Settings View"}));
}

// The name comes from the object's real type and not the pointer's, without "navtest::". A null
// screen gives an empty name. An empty screen view name, as for the camera, means that nothing is
// sent.
TEST(ScreenClassNames, AreTheMostDerivedClassWithoutNamespace) {
    RecordingView recorder;
    DefaultSettingsView defaults;
    ViewController plain;
    EXPECT_EQ(TopLevelView::screenClassName(&recorder), "RecordingView");
    EXPECT_EQ(TopLevelView::screenClassName(&defaults), "DefaultSettingsView");
    EXPECT_EQ(TopLevelView::screenClassName(&plain), "ViewController");
    EXPECT_EQ(TopLevelView::screenClassName(nullptr), "");
    EXPECT_EQ(TopLevelView::screenViewNameForClass("AVCameraView2"), "");
    EXPECT_EQ(TopLevelView::screenViewNameForClass("RecordingView"), "Voiceover View");
}

// --- bars ---

class Looks : public NavigationTest {};

// Goes from list to summary to settings to camera and back, to show that the look is applied again
// on each change and that a screen does not keep the bars of the one before it.
TEST_F(Looks, BarsFollowTheKindOfScreen) {
    const QColor settingsBar(33, 39, 48);
    NavigationBar* bar = root->navigationBar();
    Toolbar* toolbar = root->toolbar();

    EXPECT_TRUE(root->isToolbarHidden());
    startWith({S::ProjSummary});
    EXPECT_TRUE(bar->isTranslucent());
    EXPECT_FALSE(root->isToolbarHidden());

    // Settings are pushed over the summary, so the translucent bar has to turn opaque as well as
    // take the new colour.
    root->pushViewController(root->projectSettings(), false);
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(bar->barTintColor(), settingsBar);
    EXPECT_EQ(toolbar->barTintColor(), settingsBar);

    root->pushViewController(root->avCamera(), false);
    EXPECT_EQ(toolbar->barTintColor(), QColor(Qt::black));
    EXPECT_FALSE(toolbar->isTranslucent());

    // Without further screens the bar has the standard colour again, and nothing of the settings
    // or camera look remains.
    startWith({});
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(bar->barTintColor(), GlobalFunctions::standardBarColor());
}

// Shows the root in a real window and checks the drawn picture, not only the properties of the
// bars.
TEST_F(Looks, ScreenshotsOfTheListSummaryAndSettings) {
    Window window;
    window.resize(Window::DefaultSize);
    // The window takes the root over and deletes it with itself.
    TopLevelView* view = root.release();
    window.setRootViewController(view);
    window.makeKeyAndVisible();
    view->projectsList()->setTitle(QStringLiteral("Projects"));
    auto* list = dynamic_cast<ProjectsList*>(view->projectsList());
    list->rows = 2;
    list->select(1);
    postFrom(list, N::SHOW_PROFILE_DETAILS);
    view->summary()->setTitle(QStringLiteral("Empty"));
    postFrom(view->summary(), N::EDIT_SETTINGS);
    settle();
    const QString path = testsupport::saveScreenshot(&window, QStringLiteral("nav-settings-over-summary"));
    const QImage shot(path);
    // Fatal, as the pixel below needs a picture. The row read there is scaled by the height of the
    // shot over 844, so it lies 8 points from the top whatever the scale: row 8 in a shot 844
    // high, row 24 in one 2532 high.
    ASSERT_FALSE(shot.isNull());
    // The settings bar colour across the top, with the back button to the summary.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 8 * shot.height() / 844).rgb(), QColor(33, 39, 48).rgb());
    ASSERT_NE(view->navigationBar()->backButton(), nullptr);
    // The back button carries the title of the screen underneath, here the one given to the
    // summary.
    EXPECT_EQ(view->navigationBar()->backButton()->text(), "Empty");
    view->popViewController(false);
    // Back to the list reads "Home", although that screen was given the title "Projects".
    EXPECT_EQ(view->navigationBar()->backButton()->text(), "Home");
    testsupport::saveScreenshot(&window, QStringLiteral("nav-summary"));
}

} // namespace

// --- housekeeping screen ---

namespace {

// The fixture's root has already been set up, so it is dropped and a new one is made that has not.
TEST_F(Looks, TheHousekeepingScreenCoversTheWindowUntilSetup) {
    root.reset();
    Window window;
    window.resize(Window::DefaultSize);
    // The overlay is placed on the main window, so this must be set before it is shown. The window
    // is a local object and the pointer to it is global, hence the reset at the end of the test.
    GlobalFunctions::setMainApplicationWindow(&window);
    auto* view = new TopLevelView;
    // The factories must be in place before setup(), which creates the projects list.
    registerTestScreens(*view);
    window.setRootViewController(view);
    window.makeKeyAndVisible();

    view->displayDataBaseMigrationProgressScreen();
    // A QPointer becomes null when the widget is deleted, so it can still be asked after setup()
    // has removed the overlay.
    QPointer<ProgressView> overlay = view->DBMigrationProgressView();
    ASSERT_NE(overlay, nullptr);
    // A second request must keep the overlay that is up and not stack another one over it.
    view->displayDataBaseMigrationProgressScreen();
    EXPECT_EQ(view->DBMigrationProgressView(), overlay.data());
    // The parent is the window and not the root's view, so the overlay covers the bars too.
    EXPECT_EQ(overlay->parentWidget(), &window);
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_EQ(overlay->infoTitle()->text(), "Doing Some Housekeeping...");
    EXPECT_EQ(overlay->details()->text(), "Please keep the app open while we tidy up a few things...");
    EXPECT_FALSE(overlay->cancel()->isVisible());
    // No job to cancel: the app going inactive leaves it up.
    NotificationCenter::defaultCenter().post(GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE);
    settle();
    EXPECT_FALSE(overlay->hasBeenDismissed());

    const QImage shot(testsupport::saveScreenshot(&window, QStringLiteral("nav-housekeeping")));
    ASSERT_FALSE(shot.isNull());
    // A point near the bottom left corner, away from the texts, shows that the background reaches
    // the edge.
    EXPECT_EQ(shot.pixelColor(5, shot.height() - 5).rgb(), QColor(Qt::black).rgb());

    view->setup();
    settle();
    // Deferred deletes are handled only when control returns to a suitable event loop, so they are
    // delivered by hand here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Either outcome will do, deleted or just hidden. The null check has to come first, as it
    // guards the call behind it.
    EXPECT_TRUE(overlay.isNull() || !overlay->isVisible());
    EXPECT_EQ(view->DBMigrationProgressView(), nullptr);
    EXPECT_EQ(view->topViewController(), view->projectsList());
    GlobalFunctions::setMainApplicationWindow(nullptr);
}

} // namespace
