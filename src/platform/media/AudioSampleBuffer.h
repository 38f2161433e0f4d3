#pragma once

#include "platform/media/MediaTime.h"

#include <cstdint>
#include <vector>

// How PCM samples are laid out: interleaved channels of 16-bit integers or 32-bit floats.
enum class SampleFormat { Int16, Float32 };

struct AudioFormat {
    int sampleRate = 44100;
    int channels = 2;
    SampleFormat sampleFormat = SampleFormat::Int16;

    int bytesPerFrame() const { return channels * (sampleFormat == SampleFormat::Int16 ? 2 : 4); }
    bool isValid() const { return sampleRate > 0 && channels > 0 && channels <= 8; }
    bool operator==(const AudioFormat&) const = default;
};

// A run of PCM audio with the time at which its first sample plays: what an audio reader hands
// out and what the movie writer's audio input takes.
struct AudioSampleBuffer {
    AudioFormat format;
    MediaTime presentationTime = MediaTime::zero();
    std::vector<uint8_t> bytes; // interleaved samples, frameCount() * format.bytesPerFrame()

    int64_t frameCount() const {
        const int perFrame = format.bytesPerFrame();
        return perFrame > 0 ? static_cast<int64_t>(bytes.size()) / perFrame : 0;
    }
    MediaTime duration() const { return MediaTime::make(frameCount(), format.sampleRate); }

    const int16_t* int16Samples() const { return reinterpret_cast<const int16_t*>(bytes.data()); }
    const float* floatSamples() const { return reinterpret_cast<const float*>(bytes.data()); }
};
