#pragma once

#include "capture/camera/VoiceControlHelper.h"

#include <QPointer>
#include <QString>

class AVCameraView;

// Voice commands for a camera screen: turns what the listener heard into camera actions and
// shows the listening state on the camera (alert, toolbar, centre message).
class AVCameraVoiceControlHelper : public VoiceControlHelperDelegate {
  public:
    static inline const QString TITLE = QStringLiteral("Voice Commands");
    static inline const QString LISTENING_MESSAGE = QStringLiteral("ISSUE VOICE COMMAND");
    static inline const QString START_TIMER_ACTION = QStringLiteral("Start Timer Voice Command");
    // The alert shown once listening starts: nine lines.
    static QString instructions();

    explicit AVCameraVoiceControlHelper(AVCameraView* camera);

    // The camera screen's listener maker: a VoiceControlHelper with this as its delegate.
    static std::unique_ptr<AVCameraView::VoiceCommandListener> makeListener(AVCameraView& camera);

    void successfullyStartedListeningForCommands() override;
    bool speechRecognizedWithResult(const SpeechRecognitionResult& result) override;
    void stopListeningForCommands() override;
    void handleErrorWithError(const Error& error) override;
    void listeningDidNotStart() override;

    AVCameraView* camera() const { return camera_; }

  private:
    // The camera owns the listener that owns this; a guard all the same, since a result can
    // arrive while the screen is being torn down.
    QPointer<AVCameraView> camera_;
};
