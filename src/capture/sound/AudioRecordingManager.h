#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/AudioInput.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Timer;

// The microphone side of the loud-sound shutter: while the camera listens, the input's peak
// level is read ten times a second on the shared Clock and "audioThreshCrossed" is posted the
// moment it rises above the threshold the camera gave. The input then stops until
// reactivateAfterBeingPaused(). Main thread only.
//
// The samples are only metered, never written to a file.
class AudioRecordingManager {
  public:
    static inline const QString EVT_AUDIO_THRESHOLD_CROSSED = QStringLiteral("audioThreshCrossed");
    static inline const QString EVT_RECORDING_ERROR = QStringLiteral("recordingError");
    static inline const QString MSG_LISTENING_BROKEN_TITLE =
        QStringLiteral("Audio Listening Not Functioning Properly");
    static inline const QString MSG_LISTENING_BROKEN = QStringLiteral("Try restarting the application.");

    static constexpr double MONITOR_INTERVAL = 0.1;
    // A permission answer slower than this came from the user, and the input is started anew.
    static constexpr double SLOW_PERMISSION_ANSWER = 1.25;
    static constexpr double RESTART_DELAY = 0.5;

    // Told true when the monitor runs, false when it could not start.
    using Callback = std::function<void(bool)>;
    using StartCompletion = std::function<void(bool ok, std::optional<Error> error)>;
    // Asks whether the microphone may be used and answers on the main thread, now or later.
    using PermissionRequester = std::function<void(std::function<void(bool granted)> answer)>;

    static AudioRecordingManager* sharedRecordingManager();
    ~AudioRecordingManager();

    void beginListeningForSoundLouderThanAudioThreshold(double threshold, Callback callback);
    void beginListeningForSoundLouderThanAudioThreshold(float threshold, Callback callback,
                                                        bool andForceImmediateStartOnPermissionGrant);
    // Starts the input again after a crossing; the monitor timer is left as it is.
    void reactivateAfterBeingPaused();
    // Back to idle: no monitor timer, no pending restart, input stopped, and an answer to a
    // permission question still open is ignored.
    void cancelAllActivity();

    void startRecorder(StartCompletion completion);
    void makeMonitorTimer();
    void killMonitorTimer();
    void handleMonitorTimerTick();
    void throwRecordingError();

    // What the input reports.
    void audioRecorderBeginInterruption();
    void audioRecorderEncodeErrorDidOccur(const Error& error);

    std::optional<Error> recorderError() const { return recorderError_; }
    void setRecorderError(std::optional<Error> error) { recorderError_ = std::move(error); }

    float currentThresholdTarget() const { return currentThresholdTarget_; }
    bool isMonitoring() const { return soundMonitorTimer_ != nullptr; }
    bool hasPendingRestart() const { return pendingRestart_ != nullptr; }
    AudioInput& recorder() { return *recorder_; }

    // This platform has no microphone prompt: by default access is granted at once. Tests put
    // a slower or refusing answer here; an empty requester restores the default.
    void setPermissionRequester(PermissionRequester requester);
    // Asks whether the microphone may be used, as a start does, without starting anything; the
    // answer comes on the main thread, now or later.
    void requestRecordPermission(std::function<void(bool granted)> answer);
    // Speech recognition has its own permission beside the microphone's: granted here too unless
    // a test puts another answer (an empty requester restores the default).
    void setSpeechPermissionRequester(PermissionRequester requester);
    void requestSpeechRecognitionPermission(std::function<void(bool granted)> answer);

  private:
    friend class SharedInstance<AudioRecordingManager>;
    AudioRecordingManager();
    void setup();

    SingletonGuard singletonGuard_{QStringLiteral("AudioRecordingManager")};
    std::unique_ptr<AudioInput> recorder_;
    std::shared_ptr<Timer> soundMonitorTimer_;
    std::shared_ptr<Timer> pendingRestart_;
    float currentThresholdTarget_ = 0.0f;
    std::optional<Error> recorderError_;
    PermissionRequester permissionRequester_;
    PermissionRequester speechPermissionRequester_;
    // Raised by cancelAllActivity so that answers to questions asked before it are dropped.
    unsigned generation_ = 0;
    // Lets late answers notice that the manager is gone (tests replace it).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
