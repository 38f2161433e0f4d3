#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/AudioInput.h"

#include <functional>
#include <memory>

class Timer;

// The microphone for a listener that needs the samples themselves (speech recognition): an
// AudioInput at 16 kHz mono whose samples reach the tap in buffers of the tap's size, on the
// thread that delivers them (the sound server's, or the main thread for the input file).
//
// The input opens at the first start() and stays open until shutdown(): stop() only holds the
// tap back, and samples short of a full buffer wait for the next tap, so a listener that stops
// and starts again at once loses nothing (the buffers fall as in one unbroken stream) and an
// input file plays on instead of starting over. The file source is paced by the shared Clock and pumped
// here on a timer.
class AudioEngine {
  public:
    static constexpr int SAMPLE_RATE = 16000;
    static constexpr int CHANNELS = 1;
    static constexpr double PUMP_INTERVAL = 0.05;
    using TapBlock = std::function<void(const float* samples, size_t frames)>;

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Only bus 0 (the input) exists; a second tap replaces the first.
    void installTapOnBus(int bus, size_t bufferSize, TapBlock block);
    void removeTapOnBus(int bus);
    void prepare() {}
    // Opens the input if it is not open yet; false with error when it cannot be opened.
    bool start(Error* error = nullptr);
    void stop();
    // Closes the input.
    void shutdown();
    bool isRunning() const;
    AudioInput& inputNode() { return *input_; }

  private:
    struct Tap;
    void deliverTo(const std::shared_ptr<Tap>& tap);
    std::unique_ptr<AudioInput> input_;
    std::shared_ptr<Tap> tap_;
    std::shared_ptr<Timer> pumpTimer_;
};
