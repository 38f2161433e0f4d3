#pragma once

#include "platform/media/capture/CaptureTypes.h"

#include <QPointF>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// One camera lens: what it can do (described once as data by its backend), its current settings,
// its live frames and its stills. The synthetic camera and V4L2 webcams implement the few backend
// operations at the bottom; the rules (configuration lock, supported modes, ranges, automatic
// values, change reports) live here once.
//
// Threads:
// - Configuration (the setters below, lockForConfiguration, setActiveSessionPreset) may be called
//   from any thread; the capture engine calls it from its serial queue. Getters may be called from
//   any thread and see a consistent state.
// - Property observers are called synchronously on the thread that made the change, after it is in
//   effect, in the order of the changes.
// - Live frames arrive on the device's own streaming thread, photo callbacks on its own photo
//   thread; never on the main thread. After stopRunning() returns no more frames arrive.
class CaptureDevice {
  public:
    // Everything fixed about a lens.
    struct Description {
        QString uniqueID;
        QString localizedName;
        QString modelID;
        CaptureDevicePosition position = CaptureDevicePosition::Back;
        CaptureDeviceType deviceType = CaptureDeviceType::WideAngle;
        std::vector<CaptureDeviceFormat> formats; // one per supported session preset
        float minExposureTargetBias = 0.0f;
        float maxExposureTargetBias = 0.0f;
        float maxWhiteBalanceGain = 1.0f;
        std::vector<ExposureMode> exposureModes;
        std::vector<FocusMode> focusModes;
        std::vector<WhiteBalanceMode> whiteBalanceModes;
        bool exposurePointOfInterestSupported = false;
        bool focusPointOfInterestSupported = false;
        bool lockingFocusWithCustomLensPositionSupported = false;
        bool lockingWhiteBalanceWithCustomDeviceGainsSupported = false;
        bool hasTorch = false;
        bool hasFlash = false;
        // Formats stills can be taken in; RAW is offered only while the Photo preset is active, and
        // HEIF only where an HEIF encoder is available.
        std::vector<CapturePhotoFormat> photoFormats;
        PhotoQualityPrioritization maxPhotoQualityPrioritization = PhotoQualityPrioritization::Balanced;
        double focalLength = 0; // millimetres (35 mm equivalent), for the photo's metadata
        // How much larger this lens shows things than the position's wide lens at zoom 1
        // (ultra-wide 0.5, telephoto 2).
        double magnification = 1.0;
    };

    // The changeable settings of a lens.
    struct State {
        CaptureSessionPreset preset = CaptureSessionPreset::Photo;
        ExposureMode exposureMode = ExposureMode::ContinuousAutoExposure;
        float exposureTargetBias = 0.0f;
        float iso = 100.0f;
        double exposureDuration = 1.0 / 60.0;
        QPointF exposurePointOfInterest{0.5, 0.5};
        FocusMode focusMode = FocusMode::ContinuousAutoFocus;
        float lensPosition = 0.5f;
        QPointF focusPointOfInterest{0.5, 0.5};
        WhiteBalanceMode whiteBalanceMode = WhiteBalanceMode::ContinuousAutoWhiteBalance;
        WhiteBalanceGains whiteBalanceGains;
        double videoZoomFactor = 1.0;
        TorchMode torchMode = TorchMode::Off;
    };

    using PropertyObserver = std::function<void(CaptureDevice& device, CaptureDeviceProperty property)>;
    using FrameHandler = std::function<void(const CaptureFrame& frame)>;
    // Told the moment the picture of a request has been taken, before it is processed.
    using PhotoCapturedHandler = std::function<void(int requestId)>;
    // Told once per request, in request order: the photo or the error.
    using PhotoFinishedHandler = std::function<void(const CapturePhoto& photo)>;
    // Told when a running device fails on its own (unplugged), on the device's thread.
    using RuntimeErrorHandler = std::function<void(const Error& error)>;

    // Passing these to setExposureModeCustom keeps the current duration or ISO.
    static constexpr double CurrentExposureDuration = -1.0;
    static constexpr float CurrentISO = -1.0f;

    virtual ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Identity.
    const Description& description() const { return m_description; }
    QString uniqueID() const { return m_description.uniqueID; }
    QString localizedName() const { return m_description.localizedName; }
    CaptureDevicePosition position() const { return m_description.position; }
    CaptureDeviceType deviceType() const { return m_description.deviceType; }
    QString deviceTypeName() const { return captureDeviceTypeName(m_description.deviceType); }
    virtual bool isConnected() const { return true; }

    // Formats. Changing the preset needs no configuration lock (the session does it); zoom, ISO and
    // duration are brought into the new format's ranges.
    const std::vector<CaptureDeviceFormat>& formats() const { return m_description.formats; }
    bool supportsSessionPreset(CaptureSessionPreset preset) const;
    std::vector<CaptureSessionPreset> supportedSessionPresets() const;
    CaptureSessionPreset activeSessionPreset() const;
    bool setActiveSessionPreset(CaptureSessionPreset preset, Error* error = nullptr);
    CaptureDeviceFormat activeFormat() const;

    // The configuration lock. Every setter below needs it (they answer false without it). It is
    // counted, so nested lock/unlock pairs from different callers are safe; it is not tied to a
    // thread. lockForConfiguration fails when the device is gone or busy.
    bool lockForConfiguration(Error* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    // Exposure.
    bool isExposureModeSupported(ExposureMode mode) const;
    ExposureMode exposureMode() const;
    bool setExposureMode(ExposureMode mode);
    bool isExposurePointOfInterestSupported() const { return m_description.exposurePointOfInterestSupported; }
    QPointF exposurePointOfInterest() const;
    bool setExposurePointOfInterest(QPointF point);
    float ISO() const;
    double exposureDuration() const; // seconds
    // Custom mode with a fixed duration (seconds) and ISO, each within the active format's range.
    bool setExposureModeCustom(double duration, float iso);
    float exposureTargetBias() const;
    float minExposureTargetBias() const { return m_description.minExposureTargetBias; }
    float maxExposureTargetBias() const { return m_description.maxExposureTargetBias; }
    bool setExposureTargetBias(float bias);

    // Focus. Lens positions run from 0 (nearest) to 1 (farthest).
    bool isFocusModeSupported(FocusMode mode) const;
    FocusMode focusMode() const;
    bool setFocusMode(FocusMode mode);
    bool isLockingFocusWithCustomLensPositionSupported() const {
        return m_description.lockingFocusWithCustomLensPositionSupported;
    }
    float lensPosition() const;
    bool setFocusModeLocked(float lensPosition);
    bool isFocusPointOfInterestSupported() const { return m_description.focusPointOfInterestSupported; }
    QPointF focusPointOfInterest() const;
    bool setFocusPointOfInterest(QPointF point);

    // White balance.
    bool isWhiteBalanceModeSupported(WhiteBalanceMode mode) const;
    WhiteBalanceMode whiteBalanceMode() const;
    bool setWhiteBalanceMode(WhiteBalanceMode mode);
    bool isLockingWhiteBalanceWithCustomDeviceGainsSupported() const {
        return m_description.lockingWhiteBalanceWithCustomDeviceGainsSupported;
    }
    WhiteBalanceGains deviceWhiteBalanceGains() const;
    float maxWhiteBalanceGain() const { return m_description.maxWhiteBalanceGain; }
    // Each gain must lie in [1, maxWhiteBalanceGain].
    bool setWhiteBalanceModeLocked(WhiteBalanceGains gains);
    WhiteBalanceTemperatureAndTint temperatureAndTintValues(WhiteBalanceGains gains) const;
    WhiteBalanceGains deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTint values) const;

    // Zoom, 1 .. activeFormat().videoMaxZoomFactor.
    double videoZoomFactor() const;
    bool setVideoZoomFactor(double factor);

    // Torch and flash.
    bool hasTorch() const { return m_description.hasTorch; }
    bool hasFlash() const { return m_description.hasFlash; }
    bool isTorchModeSupported(TorchMode mode) const;
    TorchMode torchMode() const;
    bool setTorchMode(TorchMode mode);
    std::vector<FlashMode> supportedFlashModes() const;

    // Stills.
    std::vector<CapturePhotoFormat> supportedPhotoFormats() const;
    bool isPhotoFormatSupported(CapturePhotoFormat format) const;
    PhotoQualityPrioritization maxPhotoQualityPrioritization() const {
        return m_description.maxPhotoQualityPrioritization;
    }
    // Takes one still. Returns at once; the handlers hear of it on the photo thread, carrying
    // requestId. Unsupported settings and a device that does not run end in an error photo.
    virtual void capturePhoto(int requestId, const CapturePhotoSettings& settings) = 0;

    // Running: live frames flow to the frame handler while running.
    virtual bool startRunning(Error* error = nullptr) = 0;
    virtual void stopRunning() = 0;
    virtual bool isRunning() const = 0;

    // Handlers (set before starting, or at any time; a handler set to nullptr is not called again
    // once the call setting it returns, except for a call already under way).
    void setFrameHandler(FrameHandler handler);
    void setPhotoHandlers(PhotoCapturedHandler captured, PhotoFinishedHandler finished);
    void setRuntimeErrorHandler(RuntimeErrorHandler handler);
    int addPropertyObserver(PropertyObserver observer);
    void removePropertyObserver(int token);

    // The controls as data, with ranges from the active format, and a generic way to set them
    // (the configuration lock is needed as for the typed setters).
    std::vector<CaptureControl> controls() const;
    std::optional<double> controlValue(const QString& id) const;
    bool setControlValue(const QString& id, double value);

    // A consistent copy of all settings.
    State state() const;

  protected:
    explicit CaptureDevice(Description description);

    // Backend hooks.
    // May the device be configured now? (false + error when it is gone or busy)
    virtual bool canConfigure(Error* error) const;
    // Fills in what the automatic modes choose (exposure, focus, white balance) for the settings.
    virtual void applyAutomaticValues(State& state) const = 0;
    // Puts the new settings into effect on the hardware; false leaves the old settings in force.
    virtual bool applyState(const State& before, const State& after, Error* error);

    // For backends: the common checks and deliveries.
    std::optional<Error> checkPhotoSettings(const CapturePhotoSettings& settings) const;
    QVariantMap photoMetadata(const State& state, QSize size, bool flashFired) const;
    void deliverFrame(const CaptureFrame& frame);
    void deliverPhotoCaptured(int requestId);
    void deliverPhoto(const CapturePhoto& photo);
    void deliverRuntimeError(const Error& error);
    // Re-runs the automatic modes (e.g. when the backend learns new readings) and reports changes.
    void refreshAutomaticValues();

  private:
    using Change = std::function<bool(State& state)>;
    bool change(const char* what, const Change& fn, bool needsLock = true, Error* error = nullptr);
    void notify(const State& before, const State& after);
    static void clampToFormat(State& state, const CaptureDeviceFormat& format);
    const CaptureDeviceFormat* formatFor(CaptureSessionPreset preset) const;

    Description m_description;
    mutable std::mutex m_stateMutex; // guards m_state (the description never changes)
    State m_state;
    std::recursive_mutex m_configMutex; // one configuration change at a time
    std::atomic<int> m_lockCount{0};

    std::mutex m_handlerMutex;
    FrameHandler m_frameHandler;
    PhotoCapturedHandler m_photoCaptured;
    PhotoFinishedHandler m_photoFinished;
    RuntimeErrorHandler m_runtimeError;
    std::map<int, PropertyObserver> m_observers;
    int m_nextObserver = 1;
};
