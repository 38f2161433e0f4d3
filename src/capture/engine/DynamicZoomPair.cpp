/*
 * Turns a project's stored zoom records into a start and an end the lens can take, and into
 * display texts. The one-argument dynamicZoomPairForProject only looks up the current lens range
 * and leaves the work to the other overload. Whether the project may run the zoom is decided apart
 * from this, so a pair can exist for a project that is refused.
 */
#include "capture/engine/DynamicZoomPair.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureSessionManager.h"
#include "core/data/CaptureFormat.h"
#include "core/data/DynamicCameraZoom.h"
#include "core/data/Project.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::optional<DynamicZoomPair> dynamicZoomPairForProject(const Project* project, double minimum,
                                                         double maximum) {
    if (!project)
        return std::nullopt;
    const QList<DynamicCameraZoom*> zooms = project->getSortedDynamicCameraZoomObjects();
    if (zooms.size() < 2)
        return std::nullopt;
    // std::clamp needs its lower limit not above the upper. A range of 2 to 1 becomes 2 to 2, and
    // both values come out as 2.
    maximum = std::max(minimum, maximum);
    // A stored value that is not a number reads as the widest zoom rather than poisoning a shoot.
    const auto clamped = [&](double value) {
        // Clamping alone would pass a NaN through, as comparisons with it are false. With limits 1
        // and 5, 0.5 gives 1 and 8 gives 5.
        return float(std::isnan(value) ? minimum : std::clamp(value, minimum, maximum));
    };
    return DynamicZoomPair{clamped(zooms.at(0)->zoomValue()), clamped(zooms.at(1)->zoomValue())};
}

std::optional<DynamicZoomPair> dynamicZoomPairForProject(const Project* project) {
    if (!project)
        return std::nullopt;
    CaptureDeviceZoomHandler* zoom =
        CaptureSessionManager::sharedCaptureSession()->captureDevices()->zoomHandler();
    return dynamicZoomPairForProject(project, zoom->getCurrentMinZoom(), zoom->getCurrentMaxZoom());
}

QString dynamicZoomFactorText(float zoom) {
    // Going back to float matters: to_chars then picks the shortest digits for a float, "2.3", not
    // the longer ones a double of that value would need.
    const float rounded = float(std::round(double(zoom) * 10.0) / 10.0);
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the length comes from its end pointer.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString dynamicZoomDisplayText(const std::optional<DynamicZoomPair>& pair) {
    if (!pair)
        return QStringLiteral("Off");
    return dynamicZoomFactorText(pair->start) + QStringLiteral("X \u2192 ") +
           dynamicZoomFactorText(pair->end) + QLatin1Char('X');
}

std::optional<QString> dynamicZoomRefusalForProject(const Project* project) {
    if (!project)
        return std::nullopt;
    // A limit below 0 runs as no limit at all.
    if (project->timerPhotoLimit() <= 0)
        return QStringLiteral(
            "SELECT A VALUE OTHER THAN 'UNLIMITED' FOR 'LIMIT\u00A0TOTAL\u00A0FRAMES' TO ENABLE "
            "DYNAMIC\u00A0ZOOM");
    if (project->photoCaptureFormat() == CaptureFormatRAW)
        return QStringLiteral(
            "DYNAMIC ZOOM NOT AVAILABLE FOR RAW CAPTURE. PLEASE CHOOSE ANOTHER CAPTURE FORMAT");
    return std::nullopt;
}

bool dynamicZoomSummaryIsDisabled(const Project* project) {
    // A single record is enough here, while a pair needs two.
    return project && !project->getSortedDynamicCameraZoomObjects().isEmpty() &&
           dynamicZoomRefusalForProject(project);
}
