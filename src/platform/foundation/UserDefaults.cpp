/*
 * Reads and writes preferences through a short-lived QSettings on one ini file, holding a mutex
 * for each access. Changes go through Impl::write, which syncs them to disk and remembers a
 * failure until synchronize() reports and clears it. The typed getters build on value() and turn
 * the text that an ini file gives back into numbers and booleans.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"

#include <QSettings>

#include <mutex>

namespace {

QString standardPath() {
    return AppPaths::preferences() + QStringLiteral("/FrameDesk.ini");
}

// Values read back from the ini file are text; numbers and booleans are parsed here.
bool textIsTrue(const QString& s) {
    // Case and surrounding blanks do not count: " Yes " is true, while "on" is not.
    const QString t = s.trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("yes");
}

} // namespace

// A QSettings object is made for each access instead of kept: a kept one syncs itself from its
// owner thread's event loop, outside any lock of ours. Qt caches the parsed file between
// instances, so this stays cheap.
struct UserDefaults::Impl {
    mutable std::mutex mutex;
    QString fixedPath; // empty: follow AppPaths
    bool writeFailed = false;

    QString path() const { return fixedPath.isEmpty() ? standardPath() : fixedPath; }

    // The caller holds the mutex and `change` runs under it, so `change` must not call back into
    // UserDefaults.
    void write(const std::function<void(QSettings&)>& change) {
        const QString p = path();
        QSettings settings(p, QSettings::IniFormat);
        change(settings);
        // Synced here rather than left to the destructor, because status() must reflect the write
        // to disk.
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            writeFailed = true;
            fdWarn("defaults", QStringLiteral("could not write %1").arg(p));
        }
    }
};

UserDefaults::UserDefaults() : d(std::make_unique<Impl>()) {}

UserDefaults::UserDefaults(const QString& iniPath) : d(std::make_unique<Impl>()) {
    // An empty path is resolved once, so this store stays on that file even when the app folder
    // changes later.
    d->fixedPath = iniPath.isEmpty() ? standardPath() : iniPath;
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
    // Allocated and not deleted, so it remains usable while other static objects are destroyed at
    // exit.
    static UserDefaults* defaults = new UserDefaults();
    return *defaults;
}

QVariant UserDefaults::value(const QString& key, const QVariant& defaultValue) const {
    std::lock_guard lock(d->mutex);
    return QSettings(d->path(), QSettings::IniFormat).value(key, defaultValue);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(d->mutex);
    d->write([&](QSettings& s) {
        if (value.isValid())
            s.setValue(key, value);
        else
            s.remove(key);
    });
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    return value(key);
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = value(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        bool isNumber = false;
        const double n = s.toDouble(&isNumber);
        // A number wins over the words: "0.0" is false, "2" is true, and "yes" is no number and
        // goes to textIsTrue.
        return isNumber ? n != 0 : textIsTrue(s);
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = value(key);
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        bool ok = false;
        // Tried as an integer first, since a double would round values above 2^53. "3.7" fails
        // here and is cut to 3 below.
        const qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        const double x = s.toDouble(&ok);
        if (ok)
            return qint64(x);
        return textIsTrue(s) ? 1 : 0;
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return qint64(v.toDouble());
}

double UserDefaults::doubleForKey(const QString& key) const {
    const QVariant v = value(key);
    if (!v.isValid())
        return 0.0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double x = v.toString().trimmed().toDouble(&ok);
        return ok ? x : (textIsTrue(v.toString()) ? 1.0 : 0.0);
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    return v.toDouble();
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = value(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

void UserDefaults::removeObjectForKey(const QString& key) {
    std::lock_guard lock(d->mutex);
    d->write([&](QSettings& s) { s.remove(key); });
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(d->mutex);
    // Reading the flag also clears it, so one failure is reported once.
    return !std::exchange(d->writeFailed, false);
}

QString UserDefaults::filePath() const {
    std::lock_guard lock(d->mutex);
    return d->path();
}
