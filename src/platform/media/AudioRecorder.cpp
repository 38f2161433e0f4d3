/*
 * Turns the float samples an AudioInput delivers into IMA4 blocks in a CAF file. Samples pass
 * through two buffers: the input's sink appends them to pending_ under a mutex, then drain() swaps
 * them out, converts them to 16 bits in unencoded_ and has encodeBlocks() write the whole blocks.
 * While recording, a repeating timer pumps the input and drains. output_ is set once a file is
 * fully prepared and stays set across pauses, until closeOutput() finishes or deletes the file.
 */
#include "platform/media/AudioRecorder.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/media/FFmpegSupport.h"
#include "platform/media/MediaError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

// What belongs to one open file. The stream pointer is borrowed: the format context owns it and
// frees it. The destructor body runs before the members are destroyed, so the context goes first,
// then packet, frame and codec.
struct AudioRecorder::Output {
    AVFormatContext* format = nullptr;
    ffmpeg::CodecPtr codec;
    ffmpeg::FramePtr frame;
    ffmpeg::PacketPtr packet;
    AVStream* stream = nullptr;
    // Counted in samples per channel, which matches the encoder's time base of 1/sampleRate_.
    int64_t nextPts = 0;

    // Closes the file without writing a trailer; a file worth keeping must get its trailer in
    // closeOutput() first. pb is still null when preparing failed before avio_open.
    ~Output() {
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Out-of-range values are pulled in rather than refused: 6 channels become 2, a rate of 0 becomes
// 1. input_ is built from the corrected members, which works because the class declares them
// before it.
AudioRecorder::AudioRecorder(const QString& path, int sampleRate, int channels)
    : path_(path), sampleRate_(std::max(1, sampleRate)), channels_(std::clamp(channels, 1, 2)),
      input_(sampleRate_, channels_) {
    input_.setSampleSink([this](const float* samples, size_t frames) { take(samples, frames); });
}

// The sink must stay in place through stopHearing(), whose last pump still delivers samples, and
// is then removed because it captures this. Errors are dropped, as a destructor has nobody to give
// them to.
AudioRecorder::~AudioRecorder() {
    stopHearing();
    input_.setSampleSink({});
    if (output_) {
        drain(nullptr);
        closeOutput(framesTaken_ > 0, nullptr); // an unused file does not stay behind
    }
}

// Calling this with a file still open discards that recording: hearing stops and
// closeOutput(false) deletes the file. The new file is built in a local Output, so a failed return
// leaves output_ null and isPrepared() false.
bool AudioRecorder::prepareToRecord(Error* error) {
    stopHearing();
    if (output_)
        closeOutput(false, nullptr);
    ffmpeg::initialise();
    framesTaken_ = 0;
    {
        std::lock_guard lock(pendingMutex_);
        pending_.clear();
    }
    unencoded_.clear();

    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        if (error)
            *error = ffmpeg::makeError(MediaError::CannotCreateFile,
                                       QStringLiteral("Cannot make the folder of"), path_);
        return false;
    }
    auto out = std::make_unique<Output>();
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_QT);
    if (!encoder) {
        if (error)
            *error = ffmpeg::makeError(MediaError::EncoderUnavailable, QStringLiteral("No IMA4 encoder for"),
                                       path_);
        return false;
    }
    const QByteArray name = QFile::encodeName(path_);
    int ret = avformat_alloc_output_context2(&out->format, nullptr, "caf", name.constData());
    if (ret < 0 || !out->format) {
        if (error)
            *error = ffmpeg::makeError(MediaError::CannotCreateFile,
                                       QStringLiteral("Cannot make a CAF file for"), path_, ret);
        return false;
    }
    out->codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = out->codec.get();
    c->sample_rate = sampleRate_;
    // Planar samples, one plane per channel, which is why encodeBlocks() has to split the
    // interleaved input.
    c->sample_fmt = AV_SAMPLE_FMT_S16P;
    av_channel_layout_default(&c->ch_layout, channels_);
    c->time_base = AVRational{1, sampleRate_};
    if (out->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((ret = avcodec_open2(c, encoder, nullptr)) < 0) {
        if (error)
            *error = ffmpeg::makeError(MediaError::EncoderUnavailable,
                                       QStringLiteral("Cannot open the IMA4 encoder for"), path_, ret);
        return false;
    }
    out->stream = avformat_new_stream(out->format, nullptr);
    // Copied after avcodec_open2, so that what opening the encoder filled in, such as the frame
    // size, reaches the muxer too.
    avcodec_parameters_from_context(out->stream->codecpar, c);
    out->stream->time_base = c->time_base;
    // "file:" keeps a name with a colon from being taken for a protocol.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path_).absoluteFilePath());
    if ((ret = avio_open(&out->format->pb, url.constData(), AVIO_FLAG_WRITE)) < 0) {
        if (error)
            *error =
                ffmpeg::makeError(MediaError::CannotCreateFile, QStringLiteral("Cannot create"), path_, ret);
        return false;
    }
    if ((ret = avformat_write_header(out->format, nullptr)) < 0) {
        if (error)
            *error = ffmpeg::makeError(MediaError::WriteFailed, QStringLiteral("Cannot write the header of"),
                                       path_, ret);
        // The file exists on disk by now. Resetting out closes it before it is removed.
        out.reset();
        QFile::remove(path_);
        return false;
    }
    out->frame.reset(av_frame_alloc());
    out->packet.reset(av_packet_alloc());
    // The frame holds exactly one encoder block. Its size, format and layout must be set before
    // av_frame_get_buffer, which derives the planes from them.
    out->frame->nb_samples = c->frame_size;
    out->frame->format = c->sample_fmt;
    av_channel_layout_copy(&out->frame->ch_layout, &c->ch_layout);
    if ((ret = av_frame_get_buffer(out->frame.get(), 0)) < 0) {
        if (error)
            *error =
                ffmpeg::makeError(MediaError::EncodingFailed, QStringLiteral("Cannot encode"), path_, ret);
        out.reset();
        QFile::remove(path_);
        return false;
    }
    output_ = std::move(out);
    return true;
}

// A file left open by pause() or by prepareToRecord() is used as it is. When the input does not
// start, that file stays open for another try.
bool AudioRecorder::record(Error* error) {
    if (recording_)
        return true;
    if (!output_ && !prepareToRecord(error))
        return false;
    if (!input_.start(error))
        return false;
    recording_ = true;
    // Pumping comes before draining, so samples due at this tick are written in the same tick. A
    // write failure ends hearing but leaves output_ set; closing the file is still up to stop() or
    // the destructor.
    pumpTimer_ = Timer::scheduled(PUMP_INTERVAL, true, [this](Timer&) {
        input_.pump();
        Error writeError;
        if (!drain(&writeError)) {
            fdWarn("audio", QStringLiteral("recording stopped: %1").arg(writeError.description));
            stopHearing();
        }
    });
    return true;
}

// Does nothing on a second call. The last pump may leave samples in pending_, so callers that go
// on with the file drain afterwards.
void AudioRecorder::stopHearing() {
    if (pumpTimer_) {
        pumpTimer_->invalidate();
        pumpTimer_.reset();
    }
    if (recording_) {
        // What the source owes up to now belongs to this part of the recording.
        input_.pump();
        input_.stop();
        recording_ = false;
    }
}

// Samples short of a whole block stay in unencoded_ and are joined with the next record(), so no
// padding lands in the middle of the file.
void AudioRecorder::pause() {
    stopHearing();
    drain(nullptr);
}

bool AudioRecorder::stop(Error* error) {
    stopHearing();
    if (!output_)
        return true;
    Error drainError;
    const bool drained = drain(&drainError);
    if (!drained) {
        closeOutput(false, nullptr);
        if (error)
            *error = drainError;
        return false;
    }
    // framesTaken_ has its final value only after the drain above.
    return closeOutput(framesTaken_ > 0, error);
}

double AudioRecorder::currentTime() const {
    return double(framesTaken_) / sampleRate_;
}

// frames counts per channel: 100 stereo frames append 200 floats.
void AudioRecorder::take(const float* interleaved, size_t frames) {
    std::lock_guard lock(pendingMutex_);
    pending_.insert(pending_.end(), interleaved, interleaved + frames * size_t(channels_));
}

bool AudioRecorder::drain(Error* error) {
    std::vector<float> taken;
    {
        std::lock_guard lock(pendingMutex_);
        taken.swap(pending_);
    }
    // Without an open file the samples just swapped out are dropped.
    if (!output_)
        return true;
    unencoded_.reserve(unencoded_.size() + taken.size());
    // Clamping keeps the cast in range: 1.5 gives 32767, -1.0 gives -32767, 0.5 gives 16384.
    for (float s : taken)
        unencoded_.push_back(int16_t(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    framesTaken_ += int64_t(taken.size()) / channels_;
    return encodeBlocks(false, error);
}

// Encodes whole blocks of frame_size times channels_ values and keeps the rest. With a frame_size
// of 64 in stereo a block is 128 values: 300 values give two blocks and leave 44, which a flush
// pads to 128.
bool AudioRecorder::encodeBlocks(bool flushTail, Error* error) {
    AVCodecContext* c = output_->codec.get();
    const size_t block = size_t(c->frame_size) * size_t(channels_);
    if (flushTail && !unencoded_.empty() && unencoded_.size() < block)
        unencoded_.resize(block, 0); // the last block is padded with silence
    size_t used = 0;
    auto writePackets = [&]() -> int {
        int ret;
        while ((ret = avcodec_receive_packet(c, output_->packet.get())) == 0) {
            av_packet_rescale_ts(output_->packet.get(), c->time_base, output_->stream->time_base);
            output_->packet->stream_index = output_->stream->index;
            if (int w = av_write_frame(output_->format, output_->packet.get()); w < 0)
                return w;
        }
        // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both end the
        // loop normally.
        return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? 0 : ret;
    };
    while (unencoded_.size() - used >= block) {
        AVFrame* frame = output_->frame.get();
        // The encoder may still hold a reference to the buffers of the previous block.
        int ret = av_frame_make_writable(frame);
        for (int ch = 0; ret >= 0 && ch < channels_; ++ch) {
            auto* plane = reinterpret_cast<int16_t*>(frame->data[ch]);
            // In stereo with used at 0, channel 1 takes its sample 2 from index 2 * 2 + 1 = 5.
            for (int n = 0; n < c->frame_size; ++n)
                plane[n] = unencoded_[used + size_t(n) * size_t(channels_) + size_t(ch)];
        }
        frame->pts = output_->nextPts;
        output_->nextPts += c->frame_size;
        // Advanced before the result is known, so a block that fails is dropped and not sent again
        // by a later drain.
        used += block;
        if (ret >= 0)
            ret = avcodec_send_frame(c, frame);
        if (ret >= 0)
            ret = writePackets();
        if (ret < 0) {
            if (error)
                *error = ffmpeg::makeError(MediaError::WriteFailed,
                                           QStringLiteral("Cannot write the recording"), path_, ret);
            unencoded_.erase(unencoded_.begin(), unencoded_.begin() + std::ptrdiff_t(used));
            return false;
        }
    }
    unencoded_.erase(unencoded_.begin(), unencoded_.begin() + std::ptrdiff_t(used));
    if (flushTail) {
        // A null frame puts the encoder into draining, after which it takes no more frames.
        // Flushing is therefore left to closeOutput().
        avcodec_send_frame(c, nullptr);
        if (int ret = writePackets(); ret < 0) {
            if (error)
                *error = ffmpeg::makeError(MediaError::WriteFailed,
                                           QStringLiteral("Cannot write the recording"), path_, ret);
            return false;
        }
    }
    return true;
}

// Needs an open output_ and leaves it null whatever the result. With keep, the padded tail goes
// out before the trailer.
bool AudioRecorder::closeOutput(bool keep, Error* error) {
    bool ok = true;
    if (keep) {
        ok = encodeBlocks(true, error);
        if (ok) {
            if (int ret = av_write_trailer(output_->format); ret < 0) {
                if (error)
                    *error = ffmpeg::makeError(MediaError::WriteFailed, QStringLiteral("Cannot finish"),
                                               path_, ret);
                ok = false;
            }
        }
        // Writes are buffered, so a full disk may show up only at this flush.
        if (ok && output_->format->pb) {
            avio_flush(output_->format->pb);
            if (output_->format->pb->error < 0) {
                if (error)
                    *error = ffmpeg::makeError(MediaError::WriteFailed, QStringLiteral("Cannot finish"),
                                               path_, output_->format->pb->error);
                ok = false;
            }
        }
    }
    // Closes the file before it may be removed below.
    output_.reset();
    unencoded_.clear();
    if (!keep || !ok)
        QFile::remove(path_);
    return ok;
}
