/*
 * Sends photo requests through a chain of refusals to the capture engine, and takes the engine's
 * photos through disk, frame limit and battery guards into stored frames. The two halves meet only
 * in the info map, which carries the trigger type and the format asked for. An accepted photo is
 * staged on its project's file queue, returns to the main thread to be saved as a record, and may
 * then get a preview job on the road's own queue. Background work looks objects up again by id.
 * The session's disk budget must be reset before each timed shoot or burst, because accepting
 * photos only adds to it.
 */
#include "capture/road/PhotoRoad.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/DiskSpaceCheck.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/services/DeviceInfo.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The analytics category of the camera's events.
constexpr int CAMERA_TRACKING_CATEGORY = 12;

// What remains of one screen side in device pixels (the preview images are sized to the screen).
QSizeF screenPixels(double* scale) {
    QScreen* screen = QGuiApplication::primaryScreen();
    *scale = screen ? screen->devicePixelRatio() : 1.0;
    // Without a screen, a size of 390 x 844 at scale 1 stands in, so the preview estimate still
    // has something to work with. With a screen of that size at ratio 3 the result is 1170 x 2532.
    const QSizeF points = screen ? QSizeF(screen->size()) : QSizeF(390, 844);
    return points * *scale;
}

bool photosAreBeingContinuouslyAutoDeleted() {
    return PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted();
}

// One serial queue per project folder: the frames of a project are staged in the order they came.
SerialQueue& frameFilesQueue(const QString& projectFolder) {
    // Main thread only; the queues live as long as the program (stores may outlive the road).
    static auto* queues = new std::map<QString, std::unique_ptr<SerialQueue>>();
    // A folder seen for the first time gets an empty entry, filled just below. Map entries stay
    // where they are when others are added, so a reference handed out earlier remains valid.
    std::unique_ptr<SerialQueue>& queue = (*queues)[projectFolder];
    if (!queue)
        queue = std::make_unique<SerialQueue>(QStringLiteral("framedesk.frame-files"));
    return *queue;
}

// The files a photo's frame gets: its original and, when the engine made them, its two previews.
QList<QPair<QString, QByteArray>> frameFiles(Project* project, const QByteArray& photoData,
                                             const QVariantMap& info) {
    // The original always comes first. Each preview is added on its own key, so a photo may bring
    // both, one or neither.
    QList<QPair<QString, QByteArray>> files{{project->originalFileNameForNewFrame(info), photoData}};
    if (info.contains(CaptureInfo::PHOTO_PREVIEW_DATA_KEY))
        files.append({Snapshot::fileNameForImageKind(SnapshotImageKindRetinaPreview, 0),
                      info.value(CaptureInfo::PHOTO_PREVIEW_DATA_KEY).toByteArray()});
    if (info.contains(CaptureInfo::PHOTO_THUMB_DATA_KEY))
        files.append({Snapshot::fileNameForImageKind(SnapshotImageKindRetinaThumbnail, 0),
                      info.value(CaptureInfo::PHOTO_THUMB_DATA_KEY).toByteArray()});
    return files;
}

// A photo is stored in the format its request asked the engine for: the project's format may have
// changed while the photo was on its way.
QVariantMap withRequestedFormat(QVariantMap info) {
    // A format already set under the stored key wins over the requested one. The map is taken by
    // value, so the caller's copy stays as it was.
    if (info.contains(CaptureInfo::FORMAT_KEY) && !info.contains(PhotoInfoDictionary::captureFormat))
        info.insert(PhotoInfoDictionary::captureFormat, info.value(CaptureInfo::FORMAT_KEY).toInt());
    return info;
}

} // namespace

// Shared by all roads, so the limit on waiting jobs holds across them and a job can give its place
// back after its road's queue is gone.
std::atomic<int> PhotoRoad::previewJobsInFlight_{0};

// The delegate is kept by reference and must outlive the road.
PhotoRoad::PhotoRoad(Delegate& delegate, TimedShoot::SettingsSource shootSettings)
    : delegate_(delegate), shoot_(std::move(shootSettings)),
      serialQ_(std::make_unique<SerialQueue>(PREVIEW_QUEUE_LABEL)) {}

PhotoRoad::~PhotoRoad() {
    *alive_ = false;
    // The queue is taken down while the other members still exist. Its jobs capture the store and
    // ids, not the road.
    serialQ_.reset();
}

Project* PhotoRoad::currentProject() {
    return Model::sharedModel()->currentProject();
}

// ---- Requests

bool PhotoRoad::snapPhoto(int type, const QVariantMap& settings) {
    CaptureSessionManager* engine = CaptureSessionManager::sharedCaptureSession();
    if (!engine->isRunning())
        return false;
    if (engine->captureDevices()->currentlySwitchingBetweenHardwareCameras())
        return false;
    if (!delegate_.shouldTakePicsBasedOnUIApplicationState())
        return false;
    // The delegate answers with an optional text; its mere presence means a blackout is on.
    if (type == CaptureTriggerIntervalTimer && delegate_.isBlackoutPeriod())
        return false;
    // This check must stay last: it records the time of a manual request it lets through, so a
    // request refused further up does not use up the gap for the next one.
    if (!determineIfSuccessiveCaptureRequestIsSlowEnoughForManualPhotosAndHandleVolumeTriggeredCaptures(type))
        return false;

    const QVariantMap info = delegate_.captureInfoForRequest(type, settings);
    // Counts what was asked of the engine, not what came back; photos are counted in acceptPhoto
    // once they pass the guards.
    if (type == CaptureTriggerIntervalTimer)
        ++shoot_.counts().requests;
    engine->captureStillImageWithInfo(info);
    return true;
}

bool PhotoRoad::
    determineIfSuccessiveCaptureRequestIsSlowEnoughForManualPhotosAndHandleVolumeTriggeredCaptures(int type) {
    // Timer, burst and other automatic triggers are neither limited nor recorded, so they do not
    // delay a manual photo.
    if (type != CaptureTriggerShutterButton && type != CaptureTriggerVolumeButton)
        return true;
    const double now = Clock::shared()->now();
    // Both manual triggers share one timestamp, and the new request's type picks the gap. After a
    // shutter photo at 10.0 s, a volume request at 10.5 s is refused (0.5 is within 0.65), while a
    // shutter request at 10.5 s passes.
    const double minimumGap = type == CaptureTriggerShutterButton ? MIN_SHUTTER_GAP : MIN_VOLUME_GAP;
    // A small tolerance keeps a gap of exactly the minimum on the refused side despite rounding.
    if (dateAndTimeOfLastManualPhoto_ && now - *dateAndTimeOfLastManualPhoto_ <= minimumGap + 1e-9) {
        fdLog("camera", QStringLiteral("manual pic too quick"));
        return false;
    }
    // Only an accepted request moves the time. Volume requests at 10.0, 10.5 and 10.7 s give
    // photos at 10.0 and 10.7, since the refused one does not restart the wait.
    dateAndTimeOfLastManualPhoto_ = now;
    return true;
}

QVariantMap PhotoRoad::captureInfoForCurrentProject(int type, const QVariantMap& settings, int orientation) {
    QVariantMap info;
    Project* project = currentProject();
    info.insert(CaptureInfo::TYPE_KEY, type);
    info.insert(CaptureInfo::FORMAT_KEY, project ? project->photoCaptureFormat() : 0);
    info.insert(CaptureInfo::FLASH_MODE_KEY, project ? project->flashSetting() : 0);
    // The extras may replace the type, format and flash set above, but not the quality and
    // orientation, which are inserted afterwards.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        info.insert(it.key(), it.value());
    info.insert(CaptureInfo::PHOTO_QUALITY_PRIORITIZATION_KEY,
                type == CaptureTriggerBurst ? 1 : (project ? project->photoQualityPrioritization() : 2));
    info.insert(CaptureInfo::IMAGE_ORIENTATION_KEY, orientation);
    return info;
}

// ---- Guards

bool PhotoRoad::checkForSufficientDiskSpaceWithBytes(double bytes, double usingRatio) const {
    // For example, acceptPhoto asks for twice the photo at a ratio of 0.05, so a 3 MB photo needs
    // 6 MB within 5 % of the free room, that is 120 MB free.
    return DiskSpaceCheck::bytesCanBeStored(bytes, usingRatio);
}

void PhotoRoad::resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst() {
    freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst_ = DiskSpaceCheck::freeBytes();
    // Zero is also the mark by which acceptSessionPhoto knows that it must decode a photo and
    // measure it.
    accumulatedBytesFromTimedPhotoSession_ = 0;
    totalCurrentPixelsOfCapturedImages_ = 0;
    heightForRetinaPreviewImagesInTimedPhotoSession_ = 0;
    widthForRetinaPreviewImagesInTimedPhotoSession_ = 0;
}

bool PhotoRoad::acceptSessionPhoto(const QByteArray& photoData, const QVariantMap& info, int type) {
    Project* project = currentProject();
    const double L = double(photoData.size());
    double scale = 1.0;
    const QSizeF screen = screenPixels(&scale);
    if (accumulatedBytesFromTimedPhotoSession_ == 0) {
        // The session's first photo: one decode gives the sizes every later estimate uses.
        const QImage image = QImage::fromData(photoData);
        totalCurrentPixelsOfCapturedImages_ = double(image.width()) * double(image.height());
        const double shorter = std::min(screen.width(), screen.height());
        const double longer = std::max(screen.width(), screen.height());
        // Each side of the preview is the smaller of an image side and a screen side, so a small
        // photo is not estimated larger than it is. Sorting the screen's sides first makes the
        // result independent of how the screen is turned. Only the product of the two values is
        // used later.
        heightForRetinaPreviewImagesInTimedPhotoSession_ = std::min(double(image.width()), shorter);
        widthForRetinaPreviewImagesInTimedPhotoSession_ = std::min(double(image.height()), longer);
    }
    double E = 0;
    // Real sizes are used only when both previews came with the photo; with just one of them, both
    // are estimated.
    if (info.contains(CaptureInfo::PHOTO_PREVIEW_DATA_KEY) &&
        info.contains(CaptureInfo::PHOTO_THUMB_DATA_KEY)) {
        E = double(info.value(CaptureInfo::PHOTO_PREVIEW_DATA_KEY).toByteArray().size() +
                   info.value(CaptureInfo::PHOTO_THUMB_DATA_KEY).toByteArray().size());
    } else if (totalCurrentPixelsOfCapturedImages_ > 0) {
        // File size is taken to grow with the pixel count: P comes from the measured photo, L from
        // the present one. For a 3,000,000 byte photo of 3024 x 4032 on a 1170 x 2532 screen at
        // scale 3, the preview costs about 729,000 bytes and the 330 x 330 thumbnail about 27,000.
        // With 10 % added and the fixed 200,000, E is about 1.03 million.
        const double P = totalCurrentPixelsOfCapturedImages_;
        const double thumb = (THUMBNAIL_SIDE * scale) * (THUMBNAIL_SIDE * scale);
        E = (heightForRetinaPreviewImagesInTimedPhotoSession_ *
                 widthForRetinaPreviewImagesInTimedPhotoSession_ / P * L +
             thumb / P * L) *
                1.1 +
            200000;
    } else {
        // A first photo that could not be decoded gives no pixel count to scale by.
        E = FALLBACK_PREVIEW_ESTIMATE;
    }
    double A = accumulatedBytesFromTimedPhotoSession_ + L + E;
    // Each export target is charged as one more full copy of the original. With L at 3 MB, E at 1
    // MB and both targets on, the photo costs 10 MB.
    if (project && project->autoExportPicsToCamerRoll() >= 1)
        A += L;
    if (project && !project->autoExportPicsToDirectoryURL().isEmpty())
        A += L;
    // Photos deleted after export give back their original and previews, so only the export copies
    // remain charged: 6 MB of the 10 MB above.
    if (photosAreBeingContinuouslyAutoDeleted())
        A -= L + E;
    // Stored before the checks below, so a photo they drop remains in the sum.
    accumulatedBytesFromTimedPhotoSession_ = A;

    // The room left is reckoned from the free space at the session's start, not measured again.
    // The 0.02 limit on twice the photo means R must be at least 100 times L: a 3 MB photo needs
    // 300 MB left.
    const float R = float(freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst_ - A);
    // Room that is not a finite number is no room.
    if (!std::isfinite(R) || R <= 0 || 2 * L / R > 0.02) {
        delegate_.photoDropped(type, Drop::SessionOutOfDiskSpace);
        return false;
    }
    // Bursts have no frame limit. The photo is not yet counted at this point, hence the question
    // about the next one.
    if (type == CaptureTriggerIntervalTimer && project && shoot_.nextPhotoPassesLimit()) {
        delegate_.photoDropped(type, Drop::FrameLimitPassed);
        return false;
    }
    return true;
}

// ---- The engine's photo

void PhotoRoad::acceptPhoto(const QByteArray& photoData, const QVariantMap& info) {
    const int type = info.value(CaptureInfo::TYPE_KEY).toInt();
    if (type == CaptureTriggerIntervalTimer && !delegate_.isCurrentlyPerformingTimedPhotoShoot())
        return;

    // A photo is counted once it passed the guards; the guards see it as the next one.
    if (type == CaptureTriggerIntervalTimer || type == CaptureTriggerBurst) {
        if (!acceptSessionPhoto(photoData, info, type))
            return;
    } else if (!checkForSufficientDiskSpaceWithBytes(2.0 * double(photoData.size()), 0.05)) {
        delegate_.photoDropped(type, Drop::OutOfDiskSpace);
        return;
    }
    if (DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow()) {
        delegate_.photoDropped(type, Drop::LowBattery);
        return;
    }
    // Counts accepted photos of every trigger, whereas snapPhoto counts timer requests only.
    ++shoot_.counts().photos;
    storePhoto(photoData, info, type);
}

void PhotoRoad::storePhoto(const QByteArray& photoData, const QVariantMap& requestInfo, int type) {
    const QVariantMap info = withRequestedFormat(requestInfo);
    Project* project = currentProject();
    const QString projectFolder = project ? Project::getProjectStorageBasePath(project) : QString();
    // With no project or folder there is nowhere to write, so the screen is told at once with a
    // null frame. The photo has already been counted.
    if (projectFolder.isEmpty()) {
        photoStored(nullptr, type);
        return;
    }
    // The files are written and flushed on the project's queue; the record is saved here once
    // they are on disk, so nothing is shown as stored before its original is.
    ++storesInFlight_;
    // The road's own counter is touched only while the road lives; this one outlasts it, so that
    // waitForStoredPhotos also covers roads that are gone.
    ++allStoresInFlight_;
    // Whatever needs the project object is read here on the main thread. The queue receives names,
    // bytes and the id, so a change of project meanwhile cannot redirect the photo.
    const QList<QPair<QString, QByteArray>> files = frameFiles(project, photoData, info);
    const ManagedObjectID projectId = project->objectID();
    // The lambdas carry the raw road pointer, which may dangle by the time they run. The weak
    // pointer is tested on the main thread before the road is touched.
    std::weak_ptr<bool> alive = alive_;
    frameFilesQueue(projectFolder).async([this, alive, projectFolder, files, info, type, projectId] {
        const QString staged = Project::stageFrameFiles(projectFolder, files);
        Dispatch::main([this, alive, staged, info, type, projectId] {
            // An accepted photo is stored even when the road has gone meanwhile.
            Snapshot* snapshot = storeStagedPic(staged, info, projectId);
            // Must come before the test for a vanished road, or the total would never return to
            // zero and waitForStoredPhotos would run into its timeout.
            --allStoresInFlight_;
            if (alive.expired())
                return;
            --storesInFlight_;
            photoStored(snapshot, type);
        });
    });
}

Snapshot* PhotoRoad::storeStagedPic(const QString& stagedFolder, const QVariantMap& info,
                                    const ManagedObjectID& projectId) {
    ManagedObjectContext* context = Model::sharedModel()->context();
    auto* project = context ? dynamic_cast<Project*>(context->existingObjectWithID(projectId)) : nullptr;
    // Staging may have failed, or the project may have been deleted while the files were written.
    // Either way no record is made and the staged files are discarded.
    if (stagedFolder.isEmpty() || !project) {
        Project::discardStagedFrameFiles(stagedFolder);
        return nullptr;
    }
    Snapshot* snapshot = project->addImageFromStagedFiles(stagedFolder, info, nullptr);
    if (!snapshot)
        return nullptr;
    // Previews from the engine were staged with the original, so the frame's flag is brought up to
    // date and saved now. Otherwise it is left for the preview job.
    if (info.contains(CaptureInfo::PHOTO_PREVIEW_DATA_KEY) ||
        info.contains(CaptureInfo::PHOTO_THUMB_DATA_KEY)) {
        Project::updateNeedsPreviewGenerationFlagForSnapshot(snapshot);
        project->saveSnapShotUpdates(snapshot);
    }
    PersistentWifiCoordinator* wifi = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    if (wifi->isActive())
        wifi->pushOriginalPhotoPath(snapshot);
    return snapshot;
}

// Bypasses the guards, the counts, the delegate and the preview job: the caller gets the frame
// directly, or null without a project or when storing failed.
Snapshot* PhotoRoad::processPic(const QByteArray& photoData, const QVariantMap& requestInfo) {
    const QVariantMap info = withRequestedFormat(requestInfo);
    Project* project = currentProject();
    if (!project)
        return nullptr;
    const QString staged = Project::stageFrameFiles(Project::getProjectStorageBasePath(project),
                                                    frameFiles(project, photoData, info));
    return storeStagedPic(staged, info, project->objectID());
}

bool PhotoRoad::waitForStoredPhotos(int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    // Stores finish in blocks sent to the main thread, so simply blocking here would keep them
    // from finishing. Events are run instead, which means other handlers may run inside this call.
    while (allStoresInFlight_ > 0 && waited.elapsed() < timeoutMs) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asked again so that no sleep follows the last store.
        if (allStoresInFlight_ > 0)
            QThread::msleep(1);
    }
    return allStoresInFlight_ == 0;
}

void PhotoRoad::photoStored(Snapshot* snapshot, int type) {
    // The frame's own project: the current one may have changed while its files were written.
    Project* project = snapshot ? snapshot->project() : currentProject();
    bool previews = true;
    // Only timer photos are held to the interval and the processor load. At 1.5 s no previews are
    // made; at 2 s the load decides.
    if (type == CaptureTriggerIntervalTimer && project) {
        const double interval = project->snapshotIntervalForTimer();
        if (interval < PREVIEW_MIN_TIMER_INTERVAL) {
            previews = false;
        } else if (!processorShouldBeResting_) {
            // The load is read only until it first exceeds the limit. At 45 % the flag is set,
            // this photo already goes without a preview job, and so do later ones of any trigger
            // until the flag is cleared from outside.
            const double load = DeviceInfo::shared()->processorUsage();
            if (load > PROCESSOR_REST_LOAD) {
                processorShouldBeResting_ = true;
                Tracker::trackEventWithCategory(CAMERA_TRACKING_CATEGORY,
                                                QStringLiteral("Processor Exhausted"),
                                                {{QStringLiteral("interval_timer"), float(interval)},
                                                 {QStringLiteral("cpu_percent_usage"), float(load)}});
            }
        }
    }
    if (previews && snapshot && project && !processorShouldBeResting_ &&
        !photosAreBeingContinuouslyAutoDeleted())
        queuePreviewJob(project, snapshot);
    delegate_.photoStored(snapshot, type);
    // Comes last, so the delegate still gets the frame before its memory is given back. The queued
    // job is unaffected, as it reads the frame afresh by id.
    if (snapshot && project)
        project->cleanUpMemoryOnSnapshot(snapshot);
}

// ---- Preview jobs

void PhotoRoad::queuePreviewJob(Project* project, Snapshot* snapshot) {
    ManagedObjectContext* context = snapshot->managedObjectContext();
    if (!context)
        return;
    // A frame that finds the queue full gets no job (its previews are made later, on demand).
    int inFlight = previewJobsInFlight_.load();
    // Checking and claiming a place must be one step, since jobs lower the count on another
    // thread. When the exchange fails it loads the present count into inFlight, and the limit is
    // tested again. With 2 in flight the count becomes 3, and the next frame gets no job until one
    // ends.
    do {
        if (inFlight >= MAX_PREVIEW_JOBS)
            return;
    } while (!previewJobsInFlight_.compare_exchange_weak(inFlight, inFlight + 1));
    // The job shares ownership of the store, which therefore lives until the job has run.
    std::shared_ptr<PersistentStoreCoordinator> store =
        context->persistentStoreCoordinator()->shared_from_this();
    const ManagedObjectID projectId = project->objectID();
    const ManagedObjectID snapshotId = snapshot->objectID();
    serialQ_->async([store, projectId, snapshotId] {
        processSnapshotPreviewImageOnSeparateThread(store, projectId, snapshotId);
        // Reached after the job's early returns too, so a vanished frame does not hold its place.
        previewJobsInFlight_.fetch_sub(1);
        Dispatch::main([snapshotId] { recordPreviewsMadeForFrame(snapshotId); });
    });
}

void PhotoRoad::recordPreviewsMadeForFrame(const ManagedObjectID& snapshotId) {
    ManagedObjectContext* context = Model::sharedModel()->context();
    if (context == nullptr)
        return;
    // Read afresh: the job may have recorded them itself meanwhile.
    if (auto* snapshot = dynamic_cast<Snapshot*>(context->existingObjectWithID(snapshotId))) {
        context->refreshObject(snapshot, true);
        if (snapshot->needsPreviewImageGeneration())
            Project::updateNeedsPreviewGenerationFlagForSnapshot(snapshot);
    }
    // Looks at the whole main context: other pending changes are saved along with this one, and a
    // retry whose change has since been saved by someone else ends here.
    if (!context->hasChanges())
        return;
    Error error;
    if (context->save(&error)) {
        previewRecordFailing_ = false;
        return;
    }
    fdWarn("camera", QStringLiteral("Preview record not saved, tried again in %1 s: %2")
                         .arg(PREVIEW_RECORD_RETRY)
                         .arg(error.description));
    // One flag serves the retries of all frames, so several failing at once raise a single alert.
    // A successful save here clears it, and a later failure is told again.
    if (!previewRecordFailing_) {
        previewRecordFailing_ = true;
        UserAlerts::post(
            QStringLiteral("Could Not Save"),
            QStringLiteral("FrameDesk could not write to its library (%1). Your photos are kept; "
                           "what could not be saved is saved as soon as the library can be "
                           "written again.")
                .arg(error.description));
    }
    // The change stays pending in the main context; a later save takes it along.
    Dispatch::after(PREVIEW_RECORD_RETRY, [snapshotId] { recordPreviewsMadeForFrame(snapshotId); });
}

void PhotoRoad::processSnapshotPreviewImageOnSeparateThread(std::shared_ptr<PersistentStoreCoordinator> store,
                                                            const ManagedObjectID& projectId,
                                                            const ManagedObjectID& snapshotId) {
    // The frame and its own project, both read in this job's context: the current project may
    // have changed since the photo was taken.
    std::unique_ptr<ManagedObjectContext> context = store->newBackgroundContext();
    Error error;
    auto* project = dynamic_cast<Project*>(context->existingObjectWithID(projectId, &error));
    auto* snapshot = dynamic_cast<Snapshot*>(context->existingObjectWithID(snapshotId, &error));
    // The frame or its project may have been deleted while the job waited in the queue.
    if (!project || !snapshot) {
        fdLog("camera", QStringLiteral("Preview job: frame gone (%1)").arg(error.description));
        return;
    }
    // A failure is only logged; the pass on the main thread follows in either case.
    if (auto failure = project->createPreviewImagesForSnapshot(snapshot, false))
        fdLog("camera", QStringLiteral("Preview job: %1").arg(failure->description));
}

void PhotoRoad::waitForPreviewJobs() {
    // The queue runs its blocks in order, so once this empty one has run, those queued before it
    // are done. The records they sent to the main thread may still be waiting.
    serialQ_->sync([] {});
}
