#pragma once

#include "platform/media/capture/CaptureDevice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

class SerialQueue;
class V4L2DeviceIO;

// A V4L2 webcam through libv4l2 (which converts any native pixel format to RGB24 for us).
//
// The camera's controls map onto the lens settings where the device has them: exposure mode and
// absolute exposure (duration), gain (shown as ISO 100..1600), focus auto and absolute (lens
// position), white-balance auto and temperature (gains convert to a temperature), zoom absolute
// (else a digital zoom up to 4x), and the flash LED in torch mode. Presets are the frame sizes the
// device lists; Photo is its largest 4:3 size (else its largest).
//
// Streaming uses mmap buffers on the camera's own thread. A still is the newest frame exposed
// after the request: buffers already filled when it was asked for are drained first.
// Where each camera sits comes from Library/cameras.ini (see CaptureDeviceRegistry).
class V4L2Camera : public CaptureDevice {
  public:
    // A V4L2 control as the device reports it.
    struct Control {
        bool present = false;
        int minimum = 0, maximum = 0, step = 1, defaultValue = 0;
        std::vector<int> menuValues; // menu controls: the indexes the device accepts
        QString name;                // as the device names it
    };
    // What probing a device node found.
    struct Probe {
        std::shared_ptr<V4L2DeviceIO> io; // what it was probed through, and is opened with
        QString path;
        QString card;
        QString busInfo;
        std::vector<QSize> frameSizes;
        Control exposureAuto, exposureAbsolute, gain, focusAuto, focusAbsolute, whiteBalanceAuto,
            whiteBalanceTemperature, zoomAbsolute, flashLedMode;
    };

    V4L2Camera(const Probe& probe, CaptureDevicePosition position, CaptureDeviceType type,
               const QString& name, double magnification = 1.0);
    ~V4L2Camera() override;

    // Probes every video* capture node of V4L2DeviceIO::deviceFolder() (or the nodes the pattern
    // names); nodes that cannot be opened or cannot stream are skipped. No devices gives an empty list.
    static std::vector<Probe> probeDevices(const QString& devicePattern = QString());
    // Builds the description of a probed device (formats, modes, ranges).
    static Description describe(const Probe& probe, CaptureDevicePosition position, CaptureDeviceType type,
                                const QString& name);

    void capturePhoto(int requestId, const CapturePhotoSettings& settings) override;
    bool startRunning(Error* error = nullptr) override;
    void stopRunning() override;
    bool isRunning() const override;
    bool isConnected() const override;

    static constexpr float ISO_MIN = 100.0f;
    static constexpr float ISO_MAX = 1600.0f;
    static constexpr double DIGITAL_ZOOM_MAX = 4.0;
    // Seconds without a picture after which the photos waiting for one fail.
    static constexpr double STALL_TIMEOUT = 3.0;

  protected:
    bool canConfigure(Error* error) const override;
    void applyAutomaticValues(State& state) const override;
    bool applyState(const State& before, const State& after, Error* error) override;

  private:
    struct Buffer {
        void* start = nullptr;
        size_t length = 0;
    };
    struct PendingPhoto {
        int requestId = 0;
        CapturePhotoSettings settings;
        State state;
        double requestedAt = 0; // CLOCK_MONOTONIC seconds
        double queuedAt = 0;    // on the app's clock, for the stall check
        int staleBuffers = 0;   // buffers to drain when the driver's timestamps cannot be compared
    };

    bool openDevice(Error* error) const;
    bool startStreaming(const CaptureDeviceFormat& format, Error* error);
    void stopStreaming();
    void streamLoop();
    void serveFrame(const QImage& frame, double exposedAt, bool comparableTime);
    void failPending(CaptureDeviceError::Code code, const QString& why);
    // When the oldest photo still waiting was asked for (app's clock), if any is.
    std::optional<double> oldestPendingQueuedAt();
    QImage zoomed(const QImage& frame, double factor) const;
    bool setControl(unsigned id, int value, Error* error) const;
    std::optional<int> getControl(unsigned id) const;
    QString controlName(unsigned id) const;
    void closeIfGone();

    Probe m_probe;
    std::shared_ptr<V4L2DeviceIO> m_io;
    mutable std::mutex m_fdMutex;
    mutable int m_fd = -1;
    std::atomic<bool> m_connected{true};

    std::mutex m_runMutex;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::thread m_stream;
    std::vector<Buffer> m_buffers; // touched only while the stream thread is not running
    std::atomic<int> m_bufferCount{0};
    QSize m_streamSize;
    int m_bytesPerLine = 0;
    bool m_digitalZoom = true;

    std::mutex m_pendingMutex;
    std::deque<PendingPhoto> m_pending;

    std::unique_ptr<SerialQueue> m_photoQueue;
};
