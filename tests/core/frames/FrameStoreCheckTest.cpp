// The start-up check over a real store and real folders: what a killed run left half done goes,
// everything a row names (and everything named as no record of this store is named) stays.
#include "FramesTestSupport.h"

#include "core/data/LegacyImageRecords.h"
#include "core/data/ProjectFolders.h"
#include "core/frames/FrameStoreCheck.h"
#include "platform/foundation/AppPaths.h"
#include "platform/imaging/ImageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

using namespace framestest;

namespace {

class FrameStoreCheckTest : public FramesTest {
  protected:
    void SetUp() override {
        FramesTest::SetUp();
        // These folders lie outside what each test creates for itself, and leftovers would add to
        // the folder counts that the check returns.
        for (const QString& base :
             {ProjectFolders::userRecordedAudioBase(), ProjectFolders::importedAudioBase(),
              ProjectFolders::exportedVideosBase()})
            QDir(base).removeRecursively();
    }
    QString root() const { return Project::baseBathForFileStorage(); }
    // Creates the parent folders as needed. The ASSERT macros require a void function and, on
    // failure, leave only this helper, not the test that called it.
    static void write(const QString& path, const QByteArray& bytes = "bytes") {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Builds the folder name that a record of this very store would have, without making the
    // record. High rows such as 9001 thus look like folders whose row has been deleted.
    QString key(const QString& entity, int row) const {
        return Project::storageKeyForObjectID(
            ManagedObjectID::permanent(entity, coordinator->storeUUID(), row));
    }
    // Reads through a separate context, so the keys reflect what was saved and not objects still
    // held by the test's context. They are sorted because the fetch asks for no order.
    QStringList frameKeysInStore(Project* project) {
        auto reader = freshContext();
        FetchRequest request(Snapshot::ENTITY);
        request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), project));
        QStringList keys;
        for (ManagedObject* frame : reader->executeFetchRequest(request))
            keys << Project::storageKeyForObjectID(frame->objectID());
        keys.sort();
        return keys;
    }
    static QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
};

TEST_F(FrameStoreCheckTest, HalfMadeFramesAndFoldersNoRowNamesGoAndAllElseStays) {
    Project* trip = newProject(QStringLiteral("Trip"));
    Snapshot* whole = trip->addImage(markedJPEG(64, 48));
    ASSERT_NE(whole, nullptr);
    // A row stored before its files, as older versions stored a copy: no folder at all, and a
    // folder with only a preview.
    Snapshot* bare = trip->addImage(QByteArray());
    Snapshot* previewOnly = trip->addImage(QByteArray());
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(previewOnly, nullptr);
    // A preview alone does not make a frame whole, so this row must go just like the one without a
    // folder.
    write(Project::getBasePathForSnapshotFileStorage(previewOnly) + QStringLiteral("retina_preview.jpg"));
    // An original kept in the store, and an original under another format's name: whole frames.
    auto* legacy = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
    legacy->setProject(trip);
    auto* inStore = context->insertNewObject<OriginalImage>(OriginalImage::ENTITY);
    inStore->setImageData(markedJPEG(64, 48));
    // This frame has no folder at all and would look unfinished if only the disk were consulted;
    // the related record holding its picture is what saves it.
    legacy->setRelatedObject(QStringLiteral("originalImage"), inStore);
    ASSERT_TRUE(context->save());
    Snapshot* otherName = trip->addImage(markedJPEG(64, 48));
    ASSERT_NE(otherName, nullptr);
    // Changing the format after storing leaves the file under the name of the earlier format, so a
    // check for the one expected name would take the frame for unfinished.
    otherName->setPhotoCaptureFormat(1);
    ASSERT_TRUE(context->save());
    const QString projectFolder = Project::getProjectStorageBasePath(trip);
    const QStringList keep = {Project::storageKeyForObjectID(whole->objectID()),
                              Project::storageKeyForObjectID(legacy->objectID()),
                              Project::storageKeyForObjectID(otherName->objectID())};

    // Folders of a deletion killed after its save, beside folders of the user and of another store.
    write(projectFolder + key(Snapshot::ENTITY, 9001) + QStringLiteral("/original.jpg"));
    // Not named like a record's key, so it stays although no row names it.
    write(projectFolder + QStringLiteral("holiday pictures/a.jpg"));
    // The whole project folder is unclaimed. It goes as one project folder, and the frame folder
    // inside is not counted separately.
    write(root() + QLatin1Char('/') + key(Project::ENTITY, 9002) + QLatin1Char('/') +
          key(Snapshot::ENTITY, 9003) + QStringLiteral("/original.jpg"));
    // Carries another store's identifier, so this store cannot know whether its record still
    // exists and must leave it.
    const QString otherStore = QStringLiteral("00000000-1111-2222-3333-444444444444_Project_p1");
    write(root() + QLatin1Char('/') + otherStore + QStringLiteral("/x/original.jpg"));
    write(root() + QStringLiteral("/notes/readme.txt"));
    write(projectFolder + QStringLiteral(".incoming-") + uuid() + QStringLiteral("/original.jpg"));
    // No project has this identifier, so its recording goes, while the recording filed under the
    // trip's own identifier stays.
    const QString lostVoice = uuid();
    write(ProjectFolders::userRecordedAudioFolder(lostVoice) + QStringLiteral("/voice.caf"));
    write(ProjectFolders::userRecordedAudioFolder(trip->uniqueID()) + QStringLiteral("/voice.caf"));
    write(ProjectFolders::importedAudioBase() + QStringLiteral("/mine/song.m4a"));
    const QString lostMovie = uuid();
    write(ProjectFolders::exportedVideosFolder(lostMovie) + QStringLiteral("/movie.mp4"));

    const FrameStoreCheck::Result result = FrameStoreCheck::run(context.get());
    EXPECT_TRUE(result.checked);
    // The two rows are the one without files and the one with only a preview.
    EXPECT_EQ(result.unfinishedFrames, 2);
    EXPECT_EQ(result.frameFolders, 1);
    // Three in all: the unclaimed project folder, the lost recording's folder and the lost movie's
    // folder.
    EXPECT_EQ(result.projectFolders, 3);
    EXPECT_EQ(result.stagedFolders, 1);

    QStringList kept = keep;
    kept.sort();
    EXPECT_EQ(frameKeysInStore(trip), kept);
    // Hidden entries are listed too, otherwise a surviving .incoming- folder would escape the
    // comparison.
    QStringList folders = QDir(projectFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    folders.sort();
    // The frame whose picture is in the store is missing here because it never had a folder; its
    // row is covered by the key comparison above.
    QStringList expectedFolders = {Project::storageKeyForObjectID(whole->objectID()),
                                   Project::storageKeyForObjectID(otherName->objectID()),
                                   QStringLiteral("holiday pictures")};
    expectedFolders.sort();
    EXPECT_EQ(folders, expectedFolders);
    QStringList projects = QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    projects.sort();
    QStringList expectedProjects = {Project::storageKeyForObjectID(trip->objectID()), otherStore,
                                    QStringLiteral("notes")};
    expectedProjects.sort();
    EXPECT_EQ(projects, expectedProjects);
    EXPECT_FALSE(QFileInfo::exists(ProjectFolders::userRecordedAudioFolder(lostVoice)));
    EXPECT_TRUE(QFileInfo::exists(ProjectFolders::userRecordedAudioFolder(trip->uniqueID()) +
                                  QStringLiteral("/voice.caf")));
    EXPECT_TRUE(QFileInfo::exists(ProjectFolders::importedAudioBase() + QStringLiteral("/mine/song.m4a")));
    EXPECT_FALSE(QFileInfo::exists(ProjectFolders::exportedVideosFolder(lostMovie)));
    EXPECT_TRUE(ImageFile::decode(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, whole)));

    // The next start finds nothing more to do.
    const FrameStoreCheck::Result again = FrameStoreCheck::run(context.get());
    EXPECT_TRUE(again.checked);
    // A repeated run must be harmless: the counts are zero and the rows are the same as after the
    // first.
    EXPECT_EQ(again.unfinishedFrames + again.frameFolders + again.projectFolders + again.stagedFolders, 0);
    EXPECT_EQ(frameKeysInStore(trip), kept);
}

// Without a readable frames folder (a library moved away, a folder that became a file) no frame
// is taken for unfinished and no folder is touched.
TEST_F(FrameStoreCheckTest, FramesThatCannotBeSeenAreLeftAlone) {
    Project* trip = newProject(QStringLiteral("Trip"));
    ASSERT_NE(trip->addImage(markedJPEG(64, 48)), nullptr);
    // With a readable frames folder this row would be removed as unfinished, so its survival shows
    // that the check held back.
    ASSERT_NE(trip->addImage(QByteArray()), nullptr);
    const QString lostVoice = uuid();
    write(ProjectFolders::userRecordedAudioFolder(lostVoice) + QStringLiteral("/voice.caf"));
    ASSERT_TRUE(QDir(root()).removeRecursively());
    // A plain file now stands where the folder was, so the path exists but cannot be listed.
    write(root(), "not a folder");
    const QStringList before = frameKeysInStore(trip);
    // Both rows must be there beforehand, or comparing the lists afterwards would prove little.
    ASSERT_EQ(before.size(), 2);

    const FrameStoreCheck::Result result = FrameStoreCheck::run(context.get());
    EXPECT_FALSE(result.checked);
    EXPECT_EQ(frameKeysInStore(trip), before);
    // Even an unclaimed recording outside the frames folder stays, since the check gives up before
    // clearing anything.
    EXPECT_TRUE(QFileInfo::exists(ProjectFolders::userRecordedAudioFolder(lostVoice)));
    EXPECT_FALSE(FrameStoreCheck::run(nullptr).checked);
    // Removes the plain file so that a later test can create its frames folder at this path.
    QFile::remove(root());
}

} // namespace
