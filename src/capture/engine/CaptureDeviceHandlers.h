#pragma once

#include <QPointF>
#include <QString>

#include <functional>
#include <memory>

class CameraCaptureDevices;
class CaptureDevice;

// The handlers through which screens change one kind of setting on the current lens. Each keeps
// only its CameraCaptureDevices and acts on its current lens at the moment of the call; every
// change is made while the lens's configuration lock is held and is skipped when the lock cannot
// be taken. Modes use the numbers of the platform (exposure 0 locked, 1 auto, 2 continuous,
// 3 custom; focus and white balance 0 locked, 1 auto, 2 continuous).

class CaptureDeviceHandler {
  public:
    explicit CaptureDeviceHandler(CameraCaptureDevices* devices) : m_devices(devices) {}
    virtual ~CaptureDeviceHandler() = default;
    CameraCaptureDevices* captureDevices() const { return m_devices; }

  protected:
    std::shared_ptr<CaptureDevice> currentCamera() const;
    // Takes the lens's configuration lock, runs fn, releases it; false when the lock failed.
    static bool withConfigurationLock(CaptureDevice& device, const std::function<void(CaptureDevice&)>& fn);

  private:
    CameraCaptureDevices* m_devices;
};

class CaptureDevicesTargetBiasHandler : public CaptureDeviceHandler {
  public:
    using CaptureDeviceHandler::CaptureDeviceHandler;
    // The lens has a bias range at all (minimum differs from maximum).
    bool currentDeviceSupportsTargetBiasPseudoLock() const;
    float getCurrentExposureBias() const;
    // Clamped to the lens's range; switches exposure to continuous auto first.
    void setExposureTargetBias(float bias);
    // Bias 0; the completion runs on the main queue once it is in effect.
    void resetTargetBiasToDefaultWithCompletion(std::function<void()> completion);
};

class CaptureDeviceExposureHandler : public CaptureDeviceHandler {
  public:
    using CaptureDeviceHandler::CaptureDeviceHandler;
    void setExposureModeForCurrentDevice(int mode);
    // Custom mode at the current duration and ISO; false when the lens has no custom mode.
    bool customLockExposure();
    int currentExposureMode() const;
    bool currentDeviceExposureIsLocked() const;
    bool currentDeviceSupportsExposureLock() const;
    void exposureAtPoint(QPointF point);
};

class CaptureDeviceZoomHandler : public CaptureDeviceHandler {
  public:
    using CaptureDeviceHandler::CaptureDeviceHandler;
    static constexpr double MAX_ZOOM = 150.0;
    // Below 1 is taken as 1, above the maximum as the maximum. False for a value that is not a
    // number or a lens that does not zoom; true otherwise (also when the lock was not obtained).
    bool setZoom(double zoom);
    double getCurrentMaxZoom() const;
    double getCurrentMinZoom() const { return 1.0; }
    double getCurrentZoomValue() const;
    // "2.0x"
    QString currentZoomUserDisplayString() const;
};

class CaptureDeviceFlashHandler : public CaptureDeviceHandler {
  public:
    using CaptureDeviceHandler::CaptureDeviceHandler;
    bool currentDeviceHasFlash() const;
    bool hasTorch() const;
    void turnOnTorch();
    void turnOffTorch();
};

class CaptureDeviceFocusHandler : public CaptureDeviceHandler {
  public:
    using CaptureDeviceHandler::CaptureDeviceHandler;
    bool setFocusModeForCurrentDevice(int mode);
    bool currentDeviceFocusIsLocked() const;
    bool currentDeviceSupportsFocusLock() const;
    void focusAtPoint(QPointF point);
};

class CaptureDeviceWhiteBalanceHandler : public CaptureDeviceHandler {
  public:
    using CaptureDeviceHandler::CaptureDeviceHandler;
    // Whether the lens supports the mode (a question; it changes nothing).
    bool setWhiteBalanceIsSupportedForMode(int mode) const;
    bool setWhiteBalanceModeForCurrentDevice(int mode);
    bool currentDeviceWhiteBalanceIsLocked() const;
    bool currentDeviceSupportsWhiteBalanceLock() const;
};
