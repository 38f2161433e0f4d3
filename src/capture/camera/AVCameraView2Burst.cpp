// Hold-to-burst on the app's camera: a shutter held for a moment starts the base's burst, with the
// camera held steady (exposure, focus, the flash as the torch, no lens cycling) while it runs and
// put back as the user had it when it ends, whichever way it ends.
#include "camera_controls/models/ManualCameraLockedStatesViewModel.h"
#include "camera_controls/models/ManualCameraSettingsValuesModel.h"
#include "capture/camera/AVCameraControls2.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/camera/CameraControlButtons.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

#include <QPointer>
#include <QStringList>

namespace {

// Mode numbers of the device handlers.
constexpr int kLocked = 0;
constexpr int kContinuous = 2;
constexpr int kFlashOff = 0;
constexpr int kFlashOn = 1;
constexpr int kFlashAuto = 2;
constexpr int kFlashTorch = 3;

Project* burstProject() {
    return Model::sharedModel()->currentProject();
}

} // namespace

// ---- the shutter

void AVCameraView2::shutterPressedStateChanged(bool pressed, bool wasPressed) {
    // While a burst (or a refused press) holds the shutter its release takes no photo, and
    // neither does the release of a press that started a burst which something else ended.
    const bool taken = isPerformingPhotoBurst() || (!pressed && shutterPressTakenByBurst_);
    if (!taken)
        AVCameraView::shutterPressedStateChanged(pressed, wasPressed);
    const std::uint64_t press = ++shutterPressGeneration_;
    if (pressed) {
        shutterPressTakenByBurst_ = false;
        QPointer<AVCameraView2> self(this);
        Dispatch::after(PHOTO_BURST_PRESS_DELAY, [self, press] {
            if (!self || self->shutterPressGeneration_ != press || self->isPerformingPhotoBurst())
                return;
            CameraCaptureButtonCircleModel* model = self->cameraCaptureButtonCircleModel();
            if (!model || !model->isPressed())
                return;
            self->beginPhotoBurst();
            self->shutterPressTakenByBurst_ = self->isPerformingPhotoBurst();
        });
        return;
    }
    shutterPressTakenByBurst_ = false;
    if (isPerformingPhotoBurst())
        endPhotoBurst();
}

bool AVCameraView2::isPerformingPhotoBurst() const {
    return AVCameraView::isPerformingPhotoBurst() || photoBurstRefusedPressTimer_ != nullptr;
}

// ---- starting

bool AVCameraView2::canBeginPhotoBurst() {
    Project* project = burstProject();
    AVCameraControls2* controls = cameraControls2();
    CameraCaptureDevices* devices = sessionManager() ? sessionManager()->captureDevices() : nullptr;
    // Without a project, the overlay or a lens there is nothing to hold: the release takes the
    // ordinary photo.
    if (!project || !controls || !devices || !devices->currentCamera())
        return false;
    if (!project->photoBurstEnabled())
        return false;
    QStringList messages;
    if (Snapshot::formatIsRaw(project->photoCaptureFormat())) {
        messages << BURST_NOT_SUPPORTED_FOR_RAW_MESSAGE;
    } else if (controls->manualCameraLockedStatesViewModel().exposure().isLocked &&
               controls->manualCameraSettingsValuesModel().shutter().seconds() >
                   PHOTO_BURST_SLOWEST_SHUTTER) {
        messages << SHUTTER_TOO_SLOW_FOR_BURST_MESSAGE << SET_SHUTTER_FOR_BURST_MESSAGE;
    }
    if (messages.isEmpty())
        return true;
    photoBurstRefusedPressTimer_ = Timer::scheduled(REFUSED_BURST_MARKER_INTERVAL, true, [](Timer&) {});
    const double shown = AVCameraControls::standardToastDisplayTimeInterval();
    QPointer<AVCameraView2> self(this);
    for (int i = 0; i < messages.size(); ++i) {
        Dispatch::after(i * shown, [self, text = messages.at(i), shown] {
            if (self)
                self->showToast(text, shown);
        });
    }
    return false;
}

void AVCameraView2::beginPhotoBurst() {
    if (isPerformingPhotoBurst() || !canBeginPhotoBurst())
        return;
    savePhotoBurstStatesAndLockCamera();
    AVCameraView::beginPhotoBurst();
}

void AVCameraView2::savePhotoBurstStatesAndLockCamera() {
    AVCameraControls2* controls = cameraControls2();
    Project* project = burstProject();
    CameraCaptureDevices* devices = sessionManager() ? sessionManager()->captureDevices() : nullptr;
    if (!controls || !project || !devices)
        return;
    controls->suppressLockedStateToasts(PHOTO_BURST_TOAST_SUPPRESSION);
    const ManualCameraLockedStatesViewModel& locks = controls->manualCameraLockedStatesViewModel();
    QWidget* lensButton = controls->cycleThroughMultipleCamerasButton();
    PhotoBurstStates saved;
    saved.exposureLocked = locks.exposure().isLocked;
    saved.focusLocked = locks.focus().isLocked;
    saved.exposureTargetBiasLocked = locks.ev().isLocked;
    saved.exposureTargetBiasValue = controls->manualCameraSettingsValuesModel().ev();
    saved.cycleMultipleLensButton = lensButton && lensButton->isHidden();
    saved.flash = std::uint32_t(project->flashSetting());
    photoBurstSavedStates_ = saved;

    if (!saved.exposureLocked)
        devices->exposureHandler()->customLockExposure();
    if (!saved.focusLocked)
        devices->focusHandler()->setFocusModeForCurrentDevice(kLocked);
    controls->updateCameraControlsUI();
    if (lensButton)
        lensButton->hide();
    // A flash for every photo of a burst would be too slow and blinding: the torch lights instead.
    if (saved.flash == kFlashOn)
        setFlashTorchModeForCurrentCamera(kFlashTorch);
    if (saved.flash == kFlashOn || saved.flash == kFlashAuto) {
        project->setFlashSetting(kFlashOff);
        project->saveDataChanges();
    }
}

// ---- ending

void AVCameraView2::endPhotoBurst() {
    const bool running = isPerformingPhotoBurst();
    if (photoBurstRefusedPressTimer_) {
        photoBurstRefusedPressTimer_->invalidate();
        photoBurstRefusedPressTimer_.reset();
    }
    // Nothing runs: no session to end (ending one would remake the toolbar and clear messages).
    if (running)
        AVCameraView::endPhotoBurst();
    restorePhotoBurstStates();
}

void AVCameraView2::restorePhotoBurstStates() {
    if (!photoBurstSavedStates_)
        return;
    const PhotoBurstStates saved = *photoBurstSavedStates_;
    photoBurstSavedStates_.reset();
    AVCameraControls2* controls = cameraControls2();
    CameraCaptureDevices* devices = sessionManager() ? sessionManager()->captureDevices() : nullptr;
    if (controls)
        controls->suppressLockedStateToasts(PHOTO_BURST_TOAST_SUPPRESSION);
    if (devices) {
        if (!saved.exposureLocked)
            devices->exposureHandler()->setExposureModeForCurrentDevice(kContinuous);
        if (!saved.focusLocked)
            devices->focusHandler()->setFocusModeForCurrentDevice(kContinuous);
    }
    if (controls && saved.exposureTargetBiasLocked) {
        // Holding the exposure reset the bias; the user's locked bias comes back on the lens too.
        controls->manualCameraSettingsValuesModel().setEv(saved.exposureTargetBiasValue);
        controls->manualCameraLockedStatesViewModel().setLocked(LockGroup::ev, true);
        controls->setExposureTargetBias(saved.exposureTargetBiasValue);
    }
    if (controls) {
        if (QWidget* lensButton = controls->cycleThroughMultipleCamerasButton())
            lensButton->setHidden(saved.cycleMultipleLensButton);
    }
    // The torch as the user's own setting has it: off, unless that setting is the torch.
    setFlashTorchModeForCurrentCamera(saved.flash == kFlashTorch ? kFlashTorch : kFlashOff);
    if (Project* project = burstProject(); project && std::uint32_t(project->flashSetting()) != saved.flash) {
        project->setFlashSetting(int(saved.flash));
        project->saveDataChanges();
    }
    if (controls)
        controls->updateCameraControlsUI();
}

void AVCameraView2::presentTimerActionSheet() {
    endPhotoBurst();
    AVCameraView::presentTimerActionSheet();
}

void AVCameraView2::requestTargetOverlayView() {
    endPhotoBurst();
    AVCameraView::requestTargetOverlayView();
}

void AVCameraView2::suspendOperations() {
    // First: what leaving or quitting saves next (the project, the camera's saved settings) must
    // be the user's flash and locks, not the burst's.
    endPhotoBurst();
    AVCameraView::suspendOperations();
}

void AVCameraView2::viewWillDisappear(bool animated) {
    AVCameraView::viewWillDisappear(animated);
    endPhotoBurst();
}
