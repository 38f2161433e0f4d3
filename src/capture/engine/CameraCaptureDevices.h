#pragma once

#include "capture/engine/CaptureDeviceCollection.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class CustomCaptureSession;
class SerialQueue;
class CaptureDeviceFlashHandler;
class CaptureDeviceExposureHandler;
class CaptureDevicesTargetBiasHandler;
class CaptureDeviceWhiteBalanceHandler;
class CaptureDeviceFocusHandler;
class CaptureDeviceZoomHandler;
class CaptureDeviceCaptureResolutionHandler;

// The capture engine's view of the cameras: the lenses of the back and front positions, which
// position and lens are current, the session's one input, and the per-setting handlers.
//
// Every configuration of the session (input switches, presets, the capture-format census) runs
// on serialQueue(), one at a time; runConfiguration() is the way in. Switches end with
// "evtCCDCameraDeviceChanged" on the main queue.
class CameraCaptureDevices {
  public:
    static inline const QString EVT_CCD_CAMERA_DEVICE_CHANGED = QStringLiteral("evtCCDCameraDeviceChanged");
    static inline const QString SERIAL_QUEUE_LABEL = QStringLiteral("com.framedesk.cameracapturedevices");

    // Positions as stored and compared: 0 none chosen yet, 1 back, 2 front.
    enum { PositionNone = 0, PositionBack = 1, PositionFront = 2 };

    CameraCaptureDevices(CustomCaptureSession* session, const CaptureDeviceRegistry& registry);
    ~CameraCaptureDevices();
    CameraCaptureDevices(const CameraCaptureDevices&) = delete;
    CameraCaptureDevices& operator=(const CameraCaptureDevices&) = delete;

    CustomCaptureSession* captureSession() const { return m_session; }
    SerialQueue& serialQueue() const { return *m_serialQueue; }
    // Runs fn on the serial queue and waits for it (inline when already there).
    void runConfiguration(const std::function<void()>& fn) const;

    bool currentlySwitchingBetweenHardwareCameras() const { return m_switching.load() > 0; }

    CaptureDeviceFlashHandler* flashHandler() const { return m_flash.get(); }
    CaptureDeviceExposureHandler* exposureHandler() const { return m_exposure.get(); }
    CaptureDevicesTargetBiasHandler* targetBiasHandler() const { return m_targetBias.get(); }
    CaptureDeviceWhiteBalanceHandler* whiteBalanceHandler() const { return m_whiteBalance.get(); }
    CaptureDeviceFocusHandler* focusHandler() const { return m_focus.get(); }
    CaptureDeviceZoomHandler* zoomHandler() const { return m_zoom.get(); }
    CaptureDeviceCaptureResolutionHandler* resolutionHandler() const { return m_resolution.get(); }

    CaptureDeviceCollection* frontCameraCollection() const { return m_front.get(); }
    CaptureDeviceCollection* backCameraCollection() const { return m_back.get(); }
    // The collection of a position (1 back, 2 front); none for another number.
    CaptureDeviceCollection* collectionForPosition(int position) const;

    int getCameraPosition() const { return m_position.load(); }
    int currentCameraPosition() const { return m_position.load(); }
    void setCurrentCameraPosition(int position) { m_position = position; }
    // The lens the session's input holds; none before the first switch and after a failed one.
    std::shared_ptr<CaptureDevice> lastActualCaptureDeviceAddedToInput() const;

    std::shared_ptr<CaptureDevice> backCamera() const { return m_back->currentCamera(); }
    std::shared_ptr<CaptureDevice> frontCamera() const { return m_front->currentCamera(); }
    CaptureDeviceCollection* currentCameraCollection() const;
    std::shared_ptr<CaptureDevice> currentCamera() const {
        return currentCameraCollection()->currentCamera();
    }
    int getNumberOfCamerasOnDevice() const;
    int getNumberOfLensesForCurrentCamera() const { return currentCameraCollection()->getNumberOfDevices(); }
    // The current lens's zoom label followed by the multiplication sign, e.g. "0.5×", "2×".
    QString getDisplayLabelForCurrentLens() const;
    QString currentCameraDeviceType() const;
    QString defaultCameraDeviceType() const { return currentCameraCollection()->defaultCameraDeviceType(); }

    // Chooses a position (1 back, 2 front; the other one when this one has no camera) and makes
    // the session's input its default lens. The completion runs on the main queue afterwards.
    void setCameraPosition(int position, std::function<void()> completion);
    // Makes the session's input the current lens (on the serial queue; returns at once when
    // called from elsewhere).
    void addNewCurrentCameraAsVideoInputWithSystemNotification(bool notify, std::function<void()> completion);
    void cycleMultiLens();
    bool setCurrentCameraToDeviceType(const QString& deviceType);
    // Both positions back to their default lens, without notification.
    void endSessionAndResetDefaultCameraForCurrentCameraCollection();
    void resetAllCollectionsToDefaultLens();
    // Zoom 1, centred points of interest, continuous automatic exposure, focus and white balance,
    // exposure bias 0, on the current lens.
    void resetCurrentCameraExposureFocusWhiteBalanceZoom();

    // For work on the serial queue that changes the input itself (the census): raises the
    // switching flag while fn runs, so photos are refused and a finishing photo reports 444.
    void performWhileSwitching(const std::function<void()>& fn);
    // The input switch itself, on the serial queue only: the session's input becomes `lens` (none:
    // no input), the preset of before (or its nearest accepted neighbour) is applied to it.
    // False when the lens could not be attached; the session then has no input.
    bool attachInput(const std::shared_ptr<CaptureDevice>& lens);
    bool switchInputToCurrentCamera() { return attachInput(currentCamera()); }

  private:
    void switchInput(bool notify, std::function<void()> completion);
    void resetToAutomatic(const std::shared_ptr<CaptureDevice>& lens);

    CustomCaptureSession* m_session;
    std::unique_ptr<SerialQueue> m_serialQueue;
    std::atomic<int> m_position{PositionNone};
    std::atomic<int> m_switching{0};
    mutable std::mutex m_inputMutex;
    std::shared_ptr<CaptureDevice> m_lastActual;
    std::unique_ptr<CaptureDeviceCollection> m_front;
    std::unique_ptr<CaptureDeviceCollection> m_back;
    std::unique_ptr<CaptureDeviceFlashHandler> m_flash;
    std::unique_ptr<CaptureDeviceExposureHandler> m_exposure;
    std::unique_ptr<CaptureDevicesTargetBiasHandler> m_targetBias;
    std::unique_ptr<CaptureDeviceWhiteBalanceHandler> m_whiteBalance;
    std::unique_ptr<CaptureDeviceFocusHandler> m_focus;
    std::unique_ptr<CaptureDeviceZoomHandler> m_zoom;
    std::unique_ptr<CaptureDeviceCaptureResolutionHandler> m_resolution;
    // Set when this object goes away, so queued main-queue work does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
