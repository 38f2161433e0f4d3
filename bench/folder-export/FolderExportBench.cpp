// Exporting a project's frames (photo-like 12 MP JPEG originals) into a folder through the app's
// PhotoExportManager, side by side in one run with `cp` of the same originals into a folder, and
// with `cp` followed by a sync of the copied files (the export makes each file durable before it
// takes its name). Prints frames per second, the ratios and the peak resident memory at the
// first 100 frames and at all of them.
//
//   bench_folder_export [frames] [rounds]
#include "BenchSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "render/export/PhotoExportManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

using benchsupport::settleDisk;

const QSize Original(4000, 3000);
// Distinct pictures; frames reuse them in turn (neither side looks at the picture itself).
constexpr int Pictures = 4;

// Results of one way of copying at one frame count, with one entry added per round. The
// cp-then-sync runs fill ms alone, so their peakMB stays empty and must not be passed to
// max_element and dereferenced.
struct Measure {
    std::vector<double> ms;
    std::vector<long> peakMB;
};

} // namespace

// Prepares the frames once, then runs the export and both cp variants for each frame count in
// every round. A run that writes the wrong number of files ends the program with exit code 1
// before the results are printed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number parses as 0 and is raised to 1; the default of 1000 applies when
    // the argument is left out.
    const int frameCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1;
    QTemporaryDir home;
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());

    const std::unique_ptr<ManagedObjectContext> store = benchsupport::openFrameStore(home.path());
    if (!store)
        return 1;
    // Borrowed from store, which is declared after home and so is destroyed before the temporary
    // folder is removed.
    ManagedObjectContext& context = *store;
    Model* model = benchsupport::startModel(context);

    std::printf("making %d photo-like %d x %d JPEG originals...\n", Pictures, Original.width(),
                Original.height());
    std::vector<QByteArray> pictures;
    for (int i = 0; i < Pictures; ++i)
        pictures.push_back(benchsupport::photoLikeJPEG(i + 1, Original));
    Project* project = model->createNewProject(QStringLiteral("Bench"));
    if (project == nullptr)
        return 1;
    // The first frames hold the pictures; the others' originals are hard links to them, so the
    // source takes little disk and both sides read the same cached bytes.
    QList<Snapshot*> frames;
    // Holds the path of each frame's original at the same index as in frames. The first entries
    // also serve as the link sources for the later frames.
    QStringList originals;
    for (int i = 0; i < frameCount; ++i) {
        const bool picture = i < Pictures;
        Snapshot* frame = project->addImage(picture ? pictures[size_t(i)] : QByteArray(), {}, &context);
        if (frame == nullptr)
            return 1;
        // Asked for in both cases: for a picture frame it is the file to link from, for the others
        // the place where the link goes.
        const QString path = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
        if (!picture) {
            // link() creates no folders and fails if the new name is already taken, so the folder
            // is made and a file at that path removed first. Removing a file that is not there
            // does no harm.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile::remove(path);
            // Frame index 6 links to original 2 (6 % 4). That entry already exists, because the
            // picture frames are added first. Hard links need both names on the same file system.
            if (::link(QFile::encodeName(originals.at(i % Pictures)).constData(),
                       QFile::encodeName(path).constData()) != 0) {
                std::perror("link");
                return 1;
            }
        }
        frames.append(frame);
        originals.append(path);
    }
    Error error;
    if (!context.save(&error)) {
        std::fprintf(stderr, "save: %s\n", qPrintable(error.description));
        return 1;
    }
    // The originals all have one file name, each in its frame's folder: cp copies them through
    // links named as the export names them, so it writes the same files into one folder.
    const QString named = home.filePath(QStringLiteral("originals-by-number"));
    QDir().mkpath(named);
    QStringList linkedOriginals;
    for (int i = 0; i < frameCount; ++i) {
        // Seven digits padded with zeros, counted from 1: index 0 becomes 0000001.jpg. The numbers
        // passed to the export also start at 1.
        const QString link = named + QStringLiteral("/%1.jpg").arg(i + 1, 7, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(originals.at(i)).constData(), QFile::encodeName(link).constData()) !=
            0) {
            std::perror("link");
            return 1;
        }
        linkedOriginals.append(link);
    }
    // The pictures differ in size, so the first one stands for them all and the printed figure is
    // approximate.
    const qint64 frameBytes = QFileInfo(originals.first()).size();
    std::printf("%d frames, about %.1f MB each\n", frameCount, double(frameBytes) / 1e6);

    PhotoExportManager* exporter = PhotoExportManager::shared();
    bool ended = false;
    // The handler records that the export ended, not whether it went well; runOurs finds that out
    // from errors() and the number of files written.
    NotificationCenter::defaultCenter().addObserver(ProgressEvent::END, exporter,
                                                    [&](const Notification&) { ended = true; });

    // 1000 frames gives runs of 100 and 1000, while 100 or fewer gives a single run. The smaller
    // count must stay first, since the memory comparison at the end subtracts entry 0 from entry
    // 1.
    const std::vector<int> sizes =
        frameCount > 100 ? std::vector<int>{100, frameCount} : std::vector<int>{frameCount};
    // These three are indexed by position in sizes, not by frame count.
    std::vector<Measure> ours(sizes.size());
    std::vector<Measure> cp(sizes.size());
    std::vector<Measure> cpSync(sizes.size());
    int folderNumber = 0;
    for (int round = 0; round < rounds; ++round) {
        for (size_t s = 0; s < sizes.size(); ++s) {
            const int n = sizes[s];
            QList<int> numbers;
            for (int i = 1; i <= n; ++i)
                numbers.append(i);
            const QStringList sources = linkedOriginals.mid(0, n);
            // The counter goes up once per size and round, and the two cp folders reuse its new
            // value. Fresh folders matter because the files in them are counted afterwards.
            const QString oursTarget = home.filePath(QStringLiteral("export%1").arg(++folderNumber));
            const QString cpTarget = home.filePath(QStringLiteral("cp%1").arg(folderNumber));
            const QString cpSyncTarget = home.filePath(QStringLiteral("cpsync%1").arg(folderNumber));
            // cp needs an existing folder as its target when it is given several sources. With a
            // single source and no folder, it would create a file under the folder's name.
            for (const QString& folder : {oursTarget, cpTarget, cpSyncTarget})
                QDir().mkpath(folder);

            auto runOurs = [&] {
                settleDisk();
                // Cleared before the export starts; otherwise the end of the previous run would
                // stop the wait at once.
                ended = false;
                // Done after settling and right before the timed part, so that the peak read
                // afterwards belongs to this export and not to an earlier, larger one.
                benchsupport::resetPeakMemory();
                ours[s].ms.push_back(benchsupport::millisecondsOf([&] {
                    exporter->doPhotosExportWithUrl(QUrl::fromLocalFile(oursTarget), frames.mid(0, n),
                                                    numbers, {}, true);
                    while (!ended)
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }));
                ours[s].peakMB.push_back(benchsupport::peakMegabytes());
                // Hidden files are counted too, so a leftover file whose name starts with a dot
                // makes the number differ from n and the run fail.
                const QStringList written = QDir(oursTarget).entryList(QDir::Files | QDir::Hidden);
                const bool whole = exporter->errors().isEmpty() && written.size() == n;
                if (!whole)
                    std::fprintf(stderr, "the export wrote %d of %d files: %s\n", int(written.size()), n,
                                 qPrintable(exporter->errors().value(0)));
                // Comes after the folder has been listed, and also runs when the export failed, so
                // no output is left for the next run.
                QDir(oursTarget).removeRecursively();
                return whole;
            };
            // Each copy is removed once timed: only one set of copies is on disk at a time.
            auto runCp = [&] {
                settleDisk();
                const benchsupport::ChildRun plain =
                    benchsupport::runChild(QStringLiteral("cp"), sources + QStringList{cpTarget});
                cp[s].ms.push_back(plain.seconds * 1000);
                // This is the peak of the cp process itself, whereas the export's figure covers
                // this whole program, including the pictures it holds in memory.
                cp[s].peakMB.push_back(plain.peakMegabytes);
                // The files have to be counted before the folder is removed on the next line.
                const bool whole = plain.ok && QDir(cpTarget).entryList(QDir::Files).size() == n;
                QDir(cpTarget).removeRecursively();
                // Settled again, because the copy and removal just done would otherwise run into
                // the timing of the second variant.
                settleDisk();
                // The first argument after the script becomes $0, the target, and the rest become
                // "$@", the sources. For 100 frames "$@" expands to 100 separate names, with no
                // quoting needed in the script.
                const benchsupport::ChildRun synced = benchsupport::runChild(
                    QStringLiteral("sh"),
                    QStringList{QStringLiteral("-c"),
                                QStringLiteral("cp \"$@\" \"$0\" && find \"$0\" -exec sync {} +"),
                                cpSyncTarget} +
                        sources);
                cpSync[s].ms.push_back(synced.seconds * 1000);
                QDir(cpSyncTarget).removeRecursively();
                if (!whole || !synced.ok)
                    std::fprintf(stderr, "cp failed: %s%s\n", plain.errorOutput.constData(),
                                 synced.errorOutput.constData());
                return whole && synced.ok;
            };
            // The order alternates between rounds, with the export first in even ones. Because of
            // &&, a failure in the first side skips the second.
            const bool ok = round % 2 == 0 ? runOurs() && runCp() : runCp() && runOurs();
            if (!ok)
                return 1;
        }
    }

    std::printf("exporting into a folder (median of %d round%s):\n", rounds, rounds == 1 ? "" : "s");
    for (size_t s = 0; s < sizes.size(); ++s) {
        const int n = sizes[s];
        const double oursMs = benchsupport::median(ours[s].ms);
        const double cpMs = benchsupport::median(cp[s].ms);
        const double cpSyncMs = benchsupport::median(cpSync[s].ms);
        // Times are reduced to their median, but memory to its maximum, so a single round with a
        // high peak stays visible.
        const long oursPeak = *std::max_element(ours[s].peakMB.begin(), ours[s].peakMB.end());
        const long cpPeak = *std::max_element(cp[s].peakMB.begin(), cp[s].peakMB.end());
        std::printf("  %d frames:\n", n);
        // Frames per second is n * 1000 / milliseconds: 1000 frames in 4000 ms gives 250.0.
        std::printf("    PhotoExportManager:      %8.0f ms  %7.1f frames/s  peak %5ld MB (whole process)\n",
                    oursMs, n * 1000.0 / oursMs, oursPeak);
        std::printf("    cp of the originals:     %8.0f ms  %7.1f frames/s  peak %5ld MB\n", cpMs,
                    n * 1000.0 / cpMs, cpPeak);
        std::printf("    cp, then sync of them:   %8.0f ms  %7.1f frames/s\n", cpSyncMs,
                    n * 1000.0 / cpSyncMs);
        // Above 1 means the export took longer: 3000 ms against 2000 ms prints 1.50x. The target
        // is information for the reader and does not affect the exit code.
        std::printf("    ratio export / cp:        %.2fx (target: at most 2x)\n", oursMs / cpMs);
        std::printf("    ratio export / cp + sync: %.2fx\n", oursMs / cpSyncMs);
    }
    // With 100 frames or fewer there is one size and nothing to compare. Otherwise the highest
    // peaks of the two sizes are subtracted and printed with a sign: 180 MB against 172 MB shows
    // +8, and a value near zero means memory does not grow with the number of frames.
    if (sizes.size() == 2) {
        const long first = *std::max_element(ours[0].peakMB.begin(), ours[0].peakMB.end());
        const long all = *std::max_element(ours[1].peakMB.begin(), ours[1].peakMB.end());
        std::printf("  peak memory %d frames - %d frames: %+ld MB (target: flat, about one frame)\n",
                    sizes[1], sizes[0], all - first);
    }
    return 0;
}
