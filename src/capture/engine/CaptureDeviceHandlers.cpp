/*
 * Turns requests from the screens into changes on whichever lens is current at that moment. A
 * setter typically fetches the lens, checks that it exists and supports the mode, then passes a
 * small function to withConfigurationLock, which brackets it with lock and unlock. The handlers
 * hold no settings of their own, so the questions read the lens directly and give a neutral answer
 * when there is none. The bias handler also goes through the exposure handler, since it wants
 * continuous auto exposure before it sets a bias.
 */
#include "capture/engine/CaptureDeviceHandlers.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>

namespace {
// Callers pass plain integers, so the range is tested before the number is cast to the platform's
// enum.
bool validExposureMode(int mode) {
    return mode >= 0 && mode <= 3;
}
bool validFocusOrWhiteBalanceMode(int mode) {
    return mode >= 0 && mode <= 2;
}
} // namespace

// The returned shared pointer keeps the lens alive for the whole operation, even if another one
// becomes current meanwhile.
std::shared_ptr<CaptureDevice> CaptureDeviceHandler::currentCamera() const {
    return m_devices ? m_devices->currentCamera() : nullptr;
}

bool CaptureDeviceHandler::withConfigurationLock(CaptureDevice& device,
                                                 const std::function<void(CaptureDevice&)>& fn) {
    Error error;
    if (!device.lockForConfiguration(&error)) {
        fdWarn("capture", QStringLiteral("could not lock %1 for configuration: %2")
                              .arg(device.localizedName(), error.description));
        return false;
    }
    // Runs synchronously before this method returns, so callers may capture their local variables
    // by reference.
    fn(device);
    device.unlockForConfiguration();
    return true;
}

// ---- exposure bias

bool CaptureDevicesTargetBiasHandler::currentDeviceSupportsTargetBiasPseudoLock() const {
    auto lens = currentCamera();
    return lens && lens->minExposureTargetBias() != lens->maxExposureTargetBias();
}

float CaptureDevicesTargetBiasHandler::getCurrentExposureBias() const {
    auto lens = currentCamera();
    return lens ? lens->exposureTargetBias() : 0.0f;
}

void CaptureDevicesTargetBiasHandler::setExposureTargetBias(float bias) {
    auto lens = currentCamera();
    if (!lens)
        return;
    const float lo = lens->minExposureTargetBias();
    const float hi = lens->maxExposureTargetBias();
    // Clamps in two steps. With a range of -8 to 8, a bias of 10 gives b = 8, which passes the
    // lower test, and the second test then sets 8; a bias of -9 fails the lower test and becomes
    // -8. The negated comparisons also catch a value that is not a number, which ends up at the
    // lower limit.
    const float b = std::min(bias, hi);
    if (!(b > lo))
        bias = lo;
    else if (!(bias < hi))
        bias = hi;
    // captureDevices() cannot be null here, because a lens was obtained through it. The mode
    // switch takes and releases its own configuration lock, so it happens before the lock for the
    // bias. A lens without continuous auto keeps its mode and still receives the bias.
    CaptureDeviceExposureHandler* exposure = captureDevices()->exposureHandler();
    if (exposure->currentExposureMode() != int(ExposureMode::ContinuousAutoExposure))
        exposure->setExposureModeForCurrentDevice(int(ExposureMode::ContinuousAutoExposure));
    withConfigurationLock(*lens, [bias](CaptureDevice& d) { d.setExposureTargetBias(bias); });
}

void CaptureDevicesTargetBiasHandler::resetTargetBiasToDefaultWithCompletion(
    std::function<void()> completion) {
    auto lens = currentCamera();
    if (!lens)
        return;
    const bool set = withConfigurationLock(*lens, [](CaptureDevice& d) { d.setExposureTargetBias(0.0f); });
    // The completion is queued only after the lock was obtained; with no lens or a refused lock it
    // is dropped.
    if (set && completion)
        Dispatch::main(std::move(completion));
}

// ---- exposure

void CaptureDeviceExposureHandler::setExposureModeForCurrentDevice(int mode) {
    auto lens = currentCamera();
    if (!lens || !validExposureMode(mode) || !lens->isExposureModeSupported(ExposureMode(mode)))
        return;
    withConfigurationLock(*lens, [mode](CaptureDevice& d) { d.setExposureMode(ExposureMode(mode)); });
}

// Freezes exposure by entering custom mode with the values in effect now. True means that the lens
// offers custom mode; a refused configuration lock is just logged.
bool CaptureDeviceExposureHandler::customLockExposure() {
    auto lens = currentCamera();
    if (!lens || !lens->isExposureModeSupported(ExposureMode::Custom))
        return false;
    withConfigurationLock(*lens, [](CaptureDevice& d) {
        d.setExposureModeCustom(CaptureDevice::CurrentExposureDuration, CaptureDevice::CurrentISO);
    });
    return true;
}

int CaptureDeviceExposureHandler::currentExposureMode() const {
    auto lens = currentCamera();
    // Without a lens the answer is 0, the same number as the locked mode.
    return lens ? int(lens->exposureMode()) : 0;
}

bool CaptureDeviceExposureHandler::currentDeviceExposureIsLocked() const {
    auto lens = currentCamera();
    // Locked here means custom mode, the state customLockExposure() sets; the platform's own
    // locked mode does not count.
    return lens && lens->exposureMode() == ExposureMode::Custom;
}

bool CaptureDeviceExposureHandler::currentDeviceSupportsExposureLock() const {
    auto lens = currentCamera();
    return lens && lens->isExposureModeSupported(ExposureMode::Custom);
}

void CaptureDeviceExposureHandler::exposureAtPoint(QPointF point) {
    auto lens = currentCamera();
    if (!lens || !lens->isExposurePointOfInterestSupported() ||
        !lens->isExposureModeSupported(ExposureMode::ContinuousAutoExposure))
        return;
    withConfigurationLock(*lens, [point](CaptureDevice& d) {
        // The point goes in before the mode, so that the continuous metering started by the second
        // call already uses it.
        d.setExposurePointOfInterest(point);
        d.setExposureMode(ExposureMode::ContinuousAutoExposure);
    });
}

// ---- zoom

bool CaptureDeviceZoomHandler::setZoom(double zoom) {
    if (zoom < 1)
        zoom = 1;
    const double maximum = getCurrentMaxZoom();
    // A value that is not a number passes the comparison with 1 above, so it is caught here. A
    // maximum of 1 covers both a lens that cannot zoom and no lens; getCurrentMaxZoom() returns
    // that exact value, which makes the equality test reliable.
    if (std::isnan(zoom) || maximum == 1)
        return false;
    auto lens = currentCamera();
    if (!lens)
        return false;
    withConfigurationLock(*lens, [&](CaptureDevice& d) { d.setVideoZoomFactor(std::min(zoom, maximum)); });
    return true;
}

double CaptureDeviceZoomHandler::getCurrentMaxZoom() const {
    auto lens = currentCamera();
    if (!lens)
        return 1;
    const double maximum = lens->activeFormat().videoMaxZoomFactor;
    // Rounds down to a whole factor within 1 and MAX_ZOOM: 16.7 gives 16, 189 gives 150, and 1.8
    // gives 1, which setZoom() treats as no zoom.
    return maximum > MAX_ZOOM ? MAX_ZOOM : std::max(1.0, std::floor(maximum));
}

double CaptureDeviceZoomHandler::getCurrentZoomValue() const {
    auto lens = currentCamera();
    return lens ? lens->videoZoomFactor() : 1.0;
}

QString CaptureDeviceZoomHandler::currentZoomUserDisplayString() const {
    // Rounds to one decimal, so 1.26 reads "1.3x"; without a lens the text is "1.0x".
    return QString::asprintf("%.1fx", getCurrentZoomValue());
}

// ---- flash and torch

bool CaptureDeviceFlashHandler::currentDeviceHasFlash() const {
    auto lens = currentCamera();
    return lens && lens->hasFlash();
}

bool CaptureDeviceFlashHandler::hasTorch() const {
    auto lens = currentCamera();
    return lens && lens->hasTorch();
}

void CaptureDeviceFlashHandler::turnOnTorch() {
    auto lens = currentCamera();
    // Leaves before taking the configuration lock when the torch is already on or the lens cannot
    // switch it on.
    if (!lens || lens->torchMode() == TorchMode::On || !lens->hasTorch() ||
        !lens->isTorchModeSupported(TorchMode::On))
        return;
    withConfigurationLock(*lens, [](CaptureDevice& d) { d.setTorchMode(TorchMode::On); });
}

void CaptureDeviceFlashHandler::turnOffTorch() {
    auto lens = currentCamera();
    if (!lens || lens->torchMode() == TorchMode::Off || !lens->hasTorch() ||
        !lens->isTorchModeSupported(TorchMode::Off))
        return;
    withConfigurationLock(*lens, [](CaptureDevice& d) { d.setTorchMode(TorchMode::Off); });
}

// ---- focus

bool CaptureDeviceFocusHandler::setFocusModeForCurrentDevice(int mode) {
    auto lens = currentCamera();
    if (!lens || !validFocusOrWhiteBalanceMode(mode) || !lens->isFocusModeSupported(FocusMode(mode)))
        return false;
    withConfigurationLock(*lens, [mode](CaptureDevice& d) { d.setFocusMode(FocusMode(mode)); });
    // Reports that the lens supports the mode, even if the configuration lock was refused.
    return true;
}

bool CaptureDeviceFocusHandler::currentDeviceFocusIsLocked() const {
    auto lens = currentCamera();
    return lens && lens->focusMode() == FocusMode::Locked;
}

bool CaptureDeviceFocusHandler::currentDeviceSupportsFocusLock() const {
    auto lens = currentCamera();
    return lens && lens->isFocusModeSupported(FocusMode::Locked);
}

void CaptureDeviceFocusHandler::focusAtPoint(QPointF point) {
    auto lens = currentCamera();
    if (!lens || !lens->isFocusPointOfInterestSupported() ||
        !lens->isFocusModeSupported(FocusMode::ContinuousAutoFocus))
        return;
    withConfigurationLock(*lens, [point](CaptureDevice& d) {
        // Same order as in exposureAtPoint(): first the point, then the mode that acts on it.
        d.setFocusPointOfInterest(point);
        d.setFocusMode(FocusMode::ContinuousAutoFocus);
    });
}

// ---- white balance

bool CaptureDeviceWhiteBalanceHandler::setWhiteBalanceIsSupportedForMode(int mode) const {
    auto lens = currentCamera();
    // The range test stands before the cast, so an unknown number never reaches the lens as a
    // mode.
    return lens && validFocusOrWhiteBalanceMode(mode) &&
           lens->isWhiteBalanceModeSupported(WhiteBalanceMode(mode));
}

bool CaptureDeviceWhiteBalanceHandler::setWhiteBalanceModeForCurrentDevice(int mode) {
    if (!setWhiteBalanceIsSupportedForMode(mode))
        return false;
    auto lens = currentCamera();
    withConfigurationLock(*lens, [mode](CaptureDevice& d) { d.setWhiteBalanceMode(WhiteBalanceMode(mode)); });
    return true;
}

bool CaptureDeviceWhiteBalanceHandler::currentDeviceWhiteBalanceIsLocked() const {
    auto lens = currentCamera();
    // Unlike exposure, white balance counts as locked in the platform's own locked mode, number 0,
    // which setWhiteBalanceModeForCurrentDevice(0) requests.
    return lens && lens->whiteBalanceMode() == WhiteBalanceMode::Locked;
}

bool CaptureDeviceWhiteBalanceHandler::currentDeviceSupportsWhiteBalanceLock() const {
    auto lens = currentCamera();
    return lens && lens->isWhiteBalanceModeSupported(WhiteBalanceMode::Locked);
}
