/*
 * Holds the settings of one capture device as a State guarded by m_stateMutex, and lets callers
 * read, change and observe them. Setters check a request against the description or the active
 * format and hand change() a small edit, which is made on a copy, applied, stored and then
 * announced to observers. m_configMutex keeps such edits one at a time, while m_lockCount only
 * records that someone has opened the device for configuration. Frames, photos and errors leave
 * through handlers that are copied under m_handlerMutex and called after it is released. The
 * methods at the end offer the same settings as generic controls addressed by id.
 */
#include "platform/media/capture/CaptureDevice.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/media/capture/PhotoEncoding.h"
#include "platform/media/capture/WhiteBalance.h"

#include <algorithm>
#include <cmath>

namespace {

template <class T> bool contains(const std::vector<T>& list, T value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Points are fractions of the frame with both edges included, so (0, 1) passes and (1.01, 0.5)
// does not. A NaN coordinate fails the comparisons and is refused.
bool validPoint(QPointF p) {
    return p.x() >= 0.0 && p.x() <= 1.0 && p.y() >= 0.0 && p.y() <= 1.0;
}

} // namespace

CaptureDevice::CaptureDevice(Description description) : m_description(std::move(description)) {
    // Start in the continuous automatic modes, or in the first mode the lens has.
    auto pick = [](auto current, const auto& modes) {
        // An empty list gives nothing to choose from, so the default from State stays even though
        // isExposureModeSupported() and its siblings will answer false for it.
        return modes.empty() || contains(modes, current) ? current : modes.front();
    };
    m_state.exposureMode = pick(m_state.exposureMode, m_description.exposureModes);
    m_state.focusMode = pick(m_state.focusMode, m_description.focusModes);
    m_state.whiteBalanceMode = pick(m_state.whiteBalanceMode, m_description.whiteBalanceModes);
    if (!m_description.formats.empty()) {
        // The photo preset is preferred, and a device without one starts in its first format.
        // Clamping at once means that the first readers already see zoom, ISO and duration within
        // that format. With no formats at all, the State defaults stand.
        const CaptureDeviceFormat* photo = formatFor(CaptureSessionPreset::Photo);
        m_state.preset = photo ? photo->preset : m_description.formats.front().preset;
        clampToFormat(m_state, photo ? *photo : m_description.formats.front());
    }
}

CaptureDevice::~CaptureDevice() = default;

// Returns the first format listed for the preset, or null. The pointer refers into
// m_description.formats, so it is good only while that vector is left alone.
const CaptureDeviceFormat* CaptureDevice::formatFor(CaptureSessionPreset preset) const {
    for (const auto& format : m_description.formats) {
        if (format.preset == preset)
            return &format;
    }
    return nullptr;
}

bool CaptureDevice::supportsSessionPreset(CaptureSessionPreset preset) const {
    return formatFor(preset) != nullptr;
}

std::vector<CaptureSessionPreset> CaptureDevice::supportedSessionPresets() const {
    std::vector<CaptureSessionPreset> presets;
    for (const auto& format : m_description.formats)
        presets.push_back(format.preset);
    return presets;
}

CaptureSessionPreset CaptureDevice::activeSessionPreset() const {
    std::lock_guard lock(m_stateMutex);
    return m_state.preset;
}

CaptureDeviceFormat CaptureDevice::activeFormat() const {
    // activeSessionPreset() takes and releases m_stateMutex itself, so this must not be called
    // with that mutex held. If no format matches the preset, the caller gets a default-constructed
    // one and not an error.
    const CaptureDeviceFormat* format = formatFor(activeSessionPreset());
    return format ? *format : CaptureDeviceFormat{};
}

bool CaptureDevice::setActiveSessionPreset(CaptureSessionPreset preset, Error* error) {
    const CaptureDeviceFormat* format = formatFor(preset);
    if (!format) {
        if (error)
            *error = CaptureDeviceError::make(CaptureDeviceError::InvalidArgument,
                                              QStringLiteral("%1 does not support the preset %2.")
                                                  .arg(localizedName(), captureSessionPresetName(preset)));
        return false;
    }
    // The false passed after the edit is needsLock, so a preset can be changed without
    // lockForConfiguration().
    return change(
        "preset",
        [&](State& s) {
            s.preset = preset;
            // Brings the old values into the new format before the automatic values are worked
            // out. With an ISO of 3200 and a new maximum of 1600, the state goes on with 1600, and
            // observers hear of the ISO as well as the format.
            clampToFormat(s, *format);
            return true;
        },
        false, error);
}

// std::clamp is undefined when the upper bound is below the lower one, so each upper bound is
// first raised to its lower bound. A format with a maximum zoom of 0, for example, pins the zoom
// at 1.0.
void CaptureDevice::clampToFormat(State& s, const CaptureDeviceFormat& f) {
    s.videoZoomFactor = std::clamp(s.videoZoomFactor, 1.0, std::max(1.0, f.videoMaxZoomFactor));
    s.iso = std::clamp(s.iso, f.minISO, std::max(f.minISO, f.maxISO));
    s.exposureDuration = std::clamp(s.exposureDuration, f.minExposureDuration,
                                    std::max(f.minExposureDuration, f.maxExposureDuration));
}

// ---- configuration lock

bool CaptureDevice::canConfigure(Error* error) const {
    if (!isConnected()) {
        if (error)
            *error = CaptureDeviceError::make(CaptureDeviceError::DeviceNotAvailable,
                                              QStringLiteral("%1 is not connected.").arg(localizedName()));
        return false;
    }
    return true;
}

bool CaptureDevice::lockForConfiguration(Error* error) {
    // A local error is used because the log line needs the description even when the caller passed
    // no error pointer.
    Error why;
    if (!canConfigure(&why)) {
        fdWarn("capture",
               QStringLiteral("cannot lock %1 for configuration: %2").arg(uniqueID(), why.description));
        if (error)
            *error = why;
        return false;
    }
    // This is a count and not an exclusive lock: several callers can hold it at once, and each
    // success needs its own unlockForConfiguration(). A refused lock adds nothing, so it must not
    // be paired with an unlock.
    ++m_lockCount;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    int count = m_lockCount.load();
    // A failed exchange reloads count, so the loop tries again with the current value and never
    // takes it below zero. After a successful exchange count still holds the old, positive value,
    // so the warning is reached only when there was nothing to unlock. If two threads unlock a
    // count of 1, one succeeds and the other warns.
    while (count > 0 && !m_lockCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0)
        fdWarn("capture", QStringLiteral("%1 unlocked without a lock").arg(uniqueID()));
}

bool CaptureDevice::isLockedForConfiguration() const {
    return m_lockCount.load() > 0;
}

// The common path of the setters. It copies the state, lets fn edit the copy, completes and clamps
// it, applies it, and only then stores and announces it. Any failure on the way leaves m_state as
// it was. When fn itself returns false, nothing is logged and error is not filled in.
bool CaptureDevice::change(const char* what, const Change& fn, bool needsLock, Error* error) {
    // Held from the read of the old state to the end of the notifications, so two changes cannot
    // start from the same state and overwrite each other's edits, and observers hear of changes in
    // the order they were stored.
    std::lock_guard config(m_configMutex);
    if (needsLock && m_lockCount.load() <= 0) {
        fdWarn("capture", QStringLiteral("%1: %2 changed without the configuration lock; ignored")
                              .arg(uniqueID(), QString::fromLatin1(what)));
        if (error)
            *error = CaptureDeviceError::make(CaptureDeviceError::InvalidArgument,
                                              QStringLiteral("The device is not locked for configuration."));
        return false;
    }
    const State before = state();
    State after = before;
    if (!fn(after))
        return false;
    // Runs after the edit so that it sees the newly chosen modes, and before the clamp so that the
    // values it sets are also held within the format.
    applyAutomaticValues(after);
    if (const CaptureDeviceFormat* f = formatFor(after.preset))
        clampToFormat(after, *f);
    Error failure;
    // Applied before m_state is written, so readers do not see a setting that was refused.
    if (!applyState(before, after, &failure)) {
        fdWarn("capture", QStringLiteral("%1: could not change %2: %3")
                              .arg(uniqueID(), QString::fromLatin1(what), failure.description));
        if (error)
            *error = failure;
        return false;
    }
    {
        // m_stateMutex is held just for the assignment. It must be free again before notify(),
        // because observers are likely to call getters that take it.
        std::lock_guard lock(m_stateMutex);
        m_state = after;
    }
    notify(before, after);
    return true;
}

// Recomputes the automatic values outside a setter and tells observers what moved. It takes
// m_configMutex like change() does, so a refresh cannot write back a state that a setter has
// replaced meanwhile. It needs no configuration lock and does not call applyState().
void CaptureDevice::refreshAutomaticValues() {
    std::lock_guard config(m_configMutex);
    const State before = state();
    State after = before;
    applyAutomaticValues(after);
    {
        std::lock_guard lock(m_stateMutex);
        m_state = after;
    }
    notify(before, after);
}

// This version accepts everything, so with it change() goes straight on to store the new state.
bool CaptureDevice::applyState(const State&, const State&, Error*) {
    return true;
}

// Hands out a copy, so a caller that needs several values should take one state() and read them
// all from it; separate getter calls may straddle a change.
CaptureDevice::State CaptureDevice::state() const {
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

// ---- exposure

bool CaptureDevice::isExposureModeSupported(ExposureMode mode) const {
    return contains(m_description.exposureModes, mode);
}

ExposureMode CaptureDevice::exposureMode() const {
    return state().exposureMode;
}

bool CaptureDevice::setExposureMode(ExposureMode mode) {
    if (!isExposureModeSupported(mode))
        return false;
    return change("exposure mode", [&](State& s) {
        s.exposureMode = mode;
        return true;
    });
}

QPointF CaptureDevice::exposurePointOfInterest() const {
    return state().exposurePointOfInterest;
}

bool CaptureDevice::setExposurePointOfInterest(QPointF point) {
    if (!isExposurePointOfInterestSupported() || !validPoint(point))
        return false;
    return change("exposure point of interest", [&](State& s) {
        s.exposurePointOfInterest = point;
        return true;
    });
}

float CaptureDevice::ISO() const {
    return state().iso;
}

double CaptureDevice::exposureDuration() const {
    return state().exposureDuration;
}

// Sets duration and ISO together with the Custom mode in one change. Either argument may be its
// Current... marker, which skips the range check and keeps the value in the state. Other values
// outside the active format are refused, not clamped.
bool CaptureDevice::setExposureModeCustom(double duration, float iso) {
    if (!isExposureModeSupported(ExposureMode::Custom))
        return false;
    const CaptureDeviceFormat f = activeFormat();
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (duration != CurrentExposureDuration &&
        !(duration >= f.minExposureDuration && duration <= f.maxExposureDuration))
        return false;
    // The format was read before change() takes its mutex, so a preset switch may slip in between.
    // change() clamps again to the format of the state it edits, which keeps the stored values in
    // range.
    if (iso != CurrentISO && !(iso >= f.minISO && iso <= f.maxISO))
        return false;
    return change("custom exposure", [&](State& s) {
        s.exposureMode = ExposureMode::Custom;
        if (duration != CurrentExposureDuration)
            s.exposureDuration = duration;
        if (iso != CurrentISO)
            s.iso = iso;
        return true;
    });
}

float CaptureDevice::exposureTargetBias() const {
    return state().exposureTargetBias;
}

bool CaptureDevice::setExposureTargetBias(float bias) {
    // With limits of -2 and 2, a bias of 2.5 is refused here, while setControlValue() clamps it to
    // 2 before calling.
    if (!(bias >= minExposureTargetBias() && bias <= maxExposureTargetBias()))
        return false;
    return change("exposure target bias", [&](State& s) {
        s.exposureTargetBias = bias;
        return true;
    });
}

// ---- focus

bool CaptureDevice::isFocusModeSupported(FocusMode mode) const {
    return contains(m_description.focusModes, mode);
}

FocusMode CaptureDevice::focusMode() const {
    return state().focusMode;
}

bool CaptureDevice::setFocusMode(FocusMode mode) {
    if (!isFocusModeSupported(mode))
        return false;
    return change("focus mode", [&](State& s) {
        s.focusMode = mode;
        return true;
    });
}

float CaptureDevice::lensPosition() const {
    return state().lensPosition;
}

// Takes a lens position from 0 to 1, both included, and moves to the Locked mode in the same
// change, so that the mode and the position are applied and stored together.
bool CaptureDevice::setFocusModeLocked(float position) {
    if (!isLockingFocusWithCustomLensPositionSupported() || !(position >= 0.0f && position <= 1.0f))
        return false;
    return change("lens position", [&](State& s) {
        s.focusMode = FocusMode::Locked;
        s.lensPosition = position;
        return true;
    });
}

QPointF CaptureDevice::focusPointOfInterest() const {
    return state().focusPointOfInterest;
}

bool CaptureDevice::setFocusPointOfInterest(QPointF point) {
    if (!isFocusPointOfInterestSupported() || !validPoint(point))
        return false;
    return change("focus point of interest", [&](State& s) {
        s.focusPointOfInterest = point;
        return true;
    });
}

// ---- white balance

bool CaptureDevice::isWhiteBalanceModeSupported(WhiteBalanceMode mode) const {
    return contains(m_description.whiteBalanceModes, mode);
}

WhiteBalanceMode CaptureDevice::whiteBalanceMode() const {
    return state().whiteBalanceMode;
}

bool CaptureDevice::setWhiteBalanceMode(WhiteBalanceMode mode) {
    if (!isWhiteBalanceModeSupported(mode))
        return false;
    return change("white balance mode", [&](State& s) {
        s.whiteBalanceMode = mode;
        return true;
    });
}

WhiteBalanceGains CaptureDevice::deviceWhiteBalanceGains() const {
    return state().whiteBalanceGains;
}

bool CaptureDevice::setWhiteBalanceModeLocked(WhiteBalanceGains gains) {
    const float maxGain = maxWhiteBalanceGain();
    // Each channel must lie between 1.0 and the device's maximum. One bad channel refuses the
    // whole set: with a maximum of 4, gains of 2.0, 0.9 and 1.5 change nothing, not even the mode.
    auto ok = [maxGain](float g) { return g >= 1.0f && g <= maxGain; };
    if (!isLockingWhiteBalanceWithCustomDeviceGainsSupported() || !ok(gains.redGain) ||
        !ok(gains.greenGain) || !ok(gains.blueGain))
        return false;
    return change("white balance gains", [&](State& s) {
        s.whiteBalanceMode = WhiteBalanceMode::Locked;
        s.whiteBalanceGains = gains;
        return true;
    });
}

WhiteBalanceTemperatureAndTint CaptureDevice::temperatureAndTintValues(WhiteBalanceGains gains) const {
    return WhiteBalance::temperatureAndTintForGains(gains);
}

// The reverse of temperatureAndTintValues(). The result is not limited to what the device accepts,
// so clamp it before passing it to setWhiteBalanceModeLocked(), as setControlValue() does.
WhiteBalanceGains CaptureDevice::deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTint values) const {
    return WhiteBalance::gainsForTemperatureAndTint(values);
}

// ---- zoom, torch, flash

double CaptureDevice::videoZoomFactor() const {
    return state().videoZoomFactor;
}

bool CaptureDevice::setVideoZoomFactor(double factor) {
    // The limit belongs to the active format, so the same factor may be accepted under one preset
    // and refused under another.
    if (!(factor >= 1.0 && factor <= activeFormat().videoMaxZoomFactor))
        return false;
    return change("zoom", [&](State& s) {
        s.videoZoomFactor = factor;
        return true;
    });
}

bool CaptureDevice::isTorchModeSupported(TorchMode mode) const {
    // Without a torch even Off is refused, so setTorchMode(Off) returns false on such a device.
    return hasTorch() ? (mode == TorchMode::Off || mode == TorchMode::On) : false;
}

TorchMode CaptureDevice::torchMode() const {
    return state().torchMode;
}

bool CaptureDevice::setTorchMode(TorchMode mode) {
    if (!isTorchModeSupported(mode))
        return false;
    return change("torch", [&](State& s) {
        s.torchMode = mode;
        return true;
    });
}

// Off is in the list with or without a flash, so settings that ask for no flash pass
// checkPhotoSettings() on any device.
std::vector<FlashMode> CaptureDevice::supportedFlashModes() const {
    if (!hasFlash())
        return {FlashMode::Off};
    return {FlashMode::Off, FlashMode::On, FlashMode::Auto};
}

// ---- stills

std::vector<CapturePhotoFormat> CaptureDevice::supportedPhotoFormats() const {
    const CaptureSessionPreset preset = activeSessionPreset();
    std::vector<CapturePhotoFormat> formats;
    for (auto format : m_description.photoFormats) {
        // RAW is offered only under the Photo preset, so the list depends on the active preset and
        // should be asked for again after a switch.
        if (format == CapturePhotoFormat::RAW && preset != CaptureSessionPreset::Photo)
            continue;
        // What the device lists is not enough; the encoder must be able to write the format as
        // well.
        if (!PhotoEncoding::canEncode(format))
            continue;
        formats.push_back(format);
    }
    return formats;
}

bool CaptureDevice::isPhotoFormatSupported(CapturePhotoFormat format) const {
    return contains(supportedPhotoFormats(), format);
}

// Returns the first objection, or nullopt when the settings can be used. The answer holds for the
// preset active during the call, since the format list depends on it.
std::optional<Error> CaptureDevice::checkPhotoSettings(const CapturePhotoSettings& settings) const {
    if (!isPhotoFormatSupported(settings.format))
        return CaptureDeviceError::make(CaptureDeviceError::UnsupportedPhotoFormat,
                                        QStringLiteral("%1 cannot take %2 photos with the preset %3.")
                                            .arg(localizedName(), capturePhotoFormatName(settings.format),
                                                 captureSessionPresetName(activeSessionPreset())));
    if (!contains(supportedFlashModes(), settings.flashMode))
        return CaptureDeviceError::make(CaptureDeviceError::InvalidArgument,
                                        QStringLiteral("%1 has no flash.").arg(localizedName()));
    // Compares the enumerators as numbers, which relies on them being declared from the lowest to
    // the highest quality.
    if (int(settings.qualityPrioritization) > int(maxPhotoQualityPrioritization()))
        return CaptureDeviceError::make(
            CaptureDeviceError::InvalidArgument,
            QStringLiteral("The photo quality asked for is above the device's maximum."));
    return std::nullopt;
}

// Describes a photo from the State passed in and not from the current one, so later changes to the
// device do not alter the values written. Focal length is scaled by the zoom: a 26 mm lens at a
// factor of 2 is recorded as 52, with a zoom ratio of 2.
QVariantMap CaptureDevice::photoMetadata(const State& s, QSize size, bool flashFired) const {
    const auto tt = temperatureAndTintValues(s.whiteBalanceGains);
    return {
        {QStringLiteral("Orientation"), 1},
        {QStringLiteral("Make"), QStringLiteral("FrameDesk")},
        {QStringLiteral("Model"), m_description.modelID},
        {QStringLiteral("LensModel"), localizedName()},
        {QStringLiteral("ISOSpeedRatings"), double(s.iso)},
        {QStringLiteral("ExposureTime"), s.exposureDuration},
        {QStringLiteral("ExposureBiasValue"), double(s.exposureTargetBias)},
        {QStringLiteral("FocalLength"), m_description.focalLength * s.videoZoomFactor},
        {QStringLiteral("DigitalZoomRatio"), s.videoZoomFactor},
        {QStringLiteral("Flash"), flashFired ? 1 : 0},
        {QStringLiteral("WhiteBalance"), s.whiteBalanceMode == WhiteBalanceMode::Locked ? 1 : 0},
        {QStringLiteral("ColorTemperature"), double(tt.temperature)},
        {QStringLiteral("DateTimeOriginal"), Clock::shared()->currentDateTime()},
        {QStringLiteral("PixelXDimension"), size.width()},
        {QStringLiteral("PixelYDimension"), size.height()},
    };
}

// ---- handlers

void CaptureDevice::setFrameHandler(FrameHandler handler) {
    std::lock_guard lock(m_handlerMutex);
    m_frameHandler = std::move(handler);
}

void CaptureDevice::setPhotoHandlers(PhotoCapturedHandler captured, PhotoFinishedHandler finished) {
    std::lock_guard lock(m_handlerMutex);
    m_photoCaptured = std::move(captured);
    m_photoFinished = std::move(finished);
}

// Returns the token that removePropertyObserver() needs. The observer must be callable, as
// notify() invokes it without testing it.
int CaptureDevice::addPropertyObserver(PropertyObserver observer) {
    std::lock_guard lock(m_handlerMutex);
    const int token = m_nextObserver++;
    m_observers.emplace(token, std::move(observer));
    return token;
}

// An unknown token is ignored. notify() works from a copy of the list, so an observer removed
// during a notification may still be called once more; what it captures must outlive that call.
void CaptureDevice::removePropertyObserver(int token) {
    std::lock_guard lock(m_handlerMutex);
    m_observers.erase(token);
}

void CaptureDevice::setRuntimeErrorHandler(RuntimeErrorHandler handler) {
    std::lock_guard lock(m_handlerMutex);
    m_runtimeError = std::move(handler);
}

void CaptureDevice::deliverRuntimeError(const Error& error) {
    RuntimeErrorHandler handler;
    {
        std::lock_guard lock(m_handlerMutex);
        // Copied and then called without the mutex, so a handler may replace itself or set others
        // without blocking on m_handlerMutex. The price is that a handler just replaced can still
        // be running, or about to run, when the setter returns. The other deliver methods work in
        // the same way.
        handler = m_runtimeError;
    }
    if (handler)
        handler(error);
}

void CaptureDevice::deliverFrame(const CaptureFrame& frame) {
    FrameHandler handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_frameHandler;
    }
    if (handler)
        handler(frame);
}

void CaptureDevice::deliverPhotoCaptured(int requestId) {
    PhotoCapturedHandler handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_photoCaptured;
    }
    if (handler)
        handler(requestId);
}

void CaptureDevice::deliverPhoto(const CapturePhoto& photo) {
    // A failed photo is logged but still goes to the finished handler, which has to look at
    // photo.error before using the rest.
    if (photo.error)
        fdWarn("capture", QStringLiteral("%1: photo %2 failed: %3")
                              .arg(uniqueID())
                              .arg(photo.requestId)
                              .arg(photo.error->description));
    PhotoFinishedHandler handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_photoFinished;
    }
    if (handler)
        handler(photo);
}

// Compares two states field by field and reports each difference as one property. A field added to
// State needs its own check here, or observers will not hear of it. Callers store the new state
// first, because observers get the device and the property but no value and have to read it back.
void CaptureDevice::notify(const State& a, const State& b) {
    std::vector<CaptureDeviceProperty> changed;
    auto check = [&](bool differs, CaptureDeviceProperty property) {
        if (differs)
            changed.push_back(property);
    };
    check(a.preset != b.preset, CaptureDeviceProperty::ActiveFormat);
    check(a.exposureMode != b.exposureMode, CaptureDeviceProperty::ExposureMode);
    check(a.exposureTargetBias != b.exposureTargetBias, CaptureDeviceProperty::ExposureTargetBias);
    check(a.iso != b.iso, CaptureDeviceProperty::ISO);
    check(a.exposureDuration != b.exposureDuration, CaptureDeviceProperty::ExposureDuration);
    check(a.exposurePointOfInterest != b.exposurePointOfInterest,
          CaptureDeviceProperty::ExposurePointOfInterest);
    check(a.focusMode != b.focusMode, CaptureDeviceProperty::FocusMode);
    check(a.lensPosition != b.lensPosition, CaptureDeviceProperty::LensPosition);
    check(a.focusPointOfInterest != b.focusPointOfInterest, CaptureDeviceProperty::FocusPointOfInterest);
    check(a.whiteBalanceMode != b.whiteBalanceMode, CaptureDeviceProperty::WhiteBalanceMode);
    check(!(a.whiteBalanceGains == b.whiteBalanceGains), CaptureDeviceProperty::DeviceWhiteBalanceGains);
    check(a.videoZoomFactor != b.videoZoomFactor, CaptureDeviceProperty::VideoZoomFactor);
    check(a.torchMode != b.torchMode, CaptureDeviceProperty::TorchMode);
    if (changed.empty())
        return;
    std::vector<PropertyObserver> observers;
    {
        std::lock_guard lock(m_handlerMutex);
        for (const auto& [token, observer] : m_observers)
            observers.push_back(observer);
    }
    // Goes property by property, so all observers hear of one property before the next is
    // announced. An ISO and a duration that change together give each observer two calls, and both
    // values are already stored at the first.
    for (auto property : changed) {
        for (const auto& observer : observers)
            observer(*this, property);
    }
}

// ---- controls as data

std::vector<CaptureControl> CaptureDevice::controls() const {
    const CaptureDeviceFormat f = activeFormat();
    const State s = state();
    std::vector<CaptureControl> list;
    auto menu = [&](const QString& id, const QString& name, double current,
                    std::vector<CaptureControl::MenuItem> items) {
        // A menu with fewer than two entries offers no choice and is left out.
        if (items.size() < 2)
            return;
        // The lower and upper bounds come from the first and last entries, so the order of the
        // name tables below decides them.
        CaptureControl c{
            id, name, CaptureControl::Type::Menu, items.front().value, items.back().value, 1, current, {}};
        c.menuItems = std::move(items);
        list.push_back(std::move(c));
    };
    auto range = [&](const QString& id, const QString& name, double lo, double hi, double step, double def) {
        // A range without width is left out too: a format whose maximum zoom is 1 gets no zoom
        // control.
        if (hi > lo)
            list.push_back({id, name, CaptureControl::Type::Range, lo, hi, step, def, {}});
    };

    std::vector<CaptureControl::MenuItem> exposureModes;
    const std::pair<ExposureMode, const char*> exposureNames[] = {
        {ExposureMode::Locked, "Locked"},
        {ExposureMode::AutoExpose, "Auto"},
        {ExposureMode::ContinuousAutoExposure, "Continuous"},
        {ExposureMode::Custom, "Custom"}};
    for (const auto& [mode, name] : exposureNames) {
        if (isExposureModeSupported(mode))
            exposureModes.push_back({double(int(mode)), QString::fromLatin1(name)});
    }
    // The value passed here is the continuous mode and not the one in the state; controlValue()
    // reports the mode in use. The focus and white balance menus do the same.
    menu(CaptureControlId::ExposureMode, QStringLiteral("Exposure Mode"),
         int(ExposureMode::ContinuousAutoExposure), exposureModes);
    if (isExposureModeSupported(ExposureMode::Custom)) {
        // ISO and shutter pass their present values as the default, whereas bias and zoom below
        // pass the neutral 0 and 1.
        range(CaptureControlId::ISO, QStringLiteral("ISO"), f.minISO, f.maxISO, 1, s.iso);
        range(CaptureControlId::ExposureDuration, QStringLiteral("Shutter"), f.minExposureDuration,
              f.maxExposureDuration, 0, s.exposureDuration);
    }
    range(CaptureControlId::ExposureTargetBias, QStringLiteral("Exposure Bias"), minExposureTargetBias(),
          maxExposureTargetBias(), 0.1, 0);

    std::vector<CaptureControl::MenuItem> focusModes;
    const std::pair<FocusMode, const char*> focusNames[] = {{FocusMode::Locked, "Locked"},
                                                            {FocusMode::AutoFocus, "Auto"},
                                                            {FocusMode::ContinuousAutoFocus, "Continuous"}};
    for (const auto& [mode, name] : focusNames) {
        if (isFocusModeSupported(mode))
            focusModes.push_back({double(int(mode)), QString::fromLatin1(name)});
    }
    menu(CaptureControlId::FocusMode, QStringLiteral("Focus Mode"), int(FocusMode::ContinuousAutoFocus),
         focusModes);
    if (isLockingFocusWithCustomLensPositionSupported())
        range(CaptureControlId::LensPosition, QStringLiteral("Focus"), 0, 1, 0.01, s.lensPosition);

    std::vector<CaptureControl::MenuItem> wbModes;
    const std::pair<WhiteBalanceMode, const char*> wbNames[] = {
        {WhiteBalanceMode::Locked, "Locked"},
        {WhiteBalanceMode::AutoWhiteBalance, "Auto"},
        {WhiteBalanceMode::ContinuousAutoWhiteBalance, "Continuous"}};
    for (const auto& [mode, name] : wbNames) {
        if (isWhiteBalanceModeSupported(mode))
            wbModes.push_back({double(int(mode)), QString::fromLatin1(name)});
    }
    menu(CaptureControlId::WhiteBalanceMode, QStringLiteral("White Balance Mode"),
         int(WhiteBalanceMode::ContinuousAutoWhiteBalance), wbModes);
    if (isLockingWhiteBalanceWithCustomDeviceGainsSupported())
        range(CaptureControlId::WhiteBalanceTemperature, QStringLiteral("White Balance"), 2000, 10000, 50,
              temperatureAndTintValues(s.whiteBalanceGains).temperature);

    range(CaptureControlId::VideoZoomFactor, QStringLiteral("Zoom"), 1, f.videoMaxZoomFactor, 0.1, 1);
    if (hasTorch())
        list.push_back(
            {CaptureControlId::Torch, QStringLiteral("Torch"), CaptureControl::Type::Toggle, 0, 1, 1, 0, {}});
    return list;
}

// Reads one snapshot and gives the value in the form the control uses: modes as their enumerator
// numbers, like the menu entries, and the torch as 0 or 1. It does not check whether controls()
// lists the id; only an unknown id gives nullopt.
std::optional<double> CaptureDevice::controlValue(const QString& id) const {
    const State s = state();
    if (id == CaptureControlId::ExposureMode)
        return int(s.exposureMode);
    if (id == CaptureControlId::ISO)
        return s.iso;
    if (id == CaptureControlId::ExposureDuration)
        return s.exposureDuration;
    if (id == CaptureControlId::ExposureTargetBias)
        return s.exposureTargetBias;
    if (id == CaptureControlId::FocusMode)
        return int(s.focusMode);
    if (id == CaptureControlId::LensPosition)
        return s.lensPosition;
    if (id == CaptureControlId::WhiteBalanceMode)
        return int(s.whiteBalanceMode);
    if (id == CaptureControlId::WhiteBalanceTemperature)
        return temperatureAndTintValues(s.whiteBalanceGains).temperature;
    if (id == CaptureControlId::VideoZoomFactor)
        return s.videoZoomFactor;
    if (id == CaptureControlId::Torch)
        return s.torchMode == TorchMode::On ? 1 : 0;
    return std::nullopt;
}

// Turns a plain number into a call of the matching setter, so the setter's support checks and
// those in change() still apply. Ranged values are clamped first, so a slider pushed too far lands
// on the limit and is not refused.
bool CaptureDevice::setControlValue(const QString& id, double value) {
    // NaN and infinity are stopped here, as neither rounding nor clamping gives a usable value for
    // them.
    if (!std::isfinite(value))
        return false;
    const CaptureDeviceFormat f = activeFormat();
    if (id == CaptureControlId::ExposureMode)
        return setExposureMode(ExposureMode(int(std::lround(value))));
    if (id == CaptureControlId::ISO)
        return setExposureModeCustom(CurrentExposureDuration, std::clamp(float(value), f.minISO, f.maxISO));
    if (id == CaptureControlId::ExposureDuration)
        return setExposureModeCustom(std::clamp(value, f.minExposureDuration, f.maxExposureDuration),
                                     CurrentISO);
    if (id == CaptureControlId::ExposureTargetBias)
        return setExposureTargetBias(
            std::clamp(float(value), minExposureTargetBias(), maxExposureTargetBias()));
    if (id == CaptureControlId::FocusMode)
        return setFocusMode(FocusMode(int(std::lround(value))));
    if (id == CaptureControlId::LensPosition)
        return setFocusModeLocked(std::clamp(float(value), 0.0f, 1.0f));
    if (id == CaptureControlId::WhiteBalanceMode)
        return setWhiteBalanceMode(WhiteBalanceMode(int(std::lround(value))));
    if (id == CaptureControlId::WhiteBalanceTemperature) {
        // The present tint is kept so that moving the temperature alone does not shift it.
        const float tint = temperatureAndTintValues(deviceWhiteBalanceGains()).tint;
        WhiteBalanceGains g = deviceWhiteBalanceGains({float(std::clamp(value, 2000.0, 10000.0)), tint});
        const float maxGain = maxWhiteBalanceGain();
        // A temperature can call for gains the device does not allow, and
        // setWhiteBalanceModeLocked() would refuse them. Clamping each channel gets the nearest
        // allowed gains instead, so the temperature read back may differ from the one asked for.
        g.redGain = std::clamp(g.redGain, 1.0f, maxGain);
        g.greenGain = std::clamp(g.greenGain, 1.0f, maxGain);
        g.blueGain = std::clamp(g.blueGain, 1.0f, maxGain);
        return setWhiteBalanceModeLocked(g);
    }
    if (id == CaptureControlId::VideoZoomFactor)
        return setVideoZoomFactor(std::clamp(value, 1.0, f.videoMaxZoomFactor));
    if (id == CaptureControlId::Torch)
        return setTorchMode(value >= 0.5 ? TorchMode::On : TorchMode::Off);
    return false;
}
