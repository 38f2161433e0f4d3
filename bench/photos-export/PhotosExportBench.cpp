// Saving every frame of a project of 12-megapixel JPEG frames into the photo library (the saved
// photos and the project's album) through ExportManager::exportAllImages, side by side in one run
// with `cp` of the same originals into one folder and `ln` of the copies into another, and with
// that followed by a sync of what it wrote (the library flushes every file it saves). Prints the
// times, frames per second, the ratios and this process's peak memory at 100 frames and at the end.
//
//   bench_photos_export [frames] [rounds]
#include "BenchSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/store/ManagedObjectContext.h"
#include "render/engine/ExportManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using benchsupport::run;
using benchsupport::settleDisk;
using benchsupport::writePlainFile;

const QSize Original(4032, 3024);
// Distinct pictures; frames reuse them in turn.
constexpr int Pictures = 4;
constexpr int Checkpoint = 100;

int filesIn(const QString& folder) {
    return int(QDir(folder).entryList(QDir::Files).size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int frameCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1;
    QTemporaryDir home;
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());

    const std::unique_ptr<ManagedObjectContext> store = benchsupport::openFrameStore(home.path());
    if (!store)
        return 1;
    ManagedObjectContext& context = *store;
    Model* model = benchsupport::startModel(context);
    Project* project = model->createNewProject(QStringLiteral("Bench"));
    if (project == nullptr)
        return 1;
    model->setCurrentProject(project);

    std::printf("making %d frames of %d photo-like %d x %d JPEG originals...\n", frameCount, Pictures,
                Original.width(), Original.height());
    std::vector<QByteArray> pictures;
    for (int i = 0; i < Pictures; ++i)
        pictures.push_back(benchsupport::photoLikeJPEG(i + 1, Original));
    // The peer copies the same originals, named uniquely through links made beforehand.
    const QString stage = home.filePath(QStringLiteral("stage"));
    QDir().mkpath(stage);
    qint64 total = 0;
    for (int i = 0; i < frameCount; ++i) {
        Snapshot* frame = project->addImage(QByteArray(), {}, &context);
        if (frame == nullptr)
            return 1;
        const QString original = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
        if (original.isEmpty() || !writePlainFile(original, pictures[size_t(i % Pictures)]))
            return 1;
        frame->setNeedsPreviewImageGeneration(false);
        total += pictures[size_t(i % Pictures)].size();
        QFile::link(original, stage + QStringLiteral("/%1.jpg").arg(i + 1, 7, 10, QLatin1Char('0')));
    }
    Error error;
    if (!context.save(&error)) {
        std::fprintf(stderr, "save: %s\n", qPrintable(error.description));
        return 1;
    }
    project->cleanUpMemory();
    std::printf("%d frames, %.1f MB of originals\n", frameCount, double(total) / 1e6);

    // The library.
    ExportManager* manager = ExportManager::sharedExportManager();
    bool ended = false;
    bool succeeded = false;
    int updates = 0;
    long peakAtCheckpoint = 0;
    long peakAtEnd = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    int token = 0;
    center.addObserver(
        ProgressEvent::END, manager, [&](const Notification&) { ended = true; }, &token);
    center.addObserver(
        ExportManager::EVT_ALL_IMAGE_EXPORT_SUCCESS, manager, [&](const Notification&) { succeeded = true; },
        &token);
    center.addObserver(
        ProgressEvent::UPDATE, manager,
        [&](const Notification&) {
            if (++updates == Checkpoint)
                peakAtCheckpoint = std::max(peakAtCheckpoint, benchsupport::peakMegabytes());
        },
        &token);
    const QString saved = PhotoLibrary::savedPhotosPath();
    const QString album = PhotoLibrary::albumFolderPath(project->name());
    // One save of every frame; each round starts from an empty library folder and album.
    const auto runOurs = [&]() -> std::optional<double> {
        ended = false;
        succeeded = false;
        updates = 0;
        QDir(saved).removeRecursively();
        QDir(album).removeRecursively();
        settleDisk();
        benchsupport::resetPeakMemory();
        const double ms = benchsupport::millisecondsOf([&] {
            manager->exportAllImages();
            while (!ended)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        });
        peakAtEnd = std::max(peakAtEnd, benchsupport::peakMegabytes());
        PhotoLibrary::shared()->waitUntilIdle();
        if (!succeeded || filesIn(saved) != frameCount || filesIn(album) != frameCount) {
            std::fprintf(stderr, "the export did not complete: %d saved, %d in the album\n", filesIn(saved),
                         filesIn(album));
            return std::nullopt;
        }
        return ms;
    };

    // The peer: cp into one folder, ln into another; then the same with every written file synced.
    const auto peer = [&](const QString& name, bool sync) {
        const QString target = home.filePath(name);
        settleDisk();
        const double ms = benchsupport::millisecondsOf([&] {
            run(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("mkdir -p \"$1/saved\" \"$1/album\" && cp -L \"$0\"/*.jpg \"$1/saved/\" && "
                                "ln \"$1\"/saved/*.jpg \"$1/album/\"") +
                     (sync ? QStringLiteral(" && find \"$1\" -exec sync {} +") : QString()),
                 stage, target});
        });
        if (filesIn(target + QStringLiteral("/album")) != frameCount)
            std::fprintf(stderr, "the peer copy is incomplete\n");
        QDir(target).removeRecursively();
        return ms;
    };

    // The sides take turns, so a disk or a host that speeds up or slows down midway weighs on both.
    std::vector<double> ours;
    std::vector<double> cps;
    std::vector<double> cpSyncs;
    for (int round = 0; round < rounds; ++round) {
        const auto runPeers = [&] {
            cps.push_back(peer(QStringLiteral("cp"), false));
            cpSyncs.push_back(peer(QStringLiteral("cpsync"), true));
        };
        if (round % 2 == 1)
            runPeers();
        const std::optional<double> ms = runOurs();
        if (!ms)
            return 1;
        ours.push_back(*ms);
        if (round % 2 == 0)
            runPeers();
    }
    const double oursMs = benchsupport::median(ours);
    const double cpMs = benchsupport::median(cps);
    const double cpSyncMs = benchsupport::median(cpSyncs);
    if (rounds > 1)
        for (int round = 0; round < rounds; ++round)
            std::printf("  round %d: exportAllImages %.0f ms, cp + ln %.0f ms, cp + ln + sync %.0f ms\n",
                        round + 1, ours[size_t(round)], cps[size_t(round)], cpSyncs[size_t(round)]);

    std::printf("saving %d frames into the photo library and the project's album (median of %d round%s):\n",
                frameCount, rounds, rounds == 1 ? "" : "s");
    std::printf("  exportAllImages (EXIF rewritten, flushed, linked, indexed): %8.0f ms  %7.1f frames/s\n",
                oursMs, frameCount * 1000.0 / oursMs);
    std::printf("  cp + ln of the originals:                                   %8.0f ms  %7.1f frames/s\n",
                cpMs, frameCount * 1000.0 / cpMs);
    std::printf("  cp + ln, then sync of the written files:                    %8.0f ms  %7.1f frames/s\n",
                cpSyncMs, frameCount * 1000.0 / cpSyncMs);
    std::printf("  ratio exportAllImages / cp + ln:        %.2fx (target: within 2x)\n", oursMs / cpMs);
    std::printf("  ratio exportAllImages / cp + ln + sync: %.2fx\n", oursMs / cpSyncMs);
    if (frameCount >= Checkpoint)
        std::printf("  peak memory: %ld MB at %d frames, %ld MB at %d frames (target: flat)\n",
                    peakAtCheckpoint, Checkpoint, peakAtEnd, frameCount);
    else
        std::printf("  peak memory: %ld MB at %d frames\n", peakAtEnd, frameCount);
    center.removeObserver(&token);
    QDir(saved).removeRecursively();
    QDir(album).removeRecursively();
    return 0;
}
