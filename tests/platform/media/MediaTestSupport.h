#pragma once

#include "platform/media/AudioSampleBuffer.h"
#include "platform/media/MovieWriter.h"

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace mediatest {

// Ten colours far apart from each other.
const std::vector<QColor>& testColours();

QImage solidImage(int width, int height, const QColor& colour);

// Grey picture with a white square whose left edge sits at x = 4 * index: frame numbers that
// can be read back from the picture, with little change between neighbours (so the encoder
// uses predicted frames).
QImage movingSquare(int width, int height, int index);
// The x of the square's left edge in a decoded picture, -1 if none.
int squarePosition(const QImage& image);

QColor colourAt(const QImage& image, int x, int y);
// Largest difference of the three channels.
int colourDistance(const QColor& a, const QColor& b);

// Stereo 16-bit sine of the given length starting at start, as one buffer.
AudioSampleBuffer sineBuffer(double frequency, double amplitude, const MediaTime& start, int64_t frames,
                             int sampleRate = 44100, int channels = 2);
// Root mean square of interleaved 16-bit samples, as a fraction of full scale.
double rms(const int16_t* samples, int64_t count);

// Runs the ffmpeg command line (quiet, overwriting) with args; true when it succeeded.
bool runFfmpeg(const QStringList& args);
// The file's sound decoded to mono floats at sampleRate; empty when it cannot be read.
std::vector<float> decodeMono(const QString& path, int sampleRate = 44100);
// Amplitude of the frequency in samples [first, first + count) (Goertzel): a full-scale sine of
// that frequency reads about 1, other frequencies about 0.
double toneLevel(const std::vector<float>& samples, size_t first, size_t count, double frequency,
                 int sampleRate = 44100);
// Root mean square of each window of `seconds` (the last one may be shorter).
std::vector<double> windowRms(const std::vector<float>& samples, int sampleRate = 44100,
                              double seconds = 0.5);

// Settings of a small test movie.
VideoSettings smallVideo(int width = 64, int height = 48, int fps = 24, double bitRate = 1048576);

struct MovieSpec {
    int width = 160;
    int height = 120;
    int fps = 10;
    double bitRate = 1000000;
    QString title;
    QString description;
    bool withAudio = false;
};

// Writes frames[k] at k / fps (and, with audio, the audio buffers); returns the writer's final
// status check: true when finishWriting succeeded.
bool writeMovie(const QString& path, const MovieSpec& spec, const std::vector<QImage>& frames,
                const std::vector<AudioSampleBuffer>& audio = {}, Error* error = nullptr);

// ffprobe's JSON for the file (format and streams); empty when ffprobe is not installed.
QJsonObject ffprobe(const QString& path);
bool haveFfprobe();

// A one-thread serial queue for the pull model: tasks run in order on their own thread.
class SerialExecutor {
  public:
    SerialExecutor();
    ~SerialExecutor();
    void post(std::function<void()> task);
    // Waits until the queue is empty and idle.
    void drain();

  private:
    struct State;
    State* state_;
};

} // namespace mediatest
