/*
 * Maps the last words of a transcription to camera actions and keeps the camera's toolbar,
 * messages and photo count in step with listening. The listener built in makeListener owns this
 * object and calls it as its delegate: a successful start sets up the listening display, each
 * result may trigger a command, and stopping restores the idle toolbar. The camera is held weakly,
 * and calls to it are skipped once it is gone.
 */
#include "capture/camera/AVCameraVoiceControlHelper.h"

#include "capture/camera/AVCameraControls.h"
#include "capture/camera/AVCameraView.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/TimedShoot.h"
#include "core/analytics/Tracker.h"
#include "core/global/GlobalFunctions.h"

#include <QStringList>

#include <cassert>

namespace {

// The word "shoot" and what the recogniser tends to hear for it.
const QStringList& shootWords() {
    // Entries must be lower case and single words, because they are compared with the last word of
    // a lowered transcription.
    static const QStringList words{QStringLiteral("shoot"), QStringLiteral("shit"), QStringLiteral("should"),
                                   QStringLiteral("shirt"), QStringLiteral("shoe"), QStringLiteral("shift"),
                                   QStringLiteral("shu"),   QStringLiteral("shoo"), QStringLiteral("chute")};
    return words;
}

} // namespace

QString AVCameraVoiceControlHelper::instructions() {
    return QStringList{QString(),
                       QStringLiteral("\"Snap Photo\" or \"Shoot\""),
                       QStringLiteral("\u2013 triggers a photo capture \u2013"),
                       QString(),
                       QStringLiteral("\"Start Timer\""),
                       QStringLiteral("\u2013 starts photo timer with current settings \u2013"),
                       QString(),
                       QStringLiteral("\"Stop Timer\""),
                       QStringLiteral("\u2013 stops the photo timer \u2013")}
        .join(QLatin1Char('\n'));
}

AVCameraVoiceControlHelper::AVCameraVoiceControlHelper(AVCameraView* camera) : camera_(camera) {
    // A precondition for callers, checked in debug builds only; the later null tests are for a
    // camera that goes away afterwards.
    assert(camera && "voice commands need a camera");
}

std::unique_ptr<AVCameraView::VoiceCommandListener>
AVCameraVoiceControlHelper::makeListener(AVCameraView& camera) {
    return std::make_unique<VoiceControlHelper>(std::make_unique<AVCameraVoiceControlHelper>(&camera));
}

void AVCameraVoiceControlHelper::successfullyStartedListeningForCommands() {
    // The alert does not depend on the camera, so it is shown before the check.
    GlobalFunctions::sendUserAlertWithTitle(TITLE, instructions());
    if (!camera_)
        return;
    camera_->timedShoot().counts().photos = 0;
    camera_->makeListeningToolbar();
    if (AVCameraControls* controls = camera_->cameraControls()) {
        // Clearing comes first, so that the listening message is the one left standing.
        controls->clearAllMessages();
        controls->setCenterBottomMessage(LISTENING_MESSAGE);
    }
}

// Returns true when a command was passed to the camera, and false when the words mean nothing or
// may not act now. Only the end of the text counts: "Please Snap Photo" gives the last word
// "photo" and the pair "snap photo".
bool AVCameraVoiceControlHelper::speechRecognizedWithResult(const SpeechRecognitionResult& result) {
    if (!camera_)
        return false;
    const QStringList words = result.bestTranscription.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return false;
    const QString last = words.last();
    // With a single word the pair is empty and matches none of the two-word commands.
    const QString pair = words.size() >= 2 ? words.at(words.size() - 2) + QLatin1Char(' ') + last : QString();

    // Tested ahead of the running-shoot check, which would otherwise swallow the one command meant
    // for it.
    if (pair == QStringLiteral("stop timer")) {
        camera_->endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
        return true;
    }
    // During a shoot only "stop timer" is obeyed.
    if (camera_->isCurrentlyPerformingTimedPhotoShoot())
        return false;
    if (shootWords().contains(last) || pair == QStringLiteral("snap photo")) {
        camera_->snapPhoto(CaptureTriggerVoiceCommand);
        return true;
    }
    if (pair == QStringLiteral("start timer")) {
        camera_->initializeTimedPhotoSession();
        Tracker::trackEventWithCategory(Tracker::CameraAndShooting, START_TIMER_ACTION);
        return true;
    }
    return false;
}

void AVCameraVoiceControlHelper::stopListeningForCommands() {
    if (!camera_)
        return;
    if (AVCameraControls* controls = camera_->cameraControls())
        controls->clearAllMessages();
    // The display is updated before the count is set to zero; keep this order.
    camera_->updateTotalPhotosCountDisplay();
    camera_->timedShoot().counts().photos = 0;
    camera_->makeInitialToolBar();
}

void AVCameraVoiceControlHelper::handleErrorWithError(const Error& error) {
    GlobalFunctions::handleProgramError(error);
}

void AVCameraVoiceControlHelper::listeningDidNotStart() {
    // The camera lets go of its listener in this call, and this object goes with it at a later
    // turn of the event loop.
    if (camera_)
        camera_->voiceListeningDidNotStart();
}
