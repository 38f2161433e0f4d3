#pragma once

#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/V4L2Camera.h"

#include <memory>
#include <optional>
#include <vector>

// The cameras of this machine, chosen once at start:
// - FRAMEDESK_CAMERA=synthetic: the synthetic phone cameras (back wide, telephoto, ultra-wide and
//   front wide);
// - FRAMEDESK_CAMERA=v4l2: the V4L2 webcams, even when there are none;
// - otherwise the V4L2 webcams when any can stream, else the synthetic cameras.
//
// Webcams get their position and lens from $FRAMEDESK_HOME/Library/cameras.ini, one group per
// camera:
//   [camera0]
//   device=/dev/video0      (or card=<the card name>, or bus=<the bus info>)
//   position=back           (back | front)
//   lens=wide               (wide | telephoto | ultrawide)
//   name=Desk Camera        (optional)
//   magnification=2         (optional: the view against the wide lens; 2 telephoto, 0.5 ultra-wide)
// Without that file the first webcam is the back wide camera and the second the front camera.
// With it, webcams it does not name are left out; groups are read in name order and a position
// holds one lens of each kind (a later group for a taken place or camera is skipped).
class CaptureDeviceRegistry {
  public:
    enum class Backend { Synthetic, V4L2 };

    // The registry of the process, made on first use.
    static CaptureDeviceRegistry& shared();

    // Chooses as described above; `backend` overrides the choice (tests).
    explicit CaptureDeviceRegistry(std::optional<Backend> backend = std::nullopt);
    // A registry over given devices (tests, other backends).
    CaptureDeviceRegistry(Backend backend, std::vector<std::shared_ptr<CaptureDevice>> devices);

    Backend backend() const { return m_backend; }
    const std::vector<std::shared_ptr<CaptureDevice>>& devices() const { return m_devices; }

    // The lenses of one position among the given kinds, in the order of `types` (all kinds, wide
    // first, then telephoto, then ultra-wide, when empty).
    std::vector<std::shared_ptr<CaptureDevice>>
    devices(CaptureDevicePosition position, const std::vector<CaptureDeviceType>& types = {}) const;
    std::shared_ptr<CaptureDevice> defaultDevice(CaptureDeviceType type,
                                                 CaptureDevicePosition position) const;
    std::shared_ptr<CaptureDevice> device(const QString& uniqueID) const;

    // Where a position has ultra-wide, wide and telephoto lenses (a triple camera), the zoom
    // factors, counted from the ultra-wide view, at which the wide and then the telephoto lens take
    // over (2 and 4 for lenses of 0.5x, 1x and 2x); empty otherwise.
    std::vector<double> switchOverZoomFactors(CaptureDevicePosition position) const;

    // Where the webcam placement file lives.
    static QString configPath();
    // The probed webcams placed as configPath() says (or by the defaults without it).
    static std::vector<std::shared_ptr<CaptureDevice>>
    placeWebcams(const std::vector<V4L2Camera::Probe>& probes);

  private:
    Backend m_backend = Backend::Synthetic;
    std::vector<std::shared_ptr<CaptureDevice>> m_devices;
};
