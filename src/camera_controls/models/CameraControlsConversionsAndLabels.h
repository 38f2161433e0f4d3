#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/capture/CaptureTypes.h"

#include <QString>

#include <optional>

class CaptureDevice;

// The one place where a manual camera value becomes the short text the user sees, and the two
// unit conversions the manual controls share. Pure functions: safe for every dial tick.
class CameraControlsConversionsAndLabels {
  public:
    CameraControlsConversionsAndLabels() = delete;

    // The tag in front of a setting's value wherever the setting is named.
    enum class LabelPrefix { iso, focus, shutter, whiteBalance, ev };
    static QString rawValue(LabelPrefix prefix);
    // Exactly "ISO", "F", "S", "WB" or "EV"; anything else gives no prefix.
    static std::optional<LabelPrefix> labelPrefixFromRawValue(const QString& raw);

    // Each gain clamped to [1, the lens's maximum gain].
    static WhiteBalanceGains clampedWhiteBalanceGains(const CaptureDevice& device, WhiteBalanceGains gains);
    // The gains of that temperature at that tint, or, where they pass the lens's largest gain, of
    // the temperature nearest to it that the lens holds at the same tint. Only a tint no
    // temperature can hold falls back to clamping each gain.
    static WhiteBalanceGains whiteBalanceGainsKeepingTint(const CaptureDevice& device,
                                                          WhiteBalanceTemperatureAndTint values);
    // "1/d" up to 1 s (d rounded to hundreds from 1000 on, unless the duration is the reference,
    // the lens's fastest); whole or tenth seconds with "s" above 1 s; empty for zero or a time that
    // is not a number.
    static QString labelForShutter(const MediaTime& duration, const MediaTime& reference);
    // Exact within 2 of a bound (pass 0 for a bound not known yet), else in steps of 1, 5 or 10.
    static QString labelForISO(float iso, float minISO, float maxISO);
    static QString labelForFocus(float lensPosition);
    static QString labelForWhiteBalance(float kelvin);
    static QString labelForExposureBias(float bias);
    // 1 / trunc(1 / s) up to 1 s; thousandths above 1 s (a timescale is never 0); the zero time
    // for 0, negative or non-finite seconds.
    static MediaTime durationForShutterSeconds(double seconds);
};
