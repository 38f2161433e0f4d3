#pragma once

#include "capture/camera/AVCameraView.h"
#include "platform/foundation/Error.h"
#include "platform/services/SpeechRecognizer.h"

#include <QString>

#include <memory>

class AudioEngine;
class Timer;

// Told what a VoiceControlHelper hears and how its listening goes. Main thread.
class VoiceControlHelperDelegate {
  public:
    virtual ~VoiceControlHelperDelegate() = default;
    // Both permissions were granted and the microphone is open.
    virtual void successfullyStartedListeningForCommands() = 0;
    // What one utterance said; true when it was a command and was carried out.
    virtual bool speechRecognizedWithResult(const SpeechRecognitionResult& result) = 0;
    virtual void stopListeningForCommands() = 0;
    virtual void handleErrorWithError(const Error& error) = 0;
    // Listening did not start (a refused permission, no recogniser, a failed start): nothing
    // more will be heard from this listener.
    virtual void listeningDidNotStart() = 0;
};

// Listens to the microphone for spoken commands: asks for the speech and microphone permissions,
// runs one recognition at a time, hands every result to its delegate, and starts a fresh
// recognition after each command and whenever the one-shot restart timer runs out.
class VoiceControlHelper : public AVCameraView::VoiceCommandListener {
  public:
    static constexpr double RESTART_INTERVAL = 50.0;
    static constexpr size_t TAP_BUFFER_SIZE = 1024;
    static constexpr int NOT_AVAILABLE_CODE = 1001;
    // The recogniser runs on this computer: the message says what is missing (the model's
    // package), never the network.
    static inline const QString NOT_AVAILABLE_MESSAGE =
        QStringLiteral("Speech Recognition is not currently available on this device.");
    static QString notAvailableMessage(const SpeechRecognizer* recognizer);
    static inline const QString LOCALE = QStringLiteral("en-US");

    explicit VoiceControlHelper(std::unique_ptr<VoiceControlHelperDelegate> delegate);
    ~VoiceControlHelper() override;

    void beginListeningForVoiceCommands() override;
    void startRecognition();
    void tearDownAndRestoreSpeechRecognitionObjects();
    void tearDownRecognition();
    void stopListeningVoiceCommands() override;

    SpeechRecognizer* speechRecognizer() const { return speechRecognizer_.get(); }
    AudioEngine& audioEngine() const { return *audioEngine_; }
    SpeechRecognitionTask* recognitionTask() const { return recognitionTask_.get(); }
    Timer* timer() const { return timer_.get(); }
    VoiceControlHelperDelegate& delegate() const { return *delegate_; }

  private:
    void startOnMainQueue();
    void handleResult(const std::optional<SpeechRecognitionResult>& result);
    void failToStart(const std::optional<Error>& error);

    std::unique_ptr<SpeechRecognizer> speechRecognizer_;
    std::unique_ptr<AudioEngine> audioEngine_;
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> recognitionRequest_;
    std::shared_ptr<SpeechRecognitionTask> recognitionTask_;
    std::shared_ptr<Timer> timer_;
    std::unique_ptr<VoiceControlHelperDelegate> delegate_;
    // Set once stopped: a permission answer still on its way then starts nothing.
    bool stopped_ = false;
    // Lets answers, results and timers that come late see that this listener is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
