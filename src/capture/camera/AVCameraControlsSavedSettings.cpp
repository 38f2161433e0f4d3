// The project's saved camera settings: applied to the lens when the camera has appeared (with a
// toast per applied setting), the locked values written back into the project when it goes.

#include "capture/camera/AVCameraControls.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/AbstractViewForLiveCamera.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>

// Works in passes. With a saved lens that differs from the current one, the first pass only
// switches the lens and returns; the next finds the types equal and, with applyNow false,
// schedules another; that last one, with applyNow true, writes the settings and queues the toasts.
// Each pass reads the project and lens afresh, so nothing is carried over except
// awaitingSavedSettingsCameraChange_.
void AVCameraControls::applySavedCameraSettings(bool applyNow) {
    auto* devices = captureDevices();
    Project* project = currentProject();
    SavedCameraSettings* saved = project ? project->savedCameraSettings() : nullptr;
    QStringList applied;
    const QString lensText = QStringLiteral("%1 Lens").arg(devices->getDisplayLabelForCurrentLens());
    // Stays true from the lens switch until the pass that applies the settings clears it. The list
    // is local, so the lens text added in the waiting pass is dropped and added again in the
    // delayed one.
    const bool wasAwaiting = awaitingSavedSettingsCameraChange_;
    if (wasAwaiting)
        applied.append(lensText);
    // Undoes the hide made for a lens switch. It comes before the early return so the picture is
    // back even if the settings are off or gone by then.
    if (videoPreviewView_)
        videoPreviewView_->show();
    if (!saved || !saved->savedSettingsOn())
        return;

    const QString deviceType = saved->cameraDeviceType();
    // The inequality is what ends the cycle: once the lens is in place the types match. When the
    // switch is refused, control falls through and the remaining settings go to the lens in use.
    if (!deviceType.isEmpty() && deviceType != devices->currentCameraDeviceType() &&
        devices->setCurrentCameraToDeviceType(deviceType)) {
        // The camera-change notification brings us back here once the lens is in place.
        if (videoPreviewView_)
            videoPreviewView_->hide();
        awaitingSavedSettingsCameraChange_ = true;
        return;
    }

    if (!applyNow) {
        QPointer<AVCameraControls> self(this);
        Dispatch::after(SAVED_SETTINGS_DELAY, [self] {
            if (self)
                self->applySavedCameraSettings(true);
        });
        return;
    }

    applySavedSettingsToDevice(applied);
    updateCameraControlsUI();

    // Names a non-default lens first even when no switch was needed. After a switch the text is
    // already in the list, hence the wasAwaiting test against a duplicate.
    if (!wasAwaiting && !applied.isEmpty() &&
        devices->currentCameraDeviceType() != devices->defaultCameraDeviceType())
        applied.prepend(lensText);
    awaitingSavedSettingsCameraChange_ = false;
    requestAppliedSavedCameraSettingsToastWithArray(applied);
}

// Needs a current project with saved settings; the caller has checked both. Labels are appended in
// the order the settings are applied, which is also the order of the toasts.
void AVCameraControls::applySavedSettingsToDevice(QStringList& applied) {
    Project* project = currentProject();
    SavedCameraSettings* saved = project->savedCameraSettings();
    auto* devices = captureDevices();
    const auto device = devices->currentCamera();

    // Every device write needs the configuration lock; without it the writes are skipped.
    Error lockError;
    const bool locked = device && device->lockForConfiguration(&lockError);
    if (!locked) {
        fdWarn("camera", QStringLiteral("saved camera settings not applied to the lens: %1")
                             .arg(device ? lockError.description : QStringLiteral("no lens")));
    } else {
        // A zoom of 1 means nothing to apply, matching the floor that saving puts on the value.
        const double zoom = saved->zoom();
        if (zoom != 1 && project->photoCaptureFormat() != CaptureFormatRAW &&
            devices->zoomHandler()->setZoom(zoom)) {
            applied.append(QStringLiteral("Zoom"));
            fdLog("camera", QStringLiteral("applied saved zoom %1").arg(zoom));
        }

        const CaptureDeviceFormat format = device->activeFormat();
        const double duration = saved->exposureDuration();
        const double iso = saved->iso();
        // Negative values mean exposure was not locked when saved. A duration outside the format's
        // range drops the whole exposure setting, while ISO is merely clamped: with a maximum of
        // 1600, a saved 3200 is applied as 1600.
        if (duration >= 0 && iso >= 0 && duration >= format.minExposureDuration &&
            duration <= format.maxExposureDuration && device->isExposureModeSupported(ExposureMode::Custom)) {
            const float clampedIso = std::clamp(float(iso), format.minISO, format.maxISO);
            if (device->setExposureModeCustom(duration, clampedIso)) {
                applied.append(*produceLabelForLockSetting(2));
                fdLog("camera",
                      QStringLiteral("applied saved exposure %1 s at ISO %2").arg(duration).arg(clampedIso));
            }
        }

        const double focus = saved->focus();
        if (device->isLockingFocusWithCustomLensPositionSupported() && focus >= 0 && focus <= 1 &&
            device->setFocusModeLocked(float(focus))) {
            // Keeps the requested position for the next save, because the lens may report a
            // slightly different one. If 0.40 was applied and the lens reports 0.41, 0.40 is
            // written back, so repeated visits do not shift the focus.
            focusDriftRemedyForPersisentCameraSettings_ = float(focus);
            applied.append(*produceLabelForLockSetting(3));
            fdLog("camera", QStringLiteral("applied saved lens position %1").arg(focus));
        }

        const double red = saved->whitebalanceRed();
        const double green = saved->whitebalanceGreen();
        const double blue = saved->whitebalanceBlue();
        // One negative gain is enough to skip white balance, since the three are only meaningful
        // together.
        if (red >= 0 && green >= 0 && blue >= 0 &&
            device->isLockingWhiteBalanceWithCustomDeviceGainsSupported() &&
            device->isWhiteBalanceModeSupported(WhiteBalanceMode::Locked)) {
            // Gains saved on another lens may lie outside this one's range.
            const float maxGain = device->maxWhiteBalanceGain();
            WhiteBalanceGains gains;
            // With a maximum gain of 2.0, a saved red of 2.5 becomes 2.0 and a saved 0.8 becomes
            // 1.0.
            gains.redGain = std::clamp(float(red), 1.0f, maxGain);
            gains.greenGain = std::clamp(float(green), 1.0f, maxGain);
            gains.blueGain = std::clamp(float(blue), 1.0f, maxGain);
            if (device->setWhiteBalanceModeLocked(gains)) {
                applied.append(*produceLabelForLockSetting(1));
                fdLog("camera", QStringLiteral("applied saved white balance %1 %2 %3")
                                    .arg(gains.redGain)
                                    .arg(gains.greenGain)
                                    .arg(gains.blueGain));
            }
        }
    }

    // Orientation belongs to the camera screen, not the lens, so it is applied even when the
    // configuration lock was refused. A negative value means it was not locked.
    const int orientation = saved->orientation();
    if (orientation >= 0 && camera_) {
        camera_->setOrientationLocked(true);
        camera_->setProcessedAccelerometerOrientation(orientation);
        camera_->doAccelerometerUpdate();
        applied.append(*produceLabelForLockSetting(0));
    }
    // Only a lock that was obtained is released.
    if (locked)
        device->unlockForConfiguration();
}

void AVCameraControls::saveSavedCameraSettings() {
    Project* project = currentProject();
    SavedCameraSettings* saved = project ? project->savedCameraSettings() : nullptr;
    const auto device = captureDevices()->currentCamera();
    if (!saved || !device) {
        // The remembered focus is dropped here too, so it cannot leak into a later save for
        // another project or lens.
        resetFocusDrift();
        return;
    }
    const CaptureDevice::State state = device->state();

    // The value -1 stands for "not locked" and is skipped when applying. Because it is written as
    // well, a setting returned to automatic replaces the locked value stored earlier.
    double iso = -1;
    double duration = -1;
    // Custom counts as locked, since that is the mode in which a saved exposure is applied.
    if (state.exposureMode == ExposureMode::Locked || state.exposureMode == ExposureMode::Custom) {
        iso = state.iso;
        duration = state.exposureDuration;
    }
    double focus = -1;
    if (state.focusMode == FocusMode::Locked)
        focus = focusDriftRemedyForPersisentCameraSettings_ >= 0 ? focusDriftRemedyForPersisentCameraSettings_
                                                                 : state.lensPosition;
    double red = -1;
    double green = -1;
    double blue = -1;
    if (state.whiteBalanceMode == WhiteBalanceMode::Locked) {
        red = state.whiteBalanceGains.redGain;
        green = state.whiteBalanceGains.greenGain;
        blue = state.whiteBalanceGains.blueGain;
    }
    // Factors below 1 are stored as 1, so 0.5 is not restored as a zoom.
    const double zoom = state.videoZoomFactor > 1 ? state.videoZoomFactor : 1;
    const int orientation =
        camera_ && camera_->orientationLocked() ? camera_->currentShootingOrientation() : -1;

    saved->setIso(iso);
    saved->setExposureDuration(duration);
    saved->setFocus(focus);
    saved->setWhitebalanceRed(red);
    saved->setWhitebalanceBlue(blue);
    saved->setWhitebalanceGreen(green);
    saved->setZoom(zoom);
    saved->setOrientation(orientation);
    saved->setCameraDeviceType(captureDevices()->currentCameraDeviceType());
    // Must follow the focus computation above, which reads the remembered value.
    resetFocusDrift();
}

void AVCameraControls::requestAppliedSavedCameraSettingsToastWithArray(const QStringList& texts) {
    doAppliedSavedCameraSettingsToastWithArray(texts);
}

void AVCameraControls::doAppliedSavedCameraSettingsToastWithArray(const QStringList& texts) {
    QPointer<AVCameraControls> self(this);
    // Start times are staggered by index: the first toast is due at once, the second after one
    // interval, the third after two. An empty list shows nothing. Each callback holds its own text
    // and does nothing if the controls have been destroyed meanwhile.
    for (int i = 0; i < texts.size(); ++i) {
        const QString text = QStringLiteral("Applying: %1").arg(texts[i]);
        Dispatch::after(i * APPLIED_TOAST_INTERVAL, [self, text] {
            if (self)
                self->showCameraToast(text, APPLIED_TOAST_DURATION);
        });
    }
}
