// Importing picked 12-megapixel JPEG files into a project (each file read where it is, decoded,
// stored as the frame's original with its retina preview and thumbnail), side by side in one run
// with `cp` of the same files plus vipsthumbnail making the same two sizes. Prints the times,
// frames per second, the ratio and this process's peak memory at 100 files and at the end.
//
//   bench_import [files]
#include "BenchSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/DeviceProfile.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "projects/import/PhotoImportManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using benchsupport::settleDisk;
using benchsupport::writePlainFile;

// 4032 x 3024 is 12,192,768 pixels, the 12 megapixels of each picked file.
const QSize Original(4032, 3024);
// Distinct pictures; files reuse them in turn.
constexpr int Pictures = 4;
// The number of files after which peak memory is noted, to compare with the peak at the end and
// show whether it grows with the number of files.
constexpr int Checkpoint = 100;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to one file.
    const int fileCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 500;
    QTemporaryDir home;
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());

    const std::unique_ptr<ManagedObjectContext> store = benchsupport::openFrameStore(home.path());
    if (!store)
        return 1;
    Model* model = benchsupport::startModel(*store);
    Project* project = model->createNewProject(QStringLiteral("Bench"));
    if (project == nullptr)
        return 1;
    model->setCurrentProject(project);

    std::printf("making %d photo-like %d x %d JPEG files of %d pictures...\n", fileCount, Original.width(),
                Original.height(), Pictures);
    // Each picture is encoded once with its own seed, 1 to 4, and its bytes are then written out
    // under many names, which keeps the preparation short.
    std::vector<QByteArray> pictures;
    for (int i = 0; i < Pictures; ++i)
        pictures.push_back(benchsupport::photoLikeJPEG(i + 1, Original));
    const QString picked = home.filePath(QStringLiteral("picked"));
    QDir().mkpath(picked);
    QStringList paths;
    qint64 total = 0;
    for (int i = 0; i < fileCount; ++i) {
        // The number is padded to five digits, so the first file is IMG_00001.jpg. The peer's
        // shell pattern relies on the .jpg ending.
        const QString path = picked + QStringLiteral("/IMG_%1.jpg").arg(i + 1, 5, 10, QLatin1Char('0'));
        if (!writePlainFile(path, pictures[size_t(i % Pictures)]))
            return 1;
        total += pictures[size_t(i % Pictures)].size();
        paths.append(path);
    }
    std::printf("%d files, %.1f MB\n", fileCount, double(total) / 1e6);

    // The import, as the file picker hands the files over.
    PhotoImportManager* manager = PhotoImportManager::sharedImportManager();
    UserDefaults::standard().setValue(PhotoImportManager::EXTERNAL_SOURCE_POPUP_FLAG, true);
    // This picker shows nothing and hands over the whole list at once. The paths are captured by
    // value, since the picker is stored and called later.
    PhotoImportManager::setFilePicker(
        [paths](ViewController*, std::function<void(const QStringList&)> done) { done(paths); });
    bool ended = false;
    bool succeeded = false;
    int updates = 0;
    long peakAtCheckpoint = 0;
    // Only the address of this variable matters: it identifies the three registrations below, so
    // they can be removed together at the end.
    int token = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(
        ProgressEvent::END, manager, [&](const Notification&) { ended = true; }, &token);
    center.addObserver(
        PhotoImportManager::EVT_IMPORT_SUCCESS, manager, [&](const Notification&) { succeeded = true; },
        &token);
    center.addObserver(
        ProgressEvent::UPDATE, manager,
        [&](const Notification&) {
            // Waiting for update 101 rather than 100 counts one update as coming before the first
            // file is done. The equality test makes the sample a single one.
            if (++updates == Checkpoint + 1)
                peakAtCheckpoint = benchsupport::peakMegabytes();
        },
        &token);
    settleDisk();
    // Comes after the pictures are made, so that the memory used for encoding them does not count
    // towards the import's peak.
    benchsupport::resetPeakMemory();
    // Both conditions are needed: the end notification may arrive while the manager still reports
    // an import, and the time should cover that remainder too.
    const double oursMs = benchsupport::millisecondsOf([&] {
        manager->displayPhotoPicker(nullptr, project, PhotoImportManager::SOURCE_FILES);
        while (!ended || manager->isImporting())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    // Read before the peer's part starts, so the figure belongs to the import alone.
    const long peakAtEnd = benchsupport::peakMegabytes();
    const int frames = Project::snapshotsCountForProject(project);
    // A time counts only if the success notification came and the project holds exactly one frame
    // for each file.
    if (!succeeded || frames != fileCount) {
        std::fprintf(stderr, "the import did not complete: %d frames\n", frames);
        return 1;
    }

    // The peer: cp of the files, then vipsthumbnail's preview and thumbnail of each copy.
    const QSize preview = Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(Original);
    // The thumbnail side is 110 points times the device scale, so a scale of 3 gives 330 pixels.
    const int thumbSide = int(std::lround(110.0 * DeviceProfile::current().scale));
    const QString target = home.filePath(QStringLiteral("peer"));
    QDir().mkpath(target);
    settleDisk();
    // Only the names are worked out here; the files appear when cp runs inside the timed part, and
    // vipsthumbnail then reads those copies.
    QStringList copies;
    for (const QString& path : paths)
        copies.append(target + QLatin1Char('/') + QFileInfo(path).fileName());
    const double peerMs = benchsupport::millisecondsOf([&] {
        // The two directories arrive as $0 and $1, quoted against spaces, while the shell expands
        // *.jpg itself. One cp process therefore copies all the files.
        QProcess::execute(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("cp \"$0\"/*.jpg \"$1\"/"), picked, target});
        benchsupport::vipsPreviews(copies, target, preview);
        benchsupport::vipsThumbnails(copies, target, thumbSide);
    });

    std::printf("importing %d files (original, %d x %d preview, %d px thumbnail):\n", fileCount,
                preview.width(), preview.height(), thumbSide);
    // 500 files in 50,000 ms would print as 10.0 frames/s.
    std::printf("  file import:              %8.0f ms  %7.1f frames/s\n", oursMs,
                fileCount * 1000.0 / oursMs);
    std::printf("  cp + vipsthumbnail x 2:   %8.0f ms  %7.1f frames/s\n", peerMs,
                fileCount * 1000.0 / peerMs);
    std::printf("  ratio import / peer: %.2fx (target: no slower than the peer, 1.00x or less)\n",
                oursMs / peerMs);
    // Below 100 files the checkpoint is not reached and its figure stays 0, so only the final peak
    // is printed.
    if (fileCount >= Checkpoint)
        std::printf("  peak memory: %ld MB at %d files, %ld MB at %d files (target: flat)\n",
                    peakAtCheckpoint, Checkpoint, peakAtEnd, fileCount);
    else
        std::printf("  peak memory: %ld MB at %d files\n", peakAtEnd, fileCount);
    // One call with the token takes off the handlers, which hold references to locals of main.
    center.removeObserver(&token);
    return 0;
}
