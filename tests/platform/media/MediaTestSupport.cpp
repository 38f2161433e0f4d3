/*
 * Supplies the media tests with synthetic pictures and sound, writes them into movies, and
 * measures what comes back after decoding. Pictures carry a known colour or a square whose place
 * encodes their index, and tones have a known frequency and level, so lossy output can be judged
 * by tolerances instead of bytes. writeMovie takes a MovieWriter from its inputs through to the
 * finished file, while runFfmpeg and ffprobe start external programs. SerialExecutor stands apart:
 * its worker and its callers share one State under a mutex, with a single condition variable for
 * both new work and idleness.
 */
#include "MediaTestSupport.h"

#include "platform/media/AudioFileReader.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mediatest {

const std::vector<QColor>& testColours() {
    static const std::vector<QColor> colours = {
        QColor(220, 30, 30),  QColor(30, 200, 40),   QColor(30, 40, 220),   QColor(230, 220, 40),
        QColor(40, 210, 220), QColor(210, 40, 200),  QColor(240, 240, 240), QColor(16, 16, 16),
        QColor(240, 140, 20), QColor(128, 128, 128),
    };
    return colours;
}

QImage solidImage(int width, int height, const QColor& colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage movingSquare(int width, int height, int index) {
    QImage image = solidImage(width, height, QColor(60, 60, 60));
    // The square is clipped on the right only: at width 160, index 36 is the last whole one
    // (columns 144 to 159) and from index 40 nothing is drawn. The height must be at least 16.
    const int x0 = 4 * index;
    const int size = 16;
    for (int y = (height - size) / 2; y < (height + size) / 2; ++y)
        for (int x = x0; x < x0 + size && x < width; ++x)
            image.setPixel(x, y, qRgb(250, 250, 250));
    return image;
}

int squarePosition(const QImage& image) {
    const int y = image.height() / 2;
    // The square is centred vertically, so the middle row always crosses it. 160 lies about
    // halfway between the grey 60 and the white 250, which leaves room for coding loss on both
    // sides.
    for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) > 160)
            return x;
    return -1;
}

QColor colourAt(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

int colourDistance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

AudioSampleBuffer sineBuffer(double frequency, double amplitude, const MediaTime& start, int64_t frames,
                             int sampleRate, int channels) {
    AudioSampleBuffer buffer;
    buffer.format = AudioFormat{sampleRate, channels, SampleFormat::Int16};
    buffer.presentationTime = start;
    buffer.bytes.resize(size_t(frames) * buffer.format.bytesPerFrame());
    auto* samples = reinterpret_cast<int16_t*>(buffer.bytes.data());
    // The phase counts from time zero rather than from the buffer, so consecutive buffers join
    // without a jump: one starting at 4096/44100 goes on with sample 4096 of the sine.
    const int64_t offset = start.convertScale(sampleRate).value;
    for (int64_t i = 0; i < frames; ++i) {
        // The amplitude must not exceed 1, or the scaled value no longer fits 16 bits.
        const double v = amplitude * std::sin(2 * M_PI * frequency * double(offset + i) / sampleRate);
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = int16_t(std::lround(v * 32767));
    }
    return buffer;
}

double rms(const int16_t* samples, int64_t count) {
    if (count <= 0)
        return 0;
    double sum = 0;
    for (int64_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count)) / 32768.0;
}

bool runFfmpeg(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-loglevel", "error", "-y"} + args);
    // Also false when ffmpeg cannot be started, not just after two minutes.
    if (!process.waitForFinished(120000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::vector<float> decodeMono(const QString& path, int sampleRate) {
    std::optional<AudioSampleBuffer> all =
        AudioFileReader::readAll(path, AudioFormat{sampleRate, 1, SampleFormat::Float32});
    if (!all)
        return {};
    const float* first = all->floatSamples();
    return std::vector<float>(first, first + all->frameCount());
}

double toneLevel(const std::vector<float>& samples, size_t first, size_t count, double frequency,
                 int sampleRate) {
    // Clamping first before count keeps the subtraction from wrapping: of 1000 samples, first 900
    // with count 400 leaves 100, and first 2000 leaves none.
    first = std::min(first, samples.size());
    count = std::min(count, samples.size() - first);
    if (count == 0)
        return 0;
    const double w = 2 * M_PI * frequency / sampleRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[first + i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude at that one frequency. A sine of amplitude A over N samples has magnitude
    // A * N / 2, hence the factor 2 / count below; rounding may push the power slightly under
    // zero, which the square root must not see.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(count);
}

std::vector<double> windowRms(const std::vector<float>& samples, int sampleRate, double seconds) {
    // At least one sample, or the loop below would never advance. With the defaults, 50000 samples
    // give windows of 22050, 22050 and 5900.
    const auto window = std::max<size_t>(1, size_t(std::lround(sampleRate * seconds)));
    std::vector<double> out;
    for (size_t first = 0; first < samples.size(); first += window) {
        const size_t count = std::min(window, samples.size() - first);
        double sum = 0;
        for (size_t i = 0; i < count; ++i)
            sum += double(samples[first + i]) * samples[first + i];
        out.push_back(std::sqrt(sum / double(count)));
    }
    return out;
}

VideoSettings smallVideo(int width, int height, int fps, double bitRate) {
    VideoSettings video;
    video.width = width;
    video.height = height;
    video.frameRate = fps;
    video.averageBitRate = bitRate;
    return video;
}

bool writeMovie(const QString& path, const MovieSpec& spec, const std::vector<QImage>& frames,
                const std::vector<AudioSampleBuffer>& audio, Error* error) {
    MovieWriter writer(path);
    auto videoInput =
        MovieWriterInput::videoInput(smallVideo(spec.width, spec.height, spec.fps, spec.bitRate));
    PixelBufferAdaptor adaptor(videoInput);
    std::shared_ptr<MovieWriterInput> audioInput;
    if (spec.withAudio) {
        audioInput = MovieWriterInput::audioInput(AudioSettings{});
        if (!writer.addInput(audioInput))
            return false;
    }
    if (!writer.addInput(videoInput))
        return false;
    QList<MetadataItem> metadata;
    if (!spec.title.isNull())
        metadata.append({MetadataItem::CommonKeyTitle, spec.title});
    if (!spec.description.isNull())
        metadata.append({MetadataItem::CommonKeyDescription, spec.description});
    writer.setMetadata(metadata);
    if (!writer.startWriting()) {
        if (error && writer.error())
            *error = *writer.error();
        return false;
    }
    writer.startSession(MediaTime::zero());
    // Interleave as a render does: a picture, then the audio up to its time.
    size_t nextAudio = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        // A refused picture stops the feeding only; the writer is still finished, and its outcome
        // is what the caller gets.
        if (!adaptor.appendPixelBuffer(frames[k], MediaTime::make(int64_t(k), spec.fps)))
            break;
        // At 10 fps the first picture lets through audio starting up to 0.1 s, sample 4410: the
        // buffers at 0 and 4096. The one at 8192 waits for the second picture, whose limit is
        // 8820.
        while (audioInput && nextAudio < audio.size() &&
               audio[nextAudio].presentationTime <= MediaTime::make(int64_t(k + 1), spec.fps))
            audioInput->appendSampleBuffer(audio[nextAudio++]);
    }
    while (audioInput && nextAudio < audio.size())
        audioInput->appendSampleBuffer(audio[nextAudio++]);
    if (audioInput)
        audioInput->markAsFinished();
    const bool ok = writer.finishWriting();
    if (!ok && error && writer.error())
        *error = *writer.error();
    return ok && writer.status() == MovieWriter::Status::Completed;
}

bool haveFfprobe() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

QJsonObject ffprobe(const QString& path) {
    if (!haveFfprobe())
        return {};
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_format"), QStringLiteral("-show_streams"), QStringLiteral("-of"),
                   QStringLiteral("json"), path});
    process.waitForFinished(30000);
    // Output that is not valid JSON parses to an empty object too.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

struct SerialExecutor::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    // Set while a task runs outside the lock; an empty queue alone does not mean idle.
    bool busy = false;
    bool stop = false;
    std::thread thread;
};

SerialExecutor::SerialExecutor() : state_(new State) {
    state_->thread = std::thread([s = state_] {
        std::unique_lock lock(s->mutex);
        for (;;) {
            // Stopping alone does not end the loop: tasks still queued are run first, and the
            // thread leaves once the queue is empty.
            s->cv.wait(lock, [s] { return s->stop || !s->tasks.empty(); });
            if (s->tasks.empty())
                return;
            auto task = std::move(s->tasks.front());
            s->tasks.pop_front();
            s->busy = true;
            // Tasks run unlocked so that they may post further ones. A task must not call drain,
            // which would wait for that same task to end.
            lock.unlock();
            task();
            lock.lock();
            s->busy = false;
            s->cv.notify_all();
        }
    });
}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        state_->stop = true;
    }
    state_->cv.notify_all();
    // The worker uses the state until it returns, so it is joined before the delete.
    state_->thread.join();
    delete state_;
}

void SerialExecutor::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    // Callers of drain wait on the same variable; waking just one thread might pick one of them
    // and leave the worker asleep.
    state_->cv.notify_all();
}

void SerialExecutor::drain() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [this] { return state_->tasks.empty() && !state_->busy; });
}

} // namespace mediatest
