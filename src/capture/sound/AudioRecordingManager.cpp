/*
 * Opens the microphone input, reads its level on a repeating timer and posts a notification when
 * the peak passes a threshold. A start runs through startRecorder, which asks for permission,
 * starts the input and reports to its completion; only then does makeMonitorTimer begin the ticks.
 * Answers may come late, so the callbacks check alive_ and generation_ before they touch anything.
 * cancelAllActivity is the one way back to idle, and both interruptions and input errors go
 * through it.
 */
#include "capture/sound/AudioRecordingManager.h"

#include "core/global/GlobalFunctions.h"
#include "core/global/UserPermissionMessages.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
// Levels below this are not worth a log line.
constexpr float LOG_LEVEL_FLOOR = -45.0f;
// The meter needs no more: 8 kHz mono.
constexpr int RECORDER_SAMPLE_RATE = 8000;
constexpr int RECORDER_CHANNELS = 1;
} // namespace

AudioRecordingManager* AudioRecordingManager::sharedRecordingManager() {
    return SharedInstance<AudioRecordingManager>::get();
}

AudioRecordingManager::AudioRecordingManager() {
    setup();
}

AudioRecordingManager::~AudioRecordingManager() {
    *alive_ = false;
    // The tick captures a plain this and does not check alive_, so the timer must be invalidated
    // before the members go away.
    killMonitorTimer();
    if (pendingRestart_)
        pendingRestart_->invalidate();
}

void AudioRecordingManager::setup() {
    soundMonitorTimer_.reset();
    recorder_ = std::make_unique<AudioInput>(RECORDER_SAMPLE_RATE, RECORDER_CHANNELS);
    recorder_->setMeteringEnabled(true);
    recorder_->setFailureHandler([this](const Error& error) { audioRecorderEncodeErrorDidOccur(error); });
    recorderError_.reset();
}

void AudioRecordingManager::setPermissionRequester(PermissionRequester requester) {
    permissionRequester_ = std::move(requester);
}

// With no requester the answer is called before this method returns, so callers must not count on
// a later turn of the event loop.
void AudioRecordingManager::requestRecordPermission(std::function<void(bool granted)> answer) {
    if (permissionRequester_)
        permissionRequester_(std::move(answer));
    else
        answer(true);
}

void AudioRecordingManager::setSpeechPermissionRequester(PermissionRequester requester) {
    speechPermissionRequester_ = std::move(requester);
}

void AudioRecordingManager::requestSpeechRecognitionPermission(std::function<void(bool granted)> answer) {
    if (speechPermissionRequester_)
        speechPermissionRequester_(std::move(answer));
    else
        answer(true);
}

void AudioRecordingManager::beginListeningForSoundLouderThanAudioThreshold(double threshold,
                                                                           Callback callback) {
    beginListeningForSoundLouderThanAudioThreshold(static_cast<float>(threshold), std::move(callback), false);
}

void AudioRecordingManager::beginListeningForSoundLouderThanAudioThreshold(float threshold, Callback callback,
                                                                           bool force) {
    // A stored error blocks each start until setRecorderError clears it.
    if (recorderError_) {
        GlobalFunctions::handleProgramError(*recorderError_);
        GlobalFunctions::sendUserAlertWithTitle(MSG_LISTENING_BROKEN_TITLE, MSG_LISTENING_BROKEN);
        return;
    }
    // A new start replaces a restart still waiting.
    if (pendingRestart_) {
        pendingRestart_->invalidate();
        pendingRestart_.reset();
    }
    // Stored before permission is known, because the ticks read this member rather than a captured
    // value.
    currentThresholdTarget_ = threshold;
    // Taken before the question is asked, so the difference below covers the whole wait for the
    // answer.
    const double started = Clock::shared()->now();
    std::weak_ptr<bool> alive = alive_;
    startRecorder([this, alive, threshold, callback, force, started](bool ok, std::optional<Error>) {
        if (alive.expired())
            return;
        if (!ok) {
            if (callback)
                callback(false);
            return;
        }
        // An answer after 0.2 s starts the monitor at once; one after 3 s takes the restart path
        // below, unless force is set.
        if (Clock::shared()->now() - started < SLOW_PERMISSION_ANSWER || force) {
            makeMonitorTimer();
            if (callback)
                callback(true);
            return;
        }
        // The user answered a prompt: start afresh a moment later.
        cancelAllActivity();
        // Scheduled after cancelAllActivity, which would otherwise drop this timer along with the
        // rest.
        pendingRestart_ = Timer::scheduled(RESTART_DELAY, false, [this, alive, threshold, callback](Timer&) {
            if (alive.expired())
                return;
            // Cleared first, so the nested start below finds no restart to cancel.
            pendingRestart_.reset();
            makeMonitorTimer();
            if (callback)
                callback(true);
            // Passing true for force keeps a second slow answer from leading to yet another
            // restart.
            beginListeningForSoundLouderThanAudioThreshold(threshold, callback, true);
        });
    });
}

void AudioRecordingManager::reactivateAfterBeingPaused() {
    // Goes through the permission question again, but needs no completion: the threshold and the
    // timer are still in place.
    startRecorder({});
}

void AudioRecordingManager::cancelAllActivity() {
    killMonitorTimer();
    if (pendingRestart_) {
        pendingRestart_->invalidate();
        pendingRestart_.reset();
    }
    // An answer asked for at generation 3 now finds 4 and returns without starting the input or
    // calling its completion.
    ++generation_;
    recorder_->stop();
}

void AudioRecordingManager::startRecorder(StartCompletion completion) {
    const unsigned generation = generation_;
    std::weak_ptr<bool> alive = alive_;
    auto answer = [this, alive, generation, completion](bool granted) {
        // The alive check must come first, since reading generation_ needs a living manager.
        if (alive.expired() || generation != generation_)
            return;
        if (!granted) {
            if (completion)
                completion(false, std::nullopt);
            GlobalFunctions::sendUserAlertWithTitle(
                UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION_TITLE,
                UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION);
            return;
        }
        // No shared audio session to switch on this platform: the input is ours alone.
        Error error;
        const bool ok = recorder_->start(&error);
        // On failure EVT_RECORDING_ERROR is posted before the completion hears false and the
        // error.
        if (!ok) {
            fdWarn("audio", error.description);
            throwRecordingError();
        }
        if (completion)
            completion(ok, ok ? std::nullopt : std::optional<Error>(error));
    };
    if (permissionRequester_)
        permissionRequester_(answer);
    else
        answer(true);
}

void AudioRecordingManager::makeMonitorTimer() {
    // Removing the old timer first keeps repeated starts from leaving two timers ticking.
    killMonitorTimer();
    soundMonitorTimer_ =
        Timer::scheduled(MONITOR_INTERVAL, true, [this](Timer&) { handleMonitorTimerTick(); });
}

void AudioRecordingManager::killMonitorTimer() {
    if (soundMonitorTimer_) {
        soundMonitorTimer_->invalidate();
        soundMonitorTimer_.reset();
    }
}

void AudioRecordingManager::handleMonitorTimerTick() {
    recorder_->updateMeters();
    // Channel 0 is the only one, as the input is opened in mono.
    const float peak = recorder_->peakPowerForChannel(0);
    if (peak > LOG_LEVEL_FLOOR) {
        fdLog("audio", QString::asprintf("average: %.4f", double(recorder_->averagePowerForChannel(0))));
        fdLog("audio", QString::asprintf("peak: %.4f", double(peak)));
    }
    fdLog("audio", QStringLiteral("."));
    // The comparison is strict: with a threshold of -20, a peak of -20 does nothing and -19.5
    // triggers.
    if (peak > currentThresholdTarget_) {
        // Stays stopped (the timer keeps ticking on silence) until reactivateAfterBeingPaused.
        recorder_->stop();
        // Posted after the stop, so an observer that calls reactivateAfterBeingPaused while
        // handling it does not have its fresh start undone.
        NotificationCenter::defaultCenter().post(EVT_AUDIO_THRESHOLD_CROSSED, this);
    }
}

void AudioRecordingManager::throwRecordingError() {
    NotificationCenter::defaultCenter().post(EVT_RECORDING_ERROR, this);
}

void AudioRecordingManager::audioRecorderBeginInterruption() {
    cancelAllActivity();
}

void AudioRecordingManager::audioRecorderEncodeErrorDidOccur(const Error& error) {
    // Going idle before anyone is told means observers of the error find no timer or restart
    // pending.
    cancelAllActivity();
    throwRecordingError();
    GlobalFunctions::handleProgramError(error);
}
