// Photos per second through the camera's road: a 12-megapixel picture from the synthetic back
// lens becomes the JPEG file data (capture/encode), is stored as a frame (the record and the
// original file, written through a temporary name and flushed), and gets its retina preview and
// retina thumbnail, made as the capture engine makes them (from the lens's small preview picture,
// encoded, saved beside the original, the record saved). Each stage is timed on its own, and
// the sustained rate is measured with the engine's stages on a serial queue handing each photo to
// the camera's own photo road (PhotoRoad) on the main thread, as the camera runs them.
//
// Peer, side by side in the same run on the same pictures: libjpeg-turbo's TurboJPEG encoder
// writing the same original (write + fsync, no store), then vipsthumbnail making the same two
// sizes from those files (one call per size over all files, so its start-up is shared).
#include "BenchSupport.h"
#include "WebcamRun.h"

#include "capture/engine/CaptureInfo.h"
#include "capture/road/PhotoRoad.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/imaging/ImageOps.h"
#include "platform/media/capture/PhotoEncoding.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int Photos = 16;
// Photos per round of the main-thread runs: with 3 rounds, p99 is the third slowest of 192
// photos, not simply the slowest one.
constexpr int MainThreadPhotos = 64;
constexpr int Rounds = 3;
// The shortest interval of a timed shoot.
constexpr int TimerIntervalMs = 250;
const QSize Sensor(4032, 3024);
// The engine's default prioritisation (balanced) encodes at this quality.
constexpr int JpegQuality = 90;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Notes when the main thread began the event it handles now, so that the photo road's report,
// made at the end of its main-thread work for a frame, tells how long that work took.
class TimedApplication : public QGuiApplication {
  public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        const Clock::time_point outer = eventStart_;
        eventStart_ = Clock::now();
        const bool handled = QGuiApplication::notify(receiver, event);
        eventStart_ = outer;
        return handled;
    }
    static double msInThisEvent() { return msSince(eventStart_); }

  private:
    static inline Clock::time_point eventStart_{};
};

struct Stages {
    double encode = 0;
    double store = 0;
    double preview = 0;
    double thumbnail = 0;
    double total() const { return encode + store + preview + thumbnail; }
};

Stages perPhoto(const Stages& s, int photos) {
    return {s.encode / photos, s.store / photos, s.preview / photos, s.thumbnail / photos};
}

// A real sensor's picture is never smooth: grain makes the JPEG the size of a phone photo
// (a few MB at 12 MP). A tile of noise with a prime side, laid at a different offset per seed.
QImage withSensorGrain(const QImage& scene, quint32 seed) {
    constexpr int Tile = 509;
    QRandomGenerator random(seed);
    std::vector<qint8> noise(size_t(Tile) * Tile);
    for (qint8& n : noise)
        n = qint8(int(random.bounded(25)) - 12);
    QImage out = scene.copy();
    const int shift = int(random.bounded(Tile));
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const qint8* line = noise.data() + size_t((y + shift) % Tile) * Tile;
        for (int x = 0; x < out.width(); ++x) {
            const int n = line[(x * 7 + shift) % Tile];
            const QRgb p = row[x];
            row[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n / 2, 0, 255),
                          std::clamp(qBlue(p) - n, 0, 255));
        }
    }
    return out;
}

// What the engine hands the camera screen for one photo.
struct Delivered {
    QByteArray fileData;
    QByteArray preview;
    QByteArray thumb;
};

int thumbnailPixels() {
    return int(std::lround(110.0 * DeviceProfile::current().scale));
}

// The engine's side: the file data of the picture, and the preview and thumbnail made from the
// lens's preview-sized picture.
Delivered engineWork(const QImage& picture, Stages* timing) {
    Delivered out;
    auto t = Clock::now();
    out.fileData =
        PhotoEncoding::encode(picture, CapturePhotoFormat::JPEG, PhotoQualityPrioritization::Balanced, {});
    if (timing)
        timing->encode += msSince(t);
    t = Clock::now();
    const QSize previewSize =
        Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(picture.size());
    const QImage previewPicture = ImageOps::scaled(picture, previewSize, Interpolation::High);
    out.preview = Project::generatePreviewImageDataWithImage(previewPicture, previewSize, 0.9);
    if (timing)
        timing->preview += msSince(t);
    t = Clock::now();
    out.thumb = Project::generateThumbImageDataWithImage(previewPicture, thumbnailPixels());
    if (timing)
        timing->thumbnail += msSince(t);
    return out;
}

// The camera screen's side: the frame stored with its original, then the two small files.
bool storeWork(Project* project, const Delivered& photo, Stages* timing) {
    auto t = Clock::now();
    Snapshot* frame = project->addImage(photo.fileData, {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton},
                                                         {CaptureInfo::IMAGE_ORIENTATION_KEY, 0}});
    if (!frame)
        return false;
    if (timing)
        timing->store += msSince(t);
    t = Clock::now();
    const bool previewSaved =
        Project::saveImageDataForSnapshot(frame, photo.preview, SnapshotImageKindRetinaPreview);
    if (timing)
        timing->preview += msSince(t);
    t = Clock::now();
    const bool thumbSaved =
        Project::saveImageDataForSnapshot(frame, photo.thumb, SnapshotImageKindRetinaThumbnail);
    Project::updateNeedsPreviewGenerationFlagForSnapshot(frame);
    project->saveSnapShotUpdates(frame);
    if (timing)
        timing->thumbnail += msSince(t);
    return previewSaved && thumbSaved;
}

bool writeAndSync(const QString& path, const unsigned char* data, unsigned long size) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    unsigned long done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<unsigned long>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// The peer: TurboJPEG encodes and writes each original, vipsthumbnail makes the two sizes (with a
// thread per core, or with one as the road's stages run).
bool peerRound(const std::vector<QImage>& pictures, const QString& folder, Stages* timing,
               bool singleThread) {
    tjhandle encoder = tjInitCompress();
    if (!encoder)
        return false;
    QStringList written;
    bool ok = true;
    for (int i = 0; i < Photos && ok; ++i) {
        const QImage& picture = pictures[size_t(i) % pictures.size()];
        auto t = Clock::now();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        ok = tjCompress2(encoder, picture.constBits(), picture.width(), int(picture.bytesPerLine()),
                         picture.height(), TJPF_BGRX, &jpeg, &size, TJSAMP_420, JpegQuality,
                         TJFLAG_FASTDCT) == 0;
        timing->encode += msSince(t);
        t = Clock::now();
        const QString path = QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i);
        ok = ok && writeAndSync(path, jpeg, size);
        timing->store += msSince(t);
        tjFree(jpeg);
        written << path;
    }
    tjDestroy(encoder);
    if (!ok)
        return false;
    const QSize previewSize = Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(Sensor);
    auto t = Clock::now();
    ok = benchsupport::vipsPreviews(written, folder, previewSize, singleThread);
    timing->preview += msSince(t);
    const int side = thumbnailPixels();
    t = Clock::now();
    ok = ok && benchsupport::vipsThumbnails(written, folder, side, singleThread);
    timing->thumbnail += msSince(t);
    return ok;
}

// The before road's threads: each picture's engine work queued on a serial queue, its storing
// posted to the main thread; the time until the last frame is stored. Requests come back to back
// (the shutter held down) or one every `intervalMs` (the interval timer). The main thread's time
// for each photo's storing goes into *mainThreadMs, split by part into *mainThreadParts (store:
// the record and the original written and flushed; preview and thumbnail: their files, the
// thumbnail's part also the record's update).
double pipelinedRound(const std::vector<QImage>& pictures, Project* project, int intervalMs,
                      std::vector<double>* mainThreadMs, std::vector<Stages>* mainThreadParts) {
    SerialQueue engineQueue(QStringLiteral("bench.capture.engine"));
    int stored = 0;
    bool failed = false;
    QEventLoop loop;
    const auto start = Clock::now();
    for (int i = 0; i < MainThreadPhotos; ++i) {
        const QImage picture = pictures[size_t(i) % pictures.size()];
        const auto done = [mainThreadMs, mainThreadParts, &stored, &loop](double ms, const Stages& parts) {
            mainThreadMs->push_back(ms);
            mainThreadParts->push_back(parts);
            if (++stored == MainThreadPhotos)
                loop.quit();
        };
        const auto ask = [&, picture, done] {
            engineQueue.async([&, picture, done] {
                Delivered photo = engineWork(picture, nullptr);
                Dispatch::main([&, photo = std::move(photo), done] {
                    const auto t = Clock::now();
                    Stages parts;
                    failed |= !storeWork(project, photo, &parts);
                    done(msSince(t), parts);
                });
            });
        };
        if (intervalMs > 0)
            Dispatch::after(double(i * intervalMs) / 1000.0, ask);
        else
            ask();
    }
    loop.exec();
    const double ms = msSince(start);
    if (failed)
        std::fprintf(stderr, "storing failed\n");
    return ms;
}

// The main thread's part of the camera's road for one photo: the guards and the hand-off of its
// files to the project's queue, then the frame saved once the files are on disk.
struct RoadParts {
    double handOff = 0;
    double save = 0;
};

// What the camera screen is to its road, without a screen: photos may always be taken, no shoot
// runs, and each stored frame's main-thread time is noted.
class RoadDelegate : public PhotoRoad::Delegate {
  public:
    explicit RoadDelegate(QEventLoop& loop) : loop_(loop) {}
    bool shouldTakePicsBasedOnUIApplicationState() override { return true; }
    bool isCurrentlyPerformingTimedPhotoShoot() const override { return false; }
    std::optional<QString> isBlackoutPeriod() const override { return std::nullopt; }
    QVariantMap captureInfoForRequest(int type, const QVariantMap& settings) const override {
        return PhotoRoad::captureInfoForCurrentProject(type, settings, 0);
    }
    void photoDropped(int, PhotoRoad::Drop why) override {
        std::fprintf(stderr, "the road dropped a photo (%d)\n", int(why));
        failed = true;
        loop_.quit();
    }
    void photoStored(Snapshot* snapshot, int) override {
        saveMs.push_back(TimedApplication::msInThisEvent());
        failed |= snapshot == nullptr;
        if (int(saveMs.size()) == MainThreadPhotos)
            loop_.quit();
    }
    std::vector<double> saveMs;
    bool failed = false;

  private:
    QEventLoop& loop_;
};

// The camera's threads with its own road: each picture's engine work queued on a serial queue and
// handed to the camera's PhotoRoad on the main thread, as the engine hands it to the camera; the
// time until the last frame is stored. Requests come as in pipelinedRound; the main thread's time
// for each photo goes into *mainThreadMs, split into *mainThreadParts.
double roadRound(const std::vector<QImage>& pictures, Project* project, int intervalMs,
                 std::vector<double>* mainThreadMs, std::vector<RoadParts>* mainThreadParts) {
    Model::sharedModel()->setCurrentProject(project);
    SerialQueue engineQueue(QStringLiteral("bench.capture.engine"));
    QEventLoop loop;
    RoadDelegate delegate(loop);
    PhotoRoad road(delegate, {});
    std::vector<double> handOffMs;
    const auto start = Clock::now();
    for (int i = 0; i < MainThreadPhotos; ++i) {
        const QImage picture = pictures[size_t(i) % pictures.size()];
        const auto ask = [&, picture] {
            engineQueue.async([&, picture] {
                const Delivered photo = engineWork(picture, nullptr);
                Dispatch::main([&, photo] {
                    const auto t = Clock::now();
                    road.acceptPhoto(photo.fileData, {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton},
                                                      {CaptureInfo::IMAGE_ORIENTATION_KEY, 0},
                                                      {CaptureInfo::PHOTO_PREVIEW_DATA_KEY, photo.preview},
                                                      {CaptureInfo::PHOTO_THUMB_DATA_KEY, photo.thumb}});
                    handOffMs.push_back(msSince(t));
                });
            });
        };
        if (intervalMs > 0)
            Dispatch::after(double(i * intervalMs) / 1000.0, ask);
        else
            ask();
    }
    loop.exec();
    const double ms = msSince(start);
    road.waitForPreviewJobs();
    if (delegate.failed || delegate.saveMs.size() != handOffMs.size()) {
        std::fprintf(stderr, "storing failed\n");
        std::exit(1);
    }
    for (size_t i = 0; i < handOffMs.size(); ++i) {
        mainThreadMs->push_back(handOffMs[i] + delegate.saveMs[i]);
        mainThreadParts->push_back({handOffMs[i], delegate.saveMs[i]});
    }
    return ms;
}

void printStages(const char* name, const Stages& s) {
    std::printf("  %-34s %8.1f %8.1f %8.1f %8.1f   %8.1f ms  (%5.2f photos/s)\n", name, s.encode, s.store,
                s.preview, s.thumbnail, s.total(), 1000.0 / s.total());
}

} // namespace

int main(int argc, char** argv) {
    // The synthetic lens draws its picture with fonts: a GUI application, on no screen by default.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    QTemporaryDir dir;
    DeviceProfile phone; // 390 x 844 points at scale 3: previews 1560 x 1170, thumbnails 330 x 330
    DeviceProfile::setCurrent(phone);

    // Four different pictures of the synthetic back lens, at 12 MP.
    std::vector<QImage> pictures;
    {
        const auto lenses = SyntheticCamera::standardCameras();
        auto* lens = dynamic_cast<SyntheticCamera*>(lenses.front().get());
        if (!lens)
            return 1;
        const QImage scene = lens->renderFrame(Sensor).convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < 4; ++i)
            pictures.push_back(withSensorGrain(scene, quint32(i + 1)));
    }
    std::printf("%d photos of %d x %d per round, %d rounds; engine and peer alternate in order\n", Photos,
                Sensor.width(), Sensor.height(), Rounds);
    std::printf("same work on both sides: the same pictures to a quality-90 4:2:0 JPEG written and flushed,\n"
                "then the same preview and thumbnail sizes (the road also saves the frame records)\n");

    const std::unique_ptr<ManagedObjectContext> store = benchsupport::openFrameStore(dir.path());
    if (!store)
        return 1;
    ManagedObjectContext& context = *store;
    benchsupport::startModel(context);

    std::vector<Stages> ours;
    std::vector<Stages> peers;
    std::vector<Stages> singlePeers;
    std::vector<double> pipelined;
    std::vector<double> pipelinedTimer;
    std::vector<double> mainShutter;
    std::vector<double> mainTimer;
    std::vector<Stages> mainParts;
    std::vector<double> pipelinedAfter;
    std::vector<double> pipelinedTimerAfter;
    std::vector<double> mainShutterAfter;
    std::vector<double> mainTimerAfter;
    std::vector<RoadParts> mainPartsAfter;
    qint64 originalBytes = 0;
    for (int round = 0; round < Rounds; ++round) {
        auto runOurs = [&] {
            Project* project = benchsupport::newProject(context, round);
            Stages s;
            for (int i = 0; i < Photos; ++i) {
                const Delivered photo = engineWork(pictures[size_t(i) % pictures.size()], &s);
                originalBytes = photo.fileData.size();
                if (!storeWork(project, photo, &s)) {
                    std::fprintf(stderr, "storing failed\n");
                    std::exit(1);
                }
            }
            ours.push_back(perPhoto(s, Photos));
            pipelined.push_back(pipelinedRound(pictures, benchsupport::newProject(context, 100 + round), 0,
                                               &mainShutter, &mainParts) /
                                MainThreadPhotos);
            pipelinedTimer.push_back(pipelinedRound(pictures, benchsupport::newProject(context, 200 + round),
                                                    TimerIntervalMs, &mainTimer, &mainParts) /
                                     MainThreadPhotos);
            pipelinedAfter.push_back(roadRound(pictures, benchsupport::newProject(context, 300 + round), 0,
                                               &mainShutterAfter, &mainPartsAfter) /
                                     MainThreadPhotos);
            pipelinedTimerAfter.push_back(roadRound(pictures, benchsupport::newProject(context, 400 + round),
                                                    TimerIntervalMs, &mainTimerAfter, &mainPartsAfter) /
                                          MainThreadPhotos);
        };
        auto runPeer = [&] {
            const QString folder = dir.filePath(QStringLiteral("peer%1").arg(round));
            QDir().mkpath(folder);
            for (const bool single : {false, true}) {
                Stages s;
                if (!peerRound(pictures, folder, &s, single))
                    std::exit(1);
                (single ? singlePeers : peers).push_back(perPhoto(s, Photos));
            }
        };
        if (round % 2 == 0) {
            runOurs();
            runPeer();
        } else {
            runPeer();
            runOurs();
        }
    }

    auto medianStages = [](const std::vector<Stages>& all) {
        auto pick = [&](double Stages::*field) {
            std::vector<double> v;
            for (const Stages& s : all)
                v.push_back(s.*field);
            return benchsupport::median(v);
        };
        return Stages{pick(&Stages::encode), pick(&Stages::store), pick(&Stages::preview),
                      pick(&Stages::thumbnail)};
    };
    const Stages o = medianStages(ours);
    const Stages p = medianStages(peers);
    const Stages single = medianStages(singlePeers);
    const double pipe = benchsupport::median(pipelined);
    std::printf("original JPEG: %.1f MB\n", double(originalBytes) / 1e6);
    std::printf("per photo, median of %d rounds (ms):   encode    store  preview    thumb      total\n",
                Rounds);
    printStages("camera road, stage by stage", o);
    printStages("peer: TurboJPEG + vipsthumbnail", p);
    printStages("peer, vipsthumbnail on 1 thread", single);
    std::printf(
        "  camera road, engine and storing threads as in the app: %.1f ms per photo (%.2f photos/s)\n", pipe,
        1000.0 / pipe);
    auto percentile = [](std::vector<double> v, double q) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
    };
    auto partPercentile = [&]<class Parts>(const std::vector<Parts>& parts, double Parts::*field, double q) {
        std::vector<double> v;
        for (const Parts& s : parts)
            v.push_back(s.*field);
        return percentile(v, q);
    };
    const double pipeTimer = benchsupport::median(pipelinedTimer);
    const double pipeAfter = benchsupport::median(pipelinedAfter);
    const double pipeTimerAfter = benchsupport::median(pipelinedTimerAfter);
    std::printf("  main thread per photo, %zu photos each (the engine's work on its own queue in both):\n",
                mainShutter.size());
    std::printf(
        "   before: record, original, preview and thumbnail written and flushed on the main thread\n");
    std::printf("    shutter held:        p50 %6.1f ms   p99 %6.1f ms   sustained %.2f photos/s\n",
                percentile(mainShutter, 0.5), percentile(mainShutter, 0.99), 1000.0 / pipe);
    std::printf("    %d ms timer:        p50 %6.1f ms   p99 %6.1f ms   sustained %.2f photos/s\n",
                TimerIntervalMs, percentile(mainTimer, 0.5), percentile(mainTimer, 0.99), 1000.0 / pipeTimer);
    std::printf(
        "    by part: record + original p50 %.1f / p99 %.1f ms; preview file p50 %.1f / p99 %.1f ms; "
        "thumbnail file + record update p50 %.1f / p99 %.1f ms\n",
        partPercentile(mainParts, &Stages::store, 0.5), partPercentile(mainParts, &Stages::store, 0.99),
        partPercentile(mainParts, &Stages::preview, 0.5), partPercentile(mainParts, &Stages::preview, 0.99),
        partPercentile(mainParts, &Stages::thumbnail, 0.5),
        partPercentile(mainParts, &Stages::thumbnail, 0.99));
    std::printf(
        "   after: the camera's PhotoRoad: its guards, the three files written and flushed on the\n"
        "   project's queue; the main thread saves the record with the staged folder put in place and\n"
        "   the preview flag\n");
    std::printf("    shutter held:        p50 %6.1f ms   p99 %6.1f ms   sustained %.2f photos/s\n",
                percentile(mainShutterAfter, 0.5), percentile(mainShutterAfter, 0.99), 1000.0 / pipeAfter);
    std::printf("    %d ms timer:        p50 %6.1f ms   p99 %6.1f ms   sustained %.2f photos/s\n",
                TimerIntervalMs, percentile(mainTimerAfter, 0.5), percentile(mainTimerAfter, 0.99),
                1000.0 / pipeTimerAfter);
    std::printf("    by part: guards + files handed to the project's queue p50 %.1f / p99 %.1f ms; frame "
                "saved p50 %.1f / p99 %.1f ms\n",
                partPercentile(mainPartsAfter, &RoadParts::handOff, 0.5),
                partPercentile(mainPartsAfter, &RoadParts::handOff, 0.99),
                partPercentile(mainPartsAfter, &RoadParts::save, 0.5),
                partPercentile(mainPartsAfter, &RoadParts::save, 0.99));
    std::printf(
        "    main thread p99 after / before: shutter %.2fx, timer %.2fx; sustained after / before: shutter "
        "%.2fx, timer %.2fx\n",
        percentile(mainShutterAfter, 0.99) / percentile(mainShutter, 0.99),
        percentile(mainTimerAfter, 0.99) / percentile(mainTimer, 0.99), pipe / pipeAfter,
        pipeTimer / pipeTimerAfter);
    std::printf(
        "    peer (TurboJPEG write + fsync of the original on the calling thread): %.1f ms per photo\n",
        p.store);
    std::printf(
        "ratio peer / camera road (above 1: the road is faster): encode %.2fx, store %.2fx, preview %.2fx, "
        "thumbnail %.2fx, total %.2fx; sustained (threads, the road now) %.2fx\n",
        p.encode / o.encode, p.store / o.store, p.preview / o.preview, p.thumbnail / o.thumbnail,
        p.total() / o.total(), p.total() / pipeAfter);
    std::printf("threads: the road's stages 1 each; TurboJPEG 1; vipsthumbnail %u (one per core), and 1 with "
                "VIPS_CONCURRENCY=1: preview %.2fx, thumbnail %.2fx, total %.2fx\n",
                std::thread::hardware_concurrency(), single.preview / o.preview,
                single.thumbnail / o.thumbnail, single.total() / o.total());
    runWebcamComparison(context);
    return 0;
}
