/*
 * Turns camera values into the short texts on screen, and into the units a capture device takes.
 * The label functions round for reading and answer a value that is not finite with an empty
 * string. The white-balance functions ask the device for the gains of a temperature and tint, and
 * search for another temperature when those gains fall outside its range. Nothing is stored
 * between calls, so they may be called in any order.
 */
#include "camera_controls/models/CameraControlsConversionsAndLabels.h"

#include "platform/media/capture/CaptureDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// %.Nf, but never "nan" or "inf" on screen.
QString fixed(float value, int decimals) {
    if (!std::isfinite(value))
        return {};
    return QString::asprintf("%.*f", decimals, static_cast<double>(value));
}

// The cast cuts off the fraction, so callers round first; casting a non-finite float to an integer
// would be undefined, hence the check.
QString wholeNumber(float value) {
    if (!std::isfinite(value))
        return {};
    return QString::number(static_cast<long long>(value));
}

} // namespace

QString CameraControlsConversionsAndLabels::rawValue(LabelPrefix prefix) {
    switch (prefix) {
    case LabelPrefix::iso:
        return QStringLiteral("ISO");
    case LabelPrefix::focus:
        return QStringLiteral("F");
    case LabelPrefix::shutter:
        return QStringLiteral("S");
    case LabelPrefix::whiteBalance:
        return QStringLiteral("WB");
    case LabelPrefix::ev:
        return QStringLiteral("EV");
    }
    return {};
}

std::optional<CameraControlsConversionsAndLabels::LabelPrefix>
CameraControlsConversionsAndLabels::labelPrefixFromRawValue(const QString& raw) {
    // Matching goes through rawValue, so both directions share one spelling. A new prefix must be
    // added to this list too, or its text gives nullopt.
    for (LabelPrefix p : {LabelPrefix::iso, LabelPrefix::focus, LabelPrefix::shutter,
                          LabelPrefix::whiteBalance, LabelPrefix::ev}) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

WhiteBalanceGains CameraControlsConversionsAndLabels::clampedWhiteBalanceGains(const CaptureDevice& device,
                                                                               WhiteBalanceGains gains) {
    const float maxGain = device.maxWhiteBalanceGain();
    auto clamp = [maxGain](float g) { return std::min(std::max(g, 1.0f), maxGain); };
    return {clamp(gains.redGain), clamp(gains.greenGain), clamp(gains.blueGain)};
}

WhiteBalanceGains
CameraControlsConversionsAndLabels::whiteBalanceGainsKeepingTint(const CaptureDevice& device,
                                                                 WhiteBalanceTemperatureAndTint values) {
    const float maxGain = device.maxWhiteBalanceGain();
    auto gainsAt = [&](double kelvin) {
        return device.deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTint{float(kelvin), values.tint});
    };
    auto fits = [maxGain](const WhiteBalanceGains& g) {
        // The small tolerance accepts a gain that rounding left just under 1, such as 0.999995;
        // the final clamp lifts it back to 1.
        return std::min({g.redGain, g.greenGain, g.blueGain}) >= 1.0f - 1e-5f &&
               std::max({g.redGain, g.greenGain, g.blueGain}) <= maxGain;
    };
    const WhiteBalanceGains wanted = gainsAt(values.temperature);
    if (fits(wanted) || !std::isfinite(values.temperature))
        return clampedWhiteBalanceGains(device, wanted);
    // A temperature the lens holds at this tint: daylight first, then outward from it.
    std::optional<double> held;
    for (double kelvin : {6500.0, 5500.0, 8000.0, 4500.0, 10000.0, 3500.0, 2500.0}) {
        if (fits(gainsAt(kelvin))) {
            held = kelvin;
            break;
        }
    }
    if (!held)
        return clampedWhiteBalanceGains(device, wanted);
    // Between the one wanted and the one held lies the nearest the lens holds (in log kelvin,
    // as the eye sees temperature).
    double out = std::log(double(values.temperature));
    double in = std::log(*held);
    // Bisection: the gains at "in" fit throughout, those at "out" do not. With 2000 K wanted and
    // 6500 K held, the first middle is about 3606 K, the geometric mean; 48 halvings bring the two
    // closer than a float can tell apart.
    for (int i = 0; i < 48; ++i) {
        const double middle = 0.5 * (out + in);
        if (fits(gainsAt(std::exp(middle))))
            in = middle;
        else
            out = middle;
    }
    // Uses "in", the side known to fit, so the clamp has only the tolerance to trim and the tint
    // stays.
    return clampedWhiteBalanceGains(device, gainsAt(std::exp(in)));
}

QString CameraControlsConversionsAndLabels::labelForShutter(const MediaTime& duration,
                                                            const MediaTime& reference) {
    if (!duration.isNumeric() || duration.value == 0 || duration.timescale <= 0)
        return {};
    const double seconds = duration.seconds();
    if (seconds > 1.0) {
        // Long exposures (V4L2 offers them) read in seconds; "1/0" would say nothing.
        QString text = QString::number(std::round(seconds * 10.0) / 10.0, 'f', 1);
        if (text.endsWith(QLatin1String(".0")))
            text.chop(2);
        return text + QLatin1Char('s');
    }
    // Whole division: 10/600 gives 60, shown as "1/60". At up to one second a positive value is no
    // larger than the timescale, so it fits 32 bits.
    int32_t d = duration.timescale / static_cast<int32_t>(duration.value);
    const double referenceSeconds = reference.isNumeric() ? reference.seconds() : 0.0;
    // 1/1234 reads "1/1200", but within a microsecond of the reference it keeps "1/1234".
    if (d >= 1000 && std::fabs(seconds - referenceSeconds) > 0.000001)
        d = static_cast<int32_t>(std::round(d / 100.0)) * 100;
    return QStringLiteral("1/") + QString::number(d);
}

QString CameraControlsConversionsAndLabels::labelForISO(float iso, float minISO, float maxISO) {
    if (!std::isfinite(iso))
        return {};
    if (std::fabs(iso - minISO) <= 2.0f || std::fabs(iso - maxISO) <= 2.0f)
        return wholeNumber(std::round(iso));
    // The step grows with the value: 333 falls in the steps of 5 and reads 335, while 1234 reads
    // 1230.
    const float step = iso < 200.0f ? 1.0f : (iso < 400.0f ? 5.0f : 10.0f);
    return wholeNumber(step * std::round(iso / step));
}

QString CameraControlsConversionsAndLabels::labelForFocus(float lensPosition) {
    return fixed(lensPosition, 2);
}

QString CameraControlsConversionsAndLabels::labelForWhiteBalance(float kelvin) {
    if (!std::isfinite(kelvin))
        return {};
    return wholeNumber(std::round(kelvin / 10.0f) * 10.0f) + QStringLiteral(" K");
}

QString CameraControlsConversionsAndLabels::labelForExposureBias(float bias) {
    return fixed(bias, 1);
}

MediaTime CameraControlsConversionsAndLabels::durationForShutterSeconds(double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0.0))
        return MediaTime::zero();
    if (seconds > 1.0) {
        const double thousandths = std::round(seconds * 1000.0);
        // Checked while still a double, because casting a number past the 64-bit range would be
        // undefined.
        if (thousandths > static_cast<double>(std::numeric_limits<int64_t>::max() / 2))
            return MediaTime::zero();
        return MediaTime::make(static_cast<int64_t>(thousandths), 1000);
    }
    // A reciprocal past the 32-bit range stands at its largest value.
    const double t =
        std::min(std::trunc(1.0 / seconds), static_cast<double>(std::numeric_limits<int32_t>::max()));
    return MediaTime::make(1, static_cast<int32_t>(t));
}
