/*
 * Plays a file by decoding it on demand whenever the output pulls, and keeps the time as a frame
 * count. While playing, the position is m_startFrame plus the frames the output has consumed;
 * otherwise it is m_position. The end is noticed by settle, which the public calls run before they
 * rely on m_playing. The reader and its pending samples are shared with the output's thread under
 * m_readerMutex. AudioSession, beside it, only holds state behind a lock of its own.
 */
#include "platform/media/AudioPlayer.h"

#include "platform/media/AudioFileReader.h"
#include "platform/media/AudioMixer.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// These must match the rate and channels m_output is built with in the header, since pull copies
// decoded samples straight into its buffer.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::make(const QString& path, Error* error) {
    const MediaTime length = AudioMixer::fileDuration(path, error);
    if (!length.isNumeric())
        return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<AudioPlayer>(new AudioPlayer(path, std::max(0.0, length.seconds())));
}

AudioPlayer::AudioPlayer(const QString& path, double duration) : m_path(path), m_duration(duration) {}

AudioPlayer::~AudioPlayer() {
    // The output calls pull on this object, and the reader, pending samples and mutex are declared
    // after m_output and so destroyed before it; it has to stop first.
    m_output.stop();
}

bool AudioPlayer::positionReader(int64_t frame) {
    std::lock_guard lock(m_readerMutex);
    Error error;
    m_reader = AudioFileReader::open(m_path, AudioFormat{kRate, kChannels, SampleFormat::Float32}, &error);
    m_pending.clear();
    if (!m_reader)
        return false;
    // Decoded up to the frame; what lies before it is dropped.
    int64_t skipped = 0;
    // For frame 10000 and buffers of 8192, the first is dropped whole and the second loses 1808
    // frames, leaving 6384 pending. A frame past the end of the file leaves nothing pending, so
    // pull gives 0.
    while (skipped < frame) {
        std::optional<AudioSampleBuffer> buffer = m_reader->readNextBuffer(8192);
        if (!buffer)
            break;
        const int64_t frames = buffer->frameCount();
        const int64_t keepFrom = std::min(frames, frame - skipped);
        const float* samples = buffer->floatSamples();
        m_pending.assign(samples + keepFrom * kChannels, samples + frames * kChannels);
        skipped += frames;
    }
    return true;
}

size_t AudioPlayer::pull(float* out, size_t frames) {
    std::lock_guard lock(m_readerMutex);
    size_t given = 0;
    // Fills the request across as many decoded buffers as it takes, keeping the surplus for the
    // next call. It falls short only when the reader has no more, because the output takes a short
    // answer as the end of the sound.
    while (given < frames) {
        if (m_pending.empty()) {
            std::optional<AudioSampleBuffer> buffer =
                m_reader ? m_reader->readNextBuffer(4096) : std::nullopt;
            if (!buffer)
                break;
            const float* samples = buffer->floatSamples();
            m_pending.assign(samples, samples + buffer->frameCount() * kChannels);
        }
        const size_t take = std::min(frames - given, m_pending.size() / kChannels);
        std::memcpy(out + given * kChannels, m_pending.data(), take * kChannels * sizeof(float));
        m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(take * kChannels));
        given += take;
    }
    return given;
}

bool AudioPlayer::prepareToPlay() {
    return positionReader(m_position);
}

bool AudioPlayer::play() {
    settle();
    if (m_playing)
        return true;
    // Playing again from the end starts over: a file of 2 s ends at frame 88200.
    if (m_position >= int64_t(std::llround(m_duration * kRate)))
        m_position = 0;
    // The reader must stand at the position before the output starts, as the output may pull at
    // once.
    if (!positionReader(m_position))
        return false;
    m_startFrame = m_position;
    m_playing = true;
    m_output.start([this](float* out, size_t frames) { return pull(out, frames); });
    return true;
}

void AudioPlayer::settle() {
    if (!m_playing)
        return;
    // framesConsumed comes before sourceEnded because on the null output it is this call that
    // pulls the due frames and so discovers the end.
    const int64_t consumed = m_output.framesConsumed();
    if (m_output.sourceEnded()) {
        m_output.stop();
        m_playing = false;
        m_position = m_startFrame + consumed;
    }
}

void AudioPlayer::pause() {
    settle();
    if (!m_playing)
        return;
    const int64_t consumed = m_output.framesConsumed();
    m_output.stop();
    m_position = m_startFrame + consumed;
    m_playing = false;
}

void AudioPlayer::stop() {
    pause();
}

bool AudioPlayer::isPlaying() {
    settle();
    return m_playing;
}

double AudioPlayer::currentTime() {
    settle();
    const int64_t frame = m_playing ? m_startFrame + m_output.framesConsumed() : m_position;
    // Held at the stated duration, which the decoded frames may exceed.
    return std::min(m_duration, double(frame) / kRate);
}

void AudioPlayer::setCurrentTime(double seconds) {
    // isPlaying settles first, so a sound that has already ended is only moved, not started again.
    const bool wasPlaying = isPlaying();
    if (wasPlaying) {
        m_output.stop();
        m_playing = false;
    }
    m_position = int64_t(std::llround(std::clamp(seconds, 0.0, m_duration) * kRate));
    if (wasPlaying)
        play();
}

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

QString AudioSession::category() const {
    std::lock_guard lock(m_mutex);
    return m_category;
}

bool AudioSession::setCategory(const QString& category, Error* error) {
    if (category != CATEGORY_AMBIENT && category != CATEGORY_PLAYBACK && category != CATEGORY_RECORD) {
        if (error)
            *error = Error(MediaError::Domain, MediaError::InvalidArgument,
                           QStringLiteral("Unknown audio session category \"%1\"").arg(category));
        return false;
    }
    // An unknown category has returned by now, leaving the old one in place.
    std::lock_guard lock(m_mutex);
    m_category = category;
    return true;
}

bool AudioSession::setCategory(const QString& category, const QString& mode, int, Error* error) {
    // The lock is taken only after this call, which locks the same mutex itself; std::mutex cannot
    // be locked twice by one thread. A refused category leaves the mode unchanged too.
    if (!setCategory(category, error))
        return false;
    std::lock_guard lock(m_mutex);
    m_mode = mode;
    return true;
}

QString AudioSession::mode() const {
    std::lock_guard lock(m_mutex);
    return m_mode;
}

bool AudioSession::setActive(bool active, Error*) {
    std::lock_guard lock(m_mutex);
    m_active = active;
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}
