// Timed-shoot soak: the camera's photo road over the synthetic back camera takes a limited timed
// shoot at the shortest interval (0.25 s) in real time, its timer asking the road for each photo
// as the camera screen does. Afterwards every frame's row and its three files must be there and
// in order. The process's memory is read after 100 frames and after the last; its peer is that
// same process at 100 frames (the ratio of the two shows whether memory stays flat over a long
// shoot).
//
//   bench_capture_soak [frames]        (600 by default)
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceCaptureResolutionHandler.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/road/PhotoRoad.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Clock.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Peak resident memory of the process so far, in MiB.
double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Resident memory now, in MiB.
double currentRssMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    return double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs the event loop until done() or the deadline (seconds); false on the deadline.
bool runUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// What the camera screen does around its road during a timed shoot, without a screen: the engine
// delivers to it, its shoot's timer asks the road for a photo, and the shoot ends at its limit or
// when a guard drops a photo.
class Shoot : public PhotoRoad::Delegate, public AVCaptureSessionPhotoTarget {
  public:
    Shoot() {
        road.timedShoot().setTickHandlers(
            [this] {
                if (road.timedShoot().snapshotTick())
                    road.snapPhoto(CaptureTriggerIntervalTimer);
            },
            [] {});
    }
    void begin(double interval) {
        road.resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst();
        road.timedShoot().begin(interval);
    }
    void end() {
        road.timedShoot().killSnapshotTimer();
        road.timedShoot().killInterfaceTimer();
    }

    // The engine's photo target.
    void acceptPhoto(const QByteArray& photoData, const QVariantMap& info) override {
        road.acceptPhoto(photoData, info);
    }
    void handleCaptureSessionError(const Error& error, const std::optional<QVariantMap>&) override {
        std::fprintf(stderr, "capture error: %s\n", qPrintable(error.description));
        ++errors;
    }

    // The road's delegate.
    bool shouldTakePicsBasedOnUIApplicationState() override { return true; }
    bool isCurrentlyPerformingTimedPhotoShoot() const override { return road.timedShoot().isShooting(); }
    std::optional<QString> isBlackoutPeriod() const override { return road.timedShoot().blackoutText(); }
    QVariantMap captureInfoForRequest(int type, const QVariantMap& settings) const override {
        // Held upright: the stored orientation of an upright shot.
        return PhotoRoad::captureInfoForCurrentProject(type, settings, 2);
    }
    void photoDropped(int type, PhotoRoad::Drop why) override {
        std::fprintf(stderr, "photo of type %d dropped (%d)\n", type, int(why));
        ++dropped;
        end();
    }
    void photoStored(Snapshot* snapshot, int type) override {
        if (!snapshot)
            ++dropped;
        if (type == CaptureTriggerIntervalTimer && road.timedShoot().limitReached())
            end();
    }

    PhotoRoad road{*this, [] {
                       const Project* project = Model::sharedModel()->currentProject();
                       return TimedShoot::Settings{project->snapshotIntervalForTimer(),
                                                   project->delayIntervalForTimer(),
                                                   project->timerPhotoLimit()};
                   }};
    int errors = 0;
    int dropped = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/framedesk-soak-XXXXXX"));
    if (!home.isValid())
        return 2;
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QGuiApplication app(argc, argv);
    const int target = argc > 1 ? std::max(100, atoi(argv[1])) : 600;

    AppPaths::ensureDir(AppPaths::documents());
    auto store = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    if (!store->addPersistentStore(AppPaths::documents() + QStringLiteral("/soak.sqlite"), &error)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error.description));
        return 1;
    }
    auto context = std::make_unique<ManagedObjectContext>(store);
    Model* model = Model::sharedModel();
    model->initialize(context.get());
    Project* project = model->createNewProject(QStringLiteral("Soak"));
    project->setUsesFrontCamera(false);
    project->setFlashSetting(0);
    project->setCapturesHighestResImages(0);
    project->setSnapshotIntervalForTimer(0.25);
    project->setDelayIntervalForTimer(0);
    project->setTimerPhotoLimit(target);
    model->saveAllData();
    model->setCurrentProject(project);

    CaptureSessionManager::useDeviceRegistryForNextSession(std::make_shared<CaptureDeviceRegistry>(
        CaptureDeviceRegistry::Backend::Synthetic, SyntheticCamera::standardCameras()));
    CaptureSessionManager* engine = CaptureSessionManager::sharedCaptureSession();
    bool attached = false;
    engine->captureDevices()->setCameraPosition(1, [&] { attached = true; });
    if (!runUntil([&] { return attached; }, 20)) {
        std::fprintf(stderr, "the synthetic camera did not attach\n");
        return 1;
    }
    // What the camera screen does before its session starts: the project's preset, the photo target.
    engine->captureDevices()->resolutionHandler()->setClosestAppropriateResolution(
        project->capturesHighestResImages());
    Shoot shoot;
    engine->setPhotoTargetDelegate(&shoot);
    engine->startSession();
    if (!runUntil([&] { return engine->isRunning(); }, 20)) {
        std::fprintf(stderr, "the capture session did not start\n");
        return 1;
    }
    runUntil([] { return false; }, 1);

    const double rssBefore = currentRssMiB();
    std::printf("capture soak: %d frames at a %.2f s interval (synthetic back camera, %s)\n", target,
                project->snapshotIntervalForTimer(), qPrintable(project->name()));
    std::printf("peer: the same process and shoot at 100 frames (the same work, later in the same run)\n");
    std::printf("before the shoot: rss %.1f MiB, peak %.1f MiB\n", rssBefore, peakRssMiB());
    std::fflush(stdout);

    QElapsedTimer elapsed;
    elapsed.start();
    shoot.begin(project->snapshotIntervalForTimer());
    const double slack = target * 0.25 * 4 + 120;
    if (!runUntil([&] { return Project::snapshotsCountForProject(project) >= 100; }, slack)) {
        std::fprintf(stderr, "fewer than 100 frames arrived\n");
        return 1;
    }
    const double rssAt100 = currentRssMiB();
    const double peakAt100 = peakRssMiB();
    std::printf("after 100 frames (%.1f s): rss %.1f MiB, peak %.1f MiB\n", elapsed.elapsed() / 1000.0,
                rssAt100, peakAt100);
    std::fflush(stdout);
    const bool ended = runUntil([&] { return !shoot.road.timedShoot().isShooting(); }, slack);
    PhotoRoad::waitForStoredPhotos();
    shoot.road.waitForPreviewJobs();
    runUntil([] { return false; }, 1);
    const double seconds = elapsed.elapsed() / 1000.0;
    const double rssAtEnd = currentRssMiB();
    const double peakAtEnd = peakRssMiB();
    const int stored = Project::snapshotsCountForProject(project);
    std::printf("after %d frames (%.1f s): rss %.1f MiB, peak %.1f MiB\n", stored, seconds, rssAtEnd,
                peakAtEnd);
    std::printf("frames per second: %.2f (the timer asks for %.2f)\n", stored / seconds, 1 / 0.25);

    // Every row and its files, in frame order: ordering indexes and dates never go back.
    const QList<Snapshot*> frames = model->getCurrentSnapshotsOrdered();
    int missingFiles = 0;
    int outOfOrder = 0;
    for (int i = 0; i < frames.size(); ++i) {
        Snapshot* snapshot = frames.at(i);
        for (int kind :
             {SnapshotImageKindOriginal, SnapshotImageKindRetinaPreview, SnapshotImageKindRetinaThumbnail}) {
            const QFileInfo file(Snapshot::getImagePathForImageOfKind(kind, snapshot));
            if (!file.exists() || file.size() == 0)
                ++missingFiles;
        }
        if (i > 0 && (snapshot->orderingIndex() <= frames.at(i - 1)->orderingIndex() ||
                      (snapshot->dateCreated().isValid() &&
                       snapshot->dateCreated() < frames.at(i - 1)->dateCreated())))
            ++outOfOrder;
    }
    const bool complete = ended && stored == target && frames.size() == target && missingFiles == 0 &&
                          outOfOrder == 0 && shoot.errors == 0 && shoot.dropped == 0;
    std::printf("rows %lld of %d, missing or empty files %d, frames out of order %d, capture errors %d, "
                "photos dropped %d, shoot ended %s\n",
                static_cast<long long>(frames.size()), target, missingFiles, outOfOrder, shoot.errors,
                shoot.dropped, ended ? "yes" : "no");
    std::printf(
        "memory ratio %d frames / 100 frames: rss %.3f, peak %.3f (peer: this process at 100 frames)\n",
        stored, rssAtEnd / rssAt100, peakAtEnd / peakAt100);
    std::printf("%s\n", complete ? "PASS" : "FAIL");

    engine->setPhotoTargetDelegate(nullptr);
    engine->stopSession();
    return complete ? 0 : 1;
}
