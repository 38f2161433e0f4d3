/*
 * Writes a QuickTime movie through FFmpeg and prepares yuv420p pictures for it. Writer and inputs
 * share one core behind a mutex. Inputs are added first, startWriting creates the file and the
 * encoders, startSession sets the time that becomes zero, appends feed the encoders, whose packets
 * go through a sink to the muxer, and finishWriting flushes the streams and writes the trailer. An
 * encoding or writing failure ends the movie and removes its file. The picture maker works outside
 * that lock, scaling into pooled frames that the adaptor later sends to the encoder as they are.
 */
#include "platform/media/MovieWriter.h"

#include "platform/media/FFmpegSupport.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieEncoders.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

// Everything the writer and its inputs share, behind one lock. Inputs hold it weakly, so a
// writer that is gone simply refuses further data.
class MovieWriterCore {
  public:
    // One track of the movie. Once writing has started, one of video and audio is set, and the
    // code tests video to tell which. The AVStream belongs to the format context and goes with it.
    struct Stream {
        std::shared_ptr<MovieWriterInput> input;
        AVStream* stream = nullptr;
        std::unique_ptr<MovieVideoEncoder> video;
        std::unique_ptr<MovieAudioEncoder> audio;
        bool finished = false;
        // In track ticks, used for pictures only. The lowest value lets a first picture at tick 0
        // pass the test that each must be later than the one before.
        int64_t lastPts = std::numeric_limits<int64_t>::min();
    };

    mutable std::mutex mutex;
    QString path;
    QList<MetadataItem> metadata;
    MovieWriter::Status status = MovieWriter::Status::Unknown;
    std::optional<Error> error;
    std::vector<Stream> streams;
    AVFormatContext* output = nullptr;
    bool createdFile = false;
    bool sessionStarted = false;
    MediaTime sessionStart = MediaTime::zero();
    // Packets that found the disk failing set this, so the failure says "write", not "encode".
    int writeError = 0;
    // Pull requests made before the session started, run once it does.
    std::vector<std::function<void()>> pendingPumps;

    // Takes no lock: the last owner is gone, so no other thread can be inside. A file that was
    // created but not completed is removed here at the latest.
    ~MovieWriterCore() { releaseLocked(); }

    // The one test for whether a stream takes data. The slot is checked against the vector before
    // it is used as an index, which also covers an input that has no slot.
    bool readyLocked(int slot) const {
        return status == MovieWriter::Status::Writing && sessionStarted && slot >= 0 &&
               slot < int(streams.size()) && !streams[slot].finished;
    }

    // Closes the file and frees the encoders; removes the file when it is not a finished movie.
    void releaseLocked(bool removeFile = true) {
        // The encoders go first and the stream pointers are cleared, because avformat_free_context
        // frees the streams they point to.
        for (Stream& s : streams) {
            s.video.reset();
            s.audio.reset();
            s.stream = nullptr;
        }
        if (output) {
            // Freeing the context does not close its file, so that has to happen before.
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
            output = nullptr;
        }
        // Depends on the status, so a caller sets the new status before releasing. createdFile
        // keeps a file that was already there from being removed when creating ours failed.
        if (removeFile && createdFile && status != MovieWriter::Status::Completed) {
            QFile::remove(path);
            createdFile = false;
        }
        pendingPumps.clear();
    }

    // The caller holds the mutex. After this the streams refuse data, since readyLocked wants the
    // status Writing, and the encoders are gone, so nothing may use them after the call.
    void failLocked(const Error& e) {
        qWarning().noquote() << "media:" << e.description;
        status = MovieWriter::Status::Failed;
        error = e;
        releaseLocked();
    }

    // Fails with a write error when the disk refused a packet, else with what the encoder said.
    void failAfterLocked(int averror, const QString& encodingWhat) {
        if (writeError < 0)
            failLocked(ffmpeg::makeError(MediaError::WriteFailed,
                                         QStringLiteral("Cannot write the movie file"), path, writeError));
        else
            failLocked(ffmpeg::makeError(MediaError::EncodingFailed, encodingWhat, path, averror));
    }

    // The sink captures the core by plain pointer and the slot by number. It is meant for use
    // during one encoder call made under the lock and must not be kept beyond it.
    PacketSink sinkFor(int slot) {
        return [this, slot](AVPacket* packet) {
            Stream& s = streams[slot];
            AVCodecContext* ctx = s.video ? s.video->context() : s.audio->context();
            // The encoder counts in its own time base, while the muxer may have chosen another for
            // the stream when the header was written. Without the conversion, times in the file
            // would be off by the ratio of the two.
            av_packet_rescale_ts(packet, ctx->time_base, s.stream->time_base);
            packet->stream_index = s.stream->index;
            // The mov muxer keeps its own chunk index, so packets need no interleaving queue
            // (which would hold up to seconds of video once the audio has ended).
            const int ret = av_write_frame(output, packet);
            if (ret < 0)
                writeError = ret;
            return ret;
        };
    }

    // Returns true for a stream that is already finished, so finishWriting can go through all
    // streams even if some were ended earlier by markAsFinished. On false the whole movie has
    // failed and been released.
    bool finishStreamLocked(int slot) {
        Stream& s = streams[slot];
        if (s.finished)
            return true;
        s.finished = true;
        // Clears what an earlier call may have left, so that failAfterLocked judges by this flush
        // alone.
        writeError = 0;
        const int ret = s.video ? s.video->flush(sinkFor(slot)) : s.audio->finish(sinkFor(slot));
        if (ret < 0) {
            failAfterLocked(ret, QStringLiteral("Cannot finish encoding the movie"));
            return false;
        }
        return true;
    }

    bool startLocked();
};

namespace {

// The key FFmpeg's QuickTime muxer stores for a common key: the description goes where
// QuickTime keeps descriptions (udta ©des), which FFmpeg names "comment".
QByteArray muxerKey(const QString& key) {
    if (key == MetadataItem::CommonKeyDescription)
        return QByteArrayLiteral("comment");
    return key.toUtf8();
}

bool validVideoSettings(const VideoSettings& s) {
    return s.codec == VideoCodec::H264 && s.encodedWidth() >= 2 && s.encodedHeight() >= 2 &&
           s.width <= 16384 && s.height <= 16384 && s.averageBitRate > 0 && s.frameRate > 0 &&
           s.trackTimescale() > 0;
}

bool validAudioSettings(const AudioSettings& s) {
    return s.codec == AudioCodec::AAC && s.sampleRate >= 8000 && s.sampleRate <= 96000 && s.channels >= 1 &&
           s.channels <= 2 && s.bitRate > 0;
}

} // namespace

// Runs from checks to file, muxer, encoders, header, in that order. Every way out with false goes
// through failLocked, which undoes whatever was set up so far; the status becomes Writing only
// when the header is on disk.
bool MovieWriterCore::startLocked() {
    ffmpeg::initialise();
    if (path.isEmpty()) {
        failLocked(ffmpeg::makeError(MediaError::InvalidArgument,
                                     QStringLiteral("No file name given for the movie"), path));
        return false;
    }
    if (streams.empty()) {
        failLocked(ffmpeg::makeError(MediaError::InvalidArgument,
                                     QStringLiteral("A movie needs at least one stream"), path));
        return false;
    }
    // Create the file ourselves, exclusively: the writer never replaces a file, and knows
    // which file is its own to remove on cancel.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int err = errno;
        const QString reason = QString::fromLocal8Bit(std::strerror(err));
        // createdFile is still false at this point, so the failure leaves the existing file
        // untouched.
        if (err == EEXIST)
            failLocked(Error(MediaError::Domain, MediaError::FileExists,
                             QStringLiteral("The movie file already exists (%1)").arg(path)));
        else
            failLocked(Error(MediaError::Domain, MediaError::CannotCreateFile,
                             QStringLiteral("Cannot create the movie file (%1): %2").arg(path, reason)));
        return false;
    }
    ::close(fd);
    // From here on a failure removes the file. The descriptor is closed again because FFmpeg opens
    // the file itself further down.
    createdFile = true;

    // Names the muxer outright, so the file name's extension has no say in the format.
    int ret = avformat_alloc_output_context2(&output, nullptr, "mov", nullptr);
    if (ret < 0 || !output) {
        failLocked(ffmpeg::makeError(MediaError::EncodingFailed,
                                     QStringLiteral("Cannot prepare the movie file"), path, ret));
        return false;
    }
    for (const MetadataItem& item : metadata) {
        // The tags have to be in place before avformat_write_header. An item without a key has
        // nothing to be stored under and is left out.
        if (!item.key.isEmpty())
            av_dict_set(&output->metadata, muxerKey(item.key).constData(), item.value.toUtf8().constData(),
                        0);
    }

    // Such a container keeps the codec's parameter sets in its own header instead of in the
    // packets. An encoder has to know that when it is opened, and the stream then copies them from
    // its context.
    const bool globalHeader = output->oformat->flags & AVFMT_GLOBALHEADER;
    for (Stream& s : streams) {
        Error e;
        AVCodecContext* ctx = nullptr;
        if (s.input->mediaType() == MediaType::Video) {
            s.video = MovieVideoEncoder::open(s.input->videoSettings(), globalHeader, path, &e);
            ctx = s.video ? s.video->context() : nullptr;
        } else {
            s.audio = MovieAudioEncoder::open(s.input->audioSettings(), globalHeader, path, &e);
            ctx = s.audio ? s.audio->context() : nullptr;
        }
        if (!ctx) {
            failLocked(e);
            return false;
        }
        s.stream = avformat_new_stream(output, nullptr);
        if (!s.stream || avcodec_parameters_from_context(s.stream->codecpar, ctx) < 0) {
            failLocked(ffmpeg::makeError(MediaError::EncodingFailed,
                                         QStringLiteral("Cannot add a stream to the movie"), path));
            return false;
        }
        // A proposal to the muxer, which may settle on another base in avformat_write_header; the
        // sink therefore reads the stream's value anew for each packet.
        s.stream->time_base = ctx->time_base;
        if (s.video)
            s.stream->avg_frame_rate = ctx->framerate;
    }

    // "file:" keeps a colon in the name from being read as a protocol.
    const QByteArray url = "file:" + QFileInfo(path).absoluteFilePath().toUtf8();
    ret = avio_open(&output->pb, url.constData(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        failLocked(ffmpeg::makeError(MediaError::CannotCreateFile,
                                     QStringLiteral("Cannot open the movie file for writing"), path, ret));
        return false;
    }
    ret = avformat_write_header(output, nullptr);
    if (ret < 0) {
        failLocked(ffmpeg::makeError(MediaError::WriteFailed, QStringLiteral("Cannot write the movie file"),
                                     path, ret));
        return false;
    }
    status = MovieWriter::Status::Writing;
    return true;
}

// ---- MovieWriterInput -----------------------------------------------------------------------

std::shared_ptr<MovieWriterInput> MovieWriterInput::videoInput(const VideoSettings& settings) {
    std::shared_ptr<MovieWriterInput> input(new MovieWriterInput);
    input->mediaType_ = MediaType::Video;
    input->video_ = settings;
    return input;
}

std::shared_ptr<MovieWriterInput> MovieWriterInput::audioInput(const AudioSettings& settings) {
    std::shared_ptr<MovieWriterInput> input(new MovieWriterInput);
    input->mediaType_ = MediaType::Audio;
    input->audio_ = settings;
    return input;
}

bool MovieWriterInput::isReadyForMoreMediaData() const {
    // The local shared_ptr keeps the core alive until the lock below has been released, even if
    // the writer goes away on another thread meanwhile.
    auto core = core_.lock();
    if (!core)
        return false;
    std::lock_guard lock(core->mutex);
    return core->readyLocked(streamSlot_);
}

// Flushes this stream's encoder now rather than in finishWriting; later appends to it are refused.
// Without a running session it does nothing, and a flush that fails shows in the writer's status
// and error.
void MovieWriterInput::markAsFinished() {
    auto core = core_.lock();
    if (!core)
        return;
    std::lock_guard lock(core->mutex);
    if (core->readyLocked(streamSlot_))
        core->finishStreamLocked(streamSlot_);
}

// A buffer of bad format or time is refused and the movie goes on; an error from the encoder or
// the file fails the movie as a whole. Both return false, so the writer's status tells them apart.
bool MovieWriterInput::appendSampleBuffer(const AudioSampleBuffer& buffer) {
    if (mediaType_ != MediaType::Audio)
        return false;
    auto core = core_.lock();
    if (!core)
        return false;
    // The samples must make up whole frames, one sample for each channel. The format is tested
    // first, as the remainder only makes sense with a valid frame size.
    if (!buffer.format.isValid() || !buffer.presentationTime.isNumeric() ||
        buffer.bytes.size() % buffer.format.bytesPerFrame() != 0) {
        qWarning("media: audio buffer refused: bad format or time");
        return false;
    }
    std::lock_guard lock(core->mutex);
    if (!core->readyLocked(streamSlot_))
        return false;
    // The encoder counts in output samples from the session start, whatever the buffer's own rate.
    // With a session start of 2 s and an output rate of 48000, a buffer at 2.5 s starts at sample
    // 24000.
    const MediaTime offset = buffer.presentationTime - core->sessionStart;
    const MediaTime start = offset.convertScale(audio_.sampleRate);
    if (!start.isNumeric())
        return false;
    core->writeError = 0;
    const int ret = core->streams[streamSlot_].audio->append(buffer, start.value, core->sinkFor(streamSlot_));
    if (ret < 0) {
        core->failAfterLocked(ret, QStringLiteral("Cannot encode the movie's audio"));
        return false;
    }
    return true;
}

namespace {

// Repeats a caller's block through its executor for as long as the input takes data. It holds the
// input weakly, so a waiting pump does not keep the input alive.
struct MediaPump : std::enable_shared_from_this<MediaPump> {
    MovieWriterInput::Executor executor;
    std::function<void()> block;
    std::weak_ptr<MovieWriterInput> input;

    void post() {
        // The queued call owns the pump, which has no other owner once requestMediaDataWhenReady
        // has returned or the pending list has been emptied.
        auto self = shared_from_this();
        executor([self] { self->run(); });
    }
    void run() {
        auto in = input.lock();
        // Time may have passed since the call was queued, so the input is asked again. A pump that
        // finds it not ready ends here for good; it does not wait and does not come back.
        if (!in || !in->isReadyForMoreMediaData())
            return;
        // Runs without the core's lock, because the block will append data and each append takes
        // that lock.
        block();
        // Posting anew instead of looping lets the executor run other work between two rounds.
        if (in->isReadyForMoreMediaData())
            post();
    }
};

} // namespace

// Before the session starts the input is not ready, and a pump run then would end at once. Such a
// request is therefore parked in the core until startSession runs it; releasing the core drops it.
void MovieWriterInput::requestMediaDataWhenReady(Executor executor, std::function<void()> block) {
    auto pump = std::make_shared<MediaPump>();
    pump->executor = std::move(executor);
    pump->block = std::move(block);
    pump->input = weak_from_this();
    if (auto core = core_.lock()) {
        std::lock_guard lock(core->mutex);
        const MovieWriter::Status status = core->status;
        if (status == MovieWriter::Status::Unknown ||
            (status == MovieWriter::Status::Writing && !core->sessionStarted)) {
            core->pendingPumps.push_back([pump] { pump->post(); });
            return;
        }
    }
    // Reached only after the lock has been released: an executor may run the pump right here, and
    // the pump takes the same lock.
    pump->post();
}

// ---- PixelBufferAdaptor ---------------------------------------------------------------------

PixelBufferAdaptor::PixelBufferAdaptor(std::shared_ptr<MovieWriterInput> videoInput)
    : input_(std::move(videoInput)) {}

bool PixelBufferAdaptor::appendPixelBuffer(const QImage& image, const MediaTime& presentationTime) {
    if (image.isNull())
        return false;
    // These three formats share one 32-bit layout, so their pixels are passed on without a copy.
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return appendPixelBuffer(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                                 presentationTime);
    default: {
        // Any other format costs a conversion for each picture. If that fails, the null image has
        // no bits and the overload below refuses it.
        const QImage converted = image.convertToFormat(QImage::Format_RGB32);
        return appendPixelBuffer(converted.constBits(), converted.width(), converted.height(),
                                 converted.bytesPerLine(), presentationTime);
    }
    }
}

bool PixelBufferAdaptor::appendPixelBuffer(const uchar* bits, int width, int height, qsizetype bytesPerLine,
                                           const MediaTime& presentationTime) {
    // A row may be longer than its pixels, for padding, but never shorter: 4 bytes for each pixel,
    // so a width of 1920 needs at least 7680.
    if (!input_ || input_->mediaType() != MediaType::Video || !bits || width < 2 || height < 2 ||
        bytesPerLine < qsizetype(width) * 4)
        return false;
    auto core = input_->core_.lock();
    if (!core)
        return false;
    std::lock_guard lock(core->mutex);
    qint64 ticks = 0;
    const int slot = pictureSlotLocked(*core, presentationTime, &ticks);
    if (slot < 0)
        return false;
    MovieWriterCore::Stream& stream = core->streams[slot];
    core->writeError = 0;
    const int ret = stream.video->encode(bits, width, height, bytesPerLine, ticks, core->sinkFor(slot));
    if (ret < 0) {
        core->failAfterLocked(ret, QStringLiteral("Cannot encode the movie's pictures"));
        return false;
    }
    // Moved on only after success, so a picture that was refused does not block its time for
    // another one.
    stream.lastPts = ticks;
    return true;
}

// The checks shared by both ways of adding a picture. Returns the stream's slot and sets ticks, or
// returns -1 and leaves ticks alone; a refusal here does not fail the movie.
int PixelBufferAdaptor::pictureSlotLocked(MovieWriterCore& core, const MediaTime& presentationTime,
                                          qint64* ticks) const {
    const int slot = input_->streamSlot_;
    if (!core.readyLocked(slot) || !presentationTime.isNumeric())
        return -1;
    const MediaTime offset = presentationTime - core.sessionStart;
    // Time from the session start in track ticks. With a timescale of 600 and a session start of 1
    // s, a picture at 1.5 s gets tick 300.
    const MediaTime scaled = offset.convertScale(input_->videoSettings().trackTimescale());
    if (!scaled.isNumeric() || scaled.value < 0) {
        qWarning().noquote() << "media: picture at" << presentationTime.toString()
                             << "is before the session start";
        return -1;
    }
    // Compared after conversion to ticks, so two different times that fall on the same tick count
    // as equal and the second is refused.
    if (scaled.value <= core.streams[slot].lastPts) {
        qWarning().noquote() << "media: picture at" << presentationTime.toString()
                             << "is not later than the one before";
        return -1;
    }
    *ticks = scaled.value;
    return slot;
}

// Unlike appendPixelBuffer this converts nothing under the lock; the scaling was done when the
// picture was made, possibly on other threads, and only the encoding is left.
bool PixelBufferAdaptor::appendPicture(const MoviePicture& picture, const MediaTime& presentationTime) {
    if (!input_ || input_->mediaType() != MediaType::Video || picture.isNull())
        return false;
    auto core = input_->core_.lock();
    if (!core)
        return false;
    std::lock_guard lock(core->mutex);
    qint64 ticks = 0;
    const int slot = pictureSlotLocked(*core, presentationTime, &ticks);
    if (slot < 0)
        return false;
    MovieWriterCore::Stream& stream = core->streams[slot];
    core->writeError = 0;
    const int ret = stream.video->encodePicture(picture.frame_.get(), ticks, core->sinkFor(slot));
    // Taken as a refusal of this one picture, not as a broken movie: the status stays Writing and
    // lastPts stays put, so the next picture can still be added.
    if (ret == AVERROR(EINVAL)) {
        qWarning("media: picture refused: not of the movie's size and format");
        return false;
    }
    if (ret < 0) {
        core->failAfterLocked(ret, QStringLiteral("Cannot encode the movie's pictures"));
        return false;
    }
    stream.lastPts = ticks;
    return true;
}

// ---- MoviePicture ---------------------------------------------------------------------------

int MoviePicture::width() const {
    return frame_ ? frame_->width : 0;
}

int MoviePicture::height() const {
    return frame_ ? frame_->height : 0;
}

QImage MoviePicture::toImage() const {
    if (!frame_)
        return {};
    QImage image = ffmpeg::makeConvertibleImage(frame_->width, frame_->height);
    ffmpeg::SwsPtr sws(sws_getContext(frame_->width, frame_->height, AV_PIX_FMT_YUV420P, frame_->width,
                                      frame_->height, ffmpeg::kQImagePixelFormat, SWS_BILINEAR, nullptr,
                                      nullptr, nullptr));
    if (image.isNull() || !sws)
        return {};
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Both sides use the BT.709 matrix; the 0 marks the planes as limited range and the 1 the RGB
    // as full range. Brightness is left at 0, and 1 << 16 is a factor of 1.0 for contrast and
    // saturation.
    sws_setColorspaceDetails(sws.get(), bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    uint8_t* const planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    return image;
}

// A scaler with the properties it was made for, which takeConverter compares to find a match. The
// output width needs no field: it is the movie's width for one direction and the source's width
// for the other.
struct MoviePictureMaker::Converter {
    ffmpeg::SwsPtr sws;
    Conversion conversion = Conversion::FromRgb32;
    int srcWidth = 0;
    int srcHeight = 0;
    int dstHeight = 0;
};

namespace {
// Plane rows aligned for the scaler's vector code.
constexpr int kPictureAlign = 64;

// JPEG's planes are full-range BT.601 and the movie's limited-range BT.709; the scaler keeps
// both, so each 2 x 2 block is mixed afterwards: the luma takes a little of the chroma, the
// chroma components mix, and both are brought to limited range in the same step. In 1/16384.
struct Bt601To709 {
    int lumaCb, lumaCr, luma, cbCb, cbCr, crCb, crCr;
};

// Works out, at compile time, the step from BT.601 to RGB and on to BT.709. Cb709 is (B - Y709) /
// (2 * (1 - kb7)), and both B and Y709 contain Y once, so it cancels; that is why the chroma terms
// need no luma, and why grey stays grey.
constexpr Bt601To709 bt601To709() {
    constexpr double kr6 = 0.299, kb6 = 0.114, kr7 = 0.2126, kb7 = 0.0722;
    constexpr double kg6 = 1 - kr6 - kb6, kg7 = 1 - kr7 - kb7;
    // R = Y + rCr * Cr, B = Y + bCb * Cb, G = Y - gCb * Cb - gCr * Cr (BT.601)
    constexpr double rCr = 2 * (1 - kr6), bCb = 2 * (1 - kb6);
    constexpr double gCb = kb6 * bCb / kg6, gCr = kr6 * rCr / kg6;
    // Y709 = Y + yCb * Cb + yCr * Cr
    constexpr double yCb = kb7 * bCb - kg7 * gCb, yCr = kr7 * rCr - kg7 * gCr;
    // Full range spans 255 steps; limited range 219 of luma and 224 of chroma.
    constexpr double lumaRange = 219.0 / 255.0, chromaRange = 224.0 / 255.0;
    // Converting to int cuts towards zero, so half a unit is added away from zero first: 219/255
    // gives 14070.96 and becomes 14071, and the negative lumaCr, -2992.68, becomes -2993.
    constexpr auto q = [](double v) { return int(v * 16384 + (v < 0 ? -0.5 : 0.5)); };
    return {q(yCb * lumaRange),
            q(yCr * lumaRange),
            q(lumaRange),
            q((bCb - yCb) / (2 * (1 - kb7)) * chromaRange),
            q(-yCr / (2 * (1 - kb7)) * chromaRange),
            q(-yCb / (2 * (1 - kr7)) * chromaRange),
            q((rCr - yCr) / (2 * (1 - kr7)) * chromaRange)};
}

uint8_t clampByte(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// A picture of the movie's size from the pool, pixels unset.
ffmpeg::FramePtr newPictureFrame(AVBufferPool* pool, const VideoSettings& settings) {
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    // The frame owns the pool buffer through buf[0]. When the last reference to the frame's buffer
    // goes, the memory returns to the pool instead of being freed.
    frame->buf[0] = av_buffer_pool_get(pool);
    if (!frame->buf[0])
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = settings.encodedWidth();
    frame->height = settings.encodedHeight();
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    if (av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AV_PIX_FMT_YUV420P,
                             frame->width, frame->height, kPictureAlign) < 0)
        return nullptr;
    return frame;
}

} // namespace

// The luma's share of the chroma is spread over the luma as JPEG's own upsampling would (each
// luma sample between its chroma samples, 3/4 and 1/4 each way), so grain and edges in the
// chroma reach the luma as they would through RGB. Shares are kept in 1/32 of a level in 16 bits
// and every loop runs along a row, so each compiles to vector code. Rows are mixed as soon as
// the scaler has made them and the chroma row below, while they are still in the cache.
//
// The loops are built twice, for the baseline and for AVX2, and the machine picks at load time:
// in 32-bit lanes the baseline's vectors hold a quarter of a row's work per step. Both give the
// same bytes.
namespace {
#if defined(__x86_64__) && defined(__GNUC__)
#define FRAMEDESK_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define FRAMEDESK_VECTOR_CLONES
#endif

FRAMEDESK_VECTOR_CLONES
void lumaShareRow(const uint8_t* cbRow, const uint8_t* crRow, size_t n, int16_t* out) {
    // Shifting by 9 takes 1/16384 down to 1/32 of a level, with 256 as the rounding half. Cb 128
    // and Cr 228 give (-2993 * 100 + 256) >> 9 = -585, about -18.3 levels. The largest size is
    // 1164, and 16 times that, 18624, still fits into 16 bits for mixLumaRow.
    constexpr Bt601To709 m = bt601To709();
    for (size_t cx = 0; cx < n; ++cx)
        out[cx] = int16_t((m.lumaCb * (cbRow[cx] - 128) + m.lumaCr * (crRow[cx] - 128) + 256) >> 9);
}

FRAMEDESK_VECTOR_CLONES
void mixChromaRow(uint8_t* cbRow, uint8_t* crRow, size_t n) {
    constexpr Bt601To709 m = bt601To709();
    for (size_t cx = 0; cx < n; ++cx) {
        // Both values are read before either is written, since each result needs the old Cb and Cr
        // and the rows are changed in place.
        const int cb = cbRow[cx] - 128;
        const int cr = crRow[cx] - 128;
        cbRow[cx] = clampByte(128 + ((m.cbCb * cb + m.cbCr * cr + 8192) >> 14));
        crRow[cx] = clampByte(128 + ((m.crCb * cb + m.crCr * cr + 8192) >> 14));
    }
}

// One luma row's shares of its chroma row and the nearer one above or below (x4), with the
// ends repeated, then spread along the row (x16) and laid on the row in limited range.
FRAMEDESK_VECTOR_CLONES
void mixLumaRow(uint8_t* luma, int width, const int16_t* here, const int16_t* other, size_t n, int16_t* mix,
                int16_t* spread) {
    constexpr Bt601To709 m = bt601To709();
    for (size_t cx = 0; cx < n; ++cx)
        mix[cx + 1] = int16_t(3 * here[cx] + other[cx]);
    mix[0] = mix[1];
    mix[n + 1] = mix[n];
    for (size_t cx = 0; cx < n; ++cx) {
        // Both of a chroma column's luma samples in one store, which vectorises where two
        // interleaved stores do not.
        const auto even = uint16_t(3 * mix[cx + 1] + mix[cx]);
        // The right-hand sample of the pair leans towards the next column, the left-hand one
        // towards the column before. The extra entry at each end of mix spares the loop a special
        // case there.
        const auto odd = uint16_t(3 * mix[cx + 1] + mix[cx + 2]);
        // The even sample must land at the lower address on either byte order. Going through
        // uint16_t keeps a negative share's bits from spilling into its neighbour.
        const uint32_t pair = std::endian::native == std::endian::little
                                  ? uint32_t(even) | (uint32_t(odd) << 16)
                                  : uint32_t(odd) | (uint32_t(even) << 16);
        std::memcpy(&spread[2 * cx], &pair, sizeof pair);
    }
    // The shares are now in 1/512 of a level, so times 32 brings them to 1/16384 like the luma
    // term; 16 << 14 is the black level and 1 << 13 rounds. Luma 255 without chroma gives 235,
    // luma 0 gives 16. With luma 100 and a share of -585 all around, the spread is -9360 and the
    // result 84.
    for (int x = 0; x < width; ++x)
        luma[x] = clampByte((m.luma * luma[x] + spread[size_t(x)] * 32 + (16 << 14) + (1 << 13)) >> 14);
}
#undef FRAMEDESK_VECTOR_CLONES
} // namespace

struct MoviePictureMaker::ColourMix {
    explicit ColourMix(AVFrame* frame)
        : frame(frame), columns(size_t(frame->width + 1) / 2), chromaHeight((frame->height + 1) / 2),
          shares(3 * columns), mixed(columns + 2), spread(2 * columns) {}

    // Mixes every chroma row not mixed yet whose luma rows and the chroma row below lie among
    // the picture's first `madeRows` rows.
    void run(int madeRows) {
        // Chroma row n needs row n + 1, which belongs to luma rows 2n + 2 and 2n + 3, so 2n + 4
        // rows must be made: four for the first chroma row. Once the whole picture is made, the
        // last row goes through without one below.
        while (nextRow < chromaHeight && (madeRows >= frame->height || madeRows >= 2 * nextRow + 4))
            mixRow(nextRow++);
    }

  private:
    void lumaShare(int cy, int16_t* out) const {
        lumaShareRow(frame->data[1] + ptrdiff_t(cy) * frame->linesize[1],
                     frame->data[2] + ptrdiff_t(cy) * frame->linesize[2], columns, out);
    }

    // Rows must come in order from 0, as each call relies on the shares the previous one left in
    // the ring.
    void mixRow(int cy) {
        const size_t n = columns;
        int16_t* above = shares.data() + size_t(ring[0]) * n;
        int16_t* here = shares.data() + size_t(ring[1]) * n;
        int16_t* below = shares.data() + size_t(ring[2]) * n;
        // The first row has none above it and stands in for it itself; its own shares have not
        // been prepared by an earlier call either.
        if (cy == 0) {
            lumaShare(0, here);
            std::copy(here, here + n, above);
        }
        // Read now, while that row still holds the scaler's values: the next call overwrites its
        // chroma in mixChromaRow.
        if (cy + 1 < chromaHeight)
            lumaShare(cy + 1, below);
        else
            std::copy(here, here + n, below);
        // Allowed only because this row's shares are already in here; after this the original
        // chroma is gone.
        mixChromaRow(frame->data[1] + ptrdiff_t(cy) * frame->linesize[1],
                     frame->data[2] + ptrdiff_t(cy) * frame->linesize[2], n);
        // The upper luma row of the pair lies nearer to the chroma row above, the lower one nearer
        // to the one below.
        for (int row = 0; row < 2 && 2 * cy + row < frame->height; ++row)
            mixLumaRow(frame->data[0] + ptrdiff_t(2 * cy + row) * frame->linesize[0], frame->width, here,
                       row == 0 ? above : below, n, mixed.data(), spread.data());
        // Turns the roles instead of copying rows: here becomes above, below becomes here, and the
        // old above is free for the next row below.
        ring = {ring[1], ring[2], ring[0]};
    }

    AVFrame* frame;
    size_t columns;
    int chromaHeight;
    int nextRow = 0;
    // Which third of `shares` holds the rows above, here and below.
    std::array<int, 3> ring{0, 1, 2};
    std::vector<int16_t> shares;
    std::vector<int16_t> mixed;
    std::vector<int16_t> spread;
};

MoviePictureMaker::MoviePictureMaker(const VideoSettings& settings) : settings_(settings) {
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, settings.encodedWidth(),
                                               settings.encodedHeight(), kPictureAlign);
    // An unusable size gives no buffer size and so no pool; make and StripScaling::add test for
    // the pool and return nothing.
    if (bytes > 0) {
        poolBytes_ = bytes;
        pool_ = av_buffer_pool_init(size_t(bytes), nullptr);
    }
}

MoviePictureMaker::~MoviePictureMaker() {
    // Pictures still held elsewhere keep the pool's memory until they go.
    av_buffer_pool_uninit(&pool_);
}

qint64 MoviePictureMaker::pictureBytes() const {
    return poolBytes_;
}

// Hands out a scaler for the caller's sole use, since a scaler keeps state while it runs and
// cannot serve two threads. A match is taken off the idle list; otherwise a new one is made after
// the lock is released, so a slow setup does not hold up other threads. Null when it cannot be
// made.
std::unique_ptr<MoviePictureMaker::Converter>
MoviePictureMaker::takeConverter(Conversion conversion, int srcWidth, int srcHeight, int dstHeight) const {
    {
        std::lock_guard lock(mutex_);
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if ((*it)->conversion == conversion && (*it)->srcWidth == srcWidth &&
                (*it)->srcHeight == srcHeight && (*it)->dstHeight == dstHeight) {
                std::unique_ptr<Converter> found = std::move(*it);
                idle_.erase(it);
                return found;
            }
        }
    }
    auto converter = std::make_unique<Converter>();
    // One slice: the callers are already many threads.
    if (conversion == Conversion::ToRgb32) {
        converter->sws.reset(sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_YUV420P, srcWidth, dstHeight,
                                            ffmpeg::kQImagePixelFormat, SWS_BILINEAR, nullptr, nullptr,
                                            nullptr));
        if (converter->sws) {
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(converter->sws.get(), bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        }
    } else {
        converter->sws = makeMovieYuvScaler(
            srcWidth, srcHeight, settings_.encodedWidth(), dstHeight, 1,
            conversion == Conversion::FromJpegPlanes ? ScalerSource::JpegPlanes : ScalerSource::Rgb32);
    }
    if (!converter->sws)
        return nullptr;
    converter->conversion = conversion;
    converter->srcWidth = srcWidth;
    converter->srcHeight = srcHeight;
    converter->dstHeight = dstHeight;
    return converter;
}

void MoviePictureMaker::giveBack(std::unique_ptr<Converter> converter) const {
    std::lock_guard lock(mutex_);
    // Enough for every caller at once and a few picture sizes; pictures of ever new sizes only
    // cost a scaler each time.
    if (idle_.size() >= 16)
        idle_.erase(idle_.begin());
    idle_.push_back(std::move(converter));
}

// Safe to call from several threads as far as the shared state goes: the idle list is locked, the
// pool does its own locking, and the rest is local to the call. An empty picture is returned on
// any failure.
MoviePicture MoviePictureMaker::make(const QImage& image) const {
    if (image.isNull() || !pool_ || settings_.encodedWidth() < 2 || settings_.encodedHeight() < 2)
        return {};
    QImage converted;
    const QImage* source = &image;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied) {
        converted = image.convertToFormat(QImage::Format_RGB32);
        if (converted.isNull())
            return {};
        source = &converted;
    }
    // As the adaptor does: a picture of the announced size loses its odd last column or row.
    int srcWidth = source->width();
    int srcHeight = source->height();
    // Shrinking the size while keeping the stride leaves out the right column and bottom row
    // without touching a pixel, and spares the picture a real scaling.
    if (srcWidth == settings_.width && srcHeight == settings_.height) {
        srcWidth = settings_.encodedWidth();
        srcHeight = settings_.encodedHeight();
    }
    ffmpeg::FramePtr frame = newPictureFrame(pool_, settings_);
    if (!frame)
        return {};

    const uint8_t* bits = source->constBits();
    int stride = int(source->bytesPerLine());
    ffmpeg::FramePtr copy;
    // Only true scaling puts demands on the source's memory. Pixels that do not meet them are
    // copied first, and copy has to live until sws_scale is done.
    if ((srcWidth != frame->width || srcHeight != frame->height) &&
        !ffmpeg::isConvertible(bits, stride, srcWidth, srcHeight)) {
        copy = ffmpeg::copyForScaling(bits, stride, srcWidth, srcHeight);
        if (!copy)
            return {};
        bits = copy->data[0];
        stride = copy->linesize[0];
    }
    std::unique_ptr<Converter> converter =
        takeConverter(Conversion::FromRgb32, srcWidth, srcHeight, settings_.encodedHeight());
    if (!converter)
        return {};
    const uint8_t* const planes[4] = {bits, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    const int rows =
        sws_scale(converter->sws.get(), planes, strides, 0, srcHeight, frame->data, frame->linesize);
    giveBack(std::move(converter));
    if (rows <= 0)
        return {};
    return wrap(frame.release());
}

// The whole picture as a single strip, so both ways of giving JPEG planes share the same scaling
// and colour mixing.
MoviePicture MoviePictureMaker::make(const YCbCrPlanes& planes) const {
    StripScaling scaling(*this);
    if (planes.isNull() || !scaling.add(planes, 0, planes.size.height()))
        return {};
    return scaling.finish();
}

MoviePictureMaker::StripScaling::StripScaling(const MoviePictureMaker& maker) : maker_(maker) {}

MoviePictureMaker::StripScaling::~StripScaling() {
    // A scaler left halfway through a picture would go on from there: it goes with this.
    av_frame_free(&frame_);
}

// Takes rows from y on, where strip.size is the size of the whole picture. A failure sticks: later
// calls return false and finish gives an empty picture.
bool MoviePictureMaker::StripScaling::add(const YCbCrPlanes& strip, int y, int rows) {
    const VideoSettings& settings = maker_.settings_;
    // Strips must follow on without a gap or overlap, and all must name the same picture size. A
    // strip must have an even number of rows unless it ends the picture, because one chroma row
    // covers two luma rows.
    if (failed_ || strip.memory == nullptr || strip.size.isEmpty() || rows <= 0 || y != nextRow_ ||
        y + rows > strip.size.height() || (rows % 2 != 0 && y + rows != strip.size.height()) ||
        (nextRow_ > 0 && strip.size != size_)) {
        failed_ = true;
        return false;
    }
    // The frame and scaler are fetched with the first strip, when the source size becomes known.
    if (nextRow_ == 0) {
        if (!maker_.pool_ || settings.encodedWidth() < 2 || settings.encodedHeight() < 2) {
            failed_ = true;
            return false;
        }
        size_ = strip.size;
        frame_ = newPictureFrame(maker_.pool_, settings).release();
        converter_ = frame_ ? maker_.takeConverter(Conversion::FromJpegPlanes, size_.width(), size_.height(),
                                                   settings.encodedHeight())
                            : nullptr;
        if (!converter_) {
            failed_ = true;
            return false;
        }
        mix_ = std::make_unique<ColourMix>(frame_);
    }
    const uint8_t* const source[4] = {strip.data[0], strip.data[1], strip.data[2], nullptr};
    const int strides[4] = {strip.stride[0], strip.stride[1], strip.stride[2], 0};
    // Returns how many output rows this strip completed, which may be none: the scaler holds back
    // rows whose filter reaches into the next strip.
    const int made =
        sws_scale(converter_->sws.get(), source, strides, y, rows, frame_->data, frame_->linesize);
    if (made < 0) {
        failed_ = true;
        return false;
    }
    madeRows_ += made;
    nextRow_ = y + rows;
    // Mixes in place in the output frame, which works because the scaler reads its source and not
    // the rows it has already put out.
    mix_->run(madeRows_);
    return true;
}

// Gives a picture only when every source row has gone in and every movie row has come out. A
// second call finds no frame and returns an empty picture.
MoviePicture MoviePictureMaker::StripScaling::finish() {
    if (failed_ || frame_ == nullptr || nextRow_ != size_.height() || madeRows_ != frame_->height)
        return {};
    // Only a scaler that has completed its picture goes back to the idle list; the next user can
    // then start at row 0.
    maker_.giveBack(std::move(converter_));
    mix_->run(madeRows_);
    AVFrame* frame = frame_;
    // The picture owns the frame from here on, so the destructor must not free it.
    frame_ = nullptr;
    return wrap(frame);
}

// Sets the capacity but not the size of a picture, which add needs before it accepts the planes.
YCbCrPlanes MoviePictureMaker::planesForScaling(QSize capacity) {
    if (capacity.isEmpty())
        return {};
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!frame)
        return {};
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = capacity.width();
    frame->height = capacity.height();
    // FFmpeg's own allocation: aligned rows and the padding the scaler reads past.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    YCbCrPlanes planes;
    planes.capacity = capacity;
    for (int i = 0; i < 3; ++i) {
        planes.data[size_t(i)] = frame->data[i];
        planes.stride[size_t(i)] = frame->linesize[i];
    }
    // The planes point into the frame's memory, so the frame has to live as long as they do;
    // memory takes over that ownership.
    planes.memory = std::move(frame);
    return planes;
}

// Takes ownership of the frame. Holders share it as const, and the last one to go frees it, which
// hands its buffer back to the pool.
MoviePicture MoviePictureMaker::wrap(AVFrame* frame) {
    MoviePicture picture;
    picture.frame_ = std::shared_ptr<const AVFrame>(frame, [](const AVFrame* f) {
        AVFrame* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
    });
    return picture;
}

QImage MoviePictureMaker::imageForScaling(QSize size) {
    return ffmpeg::makeConvertibleImage(size.width(), size.height());
}

bool MoviePictureMaker::scalesInPlace(const QImage& image) {
    return !image.isNull() && image.depth() == 32 &&
           ffmpeg::isConvertible(image.constBits(), image.bytesPerLine(), image.width(), image.height());
}

// Replaces rows of a finished picture starting at y. Both y and the row count must be even so that
// no chroma row is shared with untouched luma. The rows may be wider than the picture, and the
// surplus on the right is ignored. Every holder of the same frame sees the change, so nobody may
// be reading it meanwhile.
bool MoviePictureMaker::overlay(MoviePicture& picture, const QImage& rows, int y) const {
    if (picture.isNull() || rows.isNull() || rows.depth() != 32 || rows.width() < picture.width() ||
        rows.height() % 2 != 0 || y % 2 != 0 || y < 0 || y + rows.height() > picture.height())
        return false;
    return convertRows(Conversion::FromRgb32, picture, y, const_cast<uchar*>(rows.constBits()),
                       int(rows.bytesPerLine()), rows.height());
}

// The reverse of overlay, into an image the caller provides. The image must suit the scaler's
// direct writing and match the picture's width, because there is no fallback copy here.
bool MoviePictureMaker::readRows(const MoviePicture& picture, int y, QImage& rows) const {
    if (picture.isNull() || !scalesInPlace(rows) || rows.width() != picture.width() ||
        rows.height() % 2 != 0 || y % 2 != 0 || y < 0 || y + rows.height() > picture.height())
        return false;
    return convertRows(Conversion::ToRgb32, picture, y, rows.bits(), int(rows.bytesPerLine()), rows.height());
}

bool MoviePictureMaker::convertRows(Conversion conversion, const MoviePicture& picture, int y, uchar* rgb,
                                    int rgbStride, int count) const {
    // The band is treated as a picture of its own, count rows high in and out, so nothing is
    // scaled vertically.
    std::unique_ptr<Converter> converter = takeConverter(conversion, picture.width(), count, count);
    if (!converter)
        return false;
    auto* frame = const_cast<AVFrame*>(picture.frame_.get());
    // Moves each plane's start down to the band. The chroma planes have half the rows: y = 100
    // means luma row 100 and chroma row 50.
    uint8_t* const yuv[4] = {frame->data[0] + ptrdiff_t(y) * frame->linesize[0],
                             frame->data[1] + ptrdiff_t(y / 2) * frame->linesize[1],
                             frame->data[2] + ptrdiff_t(y / 2) * frame->linesize[2], nullptr};
    uint8_t* const packed[4] = {rgb, nullptr, nullptr, nullptr};
    const int packedStrides[4] = {rgbStride, 0, 0, 0};
    const int done =
        conversion == Conversion::ToRgb32
            ? sws_scale(converter->sws.get(), yuv, frame->linesize, 0, count, packed, packedStrides)
            : sws_scale(converter->sws.get(), packed, packedStrides, 0, count, yuv, frame->linesize);
    giveBack(std::move(converter));
    return done > 0;
}

// ---- MovieWriter ----------------------------------------------------------------------------

MovieWriter::MovieWriter(QString outputPath, FileType) : core_(std::make_shared<MovieWriterCore>()) {
    core_->path = std::move(outputPath);
}

MovieWriter::~MovieWriter() {
    std::lock_guard lock(core_->mutex);
    // Giving up a movie in progress counts as cancelling it. A completed or failed one has already
    // been released and keeps its status.
    if (core_->status == Status::Writing) {
        core_->status = Status::Cancelled;
        core_->releaseLocked();
    }
}

QString MovieWriter::outputPath() const {
    std::lock_guard lock(core_->mutex);
    return core_->path;
}

QList<MetadataItem> MovieWriter::metadata() const {
    std::lock_guard lock(core_->mutex);
    return core_->metadata;
}

void MovieWriter::setMetadata(const QList<MetadataItem>& items) {
    std::lock_guard lock(core_->mutex);
    if (core_->status == Status::Unknown)
        core_->metadata = items;
}

bool MovieWriter::canAddInput(const std::shared_ptr<MovieWriterInput>& input) const {
    // An input belongs to one writer for as long as that writer lives, since it stores a single
    // core and slot.
    if (!input || !input->core_.expired())
        return false;
    std::lock_guard lock(core_->mutex);
    if (core_->status != Status::Unknown)
        return false;
    // One stream of each kind at most, so a movie has no more than one video and one audio track.
    for (const auto& s : core_->streams) {
        if (s.input->mediaType() == input->mediaType())
            return false;
    }
    return input->mediaType() == MediaType::Video ? validVideoSettings(input->videoSettings())
                                                  : validAudioSettings(input->audioSettings());
}

bool MovieWriter::addInput(const std::shared_ptr<MovieWriterInput>& input) {
    // Must come before the lock below: canAddInput takes the same mutex, which the same thread
    // cannot lock twice.
    if (!canAddInput(input))
        return false;
    std::lock_guard lock(core_->mutex);
    input->core_ = core_;
    // The slot is the index in streams, so it stays valid as long as streams are only added at the
    // end.
    input->streamSlot_ = int(core_->streams.size());
    MovieWriterCore::Stream stream;
    stream.input = input;
    core_->streams.push_back(std::move(stream));
    return true;
}

bool MovieWriter::startWriting() {
    std::lock_guard lock(core_->mutex);
    if (core_->status != Status::Unknown) {
        qWarning("media: startWriting called twice");
        return false;
    }
    return core_->startLocked();
}

// Sets the source time that becomes zero in the movie. Only the first call while writing counts;
// others, and an unusable time, change nothing.
void MovieWriter::startSession(const MediaTime& sourceTime) {
    std::vector<std::function<void()>> pumps;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->status != Status::Writing || core_->sessionStarted || !sourceTime.isNumeric())
            return;
        core_->sessionStarted = true;
        core_->sessionStart = sourceTime;
        // Taken out under the lock but run after it, because a pump may run at once on this thread
        // and lock the core itself.
        pumps.swap(core_->pendingPumps);
    }
    for (auto& post : pumps)
        post();
}

bool MovieWriter::finishWriting() {
    std::lock_guard lock(core_->mutex);
    MovieWriterCore& c = *core_;
    if (c.status != Status::Writing) {
        // Finishing a movie that was never started makes it Failed with an error. In any other
        // state the earlier outcome is left as it is.
        if (c.status == Status::Unknown)
            c.failLocked(Error(MediaError::Domain, MediaError::InvalidState,
                               QStringLiteral("The movie was finished before writing started")));
        return false;
    }
    // All encoders must hand over their last packets before the trailer, which completes the
    // file's index.
    for (int slot = 0; slot < int(c.streams.size()); ++slot) {
        if (!c.finishStreamLocked(slot))
            return false;
    }
    int ret = av_write_trailer(c.output);
    // Writes are buffered, so a failure may only be noted in the I/O context while the trailer
    // call itself reports success.
    if (ret >= 0 && c.output->pb->error < 0)
        ret = c.output->pb->error;
    // Closing writes out the last buffered bytes and can fail too. It also clears the pointer, so
    // the release that follows does not close the file again.
    if (ret >= 0)
        ret = avio_closep(&c.output->pb);
    if (ret < 0) {
        c.failLocked(ffmpeg::makeError(MediaError::WriteFailed, QStringLiteral("Cannot write the movie file"),
                                       c.path, ret));
        return false;
    }
    // Has to come before the core is destroyed: its destructor releases with file removal on, and
    // only this status keeps the finished movie.
    c.status = Status::Completed;
    c.releaseLocked(false);
    return true;
}

void MovieWriter::cancelWriting() {
    std::lock_guard lock(core_->mutex);
    // Also ends a writer that never started, so it cannot be started afterwards. After completion
    // or failure the call does nothing, and a finished movie stays in place.
    if (core_->status == Status::Writing || core_->status == Status::Unknown) {
        core_->status = Status::Cancelled;
        core_->releaseLocked();
    }
}

MovieWriter::Status MovieWriter::status() const {
    std::lock_guard lock(core_->mutex);
    return core_->status;
}

std::optional<Error> MovieWriter::error() const {
    std::lock_guard lock(core_->mutex);
    return core_->error;
}
