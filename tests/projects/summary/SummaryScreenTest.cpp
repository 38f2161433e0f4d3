// The summary in the app's root navigation: where each row and button leads, the toolbar of an
// empty project, the "No Frames" alert, and removing the soundtrack.
#include "SummaryTestSupport.h"

#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/media/MicrophonePermission.h"
#include "platform/services/MusicLibrary.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Keyboard.h"
#include "projects/summary/ProjSummary.h"
#include "projects/summary/ProjSummaryImage.h"
#include "projects/summary/ProjSummaryTable.h"
#include "render/audio/AudioManager.h"
#include "render/audio/MusicLibraryPicker.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTest>
#include <QTextBrowser>

#include <algorithm>
#include <cstdlib>

using namespace summarytest;

namespace {

// The tests drive the real root navigation and judge a tap by the screen or alert that ends up on
// top.
class SummaryScreenTest : public SummaryTest {
  protected:
    void withFrames(int count) { gallerytest::addTimeLapseFrames(project, count, QSize(480, 360)); }
    // Taps the toolbar button and answers what came of it: the class of the screen on top, or
    // the alert's "title | message".
    QString tap(const QString& button) {
        BarButtonItem* item = toolbarItem(button);
        // ASSERT can't be used in a function that returns a value, so a missing button is recorded
        // here and the function then leaves by hand, with an empty answer that matches no expected
        // screen.
        EXPECT_NE(item, nullptr) << button.toStdString();
        if (item == nullptr)
            return {};
        item->trigger();
        settleAll();
        // The alert is asked for first: under an alert the top screen is still the summary, and
        // its class would hide that a message came up.
        const QString alert = topAlertText();
        return alert.isEmpty() ? topScreenClass() : alert;
    }
};

TEST_F(SummaryScreenTest, ARowTapOnTheProjectsListOpensTheSummary) {
    withFrames(2);
    auto* list = dynamic_cast<TableViewController*>(root->projectsList());
    ASSERT_NE(list, nullptr);
    // The fixture's project is expected in the first row; the title checked below confirms that
    // this was the row tapped.
    TableViewCell* row = list->tableView()->cellForRowAtIndexPath(IndexPath(0, 0));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    settleAll();
    // This compares the screen itself and not just its class: the tap must show the summary that
    // the fixture holds.
    ASSERT_EQ(root->topViewController(), summary.data());
    EXPECT_EQ(summary->title(), QStringLiteral("Meadow"));
    EXPECT_FALSE(root->isToolbarHidden());
    EXPECT_TRUE(
        testsupport::waitUntil([this] { return specsRows().value(0) == QStringLiteral("Total Frames: 2"); }));
}

TEST_F(SummaryScreenTest, EveryButtonLeadsWhereItSays) {
    withFrames(3);
    openSummary();
    // The order from left to right is part of the comparison, not just the set of buttons.
    EXPECT_EQ(toolbarNames(),
              (QStringList{QStringLiteral("exportButton"), QStringLiteral("moviesButton"),
                           QStringLiteral("soundtrackButton"), QStringLiteral("voiceOverButton"),
                           QStringLiteral("galleryButton"), QStringLiteral("settingsButton")}));

    // Row 0 plays and row 1 shoots. After each tap the test returns to the summary, so that every
    // step starts from the same place.
    clickRow(0);
    EXPECT_EQ(topScreenClass(), QStringLiteral("PicsViewController"));
    backToSummary();
    clickRow(1);
    EXPECT_EQ(topScreenClass(), QStringLiteral("AVCameraView2"));
    backToSummary();
    EXPECT_EQ(tap(QStringLiteral("galleryButton")), QStringLiteral("ImagesGalleryView"));
    backToSummary();
    EXPECT_EQ(tap(QStringLiteral("moviesButton")), QStringLiteral("VideoView"));
    backToSummary();
    EXPECT_EQ(tap(QStringLiteral("settingsButton")), QStringLiteral("SettingsView"));
    EXPECT_EQ(root->topViewController()->title(), QStringLiteral("Project Settings"));
    backToSummary();

    // The voice-over button opens the recorder where the microphone may be used.
    MicrophonePermission::setAnswer(MicrophonePermission::Answer::Granted);
    EXPECT_EQ(tap(QStringLiteral("voiceOverButton")), QStringLiteral("RecordingView"));
    // The answer is held outside this test, so it goes back to the machine's own before anything
    // else can depend on it.
    MicrophonePermission::setAnswer(MicrophonePermission::Answer::FromTheMachine);
    backToSummary();

    // The soundtrack: the source sheet of the soundtrack manager.
    toolbarItem(QStringLiteral("soundtrackButton"))->trigger();
    settleAll();
    AlertController* sources = AlertController::topAlert();
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(sources->preferredStyle(), AlertController::Style::ActionSheet);
    // The project has no soundtrack yet, so the sheet has no "Remove Existing Audio", which the
    // removal test below does find.
    EXPECT_EQ(sources->buttonTitles(),
              (QStringList{QStringLiteral("Select From Music Folder"),
                           QStringLiteral("Select Other Audio File"), QStringLiteral("Cancel")}));
    ASSERT_TRUE(sources->tapButton(QStringLiteral("Cancel")));
    settleAll();
    EXPECT_EQ(root->topViewController(), summary.data());

    // Export: the render sheet of the frame screens.
    toolbarItem(QStringLiteral("exportButton"))->trigger();
    settleAll();
    AlertController* sheet = AlertController::topAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), AlertController::Style::ActionSheet);
    // The mode tells which sheet the summary has up: 0 with the export sheet, against 8 with the
    // soundtrack sheet in the removal test.
    EXPECT_EQ(summary->asMode(), 0u);
    // Joining the titles lets any button that mentions "Video" satisfy the check, so the exact
    // wording is left open.
    EXPECT_TRUE(sheet->buttonTitles().join(QLatin1Char('|')).contains(QStringLiteral("Video")));
}

TEST_F(SummaryScreenTest, AnEmptyProjectOffersImportAndSettingsAndAsksToShoot) {
    openSummary();
    EXPECT_EQ(toolbarNames(),
              (QStringList{QStringLiteral("importButton"), QStringLiteral("settingsButton")}));
    clickRow(0);
    EXPECT_EQ(topAlertText(),
              ProjSummary::NO_FRAMES_TITLE + QStringLiteral(" | ") + ProjSummary::NO_FRAMES_MESSAGE);
    ASSERT_NE(AlertController::topAlert(), nullptr);
    // The two are SHOOT and CANCEL; both are answered in this test, one after the other.
    EXPECT_EQ(AlertController::topAlert()->buttonTitles().size(), 2);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("SHOOT")));
    settleAll();
    EXPECT_EQ(topScreenClass(), QStringLiteral("AVCameraView2"));

    // The gallery request of an empty project ends in the same alert.
    backToSummary();
    // An empty project has no gallery button to tap, so the request is made directly.
    summary->viewProjectThumbs();
    settleAll();
    // The helper gives "title | message", and section 0 is the part before the separator, so just
    // the title is compared here.
    EXPECT_EQ(topAlertText().section(QStringLiteral(" | "), 0, 0), ProjSummary::NO_FRAMES_TITLE);
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("CANCEL")));
    settleAll();
    EXPECT_EQ(root->topViewController(), summary.data());
}

TEST_F(SummaryScreenTest, RemovingTheSoundtrackClearsItInTheStoreAndOnTheCard) {
    withFrames(1);
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("theme.m4a")));
    project->setAudioFileTitle(QStringLiteral("Theme"));
    // The file gets the same name as the stored path and lies in the project's imported audio
    // folder, so the project has a real soundtrack to remove.
    const QString song = QDir(project->importedAudioFolder()).filePath(QStringLiteral("theme.m4a"));
    QDir().mkpath(project->importedAudioFolder());
    QFile file(song);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    // Closing writes the bytes out and lets go of the file before the app is asked to delete it.
    file.close();
    // The path and title must be in the store first. Otherwise its columns could be empty from the
    // start, and the query at the end would show nothing about the removal.
    project->managedObjectContext()->save();
    openSummary();
    EXPECT_TRUE(specsRows().contains(QStringLiteral("Audio: Theme")));

    toolbarItem(QStringLiteral("soundtrackButton"))->trigger();
    settleAll();
    AlertController* sheet = AlertController::topAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(summary->asMode(), 8u);
    ASSERT_TRUE(sheet->tapButton(QStringLiteral("Remove Existing Audio")));
    settleAll();
    EXPECT_EQ(summary->toast()->text(), QStringLiteral("AUDIO REMOVED"));
    EXPECT_TRUE(summary->toast()->isVisible());
    // The page may follow the toast a little later, so its row is waited for, while the toast is
    // checked at once.
    ASSERT_TRUE(
        testsupport::waitUntil([this] { return specsRows().contains(QStringLiteral("Audio: None")); }));
    EXPECT_FALSE(QFile::exists(song));
    // The database file is read directly, so values changed merely in memory don't pass. In SQL,
    // joining with NULL gives NULL, hence the coalesce: two cleared columns read "-|-", while
    // empty strings would read "|" and fail.
    const QStringList stored = testsupport::sqlite3(
        storePath,
        QStringLiteral("SELECT coalesce(audioFileExternalPath,'-') || '|' || coalesce(audioFileTitle,'-') "
                       "FROM Project WHERE name = 'Meadow';"));
    EXPECT_EQ(stored, QStringList{QStringLiteral("-|-")});
    // The toast runs on the test's clock, so moving that on is enough to see it go, without a real
    // wait.
    clock->advance(1.5);
    settleAll();
    EXPECT_FALSE(summary->toast()->isVisible());
}

// The soundtrack button through to a song of the music library: the sheet, the picker over the
// summary, the choice stored and shown.
TEST_F(SummaryScreenTest, TheSoundtrackButtonPicksASongFromTheLibrary) {
    const QString music = MusicLibrary::musicFolder();
    ASSERT_TRUE(QDir().mkpath(music));
    // ffmpeg makes a one-second tone as an MP3 with title and artist tags. The picker and the card
    // later show these as "Dawn - Field Recordings", so the text has to come from the tags and not
    // from the file name.
    ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a",
                                      "libmp3lame", "-metadata", "title=Dawn", "-metadata",
                                      "artist=Field Recordings", music + "/dawn.mp3"}));
    MusicLibrary::shared().setAuthorizationStatusForTesting(std::nullopt);
    withFrames(1);
    openSummary();
    toolbarItem(QStringLiteral("soundtrackButton"))->trigger();
    settleAll();
    ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Select From Music Folder")));
    settleAll();
    MusicLibraryPicker* picker = AudioManager::sharedAudioManager()->audioPicker();
    ASSERT_NE(picker, nullptr);
    // The wait comes before the key press, since the picker has to be on screen to be used like a
    // user would.
    ASSERT_TRUE(testsupport::waitUntil([picker] { return picker->isVisible(); }));
    ASSERT_EQ(picker->list()->count(), 1);
    EXPECT_EQ(picker->list()->item(0)->text(), QStringLiteral("Dawn - Field Recordings"));
    testsupport::saveScreenshot(window.get(), QStringLiteral("summary_music_library_picker.png"));
    // Return in the list chooses the current song, so this also covers choosing without a mouse.
    QTest::keyClick(picker->list(), Qt::Key_Return);
    settleAll();
    EXPECT_EQ(summary->toast()->text(), QStringLiteral("AUDIO ADDED"));
    // The stored ID is worked out from the path relative to the music folder, so "dawn.mp3" is
    // given here without the folder.
    EXPECT_EQ(project->audioFileID(), qint64(MusicLibrary::persistentIDForRelativePath("dawn.mp3")));
    EXPECT_TRUE(testsupport::waitUntil(
        [this] { return specsRows().contains(QStringLiteral("Audio: Dawn - Field Recordings")); }));
    EXPECT_EQ(root->topViewController(), summary.data());
}

TEST_F(SummaryScreenTest, AChosenSoundtrackIsToastedOnlyWhileTheSummaryIsOnTop) {
    withFrames(1);
    openSummary();
    // Any other screen on top will do; an empty one keeps its own behaviour out of the test.
    root->pushViewController(new ViewController, false);
    settleAll();
    // The notice is posted by hand with the shared manager as its sender, which stands for a
    // finished choice without opening a picker.
    NotificationCenter::defaultCenter().post(AudioManager::EVT_MEDIA_CHOSEN(),
                                             AudioManager::sharedAudioManager());
    EXPECT_FALSE(summary->toast()->isVisible());
    backToSummary();
    // Only the soundtrack manager's notice counts.
    NotificationCenter::defaultCenter().post(AudioManager::EVT_MEDIA_CHOSEN(), nullptr);
    // This covers two things at once: a notice with no sender is ignored, and the one that came
    // while the summary was covered is not shown late on return.
    EXPECT_FALSE(summary->toast()->isVisible());
    NotificationCenter::defaultCenter().post(AudioManager::EVT_MEDIA_CHOSEN(),
                                             AudioManager::sharedAudioManager());
    EXPECT_TRUE(summary->toast()->isVisible());
    EXPECT_EQ(summary->toast()->text(), QStringLiteral("AUDIO ADDED"));
}

} // namespace

namespace {

// Play and Shoot are the summary's two actions, not a list to walk: each is a Tab stop, also
// after Shoot was the row last used.
TEST_F(SummaryScreenTest, PlayAndShootAreEachATabStop) {
    withFrames(2);
    openSummary();
    TableView* table = summary->shootPlayTable()->tableView();
    TableViewCell* shoot = table->cellForRowAtIndexPath(IndexPath(0, 1));
    ASSERT_NE(shoot, nullptr);
    // Shoot takes the focus first, because a list that keeps one stop for its current row would
    // now offer Shoot and drop Play.
    shoot->setFocus(Qt::TabFocusReason);
    settleAll();
    QStringList stops;
    // The stops are collected for the whole window, and the rows are then looked for by object
    // name, so other stops and their order don't matter.
    for (QWidget* stop : Keyboard::tabStops(window.get()))
        stops << stop->objectName();
    EXPECT_TRUE(stops.contains(QStringLiteral("playRow"))) << stops.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(stops.contains(QStringLiteral("shootRow"))) << stops.join(QLatin1Char(',')).toStdString();
}

// The root makes the guide screen after the camera; both show the one shared live preview, so
// the camera must take it back when it opens.
TEST_F(SummaryScreenTest, ShootOpensTheCameraWithItsLivePicture) {
    openSummary();
    clickRow(1);
    ASSERT_EQ(topScreenClass(), QStringLiteral("AVCameraView2"));
    ImageStreamPreviewLayer* preview = ImageStreamPreviewLayer::sharedISPL();
    // A Qt widget has one parent at a time, so the shared preview is inside either the camera or
    // the guide screen, never both.
    EXPECT_EQ(preview->parentWidget(), root->avCamera());
    // The preview is refreshed on each try, and the test waits for a picture to arrive as well as
    // for the widget to be visible.
    EXPECT_TRUE(testsupport::waitUntil([preview] {
        preview->refresh();
        return preview->isVisible() && !preview->latestFrame().isNull();
    }));
    testsupport::saveScreenshot(window.get(), QStringLiteral("summary_shoot_camera.png"));
}

// Both rows are black at half strength over the card: each row's pixels are what lies behind
// the table, halved. Checked on a strip right of the label and left of the chevron, after the
// first appearance, after coming back from the camera and from playback, and after a resize.
TEST_F(SummaryScreenTest, PlayAndShootRowsDrawTheSameHalfBlackOverTheCard) {
    withFrames(3);
    openSummary();
    TableView* table = summary->shootPlayTable()->tableView();
    // The check grabs the window with the table and again with the table hidden, so the second
    // picture is exactly what lies behind the rows. It then compares both at sample points in each
    // row. The table is shown again before the comparison, so the next step finds the screen as it
    // was.
    const auto check = [&](const char* when) {
        // The trace adds the stage to any failure inside, as the same check runs four times.
        SCOPED_TRACE(when);
        settleAll();
        QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        summary->shootPlayTable()->hide();
        QImage behind = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        summary->shootPlayTable()->show();
        settleAll();
        const QString name = QStringLiteral("summary_rows_%1.png").arg(QString::fromLatin1(when));
        testsupport::saveScreenshot(window.get(), name);
        for (int row : {0, 1}) {
            TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath(0, row));
            ASSERT_NE(cell, nullptr);
            // The grabs are of the whole window, so the cell's place is worked out in window
            // coordinates.
            const QRect inWindow(cell->mapTo(window.get(), QPoint(0, 0)), cell->size());
            const qreal dpr = shown.devicePixelRatio();
            int off = 0;
            int worst = 0;
            // In a cell 400 wide the strip runs from 160 to just before 320 past its left edge.
            // The step of 3 keeps the number of samples low, and leaving out 3 pixels at top and
            // bottom avoids the row's edges.
            for (int x = inWindow.left() + inWindow.width() * 2 / 5;
                 x < inWindow.left() + inWindow.width() * 4 / 5; x += 3)
                for (int y = inWindow.top() + 3; y < inWindow.bottom() - 3; y += 3) {
                    // Grabbed images are in device pixels: at a ratio of 2, the window point (100,
                    // 50) is the pixel (200, 100).
                    const QPoint at(int(x * dpr), int(y * dpr));
                    const QRgb a = shown.pixel(at);
                    const QRgb b = behind.pixel(at);
                    // Black at half strength halves each colour channel. A value of 201 behind
                    // should show as 100, and the largest miss of the three channels counts.
                    const int d =
                        std::max({std::abs(qRed(a) - qRed(b) / 2), std::abs(qGreen(a) - qGreen(b) / 2),
                                  std::abs(qBlue(a) - qBlue(b) / 2)});
                    worst = std::max(worst, d);
                    // A difference of up to 3 is allowed for rounding in the blending, so 97 to
                    // 103 pass where 100 is expected.
                    if (d > 3)
                        ++off;
                }
            EXPECT_EQ(off, 0) << "row " << row << " differs by up to " << worst;
        }
    };
    check("first");
    clickRow(1);
    ASSERT_EQ(topScreenClass(), QStringLiteral("AVCameraView2"));
    backToSummary();
    check("after_camera");
    clickRow(0);
    backToSummary();
    check("after_playback");
    // The extra width makes the window lay itself out again, so a row that kept its old size or
    // was painted twice would show up.
    window->resize(window->width() + 40, window->height());
    check("after_resize");
}

} // namespace

#include "platform/ui/Symbols.h"
#include "projects/summary/SummaryArtwork.h"

namespace {

// Every symbol of the summary is drawn, and the ones with a filled middle (the play triangle in
// its ring, the record dot, the cog's body) have ink there.
TEST(SummarySymbols, AreDrawnWithTheirMiddles) {
    // The symbols are looked up by name, so they must be registered before the loop asks for them.
    SummaryArtwork::registerSymbols();
    // True asks for ink near the middle; false leaves the middle unchecked and does not demand
    // that it be empty.
    const std::pair<QString, bool> symbols[] = {
        {SummaryArtwork::IMPORT, false},      {SummaryArtwork::FILMSTRIP, false},
        {SummaryArtwork::MUSIC_NOTES, false}, {SummaryArtwork::RECORD, true},
        {SummaryArtwork::THUMBS, true},       {SummaryArtwork::SETTINGS, false},
        {SummaryArtwork::PLAY_ROW, true},     {SummaryArtwork::SHOOT_ROW, false},
    };
    for (const auto& [name, inkInMiddle] : symbols) {
        ASSERT_TRUE(Symbols::exists(name)) << name.toStdString();
        const QImage image = Symbols::image(name, Qt::white, 24, 4.0);
        // A pixel counts as inked above an alpha of 128, so the faint edges of smoothed lines are
        // left out.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        // More than a twentieth of the picture must be inked: for one of 96 by 96, which has 9216
        // pixels, that is at least 461. A blank or nearly blank symbol fails.
        EXPECT_GT(inked, image.width() * image.height() / 20) << name.toStdString();
        if (inkInMiddle) {
            // The sample is taken two pixels right of the centre, at half the height.
            EXPECT_GT(qAlpha(image.pixel(image.width() / 2 + 2, image.height() / 2)), 128)
                << name.toStdString();
        }
    }
}

} // namespace
