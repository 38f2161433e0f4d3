#pragma once

// Small helpers shared by the FFmpeg-based files of this folder; not part of its interface.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/Error.h"
#include "platform/media/AudioSampleBuffer.h"

#include <QImage>
#include <QString>

#include <memory>

namespace ffmpeg {

// FFmpeg's text for an AVERROR code.
QString errorText(int code);

// Quiets the libraries' own console chatter once per process (errors still print).
void initialise();

// An Error of the media domain with the given code, saying what failed, on which file, and
// FFmpeg's reason when there is one.
Error makeError(int code, const QString& what, const QString& path, int averror = 0);

// The pixel format whose memory layout matches QImage::Format_RGB32/ARGB32 on this machine.
constexpr AVPixelFormat kQImagePixelFormat = AV_PIX_FMT_RGB32;

// Owners for FFmpeg objects.
struct FormatInputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

// Opens a file for reading and finds its streams.
InputPtr openInput(const QString& path, Error* error);

// Opens a file and picks its main stream of the given type (audio or video); an error says
// when the file cannot be read or holds no such stream.
struct OpenedStream {
    InputPtr input;
    int index = -1;
};
OpenedStream openStream(const QString& path, AVMediaType type, Error* error);

// Opens a decoder for one stream of an opened input.
CodecPtr openDecoder(const AVStream* stream, Error* error, const QString& path);

// FFmpeg's name for an interleaved sample format of ours.
inline AVSampleFormat sampleFormatOf(SampleFormat format) {
    return format == SampleFormat::Int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
}

// A started resampler between two sample layouts; folding channels together averages them
// rather than summing them into clipping. Null when FFmpeg refuses the combination.
SwrPtr makeResampler(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                     const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate);

// A 32-bit picture (Format_RGB32) in memory FFmpeg allocates for that size: rows as long and as
// aligned as its vector converters write them, and room after the last row, where they write
// past a picture's width in groups of pixels. Every QImage that swscale writes is made here.
QImage makeConvertibleImage(int width, int height);

// The picture at bits (width x height, rows bytesPerLine apart) lies in a picture that
// makeConvertibleImage made and that is still alive: swscale may read and write it where it is.
bool isConvertible(const uchar* bits, qsizetype bytesPerLine, int width, int height);

// The 32-bit picture at bits copied into memory FFmpeg allocates for it. swscale reads past the
// last pixel of a source it scales (an odd width it shrinks, a picture of a few pixels): a picture
// of the caller's that is scaled is read from such a copy, never from the caller's memory, unless
// it already lies in memory of makeConvertibleImage.
FramePtr copyForScaling(const uchar* bits, qsizetype bytesPerLine, int width, int height);

// Converts a decoded picture to an upright QImage (Format_RGB32), honouring the picture's
// colour matrix and range. sws is reused between calls while the picture format holds.
QImage frameToImage(const AVFrame* frame, SwsPtr& sws);

} // namespace ffmpeg
