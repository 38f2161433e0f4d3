/*
 * Decides whether sound can be recorded, from a pinned atomic answer or by probing for an input
 * file or a PulseAudio source. A request reads the pin and probes on the calling thread before it
 * returns; just the callback is posted to the main queue.
 */
#include "platform/media/MicrophonePermission.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/AudioInput.h"
#include "platform/media/AudioInputBackends.h"

#include <QFileInfo>

#include <atomic>

namespace {
std::atomic<MicrophonePermission::Answer> gAnswer{MicrophonePermission::Answer::FromTheMachine};
} // namespace

bool MicrophonePermission::inputAvailable() {
    const QString file = qEnvironmentVariable(AudioInput::ENV_INPUT_FILE);
    // Once a file is named it alone decides: if it is missing, PulseAudio is not tried.
    if (!file.isEmpty())
        return QFileInfo(file).isFile();
    QString reason;
    // Opening the server's default source is the one way to learn that there is one.
    auto source = audio_input::connectPulseAudio(8000, 1, &reason);
    return source != nullptr;
}

void MicrophonePermission::setAnswer(Answer answer) {
    gAnswer = answer;
}

MicrophonePermission::Answer MicrophonePermission::answer() {
    return gAnswer;
}

void MicrophonePermission::requestRecordPermission(std::function<void(bool)> answer) {
    const Answer pinned = gAnswer;
    const bool granted = pinned == Answer::FromTheMachine ? inputAvailable() : pinned == Answer::Granted;
    Dispatch::main([answer = std::move(answer), granted] {
        if (answer)
            answer(granted);
    });
}
