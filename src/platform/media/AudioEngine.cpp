#include "platform/media/AudioEngine.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

#include <vector>

// Only touched inside the input's delivery (which holds the input's lock) or while the input
// is stopped, so it needs no lock of its own.
struct AudioEngine::Tap {
    bool running = false;
    size_t bufferSize = 1024;
    TapBlock block;
    std::vector<float> pending;

    void take(const float* samples, size_t frames) {
        if (!running || !block)
            return;
        pending.insert(pending.end(), samples, samples + frames);
        size_t offset = 0;
        while (pending.size() - offset >= bufferSize) {
            block(pending.data() + offset, bufferSize);
            offset += bufferSize;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
    }
};

AudioEngine::AudioEngine()
    : input_(std::make_unique<AudioInput>(SAMPLE_RATE, CHANNELS)), tap_(std::make_shared<Tap>()) {
    input_->setFailureHandler([](const Error& error) {
        fdWarn("audio", QStringLiteral("the speech input broke off: %1").arg(error.description));
    });
}

AudioEngine::~AudioEngine() {
    shutdown();
}

void AudioEngine::installTapOnBus(int bus, size_t bufferSize, TapBlock block) {
    if (bus != 0)
        return;
    std::shared_ptr<Tap> tap = std::make_shared<Tap>();
    tap->bufferSize = bufferSize > 0 ? bufferSize : 1024;
    tap->block = std::move(block);
    const bool running = tap_->running;
    // What the last tap had not handed out yet opens the next buffer: the stream goes on whole.
    if (!running)
        tap->pending = std::move(tap_->pending);
    tap_ = tap;
    if (running)
        deliverTo(tap_);
}

void AudioEngine::removeTapOnBus(int bus) {
    if (bus != 0)
        return;
    input_->setSampleSink({});
    auto tap = std::make_shared<Tap>();
    tap->pending = std::move(tap_->pending);
    tap_ = tap;
}

void AudioEngine::deliverTo(const std::shared_ptr<Tap>& tap) {
    // Set before the handler is: a delivery only ever sees a tap that is already running.
    tap->running = true;
    input_->setSampleSink([tap](const float* samples, size_t frames) { tap->take(samples, frames); });
}

bool AudioEngine::start(Error* error) {
    if (!input_->isRecording()) {
        if (!input_->start(error))
            return false;
        if (pumpTimer_)
            pumpTimer_->invalidate();
        AudioInput* input = input_.get();
        pumpTimer_ = Timer::scheduled(PUMP_INTERVAL, true, [input](Timer&) { input->pump(); });
    }
    deliverTo(tap_);
    return true;
}

void AudioEngine::stop() {
    // Off the delivery first (it holds the input's lock), then the tap is ours alone.
    input_->setSampleSink({});
    tap_->running = false;
}

void AudioEngine::shutdown() {
    stop();
    tap_->pending.clear();
    if (pumpTimer_) {
        pumpTimer_->invalidate();
        pumpTimer_.reset();
    }
    input_->stop();
}

bool AudioEngine::isRunning() const {
    return tap_->running && input_->isRecording();
}
