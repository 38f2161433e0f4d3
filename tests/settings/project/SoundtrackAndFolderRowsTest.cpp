// The settings rows that open a sheet or a chooser: the soundtrack (chosen from Files, then
// removed) and the auto-save folder (chosen, cancelled, forgotten), read back from the store file.
#include "SettingsScreenFixture.h"

#include "core/data/Model.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewCell.h"
#include "render/audio/AudioFilePicker.h"
#include "render/audio/AudioManager.h"
#include "render/export/PhotoExportManager.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

using namespace settingstest;

namespace {

// An mp3 of a short tone titled in its ID3 tag.
bool makeMp3(const QString& path, const QString& title) {
    // ffmpeg generates the tone from its own sine source, so the test needs no audio file on disk,
    // only an ffmpeg with libmp3lame on the path. The title goes into the ID3 tag because the row
    // is later expected to show it instead of the file name.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:duration=1", "-c:a", "libmp3lame",
                                            "-metadata", "title=" + title, "-id3v2_version", "3", path});
    // waitForFinished is false when ffmpeg could not be started or ran past 60 seconds, so the
    // exit code is read only for a run that ended. The size check also turns down an empty file.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && QFileInfo(path).size() > 0;
}

class SoundtrackAndFolderRows : public SettingsScreenTest {
  protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        launch(Cameras::frontAndBackTorchAtTheBack());
    }
    void TearDown() override {
        // The chooser is set through a static call and the folder test's lambda refers to locals
        // of the test body. An empty function has to replace it here, or a later tap would call
        // into variables that are gone.
        PhotoExportManager::setFolderChooser({});
        SettingsScreenTest::TearDown();
    }
    // The sheet on top offers these buttons (the cancel button last).
    bool sheetOffers(const QStringList& buttons) {
        // Polled because the sheet may come up after the tap has returned. The lists are compared
        // whole, so a missing, extra or reordered button keeps this false until the wait gives up.
        return testsupport::waitUntil([&] {
            AlertController* sheet = AlertController::topAlert();
            return sheet && sheet->buttonTitles() == buttons;
        });
    }
};

TEST_F(SoundtrackAndFolderRows, TheAudioRowChoosesAFileAndRemovesItForTheEditedProject) {
    QTemporaryDir music;
    const QString tone = music.filePath(QStringLiteral("tone.mp3"));
    ASSERT_TRUE(makeMp3(tone, QStringLiteral("Morning Song")));
    struct Case {
        const char* screen;
        bool defaultSettings;
    };
    // The project settings come first and are left for the summary, so the second round starts
    // from the same place. The default settings lie over the project settings, which is why that
    // round ends by going back to those.
    for (const Case& c : {Case{"project settings", false}, Case{"default settings", true}}) {
        SCOPED_TRACE(c.screen);
        if (c.defaultSettings)
            openDefaultSettings();
        else
            openProjectSettings();
        // The default settings edit a project of their own that the model keeps for new projects,
        // so the store has to be read for that one and not for "Meadow".
        Project* edited =
            c.defaultSettings ? Model::sharedModel()->getDefaultProjectSettingsForNewProjects() : project;
        // Section 3, row 2. The title is checked first so that a moved row stops the test here
        // instead of tapping something else.
        const IndexPath audio{3, 2};
        ASSERT_EQ(cell(audio)->textLabel()->text(), QStringLiteral("Audio"));
        EXPECT_EQ(detail(audio), QStringLiteral("None"));

        // No soundtrack yet: where to take one from.
        tap(audio);
        ASSERT_TRUE(sheetOffers({"Select From Music Folder", "Select Other Audio File", "Cancel"}));
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Select Other Audio File")));
        // The picker is there only once the sheet's answer has been handled, so it is awaited
        // before a file is chosen through it.
        ASSERT_TRUE(testsupport::waitUntil(
            [] { return AudioManager::sharedAudioManager()->filesPicker() != nullptr; }));
        AudioManager::sharedAudioManager()->filesPicker()->choose(tone);
        // "Morning Song" is the tag's title; the file name would have given "tone.mp3".
        ASSERT_TRUE(testsupport::waitUntil([&] { return detail(audio) == QStringLiteral("Morning Song"); }));
        // Only the bare file name is stored. The full path is put together from the project's
        // audio folder, where a copy of the file has to be.
        EXPECT_EQ(stored(QStringLiteral("audioFileExternalPath"), edited), QStringLiteral("tone.mp3"));
        const QString placed = edited->importedAudioFolder() + QStringLiteral("/tone.mp3");
        EXPECT_TRUE(QFileInfo(placed).isFile());
        EXPECT_TRUE(QFileInfo(tone).isFile()) << "the user's own file stays where it was";

        // With a soundtrack: change or remove it.
        tap(audio);
        ASSERT_TRUE(sheetOffers({"Select New Audio", "Remove Existing Audio", "Cancel"}));
        ASSERT_TRUE(AlertController::answerTopAlert(QStringLiteral("Remove Existing Audio")));
        ASSERT_TRUE(testsupport::waitUntil([&] { return detail(audio) == QStringLiteral("None"); }));
        // A null QString equals an empty one, so this holds for an empty column value whether it
        // reads back as null or as "".
        EXPECT_EQ(stored(QStringLiteral("audioFileExternalPath"), edited), QString());
        EXPECT_EQ(stored(QStringLiteral("audioFileTitle"), edited), QString());
        // Removing the soundtrack also deletes the project's copy, not just the two stored values.
        EXPECT_FALSE(QFileInfo::exists(placed));
        // The cast gives both branches of the conditional one pointer type.
        goBackTo(c.defaultSettings ? static_cast<ViewController*>(settings) : root->summary());
    }
}

TEST_F(SoundtrackAndFolderRows, TheFolderRowChoosesForgetsAndIgnoresACancel) {
    QTemporaryDir folders;
    const QString chosen = folders.filePath(QStringLiteral("Shoot Frames"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    // The chooser reads this at the moment it is asked, so each step sets it before its tap.
    QUrl answer;
    int asked = 0;
    PhotoExportManager::setFolderChooser([&](ViewController*, PhotoExportManager::FolderCallback callback) {
        ++asked;
        callback(answer);
    });
    // With the other auto-save off as well, section 5 starts at two rows, and the third can only
    // come from choosing a folder. It is saved before the screen opens.
    project->setAutoExportPicsToCamerRoll(0);
    project->saveDataChanges();
    openProjectSettings();
    // An SQL expression is passed where a column name usually goes, since only the bookmark's size
    // matters here. A null length reads as text that toInt turns into 0, so "no folder" is 0
    // either way.
    const auto bookmarkLength = [&] {
        return stored(QStringLiteral("length(autoExportPicsToDirectoryURL)"), project).toInt();
    };
    EXPECT_EQ(table()->numberOfRowsInSection(5), 2);

    // Cancelled: nothing is set.
    answer = QUrl();
    // An empty URL is what a cancelled chooser hands back. The chooser was asked, yet the store,
    // the title and the detail stay as they were.
    tap({5, 1});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(bookmarkLength(), 0);
    EXPECT_EQ(cell({5, 1})->textLabel()->text(), QStringLiteral("Auto Save Frames to Cloud Provider"));
    EXPECT_EQ(detail({5, 1}), QStringLiteral("Off"));

    answer = QUrl::fromLocalFile(chosen);
    tap({5, 1});
    EXPECT_EQ(asked, 2);
    EXPECT_GT(bookmarkLength(), 0);
    // The stored bookmark has to lead back to the complete path, while the row shows just the
    // folder's own name with a slash before it.
    EXPECT_EQ(project->getURLForCloudProviderAutoExportDirectory().toLocalFile(), chosen);
    EXPECT_EQ(cell({5, 1})->textLabel()->text(), QStringLiteral("Auto Save to Directory:"));
    EXPECT_EQ(detail({5, 1}), QStringLiteral("/Shoot Frames"));
    EXPECT_EQ(table()->numberOfRowsInSection(5), 3) << "delete-originals means something again";

    // Chosen already: a tap forgets it without asking.
    tap({5, 1});
    // Still 2 from the choice before: this tap cleared the folder without opening the chooser, and
    // the third row went with it.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(bookmarkLength(), 0);
    EXPECT_EQ(detail({5, 1}), QStringLiteral("Off"));
    EXPECT_EQ(table()->numberOfRowsInSection(5), 2);
}

} // namespace
