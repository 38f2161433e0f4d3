/*
 * Decides at construction which cameras the program has, then answers lookups over that list. A
 * backend given by the caller comes first, then the FRAMEDESK_CAMERA variable, then whatever is
 * present: webcams found by probing, or else the synthetic cameras. Each webcam gets a position
 * and a lens kind, from the ini file or by default order, and the lookups go by that pair. The
 * lookup methods only read the list.
 */
#include "platform/media/capture/CaptureDeviceRegistry.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"
#include "platform/media/capture/SyntheticCamera.h"
#include "platform/media/capture/V4L2Camera.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

// Where one webcam goes: the position and lens kind it stands for, plus optional overrides from
// its ini section.
struct Placement {
    CaptureDevicePosition position = CaptureDevicePosition::Back;
    CaptureDeviceType type = CaptureDeviceType::WideAngle;
    QString name;
    double magnification = 0; // 0: the usual one of the lens kind
};

double usualMagnification(CaptureDeviceType type) {
    switch (type) {
    case CaptureDeviceType::Telephoto:
        return 2.0;
    case CaptureDeviceType::UltraWide:
        return 0.5;
    case CaptureDeviceType::WideAngle:
        break;
    }
    // The wide lens is the reference, so it and a value outside the enum both give 1.
    return 1.0;
}

// Ignores case and surrounding spaces. Other text, an empty value included, gives nullopt, which
// makes the caller skip the section.
std::optional<CaptureDevicePosition> positionFromText(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("back"))
        return CaptureDevicePosition::Back;
    if (t == QLatin1String("front"))
        return CaptureDevicePosition::Front;
    return std::nullopt;
}

std::optional<CaptureDeviceType> lensFromText(const QString& text) {
    // Dropping hyphens and spaces makes "Ultra-Wide", "ultra wide" and "ultrawide" all compare as
    // "ultrawide".
    const QString t = text.trimmed().toLower().remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    if (t == QLatin1String("wide") || t == QLatin1String("wideangle"))
        return CaptureDeviceType::WideAngle;
    if (t == QLatin1String("telephoto") || t == QLatin1String("tele"))
        return CaptureDeviceType::Telephoto;
    if (t == QLatin1String("ultrawide"))
        return CaptureDeviceType::UltraWide;
    return std::nullopt;
}

} // namespace

std::vector<std::shared_ptr<CaptureDevice>>
CaptureDeviceRegistry::placeWebcams(const std::vector<V4L2Camera::Probe>& probes) {
    // Holds pointers into probes, which stay valid because the vector is neither changed nor
    // destroyed during this call.
    std::vector<std::pair<const V4L2Camera::Probe*, Placement>> chosen;
    // A position and lens pair can be filled once; a later section asking for the same pair is
    // dropped without a warning.
    auto taken = [&](const Placement& p) {
        return std::any_of(chosen.begin(), chosen.end(), [&](const auto& c) {
            return c.second.position == p.position && c.second.type == p.type;
        });
    };
    const QString path = CaptureDeviceRegistry::configPath();
    // The file's existence alone turns off the default placement. With a file that matches no
    // webcam the result is empty, even if webcams are connected.
    if (QFileInfo::exists(path)) {
        QSettings ini(path, QSettings::IniFormat);
        for (const QString& group : ini.childGroups()) {
            ini.beginGroup(group);
            const QString device = ini.value(QStringLiteral("device")).toString();
            const QString card = ini.value(QStringLiteral("card")).toString();
            const QString bus = ini.value(QStringLiteral("bus")).toString();
            const auto position =
                positionFromText(ini.value(QStringLiteral("position"), QStringLiteral("back")).toString());
            const auto lens =
                lensFromText(ini.value(QStringLiteral("lens"), QStringLiteral("wide")).toString());
            const QString name = ini.value(QStringLiteral("name")).toString();
            const double magnification = ini.value(QStringLiteral("magnification"), 0.0).toDouble();
            // Must come before the continue statements below, or the next beginGroup would nest
            // inside this group and read the wrong keys.
            ini.endGroup();
            if (!position || !lens) {
                fdWarn("capture",
                       QStringLiteral("%1: [%2] has an unknown position or lens; ignored").arg(path, group));
                continue;
            }
            // A missing, non-numeric, zero or negative magnification becomes 0, which later
            // selects the usual value of the lens kind.
            const Placement placement{*position, *lens, name, magnification > 0 ? magnification : 0.0};
            // The three keys are alternatives: the first probe that meets any one of them is
            // taken. Empty keys are left out so that an absent key cannot match a probe whose
            // field is empty too.
            auto match = std::find_if(probes.begin(), probes.end(), [&](const V4L2Camera::Probe& p) {
                return (!device.isEmpty() && p.path == device) || (!card.isEmpty() && p.card == card) ||
                       (!bus.isEmpty() && p.busInfo == bus);
            });
            // The end check has to stay first, since the last test dereferences match. That test
            // keeps one webcam from being placed twice.
            if (match == probes.end() || taken(placement) ||
                std::any_of(chosen.begin(), chosen.end(), [&](const auto& c) { return c.first == &*match; }))
                continue;
            chosen.emplace_back(&*match, placement);
        }
    } else {
        // Without a file the first probe becomes the back wide camera and the second the front
        // one; further probes are not used.
        const Placement defaults[] = {{CaptureDevicePosition::Back, CaptureDeviceType::WideAngle, {}},
                                      {CaptureDevicePosition::Front, CaptureDeviceType::WideAngle, {}}};
        for (size_t i = 0; i < probes.size() && i < std::size(defaults); ++i)
            chosen.emplace_back(&probes[i], defaults[i]);
    }
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    for (const auto& [probe, placement] : chosen) {
        const double magnification =
            placement.magnification > 0 ? placement.magnification : usualMagnification(placement.type);
        devices.push_back(std::make_shared<V4L2Camera>(*probe, placement.position, placement.type,
                                                       placement.name, magnification));
    }
    return devices;
}

// Built on the first call, so the probing happens then, once; C++ makes this initialization
// thread-safe.
CaptureDeviceRegistry& CaptureDeviceRegistry::shared() {
    static CaptureDeviceRegistry registry;
    return registry;
}

QString CaptureDeviceRegistry::configPath() {
    return AppPaths::library() + QStringLiteral("/cameras.ini");
}

CaptureDeviceRegistry::CaptureDeviceRegistry(std::optional<Backend> backend) {
    const QString wanted = qEnvironmentVariable("FRAMEDESK_CAMERA").trimmed().toLower();
    if (!backend) {
        if (wanted == QLatin1String("synthetic"))
            backend = Backend::Synthetic;
        else if (wanted == QLatin1String("v4l2"))
            backend = Backend::V4L2;
        else if (!wanted.isEmpty())
            fdWarn(
                "capture",
                QStringLiteral("FRAMEDESK_CAMERA=%1 is not known; choosing by what is present").arg(wanted));
    }
    // An empty optional also differs from Synthetic, so webcams are probed when no choice was
    // made.
    if (backend != Backend::Synthetic) {
        std::vector<std::shared_ptr<CaptureDevice>> found = placeWebcams(V4L2Camera::probeDevices());
        // An explicit V4L2 choice is kept even with no webcam found: the list stays empty and the
        // synthetic cameras do not step in.
        if (!found.empty() || backend == Backend::V4L2) {
            m_backend = Backend::V4L2;
            m_devices = std::move(found);
        }
    }
    if (m_devices.empty() && m_backend != Backend::V4L2) {
        m_backend = Backend::Synthetic;
        m_devices = SyntheticCamera::standardCameras();
    }
    fdLog("capture", QStringLiteral("%1 camera(s) from %2")
                         .arg(m_devices.size())
                         .arg(m_backend == Backend::V4L2 ? QStringLiteral("V4L2")
                                                         : QStringLiteral("the synthetic camera")));
}

// Takes the list as given, without probing or reading the environment.
CaptureDeviceRegistry::CaptureDeviceRegistry(Backend backend,
                                             std::vector<std::shared_ptr<CaptureDevice>> devices)
    : m_backend(backend), m_devices(std::move(devices)) {}

std::vector<std::shared_ptr<CaptureDevice>>
CaptureDeviceRegistry::devices(CaptureDevicePosition position,
                               const std::vector<CaptureDeviceType>& types) const {
    const std::vector<CaptureDeviceType> order =
        types.empty()
            ? std::vector<CaptureDeviceType>{CaptureDeviceType::WideAngle, CaptureDeviceType::Telephoto,
                                             CaptureDeviceType::UltraWide}
            : types;
    std::vector<std::shared_ptr<CaptureDevice>> list;
    // The order of types sets the order of the result; within one type the registry's order is
    // kept. A type named twice lists its devices twice.
    for (auto type : order) {
        for (const auto& d : m_devices) {
            if (d->position() == position && d->deviceType() == type)
                list.push_back(d);
        }
    }
    return list;
}

std::shared_ptr<CaptureDevice> CaptureDeviceRegistry::defaultDevice(CaptureDeviceType type,
                                                                    CaptureDevicePosition position) const {
    // With several matches the earliest in the registry wins; with none the result is null.
    const auto list = devices(position, {type});
    return list.empty() ? nullptr : list.front();
}

std::shared_ptr<CaptureDevice> CaptureDeviceRegistry::device(const QString& uniqueID) const {
    for (const auto& d : m_devices) {
        if (d->uniqueID() == uniqueID)
            return d;
    }
    return nullptr;
}

// Zoom factors, counted from the ultra-wide lens as 1, at which the wide and then the telephoto
// lens match. With magnifications 0.5, 1 and 2 this gives 2 and 4. Empty unless the position has
// all three lenses.
std::vector<double> CaptureDeviceRegistry::switchOverZoomFactors(CaptureDevicePosition position) const {
    const auto ultra = defaultDevice(CaptureDeviceType::UltraWide, position);
    const auto wide = defaultDevice(CaptureDeviceType::WideAngle, position);
    const auto tele = defaultDevice(CaptureDeviceType::Telephoto, position);
    if (!ultra || !wide || !tele)
        return {};
    const double base = ultra->description().magnification;
    // Written as a negation so that NaN is turned away along with zero and negative values before
    // the division.
    if (!(base > 0))
        return {};
    return {wide->description().magnification / base, tele->description().magnification / base};
}
