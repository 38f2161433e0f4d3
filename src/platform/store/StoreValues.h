#pragma once

#include "platform/store/ManagedObjectModel.h"

#include <QVariant>

struct sqlite3_stmt;

// Conversions between attribute values (typed QVariants) and what a column stores:
// integers, booleans and dates (milliseconds since 1970, UTC) as INTEGER, doubles and floats as
// REAL, strings as TEXT, binary data as BLOB, transformable values as JSON TEXT.
namespace StoreValues {

// Turns a caller's value into the attribute's canonical type; false when it does not fit
// (wrong type, out of range). A null QVariant stays null.
bool coerce(AttributeType type, const QVariant& value, QVariant* out);

// Canonical value -> the scalar bound to a column (qlonglong, double, QString, QByteArray or null).
QVariant toStorage(AttributeType type, const QVariant& value);

// Reads column `column` of the current row as a canonical value of `type`.
QVariant fromColumn(AttributeType type, sqlite3_stmt* statement, int column);

// Binds a storage scalar (see toStorage) to a parameter.
void bind(sqlite3_stmt* statement, int index, const QVariant& storage);

// Orders storage scalars as SQLite does: null first, then numbers, text (by UTF-8 bytes), blobs.
int compare(const QVariant& a, const QVariant& b);

const char* sqlType(AttributeType type);

// A storage scalar written as an SQL literal, for DEFAULT clauses.
QString sqlLiteral(const QVariant& storage);

// JSON text for a transformable value; dates and binary data are tagged so they read back as such.
QString encodeTransformable(const QVariant& value, bool* ok);
QVariant decodeTransformable(const QString& text);

} // namespace StoreValues
