// The project's saved camera settings as the manual controls see them: the locked shutter as an
// exact duration with its ISO, a locked exposure bias, a locked focus and white balance, applied
// with the lock states and values following, and written back when the camera is left.

#include "camera_controls/models/CameraControlsConversionsAndLabels.h"
#include "capture/camera/AVCameraControls2.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/AbstractViewForLiveCamera.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "platform/foundation/Log.h"
#include "platform/media/capture/CaptureDevice.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds in kelvin for the temperature read from saved gains and for the one put into the values
// model when those gains are applied.
constexpr float MIN_TEMPERATURE = 2000;
constexpr float MAX_TEMPERATURE = 10000;

// The gains of a temperature at the lens's present tint, within the lens's range.
WhiteBalanceGains gainsForTemperature(const CaptureDevice& lens, float kelvin) {
    const WhiteBalanceGains current =
        CameraControlsConversionsAndLabels::clampedWhiteBalanceGains(lens, lens.deviceWhiteBalanceGains());
    // Only the tint of this reading survives. The temperature is overwritten on the next line, so
    // the same kelvin can give different gains when the lens's present tint differs.
    WhiteBalanceTemperatureAndTint values = lens.temperatureAndTintValues(current);
    values.temperature = kelvin;
    return CameraControlsConversionsAndLabels::whiteBalanceGainsKeepingTint(lens, values);
}

} // namespace

// Nothing is shown here. The list waits until applySavedCameraSettings adds the manual labels to
// it, so one toast can carry both.
void AVCameraControls2::requestAppliedSavedCameraSettingsToastWithArray(const QStringList& texts) {
    currentAppliedSavedCameraSettingsToastMessages_ = texts;
}

void AVCameraControls2::applySavedCameraSettings(bool applyNow) {
    // Cleared before the base runs, so that names kept from an earlier application cannot turn up
    // in this one's toast.
    currentAppliedSavedCameraSettingsToastMessages_.reset();
    AVCameraControls::applySavedCameraSettings(applyNow);
    Project* project = Model::sharedModel()->currentProject();
    SavedCameraSettings* saved = project ? project->savedCameraSettings() : nullptr;
    CameraCaptureDevices* devices = captureDevices();
    if (!applyNow || !saved || !saved->savedSettingsOn() || !devices || !lockedStates_)
        return;
    const std::shared_ptr<CaptureDevice> lens = devices->currentCamera();
    if (!lens)
        return;
    Error lockError;
    if (!lens->lockForConfiguration(&lockError)) {
        // The lens would refuse every write: nothing is applied, nothing announced.
        fdWarn("camera", QStringLiteral("saved manual settings not applied: %1").arg(lockError.description));
        return;
    }
    // Starts from the names kept during the base step, or from an empty list if there were none;
    // the manual labels are appended after them.
    QStringList applied = currentAppliedSavedCameraSettingsToastMessages_.value_or(QStringList());
    applySavedManualSettings(*lens, *saved, applied);
    // applySavedManualSettings has no early return, so this single unlock matches the lock above
    // on every path through it.
    lens->unlockForConfiguration();
    if (!applied.isEmpty())
        doAppliedSavedCameraSettingsToastWithArray(applied);
}

// Each group follows the same order: check that the lens supports the mode, bring the saved value
// into range, write it to the lens, and only if the lens accepts it set the lock state and the
// value shown. Changing the model first could show a lock the lens does not hold. The caller must
// hold the configuration lock and have checked lockedStates_.
void AVCameraControls2::applySavedManualSettings(CaptureDevice& lens, const SavedCameraSettings& saved,
                                                 QStringList& applied) {
    ManualCameraLockedStatesViewModel& locks = *lockedStates_;
    const CaptureDeviceFormat format = lens.activeFormat();

    // A mode the lens does not have is neither set nor shown locked.
    const qint64 value = saved.exposureDurationCMTimeValue();
    const int timescale = saved.exposureDurationCMTimeTimeScale();
    const std::optional<double> bias = saved.exposureTargetOffset();
    // saveSavedCameraSettings writes -1 for both numbers when the shutter is not locked, and this
    // test skips them; it also keeps the division below away from a zero timescale. A saved
    // shutter takes precedence over a saved bias: the bias is not tried even if the lens lacks the
    // custom mode.
    if (value >= 1 && timescale >= 1) {
        if (lens.isExposureModeSupported(ExposureMode::Custom)) {
            // Read before setLocked below changes it, so an exposure that was already locked on
            // arrival does not add its label to the toast.
            const bool alreadyApplied = locks.exposure().isLocked;
            const double seconds = double(value) / double(timescale);
            // A value of 1 with a timescale of 50 gives 0.02 s, which stays as it is if the format
            // allows it. A saved 1 s on a format that stops at 0.5 s becomes 0.5 s.
            const double duration =
                std::clamp(seconds, format.minExposureDuration, format.maxExposureDuration);
            const float iso = std::clamp(float(saved.iso()), format.minISO, format.maxISO);
            if (lens.setExposureModeCustom(duration, iso)) {
                if (!alreadyApplied)
                    applied.append(*produceLabelForLockSetting(int(LockSettingIndex::exposure)));
                locks.setLocked(LockGroup::exposure, true);
                valuesModel_.setIsoMin(format.minISO);
                valuesModel_.setIsoMax(format.maxISO);
                valuesModel_.setIso(iso);
                // If the clamp changed nothing, the saved fraction is kept as it was, so 1/50
                // returns as exactly 1/50 and can be saved again without drift. A clamped duration
                // no longer matches the fraction and is converted from seconds instead.
                valuesModel_.setShutter(
                    duration == seconds
                        ? MediaTime::make(value, timescale)
                        : CameraControlsConversionsAndLabels::durationForShutterSeconds(duration));
            }
        }
    } else if (bias && std::isfinite(*bias) && lens.minExposureTargetBias() < lens.maxExposureTargetBias()) {
        // The condition above has already ruled out a NaN, which would pass through the clamp
        // unchanged, and a lens whose bias range is empty. A saved bias of 4 on a lens that ends
        // at 3 becomes 3.
        const float ev = std::clamp(float(*bias), lens.minExposureTargetBias(), lens.maxExposureTargetBias());
        if (lens.setExposureTargetBias(ev)) {
            locks.setLocked(LockGroup::ev, true);
            valuesModel_.setEv(ev);
            applied.append(*produceLabelForLockSetting(int(LockSettingIndex::ev)));
        }
    }

    const double focus = saved.focus();
    // The range test also drops the -1 that is saved for an unlocked focus. The lens is written
    // inside the condition, so a refusal leaves the lock state and the value alone.
    if (focus >= 0 && focus <= 1 && lens.isFocusModeSupported(FocusMode::Locked) &&
        lens.setFocusModeLocked(float(focus))) {
        locks.setLocked(LockGroup::focus, true);
        valuesModel_.setFocus(float(focus));
    }

    // The base step locked the saved gains where the lens can; the dial works in kelvin.
    if (locks.whiteBalance().isLocked && lens.isWhiteBalanceModeSupported(WhiteBalanceMode::Locked)) {
        WhiteBalanceGains savedGains;
        savedGains.redGain = float(saved.whitebalanceRed());
        savedGains.greenGain = float(saved.whitebalanceGreen());
        savedGains.blueGain = float(saved.whitebalanceBlue());
        savedGains = CameraControlsConversionsAndLabels::clampedWhiteBalanceGains(lens, savedGains);
        // The saved gains are reduced to a temperature here, and new gains are then built from it
        // at the lens's present tint. Gains that read as 11000 K are applied as 10000 K.
        const float kelvin = std::clamp(lens.temperatureAndTintValues(savedGains).temperature,
                                        MIN_TEMPERATURE, MAX_TEMPERATURE);
        const WhiteBalanceGains gains = gainsForTemperature(lens, kelvin);
        if (lens.setWhiteBalanceModeLocked(gains)) {
            locks.setLocked(LockGroup::whiteBalance, true);
            // Gains saved on a lens with a larger range may stop short here.
            const float held = lens.temperatureAndTintValues(gains).temperature;
            // A difference of up to 1 K counts as conversion rounding and the requested number is
            // shown. If 9000 K was requested but the gains hold only 8000 K, the dial gets 8000.
            valuesModel_.setTemp(
                std::abs(held - kelvin) > 1 ? std::clamp(held, MIN_TEMPERATURE, MAX_TEMPERATURE) : kelvin);
        }
    }
}

// Runs after the base's own saving and overwrites the manual fields from the lock states and the
// values model. The lens is consulted only to turn the temperature into gains.
void AVCameraControls2::saveSavedCameraSettings() {
    AVCameraControls::saveSavedCameraSettings();
    Project* project = Model::sharedModel()->currentProject();
    SavedCameraSettings* saved = project ? project->savedCameraSettings() : nullptr;
    CameraCaptureDevices* devices = captureDevices();
    if (!saved || !devices || !lockedStates_)
        return;
    const ManualCameraLockedStatesViewModel& locks = *lockedStates_;
    // These starting values mean "not locked" and are what applySavedManualSettings skips. They
    // are written even when nothing is locked, which clears locks saved earlier.
    double iso = -1;
    qint64 value = -1;
    int timescale = -1;
    std::optional<double> ev;
    // Exposure comes first, as it does when applying, so a locked shutter leaves the saved bias
    // empty.
    if (locks.exposure().isLocked) {
        iso = valuesModel_.iso();
        value = valuesModel_.shutter().value;
        timescale = valuesModel_.shutter().timescale;
    } else if (locks.ev().isLocked) {
        ev = valuesModel_.ev();
    }
    const double focus = locks.focus().isLocked ? valuesModel_.focus() : -1;
    double red = -1;
    double green = -1;
    double blue = -1;
    const std::shared_ptr<CaptureDevice> lens = devices->currentCamera();
    // The model holds kelvin while the project stores gains, so a lens is needed for the
    // conversion. Without one the gains are saved as -1 even if white balance is locked.
    if (locks.whiteBalance().isLocked && lens) {
        const WhiteBalanceGains gains = gainsForTemperature(*lens, valuesModel_.temp());
        red = gains.redGain;
        green = gains.greenGain;
        blue = gains.blueGain;
    }
    saved->setIso(iso);
    saved->setExposureDurationCMTimeValue(value);
    saved->setExposureDurationCMTimeTimeScale(timescale);
    saved->setFocus(focus);
    saved->setWhitebalanceRed(red);
    saved->setWhitebalanceBlue(blue);
    saved->setWhitebalanceGreen(green);
    saved->setExposureTargetOffset(ev);
}
