#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// The user's small preferences (switches, interface flags, counters), kept in an ini file under
// Library/Preferences. Thread-safe. Every change is written to disk at once (atomically), so
// synchronize() only reports whether the last writes succeeded. Values written as numbers or
// booleans come back as text after a restart, so read them with the typed getters.
class UserDefaults {
  public:
    // The process-wide defaults. Follows the current app folder: when FRAMEDESK_HOME changes, the
    // next call reopens the file under the new folder.
    static UserDefaults& standard();

    // A defaults store on an explicit ini file.
    explicit UserDefaults(const QString& iniPath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QVariant value(const QString& key, const QVariant& defaultValue = {}) const;
    void setValue(const QString& key, const QVariant& value);
    // Invalid QVariant when the key is absent.
    QVariant objectForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    void removeObjectForKey(const QString& key);
    // False when a change since the last call could not be written to disk.
    bool synchronize();

    QString filePath() const;

  private:
    UserDefaults();

    struct Impl;
    std::unique_ptr<Impl> d;
};
