// The gallery in the root navigation: the summary opens it, and a tapped frame opens playback
// paused on that frame. The playback and summary stand-ins record what the root asks of them.
#include "GalleryTestScreens.h"

#include "core/navigation/NavigationNames.h"
#include "core/navigation/NavigationScreens.h"
#include "core/navigation/TopLevelView.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace gallerytest;

namespace {

class PicsViewController : public ViewController, public PlaybackScreen {
  public:
    void setCurrentImage(int index) override { currentImage = index; }
    void setAutoplay(bool value) override { autoplay = value; }
    int currentImage = -1;
    bool autoplay = true;
};

class ProjSummary : public ViewController, public ProjectSummaryScreen {
  public:
    void createNoImagesAlert() override { ++noImagesAlerts; }
    int noImagesAlerts = 0;
};

class GalleryRoutingTest : public GalleryScreenTest {
  protected:
    void SetUp() override {
        GalleryScreenTest::SetUp();
        root = new TopLevelView;
        root->setScreenFactory(TopLevelView::Screen::ImagesGalleryView,
                               [] { return AbstractPrevGenerationAndExport::make<ImagesGalleryView>(); });
        root->setScreenFactory(TopLevelView::Screen::PicsViewController,
                               [] { return new PicsViewController; });
        root->setScreenFactory(TopLevelView::Screen::ProjSummary, [] { return new ProjSummary; });
        window->setRootViewController(root);
        root->setup();
        root->pushViewController(root->summary(), false);
        settle();
    }
    void TearDown() override {
        // The gallery of the base fixture was never shown here.
        delete gallery;
        gallery = nullptr;
        GalleryScreenTest::TearDown();
    }
    void request(const QString& name, const void* sender) {
        NotificationCenter::defaultCenter().post(name, sender);
        settle();
    }

    TopLevelView* root = nullptr;
};

TEST_F(GalleryRoutingTest, TheSummaryOpensTheGalleryOnlyWithFrames) {
    request(NavigationNames::SHOW_IMAGES_GALLERY, dynamic_cast<const void*>(root->summary()));
    EXPECT_EQ(root->topViewController(), root->summary());
    EXPECT_EQ(dynamic_cast<ProjSummary*>(root->summary())->noImagesAlerts, 1);

    addFramesWithThumbnail(project, 9, plainThumbnail());
    request(NavigationNames::SHOW_IMAGES_GALLERY, dynamic_cast<const void*>(root->summary()));
    auto* shown = dynamic_cast<ImagesGalleryView*>(root->topViewController());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, root->imagesGallery());
    EXPECT_EQ(shown->titleLabel()->text(), QStringLiteral("9 Frames"));
    EXPECT_FALSE(root->isToolbarHidden());
}

TEST_F(GalleryRoutingTest, ATappedFrameOpensPlaybackPausedOnIt) {
    addFramesWithThumbnail(project, 30, plainThumbnail());
    request(NavigationNames::SHOW_IMAGES_GALLERY, dynamic_cast<const void*>(root->summary()));
    auto* shown = dynamic_cast<ImagesGalleryView*>(root->topViewController());
    ASSERT_NE(shown, nullptr);
    auto* thumb = static_cast<ThumbView*>(shown->thumbsGrid()->cellForItemAtIndex(17));
    ASSERT_NE(thumb, nullptr);
    QTest::mouseClick(thumb, Qt::LeftButton, {}, thumb->rect().center());
    settle();
    auto* playback = dynamic_cast<PicsViewController*>(root->topViewController());
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->currentImage, 17);
    EXPECT_FALSE(playback->autoplay);

    // Back in the gallery, editing mode: a tap selects instead.
    root->popViewController(false);
    settle();
    shown->editItem()->trigger();
    thumb = static_cast<ThumbView*>(shown->thumbsGrid()->cellForItemAtIndex(3));
    QTest::mouseClick(thumb, Qt::LeftButton, {}, thumb->rect().center());
    settle();
    EXPECT_EQ(root->topViewController(), shown);
    EXPECT_EQ(shown->getIndexesOfSelected(), QList<int>{3});
}

} // namespace
