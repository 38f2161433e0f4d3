// The playback screen as the root navigation makes and opens it: from the gallery paused on the
// asked frame, from the summary playing from the first frame.
#include "PlaybackTestSupport.h"
#include "app/AppWiring.h"

#include "core/data/Model.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/TopLevelView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "projects/playback/PicsViewController.h"

#include "support/TestSupport.h"

using namespace playbacktest;

namespace {

class NavigationTest : public PlaybackTest {
  protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        AppWiring::wireScreens();
        root = new TopLevelView;
        // Plain stand-ins for the screens that send the requests.
        for (TopLevelView::Screen which :
             {TopLevelView::Screen::ProjectsList, TopLevelView::Screen::ProjSummary,
              TopLevelView::Screen::ImagesGalleryView})
            root->setScreenFactory(which, [] { return new ViewController; });
        window = std::make_unique<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->setup();
        settle();
    }
    // Sends a request as if the given screen had made it: the screen's address goes along as the
    // sender. It settles afterwards, so the assertions that follow see the navigation stack after
    // queued work has run.
    void post(ViewController* from, const QString& name, const QVariantMap& info = {}) {
        NotificationCenter::defaultCenter().post(name, static_cast<const void*>(from), info);
        settle();
    }
    TopLevelView* root = nullptr;
};

TEST_F(NavigationTest, TheGalleryOpensPlaybackPausedOnTheAskedFrame) {
    ASSERT_EQ(addFrames(20).size(), 20);
    auto* pics = dynamic_cast<PicsViewController*>(root->picsView());
    ASSERT_NE(pics, nullptr) << "the root makes the playback screen";
    root->setViewControllers({root->projectsList(), root->summary(), root->imagesGallery()}, false);
    settle();
    post(root->imagesGallery(), NavigationNames::SHOW_FULL_SCREEN_IMAGE,
         {{NavigationNames::IMAGE_NUMBER_KEY, 12}});
    ASSERT_EQ(root->topViewController(), pics);
    EXPECT_FALSE(pics->isPlaying());
    EXPECT_EQ(pics->currentImage(), 12);
    // frameOnScreen() looks at the fixture's own screen pointer, which is otherwise set by
    // showPlayback(). Without this line it would answer -1.
    screen = pics;
    EXPECT_EQ(frameOnScreen(), 12);
    EXPECT_EQ(pics->title(), QStringLiteral("13 of 20"));
    EXPECT_FALSE(root->isNavigationBarHidden());
    advance(2);
    EXPECT_EQ(pics->currentImage(), 12);
    testsupport::saveScreenshot(window.get(), QStringLiteral("playback_from_gallery"));
}

TEST_F(NavigationTest, TheSummaryOpensPlaybackPlayingFromTheFirstFrame) {
    ASSERT_EQ(addFrames(20).size(), 20);
    auto* pics = dynamic_cast<PicsViewController*>(root->picsView());
    ASSERT_NE(pics, nullptr);
    // Leaves the screen on a frame other than the first, so that the 0 expected below proves that
    // opening from the summary rewinds it.
    pics->setCurrentImage(7);
    root->setViewControllers({root->projectsList(), root->summary()}, false);
    settle();
    post(root->summary(), NavigationNames::VIEW_PICS);
    ASSERT_EQ(root->topViewController(), pics);
    EXPECT_TRUE(pics->isPlaying());
    // Playing here does not come from the autoplay flag, which stays off.
    EXPECT_FALSE(pics->autoplay());
    EXPECT_EQ(pics->currentImage(), 0);
    EXPECT_TRUE(root->isNavigationBarHidden());
    // At 10 frames a second, 0.5 seconds is five frames. The extra half tick puts the time between
    // two clock ticks, so the fifth frame does not hang on rounding at the boundary.
    advance(0.5 + PicsViewController::CLOCK_TICK / 2);
    EXPECT_EQ(pics->currentImage(), 5);

    // Back out and in again from the gallery: paused where asked, the clock stopped.
    root->popViewController(false);
    settle();
    EXPECT_FALSE(pics->isPlaying());
    root->setViewControllers({root->projectsList(), root->summary(), root->imagesGallery()}, false);
    post(root->imagesGallery(), NavigationNames::SHOW_FULL_SCREEN_IMAGE,
         {{NavigationNames::IMAGE_NUMBER_KEY, 3}});
    EXPECT_FALSE(pics->isPlaying());
    EXPECT_EQ(pics->title(), QStringLiteral("4 of 20"));
}

TEST_F(NavigationTest, AnotherProjectStartsAtTheFirstFrame) {
    ASSERT_EQ(addFrames(4).size(), 4);
    auto* pics = dynamic_cast<PicsViewController*>(root->picsView());
    ASSERT_NE(pics, nullptr);
    pics->setCurrentImage(3);
    // This is the project SetUp already made current, so the assignment itself has to send the
    // screen from frame 3 back to 0. Nothing settles in between: the reset must be done when the
    // call returns.
    Model::sharedModel()->setCurrentProject(project);
    EXPECT_EQ(pics->currentImage(), 0);
}

} // namespace
