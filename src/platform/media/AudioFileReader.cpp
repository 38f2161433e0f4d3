/*
 * Decodes the audio stream of a media file with FFmpeg, converts it to the caller's PCM format and
 * hands it out in timestamped buffers. open() finds the stream, opens the decoder and fills
 * Private. readNextBuffer() then calls decodeMore() until pending holds enough bytes, and
 * decodeMore() moves packets from the demuxer through the decoder and the resampler into pending.
 * The static functions keep no state between calls: readAll() drives a reader of its own, while
 * hasProtectedContent() and readTags() open the file afresh and look only at headers and packets.
 */
#include "platform/media/AudioFileReader.h"

#include "platform/media/FFmpegSupport.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cstring>

// State of one pass through a file. It only moves forward: pending is consumed from its front and
// the two flags never go back to false, so hearing the file again takes a new reader.
struct AudioFileReader::Private {
    QString path;
    AudioFormat output;
    AudioFormat source;
    MediaTime duration;
    ffmpeg::InputPtr input;
    ffmpeg::CodecPtr decoder;
    // Null until the first frame has been decoded; still null at the end of the stream, it means
    // there is nothing to drain.
    ffmpeg::SwrPtr swr;
    ffmpeg::FramePtr frame;
    ffmpeg::PacketPtr packet;
    int streamIndex = -1;
    std::vector<uint8_t> pending; // converted samples not handed out yet
    // Counted at the output rate, so each start time comes from a whole number and rounding errors
    // cannot add up.
    int64_t framesHandedOut = 0;
    bool inputDone = false;   // no more packets
    bool decoderDone = false; // decoder and resampler drained

    // Builds the resampler from the first decoded frame rather than from the stream header,
    // because the frame carries the sample format, rate and layout the decoder puts out. Later
    // calls return at once.
    bool prepareResampler(const AVFrame* f) {
        if (swr)
            return true;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, output.channels);
        AVChannelLayout inLayout;
        // A frame may give a channel count without an order; the default layout for that count
        // then stands in, so two unlabelled channels are taken as stereo.
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&inLayout, std::max(f->ch_layout.nb_channels, 1));
        else
            av_channel_layout_copy(&inLayout, &f->ch_layout);
        swr = ffmpeg::makeResampler(outLayout, ffmpeg::sampleFormatOf(output.sampleFormat), output.sampleRate,
                                    inLayout, static_cast<AVSampleFormat>(f->format), f->sample_rate);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
        return bool(swr);
    }

    // Converts `f` (or drains the resampler when f is null) and appends to pending.
    int convert(const AVFrame* f) {
        const int inSamples = f ? f->nb_samples : 0;
        // swr_get_out_samples() gives an upper bound that includes samples the resampler still
        // holds from earlier calls; the 32 is slack on top.
        const int capacity = swr_get_out_samples(swr.get(), inSamples) + 32;
        const size_t before = pending.size();
        pending.resize(before + size_t(capacity) * output.bytesPerFrame());
        uint8_t* out[1] = {pending.data() + before};
        const int n = swr_convert(swr.get(), out, capacity,
                                  f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inSamples);
        // Cuts pending back to what was written. If 1024 input frames become 371, mono Float32
        // output adds 1484 bytes; a negative n, meaning an error, adds nothing.
        pending.resize(before + size_t(std::max(n, 0)) * output.bytesPerFrame());
        return n;
    }

    // Decodes more audio into pending; false at the end or on failure (error set then).
    bool decodeMore(Error* error) {
        // The decoder is asked for a frame first and fed only when it answers EAGAIN. A packet can
        // yield several frames or none, so the loop runs until a frame comes out, the stream ends
        // or a step fails.
        for (;;) {
            int ret = avcodec_receive_frame(decoder.get(), frame.get());
            if (ret >= 0) {
                if (!prepareResampler(frame.get())) {
                    *error = ffmpeg::makeError(MediaError::DecodingFailed,
                                               QStringLiteral("Cannot convert the audio"), path);
                    return false;
                }
                ret = convert(frame.get());
                av_frame_unref(frame.get());
                if (ret < 0) {
                    *error = ffmpeg::makeError(MediaError::DecodingFailed,
                                               QStringLiteral("Cannot convert the audio"), path, ret);
                    return false;
                }
                return true;
            }
            if (ret == AVERROR_EOF) {
                // Rate conversion holds back some samples; calls without input bring them out.
                // This tail lands in pending although the function then returns false, so false
                // alone does not mean that nothing was added.
                if (swr)
                    while (convert(nullptr) > 0) {
                    }
                decoderDone = true;
                return false;
            }
            if (ret != AVERROR(EAGAIN)) {
                *error = ffmpeg::makeError(MediaError::DecodingFailed,
                                           QStringLiteral("Cannot decode the audio"), path, ret);
                return false;
            }
            if (inputDone) {
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            ret = av_read_frame(input.get(), packet.get());
            if (ret < 0) {
                // The null packet puts the decoder into drain mode: it gives up the frames it
                // still holds and then reports AVERROR_EOF, which ends the loop above.
                inputDone = true;
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex) {
                ret = avcodec_send_packet(decoder.get(), packet.get());
                // A damaged packet loses its few milliseconds, not the whole file.
                if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    *error = ffmpeg::makeError(MediaError::DecodingFailed,
                                               QStringLiteral("Cannot decode the audio"), path, ret);
                    return false;
                }
            }
            // Each packet read holds a reference that must be released before the packet is used
            // again, whichever stream it belongs to.
            av_packet_unref(packet.get());
        }
    }
};

AudioFileReader::AudioFileReader() : d(std::make_unique<Private>()) {}
AudioFileReader::~AudioFileReader() = default;

std::unique_ptr<AudioFileReader> AudioFileReader::open(const QString& path, const AudioFormat& outputFormat,
                                                       Error* error) {
    if (!outputFormat.isValid()) {
        if (error)
            *error = ffmpeg::makeError(MediaError::InvalidArgument,
                                       QStringLiteral("Unusable output format for audio"), path);
        return nullptr;
    }
    Error e;
    auto [input, index] = ffmpeg::openStream(path, AVMEDIA_TYPE_AUDIO, &e);
    if (!input) {
        if (error)
            *error = e;
        return nullptr;
    }
    std::unique_ptr<AudioFileReader> reader(new AudioFileReader);
    Private& p = *reader->d;
    p.path = path;
    p.output = outputFormat;
    p.streamIndex = index;
    const AVStream* st = input->streams[index];
    p.source =
        AudioFormat{st->codecpar->sample_rate, st->codecpar->ch_layout.nb_channels, SampleFormat::Float32};
    // The stream's own duration is preferred, rescaled to microseconds: 441000 ticks of 1/44100 s
    // become 10000000, ten seconds. Otherwise the container's duration serves, which is already in
    // AV_TIME_BASE units.
    if (st->duration != AV_NOPTS_VALUE && st->time_base.den > 0)
        p.duration =
            MediaTime::make(av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000}), 1000000);
    else if (input->duration != AV_NOPTS_VALUE)
        p.duration = MediaTime::make(input->duration, AV_TIME_BASE);
    p.decoder = ffmpeg::openDecoder(st, &e, path);
    p.frame.reset(av_frame_alloc());
    p.packet.reset(av_packet_alloc());
    // A failed openDecoder() is expected to leave its reason in e; with no code there, the failure
    // is reported as an allocation that did not succeed.
    if (!p.decoder || !p.frame || !p.packet) {
        if (error)
            *error =
                e.code ? e
                       : ffmpeg::makeError(MediaError::DecodingFailed, QStringLiteral("Out of memory"), path);
        return nullptr;
    }
    // Only the audio stream is decoded; the demuxer may skip the others.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // Moved last, because the loop above still reaches the streams through input.
    p.input = std::move(input);
    return reader;
}

const AudioFormat& AudioFileReader::format() const {
    return d->output;
}

AudioFormat AudioFileReader::sourceFormat() const {
    return d->source;
}

MediaTime AudioFileReader::duration() const {
    return d->duration;
}

std::optional<AudioSampleBuffer> AudioFileReader::readNextBuffer(int maxFrames, Error* error) {
    maxFrames = std::max(maxFrames, 1);
    const size_t bytesPerFrame = size_t(d->output.bytesPerFrame());
    const size_t wanted = size_t(maxFrames) * bytesPerFrame;
    Error e;
    while (d->pending.size() < wanted && !d->decoderDone) {
        // False without an error code is the normal end: decoderDone is set by then and stops the
        // loop, and what the drain added still goes out below.
        if (!d->decodeMore(&e) && e.code != 0) {
            if (error)
                *error = e;
            return std::nullopt;
        }
    }
    if (d->pending.empty())
        return std::nullopt;
    // Takes whole frames only. With maxFrames 4096 and 4-byte frames, wanted is 16384; of 20000
    // pending bytes, 16384 go out and 3616 wait for the next call.
    const size_t take = std::min(wanted, d->pending.size() / bytesPerFrame * bytesPerFrame);
    AudioSampleBuffer buffer;
    buffer.format = d->output;
    // Stamped before the count moves on: after one buffer of 4096 frames at 16000 Hz, the next
    // starts at 0.256 s.
    buffer.presentationTime = MediaTime::make(d->framesHandedOut, d->output.sampleRate);
    buffer.bytes.assign(d->pending.begin(), d->pending.begin() + ptrdiff_t(take));
    d->pending.erase(d->pending.begin(), d->pending.begin() + ptrdiff_t(take));
    d->framesHandedOut += int64_t(take / bytesPerFrame);
    return buffer;
}

std::optional<AudioSampleBuffer> AudioFileReader::readAll(const QString& path,
                                                          const AudioFormat& outputFormat, Error* error) {
    auto reader = open(path, outputFormat, error);
    if (!reader)
        return std::nullopt;
    AudioSampleBuffer all;
    all.format = outputFormat;
    all.presentationTime = MediaTime::zero();
    Error e;
    while (auto buffer = reader->readNextBuffer(65536, &e))
        all.bytes.insert(all.bytes.end(), buffer->bytes.begin(), buffer->bytes.end());
    // The loop ends the same way at the end of the file and on failure; only e tells them apart.
    // After a failure the part already decoded is dropped.
    if (e.code != 0) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    return all;
}

bool AudioFileReader::hasProtectedContent(const QString& path) {
    Error e;
    auto [input, index] = ffmpeg::openStream(path, AVMEDIA_TYPE_AUDIO, &e);
    if (!input)
        return false;
    const AVStream* st = input->streams[index];
    const uint32_t tag = st->codecpar->codec_tag;
    if (tag == MKTAG('d', 'r', 'm', 's') || tag == MKTAG('d', 'r', 'm', 'i') ||
        tag == MKTAG('e', 'n', 'c', 'a'))
        return true;
    // Encrypted samples say so on each packet; the first of the stream tells.
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;
    // The limit counts packets of all streams, so a file whose audio starts late costs at most 64
    // reads and then counts as not protected.
    for (int read = 0; read < 64 && av_read_frame(input.get(), packet.get()) >= 0; ++read) {
        // Both flags are taken before the unref, which resets the packet's fields.
        const bool mine = packet->stream_index == index;
        const bool encrypted =
            mine && av_packet_get_side_data(packet.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr) != nullptr;
        av_packet_unref(packet.get());
        if (mine)
            return encrypted;
    }
    return false;
}

std::optional<AudioFileTags> AudioFileReader::readTags(const QString& path) {
    Error e;
    auto [input, index] = ffmpeg::openStream(path, AVMEDIA_TYPE_AUDIO, &e);
    if (!input)
        return std::nullopt;
    AudioFileTags tags;
    // Named captures: clang (the fuzz build) captures no structured binding implicitly.
    const auto tag = [&input = input, index = index](const char* key) {
        // Container tags win over stream tags; the second lookup serves formats such as Ogg, which
        // keep them on the stream. A key found in neither gives an empty string.
        const AVDictionaryEntry* entry = av_dict_get(input->metadata, key, nullptr, 0);
        if (!entry)
            entry = av_dict_get(input->streams[index]->metadata, key, nullptr, 0);
        return entry ? QString::fromUtf8(entry->value).trimmed() : QString();
    };
    tags.title = tag("title");
    tags.artist = tag("artist");
    tags.album = tag("album");
    // A demuxer name can be a comma-separated list, such as "mov,mp4,m4a,3gp,3g2,mj2", so whole
    // entries are compared.
    tags.hasID3 = input->iformat && QByteArray(input->iformat->name).split(',').contains("mp3");
    const AVStream* st = input->streams[index];
    if (st->duration != AV_NOPTS_VALUE && st->time_base.den > 0)
        tags.duration =
            MediaTime::make(av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000}), 1000000);
    else if (input->duration != AV_NOPTS_VALUE)
        tags.duration = MediaTime::make(input->duration, AV_TIME_BASE);
    return tags;
}
