// Render throughput: 300 frames of 12 MP JPEG (and a 1080p set) rendered by the engine into a
// movie, side by side in one run with ffmpeg encoding the same files at the same bit rate:
//   ffmpeg -framerate 30 -i %07d.jpg -c:v libx264 -b:v <bits> -pix_fmt yuv420p out.mp4
// Prints seconds and frames per second of both and their ratio.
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
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "render/engine/ExportManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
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

long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

long residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) / 1024 : 0;
}

struct Run {
    double seconds = 0;
    bool ok = false;
    QString detail;
    // Largest resident memory while the first and the second half of the frames were written.
    long firstHalfMegabytes = 0;
    long secondHalfMegabytes = 0;
};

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
            return {0, false, QStringLiteral("a frame could not be added")};
        const QString original = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
        QDir().mkpath(QFileInfo(original).absolutePath());
        const QString source = QStringLiteral("%1/%2.jpg").arg(folder).arg(i, 7, 10, QLatin1Char('0'));
        if (!QFile::link(source, original) && !QFile::copy(source, original))
            return {0, false, QStringLiteral("cannot link %1").arg(source)};
    }
    context->save();
    model->setCurrentProject(project);

    ExportManager* manager = ExportManager::sharedExportManager();
    std::atomic<bool> ended{false};
    std::atomic<bool> succeeded{false};
    std::atomic<int> updates{0};
    NotificationCenter& center = NotificationCenter::defaultCenter();
    int token = 0;
    center.addObserver(
        ProgressEvent::END, manager, [&](const Notification&) { ended = true; }, &token);
    center.addObserver(
        ProgressEvent::UPDATE, manager, [&](const Notification&) { ++updates; }, &token);
    center.addObserver(
        ExportManager::EVT_VIDEO_EXPORT_SUCCESS, manager, [&](const Notification&) { succeeded = true; },
        &token);
    QElapsedTimer timer;
    timer.start();
    Run run;
    manager->exportMovie();
    while (!ended || manager->isRendering()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        long& half = updates < count * (1 + loops) / 2 ? run.firstHalfMegabytes : run.secondHalfMegabytes;
        half = std::max(half, residentMegabytes());
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    center.removeObserver(&token);
    run.ok = succeeded;
    std::optional<MovieInfo> info = MovieInfo::probe(manager->lastVideoSavedPath());
    if (info)
        run.detail =
            QStringLiteral("%1x%2, %3 frames").arg(info->width).arg(info->height).arg(info->frameCount);
    return run;
}

Run renderWithFfmpeg(const QString& folder, double bitRate, const QString& output) {
    QFile::remove(output);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("ffmpeg"),
                  {"-y", "-v", "error", "-framerate", "30", "-i", folder + QStringLiteral("/%07d.jpg"),
                   "-c:v", "libx264", "-b:v", QString::number(qint64(bitRate)), "-pix_fmt", "yuv420p",
                   output});
    process.waitForFinished(-1);
    Run run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    std::optional<MovieInfo> info = MovieInfo::probe(output);
    if (info)
        run.detail =
            QStringLiteral("%1x%2, %3 frames").arg(info->width).arg(info->height).arg(info->frameCount);
    return run;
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
    std::printf("render bench: %d frames at 30 FPS, %.0f bits/s, %u cores\n", count, bitRate,
                std::thread::hardware_concurrency());
    const FrameSet sets[] = {{"12 MP JPEG", 4000, 3000}, {"1080p JPEG", 1920, 1080}};
    bool allOk = true;
    for (const FrameSet& set : sets) {
        const QString folder =
            QStringLiteral(FRAMEDESK_BENCH_DATA_DIR "/scene2-%1x%2").arg(set.width).arg(set.height);
        if (!ensureFrames(folder, set, count)) {
            std::fprintf(stderr, "cannot make the %s frames in %s\n", set.name, qPrintable(folder));
            return 1;
        }
        std::printf("\n%s (%dx%d), %d frames\n", set.name, set.width, set.height, count);
        // Engine and ffmpeg take turns, so both meet the same load on a shared machine.
        std::vector<double> ratios;
        for (int round = 1; round <= rounds; ++round) {
            const int passes = 1 + (engineOnly ? loops : 0);
            const Run engine =
                renderWithEngine(&context, folder, count, passes - 1, QString::fromLatin1(set.name));
            const double engineFps = count * passes / engine.seconds;
            std::printf("  engine: %7.2f s  %7.2f frames/s  (%s)%s\n", engine.seconds, engineFps,
                        qPrintable(engine.detail), engine.ok ? "" : "  FAILED");
            std::printf("          memory while rendering: %ld MB (first half), %ld MB (second half); "
                        "process peak %ld MB\n",
                        engine.firstHalfMegabytes, engine.secondHalfMegabytes, peakMegabytes());
            allOk = allOk && engine.ok;
            if (engineOnly)
                continue;
            const Run ffmpeg = renderWithFfmpeg(folder, bitRate, home.path() + QStringLiteral("/ffmpeg.mp4"));
            const double ffmpegFps = count / ffmpeg.seconds;
            std::printf("  ffmpeg: %7.2f s  %7.2f frames/s  (%s)%s\n", ffmpeg.seconds, ffmpegFps,
                        qPrintable(ffmpeg.detail), ffmpeg.ok ? "" : "  FAILED");
            std::printf("  ratio engine/ffmpeg: %.2f\n", engineFps / ffmpegFps);
            std::fflush(stdout);
            allOk = allOk && ffmpeg.ok;
            ratios.push_back(engineFps / ffmpegFps);
        }
        if (ratios.size() > 1) {
            std::sort(ratios.begin(), ratios.end());
            std::printf("  median ratio over %zu rounds: %.2f\n", ratios.size(), ratios[ratios.size() / 2]);
        }
        std::fflush(stdout);
    }
    // The singletons go before the store and the application they use.
    SharedInstance<ExportManager>::destroyForTesting();
    SharedInstance<Model>::destroyForTesting();
    return allOk ? 0 : 1;
}
