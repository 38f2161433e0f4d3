#pragma once

#include <QString>

#include <optional>

class Project;

// A project's Dynamic Zoom pair as the current lens can take it. The project stores the raw zoom
// factors its editor recorded; every reader clamps them to the lens in use, so the same records
// give different pairs on lenses with different ranges.
struct DynamicZoomPair {
    float start = 1;
    float end = 1;
};

// The first two of the project's Dynamic Zoom records by position (start, then end), each clamped
// to [minimum, maximum]; none for fewer than two records or without a project.
std::optional<DynamicZoomPair> dynamicZoomPairForProject(const Project* project, double minimum,
                                                         double maximum);
// The same over the zoom range of the capture engine's current lens.
std::optional<DynamicZoomPair> dynamicZoomPairForProject(const Project* project);

// A zoom factor rounded to one decimal (halves away from zero) in the shortest form that reads
// back as the same 32-bit float, always with a decimal: 1 -> "1.0", 2.25 -> "2.3", 10 -> "10.0".
QString dynamicZoomFactorText(float zoom);
// "1.0X → 2.5X" for a pair, "Off" without one.
QString dynamicZoomDisplayText(const std::optional<DynamicZoomPair>& pair);

// Why the project cannot run Dynamic Zoom: no frame limit, or RAW capture; none when it can.
std::optional<QString> dynamicZoomRefusalForProject(const Project* project);
// Whether a settings row shows the project's Dynamic Zoom text struck through: it has Dynamic
// Zoom records but cannot run them.
bool dynamicZoomSummaryIsDisabled(const Project* project);
