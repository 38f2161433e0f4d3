// Render throughput: 300 frames of 12 MP JPEG (and a 1080p set) rendered by the engine into a
// movie, side by side in one run with ffmpeg doing the same job (the same files scaled to the
// engine's output size, the same x264 preset, bit rate, pixel format, colour matrix, frame count
// and silent AAC track), and with the encoder's ceiling (x264 alone, same preset and bit rate, on
// those frames already decoded and scaled to raw YUV in memory). Prints time, frames per second,
// SSIM against the source frames scaled to the output size, and peak memory of each, and the
// ratios against their targets.
//
//   bench_render [frames] [--rounds N] [--workers N] [--engine-only [--loops N]]
// (--loops renders the frames 1 + N times, to watch memory over a longer render)
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "render/engine/ExportManager.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct FrameSet {
    const char* name;
    int width;
    int height;
};

// A picture with a photo's mix: smooth light, fine detail that stays from frame to frame (the
// scene), a little sensor grain that does not, and objects that move, as in a time-lapse.
QImage scene(int width, int height, int index) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(quint32(index * 7919 + width));
    const double phase = index * 0.05;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int g = int(90 + 60 * std::sin(y * 6.0 / height + phase));
        for (int x = 0; x < width; ++x) {
            const quint32 hash = (quint32(x) * 73856093u) ^ (quint32(y) * 19349663u);
            const int detail = int((hash >> 7) % 21) - 10;
            const int grain = int(random.bounded(9)) - 4;
            const int r =
                std::clamp(int(120 + 80 * std::sin(x * 5.0 / width + phase)) + detail + grain, 0, 255);
            const int b =
                std::clamp(int(110 + 70 * std::cos((x + y) * 4.0 / width - phase)) + detail + grain, 0, 255);
            line[x] = qRgb(r, std::clamp(g + detail + grain, 0, 255), b);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        const double cx = width * (0.1 + 0.8 * std::fmod(0.13 * i + index * 0.004 * (i + 1), 1.0));
        const double cy = height * (0.15 + 0.7 * std::fmod(0.29 * i + index * 0.003, 1.0));
        painter.setBrush(QColor::fromHsv((i * 30 + index) % 360, 200, 220));
        painter.setPen(QPen(Qt::black, width / 400.0));
        painter.drawEllipse(QPointF(cx, cy), width / 14.0, width / 14.0);
    }
    return image;
}

// Makes the set's JPEG files (0000001.jpg ...) once; later runs reuse them.
bool ensureFrames(const QString& folder, const FrameSet& set, int count) {
    QDir().mkpath(folder);
    std::atomic<int> next{1};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    const int workers = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int t = 0; t < workers; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i <= count && ok; i = next++) {
                const QString path = QStringLiteral("%1/%2.jpg").arg(folder).arg(i, 7, 10, QLatin1Char('0'));
                if (QFileInfo(path).size() > 0)
                    continue;
                Result<QByteArray> bytes = ImageCodec::encodeJPEG(scene(set.width, set.height, i), 0.9);
                QFile file(path);
                if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size())
                    ok = false;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    return ok;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = false;
    QString detail;
    QSize size;
    int frames = 0;
    long peakMegabytes = 0;
    QString moviePath;
};

// Resident memory now: the engine's peak where the kernel cannot reset the process's peak.
long residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) / 1024 : 0;
}

Run failedRun(const QString& detail) {
    Run run;
    run.detail = detail;
    return run;
}

void describeMovie(Run& run, const QString& path) {
    run.moviePath = path;
    if (std::optional<MovieInfo> info = MovieInfo::probe(path)) {
        run.size = QSize(info->width, info->height);
        run.frames = int(info->frameCount);
        run.detail =
            QStringLiteral("%1x%2, %3 frames").arg(info->width).arg(info->height).arg(info->frameCount);
    }
}

Run renderWithEngine(ManagedObjectContext* context, const QString& folder, int count, int loops,
                     const QString& name) {
    Model* model = Model::sharedModel();
    Project* project = model->createNewProject(name);
    project->setPlaybackSpeed(30);
    project->setMovieExportNumberOfLoops(loops);
    // The originals are the set's files themselves, linked into the frame folders.
    for (int i = 1; i <= count; ++i) {
        Snapshot* frame =
            project->addImage(QByteArray(), {{QStringLiteral("UIImageOrientation"), 2}}, context);
        if (frame == nullptr)
            return failedRun(QStringLiteral("a frame could not be added"));
        const QString original = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
        QDir().mkpath(QFileInfo(original).absolutePath());
        const QString source = QStringLiteral("%1/%2.jpg").arg(folder).arg(i, 7, 10, QLatin1Char('0'));
        if (!QFile::link(source, original) && !QFile::copy(source, original))
            return failedRun(QStringLiteral("cannot link %1").arg(source));
    }
    context->save();
    model->setCurrentProject(project);

    ExportManager* manager = ExportManager::sharedExportManager();
    std::atomic<bool> ended{false};
    std::atomic<bool> succeeded{false};
    NotificationCenter& center = NotificationCenter::defaultCenter();
    int token = 0;
    center.addObserver(
        ProgressEvent::END, manager, [&](const Notification&) { ended = true; }, &token);
    center.addObserver(
        ExportManager::EVT_VIDEO_EXPORT_SUCCESS, manager, [&](const Notification&) { succeeded = true; },
        &token);
    const bool exactPeak = benchsupport::resetPeakMemory();
    long sampledPeak = 0;
    const double cpuBefore = benchsupport::processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    Run run;
    // The bench sleeps between the render's events, so it takes no core from the render.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { sampledPeak = std::max(sampledPeak, residentMegabytes()); });
    if (!exactPeak)
        sampler.start(20);
    manager->exportMovie(MovieRenderJob::forProject(Model::sharedModel()->currentProject()));
    while (!ended || manager->isRendering())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    sampler.stop();
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpuSeconds = benchsupport::processCpuSeconds() - cpuBefore;
    run.peakMegabytes = exactPeak ? benchsupport::peakMegabytes() : sampledPeak;
    center.removeObserver(&token);
    run.ok = succeeded;
    describeMovie(run, manager->lastVideoSavedPath());
    return run;
}

QString frameFiles(const QString& folder) {
    return folder + QStringLiteral("/%07d.jpg");
}

// Scaling to the movie size in the colour matrix and range the engine writes (BT.709, limited).
QString scaleFilter(QSize size, const char* flags) {
    return QStringLiteral("scale=%1:%2:flags=%3:out_color_matrix=bt709:out_range=tv,format=yuv420p")
        .arg(size.width())
        .arg(size.height())
        .arg(QLatin1String(flags));
}

// What the engine's encoder is told, for the peer and the ceiling alike.
QStringList x264Arguments(double bitRate) {
    return {"-c:v",
            "libx264",
            "-preset",
            VideoSettings::x264Preset,
            "-b:v",
            QString::number(qint64(bitRate)),
            "-pix_fmt",
            "yuv420p",
            "-colorspace",
            "bt709",
            "-color_primaries",
            "bt709",
            "-color_trc",
            "bt709",
            "-color_range",
            "tv"};
}

Run runFfmpeg(const QStringList& arguments, const QString& output) {
    QFile::remove(output);
    const benchsupport::ChildRun child = benchsupport::runChild(QStringLiteral("ffmpeg"), arguments);
    Run run;
    run.seconds = child.seconds;
    run.cpuSeconds = child.cpuSeconds;
    run.ok = child.ok;
    run.peakMegabytes = child.peakMegabytes;
    if (!child.ok)
        std::fprintf(stderr, "ffmpeg: %s\n", child.errorOutput.constData());
    describeMovie(run, output);
    return run;
}

// The same job as the engine: the same JPEG files decoded, scaled to the engine's movie size,
// encoded with the same preset and bit rate into a QuickTime movie with a silent mono AAC track.
Run renderWithFfmpeg(const QString& folder, int count, QSize size, double bitRate, const QString& output) {
    QStringList arguments{"-y",
                          "-v",
                          "error",
                          "-framerate",
                          "30",
                          "-i",
                          frameFiles(folder),
                          "-f",
                          "lavfi",
                          "-i",
                          "anullsrc=r=44100:cl=mono",
                          "-map",
                          "0:v",
                          "-map",
                          "1:a",
                          "-frames:v",
                          QString::number(count),
                          "-vf",
                          scaleFilter(size, "bicubic")};
    arguments += x264Arguments(bitRate);
    arguments += {"-c:a", "aac", "-b:a", "64000", "-shortest", "-f", "mov", output};
    return runFfmpeg(arguments, output);
}

// The frames decoded and scaled to raw YUV once (not timed), kept in memory (/dev/shm). Files of
// more than 2 GiB hold the first frames only; the encoder loops over them to reach count.
struct RawFrames {
    QString path;
    int frames = 0;
};

RawFrames makeRawFrames(const QString& folder, int count, QSize size, const QString& scratch) {
    const qint64 frameBytes = qint64(size.width()) * size.height() * 3 / 2;
    RawFrames raw{scratch + QStringLiteral("/frames.yuv"),
                  int(std::clamp<qint64>((2LL << 30) / frameBytes, 1, count))};
    const benchsupport::ChildRun child = benchsupport::runChild(
        QStringLiteral("ffmpeg"),
        {"-y", "-v", "error", "-framerate", "30", "-i", frameFiles(folder), "-frames:v",
         QString::number(raw.frames), "-vf", scaleFilter(size, "bicubic"), "-f", "rawvideo", raw.path});
    if (!child.ok) {
        std::fprintf(stderr, "ffmpeg (raw frames): %s\n", child.errorOutput.constData());
        raw.frames = 0;
    }
    return raw;
}

// The encoder's ceiling: x264 with the engine's settings on frames that need no decoding or scaling.
Run encodeRawFrames(const RawFrames& raw, int count, QSize size, double bitRate, const QString& output) {
    QStringList arguments{"-y",
                          "-v",
                          "error",
                          "-f",
                          "rawvideo",
                          "-pix_fmt",
                          "yuv420p",
                          "-s",
                          QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                          "-framerate",
                          "30",
                          "-stream_loop",
                          QString::number((count - 1) / raw.frames),
                          "-i",
                          raw.path,
                          "-frames:v",
                          QString::number(count)};
    arguments += x264Arguments(bitRate);
    arguments += {"-f", "mov", output};
    return runFfmpeg(arguments, output);
}

// SSIM (all planes) of a movie against the source frames scaled to its size (Lanczos, BT.709
// limited range, 4:2:0), paired by frame number; a movie that opens with extra frames (the
// engine shows its first frame from time zero as well) is paired from its first extra frame on.
// -1 when it cannot be measured.
double ssimAgainstSources(const Run& movie, const QString& folder, int count) {
    const QSize size = movie.size;
    const int extra = std::max(0, movie.frames - count);
    const benchsupport::ChildRun child = benchsupport::runChild(
        QStringLiteral("ffmpeg"),
        {"-v", "info", "-nostats", "-i", movie.moviePath, "-framerate", "30", "-i", frameFiles(folder),
         "-lavfi",
         QStringLiteral(
             "[1:v]%1,setpts=N/(30*TB)[ref];[0:v]trim=start_frame=%2,setpts=N/(30*TB),format=yuv420p[out];"
             "[out][ref]ssim=shortest=1")
             .arg(scaleFilter(size, "lanczos"))
             .arg(extra),
         "-f", "null", "-"});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("SSIM .* All:([0-9.]+)"))
                                              .match(QString::fromUtf8(child.errorOutput));
    return child.ok && match.hasMatch() ? match.captured(1).toDouble() : -1;
}

void printRow(const char* name, const Run& run, int frames, double ssim) {
    std::printf("  %-16s %8.2f s %8.2f frames/s %7.1f CPU-s   SSIM %s   peak %5ld MB   (%s)%s\n", name,
                run.seconds, frames / run.seconds, run.cpuSeconds,
                ssim >= 0 ? qPrintable(QString::number(ssim, 'f', 4)) : "  --  ", run.peakMegabytes,
                qPrintable(run.detail), run.ok ? "" : "  FAILED");
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/framedesk-bench-XXXXXX"));
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    int count = 300;
    int workers = 0;
    bool engineOnly = false;
    int loops = 0;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QStringLiteral("--rounds") && i + 1 < argc)
            rounds = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (arg == QStringLiteral("--loops") && i + 1 < argc)
            loops = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (arg == QStringLiteral("--engine-only"))
            engineOnly = true;
        else if (arg == QStringLiteral("--workers") && i + 1 < argc)
            workers = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (arg.toInt() > 0)
            count = arg.toInt();
    }

    auto coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    if (!coordinator->addPersistentStore(home.path() + QStringLiteral("/bench.sqlite"), &error)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error.description));
        return 1;
    }
    ManagedObjectContext context(coordinator);
    Model::sharedModel()->initialize(&context);
    ExportManager::sharedExportManager()->setFrameDrawingWorkers(workers);

    const double bitRate = ExportManager::calculateBpsBasedOnQuality(0.75); // a new project's quality
    const int drawingWorkers = ExportManager::sharedExportManager()->frameDrawingWorkers();
    std::printf("render bench: %d frames at 30 FPS, %.0f bits/s, x264 preset \"%s\", %u cores\n", count,
                bitRate, VideoSettings::x264Preset, std::thread::hardware_concurrency());
    std::printf("The same work on each side: the same JPEG files to a movie of the engine's output size,\n"
                "same preset, bit rate, yuv420p BT.709, frame count and a silent AAC track.\n"
                "  engine:  ExportManager (%d drawing workers, x264's own threads, every core)\n"
                "  ffmpeg:  ffmpeg decoding and scaling the files (-vf scale=W:H), libx264 (every core)\n"
                "  ceiling: ffmpeg's libx264 alone on the frames already scaled to raw YUV in memory\n",
                drawingWorkers);
    const FrameSet sets[] = {{"12 MP JPEG", 4000, 3000}, {"1080p JPEG", 1920, 1080}};
    const double targets[] = {1.8, 1.3};
    bool allOk = true;
    for (int s = 0; s < 2; ++s) {
        const FrameSet& set = sets[s];
        const QString folder =
            QStringLiteral(FRAMEDESK_BENCH_DATA_DIR "/scene2-%1x%2").arg(set.width).arg(set.height);
        if (!ensureFrames(folder, set, count)) {
            std::fprintf(stderr, "cannot make the %s frames in %s\n", set.name, qPrintable(folder));
            return 1;
        }
        std::printf("\n%s (%dx%d), %d frames\n", set.name, set.width, set.height, count);
        // Raw frames in memory where /dev/shm exists, so the ceiling never waits for a disk.
        QTemporaryDir scratch(
            (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : home.path()) +
            QStringLiteral("/framedesk-bench-render-XXXXXX"));
        // The three take turns, so all meet the same load on a shared machine.
        std::vector<double> overFfmpeg, overCeiling;
        Run engine, ffmpeg, ceiling;
        RawFrames raw;
        for (int round = 1; round <= rounds; ++round) {
            const int passes = 1 + (engineOnly ? loops : 0);
            engine = renderWithEngine(&context, folder, count, passes - 1, QString::fromLatin1(set.name));
            allOk = allOk && engine.ok;
            if (engineOnly || !engine.ok) {
                printRow("engine", engine, count * passes, -1);
                continue;
            }
            ffmpeg = renderWithFfmpeg(folder, count, engine.size, bitRate,
                                      home.path() + QStringLiteral("/ffmpeg.mov"));
            if (raw.frames == 0)
                raw = makeRawFrames(folder, count, engine.size, scratch.path());
            ceiling = raw.frames > 0 ? encodeRawFrames(raw, count, engine.size, bitRate,
                                                       scratch.path() + QStringLiteral("/ceiling.mov"))
                                     : Run{};
            allOk = allOk && ffmpeg.ok && ceiling.ok;
            overFfmpeg.push_back(ffmpeg.seconds / engine.seconds);
            overCeiling.push_back(ceiling.seconds / engine.seconds);
            if (rounds > 1)
                std::printf("  round %d: engine %.2f s, ffmpeg %.2f s, ceiling %.2f s\n", round,
                            engine.seconds, ffmpeg.seconds, ceiling.seconds);
            std::fflush(stdout);
        }
        if (engineOnly || overFfmpeg.empty())
            continue;
        QFile::remove(raw.path);
        // Quality is measured once, on the last round's movies.
        const double engineSsim = ssimAgainstSources(engine, folder, count);
        const double ffmpegSsim = ssimAgainstSources(ffmpeg, folder, count);
        printRow("engine", engine, count, engineSsim);
        printRow("ffmpeg", ffmpeg, count, ffmpegSsim);
        printRow("x264 ceiling", ceiling, count, -1);
        if (raw.frames < count)
            std::printf(
                "  (the ceiling loops over the first %d frames: raw YUV of all would not fit in 2 GiB)\n",
                raw.frames);
        const QSizeF outSize(engine.size);
        const long boundMegabytes = long(
            ExportManager::frameMemoryBound(outSize, QSize(set.width, set.height), drawingWorkers) >> 20);
        const double ratioFfmpeg = benchsupport::median(overFfmpeg);
        const double ratioCeiling = benchsupport::median(overCeiling);
        const char* over = rounds > 1 ? " (median of the rounds)" : "";
        std::printf("  engine / ffmpeg speed:        %5.2f  target >= %.1f  %s%s\n", ratioFfmpeg, targets[s],
                    verdict(ratioFfmpeg >= targets[s]), over);
        std::printf("  engine / x264 ceiling speed:  %5.2f  target >= 0.9  %s%s\n", ratioCeiling,
                    verdict(ratioCeiling >= 0.9), over);
        // The engine does the ceiling's encoding and also decodes and scales every file. Spread
        // perfectly over every core, its CPU time alone sets how close it can come.
        const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
        if (engine.cpuSeconds > 0 && ceiling.cpuSeconds > 0)
            std::printf("  CPU time engine / ceiling:    %5.2f  (the engine's CPU on %d cores takes at least "
                        "%.2f s: at most %.2f of the ceiling's speed)\n",
                        engine.cpuSeconds / ceiling.cpuSeconds, cores, engine.cpuSeconds / cores,
                        ceiling.seconds / (engine.cpuSeconds / cores));
        std::printf("  SSIM engine - ffmpeg:        %+6.4f  target >= -0.005  %s\n", engineSsim - ffmpegSsim,
                    verdict(engineSsim >= 0 && ffmpegSsim >= 0 && engineSsim - ffmpegSsim >= -0.005));
        std::printf("  peak memory engine - ffmpeg: %5ld MB  target <= %ld MB (look-ahead bound)  %s\n",
                    engine.peakMegabytes - ffmpeg.peakMegabytes, boundMegabytes,
                    verdict(engine.peakMegabytes - ffmpeg.peakMegabytes <= boundMegabytes));
        std::fflush(stdout);
    }
    // The singletons go before the store and the application they use.
    SharedInstance<ExportManager>::destroyForTesting();
    SharedInstance<Model>::destroyForTesting();
    return allOk ? 0 : 1;
}
