// The road of one photo once the engine delivers it: guards, storing, auto-save, the preview job,
// and the engine's errors.
#include "capture/camera/AVCameraControls.h"
#include "capture/camera/AVCameraView.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/TimedShoot.h"
#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/media/capture/CaptureTypes.h"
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
#include <memory>

namespace {

// What remains of one screen side in device pixels (the preview images are sized to the screen).
QSizeF screenPixels(double* scale) {
    QScreen* screen = QGuiApplication::primaryScreen();
    *scale = screen ? screen->devicePixelRatio() : 1.0;
    const QSizeF points = screen ? QSizeF(screen->size()) : QSizeF(390, 844);
    return points * *scale;
}

const QString SESSION_SUCCESSIVE_PHOTOS_MESSAGE = QStringLiteral(
    "A camera error occurred. This likely has resulted from attempting to take successive photos at a speed "
    "greater than your device camera can handle %1 %2");
const QString TIMER_MESSAGE = QStringLiteral(
    "A camera error occurred. This likely has resulted from a timer interval that is faster than your device "
    "camera can handle %1 %2");

QString cameraErrorMessage(const QString& format) {
    const QString tip =
        QStringLiteral("\n\nTIP:\nTry %1")
            .arg(QStringLiteral(
                     "changing 'Photo Quality Priority' to 'Speed' (PROJECT SETTINGS > Photo Quality "
                     "Priority > "
                     "Speed). Also, if you are shooting in RAW or Apple ProRAW, try choosing another capture "
                     "format.\n\nIf the above options don't work, try %1")
                     .arg(QStringLiteral(
                         "shooting at a lower resolution (PROJECT SETTINGS > Photo Capture > Resolution). "
                         "Also, "
                         "if you are using the camera flash, switch to the 'torch'.\n\nYou can ignore these "
                         "errors in the future by navigating to PROJECT SETTINGS > Global - All Projects > "
                         "Suppress Camera Errors.")));
    return format.arg(QStringLiteral("(it can also be caused by incoming phone calls or other events)."),
                      tip);
}

// Errors of the camera device itself, not of one photo.
bool cameraIsGoneOrSilent(const Error& error) {
    return error.domain == CaptureDeviceError::Domain &&
           (error.code == CaptureDeviceError::DeviceNotAvailable ||
            error.code == CaptureDeviceError::DeviceLocked ||
            error.code == CaptureDeviceError::DeviceStalled);
}

// Seconds within which the same camera failure is not shown again.
constexpr double CAMERA_FAILURE_REPEAT_INTERVAL = 10.0;

} // namespace

bool AVCameraView::checkForSufficientDiskSpaceWithBytes(double bytes, double usingRatio) {
    const bool fits = GlobalFunctions::checkIfBytesCanBeStored(bytes, usingRatio);
    if (!fits)
        GlobalFunctions::notifyUserThatThereIsNotEnoughHardDriveSpace();
    return fits;
}

bool AVCameraView::acceptSessionPhoto(const QByteArray& photoData, const QVariantMap& info, int type) {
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
        heightForRetinaPreviewImagesInTimedPhotoSession_ = std::min(double(image.width()), shorter);
        widthForRetinaPreviewImagesInTimedPhotoSession_ = std::min(double(image.height()), longer);
    }
    double E = 0;
    if (info.contains(CaptureInfo::PHOTO_PREVIEW_DATA_KEY) &&
        info.contains(CaptureInfo::PHOTO_THUMB_DATA_KEY)) {
        E = double(info.value(CaptureInfo::PHOTO_PREVIEW_DATA_KEY).toByteArray().size() +
                   info.value(CaptureInfo::PHOTO_THUMB_DATA_KEY).toByteArray().size());
    } else if (totalCurrentPixelsOfCapturedImages_ > 0) {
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
    if (project && project->autoExportPicsToCamerRoll() >= 1)
        A += L;
    if (project && !project->autoExportPicsToDirectoryURL().isEmpty())
        A += L;
    if (PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted())
        A -= L + E;
    accumulatedBytesFromTimedPhotoSession_ = A;

    const float R = float(freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst_ - A);
    // Room that is not a finite number is no room.
    if (!std::isfinite(R) || R <= 0 || 2 * L / R > 0.02) {
        Dispatch::after(0.25, [] { GlobalFunctions::notifyUserThatThereIsNotEnoughHardDriveSpace(); });
        track(QStringLiteral("End Timed Photo Session"), QStringLiteral("Out of Hard Disk Space"));
        endSessionOfPhotoType(type);
        return false;
    }
    if (type == CaptureTriggerIntervalTimer && project && shoot_->nextPhotoPassesLimit()) {
        endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
        return false;
    }
    return true;
}

void AVCameraView::acceptPhoto(const QByteArray& photoData, const QVariantMap& info) {
    const int type = info.value(CaptureInfo::TYPE_KEY).toInt();
    burstRequestAnswered(info);
    if (!burstAllowsPhoto(info))
        return;
    if (type == CaptureTriggerIntervalTimer && !isCurrentlyPerformingTimedPhotoShoot())
        return;

    // A photo is counted once it passed the guards; the guards see it as the next one.
    if (type == CaptureTriggerIntervalTimer || type == CaptureTriggerBurst) {
        if (!acceptSessionPhoto(photoData, info, type))
            return;
    } else if (!checkForSufficientDiskSpaceWithBytes(2.0 * double(photoData.size()), 0.05)) {
        stopListening();
        return;
    }
    if (DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow()) {
        Dispatch::after(0.25, [] { GlobalFunctions::notifyUserThatThereIsNotEnoughBattery(); });
        track(QStringLiteral("End Timed Photo Session"), QStringLiteral("Low Battery"));
        if (isPerformingPhotoBurst())
            endPhotoBurst();
        suspendOperations();
        return;
    }
    ++shoot_->counts().photos;
    storePhoto(photoData, info, type);
}

namespace {

// One serial queue per project folder: the frames of a project are staged in the order they came.
SerialQueue& frameFilesQueue(const QString& projectFolder) {
    // Main thread only; the queues live as long as the program (stores may outlive the screen).
    static auto* queues = new std::map<QString, std::unique_ptr<SerialQueue>>();
    std::unique_ptr<SerialQueue>& queue = (*queues)[projectFolder];
    if (!queue)
        queue = std::make_unique<SerialQueue>(QStringLiteral("framedesk.frame-files"));
    return *queue;
}

// The files a photo's frame gets: its original and, when the engine made them, its two previews.
QList<QPair<QString, QByteArray>> frameFiles(Project* project, const QByteArray& photoData,
                                             const QVariantMap& info) {
    QList<QPair<QString, QByteArray>> files{{project->originalFileNameForNewFrame(info), photoData}};
    if (info.contains(CaptureInfo::PHOTO_PREVIEW_DATA_KEY))
        files.append({Snapshot::fileNameForImageKind(SnapshotImageKindRetinaPreview, 0),
                      info.value(CaptureInfo::PHOTO_PREVIEW_DATA_KEY).toByteArray()});
    if (info.contains(CaptureInfo::PHOTO_THUMB_DATA_KEY))
        files.append({Snapshot::fileNameForImageKind(SnapshotImageKindRetinaThumbnail, 0),
                      info.value(CaptureInfo::PHOTO_THUMB_DATA_KEY).toByteArray()});
    return files;
}

} // namespace

void AVCameraView::storePhoto(const QByteArray& photoData, const QVariantMap& info, int type) {
    Project* project = currentProject();
    const QString projectFolder = project ? Project::getProjectStorageBasePath(project) : QString();
    if (projectFolder.isEmpty()) {
        photoStored(nullptr, type);
        return;
    }
    // The files are written and flushed on the project's queue; the record is saved here once
    // they are on disk, so nothing is shown as stored before its original is.
    ++storesInFlight_;
    ++allStoresInFlight_;
    const QList<QPair<QString, QByteArray>> files = frameFiles(project, photoData, info);
    const ManagedObjectID projectId = project->objectID();
    QPointer<AVCameraView> self(this);
    frameFilesQueue(projectFolder).async([self, projectFolder, files, info, type, projectId] {
        const QString staged = Project::stageFrameFiles(projectFolder, files);
        Dispatch::main([self, staged, info, type, projectId] {
            // An accepted photo is stored even when the camera has gone meanwhile.
            Snapshot* snapshot = storeStagedPic(staged, info, projectId);
            --allStoresInFlight_;
            if (!self)
                return;
            --self->storesInFlight_;
            self->photoStored(snapshot, type);
        });
    });
}

Snapshot* AVCameraView::storeStagedPic(const QString& stagedFolder, const QVariantMap& info,
                                       const ManagedObjectID& projectId) {
    ManagedObjectContext* context = Model::sharedModel()->context();
    auto* project = context ? dynamic_cast<Project*>(context->existingObjectWithID(projectId)) : nullptr;
    if (stagedFolder.isEmpty() || !project) {
        Project::discardStagedFrameFiles(stagedFolder);
        return nullptr;
    }
    Snapshot* snapshot = project->addImageFromStagedFiles(stagedFolder, info, nullptr);
    if (!snapshot)
        return nullptr;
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

bool AVCameraView::waitForStoredPhotos(int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (allStoresInFlight_ > 0 && waited.elapsed() < timeoutMs) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (allStoresInFlight_ > 0)
            QThread::msleep(1);
    }
    return allStoresInFlight_ == 0;
}

void AVCameraView::photoStored(Snapshot* snapshot, int type) {
    // The frame's own project: the current one may have changed while its files were written.
    Project* project = snapshot ? snapshot->project() : currentProject();
    if (snapshot && !PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted())
        updateTotalPhotosCountDisplay();
    const bool autoDeleted =
        PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted();
    // A preset's shots are not saved out, nor are those of a project that holds no Photos
    // choice at all.
    if (snapshot && project && optionsForPreset_.isEmpty() &&
        !project->value(QStringLiteral("autoExportPicsToCamerRoll")).isNull())
        autoSaveNewFrame(project, snapshot, type, autoDeleted);

    bool refreshOverlay = true;
    if (type == CaptureTriggerIntervalTimer && project) {
        const double interval = project->snapshotIntervalForTimer();
        if (interval < 2) {
            refreshOverlay = false;
        } else if (!processorShouldBeResting_) {
            const double load = GlobalFunctions::getCPUPercentageUsage();
            if (load > 40) {
                processorShouldBeResting_ = true;
                Tracker::trackEventWithCategory(12, QStringLiteral("Processor Exhausted"),
                                                {{QStringLiteral("interval_timer"), float(interval)},
                                                 {QStringLiteral("cpu_percent_usage"), float(load)}});
            }
        }
    }
    if (refreshOverlay) {
        if (snapshot && project && !processorShouldBeResting_ && !autoDeleted)
            queuePreviewJob(project, snapshot);
        // Timer photos leave the count to the shoot's own display timer.
        if (type == CaptureTriggerBurst) {
            updateCurrentPhotosCountDisplay();
        } else if (type == CaptureTriggerIntervalTimer) {
            if (project && project->snapshotIntervalForTimer() >= ONION_SKIN_REFRESH_MIN_INTERVAL)
                refreshOnionSkinDisplay();
        } else {
            refreshOnionSkinDisplay();
            updateCurrentPhotosCountDisplay();
        }
    }
    if (snapshot && project)
        project->cleanUpMemoryOnSnapshot(snapshot);

    if (type == CaptureTriggerIntervalTimer && project && isCurrentlyPerformingTimedPhotoShoot() &&
        shoot_->limitReached()) {
        track(QStringLiteral("End Timed Photo Session"), QStringLiteral("Photo Limit Reached"));
        endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
    }
}

Snapshot* AVCameraView::processPic(const QByteArray& photoData, const QVariantMap& info) {
    Project* project = currentProject();
    if (!project)
        return nullptr;
    const QString staged = Project::stageFrameFiles(Project::getProjectStorageBasePath(project),
                                                    frameFiles(project, photoData, info));
    Snapshot* snapshot = storeStagedPic(staged, info, project->objectID());
    if (snapshot && !PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted())
        updateTotalPhotosCountDisplay();
    return snapshot;
}

void AVCameraView::queuePreviewJob(Project* project, Snapshot* snapshot) {
    ManagedObjectContext* context = snapshot->managedObjectContext();
    if (!context)
        return;
    // A frame that finds the queue full gets no job (its previews are made later, on demand).
    int inFlight = previewJobsInFlight_.load();
    do {
        if (inFlight >= MAX_PREVIEW_JOBS)
            return;
    } while (!previewJobsInFlight_.compare_exchange_weak(inFlight, inFlight + 1));
    std::shared_ptr<PersistentStoreCoordinator> store =
        context->persistentStoreCoordinator()->shared_from_this();
    const ManagedObjectID projectId = project->objectID();
    const ManagedObjectID snapshotId = snapshot->objectID();
    serialQ_->async([store, projectId, snapshotId] {
        processSnapshotPreviewImageOnSeparateThread(store, projectId, snapshotId);
        previewJobsInFlight_.fetch_sub(1);
    });
}

void AVCameraView::processSnapshotPreviewImageOnSeparateThread(
    std::shared_ptr<PersistentStoreCoordinator> store, const ManagedObjectID& projectId,
    const ManagedObjectID& snapshotId) {
    // The frame and its own project, both read in this job's context: the current project may
    // have changed since the photo was taken.
    std::unique_ptr<ManagedObjectContext> context = store->newBackgroundContext();
    Error error;
    auto* project = dynamic_cast<Project*>(context->existingObjectWithID(projectId, &error));
    auto* snapshot = dynamic_cast<Snapshot*>(context->existingObjectWithID(snapshotId, &error));
    if (!project || !snapshot) {
        fdLog("camera", QStringLiteral("Preview job: frame gone (%1)").arg(error.description));
        return;
    }
    if (auto failure = project->createPreviewImagesForSnapshot(snapshot, false))
        fdLog("camera", QStringLiteral("Preview job: %1").arg(failure->description));
}

void AVCameraView::waitForPreviewJobs() {
    serialQ_->sync([] {});
}

void AVCameraView::handleCaptureSessionError(const Error& error, const std::optional<QVariantMap>& info) {
    const int type = info ? info->value(CaptureInfo::TYPE_KEY).toInt() : CaptureTriggerShutterButton;
    if (info)
        burstRequestAnswered(*info);
    if (error.code == 444) {
        fdLog("camera", QStringLiteral("Camera swapping error recorded"));
        // Not an error to show or count, but the request is back without a frame: a limited
        // shoot must not wait for it.
        if (type == CaptureTriggerIntervalTimer && isCurrentlyPerformingTimedPhotoShoot())
            ++shoot_->counts().requestsLost;
        return;
    }
    ++cameraErrorsLogged_;
    Project* project = currentProject();
    if (cameraIsGoneOrSilent(error)) {
        // Not a camera too slow for the pace asked of it: the camera itself is unplugged, held by
        // another program or silent. Say which, once for the photos that fail together, and end
        // a shoot that cannot go on; the frames already stored stay.
        const bool shooting = isCurrentlyPerformingTimedPhotoShoot();
        if (shooting)
            endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
        const double now = Clock::shared()->now();
        if (error.description != lastCameraFailure_ ||
            now - lastCameraFailureAt_ > CAMERA_FAILURE_REPEAT_INTERVAL) {
            GlobalFunctions::sendUserAlertWithTitle(
                QStringLiteral("Camera Unavailable"),
                error.description +
                    (shooting
                         ? QStringLiteral("\n\nThe timed shoot has ended. The frames taken so far are kept.")
                         : QStringLiteral("\n\nConnect the camera again or choose another camera.")));
        }
        lastCameraFailure_ = error.description;
        lastCameraFailureAt_ = now;
        track(QStringLiteral("Camera Error"));
        return;
    }
    if (error.code == 1115) {
        GlobalFunctions::handleProgramError(error);
        endSessionOfPhotoType(type);
    } else {
        const bool suppressed = Model::sharedModel()->cameraErrorsAreSuppressed();
        if (type != CaptureTriggerIntervalTimer && !suppressed) {
            GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Warning"),
                                                    cameraErrorMessage(SESSION_SUCCESSIVE_PHOTOS_MESSAGE));
            track(QStringLiteral("Camera Error"));
            return;
        }
        if (suppressed) {
            if (cameraControls_)
                cameraControls_->setCenterBottomMessage(
                    QStringLiteral("CAMERA ERRORS: %1").arg(cameraErrorsLogged_));
            updateCurrentPhotosCountDisplay();
        } else {
            GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Warning"),
                                                    cameraErrorMessage(TIMER_MESSAGE));
            track(QStringLiteral("End Timed Photo Session"), QStringLiteral("Camera Error Triggered"));
            endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
        }
    }
    if (type == CaptureTriggerIntervalTimer && project)
        track(QStringLiteral("Camera Error"), std::nullopt, project->snapshotIntervalForTimer());
    else
        track(QStringLiteral("Camera Error"));
}
