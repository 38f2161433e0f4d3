#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Sound coming in from outside, metered as a recorder's level meter does: the average (RMS) and
// peak power of each channel in dBFS (0 = full scale, MIN_POWER for silence) over the samples
// heard since the previous updateMeters().
//
// The source is chosen at every start():
// - FRAMEDESK_AUDIO_INPUT=<file>: that sound file (WAV and the like) plays from its beginning in
//   time with the shared Clock, so tests and demos hear a known sound in simulated time, then
//   silence (zero samples);
// - else a PulseAudio server's default source, when a server answers;
// - else the silent source (logged), so the app runs on a machine without sound.
// Nothing is written to disk here: the samples are metered and handed to the sample sink, where
// a recorder takes them (AudioRecorder).
class AudioInput {
  public:
    class Backend;
    enum class Source { None, File, PulseAudio, Silent };
    static constexpr float MIN_POWER = -160.0f;
    static inline const char* const ENV_INPUT_FILE = "FRAMEDESK_AUDIO_INPUT";

    // The source's samples are converted to this rate and channel count.
    explicit AudioInput(int sampleRate = 8000, int channels = 1);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // Main thread. Picks the source and starts hearing it; false with error when the chosen
    // source cannot start (an unreadable input file). Starting while running restarts.
    bool start(Error* error = nullptr);
    void stop();
    bool isRecording() const;
    Source source() const;
    static QString sourceName(Source source);

    void setMeteringEnabled(bool enabled);
    bool isMeteringEnabled() const;
    // Takes in what was heard since the last call and refreshes the readings.
    void updateMeters();
    // dBFS of the last updateMeters(); MIN_POWER for an unknown channel, silence or a stopped input.
    float averagePowerForChannel(int channel) const;
    float peakPowerForChannel(int channel) const;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

    // The meter's reading of one amplitude (0..1 of full scale): 20 log10(a), floored at MIN_POWER.
    static float powerForAmplitude(double amplitude);

    // Told on the main thread when a running source breaks off (the sound server went away);
    // the input has stopped by then.
    void setFailureHandler(std::function<void(const Error&)> handler);

    // Also hands every sample heard to a sink (the voice-over recorder, a speech recogniser),
    // beside the meters: called on the thread that delivers (a sound server's thread, or the main
    // thread inside pump()), under the input's lock. An empty sink stops the hand-over.
    using SampleSink = std::function<void(const float* interleaved, size_t frames)>;
    void setSampleSink(SampleSink sink);
    // Takes in what a paced source (the input file) owes by now, without metering; whoever
    // listens to the samples calls it on a timer, as updateMeters() does for the meter.
    void pump();

    // Where a backend hands its interleaved float samples; any thread.
    void deliver(const float* interleaved, size_t frames);
    // A backend's report that it can deliver no more; any thread.
    void fail(const Backend* source, const Error& error);

  private:
    const int sampleRate_;
    const int channels_;
    std::unique_ptr<Backend> backend_;
    Source source_ = Source::None;
    bool metering_ = false;
    std::function<void(const Error&)> failureHandler_;
    // Tells queued failure reports whether this input still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    mutable std::mutex mutex_;
    std::vector<double> sumSquares_;
    std::vector<double> peaks_;
    size_t heardFrames_ = 0;
    SampleSink sampleSink_;

    std::vector<float> average_;
    std::vector<float> peak_;
};

// One source of samples. pump() runs on the main thread inside updateMeters(); sources that
// push from their own thread do nothing there.
class AudioInput::Backend {
  public:
    virtual ~Backend() = default;
    virtual bool start(AudioInput& sink, Error* error) = 0;
    virtual void stop() = 0;
    virtual void pump(AudioInput&) {}
};
