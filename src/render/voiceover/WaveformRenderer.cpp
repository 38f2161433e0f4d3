/*
 * Draws a sound file as a waveform picture, one vertical line per pixel column. The samples are
 * read into memory as one channel and divided evenly among the columns, and a line spans the
 * lowest to the highest sample of its column's share. Failures return a null image with the reason
 * in error, if given; a file without samples gives a transparent image instead.
 */
#include "render/voiceover/WaveformRenderer.h"

#include "platform/media/AudioFileReader.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Columns whose swing is below this share of full scale draw nothing.
constexpr float kSilence = 1.0f / 512.0f;
} // namespace

QImage WaveformRenderer::render(const QString& path, const QColor& color, QSizeF size, qreal scale,
                                Error* error) {
    const int width = int(std::lround(size.width() * scale));
    const int height = int(std::lround(size.height() * scale));
    if (width <= 0 || height <= 0) {
        if (error)
            *error = Error(ErrorDomain::App, 1, QStringLiteral("The waveform has no size"));
        return {};
    }
    // The file's own rate, one channel: columns need no finer detail than the samples themselves.
    Error openError;
    // Opened a first time just to learn the source's sample rate; the 8000 asked for here plays no
    // part in the drawing.
    auto probe = AudioFileReader::open(path, AudioFormat{8000, 1, SampleFormat::Float32}, &openError);
    if (!probe) {
        if (error)
            *error = openError;
        return {};
    }
    const int rate = std::max(1, probe->sourceFormat().sampleRate);
    probe.reset();
    auto reader = AudioFileReader::open(path, AudioFormat{rate, 1, SampleFormat::Float32}, &openError);
    if (!reader) {
        if (error)
            *error = openError;
        return {};
    }
    std::vector<float> samples;
    if (const MediaTime duration = reader->duration(); duration.isValid())
        samples.reserve(size_t(std::max(0.0, duration.seconds() * rate)) + 4096);
    for (;;) {
        Error readError;
        auto buffer = reader->readNextBuffer(16384, &readError);
        // No buffer means the end of the file or a failure, and a non-empty description tells them
        // apart. After a failure the samples read so far are dropped.
        if (!buffer) {
            if (!readError.description.isEmpty()) {
                if (error)
                    *error = readError;
                return {};
            }
            break;
        }
        const float* first = buffer->floatSamples();
        samples.insert(samples.end(), first, first + buffer->frameCount());
    }

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (samples.empty()) {
        image.setDevicePixelRatio(scale);
        return image;
    }
    // Drawn in pixels; the ratio is set afterwards, or the painter would scale every line.
    QPainter painter(&image);
    painter.setPen(QPen(color, 1.0));
    const double mid = (height - 1) / 2.0;
    const size_t count = samples.size();
    for (int column = 0; column < width; ++column) {
        const size_t begin = size_t(double(count) * column / width);
        // With 1000 samples on 300 columns, column 2 takes samples 6 to 9. With fewer samples than
        // columns a share could be empty, so it is stretched to one sample and neighbouring
        // columns repeat it.
        const size_t end = std::max(begin + 1, size_t(double(count) * (column + 1) / width));
        if (begin >= count)
            break;
        const auto [low, high] = std::minmax_element(samples.begin() + std::ptrdiff_t(begin),
                                                     samples.begin() + std::ptrdiff_t(std::min(end, count)));
        const float lo = std::clamp(*low, -1.0f, 1.0f);
        const float hi = std::clamp(*high, -1.0f, 1.0f);
        if (std::max(std::abs(lo), std::abs(hi)) < kSilence)
            continue;
        // Full scale spans the picture: at a height of 101, mid is 50, so a sample of 1 lands on
        // row 0 and -1 on row 100.
        const int top = int(std::lround(mid - hi * mid));
        const int bottom = int(std::lround(mid - lo * mid));
        painter.drawLine(column, top, column, bottom);
    }
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}
