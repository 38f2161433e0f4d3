/*
 * Reads movies through FFmpeg in two ways: a one-shot probe that collects facts about the
 * container and its best video and audio streams, and a reader that decodes single pictures.
 * Opening the reader scans the file's packets once and builds a table of presentation times in
 * display order, each tied to its packet in decode order. A time is turned into a frame number,
 * the number into a presentation time, and the decoder runs on or restarts at a key frame until
 * that time comes out. Reading a picture moves the shared demuxer and decoder, so calls on one
 * reader must not overlap.
 */
#include "platform/media/MovieReader.h"

#include "platform/media/FFmpegSupport.h"
#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// A base of 1/n is kept exactly as n ticks per second. Another base is rescaled to microseconds: 3
// ticks of 1001/30000 become 100100 of 1000000. An unset timestamp or a broken base gives an
// invalid time instead of a huge number.
MediaTime timeIn(int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE || base.den <= 0)
        return MediaTime::invalid();
    if (base.num == 1)
        return MediaTime::make(value, base.den);
    return MediaTime::make(av_rescale_q(value, base, AVRational{1, 1000000}), 1000000);
}

// FFmpeg gives the matrix angle counterclockwise, so the sign is turned before rounding to the
// nearest quarter turn. An angle of 90 gives quarter -1, and ((-1 % 4) + 4) % 4 makes that 3, thus
// 270 degrees; the added 4 is needed because C++ keeps the sign of a remainder. A stream without a
// matrix, or with one that has no angle (NaN), counts as upright.
int rotationOf(const AVStream* stream) {
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterClockwise))
        return 0;
    const long quarter = std::lround(-counterClockwise / 90.0);
    return int(((quarter % 4) + 4) % 4) * 90;
}

QImage upright(QImage image, int rotation) {
    if (rotation == 0 || image.isNull())
        return image;
    return image.transformed(QTransform().rotate(rotation));
}

// Packets of one stream in file (decode) order; only what seeking and counting need.
struct PacketEntry {
    // Falls back to the dts when the container gives no pts. It can still be AV_NOPTS_VALUE when
    // both are missing, and open() then gives the packet no frame number.
    int64_t pts;
    int64_t dts;
    bool key;
};

// Reads from where the context stands to the end and leaves it there, so a caller has to seek
// before it can read packets for decoding. A read error ends the scan just as the end of the file
// does, and the entries found so far are returned.
std::vector<PacketEntry> scanPackets(AVFormatContext* ctx, int streamIndex) {
    std::vector<PacketEntry> packets;
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return packets;
    while (av_read_frame(ctx, packet.get()) >= 0) {
        // Packets flagged for discard never come out of the decoder as pictures; counting them
        // would shift the frame numbers after them.
        if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            packets.push_back({pts, packet->dts, bool(packet->flags & AV_PKT_FLAG_KEY)});
        }
        av_packet_unref(packet.get());
    }
    return packets;
}

} // namespace

std::optional<MovieInfo> MovieInfo::probe(const QString& path, Error* error) {
    ffmpeg::InputPtr input = ffmpeg::openInput(path, error);
    if (!input)
        return std::nullopt;
    AVFormatContext* ctx = input.get();
    MovieInfo info;
    if (ctx->duration != AV_NOPTS_VALUE)
        info.duration = MediaTime::make(ctx->duration, AV_TIME_BASE);
    info.formatName = QString::fromUtf8(ctx->iformat->name);
    const AVDictionaryEntry* tag = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, and handing the last entry back
    // in moves on to the next one.
    while ((tag = av_dict_get(ctx->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        info.metadata.insert(QString::fromUtf8(tag->key), QString::fromUtf8(tag->value));

    const int videoIndex = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (videoIndex >= 0) {
        const AVStream* st = ctx->streams[videoIndex];
        const AVCodecParameters* par = st->codecpar;
        info.hasVideo = true;
        info.videoCodec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)))
            info.pixelFormat = QString::fromUtf8(name);
        info.width = par->width;
        info.height = par->height;
        info.rotation = rotationOf(st);
        info.videoDuration = timeIn(st->duration, st->time_base);
        // Not every container yields an average rate; r_frame_rate stands in for it, and a zero
        // denominator is reported as rate 0.
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        info.frameRate = rate.den > 0 ? av_q2d(rate) : 0;
        info.frameCount = st->nb_frames;
        if (info.frameCount <= 0) {
            // Containers without a sample table: count the pictures.
            av_seek_frame(ctx, videoIndex, 0, AVSEEK_FLAG_BACKWARD);
            info.frameCount = int64_t(scanPackets(ctx, videoIndex).size());
        }
    }
    if (audioIndex >= 0) {
        const AVStream* st = ctx->streams[audioIndex];
        info.hasAudio = true;
        info.audioCodec = QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id));
        info.audioSampleRate = st->codecpar->sample_rate;
        info.audioChannels = st->codecpar->ch_layout.nb_channels;
        info.audioDuration = timeIn(st->duration, st->time_base);
    }
    return info;
}

// ---- MovieFrameReader -----------------------------------------------------------------------

struct MovieFrameReader::Private {
    QString path;
    ffmpeg::InputPtr input;
    ffmpeg::CodecPtr decoder;
    ffmpeg::FramePtr frame;
    ffmpeg::PacketPtr packet;
    ffmpeg::SwsPtr sws;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    // Subtracted in frameTime() and added back in frameIndexAt(), so callers count from zero even
    // when the stream's own timestamps begin elsewhere.
    int64_t startPts = 0;
    int rotation = 0;
    QSize size;
    std::vector<PacketEntry> packets;  // decode order
    std::vector<int64_t> framePts;     // display order
    std::vector<size_t> packetOfFrame; // index into packets for each frame
    int64_t lastFrame = -1;            // frame returned last; the decoder stands after it
    bool decoderAtEnd = false;

    // Walks back in decode order, not display order, because a picture needs the packets decoded
    // before it. Without any key packet it ends at packet 0.
    size_t keyPacketFor(int64_t index) const {
        size_t p = packetOfFrame[size_t(index)];
        while (p > 0 && !packets[p].key)
            --p;
        return p;
    }

    // Leaves the decoder empty and lastFrame at -1, so the next picture must be reached by
    // decoding forward from the key frame. When the container refuses the target, it tries the
    // earliest position there is, which is slower but still comes before the wanted picture.
    bool seekTo(int64_t index) {
        const PacketEntry& key = packets[keyPacketFor(index)];
        const int64_t target = key.dts != AV_NOPTS_VALUE ? key.dts : key.pts;
        if (av_seek_frame(input.get(), streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(input.get(), streamIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // The decoder still holds pictures and references from the old position; without the flush
        // they would come out first. The flush also ends draining, which is why decoderAtEnd can
        // be cleared.
        avcodec_flush_buffers(decoder.get());
        decoderAtEnd = false;
        lastFrame = -1;
        return true;
    }

    // Decodes until the picture with presentation time pts comes out (or a later one, when
    // that exact picture never does). Returns the frame or nullptr with error set.
    AVFrame* decodeUntil(int64_t pts, Error* error) {
        // Takes pictures out until the decoder asks for input (EAGAIN), then feeds it one packet
        // and tries again. Pictures earlier than pts are dropped; they were only needed as
        // references.
        for (;;) {
            int ret = avcodec_receive_frame(decoder.get(), frame.get());
            if (ret >= 0) {
                const int64_t t = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                      ? frame->best_effort_timestamp
                                      : frame->pts;
                if (t >= pts)
                    return frame.get();
                continue;
            }
            if (ret == AVERROR_EOF) {
                decoderAtEnd = true;
                break;
            }
            if (ret != AVERROR(EAGAIN)) {
                *error = ffmpeg::makeError(MediaError::DecodingFailed,
                                           QStringLiteral("Cannot decode the movie"), path, ret);
                return nullptr;
            }
            ret = av_read_frame(input.get(), packet.get());
            if (ret < 0) {
                // A null packet starts draining: pictures held back for reordering still come out,
                // and AVERROR_EOF follows after the last of them.
                avcodec_send_packet(decoder.get(), nullptr); // drain what is left
                continue;
            }
            if (packet->stream_index == streamIndex)
                ret = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged packet (AVERROR_INVALIDDATA) is passed over, so one bad spot does not stop
            // the reader from reaching later pictures.
            if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) {
                *error = ffmpeg::makeError(MediaError::DecodingFailed,
                                           QStringLiteral("Cannot decode the movie"), path, ret);
                return nullptr;
            }
        }
        *error = ffmpeg::makeError(MediaError::DecodingFailed,
                                   QStringLiteral("The movie ended before the wanted frame"), path);
        return nullptr;
    }
};

MovieFrameReader::MovieFrameReader() : d(std::make_unique<Private>()) {}
MovieFrameReader::~MovieFrameReader() = default;

std::unique_ptr<MovieFrameReader> MovieFrameReader::open(const QString& path, Error* error) {
    Error e;
    auto [input, index] = ffmpeg::openStream(path, AVMEDIA_TYPE_VIDEO, &e);
    if (!input) {
        if (error)
            *error = e;
        return nullptr;
    }
    std::unique_ptr<MovieFrameReader> reader(new MovieFrameReader);
    Private& p = *reader->d;
    p.path = path;
    const AVStream* st = input->streams[index];
    p.streamIndex = index;
    p.timeBase = st->time_base;
    p.rotation = rotationOf(st);
    // A quarter turn to either side (90 or 270, remainder 90) swaps width and height, matching
    // what upright() makes of the picture.
    p.size = p.rotation % 180 ? QSize(st->codecpar->height, st->codecpar->width)
                              : QSize(st->codecpar->width, st->codecpar->height);
    p.decoder = ffmpeg::openDecoder(st, &e, path);
    p.frame.reset(av_frame_alloc());
    p.packet.reset(av_packet_alloc());
    if (!p.decoder || !p.frame || !p.packet) {
        if (error)
            *error =
                e.code ? e
                       : ffmpeg::makeError(MediaError::DecodingFailed, QStringLiteral("Out of memory"), path);
        return nullptr;
    }
    // Scan the packets once: frame numbers, their times and the key frames to seek to.
    p.packets = scanPackets(input.get(), index);
    // Sorting by pts turns decode order into display order while keeping the packet index. Packets
    // with pts 0, 3, 1, 2 give the frames 0, 1, 2, 3 with packetOfFrame 0, 2, 3, 1.
    std::vector<std::pair<int64_t, size_t>> order;
    order.reserve(p.packets.size());
    for (size_t i = 0; i < p.packets.size(); ++i) {
        if (p.packets[i].pts != AV_NOPTS_VALUE)
            order.emplace_back(p.packets[i].pts, i);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [pts, packetIndex] : order) {
        p.framePts.push_back(pts);
        p.packetOfFrame.push_back(packetIndex);
    }
    p.startPts =
        st->start_time != AV_NOPTS_VALUE ? st->start_time : (p.framePts.empty() ? 0 : p.framePts.front());
    p.input = std::move(input);
    // The scan left the file at its end, so it is taken back to the first frame.
    if (!p.framePts.empty())
        p.seekTo(0);
    return reader;
}

int64_t MovieFrameReader::frameCount() const {
    return int64_t(d->framePts.size());
}

QSize MovieFrameReader::size() const {
    return d->size;
}

MediaTime MovieFrameReader::frameTime(int64_t index) const {
    if (index < 0 || index >= frameCount())
        return MediaTime::invalid();
    return timeIn(d->framePts[size_t(index)] - d->startPts, d->timeBase);
}

int64_t MovieFrameReader::frameIndexAt(const MediaTime& time) const {
    if (d->framePts.empty() || !time.isNumeric())
        return -1;
    // Rounds down, so that a time just short of a frame's start does not yet count as that frame.
    const int64_t pts = av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, d->timeBase,
                                         static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX)) +
                        d->startPts;
    // Finds the first frame that starts later and steps back by one. With frames at ticks 0, 20
    // and 40, tick 30 finds the third and gives index 1. A time before the first frame gives 0,
    // one past the end gives the last frame.
    auto it = std::upper_bound(d->framePts.begin(), d->framePts.end(), pts);
    if (it == d->framePts.begin())
        return 0;
    return int64_t(it - d->framePts.begin()) - 1;
}

QImage MovieFrameReader::frame(int64_t index, Error* error) {
    Error e;
    if (index < 0 || index >= frameCount()) {
        if (error)
            *error =
                ffmpeg::makeError(MediaError::InvalidArgument,
                                  QStringLiteral("There is no frame %1 in the movie").arg(index), d->path);
        return {};
    }
    // Carry on from where the decoder stands when the wanted frame lies ahead of it and no
    // later key frame would be a shorter way there.
    const bool forward = d->lastFrame >= 0 && index > d->lastFrame && !d->decoderAtEnd &&
                         d->keyPacketFor(index) <= d->packetOfFrame[size_t(d->lastFrame)];
    // A first read, a step backwards, a repeat of the same frame and a decoder that has run dry
    // all come through here, as does a frame whose key packet lies beyond the last frame's packet.
    if (!forward && !d->seekTo(index)) {
        if (error)
            *error = ffmpeg::makeError(MediaError::DecodingFailed, QStringLiteral("Cannot seek in the movie"),
                                       d->path);
        return {};
    }
    AVFrame* decoded = d->decodeUntil(d->framePts[size_t(index)], &e);
    if (!decoded) {
        // After a failure the decoder's position is unknown; -1 makes the next call seek.
        d->lastFrame = -1;
        if (error)
            *error = e;
        return {};
    }
    d->lastFrame = index;
    QImage image = upright(ffmpeg::frameToImage(decoded, d->sws), d->rotation);
    av_frame_unref(decoded);
    if (image.isNull() && error)
        *error = ffmpeg::makeError(MediaError::DecodingFailed,
                                   QStringLiteral("Cannot convert a picture of the movie"), d->path);
    return image;
}

QImage MovieFrameReader::frameAt(const MediaTime& time, Error* error) {
    const int64_t index = frameIndexAt(time);
    if (index < 0) {
        if (error)
            *error = ffmpeg::makeError(MediaError::InvalidArgument,
                                       QStringLiteral("No frame at %1").arg(time.toString()), d->path);
        return {};
    }
    return frame(index, error);
}
