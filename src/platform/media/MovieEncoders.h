#pragma once

// The two encoders behind MovieWriter; internal to this folder.

#include "platform/media/AudioSampleBuffer.h"
#include "platform/media/FFmpegSupport.h"
#include "platform/media/MovieWriter.h"

#include <functional>
#include <memory>
#include <vector>

// Receives each encoded packet (in the encoder's time base); returns 0 or an AVERROR.
using PacketSink = std::function<int(AVPacket*)>;

// What a movie scaler reads: 32-bit pictures, or a JPEG's 4:2:0 planes (full-range BT.601),
// which it only scales, leaving range and matrix as they are (swscale does not change a YCbCr
// matrix without going through RGB).
enum class ScalerSource { Rgb32, JpegPlanes };

// A scaler from pictures of srcWidth x srcHeight to yuv420p (from 32-bit pictures limited-range
// BT.709) of dstWidth x dstHeight, slicing its work over `threads`; null when it cannot be made.
ffmpeg::SwsPtr makeMovieYuvScaler(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int threads,
                                  ScalerSource source = ScalerSource::Rgb32);

// 32-bit RGB pictures -> yuv420p (BT.709, limited range) -> libx264.
class MovieVideoEncoder {
  public:
    static std::unique_ptr<MovieVideoEncoder> open(const VideoSettings& settings, bool globalHeader,
                                                   const QString& path, Error* error);

    AVCodecContext* context() const { return ctx_.get(); }

    // Converts one picture (QImage::Format_RGB32 layout) and sends it with pts in track
    // ticks. A picture of the settings' size is cropped to the even movie size; any other size
    // is scaled. Returns 0 or an AVERROR (from the encoder or from the sink).
    int encode(const uchar* bits, int width, int height, qsizetype bytesPerLine, int64_t pts,
               const PacketSink& sink);
    // Sends a yuv420p picture of the movie size as it is.
    int encodePicture(const AVFrame* picture, int64_t pts, const PacketSink& sink);
    // Drains the encoder at the end of the stream.
    int flush(const PacketSink& sink);

  private:
    MovieVideoEncoder() = default;
    int drain(const PacketSink& sink);
    bool prepareScaler(int srcWidth, int srcHeight);

    VideoSettings settings_;
    ffmpeg::CodecPtr ctx_;
    ffmpeg::FramePtr frame_;
    ffmpeg::FramePtr source_;
    ffmpeg::PacketPtr packet_;
    ffmpeg::SwsPtr sws_;
    int swsWidth_ = 0;
    int swsHeight_ = 0;
    int64_t frameTicks_ = 1;
};

// PCM of any rate and channel count -> the encoder's format (libswresample) -> AAC in frames
// of the encoder's size, timed by sample count from the session start.
class MovieAudioEncoder {
  public:
    static std::unique_ptr<MovieAudioEncoder> open(const AudioSettings& settings, bool globalHeader,
                                                   const QString& path, Error* error);
    ~MovieAudioEncoder();

    AVCodecContext* context() const { return ctx_.get(); }

    // Adds a buffer whose first sample belongs at startSample (in output samples from the
    // session start); pads a gap with silence and drops an overlap. Returns 0 or an AVERROR.
    int append(const AudioSampleBuffer& buffer, int64_t startSample, const PacketSink& sink);
    // Encodes what is left (a short last frame) and drains the encoder.
    int finish(const PacketSink& sink);

  private:
    MovieAudioEncoder() = default;
    bool prepareResampler(const AudioFormat& input);
    int writeToFifo(uint8_t** planes, int samples);
    int writeSilence(int64_t samples, const PacketSink& sink);
    int encodeFrames(bool includePartial, const PacketSink& sink);
    int drain(const PacketSink& sink);

    ffmpeg::CodecPtr ctx_;
    ffmpeg::SwrPtr swr_;
    AudioFormat swrInput_;
    ffmpeg::AudioFifoPtr fifo_;
    ffmpeg::FramePtr frame_;
    ffmpeg::PacketPtr packet_;
    std::vector<uint8_t*> planes_; // scratch for converted samples (av_samples_alloc)
    int planeCapacity_ = 0;
    int64_t position_ = 0; // samples placed so far, counted from the session start
    int64_t nextPts_ = 0;
    int64_t tolerance_ = 0; // timing slack before padding or dropping, in samples
};
