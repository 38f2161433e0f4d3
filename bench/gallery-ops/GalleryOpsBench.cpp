// The gallery's rotate-all, place-after and delete-selected on a 10,000-frame project, each side by
// side in one run with the same row changes made by the sqlite3 tool (and rm -r of the deleted
// frames' folders). Prints each time and the ratios.
//
//   bench_gallery_ops [frames] [deleted]
#include "BenchSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceProfile.h"
#include "core/screens/AbstractPrevGenerationAndExport.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AlertController.h"
#include "projects/gallery/ImagesGalleryView.h"
#include "projects/gallery/ThumbView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using benchsupport::millisecondsOf;
using benchsupport::run;
using benchsupport::settleDisk;

// Blocks for up to ten minutes (600000 ms) and returns only what the tool printed, without its
// trailing newline, so the answers of two stores can be compared as plain strings.
QString sqliteOut(const QString& store, const QString& sql) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {store, sql});
    process.waitForFinished(600000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A consistent copy of the store (untimed), for the raw peer to change.
bool backup(const QString& store, const QString& copy) {
    // All three operations copy to the same path, so the file the previous round changed is
    // removed first.
    QFile::remove(copy);
    return run(QStringLiteral("sqlite3"), {store, QStringLiteral(".backup '%1'").arg(copy)});
}

// The time includes starting the sqlite3 process. The result of run is dropped here; main compares
// the two stores afterwards to see that the change was made.
double sqliteMs(const QString& store, const QString& sql) {
    settleDisk();
    return millisecondsOf([&] { run(QStringLiteral("sqlite3"), {store, sql}); });
}

// Taps the half-open range from..to by giving one thumbnail each index as its tag in turn:
// select(gallery, 1, 101) taps frames 1 to 100. main turns editing mode on before each call.
void select(ImagesGalleryView* gallery, int from, int to) {
    ThumbView thumb;
    for (int i = from; i < to; ++i) {
        thumb.setTag(i);
        gallery->imageWasTappedForThumb(&thumb);
    }
}

// Pending events run first, so that an alert still waiting in the queue is up before the loop
// looks. The loop goes on until no alert is on top, since dismissing one can uncover another.
void closeAlerts() {
    QCoreApplication::processEvents();
    while (AlertController* alert = AlertController::topAlert())
        alert->dismissAlert();
}

// A ratio above 1 means the app took longer: 300 ms against 200 ms prints 1.50x.
void printRow(const char* what, double oursMs, double peerMs) {
    std::printf("  %-44s app %8.0f ms   raw %8.0f ms   ratio %.2fx (target: at most 2x)\n", what, oursMs,
                peerMs, oursMs / peerMs);
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is being constructed, so this has to come
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to the minimum of 200 frames.
    const int frameCount = argc > 1 ? std::max(200, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    const int deleted =
        argc > 2 ? std::clamp(QString::fromLocal8Bit(argv[2]).toInt(), 1, frameCount - 200) : 1000;
    const int moved = 100;
    QTemporaryDir home;
    // Set before the store and model are opened, so that they start with the temporary directory
    // as home; QTemporaryDir removes it with its contents at the end.
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());
    DeviceProfile::setCurrent(DeviceProfile());
    const std::unique_ptr<ManagedObjectContext> store = benchsupport::openFrameStore(home.path());
    if (!store)
        return 1;
    Model* model = benchsupport::startModel(*store);
    // sqlite3 opens the store by path, so this name has to match the file openFrameStore uses.
    const QString storePath = home.filePath(QStringLiteral("FrameDesk1.sqlite"));
    const QString peerStore = home.filePath(QStringLiteral("peer.sqlite"));

    std::printf("making %d frames...\n", frameCount);
    Project* project = model->createNewProject(QStringLiteral("Bench"));
    if (project == nullptr)
        return 1;
    const QByteArray thumbnail = benchsupport::photoLikeJPEG(1, QSize(96, 96));
    for (int i = 0; i < frameCount; ++i) {
        Snapshot* frame = project->addImage(QByteArray(), {}, store.get());
        if (frame == nullptr)
            return 1;
        // Index and place start out equal, which the arithmetic of the raw placing below relies
        // on.
        frame->setOrderingIndex(i);
        // Every frame starts at 2, so one quarter turn has a single expected result, 0, that a
        // count can check.
        frame->setImageOrientation(2);
        frame->setNeedsPreviewImageGeneration(false);
        if (!benchsupport::writePlainFile(
                Project::getBasePathForSnapshotFileStorage(frame) +
                    frame->getFileNameForImageOfType(SnapshotImageKindRetinaThumbnail),
                thumbnail))
            return 1;
    }
    // sqlite3 sees only what has reached the file, so the rows must be saved before the key is
    // looked up.
    model->saveAllData();
    model->setCurrentProject(project);
    const QString projectKey =
        sqliteOut(storePath, QStringLiteral("SELECT Z_PK FROM Project WHERE name = 'Bench';"));
    auto* gallery = AbstractPrevGenerationAndExport::make<ImagesGalleryView>();
    gallery->resize(390, 844);
    gallery->updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(false);
    // On screen, as the user sees it when choosing an operation: its titles and thumbnails drawn.
    gallery->show();
    QCoreApplication::processEvents();

    // Once round untimed (two half turns), as an app in use has already shown a toast and asked
    // the store before.
    gallery->rotateAllSnapshotsBy(2);
    // The second half turn cancels the first, so the frames are back at 2 when the copy for the
    // peer is taken.
    gallery->rotateAllSnapshotsBy(2);
    QCoreApplication::processEvents();

    // Rotate all, a quarter turn: 2 becomes 0.
    if (!backup(storePath, peerStore))
        return 1;
    settleDisk();
    const double rotateOurs = millisecondsOf([&] { gallery->rotateAllSnapshotsBy(0); });
    // The CASE holds two cycles of four, 0 to 3 to 1 to 2 to 0 and 4 to 7 to 5 to 6 to 4. Only the
    // step from 2 to 0 is taken here.
    const double rotatePeer =
        sqliteMs(peerStore,
                 QStringLiteral("UPDATE Snapshot SET imageOrientation = CASE imageOrientation WHEN 0 THEN 3 "
                                "WHEN 3 THEN 1 WHEN 1 THEN 2 WHEN 2 THEN 0 WHEN 4 THEN 7 WHEN 7 THEN 5 "
                                "WHEN 5 THEN 6 WHEN 6 THEN 4 END WHERE project = %1;")
                     .arg(projectKey));
    // As all frames began at 2, both counts should be the full number of frames, 10,000 by
    // default.
    if (sqliteOut(storePath, QStringLiteral("SELECT count(*) FROM Snapshot WHERE imageOrientation = 0;")) !=
        sqliteOut(peerStore, QStringLiteral("SELECT count(*) FROM Snapshot WHERE imageOrientation = 0;"))) {
        std::fprintf(stderr, "the rotations differ\n");
        return 1;
    }

    // Place frames 1..100 after frame 5,000 (index L): frames from L + 1 on make room.
    gallery->setEditingMode(1);
    // Frame 0 stays unselected, so the block that moves does not begin at the start of the list.
    select(gallery, 1, 1 + moved);
    gallery->moveSelectedPhotos();
    // With 10,000 frames this is index 5000, the frame the moved ones go behind.
    const int pressed = frameCount / 2;
    ThumbView target;
    target.setTag(pressed);
    gallery->imageWasLongPressed(&target);
    closeAlerts();
    if (!backup(storePath, peerStore))
        return 1;
    settleDisk();
    // The paste is called directly, after any alert from the long press is closed, so only the
    // placing itself is timed.
    const double placeOurs = millisecondsOf([&] { gallery->pasteAndMovePhotosOnClipBoard(false); });
    const int first = pressed + 1;
    // With 10,000 frames, first and d are 5001. The first UPDATE adds 5001 + 5001 + 100 - 5001 =
    // 5101, taking 5001 to 10102; the second adds 5001, taking 1..100 to 5002..5101. The moved
    // frames thus land between 5000 and 10102, and no shifted row falls into 1..100 to be moved
    // twice.
    const int d = first; // the orderingIndex of frame `first` (still equal to its place)
    const double placePeer = sqliteMs(
        peerStore,
        QStringLiteral("BEGIN; UPDATE Snapshot SET orderingIndex = orderingIndex + %1 WHERE project = %2 "
                       "AND orderingIndex >= %3; UPDATE Snapshot SET orderingIndex = orderingIndex + %4 "
                       "WHERE project = %2 AND orderingIndex BETWEEN 1 AND %5; COMMIT;")
            .arg(d + pressed + 1 + moved - first)
            .arg(projectKey)
            .arg(first)
            .arg(d)
            .arg(moved));
    // Lists the index of each row in key order, so the stores must agree on the exact numbers,
    // gaps included, and not just on the resulting order.
    const QString orderQuery =
        QStringLiteral("SELECT group_concat(orderingIndex) FROM (SELECT orderingIndex FROM "
                       "Snapshot ORDER BY Z_PK);");
    if (sqliteOut(storePath, orderQuery) != sqliteOut(peerStore, orderQuery)) {
        std::fprintf(stderr, "the placings differ\n");
        return 1;
    }
    gallery->setEditingMode(0);

    // Delete the first `deleted` frames in frame order on the gallery's worker.
    gallery->setEditingMode(1);
    select(gallery, 0, deleted);
    // The paths are collected before the deletion, while the frames can still be asked for them,
    // and serve again at the end to check that the folders are gone.
    QStringList folders;
    for (int i = 0; i < deleted; ++i)
        folders << Project::getBasePathForSnapshotFileStorage(gallery->snapshotAtIndex(i));
    const QString peerFolders = home.filePath(QStringLiteral("peerfolders"));
    QDir().mkpath(peerFolders);
    QStringList peerCopies;
    // The peer gets its own untimed copies, named by place, because the app deletes the originals.
    for (int i = 0; i < deleted; ++i) {
        peerCopies << QDir(peerFolders).filePath(QString::number(i));
        if (!run(QStringLiteral("cp"), {QStringLiteral("-a"), folders.at(i), peerCopies.last()}))
            return 1;
    }
    if (!backup(storePath, peerStore))
        return 1;
    settleDisk();
    // The deletion runs on a worker, so the clock runs on until it reports its end. Events are
    // handled meanwhile, at most 5 ms a round, so that work handed to the main thread can proceed.
    const double deleteOurs = millisecondsOf([&] {
        gallery->deleteSelectedImages();
        while (gallery->deletionIsRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    closeAlerts();
    const QString remaining = sqliteOut(storePath, QStringLiteral("SELECT count(*) FROM Snapshot;"));
    // Picks the same frames by sorting the peer's rows on index, then creation date. The lookup
    // stays outside the timed part, which gets the finished list of keys.
    const QStringList deletedKeys =
        sqliteOut(peerStore,
                  QStringLiteral("SELECT Z_PK FROM Snapshot WHERE project = %1 ORDER BY orderingIndex, "
                                 "dateCreated LIMIT %2;")
                      .arg(projectKey)
                      .arg(deleted))
            .split(QLatin1Char('\n'));
    settleDisk();
    const double deletePeer = millisecondsOf([&] {
        run(QStringLiteral("sqlite3"), {peerStore, QStringLiteral("DELETE FROM Snapshot WHERE Z_PK IN (%1);")
                                                       .arg(deletedKeys.join(QLatin1Char(',')))});
        QStringList arguments{QStringLiteral("-r")};
        arguments << peerCopies;
        run(QStringLiteral("rm"), arguments);
    });
    // Equal counts alone would also pass if neither side had deleted anything, so the number
    // itself is checked too: 10,000 - 1,000 leaves 9,000.
    if (remaining != sqliteOut(peerStore, QStringLiteral("SELECT count(*) FROM Snapshot;")) ||
        remaining.toInt() != frameCount - deleted) {
        std::fprintf(stderr, "the deletions differ (%s left)\n", qPrintable(remaining));
        return 1;
    }
    for (const QString& folder : folders)
        if (QFileInfo::exists(folder)) {
            std::fprintf(stderr, "a deleted frame's folder is still there\n");
            return 1;
        }

    std::printf("gallery operations on %d frames:\n", frameCount);
    printRow("rotate all frames 90 degrees", rotateOurs, rotatePeer);
    // Frames are numbered from 1 in the output, so index 5000 prints as frame 5001. The text
    // behind qPrintable lives only until the call returns, so printRow must not keep the pointer.
    printRow(qPrintable(QStringLiteral("place %1 frames after frame %2").arg(moved).arg(pressed + 1)),
             placeOurs, placePeer);
    printRow(qPrintable(QStringLiteral("delete %1 selected frames (rows, folders)").arg(deleted)), deleteOurs,
             deletePeer);
    delete gallery;
    return 0;
}
