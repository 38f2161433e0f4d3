// Choosing the soundtrack: the Files import (copied under a temporary name and renamed into
// place, the fields set only then, a failure keeping the old soundtrack), titles from ID3 tags,
// the music library and its route, and suspension while the picker is open. Fixtures are made
// by the ffmpeg command line; the fields are read back from the SQLite file.
#include "../engine/EngineTestSupport.h"

#include "platform/media/MediaTestSupport.h"
#include "platform/media/SoundTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/VoiceOverFile.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/MusicLibrary.h"
#include "render/audio/AudioFilePicker.h"
#include "render/audio/AudioManager.h"
#include "render/audio/MusicLibraryPicker.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using rendertest::EngineTest;

// Looks the instance up on each call instead of keeping a pointer, because TearDown destroys the
// shared manager and a stored pointer would dangle in the next test.
AudioManager* manager() {
    return AudioManager::sharedAudioManager();
}

QString musicFolder() {
    return MusicLibrary::musicFolder();
}

// An mp3 of a short tone with the given ID3 tags.
bool makeMp3(const QString& path, const QStringList& metadata) {
    // One second of a 440 Hz tone from ffmpeg's built-in generator, so no sound file has to be
    // kept with the tests. Each metadata entry is a whole "key=value" pair and gets its own
    // -metadata switch.
    QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame"};
    for (const QString& m : metadata)
        args << "-metadata" << m;
    // Options apply to the output file named after them, so the path has to stay the last
    // argument.
    args << "-id3v2_version"
         << "3" << path;
    return mediatest::runFfmpeg(args);
}

// Counts the manager's chosen and cancelled notifications and starts each test with an empty music
// folder and no forced authorization. Tests drive the manager directly, then compare the counters,
// the alerts shown and the stored row.
class AudioManagerTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The manager is brought up before anything else so that it can be named as the sender
        // below, and so that it is already there when a test posts a suspension without having
        // opened a picker.
        manager();
        // Both observers are registered under the address of chosen, including the one that counts
        // cancellations. That shared key lets the single removeObserver call in TearDown drop the
        // pair.
        NotificationCenter::defaultCenter().addObserver(
            AudioManager::EVT_MEDIA_CHOSEN(), manager(), [this](const Notification&) { ++chosen; }, &chosen);
        NotificationCenter::defaultCenter().addObserver(
            AudioManager::EVT_MEDIA_CHOOSING_CANCELLED(), manager(),
            [this](const Notification&) { ++cancelled; }, &chosen);
        // Songs left by an earlier test would shift the row numbers and counts that the picker
        // tests rely on.
        QDir(musicFolder()).removeRecursively();
        MusicLibrary::shared().setAuthorizationStatusForTesting(std::nullopt);
    }
    void TearDown() override {
        // The observers capture this fixture, so they go first; a notification posted while the
        // manager is being torn down must not reach them.
        NotificationCenter::defaultCenter().removeObserver(&chosen);
        MusicLibrary::shared().setAuthorizationStatusForTesting(std::nullopt);
        // Reset here and not at the end of the test that sets it, because a failed ASSERT returns
        // early and would leave the mode on for the tests that follow.
        Model::sharedModel()->setIsInDefaultSettingsMode(false);
        // Destroyed before the base fixture's TearDown, so the manager never outlives the project
        // and store set up there.
        SharedInstance<AudioManager>::destroyForTesting();
        EngineTest::TearDown();
    }
    // The three soundtrack fields as stored.
    QString storedFields(const QString& name) {
        // Goes through the SQLite file and not the object in memory, so a field that was set but
        // never saved does not count. NULL becomes a dash: a file import reads "-|Old
        // Song|old.mp3", a library song "<id>|Alpha - The Band|-". With no matching row the result
        // is an empty string.
        return testsupport::sqlite3(
                   storePath,
                   QStringLiteral("SELECT coalesce(audioFileID,'-') || '|' || "
                                  "coalesce(audioFileTitle,'-') || '|' || "
                                  "coalesce(audioFileExternalPath,'-') FROM Project WHERE name = '%1';")
                       .arg(name))
            .value(0);
    }
    QString fixture(const QString& name) { return QDir(testsupport::homeDir()).filePath(name); }
    // What the Files picker hands over for `path`: a copy in tmp/Inbox.
    QUrl pickedCopy(const QString& path) {
        // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. A
        // failed copy therefore marks the test failed but still returns a URL.
        const QString copy = AudioFilePicker::importCopy(path);
        EXPECT_FALSE(copy.isEmpty());
        return QUrl::fromLocalFile(copy);
    }
    // Handling one event can queue another, so a single pass might stop too early. Several rounds
    // also give an unwanted late notification the chance to arrive before a count of zero is
    // checked.
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Tests that loop over cases set this back to zero themselves; the others compare against the
    // running total.
    int chosen = 0;
    int cancelled = 0;
};

TEST_F(AudioManagerTest, AFileImportTakesItsTitleFromID3AndReplacesTheOldFile) {
    // The title comes from the title tag, else from the album tag, else from the file name. The
    // three cases take one step each, and the first carries both tags to show that title wins over
    // album.
    struct Case {
        const char* file;
        QStringList tags;
        QString title;
    };
    const Case cases[] = {
        {"both.mp3", {"title=Morning Song", "album=Long Album"}, "Morning Song"},
        {"album.mp3", {"album=Only An Album"}, "Only An Album"},
        {"name.mp3", {}, "name.mp3"},
    };
    // Empty in the first round, when there is nothing to replace. From the second round on it
    // holds the file placed before, which the new import must have removed.
    QString previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString original = fixture(c.file);
        ASSERT_TRUE(makeMp3(original, c.tags));
        // Read before the import so the placed file can be compared byte for byte. If the original
        // cannot be opened this is empty, and the comparison below fails.
        const QByteArray bytes = [&] {
            QFile f(original);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        chosen = 0;
        const QUrl copy = pickedCopy(original);
        manager()->documentPickerDidPickDocumentsAtURLs({copy});

        const QString placed = QDir(project->importedAudioFolder()).filePath(c.file);
        // Checked without processing events: the import is expected to be finished, notification
        // included, when the call returns.
        EXPECT_EQ(chosen, 1);
        EXPECT_TRUE(QFileInfo(placed).isFile());
        EXPECT_TRUE(QFileInfo(original).isFile()) << "the user's own file is never taken";
        // The picked copy is used up by the import; only the user's original and the placed file
        // remain.
        EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
        QFile placedFile(placed);
        ASSERT_TRUE(placedFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(placedFile.readAll(), bytes);
        if (!previous.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(previous));
        }
        // Only the file itself in the folder: no temporary copies left.
        EXPECT_EQ(QDir(project->importedAudioFolder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{c.file});
        // The leading dash is the library ID, which stays NULL for an imported file. For the
        // untagged case the row reads "-|name.mp3|name.mp3".
        EXPECT_EQ(storedFields(project->name()), QStringLiteral("-|%1|%2").arg(c.title, c.file));
        previous = placed;
    }
    EXPECT_TRUE(alertTexts().isEmpty()) << qPrintable(alertTexts().join('\n'));
}

TEST_F(AudioManagerTest, AnImportThatCannotBePutInPlaceKeepsTheOldSoundtrack) {
    // The test makes the import fail by taking away write permission, which does not stop root.
    // Unless the bind is active the import could succeed and the checks would mean nothing, so the
    // test is skipped.
    testsupport::FolderPermissionsBind bind;
    if (!bind.active())
        GTEST_SKIP() << "root cannot give up its way past folder permissions here";
    const QString old = fixture("old.mp3");
    ASSERT_TRUE(makeMp3(old, {"title=Old Song"}));
    manager()->documentPickerDidPickDocumentsAtURLs({pickedCopy(old)});
    // The good import sets the baseline of one. The failing import below must leave the count
    // there, not at zero.
    ASSERT_EQ(chosen, 1);
    const QString before = storedFields(project->name());
    ASSERT_EQ(before, QStringLiteral("-|Old Song|old.mp3"));
    alertTexts();
    clearAlerts();

    const QString folder = project->importedAudioFolder();
    // Without the write bit no entry can be created or renamed in the folder, while read and
    // execute still let the old soundtrack be listed and opened.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString next = fixture("new.mp3");
    ASSERT_TRUE(makeMp3(next, {"title=New Song"}));
    // The copy is made in the Inbox, outside the locked folder, so this step succeeds and the
    // failure falls on putting the file in place.
    const QUrl copy = pickedCopy(next);
    manager()->documentPickerDidPickDocumentsAtURLs({copy});
    // Write access comes back before the checks, so an early return from an ASSERT cannot leave a
    // folder behind that later cleanup is unable to empty.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(chosen, 1) << "a failed import is never reported as chosen";
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath("old.mp3")).isFile());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("new.mp3")));
    // The object in memory and the stored row are checked separately: a field changed but not
    // saved would show up only here.
    EXPECT_EQ(project->audioFileExternalPath(), QStringLiteral("old.mp3"));
    EXPECT_EQ(storedFields(project->name()), before);
    const QStringList alerts = alertTexts();
    // ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Error | ERROR MOVING FILE")))
        << qPrintable(alerts.first());
}

TEST_F(AudioManagerTest, AFileWithoutSoundIsRefusedAtOnceAndTheOldSoundtrackStays) {
    const QString old = fixture("kept.mp3");
    ASSERT_TRUE(makeMp3(old, {"title=Kept Song"}));
    manager()->documentPickerDidPickDocumentsAtURLs({pickedCopy(old)});
    ASSERT_EQ(chosen, 1);
    const QString before = storedFields(project->name());
    clearAlerts();

    // Text under a sound's name, and an empty file.
    const QString text = fixture("notes.mp3");
    const QString empty = fixture("silence.m4a");
    // Neither name gives the content away: the first file holds 27 × 40 = 1080 bytes of text under
    // an mp3 name, the second holds no bytes at all under an m4a name. Refusal must therefore rest
    // on what is in the file.
    for (const auto& [path, bytes] :
         {std::pair{text, QByteArray("Shopping list: milk, bread\n").repeated(40)},
          std::pair{empty, QByteArray()}}) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes to disk; the picker's copy is made from the file
        // right after this.
        file.close();
        const QUrl copy = pickedCopy(path);
        manager()->documentPickerDidPickDocumentsAtURLs({copy});
        // Still the one from the first import; a refusal posts nothing.
        EXPECT_EQ(chosen, 1);
        EXPECT_EQ(storedFields(project->name()), before);
        EXPECT_EQ(QDir(project->importedAudioFolder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("kept.mp3")});
        // The picked copy is cleared away after a refusal too, just as after a successful import.
        EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
        EXPECT_EQ(alertTexts(), QStringList{AudioManager::NOT_AUDIO_TITLE + " | " +
                                            AudioManager::NOT_AUDIO_MESSAGE.arg(QFileInfo(path).fileName())});
        // Alerts add up, and the next round expects a list with exactly its own one.
        clearAlerts();
    }
}

TEST_F(AudioManagerTest, TheFilesPickerHandsOverACopyAndCancellingChangesNothing) {
    const QString song = fixture("picked.mp3");
    ASSERT_TRUE(makeMp3(song, {"title=Picked"}));
    manager()->presentAppleFilesPickerWithViewController(nullptr);
    ASSERT_NE(manager()->filesPicker(), nullptr);
    EXPECT_TRUE(manager()->filesPicker()->dialog()->isVisible());
    manager()->filesPicker()->cancel();
    // Queued work gets its turn first, otherwise the zero counts below could simply be early.
    settle();
    EXPECT_EQ(chosen, 0);
    // Cancelling the Files picker posts no cancellation, unlike a suspension that closes the
    // library picker.
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(project->hasAudioForPlayback());

    manager()->presentAppleFilesPickerWithViewController(nullptr);
    // Fetched again after presenting, as the dialog from the cancelled round need not be the same
    // object.
    QFileDialog* dialog = manager()->filesPicker()->dialog();
    dialog->selectFile(song);
    // accept() is protected in QFileDialog but public in QDialog. It is virtual, so calling it
    // through the base still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    settle();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(project->audioFileTitle(), QStringLiteral("Picked"));
    EXPECT_TRUE(QFileInfo(song).isFile());
    EXPECT_TRUE(QFileInfo(QDir(project->importedAudioFolder()).filePath("picked.mp3")).isFile());
}

TEST_F(AudioManagerTest, TheLibraryRouteFollowsTheAuthorisation) {
    ASSERT_TRUE(QDir().mkpath(musicFolder()));
    ASSERT_TRUE(makeMp3(QDir(musicFolder()).filePath("a.mp3"), {"title=Alpha", "artist=The Band"}));
    ASSERT_TRUE(makeMp3(QDir(musicFolder()).filePath("b.mp3"), {"title=Beta"}));

    MusicLibrary::shared().setAuthorizationStatusForTesting(MusicLibrary::AuthorizationStatus::Denied);
    // Starts as the opposite of the expected answer, so a callback that never ran is noticed. The
    // second round starts from false for the same reason.
    bool answer = true;
    manager()->presentMusicLibraryPickerWithViewController(nullptr, [&](bool shown) { answer = shown; });
    EXPECT_FALSE(answer);
    EXPECT_EQ(alertTexts(),
              QStringList{AudioManager::LIBRARY_DENIED_TITLE + " | " + AudioManager::LIBRARY_DENIED_MESSAGE});
    clearAlerts();

    // Not determined: asked, then the picker.
    MusicLibrary::shared().setAuthorizationStatusForTesting(MusicLibrary::AuthorizationStatus::NotDetermined);
    answer = false;
    manager()->presentMusicLibraryPickerWithViewController(nullptr, [&](bool shown) { answer = shown; });
    // Asking for permission may answer later, so this waits for the callback, while the denied
    // route above is expected to answer before returning.
    ASSERT_TRUE(testsupport::waitUntil([&] { return answer; }));
    EXPECT_EQ(MusicLibrary::shared().authorizationStatus(), MusicLibrary::AuthorizationStatus::Authorized);
    MusicLibraryPicker* picker = manager()->audioPicker();
    ASSERT_NE(picker, nullptr);
    picker->loadViewIfNeeded();
    ASSERT_EQ(picker->list()->count(), 2);
    // Title and artist are joined by a dash; a song without an artist shows its title alone.
    EXPECT_EQ(picker->list()->item(0)->text(), QStringLiteral("Alpha - The Band"));
    EXPECT_EQ(picker->list()->item(1)->text(), QStringLiteral("Beta")) << "never \"Beta - (null)\"";

    ASSERT_TRUE(picker->pick(0));
    EXPECT_EQ(chosen, 1);
    const quint64 id = MusicLibrary::persistentIDForRelativePath("a.mp3");
    // The ID is an unsigned 64-bit number, while SQLite integers are signed. An ID above
    // 9223372036854775807 is stored as a negative number, so the expected text needs the same
    // conversion.
    EXPECT_EQ(storedFields(project->name()), QStringLiteral("%1|Alpha - The Band|-").arg(qint64(id)));
    EXPECT_TRUE(alertTexts().isEmpty());
}

// Done takes the song the list shows chosen, however it was chosen: a click, the arrow keys, or a
// screen reader's select action (which selects a row without moving the keyboard's current row).
TEST_F(AudioManagerTest, DoneTakesTheSongShownChosen) {
    ASSERT_TRUE(QDir().mkpath(musicFolder()));
    for (const char* name : {"First", "Second", "Third"}) {
        ASSERT_TRUE(makeMp3(QDir(musicFolder()).filePath(QStringLiteral("%1.mp3").arg(name)),
                            {QStringLiteral("title=%1 Tune").arg(name)}));
    }
    enum class Way { Click, Keys, ScreenReader };
    struct Case {
        Way way;
        const char* title;
    };
    const Case cases[] = {
        {Way::ScreenReader, "Second Tune"}, {Way::Click, "Third Tune"},        {Way::Keys, "Second Tune"},
        {Way::ScreenReader, "Third Tune"},  {Way::ScreenReader, "First Tune"}, {Way::Click, "First Tune"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 by way %2").arg(c.title).arg(int(c.way)).toStdString());
        // Reset in each round so that waiting for a count of one refers to this round's song.
        chosen = 0;
        manager()->presentMusicLibraryPickerWithViewController(nullptr);
        MusicLibraryPicker* picker = manager()->audioPicker();
        ASSERT_NE(picker, nullptr);
        picker->loadViewIfNeeded();
        QListWidget* list = picker->list();
        // A mouse click needs rows that are laid out on screen, so the wait covers visibility as
        // well as the three songs.
        ASSERT_TRUE(testsupport::waitUntil([&] { return list->isVisible() && list->count() == 3; }));
        // The files have no artist tag, so the row text is exactly the title and a whole-text
        // match finds it.
        const QList<QListWidgetItem*> found = list->findItems(QString::fromUtf8(c.title), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QListWidgetItem* wanted = found.first();
        switch (c.way) {
        case Way::Click:
            // visualItemRect gives viewport coordinates, so the click goes to the viewport and not
            // to the list widget.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(wanted).center());
            break;
        case Way::Keys:
            list->setFocus(Qt::OtherFocusReason);
            // Stops at the last row, so a song lying above the current row cannot make this loop
            // forever; the wait for the selection below would then fail instead.
            while (list->currentItem() != wanted && list->currentRow() < list->count() - 1)
                QTest::keyClick(list, Qt::Key_Down);
            break;
        case Way::ScreenReader: {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
            ASSERT_NE(iface, nullptr);
            QAccessibleInterface* row = nullptr;
            // The row is looked up by its accessible name, not by index, since accessible children
            // need not line up one to one with list rows.
            for (int i = 0; i < iface->childCount() && !row; ++i) {
                QAccessibleInterface* child = iface->child(i);
                if (child && child->text(QAccessible::Name) == wanted->text())
                    row = child;
            }
            ASSERT_NE(row, nullptr);
            ASSERT_NE(row->actionInterface(), nullptr);
            // This leaves the current row where it was, so a Done button that went by the current
            // row instead of the selection would store the wrong song.
            row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            break;
        }
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return wanted->isSelected(); }));
        QPushButton* done = picker->findChild<QPushButton*>(QStringLiteral("musicLibraryDone"));
        ASSERT_NE(done, nullptr);
        done->click();
        ASSERT_TRUE(testsupport::waitUntil([&] { return chosen == 1; }));
        // Cuts off the ID before the first bar, leaving for example "Second Tune|-".
        EXPECT_EQ(storedFields(project->name()).section('|', 1), QStringLiteral("%1|-").arg(c.title));
    }
}

TEST_F(AudioManagerTest, InDefaultSettingsModeTheHiddenProjectGetsTheSong) {
    ASSERT_TRUE(QDir().mkpath(musicFolder()));
    ASSERT_TRUE(makeMp3(QDir(musicFolder()).filePath("song.mp3"), {"title=Tune", "artist=Someone"}));
    // Set before the picker opens, so the whole choice runs in this mode. TearDown switches it off
    // again.
    Model::sharedModel()->setIsInDefaultSettingsMode(true);
    manager()->presentMusicLibraryPickerWithViewController(nullptr);
    ASSERT_NE(manager()->audioPicker(), nullptr);
    ASSERT_TRUE(manager()->audioPicker()->pick(0));
    EXPECT_EQ(storedFields(Model::DEFAULT_PROJECT_NAME).section('|', 1), QStringLiteral("Tune - Someone|-"));
    // The ordinary project must stay untouched; checking the hidden one alone would miss a song
    // written to both.
    EXPECT_EQ(storedFields(project->name()), QStringLiteral("-|-|-"));
}

TEST_F(AudioManagerTest, ASuspensionClosesAnOpenPickerAsCancelledOnce) {
    ASSERT_TRUE(QDir().mkpath(musicFolder()));
    // Nothing open: nothing posted.
    NotificationCenter::defaultCenter().post(GlobalFunctions::EVT_SUSPEND_ALL_CURRENT_PROCESSES, nullptr);
    EXPECT_EQ(cancelled, 0);

    manager()->presentMusicLibraryPickerWithViewController(nullptr);
    ASSERT_NE(manager()->audioPicker(), nullptr);
    EXPECT_TRUE(manager()->audioPicker()->isVisible());
    NotificationCenter::defaultCenter().post(GlobalFunctions::EVT_SUSPEND_ALL_CURRENT_PROCESSES, nullptr);
    settle();
    EXPECT_EQ(cancelled, 1);
    // The picker is already closed, so a second suspension must not count as another cancellation.
    NotificationCenter::defaultCenter().post(GlobalFunctions::EVT_SUSPEND_ALL_CURRENT_PROCESSES, nullptr);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(chosen, 0);
}

TEST_F(AudioManagerTest, TheLibraryNamesSongsByTheirPathAndForgetsDeletedOnes) {
    ASSERT_TRUE(QDir().mkpath(musicFolder() + "/Album"));
    const QString file = musicFolder() + "/Album/one.mp3";
    ASSERT_TRUE(makeMp3(file, {"title=One", "artist=A"}));
    // Worked out from the path relative to the music folder, subfolder included, so the ID can be
    // had without looking the song up.
    const quint64 id = MusicLibrary::persistentIDForRelativePath("Album/one.mp3");
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, MusicLibrary::persistentIDForRelativePath("Album/two.mp3"));
    std::optional<MusicLibrary::Song> song = MusicLibrary::shared().songWithPersistentID(id);
    // The optional is empty when no song matches, and it is dereferenced just below.
    ASSERT_TRUE(song);
    EXPECT_EQ(song->assetURL, QUrl::fromLocalFile(file));
    // An mp3 is made of whole frames of 1152 samples, about 26 ms each at 44.1 kHz, so the length
    // is never exactly one second.
    EXPECT_NEAR(song->playbackDuration, 1.0, 0.1);
    EXPECT_FALSE(song->hasProtectedAsset);
    MusicLibrary::shared().setProtectedForTesting(id, true);
    EXPECT_TRUE(MusicLibrary::shared().songWithPersistentID(id)->hasProtectedAsset);
    // The library is shared between tests, so the mark is taken off again by hand.
    MusicLibrary::shared().setProtectedForTesting(id, false);

    // An encrypted song is protected by itself.
    const QString locked = musicFolder() + "/locked.m4a";
    // ffmpeg encrypts the samples while writing the file. No protected mark is set for this song,
    // so the answer below has to come from the file itself.
    ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac",
                                      "-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
                                      "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid",
                                      "a7e61c373e219033c21091fa607bf3b8", locked}));
    EXPECT_TRUE(MusicLibrary::shared()
                    .songWithPersistentID(MusicLibrary::persistentIDForRelativePath("locked.m4a"))
                    ->hasProtectedAsset);

    QFile::remove(file);
    // No refresh is asked for: the lookup must notice by itself that the file is gone.
    EXPECT_FALSE(MusicLibrary::shared().songWithPersistentID(id));
    // A folder that cannot be read is denied.
    QDir(musicFolder()).removeRecursively();
    // No status is forced in this test, so the answer follows the state of the folder.
    EXPECT_EQ(MusicLibrary::shared().authorizationStatus(), MusicLibrary::AuthorizationStatus::Denied);
    EXPECT_TRUE(MusicLibrary::shared().songs().isEmpty());
}

// Adds a simulated clock to the soundtrack fixture, so playback positions are exact and no test
// waits in real time. The sandbox is a member, so it exists before SetUp and outlasts TearDown,
// where the manager and its players are destroyed.
class AudioPlaybackTest : public AudioManagerTest {
  protected:
    // Writes the recording to the path the project itself names, which is how the manager comes to
    // find it. A failed ASSERT leaves only this helper; the test goes on and fails at its own
    // check for the player.
    void makeVoiceOver(double seconds) {
        const QString path = VoiceOverFile::finalizedRecordingPathForProject(project);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i",
                                          QStringLiteral("sine=frequency=1000:duration=%1").arg(seconds),
                                          "-ar", "32000", "-ac", "1", "-c:a", "adpcm_ima_qt", path}));
    }
    tonewav::SoundInputSandbox sandbox; // the null output on a simulated clock
};

TEST_F(AudioPlaybackTest, AShortVoiceOverStartsOnlyInsideTheRecording) {
    project->setPlaybackSpeed(1);
    makeVoiceOver(3);
    AudioManager* audio = manager();
    audio->setAudioForCurrentProject();
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CATEGORY_PLAYBACK);
    ASSERT_NE(audio->userRecordedAudioPlayer(), nullptr);
    // The project has no soundtrack, so only the voice-over gets a player; the two are held
    // separately.
    EXPECT_EQ(audio->getCurrentPlayer(), nullptr);
    EXPECT_NEAR(audio->userRecordedAudioDuration(), 3.0, 0.05);
    AudioPlayer* voice = audio->userRecordedAudioPlayer();

    // Scrubbing to 5 s of a 10 s loop is past the recording: nothing moves.
    audio->scrubToAudio(5);
    // 5 s lies beyond the 3 s recording, so the position stays at 0 and is not clamped to the end.
    EXPECT_DOUBLE_EQ(voice->currentTime(), 0.0);
    audio->play(5);
    EXPECT_FALSE(voice->isPlaying());

    audio->scrubToAudio(2);
    EXPECT_NEAR(voice->currentTime(), 2.0, 0.001);
    // Playing from 2 s falls inside the recording, so this time the voice starts.
    audio->play(2);
    EXPECT_TRUE(voice->isPlaying());
    EXPECT_EQ(voice->sink(), AudioOutput::Sink::Null);
    sandbox.clock->advance(0.5);
    // The clock moved by 0.5 s, so the position is 2.0 + 0.5 = 2.5 s.
    EXPECT_NEAR(voice->currentTime(), 2.5, 0.001);
    // It falls silent at its end for the rest of the loop.
    sandbox.clock->advance(2.0);
    // Another 2 s would reach 4.5 s, past the end at 3 s, so the player has stopped by itself.
    EXPECT_FALSE(voice->isPlaying());

    audio->rewindAndResetAudioPlayback();
    EXPECT_DOUBLE_EQ(voice->currentTime(), 0.0);
    // Ends the use of voice as well: the manager gives up its player here, so the pointer must not
    // be touched afterwards.
    audio->stopAndEndAudioPlayback();
    EXPECT_EQ(audio->userRecordedAudioPlayer(), nullptr);
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CATEGORY_AMBIENT);
}

TEST_F(AudioPlaybackTest, TheSoundtrackPlaysOnFromWhereItStands) {
    const QString song = fixture("soundtrack.mp3");
    ASSERT_TRUE(makeMp3(song, {"title=Track"}));
    manager()->documentPickerDidPickDocumentsAtURLs({pickedCopy(song)});
    AudioManager* audio = manager();
    audio->setAudioForCurrentProject();
    AudioPlayer* track = audio->getCurrentPlayer();
    ASSERT_NE(track, nullptr);
    // The loop position of 0.2 s matters to the voice-over only. The soundtrack starts at 0, so
    // after half a second it stands at 0.5 s and not at 0.7 s.
    audio->play(0.2);
    sandbox.clock->advance(0.5);
    audio->pause();
    EXPECT_NEAR(track->currentTime(), 0.5, 0.001);
    // A new loop position never moves the soundtrack.
    audio->scrubToAudio(0);
    audio->play(0);
    EXPECT_TRUE(track->isPlaying());
    EXPECT_NEAR(track->currentTime(), 0.5, 0.001);
    audio->stopAndEndAudioPlayback();
}

TEST_F(AudioPlaybackTest, WithoutSoundNothingIsMadeAndAMissingSongIsForgotten) {
    // Put into a known state first, so the check below shows that a project without sound leaves
    // the audio session alone.
    AudioSession::sharedInstance().setCategory(AudioSession::CATEGORY_AMBIENT);
    AudioManager* audio = manager();
    audio->setAudioForCurrentProject();
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CATEGORY_AMBIENT);
    EXPECT_EQ(audio->getCurrentPlayer(), nullptr);
    EXPECT_EQ(audio->userRecordedAudioPlayer(), nullptr);
    // With neither player present this must simply do nothing.
    audio->play(0);

    // A library song that is gone: "Missing Audio", and the project forgets it.
    project->setAudioFileID(77);
    project->setAudioFileTitle(QStringLiteral("Gone - Away"));
    // Saved so that the row really holds the ID and title; otherwise the empty fields at the end
    // would prove nothing. SetUp emptied the music folder, so no song can match the ID.
    context->save();
    audio->setAudioForCurrentProject();
    EXPECT_FALSE(audio->thereIsLibaryAudioForCurrentProject());
    EXPECT_EQ(audio->getCurrentPlayer(), nullptr);
    EXPECT_EQ(alertTexts(),
              QStringList{Project::MISSING_AUDIO_TITLE + " | " + Project::MISSING_AUDIO_MESSAGE});
    // Forgetting the song reaches the store too, so the alert does not come back with the next
    // load.
    EXPECT_EQ(storedFields(project->name()), QStringLiteral("-|-|-"));
    audio->stopAndEndAudioPlayback();
}

} // namespace
