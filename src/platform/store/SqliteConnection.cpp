/*
 * Wraps one SQLite handle: opening it, running SQL on it and turning its result codes into store
 * errors. Prepared statements are cached by their SQL text and lent out as Statement objects,
 * which give them back through a busy flag inside the cache entry. The connection's destructor
 * frees those entries, so a Statement must be gone before its connection is.
 */
#include "platform/store/SqliteConnection.h"

#include "platform/store/StoreError.h"

#include <sqlite3.h>

namespace {
// How long SQLite keeps retrying a locked database before a call fails with SQLITE_BUSY.
constexpr int BusyTimeoutMs = 10000;
}

// Doubling an embedded quote keeps it inside the identifier: a"b becomes "a""b".
QByteArray sqlName(const QString& name) {
    QByteArray quoted = name.toUtf8();
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path, Mode mode, Error* error) {
    // Owned from the start because a failed sqlite3_open_v2 usually still yields a handle that
    // must be closed; the early returns below leave that to the destructor.
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection());
    connection->m_path = path;
    // NOMUTEX drops SQLite's own locking of the handle, so callers must keep to one thread at a
    // time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == Mode::Create)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &connection->m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The handle is null only when SQLite could not allocate it; then there is no message to
        // ask for and the bare result code has to do.
        if (error != nullptr)
            *error =
                connection->m_db != nullptr
                    ? connection->lastError(QStringLiteral("Could not open the store \"%1\"").arg(path))
                    : errorFor(rc, QStringLiteral("Could not open the store \"%1\"").arg(path), QString());
        return nullptr;
    }
    sqlite3_extended_result_codes(connection->m_db, 1);
    sqlite3_busy_timeout(connection->m_db, BusyTimeoutMs);
    // SQLite may fall back to read-only access for a write-protected file and still report
    // success, so this is checked here rather than at the first write.
    if (sqlite3_db_readonly(connection->m_db, "main") == 1) {
        StoreError::set(error, StoreError::OpenFailed,
                        QStringLiteral("The store \"%1\" cannot be written (no permission).").arg(path));
        return nullptr;
    }
    return connection;
}

SqliteConnection::~SqliteConnection() {
    // Statements go first: sqlite3_close_v2 would otherwise keep the connection alive until the
    // last one is finalized.
    for (CachedStatement* cached : std::as_const(m_cache)) {
        sqlite3_finalize(cached->statement);
        delete cached;
    }
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
}

// Normally the last connection to close a WAL database copies the log into the main file. The
// setting belongs to this handle, so it must be made before the connection is destroyed.
void SqliteConnection::setNoCheckpointOnClose() {
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

SqliteConnection::Statement::Statement(Statement&& other) noexcept
    : m_statement(other.m_statement), m_busy(other.m_busy) {
    // The source is emptied so that its destructor does not release the same statement again.
    other.m_statement = nullptr;
    other.m_busy = nullptr;
}

SqliteConnection::Statement& SqliteConnection::Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        m_statement = other.m_statement;
        m_busy = other.m_busy;
        other.m_statement = nullptr;
        other.m_busy = nullptr;
    }
    return *this;
}

SqliteConnection::Statement::~Statement() {
    release();
}

void SqliteConnection::Statement::release() {
    if (m_statement == nullptr)
        return;
    // A cached statement is only reset, which also ends a read still in progress. Bindings survive
    // a reset, so they are cleared separately, or the next user would inherit old values. A
    // one-off copy has no cache entry and is finalized.
    if (m_busy != nullptr) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        *m_busy = false;
    } else {
        sqlite3_finalize(m_statement);
    }
    m_statement = nullptr;
    m_busy = nullptr;
}

// The lookup compares the exact SQL bytes, and entries stay until the connection closes. Text with
// values written into it would therefore add an entry per value; bind parameters instead.
SqliteConnection::Statement SqliteConnection::prepare(const QByteArray& sql, Error* error) {
    Statement use;
    CachedStatement* cached = m_cache.value(sql, nullptr);
    if (cached != nullptr && !cached->busy) {
        cached->busy = true;
        use.m_statement = cached->statement;
        use.m_busy = &cached->busy;
        return use;
    }
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()),
                                      cached == nullptr ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
    // Empty or comment-only SQL prepares successfully but gives a null statement, hence the second
    // test.
    if (rc != SQLITE_OK || statement == nullptr) {
        if (error != nullptr)
            *error = lastError(QStringLiteral("Could not read or write the store"));
        sqlite3_finalize(statement);
        return use;
    }
    use.m_statement = statement;
    if (cached == nullptr) {
        // Keep it for next time; a statement that is busy (used re-entrantly) gets a one-off copy.
        cached = new CachedStatement{statement, true};
        // Entries are allocated separately and the hash stores pointers, so the address of the
        // busy flag stays valid when the hash grows.
        m_cache.insert(sql, cached);
        use.m_busy = &cached->busy;
    }
    return use;
}

// Several statements may be given; execution stops at the first failure, and earlier ones stay in
// effect unless an enclosing transaction is rolled back.
bool SqliteConnection::exec(const QByteArray& sql, Error* error) {
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error != nullptr)
            *error = errorFor(sqlite3_extended_errcode(m_db), QStringLiteral("Could not change the store"),
                              QString::fromUtf8(message != nullptr ? message : sqlite3_errmsg(m_db)));
        // SQLite allocated the message, so SQLite's own free must release it; null is accepted.
        sqlite3_free(message);
        return false;
    }
    return true;
}

// No row and a NULL column both succeed with an empty value, so callers cannot tell them apart. On
// failure the value is left untouched; the pointer itself must not be null.
bool SqliteConnection::queryValue(const QByteArray& sql, QByteArray* value, Error* error) {
    Statement statement = prepare(sql, error);
    if (!statement)
        return false;
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) {
        // The text is fetched before its length, since the conversion to text can change the byte
        // count. The bytes are copied because SQLite's buffer dies with the statement's reset.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        *value = QByteArray(text, sqlite3_column_bytes(statement.get(), 0));
        return true;
    }
    if (rc == SQLITE_DONE) {
        *value = QByteArray();
        return true;
    }
    if (error != nullptr)
        *error = lastError(QStringLiteral("Could not read the store"));
    return false;
}

// Call it right after the failure, as a later call on the same handle can replace the code and
// message.
Error SqliteConnection::lastError(const QString& what) const {
    return errorFor(sqlite3_extended_errcode(m_db), what, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

Error SqliteConnection::errorFor(int code, const QString& what, const QString& detail) {
    const QString suffix = detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail);
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 517 &
    // 0xff = 5, which is SQLITE_BUSY. Plain codes pass through unchanged.
    switch (code & 0xff) {
    case SQLITE_FULL:
        return StoreError::make(StoreError::FileWriteOutOfSpace,
                                what + QStringLiteral(": there is not enough disk space.") + suffix);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreError::make(StoreError::FileReadCorruptFile,
                                what + QStringLiteral(": the file is damaged or is not a store.") + suffix);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        return StoreError::make(StoreError::OpenFailed,
                                what + QStringLiteral(": the file cannot be opened for writing.") + suffix);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreError::make(StoreError::SQLite,
                                what + QStringLiteral(": the store stayed busy too long.") + suffix);
    default:
        return StoreError::make(StoreError::SQLite, what + QLatin1Char('.') + suffix);
    }
}
