/*
 * Pulls samples from a source either through a sound server backend or, without one, at the pace
 * of the shared Clock. Both ways add to the same frame count and mark the end when the source
 * gives fewer frames than asked. The null output has no thread, so it advances only when pump or
 * framesConsumed is called.
 */
#include "platform/media/AudioOutput.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <vector>

AudioOutput::AudioOutput(int sampleRate, int channels)
    : m_sampleRate(std::max(1, sampleRate)), m_channels(std::clamp(channels, 1, 8)) {}

AudioOutput::~AudioOutput() {
    stop();
}

QString AudioOutput::sinkName(Sink sink) {
    switch (sink) {
    case Sink::PulseAudio:
        return QStringLiteral("PulseAudio");
    case Sink::Null:
        return QStringLiteral("null");
    case Sink::None:
        break;
    }
    return QStringLiteral("none");
}

void AudioOutput::start(Source source) {
    // A running backend is stopped before the source and counters it uses are replaced.
    stop();
    m_source = std::move(source);
    m_consumed = 0;
    m_ended = false;
    QString reason;
    auto pull = [this](float* out, size_t frames) {
        const size_t given = m_source ? m_source(out, frames) : 0;
        m_consumed += int64_t(given);
        if (given < frames)
            m_ended = true;
        return given;
    };
    m_backend = audio_output::connectPulseAudio(m_sampleRate, m_channels, pull, &reason);
    if (m_backend) {
        m_sink = Sink::PulseAudio;
        return;
    }
    fdLog("audio", QStringLiteral("sound output: no PulseAudio server answered (%1); using the null output")
                       .arg(reason));
    m_sink = Sink::Null;
    m_startTime = Clock::shared()->now();
}

void AudioOutput::stop() {
    if (m_backend) {
        m_backend->stop();
        m_backend.reset();
    }
    m_sink = Sink::None;
}

void AudioOutput::pump() {
    if (m_sink != Sink::Null || m_ended)
        return;
    std::lock_guard lock(m_pumpMutex);
    const double elapsed = std::max(0.0, Clock::shared()->now() - m_startTime);
    const auto due = int64_t(std::llround(elapsed * m_sampleRate));
    std::vector<float> scratch;
    // Takes what is owed in blocks of at most 8192 frames: 0.5 s at 44100 Hz owes 22050, taken as
    // 8192, 8192 and 5666. The samples are dropped; only their count matters.
    while (!m_ended && m_consumed < due) {
        const auto frames = size_t(std::min<int64_t>(due - m_consumed, 8192));
        scratch.resize(frames * size_t(m_channels));
        const size_t given = m_source ? m_source(scratch.data(), frames) : 0;
        m_consumed += int64_t(given);
        if (given < frames)
            m_ended = true;
    }
}

int64_t AudioOutput::framesConsumed() {
    pump();
    return m_consumed.load();
}
