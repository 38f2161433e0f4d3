#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"

#include <QSettings>

#include <mutex>

namespace {

QString standardPath() { return AppPaths::preferences() + QStringLiteral("/FrameDesk.ini"); }

// Values read back from the ini file are text; numbers and booleans are parsed here.
bool textIsTrue(const QString& s) {
    const QString t = s.trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("yes");
}

} // namespace

struct UserDefaults::Impl {
    mutable std::recursive_mutex mutex;
    QString path;
    std::unique_ptr<QSettings> settings;

    void open(const QString& p) {
        if (settings)
            settings->sync();
        path = p;
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
};

UserDefaults::UserDefaults() : d(std::make_unique<Impl>()), followsAppPaths_(true) {
    d->open(standardPath());
}

UserDefaults::UserDefaults(const QString& iniPath) : d(std::make_unique<Impl>()) { d->open(iniPath); }

UserDefaults::~UserDefaults() {
    if (d->settings)
        d->settings->sync();
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults();
    return *defaults;
}

void UserDefaults::reopenIfMoved() const {
    if (!followsAppPaths_)
        return;
    const QString p = standardPath();
    if (p != d->path)
        d->open(p);
}

QVariant UserDefaults::value(const QString& key, const QVariant& defaultValue) const {
    std::lock_guard lock(d->mutex);
    reopenIfMoved();
    return d->settings->value(key, defaultValue);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(d->mutex);
    reopenIfMoved();
    if (!value.isValid())
        d->settings->remove(key);
    else
        d->settings->setValue(key, value);
}

QVariant UserDefaults::objectForKey(const QString& key) const { return value(key); }

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = value(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        bool isNumber = false;
        const double n = s.toDouble(&isNumber);
        return isNumber ? n != 0 : textIsTrue(s);
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = value(key);
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        bool ok = false;
        const qint64 n = s.trimmed().toLongLong(&ok);
        if (ok)
            return n;
        const double x = s.trimmed().toDouble(&ok);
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
    reopenIfMoved();
    d->settings->remove(key);
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(d->mutex);
    reopenIfMoved();
    d->settings->sync();
    if (d->settings->status() != QSettings::NoError) {
        fdWarn("defaults", QStringLiteral("could not write %1").arg(d->path));
        return false;
    }
    return true;
}

QString UserDefaults::filePath() const {
    std::lock_guard lock(d->mutex);
    reopenIfMoved();
    return d->path;
}
