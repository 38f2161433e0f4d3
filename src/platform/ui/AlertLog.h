#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

// One alert or action sheet as it was shown, and the button that closed it.
struct AlertRecord {
    int id = 0;
    QString title;
    QString message;
    QStringList buttons;
    bool actionSheet = false;
    QDateTime shownAt;
    // The title of the button that closed it; empty while it is up or when it was taken away.
    QString answer;
};

// Every alert the app shows, in order, kept in memory for tests and logged as "alert: <title>".
// Thread-safe.
class AlertLog {
  public:
    static AlertLog& shared();

    // Returns the record's id.
    int record(const QString& title, const QString& message, const QStringList& buttons, bool actionSheet);
    void setAnswer(int id, const QString& answer);

    QList<AlertRecord> records() const;
    int count() const;
    // The latest record (an empty one when there is none).
    AlertRecord last() const;
    QStringList titles() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    QList<AlertRecord> records_;
    int nextId_ = 1;
};
