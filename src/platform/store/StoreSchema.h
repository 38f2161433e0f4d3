#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectModel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class SqliteConnection;

// The tables a model needs, and what an older store lacks of them. Internal to the store.
namespace StoreSchema {

inline const QString PrimaryKey = QStringLiteral("Z_PK");
inline const QString MetadataTable = QStringLiteral("Z_METADATA");

// Every statement that creates the model's tables and indexes in an empty file, metadata table included.
QList<QByteArray> createStatements(const ManagedObjectModel& model);

// What a store file holds now: table name (lower case) -> its column names (lower case), and the
// other schema objects (indexes, views, triggers) by lower-case name.
struct Existing {
    QHash<QString, QSet<QString>> tables;
    QSet<QString> otherObjects;
};
bool readExisting(SqliteConnection& db, Existing* existing, Error* error);

// The statements that add what the store lacks (tables, columns with their defaults, indexes),
// or an error when the store cannot take the model that way (a name used by something else, a
// table without row ids). Nothing is removed: columns the model no longer has stay.
bool planMigration(const ManagedObjectModel& model, const Existing& existing, QList<QByteArray>* statements,
                   Error* error);

} // namespace StoreSchema
