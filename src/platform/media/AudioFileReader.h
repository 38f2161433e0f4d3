#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/AudioSampleBuffer.h"

#include <QString>

#include <memory>
#include <optional>

// What an audio file says about itself.
struct AudioFileTags {
    QString title;
    QString artist;
    QString album;
    MediaTime duration;  // invalid when the container does not say
    bool hasID3 = false; // the tags came from ID3 frames (an MP3 file)
};

// Decodes an audio file (WAV, CAF, M4A/AAC, MP3, or the sound of a movie) to PCM in a format
// of the caller's choosing, in buffers that carry their time from the start of the file.
class AudioFileReader {
  public:
    static std::unique_ptr<AudioFileReader> open(const QString& path, const AudioFormat& outputFormat,
                                                 Error* error = nullptr);
    ~AudioFileReader();

    const AudioFormat& format() const;
    // As the file stores it (sample rate and channels; the sample format is Float32 here).
    AudioFormat sourceFormat() const;
    // From the container; invalid when the file does not say.
    MediaTime duration() const;

    // The next buffer of at most maxFrames sample frames; nullopt at the end of the file, or
    // on failure with error set.
    std::optional<AudioSampleBuffer> readNextBuffer(int maxFrames = 4096, Error* error = nullptr);

    // Decodes the whole file into one buffer.
    static std::optional<AudioSampleBuffer> readAll(const QString& path, const AudioFormat& outputFormat,
                                                    Error* error = nullptr);

    // The file's audio is encrypted (a protected store purchase, a CENC-encrypted track), so
    // its sound cannot be used. False for a file that cannot be opened.
    static bool hasProtectedContent(const QString& path);
    // The file holds sound FFmpeg can decode: it opens as audio and gives its first samples.
    static bool decodes(const QString& path, Error* error = nullptr);
    // The file's tags without decoding; none when it cannot be opened or has no audio.
    static std::optional<AudioFileTags> readTags(const QString& path);

  private:
    AudioFileReader();
    struct Private;
    std::unique_ptr<Private> d;
};
