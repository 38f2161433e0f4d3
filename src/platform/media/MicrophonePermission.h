#pragma once

#include <functional>

// Whether the app may record sound. The desktop asks nobody: it is granted where an input exists
// (the FRAMEDESK_AUDIO_INPUT file, or a PulseAudio server that offers a source) and refused where
// none does. Tests pin the answer.
class MicrophonePermission {
  public:
    enum class Answer { FromTheMachine, Granted, Denied };

    // The answer comes on the main queue, never inside the call.
    static void requestRecordPermission(std::function<void(bool granted)> answer);
    // What the machine offers, without pinning.
    static bool inputAvailable();
    static void setAnswer(Answer answer);
    static Answer answer();
};
