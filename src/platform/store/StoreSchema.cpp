/*
 * Builds the SQL that gives a store file the tables, columns and indexes of a model, and works out
 * what an existing file needs to catch up. For an empty file, createStatements is enough on its
 * own. For an existing one, readExisting fills an Existing from SQLite's own catalogue, and
 * planMigration compares it with the model. The functions only return statements; running them is
 * left to the caller. Both paths use the same helpers, so an added column is defined just as in a
 * new table.
 */
#include "platform/store/StoreSchema.h"

#include "platform/store/SqliteConnection.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreValues.h"

#include <sqlite3.h>

namespace StoreSchema {

namespace {

// The default goes through toStorage before it is written as a literal, so it has the form a bound
// value would have: a Boolean that defaults to true gives the column name followed by INTEGER
// DEFAULT 1.
QByteArray attributeColumn(const AttributeDescription& attribute) {
    QByteArray definition = sqlName(attribute.name) + ' ' + StoreValues::sqlType(attribute.type);
    const QVariant storage = StoreValues::toStorage(attribute.type, attribute.defaultValue);
    // With no DEFAULT clause, SQLite fills the column with NULL.
    if (!storage.isNull())
        definition += " DEFAULT " + StoreValues::sqlLiteral(storage).toUtf8();
    return definition;
}

// Has no DEFAULT clause, and must not gain one with a value: with foreign keys enabled, SQLite
// refuses to add a REFERENCES column whose default is not NULL, and planMigration adds these
// columns to existing tables.
QByteArray referenceColumn(const ManagedObjectModel& model, const ForeignKeyColumn& column) {
    // The store never keeps a reference to a removed row; checked when a transaction commits.
    return sqlName(column.column) + " INTEGER REFERENCES " +
           sqlName(model.entity(column.targetEntity).name()) + '(' + sqlName(PrimaryKey) +
           ") ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED";
}

// IF NOT EXISTS lets planMigration ask for an index without knowing whether it is there. Entity
// Photo with column ZALBUM gives Z_Photo_ZALBUM_INDEX. Without the index, removing a row would
// make SQLite scan the referring table to set its references to null.
QByteArray indexStatement(const EntityDescription& entity, const ForeignKeyColumn& column) {
    return "CREATE INDEX IF NOT EXISTS " +
           sqlName(QStringLiteral("Z_%1_%2_INDEX").arg(entity.name(), column.column)) + " ON " +
           sqlName(entity.name()) + " (" + sqlName(column.column) + ')';
}

QByteArray createTable(const ManagedObjectModel& model, const EntityDescription& entity) {
    // AUTOINCREMENT keeps the id of a deleted row from being given to a later one.
    QList<QByteArray> columns{sqlName(PrimaryKey) + " INTEGER PRIMARY KEY AUTOINCREMENT"};
    for (const AttributeDescription& attribute : entity.attributes())
        columns.append(attributeColumn(attribute));
    // The target table may not exist yet: SQLite does not look it up when it creates the referring
    // table, so entities can come in any order.
    for (const ForeignKeyColumn& column : entity.foreignKeyColumns())
        columns.append(referenceColumn(model, column));
    return "CREATE TABLE " + sqlName(entity.name()) + " (" + columns.join(", ") + ')';
}

} // namespace

QList<QByteArray> createStatements(const ManagedObjectModel& model) {
    QList<QByteArray> statements{"CREATE TABLE " + sqlName(MetadataTable) +
                                 " (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)"};
    for (int e = 0; e < model.entityCount(); ++e)
        statements.append(createTable(model, model.entity(e)));
    // Indexes come after the tables, since SQLite can only index a table that exists.
    for (int e = 0; e < model.entityCount(); ++e)
        for (const ForeignKeyColumn& column : model.entity(e).foreignKeyColumns())
            statements.append(indexStatement(model.entity(e), column));
    return statements;
}

bool readExisting(SqliteConnection& db, Existing* existing, Error* error) {
    // Names are gathered first, so the listing statement is out of scope before the column queries
    // begin.
    QList<QString> tables;
    {
        SqliteConnection::Statement statement =
            db.prepare("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'", error);
        if (!statement)
            return false;
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const QString type =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
            const QString name =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1)));
            if (type == QLatin1String("table"))
                tables.append(name);
            else
                existing->otherObjects.insert(name.toLower());
        }
        // Any end other than SQLITE_DONE is a failed read. Accepting a short list would make
        // planMigration create tables that already exist.
        if (rc != SQLITE_DONE) {
            if (error != nullptr)
                *error = db.lastError(QStringLiteral("Could not read the store's tables"));
            return false;
        }
    }
    for (const QString& table : tables) {
        SqliteConnection::Statement statement = db.prepare("SELECT name FROM pragma_table_info(?)", error);
        if (!statement)
            return false;
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(statement.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        QSet<QString> columns;
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
            columns.insert(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)))
                    .toLower());
        if (rc != SQLITE_DONE) {
            if (error != nullptr)
                *error = db.lastError(QStringLiteral("Could not read the store's tables"));
            return false;
        }
        existing->tables.insert(table.toLower(), columns);
    }
    return true;
}

// Writes *statements only on success; a refusal leaves the caller's list untouched.
bool planMigration(const ManagedObjectModel& model, const Existing& existing, QList<QByteArray>* statements,
                   Error* error) {
    auto fail = [&](const QString& text) {
        StoreError::set(error, StoreError::MigrationFailed,
                        QStringLiteral("The store cannot be migrated; it was left as it is: %1").arg(text));
        return false;
    };
    // Kept apart because the order matters: indexes go last, as they may name a column or table
    // that the other two lists add.
    QList<QByteArray> creates;
    QList<QByteArray> alters;
    QList<QByteArray> indexes;
    for (int e = 0; e < model.entityCount(); ++e) {
        const EntityDescription& entity = model.entity(e);
        const QString table = entity.name().toLower();
        if (!existing.tables.contains(table)) {
            if (existing.otherObjects.contains(table))
                return fail(
                    QStringLiteral("the name \"%1\" is already used by something that is not a table.")
                        .arg(entity.name()));
            creates.append(createTable(model, entity));
            for (const ForeignKeyColumn& column : entity.foreignKeyColumns())
                indexes.append(indexStatement(entity, column));
            continue;
        }
        const QSet<QString>& columns = existing.tables.value(table);
        // Refused because references point at this column and SQLite cannot add a primary key to
        // an existing table.
        if (!columns.contains(PrimaryKey.toLower()))
            return fail(QStringLiteral("the table \"%1\" has no row id column.").arg(entity.name()));
        // Columns are matched by name alone, so one that exists keeps its declared type and
        // default.
        for (const AttributeDescription& attribute : entity.attributes())
            if (!columns.contains(attribute.name.toLower()))
                alters.append("ALTER TABLE " + sqlName(entity.name()) + " ADD COLUMN " +
                              attributeColumn(attribute));
        for (const ForeignKeyColumn& column : entity.foreignKeyColumns()) {
            if (!columns.contains(column.column.toLower()))
                alters.append("ALTER TABLE " + sqlName(entity.name()) + " ADD COLUMN " +
                              referenceColumn(model, column));
            // Asked for even when the column exists, as its index may be missing. The plan is
            // therefore not empty for an up-to-date store whose model has references.
            indexes.append(indexStatement(entity, column));
        }
    }
    *statements = alters + creates + indexes;
    return true;
}

} // namespace StoreSchema
