#pragma once

class CameraCaptureDevices;
class ManualCameraLockedStatesViewModel;

// Reloads the lock states from the current lens through the capture handlers, in the order focus,
// white balance, exposure, EV, assigning only the states that changed (an unchanged state gives no
// toast). Focus, white balance and exposure: supported when the lens has the locked (custom for
// exposure) mode, locked while it is in it. EV: supported when the lens's bias range is not
// empty; locked keeps the model's own mark while supported. Without devices nothing changes.
void refreshManualLockStatesFromLens(ManualCameraLockedStatesViewModel& locks,
                                     const CameraCaptureDevices* devices);
