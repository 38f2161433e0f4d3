/*
 * Keeps usage events in a local file, one JSON object per line, and reads them back. logEvent
 * builds a line, then under the mutex repairs a broken end of the file and appends; readEvents
 * takes the same format apart and passes over damaged lines. The mutex also guards the
 * configuration and the warning flag. Logging does not depend on configure having been called.
 */
#include "core/analytics/AnalyticsService.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

// The static is made on the first call, and C++ guarantees that threads calling at once get one
// finished object.
AnalyticsService& AnalyticsService::shared() {
    static AnalyticsService service;
    return service;
}

AnalyticsService::AnalyticsService(QString filePath) : filePath_(std::move(filePath)) {}

QString AnalyticsService::defaultFilePath() {
    return AppPaths::library() + QStringLiteral("/Analytics/events.jsonl");
}

QString AnalyticsService::filePath() const {
    // Resolved at each use: the app folder is read from the environment, which tests move.
    return filePath_.isEmpty() ? defaultFilePath() : filePath_;
}

bool AnalyticsService::configure(const AnalyticsConfiguration& configuration) {
    std::lock_guard lock(mutex_);
    // The check and the assignment share one lock, so of two threads configuring at once exactly
    // one gets true.
    if (configuration_)
        return false;
    configuration_ = configuration;
    fdLog("analytics", configuration.appId.isEmpty() ? QStringLiteral("configured without an app id")
                                                     : QStringLiteral("configured"));
    return true;
}

bool AnalyticsService::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configuration_.has_value();
}

QString AnalyticsService::appId() const {
    std::lock_guard lock(mutex_);
    return configuration_ ? configuration_->appId : QString();
}

bool AnalyticsService::logEvent(const QString& name, const QVariantMap& parameters) {
    QJsonObject line;
    line.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("event"), name);
    line.insert(QStringLiteral("params"), QJsonObject::fromVariantMap(parameters));
    // Compact JSON escapes line breaks inside texts, so the added newline is the only one and
    // marks the end of the event.
    QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';

    const QString path = filePath();
    // Held from the look at the last byte to the flush; otherwise another thread could append in
    // between and the two lines would mix.
    std::lock_guard lock(mutex_);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A line cut short by a crash is closed first, so it does not swallow this one.
    if (file.open(QIODevice::ReadOnly) && file.size() > 0 && file.seek(file.size() - 1) &&
        file.peek(1) != "\n")
        bytes.prepend('\n');
    // The file must be closed before it can be opened again for appending. If it did not exist
    // yet, the read attempt simply failed and the append creates it.
    file.close();
    // One write of the whole line, so a line is either there or cut short at its end.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append) &&
                    file.write(bytes) == bytes.size() && file.flush();
    // A lasting failure, such as a full disk, warns once per service object instead of once per
    // event.
    if (!ok && !warned_) {
        warned_ = true;
        fdWarn("analytics", QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    return ok;
}

QList<LoggedAnalyticsEvent> AnalyticsService::readEvents(const QString& filePath) {
    QList<LoggedAnalyticsEvent> events;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return events;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        // Only the last line can lack its newline, so nothing follows it.
        if (!raw.endsWith('\n'))
            break;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
        // This also passes over a cut line that a later logEvent closed with a newline; the events
        // after it are still read.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        const QJsonObject object = doc.object();
        if (!object.value(QStringLiteral("event")).isString())
            continue;
        // Only the event name is required: a missing time gives an invalid QDateTime, missing
        // params an empty map.
        events.append(
            {QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs),
             object.value(QStringLiteral("event")).toString(),
             object.value(QStringLiteral("params")).toObject().toVariantMap()});
    }
    return events;
}
