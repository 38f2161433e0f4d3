#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

// What the analytics service is configured with. The API key identifies the app to the service;
// it is kept in memory only, never written to the events file or the log.
struct AnalyticsConfiguration {
    QString appId;
    QString apiKey;
    QString projectId;
};

// One event as it stands in the events file.
struct LoggedAnalyticsEvent {
    QDateTime time;
    QString name;
    QVariantMap parameters;
};

// The app's analytics service. There is no network: every event is appended as one JSON object
// per line ({"time": ISO 8601 UTC, "event": name, "params": {...}}) to
// Library/Analytics/events.jsonl, where other tools pick them up. Safe to call from any thread.
class AnalyticsService {
  public:
    static AnalyticsService& shared();

    // filePath empty: Library/Analytics/events.jsonl under the current app folder.
    explicit AnalyticsService(QString filePath = {});
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    static QString defaultFilePath();
    QString filePath() const;

    // The first call configures the service; later calls change nothing and return false.
    bool configure(const AnalyticsConfiguration& configuration);
    bool isConfigured() const;
    QString appId() const;

    // Appends one line; false (and one warning in the log) when the file cannot be written.
    // Parameter values are written as JSON (texts, numbers, booleans, lists, dictionaries; dates
    // as ISO 8601 texts).
    bool logEvent(const QString& name, const QVariantMap& parameters);

    // The events of a file in order. A line that is not a whole event (a write cut short by a
    // crash) is skipped.
    static QList<LoggedAnalyticsEvent> readEvents(const QString& filePath);

  private:
    const QString filePath_;
    mutable std::mutex mutex_;
    std::optional<AnalyticsConfiguration> configuration_;
    bool warned_ = false;
};
