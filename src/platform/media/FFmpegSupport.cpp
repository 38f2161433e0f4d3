/*
 * Wraps the FFmpeg steps for opening files, decoding, resampling and colour conversion, handing
 * results back in owning pointers and failures as null or an empty result. A reader goes from
 * openStream(), which uses openInput(), to openDecoder() for the chosen stream, and may pass
 * decoded pictures to frameToImage(). Pictures for swscale come from makeConvertibleImage(), which
 * lists their memory in a process-wide table under a mutex; isConvertible() looks there, and an
 * entry lasts as long as its pixels.
 */
#include "platform/media/FFmpegSupport.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <QDebug>
#include <QFileInfo>

#include <cstdarg>

#include <mutex>
#include <unordered_map>

namespace ffmpeg {

QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

namespace {

// FFmpeg's own messages, as log lines of this component.
void logLine(void* avcl, int level, const char* format, va_list args) {
    // FFmpeg's levels grow as messages matter less. A custom callback is handed messages of all
    // levels, so it has to apply the threshold itself.
    if (level > av_log_get_level())
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
    // FFmpeg ends its messages with a newline and qWarning adds its own, so trimming avoids blank
    // lines.
    const QByteArray text = QByteArray(line).trimmed();
    if (!text.isEmpty())
        qWarning("media: ffmpeg: %s", text.constData());
}

} // namespace

// Runs its body once even when threads arrive together; later callers wait until it is done. When
// the level was already changed from the default, FFmpeg's own log output stays in place as well.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Encoders print statistics at info level; keep the log for real problems, unless
        // someone already chose a level.
        if (av_log_get_level() == AV_LOG_INFO) {
            av_log_set_level(AV_LOG_ERROR);
            av_log_set_callback(logLine);
        }
    });
}

// With "Cannot create", a.caf and AVERROR(ENOENT) the text is "Cannot create (a.caf): No such file
// or directory". Each part is filled in before it is appended, so a "%1" inside a path is not
// taken for a placeholder. An averror of 0 means FFmpeg gave no reason.
Error makeError(int code, const QString& what, const QString& path, int averror) {
    QString text = what;
    if (!path.isEmpty())
        text += QStringLiteral(" (%1)").arg(path);
    if (averror != 0)
        text += QStringLiteral(": %1").arg(errorText(averror));
    return Error(MediaError::Domain, code, text);
}

InputPtr openInput(const QString& path, Error* error) {
    initialise();
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = makeError(MediaError::CannotOpen, QStringLiteral("The file does not exist"), path);
        return nullptr;
    }
    // "file:" keeps a name with a colon from being taken for a network protocol, and the
    // whitelist keeps a file from pulling in anything but local files.
    const QByteArray url = "file:" + QFileInfo(path).absoluteFilePath().toUtf8();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* ctx = nullptr;
    int ret = avformat_open_input(&ctx, url.constData(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    // A failed avformat_open_input has already freed the context, so no owner is made for it until
    // the call succeeded.
    if (ret < 0) {
        if (error)
            *error = makeError(MediaError::CannotOpen, QStringLiteral("Cannot open the file"), path, ret);
        return nullptr;
    }
    InputPtr input(ctx);
    // Some formats carry no full stream description in their header; this reads ahead into the
    // data to complete it.
    ret = avformat_find_stream_info(ctx, nullptr);
    if (ret < 0) {
        if (error)
            *error = makeError(MediaError::CannotOpen, QStringLiteral("Cannot read the file"), path, ret);
        return nullptr;
    }
    return input;
}

// Callers tell failure by a null input. The index is then no stream number: it is -1 or the
// negative code of the search.
OpenedStream openStream(const QString& path, AVMediaType type, Error* error) {
    OpenedStream opened;
    opened.input = openInput(path, error);
    if (!opened.input)
        return opened;
    opened.index = av_find_best_stream(opened.input.get(), type, -1, -1, nullptr, 0);
    if (opened.index < 0) {
        opened.input.reset();
        if (error)
            *error = makeError(MediaError::NoSuitableStream,
                               type == AVMEDIA_TYPE_AUDIO ? QStringLiteral("The file holds no audio")
                                                          : QStringLiteral("The file holds no video"),
                               path);
    }
    return opened;
}

// The order matters: the stream's parameters, the packet time base and the thread count must be in
// the context before avcodec_open2. A failed copy of the parameters skips opening and shares its
// error message.
CodecPtr openDecoder(const AVStream* stream, Error* error, const QString& path) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        if (error)
            *error = makeError(MediaError::DecodingFailed,
                               QStringLiteral("No decoder for %1")
                                   .arg(QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id))),
                               path);
        return nullptr;
    }
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        if (error)
            *error = makeError(MediaError::DecodingFailed, QStringLiteral("Out of memory"), path);
        return nullptr;
    }
    int ret = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (ret >= 0) {
        ctx->pkt_timebase = stream->time_base;
        // Zero lets FFmpeg choose the number of threads.
        ctx->thread_count = 0;
        ret = avcodec_open2(ctx.get(), codec, nullptr);
    }
    if (ret < 0) {
        if (error)
            *error =
                makeError(MediaError::DecodingFailed, QStringLiteral("Cannot start the decoder"), path, ret);
        return nullptr;
    }
    return ctx;
}

SwrPtr makeResampler(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                     const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate) {
    SwrContext* ctx = nullptr;
    // FFmpeg 5.1 takes the layouts without const; it only reads them.
    if (swr_alloc_set_opts2(&ctx, const_cast<AVChannelLayout*>(&outLayout), outFormat, outRate,
                            const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, 0, nullptr) < 0)
        return nullptr;
    // Owned before it is started, so a failing swr_init frees it too.
    SwrPtr swr(ctx);
    // Has to be set before swr_init, which builds the mixing matrix. It limits the weights of an
    // output channel to a sum of 1: stereo to mono uses 0.5 and 0.5, so two full-scale channels
    // give 1.0 and not about 1.41.
    av_opt_set_double(ctx, "rematrix_maxval", 1.0, 0);
    if (swr_init(ctx) < 0)
        return nullptr;
    return swr;
}

namespace {

// The colour matrix of a picture; untagged pictures follow the usual guess of players: HD
// and larger are BT.709, smaller ones BT.601.
const int* coefficientsFor(const AVFrame* frame) {
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        return sws_getCoefficients(SWS_CS_ITU709);
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return sws_getCoefficients(SWS_CS_ITU601);
    case AVCOL_SPC_SMPTE240M:
        return sws_getCoefficients(SWS_CS_SMPTE240M);
    case AVCOL_SPC_FCC:
        return sws_getCoefficients(SWS_CS_FCC);
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return sws_getCoefficients(SWS_CS_BT2020);
    default:
        break;
    }
    // Only the height decides: 1280x720 is taken as BT.709, 720x576 as BT.601. Tags without a case
    // above end here too.
    return sws_getCoefficients(frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601);
}

// The YUVJ formats imply full range by themselves, even when the range field is unset. Other
// untagged pictures count as limited range, where 8-bit luma runs from 16 to 235.
bool isFullRange(const AVFrame* frame) {
    if (frame->color_range == AVCOL_RANGE_JPEG)
        return true;
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace {

// The pictures makeConvertibleImage handed out and that are still alive, by their first byte, so
// a picture can be told to lie in such memory without anyone's word for it.
struct ConvertibleExtent {
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;
};

// Hold this around any use of convertibles(): images may be made and destroyed on different
// threads.
std::mutex& convertiblesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<const uchar*, ConvertibleExtent>& convertibles() {
    static std::unordered_map<const uchar*, ConvertibleExtent> live;
    return live;
}

} // namespace

// Lets a QImage borrow the pixels of an AVFrame, which lives until the last QImage sharing them is
// gone. A size of zero or less, or a failed allocation, gives a null image. A deep copy of the
// image lies in Qt's memory and is not in the table.
QImage makeConvertibleImage(int width, int height) {
    if (width <= 0 || height <= 0)
        return {};
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return {};
    frame->width = width;
    frame->height = height;
    frame->format = kQImagePixelFormat;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    uint8_t* bits = frame->data[0];
    // May be more than width * 4, so rows must be stepped by this value: 5 pixels need 20 bytes,
    // but the row can be longer.
    const qsizetype bytesPerLine = frame->linesize[0];
    {
        std::lock_guard lock(convertiblesMutex());
        convertibles()[bits] = {bytesPerLine, width, height};
    }
    // From here the image's cleanup function frees the frame.
    AVFrame* owner = frame.release();
    return QImage(
        bits, width, height, bytesPerLine, QImage::Format_RGB32,
        [](void* f) {
            auto* owned = static_cast<AVFrame*>(f);
            {
                // The entry goes before the memory does. Afterwards the allocator could give the
                // same address to a new picture, and erasing late would remove that one's entry.
                std::lock_guard lock(convertiblesMutex());
                convertibles().erase(owned->data[0]);
            }
            av_frame_free(&owned);
        },
        owner);
}

// Matches the first pixel's address and the row length. A crop from 100x50 to 80x50 at the same
// start passes; one starting a row lower does not, though its memory is the same.
bool isConvertible(const uchar* bits, qsizetype bytesPerLine, int width, int height) {
    if (!bits || width <= 0 || height <= 0)
        return false;
    std::lock_guard lock(convertiblesMutex());
    const auto found = convertibles().find(bits);
    return found != convertibles().end() && found->second.bytesPerLine == bytesPerLine &&
           width <= found->second.width && height <= found->second.height;
}

FramePtr copyForScaling(const uchar* bits, qsizetype bytesPerLine, int width, int height) {
    FramePtr frame(av_frame_alloc());
    if (!frame || !bits || width <= 0 || height <= 0)
        return nullptr;
    frame->width = width;
    frame->height = height;
    frame->format = kQImagePixelFormat;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    // Copies width * 4 bytes of each row, so the two row lengths may differ.
    av_image_copy_plane(frame->data[0], frame->linesize[0], bits, int(bytesPerLine), width * 4, height);
    return frame;
}

QImage frameToImage(const AVFrame* frame, SwsPtr& sws) {
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    // sws_getCachedContext returns the old context or frees it and makes another. sws therefore
    // gives it up first and takes the result back, which avoids freeing it twice.
    SwsContext* ctx = sws_getCachedContext(
        sws.release(), frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
        frame->height, kQImagePixelFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    sws.reset(ctx);
    if (!ctx)
        return {};
    const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
    // Set on each call, as matrix and range can change while size and format, which the cached
    // context is matched by, stay the same. The last three values are brightness 0 and contrast
    // and saturation of 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(ctx, coefficientsFor(frame), isFullRange(frame) ? 1 : 0, rgb, 1, 0, 1 << 16,
                             1 << 16);
    QImage image = makeConvertibleImage(frame->width, frame->height);
    if (image.isNull())
        return {};
    // The image has a single owner here, so bits() does not detach and still points into FFmpeg's
    // memory.
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(ctx, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return {};
    return image;
}

} // namespace ffmpeg
