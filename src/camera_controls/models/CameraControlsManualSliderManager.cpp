/*
 * Carries dial movements to the capture device and loads the dial with the values of the setting
 * just opened. Raising the drag flag locks the device's configuration, each slider value is then
 * applied under that lock, and lowering the flag releases it. Values that arrive outside a drag,
 * or for a device other than the locked one, do not reach the device. Applied values also go to
 * the values model, from which the dial is filled when its setting is opened again.
 */
#include "camera_controls/models/CameraControlsManualSliderManager.h"

#include "camera_controls/models/CameraControlsConversionsAndLabels.h"
#include "camera_controls/models/DisplaySettingsSliderStateManager.h"
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"
#include "camera_controls/models/ManualCameraSettingSliderViewModel.h"
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"
#include "camera_controls/models/ManualControlsHost.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/media/capture/CaptureDevice.h"

#include <algorithm>

using Labels = CameraControlsConversionsAndLabels;

namespace {

// These limits serve as the dial's ends for focus and white balance; the ends of the other dials
// come from the device or its active format.
constexpr float focusRangeMin = 0.0f;
constexpr float focusRangeMax = 1.0f;
constexpr float whiteBalanceRangeMin = 2000.0f;
constexpr float whiteBalanceRangeMax = 10000.0f;

// Raises to the minimum first, then lowers to the maximum: an inverted range gives the maximum.
template <typename T> T clampToRange(T v, T lo, T hi) {
    return std::min(std::max(v, lo), hi);
}

// "whiteBalance" -> "Whitebalance", as the analytics actions spell the dial types.
QString capitalised(const QString& raw) {
    return raw.left(1).toUpper() + raw.mid(1).toLower();
}

} // namespace

CameraControlsManualSliderManager::CameraControlsManualSliderManager(
    ManualControlsHost& host, DisplaySettingsSliderStateManager& displaySliderManager,
    ManualCameraSettingsValuesModel& valuesModel, ManualCameraLockedStatesViewModel& lockedStatesModel,
    ManualCameraSettingSliderViewModel& sliderModel)
    : host_(host), displaySliderManager_(displaySliderManager), valuesModel_(valuesModel),
      lockedStatesModel_(lockedStatesModel), sliderModel_(sliderModel) {
    subscribeToModels();
}

CameraControlsManualSliderManager::~CameraControlsManualSliderManager() {
    // The callbacks capture this object, so they go first; otherwise a late drag announcement
    // could take a new lock after the release below.
    cancellables_.clear();
    releaseLock();
}

void CameraControlsManualSliderManager::subscribeToModels() {
    cancellables_.push_back(sliderModel_.isModifyingSlider.subscribe(
        [this](const bool& dragging) { dragFlagAnnounced(dragging); }));
    cancellables_.push_back(
        sliderModel_.subscribeSliderValue([this](const double& v) { applySliderValue(v); }));
    cancellables_.push_back(displaySliderManager_.subscribeActiveViewTypeID(
        [this](const SliderSettingsType& type) {
            // Runs a turn after the change and reads the active setting afresh, whereas the
            // tracked name comes from the announced type, for example "Show Slider Whitebalance".
            updateSliderForActiveSetting();
            if (type != SliderSettingsType::none)
                host_.track(QStringLiteral("Show Slider ") + capitalised(rawValue(type)));
        },
        Delivery::NextTurn));
    // Once the exposure is unlocked the lens meters again: what the ISO and shutter dials last set
    // is no longer what it runs at, so a custom exposure is completed from the lens instead.
    cancellables_.push_back(lockedStatesModel_.subscribe(
        LockGroup::exposure,
        [this](const LockSettings& exposure) {
            if (exposure.isLocked)
                return;
            sliderModel_.setShutterValue(std::nullopt);
            sliderModel_.setIsoValue(std::nullopt);
        },
        Delivery::Synchronous));
    // The next white-balance lock keeps the tint the lens has then.
    cancellables_.push_back(lockedStatesModel_.subscribe(
        LockGroup::whiteBalance,
        [this](const LockSettings& whiteBalance) {
            // An empty tint lens makes the next white-balance value in applySliderValue read the
            // tint from the device again.
            if (!whiteBalance.isLocked)
                whiteBalanceTintLens_.reset();
        },
        Delivery::Synchronous));
}

// Idempotent: a second "true" keeps the lock already held, a "false" without one does nothing.
void CameraControlsManualSliderManager::dragFlagAnnounced(bool dragging) {
    if (!dragging) {
        releaseLock();
        return;
    }
    if (lockedDevice_)
        return;
    std::shared_ptr<CaptureDevice> lens = host_.currentCamera();
    if (!lens)
        return;
    Error error;
    // The device is stored only once its lock is held, so a non-null lockedDevice_ means there is
    // exactly one lock to give back.
    if (lens->lockForConfiguration(&error))
        lockedDevice_ = std::move(lens);
    else
        fdWarn("camera_controls",
               QStringLiteral("The lens could not be locked for the dial; this drag changes nothing: %1")
                   .arg(error.localizedDescription()));
}

void CameraControlsManualSliderManager::releaseLock() {
    // The field is emptied before the unlock, so a repeated call finds null and cannot unlock
    // twice.
    if (auto device = std::exchange(lockedDevice_, nullptr))
        device->unlockForConfiguration();
}

void CameraControlsManualSliderManager::endAnyDrag() {
    if (sliderModel_.isModifyingSlider.get())
        sliderModel_.isModifyingSlider = false; // announced: releases the lock
    // Covers a lock still held when the flag was already down and nothing was announced; after a
    // normal release it does nothing.
    releaseLock();
}

void CameraControlsManualSliderManager::applySliderValue(double v) {
    // Loading a dial or an outside change also moves the slider value; without this check it would
    // be written to the device as if the user had dragged. The flag must therefore be raised
    // before the first value of a drag.
    if (!sliderModel_.isModifyingSlider.get())
        return;
    std::shared_ptr<CaptureDevice> lens = host_.currentCamera();
    if (!lens)
        return;
    if (lens != lockedDevice_) {
        // The lock failed, or the lens changed since the drag began: the old lens must not stay
        // locked, and the current one was never locked.
        if (lockedDevice_) {
            fdLog("camera_controls",
                  QStringLiteral("The lens changed during a dial drag; the drag ends its lock"));
            releaseLock();
        }
        host_.refreshManualLockStates();
        return;
    }

    const CaptureDeviceFormat format = lens->activeFormat();
    const float x = static_cast<float>(v);
    switch (displaySliderManager_.activeViewTypeID()) {
    case SliderSettingsType::iso:
    // A custom exposure takes ISO and duration together, so the dial gives one and the other is
    // filled in: the value last held in the slider model, or else what the device runs at now.
    // With the ISO dial at 400 and a held shutter of 1/60, the device gets 1/60 s at ISO 400.
    case SliderSettingsType::shutter: {
        const bool isShutter = displaySliderManager_.activeViewTypeID() == SliderSettingsType::shutter;
        float iso = isShutter ? sliderModel_.isoValue().value_or(lens->ISO()) : x;
        iso = clampToRange(iso, format.minISO, format.maxISO);
        double seconds = isShutter ? v
                                   : (sliderModel_.shutterValue() ? sliderModel_.shutterValue()->seconds()
                                                                  : lens->exposureDuration());
        // The held partner value may come from another format or lens, so both halves are brought
        // into the range of the active format before use.
        seconds = clampToRange(seconds, format.minExposureDuration, format.maxExposureDuration);
        host_.resetExposureTargetBias();
        // The model gets the time as a fraction the label can show, while the device gets the
        // unrounded seconds: 0.3 is stored as 1/3 but set as 0.3.
        valuesModel_.setShutter(Labels::durationForShutterSeconds(seconds));
        valuesModel_.setIso(iso);
        lens->setExposureModeCustom(seconds, iso);
        break;
    }
    case SliderSettingsType::focus: {
        const auto lo = sliderModel_.focusMin(), hi = sliderModel_.focusMax();
        // The limits are filled in by updateSliderForActiveSetting, which runs a turn after the
        // setting changes. Until then the value is dropped, though the lock states are still
        // refreshed below.
        if (!lo || !hi)
            break;
        const float p = clampToRange(x, *lo, *hi);
        lens->setFocusModeLocked(p);
        valuesModel_.setFocus(p);
        break;
    }
    case SliderSettingsType::whiteBalance: {
        const auto lo = sliderModel_.wbMin(), hi = sliderModel_.wbMax();
        if (!lo || !hi)
            break;
        const float t = clampToRange(x, *lo, *hi);
        // The tint the lens had when the lock began; past the lens's largest gain the temperature
        // stops short rather than the tint giving way.
        if (whiteBalanceTintLens_.lock() != lens) {
            // The remembered lens marks whose tint is stored. Later values on the same lens reuse
            // it, so the result of one adjustment does not feed into the tint of the next.
            whiteBalanceTintLens_ = lens;
            whiteBalanceTint_ = lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains()).tint;
        }
        const WhiteBalanceGains gains =
            Labels::whiteBalanceGainsKeepingTint(*lens, WhiteBalanceTemperatureAndTint{t, whiteBalanceTint_});
        lens->setWhiteBalanceModeLocked(gains);
        // Shown (and saved) is what the lens reached, which may stop short of t.
        const float reached = lens->temperatureAndTintValues(lens->deviceWhiteBalanceGains()).temperature;
        // If 2000 K is asked for and the device stops at 2600 K, the model gets 2600. The clamp
        // keeps a reading beyond the dial's ends on the dial.
        valuesModel_.setTemp(clampToRange(reached, whiteBalanceRangeMin, whiteBalanceRangeMax));
        break;
    }
    case SliderSettingsType::ev:
        // The lock is set before the bias and only when it is not yet set, so the many values of
        // one drag do not set it again.
        if (!lockedStatesModel_.ev().isLocked)
            lockedStatesModel_.setLocked(LockGroup::ev, true);
        host_.setExposureTargetBias(x);
        valuesModel_.setEv(x);
        break;
    case SliderSettingsType::none:
        break;
    }
    // Reached from each case, also those that left early for want of limits, so the host's lock
    // states follow every value handled here.
    host_.refreshManualLockStates();
}

void CameraControlsManualSliderManager::updateSliderForActiveSetting() {
    const SliderSettingsType type = displaySliderManager_.activeViewTypeID();
    std::shared_ptr<CaptureDevice> lens = host_.currentCamera();
    // Without a lens the panel still closes with its dial.
    host_.setManualSliderPanelVisible(type != SliderSettingsType::none);
    if (!lens)
        return;
    displaySliderManager_.setCurrentCamera(lens);
    const CaptureDeviceFormat format = lens->activeFormat();
    // Each case loads only its own setting. A shutter value held from an earlier dial thus stays
    // in place when the ISO dial opens, and applySliderValue can pair it with the new ISO.
    switch (type) {
    case SliderSettingsType::iso:
        sliderModel_.setIsoValue(valuesModel_.iso());
        sliderModel_.setIsoMin(format.minISO);
        sliderModel_.setIsoMax(format.maxISO);
        break;
    case SliderSettingsType::focus:
        sliderModel_.setFocusValue(valuesModel_.focus());
        sliderModel_.setFocusMin(focusRangeMin);
        sliderModel_.setFocusMax(focusRangeMax);
        break;
    case SliderSettingsType::shutter:
        sliderModel_.setShutterValue(valuesModel_.shutter());
        // The ends pass through the same conversion as the applied values, so dial and model round
        // alike: a shortest time of 0.0003 s becomes 1/3333, a longest of 2.5 s becomes 2500/1000.
        sliderModel_.setShutterMin(Labels::durationForShutterSeconds(format.minExposureDuration));
        sliderModel_.setShutterMax(Labels::durationForShutterSeconds(format.maxExposureDuration));
        break;
    case SliderSettingsType::whiteBalance:
        sliderModel_.setWbValue(valuesModel_.temp());
        sliderModel_.setWbMin(whiteBalanceRangeMin);
        sliderModel_.setWbMax(whiteBalanceRangeMax);
        break;
    case SliderSettingsType::ev:
        sliderModel_.setEvValue(valuesModel_.ev());
        // The bias limits are asked of the device itself, not of its format, so they belong to the
        // lens current at this moment.
        sliderModel_.setEvMin(lens->minExposureTargetBias());
        sliderModel_.setEvMax(lens->maxExposureTargetBias());
        break;
    case SliderSettingsType::none:
        break;
    }
}
