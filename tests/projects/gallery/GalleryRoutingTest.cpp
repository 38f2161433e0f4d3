// The gallery in the root navigation: the summary opens it, and a tapped frame opens playback
// paused on that frame, both with a playback stand-in that records what the root asks of it and
// with the app's own playback screen.
#include "GalleryTestScreens.h"
#include "app/AppWiring.h"

#include "core/data/Snapshot.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/NavigationScreens.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "projects/playback/PicsViewController.h"
#include "render/export/PhotoExportManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gallerytest;
using projectstest::meanColourOfFile;
using testsupport::filesUnder;

namespace {

class StandInPlayback : public ViewController, public PlaybackScreen {
  public:
    void setCurrentImage(int index) override { currentImage = index; }
    void setAutoplay(bool value) override { autoplay = value; }
    void setModalPresenterDelegate(PicsViewControllerModalPresenterDelegate*) override {}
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
        AppWiring::wireScreens();
        root = new TopLevelView;
        // The gallery as the app makes it.
        if (standInPlayback)
            root->setScreenFactory(TopLevelView::Screen::PicsViewController,
                                   [] { return new StandInPlayback; });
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

    // The gallery on top, opened from the summary.
    ImagesGalleryView* openGallery() {
        request(NavigationNames::SHOW_IMAGES_GALLERY, dynamic_cast<const void*>(root->summary()));
        return dynamic_cast<ImagesGalleryView*>(root->topViewController());
    }
    void tap(ImagesGalleryView* shown, int index) {
        auto* thumb = static_cast<ThumbView*>(shown->thumbsGrid()->cellForItemAtIndex(index));
        ASSERT_NE(thumb, nullptr);
        QTest::mouseClick(thumb, Qt::LeftButton, {}, thumb->rect().center());
        settle();
    }

    bool standInPlayback = true;
    TopLevelView* root = nullptr;
};

class GalleryToPlaybackTest : public GalleryRoutingTest {
  protected:
    void SetUp() override {
        standInPlayback = false;
        GalleryRoutingTest::SetUp();
    }
};

TEST_F(GalleryRoutingTest, TheSummaryOpensTheGalleryOnlyWithFrames) {
    request(NavigationNames::SHOW_IMAGES_GALLERY, dynamic_cast<const void*>(root->summary()));
    EXPECT_EQ(root->topViewController(), root->summary());
    EXPECT_EQ(dynamic_cast<ProjSummary*>(root->summary())->noImagesAlerts, 1);

    addFramesWithThumbnail(project, 9, plainThumbnail());
    request(NavigationNames::SHOW_IMAGES_GALLERY, dynamic_cast<const void*>(root->summary()));
    ImagesGalleryView* shown = openGallery();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, root->imagesGallery());
    EXPECT_EQ(shown->titleLabel()->text(), QStringLiteral("9 Frames"));
    EXPECT_FALSE(root->isToolbarHidden());
}

TEST_F(GalleryRoutingTest, ATappedFrameOpensPlaybackPausedOnIt) {
    addFramesWithThumbnail(project, 30, plainThumbnail());
    ImagesGalleryView* shown = openGallery();
    ASSERT_NE(shown, nullptr);
    tap(shown, 17);
    auto* playback = dynamic_cast<StandInPlayback*>(root->topViewController());
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->currentImage, 17);
    EXPECT_FALSE(playback->autoplay);

    // Back in the gallery, editing mode: a tap selects instead.
    root->popViewController(false);
    settle();
    shown->editItem()->trigger();
    tap(shown, 3);
    EXPECT_EQ(root->topViewController(), shown);
    EXPECT_EQ(shown->getIndexesOfSelected(), QList<int>{3});
}

// Opened again and again from the summary by the keyboard (or a screen reader), the gallery
// starts each visit on the first frame, though each visit hands its thumbnails out anew.
TEST_F(GalleryRoutingTest, EachVisitFromTheSummaryStartsOnTheFirstFrame) {
    addFramesWithThumbnail(project, 60, plainThumbnail());
    auto* opener = new QPushButton(QStringLiteral("Frames Gallery"), root->summary());
    opener->show();
    for (int visit = 0; visit < 4; ++visit) {
        SCOPED_TRACE(visit);
        opener->setFocus(Qt::TabFocusReason);
        ImagesGalleryView* shown = openGallery();
        ASSERT_NE(shown, nullptr);
        const QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus ? focus->accessibleName() : QStringLiteral("<none>"), QStringLiteral("Frame 1"));
        root->popViewController(false);
        settle();
    }
}

TEST_F(GalleryToPlaybackTest, TheAppsPlaybackShowsTheTappedFramePaused) {
    addTimeLapseFrames(project, 30, QSize(480, 360));
    ImagesGalleryView* shown = openGallery();
    ASSERT_NE(shown, nullptr);
    tap(shown, 17);
    auto* playback = dynamic_cast<PicsViewController*>(root->topViewController());
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->currentImage(), 17);
    EXPECT_FALSE(playback->autoplay());
    clock->advance(1.0);
    settle();
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_EQ(playback->title(), QStringLiteral("18 of 30"));
    testsupport::saveScreenshot(window.get(), QStringLiteral("gallery_tap_18_playback.png"));
}

// The copy sheet's actions change the store under the gallery; the grid, the title and a tapped
// thumbnail follow at once, without leaving the screen.
TEST_F(GalleryToPlaybackTest, ReverseAndCopyAllFromTheSheetShowTheStoreAtOnce) {
    addTimeLapseFrames(project, 4, QSize(480, 360));
    ImagesGalleryView* shown = openGallery();
    ASSERT_NE(shown, nullptr);
    const QList<ManagedObjectID> before = shown->currentSnapshotIDs();

    shown->presentDuplicateOrCopyAllActionSheet();
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Reverse Order of Frames")));
    settle();
    const QList<ManagedObjectID> stored = ImagesGalleryView::orderedFrameIDs(project);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.first(), before.last()) << "the store holds the reversed order";
    EXPECT_EQ(shown->currentSnapshotIDs(), stored);
    EXPECT_EQ(shown->thumbsSelectionTracker().trackedObjectIDs(), stored);
    EXPECT_FALSE(shown->testIfThumbsAreStale());
    tap(shown, 0);
    auto* playback = dynamic_cast<PicsViewController*>(root->topViewController());
    ASSERT_NE(playback, nullptr);
    ASSERT_EQ(playback->currentImage(), 0);
    ASSERT_FALSE(playback->currentProjectSnapshots().isEmpty());
    EXPECT_EQ(playback->currentProjectSnapshots().first()->objectID(), stored.first())
        << "thumbnail 0 opens the frame that is first in the store";
    root->popViewController(false);
    settle();

    shown->presentDuplicateOrCopyAllActionSheet();
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("   Copy All Frames to This Project   ")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown->thumbsSelectionTracker().count() == 8; }, 30000));
    settle();
    EXPECT_EQ(shown->titleLabel()->text(), QStringLiteral("8 Frames"));
    EXPECT_EQ(shown->thumbsGrid()->numberOfItems(), 8);
    EXPECT_EQ(shown->currentSnapshotIDs(), ImagesGalleryView::orderedFrameIDs(project));
    EXPECT_EQ(root->topViewController(), shown);
}

// A copy that had to leave a frame out ends with the alert that says so, not the toast, and the
// grid shows the frames that were copied.
TEST_F(GalleryToPlaybackTest, ACopyThatSkippedAFrameEndsWithTheAlertNamingIt) {
    addTimeLapseFrames(project, 4, QSize(480, 360));
    ImagesGalleryView* shown = openGallery();
    ASSERT_NE(shown, nullptr);
    const QList<ManagedObjectID> before = shown->currentSnapshotIDs();
    ASSERT_EQ(before.size(), 4);
    auto* second =
        dynamic_cast<Snapshot*>(project->managedObjectContext()->existingObjectWithID(before.at(1)));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, second)));
    AlertLog::shared().clear();

    shown->presentDuplicateOrCopyAllActionSheet();
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("   Copy All Frames to This Project   ")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown->thumbsSelectionTracker().count() == 7; }, 30000));
    settle();
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Frames Copied"));
    EXPECT_EQ(
        AlertLog::shared().last().message,
        QStringLiteral("1 of 4 frames could not be copied because its original picture could not be read. "
                       "It was skipped; the source project is unchanged."));
    EXPECT_TRUE(shown->toast() == nullptr || !shown->toast()->isVisible()) << "no plain success";
    EXPECT_EQ(shown->titleLabel()->text(), QStringLiteral("7 Frames"));
}

// The selection saved to Photos and to a chosen folder by the app's own engines: the files
// arrive in the order of the selection (frame order), with their frame numbers in the folder.
TEST_F(GalleryRoutingTest, TheSelectionIsSavedToPhotosAndToAFolderInFrameOrder) {
    AppWiring::wireFrameScreenServices();
    PhotoLibrary::shared()->setAuthorizationStatusForTesting(PhotoLibrary::AuthorizationStatus::Authorized);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PhotoExportManager::setFolderChooser(
        [&folder](ViewController*, PhotoExportManager::FolderCallback chosen) {
            chosen(QUrl::fromLocalFile(folder.path()));
        });
    const QList<Snapshot*> frames = addFrames(project, 6);
    ImagesGalleryView* shown = openGallery();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            settle();
            return !shown->currentlyCreatingImagePreviews() && shown->thumbsGrid()->isVisible();
        },
        60000));
    shown->editItem()->trigger();
    for (int index : {4, 1, 2})
        tap(shown, index);

    shown->displayEditingModeActionSheetForExport();
    ASSERT_TRUE(
        AlertController::answerTopAlert(QStringLiteral(" Save Selected Frames to Another Destination ")));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            settle();
            return filesUnder(folder.path()).size() == 3 && shown->toast()->isVisible();
        },
        60000));
    QStringList names;
    for (const QString& file : filesUnder(folder.path()))
        names << QFileInfo(file).fileName();
    names.sort();
    EXPECT_EQ(names, (QStringList{"0000002.jpg", "0000003.jpg", "0000005.jpg"}));
    EXPECT_EQ(shown->toast()->text(), QStringLiteral("SELECTED FRAMES EXPORTED"));
    dismissAllAlerts();

    shown->displayEditingModeActionSheetForExport();
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral(" Save Selected Frames To Pictures ")));
    // The end the user sees: the progress overlay goes once the last frame is saved. (A file
    // count can be reached early: each photo is written beside its final name first.)
    ASSERT_NE(shown->progressView(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            settle();
            return shown->progressView() == nullptr || !shown->progressView()->isVisible();
        },
        60000));
    // Fresh names sort in the order they were written.
    QStringList saved = filesUnder(PhotoLibrary::savedPhotosPath());
    saved.sort();
    ASSERT_EQ(saved.size(), 3) << saved.join(' ').toStdString();
    const int expected[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        const QColor original = meanColourOfFile(
            Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frames.at(expected[i])));
        const QColor written = meanColourOfFile(QDir(PhotoLibrary::savedPhotosPath()).filePath(saved.at(i)));
        EXPECT_TRUE(colourNear(written, original))
            << i << " " << qPrintable(written.name()) << " " << qPrintable(original.name());
    }
    PhotoExportManager::setFolderChooser({});
    PhotoLibrary::shared()->setAuthorizationStatusForTesting(std::nullopt);
    FrameScreenServices::resetAll();
}

} // namespace
