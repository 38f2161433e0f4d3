#pragma once

#include "platform/media/AudioSampleBuffer.h"
#include "platform/media/MediaTime.h"

#include <atomic>
#include <memory>
#include <optional>

class Project;

// The decoded sound of a render, handed out buffer by buffer in time order: what the render
// loop appends to the movie's audio input. The mix of soundtrack and voice-over is one such
// reader; until a project has either, the movie carries the silent track.
class RenderAudioReader {
  public:
    enum class Status { Unknown, Reading, Completed, Failed, Cancelled };

    virtual ~RenderAudioReader() = default;

    // 44.1 kHz stereo 16-bit PCM, what the render asks every reader for.
    static AudioFormat renderFormat() { return AudioFormat{44100, 2, SampleFormat::Int16}; }

    // Begins reading; false (status Failed) when the sound cannot be read.
    virtual bool startReading() = 0;
    virtual Status status() const = 0;
    // The next buffer while Reading; none at the end (Completed) or on failure (Failed).
    virtual std::optional<AudioSampleBuffer> copyNextSampleBuffer() = 0;
    // Stops reading; Cancelled unless it had already ended. Any thread.
    virtual void cancelReading() = 0;
    // The length of the soundtrack taking part, zero without one: with looping to the end of
    // the audio, the movie is this long.
    virtual MediaTime soundtrackDuration() const { return MediaTime::zero(); }
};

// What a render tells the maker of its audio reader.
struct RenderAudioRequest {
    Project* project = nullptr; // main context, read on the main thread only
    MediaTime targetTime;       // the movie length T without a soundtrack
    MediaTime videoTimeWithoutAudio;
    bool loopToEndOfAudio = false;
    int frameCount = 0;
    double playbackSpeed = 1;
};

// The silent track: zeros for `length`, in buffers of bufferFrames sample frames.
class SilentAudioReader : public RenderAudioReader {
  public:
    explicit SilentAudioReader(const MediaTime& length, int bufferFrames = 1024);

    bool startReading() override;
    Status status() const override { return m_status.load(); }
    std::optional<AudioSampleBuffer> copyNextSampleBuffer() override;
    void cancelReading() override;

  private:
    int64_t m_totalFrames = 0;
    int64_t m_position = 0;
    int m_bufferFrames = 1024;
    std::atomic<Status> m_status{Status::Unknown};
};
