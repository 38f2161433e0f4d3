// The summary's specs page of a project of 100,000 frames (three files each, as the camera leaves
// them), built by the card's own page code, beside the named peer `du -s -B1` over the same four
// folders (frames, rendered movies, voice-over, imported soundtrack). Both count allocated bytes;
// the bench checks that they agree and prints the median times of a few alternating rounds and
// their ratio.

#include "BenchSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSizes.h"
#include "platform/store/ManagedObjectContext.h"
#include "projects/summary/ProjSummaryImage.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <vector>

#include <sys/stat.h>

using namespace benchsupport;

namespace {

// Each frame gets three files and four media files follow, so the page and du walk 300,004 files.
// The last check looks for this number in the page as plain digits.
constexpr int Frames = 100'000;
// An odd count makes the median a round that was really measured: of 5 sorted times, the one at
// index 2.
constexpr int Rounds = 5;

// du's answer (bytes) for the folders, or -1.
long long duBytes(const QStringList& folders) {
    QProcess du;
    // -B1 makes du print single bytes instead of rounded-up larger units, and -c adds a grand
    // total as the last line, after one line per folder.
    du.start(QStringLiteral("du"),
             QStringList{QStringLiteral("-s"), QStringLiteral("-B1"), QStringLiteral("-c")} + folders);
    // A du that cannot start, runs past ten minutes or exits with an error ends in -1, a value no
    // real total can have.
    if (!du.waitForFinished(600000) || du.exitCode() != 0)
        return -1;
    const QStringList lines =
        QString::fromUtf8(du.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The last line has the form "20480, tab, total", so the field before the first tab is the sum
    // over the folders.
    return lines.isEmpty() ? -1 : lines.last().section(QLatin1Char('\t'), 0, 0).toLongLong();
}

// Allocated bytes of the folders themselves (du counts them; the page counts files only).
long long folderBlocks(const QStringList& roots) {
    long long total = 0;
    const auto add = [&](const QString& path) {
        struct stat info {};
        // lstat measures a link itself and not what it points to. st_blocks counts units of 512
        // bytes whatever the file system's own block size: a folder with 8 blocks adds 4096 bytes.
        // A path that cannot be read adds nothing.
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
            total += static_cast<long long>(info.st_blocks) * 512;
    };
    for (const QString& root : roots) {
        if (!QFileInfo(root).isDir())
            continue;
        // The iterator yields only what lies below root, so root is added by hand. Leaving out "."
        // and ".." there keeps a folder from being counted again through its own entries.
        add(root);
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            add(it.next());
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // value the caller has set is kept; otherwise the bench runs without a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Declared before the context, so it is destroyed after it: the scratch folder is still there
    // when the store is closed.
    QTemporaryDir home;
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());
    QApplication app(argc, argv);

    std::unique_ptr<ManagedObjectContext> context = openFrameStore(home.path());
    if (!context)
        return 1;
    Model* model = startModel(*context);
    Project* project = model->createNewProject(QStringLiteral("Hundred Thousand"));
    if (!project)
        return 1;
    model->setCurrentProject(project);

    // --- the project: records and files ---
    QElapsedTimer made;
    made.start();
    // The three pictures are encoded once and the same bytes are written for each frame, so set-up
    // time goes into records and files and not into JPEG encoding.
    const QByteArray original = photoLikeJPEG(1, QSize(200, 150));
    const QByteArray preview = photoLikeJPEG(2, QSize(160, 120));
    const QByteArray thumbnail = photoLikeJPEG(3, QSize(80, 80));
    std::vector<Snapshot*> frames;
    frames.reserve(Frames);
    for (int i = 0; i < Frames; ++i) {
        auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
        frame->setOrderingIndex(i);
        frame->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
        frame->setNeedsPreviewImageGeneration(false);
        project->addRelatedObject(QStringLiteral("snapshots"), frame);
        frames.push_back(frame);
    }
    // One save after the loop covers all the inserted frames; saving inside it would mean 100,000
    // saves.
    context->save();
    for (Snapshot* frame : frames) {
        // The pairs carry pointers to the three byte arrays, so the loop copies no picture data.
        for (const auto& [kind, bytes] : {std::pair{SnapshotImageKindOriginal, &original},
                                          std::pair{SnapshotImageKindRetinaPreview, &preview},
                                          std::pair{SnapshotImageKindRetinaThumbnail, &thumbnail}}) {
            if (!writePlainFile(Snapshot::getImagePathForImageOfKind(kind, frame), *bytes))
                return 1;
        }
    }
    frames.clear();
    const QString id = project->uniqueID();
    // The order matters: the media files below are placed by index, movies in 1, voice-over in 2
    // and the soundtrack in 3. The frame files belong under 0.
    const QStringList folders = {
        Project::getProjectStorageBasePath(project), ProjectFolders::exportedVideosFolder(id),
        ProjectFolders::userRecordedAudioFolder(id), ProjectFolders::importedAudioFolder(id)};
    const QByteArray movie(8 * 1024 * 1024, 'm');
    writePlainFile(folders[1] + QStringLiteral("/movie_1.mp4"), movie);
    writePlainFile(folders[1] + QStringLiteral("/movie_2.mp4"), movie);
    writePlainFile(folders[2] + QStringLiteral("/01_userrecording.caf"), QByteArray(512 * 1024, 'v'));
    writePlainFile(folders[3] + QStringLiteral("/song.m4a"), QByteArray(3 * 1024 * 1024, 's'));
    // Block counts can still change on file systems that allocate late, so the data is written out
    // before either side counts it.
    settleDisk();
    std::printf("summary bench: %d frames, %d files (%.1f s to make)\n", Frames, Frames * 3 + 4,
                made.elapsed() / 1000.0);

    // --- the card, with the project loaded as the summary loads it ---
    ProjSummaryImage card;
    card.resize(390, 600);
    card.setCurrentProject(project);
    QElapsedTimer wait;
    wait.start();
    // Running the event loop lets queued work of the card proceed between looks. The wait ends at
    // the first page that is not empty, or after 60 seconds.
    while (card.getHTML().isEmpty() && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // One untimed round of each first, so both start from the same warm caches; then they
    // alternate.
    card.setCurrentProject(project);
    const QString page = card.getHTML();
    const long long duTotal = duBytes(folders);
    const std::uint64_t ours = ProjSummaryImage::projectSizeOnDisk(project);
    std::vector<double> pageMs;
    std::vector<double> duMs;
    std::vector<double> sizeMs;
    for (int round = 0; round < Rounds; ++round) {
        // Kept outside the timed call, so the cost of setting the project is not part of pageMs.
        card.setCurrentProject(project);
        pageMs.push_back(millisecondsOf([&] { card.getHTML(); }));
        // This time includes starting the du process and reading its answer, as a user of the
        // command would see it.
        duMs.push_back(millisecondsOf([&] { duBytes(folders); }));
        // The size is timed by a call of its own, so the "of which" line is a separate measurement
        // and not a part cut out of pageMs.
        sizeMs.push_back(millisecondsOf([&] { ProjSummaryImage::projectSizeOnDisk(project); }));
    }
    const double pageMedian = median(pageMs);
    const double duMedian = median(duMs);
    const long long folderBytes = folderBlocks(folders);
    // The page leaves out the folders' own blocks, so they are added before comparing: files of
    // 12,288 bytes and folders of 8,192 agree with a du total of 20,480. A difference changes only
    // the printed words, not the exit code.
    std::printf("  size on disk: page %llu bytes (\"%s\", files); du %lld bytes = files + %lld bytes of the "
                "folders themselves: %s\n",
                static_cast<unsigned long long>(ours), qPrintable(FileSizes::byteCountText(ours)), duTotal,
                folderBytes,
                duTotal == static_cast<long long>(ours) + folderBytes ? "they agree" : "THEY DIFFER");
    std::printf("  specs page (the card's page code)  median %8.1f ms of %d rounds\n", pageMedian, Rounds);
    std::printf("    of which the size on disk     median %8.1f ms\n", median(sizeMs));
    std::printf("  du -s -B1 (same four folders)      median %8.1f ms of %d rounds\n", duMedian, Rounds);
    // 120 ms for the page against 100 ms for du prints 1.20x, just on the target. A du median of
    // zero prints 0.00x instead of dividing by it.
    std::printf("  ratio page / du: %.2fx (target: at most 1.2x)\n",
                duMedian > 0 ? pageMedian / duMedian : 0.0);
    std::printf("  page holds %lld characters; \"Total Frames\" %s\n", static_cast<long long>(page.size()),
                page.contains(QStringLiteral("%1").arg(Frames)) ? "reads 100000" : "is WRONG");
    Dispatch::main([] {});
    return 0;
}
