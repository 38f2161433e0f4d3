/*
 * Runs one sound source at a time, measures its level per channel and passes its samples to an
 * optional sink. start() picks the backend: a decoded file when the environment names one, else
 * PulseAudio, else silence. Samples enter through deliver(), which calls the sink and adds to
 * running sums; updateMeters() turns those sums into decibel readings and clears them. Deliveries
 * can come from another thread, so mutex_ guards the sink and the sums between the two.
 */
#include "platform/media/AudioInput.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioFileReader.h"
#include "platform/media/AudioInputBackends.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Hears nothing: every reading is MIN_POWER.
class SilentBackend : public AudioInput::Backend {
  public:
    bool start(AudioInput&, Error*) override { return true; }
    void stop() override {}
};

// Plays a decoded file into the meter at the pace of the shared Clock: each pump hands over the
// samples that would have been heard since the start. After the end of the file: silence (zeros,
// so a recording goes on as long as the time it runs).
class FileBackend : public AudioInput::Backend {
  public:
    explicit FileBackend(std::vector<float> samples, int sampleRate, int channels)
        : samples_(std::move(samples)), sampleRate_(sampleRate), channels_(channels) {}

    bool start(AudioInput&, Error*) override {
        startTime_ = Clock::shared()->now();
        position_ = 0;
        return true;
    }
    void stop() override {}
    void pump(AudioInput& sink) override {
        // Counts whole frames, not single samples; position_ and due use the same unit. The
        // division relies on channels_ being at least 1, which AudioInput's constructor ensures.
        const size_t total = samples_.size() / static_cast<size_t>(channels_);
        const double elapsed = std::max(0.0, Clock::shared()->now() - startTime_);
        // Rounded so a tick at exactly n/10 s takes exactly n/10 s of samples.
        const auto due = static_cast<size_t>(std::llround(elapsed * sampleRate_));
        // At 16000 Hz with 1000 frames in the file, a pump at 0.05 s delivers the first 800. One
        // at 0.1 s finds 1600 due, delivers the last 200 and leaves 600 to the silence loop. A
        // repeated pump at the same time delivers nothing.
        if (position_ < total && due > position_) {
            const size_t end = std::min(total, due);
            sink.deliver(samples_.data() + position_ * static_cast<size_t>(channels_), end - position_);
            position_ = end;
        }
        while (due > position_) {
            const size_t n = std::min(due - position_, kSilenceFrames);
            // Allocated at the first need and reused, in blocks of bounded size: a gap of 10000
            // frames goes out as 4096, 4096 and 1808.
            silence_.resize(kSilenceFrames * static_cast<size_t>(channels_), 0.0f);
            sink.deliver(silence_.data(), n);
            position_ += n;
        }
    }

  private:
    static constexpr size_t kSilenceFrames = 4096;
    std::vector<float> samples_;
    std::vector<float> silence_;
    const int sampleRate_;
    const int channels_;
    double startTime_ = 0;
    size_t position_ = 0;
};

} // namespace

// The meter vectors are sized from the clamped channel count, so an index below channels_ is valid
// in each of them.
AudioInput::AudioInput(int sampleRate, int channels)
    : sampleRate_(std::max(1, sampleRate)), channels_(std::clamp(channels, 1, 8)),
      sumSquares_(static_cast<size_t>(channels_), 0.0), peaks_(static_cast<size_t>(channels_), 0.0),
      average_(static_cast<size_t>(channels_), MIN_POWER), peak_(static_cast<size_t>(channels_), MIN_POWER) {}

AudioInput::~AudioInput() {
    *alive_ = false;
    stop();
}

void AudioInput::setFailureHandler(std::function<void(const Error&)> handler) {
    failureHandler_ = std::move(handler);
}

// The check and the stop run in a block given to Dispatch::main. There, failed is only compared
// and never dereferenced, since that backend may be gone by then.
void AudioInput::fail(const Backend* failed, const Error& error) {
    std::weak_ptr<bool> alive = alive_;
    Dispatch::main([this, alive, failed, error] {
        // Only when the source that failed is still the running one.
        if (alive.expired() || backend_.get() != failed || !failed)
            return;
        // Stopped before the handler runs, so the handler finds isRecording() false and may call
        // start() again.
        stop();
        if (failureHandler_)
            failureHandler_(error);
    });
}

QString AudioInput::sourceName(Source source) {
    switch (source) {
    case Source::File:
        return QStringLiteral("file");
    case Source::PulseAudio:
        return QStringLiteral("PulseAudio");
    case Source::Silent:
        return QStringLiteral("silent");
    case Source::None:
        break;
    }
    return QStringLiteral("none");
}

// Stops a running source first. A named file that cannot be read makes the start fail, whereas an
// unreachable sound server leads to the silent source.
bool AudioInput::start(Error* error) {
    stop();
    std::unique_ptr<Backend> backend;
    Source source = Source::None;
    const QString file = qEnvironmentVariable(ENV_INPUT_FILE);
    if (!file.isEmpty()) {
        Error readError;
        const AudioFormat format{sampleRate_, channels_, SampleFormat::Float32};
        auto decoded = AudioFileReader::readAll(file, format, &readError);
        if (!decoded) {
            if (error)
                *error = Error(ErrorDomain::App, readError.code ? readError.code : 1,
                               QStringLiteral("The sound input file \"%1\" could not be read: %2")
                                   .arg(QFileInfo(file).fileName(), readError.description));
            return false;
        }
        const float* first = decoded->floatSamples();
        std::vector<float> samples(first, first + decoded->frameCount() * channels_);
        backend = std::make_unique<FileBackend>(std::move(samples), sampleRate_, channels_);
        source = Source::File;
        fdLog("audio", QStringLiteral("sound input: the file %1").arg(QFileInfo(file).fileName()));
    } else {
        QString reason;
        backend = audio_input::connectPulseAudio(sampleRate_, channels_, &reason);
        if (backend) {
            source = Source::PulseAudio;
            fdLog("audio", QStringLiteral("sound input: PulseAudio default source"));
        } else {
            backend = std::make_unique<SilentBackend>();
            source = Source::Silent;
            fdLog("audio",
                  QStringLiteral("sound input: no PulseAudio server answered (%1); using the silent source")
                      .arg(reason));
        }
    }
    {
        // Cleared before the backend starts, because samples may arrive from then on and belong to
        // the first reading. The lock is released first, as deliver() takes it too.
        std::lock_guard lock(mutex_);
        std::fill(sumSquares_.begin(), sumSquares_.end(), 0.0);
        std::fill(peaks_.begin(), peaks_.end(), 0.0);
        heardFrames_ = 0;
    }
    if (!backend->start(*this, error))
        return false;
    // Kept only after a successful start; otherwise the local pointer destroys the backend and the
    // input stays stopped.
    backend_ = std::move(backend);
    source_ = source;
    return true;
}

// The sink, the failure handler and the metering flag are left alone, so they carry over to the
// next start().
void AudioInput::stop() {
    if (backend_) {
        backend_->stop();
        backend_.reset();
    }
    source_ = Source::None;
    std::fill(average_.begin(), average_.end(), MIN_POWER);
    std::fill(peak_.begin(), peak_.end(), MIN_POWER);
}

bool AudioInput::isRecording() const {
    return backend_ != nullptr;
}
AudioInput::Source AudioInput::source() const {
    return source_;
}
void AudioInput::setMeteringEnabled(bool enabled) {
    metering_ = enabled;
}
bool AudioInput::isMeteringEnabled() const {
    return metering_;
}

// Full scale, 1.0, gives 0 dB, 0.5 about -6 and 0.1 gives -20. The negated test also sends NaN to
// MIN_POWER, along with zero and negative values.
float AudioInput::powerForAmplitude(double amplitude) {
    if (!(amplitude > 0.0))
        return MIN_POWER;
    return std::max(MIN_POWER, static_cast<float>(20.0 * std::log10(amplitude)));
}

void AudioInput::setSampleSink(SampleSink sink) {
    // Waits for a delivery under way on another thread, so the old sink is no longer running there
    // once this returns.
    std::lock_guard lock(mutex_);
    sampleSink_ = std::move(sink);
}

void AudioInput::pump() {
    if (backend_)
        backend_->pump(*this);
}

void AudioInput::deliver(const float* interleaved, size_t frames) {
    std::lock_guard lock(mutex_);
    // The sink runs with mutex_ held, so a slow one holds up updateMeters() and setSampleSink() on
    // other threads.
    if (sampleSink_)
        sampleSink_(interleaved, frames);
    for (size_t f = 0; f < frames; ++f) {
        for (size_t c = 0; c < static_cast<size_t>(channels_); ++c) {
            // Channels alternate within a frame: in stereo, frame 3 of channel 1 is sample 7.
            const double s = interleaved[f * static_cast<size_t>(channels_) + c];
            sumSquares_[c] += s * s;
            peaks_[c] = std::max(peaks_[c], std::abs(s));
        }
    }
    heardFrames_ += frames;
}

void AudioInput::updateMeters() {
    if (!metering_ || !backend_)
        return;
    // Pumped before the lock is taken, since a pump may call deliver(), which locks mutex_ itself.
    backend_->pump(*this);
    std::lock_guard lock(mutex_);
    for (size_t c = 0; c < static_cast<size_t>(channels_); ++c) {
        // Covers the time since the last update: samples 0.5 and -0.5 sum to 0.5 over 2 frames, an
        // RMS of 0.5. With no frames heard, 0.0 gives MIN_POWER and avoids dividing by zero.
        const double rms = heardFrames_ ? std::sqrt(sumSquares_[c] / static_cast<double>(heardFrames_)) : 0.0;
        average_[c] = powerForAmplitude(rms);
        peak_[c] = powerForAmplitude(peaks_[c]);
        sumSquares_[c] = 0.0;
        peaks_[c] = 0.0;
    }
    heardFrames_ = 0;
}

// Gives the value of the last updateMeters(); a channel out of range reads as MIN_POWER.
float AudioInput::averagePowerForChannel(int channel) const {
    return channel >= 0 && channel < channels_ ? average_[static_cast<size_t>(channel)] : MIN_POWER;
}

float AudioInput::peakPowerForChannel(int channel) const {
    return channel >= 0 && channel < channels_ ? peak_[static_cast<size_t>(channel)] : MIN_POWER;
}
