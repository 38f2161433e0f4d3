/*
 * Converts between a temperature with tint and three channel gains. Both directions go through
 * illuminantRgb(), which turns a temperature into a point on the black-body curve and then into
 * linear RGB. The forward conversion inverts that colour; the backward one searches for the
 * temperature whose colour explains the red to blue ratio, then reads the tint from what is left
 * in green.
 */
#include "platform/media/capture/WhiteBalance.h"

#include <algorithm>
#include <cmath>

namespace WhiteBalance {

namespace {

// The chromaticity of the Planckian locus (cubic spline fit, valid 1667 K .. 25000 K).
void planckianXy(double t, double& x, double& y) {
    // Temperatures outside the fitted range take the colour of the nearest end, so 1000 K gives
    // the same result as 1667 K.
    t = std::clamp(t, double(MIN_TEMPERATURE), double(MAX_TEMPERATURE));
    const double t2 = t * t, t3 = t2 * t;
    if (t <= 4000)
        x = -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910;
    else
        x = -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    if (t <= 2222)
        y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
}

double blueOverRed(double t) {
    const Rgb c = illuminantRgb(t);
    return c.b / c.r;
}

} // namespace

Rgb illuminantRgb(double temperature) {
    double x = 0, y = 0;
    planckianXy(temperature, x, y);
    const double X = x / y, Y = 1.0, Z = (1.0 - x - y) / y;
    // XYZ to linear sRGB primaries; the synthetic sensor and the V4L2 mapping share them.
    double r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
    double g = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
    double b = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
    // The floor keeps all channels positive, because they are used as divisors here and in the
    // gain conversions.
    r = std::max(r, 0.01);
    g = std::max(g, 0.01);
    b = std::max(b, 0.01);
    return {r / g, 1.0, b / g};
}

WhiteBalanceGains gainsForTemperatureAndTint(WhiteBalanceTemperatureAndTint values) {
    const Rgb c = illuminantRgb(values.temperature);
    double red = 1.0 / c.r;
    // Positive tint lowers green: with red and blue both 1, a tint of 150 makes green 0.5, and
    // dividing by the smallest gives gains 2, 1, 2.
    double green = std::exp2(-double(values.tint) / TINT_PER_OCTAVE);
    double blue = 1.0 / c.b;
    const double smallest = std::min({red, green, blue});
    return {float(red / smallest), float(green / smallest), float(blue / smallest)};
}

WhiteBalanceTemperatureAndTint temperatureAndTintForGains(WhiteBalanceGains gains) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative gains.
    if (!(gains.redGain > 0) || !(gains.greenGain > 0) || !(gains.blueGain > 0))
        return {};
    // Gain red / gain blue = (b / r) of the illuminant, which rises with the temperature.
    const double wanted = double(gains.redGain) / double(gains.blueGain);
    double lo = std::log(double(MIN_TEMPERATURE)), hi = std::log(double(MAX_TEMPERATURE));
    if (wanted <= blueOverRed(MIN_TEMPERATURE)) {
        // A ratio beyond either end collapses the interval to that end, which clamps the
        // temperature.
        hi = lo;
    } else if (wanted >= blueOverRed(MAX_TEMPERATURE)) {
        lo = hi;
    } else {
        // Bisection on the logarithm of the temperature; 60 halvings shrink the interval to the
        // limit of double precision.
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (blueOverRed(std::exp(mid)) < wanted)
                lo = mid;
            else
                hi = mid;
        }
    }
    const double temperature = std::exp(0.5 * (lo + hi));
    const Rgb c = illuminantRgb(temperature);
    // Before scaling, green / red = green factor * r; the factor carries the tint.
    const double factor = (double(gains.greenGain) / double(gains.redGain)) / c.r;
    const double tint = -TINT_PER_OCTAVE * std::log2(factor);
    return {float(temperature), float(tint)};
}

} // namespace WhiteBalance
