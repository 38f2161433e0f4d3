// The default settings screen on the running app: its sections, the default-settings mode while it
// is shown, and the import of the current project's settings, read back from the store file with
// sqlite3 and from the audio folders on disk.
#include "SettingsScreenFixture.h"

#include "core/data/Model.h"
#include "core/data/ProjectFolders.h"
#include "core/data/VoiceOverFile.h"
#include "core/global/DiskSpaceCheck.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/DeviceInfo.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/WheelPicker.h"
#include "render/settings/FPSView.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

using namespace settingstest;

namespace {

// A machine with a set amount of free disk.
class FreeSpace : public DeviceInfo {
  public:
    // The figure is fixed at construction and stands for a whole test. To try another amount, set
    // a new object with DeviceInfo::setShared.
    explicit FreeSpace(std::uint64_t bytes) : bytes_(bytes) {}
    PowerSupply::Reading battery() override { return {1.0f, PowerSupply::State::Full}; }
    // Gives the same figure for whatever path is asked about and leaves the error argument alone,
    // so the number alone decides a disk check. With 100 bytes free, for example, a soundtrack of
    // 4096 bytes cannot fit.
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override { return bytes_; }
    double processorUsage() override { return 0; }
    QString machine() override { return QStringLiteral("test-machine"); }

  private:
    std::uint64_t bytes_;
};

// Creates the parent folders first, because QFile does not create folders when it opens a file. An
// existing file is cut to nothing before the new bytes go in. The result is true when the file
// opened and took every byte; the local QFile then flushes and closes as it goes out of scope.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Goes one level up from the base of the imported audio, so a listing made from here also takes in
// whatever lies beside that base. Comparing two such listings shows files that appeared as well as
// files that went.
QString audioRoot() {
    return QFileInfo(ProjectFolders::importedAudioBase()).absolutePath();
}

class DefaultSettings : public SettingsScreenTest {
  protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // The order counts: the app has to be running before the model is asked for the default
        // project, since the pointer kept in hidden belongs to that run. If none comes back, the
        // fatal assertion keeps the test body from running.
        launch(Cameras::frontAndBackTorchAtTheBack());
        hidden = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
        ASSERT_NE(hidden, nullptr);
    }
    void TearDown() override {
        // Runs after each test, even though one test alone replaces the device. That way the 100
        // byte machine is gone when the next test starts, also when the test that set it stopped
        // early at a failed assertion.
        DeviceInfo::setShared(nullptr);
        SettingsScreenTest::TearDown();
    }

    // The current project records a voice-over and imports a soundtrack.
    void giveTheProjectAudio() {
        // The file goes to the very path that VoiceOverFile answers for the project, so the tests
        // do not repeat how that path is built. The bytes are filler: the tests look at names and
        // presence, not at sound.
        ASSERT_TRUE(
            writeFile(VoiceOverFile::finalizedRecordingPathForProject(project), QByteArray(2048, 'v')));
        ASSERT_TRUE(
            writeFile(project->importedAudioFolder() + QStringLiteral("/song.mp3"), QByteArray(4096, 's')));
        // The soundtrack file is already in the project's folder when its name is set. The name is
        // stored relative to that folder, which is why the import has to bring the file along for
        // the defaults to use the same name. The title, the speed of 12 and the 4 loops are the
        // values looked for in the defaults later.
        ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("song.mp3")));
        project->setAudioFileTitle(QStringLiteral("Morning Song"));
        project->setPlaybackSpeed(12);
        project->setMovieExportNumberOfLoops(4);
        project->saveDataChanges();
    }

    // Searches the toolbar afresh on every call, by caption, and passes over hidden buttons. The
    // answer is nullptr while the button is not on show, which lets a caller poll it.
    QAbstractButton* importButton() {
        for (QAbstractButton* button : root->toolbar()->findChildren<QAbstractButton*>())
            if (button->text() == DefaultSettingsView::IMPORT_BUTTON_TITLE && button->isVisible())
                return button;
        return nullptr;
    }

    // The toolbar button, then the answer to the question.
    void import(const QString& answer = QStringLiteral("DO IT")) {
        QAbstractButton* button = nullptr;
        // The condition assigns as it tests: the last poll leaves the button it found in the
        // variable, and that same button is clicked next.
        ASSERT_TRUE(testsupport::waitUntil([&] { return (button = importButton()) != nullptr; }));
        QTest::mouseClick(button, Qt::LeftButton);
        AlertController* question = waitForAlert(DefaultSettingsView::IMPORT_ALERT_TITLE);
        ASSERT_NE(question, nullptr);
        // The project's name is written out in the expected text, so the tests that import depend
        // on the current project being called Meadow. The check runs for a cancelled import too,
        // since the question comes before the answer.
        EXPECT_EQ(
            question->message(),
            QStringLiteral("This action will import all relevant settings from 'Meadow'. Existing default "
                           "settings will be overwritten. Continue?"));
        // The answer is the caption of a button in the question. The default agrees to the import,
        // while Cancel takes the same path up to this point and then declines. Events are
        // processed afterwards so that work queued by the answer gets its turn before the caller
        // reads the store.
        ASSERT_TRUE(AlertController::answerTopAlert(answer));
        QCoreApplication::processEvents();
    }

    // The project that holds the defaults, owned elsewhere and fetched anew for each test. The
    // tests change it directly to set a starting point and pass it to stored() to read its row
    // rather than the current project's.
    Project* hidden = nullptr;
};

TEST_F(DefaultSettings, OpensFromTheProjectSettingsInDefaultSettingsMode) {
    openProjectSettings();
    EXPECT_FALSE(Model::sharedModel()->isInDefaultSettingsMode());
    openDefaultSettings();
    EXPECT_EQ(defaults->title(), QStringLiteral("Default New Project Settings"));
    EXPECT_TRUE(Model::sharedModel()->isInDefaultSettingsMode());
    // While the mode is on, the model gives out the hidden project as the current one. Screens
    // that simply ask for the current project therefore work on the defaults, and leaving has to
    // end the mode or they would go on doing so.
    EXPECT_EQ(Model::sharedModel()->currentProject(), hidden);
    EXPECT_FALSE(root->toolbar()->isHidden());
    EXPECT_NE(importButton(), nullptr);

    ASSERT_EQ(table()->numberOfSections(), DefaultSettingsView::SECTION_COUNT);
    QStringList headers;
    for (int section = 0; section < DefaultSettingsView::SECTION_COUNT; ++section) {
        // The header is handed over to the caller, so each one is held in a unique_ptr and deleted
        // at the end of its turn. The names are collected first and compared as one list, which
        // checks their order too.
        std::unique_ptr<QWidget> header(defaults->viewForHeaderInSection(table(), section));
        headers << header->accessibleName();
    }
    EXPECT_EQ(headers, (QStringList{"General", "Photo Capture", "Camera Timer", "Playback & Video Render",
                                    "Auto Save Frames"}));
    EXPECT_EQ(titles(0), QStringList{"Orientation"});
    EXPECT_EQ(titles(3), (QStringList{"Loop Playback", "Frames Per Second (FPS)", "Audio", "Timestamp",
                                      "Video Render Loops", "Video Render Quality"}));
    // Starts from a known state: with the export off the section has two rows. The value is
    // changed behind the table's back, hence the reload. The tap then stores 1 and brings in a
    // third row.
    hidden->setAutoExportPicsToCamerRoll(0);
    table()->reloadData();
    EXPECT_EQ(titles(4), (QStringList{"Auto Save Frames to Pictures", "Auto Save Frames to Cloud Provider"}));
    tap({4, 0});
    EXPECT_EQ(stored(QStringLiteral("autoExportPicsToCamerRoll"), hidden), QStringLiteral("1"));
    EXPECT_EQ(table()->numberOfRowsInSection(4), 3);
    screenshot(QStringLiteral("default-settings"));

    // Back on the project settings, the model answers the current project again.
    goBackTo(settings);
    EXPECT_FALSE(Model::sharedModel()->isInDefaultSettingsMode());
    EXPECT_EQ(Model::sharedModel()->currentProject(), project);
    EXPECT_TRUE(root->toolbar()->isHidden());
}

// Every row of the defaults that leads elsewhere: the request it posts with the default settings
// screen as object and the screen on top afterwards, or the alert saying it is not there yet.
TEST_F(DefaultSettings, EveryRowThatLeadsElsewhereAsksForItsScreen) {
    openDefaultSettings();
    // This row is found by its title because the rows above it in the section depend on the
    // cameras and the project. The other cases use fixed positions. A negative row means that the
    // title was not found, and the test stops before tapping it.
    const IndexPath overlay{1, rowTitled(1, QStringLiteral("Overlay Guide"))};
    ASSERT_GE(overlay.row, 0);
    using S = SettingsView;
    struct Case {
        IndexPath row;
        QString name;    // the request posted, if any
        QString screen;  // the screen on top afterwards, if any
        QString message; // the alert shown, if any
    };
    // An empty field means that there is nothing to check. The rows 2.3 and 3.3 have no request
    // name, so for them the screen on top is the whole test. Two different requests, for the
    // interval and for the delay, lead to the same CameraTimerView.
    const QList<Case> cases = {
        {overlay, S::EVT_SHOW_TARGET_ADJ_VIEW(), QStringLiteral("AdjustTargetView"), {}},
        {{2, 0}, S::EVT_SHOW_TIMER_INTERVAL_PICKER(), QStringLiteral("CameraTimerView"), {}},
        {{2, 1}, S::EVT_SHOW_TIMER_DELAY_PICKER(), QStringLiteral("CameraTimerView"), {}},
        {{2, 2}, S::EVT_SHOW_TIMER_PHOTO_LIMIT_PICKER(), QStringLiteral("PhotoLimitView"), {}},
        {{2, 3}, {}, QStringLiteral("AVCameraDynamicZoomView"), {}},
        {{2, 4}, S::EVT_SHOW_BLACKOUTPERIOD_TABLE(), QStringLiteral("BlackoutPeriodsTable"), {}},
        {{3, 1}, S::EVT_SHOW_FPS_VIEW(), QStringLiteral("FPSView"), {}},
        {{3, 3}, {}, QStringLiteral("MovieDateTimeStampView"), {}},
        {{3, 4}, S::EVT_SHOW_VIDEO_LOOPS_VIEW(), QStringLiteral("MovieExportLoops"), {}},
        {{3, 5}, S::EVT_SHOW_VIDEO_EXPORT_QUALITY_VIEW(), QStringLiteral("ExportQualityView"), {}},
    };
    QList<Notification> posted;
    // One observer for each request name, all adding to the same list. They are registered with
    // the test object as their key, so that a single call can take them all away at the end.
    for (const Case& c : cases)
        if (!c.name.isEmpty())
            NotificationCenter::defaultCenter().addObserver(
                c.name, nullptr, [&posted](const Notification& n) { posted << n; }, this);
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("row %1.%2").arg(c.row.section).arg(c.row.row).toStdString());
        // Both records are emptied before the tap, so the first notification found afterwards
        // comes from this row and not from the one before.
        posted.clear();
        AlertLog::shared().clear();
        tap(c.row);
        if (!c.name.isEmpty()) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return !posted.isEmpty(); }));
            EXPECT_EQ(posted.first().name, c.name);
            // The cast to a void pointer yields the address of the whole object. Without it the
            // comparison could fail for the right screen, as a pointer to one of several base
            // classes may hold a different address.
            EXPECT_EQ(posted.first().object, dynamic_cast<const void*>(defaults));
        }
        if (!c.screen.isEmpty()) {
            EXPECT_TRUE(testsupport::waitUntil([&] {
                return TopLevelView::screenClassName(root->topViewController()) == c.screen;
            })) << TopLevelView::screenClassName(root->topViewController()).toStdString();
            EXPECT_TRUE(Model::sharedModel()->isInDefaultSettingsMode()) << "the screen edits the defaults";
        }
        if (!c.message.isEmpty()) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return AlertLog::shared().count() > 0; }));
            EXPECT_EQ(AlertLog::shared().last().message, c.message);
            EXPECT_TRUE(posted.isEmpty());
            ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("OK")));
        }
        // Each case starts from the default settings screen again. The wait matters because the
        // next tap goes to the table of the screen on top.
        root->popToViewController(defaults, false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == defaults; }));
    }
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(DefaultSettings, TheFPSScreenOpenedHereChangesOnlyTheDefaults) {
    // The two projects start with different speeds, 12 and 1, and the wheel is set to a third, 24.
    // Whichever project is written to, the store then tells it apart from one left alone.
    project->setPlaybackSpeed(12);
    project->saveDataChanges();
    hidden->setPlaybackSpeed(1);
    hidden->saveDataChanges();
    openDefaultSettings();
    tap({3, 1});
    ASSERT_TRUE(testsupport::waitUntil([&] { return dynamic_cast<FPSView*>(root->topViewController()); }));
    auto* fps = dynamic_cast<FPSView*>(root->topViewController());
    // Row 26 of the wheel is 24 frames per second.
    QWidget* wheel = fps->fpsPicker()->componentView(0);
    // Home brings the wheel to row 0 whatever speed it opened with, so 26 presses of Down end on
    // row 26. The keys reach the wheel because it has the focus.
    wheel->setFocus();
    QTest::keyClick(wheel, Qt::Key_Home);
    for (int i = 0; i < 26; ++i)
        QTest::keyClick(wheel, Qt::Key_Down);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fps->fpsPicker()->selectedRowInComponent(0) == 26; }));
    goBackTo(defaults);
    EXPECT_EQ(stored(QStringLiteral("playbackSpeed"), hidden).toDouble(), 24.0);
    EXPECT_EQ(stored(QStringLiteral("playbackSpeed"), project).toDouble(), 12.0);
    EXPECT_EQ(detail({3, 1}), hidden->playbackSpeedNumberDisplay());

    // The same position now names a row on another screen: detail reads the table being shown, so
    // 3.1 is the FPS row of the project here and was that of the defaults just before.
    goBackTo(settings);
    EXPECT_EQ(detail({3, 1}), project->playbackSpeedNumberDisplay());
    EXPECT_NE(detail({3, 1}), hidden->playbackSpeedNumberDisplay());
}

TEST_F(DefaultSettings, TheImportTakesTheSoundtrackButNeverTheVoiceOverAndRepeatsTheSame) {
    giveTheProjectAudio();
    const QString importedFolder = ProjectFolders::importedAudioFolder(hidden->uniqueID());
    const QString recordedFolder = ProjectFolders::userRecordedAudioFolder(hidden->uniqueID());
    // Left over from an earlier import: the defaults' own voice-over and another soundtrack.
    ASSERT_TRUE(writeFile(recordedFolder + QStringLiteral("/01_userrecording.caf"), "old"));
    // With this second file in place the import has something to replace. A folder that held both
    // older.mp3 and song.mp3 afterwards would fail the check on its contents.
    ASSERT_TRUE(writeFile(importedFolder + QStringLiteral("/older.mp3"), "old"));
    openDefaultSettings();

    import(QStringLiteral("Cancel"));
    // Declining has to leave the store and the folder as they were, so older.mp3 must still be
    // there. This shows that nothing is cleared away before the user agrees.
    EXPECT_EQ(stored(QStringLiteral("audioFileExternalPath"), hidden), QString());
    EXPECT_TRUE(QFileInfo::exists(importedFolder + QStringLiteral("/older.mp3")));

    import();
    EXPECT_EQ(testsupport::filesUnder(importedFolder), QStringList{"song.mp3"});
    EXPECT_FALSE(QFileInfo::exists(recordedFolder)) << "the defaults keep no voice-over";
    EXPECT_EQ(stored(QStringLiteral("audioFileExternalPath"), hidden), QStringLiteral("song.mp3"));
    EXPECT_EQ(stored(QStringLiteral("audioFileTitle"), hidden), QStringLiteral("Morning Song"));
    EXPECT_EQ(stored(QStringLiteral("playbackSpeed"), hidden).toDouble(), 12.0);
    EXPECT_EQ(stored(QStringLiteral("movieExportNumberOfLoops"), hidden), QStringLiteral("4"));
    // The project keeps what it had.
    EXPECT_TRUE(QFileInfo::exists(VoiceOverFile::finalizedRecordingPathForProject(project)));
    EXPECT_TRUE(QFileInfo::exists(project->importedAudioFolder() + QStringLiteral("/song.mp3")));
    // The button was clicked twice by now, once answered with Cancel and once with DO IT. A single
    // event means that a declined import is not counted.
    EXPECT_EQ(tracker->eventsWithAction(QStringLiteral("Import Current to Default")).size(), 1);
    EXPECT_EQ(detail({3, 2}), QStringLiteral("Morning Song"));

    // Both records are taken after the first import and compared after the second. Equal lists
    // mean that repeating it added no row, changed no stored value and left no extra copy of the
    // soundtrack.
    const QStringList dump = storeDump();
    const QStringList files = testsupport::filesUnder(audioRoot());
    import();
    EXPECT_EQ(storeDump(), dump);
    EXPECT_EQ(testsupport::filesUnder(audioRoot()), files);
}

TEST_F(DefaultSettings, ALegacyDefaultProjectWithoutAnIdImportsWithoutRemovingAnyFolder) {
    giveTheProjectAudio();
    // The id is emptied and saved before the screen opens, so the import meets a default project
    // that has no folder to call its own. A folder worked out from the missing id must not be
    // cleared as if it were one.
    hidden->setUniqueID(QString());
    hidden->saveDataChanges();
    // Every folder under the audio bases belongs to some project.
    ASSERT_TRUE(writeFile(ProjectFolders::importedAudioBase() + QStringLiteral("/other/tune.mp3"), "t"));
    ASSERT_TRUE(writeFile(
        ProjectFolders::userRecordedAudioBase() + QStringLiteral("/other/01_userrecording.caf"), "r"));
    // Listed once all the files are in place, the project's own audio included. An equal listing
    // afterwards rules out both a removed file and a soundtrack copied to a stray place.
    const QStringList before = testsupport::filesUnder(audioRoot());
    openDefaultSettings();

    import();
    EXPECT_EQ(testsupport::filesUnder(audioRoot()), before);
    EXPECT_EQ(stored(QStringLiteral("playbackSpeed"), hidden).toDouble(), 12.0) << "the import went on";
    // No folder of its own to hold the file: the defaults keep no soundtrack.
    EXPECT_EQ(stored(QStringLiteral("audioFileExternalPath"), hidden), QString());
    EXPECT_EQ(detail({3, 2}), QStringLiteral("None"));
}

TEST_F(DefaultSettings, ASoundtrackRefusedForWantOfDiskSpaceIsNotReferenced) {
    ASSERT_TRUE(
        writeFile(project->importedAudioFolder() + QStringLiteral("/song.mp3"), QByteArray(4096, 's')));
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("song.mp3")));
    project->setAudioFileTitle(QStringLiteral("Morning Song"));
    project->saveDataChanges();
    openDefaultSettings();
    // The small disk comes in after the screen is open, so that the import is what meets it. The
    // soundtrack has 4096 bytes against the 100 reported as free.
    DeviceInfo::setShared(std::make_shared<FreeSpace>(100));

    AlertLog::shared().clear();
    import();
    // Looks through all the titles in the log and not just at the latest alert, because the
    // import's own question also comes up after the log was cleared.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return AlertLog::shared().titles().contains(DiskSpaceCheck::INSUFFICIENT_SPACE_TITLE); }));
    EXPECT_FALSE(QFileInfo::exists(ProjectFolders::importedAudioFolder(hidden->uniqueID()) +
                                   QStringLiteral("/song.mp3")));
    // Path and title have to stay empty together. A title without a file would make the Audio row
    // name a soundtrack that the defaults do not have.
    EXPECT_EQ(stored(QStringLiteral("audioFileExternalPath"), hidden), QString());
    EXPECT_EQ(stored(QStringLiteral("audioFileTitle"), hidden), QString());
    EXPECT_EQ(detail({3, 2}), QStringLiteral("None"));
}

TEST_F(DefaultSettings, LeavingReportsTheDefaultSettingsType) {
    hidden->setProjectOrientation(2);
    hidden->saveDataChanges();
    openDefaultSettings();
    // The screen's record of its starting values may not be there at once. The test waits for it
    // before tapping, since a change can be told only against a known start, and empties the
    // tracker so that earlier events do not count.
    ASSERT_TRUE(testsupport::waitUntil([&] { return defaults->trackingDictionaryRecords().has_value(); }));
    tracker->clear();
    tap({0, 0});
    goBackTo(settings);
    const QList<RecordingTracker::Event> events =
        tracker->eventsWithAction(QStringLiteral("Choose Resolution"));
    // The tap is on the Orientation row, yet one Choose Resolution event is expected on leaving.
    // Its resolution text is worked out from the hidden project as it stands after the tap.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].options.value(QStringLiteral("settings_type")), QStringLiteral("Default Settings"));
    EXPECT_EQ(events[0].options.value(QStringLiteral("shooting_resolution")),
              SettingsView::getShootingResolutionTrackingStringForProject(hidden));
}

} // namespace
