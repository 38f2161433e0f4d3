/*
 * Walks the supply folders once per read() and folds their small text files into one level and one
 * state. Each battery adds a now/full pair to running sums and its status to a set of flags, while
 * other supplies only tell whether outside power is present. The flags are ranked after the loop,
 * so the order of the folders does not decide the state.
 */
#include "platform/services/PowerSupply.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {

QString readText(const QString& folder, const char* name) {
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    // A missing file reads as empty text, so a battery without a "scope" or "present" file still
    // counts in read().
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(256)).trimmed();
}

std::optional<double> readNumber(const QString& folder, const char* name) {
    bool ok = false;
    const double value = readText(folder, name).toDouble(&ok);
    // Empty text fails to convert too, so an absent file gives no value rather than a 0 that would
    // pass for an empty battery.
    if (!ok)
        return std::nullopt;
    return value;
}

struct Battery {
    std::optional<double> now; // energy or charge, or the percentage when only that is known
    std::optional<double> full;
    QString status;
};

// energy_* (µWh) and charge_* (µAh) let several batteries be summed by what they hold; capacity
// alone (percent) is the fallback.
Battery readBattery(const QString& folder) {
    Battery b;
    b.status = readText(folder, "status");
    for (const auto& [nowName, fullName] :
         {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        const auto now = readNumber(folder, nowName);
        const auto full = readNumber(folder, fullName);
        // The pair is taken whole or not at all, which keeps both numbers in one unit and the
        // later divisor above zero.
        if (now && full && *full > 0) {
            b.now = now;
            b.full = full;
            return b;
        }
    }
    if (const auto percent = readNumber(folder, "capacity")) {
        b.now = *percent;
        b.full = 100.0;
    }
    return b;
}

} // namespace

PowerSupply::PowerSupply(QString root) : root_(std::move(root)) {}

PowerSupply::Reading PowerSupply::read() const {
    const QDir dir(root_);
    double sumNow = 0, sumFull = 0;
    bool anyBattery = false, anyLevel = false;
    bool discharging = false, charging = false, full = false, unknownStatus = false;
    bool mainsOnline = false;

    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString folder = dir.filePath(name);
        const QString type = readText(folder, "type");
        if (type == QLatin1String("Battery")) {
            // Batteries of mice, keyboards and pens say "Device"; only the machine's own count.
            if (readText(folder, "scope") == QLatin1String("Device"))
                continue;
            if (readText(folder, "present") == QLatin1String("0"))
                continue;
            anyBattery = true;
            const Battery b = readBattery(folder);
            // A battery without a level still has its status counted below.
            if (b.now && b.full) {
                sumNow += *b.now;
                sumFull += *b.full;
                anyLevel = true;
            }
            if (b.status == QLatin1String("Discharging"))
                discharging = true;
            else if (b.status == QLatin1String("Charging"))
                charging = true;
            else if (b.status == QLatin1String("Full") || b.status == QLatin1String("Not charging"))
                full = true; // plugged in, not charging (full or held by a charge limit)
            else
                unknownStatus = true;
        } else if (readText(folder, "online") == QLatin1String("1")) {
            // Mains, USB and the like.
            mainsOnline = true;
        }
    }

    Reading r;
    if (!anyBattery)
        return r;
    // Dividing the sums weights each battery by its size: 10 of 40 and 50 of 60 give 60 / 100 =
    // 0.6. The bound covers a battery that holds more than its stated full value.
    if (anyLevel && sumFull > 0)
        r.level = float(qBound(0.0, sumNow / sumFull, 1.0));
    // Order matters here: one charging battery outranks another that discharges, and a discharging
    // one counts as unplugged only while no other supply is online.
    if (charging)
        r.state = State::Charging;
    else if (discharging && !mainsOnline)
        r.state = State::Unplugged;
    else if (full || mainsOnline)
        r.state = mainsOnline && !full ? State::Charging : State::Full;
    else if (unknownStatus)
        r.state = State::Unknown;
    return r;
}
