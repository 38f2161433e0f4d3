/*
 * Drives a webcam through Linux V4L2: finds capture nodes, turns their controls into a device
 * description, applies settings, and streams RGB frames that also serve photo requests. A Probe is
 * read once from a briefly opened node, and the camera built on it reopens that node when needed.
 * One stream thread drains the driver's buffers, hands live frames on and matches them to queued
 * photos, while encoding and photo answers run on a serial photo queue. m_runMutex guards starting
 * and stopping, m_fdMutex the descriptor, and m_pendingMutex the waiting photos. The stream thread
 * must be joined before buffers are unmapped or the descriptor is closed.
 */
#include "platform/media/capture/V4L2Camera.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/media/capture/PhotoEncoding.h"
#include "platform/media/capture/V4L2DeviceIO.h"
#include "platform/media/capture/WhiteBalance.h"

#include <QDir>
#include <QRegularExpression>

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>

namespace {

// This is only the number asked for: the driver may grant another, and the rest of the code uses
// the granted count.
constexpr int BUFFER_COUNT = 4;
// Seconds between readings of what the automatic modes chose.
constexpr double AUTO_REFRESH_INTERVAL = 1.0;

// A signal can interrupt the call before it does anything, so EINTR is retried here. On any other
// failure errno is left as the call set it, and callers read it straight afterwards.
int xioctl(V4L2DeviceIO& io, int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = io.ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

// Seconds on CLOCK_MONOTONIC, which wall clock changes do not move. Drivers that flag their
// timestamps as monotonic use the same clock, so a photo's request time can be compared with a
// frame's exposure time.
double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Asks the driver for one control's range and default. A control that is unknown or disabled comes
// back with present false and its other fields untouched, so callers test present before using the
// range.
V4L2Camera::Control queryControl(V4L2DeviceIO& io, int fd, unsigned id) {
    V4L2Camera::Control c;
    v4l2_queryctrl q{};
    q.id = id;
    if (xioctl(io, fd, VIDIOC_QUERYCTRL, &q) != 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED))
        return c;
    c.present = true;
    c.name = QString::fromUtf8(reinterpret_cast<const char*>(q.name)).trimmed();
    c.minimum = q.minimum;
    c.maximum = q.maximum;
    // A step of 0 is raised to 1, so the stored step can be used as a divisor.
    c.step = std::max(1, int(q.step));
    c.defaultValue = q.default_value;
    if (q.type == V4L2_CTRL_TYPE_MENU || q.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
        // Menus may have gaps between minimum and maximum. Each index is asked for separately and
        // only those the driver accepts are kept, which is what hasMenu relies on.
        for (int i = q.minimum; i <= q.maximum; ++i) {
            v4l2_querymenu m{};
            m.id = id;
            m.index = unsigned(i);
            if (xioctl(io, fd, VIDIOC_QUERYMENU, &m) == 0)
                c.menuValues.push_back(i);
        }
    }
    return c;
}

// False for an absent control as well as for a menu that lacks the value, so callers need no
// separate check of present.
bool hasMenu(const V4L2Camera::Control& c, int value) {
    return c.present && std::find(c.menuValues.begin(), c.menuValues.end(), value) != c.menuValues.end();
}

// Gathers the sizes of all the node's pixel formats into one list, in the order first seen and
// without duplicates. Empty sizes are dropped.
std::vector<QSize> frameSizes(V4L2DeviceIO& io, int fd) {
    std::vector<QSize> sizes;
    auto add = [&](QSize s) {
        if (!s.isEmpty() && std::find(sizes.begin(), sizes.end(), s) == sizes.end())
            sizes.push_back(s);
    };
    // The driver ends each list by failing the call; the fixed limits here and on the sizes end
    // the loops even if it never does.
    for (unsigned i = 0; i < 64; ++i) {
        v4l2_fmtdesc f{};
        f.index = i;
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(io, fd, VIDIOC_ENUM_FMT, &f) != 0)
            break;
        for (unsigned j = 0; j < 256; ++j) {
            v4l2_frmsizeenum s{};
            s.index = j;
            s.pixel_format = f.pixelformat;
            if (xioctl(io, fd, VIDIOC_ENUM_FRAMESIZES, &s) != 0)
                break;
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                add(QSize(int(s.discrete.width), int(s.discrete.height)));
            } else {
                // A range: the preset sizes that fall on it, and its largest size.
                const auto& w = s.stepwise;
                for (auto preset : allCaptureSessionPresets()) {
                    const QSize p = captureSessionPresetSize(preset);
                    if (p.isEmpty() || unsigned(p.width()) < w.min_width ||
                        unsigned(p.width()) > w.max_width || unsigned(p.height()) < w.min_height ||
                        unsigned(p.height()) > w.max_height)
                        continue;
                    // A preset counts only if it lies on the driver's grid, measured from the
                    // minimum. With a 160x120 minimum and steps of 16x8, 1280x720 fits: 1120 is 70
                    // steps of 16 and 600 is 75 steps of 8. A step of 0 is treated as 1.
                    if ((unsigned(p.width()) - w.min_width) % std::max(1u, w.step_width) == 0 &&
                        (unsigned(p.height()) - w.min_height) % std::max(1u, w.step_height) == 0)
                        add(p);
                }
                add(QSize(int(w.max_width), int(w.max_height)));
                // A range is described by a single entry, so there is no further index to ask for.
                break;
            }
        }
    }
    return sizes;
}

// Gain runs linearly over the ISO range.
float isoFromGain(const V4L2Camera::Control& gain, int value) {
    // Without a usable gain range the ISO is fixed at its minimum, which matches the maxISO that
    // describe gives such a camera. It also keeps the division below from dividing by zero.
    if (!gain.present || gain.maximum <= gain.minimum)
        return V4L2Camera::ISO_MIN;
    // With a gain range of 0 to 100, a value of 25 gives t = 0.25 and so an ISO a quarter of the
    // way from ISO_MIN to ISO_MAX.
    const double t = double(value - gain.minimum) / double(gain.maximum - gain.minimum);
    return float(V4L2Camera::ISO_MIN + std::clamp(t, 0.0, 1.0) * (V4L2Camera::ISO_MAX - V4L2Camera::ISO_MIN));
}

// Inverse of isoFromGain, rounded to the nearest gain step. An ISO outside the range is clamped to
// an end, so the result stays within the control's limits. The caller checks that the control is
// present.
int gainFromIso(const V4L2Camera::Control& gain, float iso) {
    const double t = (double(iso) - V4L2Camera::ISO_MIN) / (V4L2Camera::ISO_MAX - V4L2Camera::ISO_MIN);
    return gain.minimum + int(std::lround(std::clamp(t, 0.0, 1.0) * (gain.maximum - gain.minimum)));
}

// Absolute exposure counts in units of 100 microseconds.
double durationFromExposure(int value) {
    // 333 units come to 0.0333 s, about 1/30 s. Values below 1 count as one unit, so a duration is
    // never zero.
    return std::max(1, value) * 1e-4;
}

// Turns seconds back into driver units: 1/30 s is 333.3 units and becomes 333. The lower bound is
// at least 1, and the upper bound is raised to it if needed, since std::clamp requires its bounds
// in order.
int exposureFromDuration(const V4L2Camera::Control& c, double seconds) {
    const int lo = std::max(1, c.minimum);
    return std::clamp(int(std::lround(seconds * 1e4)), lo, std::max(lo, c.maximum));
}

// Larger focus values focus nearer; lens position 0 is the nearest.
float lensFromFocus(const V4L2Camera::Control& c, int value) {
    // With no range there is no position to work out, so the middle is reported and a division by
    // zero avoided.
    if (c.maximum <= c.minimum)
        return 0.5f;
    // On a range of 0 to 250, a focus value of 50 gives (250 - 50) / 250 = 0.8, and 250 gives 0,
    // the nearest.
    return float(std::clamp(double(c.maximum - value) / double(c.maximum - c.minimum), 0.0, 1.0));
}

// Inverse of lensFromFocus: on a range of 0 to 250, position 0.8 gives 250 - 200 = 50. The
// position is not clamped here, so it has to be within 0 to 1 already.
int focusFromLens(const V4L2Camera::Control& c, float position) {
    return c.maximum - int(std::lround(double(position) * (c.maximum - c.minimum)));
}

// A control with a positive minimum is read as a ratio, the minimum being 1x: a range of 100 to
// 500 gives 5x. A range starting at 0 or below has no such ratio, so it is given the digital
// limit, as is a camera without hardware zoom.
double maxZoomFor(const V4L2Camera::Control& c) {
    if (!c.present || c.maximum <= c.minimum)
        return V4L2Camera::DIGITAL_ZOOM_MAX;
    return c.minimum > 0 ? double(c.maximum) / double(c.minimum) : V4L2Camera::DIGITAL_ZOOM_MAX;
}

// Uses the same two readings of the range as maxZoomFor, and the two must change together. With a
// range of 100 to 500, factor 2 gives 200. With a minimum of 0 or less, factors from 1 to
// DIGITAL_ZOOM_MAX are spread evenly over the range.
int zoomFromFactor(const V4L2Camera::Control& c, double factor) {
    if (c.minimum > 0)
        return std::clamp(int(std::lround(factor * c.minimum)), c.minimum, c.maximum);
    const double t = (factor - 1.0) / (V4L2Camera::DIGITAL_ZOOM_MAX - 1.0);
    return c.minimum + int(std::lround(std::clamp(t, 0.0, 1.0) * (c.maximum - c.minimum)));
}

// The driver reports only a colour temperature, so the tint is taken as 0. Each gain is then held
// between 1 and maxGain.
WhiteBalanceGains gainsForTemperature(float kelvin, float maxGain) {
    WhiteBalanceGains g = WhiteBalance::gainsForTemperatureAndTint({kelvin, 0.0f});
    g.redGain = std::clamp(g.redGain, 1.0f, maxGain);
    g.greenGain = std::clamp(g.greenGain, 1.0f, maxGain);
    g.blueGain = std::clamp(g.blueGain, 1.0f, maxGain);
    return g;
}

} // namespace

// ---- probing

std::vector<V4L2Camera::Probe> V4L2Camera::probeDevices(const QString& devicePattern) {
    std::vector<Probe> found;
    // The holder is copied into each Probe, so a camera made from it later talks to the device
    // through the same I/O object that found it.
    const std::shared_ptr<V4L2DeviceIO> ioHolder = V4L2DeviceIO::current();
    V4L2DeviceIO& io = *ioHolder;
    const QFileInfo pattern(devicePattern.isEmpty() ? V4L2DeviceIO::deviceFolder() + QStringLiteral("/video*")
                                                    : devicePattern);
    QDir dir(pattern.path());
    if (!dir.exists())
        return found;
    // Device nodes are neither regular files nor folders, and QDir lists them only when
    // QDir::System is given.
    QStringList nodes = dir.entryList({pattern.fileName()}, QDir::System | QDir::Files | QDir::Readable);
    static const QRegularExpression digits(QStringLiteral("(\\d+)$"));
    // Sorts by the number at the end of the name, so that video2 comes before video10; plain text
    // order would reverse them.
    std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) {
        const auto ma = digits.match(a), mb = digits.match(b);
        if (ma.hasMatch() && mb.hasMatch())
            return ma.captured(1).toInt() < mb.captured(1).toInt();
        return a < b;
    });
    for (const QString& node : nodes) {
        const QString path = dir.filePath(node);
        // A node that cannot be opened, for example for lack of permission, is logged and skipped,
        // so one bad node does not hide the others.
        const int fd = io.open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            fdLog("capture", QStringLiteral("%1 skipped: %2").arg(path, errnoText(errno)));
            continue;
        }
        v4l2_capability cap{};
        if (xioctl(io, fd, VIDIOC_QUERYCAP, &cap) != 0) {
            io.close(fd);
            continue;
        }
        // capabilities covers the whole physical device, while device_caps covers just this node.
        // Where the driver fills in device_caps it has to be used, or a webcam's metadata node
        // would pass for one that captures video.
        const unsigned caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
            io.close(fd);
            continue;
        }
        Probe p;
        p.io = ioHolder;
        p.path = path;
        p.card = QString::fromUtf8(reinterpret_cast<const char*>(cap.card)).trimmed();
        p.busInfo = QString::fromUtf8(reinterpret_cast<const char*>(cap.bus_info)).trimmed();
        p.frameSizes = frameSizes(io, fd);
        p.exposureAuto = queryControl(io, fd, V4L2_CID_EXPOSURE_AUTO);
        p.exposureAbsolute = queryControl(io, fd, V4L2_CID_EXPOSURE_ABSOLUTE);
        p.gain = queryControl(io, fd, V4L2_CID_GAIN);
        p.focusAuto = queryControl(io, fd, V4L2_CID_FOCUS_AUTO);
        p.focusAbsolute = queryControl(io, fd, V4L2_CID_FOCUS_ABSOLUTE);
        p.whiteBalanceAuto = queryControl(io, fd, V4L2_CID_AUTO_WHITE_BALANCE);
        p.whiteBalanceTemperature = queryControl(io, fd, V4L2_CID_WHITE_BALANCE_TEMPERATURE);
        p.zoomAbsolute = queryControl(io, fd, V4L2_CID_ZOOM_ABSOLUTE);
        p.flashLedMode = queryControl(io, fd, V4L2_CID_FLASH_LED_MODE);
        // The node is closed again once it is read, so probing does not keep the device open. The
        // camera opens it by path when it first needs it.
        io.close(fd);
        fdLog("capture",
              QStringLiteral("found %1 (%2) with %3 frame sizes").arg(path, p.card).arg(p.frameSizes.size()));
        found.push_back(std::move(p));
    }
    return found;
}

// Turns what the probe found into the ranges, formats and modes offered to users of the camera.
// Each mode is listed only if the control behind it exists, and applyState depends on the same
// controls when it carries a mode out.
CaptureDevice::Description V4L2Camera::describe(const Probe& p, CaptureDevicePosition position,
                                                CaptureDeviceType type, const QString& name) {
    Description d;
    // The bus info is preferred because it names where the camera is attached, while the number in
    // the node's path can change from one connection to the next.
    d.uniqueID = QStringLiteral("v4l2:") + (p.busInfo.isEmpty() ? p.path : p.busInfo);
    d.localizedName = name.isEmpty() ? p.card : name;
    d.modelID = p.card;
    d.position = position;
    d.deviceType = type;

    // Both parts are needed: the manual entry to turn the automatics off, and the absolute control
    // to set a time. Without them only automatic exposure is offered.
    const bool customExposure = hasMenu(p.exposureAuto, V4L2_EXPOSURE_MANUAL) && p.exposureAbsolute.present;
    CaptureDeviceFormat base;
    base.minISO = ISO_MIN;
    base.maxISO = p.gain.present && p.gain.maximum > p.gain.minimum ? ISO_MAX : ISO_MIN;
    if (p.exposureAbsolute.present) {
        base.minExposureDuration = durationFromExposure(p.exposureAbsolute.minimum);
        base.maxExposureDuration = durationFromExposure(p.exposureAbsolute.maximum);
    } else {
        // With no exposure control the duration cannot be set, so the range shrinks to a single
        // value.
        base.minExposureDuration = base.maxExposureDuration = 1.0 / 30.0;
    }
    base.videoMaxZoomFactor = maxZoomFor(p.zoomAbsolute);
    base.maxFrameRate = 30.0;

    std::vector<QSize> sizes = p.frameSizes;
    if (sizes.empty())
        sizes.push_back(QSize(640, 480)); // every webcam streams this; some list nothing
    QSize photo;
    // Picks the photo size: a 4:3 size beats any other shape, and within the same shape the larger
    // area wins. From 1920x1080, 640x480 and 1280x960 the result is 1280x960, although 1920x1080
    // has more pixels. Areas are computed in 64 bits so that large sizes cannot overflow.
    for (const QSize& s : sizes) {
        const bool fourThree = s.width() * 3 == s.height() * 4;
        const bool photoIsFourThree = photo.isValid() && photo.width() * 3 == photo.height() * 4;
        if (!photo.isValid() || (fourThree && !photoIsFourThree) ||
            (fourThree == photoIsFourThree &&
             qint64(s.width()) * s.height() > qint64(photo.width()) * photo.height()))
            photo = s;
    }
    // The Photo preset takes the size chosen above, and every other preset is offered only if the
    // camera lists exactly its size.
    for (auto preset : allCaptureSessionPresets()) {
        QSize size = captureSessionPresetSize(preset);
        if (preset == CaptureSessionPreset::Photo)
            size = photo;
        else if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
            continue;
        CaptureDeviceFormat f = base;
        f.preset = preset;
        f.videoDimensions = size;
        f.photoDimensions = size;
        d.formats.push_back(f);
    }

    // The exposure bias has no V4L2 control that webcams share: the range stays 0.
    d.maxWhiteBalanceGain = 4.0f;
    d.exposureModes.push_back(ExposureMode::ContinuousAutoExposure);
    if (customExposure) {
        d.exposureModes.push_back(ExposureMode::Locked);
        d.exposureModes.push_back(ExposureMode::Custom);
    }
    if (p.focusAuto.present)
        d.focusModes.push_back(FocusMode::ContinuousAutoFocus);
    // A camera with only the autofocus switch can still lock: switching it off stops the
    // automatics. Choosing a lens position needs the absolute control, hence the separate flag
    // below.
    if (p.focusAbsolute.present || p.focusAuto.present)
        d.focusModes.push_back(FocusMode::Locked);
    d.lockingFocusWithCustomLensPositionSupported = p.focusAbsolute.present;
    if (p.whiteBalanceAuto.present)
        d.whiteBalanceModes.push_back(WhiteBalanceMode::ContinuousAutoWhiteBalance);
    if (p.whiteBalanceTemperature.present)
        d.whiteBalanceModes.push_back(WhiteBalanceMode::Locked);
    d.lockingWhiteBalanceWithCustomDeviceGainsSupported = p.whiteBalanceTemperature.present;
    d.hasTorch = hasMenu(p.flashLedMode, V4L2_FLASH_LED_MODE_TORCH);
    d.photoFormats = {CapturePhotoFormat::JPEG, CapturePhotoFormat::HEIF, CapturePhotoFormat::Uncompressed};
    d.maxPhotoQualityPrioritization = PhotoQualityPrioritization::Quality;
    d.focalLength = 30;
    return d;
}

// ---- life

V4L2Camera::V4L2Camera(const Probe& probe, CaptureDevicePosition position, CaptureDeviceType type,
                       const QString& name, double magnification)
    : CaptureDevice([&] {
          // The base class is built before this class's members exist, so the lambda works from
          // the constructor's arguments alone.
          Description d = describe(probe, position, type, name);
          d.magnification = magnification;
          return d;
      }()),
      m_probe(probe), m_io(probe.io ? probe.io : V4L2DeviceIO::current()),
      m_digitalZoom(!(probe.zoomAbsolute.present && probe.zoomAbsolute.maximum > probe.zoomAbsolute.minimum)),
      m_photoQueue(std::make_unique<SerialQueue>(QStringLiteral("com.framedesk.v4l2.photo.") + uniqueID())) {}

// The order matters. The stream thread posts to m_photoQueue, so it is joined first; the queue's
// jobs use this object, so the queue goes next; the descriptor is closed last.
V4L2Camera::~V4L2Camera() {
    stopRunning();
    m_photoQueue.reset();
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0)
        m_io->close(m_fd);
}

bool V4L2Camera::isConnected() const {
    return m_connected.load();
}

// Closes the descriptor only after a disconnection; a camera that was merely stopped keeps it, so
// its controls can still be set. Call it only once the stream thread is joined, because streamLoop
// works on its own copy of the descriptor. Resetting m_fd to -1 makes the next openDevice open the
// path again.
void V4L2Camera::closeIfGone() {
    std::lock_guard lock(m_fdMutex);
    if (!m_connected.load() && m_fd >= 0) {
        m_io->close(m_fd);
        m_fd = -1;
    }
}

// Opens the node on first use and does nothing if it is already open. It takes m_fdMutex itself,
// so call it before taking that lock, as startStreaming does. On failure m_fd stays negative, and
// a later call tries again.
bool V4L2Camera::openDevice(Error* error) const {
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0)
        return true;
    m_fd = m_io->open(m_probe.path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK);
    if (m_fd < 0) {
        // errno is saved at once, because building the message strings may change it.
        const int code = errno;
        if (error) {
            const QString who = QStringLiteral("%1 (%2)").arg(localizedName(), m_probe.path);
            *error =
                code == EBUSY
                    ? CaptureDeviceError::make(CaptureDeviceError::DeviceLocked,
                                               QStringLiteral("%1 is in use by another program.").arg(who))
                    : CaptureDeviceError::make(
                          CaptureDeviceError::DeviceNotAvailable,
                          QStringLiteral("%1 could not be opened: %2").arg(who, errnoText(code)));
        }
        return false;
    }
    return true;
}

// Adds opening the device to the base class's check, so settings can be applied while the camera
// is not streaming. startRunning calls the base version directly, since startStreaming opens the
// device itself.
bool V4L2Camera::canConfigure(Error* error) const {
    return CaptureDevice::canConfigure(error) && openDevice(error);
}

// Writes one control and turns a refusal into an error. A closed descriptor is reported as ENODEV,
// and only EBUSY and ENODEV have kinds of their own; other codes count as an invalid argument.
// error may be null, as it is when applyState puts old values back.
bool V4L2Camera::setControl(unsigned id, int value, Error* error) const {
    std::lock_guard lock(m_fdMutex);
    v4l2_control c{};
    c.id = id;
    c.value = value;
    if (m_fd < 0 || xioctl(*m_io, m_fd, VIDIOC_S_CTRL, &c) != 0) {
        const int code = m_fd < 0 ? ENODEV : errno;
        if (error) {
            const QString what = controlName(id);
            const auto kind = code == EBUSY    ? CaptureDeviceError::DeviceLocked
                              : code == ENODEV ? CaptureDeviceError::DeviceNotAvailable
                                               : CaptureDeviceError::InvalidArgument;
            *error = CaptureDeviceError::make(kind, QStringLiteral("%1 (%2): %3 could not be set to %4: %5")
                                                        .arg(localizedName(), m_probe.path, what)
                                                        .arg(value)
                                                        .arg(errnoText(code)));
        }
        return false;
    }
    return true;
}

// Gives the driver's own name for the control, for use in error messages. An unlisted id or an
// empty name falls back to hexadecimal: 255 would read "control 0xff".
QString V4L2Camera::controlName(unsigned id) const {
    const Probe& p = m_probe;
    for (const auto& [cid, control] : {std::pair{unsigned(V4L2_CID_EXPOSURE_AUTO), &p.exposureAuto},
                                       {V4L2_CID_EXPOSURE_ABSOLUTE, &p.exposureAbsolute},
                                       {V4L2_CID_GAIN, &p.gain},
                                       {V4L2_CID_FOCUS_AUTO, &p.focusAuto},
                                       {V4L2_CID_FOCUS_ABSOLUTE, &p.focusAbsolute},
                                       {V4L2_CID_AUTO_WHITE_BALANCE, &p.whiteBalanceAuto},
                                       {V4L2_CID_WHITE_BALANCE_TEMPERATURE, &p.whiteBalanceTemperature},
                                       {V4L2_CID_ZOOM_ABSOLUTE, &p.zoomAbsolute},
                                       {V4L2_CID_FLASH_LED_MODE, &p.flashLedMode}}) {
        if (cid == id && !control->name.isEmpty())
            return control->name;
    }
    return QStringLiteral("control 0x%1").arg(id, 0, 16);
}

// Returns no value both when the device is closed and when the driver refuses the read, so callers
// keep what they had.
std::optional<int> V4L2Camera::getControl(unsigned id) const {
    std::lock_guard lock(m_fdMutex);
    v4l2_control c{};
    c.id = id;
    if (m_fd < 0 || xioctl(*m_io, m_fd, VIDIOC_G_CTRL, &c) != 0)
        return std::nullopt;
    return c.value;
}

// Overwrites only the parts of the state that the camera itself is choosing; values the user set
// in a manual mode stay as they are. If the device cannot be opened or a reading fails, the old
// value remains.
void V4L2Camera::applyAutomaticValues(State& s) const {
    if (!openDevice(nullptr))
        return;
    // What the camera's own automatics chose, where it tells. A locked exposure keeps what the
    // automatics last chose, so it is read too (the camera holds it once switched to manual).
    if (s.exposureMode == ExposureMode::ContinuousAutoExposure || s.exposureMode == ExposureMode::Locked) {
        if (m_probe.exposureAbsolute.present) {
            if (auto v = getControl(V4L2_CID_EXPOSURE_ABSOLUTE))
                s.exposureDuration = durationFromExposure(*v);
        }
        if (m_probe.gain.present) {
            if (auto v = getControl(V4L2_CID_GAIN))
                s.iso = isoFromGain(m_probe.gain, *v);
        }
    }
    if (s.focusMode == FocusMode::ContinuousAutoFocus && m_probe.focusAbsolute.present) {
        if (auto v = getControl(V4L2_CID_FOCUS_ABSOLUTE))
            s.lensPosition = lensFromFocus(m_probe.focusAbsolute, *v);
    }
    if (s.whiteBalanceMode == WhiteBalanceMode::ContinuousAutoWhiteBalance &&
        m_probe.whiteBalanceTemperature.present) {
        if (auto v = getControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE))
            s.whiteBalanceGains = gainsForTemperature(float(*v), maxWhiteBalanceGain());
    }
}

// Moves the camera from state a to state b by writing only what differs. In each group the mode
// goes before its value, because drivers commonly refuse or ignore a manual value while the
// automatic mode is on. A changed preset comes last, since it may restart the stream.
bool V4L2Camera::applyState(const State& a, const State& b, Error* error) {
    if (!openDevice(error))
        return false;
    const Probe& p = m_probe;
    bool ok = true;
    // What this change wrote, with the values before, so that a refused write puts them back:
    // a change takes effect whole or not at all.
    std::vector<std::pair<unsigned, int>> written;
    // After the first refusal later calls do nothing, so error keeps the first cause. The old
    // value is read before the write; if it cannot be read, there is nothing to put back for that
    // control.
    auto set = [&](unsigned id, int value) {
        if (!ok)
            return;
        const std::optional<int> before = getControl(id);
        ok = setControl(id, value, error);
        if (ok && before)
            written.emplace_back(id, *before);
    };

    const bool manualExposure =
        b.exposureMode == ExposureMode::Custom || b.exposureMode == ExposureMode::Locked;
    // Locked and Custom both mean manual to the driver. For automatic exposure, full auto is used
    // if the menu has it, and otherwise aperture priority, in which the camera still picks the
    // exposure time.
    if (a.exposureMode != b.exposureMode && p.exposureAuto.present) {
        if (manualExposure)
            set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
        else
            set(V4L2_CID_EXPOSURE_AUTO, hasMenu(p.exposureAuto, V4L2_EXPOSURE_AUTO)
                                            ? V4L2_EXPOSURE_AUTO
                                            : V4L2_EXPOSURE_APERTURE_PRIORITY);
    }
    // A change of mode writes both values even if they are equal in a and b, because the
    // automatics may have moved the controls in the meantime.
    if (manualExposure) {
        if (p.exposureAbsolute.present &&
            (a.exposureDuration != b.exposureDuration || a.exposureMode != b.exposureMode))
            set(V4L2_CID_EXPOSURE_ABSOLUTE, exposureFromDuration(p.exposureAbsolute, b.exposureDuration));
        if (p.gain.present && (a.iso != b.iso || a.exposureMode != b.exposureMode))
            set(V4L2_CID_GAIN, gainFromIso(p.gain, b.iso));
    }

    // Autofocus is switched off before the lens is moved, or it could move the lens away again.
    if (a.focusMode != b.focusMode && p.focusAuto.present)
        set(V4L2_CID_FOCUS_AUTO, b.focusMode == FocusMode::ContinuousAutoFocus ? 1 : 0);
    if (b.focusMode == FocusMode::Locked && p.focusAbsolute.present &&
        (a.lensPosition != b.lensPosition || a.focusMode != b.focusMode))
        set(V4L2_CID_FOCUS_ABSOLUTE, focusFromLens(p.focusAbsolute, b.lensPosition));

    if (a.whiteBalanceMode != b.whiteBalanceMode && p.whiteBalanceAuto.present)
        set(V4L2_CID_AUTO_WHITE_BALANCE,
            b.whiteBalanceMode == WhiteBalanceMode::ContinuousAutoWhiteBalance ? 1 : 0);
    if (b.whiteBalanceMode == WhiteBalanceMode::Locked && p.whiteBalanceTemperature.present &&
        (!(a.whiteBalanceGains == b.whiteBalanceGains) || a.whiteBalanceMode != b.whiteBalanceMode)) {
        // The control takes only a temperature, so the gains are converted and their tint is
        // dropped. The result is clamped: 7000 K on a control that ends at 6500 becomes 6500.
        const float kelvin = temperatureAndTintValues(b.whiteBalanceGains).temperature;
        const auto& c = p.whiteBalanceTemperature;
        set(V4L2_CID_WHITE_BALANCE_TEMPERATURE, std::clamp(int(std::lround(kelvin)), c.minimum, c.maximum));
    }

    // With digital zoom nothing is written to the camera; frames and photos are cropped by
    // zoomed() instead.
    if (a.videoZoomFactor != b.videoZoomFactor && !m_digitalZoom)
        set(V4L2_CID_ZOOM_ABSOLUTE, zoomFromFactor(p.zoomAbsolute, b.videoZoomFactor));
    if (a.torchMode != b.torchMode && hasTorch())
        set(V4L2_CID_FLASH_LED_MODE,
            b.torchMode == TorchMode::On ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE);
    if (!ok) {
        // Undone in reverse, so that values go back before their mode. If gain is refused after a
        // switch to manual and a new exposure time, the time is restored while the camera is still
        // in manual, and automatic exposure is switched back on after that.
        for (auto it = written.rbegin(); it != written.rend(); ++it)
            setControl(it->first, it->second, nullptr);
        return false;
    }

    // The driver does not change the frame size under a running stream, so the stream has to stop
    // first. When the camera is not running there is nothing to restart here.
    if (a.preset != b.preset && isRunning()) {
        // A new frame size: the stream starts again with it.
        if (std::this_thread::get_id() == m_stream.get_id()) {
            // Waiting for the stream thread from that same thread could never finish, so the
            // change is refused.
            if (error)
                *error = CaptureDeviceError::make(
                    CaptureDeviceError::InvalidArgument,
                    QStringLiteral("The preset cannot change from inside a frame handler."));
            return false;
        }
        // Keeps startRunning and stopRunning out while the thread is replaced. m_running stays
        // true during a successful restart, so photos can still be asked for, and those already
        // waiting are served by the new stream.
        std::lock_guard lock(m_runMutex);
        m_stop = true;
        if (m_stream.joinable())
            m_stream.join();
        stopStreaming();
        CaptureDeviceFormat format;
        for (const auto& f : formats()) {
            if (f.preset == b.preset)
                format = f;
        }
        if (!startStreaming(format, error)) {
            // No stream thread is left at this point, so the photos still waiting would get no
            // frame; they are answered with an error instead.
            m_running = false;
            failPending(CaptureDeviceError::CaptureFailed,
                        QStringLiteral("The camera stopped when its frame size changed."));
            return false;
        }
        // Must be cleared before the thread starts, or streamLoop would see the old stop request
        // and return at once.
        m_stop = false;
        m_stream = std::thread([this] { streamLoop(); });
    }
    return true;
}

// ---- streaming

bool V4L2Camera::startStreaming(const CaptureDeviceFormat& format, Error* error) {
    // Follows the V4L2 sequence: set the format, request buffers, map and queue each one, then
    // switch streaming on. A failure part-way returns with the buffers mapped so far still in
    // m_buffers, where stopStreaming can release them.
    if (!openDevice(error))
        return false;
    std::lock_guard lock(m_fdMutex);
    // Reads errno before anything else can change it. EBUSY overrides the given code, because it
    // means that another program is holding the camera.
    auto fail = [&](CaptureDeviceError::Code code, const QString& what) {
        const int e = errno;
        const QString who = QStringLiteral("%1 (%2)").arg(localizedName(), m_probe.path);
        if (error)
            *error =
                e == EBUSY
                    ? CaptureDeviceError::make(CaptureDeviceError::DeviceLocked,
                                               QStringLiteral("%1 is in use by another program.").arg(who))
                    : CaptureDeviceError::make(code,
                                               QStringLiteral("%1: %2: %3").arg(who, what, errnoText(e)));
        return false;
    };
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = unsigned(format.videoDimensions.width());
    fmt.fmt.pix.height = unsigned(format.videoDimensions.height());
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(*m_io, m_fd, VIDIOC_S_FMT, &fmt) != 0)
        return fail(CaptureDeviceError::CaptureFailed, QStringLiteral("the frame format was refused"));
    // The driver may accept the call but answer with another pixel format, and streamLoop can read
    // only RGB24. The ioctl itself succeeded, so errno is set by hand for the message.
    if (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24) {
        errno = EINVAL;
        return fail(CaptureDeviceError::CaptureFailed, QStringLiteral("no RGB frames"));
    }
    // The driver may have adjusted the requested size, so what it wrote back is used from here on.
    m_streamSize = QSize(int(fmt.fmt.pix.width), int(fmt.fmt.pix.height));
    // Rows can be padded, so the driver's line length is used where it gives one. Otherwise rows
    // are taken as packed at 3 bytes a pixel: 1920 bytes for a width of 640.
    m_bytesPerLine = fmt.fmt.pix.bytesperline ? int(fmt.fmt.pix.bytesperline) : m_streamSize.width() * 3;

    v4l2_requestbuffers req{};
    req.count = BUFFER_COUNT;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(*m_io, m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 2)
        return fail(CaptureDeviceError::CaptureFailed, QStringLiteral("no frame buffers"));
    m_buffers.assign(req.count, Buffer{});
    // A separate count, so that capturePhoto can read it without taking m_fdMutex.
    m_bufferCount = int(req.count);
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(*m_io, m_fd, VIDIOC_QUERYBUF, &buf) != 0)
            return fail(CaptureDeviceError::CaptureFailed,
                        QStringLiteral("a frame buffer could not be found"));
        void* start = m_io->mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
        if (start == MAP_FAILED)
            return fail(CaptureDeviceError::CaptureFailed,
                        QStringLiteral("a frame buffer could not be mapped"));
        // Recorded before the buffer is queued, so that stopStreaming unmaps it even if queueing
        // fails. A failed mapping is never recorded, and its entry keeps its empty start.
        m_buffers[i] = {start, buf.length};
        if (xioctl(*m_io, m_fd, VIDIOC_QBUF, &buf) != 0)
            return fail(CaptureDeviceError::CaptureFailed,
                        QStringLiteral("a frame buffer could not be queued"));
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(*m_io, m_fd, VIDIOC_STREAMON, &type) != 0)
        return fail(CaptureDeviceError::CaptureFailed, QStringLiteral("streaming would not start"));
    return true;
}

// Releases the stream's resources, and copes with a start that got only part of the way. The
// stream thread must have ended, because it reads the mapped memory. Streaming stops first, then
// the buffers are unmapped, and only then can the driver free them; while they are allocated it
// may refuse a new frame size.
void V4L2Camera::stopStreaming() {
    std::lock_guard lock(m_fdMutex);
    if (m_fd < 0)
        return;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(*m_io, m_fd, VIDIOC_STREAMOFF, &type);
    for (auto& b : m_buffers) {
        if (b.start && b.start != MAP_FAILED)
            m_io->munmap(b.start, b.length);
    }
    m_buffers.clear();
    v4l2_requestbuffers req{};
    // A request for 0 buffers frees those the driver holds.
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    xioctl(*m_io, m_fd, VIDIOC_REQBUFS, &req);
}

bool V4L2Camera::startRunning(Error* error) {
    std::lock_guard lock(m_runMutex);
    // Starting a camera that is already running succeeds and changes nothing.
    if (m_running.load())
        return true;
    if (m_stream.joinable()) {
        // The stream ended by itself (unplugged): tidy it before starting again.
        m_stream.join();
        stopStreaming();
        closeIfGone();
    }
    if (!CaptureDevice::canConfigure(error))
        return false;
    // A failed start can leave some buffers mapped, so stopStreaming clears them before the error
    // is returned.
    if (!startStreaming(activeFormat(), error)) {
        stopStreaming();
        return false;
    }
    // Both flags are set before the thread exists. streamLoop clears m_running if the device
    // vanishes, and setting it after the start could overwrite that.
    m_stop = false;
    m_running = true;
    m_stream = std::thread([this] { streamLoop(); });
    fdLog("capture", QStringLiteral("%1 streaming %2x%3")
                         .arg(m_probe.path)
                         .arg(m_streamSize.width())
                         .arg(m_streamSize.height()));
    return true;
}

// Stops the thread, releases the buffers and answers the photos still waiting. It waits for the
// stream thread, so it must not be called from that thread.
void V4L2Camera::stopRunning() {
    std::lock_guard lock(m_runMutex);
    // No thread to join means that the stream is already tidied up. One that ended by itself after
    // an unplug is still joinable and takes the full path below.
    if (!m_stream.joinable()) {
        m_running = false;
        return;
    }
    m_stop = true;
    m_stream.join();
    stopStreaming();
    closeIfGone();
    // Cleared before the waiting photos are failed, so that capturePhoto refuses requests from
    // then on.
    m_running = false;
    failPending(CaptureDeviceError::CaptureFailed,
                QStringLiteral("The camera stopped before the photo was taken."));
}

bool V4L2Camera::isRunning() const {
    return m_running.load();
}

// Body of the stream thread: waits for a frame, takes the newest, copies it out, gives the buffer
// back, then serves photos and live frames. It ends when m_stop is set or the device is lost. The
// refresh interval is measured in real time, the stall timeout on the app's clock.
void V4L2Camera::streamLoop() {
    V4L2DeviceIO& io = *m_io;
    std::uint64_t sequence = 0;
    double lastRefresh = monotonicNow();
    // On the app's clock, so a stall can be waited out in simulated time.
    double lastFrameAt = Clock::shared()->now();
    bool stallReported = false;
    int fd;
    {
        std::lock_guard lock(m_fdMutex);
        // A copy is enough, because the descriptor is closed only after this thread is joined.
        // Using it without the lock lets settings be changed while the loop waits for a frame.
        fd = m_fd;
    }
    const QString who = QStringLiteral("%1 (%2)").arg(localizedName(), m_probe.path);
    // Marks the camera as gone, answers the waiting photos and reports the error. The descriptor
    // is left open here; closeIfGone closes it once this thread is joined.
    auto disconnected = [&] {
        fdWarn("capture", QStringLiteral("%1 stopped delivering frames: it was unplugged").arg(who));
        m_connected = false;
        m_running = false;
        const Error gone = CaptureDeviceError::make(CaptureDeviceError::DeviceNotAvailable,
                                                    QStringLiteral("%1 was disconnected.").arg(who));
        failPending(CaptureDeviceError::DeviceNotAvailable, gone.description);
        deliverRuntimeError(gone);
    };
    while (!m_stop.load()) {
        pollfd pfd{fd, POLLIN, 0};
        // The 100 ms limit lets the loop notice m_stop, and check for a stall, even when no frame
        // arrives.
        const int r = poll(&pfd, 1, 100);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return disconnected();
        if (r == 0) {
            // A camera that stops sending pictures answers the photos waiting for one instead of
            // leaving them (and a shoot counting on them) waiting for ever; one asked for during
            // the silence gets its own wait.
            const double now = Clock::shared()->now();
            const std::optional<double> waitingSince = oldestPendingQueuedAt();
            // The wait counts from the later of the last frame and the oldest request. With the
            // last frame at 10 s and a photo queued at 14 s, the timeout runs from 14 s.
            if (waitingSince && now - std::max(lastFrameAt, *waitingSince) >= STALL_TIMEOUT) {
                // Warns once per silence, although further photos may fail during it; the next
                // good frame resets the flag.
                if (!stallReported)
                    fdWarn("capture", QStringLiteral("%1 sent no picture for %2 s")
                                          .arg(who)
                                          .arg(now - lastFrameAt, 0, 'f', 1));
                stallReported = true;
                failPending(CaptureDeviceError::DeviceStalled,
                            QStringLiteral("%1 stopped sending pictures.").arg(who));
            }
            continue;
        }

        // Take every filled buffer and keep only the newest: the others are stale.
        v4l2_buffer newest{};
        int taken = 0;
        bool gone = false;
        // The descriptor is non-blocking, so the loop ends with EAGAIN once no filled buffer is
        // left. Whenever a newer frame turns up, the buffer held until then goes back to the
        // driver, so at most one is kept.
        for (;;) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (xioctl(io, fd, VIDIOC_DQBUF, &buf) != 0) {
                // EAGAIN: none left. EIO: libv4l2 could not decode several frames in a row; the
                // frames are lost but the camera goes on. Anything else: the device is gone.
                gone = errno != EAGAIN && errno != EIO;
                if (errno == EIO)
                    fdWarn("capture", QStringLiteral("%1 sent frames that could not be read").arg(who));
                break;
            }
            if (taken > 0 && xioctl(io, fd, VIDIOC_QBUF, &newest) != 0 && errno == ENODEV)
                gone = true;
            newest = buf;
            ++taken;
        }
        if (gone) {
            if (taken > 0)
                xioctl(io, fd, VIDIOC_QBUF, &newest);
            return disconnected();
        }
        if (taken == 0)
            continue;
        QImage frame;
        // Frames that the driver flags as damaged are not used, and the index is checked before it
        // picks a mapping.
        if (newest.index < m_buffers.size() && !(newest.flags & V4L2_BUF_FLAG_ERROR)) {
            // This image only points into the driver's buffer. The conversion below makes the
            // copy, and it has to come before the buffer is queued again, since the driver may
            // then overwrite it.
            const QImage view(static_cast<const uchar*>(m_buffers[newest.index].start), m_streamSize.width(),
                              m_streamSize.height(), m_bytesPerLine, QImage::Format_RGB888);
            // A frame with too few bytes is dropped: 640x480 with 1920-byte rows needs 921600.
            if (qsizetype(newest.bytesused) >= qsizetype(m_bytesPerLine) * m_streamSize.height())
                frame = view.convertToFormat(QImage::Format_RGB32);
        }
        // Only a timestamp flagged as monotonic can be compared with requestedAt; for others
        // serveFrame counts buffers.
        const bool monotonic =
            (newest.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        const double exposedAt = double(newest.timestamp.tv_sec) + double(newest.timestamp.tv_usec) / 1e6;
        if (xioctl(io, fd, VIDIOC_QBUF, &newest) != 0 && errno == ENODEV)
            return disconnected();
        {
            // Every drained buffer counts, even if its frame was unusable, because it is no longer
            // one that could predate the request. This comes before serveFrame, which reads the
            // count.
            std::lock_guard lock(m_pendingMutex);
            for (auto& p : m_pending)
                p.staleBuffers -= taken;
        }
        if (frame.isNull())
            continue;
        lastFrameAt = Clock::shared()->now();
        stallReported = false;

        // Photos get the uncropped frame, because each applies the zoom saved with its own
        // request, which may differ from the live zoom below.
        serveFrame(frame, exposedAt, monotonic);
        CaptureFrame live;
        live.image = m_digitalZoom ? zoomed(frame, videoZoomFactor()) : frame;
        live.sequence = ++sequence;
        live.timestamp = lastFrameAt;
        deliverFrame(live);

        const double now = monotonicNow();
        if (now - lastRefresh >= AUTO_REFRESH_INTERVAL) {
            lastRefresh = now;
            // On the photo thread: a refresh takes the configuration lock, which a preset change
            // holds while it waits for this thread.
            m_photoQueue->async([this] { refreshAutomaticValues(); });
        }
    }
}

// Photos are added at the back, so the front one has waited longest. Returns no value when none is
// waiting.
std::optional<double> V4L2Camera::oldestPendingQueuedAt() {
    std::lock_guard lock(m_pendingMutex);
    if (m_pending.empty())
        return std::nullopt;
    return m_pending.front().queuedAt;
}

// Finds the waiting photos that this frame may answer. They are removed under the lock but
// processed on the photo queue, so slow encoding does not hold up the stream thread. One frame can
// answer several photos.
void V4L2Camera::serveFrame(const QImage& frame, double exposedAt, bool comparableTime) {
    std::vector<PendingPhoto> ready;
    {
        std::lock_guard lock(m_pendingMutex);
        while (!m_pending.empty()) {
            const PendingPhoto& p = m_pending.front();
            // The driver's clock is CLOCK_MONOTONIC like ours; otherwise count drained buffers.
            const bool fresh = comparableTime ? exposedAt >= p.requestedAt : p.staleBuffers < 0;
            // Photos are kept in request order, so if this one needs a later frame, those behind
            // it wait as well.
            if (!fresh)
                break;
            ready.push_back(p);
            m_pending.pop_front();
        }
    }
    for (const PendingPhoto& p : ready) {
        // The job gets its own copy of the request. Copying the QImage shares its pixels instead
        // of duplicating them.
        m_photoQueue->async([this, p, frame] {
            deliverPhotoCaptured(p.requestId);
            CapturePhoto photo;
            photo.requestId = p.requestId;
            photo.format = p.settings.format;
            // Uses the settings saved at the time of the request, so a zoom change made since then
            // does not alter this photo.
            const QImage picture = m_digitalZoom ? zoomed(frame, p.state.videoZoomFactor) : frame;
            photo.metadata = photoMetadata(p.state, picture.size(), false);
            Error failure;
            if (p.settings.format == CapturePhotoFormat::Uncompressed) {
                photo.pixelBuffer = picture;
            } else {
                photo.fileData = PhotoEncoding::encode(
                    picture, p.settings.format, p.settings.qualityPrioritization, photo.metadata, &failure);
                // Empty data is how a failed encoding shows, and the photo is then delivered with
                // the error instead of a file.
                if (photo.fileData.isEmpty())
                    photo.error = failure;
            }
            // Fits the picture into a square of the given side and keeps its shape: 1280x960 with
            // a side of 320 gives 320x240.
            if (!photo.error && p.settings.previewMaxSide > 0)
                photo.previewPixelBuffer =
                    picture.scaled(p.settings.previewMaxSide, p.settings.previewMaxSide, Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation);
            deliverPhoto(photo);
        });
    }
}

// Answers every waiting photo with the given error. The queue is swapped out under the lock, so
// each request is taken just once, and the answers go through the photo queue, behind the jobs
// already posted there.
void V4L2Camera::failPending(CaptureDeviceError::Code code, const QString& why) {
    std::deque<PendingPhoto> dropped;
    {
        std::lock_guard lock(m_pendingMutex);
        dropped.swap(m_pending);
    }
    for (const PendingPhoto& p : dropped) {
        m_photoQueue->async([this, p, code, why] {
            CapturePhoto photo;
            photo.requestId = p.requestId;
            photo.format = p.settings.format;
            photo.error = CaptureDeviceError::make(code, why);
            deliverPhoto(photo);
        });
    }
}

// Digital zoom: cuts out the middle and scales it back to the full size. At factor 2 a 640x480
// frame yields the 320x240 area starting at 160,120. A factor of about 1 or less returns the frame
// unchanged, and the crop is never smaller than one pixel.
QImage V4L2Camera::zoomed(const QImage& frame, double factor) const {
    if (factor <= 1.0001 || frame.isNull())
        return frame;
    const int w = std::max(1, int(frame.width() / factor)), h = std::max(1, int(frame.height() / factor));
    return frame.copy((frame.width() - w) / 2, (frame.height() - h) / 2, w, h)
        .scaled(frame.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Queues a request for streamLoop to match with a frame exposed after it. The result comes later
// through deliverPhoto.
void V4L2Camera::capturePhoto(int requestId, const CapturePhotoSettings& settings) {
    std::optional<Error> problem;
    if (!isRunning())
        problem = CaptureDeviceError::make(CaptureDeviceError::SessionNotRunning,
                                           QStringLiteral("%1 is not running.").arg(localizedName()));
    else
        problem = checkPhotoSettings(settings);
    // A refused request is answered on the photo queue as well, so the caller gets errors the same
    // way as pictures.
    if (problem) {
        m_photoQueue->async([this, requestId, settings, problem] {
            CapturePhoto photo;
            photo.requestId = requestId;
            photo.format = settings.format;
            photo.error = problem;
            deliverPhoto(photo);
        });
        return;
    }
    PendingPhoto p;
    p.requestId = requestId;
    p.settings = settings;
    // The state is saved now, so that the photo's zoom and metadata reflect the settings at the
    // time of the request.
    p.state = state();
    // Two times on two clocks: this one is compared with the driver's timestamps, while queuedAt
    // is compared with the app's clock for the stall timeout.
    p.requestedAt = monotonicNow();
    p.queuedAt = Clock::shared()->now();
    // Any buffer may already hold a picture from before the request, so all of them must drain
    // first. With 4 buffers drained one at a time, the count goes 3, 2, 1, 0, and the fifth frame
    // brings it to -1 and is used.
    p.staleBuffers = m_bufferCount.load();
    std::lock_guard lock(m_pendingMutex);
    m_pending.push_back(p);
}
