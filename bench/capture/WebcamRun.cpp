/*
 * Runs a closed loop of shutter, encode and store on three cameras in turn, and prints each one's
 * median rates beside those of the first. The emulated devices have to be installed and added
 * before the registry lists them, and all three cameras are started once and keep running through
 * all rounds. Within a round, work alternates between the photo handler, which makes the small
 * pictures, and the main thread, which stores the frame and asks for the next photo. A nested
 * event loop holds the measuring function until the last frame is stored or one fails.
 */
#include "WebcamRun.h"

#include "BenchSupport.h"

#include "capture/engine/CaptureInfo.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/EmulatedWebcam.h"
#include "platform/media/capture/SyntheticCamera.h"

#include <QEventLoop>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int WebcamPhotos = 30;
constexpr int WebcamRounds = 3;

using SteadyClock = std::chrono::steady_clock;

// The zeros are also what a failed round reports, and such a round still goes into the medians.
struct Rate {
    double photosPerSecond = 0;
    double mainMsPerPhoto = 0;
};

// One camera's sustained road: a photo with its preview picture, the preview and thumbnail made on
// the camera's photo thread (as the engine does), the frame stored on the main thread, then the
// next shutter.
Rate sustained(CaptureDevice& camera, Project* project) {
    // At scale 3 this gives 330 pixels, the same formula as the stage benchmark uses.
    const int thumbSide = int(std::lround(110.0 * DeviceProfile::current().scale));
    QEventLoop loop;
    // The counter, the time sum and the failure flag change only on the main thread, since the
    // photo handler posts even its errors there, so they need no lock.
    int stored = 0;
    double mainMs = 0;
    bool failed = false;
    CapturePhotoSettings settings;
    settings.previewMaxSide = 1560;
    camera.setPhotoHandlers(nullptr, [&](const CapturePhoto& photo) {
        if (photo.error) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(camera.localizedName()),
                         qPrintable(photo.error->description));
            Dispatch::main([&] {
                failed = true;
                loop.quit();
            });
            return;
        }
        const QImage previewPicture = photo.previewPixelBuffer;
        const QByteArray preview =
            Project::generatePreviewImageDataWithImage(previewPicture, previewPicture.size(), 0.9);
        const QByteArray thumb = Project::generateThumbImageDataWithImage(previewPicture, thumbSide);
        const QByteArray data = photo.fileData;
        // The three byte arrays are captured by value because the handler's own locals are gone
        // once the main thread runs this. What is captured by reference belongs to the enclosing
        // function, which waits in loop.exec().
        Dispatch::main([&, data, preview, thumb] {
            const auto t = SteadyClock::now();
            Snapshot* frame = project->addImage(data, {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton},
                                                       {CaptureInfo::IMAGE_ORIENTATION_KEY, 0}});
            if (frame) {
                Project::saveImageDataForSnapshot(frame, preview, SnapshotImageKindRetinaPreview);
                Project::saveImageDataForSnapshot(frame, thumb, SnapshotImageKindRetinaThumbnail);
                Project::updateNeedsPreviewGenerationFlagForSnapshot(frame);
                project->saveSnapShotUpdates(frame);
            }
            mainMs += std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
            // A null frame stops the round without being counted. Otherwise the counter goes up
            // first, so the 30th stored frame ends the loop with failed left false.
            if (!frame || ++stored == WebcamPhotos) {
                failed = !frame;
                loop.quit();
                return;
            }
            // Asking only after storing keeps one photo under way at a time. With one frame
            // stored, the next request has number 2, and the last has 30.
            camera.capturePhoto(stored + 1, settings);
        });
    });
    const auto start = SteadyClock::now();
    camera.capturePhoto(1, settings);
    loop.exec();
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    // The handler refers to locals of this function, so it has to be removed before they go out of
    // scope.
    camera.setPhotoHandlers(nullptr, nullptr);
    if (failed || stored == 0)
        return {};
    // The wall time spans the whole loop, while mainMs covers storing alone: 30 photos in 6 s with
    // 600 ms of storing give 5 photos/s and 20 ms per photo.
    return {stored / seconds, mainMs / stored};
}

} // namespace

void runWebcamComparison(ManagedObjectContext& context) {
    const auto io = EmulatedV4L2::install();
    EmulatedWebcam::Spec mjpeg;
    mjpeg.card = QStringLiteral("Emulated MJPEG webcam");
    io->addCamera(mjpeg);
    EmulatedWebcam::Spec yuyv;
    yuyv.card = QStringLiteral("Emulated YUYV webcam");
    yuyv.formats = {EmulatedWebcam::PixelFormat::YUYV};
    io->addCamera(yuyv);
    const auto webcams = CaptureDeviceRegistry(CaptureDeviceRegistry::Backend::V4L2).devices();
    const auto synthetic = SyntheticCamera::standardCameras();
    // Both webcams are indexed below, and their labels go by position, so they rely on the
    // registry listing the cameras in the order they were added.
    if (webcams.size() != 2) {
        std::fprintf(stderr, "the emulated webcams were not found\n");
        return;
    }
    struct Source {
        const char* name;
        std::shared_ptr<CaptureDevice> camera;
        std::vector<Rate> rates;
    };
    std::vector<Source> sources{{"synthetic camera 1080p (peer)", synthetic.front(), {}},
                                {"webcam MJPEG 1080p 30 fps", webcams[0], {}},
                                {"webcam YUYV 1080p 30 fps", webcams[1], {}}};
    for (auto& s : sources) {
        s.camera->setActiveSessionPreset(CaptureSessionPreset::HD1920x1080);
        Error error;
        if (!s.camera->startRunning(&error)) {
            std::fprintf(stderr, "%s: %s\n", s.name, qPrintable(error.description));
            return;
        }
    }
    QThread::msleep(500);
    for (int round = 0; round < WebcamRounds; ++round) {
        for (size_t i = 0; i < sources.size(); ++i) {
            // Alternate the order between rounds.
            Source& s = sources[round % 2 ? sources.size() - 1 - i : i];
            // Here i is the place in this round's order, not the camera's index: in round 1 the
            // YUYV webcam comes first and gets project number 210.
            s.rates.push_back(
                sustained(*s.camera, benchsupport::newProject(context, 200 + round * 10 + int(i))));
        }
    }
    for (auto& s : sources)
        s.camera->stopRunning();

    // Each field gets its own median, so a camera's two printed figures may come from different
    // rounds.
    auto median = [](const std::vector<Rate>& rates, double Rate::*field) {
        std::vector<double> v;
        for (const Rate& r : rates)
            v.push_back(r.*field);
        return benchsupport::median(v);
    };
    std::printf("\nwebcams (emulated UVC through the V4L2 code), %d photos a round, median of %d rounds:\n",
                WebcamPhotos, WebcamRounds);
    const double peerRate = median(sources[0].rates, &Rate::photosPerSecond);
    const double peerMain = median(sources[0].rates, &Rate::mainMsPerPhoto);
    for (const auto& s : sources) {
        const double rate = median(s.rates, &Rate::photosPerSecond);
        const double main = median(s.rates, &Rate::mainMsPerPhoto);
        std::printf("  %-32s %6.2f photos/s sustained, main thread %6.1f ms per photo", s.name, rate, main);
        // The first source is the peer and gets no ratio. A rate ratio of 0.50x means half its
        // photos per second, while a main-thread ratio above 1 means more time per photo.
        if (&s != &sources.front())
            std::printf("   ratio to the synthetic camera: rate %.2fx, main thread %.2fx", rate / peerRate,
                        main / peerMain);
        std::printf("\n");
    }
    io->uninstall();
}
