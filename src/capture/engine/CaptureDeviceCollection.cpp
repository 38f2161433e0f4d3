/*
 * Sorts the lenses the registry reports for one camera position into a fixed order and tracks
 * which one is in use. The constructor fills the zoom labels and the lens list once; afterwards
 * just the current lens changes, so the mutex guards that pointer and the list and labels can be
 * read without it. Callers receive a shared pointer copied under the lock, so their lens stays
 * alive when another thread switches.
 */
#include "capture/engine/CaptureDeviceCollection.h"

#include <algorithm>
#include <cmath>

CaptureDeviceCollection::CaptureDeviceCollection(CaptureDevicePosition position,
                                                 const CaptureDeviceRegistry& registry)
    : m_position(position) {
    populateZoomFactorsDictionary(registry);
    locateCameras(registry);
}

void CaptureDeviceCollection::populateZoomFactorsDictionary(const CaptureDeviceRegistry& registry) {
    // Ultra-wide, wide-angle, telephoto.
    QVariantList labels{QStringLiteral("0.5"), QStringLiteral("1"), QStringLiteral("2")};
    // A triple camera names its lenses by the zoom factors at which each takes over.
    const std::vector<double> factors = registry.switchOverZoomFactors(m_position);
    // Relabelling needs exactly two factors. With 2 and 6 the wide-angle label becomes the number
    // 1.0 and the telephoto label 3.0, while ultra-wide keeps the text "0.5"; with another count
    // the default texts stay.
    if (!factors.empty() && labels.size() == int(factors.size()) + 1) {
        for (size_t i = 0; i < factors.size(); ++i)
            labels[int(i) + 1] = std::round(factors[i]) * 0.5;
    }
    m_zoomLabels = {
        {captureDeviceTypeName(CaptureDeviceType::WideAngle), labels[1]},
        {captureDeviceTypeName(CaptureDeviceType::Telephoto), labels[2]},
        {captureDeviceTypeName(CaptureDeviceType::UltraWide), labels[0]},
    };
}

void CaptureDeviceCollection::locateCameras(const CaptureDeviceRegistry& registry) {
    const auto found =
        registry.devices(m_position, {CaptureDeviceType::WideAngle, CaptureDeviceType::Telephoto,
                                      CaptureDeviceType::UltraWide});
    std::shared_ptr<CaptureDevice> wide, tele, ultra;
    // If two lenses share a type, the later one in the registry's list replaces the earlier.
    for (const auto& device : found) {
        switch (device->deviceType()) {
        case CaptureDeviceType::WideAngle:
            wide = device;
            break;
        case CaptureDeviceType::Telephoto:
            tele = device;
            break;
        case CaptureDeviceType::UltraWide:
            ultra = device;
            break;
        }
    }
    // Without a wide-angle lens the first one found takes the default slot; the comparisons below
    // then keep it from being listed twice.
    if (!wide && !found.empty())
        wide = found.front();
    if (!wide)
        return;
    m_cameras.push_back(wide);
    if (tele && tele != wide)
        m_cameras.push_back(tele);
    if (ultra && ultra != wide)
        m_cameras.push_back(ultra);
    m_current = wide;
}

std::shared_ptr<CaptureDevice> CaptureDeviceCollection::currentCamera() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

QVariant CaptureDeviceCollection::getZoomFactorForCurrentDevice() const {
    auto current = currentCamera();
    if (!current)
        return QStringLiteral("1");
    return m_zoomLabels.value(current->deviceTypeName(), QStringLiteral("1"));
}

QString CaptureDeviceCollection::defaultCameraDeviceType() const {
    return m_cameras.empty() ? QString() : m_cameras.front()->deviceTypeName();
}

void CaptureDeviceCollection::resetToDefaultCamera() {
    std::lock_guard lock(m_mutex);
    if (!m_cameras.empty())
        m_current = m_cameras.front();
}

bool CaptureDeviceCollection::cycleToNextLens() {
    std::lock_guard lock(m_mutex);
    if (m_cameras.size() < 2)
        return false;
    auto it = std::find(m_cameras.begin(), m_cameras.end(), m_current);
    // The end test runs before the increment, so an end iterator is never advanced. Three lenses
    // cycle 0, 1, 2, 0.
    if (it == m_cameras.end() || ++it == m_cameras.end())
        it = m_cameras.begin();
    m_current = *it;
    return true;
}

bool CaptureDeviceCollection::setCurrentCameraToDeviceType(const QString& deviceType) {
    std::lock_guard lock(m_mutex);
    if (m_current && m_current->deviceTypeName() == deviceType)
        return true;
    for (const auto& camera : m_cameras) {
        if (camera->deviceTypeName() == deviceType) {
            m_current = camera;
            return true;
        }
    }
    return false;
}

void CaptureDeviceCollection::setCurrentCamera(const std::shared_ptr<CaptureDevice>& camera) {
    std::lock_guard lock(m_mutex);
    // Compares pointers, so a null or a lens object from outside the list leaves the current lens
    // unchanged.
    if (std::find(m_cameras.begin(), m_cameras.end(), camera) != m_cameras.end())
        m_current = camera;
}
