// The camera screen's part of the road of one photo: the engine's results handed to the photo
// road (after the burst's filter), what the screen shows of the road's reports (a photo dropped,
// a frame stored), and the engine's errors.
#include "capture/camera/AVCameraControls.h"
#include "capture/camera/AVCameraView.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/TimedShoot.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/media/capture/CaptureTypes.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"

namespace {

const QString SESSION_SUCCESSIVE_PHOTOS_MESSAGE = QStringLiteral(
    "A camera error occurred. This likely has resulted from attempting to take successive photos at a speed "
    "greater than your camera can handle %1 %2");
const QString TIMER_MESSAGE = QStringLiteral(
    "A camera error occurred. This likely has resulted from a timer interval that is faster than your camera "
    "can handle %1 %2");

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
    return format.arg(QStringLiteral("(it can also be caused by another program using the camera, the camera "
                                     "being unplugged, or other events)."),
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

// The alerts of a guard that ends a session come a moment after it ended.
constexpr double SESSION_END_ALERT_DELAY = 0.25;

bool photosAreBeingContinuouslyAutoDeleted() {
    return PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted();
}

} // namespace

void AVCameraView::acceptPhoto(const QByteArray& photoData, const QVariantMap& info) {
    burstRequestAnswered(info);
    if (!burstAllowsPhoto(info))
        return;
    road_->acceptPhoto(photoData, info);
}

void AVCameraView::photoDropped(int type, PhotoRoad::Drop why) {
    switch (why) {
    case PhotoRoad::Drop::SessionOutOfDiskSpace:
        Dispatch::after(SESSION_END_ALERT_DELAY,
                        [] { GlobalFunctions::notifyUserThatThereIsNotEnoughHardDriveSpace(); });
        track(QStringLiteral("End Timed Photo Session"), QStringLiteral("Out of Hard Disk Space"));
        endSessionOfPhotoType(type);
        break;
    case PhotoRoad::Drop::FrameLimitPassed:
        endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
        break;
    case PhotoRoad::Drop::OutOfDiskSpace:
        GlobalFunctions::notifyUserThatThereIsNotEnoughHardDriveSpace();
        stopListening();
        break;
    case PhotoRoad::Drop::LowBattery:
        Dispatch::after(SESSION_END_ALERT_DELAY,
                        [] { GlobalFunctions::notifyUserThatThereIsNotEnoughBattery(); });
        track(QStringLiteral("End Timed Photo Session"), QStringLiteral("Low Battery"));
        if (isPerformingPhotoBurst())
            endPhotoBurst();
        suspendOperations();
        break;
    }
}

void AVCameraView::photoStored(Snapshot* snapshot, int type) {
    // The frame's own project: the current one may have changed while its files were written.
    Project* project = snapshot ? snapshot->project() : currentProject();
    const bool autoDeleted = photosAreBeingContinuouslyAutoDeleted();
    if (snapshot && !autoDeleted)
        updateTotalPhotosCountDisplay();
    // A preset's shots are not saved out, nor are those of a project that holds no Photos
    // choice at all.
    if (snapshot && project && optionsForPreset_.isEmpty() &&
        !project->value(QStringLiteral("autoExportPicsToCamerRoll")).isNull())
        autoSaveNewFrame(project, snapshot, type, autoDeleted);

    // Timer photos leave the count to the shoot's own display timer, and the onion skin to the
    // longer intervals.
    if (type == CaptureTriggerBurst) {
        updateCurrentPhotosCountDisplay();
    } else if (type == CaptureTriggerIntervalTimer) {
        if (project && project->snapshotIntervalForTimer() >= ONION_SKIN_REFRESH_MIN_INTERVAL)
            refreshOnionSkinDisplay();
    } else {
        refreshOnionSkinDisplay();
        updateCurrentPhotosCountDisplay();
    }

    if (type == CaptureTriggerIntervalTimer && project && isCurrentlyPerformingTimedPhotoShoot() &&
        timedShoot().limitReached()) {
        track(QStringLiteral("End Timed Photo Session"), QStringLiteral("Photo Limit Reached"));
        endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
    }
}

Snapshot* AVCameraView::processPic(const QByteArray& photoData, const QVariantMap& info) {
    Snapshot* snapshot = road_->processPic(photoData, info);
    if (snapshot && !photosAreBeingContinuouslyAutoDeleted())
        updateTotalPhotosCountDisplay();
    return snapshot;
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
            ++timedShoot().counts().requestsLost;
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
