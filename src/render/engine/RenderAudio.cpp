/*
 * Makes silence by counting sample frames up to a total and filling each buffer with zeros. The
 * status changes by compare-and-exchange, so neither a start nor a completion can overwrite a
 * cancel from another thread.
 */
#include "render/engine/RenderAudio.h"

#include <algorithm>

SilentAudioReader::SilentAudioReader(const MediaTime& length, int bufferFrames)
    : m_bufferFrames(std::max(1, bufferFrames)) {
    const int rate = renderFormat().sampleRate;
    // Rounded up so the silence does not end before the length. Without a usable length the total
    // stays 0 and the first read completes.
    if (length.isNumeric() && length > MediaTime::zero())
        m_totalFrames = length.convertScale(rate, MediaTime::RoundingMethod::RoundAwayFromZero).value;
}

bool SilentAudioReader::startReading() {
    Status expected = Status::Unknown;
    m_status.compare_exchange_strong(expected, Status::Reading);
    return m_status.load() == Status::Reading;
}

std::optional<AudioSampleBuffer> SilentAudioReader::copyNextSampleBuffer() {
    if (m_status.load() != Status::Reading)
        return std::nullopt;
    if (m_position >= m_totalFrames) {
        Status expected = Status::Reading;
        m_status.compare_exchange_strong(expected, Status::Completed);
        return std::nullopt;
    }
    AudioSampleBuffer buffer;
    buffer.format = renderFormat();
    buffer.presentationTime = MediaTime::make(m_position, buffer.format.sampleRate);
    // The last buffer is shorter: 2500 frames come as 1024, 1024 and 452.
    const int64_t frames = std::min<int64_t>(m_bufferFrames, m_totalFrames - m_position);
    buffer.bytes.assign(size_t(frames) * size_t(buffer.format.bytesPerFrame()), 0);
    m_position += frames;
    return buffer;
}

void SilentAudioReader::cancelReading() {
    Status current = m_status.load();
    while ((current == Status::Unknown || current == Status::Reading) &&
           !m_status.compare_exchange_weak(current, Status::Cancelled)) {
    }
}
