#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// One SQLite connection with its cache of prepared statements. Used by one thread at a time
// (each context has its own). Internal to the store.
class SqliteConnection {
  public:
    enum class Mode { OpenExisting, Create };

    // Opens the file. OpenExisting never creates a file; neither mode writes to it.
    static std::unique_ptr<SqliteConnection> open(const QString& path, Mode mode, Error* error);
    ~SqliteConnection();

    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // A prepared statement in use; reset and unbound when it goes out of scope.
    class Statement {
      public:
        Statement() = default;
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&& other) noexcept;
        ~Statement();
        sqlite3_stmt* get() const { return m_statement; }
        explicit operator bool() const { return m_statement != nullptr; }

      private:
        friend class SqliteConnection;
        void release();
        sqlite3_stmt* m_statement = nullptr;
        bool* m_busy = nullptr; // the cache entry's flag, or null for a one-off statement
    };

    // From the cache when possible; an empty Statement and the error otherwise.
    Statement prepare(const QByteArray& sql, Error* error);

    // Runs statements that return no rows.
    bool exec(const QByteArray& sql, Error* error);

    // Runs one statement that returns a single value (first column of the first row).
    bool queryValue(const QByteArray& sql, QByteArray* value, Error* error);

    // The error for the connection's last failure, with `what` saying what was being done.
    Error lastError(const QString& what) const;
    static Error errorFor(int code, const QString& what, const QString& detail);

    // Closing skips the checkpoint, so the main file is not written by the close.
    void setNoCheckpointOnClose();

    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }

  private:
    SqliteConnection() = default;

    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool busy = false;
    };

    sqlite3* m_db = nullptr;
    QString m_path;
    QHash<QByteArray, CachedStatement*> m_cache;
};

// Wraps a name in double quotes for SQL (names come from the model, which allows only plain names).
QByteArray sqlName(const QString& name);
