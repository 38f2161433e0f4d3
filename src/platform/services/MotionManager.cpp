#include "platform/services/MotionManager.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double STANDARD_GRAVITY = 9.80665;

// Sysfs values end in a newline, so the text is trimmed before parsing: "1024\n" gives 1024. An
// unreadable file, text that is no number, infinity and NaN give none.
std::optional<double> readNumber(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const double value = QString::fromLatin1(file.readAll()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The first of the files that can be read as a number.
std::optional<double> readFirst(const QString& dir, const QStringList& names) {
    for (const QString& name : names) {
        if (auto value = readNumber(dir + QLatin1Char('/') + name))
            return value;
    }
    return std::nullopt;
}

using Matrix = std::array<std::array<double, 3>, 3>;

// "a, b, c; d, e, f; g, h, i"; the identity when absent or unreadable.
Matrix mountMatrix(const QString& dir) {
    // A file that opens but does not hold three rows of three numbers ends the search with the
    // identity; the second name is tried just when the first cannot be opened. Cells go into
    // `parsed`, so a bad cell late in the text cannot leave a half-filled matrix.
    Matrix m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (const char* name : {"in_accel_mount_matrix", "mount_matrix"}) {
        QFile file(dir + QLatin1Char('/') + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList rows = QString::fromLatin1(file.readAll()).trimmed().split(QLatin1Char(';'));
        if (rows.size() != 3)
            return m;
        Matrix parsed{};
        for (int r = 0; r < 3; ++r) {
            const QStringList cells = rows[r].split(QLatin1Char(','));
            if (cells.size() != 3)
                return m;
            for (int c = 0; c < 3; ++c) {
                bool ok = false;
                parsed[r][c] = cells[c].trimmed().toDouble(&ok);
                if (!ok)
                    return m;
            }
        }
        return parsed;
    }
    return m;
}

Error accelerometerError(const QString& description) {
    return Error(ErrorDomain::App, 1, description);
}

std::shared_ptr<AccelerometerSource>& defaultSourceSlot() {
    static std::shared_ptr<AccelerometerSource> slot;
    return slot;
}

} // namespace

AccelerometerSource::~AccelerometerSource() = default;

std::unique_ptr<IioAccelerometer> IioAccelerometer::find(const QString& root) {
    QDir dir(root);
    // Names come in text order, so iio:device10 is looked at before iio:device2. A missing root
    // gives an empty list and thus nullptr.
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (QFile::exists(path + QStringLiteral("/in_accel_x_raw")) &&
            QFile::exists(path + QStringLiteral("/in_accel_y_raw")) &&
            QFile::exists(path + QStringLiteral("/in_accel_z_raw")))
            return std::make_unique<IioAccelerometer>(path);
    }
    return nullptr;
}

IioAccelerometer::IioAccelerometer(QString deviceDir) : dir_(std::move(deviceDir)) {}

QString IioAccelerometer::name() const {
    QFile file(dir_ + QStringLiteral("/name"));
    if (file.open(QIODevice::ReadOnly))
        return QString::fromLatin1(file.readAll()).trimmed();
    return QDir(dir_).dirName();
}

std::optional<Acceleration> IioAccelerometer::read(Error* error) {
    std::array<double, 3> v{};
    const char* axes[3] = {"x", "y", "z"};
    // The first axis that lacks a raw value or a scale fails the whole reading. An axis's own
    // scale wins over the shared one, and a missing offset counts as 0. Raw 1000, no offset and
    // scale 0.00980665 give 9.80665 m/s^2, which is 1 g.
    for (int i = 0; i < 3; ++i) {
        const QString axis = QLatin1String(axes[i]);
        const auto raw = readNumber(dir_ + QStringLiteral("/in_accel_%1_raw").arg(axis));
        const auto scale = readFirst(
            dir_, {QStringLiteral("in_accel_%1_scale").arg(axis), QStringLiteral("in_accel_scale")});
        if (!raw || !scale) {
            if (error)
                *error = accelerometerError(
                    QStringLiteral("The accelerometer at %1 could not be read.").arg(dir_));
            return std::nullopt;
        }
        const double offset = readFirst(dir_, {QStringLiteral("in_accel_%1_offset").arg(axis),
                                               QStringLiteral("in_accel_offset")})
                                  .value_or(0.0);
        v[i] = (*raw + offset) * *scale / STANDARD_GRAVITY;
    }
    // Each row makes one device axis from the three sensor axes: a first row of 0, 1, 0 puts the
    // sensor's y into the device's x.
    const Matrix m = mountMatrix(dir_);
    Acceleration a;
    a.x = m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2];
    a.y = m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2];
    a.z = m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2];
    return a;
}

ScriptedAccelerometer::ScriptedAccelerometer(Acceleration initial) : last_(initial) {}

std::optional<Acceleration> ScriptedAccelerometer::read(Error* error) {
    // With B, a failure and C queued, four reads give B, the error, C and C again. A failure
    // leaves last_ alone but still counts in reads_.
    std::lock_guard lock(mutex_);
    ++reads_;
    if (queue_.empty())
        return last_;
    Step step = queue_.front();
    queue_.pop_front();
    if (!step.reading) {
        if (error)
            *error = step.error;
        return std::nullopt;
    }
    last_ = *step.reading;
    return last_;
}

void ScriptedAccelerometer::setReading(Acceleration reading) {
    std::lock_guard lock(mutex_);
    queue_.clear();
    last_ = reading;
}

void ScriptedAccelerometer::push(Acceleration reading) {
    std::lock_guard lock(mutex_);
    queue_.push_back({reading, {}});
}

void ScriptedAccelerometer::pushFailure(Error error) {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::nullopt, std::move(error)});
}

int ScriptedAccelerometer::readCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

MotionManager::MotionManager(std::shared_ptr<AccelerometerSource> source)
    : source_(source ? std::move(source) : defaultSource()) {}

// The timer's callback holds a bare `this`, so the timer has to be invalidated before the manager
// goes.
MotionManager::~MotionManager() {
    stopAccelerometerUpdates();
}

// The search runs once, at the first call, and its result is kept for the life of the process; a
// sensor that appears later is not picked up.
std::shared_ptr<AccelerometerSource> MotionManager::machineAccelerometer() {
    static const std::shared_ptr<AccelerometerSource> machine = []() -> std::shared_ptr<AccelerometerSource> {
        if (auto iio = IioAccelerometer::find()) {
            fdLog("motion", QStringLiteral("accelerometer %1 at %2").arg(iio->name(), iio->deviceDir()));
            return std::shared_ptr<AccelerometerSource>(std::move(iio));
        }
        return std::make_shared<SteadyAccelerometer>();
    }();
    return machine;
}

void MotionManager::setDefaultSource(std::shared_ptr<AccelerometerSource> source) {
    defaultSourceSlot() = std::move(source);
}

std::shared_ptr<AccelerometerSource> MotionManager::defaultSource() {
    if (auto source = defaultSourceSlot())
        return source;
    return machineAccelerometer();
}

// A null source picks the default as it is now. A running stream keeps its timer and reads the new
// source from the next tick.
void MotionManager::setSource(std::shared_ptr<AccelerometerSource> source) {
    source_ = source ? std::move(source) : defaultSource();
}

// An interval that is not finite is ignored; zero or a negative one is raised to
// MIN_UPDATE_INTERVAL. A running stream gets a new timer, so its next reading comes one full new
// interval from now.
void MotionManager::setAccelerometerUpdateInterval(double seconds) {
    if (!std::isfinite(seconds))
        return;
    interval_ = std::max(seconds, MIN_UPDATE_INTERVAL);
    if (timer_)
        schedule();
}

bool MotionManager::isAccelerometerAvailable() const {
    return source_ && source_->isHardware();
}

void MotionManager::startAccelerometerUpdates(AccelerometerHandler handler) {
    handler_ = std::move(handler);
    schedule();
}

// latest_ is kept, so accelerometerData() still gives the last reading after the stream has ended.
void MotionManager::stopAccelerometerUpdates() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    handler_ = nullptr;
}

void MotionManager::schedule() {
    if (timer_)
        timer_->invalidate();
    timer_ = Timer::scheduled(interval_, true, [this](Timer&) { sample(); });
}

// A failed read leaves latest_ as it was. The data pointer handed out points into latest_, which
// the next good reading overwrites, so a handler that needs the values later must copy them.
void MotionManager::sample() {
    Error error;
    const auto reading = source_ ? source_->read(&error) : std::nullopt;
    // The handler may stop or restart the stream; keep it alive for this call.
    const AccelerometerHandler handler = handler_;
    if (reading) {
        latest_ = AccelerometerData{*reading, Clock::shared()->now()};
        if (handler)
            handler(&*latest_, nullptr);
    } else if (handler) {
        handler(nullptr, &error);
    }
}
