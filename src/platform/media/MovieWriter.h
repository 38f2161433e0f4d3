#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/YCbCrPlanes.h"
#include "platform/media/AudioSampleBuffer.h"
#include "platform/media/MediaTime.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Writes a QuickTime movie (H.264 video, AAC audio, title and description) from pictures and
// PCM audio handed to it with their presentation times. The shape follows the render engine's
// needs: inputs are described by output settings and added before writing starts; pictures go
// through a PixelBufferAdaptor; the writer runs from startWriting through finishWriting or
// cancelWriting and reports a status and, on failure, an Error.
//
// Encoding happens on the thread that appends, so memory stays bounded: nothing queues up
// behind a slow encoder. All operations may be called from any thread.

enum class VideoCodec { H264 };
enum class H264Profile { Automatic, Baseline, Main, High };

struct VideoSettings {
    VideoCodec codec = VideoCodec::H264;
    // The size of the pictures the caller appends. H.264 in 4:2:0 needs even sides, so the
    // movie is width and height rounded down to even numbers (the last column or row of an
    // odd-sized picture is left out).
    int width = 0;
    int height = 0;
    double averageBitRate = 0; // bits per second
    int frameRate = 30;        // frames per second the caller aims at
    // Ticks per second of the video track. Times are rounded to it, and a picture whose time
    // rounds onto the previous one is refused; 0 picks frameRate x 1000, which keeps frame
    // times of this and other common rates exact.
    int timescale = 0;
    H264Profile profile = H264Profile::Automatic;

    // The x264 preset of every movie: renders of 12 MP stills are bound by the encoder, and
    // "superfast" keeps up with frame drawing while still holding the average bit rate.
    static constexpr const char* x264Preset = "superfast";

    int encodedWidth() const { return width & ~1; }
    int encodedHeight() const { return height & ~1; }
    int trackTimescale() const {
        if (timescale > 0)
            return timescale;
        return frameRate > 0 && frameRate <= MediaTime::MaxTimescale / 1000 ? frameRate * 1000 : 0;
    }
};

enum class AudioCodec { AAC };

struct AudioSettings {
    AudioCodec codec = AudioCodec::AAC;
    int sampleRate = 44100;
    int channels = 1;
    int bitRate = 64000;
};

enum class MediaType { Video, Audio };

class MovieWriterCore;
struct AVFrame;
struct AVBufferPool;

// A picture already in the movie's own format (planar 4:2:0, BT.709, limited range, the even
// movie size), so that the appending thread only encodes. Copies share the pixels.
class MoviePicture {
  public:
    bool isNull() const { return !frame_; }
    int width() const;
    int height() const;
    // Back in 32-bit RGB (to look at it); null for a null picture.
    QImage toImage() const;

  private:
    friend class MoviePictureMaker;
    friend class PixelBufferAdaptor;
    std::shared_ptr<const AVFrame> frame_;
};

// Turns 32-bit pictures into MoviePictures for one video input's settings, on the calling
// thread; any number of threads may use one maker at once. Pictures come from a pool that
// reuses the memory of pictures already dropped, so a render's pictures cost no fresh pages.
class MoviePictureMaker {
    struct Converter;
    struct ColourMix;

  public:
    explicit MoviePictureMaker(const VideoSettings& settings);
    ~MoviePictureMaker();
    MoviePictureMaker(const MoviePictureMaker&) = delete;
    MoviePictureMaker& operator=(const MoviePictureMaker&) = delete;

    // The picture converted, cropped or scaled as PixelBufferAdaptor::appendPixelBuffer does; a
    // null picture when memory runs out or the image is null.
    MoviePicture make(const QImage& image) const;
    // A 32-bit picture (Format_RGB32, pixels unset) in memory the scaler may read and write past
    // its last pixel, as its vector code does. make() and the adaptor scale such a picture where it
    // lies; any other picture that is scaled is first copied into such memory. Pictures that are
    // scaled are best decoded or drawn here from the start. Null when memory runs out.
    static QImage imageForScaling(QSize size);
    // The image lies in memory of imageForScaling (a copy that detached from it does not).
    static bool scalesInPlace(const QImage& image);
    // Converts `rows` (32-bit, as wide as the movie, an even number of rows) into the picture
    // from row y (even) down, over what was there; false when they do not fit. Only for a
    // picture just made, before anyone else holds it.
    bool overlay(MoviePicture& picture, const QImage& rows, int y) const;
    // The reverse of overlay: rows y (even) on of the picture into `rows` (32-bit from
    // imageForScaling, as wide as the picture, an even number of rows), for drawing over them;
    // false when they do not fit.
    bool readRows(const MoviePicture& picture, int y, QImage& rows) const;
    // A JPEG's planes scaled and converted as make() does a 32-bit picture, with no 32-bit
    // picture on the way. Null when memory runs out or the planes are null.
    MoviePicture make(const YCbCrPlanes& planes) const;
    // The same picture made from the planes a strip of rows at a time, top to bottom, as they
    // are decoded: the scaler keeps what it still needs of earlier strips, so the whole planes
    // never have to exist, and each strip is scaled while it is still in the cache.
    class StripScaling {
      public:
        explicit StripScaling(const MoviePictureMaker& maker);
        ~StripScaling();
        StripScaling(const StripScaling&) = delete;
        StripScaling& operator=(const StripScaling&) = delete;
        // Rows y to y + rows - 1 of the planes (their size the whole picture's), lying at the
        // top of their memory, y just below the rows added before; false when out of order or
        // memory runs out.
        bool add(const YCbCrPlanes& strip, int y, int rows);
        // The picture once every row was added; null otherwise.
        MoviePicture finish();

      private:
        const MoviePictureMaker& maker_;
        std::unique_ptr<Converter> converter_;
        AVFrame* frame_ = nullptr;
        std::unique_ptr<ColourMix> mix_;
        QSize size_;
        int nextRow_ = 0;
        int madeRows_ = 0;
        bool failed_ = false;
    };
    // Planes holding at least `capacity` of luma (and half of it each way of chroma), in memory
    // the scaler may read past. Null when memory runs out.
    static YCbCrPlanes planesForScaling(QSize capacity);
    // Bytes of one picture.
    qint64 pictureBytes() const;

  private:
    enum class Conversion { FromRgb32, FromJpegPlanes, ToRgb32 };
    std::unique_ptr<Converter> takeConverter(Conversion conversion, int srcWidth, int srcHeight,
                                             int dstHeight) const;
    void giveBack(std::unique_ptr<Converter> converter) const;
    // Rows y (even) on of the picture, from the 32-bit rows or into them (ToRgb32).
    bool convertRows(Conversion conversion, const MoviePicture& picture, int y, uchar* rgb, int rgbStride,
                     int count) const;
    // Takes the frame.
    static MoviePicture wrap(AVFrame* frame);

    VideoSettings settings_;
    AVBufferPool* pool_ = nullptr;
    int poolBytes_ = 0;
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<Converter>> idle_;
};

// One stream of the movie. Audio inputs take PCM sample buffers directly; video inputs take
// pictures through a PixelBufferAdaptor.
class MovieWriterInput : public std::enable_shared_from_this<MovieWriterInput> {
  public:
    static std::shared_ptr<MovieWriterInput> videoInput(const VideoSettings& settings);
    static std::shared_ptr<MovieWriterInput> audioInput(const AudioSettings& settings);

    MediaType mediaType() const { return mediaType_; }
    const VideoSettings& videoSettings() const { return video_; }
    const AudioSettings& audioSettings() const { return audio_; }

    // Kept for callers that set it; the writer never waits for a live source either way.
    bool expectsMediaDataInRealTime() const { return realTime_; }
    void setExpectsMediaDataInRealTime(bool realTime) { realTime_ = realTime; }

    // True while the writer is writing, the session has started and the input is not finished.
    bool isReadyForMoreMediaData() const;

    // No more data for this stream: the encoder is drained and the stream ends here.
    void markAsFinished();

    // Appends PCM audio. Samples are converted to the output rate and channels; a buffer that
    // starts later than the audio so far is preceded by silence, one that overlaps it loses
    // the overlapping samples. Refused (false) for video inputs, before the session, after
    // markAsFinished, or once the writer has stopped.
    bool appendSampleBuffer(const AudioSampleBuffer& buffer);

    // Pull model: block is handed to executor (for instance a serial queue's async) and run
    // again each time it returns while the input is still ready. The block appends data while
    // isReadyForMoreMediaData() holds.
    using Executor = std::function<void(std::function<void()>)>;
    void requestMediaDataWhenReady(Executor executor, std::function<void()> block);

  private:
    friend class MovieWriter;
    friend class MovieWriterCore;
    friend class PixelBufferAdaptor;
    MovieWriterInput() = default;

    MediaType mediaType_ = MediaType::Video;
    VideoSettings video_;
    AudioSettings audio_;
    bool realTime_ = false;
    std::weak_ptr<MovieWriterCore> core_; // set by MovieWriter::addInput
    int streamSlot_ = -1;
};

// Appends 32-bit pictures to a video input.
class PixelBufferAdaptor {
  public:
    explicit PixelBufferAdaptor(std::shared_ptr<MovieWriterInput> videoInput);

    const std::shared_ptr<MovieWriterInput>& input() const { return input_; }

    // Appends one picture shown from presentationTime (source time; the movie starts at the
    // session's start time). Format_RGB32, ARGB32 and ARGB32_Premultiplied are taken as they
    // are (alpha ignored), others are converted first. A picture of another size than the
    // input's settings is scaled to fit. Refused (false) when the input is not ready, the time
    // is invalid, before the session start, or not later than the previous picture's.
    bool appendPixelBuffer(const QImage& image, const MediaTime& presentationTime);

    // A picture made for this input's settings, as it is: nothing to convert on this thread.
    // Refused as above, and when it is not of the movie's size.
    bool appendPicture(const MoviePicture& picture, const MediaTime& presentationTime);

    // The same for raw memory laid out as QImage::Format_RGB32 on this machine.
    bool appendPixelBuffer(const uchar* bits, int width, int height, qsizetype bytesPerLine,
                           const MediaTime& presentationTime);

  private:
    // Under the core's lock: the input's stream slot for a picture at presentationTime and its
    // time in track ticks, or -1 (with a warning for a time out of order) when it is refused.
    int pictureSlotLocked(MovieWriterCore& core, const MediaTime& presentationTime, qint64* ticks) const;

    std::shared_ptr<MovieWriterInput> input_;
};

// One metadata item of the movie. The common keys title and description are stored where
// QuickTime players and ffprobe find them; other keys are written as given.
struct MetadataItem {
    static inline const QString CommonKeyTitle = QStringLiteral("title");
    static inline const QString CommonKeyDescription = QStringLiteral("description");

    QString key;
    QString value;
};

class MovieWriter {
  public:
    enum class Status { Unknown, Writing, Completed, Failed, Cancelled };
    enum class FileType { QuickTimeMovie };

    // Writes to outputPath, which must not exist yet when writing starts.
    explicit MovieWriter(QString outputPath, FileType fileType = FileType::QuickTimeMovie);
    // A writer dropped while writing cancels, removing its partial file.
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    QString outputPath() const;

    QList<MetadataItem> metadata() const;
    void setMetadata(const QList<MetadataItem>& items); // before startWriting

    // Inputs are added before writing starts: at most one video and one audio input, with
    // settings the encoders can take.
    bool canAddInput(const std::shared_ptr<MovieWriterInput>& input) const;
    bool addInput(const std::shared_ptr<MovieWriterInput>& input);

    // Creates the file (never replacing an existing one), opens the encoders and writes the
    // header. On failure the status becomes Failed with an error, and nothing is left behind.
    bool startWriting();
    // Source time that becomes time zero of the movie.
    void startSession(const MediaTime& sourceTime);
    // Drains the encoders, writes the index and closes the file. True only when the whole
    // movie is on disk; otherwise the status is Failed and the partial file is removed.
    bool finishWriting();
    // Stops writing and removes the file this writer created (never any other file).
    void cancelWriting();

    Status status() const;
    std::optional<Error> error() const;

  private:
    std::shared_ptr<MovieWriterCore> core_;
};
