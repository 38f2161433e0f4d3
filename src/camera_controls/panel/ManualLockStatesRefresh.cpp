/*
 * Copies lock support and lock state of the current lens from the capture handlers into the view
 * model, sending each lock group through one helper that compares before it writes.
 */
#include "camera_controls/panel/ManualLockStatesRefresh.h"

#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"

namespace {

void assignIfChanged(ManualCameraLockedStatesViewModel& locks, LockGroup group, LockSettings settings) {
    if (locks.get(group) != settings)
        locks.set(group, settings);
}

} // namespace

void refreshManualLockStatesFromLens(ManualCameraLockedStatesViewModel& locks,
                                     const CameraCaptureDevices* devices) {
    if (!devices)
        return;
    const CaptureDeviceFocusHandler* focus = devices->focusHandler();
    assignIfChanged(locks, LockGroup::focus,
                    {focus->currentDeviceSupportsFocusLock(), focus->currentDeviceFocusIsLocked()});
    const CaptureDeviceWhiteBalanceHandler* whiteBalance = devices->whiteBalanceHandler();
    assignIfChanged(locks, LockGroup::whiteBalance,
                    {whiteBalance->currentDeviceSupportsWhiteBalanceLock(),
                     whiteBalance->currentDeviceWhiteBalanceIsLocked()});
    const CaptureDeviceExposureHandler* exposure = devices->exposureHandler();
    assignIfChanged(
        locks, LockGroup::exposure,
        {exposure->currentDeviceSupportsExposureLock(), exposure->currentDeviceExposureIsLocked()});
    // The handler is asked only for support, since the locked mark of EV lives in the model
    // itself. A model marked locked on a lens without support gets {false, false}, so the mark is
    // dropped and does not come back by itself when a later lens supports it again.
    const bool evSupported = devices->targetBiasHandler()->currentDeviceSupportsTargetBiasPseudoLock();
    assignIfChanged(locks, LockGroup::ev, {evSupported, evSupported && locks.ev().isLocked});
}
