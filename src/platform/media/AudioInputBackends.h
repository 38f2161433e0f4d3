#pragma once

#include "platform/media/AudioInput.h"

#include <memory>

// The sources AudioInput chooses among (internal to this library).
namespace audio_input {
// Connects to the PulseAudio server's default source; nullptr with reason set when no server answers.
std::unique_ptr<AudioInput::Backend> connectPulseAudio(int sampleRate, int channels, QString* reason);
} // namespace audio_input
