/*
 * Turns pictures and sound into H.264 and AAC packets with FFmpeg and hands them to the caller's
 * sink. An encoder comes from its static open, takes input, and must be ended with flush or
 * finish, because codecs hold packets back until told that no more input follows. Pixels go
 * through a cached scaler into a reused frame, while ready YUV pictures skip it. Sound goes
 * through a resampler into a FIFO that is cut into codec-sized frames. Failures, including those
 * of the sink, travel back as negative FFmpeg codes.
 */
#include "platform/media/MovieEncoders.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>

namespace {

// Null for Automatic means the profile option is not set at all, which leaves the choice to the
// encoder.
const char* profileName(H264Profile profile) {
    switch (profile) {
    case H264Profile::Baseline:
        return "baseline";
    case H264Profile::Main:
        return "main";
    case H264Profile::High:
        return "high";
    case H264Profile::Automatic:
        break;
    }
    return nullptr;
}

// Passes on the packets the encoder has ready. EAGAIN (it wants more input) and EOF (it is fully
// flushed) are the normal ends and count as success. The packet is unreferenced after the sink
// returns, even on failure, so a sink that keeps the data needs its own reference.
int drainEncoder(AVCodecContext* ctx, AVPacket* packet, const PacketSink& sink, int64_t defaultDuration) {
    for (;;) {
        int ret = avcodec_receive_packet(ctx, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return ret;
        if (packet->duration <= 0)
            packet->duration = defaultDuration;
        ret = sink(packet);
        av_packet_unref(packet);
        if (ret < 0)
            return ret;
    }
}

// Lets an AVFrame point at caller memory without copying it.
void noFree(void*, uint8_t*) {}

} // namespace

// ---- video ----------------------------------------------------------------------------------

ffmpeg::SwsPtr makeMovieYuvScaler(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int threads,
                                  ScalerSource source) {
    ffmpeg::SwsPtr sws(sws_alloc_context());
    if (!sws)
        return nullptr;
    SwsContext* c = sws.get();
    // JPEG planes are YUV 4:2:0 already, so that path just resizes, with the BT.601 matrix and
    // full range on both sides. QImage pixels are converted to limited-range BT.709, which is how
    // MovieVideoEncoder tags its stream.
    const bool planes = source == ScalerSource::JpegPlanes;
    av_opt_set_int(c, "srcw", srcWidth, 0);
    av_opt_set_int(c, "srch", srcHeight, 0);
    av_opt_set_int(c, "src_format", planes ? AV_PIX_FMT_YUV420P : ffmpeg::kQImagePixelFormat, 0);
    av_opt_set_int(c, "dstw", dstWidth, 0);
    av_opt_set_int(c, "dsth", dstHeight, 0);
    av_opt_set_int(c, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(c, "threads", std::max(1, threads), 0);
    // Known before it is set up: pictures of the same size would otherwise be copied as they are,
    // full range left full. Planes stay full range: the caller brings them to limited range as it
    // changes their matrix, in one rounding.
    av_opt_set_int(c, "src_range", 1, 0);
    av_opt_set_int(c, "dst_range", planes ? 1 : 0, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    const int* matrix = sws_getCoefficients(planes ? SWS_CS_ITU601 : SWS_CS_ITU709);
    // Brightness 0, and contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point,
    // leave the levels as they are.
    sws_setColorspaceDetails(c, matrix, 1, matrix, planes ? 1 : 0, 0, 1 << 16, 1 << 16);
    return sws;
}

// Failures return null after filling error, which must not be null; enc owns what was allocated so
// far and releases it on those returns.
std::unique_ptr<MovieVideoEncoder> MovieVideoEncoder::open(const VideoSettings& settings, bool globalHeader,
                                                           const QString& path, Error* error) {
    // Asked for by name because the preset and profile set below are private options of this
    // encoder.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        *error = ffmpeg::makeError(MediaError::EncoderUnavailable,
                                   QStringLiteral("The H.264 encoder (libx264) is not available"), path);
        return nullptr;
    }
    std::unique_ptr<MovieVideoEncoder> enc(new MovieVideoEncoder);
    enc->settings_ = settings;
    enc->ctx_.reset(avcodec_alloc_context3(codec));
    enc->frame_.reset(av_frame_alloc());
    enc->source_.reset(av_frame_alloc());
    enc->packet_.reset(av_packet_alloc());
    if (!enc->ctx_ || !enc->frame_ || !enc->source_ || !enc->packet_) {
        *error = ffmpeg::makeError(MediaError::EncodingFailed,
                                   QStringLiteral("Out of memory for the video encoder"), path);
        return nullptr;
    }
    AVCodecContext* ctx = enc->ctx_.get();
    const int timescale = settings.trackTimescale();
    ctx->width = settings.encodedWidth();
    ctx->height = settings.encodedHeight();
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // The pts given to encode and encodePicture count in this unit: at a timescale of 600, a pts
    // of 20 is 1/30 second.
    ctx->time_base = AVRational{1, timescale};
    ctx->framerate = AVRational{settings.frameRate, 1};
    ctx->sample_aspect_ratio = AVRational{1, 1};
    ctx->bit_rate = static_cast<int64_t>(std::llround(settings.averageBitRate));
    ctx->thread_count = 0; // as many as the machine has
    // These four tags describe what the scaler delivers. Changing one side without the other makes
    // players show wrong colours.
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->colorspace = AVCOL_SPC_BT709;
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_BT709;
    // Puts the parameter sets into the codec's extradata, where containers such as MP4 want them.
    // It has to be set before avcodec_open2.
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(ctx->priv_data, "preset", VideoSettings::x264Preset, 0);
    if (const char* profile = profileName(settings.profile))
        av_opt_set(ctx->priv_data, "profile", profile, 0);

    if (int ret = avcodec_open2(ctx, codec, nullptr); ret < 0) {
        *error = ffmpeg::makeError(MediaError::EncodingFailed,
                                   QStringLiteral("Cannot start the H.264 encoder"), path, ret);
        return nullptr;
    }
    // The duration for packets that come without one. 600 ticks at 30 frames per second give 20; a
    // timescale of 10 at 24 frames would round to 0, so 1 is the floor.
    enc->frameTicks_ = std::max<int64_t>(1, std::llround(double(timescale) / settings.frameRate));

    AVFrame* frame = enc->frame_.get();
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    frame->color_range = ctx->color_range;
    frame->colorspace = ctx->colorspace;
    frame->color_primaries = ctx->color_primaries;
    frame->color_trc = ctx->color_trc;
    if (int ret = av_frame_get_buffer(frame, 0); ret < 0) {
        *error = ffmpeg::makeError(MediaError::EncodingFailed,
                                   QStringLiteral("Out of memory for the video encoder"), path, ret);
        return nullptr;
    }
    return enc;
}

// The target size is fixed, so the scaler is rebuilt just when the source size changes. Half the
// processors, held between 1 and 4, do the work: 2 processors give 1 thread, 16 give 4. After a
// failure sws_ is null, so the next call tries again.
bool MovieVideoEncoder::prepareScaler(int srcWidth, int srcHeight) {
    if (sws_ && swsWidth_ == srcWidth && swsHeight_ == srcHeight)
        return true;
    // Slices on a few threads take the conversion off the appending thread's critical path;
    // more would only compete with the encoder's own threads.
    sws_ = makeMovieYuvScaler(srcWidth, srcHeight, ctx_->width, ctx_->height,
                              std::clamp(av_cpu_count() / 2, 1, 4));
    if (!sws_)
        return false;
    swsWidth_ = srcWidth;
    swsHeight_ = srcHeight;
    return true;
}

// Converts one picture into frame_ and sends it with pts. The pixels are read during the call and
// not kept, so bits need not outlive it.
int MovieVideoEncoder::encode(const uchar* bits, int width, int height, qsizetype bytesPerLine, int64_t pts,
                              const PacketSink& sink) {
    // A picture of the size the caller announced loses its odd last column or row; anything
    // else is scaled to the movie size.
    int srcWidth = width;
    int srcHeight = height;
    // The crop is just a smaller size over the same memory. If 1281 x 721 is encoded as 1280 x
    // 720, bytesPerLine still steps over whole rows, so the extra column is passed by and no
    // scaling blurs the picture.
    if (width == settings_.width && height == settings_.height) {
        srcWidth = ctx_->width;
        srcHeight = ctx_->height;
    }
    if (!prepareScaler(srcWidth, srcHeight))
        return AVERROR(ENOMEM);

    AVFrame* src = source_.get();
    av_frame_unref(src);
    ffmpeg::FramePtr copy;
    // A picture already at the movie size is wrapped in place. One that needs resizing is copied
    // first if isConvertible turns its memory down.
    if ((srcWidth != ctx_->width || srcHeight != ctx_->height) &&
        !ffmpeg::isConvertible(bits, bytesPerLine, srcWidth, srcHeight)) {
        copy = ffmpeg::copyForScaling(bits, bytesPerLine, srcWidth, srcHeight);
        if (!copy)
            return AVERROR(ENOMEM);
    } else {
        src->format = ffmpeg::kQImagePixelFormat;
        src->width = srcWidth;
        src->height = srcHeight;
        src->data[0] = const_cast<uint8_t*>(bits);
        src->linesize[0] = static_cast<int>(bytesPerLine);
        // A buffer entry makes the frame reference counted, so FFmpeg can take a reference where
        // it would otherwise copy the pixels. It is read-only and frees nothing, as the memory is
        // the caller's; its size covers all rows, cropped ones included.
        src->buf[0] = av_buffer_create(src->data[0], static_cast<size_t>(bytesPerLine) * height, noFree,
                                       nullptr, AV_BUFFER_FLAG_READONLY);
        if (!src->buf[0])
            return AVERROR(ENOMEM);
    }

    AVFrame* frame = frame_.get();
    // The encoder may still hold the previous picture's buffers. This replaces them if so; writing
    // into them would alter a picture that is yet to be encoded.
    int ret = av_frame_make_writable(frame);
    if (ret >= 0)
        ret = sws_scale_frame(sws_.get(), frame, copy ? copy.get() : src);
    // Dropped before the result is checked, so source_ does not point at the caller's memory after
    // a failure either.
    av_frame_unref(src);
    if (ret < 0)
        return ret;
    frame->pts = pts;
    ret = avcodec_send_frame(ctx_.get(), frame);
    if (ret < 0)
        return ret;
    return drain(sink);
}

// Sends a picture that is already converted, so it must have the encoder's exact size and format,
// or EINVAL comes back. Nothing is rescaled or recoloured here: its range and matrix have to match
// the tags set in open.
int MovieVideoEncoder::encodePicture(const AVFrame* picture, int64_t pts, const PacketSink& sink) {
    if (!picture || picture->format != AV_PIX_FMT_YUV420P || picture->width != ctx_->width ||
        picture->height != ctx_->height)
        return AVERROR(EINVAL);
    // A new reference carries this time; the picture itself may be appended again later.
    AVFrame* frame = source_.get();
    av_frame_unref(frame);
    int ret = av_frame_ref(frame, picture);
    if (ret < 0)
        return ret;
    frame->pts = pts;
    ret = avcodec_send_frame(ctx_.get(), frame);
    // The encoder has its own reference by now, and source_ is shared with encode.
    av_frame_unref(frame);
    if (ret < 0)
        return ret;
    return drain(sink);
}

// A null frame tells the encoder that the input has ended, and drain then collects the pictures it
// held back. EOF means it was told before, so a repeated flush is no error. No picture can be sent
// afterwards.
int MovieVideoEncoder::flush(const PacketSink& sink) {
    int ret = avcodec_send_frame(ctx_.get(), nullptr);
    if (ret < 0 && ret != AVERROR_EOF)
        return ret;
    return drain(sink);
}

int MovieVideoEncoder::drain(const PacketSink& sink) {
    return drainEncoder(ctx_.get(), packet_.get(), sink, frameTicks_);
}

// ---- audio ----------------------------------------------------------------------------------

std::unique_ptr<MovieAudioEncoder> MovieAudioEncoder::open(const AudioSettings& settings, bool globalHeader,
                                                           const QString& path, Error* error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        *error = ffmpeg::makeError(MediaError::EncoderUnavailable,
                                   QStringLiteral("The AAC encoder is not available"), path);
        return nullptr;
    }
    std::unique_ptr<MovieAudioEncoder> enc(new MovieAudioEncoder);
    enc->ctx_.reset(avcodec_alloc_context3(codec));
    enc->frame_.reset(av_frame_alloc());
    enc->packet_.reset(av_packet_alloc());
    if (!enc->ctx_ || !enc->frame_ || !enc->packet_) {
        *error = ffmpeg::makeError(MediaError::EncodingFailed,
                                   QStringLiteral("Out of memory for the audio encoder"), path);
        return nullptr;
    }
    AVCodecContext* ctx = enc->ctx_.get();
    // The resampler converts to this format, so the FIFO, the scratch planes and the frame all use
    // it.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = settings.sampleRate;
    av_channel_layout_default(&ctx->ch_layout, settings.channels);
    ctx->bit_rate = settings.bitRate;
    // One tick is one sample, which lets nextPts_ simply count the samples sent.
    ctx->time_base = AVRational{1, settings.sampleRate};
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int ret = avcodec_open2(ctx, codec, nullptr); ret < 0) {
        *error = ffmpeg::makeError(MediaError::EncodingFailed, QStringLiteral("Cannot start the AAC encoder"),
                                   path, ret);
        return nullptr;
    }
    // Room for two codec frames to start with, 2048 samples when a frame is 1024;
    // av_audio_fifo_write enlarges it when more arrives.
    enc->fifo_.reset(av_audio_fifo_alloc(ctx->sample_fmt, ctx->ch_layout.nb_channels,
                                         std::max(ctx->frame_size, 1024) * 2));
    AVFrame* frame = enc->frame_.get();
    frame->format = ctx->sample_fmt;
    // A frame_size of 0 means the codec takes any length, and 1024 is used then, as in
    // encodeFrames.
    frame->nb_samples = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    frame->sample_rate = ctx->sample_rate;
    int ret = av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    if (ret >= 0)
        ret = av_frame_get_buffer(frame, 0);
    if (!enc->fifo_ || ret < 0) {
        *error = ffmpeg::makeError(MediaError::EncodingFailed,
                                   QStringLiteral("Out of memory for the audio encoder"), path, ret);
        return nullptr;
    }
    // Smaller gaps and overlaps are ignored in append: 240 samples at 48000 Hz, 220 at 44100 Hz.
    enc->tolerance_ = settings.sampleRate / 200; // 5 ms
    return enc;
}

// av_samples_alloc makes one block for all channels that starts at planes_[0], so freeing the
// first pointer frees them all.
MovieAudioEncoder::~MovieAudioEncoder() {
    if (!planes_.empty())
        av_freep(&planes_[0]);
}

// The resampler carries samples over from one call to the next, so it is kept while the input
// format stays the same.
bool MovieAudioEncoder::prepareResampler(const AudioFormat& input) {
    if (swr_ && swrInput_ == input)
        return true;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, input.channels);
    swr_ = ffmpeg::makeResampler(ctx_->ch_layout, ctx_->sample_fmt, ctx_->sample_rate, inLayout,
                                 ffmpeg::sampleFormatOf(input.sampleFormat), input.sampleRate);
    av_channel_layout_uninit(&inLayout);
    if (!swr_)
        return false;
    swrInput_ = input;
    return true;
}

// Both sound and silence enter the FIFO here, and position_ moves on after a complete write, so it
// is the length of the track so far. A short write counts as an error.
int MovieAudioEncoder::writeToFifo(uint8_t** planes, int samples) {
    if (samples <= 0)
        return 0;
    const int written = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes), samples);
    if (written < samples)
        return written < 0 ? written : AVERROR(ENOMEM);
    position_ += samples;
    return 0;
}

// Adds a buffer that should begin at startSample, counted at the encoder's rate. With 48000
// samples written at 48000 Hz, a start of 48100 is within tolerance and joins on directly, 49000
// first gets 1000 samples of silence, and 47000 loses its first 1000 converted samples. An empty
// buffer changes nothing, not even by filling a gap.
int MovieAudioEncoder::append(const AudioSampleBuffer& buffer, int64_t startSample, const PacketSink& sink) {
    if (!prepareResampler(buffer.format))
        return AVERROR(EINVAL);
    const int64_t inFrames = buffer.frameCount();
    if (inFrames <= 0)
        return 0;

    // Where the audio written so far ends, counting what the resampler still holds.
    const int64_t end = position_ + swr_get_delay(swr_.get(), ctx_->sample_rate);
    if (startSample - end > tolerance_) {
        if (int ret = writeSilence(startSample - end, sink); ret < 0)
            return ret;
    }
    // Counted in output samples, so it can span several pieces: with a drop of 10000 and 8192
    // samples out of the first piece, that piece is skipped whole and 1808 remain.
    int64_t drop = end - startSample > tolerance_ ? end - startSample : 0;

    // Convert in pieces so one long buffer needs only a small scratch frame.
    const int chunk = 8192;
    const uint8_t* in = buffer.bytes.data();
    for (int64_t done = 0; done < inFrames;) {
        const int n = static_cast<int>(std::min<int64_t>(chunk, inFrames - done));
        // An upper bound that includes what the resampler still holds, so swr_convert has room for
        // everything. The scratch planes grow when needed and never shrink.
        const int capacity = swr_get_out_samples(swr_.get(), n);
        if (capacity > planeCapacity_) {
            if (!planes_.empty())
                av_freep(&planes_[0]);
            planes_.assign(ctx_->ch_layout.nb_channels, nullptr);
            if (av_samples_alloc(planes_.data(), nullptr, ctx_->ch_layout.nb_channels, capacity,
                                 ctx_->sample_fmt, 0) < 0) {
                // Leaves the destructor nothing to free and makes the next call allocate again.
                planes_.clear();
                planeCapacity_ = 0;
                return AVERROR(ENOMEM);
            }
            planeCapacity_ = capacity;
        }
        // One pointer is enough because the input is interleaved: all channels lie in a single
        // plane.
        const uint8_t* inPlanes[1] = {in + done * buffer.format.bytesPerFrame()};
        const int out = swr_convert(swr_.get(), planes_.data(), capacity, inPlanes, n);
        if (out < 0)
            return out;
        done += n;

        const int skip = static_cast<int>(std::min<int64_t>(drop, out));
        drop -= skip;
        if (skip < out) {
            std::vector<uint8_t*> from(planes_.size());
            const int bytesPerSample = av_get_bytes_per_sample(ctx_->sample_fmt);
            const bool planar = av_sample_fmt_is_planar(ctx_->sample_fmt);
            // The bytes to move per skipped sample. For stereo float, skipping 100 samples moves
            // 400 bytes in each plane when planar, but 800 in the single plane when packed.
            const int step = planar ? bytesPerSample : bytesPerSample * ctx_->ch_layout.nb_channels;
            for (size_t i = 0; i < planes_.size(); ++i)
                from[i] = planes_[i] ? planes_[i] + static_cast<ptrdiff_t>(skip) * step : nullptr;
            if (int ret = writeToFifo(from.data(), out - skip); ret < 0)
                return ret;
        }
        // Encoding after each piece leaves less than one codec frame in the FIFO, however long the
        // buffer is.
        if (int ret = encodeFrames(false, sink); ret < 0)
            return ret;
    }
    return 0;
}

// Goes through the FIFO like sound, so position_ advances and what follows lines up. With frames
// of 1024, 2500 samples are written as 1024, 1024 and 452.
int MovieAudioEncoder::writeSilence(int64_t samples, const PacketSink& sink) {
    const int chunk = frame_->nb_samples;
    const int channels = ctx_->ch_layout.nb_channels;
    std::vector<uint8_t*> planes(channels, nullptr);
    if (av_samples_alloc(planes.data(), nullptr, channels, chunk, ctx_->sample_fmt, 0) < 0)
        return AVERROR(ENOMEM);
    av_samples_set_silence(planes.data(), 0, chunk, channels, ctx_->sample_fmt);
    int ret = 0;
    // An error ends the loop instead of returning, so the scratch block below is freed on that
    // path too.
    while (samples > 0 && ret >= 0) {
        const int n = static_cast<int>(std::min<int64_t>(chunk, samples));
        ret = writeToFifo(planes.data(), n);
        if (ret >= 0)
            ret = encodeFrames(false, sink);
        samples -= n;
    }
    av_freep(&planes[0]);
    return ret;
}

// Sends whole frames and leaves the rest for later input. From 2500 samples it sends two frames of
// 1024 and keeps 452; includePartial sends those too, and is meant for the very end, since a codec
// with fixed frames accepts a short one just as the last.
int MovieAudioEncoder::encodeFrames(bool includePartial, const PacketSink& sink) {
    const int frameSize = ctx_->frame_size > 0 ? ctx_->frame_size : 1024;
    for (;;) {
        const int available = av_audio_fifo_size(fifo_.get());
        if (available == 0 || (available < frameSize && !includePartial))
            return 0;
        const int n = std::min(available, frameSize);
        AVFrame* frame = frame_.get();
        int ret = av_frame_make_writable(frame);
        if (ret < 0)
            return ret;
        frame->nb_samples = n;
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), n) < n)
            return AVERROR(EIO);
        frame->pts = nextPts_;
        nextPts_ += n;
        ret = avcodec_send_frame(ctx_.get(), frame);
        // The full size is put back because av_frame_make_writable allocates by nb_samples, and
        // writeSilence takes its piece size from it.
        frame->nb_samples = frameSize;
        if (ret < 0)
            return ret;
        if (ret = drain(sink); ret < 0)
            return ret;
    }
}

// The order matters: the resampler's tail goes into the FIFO, the FIFO is emptied with its short
// last frame, and then the encoder is told that the input has ended.
int MovieAudioEncoder::finish(const PacketSink& sink) {
    if (swr_) {
        // Whatever the resampler still holds belongs at the end.
        for (;;) {
            // Zero means append has no scratch planes to convert into, so there is no tail to
            // fetch.
            const int capacity = std::max(planeCapacity_, 0);
            if (capacity == 0)
                break;
            // Null input makes the resampler give up what it holds. The loop repeats because the
            // tail may be longer than the scratch planes.
            const int out = swr_convert(swr_.get(), planes_.data(), capacity, nullptr, 0);
            if (out <= 0)
                break;
            if (int ret = writeToFifo(planes_.data(), out); ret < 0)
                return ret;
        }
    }
    if (int ret = encodeFrames(true, sink); ret < 0)
        return ret;
    int ret = avcodec_send_frame(ctx_.get(), nullptr);
    if (ret < 0 && ret != AVERROR_EOF)
        return ret;
    return drain(sink);
}

// The default duration of 0 leaves the encoder's own packet durations as they are.
int MovieAudioEncoder::drain(const PacketSink& sink) {
    return drainEncoder(ctx_.get(), packet_.get(), sink, 0);
}
