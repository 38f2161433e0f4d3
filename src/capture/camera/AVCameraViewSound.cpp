// The camera's listening triggers (a loud sound, spoken commands) and the burst's requests.
#include "capture/camera/AVCameraControls.h"
#include "capture/camera/AVCameraView.h"
#include "capture/camera/TimedShoot.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/sound/AudioRecordingManager.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"

#include <QUuid>

namespace {

// The error the camera reports when the microphone side breaks off.
constexpr int LISTENING_ERROR_CODE = 8;

AVCameraView::VoiceCommandListenerFactory& listenerFactorySlot() {
    static AVCameraView::VoiceCommandListenerFactory factory;
    return factory;
}

} // namespace

// ---- Loud sound

void AVCameraView::listenForSoundTriggerEvents() {
    AudioRecordingManager* recorder = AudioRecordingManager::sharedRecordingManager();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(
        AudioRecordingManager::EVT_AUDIO_THRESHOLD_CROSSED, recorder,
        [this](const Notification&) { handleTriggerPhotoBySoundNotification(); }, this);
    center.addObserver(
        AudioRecordingManager::EVT_RECORDING_ERROR, recorder,
        [this](const Notification&) { handleRecordingError(); }, this);
}

void AVCameraView::activateSoundTriggerMode() {
    if (isPerformingPhotoBurst())
        endPhotoBurst();
    beginListeningForLoudSound();
}

void AVCameraView::beginListeningForLoudSound() {
    shoot_->counts().photos = 0;
    QPointer<AVCameraView> self(this);
    AudioRecordingManager::sharedRecordingManager()->beginListeningForSoundLouderThanAudioThreshold(
        SOUND_TRIGGER_THRESHOLD, [self](bool listening) {
            if (!self || !listening)
                return;
            // The answer can come after the user left the camera (a slow permission prompt):
            // nobody is there to make the sound or to stop it.
            NavigationController* navigation = self->navigationController();
            if (!navigation || navigation->visibleViewController() != self.data()) {
                AudioRecordingManager::sharedRecordingManager()->cancelAllActivity();
                return;
            }
            self->currentlyListeningForSoundTriggerPhoto_ = true;
            self->makeListeningToolbar();
            if (self->cameraControls_) {
                self->cameraControls_->clearAllMessages();
                self->cameraControls_->setCenterBottomMessage(MAKE_LOUD_SOUND_MESSAGE);
            }
            self->updateTotalPhotosCountDisplay();
            GlobalFunctions::suspendSystemIdleTimer();
        });
}

void AVCameraView::handleTriggerPhotoBySoundNotification() {
    if (!currentlyListeningForSoundTriggerPhoto_)
        return;
    snapPhoto(CaptureTriggerLoudSound);
    // The monitor stopped itself when it heard the sound. It listens again also after a refused
    // request (hidden preview, app in the background), so listening never goes deaf unseen.
    if (soundTriggerRearmTimer_)
        soundTriggerRearmTimer_->invalidate();
    QPointer<AVCameraView> self(this);
    soundTriggerRearmTimer_ = Timer::scheduled(SOUND_TRIGGER_REARM_DELAY, false, [self](Timer&) {
        if (self)
            self->reactivateListeningAfterSnappingPhoto();
    });
}

void AVCameraView::reactivateListeningAfterSnappingPhoto() {
    soundTriggerRearmTimer_.reset();
    if (currentlyListeningForSoundTriggerPhoto_)
        AudioRecordingManager::sharedRecordingManager()->reactivateAfterBeingPaused();
}

void AVCameraView::handleRecordingError() {
    GlobalFunctions::handleProgramError(
        Error(ErrorDomain::Cocoa, LISTENING_ERROR_CODE, LISTENING_ERROR_MESSAGE));
    stopListening();
}

void AVCameraView::stopListeningForLoudSounds() {
    currentlyListeningForSoundTriggerPhoto_ = false;
    if (soundTriggerRearmTimer_) {
        soundTriggerRearmTimer_->invalidate();
        soundTriggerRearmTimer_.reset();
    }
    AudioRecordingManager::sharedRecordingManager()->cancelAllActivity();
    makeInitialToolBar();
    if (cameraControls_)
        cameraControls_->clearAllMessages();
    updateTotalPhotosCountDisplay();
    shoot_->counts().photos = 0;
}

void AVCameraView::stopListening() {
    if (voiceControlHelper_)
        stopListeningVoiceCommands();
    else
        stopListeningForLoudSounds();
    GlobalFunctions::reactivateSystemIdleTimer();
}

void AVCameraView::triggerModeSheetDismissed(int buttonIndex) {
    if (buttonIndex == 0)
        beginListeningVoiceCommands();
    else if (buttonIndex == 1)
        beginListeningForLoudSound();
}

// ---- Voice commands

void AVCameraView::setVoiceCommandListenerFactory(VoiceCommandListenerFactory factory) {
    listenerFactorySlot() = std::move(factory);
}

AVCameraView::VoiceCommandListenerFactory AVCameraView::voiceCommandListenerFactory() {
    return listenerFactorySlot();
}

void AVCameraView::beginListeningVoiceCommands() {
    std::unique_ptr<VoiceCommandListener> listener = voiceCommandListenerFactory()(*this);
    if (voiceControlHelper_)
        stopListeningVoiceCommands();
    voiceControlHelper_ = std::move(listener);
    // Held before the listener answers: one that cannot start gives it back at once.
    GlobalFunctions::suspendSystemIdleTimer();
    voiceControlHelper_->beginListeningForVoiceCommands();
}

void AVCameraView::stopListeningVoiceCommands() {
    if (!voiceControlHelper_)
        return;
    // The listener may be the caller ("stop timer" ends the shoot, which ends listening): it
    // goes at a later turn of the event loop, not under its own feet.
    std::shared_ptr<VoiceCommandListener> listener(std::move(voiceControlHelper_));
    listener->stopListeningVoiceCommands();
    Dispatch::main([listener] {});
}

// ---- Burst

void AVCameraView::beginPhotoBurst() {
    if (isPerformingPhotoBurst())
        return;
    track(QStringLiteral("Begin Photo Burst"));
    photoBurstTimerUniqueID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    photoBurstBaselinePhotoCount_ = shoot_->counts().photos;
    shoot_->counts().requests = 0;
    // Requests of an earlier burst still in the engine go on counting, so the engine never holds
    // more than eight; those it no longer holds (a restarted session drops them) do not.
    std::set<qint64> inEngine;
    for (const QVariantMap& info : CaptureSessionManager::sharedCaptureSession()->photoCaptureQueue()) {
        bool numbered = false;
        const qint64 request = info.value(BURST_REQUEST_KEY).toLongLong(&numbered);
        if (numbered && burstRequestsOutstanding_.count(request))
            inEngine.insert(request);
    }
    burstRequestsOutstanding_.swap(inEngine);
    resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst();
    if (cameraControls_)
        cameraControls_->setLeftMessage(PHOTO_BURST_MESSAGE);
    QPointer<AVCameraView> self(this);
    photoBurstTimer_ = Timer::scheduled(BURST_REQUEST_INTERVAL, true, [self](Timer&) {
        if (self)
            self->requestBurstPhoto();
    });
}

void AVCameraView::requestBurstPhoto() {
    // A burst belongs to the shown camera: once another screen covers it or it was left, the
    // burst ends instead of asking on.
    NavigationController* navigation = navigationController();
    if (!navigation || navigation->visibleViewController() != this) {
        endPhotoBurst();
        return;
    }
    // A request waits from the moment the engine took it until its result is back, whatever
    // the result: a request refused here (hidden preview, cameras switching) is no request,
    // and a failed capture is an answer, so neither holds the burst up.
    if (burstRequestsOutstanding_.size() > BURST_MAX_UNANSWERED_REQUESTS)
        return;
    const qint64 request = ++lastBurstRequest_;
    burstRequestsOutstanding_.insert(request);
    if (!snapPhoto(CaptureTriggerBurst,
                   {{CaptureInfo::TIMER_ID_KEY, photoBurstTimerUniqueID_}, {BURST_REQUEST_KEY, request}})) {
        burstRequestsOutstanding_.erase(request);
        return;
    }
    ++shoot_->counts().requests;
}

void AVCameraView::burstRequestAnswered(const QVariantMap& info) {
    if (info.value(CaptureInfo::TYPE_KEY).toInt() != CaptureTriggerBurst)
        return;
    bool numbered = false;
    const qint64 request = info.value(BURST_REQUEST_KEY).toLongLong(&numbered);
    if (numbered)
        burstRequestsOutstanding_.erase(request);
}

void AVCameraView::endPhotoBurst() {
    if (photoBurstTimer_) {
        photoBurstTimer_->invalidate();
        photoBurstTimer_.reset();
    }
    photoBurstTimerUniqueID_.clear();
    endTimedOrBurstPhotoSession(CaptureTriggerBurst);
}

bool AVCameraView::burstAllowsPhoto(const QVariantMap& info) const {
    const bool burstPhoto = info.value(CaptureInfo::TYPE_KEY).toInt() == CaptureTriggerBurst;
    if (!isPerformingPhotoBurst())
        return !burstPhoto;
    return burstPhoto && info.value(CaptureInfo::TIMER_ID_KEY).toString() == photoBurstTimerUniqueID_;
}

void AVCameraView::endSessionOfPhotoType(int type) {
    if (type == CaptureTriggerBurst && isPerformingPhotoBurst())
        endPhotoBurst();
    else
        endTimedOrBurstPhotoSession(type);
}
