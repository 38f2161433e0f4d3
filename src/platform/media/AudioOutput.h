#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Sound going out: interleaved float samples pulled from a source, played by PulseAudio's
// default sink when a server answers (a thread of its own writes them), else by the null output,
// which takes the samples as fast as the shared Clock says they would have played (pump()), so
// a machine without sound, and tests in simulated time, keep the same pace. The sink is chosen
// at every start.
class AudioOutput {
  public:
    enum class Sink { None, PulseAudio, Null };
    // Fills `frames` sample frames; answers how many it gave (fewer: the sound has ended).
    using Source = std::function<size_t(float* interleaved, size_t frames)>;

    explicit AudioOutput(int sampleRate = 44100, int channels = 2);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Starts pulling from `source` (a running output restarts).
    void start(Source source);
    void stop();
    bool isRunning() const { return m_sink != Sink::None; }
    Sink sink() const { return m_sink; }
    static QString sinkName(Sink sink);

    // Sample frames taken from the source since the start; the null output first takes what is
    // due by the Clock.
    int64_t framesConsumed();
    // The source gave fewer frames than asked: the sound has ended.
    bool sourceEnded() const { return m_ended.load(); }

    // The null output: takes the frames due by the Clock. Nothing for PulseAudio.
    void pump();

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    class Backend;

  private:
    const int m_sampleRate;
    const int m_channels;
    Sink m_sink = Sink::None;
    std::unique_ptr<Backend> m_backend;
    Source m_source;
    double m_startTime = 0;
    std::atomic<int64_t> m_consumed{0};
    std::atomic<bool> m_ended{false};
    std::mutex m_pumpMutex;
};

// A playing sound server connection (internal to this library).
class AudioOutput::Backend {
  public:
    virtual ~Backend() = default;
    virtual void stop() = 0;
};

namespace audio_output {
// Connects to the PulseAudio server's default sink and plays from `pull` on its own thread;
// nullptr with reason set when no server answers. pull answers frames given (fewer: the end).
std::unique_ptr<AudioOutput::Backend>
connectPulseAudio(int sampleRate, int channels, std::function<size_t(float*, size_t)> pull, QString* reason);
} // namespace audio_output
