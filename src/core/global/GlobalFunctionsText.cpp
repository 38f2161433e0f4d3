// Time texts, colours, orientations, file names, render sizes and the camera-limit alert.
#include "core/global/GlobalFunctions.h"

#include <QStringBuilder>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Longest duration the texts show (about 3 million years); more, infinities and NaN are
// clamped so the arithmetic below stays in range.
constexpr double kMaxSeconds = 1e14;

QString twoDigits(long long n) {
    const QString text = QString::number(n);
    return text.size() < 2 ? QStringLiteral("0") + text : text;
}

// The display text split at its ".": "hh:mm:ss" and the hundredths.
std::pair<QString, QString> displayParts(double seconds) {
    const QString display = GlobalFunctions::prettyPrintTimeDisplayWithSeconds(seconds);
    const int dot = int(display.indexOf(QLatin1Char('.')));
    return {display.left(dot), display.mid(dot + 1)};
}

QString stripLeadingZeros(QString text) {
    while (text.size() >= 5 && (text.front() == QLatin1Char('0') || text.front() == QLatin1Char(':')))
        text.remove(0, 1);
    return text;
}

} // namespace

QString GlobalFunctions::prettyPrintTimeDisplayWithSeconds(double seconds) {
    if (!(seconds > 0))
        seconds = 0; // negative and NaN
    seconds = std::min(seconds, kMaxSeconds);
    // Round once, in hundredths, so a carry reaches the minutes and hours (59.996 s is a minute).
    const long long hundredths = std::llround(seconds * 100.0);
    const long long hours = hundredths / 360000;
    const long long minutes = hundredths / 6000 % 60;
    const long long secs = hundredths / 100 % 60;
    const long long frac = hundredths % 100;
    return twoDigits(hours) % QLatin1Char(':') % twoDigits(minutes) % QLatin1Char(':') % twoDigits(secs) %
           QLatin1Char('.') % twoDigits(frac);
}

QString GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimal(double seconds) {
    return stripLeadingZeros(displayParts(seconds).first);
}

QString GlobalFunctions::prettyPrintTimeForTimeLapseEstimates(double seconds) {
    const auto [whole, fraction] = displayParts(seconds);
    QString text = stripLeadingZeros(whole);
    if (std::any_of(fraction.begin(), fraction.end(), [](QChar ch) { return ch != QLatin1Char('0'); }))
        text += QLatin1Char('.') + fraction;
    return text;
}

QString
GlobalFunctions::prettyPrintTimeWithNoExtraZerosOrDecimalAndConvertToDaysIfAppropriate(double seconds) {
    if (seconds > 259200)
        return QString::asprintf("%.1f Days", std::min(seconds, kMaxSeconds) / 86400.0);
    return prettyPrintTimeWithNoExtraZerosOrDecimal(seconds);
}

QColor GlobalFunctions::colorFromHexString(const QString& hex) {
    // Read as a scanner of hexadecimal numbers does: after an optional "#", leading blanks and
    // "0x" are skipped, digits are read up to the first other character, and a number too
    // large for 32 bits saturates.
    QStringView text(hex);
    if (text.startsWith(QLatin1Char('#')))
        text = text.mid(1);
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    quint64 n = 0;
    for (const QChar ch : text) {
        const char c = ch.toLatin1();
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        n = std::min<quint64>(n * 16 + quint64(digit), 0xFFFFFFFFull);
    }
    return QColor(int((n >> 16) & 255), int((n >> 8) & 255), int(n & 255));
}

QString GlobalFunctions::getHexValueFromUIColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    // Truncated as the components are, with a hair's room for 8-bit values stored as fractions.
    const auto component = [](float f) { return std::clamp(int(f * 255.0f + 1e-4f), 0, 255); };
    return QString::asprintf("%02x%02x%02x", component(rgb.redF()), component(rgb.greenF()),
                             component(rgb.blueF()));
}

int GlobalFunctions::iterateOrientation(int orientation, int by, bool isMirrored) {
    // Quarter turns clockwise: up, right, down, left (and the mirrored four).
    static constexpr std::array<int, 4> plain{0, 3, 1, 2};
    static constexpr std::array<int, 4> mirrored{4, 7, 5, 6};
    const auto& cycle = isMirrored ? mirrored : plain;
    int position = 4;
    for (int i = 0; i < 4; ++i)
        if (cycle[i] == orientation)
            position = i;
    const int index = ((position + by % 4) % 4 + 4) % 4;
    return cycle[index];
}

bool GlobalFunctions::isLegacyUpsideDownLandscapeLeftSnapshot(Snapshot*) {
    return false;
}

QString GlobalFunctions::sanitizeFileNameString(const QString& name) {
    static const QString removed = QStringLiteral("/\\?%*|\"<>");
    QString out;
    out.reserve(name.size());
    for (const QChar ch : name) {
        // Control characters (NUL among them) have no business in a file name either.
        if (removed.contains(ch) || ch.category() == QChar::Other_Control)
            continue;
        out.append(ch);
    }
    // A name must name a file, not nothing or a folder.
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("Untitled");
    return out;
}

QSizeF GlobalFunctions::calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(double width, double height,
                                                                            int projectOrientation) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return QSizeF(0, 0);
    constexpr int kLandscape = 1, kSquare = 3;
    const bool landscape = projectOrientation == kLandscape;
    const bool square = projectOrientation == kSquare;

    if (square)
        width = height = std::max(width, height);
    if (landscape) {
        if (width < height)
            width = height * 4.0 / 3.0;
    } else if (width > height) {
        height = width * 4.0 / 3.0;
    }
    const double aspect = width / height;

    double cap;
    if (square) {
        cap = 2560;
    } else if (aspect == 16.0 / 9.0 || aspect == 9.0 / 16.0) {
        cap = 3840;
    } else if (aspect == 4.0 / 3.0 || aspect == 3.0 / 4.0) {
        cap = 3200;
    } else {
        // The largest size of this shape that an H.264 4K render takes.
        double w = width, h = height;
        while ((h > 3840 || w > 3840 || w * h > 7'600'000) && w > 10) {
            w -= 10;
            h = w / aspect;
        }
        cap = std::max(w, h);
    }
    if (!doesSupport4KRenderingAndPlaying())
        cap /= 2;

    const double longSide = landscape ? width : height;
    if (longSide > cap) {
        if (landscape) {
            width = cap;
            height = cap / aspect;
        } else {
            width = aspect * cap;
            height = cap;
        }
    }
    return QSizeF(std::round(float(width)), std::round(float(height)));
}

QString GlobalFunctions::camLimitsMessage(const QString& capFormat, const QString& resName, int cam,
                                          const QString& finalMessage, const QVariantMap& availableReses) {
    QString body =
        QStringLiteral("%1 capture is not supported on this device with the %2 Camera shooting %3.\n\nOn "
                       "this device %4 is supported for the following configurations:")
            .arg(capFormat, cam == 2 ? QStringLiteral("Front") : QStringLiteral("Back"), resName, capFormat);
    for (const auto& [key, label] : {std::pair{"front", "Front"}, std::pair{"back", "Back"}}) {
        const QStringList names =
            availableReses.value(QLatin1String(key)).toMap().value(capFormat).toStringList();
        if (names.isEmpty())
            continue;
        body += QStringLiteral("\n\n%1 Camera:").arg(QLatin1String(label));
        for (const QString& name : names)
            body += QLatin1Char('\n') + name;
    }
    if (!finalMessage.isEmpty())
        body += QStringLiteral("\n\n %1 ").arg(finalMessage);
    return body;
}

void GlobalFunctions::notifyOfCamLimitsForResSettingAndCapFormatWithCapFormat(
    const QString& capFormat, const QString& andResNameSetting, int andCam, const QString& withFinalMessage) {
    const auto source = hooks().savedAvailableResesForSpecialCaptureFormats;
    sendUserAlertWithTitle(QStringLiteral("%1 Not Supported at This Resolution").arg(capFormat),
                           camLimitsMessage(capFormat, andResNameSetting, andCam, withFinalMessage,
                                            source ? source() : QVariantMap()));
}
