/*
 * Plays sound through PulseAudio's blocking simple API. connectPulseAudio() opens the playback
 * stream and passes it, with the pull callback, to a backend that starts its thread at once. The
 * thread asks pull_ for a block of frames, writes what it got and repeats until the source runs
 * short, a write fails or stop() clears running_. pull_ is called on that thread, so whatever it
 * uses must stay valid until stop() has returned.
 */
#include "platform/media/AudioOutput.h"

#include "platform/foundation/Log.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Writes the source's samples to the server's default sink, a twentieth of a second a write, so
// stop() returns quickly; what the server still holds is dropped at stop.
class PulseAudioPlayback : public AudioOutput::Backend {
  public:
    PulseAudioPlayback(pa_simple* stream, int sampleRate, int channels,
                       std::function<size_t(float*, size_t)> pull)
        : stream_(stream), channels_(channels), framesPerWrite_(std::max(1, sampleRate / 20)),
          pull_(std::move(pull)) {
        // Set before the thread starts, since run() would otherwise find it false and leave
        // without playing anything.
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    ~PulseAudioPlayback() override {
        stop();
        if (stream_)
            pa_simple_free(stream_);
    }
    void stop() override {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        // The flush comes after the join, so the thread cannot queue more samples behind it.
        int err = 0;
        if (stream_)
            pa_simple_flush(stream_, &err);
    }

  private:
    void run() {
        std::vector<float> buffer(size_t(framesPerWrite_) * size_t(channels_));
        while (running_) {
            // A short count marks the end of the source: if 2400 frames are asked for and 900 come
            // back, those 900 are written and the loop ends.
            const size_t given = pull_(buffer.data(), size_t(framesPerWrite_));
            if (given > 0) {
                int err = 0;
                if (pa_simple_write(stream_, buffer.data(), given * size_t(channels_) * sizeof(float), &err) <
                    0) {
                    fdWarn("audio", QStringLiteral("PulseAudio write failed: %1")
                                        .arg(QString::fromUtf8(pa_strerror(err))));
                    break;
                }
            }
            if (given < size_t(framesPerWrite_))
                break;
        }
        // If stop() has not been called, the samples still queued are played out; after stop()
        // they are left for its flush to discard.
        if (running_) {
            int err = 0;
            pa_simple_drain(stream_, &err);
        }
    }

    pa_simple* stream_ = nullptr;
    const int channels_;
    const int framesPerWrite_;
    std::function<size_t(float*, size_t)> pull_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace

namespace audio_output {

std::unique_ptr<AudioOutput::Backend>
connectPulseAudio(int sampleRate, int channels, std::function<size_t(float*, size_t)> pull, QString* reason) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = uint8_t(channels);
    int err = 0;
    pa_simple* stream = pa_simple_new(nullptr, "FrameDesk", PA_STREAM_PLAYBACK, nullptr, "Soundtrack", &spec,
                                      nullptr, nullptr, &err);
    if (!stream) {
        if (reason)
            *reason = QString::fromUtf8(pa_strerror(err));
        return nullptr;
    }
    return std::make_unique<PulseAudioPlayback>(stream, sampleRate, channels, std::move(pull));
}

} // namespace audio_output
