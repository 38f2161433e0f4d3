#include "FramesTestSupport.h"

#include "core/data/StoreCatalogue.h"
#include "platform/foundation/AppPaths.h"
#include "platform/imaging/ImageFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace framestest;

namespace {

// A process storing frames is killed at random moments, again and again: every file under a
// real name (original, preview, thumbnail) is whole, and the store opens with every frame having
// its original and every frame whose previews it counts as made having both of them.
TEST(FrameFilesCrash, AKilledWriterNeverLeavesAPartialFileUnderItsName) {
    const QString root = AppPaths::home() + QStringLiteral("/crash");
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root));
    const QString store = root + QStringLiteral("/FrameDesk1.sqlite");
    const QString base = root + QStringLiteral("/allprojectfiles");
    QRandomGenerator random(42);
    int rounds = 0;
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(FRAMES_CRASH_WRITER), {store, base});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Let it store a frame or two, then kill it somewhere inside the next one.
        QByteArray out;
        while (out.count('\n') < 1 + round % 2 && child.state() == QProcess::Running)
            if (child.waitForReadyRead(20000))
                out += child.readAllStandardOutput();
        ASSERT_EQ(child.state(), QProcess::Running) << out.toStdString();
        QThread::msleep(random.bounded(0, 200));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        ++rounds;
    }
    ASSERT_EQ(rounds, 12);

    int whole = 0;
    int temporaries = 0;
    QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (name != QLatin1String("original.jpg") && name != QLatin1String("retina_preview.jpg") &&
            name != QLatin1String("retina_thumbnail.jpg")) {
            ++temporaries; // a temporary file a killed write left behind; never read as a frame's file
            continue;
        }
        Result<DecodedImage> decoded = ImageFile::decode(path);
        EXPECT_TRUE(decoded) << path.toStdString() << ": "
                             << (decoded ? "" : decoded.error().description.toStdString());
        ++whole;
    }
    EXPECT_GT(whole, 6);
    std::printf("%d whole files, %d temporary files of killed writes\n", whole, temporaries);

    auto coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    ASSERT_TRUE(coordinator->addPersistentStore(store, &error)) << error.description.toStdString();
    Project::setBaseBathForFileStorage(base);
    ManagedObjectContext context(coordinator);
    const QList<ManagedObject*> frames = context.executeFetchRequest(FetchRequest(Snapshot::ENTITY));
    EXPECT_GE(frames.size(), 6);
    for (ManagedObject* object : frames) {
        auto* frame = dynamic_cast<Snapshot*>(object);
        ASSERT_NE(frame, nullptr);
        // The original is in place before the record is committed: no saved frame lacks it.
        EXPECT_TRUE(ImageFile::decode(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame)))
            << "frame " << frame->objectID().URIRepresentation().toStdString() << " has no original";
        if (!frame->needsPreviewImageGeneration()) {
            EXPECT_TRUE(ImageFile::decode(
                Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame)));
            EXPECT_TRUE(ImageFile::decode(
                Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame)));
        }
    }

    // The next start clears what the killed writers staged and never stored; the frames stay.
    std::printf("%d unfinished frame folders removed\n", Project::discardAbandonedStagedFrames());
    QDirIterator staged(base, {QStringLiteral(".incoming-*")}, QDir::Dirs | QDir::Hidden,
                        QDirIterator::Subdirectories);
    EXPECT_FALSE(staged.hasNext()) << staged.next().toStdString();
    for (ManagedObject* object : frames)
        EXPECT_TRUE(ImageFile::decode(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal,
                                                                           dynamic_cast<Snapshot*>(object))));
}

} // namespace
