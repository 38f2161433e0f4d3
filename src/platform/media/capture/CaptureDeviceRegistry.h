#pragma once

#include "platform/media/capture/CaptureDevice.h"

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
// Without that file the first webcam is the back wide camera and the second the front camera.
// With it, webcams it does not name are left out. A position holds one lens of each kind.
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
    std::vector<std::shared_ptr<CaptureDevice>> devices(CaptureDevicePosition position,
                                                        const std::vector<CaptureDeviceType>& types = {}) const;
    std::shared_ptr<CaptureDevice> defaultDevice(CaptureDeviceType type, CaptureDevicePosition position) const;
    std::shared_ptr<CaptureDevice> device(const QString& uniqueID) const;

    // Where the webcam placement file lives.
    static QString configPath();

private:
    Backend m_backend = Backend::Synthetic;
    std::vector<std::shared_ptr<CaptureDevice>> m_devices;
};
