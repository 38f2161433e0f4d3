#pragma once

#include "platform/media/capture/CaptureDevice.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Collects what a device's photo handlers hear, from whatever thread they are called on.
class PhotoCollector {
  public:
    explicit PhotoCollector(CaptureDevice& device);
    ~PhotoCollector();

    // Waits (at most timeoutMs) until `count` photos have finished; false on timeout.
    bool waitFor(size_t count, int timeoutMs = 20000);
    std::vector<CapturePhoto> photos() const;
    std::vector<int> captured() const;
    std::vector<std::thread::id> threads() const;

  private:
    CaptureDevice& m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CapturePhoto> m_photos;
    std::vector<int> m_captured;
    std::vector<std::thread::id> m_threads;
};

// Takes one photo and waits for it.
CapturePhoto takePhoto(CaptureDevice& device, const CapturePhotoSettings& settings, int requestId = 1);

// Mean of (r + g + b) / 3 over the picture, 0..255.
double meanBrightness(const QImage& image);
// Mean red divided by mean blue.
double redOverBlue(const QImage& image);
// Mean absolute difference per channel between two pictures of one size, 0..255.
double meanDifference(const QImage& a, const QImage& b);
