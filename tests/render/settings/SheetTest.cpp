// The render settings sheet over a screen, on a real store: its rows and detail screens, and
// what "Cancel", "Save" and "Begin Render" leave in the SQLite file.
#include "../engine/EngineTestSupport.h"

#include "platform/media/MediaTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/screens/FrameScreenServices.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/WheelPicker.h"
#include "platform/ui/Window.h"
#include "render/audio/AudioFilePicker.h"
#include "render/audio/AudioManager.h"
#include "render/settings/ExportQualityView.h"
#include "render/settings/FPSView.h"
#include "render/settings/MovieDateTimeStampView.h"
#include "render/settings/MovieExportLoops.h"
#include "render/settings/MovieExportSettings.h"

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using rendertest::EngineTest;

// Presents the sheet over a plain controller and works it as a user would, with row clicks, wheel
// keys, toolbar buttons and Escape. An observer records how each sheet ended, and the tests then
// compare the store with what it held before. A test that opens more than one sheet sets
// `completes` to 0 in between, since the waits look for exactly 1.
class SheetTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The log is shared by all tests in the process. The soundtrack row test waits for it to
        // become non-empty, so entries from an earlier test would end that wait too soon.
        AlertLog::shared().clear();
        window = std::make_unique<Window>();
        window->resize(Window::DefaultSize);
        opener = new ViewController();
        window->setRootViewController(opener);
        window->makeKeyAndVisible();
        // The starting values that the cancel tests look for: 12 FPS and 2 loops. They differ from
        // what changeEverything() chooses, so a value that was not put back shows up.
        project->setPlaybackSpeed(12);
        project->setMovieExportNumberOfLoops(2);
        project->setVideoExportQuality(0.5);
        project->saveDataChanges();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        // The address of `completes` is the token under which openSheet() registers its observers.
        // Removing by it drops those of every sheet the test opened, whose callbacks write to this
        // fixture.
        NotificationCenter::defaultCenter().removeObserver(&completes);
        window.reset();
        // The audio manager is a shared instance, so it is destroyed here to give the next test a
        // new one.
        SharedInstance<AudioManager>::destroyForTesting();
        EngineTest::TearDown();
    }
    MovieExportSettings* openSheet() {
        auto* sheet = new MovieExportSettings();
        // The observer listens to this one sheet as sender, so a second sheet in the same test is
        // counted through its own registration. It is added before the sheet is presented, so that
        // no completion can be missed.
        NotificationCenter::defaultCenter().addObserver(
            FrameScreenServices::EVT_MOVIE_EXPORT_SETTINGS_COMPLETE, sheet,
            [this, sheet](const Notification&) {
                ++completes;
                // Read inside the callback, while the sheet is there to be asked. The tests look
                // at the copies afterwards.
                proceed = sheet->userWantsToProceedWithExport();
                stillShown = sheet->isVisible();
            },
            &completes);
        opener->presentViewController(sheet, false);
        EXPECT_TRUE(testsupport::waitUntil([&] { return sheet->table()->isVisible(); }));
        settle();
        return sheet;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // A click on a row of the sheet's table.
    static void tapRow(MovieExportSettings* sheet, int row) {
        TableViewCell* cell = sheet->table()->tableView()->cellForRowAtIndexPath({0, row});
        ASSERT_NE(cell, nullptr) << row;
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        settle();
    }
    // Looks for the button by object name on the toolbar of whichever screen is on top, so the
    // same call works from the table and from a detail screen.
    static void press(MovieExportSettings* sheet, const QString& button) {
        ViewController* top = sheet->topViewController();
        for (BarButtonItem* item : top->toolbarItems())
            if (item->objectName() == button) {
                item->trigger();
                settle();
                // The sheet may have closed by now, so neither it nor the toolbar is touched after
                // the trigger. The failure below is reached when no item has the name.
                return;
            }
        ADD_FAILURE() << "no " << button.toStdString() << " on " << top->objectName().toStdString();
    }
    // Home first, then `row` steps down, so the target row is the number of Down presses and the
    // starting row doesn't matter.
    static void turnTo(WheelPicker* picker, int component, int row) {
        QWidget* wheel = picker->componentView(component);
        wheel->setFocus();
        QTest::keyClick(wheel, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(wheel, Qt::Key_Down);
        settle();
    }
    // Reads the column from the store file, so it shows what was saved and not what the project
    // holds in memory.
    QString stored(const QString& column) {
        return testsupport::sqlite3(
                   storePath,
                   QStringLiteral("SELECT %1 FROM Project WHERE name = '%2';").arg(column, project->name()))
            .value(0);
    }
    // Frame rate 30 (row 32), loops 0005 and quality 70 (row 69) chosen on the sheet's screens;
    // ends on the loops screen when endOnLoops, else back on the table.
    void changeEverything(MovieExportSettings* sheet, bool endOnLoops) {
        tapRow(sheet, MovieExportSettingsTable::RowFPS);
        ASSERT_EQ(sheet->topViewController(), sheet->fps());
        // Whole rates sit two rows above their number, so 30 FPS is row 32.
        turnTo(sheet->fps()->fpsPicker(), 0, 32);
        sheet->popViewController(false);
        settle();
        tapRow(sheet, MovieExportSettingsTable::RowQuality);
        ASSERT_EQ(sheet->topViewController(), sheet->exportQuality());
        // Row 69 is display 70 and is stored as 69/99.
        turnTo(sheet->exportQuality()->picker(), 0, 69);
        sheet->popViewController(false);
        settle();
        tapRow(sheet, MovieExportSettingsTable::RowLoops);
        ASSERT_EQ(sheet->topViewController(), sheet->movieExportLoops());
        // The project starts with 2 loops, so the wheels show 0002. Setting the tens to 0 and the
        // units to 5 gives 0005.
        turnTo(sheet->movieExportLoops()->loopLimitPicker(), 2, 0);
        turnTo(sheet->movieExportLoops()->loopLimitPicker(), 3, 5);
        // The count is in the project as soon as the wheel is turned, before the screen is left.
        EXPECT_EQ(project->movieExportNumberOfLoops(), 5);
        if (!endOnLoops) {
            sheet->popViewController(false);
            settle();
            // Navigating saves the loops screen.
            EXPECT_EQ(stored("movieExportNumberOfLoops"), QStringLiteral("5"));
        }
    }

    // The soundtrack columns as "id|title|file", "-" for none.
    QString storedSoundtrack() {
        // In SQL, joining text with a NULL gives NULL, so each column is replaced by "-" when
        // empty. Without that, one missing value would wipe out the whole line.
        return testsupport::sqlite3(storePath, QStringLiteral("SELECT coalesce(audioFileID,'-') || '|' || "
                                                              "coalesce(audioFileTitle,'-') || '|' || "
                                                              "coalesce(audioFileExternalPath,'-') FROM "
                                                              "Project WHERE name = '%1';")
                                                   .arg(project->name()))
            .value(0);
    }
    // The same three values from the project in memory. A missing id becomes "-" but an empty
    // title or file name stays empty, so compare the result with another from this method and not
    // with storedSoundtrack().
    QString soundtrackInProject() const {
        const std::optional<qint64> id = project->audioFileID();
        return QStringLiteral("%1|%2|%3")
            .arg(id ? QString::number(*id) : QStringLiteral("-"), project->audioFileTitle(),
                 project->audioFileExternalPath());
    }
    // A tone of `frequency` titled "Tone <frequency>" in `name`, outside the project.
    QString tone(const QString& name, int frequency) {
        const QString path = QDir(testsupport::homeDir()).filePath(name);
        // The name may include a folder, as in "other/old.mp3", so the parent folder is made
        // first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(mediatest::runFfmpeg(
            {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=1").arg(frequency), "-c:a",
             "libmp3lame", "-metadata", QStringLiteral("title=Tone %1").arg(frequency), "-id3v2_version", "3",
             path}));
        return path;
    }
    // A file that can't be opened reads as empty.
    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The Files picker handing over a copy of `path`, as the soundtrack row leads to it.
    static void importSoundtrack(const QString& path) {
        AudioManager::sharedAudioManager()->documentPickerDidPickDocumentsAtURLs(
            {QUrl::fromLocalFile(AudioFilePicker::importCopy(path))});
    }
    static void pressEscape(QWidget* window) {
        // The key goes to the focused widget, as a real key press would, and to the window when
        // nothing has the focus.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Escape);
        settle();
    }

    std::unique_ptr<Window> window;
    ViewController* opener = nullptr;
    // Counts completed sheets, and its address is the observers' token.
    int completes = 0;
    bool proceed = false;
    // Starts as true so that a notification that never arrives can't pass for a sheet that has
    // closed.
    bool stillShown = true;
};

TEST_F(SheetTest, TheRowsAndTheToolbar) {
    MovieExportSettings* sheet = openSheet();
    EXPECT_EQ(sheet->table()->title(), QStringLiteral("Video Render Settings"));
    EXPECT_EQ(sheet->table()->tableView()->numberOfRowsInSection(0), 5);
    QStringList texts;
    for (int r = 0; r < 5; ++r)
        texts.append(sheet->table()->tableView()->cellForRowAtIndexPath({0, r})->textLabel()->text());
    EXPECT_EQ(texts.size(), 5);
    EXPECT_TRUE(texts.at(MovieExportSettingsTable::RowTimeStamp).contains(QStringLiteral("Timestamp")));
    QStringList titles;
    for (BarButtonItem* item : sheet->table()->toolbarItems())
        titles.append(item->title());
    EXPECT_EQ(titles.first(), QStringLiteral("Cancel"));
    EXPECT_EQ(titles.at(1), QStringLiteral("Save"));
    // The first two buttons and the last one are fixed by position, which leaves room for other
    // items between them.
    EXPECT_EQ(titles.last(), QStringLiteral("Begin Render"));
    EXPECT_FALSE(sheet->isToolbarHidden());
    testsupport::saveScreenshot(window.get(), QStringLiteral("render-sheet"));

    tapRow(sheet, MovieExportSettingsTable::RowTimeStamp);
    auto* stamp = dynamic_cast<MovieDateTimeStampView*>(sheet->topViewController());
    ASSERT_NE(stamp, nullptr);
    sheet->popViewController(false);
    settle();
    // Opened a second time after being popped: the row must lead to a usable stamp screen again,
    // not just once.
    tapRow(sheet, MovieExportSettingsTable::RowTimeStamp);
    EXPECT_NE(sheet->topViewController(), nullptr);
    EXPECT_NE(dynamic_cast<MovieDateTimeStampView*>(sheet->topViewController()), nullptr);
}

TEST_F(SheetTest, CancelPutsBackRateAndLoopsButKeepsTheQuality) {
    // The same flag tells changeEverything() where to stop, so Cancel is pressed once on the table
    // and once on the loops screen, where the count has not yet been saved by navigating back.
    for (const bool fromLoops : {false, true}) {
        SCOPED_TRACE(fromLoops ? "from the loops screen" : "from the table");
        completes = 0;
        MovieExportSettings* sheet = openSheet();
        changeEverything(sheet, fromLoops);
        press(sheet, QStringLiteral("cancelButton"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return completes == 1; }));
        settle();
        EXPECT_FALSE(proceed);
        EXPECT_EQ(stored("playbackSpeed").toDouble(), 12.0);
        EXPECT_EQ(stored("movieExportNumberOfLoops"), QStringLiteral("2"));
        // Quality is the exception to Cancel: the 69/99 chosen on the sheet stays in the store.
        EXPECT_NEAR(stored("videoExportQuality").toDouble(), 69.0 / 99.0, 1e-6);
        EXPECT_TRUE(moviesInFolder().isEmpty());
        // Because Cancel keeps the quality, it is set back by hand so that the second round also
        // starts from 0.5.
        project->setVideoExportQuality(0.5);
        project->saveDataChanges();
    }
}

TEST_F(SheetTest, SaveKeepsEverythingAndBeginRenderProceedsOnceClosed) {
    MovieExportSettings* sheet = openSheet();
    // Ends on the loops screen, so Save is pressed there and must also store a count that has just
    // been turned.
    changeEverything(sheet, true);
    press(sheet, QStringLiteral("saveButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return completes == 1; }));
    // Save and Cancel both complete without asking for an export. Only the store tells them apart.
    EXPECT_FALSE(proceed);
    EXPECT_EQ(stored("playbackSpeed").toDouble(), 30.0);
    EXPECT_EQ(stored("movieExportNumberOfLoops"), QStringLiteral("5"));
    EXPECT_NEAR(stored("videoExportQuality").toDouble(), 69.0 / 99.0, 1e-6);
    EXPECT_TRUE(moviesInFolder().isEmpty());

    completes = 0;
    MovieExportSettings* again = openSheet();
    tapRow(again, MovieExportSettingsTable::RowLoops);
    // The count saved above was 5, shown as 0005, so turning the units alone gives 7.
    turnTo(again->movieExportLoops()->loopLimitPicker(), 3, 7);
    press(again, QStringLiteral("beginRenderButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return completes == 1; }));
    EXPECT_TRUE(proceed);
    EXPECT_FALSE(stillShown) << "\"complete\" comes once the sheet has gone";
    EXPECT_EQ(stored("movieExportNumberOfLoops"), QStringLiteral("7"));
}

TEST_F(SheetTest, TheSoundtrackRowOpensThePickerOrTheTwoChoiceSheet) {
    MovieExportSettings* sheet = openSheet();
    tapRow(sheet, MovieExportSettingsTable::RowAudio);
    ASSERT_TRUE(testsupport::waitUntil([] { return !AlertLog::shared().titles().isEmpty(); }));
    // Only the first two buttons are compared, so further ones, such as a cancel button, don't
    // matter.
    EXPECT_EQ(
        AlertLog::shared().last().buttons.mid(0, 2),
        (QStringList{QStringLiteral("Select From Music Folder"), QStringLiteral("Select Other Audio File")}));
    testsupport::dismissAllAlerts();
    settle();

    const QString folder = project->importedAudioFolder();
    QDir().mkpath(folder);
    ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac",
                                      QDir(folder).filePath("song.m4a")}));
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("song.m4a")));
    project->setAudioFileTitle(QStringLiteral("Morning Song"));
    project->saveDataChanges();
    // Emptied again, or the wait below would be satisfied at once by the alert from the first tap.
    AlertLog::shared().clear();
    // The soundtrack was set on the project directly, behind the open sheet, so the table is told
    // to read its rows again.
    sheet->table()->tableView()->reloadData();
    settle();
    tapRow(sheet, MovieExportSettingsTable::RowAudio);
    ASSERT_TRUE(testsupport::waitUntil([] { return !AlertLog::shared().titles().isEmpty(); }));
    EXPECT_EQ(AlertLog::shared().last().buttons.mid(0, 2),
              (QStringList{QStringLiteral("Select New Audio"), QStringLiteral("Remove Existing Audio")}));
}

TEST_F(SheetTest, CancelPutsTheSoundtrackBackAsItWas) {
    const QString folder = project->importedAudioFolder();
    // Three tones of different pitch, so their bytes differ. The third has the file name of the
    // first but lives in another folder, so a check by name alone could not tell whether the old
    // file came back.
    const QString oldSong = tone(QStringLiteral("old.mp3"), 440);
    const QString newSong = tone(QStringLiteral("new.mp3"), 660);
    const QString sameName = tone(QStringLiteral("other/old.mp3"), 880);
    struct Case {
        const char* what;
        // Whether the project already has old.mp3 as its soundtrack when the sheet opens.
        bool startsWithFile;
        // What happens to the soundtrack while the sheet is open, before Cancel.
        std::function<void(MovieExportSettings*)> during;
    };
    const Case cases[] = {
        {"none, then an import", false, [&](MovieExportSettings*) { importSoundtrack(newSong); }},
        {"a file, then another", true, [&](MovieExportSettings*) { importSoundtrack(newSong); }},
        {"a file, then one of the same name", true,
         [&](MovieExportSettings*) { importSoundtrack(sameName); }},
        {"a file, then removed", true,
         [&](MovieExportSettings* sheet) {
             tapRow(sheet, MovieExportSettingsTable::RowAudio);
             ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Remove Existing Audio")));
             settle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no soundtrack: the project's references go first, then the folder
        // with the files of the case before. The import, where there is one, makes the folder's
        // content from scratch.
        project->removeAllReferencesToAudio();
        QDir(folder).removeRecursively();
        if (c.startsWithFile)
            importSoundtrack(oldSong);
        project->saveDataChanges();
        // Taken after the save and before the sheet opens: the columns, the project's values and
        // the file names, hidden files included.
        const QString before = storedSoundtrack();
        const QString beforeInProject = soundtrackInProject();
        const QStringList filesBefore = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        completes = 0;

        MovieExportSettings* sheet = openSheet();
        c.during(sheet);
        // Changed in the project (a removal is saved only with the sheet).
        ASSERT_NE(soundtrackInProject(), beforeInProject);
        press(sheet, QStringLiteral("cancelButton"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return completes == 1; }));
        settle();

        // Cancel must restore the store as well as the project, since an import may already have
        // been written there while the sheet was open.
        EXPECT_EQ(storedSoundtrack(), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), filesBefore);
        if (c.startsWithFile) {
            // In the same-name case the list of files looks right even with the wrong tone in
            // place, so the content is compared with the original.
            EXPECT_EQ(bytesOf(QDir(folder).filePath(QStringLiteral("old.mp3"))), bytesOf(oldSong));
        }
        // The old soundtrack may be set aside in the temporary folder while the sheet is open.
        // Nothing with that prefix may remain once it has closed.
        EXPECT_TRUE(QDir(AppPaths::tmp()).entryList({QStringLiteral("soundtrack-*")}, QDir::Files).isEmpty())
            << "nothing kept aside stays behind";
    }
}

// A soundtrack removed on the sheet leaves nothing of itself when the sheet is saved: not its file,
// not its title. Each time, after another soundtrack was chosen.
TEST_F(SheetTest, RemovingTheSoundtrackThenSaveLeavesNoneInTheStore) {
    const QString folder = project->importedAudioFolder();
    for (int frequency : {440, 660, 880}) {
        SCOPED_TRACE(frequency);
        importSoundtrack(tone(QStringLiteral("song-%1.mp3").arg(frequency), frequency));
        // An imported file has no id, so the first column is "-". From the second round on this
        // also shows that the 0 left by the removal has been replaced.
        ASSERT_EQ(storedSoundtrack(), QStringLiteral("-|Tone %1|song-%1.mp3").arg(frequency));
        completes = 0;
        MovieExportSettings* sheet = openSheet();
        tapRow(sheet, MovieExportSettingsTable::RowAudio);
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Remove Existing Audio")));
        settle();
        // The row shows the removal at once, before anything is saved.
        EXPECT_EQ(sheet->table()
                      ->tableView()
                      ->cellForRowAtIndexPath({0, MovieExportSettingsTable::RowAudio})
                      ->detailTextLabel()
                      ->text(),
                  QStringLiteral("None"));
        press(sheet, QStringLiteral("saveButton"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return completes == 1; }));
        // After a removal the id column holds 0, not NULL, while title and file are NULL.
        EXPECT_EQ(storedSoundtrack(), QStringLiteral("0|-|-"));
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(SheetTest, EscapeIsCancelOnTheSheetAndEachOfItsScreens) {
    struct Case {
        const char* screen;
        // The row to open before Escape is pressed.
        int row; // -1: the table itself
    };
    const Case cases[] = {{"table", -1},
                          {"frames per second", MovieExportSettingsTable::RowFPS},
                          {"loops", MovieExportSettingsTable::RowLoops},
                          {"quality", MovieExportSettingsTable::RowQuality},
                          {"stamp", MovieExportSettingsTable::RowTimeStamp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        completes = 0;
        MovieExportSettings* sheet = openSheet();
        // Returns to the table, so the loop count is already stored as 5 when Escape is pressed.
        // Cancelling has to write the old values back, not just drop unsaved ones.
        changeEverything(sheet, false);
        if (c.row >= 0)
            tapRow(sheet, c.row);
        // The table is on top exactly when no row was opened, so both sides must agree. This
        // proves that Escape is sent from the intended screen.
        ASSERT_EQ(sheet->topViewController() == sheet->table(), c.row < 0);
        pressEscape(window.get());
        ASSERT_TRUE(testsupport::waitUntil([&] { return completes == 1; }));
        settle();
        EXPECT_FALSE(proceed);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(stored("playbackSpeed").toDouble(), 12.0);
        EXPECT_EQ(stored("movieExportNumberOfLoops"), QStringLiteral("2"));
        // Escape keeps the chosen quality just as the Cancel button does, so it is reset for the
        // next screen.
        project->setVideoExportQuality(0.5);
        project->saveDataChanges();
    }
}

TEST_F(SheetTest, TheMoreInfoButtonsStandOutOnTheSheetsBar) {
    MovieExportSettings* sheet = openSheet();
    for (const int row :
         {int(MovieExportSettingsTable::RowFPS), int(MovieExportSettingsTable::RowLoops),
          int(MovieExportSettingsTable::RowQuality), int(MovieExportSettingsTable::RowTimeStamp)}) {
        SCOPED_TRACE(row);
        tapRow(sheet, row);
        QWidget* info = nullptr;
        // The bar may hold more than one button of this name, so the visible one is taken.
        for (QWidget* w : sheet->navigationBar()->findChildren<QWidget*>(QStringLiteral("infoButton")))
            if (w->isVisible())
                info = w;
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->accessibleName(), QStringLiteral("More Info"));
        // The button as drawn on the bar: the symbol must differ clearly from the bar around it.
        const QImage bar = sheet->navigationBar()->grab().toImage();
        // The button's rectangle in the bar's coordinates, since the picture is of the whole bar.
        const QRect area(info->mapTo(sheet->navigationBar(), QPoint(0, 0)), info->size());
        // The button's top left corner serves as the sample of the bar's own colour, as the symbol
        // is expected not to reach into it.
        const QColor around = bar.pixelColor(area.left(), area.top());
        // The largest colour distance between any pixel of the button and that corner. One clearly
        // different pixel is enough, so thin strokes count too, while a symbol in the bar's colour
        // stays near 0.
        int contrast = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                contrast = std::max(contrast, rendertest::distance(bar.pixelColor(x, y), around));
        EXPECT_GE(contrast, 100);
        if (row == MovieExportSettingsTable::RowFPS)
            testsupport::saveScreenshot(window.get(), QStringLiteral("render-sheet-fps"));
        // Back to the table, so that the next round can tap its row.
        sheet->popViewController(false);
        settle();
    }
}

} // namespace
