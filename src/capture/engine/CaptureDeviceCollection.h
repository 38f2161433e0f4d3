#pragma once

#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"

#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <vector>

// The lenses of one camera position (wide-angle first, then telephoto, then ultra-wide, each when
// present), which of them is current, and the zoom label shown for each lens kind.
// The lens order is also the cycling order; the first lens is the position's default.
// Thread-safe: the screens change it on the main thread, input switches read it on the devices'
// serial queue.
class CaptureDeviceCollection {
  public:
    CaptureDeviceCollection(CaptureDevicePosition position, const CaptureDeviceRegistry& registry);

    CaptureDevicePosition position() const { return m_position; }
    // The current lens; none when the position has no camera.
    std::shared_ptr<CaptureDevice> currentCamera() const;
    const std::vector<std::shared_ptr<CaptureDevice>>& cameras() const { return m_cameras; }
    // Device type text -> zoom label (a text such as "0.5" or a number).
    const QVariantMap& zoomFactorDisplayForDeviceTypes() const { return m_zoomLabels; }

    int getNumberOfDevices() const { return int(m_cameras.size()); }
    // The label of the current lens's type; "1" when there is none.
    QVariant getZoomFactorForCurrentDevice() const;
    // The device type text of the first lens; empty when there is none.
    QString defaultCameraDeviceType() const;

    // The first lens becomes current (nothing without lenses).
    void resetToDefaultCamera();
    // With two lenses or more the next lens (wrapping) becomes current: true. Else false.
    bool cycleToNextLens();
    // True at once when the current lens has that type; else the first lens of that type becomes
    // current (true); false when none has it.
    bool setCurrentCameraToDeviceType(const QString& deviceType);
    // Makes this lens current when it belongs to the collection.
    void setCurrentCamera(const std::shared_ptr<CaptureDevice>& camera);

  private:
    void populateZoomFactorsDictionary(const CaptureDeviceRegistry& registry);
    void locateCameras(const CaptureDeviceRegistry& registry);

    CaptureDevicePosition m_position;
    std::vector<std::shared_ptr<CaptureDevice>> m_cameras;
    QVariantMap m_zoomLabels;
    mutable std::mutex m_mutex;
    std::shared_ptr<CaptureDevice> m_current;
};
