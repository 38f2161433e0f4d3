// Flip-book pictures: what showing one frame costs the main thread while playing, with the
// frames decoded ahead by PlaybackFrameLoader, side by side in one run with its peer, decoding
// each frame's preview on the main thread when it is shown (the plain way). Frames are
// preview-sized (1560 x 1170) photo-like JPEGs shown in a 780 x 585 pixel picture, paced at
// the project rate as the clock asks for them. Also prints the memory the loader held against
// keeping every decoded frame.
#include "projects/playback/PlaybackFrameLoader.h"

#include "platform/imaging/ImageCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int Frames = 240;
const QSize Preview(1560, 1170);
const QSize Shown(780, 585);
using Clock = std::chrono::steady_clock;

QByteArray photoLikeJPEG(int seed) {
    QImage image(Preview, QImage::Format_RGB32);
    QRandomGenerator random{quint32(seed)};
    QLinearGradient sky(0, 0, 0, Preview.height());
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 200, 90));
    QPainter painter(&image);
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), random.bounded(255), random.bounded(255), 180));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(Preview.width()), random.bounded(Preview.height())),
                            random.bounded(40, 300), random.bounded(40, 300));
    }
    painter.end();
    // Sensor-like grain, so the JPEG is as heavy as a photo's.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.bounded(17)) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return *ImageCodec::encodeJPEG(image, 0.85);
}

struct Figures {
    double meanMs = 0;
    double p95Ms = 0;
    double maxMs = 0;
    int late = 0; // frames whose main-thread cost took longer than the frame interval
};

Figures summarise(std::vector<double> costs, double intervalMs) {
    Figures f;
    for (double c : costs) {
        f.meanMs += c / costs.size();
        f.late += c > intervalMs ? 1 : 0;
    }
    std::sort(costs.begin(), costs.end());
    f.p95Ms = costs[size_t(costs.size() * 0.95)];
    f.maxMs = costs.back();
    return f;
}

// Shows every frame at `fps`, as the clock asks: `show(k)` is what the main thread does for
// frame k; the time left in the frame's interval is spent waiting, as the run loop would.
std::vector<double> play(double fps, const std::function<void(int)>& show) {
    std::vector<double> costs;
    const auto start = Clock::now();
    for (int k = 0; k < Frames; ++k) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(k / fps));
        const auto before = Clock::now();
        show(k);
        costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    return costs;
}

void print(const char* name, const Figures& f) {
    std::printf("  %-34s mean %6.2f ms  p95 %6.2f ms  max %6.2f ms  late %3d of %d\n", name, f.meanMs,
                f.p95Ms, f.maxMs, f.late, Frames);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    QList<PlaybackFrameLoader::Source> sources;
    std::printf("making %d preview-sized frames...\n", Frames);
    std::printf(
        "same work on both sides: the same JPEG file for each frame shown, at the same pace and size\n"
        "(the peer decodes it at full size, as the plain way does; the loader at the shown size)\n");
    for (int i = 0; i < Frames; ++i) {
        const QString path = folder.filePath(QStringLiteral("%1.jpg").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(photoLikeJPEG(i)) < 0)
            return 1;
        sources.append({path, 0});
    }

    for (double fps : {30.0, 60.0}) {
        const double intervalMs = 1000.0 / fps;
        std::printf("\n%.0f FPS (%.1f ms a frame), main-thread cost of showing a frame:\n", fps, intervalMs);

        // Peer: the frame decoded where it is shown.
        const Figures plain = summarise(
            play(fps, [&](int k) { (void)PlaybackFrameLoader::decode(sources[k], {}); }), intervalMs);

        // The loader decodes on its workers (one per core unless told); the peer on the main thread
        // alone, so the loader also runs with a single worker.
        const auto playAhead = [&](PlaybackFrameLoader& loader) {
            loader.setFrames(sources);
            loader.setTargetSize(Shown);
            return summarise(play(fps,
                                  [&](int k) {
                                      (void)loader.picture(k);
                                      QList<int> next;
                                      for (int j = 1; j <= loader.window(); ++j)
                                          next.append((k + j) % Frames);
                                      loader.prefetch(next);
                                  }),
                             intervalMs);
        };
        PlaybackFrameLoader loader;
        const Figures ahead = playAhead(loader);
        PlaybackFrameLoader single(1);
        const Figures aheadSingle = playAhead(single);
        print("decoded when shown (peer)", plain);
        print("decoded ahead (PlaybackFrameLoader)", ahead);
        print("decoded ahead, 1 worker", aheadSingle);
        std::printf(
            "  ratio peer / loader (mean): %.1fx; loader: %d workers, %d ready, %d decoded on the spot\n",
            plain.meanMs / std::max(ahead.meanMs, 1e-6), loader.workerCount(), loader.readyHits(),
            loader.misses());
        std::printf(
            "  threads: peer 1 (the main thread); single-thread figure, loader with 1 worker: %.1fx\n",
            plain.meanMs / std::max(aheadSingle.meanMs, 1e-6));
        const double frameBytes = double(Shown.width()) * Shown.height() * 4;
        std::printf("  memory: loader held at most %d pictures, %.1f MB; every frame kept would be %.1f MB\n",
                    loader.peakHeldCount(), loader.peakHeldBytes() / 1048576.0,
                    Frames * frameBytes / 1048576.0);
    }
    return 0;
}
