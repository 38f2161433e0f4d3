/*
 * Listens for spoken commands by feeding microphone buffers to a speech recogniser and passing its
 * results to a delegate. A start goes through two permission requests, the audio session and then
 * the recognition objects, which are torn down and rebuilt on a timer and whenever the delegate
 * asks for it. The stopped_ flag, cleared by a start and set by a stop, keeps late callbacks from
 * reviving a stopped listener. Callbacks also hold a weak pointer to alive_, to be tested before
 * any member is touched.
 */
#include "capture/camera/VoiceControlHelper.h"

#include "capture/sound/AudioRecordingManager.h"
#include "core/global/GlobalFunctions.h"
#include "core/global/UserPermissionMessages.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioEngine.h"
#include "platform/media/AudioPlayer.h"

#include <cassert>

VoiceControlHelper::VoiceControlHelper(std::unique_ptr<VoiceControlHelperDelegate> delegate)
    : speechRecognizer_(SpeechRecognizer::forLocale(LOCALE)), audioEngine_(std::make_unique<AudioEngine>()),
      delegate_(std::move(delegate)) {
    assert(delegate_ && "a voice control helper needs a delegate");
}

VoiceControlHelper::~VoiceControlHelper() {
    *alive_ = false;
    // Frees the recogniser and the microphone but, unlike stopListeningVoiceCommands, makes no
    // delegate call of its own and leaves the audio session as it is.
    tearDownRecognition();
    audioEngine_->shutdown();
}

void VoiceControlHelper::beginListeningForVoiceCommands() {
    stopped_ = false;
    std::weak_ptr<bool> alive = alive_;
    AudioRecordingManager* permissions = AudioRecordingManager::sharedRecordingManager();
    permissions->requestSpeechRecognitionPermission([this, alive, permissions](bool speechGranted) {
        // The user may take any time to answer, so the helper can be gone or stopped by now. The
        // order matters: stopped_ is a member and can only be read while the helper exists.
        if (alive.expired() || stopped_)
            return;
        if (!speechGranted) {
            GlobalFunctions::sendUserAlertWithTitle(
                UserPermissionMessages::MSG_NO_SPEECH_RECOGNITION_PERMISSION_TITLE,
                UserPermissionMessages::MSG_NO_SPEECH_RECOGNITION_PERMISSION);
            // The alert has already told the user, so the delegate only hears that listening did
            // not start.
            failToStart(std::nullopt);
            return;
        }
        permissions->requestRecordPermission([this, alive](bool microphoneGranted) {
            if (alive.expired() || stopped_)
                return;
            if (!microphoneGranted) {
                GlobalFunctions::sendUserAlertWithTitle(
                    UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION_TITLE,
                    UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION);
                failToStart(std::nullopt);
                return;
            }
            // Checked once more inside, because a stop or the helper's end can come before the
            // main queue gets to it.
            Dispatch::main([this, alive] {
                if (!alive.expired() && !stopped_)
                    startOnMainQueue();
            });
        });
    });
}

void VoiceControlHelper::startOnMainQueue() {
    if (!speechRecognizer_ || !speechRecognizer_->isAvailable()) {
        failToStart(
            Error(ErrorDomain::Voice, NOT_AVAILABLE_CODE, notAvailableMessage(speechRecognizer_.get())));
        return;
    }
    Error error;
    AudioSession& session = AudioSession::sharedInstance();
    // The session is activated only if the category was accepted, so error describes the first
    // step that failed.
    if (!session.setCategory(AudioSession::CATEGORY_RECORD, AudioSession::MODE_MEASUREMENT, 0, &error) ||
        !session.setActive(true, &error)) {
        failToStart(error);
        return;
    }
    // The listening toolbar only once the microphone is open: a first start that fails leaves
    // the camera as it was.
    startRecognition();
    // startRecognition returns nothing, so the engine's state tells whether it worked. On failure
    // the teardown also disarms the restart timer, and no error is passed since the delegate has
    // already received it.
    if (!audioEngine_->isRunning()) {
        tearDownRecognition();
        failToStart(std::nullopt);
        return;
    }
    delegate_->successfullyStartedListeningForCommands();
}

QString VoiceControlHelper::notAvailableMessage(const SpeechRecognizer* recognizer) {
    if (!recognizer || recognizer->loadError().isEmpty())
        return NOT_AVAILABLE_MESSAGE;
    return QStringLiteral("Speech Recognition is not currently available on this device: %1.")
        .arg(recognizer->loadError());
}

void VoiceControlHelper::failToStart(const std::optional<Error>& error) {
    if (error)
        delegate_->handleErrorWithError(*error);
    delegate_->listeningDidNotStart();
}

// Builds one round of recognition: timer, request, task and microphone tap. The timer fires once
// and every new round arms its own. Callers tear down the previous round first.
void VoiceControlHelper::startRecognition() {
    std::weak_ptr<bool> alive = alive_;
    if (timer_)
        timer_->invalidate();
    timer_ = Timer::scheduled(RESTART_INTERVAL, false, [this, alive](Timer&) {
        if (!alive.expired())
            tearDownAndRestoreSpeechRecognitionObjects();
    });

    recognitionRequest_ = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    recognitionRequest_->setTaskHint(SpeechAudioBufferRecognitionRequest::TaskHint::Confirmation);
    if (speechRecognizer_) {
        recognitionTask_ = speechRecognizer_->recognitionTask(
            recognitionRequest_, [this, alive](const std::optional<SpeechRecognitionResult>& result,
                                               const std::optional<Error>& error) {
                if (alive.expired())
                    return;
                if (error)
                    fdWarn("speech", QStringLiteral("recognition ended: %1").arg(error->description));
                // A call with an error and no result goes no further than the log; the restart
                // timer then begins the next round.
                handleResult(result);
            });
    }

    // The tap holds its own reference to the request and does not use the helper, so a buffer that
    // arrives late still has a valid object to go to after the member is reset.
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request = recognitionRequest_;
    audioEngine_->installTapOnBus(0, TAP_BUFFER_SIZE, [request](const float* samples, size_t frames) {
        request->append(samples, frames);
    });
    audioEngine_->prepare();
    Error error;
    if (!audioEngine_->start(&error)) {
        fdWarn("speech", QStringLiteral("the microphone could not be opened: %1").arg(error.description));
        // The restart timer stays armed and tries again.
        delegate_->handleErrorWithError(error);
    }
}

void VoiceControlHelper::handleResult(const std::optional<SpeechRecognitionResult>& result) {
    // The task was cancelled (the recogniser then reports nothing) or the call carries an error.
    if (!result || !recognitionTask_ || recognitionTask_->isCancelled())
        return;
    // The delegate may stop listening and with it let this listener go at the next turn of the
    // event loop; it is still here until this returns.
    if (delegate_->speechRecognizedWithResult(*result))
        tearDownAndRestoreSpeechRecognitionObjects();
}

// Starts a fresh request after a command or when the timer fires. If the delegate stops listening
// while it handles a result and then returns true, stopped_ is already set and only the teardown
// takes place.
void VoiceControlHelper::tearDownAndRestoreSpeechRecognitionObjects() {
    tearDownRecognition();
    // After a stop the session is ambient: a late timer or result starts nothing (nor does one
    // of a stopped listener while a newer one records).
    if (!stopped_ && AudioSession::sharedInstance().category() == AudioSession::CATEGORY_RECORD)
        startRecognition();
}

// Can be called at any stage, also twice in a row, as each object is checked before use. Once the
// task is reset, handleResult ignores whatever still comes from it.
void VoiceControlHelper::tearDownRecognition() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (recognitionTask_) {
        recognitionTask_->cancel();
        recognitionTask_.reset();
    }
    // The engine stops before the request is told that its audio has ended, so that no more sound
    // is added after the end.
    audioEngine_->stop();
    if (recognitionRequest_) {
        recognitionRequest_->endAudio();
        recognitionRequest_.reset();
    }
    audioEngine_->removeTapOnBus(0);
}

void VoiceControlHelper::stopListeningVoiceCommands() {
    // Set first, so that a permission answer or restart still under way finds it and gives up.
    stopped_ = true;
    tearDownRecognition();
    audioEngine_->shutdown();
    // The delegate is told even if listening never got as far as starting.
    delegate_->stopListeningForCommands();
    // Failures here are of no consequence: ignored.
    AudioSession& session = AudioSession::sharedInstance();
    session.setCategory(AudioSession::CATEGORY_AMBIENT, AudioSession::MODE_DEFAULT, 0);
    session.setActive(false);
}
