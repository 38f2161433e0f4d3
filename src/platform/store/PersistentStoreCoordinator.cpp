/*
 * Opens one SQLite file as the coordinator's store, creating it if nothing is at the path and
 * migrating it if its model version differs and the options allow. An existing file passes a
 * header check, a metadata check and, where needed, a migration in one transaction. The members
 * are set only after all steps have succeeded, so a failed call leaves the coordinator without a
 * store. Once open, the coordinator hands out contexts, further connections to the same file, and
 * ids parsed from URIs. Metadata can also be read from a file without making it the store.
 */
#include "platform/store/PersistentStoreCoordinator.h"

#include "platform/foundation/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreSchema.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <sqlite3.h>

namespace {

const QRegularExpression& uuidPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    return pattern;
}

// Settings every connection to the store runs with (they are per connection, and write nothing).
bool configureConnection(SqliteConnection& db, Error* error) {
    // Has to run before BEGIN, because SQLite ignores a change of foreign_keys inside a
    // transaction.
    return db.exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL", error);
}

// Only a file that starts like an SQLite database is opened at all.
bool looksLikeDatabase(const QString& path, Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        StoreError::set(error, StoreError::OpenFailed,
                        QStringLiteral("The store \"%1\" cannot be read: %2").arg(path, file.errorString()));
        return false;
    }
    // An SQLite header is 100 bytes long and starts with 16 fixed bytes, the closing zero
    // included. The size test also refuses an empty file, which SQLite itself would take for a new
    // database.
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        StoreError::set(
            error, StoreError::FileReadCorruptFile,
            QStringLiteral("The file \"%1\" is not a store or is damaged; it was left as it is.").arg(path));
        return false;
    }
    return true;
}

bool readMetadata(SqliteConnection& db, QVariantMap* metadata, Error* error) {
    SqliteConnection::Statement statement =
        db.prepare("SELECT \"key\", \"value\" FROM " + sqlName(StoreSchema::MetadataTable), nullptr);
    if (!statement) {
        // The low byte of an extended code is the primary code: SQLITE_IOERR_READ, 266, becomes
        // 10, SQLITE_IOERR.
        const int code = sqlite3_extended_errcode(db.handle()) & 0xff;
        if (code == SQLITE_ERROR) // no such table: a database, but not one of our stores
            StoreError::set(
                error, StoreError::InvalidType,
                QStringLiteral(
                    "The file \"%1\" is a database but not a store of this app; it was left as it is.")
                    .arg(db.path()));
        else if (error != nullptr)
            *error = db.lastError(QStringLiteral("Could not read the store \"%1\"").arg(db.path()));
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const QString key =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
        const QString value =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1)));
        metadata->insert(key, value);
    }
    // The loop also ends on a read error, when the map may be incomplete.
    if (rc != SQLITE_DONE) {
        if (error != nullptr)
            *error = db.lastError(QStringLiteral("Could not read the store \"%1\"").arg(db.path()));
        return false;
    }
    // A missing key reads as an empty string and fails here too. Permanent ids carry this UUID in
    // their URIs, so a store cannot do without it.
    if (!uuidPattern().match(metadata->value(StoreMetadataKey::StoreUUID).toString()).hasMatch()) {
        StoreError::set(
            error, StoreError::InvalidType,
            QStringLiteral("The store \"%1\" has no valid identity; it was left as it is.").arg(db.path()));
        return false;
    }
    return true;
}

// Both callers run this inside a transaction, so a failure part-way through the keys is not
// committed. Rows whose keys are not in the map stay as they are.
bool writeMetadata(SqliteConnection& db, const QVariantMap& metadata, Error* error) {
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        SqliteConnection::Statement statement =
            db.prepare("INSERT OR REPLACE INTO " + sqlName(StoreSchema::MetadataTable) +
                           " (\"key\", \"value\") VALUES (?, ?)",
                       error);
        if (!statement)
            return false;
        const QByteArray key = it.key().toUtf8();
        const QByteArray value = it.value().toString().toUtf8();
        // The lengths are in UTF-8 bytes. SQLITE_TRANSIENT makes SQLite copy the text, as both
        // buffers are destroyed before the statement is.
        sqlite3_bind_text(statement.get(), 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement.get(), 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement.get()) != SQLITE_DONE) {
            if (error != nullptr)
                *error = db.lastError(QStringLiteral("Could not write the store's metadata"));
            return false;
        }
    }
    return true;
}

bool switchToWal(SqliteConnection& db, Error* error) {
    QByteArray mode;
    if (!db.queryValue("PRAGMA journal_mode", &mode, error))
        return false;
    if (mode.toLower() == "wal")
        return true;
    if (!db.queryValue("PRAGMA journal_mode = WAL", &mode, error))
        return false;
    if (mode.toLower() != "wal") {
        StoreError::set(
            error, StoreError::OpenFailed,
            QStringLiteral("The store \"%1\" could not be switched to write-ahead logging.").arg(db.path()));
        return false;
    }
    return true;
}

} // namespace

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : m_model(std::move(model)) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

QVariantMap PersistentStoreCoordinator::metadata() const {
    return m_metadata;
}

bool PersistentStoreCoordinator::addPersistentStore(const QString& path, const Options& options,
                                                    Error* error) {
    if (m_model == nullptr || !m_model->isFinalized()) {
        StoreError::set(error, StoreError::CoreData,
                        QStringLiteral("The data model must be finalized before a store opens."));
        return false;
    }
    if (hasStore()) {
        StoreError::set(error, StoreError::CoreData,
                        QStringLiteral("A store is already open on this coordinator."));
        return false;
    }
    const QFileInfo info(path);
    // A symbolic link whose target is missing does not count as existing, yet no store is created
    // through it: openExistingStore() gets it and fails to read it.
    if (!info.exists() && !info.isSymLink())
        return createStore(path, error);
    return openExistingStore(path, options, error);
}

bool PersistentStoreCoordinator::createStore(const QString& path, Error* error) {
    auto removeCreated = [&] {
        // Only files this call made: there was no store at path when it began.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(path + QLatin1String(suffix));
    };
    std::unique_ptr<SqliteConnection> db =
        SqliteConnection::open(path, SqliteConnection::Mode::Create, error);
    if (db == nullptr) {
        removeCreated();
        return false;
    }
    QVariantMap metadata{
        {StoreMetadataKey::StoreUUID, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
        {StoreMetadataKey::ModelVersion, m_model->versionIdentifier()},
        {StoreMetadataKey::ModelName, m_model->name()}};
    // Journal mode and connection settings come before BEGIN because they cannot be changed inside
    // the transaction. Tables and metadata then commit together, so no store is left with tables
    // but no identity.
    bool ok =
        switchToWal(*db, error) && configureConnection(*db, error) && db->exec("BEGIN IMMEDIATE", error);
    if (ok) {
        for (const QByteArray& statement : StoreSchema::createStatements(*m_model))
            if (!(ok = db->exec(statement, error)))
                break;
        ok = ok && writeMetadata(*db, metadata, error) && db->exec("COMMIT", error);
    }
    if (!ok) {
        // Closing comes first: it drops an unfinished transaction and releases the files about to
        // be deleted.
        db.reset();
        removeCreated();
        return false;
    }
    m_connection = std::move(db);
    m_path = path;
    m_metadata = metadata;
    m_uuid = metadata.value(StoreMetadataKey::StoreUUID).toString();
    return true;
}

bool PersistentStoreCoordinator::openExistingStore(const QString& path, const Options& options,
                                                   Error* error) {
    if (!looksLikeDatabase(path, error))
        return false;
    std::unique_ptr<SqliteConnection> db =
        SqliteConnection::open(path, SqliteConnection::Mode::OpenExisting, error);
    if (db == nullptr)
        return false;
    // Until the store is known good, closing must not write to the main file.
    db->setNoCheckpointOnClose();
    QVariantMap metadata;
    if (!configureConnection(*db, error) || !readMetadata(*db, &metadata, error))
        return false;

    if (!m_model->isConfigurationCompatibleWithStoreMetadata(metadata)) {
        if (!options.migrateAutomatically) {
            StoreError::set(
                error, StoreError::IncompatibleVersion,
                QStringLiteral(
                    "The store \"%1\" was made by another version of the app and must be migrated.")
                    .arg(path));
            return false;
        }
        // Check first, then change everything in one transaction; on failure it is rolled back
        // and the file keeps every byte it had.
        QByteArray check;
        if (!db->queryValue("PRAGMA quick_check", &check, error))
            return false;
        if (check != "ok") {
            StoreError::set(error, StoreError::FileReadCorruptFile,
                            QStringLiteral("The store \"%1\" is damaged (%2); it was left as it is.")
                                .arg(path, QString::fromUtf8(check)));
            return false;
        }
        StoreSchema::Existing existing;
        QList<QByteArray> statements;
        // Reading and planning come before BEGIN, so a migration that cannot be planned is refused
        // with nothing to roll back.
        if (!StoreSchema::readExisting(*db, &existing, error) ||
            !StoreSchema::planMigration(*m_model, existing, &statements, error))
            return false;
        // Starts from the stored map, so the store UUID is kept and URIs made earlier still carry
        // the right one.
        QVariantMap updated = metadata;
        updated.insert(StoreMetadataKey::ModelVersion, m_model->versionIdentifier());
        updated.insert(StoreMetadataKey::ModelName, m_model->name());
        Error stepError;
        bool ok = db->exec("BEGIN IMMEDIATE", &stepError);
        if (ok) {
            for (const QByteArray& statement : std::as_const(statements))
                if (!(ok = db->exec(statement, &stepError)))
                    break;
            ok = ok && writeMetadata(*db, updated, &stepError);
            if (ok) {
                QByteArray violations;
                // The check gives one row per broken reference, so the count must be 0. It runs
                // before COMMIT, while the rollback below can still undo the migration.
                ok = db->queryValue("SELECT COUNT(*) FROM pragma_foreign_key_check", &violations, &stepError);
                if (ok && violations.toLongLong() != 0) {
                    ok = false;
                    stepError =
                        StoreError::make(StoreError::MigrationFailed,
                                         QStringLiteral("records refer to records that do not exist."));
                }
            }
            ok = ok && db->exec("COMMIT", &stepError);
            // The rollback gets no Error to fill, so stepError keeps the first failure. If BEGIN
            // itself failed, there is nothing to roll back.
            if (!ok)
                db->exec("ROLLBACK", nullptr);
        }
        if (!ok) {
            fdWarn("store", QStringLiteral("migration of %1 failed: %2").arg(path, stepError.description));
            if (error != nullptr) {
                *error = stepError;
                // A full disk keeps its own code so that callers can tell it apart; other causes
                // are reported as MigrationFailed.
                if (stepError.code != StoreError::FileWriteOutOfSpace)
                    error->code = StoreError::MigrationFailed;
                error->description =
                    QStringLiteral("The store \"%1\" could not be migrated; it was left as it is. %2")
                        .arg(path, stepError.description);
            }
            return false;
        }
        metadata = updated;
        fdLog("store", QStringLiteral("migrated %1 to the current model").arg(path));
    }
    // Left until after the migration, because it can change the file and cannot run inside a
    // transaction. A store refused earlier is not switched.
    if (!switchToWal(*db, error))
        return false;
    // The 0 turns the option off again, so closing the last connection moves the log into the main
    // file as SQLite normally does.
    sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    m_connection = std::move(db);
    m_path = path;
    m_metadata = metadata;
    m_uuid = metadata.value(StoreMetadataKey::StoreUUID).toString();
    return true;
}

// A missing file gives an empty map and leaves the error untouched; a file that cannot be read as
// a store gives an empty map and an error.
QVariantMap PersistentStoreCoordinator::metadataForPersistentStore(const QString& path, Error* error) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (!looksLikeDatabase(path, error))
        return {};
    std::unique_ptr<SqliteConnection> db =
        SqliteConnection::open(path, SqliteConnection::Mode::OpenExisting, error);
    if (db == nullptr)
        return {};
    db->setNoCheckpointOnClose();
    QVariantMap metadata;
    if (!readMetadata(*db, &metadata, error))
        return {};
    return metadata;
}

// A missing file counts as compatible, since addPersistentStore() would create it with the current
// model. Metadata that was read is never empty, because readMetadata() insists on a UUID, so an
// empty map means failure. A mere version mismatch returns false without setting the error.
bool PersistentStoreCoordinator::isStoreCompatible(const QString& path, const ManagedObjectModel& model,
                                                   Error* error) {
    if (!QFileInfo::exists(path))
        return true;
    const QVariantMap metadata = metadataForPersistentStore(path, error);
    return !metadata.isEmpty() && model.isConfigurationCompatibleWithStoreMetadata(metadata);
}

std::optional<ManagedObjectID>
PersistentStoreCoordinator::managedObjectIDForURIRepresentation(const QString& uri) const {
    // Matches the permanent form that URIRepresentation() writes. A temporary id has no UUID after
    // the second slash and does not match, nor does a row with a leading zero such as "p007".
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("x-coredata://([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})/"
                       "([A-Za-z][A-Za-z0-9_]{0,99})/p([1-9][0-9]{0,18})")));
    // The longest possible match has 13 + 36 + 1 + 100 + 2 + 19 = 171 characters, so the limit
    // turns away only text that could not match.
    if (!hasStore() || uri.size() > 200)
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(uri);
    if (!match.hasMatch() || match.captured(1) != m_uuid)
        return std::nullopt;
    const QString entity = match.captured(2);
    if (m_model->entity(entity) == nullptr)
        return std::nullopt;
    bool ok = false;
    // Nineteen digits can exceed the largest qint64, 9223372036854775807; then ok is false.
    // Whether a record with this row exists is not looked up.
    const qint64 row = match.captured(3).toLongLong(&ok);
    if (!ok || row <= 0)
        return std::nullopt;
    return ManagedObjectID::permanent(entity, m_uuid, row);
}

// shared_from_this() requires that a std::shared_ptr already owns the coordinator; otherwise it
// throws std::bad_weak_ptr.
std::unique_ptr<ManagedObjectContext> PersistentStoreCoordinator::newBackgroundContext() {
    return std::make_unique<ManagedObjectContext>(shared_from_this());
}

// Each call opens a separate connection that the caller owns. The connection settings are applied
// anew, whereas WAL mode is recorded in the file and carries over.
std::unique_ptr<SqliteConnection> PersistentStoreCoordinator::openConnection(Error* error) const {
    if (!hasStore()) {
        StoreError::set(error, StoreError::CoreData, QStringLiteral("No store is open."));
        return nullptr;
    }
    std::unique_ptr<SqliteConnection> db =
        SqliteConnection::open(m_path, SqliteConnection::Mode::OpenExisting, error);
    if (db == nullptr || !configureConnection(*db, error))
        return nullptr;
    return db;
}
