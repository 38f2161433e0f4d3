#pragma once

#include "platform/media/capture/CaptureTypes.h"

// Conversions between device white-balance gains and a colour temperature with tint. The gains
// are those that make a grey card lit by a black body of that temperature come out grey: the
// smallest gain is 1, the others are relative to it. The two conversions are each other's inverse
// within the temperature range 1667 K .. 25000 K.
namespace WhiteBalance {

constexpr float MIN_TEMPERATURE = 1667.0f;
constexpr float MAX_TEMPERATURE = 25000.0f;
// A tint of this many units halves (or doubles) the green gain relative to red and blue.
constexpr float TINT_PER_OCTAVE = 150.0f;

WhiteBalanceGains gainsForTemperatureAndTint(WhiteBalanceTemperatureAndTint values);
WhiteBalanceTemperatureAndTint temperatureAndTintForGains(WhiteBalanceGains gains);

// The linear RGB of a black body of that temperature, scaled so that green is 1.
struct Rgb {
    double r = 1, g = 1, b = 1;
};
Rgb illuminantRgb(double temperature);

} // namespace WhiteBalance
