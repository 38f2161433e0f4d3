// The frame screens' base over a real store, real frame files and the real render engine: the
// render title, a render through the sheets and its results, the render settings, the movie
// player, reversing frames, copying through the picker, shares and their outcomes, the Photos
// errors, the preview batch, and the appearance guards.
#include "ScreensTestSupport.h"

#include "core/cloning/CloningManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/screens/ProjectPicker.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MovieReader.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/MoviePlayerViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "render/engine/ExportManager.h"

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using namespace screenstest;

// Fixture that adds a render driver and project builders to the shared screen fixture. Tests work
// on the inherited screen, its current project trip with three frames, and the second project
// other, and read outcomes back from the alert log, the tracker and the store rather than from the
// screen's internals.
class FrameScreen : public FrameScreenTest {
  protected:
    // Renders the current project through the sheets as a user does, up to the result sheet.
    void renderThroughTheSheets() {
        // Each answer acts on whichever alert is on top, so the order matters: "Create Video" has
        // to bring up the render sheet before "Render Video" can be found on it. A failed ASSERT
        // here returns from this helper only, so a caller that needs the movie checks the result
        // sheet for itself.
        screen->displayExportActionSheet();
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Create Video")));
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Render Video")));
        settle();
    }
    // A new project `name` of `count` frames, each a picture of `size` in its own colour.
    Project* projectOfFrames(const QString& name, QSize size, int count) {
        // Nothing here saves the store or makes the project current; callers do both before they
        // use the screen.
        Project* project = newProject(name);
        for (int i = 0; i < count; ++i) {
            // Each picture is drawn and encoded to JPEG in memory, so addImage gets real image
            // bytes to decode, as it would from a picked picture.
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(frameColour(i));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "JPEG");
            // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
            // that returns void.
            EXPECT_NE(project->addImage(bytes, {}, project->managedObjectContext()), nullptr);
        }
        return project;
    }
    // A project whose frames are stored upright portrait pictures (30 x 40): a landscape movie.
    Project* landscapeProject() { return projectOfFrames(QStringLiteral("Landscape"), QSize(30, 40), 3); }
};

// --- Render title ---

TEST_F(FrameScreen, TheRenderTitleOfAFixtureProjectIsExact) {
    // One project set-up and the exact texts it must give. The quality in the title is not simply
    // the setting times 100: 0.75 reads 75, while 0.5 reads 51.
    struct Case {
        const char* name;
        double speed;
        int loops;
        double quality;
        bool landscape;
        QString title;
        QString sizeOnDisk;
    };
    const Case cases[] = {
        // 3 frames at 12 FPS: a quarter of a second, rounded to none.
        {"portrait frames", 12, 0, 0.75, false,
         QStringLiteral("30x40 (Portrait) @ 12 FPS\nLoops: 0\nEstimated Duration: 0:00\nVideo Quality: 75"),
         QStringLiteral("0.00 MB")},
        // 3 frames x 3 passes at 2 FPS: 4.5 s, rounded to 5.
        {"landscape frames with loops", 2, 2, 0.5, true,
         QStringLiteral("40x30 (Landscape) @ 2 FPS\nLoops: 2\nEstimated Duration: 0:05\nVideo Quality: 51"),
         QStringLiteral("15.94 MB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The landscape case builds its own project, while the portrait case reuses the fixture's.
        // Both have three frames, which is what the expected durations count on.
        Project* project = c.landscape ? landscapeProject() : trip;
        project->setPlaybackSpeed(c.speed);
        project->setMovieExportNumberOfLoops(c.loops);
        project->setVideoExportQuality(c.quality);
        // The title call takes no project and reads the current one, so the settings are stored
        // and the project made current before it is asked for.
        Model::sharedModel()->saveAllData();
        Model::sharedModel()->setCurrentProject(project);
        EXPECT_EQ(screen->getRenderActionSheetTitle(), c.title);
        EXPECT_EQ(screen->videoEstimatedSizeOnDisk(), c.sizeOnDisk);
    }
}

// The size the title states is the size of the movie the render writes, for frames of odd sizes
// too (a movie's sides are even).
TEST_F(FrameScreen, TheRenderTitleStatesTheSizeOfTheMovieWritten) {
    // Captures the two sides from the start of the title: "30x40 (Portrait) @ ..." gives 30 and
    // 40. The space after the second number makes sure that it is captured whole.
    const QRegularExpression statedSize(QStringLiteral("^(\\d+)x(\\d+) "));
    // Two sizes with both sides odd, one wide and one tall, and an even one as the plain case. The
    // odd ones would show a title that states the picture's size where the movie's sides were made
    // even.
    for (const QSize size : {QSize(1001, 751), QSize(999, 1333), QSize(640, 480)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        Project* project =
            projectOfFrames(QStringLiteral("Frames %1x%2").arg(size.width()).arg(size.height()), size, 2);
        Model::sharedModel()->saveAllData();
        Model::sharedModel()->setCurrentProject(project);
        const QString title = screen->getRenderActionSheetTitle();
        const QRegularExpressionMatch stated = statedSize.match(title);
        ASSERT_TRUE(stated.hasMatch()) << title.toStdString();

        renderThroughTheSheets();
        // Stops the test if the sheets did not lead to a finished render; otherwise the probe
        // below could read the movie of the previous size.
        ASSERT_EQ(AlertLog::shared().last().title, QStringLiteral("Video created successfully!"));
        const std::optional<MovieInfo> movie = MovieInfo::probe(screen->latestPathOfVideoToShare());
        ASSERT_TRUE(movie.has_value());
        // A movie may store its frames on their side and carry a rotation for the player. With 90
        // or 270 degrees the stored sides are swapped before comparing, so a 40x30 stream turned
        // by 90 counts as the 30x40 a viewer sees.
        const bool turned = movie->rotation == 90 || movie->rotation == 270;
        EXPECT_EQ(QStringLiteral("%1x%2")
                      .arg(turned ? movie->height : movie->width)
                      .arg(turned ? movie->width : movie->height),
                  stated.captured(1) + QLatin1Char('x') + stated.captured(2));
        // The result sheet has to go before the next size, because the helper answers the topmost
        // alert.
        testsupport::dismissAllAlerts();
        settle();
    }
}

// --- A render and its results ---

TEST_F(FrameScreen, ARenderEndsWithTheResultSheetAndAWriteErrorLeavesTheEarlierMovie) {
    renderThroughTheSheets();
    // Taken as a copy, so the checks below keep describing this sheet whatever is logged later.
    const AlertRecord result = AlertLog::shared().last();
    EXPECT_EQ(result.title, QStringLiteral("Video created successfully!"));
    EXPECT_EQ(result.buttons, (QStringList{QStringLiteral("Share Video"), QStringLiteral("Watch Video"),
                                           QStringLiteral("Delete Video"), QStringLiteral("Done")}));
    // The mode decides what a button index means when the sheet is answered, so it must match the
    // sheet that is up.
    EXPECT_EQ(screen->asMode(), ActionSheetModeWatchOrShare);
    const QString movie = screen->latestPathOfVideoToShare();
    EXPECT_EQ(movie, ExportManager::sharedExportManager()->lastVideoSavedPath());
    std::optional<MovieInfo> info = MovieInfo::probe(movie);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->hasVideo);
    // Only a lower bound: the project's three frames must be in the movie, and the encoder may
    // write more.
    EXPECT_GE(info->frameCount, 3);
    // The tracked details are the render title with each line break turned into " | ".
    const QVariantMap rendered = tracker->optionsOf(QStringLiteral("Render Video"));
    EXPECT_EQ(rendered.value(QStringLiteral("details")).toString(),
              QStringLiteral(
                  "30x40 (Portrait) @ 12 FPS | Loops: 0 | Estimated Duration: 0:00 | Video Quality: 75"));

    // A later render fails to write while the result sheet of this movie is up: the sheet goes,
    // the movie stays.
    NotificationCenter::defaultCenter().post(ExportManager::EVT_ERROR_WRITE_ERROR,
                                             ExportManager::sharedExportManager());
    // The explicit qualifier picks the projects fixture's own version. Plain settle() is the one
    // used after a render, a clone or a copy has been started.
    ProjectsFixture::settle();
    // The result sheet is taken down by the error, yet its movie remains on disk and remains the
    // one offered for sharing. Dropping the file or the path here would lose a good earlier render
    // because a later one failed.
    EXPECT_EQ(AlertController::topAlert(), nullptr);
    EXPECT_TRUE(QFile::exists(movie));
    EXPECT_EQ(screen->latestPathOfVideoToShare(), movie);
    EXPECT_TRUE(tracker->actions().contains(QStringLiteral("Video Export Error")));
}

// Counterpart of the previous test: the write error may only take down the result sheet of a
// movie. Here the clone and copy sheet is up, and it must survive along with the movie.
TEST_F(FrameScreen, AWriteErrorUnderAnotherSheetLeavesThatSheetAndEveryMovie) {
    const QString movie = makeMovie();
    screen->presentDuplicateOrCopyAllActionSheet();
    ProjectsFixture::settle();
    NotificationCenter::defaultCenter().post(ExportManager::EVT_ERROR_WRITE_ERROR,
                                             ExportManager::sharedExportManager());
    ProjectsFixture::settle();
    ASSERT_NE(AlertController::topAlert(), nullptr);
    // The first button identifies the sheet. value(0) gives an empty string when there are no
    // buttons, so a wrong sheet fails the comparison instead of reading past the end.
    EXPECT_EQ(AlertController::topAlert()->buttonTitles().value(0), QStringLiteral("Clone This Project"));
    EXPECT_TRUE(QFile::exists(movie));
}

TEST_F(FrameScreen, ARenderFinishingUnderAnotherScreenShowsNothing) {
    // The render is started directly on the screen while another one covers it, so its end arrives
    // when the screen is not visible.
    auto* pushed = new OtherScreen();
    navigation->pushViewController(pushed, false);
    screen->commenceExportOfMovie();
    settle();
    EXPECT_EQ(alertsShown(), QStringList());
    // Coming back must not bring up the result late either: the sheet is dropped, not postponed.
    navigation->popViewController(false);
    settle();
    EXPECT_EQ(alertsShown(), QStringList());
    // Only the sheet is suppressed; the render itself ran to its end and wrote the movie.
    EXPECT_TRUE(QFile::exists(ExportManager::sharedExportManager()->lastVideoSavedPath()));
}

TEST_F(FrameScreen, ClosingTheSettingsWithoutBeginRenderRendersNothing) {
    registerFakeEngines();
    // Both ways of closing the settings run through the same steps, and the flag doubles as the
    // expected answer to whether a render was tracked.
    for (bool begin : {false, true}) {
        SCOPED_TRACE(begin ? "Begin Render" : "saved for later");
        // Actions recorded before this pass would otherwise satisfy or spoil the "Render Video"
        // check.
        tracker->clear();
        // actionSheet takes a button by its zero-based index and reads it according to the mode,
        // so the mode is set first. In the render mode index 1 is the second button, the one that
        // adjusts the render settings.
        screen->setAsMode(ActionSheetModeRenderMovie);
        screen->actionSheet(nullptr, 1);
        auto* settings = dynamic_cast<FakeMovieExportSettings*>(screen->presentedViewController());
        ASSERT_NE(settings, nullptr);
        settings->close(begin);
        settle();
        // Checked by type and not against null, because after Begin Render the result sheet may be
        // what the screen presents now.
        EXPECT_EQ(dynamic_cast<FakeMovieExportSettings*>(screen->presentedViewController()), nullptr);
        EXPECT_EQ(screen->movieExportSettings(), nullptr);
        EXPECT_EQ(tracker->actions().contains(QStringLiteral("Render Video")), begin);
        // Takes away what the Begin Render pass leaves on screen.
        clearAlerts();
    }
}

TEST_F(FrameScreen, TheOverlayOfARenderWithCopyProtectedAudioSaysSo) {
    // The notice is posted right after the start, without settling in between, so that it meets
    // the overlay while the render is still under way.
    screen->commenceExportOfMovie();
    ASSERT_NE(screen->progressView(), nullptr);
    NotificationCenter::defaultCenter().post(ExportManager::EVT_DRM_PROTECTION_DETECTED,
                                             ExportManager::sharedExportManager());
    // The text is copied before the render goes on. The estimated length in the middle is left
    // open: only the settings at the start and the added last line are fixed.
    const QString details = screen->progressView()->details()->text();
    EXPECT_TRUE(details.startsWith(QStringLiteral("30x40 (Portrait) @ 12 FPS\nLoops: 0\nEst. Length: ")));
    EXPECT_TRUE(details.endsWith(QStringLiteral("\nDRM Protected Audio Not Allowed")));
    EXPECT_EQ(screen->progressView()->infoTitle()->text(), QStringLiteral("Rendering Video"));
    // Lets the started render finish before the fixture is torn down.
    settle();
}

TEST_F(FrameScreen, ClosingThePlayerOffersWhatToDoNext) {
    // The player needs a real movie, so one is made first. Index 1 in the watch or share mode is
    // "Watch Video".
    makeMovie();
    screen->setAsMode(ActionSheetModeWatchOrShare);
    screen->actionSheet(nullptr, 1);
    auto* player = dynamic_cast<MoviePlayerViewController*>(screen->presentedViewController());
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->isReady());
    EXPECT_TRUE(player->isPlaying());
    // Closes the player through its own Done button, found by object name, so the path a user
    // takes is the one tested.
    player->findChild<QPushButton*>(QStringLiteral("playerDone"))->click();
    ProjectsFixture::settle();
    // The screen must let go of its player once it has closed, or later code would work with a
    // player that is gone.
    EXPECT_EQ(screen->theVideoPlayer(), nullptr);
    EXPECT_EQ(alertsShown(), QStringList{QStringLiteral("sheet:What would you like to do next?")});
    // The sheet is over the screen, not over the player that went.
    ASSERT_NE(AlertController::topAlert(), nullptr);
    EXPECT_EQ(screen->presentedViewController(), AlertController::topAlert());
}

TEST_F(FrameScreen, AMovieThatCannotBeDeletedGetsTheErrorAlert) {
    // A path that does not exist makes the delete fail without touching a real movie.
    screen->setLatestPathOfVideoToShare(QStringLiteral("/nonexistent/movie.mov"));
    screen->deleteLastVideoAndWasUserInitiated(true);
    ProjectsFixture::settle();
    EXPECT_EQ(alertsShown(), QStringList{QStringLiteral("alert:Error")});
    // The delete is tracked only when it succeeds, so a failure must leave no "Delete Video"
    // action.
    EXPECT_FALSE(tracker->actions().contains(QStringLiteral("Delete Video")));
}

// --- Frame order ---

TEST_F(FrameScreen, ReversingAllFramesReversesTheirOrderInTheStore) {
    // Three fixture frames plus five make eight, with indexes 0 to 7 in the order of the list.
    frames += addFrames(trip, 5);
    ASSERT_EQ(frames.size(), 8);
    const QList<int> before = storedOrderingIndexes();
    EXPECT_EQ(before, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Called for its side effect: it fills the project's cached least recent frame. Without it the
    // check that reversing empties the cache would pass on a cache that was never filled.
    Model::sharedModel()->getLeastRecentSnapshotForProject(trip);
    screen->reverseOrderOfPhotos();
    EXPECT_EQ(storedOrderingIndexes(), (QList<int>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_TRUE(SharedAppCache::sharedCache()->projectCache(trip)->leastRecentSnapshotObjectID().isNull());
    // Asking again has to find the new first frame. The last frame went from index 7 to 0, so it
    // is now the least recent.
    EXPECT_EQ(Model::sharedModel()->getLeastRecentSnapshotForProject(trip)->objectID(),
              frames.last()->objectID());
}

// Selected positions exchange their ordering indexes from the outside in, and the frames between
// them stay put. For 2, 5 and 7, frame 2 gets 7, frame 7 gets 2, and 5 is the middle one and keeps
// its index.
TEST_F(FrameScreen, ReversingSelectedFramesSwapsTheirIndexesEndForEnd) {
    frames += addFrames(trip, 5);
    ASSERT_EQ(frames.size(), 8);
    // The selection holds positions in the list of frames; expected holds the stored index of each
    // frame afterwards. The order of the selection does not matter, and positions outside the list
    // are ignored: of 1, 40, -2 and 6 only 1 and 6 remain, and these two swap.
    struct Case {
        const char* name;
        QList<int> selection;
        QList<int> expected;
    };
    const Case cases[] = {
        {"2, 5, 7", {2, 5, 7}, {0, 1, 7, 3, 4, 5, 6, 2}},
        {"given out of order", {7, 2, 5}, {0, 1, 7, 3, 4, 5, 6, 2}},
        {"two neighbours", {0, 1}, {1, 0, 2, 3, 4, 5, 6, 7}},
        {"one frame", {3}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"nothing", {}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"outside the list", {1, 40, -2, 6}, {0, 6, 2, 3, 4, 5, 1, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from 0 to 7 again and saves it, since the previous one left its own
        // order in the store.
        for (int i = 0; i < frames.size(); ++i)
            frames[i]->setOrderingIndex(i);
        Model::sharedModel()->saveAllData();
        screen->reverseSelectSnapshots(frames, c.selection);
        EXPECT_EQ(storedOrderingIndexes(), c.expected);
    }
}

// --- Cloning and copying ---

TEST_F(FrameScreen, CopyingAllFramesThroughThePickerFillsTheChosenProject) {
    // In the duplicate or copy mode index 0 clones the project and index 1 opens the picker of
    // target projects.
    screen->setAsMode(ActionSheetModeDuplicateOrCopyAll);
    screen->actionSheet(nullptr, 1);
    ProjectPicker* picker = screen->projectPicker();
    ASSERT_NE(picker, nullptr);
    // The picker leaves out the current project, so with two projects only the other one is
    // offered.
    EXPECT_EQ(picker->tempProjects(), QList<Project*>{other});
    // Accepts without choosing a row, which relies on the picker having a project selected from
    // the start.
    picker->beginUserInitiatedAction();
    // The picker goes at once and the overlay takes its place while the frames are still being
    // copied; the count is checked only after settling.
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(screen->progressView()->infoTitle()->text(), QStringLiteral("Copying All Frames"));
    settle();
    EXPECT_EQ(Model::sharedModel()->getTotalNumberOfSnapshotsForProject(other), 3);
    EXPECT_EQ(screenState(), QStringList{QStringLiteral("toast:FRAMES COPIED")});

    // Cancelling the picker copies nothing.
    screen->setAsMode(ActionSheetModeDuplicateOrCopyAll);
    screen->actionSheet(nullptr, 1);
    ASSERT_NE(screen->projectPicker(), nullptr);
    screen->projectPicker()->cancel();
    settle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    // Still the three frames of the first copy. A cancelled picker that copied anyway would make
    // it six.
    EXPECT_EQ(Model::sharedModel()->getTotalNumberOfSnapshotsForProject(other), 3);
}

// A clone or copy that had to leave frames out ends with an alert that says how many, never with
// the plain toast: a copy of all ten frames of which the 2nd and 7th cannot be read, and a clone
// of three with one lost.
TEST_F(FrameScreen, AJobThatSkippedFramesEndsWithAnAlertNamingTheCount) {
    // The unreadable entries are zero-based positions, so 1 and 6 are the 2nd and 7th frame. The
    // two messages also pin the wording for one frame and for several: "its original picture ...
    // It was" against "their original pictures ... They were".
    struct Case {
        const char* what;
        int frameCount;
        QList<int> unreadable;
        bool clone;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {"copy all frames to another project",
         10,
         {1, 6},
         false,
         QStringLiteral("Frames Copied"),
         QStringLiteral(
             "2 of 10 frames could not be copied because their original pictures could not be read. "
             "They were skipped; the source project is unchanged.")},
        {"clone the project",
         3,
         {1},
         true,
         QStringLiteral("Project Cloned"),
         QStringLiteral("1 of 3 frames could not be copied because its original picture could not be read. "
                        "It was skipped; the source project is unchanged.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Source and target are new in each case, so the counts below start from known numbers.
        // The names repeat between cases, which is why the projects are followed by pointer.
        Project* source = newProject(QStringLiteral("Source"));
        const QList<Snapshot*> made = addFrames(source, c.frameCount);
        ASSERT_EQ(made.size(), c.frameCount);
        // Only the original picture's file is removed. The frame stays in the store, so the job
        // still meets it and has to count it as skipped.
        for (int i : c.unreadable)
            ASSERT_TRUE(
                QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, made[i])));
        Model::sharedModel()->setCurrentProject(source);
        Project* target = newProject(QStringLiteral("Target"));
        // Anything shown during the set-up goes, so that the list checked below holds the job's
        // alerts alone.
        clearAlerts();

        if (c.clone) {
            screen->cloneCurrentProject();
            // A clone makes its own project, so the prepared target plays no part in this case.
            target = nullptr;
        } else {
            screen->setAsMode(ActionSheetModeDuplicateOrCopyAll);
            screen->actionSheet(nullptr, 1);
            ASSERT_NE(screen->projectPicker(), nullptr);
            // The fixture's other projects are in the picker too, so the row is looked up by
            // project. The selection is confirmed before starting, as a copy into the wrong
            // project would only show up later as a wrong count.
            screen->projectPicker()->selectRow(int(screen->projectPicker()->tempProjects().indexOf(target)));
            ASSERT_EQ(screen->projectPicker()->selectedProject(), target);
            screen->projectPicker()->beginUserInitiatedAction();
        }
        settle();

        EXPECT_EQ(alertsShown(), QStringList{QStringLiteral("alert:") + c.title});
        EXPECT_EQ(AlertLog::shared().last().title, c.title);
        EXPECT_EQ(AlertLog::shared().last().message, c.message);
        // The plain toast next to the alert would claim a full success, so there must be none.
        EXPECT_TRUE(screenState().filter(QStringLiteral("toast:")).isEmpty()) << "no plain success";
        // A clone is expected at the end of the project list; a copy went into the chosen target.
        Project* filled = c.clone ? Model::sharedModel()->projects().last() : target;
        // What arrives is the total less the unreadable frames: 10 - 2 = 8 for the copy and 3 - 1
        // = 2 for the clone.
        EXPECT_EQ(Model::sharedModel()->getTotalNumberOfSnapshotsForProject(filled),
                  c.frameCount - int(c.unreadable.size()));
        // The source keeps its full count, including the frames whose files are gone: skipping a
        // frame must not delete it.
        EXPECT_EQ(Model::sharedModel()->getTotalNumberOfSnapshotsForProject(source), c.frameCount);
        clearAlerts();
    }
}

TEST_F(FrameScreen, WithASingleProjectThereIsNoProjectToCopyTo) {
    // The project is deleted from the store behind the model's back, so the model has to read its
    // data again before its list drops to one.
    context->deleteObject(other);
    ASSERT_TRUE(context->save());
    Model::sharedModel()->updateData();
    ASSERT_EQ(Model::sharedModel()->projects().size(), 1);
    screen->presentProjectChooserForCopyingImages();
    ProjectsFixture::settle();
    EXPECT_EQ(alertsShown(), QStringList{QStringLiteral("alert:No Other Projects Exist")});
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral("There are currently no other projects to copy frames to."));
    EXPECT_EQ(screen->projectPicker(), nullptr);
}

TEST_F(FrameScreen, WithTheBatteryTooLowNothingIsClonedOrCopied) {
    // Both jobs are called directly, without the sheets, so it is the jobs themselves that must
    // refuse.
    setBatteryLow(true);
    const int projects = int(Model::sharedModel()->projects().size());
    screen->cloneCurrentProject();
    screen->copyAllImagesFromCurrentProjectToProject(other);
    settle();
    // No overlay means that no job was started, not merely that one ended without result.
    EXPECT_EQ(screen->progressView(), nullptr);
    EXPECT_EQ(int(Model::sharedModel()->projects().size()), projects);
    EXPECT_EQ(Model::sharedModel()->getTotalNumberOfSnapshotsForProject(other), 0);
    // The user has to be told something; the wording is left open here.
    EXPECT_FALSE(alertsShown().isEmpty());
}

// --- Sharing the movie ---

TEST_F(FrameScreen, ShareOptionsCarryTheProjectsNameCleanedWhereItBecomesAFileName) {
    // With the fake engines a share goes nowhere. They record what they were handed in lastShare,
    // which is what this test reads.
    registerFakeEngines();
    // The name holds characters of both kinds: the slash and the question mark are dropped from a
    // file name, while the colon and the space stay, giving "Trip2024: best.mov". The album name
    // is no file name and keeps the name unchanged.
    trip->setName(QStringLiteral("Trip/2024: best?"));
    Model::sharedModel()->saveAllData();
    const QString movie = makeMovie();

    screen->shareVideo(SharingOperation::EmailVideo);
    QVariantMap options = lastShare.value(QStringLiteral("options")).toMap();
    EXPECT_EQ(lastShare.value(QStringLiteral("path")).toString(), movie);
    EXPECT_EQ(options.value(QStringLiteral("fileName")).toString(), QStringLiteral("Trip2024: best.mov"));
    EXPECT_EQ(options.value(QStringLiteral("mimeType")).toString(), QStringLiteral("video/mov"));
    EXPECT_EQ(options.value(QStringLiteral("description")).toString(),
              QStringLiteral("#FrameDesk Check out this video!"));
    EXPECT_EQ(options.value(QStringLiteral("subject")).toString(),
              QStringLiteral("#FrameDesk Check out this video!"));
    // The body is a link, so only its fixed beginning and end are compared and the address between
    // them is left open.
    EXPECT_TRUE(
        options.value(QStringLiteral("body")).toString().startsWith(QStringLiteral("Sent via <a href='")));
    EXPECT_TRUE(options.value(QStringLiteral("body")).toString().endsWith(QStringLiteral("'>FrameDesk</a>")));
    EXPECT_EQ(options.value(QStringLiteral("albumName")).toString(), QStringLiteral("Trip/2024: best?"));

    screen->shareVideo(SharingOperation::OtherAppsVideo);
    options = lastShare.value(QStringLiteral("options")).toMap();
    EXPECT_EQ(options.value(QStringLiteral("shareItem")).toString(), movie);
    // For other apps the file name also carries the time of the share, so a pattern is matched
    // instead of a text. The hour may have one or two digits: both 9:07PM and 12:30AM fit.
    const QRegularExpression moreName(
        QStringLiteral("^Trip2024: best_\\d\\d-\\d\\d-\\d\\d_\\d{1,2}:\\d\\d(AM|PM)\\.mov$"));
    EXPECT_TRUE(moreName.match(options.value(QStringLiteral("fileName")).toString()).hasMatch())
        << qPrintable(options.value(QStringLiteral("fileName")).toString());

    // A share to Photos gets its album as a value of its own, not as an entry in the options.
    screen->shareVideo(SharingOperation::PhotosVideo);
    EXPECT_EQ(lastShare.value(QStringLiteral("album")).toString(), QStringLiteral("Trip/2024: best?"));

    // With albums switched off nothing names an album.
    UserDefaults::standard().setValue(AbstractPrevGenerationAndExport::KEY_NON_DB_EXPORT_TO_CUSTOM_ALBUM,
                                      false);
    screen->shareVideo(SharingOperation::PhotosVideo);
    EXPECT_EQ(lastShare.value(QStringLiteral("album")).toString(), QString());
    screen->shareVideo(SharingOperation::InstagramVideo);
    // The key must be missing altogether, not present with an empty name.
    EXPECT_FALSE(lastShare.value(QStringLiteral("options")).toMap().contains(QStringLiteral("albumName")));
    // The standard defaults are shared by the whole process, so the setting is removed again to
    // keep it from reaching later tests.
    UserDefaults::standard().removeObjectForKey(
        AbstractPrevGenerationAndExport::KEY_NON_DB_EXPORT_TO_CUSTOM_ALBUM);
}

TEST_F(FrameScreen, ShareOutcomesReofferTheSheetOrToast) {
    registerFakeEngines();
    // The operation is the one the mediator is busy with when the notice arrives; shown is the
    // alerts followed by the screen's own state, such as a toast.
    struct Case {
        const char* name;
        SharingOperation operation;
        QString notice;
        bool fromMediator;
        QStringList shown;
    };
    const QString ok = Sharing::EVT_SHARING_SUCCESSFUL;
    const QString failed = Sharing::EVT_SHARING_FAILED;
    const QString cancelled = Sharing::EVT_SHARING_CANCELLED_BY_USER;
    using Op = SharingOperation;
    // A movie's outcome offers the sheet again under a new title, while a shared image only gets a
    // toast. Cancelling in the other apps share shows nothing, but cancelling the mediator's
    // overlay during the same operation does bring the sheet back.
    const Case cases[] = {
        {"movie to Photos shared", Op::PhotosVideo, ok, true, {"sheet:Share Successful!"}},
        {"movie by e-mail failed", Op::EmailVideo, failed, true, {"sheet:A problem occurred."}},
        {"movie to Instagram cancelled", Op::InstagramVideo, cancelled, true, {"sheet:Share Cancelled."}},
        {"movie to other apps cancelled", Op::OtherAppsVideo, cancelled, true, {}},
        {"the mediator's overlay cancelled",
         Op::OtherAppsVideo,
         ProgressEvent::CANCEL,
         true,
         {"sheet:Share Cancelled."}},
        {"image to X shared", Op::XImage, ok, true, {"toast:SHARE SUCCESSFUL"}},
        {"image by e-mail failed", Op::EmailImage, failed, true, {}},
        {"someone else's notice", Op::PhotosVideo, ok, false, {}},
    };
    // Only its address matters: it stands for a sender that is not the mediator, whose notices the
    // screen must ignore.
    int stranger = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearAlerts();
        // A toast left from the previous case would still be part of the screen's state and be
        // taken for this case's result.
        if (Toast* toast = screen->toast())
            toast->hide();
        // These notices carry no operation of their own, so the mediator's current one is set
        // before posting.
        sharing.current = c.operation;
        NotificationCenter::defaultCenter().post(c.notice, c.fromMediator ? static_cast<const void*>(&sharing)
                                                                          : &stranger);
        ProjectsFixture::settle();
        EXPECT_EQ(alertsShown() + screenState(), c.shown);
    }
}

TEST_F(FrameScreen, ASocialShareWithoutABrowserSaysSo) {
    registerFakeEngines();
    // A case without a service name is one that expects no alert, as e-mail does not go through a
    // service's page.
    struct Case {
        SharingOperation operation;
        QString service;
    };
    const Case cases[] = {
        {SharingOperation::TikTokVideo, QStringLiteral("TikTok")},
        {SharingOperation::XImage, QStringLiteral("X")},
        {SharingOperation::FacebookImage, QStringLiteral("Facebook")},
        {SharingOperation::InstagramVideo, QStringLiteral("Instagram")},
        {SharingOperation::EmailImage, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(unsigned(c.operation));
        clearAlerts();
        // Unlike the share outcomes, this notice carries the operation in its user info, as an
        // unsigned number. The mediator's current operation is not set here.
        NotificationCenter::defaultCenter().post(Sharing::EVT_THIRD_PARTY_APP_NOT_INSTALLED, &sharing,
                                                 {{Sharing::CURRENT_OPERATION_KEY, unsigned(c.operation)}});
        ProjectsFixture::settle();
        if (c.service.isEmpty()) {
            EXPECT_EQ(alertsShown(), QStringList());
            continue;
        }
        ASSERT_NE(AlertController::topAlert(), nullptr);
        EXPECT_EQ(AlertController::topAlert()->alertTitle(), QStringLiteral("No Web Browser"));
        // arg() replaces every %1 at once, so the service's name lands in both places of the
        // sentence.
        EXPECT_EQ(AlertController::topAlert()->message(),
                  QStringLiteral("Sharing to %1 opens %1's page for a new post in a web browser, and no web "
                                 "browser is set up on this computer to open web pages.")
                      .arg(c.service));
        EXPECT_EQ(AlertController::topAlert()->buttonTitles(), QStringList{QStringLiteral("OK")});
        // Closing the alert by its only button also proves that it can be answered.
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    }
}

// --- Frame exports and Photos errors ---

TEST_F(FrameScreen, ExportToastsShowOnlyOnTheVisibleScreen) {
    // With the fake engines the export saves nothing for real; engineCalls lists what reached
    // them.
    registerFakeEngines();
    screen->exportSingleImageToCameraRoll(frames[0], true);
    ProjectsFixture::settle();
    EXPECT_EQ(engineCalls, QStringList{QStringLiteral("photos.exportImage 0")});
    EXPECT_EQ(screenState(), QStringList{QStringLiteral("toast:FRAME EXPORTED")});
    EXPECT_TRUE(tracker->actions().contains(QStringLiteral("Export Single Photo")));

    // The first toast is hidden so that a visible one further down can only be a new one.
    screen->toast()->hide();
    navigation->pushViewController(new OtherScreen(), false);
    // The success notice comes from the right sender, so the only reason left for showing no toast
    // is that another screen covers this one.
    NotificationCenter::defaultCenter().post(FrameScreenServices::EVT_SELECTED_IMAGE_EXPORT_SUCCESS,
                                             &photosEngine);
    screen->exportSingleImageToCameraRoll(frames[1], false);
    settle();
    EXPECT_FALSE(screen->toast()->isVisible());

    // Photos access refused: the access alert, nothing saved.
    GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
    // Status 2 is a refusal, as in the Photos error cases below. The hooks are read, changed in
    // one place and set again as a whole, so the others stay as they were.
    hooks.photosAuthorizationStatus = [] { return 2; };
    GlobalFunctions::setHooks(hooks);
    engineCalls.clear();
    screen->exportSingleImageToCameraRoll(frames[0], true);
    // Both the single export and the batch have to ask for access before they reach an engine,
    // hence the empty call list.
    screen->beginExportOfAllImages();
    ProjectsFixture::settle();
    EXPECT_EQ(engineCalls, QStringList());
    // The other screen is still on top at this point: the access alert shows there too, unlike the
    // toast. Only the first alert is compared.
    EXPECT_EQ(alertsShown().value(0), QStringLiteral("alert:Pictures Folder Access Denied"));
}

TEST_F(FrameScreen, PhotosErrorsExplainThemselves) {
    registerFakeEngines();
    // The status is what the authorization hook reports while the error is handled; code and
    // description travel with the error itself.
    struct Case {
        const char* name;
        int status;
        int code;
        QString description;
        QStringList shown;
    };
    // A denial is told by its code, -3311, or by its text, as the case with code 7 and "access
    // denied" shows. It gets the access alert unless access is known to be granted. Other errors
    // get the albums alert, but only once the status is known; with status 0 they stay silent.
    const Case cases[] = {
        {"denied, status known and refused",
         2,
         -3311,
         QStringLiteral("User denied access"),
         {"alert:Pictures Folder Access Denied"}},
        {"denied, status known and granted", 3, -3311, QStringLiteral("x"), {}},
        {"denied, status not yet known",
         0,
         7,
         QStringLiteral("access denied"),
         {"alert:Pictures Folder Access Denied"}},
        {"other error, status known", 3, 12, QStringLiteral("Disk full"), {"alert:Cannot Access Albums"}},
        {"other error, status not yet known", 0, 12, QStringLiteral("Disk full"), {}},
        // The library's errors carry their text as the reason too: said once.
        {"other error, its reason its own text",
         3,
         12,
         QStringLiteral("No room."),
         {"alert:Cannot Access Albums"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearAlerts();
        GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
        // A local copy lets the hook hold the plain number instead of a reference to the loop's
        // case, since the hook stays installed after the pass.
        const int status = c.status;
        hooks.photosAuthorizationStatus = [status] { return status; };
        GlobalFunctions::setHooks(hooks);
        // One case repeats its description as the reason; the others get a different reason, so
        // both forms of the message are covered.
        const QVariantMap error{{QStringLiteral("code"), c.code},
                                {QStringLiteral("description"), c.description},
                                {QStringLiteral("failureReason"), c.description == QStringLiteral("No room.")
                                                                      ? c.description
                                                                      : QStringLiteral("No room")}};
        NotificationCenter::defaultCenter().post(FrameScreenServices::EVT_PHOTOS_LIBRARY_ERROR,
                                                 &photosLibrary, {{QStringLiteral("error"), error}});
        ProjectsFixture::settle();
        EXPECT_EQ(alertsShown(), c.shown);
        if (c.shown == QStringList{QStringLiteral("alert:Cannot Access Albums")}) {
            // The message joins description and reason, "Disk full" and "No room" becoming "Disk
            // full - No room". When the two are equal the text appears once.
            EXPECT_EQ(AlertLog::shared().last().message,
                      c.description == QStringLiteral("No room.")
                          ? QStringLiteral("Pictures Error: No room.")
                          : QStringLiteral("Pictures Error: Disk full - No room"));
        }
    }
}

TEST_F(FrameScreen, AnAlbumThatCannotBeMadeEndsThePhotosBatchWithItsAlertOnScreen) {
    // The fakes are registered first and the Photos export and library are then replaced by the
    // real ones. In the other order the fakes would take their place again.
    registerFakeEngines();
    // The app's own frame export, into this test's Pictures folder.
    FrameScreenServices::PhotosExport photos;
    photos.engine = ExportManager::sharedExportManager();
    photos.exportAllImages = [] { ExportManager::sharedExportManager()->exportAllImages(); };
    FrameScreenServices::setPhotosExport(photos);
    FrameScreenServices::setPhotosLibrary(PhotoLibrary::shared());
    // A file where the project's album would go.
    ASSERT_TRUE(QDir().mkpath(PhotoLibrary::rootPath()));
    // A folder cannot be created where a file of the same name exists, so making the project's
    // album is sure to fail.
    QFile blocker(PhotoLibrary::rootPath() + QLatin1Char('/') + trip->name());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not an album");
    blocker.close();

    screen->beginExportOfAllImages();
    // The real export runs on while events are processed, so the alert is waited for, up to 30
    // seconds, rather than expected after one settle.
    ASSERT_TRUE(testsupport::waitUntil(
        [] {
            AlertController* alert = AlertController::topAlert();
            return alert && alert->alertTitle() == QStringLiteral("Cannot Access Albums");
        },
        30000));
    // The overlay may have been dropped by the screen or just be closed; both count as gone. The
    // alert is looked up again afterwards, because an overlay that took the alert with it is what
    // this test guards against.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return screen->progressView() == nullptr || screen->progressView()->isClosed(); }));
    settle();
    // Still on screen once the overlay has gone, and the only thing to answer.
    AlertController* alert = AlertController::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Cannot Access Albums"));
    EXPECT_TRUE(alert->isVisible());
    // The error has to end the batch, or the exporter would stay busy and hold up later exports.
    EXPECT_FALSE(ExportManager::sharedExportManager()->isExportingImages());
    // The first frame stays saved.
    EXPECT_EQ(QDir(PhotoLibrary::savedPhotosPath()).entryList(QDir::Files).size(), 1);
    testsupport::saveScreenshot(window.get(), QStringLiteral("frame_screen_album_error"));
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
    settle();
    // One answer clears everything: the remaining frames must not have queued alerts of their own.
    EXPECT_EQ(AlertController::topAlert(), nullptr);
}

// --- Preview batch ---

TEST_F(FrameScreen, ThePreviewBatchMakesTheMissingPreviewsAndKeepsTheScreensOtherListeners) {
    registerFakeEngines();
    // Removing both files and setting the flag makes every frame one the batch has to work on;
    // files left in place would let the checks below pass without any work done.
    for (Snapshot* frame : frames) {
        QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame));
        QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame));
        frame->setNeedsPreviewImageGeneration(true);
    }
    Model::sharedModel()->saveAllData();

    screen->createPreviewImages();
    // The overlay and the busy flag must be there as soon as the call returns, before any preview
    // is made.
    ASSERT_NE(screen->progressView(), nullptr);
    EXPECT_EQ(screen->progressView()->infoTitle()->text(), QStringLiteral("Processing Photos"));
    EXPECT_TRUE(
        screen->progressView()->details()->text().startsWith(QStringLiteral("Photos taken during rapid")));
    EXPECT_TRUE(screen->currentlyCreatingImagePreviews());
    // The flag going down marks the end of the batch, and the files are looked for only after
    // that.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->currentlyCreatingImagePreviews(); }, 30000));
    for (Snapshot* frame : frames) {
        EXPECT_TRUE(
            QFileInfo::exists(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame)));
        EXPECT_TRUE(
            QFileInfo::exists(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame)));
    }
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return screen->progressView() == nullptr || screen->progressView()->isClosed(); }));

    // The sharing mediator's cancel still reaches the screen after the batch.
    sharing.current = SharingOperation::PhotosVideo;
    clearAlerts();
    NotificationCenter::defaultCenter().post(ProgressEvent::CANCEL, &sharing);
    ProjectsFixture::settle();
    EXPECT_EQ(alertsShown(), QStringList{QStringLiteral("sheet:Share Cancelled.")});
}

// --- Appearance guards ---

TEST_F(FrameScreen, AModalScreenComingAndGoingDoesNotRerunTheAppearWork) {
    // Counts so far are kept because the fixture has already shown the screen; only the difference
    // matters.
    const int will = screen->willAppearWork;
    const int did = screen->didAppearWork;
    const int gone = screen->disappearWork;

    auto* modal = new ViewController();
    // Full screen is the case that covers the screen entirely, so it is the one most likely to be
    // taken for the screen leaving.
    modal->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    screen->presentViewController(modal, false);
    screen->dismissViewController(false);
    ProjectsFixture::settle();
    EXPECT_EQ(screen->willAppearWork, will);
    EXPECT_EQ(screen->didAppearWork, did);
    EXPECT_EQ(screen->disappearWork, gone);

    // The control case: a real push and pop must run each kind of work exactly once, which shows
    // that the guards do not block it for good.
    navigation->pushViewController(new OtherScreen(), false);
    navigation->popViewController(false);
    ProjectsFixture::settle();
    EXPECT_EQ(screen->willAppearWork, will + 1);
    EXPECT_EQ(screen->didAppearWork, did + 1);
    EXPECT_EQ(screen->disappearWork, gone + 1);
}

// --- What the render sheet looks like ---

TEST_F(FrameScreen, TheRenderSheetOverTheScreen) {
    screen->presentMovieExportActionSheet();
    ProjectsFixture::settle();
    ASSERT_NE(AlertController::topAlert(), nullptr);
    // The titles are compared exactly, including the spaces around the settings button's text,
    // which belong to its title.
    EXPECT_EQ(AlertController::topAlert()->buttonTitles(),
              (QStringList{QStringLiteral("Render Video"), QStringLiteral(" Adjust Video Render Settings "),
                           QStringLiteral("Cancel")}));
    // Taken after settling, so the picture shows the sheet in place over the screen.
    testsupport::saveScreenshot(window.get(), QStringLiteral("screens_render_sheet"));
}

} // namespace
