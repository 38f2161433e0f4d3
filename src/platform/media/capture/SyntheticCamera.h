#pragma once

#include "platform/media/capture/CaptureDevice.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <thread>

class SerialQueue;

// A camera without hardware: it draws its scene (SyntheticScene) with its current settings, at
// preview size for live frames (about 20 per second) and at full size for stills. Used where no
// camera exists (CI, this kind of machine) and whenever FRAMEDESK_CAMERA=synthetic.
//
// A still is exposed the moment capturePhoto is called (its settings and time are taken then);
// drawing and encoding follow on the camera's photo thread, one request after another.
class SyntheticCamera : public CaptureDevice {
  public:
    // What makes one lens different from another.
    struct Optics {
        double exposureProduct = 2.0; // ISO x seconds that expose the scene correctly
        float focusDistance = 0.6f;   // the lens position at which the subject is sharp
        float illuminant = 5500.0f;   // colour temperature of the scene's light
    };

    SyntheticCamera(Description description, Optics optics);
    ~SyntheticCamera() override;

    // The four lenses of the synthetic phone: back wide, telephoto and ultra-wide, front wide.
    static std::vector<std::shared_ptr<CaptureDevice>> standardCameras();

    void capturePhoto(int requestId, const CapturePhotoSettings& settings) override;
    bool startRunning(Error* error = nullptr) override;
    void stopRunning() override;
    bool isRunning() const override;
    bool isConnected() const override;

    // The picture the lens would deliver now at that size (what live frames show).
    QImage renderFrame(QSize size) const;
    // The live frame size of the active format.
    QSize previewSize() const;
    const Optics& optics() const { return m_optics; }

    // Waits until the photos asked for so far are drawn and handed over (the end of the
    // application waits for them: they are painted with Qt).
    void waitForQueuedPhotos();

    // Test hooks: the request with this id fails with error instead of giving a photo; the next
    // lockForConfiguration fails with error; a disconnected camera refuses everything.
    void injectPhotoError(int requestId, Error error);
    // The next `count` requests fail with error.
    void injectErrorsForNextPhotos(int count, Error error);
    // Photos (and failures) are handed over this many seconds of the shared Clock after their
    // request, on the main thread, and not before they are ready; 0 hands them over as soon as
    // they are ready, from the photo thread.
    void setPhotoDeliveryDelay(double seconds);
    void injectLockFailure(Error error);
    void setConnected(bool connected);

    static constexpr double FRAME_INTERVAL = 0.05; // seconds between live frames
    static constexpr int PREVIEW_MAX_WIDTH = 640;

  protected:
    bool canConfigure(Error* error) const override;
    void applyAutomaticValues(State& state) const override;

  private:
    struct PhotoJob;
    QImage render(const State& state, QSize size, const QDateTime& time, double extraLight) const;
    void runPhoto(const PhotoJob& job);
    void deliverPhotoWhenDue(const CapturePhoto& photo, double deliverAt);
    void streamLoop();

    Optics m_optics;
    std::atomic<bool> m_connected{true};

    mutable std::mutex m_injectMutex;
    std::map<int, Error> m_photoErrors;
    std::optional<Error> m_nextPhotosError;
    int m_nextPhotosErrorCount = 0;
    std::atomic<double> m_deliveryDelay{0};
    // Delayed deliveries check it, so none reaches a camera that is gone.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    mutable std::optional<Error> m_lockFailure;

    std::mutex m_runMutex; // start/stop
    std::condition_variable m_wake;
    std::mutex m_wakeMutex;
    bool m_stop = false;
    std::atomic<bool> m_running{false};
    std::thread m_stream;

    // Last: destroyed first, so queued photos finish while the camera is whole.
    std::unique_ptr<SerialQueue> m_photoQueue;
};
