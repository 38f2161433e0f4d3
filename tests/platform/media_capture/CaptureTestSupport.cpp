#include "CaptureTestSupport.h"

#include "support/WaitScale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

PhotoCollector::PhotoCollector(CaptureDevice& device) : m_device(device) {
    device.setPhotoHandlers(
        [this](int requestId) {
            std::lock_guard lock(m_mutex);
            m_captured.push_back(requestId);
        },
        [this](const CapturePhoto& photo) {
            std::lock_guard lock(m_mutex);
            m_photos.push_back(photo);
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
        });
}

PhotoCollector::~PhotoCollector() {
    m_device.setPhotoHandlers(nullptr, nullptr);
}

bool PhotoCollector::waitFor(size_t count, int timeoutMs) {
    // Stretched like the suite's other waits: a loaded machine draws and encodes a photo several
    // times slower.
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(qint64(timeoutMs) * testsupport::waitScale()),
                              [&] { return m_photos.size() >= count; });
}

std::vector<CapturePhoto> PhotoCollector::photos() const {
    std::lock_guard lock(m_mutex);
    return m_photos;
}

std::vector<int> PhotoCollector::captured() const {
    std::lock_guard lock(m_mutex);
    return m_captured;
}

std::vector<std::thread::id> PhotoCollector::threads() const {
    std::lock_guard lock(m_mutex);
    return m_threads;
}

CapturePhoto takePhoto(CaptureDevice& device, const CapturePhotoSettings& settings, int requestId) {
    PhotoCollector collector(device);
    device.capturePhoto(requestId, settings);
    if (!collector.waitFor(1))
        return {};
    return collector.photos().front();
}

namespace {

template <class Fn> void forSamples(const QImage& image, Fn fn) {
    const QImage rgb =
        image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const int step = std::max(1, std::min(rgb.width(), rgb.height()) / 200);
    for (int y = 0; y < rgb.height(); y += step) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += step)
            fn(line[x], x, y);
    }
}

} // namespace

double meanBrightness(const QImage& image) {
    double sum = 0;
    long n = 0;
    forSamples(image, [&](QRgb p, int, int) {
        sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
        ++n;
    });
    return n ? sum / double(n) : 0;
}

double redOverBlue(const QImage& image) {
    double r = 0, b = 0;
    forSamples(image, [&](QRgb p, int, int) {
        r += qRed(p);
        b += qBlue(p);
    });
    return b > 0 ? r / b : 0;
}

double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 255;
    const QImage other = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    long n = 0;
    forSamples(a, [&](QRgb p, int x, int y) {
        const QRgb q = other.pixel(x, y);
        sum +=
            (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q))) /
            3.0;
        ++n;
    });
    return n ? sum / double(n) : 0;
}
