/*
 * Stores each camera value and derives its display label in the same call, so number and text move
 * together. ISO and shutter labels also read stored bounds.
 */
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"

#include "camera_controls/models/CameraControlsConversionsAndLabels.h"

#include "platform/media/capture/CaptureDevice.h"

#include <algorithm>

using Labels = CameraControlsConversionsAndLabels;

void ManualCameraSettingsValuesModel::setIso(float iso) {
    iso_ = iso;
    // A bound not yet set counts as 0, and changing a bound later does not rebuild this label.
    isoLabel = Labels::labelForISO(iso_, isoMin_.value_or(0.0f), isoMax_.value_or(0.0f));
}

void ManualCameraSettingsValuesModel::setEv(float ev) {
    ev_ = ev;
    evLabel = Labels::labelForExposureBias(ev_);
}

void ManualCameraSettingsValuesModel::setFocus(float focus) {
    focus_ = focus;
    focusLabel = Labels::labelForFocus(focus_);
}

void ManualCameraSettingsValuesModel::setTemp(float kelvin) {
    temp_ = kelvin;
    tempLabel = Labels::labelForWhiteBalance(temp_);
}

void ManualCameraSettingsValuesModel::setShutter(const MediaTime& shutter) {
    shutter_ = shutter;
    shutterLabel = Labels::labelForShutter(shutter_, shutterMin_.value_or(MediaTime::zero()));
}

void ManualCameraSettingsValuesModel::setExposureFromLens(const CaptureDevice& lens) {
    const CaptureDeviceFormat format = lens.activeFormat();
    // The bounds first, so the first ISO label is exact.
    setIsoMin(format.minISO);
    setIsoMax(format.maxISO);
    // With a format minimum of 32, a lens reading of 20 is stored and labelled as 32.
    setIso(std::clamp(lens.ISO(), format.minISO, format.maxISO));
    // Only the lower shutter bound is stored, for the label; the upper one serves just the clamp
    // below.
    setShutterMin(Labels::durationForShutterSeconds(format.minExposureDuration));
    setShutter(Labels::durationForShutterSeconds(
        std::clamp(lens.exposureDuration(), format.minExposureDuration, format.maxExposureDuration)));
}
