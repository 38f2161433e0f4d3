#include "projects/voiceover/WaveformRenderer.h"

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
    // Columns are cut by the length the file states; the peaks are gathered while decoding, so a
    // long recording is never held in memory whole.
    const MediaTime duration = reader->duration();
    const double stated = duration.isValid() ? duration.seconds() : 0.0;
    int64_t expected = std::isfinite(stated) && stated > 0 ? int64_t(std::llround(stated * rate)) : 0;
    std::vector<float> low(size_t(width), 0.0f), high(size_t(width), 0.0f);
    std::vector<bool> touched(size_t(width), false);
    std::vector<float> pending; // samples of a file that does not state its length
    int64_t position = 0;
    for (;;) {
        Error readError;
        auto buffer = reader->readNextBuffer(16384, &readError);
        if (!buffer) {
            if (!readError.description.isEmpty()) {
                if (error)
                    *error = readError;
                return {};
            }
            break;
        }
        const float* first = buffer->floatSamples();
        const int64_t count = buffer->frameCount();
        if (expected <= 0) {
            pending.insert(pending.end(), first, first + count);
            continue;
        }
        for (int64_t i = 0; i < count; ++i, ++position) {
            const auto column = size_t(std::min<int64_t>(width - 1, position * width / expected));
            const float v = first[i];
            if (!touched[column]) {
                low[column] = high[column] = v;
                touched[column] = true;
            } else {
                low[column] = std::min(low[column], v);
                high[column] = std::max(high[column], v);
            }
        }
    }
    if (expected <= 0 && !pending.empty()) {
        expected = int64_t(pending.size());
        for (int64_t n = 0; n < expected; ++n) {
            const auto column = size_t(n * width / expected);
            const float v = pending[size_t(n)];
            low[column] = touched[column] ? std::min(low[column], v) : v;
            high[column] = touched[column] ? std::max(high[column], v) : v;
            touched[column] = true;
        }
    }

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Drawn in pixels; the ratio is set afterwards, or the painter would scale every line.
    QPainter painter(&image);
    painter.setPen(QPen(color, 1.0));
    const double mid = (height - 1) / 2.0;
    for (int column = 0; column < width; ++column) {
        if (!touched[size_t(column)])
            continue;
        const float lo = std::clamp(low[size_t(column)], -1.0f, 1.0f);
        const float hi = std::clamp(high[size_t(column)], -1.0f, 1.0f);
        if (std::max(std::abs(lo), std::abs(hi)) < kSilence)
            continue;
        const int top = int(std::lround(mid - hi * mid));
        const int bottom = int(std::lround(mid - lo * mid));
        painter.drawLine(column, top, column, bottom);
    }
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}
