#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/AudioSampleBuffer.h"
#include "platform/media/MediaTime.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// Mixes audio files laid out on a timeline into one run of PCM buffers, as a composition of
// audio tracks read through one mix output would: each track is one file played in pieces
// (a range of the file placed at a time on the timeline, with gaps of silence between), every
// track at its own volume; the tracks are summed, and a sum past full scale is held at full
// scale (never wrapped round to the other sign). The output runs from time zero to the end of
// the latest piece of any track, cut into buffers that carry their presentation time.
//
// Set up on one thread, then read on one thread; cancelReading may come from any thread.
class AudioMixer {
  public:
    enum class Status { Unknown, Reading, Completed, Failed, Cancelled };

    // A piece of a track: the file's range [sourceStart, sourceStart + duration) plays from `at`.
    struct Piece {
        MediaTime sourceStart;
        MediaTime duration;
        MediaTime at;
    };

    explicit AudioMixer(const AudioFormat& outputFormat, int bufferFrames = 1024);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // A new empty track playing the file at `volume` (1 as recorded, 0 silent); its index.
    int addTrack(const QString& path, float volume = 1.0f);
    // Places a piece on a track. Refused (false, error set) for an unknown track, times that
    // are not numbers, a negative start or place, an empty duration, or a piece that overlaps
    // one already on the track. A piece that runs past the end of its file plays silence there.
    bool insertTimeRange(int track, const MediaTime& sourceStart, const MediaTime& duration,
                         const MediaTime& at, Error* error = nullptr);
    int trackCount() const;
    std::vector<Piece> pieces(int track) const;
    // The end of the latest piece of any track: the length of the mix.
    MediaTime duration() const;
    const AudioFormat& outputFormat() const { return m_format; }

    // Opens one decoder per track; false (status Failed, error set) when a file cannot be read.
    bool startReading(Error* error = nullptr);
    Status status() const { return m_status.load(); }
    // The next buffer of at most bufferFrames sample frames while Reading; none at the end
    // (Completed), after a cancel, or when a file fails part way (Failed, error set).
    std::optional<AudioSampleBuffer> copyNextSampleBuffer(Error* error = nullptr);
    // Stops reading; Cancelled unless it had already ended. Any thread.
    void cancelReading();

    // The length of an audio file: the container's, else counted by decoding; invalid when it
    // cannot be read.
    static MediaTime fileDuration(const QString& path, Error* error = nullptr);

  private:
    struct Track;
    bool fetch(Track& track, int64_t sourceFrame, int64_t frames, float* accumulate, Error* error);
    void finish(Status status);

    AudioFormat m_format;
    int m_bufferFrames = 1024;
    std::vector<std::unique_ptr<Track>> m_tracks;
    int64_t m_position = 0;    // output frames handed out
    int64_t m_totalFrames = 0; // set at start
    std::vector<float> m_mix;
    std::atomic<Status> m_status{Status::Unknown};
};
