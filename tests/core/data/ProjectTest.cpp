// The project record's operations: name limit, speed ladder, timed-shoot duration, orientation
// texts, soundtrack references with their files, auto-save switches and the folder bookmark,
// Dynamic Zoom helpers, saving, storage keys.
#include "DataTestSupport.h"

#include "core/data/DynamicCameraZoom.h"
#include "core/data/FolderBookmark.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "platform/foundation/AppPaths.h"
#include "support/UserAlertRecorder.h"

#include "support/TestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cmath>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Runs each test against one Project record that has already been saved in a newly opened store.
// SetUp inserts the record, gives it a fixed uniqueID and the store's context, and saves, so a
// test starts with no pending changes. The tests then call setters and compare what the getters
// answer. Some also look past the object, at files on disk, at rows read through sqlite3 or at a
// second store connection, and need an explicit save first. The base path and the service hooks
// are static in Project, so a value set in one test outlives that test's record.
class ProjectRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        path = datatest::freshStorePath(QStringLiteral("project"));
        store = datatest::openAppStore(path);
        ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
        project = store.context->insertNewObject<Project>(Project::ENTITY);
        // The folder for imported audio depends on this ID: with an empty one
        // importedAudioFolder() answers an empty path and the soundtrack tests would have nowhere
        // to put their files.
        project->setUniqueID(QStringLiteral("0A6F3C2E-1111-4B4B-8C8C-000000000001"));
        // saveDataChanges() works through this member and answers false without it, even though
        // the record itself was inserted by the same context.
        project->setContext(store.context.get());
        ASSERT_TRUE(store.context->save());
    }

    // Puts a file where the project looks for its imported soundtrack, without telling the project
    // about it; the caller does that with setAudioFileExternalPath(). Opening with WriteOnly
    // truncates, so a second call with the same name replaces the content. The bytes reach the
    // disk at the latest when the QFile is destroyed on return. EXPECT is used because a fatal
    // ASSERT cannot stand in a function that returns a value.
    QString importedFile(const QString& name, const QByteArray& bytes = "audio") {
        const QString folder = project->importedAudioFolder();
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QString path;
    datatest::AppStore store;
    // Obtained from store.context by insertion and not deleted here; it must not be used once the
    // store is gone.
    Project* project = nullptr;
};

// The limit counts UTF-16 units, not visible characters, so a cut may fall inside a surrogate
// pair. In the last row 58 letters and the two units of the emoji make exactly 60: the emoji stays
// whole and only the z is dropped.
TEST_F(ProjectRecord, NameIsCutToSixtyUnitsWithoutSplittingAPair) {
    struct Case {
        QString given;
        QString stored;
    };
    const QString sixty(60, QLatin1Char('a'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const Case cases[] = {
        {sixty + QLatin1Char('b'), sixty},
        {sixty, sixty},
        {QStringLiteral("Garden"), QStringLiteral("Garden")},
        // The 60th unit would be the first half of the emoji: the whole emoji goes.
        {QString(59, QLatin1Char('a')) + emoji, QString(59, QLatin1Char('a'))},
        {QString(58, QLatin1Char('a')) + emoji + QLatin1Char('z'), QString(58, QLatin1Char('a')) + emoji},
    };
    for (const Case& c : cases) {
        project->setName(c.given);
        EXPECT_EQ(project->name(), c.stored) << qPrintable(c.given);
        EXPECT_LE(project->name().size(), Project::MAX_NAME_CHARACTER_LENGTH);
        // isEmpty() has to come first, since back() must not be called on an empty string. A name
        // ending in a high surrogate would hold half a character.
        EXPECT_FALSE(project->name().isEmpty() || project->name().back().isHighSurrogate());
    }
}

// The ladder runs 0.25, 0.5, 0.75, 1, 2 and on in whole steps to 200. A fractional speed above 1
// steps from its whole part: 7.9 goes up to 7 + 1 = 8 and down to 7 - 1 = 6, while 1.5 counts as 1
// and goes down to 0.75. A value below 1 that is not a rung, such as 0.3, does not move.
TEST_F(ProjectRecord, SpeedLadderStepsClampsAndDisplays) {
    enum Step { Up, Down, Set };
    struct Case {
        double start;
        Step step;
        double expected;
        QString display;
        int row;
    };
    // The picker row is 0, 1 or 2 for the three fractions and the whole part plus 2 from there on:
    // 1 gives 3, 7.9 gives 9 and 200 gives 202. A speed off the ladder below 1 gives -1. The rows
    // with Set check the setter's own clamping: 500 becomes 200, while 0.1, -3 and NaN become
    // 0.25.
    const Case cases[] = {
        {200, Up, 200, QStringLiteral("200"), 202},   {0.25, Down, 0.25, QStringLiteral("0.25"), 0},
        {0.25, Up, 0.5, QStringLiteral("0.5"), 1},    {0.5, Up, 0.75, QStringLiteral("0.75"), 2},
        {0.75, Up, 1, QStringLiteral("1"), 3},        {0.75, Down, 0.5, QStringLiteral("0.5"), 1},
        {0.5, Down, 0.25, QStringLiteral("0.25"), 0}, {1, Down, 0.75, QStringLiteral("0.75"), 2},
        {1.5, Down, 0.75, QStringLiteral("0.75"), 2}, {1, Up, 2, QStringLiteral("2"), 4},
        {7.9, Up, 8, QStringLiteral("8"), 10},        {7.9, Down, 6, QStringLiteral("6"), 8},
        {199.5, Up, 200, QStringLiteral("200"), 202}, {0.3, Up, 0.3, QStringLiteral("0.3"), -1},
        {0.3, Down, 0.3, QStringLiteral("0.3"), -1},  {7.9, Set, 7.9, QStringLiteral("7"), 9},
        {500, Set, 200, QStringLiteral("200"), 202},  {0.1, Set, 0.25, QStringLiteral("0.25"), 0},
        {-3, Set, 0.25, QStringLiteral("0.25"), 0},   {std::nan(""), Set, 0.25, QStringLiteral("0.25"), 0},
    };
    for (const Case& c : cases) {
        // The setter keeps an in-range value that is not on the ladder, which is what lets the
        // steps start from 7.9 or 0.3.
        project->setPlaybackSpeed(c.start);
        if (c.step == Up)
            project->iterativeIncreasePlayback();
        else if (c.step == Down)
            project->iterativeDecreasePlayback();
        const QString label = QStringLiteral("start %1 step %2").arg(c.start).arg(int(c.step));
        // A tolerance is needed because speeds such as 0.3 and 7.9 have no exact binary form.
        EXPECT_NEAR(project->playbackSpeed(), c.expected, 1e-5) << qPrintable(label);
        EXPECT_EQ(project->playbackSpeedNumberDisplay(), c.display) << qPrintable(label);
        EXPECT_EQ(project->getPlaybackPickerTickerNumberForValue(), c.row) << qPrintable(label);
    }
    // These texts are padded to two decimals, "0.50", unlike playbackSpeedNumberDisplay(), which
    // gives "0.5" for the same speed.
    EXPECT_EQ(Project::playbackSpeedDecimalsAsStringsToTwoFloatingPoints(),
              (QStringList{QStringLiteral("0.25"), QStringLiteral("0.50"), QStringLiteral("0.75")}));
}

TEST_F(ProjectRecord, ShootDurationAndQualityDisplay) {
    struct Case {
        int limit;
        double interval;
        double delay;
        double seconds;
    };
    // Without a delay the duration is limit times interval: 10 x 5 = 50. A delay takes the place
    // of the first interval: 30 + 9 x 5 = 75, and with a single photo just the delay, 10. A limit
    // of zero or less has no end to compute and answers -1, whatever the delay is.
    const Case cases[] = {
        {10, 5, 0, 50}, {10, 5, 30, 75}, {0, 5, 30, -1},   {-2, 5, 0, -1},
        {1, 5, 0, 5},   {1, 5, 10, 10},  {3, 0.5, 0, 1.5},
    };
    for (const Case& c : cases) {
        project->setTimerPhotoLimit(c.limit);
        project->setSnapshotIntervalForTimer(c.interval);
        project->setDelayIntervalForTimer(c.delay);
        EXPECT_DOUBLE_EQ(Project::getShootDurationInSecondsForProject(project), c.seconds)
            << c.limit << " x " << c.interval << " + " << c.delay;
    }
    // The scale shown starts at 1, not 0. The middle value agrees with 1 + 0.5 x 99 = 50.5,
    // rounded up to 51.
    EXPECT_EQ(Project::projectVideoExportQualityDisplayValue(0), 1);
    EXPECT_EQ(Project::projectVideoExportQualityDisplayValue(1), 100);
    EXPECT_EQ(Project::projectVideoExportQualityDisplayValue(0.5), 51);
}

TEST_F(ProjectRecord, OrientationRecordsSettingAndCycle) {
    EXPECT_EQ(Project::getInfoForOrientationSettingFor(2),
              (QVariantMap{{QStringLiteral("value"), 2},
                           {QStringLiteral("description"), QStringLiteral("Portrait")}}));
    // The valid settings end at 3. The value 4 is an answer of orientationForFrameSize() for sizes
    // it cannot judge, not a setting with a description of its own.
    EXPECT_TRUE(Project::getInfoForOrientationSettingFor(4).isEmpty());
    EXPECT_TRUE(Project::getInfoForOrientationSettingFor(-1).isEmpty());

    project->setProjectOrientationWithEnum(3);
    // An out-of-range value is ignored rather than clamped or reset: the 3 set just before must
    // survive it.
    project->setProjectOrientationWithEnum(7);
    EXPECT_EQ(project->projectOrientation(), 3);
    // Cycling from the last setting wraps round to 0.
    project->cycleProjectOrientationSettingWithoutSaving();
    EXPECT_EQ(project->projectOrientation(), 0);
    project->setProjectOrientationWithEnum(1);
    EXPECT_EQ(project->projectOrientation(), 1);
    // Neither the setter nor the cycling writes the old landscape flag, so it still holds -1
    // although the orientation is now 1.
    EXPECT_EQ(project->primitiveIsLandscape(), QVariant(-1));

    struct Size {
        QVariant width, height;
        int orientation;
    };
    // Height above width gives 2, width above height 1, equal sides 3, and a missing or
    // non-numeric side 4. The last row shows that fractions count: cut to whole numbers, 1.5 and
    // 1.25 would both be 1 and the frame would pass for a square.
    const Size sizes[] = {
        {3024, 4032, 2}, {4032, 3024, 1}, {100, 100, 3}, {QVariant(), 10, 4}, {QStringLiteral("wide"), 10, 4},
        {1.5, 1.25, 1}};
    for (const Size& s : sizes)
        EXPECT_EQ(Project::orientationForFrameSize(
                      {{QStringLiteral("width"), s.width}, {QStringLiteral("height"), s.height}}),
                  s.orientation);
}

// With the setting on Auto the answer is worked out from the first frame's original on each
// question, so the same project goes from undecided to landscape, to portrait and back to
// undecided as the frame and its file change. An explicit setting takes precedence over the frame.
TEST_F(ProjectRecord, AutoOrientationFollowsTheFirstFramesSizeDictionary) {
    // The path of the original below is built from this static base, so it has to be set before
    // frames are added.
    Project::setBaseBathForFileStorage(AppPaths::library() + QStringLiteral("/allprojectfiles"));
    EXPECT_EQ(project->getOrientationDescription(), QStringLiteral("Auto"));
    EXPECT_EQ(project->getEffectiveProjectOrientationEnum(), Project::Auto);
    EXPECT_EQ(project->getAutomaticDeterminationOfProjectOrientation(), Project::Undetermined);

    // A frame stored 30 wide and 40 high: its size dictionary holds "width" 40, "height" 30.
    Snapshot* frame = datatest::addFrames(project, 1).value(0);
    ASSERT_NE(frame, nullptr);
    // The original lies in a folder named by the frame's storage key, inside one named by the
    // project's. QImage::save() creates no folders, so the frame's folder must exist by now.
    const QString original = QStringLiteral("%1/%2/%3/original.jpg")
                                 .arg(Project::baseBathForFileStorage(),
                                      Project::getUniqueStringIdentifierforManagedObject(project),
                                      Project::getUniqueStringIdentifierforManagedObject(frame));
    QImage picture(30, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(original, "JPEG"));
    EXPECT_EQ(frame->getOriginalWidthAndHeightTakingRotationIntoAccount(),
              (QVariantMap{{QStringLiteral("width"), 40}, {QStringLiteral("height"), 30}}));
    EXPECT_EQ(project->getOrientationDescription(), QStringLiteral("Auto (Landscape)"));
    EXPECT_EQ(project->getEffectiveProjectOrientationEnum(), Project::Landscape);
    EXPECT_TRUE(project->isLandscape());

    // Turned a quarter by its orientation, it reads the other way.
    frame->setImageOrientation(3);
    EXPECT_EQ(project->getEffectiveDynamicOrientationDescription(), QStringLiteral("Portrait"));
    EXPECT_FALSE(project->isLandscape());
    project->setProjectOrientationWithEnum(Project::Square);
    EXPECT_EQ(project->getOrientationDescription(), QStringLiteral("Square"));
    // The accessor answers the orientation; the stored legacy flag stays as it was.
    EXPECT_EQ(project->primitiveIsLandscape(), QVariant(-1));

    // An original that cannot be read leaves Auto undecided.
    project->setProjectOrientationWithEnum(Project::Auto);
    ASSERT_TRUE(QFile::remove(original));
    EXPECT_EQ(project->getOrientationDescription(), QStringLiteral("Auto"));
}

// Follows the soundtrack through its changes of source. A project has either an imported file or a
// music-library song: setting one clears the other, and the imported file that is no longer
// referenced is deleted from disk.
TEST_F(ProjectRecord, ImportedSoundtrackKeepsABareNameAndDeletesOnlyItsOwnFile) {
    const QString first = importedFile(QStringLiteral("first.caf"));
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("first.caf")));
    EXPECT_EQ(project->getAudioFileForPlaybackURL(), QUrl::fromLocalFile(first));
    EXPECT_TRUE(project->hasAudioForPlayback());

    // Names that are not one bare file name are refused and change nothing.
    for (const QString& bad :
         {QStringLiteral("../x.caf"), QStringLiteral("/"), QStringLiteral("."), QStringLiteral(".."),
          QString(), QStringLiteral("sub/x.caf"), QStringLiteral("/tmp/x.caf")}) {
        // A refusal must come before any change: the earlier name stays stored and its file is not
        // deleted, so the project still has a soundtrack after a bad call.
        EXPECT_FALSE(project->setAudioFileExternalPath(bad)) << qPrintable(bad);
        EXPECT_EQ(project->audioFileExternalPath(), QStringLiteral("first.caf"));
        EXPECT_TRUE(QFileInfo::exists(first));
    }

    // Re-importing under the same name keeps the copy just made.
    importedFile(QStringLiteral("first.caf"), "new copy");
    // The old and the new name are the same here, so deleting the previous file as in an ordinary
    // replacement would destroy the copy that was just written.
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("first.caf")));
    ASSERT_TRUE(QFileInfo::exists(first));

    // Another file replaces it: the old one goes.
    const QString second = importedFile(QStringLiteral("second.caf"));
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("second.caf")));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));

    // A music-library song deletes the imported file and clears its name.
    project->setAudioFileID(7341);
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(project->audioFileExternalPath().isEmpty());
    EXPECT_TRUE(project->hasMusicLibraryIDOfAudioFile());

    // An imported file clears the song.
    importedFile(QStringLiteral("third.caf"));
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("third.caf")));
    EXPECT_FALSE(project->audioFileID().has_value());
    project->setAudioFileTitle(QStringLiteral("Third"));
    project->removeAllReferencesToAudio();
    EXPECT_FALSE(project->hasAudioForPlayback());
    EXPECT_TRUE(project->audioFileTitle().isEmpty());
    // Looks at the whole folder rather than at third.caf alone, so a file left behind by any of
    // the earlier changes would show up too.
    EXPECT_TRUE(datatest::filesUnder(project->importedAudioFolder()).isEmpty());
}

TEST_F(ProjectRecord, AStoredNameThatLeadsOutsideIsNeverDeleted) {
    // A record written by something else with a path in the name.
    const QString outside = AppPaths::documents() + QStringLiteral("/precious.txt");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    // setValue() writes the attribute directly and so gets round the check in
    // setAudioFileExternalPath(), which refuses such a name. The name must therefore be checked
    // again whenever it is turned into a path for playing or deleting.
    project->setValue(QStringLiteral("audioFileExternalPath"), QStringLiteral("../../../precious.txt"));
    EXPECT_TRUE(project->getAudioFileForPlaybackURL().isEmpty());
    project->removeAllReferencesToAudio();
    EXPECT_TRUE(QFileInfo::exists(outside));

    // A legacy project without uniqueID has no folder of its own.
    project->setUniqueID(QString());
    project->setValue(QStringLiteral("audioFileExternalPath"), QStringLiteral("precious.txt"));
    EXPECT_TRUE(project->importedAudioFolder().isEmpty());
    EXPECT_TRUE(project->getAudioFileForPlaybackURL().isEmpty());
    // Choosing a song normally deletes the imported file. With no folder to look in, even a bare
    // name leads to no file and nothing is removed.
    project->setAudioFileID(5);
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// A mono 16-bit WAV of the given length.
QByteArray wavBytes(double seconds, int rate = 8000) {
    // At the default rate 2.6 seconds make 20800 samples, that is 41600 bytes of sound and a RIFF
    // size of 41636.
    const quint32 samples = quint32(seconds * rate);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // WAV fields are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    // writeRawData() puts down just the four letters; streaming the text with << would add a
    // length in front and break the header.
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // The format block in order: its size 16, PCM, one channel, the sample rate, bytes per second
    // (two for each sample), bytes per sample frame and bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // A sawtooth that repeats every 40 samples and climbs from -10000 to 9500, which stays well
    // within 16 bits.
    for (quint32 i = 0; i < samples; ++i)
        out << qint16((i % 40) * 500 - 10000);
    return bytes;
}

// Durations are cut to whole seconds, not rounded: 2.6 gives 2 and a song of 95.8 gives 95. No
// soundtrack and an unreadable file both give 0.
TEST_F(ProjectRecord, SoundtrackDurationInWholeSeconds) {
    EXPECT_EQ(project->currentAudioFileDuration(), 0);
    importedFile(QStringLiteral("track.wav"), wavBytes(2.6));
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("track.wav")));
    EXPECT_EQ(project->currentAudioFileDuration(), 2);
    importedFile(QStringLiteral("broken.wav"), "not audio at all");
    // The name is accepted although the content is not audio; only the duration shows that the
    // file cannot be read.
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("broken.wav")));
    EXPECT_EQ(project->currentAudioFileDuration(), 0);

    // Songs come from the music library's hook; a missing one is reported and forgotten.
    Project::setServiceHooks({[](qint64 id) -> std::optional<Project::MusicLibraryItem> {
        if (id == 11)
            return Project::MusicLibraryItem{QUrl(QStringLiteral("file:///music/11.m4a")), 95.8};
        return std::nullopt;
    }});
    project->setAudioFileID(11);
    EXPECT_EQ(project->currentAudioFileDuration(), 95);
    EXPECT_EQ(project->getAudioFileForPlaybackURL(), QUrl(QStringLiteral("file:///music/11.m4a")));
    project->setAudioFileID(12);
    EXPECT_TRUE(project->getAudioFileForPlaybackURL().isEmpty());
    // The recorder has to exist before the duration is asked for, because that call is what raises
    // the alert for the song the hook does not know.
    testsupport::UserAlertRecorder alerts;
    EXPECT_EQ(project->currentAudioFileDuration(), 0);
    // The question for the duration also dropped the song's ID, so the project now counts as
    // having no soundtrack.
    EXPECT_FALSE(project->hasAudioForPlayback());
    // Waits for the alert instead of checking at once, since it need not have arrived when the
    // call returns.
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return alerts.titles().contains(QStringLiteral("Missing Audio")); }));
    // The hooks are static and would otherwise go on answering for later tests in the same
    // process.
    Project::setServiceHooks({});
}

// Deleting originals is allowed only while frames are saved somewhere else, in the photo roll or
// in a folder. Whichever destination is switched off last has to clear the switch too, or
// originals would be deleted with no copy kept.
TEST_F(ProjectRecord, DeleteOriginalsGoesOffOnlyWhenNothingSavesFrames) {
    const QString folder = AppPaths::home() + QStringLiteral("/autosave");
    // The folder must be there before it is set, because a missing one is not bookmarked.
    QDir().mkpath(folder);

    project->setAutoExportPicsToCamerRoll(1);
    project->setAutoExportDeleteOriginals(true);
    project->setAutoExportPicsToCamerRoll(0); // no folder either
    EXPECT_FALSE(project->autoExportDeleteOriginals());

    project->setAutoExportPicsToCamerRoll(1);
    project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(folder));
    project->setAutoExportDeleteOriginals(true);
    project->setAutoExportPicsToCamerRoll(0); // the folder still saves them
    EXPECT_TRUE(project->autoExportDeleteOriginals());
    EXPECT_FALSE(project->autoExportTurnedOffForBothCloudStorageAndiOSPhotos());

    // An empty URL removes the bookmark, unlike a folder that cannot be found, which leaves the
    // previous one in place. The photo roll is already off, so this also clears the delete switch.
    project->setURLToBeSavedInPersistentStorage(QUrl());
    EXPECT_TRUE(project->autoExportPicsToDirectoryURL().isEmpty());
    EXPECT_FALSE(project->autoExportDeleteOriginals());
    EXPECT_TRUE(project->autoExportTurnedOffForBothCloudStorageAndiOSPhotos());
}

TEST_F(ProjectRecord, FolderBookmarkResolvesAcrossRestartsAndTellsAccess) {
    const QString folder = AppPaths::home() + QStringLiteral("/Pictures/Garden");
    QDir().mkpath(folder);
    EXPECT_TRUE(project->getURLForCloudProviderAutoExportDirectory().isEmpty());
    EXPECT_FALSE(project->autoExportURLIsAccessible());

    project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(folder));
    ASSERT_FALSE(project->autoExportPicsToDirectoryURL().isEmpty());
    // The second connection below reads the store file, so the bookmark has to be saved before it
    // can be seen there.
    ASSERT_TRUE(store.context->save());

    // A folder that is not there is not bookmarked: the previous bookmark stays.
    project->setURLToBeSavedInPersistentStorage(
        QUrl::fromLocalFile(AppPaths::home() + QStringLiteral("/missing")));
    project->setURLToBeSavedInPersistentStorage(QUrl(QStringLiteral("https://example.invalid/folder")));
    EXPECT_EQ(project->getURLForCloudProviderAutoExportDirectory(), QUrl::fromLocalFile(folder));

    // Read back by a new store connection, as after a restart.
    {
        datatest::AppStore again = datatest::openAppStore(path);
        ASSERT_TRUE(again.ok);
        // The object ID taken from the first context also finds the record in the second one, as a
        // separate object with its own values.
        auto* reread = dynamic_cast<Project*>(again.context->existingObjectWithID(project->objectID()));
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(reread->getURLForCloudProviderAutoExportDirectory(), QUrl::fromLocalFile(folder));
        EXPECT_TRUE(reread->autoExportURLIsAccessible());
    }

    // Permission bits do not hold back root, so the read-only case can be checked only under
    // another user.
    if (::geteuid() != 0) {
        // Readable but not writable counts as not accessible, since frames have to be written into
        // the folder.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_FALSE(project->autoExportURLIsAccessible());
        // Writing is allowed again so that the next loss of access comes from the missing folder
        // alone.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A folder that went away: still answered (stale), no longer accessible.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(project->getURLForCloudProviderAutoExportDirectory(), QUrl::fromLocalFile(folder));
    EXPECT_FALSE(project->autoExportURLIsAccessible());

    // Data that is not a bookmark resolves to nothing.
    project->setAutoExportPicsToDirectoryURL(QByteArray("\x01\x02garbage"));
    EXPECT_TRUE(project->getURLForCloudProviderAutoExportDirectory().isEmpty());
    EXPECT_FALSE(project->autoExportURLIsAccessible());
    // A relative path is refused as well, as it would mean a different folder depending on the
    // working directory.
    EXPECT_FALSE(
        FolderBookmark::resolve(QByteArray(R"({"bookmark":"folder","path":"relative/x"})")).has_value());
}

TEST_F(ProjectRecord, DynamicZoomPairSortsAndRemoves) {
    // The end record is inserted and added first, so the expected order start, end can come only
    // from sorting by zoom position.
    auto* end = store.context->insertNewObject<DynamicCameraZoom>(DynamicCameraZoom::ENTITY);
    end->setZoomPosition(1);
    end->setZoomValue(4.0);
    auto* start = store.context->insertNewObject<DynamicCameraZoom>(DynamicCameraZoom::ENTITY);
    start->setZoomPosition(0);
    start->setZoomValue(1.5);
    project->addDynamicCameraZoomsObject(end);
    project->addDynamicCameraZoomsObject(start);
    ASSERT_TRUE(store.context->save());
    EXPECT_EQ(project->getSortedDynamicCameraZoomObjects(), (QList<DynamicCameraZoom*>{start, end}));

    project->removeDynamicCameraZoomObjects({start, end});
    ASSERT_TRUE(store.context->save());
    EXPECT_TRUE(project->cameraZoomsForTimer().isEmpty());
    // Removing must delete the records themselves and not just their link to the project, or rows
    // without an owner would stay in the table.
    EXPECT_EQ(datatest::sqlite3(path, QStringLiteral("SELECT COUNT(*) FROM DynamicCameraZoom;")),
              QStringList{QStringLiteral("0")});
}

TEST_F(ProjectRecord, SavingHappensOnTheMainThreadOnly) {
    project->setName(QStringLiteral("From a worker"));
    // Starts as true so that the check fails if the worker never assigns it. As || tries
    // cleanUpMemory() only after saveDataChanges() answered false, a final false means that both
    // refused on the worker thread.
    bool saved = true;
    std::thread worker([&] { saved = project->saveDataChanges() || project->cleanUpMemory(); });
    worker.join();
    EXPECT_FALSE(saved);
    // The refused calls leave the new name pending, so the main thread can still save it.
    EXPECT_TRUE(store.context->hasChanges());

    EXPECT_TRUE(project->saveDataChanges());
    EXPECT_FALSE(store.context->hasChanges());
    // After saving, the record is turned back into a fault: its values are let go and read from
    // the store again when next needed.
    EXPECT_TRUE(project->isFault());
    EXPECT_EQ(datatest::sqlite3(path, QStringLiteral("SELECT name FROM Project;")),
              QStringList{QStringLiteral("From a worker")});

    // Without its context member nothing is saved.
    project->setContext(nullptr);
    project->setName(QStringLiteral("Unsaved"));
    EXPECT_FALSE(project->saveDataChanges());
    // cleanUpMemory() does not depend on the member cleared above: it succeeds, and the row then
    // holds the name that saveDataChanges() left unsaved.
    EXPECT_TRUE(project->cleanUpMemory());
    EXPECT_EQ(datatest::sqlite3(path, QStringLiteral("SELECT name FROM Project;")),
              QStringList{QStringLiteral("Unsaved")});
}

// The key joins the store's UUID, the entity name and the row number. It also names folders on
// disk, hence no slashes, and it is stable only once the record has its permanent ID.
TEST_F(ProjectRecord, StorageKeyIsTheObjectIdWithoutSlashes) {
    const QString key = Project::getUniqueStringIdentifierforManagedObject(project);
    EXPECT_EQ(key, QStringLiteral("%1_Project_p%2")
                       .arg(store.coordinator->storeUUID())
                       .arg(project->objectID().rowID()));
    // An unsaved record is saved to get its key.
    auto* other = store.context->insertNewObject<Project>(Project::ENTITY);
    EXPECT_FALSE(Project::getUniqueStringIdentifierforManagedObject(other).isEmpty());
    // Holds because the key was asked for first: that call saved the record and so replaced its
    // temporary ID.
    EXPECT_FALSE(other->objectID().isTemporaryID());
    EXPECT_TRUE(Project::getUniqueStringIdentifierforManagedObject(nullptr).isEmpty());
}

} // namespace
