#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/AudioInput.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Timer;

// Records what an AudioInput hears into a core-audio file (CAF) of IMA ADPCM ('ima4'): FFmpeg's
// adpcm_ima_qt encoder through its caf muxer (libsndfile writes no IMA4 into CAF).
//
// record() starts hearing and appends to the open file; pause() stops hearing and keeps the file
// open, so the next record() goes on in the same file; stop() finishes the file. A record() after
// stop() starts a new file (the old one at the path is truncated). A recording that heard nothing
// leaves no file behind, so a caller can tell it from a real one.
//
// Samples are taken in on the main thread every PUMP_INTERVAL on the shared Clock (and at pause
// and stop), so a Clock-paced source (the file input of tests) is recorded to the sample.
class AudioRecorder {
  public:
    static constexpr int SAMPLE_RATE = 32000;
    static constexpr double PUMP_INTERVAL = 0.05;

    explicit AudioRecorder(const QString& path, int sampleRate = SAMPLE_RATE, int channels = 1);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Makes the file's folder when missing, creates (truncates) the file and writes its header.
    bool prepareToRecord(Error* error = nullptr);
    // Starts or resumes recording; prepares a new file first when none is open.
    bool record(Error* error = nullptr);
    // Stops hearing; the file stays open for the next record().
    void pause();
    // Finishes the file. False with error when it could not be finished; a recording that heard
    // nothing is removed (and counts as finished).
    bool stop(Error* error = nullptr);

    bool isRecording() const { return recording_; }
    // The file is open (between prepareToRecord/record and stop).
    bool isPrepared() const { return output_ != nullptr; }
    // Seconds of sound taken into the current file.
    double currentTime() const;
    int64_t recordedFrames() const { return framesTaken_; }
    QString path() const { return path_; }
    AudioInput& input() { return input_; }

  private:
    struct Output;
    void take(const float* interleaved, size_t frames);
    // Encodes what the input handed over since the last call; false when writing failed.
    bool drain(Error* error);
    bool encodeBlocks(bool flushTail, Error* error);
    bool closeOutput(bool keep, Error* error);
    void stopHearing();

    const QString path_;
    const int sampleRate_;
    const int channels_;
    AudioInput input_;
    std::unique_ptr<Output> output_;
    std::shared_ptr<Timer> pumpTimer_;
    bool recording_ = false;
    int64_t framesTaken_ = 0;

    std::mutex pendingMutex_;
    std::vector<float> pending_;     // delivered, not yet taken (interleaved)
    std::vector<int16_t> unencoded_; // taken, short of a whole encoder block
};
