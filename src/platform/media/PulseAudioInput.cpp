/*
 * Records sound from PulseAudio through its blocking simple API. connectPulseAudio() opens the
 * stream and hands it to a backend that owns it; start() then runs a thread that reads interleaved
 * float samples and delivers them to the sink until stop() clears running_ or a read fails. The
 * thread keeps a reference to the sink, so the sink must stay alive until stop() has returned.
 */
#include "platform/media/AudioInputBackends.h"

#include "platform/foundation/Log.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <thread>

namespace {

// Reads the server's default source on its own thread, a tenth of a second per read at most,
// so stop() returns quickly.
class PulseAudioBackend : public AudioInput::Backend {
  public:
    PulseAudioBackend(pa_simple* stream, int channels, int sampleRate)
        : stream_(stream), channels_(channels), framesPerRead_(std::max(1, sampleRate / 20)) {}
    ~PulseAudioBackend() override {
        // The thread reads from stream_, so it has to be joined before the stream is freed.
        stop();
        if (stream_)
            pa_simple_free(stream_);
    }

    bool start(AudioInput& sink, Error*) override {
        // Assigning to a std::thread that is still joinable terminates the program, so an earlier
        // run is joined first.
        stop();
        running_ = true;
        thread_ = std::thread([this, &sink] {
            std::vector<float> buffer(static_cast<size_t>(framesPerRead_) * channels_);
            while (running_) {
                int err = 0;
                if (pa_simple_read(stream_, buffer.data(), buffer.size() * sizeof(float), &err) < 0) {
                    const QString reason = QString::fromUtf8(pa_strerror(err));
                    fdWarn("audio", QStringLiteral("PulseAudio read failed: %1").arg(reason));
                    // The sink is told on the reader thread, and the loop then ends without
                    // another read.
                    sink.fail(this, Error(ErrorDomain::App, err,
                                          QStringLiteral("The sound input stopped: %1").arg(reason)));
                    break;
                }
                sink.deliver(buffer.data(), static_cast<size_t>(framesPerRead_));
            }
        });
        return true;
    }

    void stop() override {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

  private:
    pa_simple* stream_ = nullptr;
    const int channels_;
    const int framesPerRead_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace

namespace audio_input {

std::unique_ptr<AudioInput::Backend> connectPulseAudio(int sampleRate, int channels, QString* reason) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<uint32_t>(sampleRate);
    spec.channels = static_cast<uint8_t>(channels);
    // Small fragments keep the meter current.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // One fragment holds one read: at 48000 Hz and two channels, 2400 * 2 * 4 = 19200 bytes.
    attr.fragsize = static_cast<uint32_t>(sampleRate / 20 * channels * sizeof(float));
    int err = 0;
    pa_simple* stream = pa_simple_new(nullptr, "FrameDesk", PA_STREAM_RECORD, nullptr, "Sound level", &spec,
                                      nullptr, &attr, &err);
    if (!stream) {
        if (reason)
            *reason = QString::fromUtf8(pa_strerror(err));
        return nullptr;
    }
    return std::make_unique<PulseAudioBackend>(stream, channels, sampleRate);
}

} // namespace audio_input
