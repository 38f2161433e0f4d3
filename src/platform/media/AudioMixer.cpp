/*
 * Turns a timeline of file pieces into consecutive PCM buffers. Tracks and pieces are gathered
 * first; startReading then converts the pieces to whole output frames and opens a decoder for each
 * track that can be heard. Each copyNextSampleBuffer clears one float mix buffer, has fetch add
 * every sounding track's share to it, and converts the sum to the output's sample format, so
 * clipping comes once, after the last track. The atomic status is what a cancel from another
 * thread shares with the reading thread, and once it has reached an end it no longer changes.
 */
#include "platform/media/AudioMixer.h"

#include "platform/media/AudioFileReader.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Starts and ends go through the same rounding, so pieces that touch in time also touch in frames:
// at 44100 Hz an end and a start at 0.5 s both become frame 22050, with no gap and no doubled
// frame.
int64_t framesAt(const MediaTime& time, int sampleRate) {
    return time.convertScale(sampleRate, MediaTime::RoundingMethod::RoundHalfAwayFromZero).value;
}

Error mixError(int code, const QString& description) {
    return Error(MediaError::Domain, code, description);
}

} // namespace

// pending and sourcePosition form a window on the decoded file that moves forward: file frame n,
// while held, begins at index (n - sourcePosition) * channels. With sourcePosition 4000 and stereo
// samples, frame 4010 begins at index 20.
struct AudioMixer::Track {
    QString path;
    float volume = 1.0f;
    std::vector<Piece> pieces; // kept in timeline order

    // While reading: the pieces in output frames, the decoder, and what it has decoded ahead.
    struct Span {
        // The range is half-open, [start, end), on the output's timeline; source is the file frame
        // heard at start, counted at the output's rate because the decoder delivers at that rate.
        int64_t start = 0;
        int64_t end = 0;
        int64_t source = 0;
    };
    std::vector<Span> spans;
    // Spans before this index ended within buffers already mixed, so the search for each new
    // buffer begins here.
    size_t nextSpan = 0;
    std::unique_ptr<AudioFileReader> reader;
    int channels = 0;           // of the decoded samples: the output's, or 1 for a mono file
    std::vector<float> pending; // decoded samples from sourcePosition on
    int64_t sourcePosition = 0; // source frame of pending's first sample
    bool sourceEnded = false;
};

namespace {

// A mono file is decoded as mono and put on every channel at full level (a resampler's upmix
// would lower it by 3 dB); anything else is decoded straight to the output's channels.
std::unique_ptr<AudioFileReader> openDecoded(const QString& path, const AudioFormat& output, int* channels,
                                             Error* error) {
    AudioFormat decoded{output.sampleRate, output.channels, SampleFormat::Float32};
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path, decoded, error);
    // The file's own channel count is known only once it is open, so a mono file for a wider
    // output is opened a second time, now asking for one channel.
    if (reader && output.channels > 1 && reader->sourceFormat().channels == 1) {
        decoded.channels = 1;
        reader = AudioFileReader::open(path, decoded, error);
    }
    if (reader)
        *channels = decoded.channels;
    return reader;
}

} // namespace

// A buffer holds at least one frame; with a count of zero the position would never reach the end
// of the mix.
AudioMixer::AudioMixer(const AudioFormat& outputFormat, int bufferFrames)
    : m_format(outputFormat), m_bufferFrames(std::max(1, bufferFrames)) {}

// Defined here because Track is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
AudioMixer::~AudioMixer() = default;

int AudioMixer::addTrack(const QString& path, float volume) {
    auto track = std::make_unique<Track>();
    track->path = path;
    // Negative, infinite and NaN volumes become 0, which startReading treats as silent; values
    // above 1 are kept and amplify.
    track->volume = std::isfinite(volume) ? std::max(0.0f, volume) : 0.0f;
    m_tracks.push_back(std::move(track));
    return int(m_tracks.size()) - 1;
}

int AudioMixer::trackCount() const {
    return int(m_tracks.size());
}

std::vector<AudioMixer::Piece> AudioMixer::pieces(int track) const {
    if (track < 0 || track >= trackCount())
        return {};
    return m_tracks[size_t(track)]->pieces;
}

bool AudioMixer::insertTimeRange(int track, const MediaTime& sourceStart, const MediaTime& duration,
                                 const MediaTime& at, Error* error) {
    auto refuse = [&](const QString& why) {
        if (error)
            *error = mixError(MediaError::InvalidArgument, why);
        return false;
    };
    if (track < 0 || track >= trackCount())
        return refuse(QStringLiteral("The audio mix has no track %1").arg(track));
    if (!sourceStart.isNumeric() || !duration.isNumeric() || !at.isNumeric())
        return refuse(QStringLiteral("An audio piece needs numeric times"));
    if (sourceStart < MediaTime::zero() || at < MediaTime::zero() || duration <= MediaTime::zero())
        return refuse(QStringLiteral("An audio piece needs a start and place from zero and a length"));
    std::vector<Piece>& list = m_tracks[size_t(track)]->pieces;
    const MediaTime end = at + duration;
    for (const Piece& p : list) {
        // The ranges are half-open: beside a piece from 0 to 2 s, one placed at 2 s is accepted
        // and one placed at 1.5 s is refused.
        if (at < p.at + p.duration && p.at < end)
            return refuse(QStringLiteral("Audio pieces of one track cannot overlap"));
    }
    const Piece piece{sourceStart, duration, at};
    // Inserting in order of place, whatever the order of calls, is what lets copyNextSampleBuffer
    // stop at the first span that lies beyond its buffer.
    list.insert(std::upper_bound(list.begin(), list.end(), piece,
                                 [](const Piece& a, const Piece& b) { return a.at < b.at; }),
                piece);
    return true;
}

MediaTime AudioMixer::duration() const {
    MediaTime end = MediaTime::zero();
    for (const auto& track : m_tracks)
        for (const Piece& p : track->pieces)
            end = MediaTime::maximum(end, p.at + p.duration);
    return end;
}

bool AudioMixer::startReading(Error* error) {
    if (m_status.load() != Status::Unknown) {
        if (error)
            *error =
                mixError(MediaError::InvalidState, QStringLiteral("The audio mix has already been read"));
        return false;
    }
    if (!m_format.isValid()) {
        if (error)
            *error =
                mixError(MediaError::InvalidArgument, QStringLiteral("Unusable output format for audio"));
        finish(Status::Failed);
        return false;
    }
    for (auto& track : m_tracks) {
        track->spans.clear();
        for (const Piece& p : track->pieces) {
            const int64_t start = framesAt(p.at, m_format.sampleRate);
            const int64_t end = framesAt(p.at + p.duration, m_format.sampleRate);
            // A piece whose start and end round to the same frame has nothing to play, yet its end
            // still counts towards the total length below.
            if (end > start)
                track->spans.push_back({start, end, framesAt(p.sourceStart, m_format.sampleRate)});
            m_totalFrames = std::max(m_totalFrames, end);
        }
        // A silent track only gives the mix its length: nothing to decode.
        if (track->spans.empty() || track->volume == 0.0f)
            continue;
        Error e;
        track->reader = openDecoded(track->path, m_format, &track->channels, &e);
        if (!track->reader) {
            if (error)
                *error = e;
            finish(Status::Failed);
            return false;
        }
    }
    Status expected = Status::Unknown;
    // A cancel that arrived while the files were being opened wins: the status is then no longer
    // Unknown, the exchange fails and reading does not begin.
    return m_status.compare_exchange_strong(expected, Status::Reading);
}

void AudioMixer::finish(Status status) {
    Status current = m_status.load();
    // The first ending stays. A failed exchange reloads current, so if another thread has just
    // cancelled, the loop sees Cancelled and leaves it alone instead of overwriting it with
    // Completed or Failed.
    while ((current == Status::Unknown || current == Status::Reading) &&
           !m_status.compare_exchange_weak(current, status)) {
    }
}

void AudioMixer::cancelReading() {
    finish(Status::Cancelled);
}

// Adds `frames` sample frames of the track's file from sourceFrame on, times its volume, into
// accumulate. Reads on from where the decoder stands; going back opens the file again.
bool AudioMixer::fetch(Track& track, int64_t sourceFrame, int64_t frames, float* accumulate, Error* error) {
    const int channels = track.channels;
    // The decoder only reads forward, so frames already dropped from the window can be had again
    // only from a fresh reader at frame 0. This happens when a later piece plays an earlier part
    // of the file.
    if (sourceFrame < track.sourcePosition) {
        Error e;
        track.reader = openDecoded(track.path, m_format, &track.channels, &e);
        if (!track.reader) {
            if (error)
                *error = e;
            return false;
        }
        track.pending.clear();
        track.sourcePosition = 0;
        track.sourceEnded = false;
    }
    // Decodes until the window reaches the last frame wanted. For frames 4000 to 5024 with 0 to
    // 4096 held, 4000 stale frames go and 96 stay; a read that brings 4096 more makes 4192, enough
    // for the 1024 asked. A jump far ahead decodes and drops everything between.
    while (!track.sourceEnded &&
           track.sourcePosition + int64_t(track.pending.size()) / channels < sourceFrame + frames) {
        // What lies before sourceFrame is not needed any more.
        const int64_t stale =
            std::min<int64_t>(sourceFrame - track.sourcePosition, int64_t(track.pending.size()) / channels);
        if (stale > 0) {
            track.pending.erase(track.pending.begin(), track.pending.begin() + stale * channels);
            track.sourcePosition += stale;
        }
        Error e;
        std::optional<AudioSampleBuffer> buffer = track.reader->readNextBuffer(4096, &e);
        if (!buffer) {
            // No buffer and a code of 0 means the file has ended, which is not a failure;
            // sourceEnded then spares later calls another read.
            if (e.code != 0) {
                if (error)
                    *error = e;
                return false;
            }
            track.sourceEnded = true;
            break;
        }
        const float* samples = buffer->floatSamples();
        track.pending.insert(track.pending.end(), samples, samples + buffer->frameCount() * channels);
    }
    // The last read may have left frames before sourceFrame in the window, so the offset is not
    // always 0. If the file ended early, available shrinks, down to 0 when it ended before
    // sourceFrame, and the rest of the mix buffer stays as it was.
    const int64_t offset = sourceFrame - track.sourcePosition;
    const int64_t available =
        std::clamp<int64_t>(int64_t(track.pending.size()) / channels - offset, 0, frames);
    const float volume = track.volume;
    const float* from = track.pending.data() + std::max<int64_t>(offset, 0) * channels;
    // Equal channel counts add sample by sample; otherwise the track was decoded as mono, and each
    // of its samples is added to every output channel.
    if (channels == m_format.channels) {
        for (int64_t i = 0; i < available * channels; ++i)
            accumulate[i] += from[i] * volume;
    } else {
        const int out = m_format.channels;
        for (int64_t f = 0; f < available; ++f)
            for (int c = 0; c < out; ++c)
                accumulate[f * out + c] += from[f] * volume;
    }
    return true;
}

std::optional<AudioSampleBuffer> AudioMixer::copyNextSampleBuffer(Error* error) {
    if (m_status.load() != Status::Reading)
        return std::nullopt;
    if (m_position >= m_totalFrames) {
        finish(Status::Completed);
        return std::nullopt;
    }
    const int channels = m_format.channels;
    const int64_t first = m_position;
    // The last buffer may be shorter: a mix of 2500 frames in buffers of 1024 gives 1024, 1024 and
    // 452.
    const int64_t count = std::min<int64_t>(m_bufferFrames, m_totalFrames - first);
    // Starting from zeros makes gaps between pieces, and tracks without a reader, come out as
    // silence.
    m_mix.assign(size_t(count * channels), 0.0f);
    for (auto& holder : m_tracks) {
        Track& track = *holder;
        if (!track.reader)
            continue;
        for (size_t s = track.nextSpan; s < track.spans.size(); ++s) {
            const Track::Span& span = track.spans[s];
            if (span.start >= first + count)
                break;
            // Only the overlap of span and buffer is fetched. A span from 1000 to 3000 with source
            // 500 gives the buffer at 0 its file frames 500 to 523, written from frame 1000 of the
            // buffer; the buffer at 1024 then takes 1024 frames from file frame 524.
            const int64_t from = std::max(first, span.start);
            const int64_t to = std::min(first + count, span.end);
            if (to > from) {
                Error e;
                if (!fetch(track, span.source + (from - span.start), to - from,
                           m_mix.data() + (from - first) * channels, &e)) {
                    if (error)
                        *error = e;
                    finish(Status::Failed);
                    return std::nullopt;
                }
            }
            // A span that reaches past this buffer stays current and is continued by the next
            // call.
            if (span.end <= first + count)
                track.nextSpan = s + 1;
        }
    }

    AudioSampleBuffer buffer;
    buffer.format = m_format;
    // The time comes from the frame count itself, so no rounding error builds up from buffer to
    // buffer.
    buffer.presentationTime = MediaTime::make(first, m_format.sampleRate);
    buffer.bytes.resize(size_t(count) * size_t(m_format.bytesPerFrame()));
    // An amplitude of 0.5 becomes 16384 and -1.0 becomes -32768, but 1.0 would become 32768, one
    // more than int16_t holds, so the upper limit is 32767.
    if (m_format.sampleFormat == SampleFormat::Int16) {
        auto* out = reinterpret_cast<int16_t*>(buffer.bytes.data());
        for (size_t i = 0; i < m_mix.size(); ++i) {
            // Held at full scale: a loud sum clips instead of turning over.
            const float scaled = std::clamp(m_mix[i] * 32768.0f, -32768.0f, 32767.0f);
            out[i] = int16_t(std::lrint(scaled));
        }
    } else {
        auto* out = reinterpret_cast<float*>(buffer.bytes.data());
        for (size_t i = 0; i < m_mix.size(); ++i)
            out[i] = std::clamp(m_mix[i], -1.0f, 1.0f);
    }
    m_position += count;
    return buffer;
}

MediaTime AudioMixer::fileDuration(const QString& path, Error* error) {
    // Decoding to mono at 44100 Hz keeps the counting below cheap and fixes the time scale of its
    // result: 88200 frames counted are 2 s.
    std::unique_ptr<AudioFileReader> reader =
        AudioFileReader::open(path, AudioFormat{44100, 1, SampleFormat::Float32}, error);
    if (!reader)
        return MediaTime::invalid();
    const MediaTime stated = reader->duration();
    if (stated.isNumeric() && stated > MediaTime::zero())
        return stated;
    // The container does not say: count the samples.
    int64_t frames = 0;
    Error e;
    while (std::optional<AudioSampleBuffer> buffer = reader->readNextBuffer(1 << 16, &e))
        frames += buffer->frameCount();
    // The loop ends the same way at the end of the file and on an error; only the code tells them
    // apart, and a partial count is not returned as a length.
    if (e.code != 0) {
        if (error)
            *error = e;
        return MediaTime::invalid();
    }
    return MediaTime::make(frames, 44100);
}
