/*
 * Moves attribute values between three forms: what a caller passes, the canonical value of the
 * attribute's type, and the scalar SQLite stores. On the way in, coerce checks and normalises a
 * value, toStorage reduces it to a scalar, and bind or sqlLiteral hands that to SQL; on the way
 * out, fromColumn rebuilds the canonical value. Transformable values take a detour through JSON
 * text, written by encodeJson and read by decodeJson, which must stay mirror images. The switches
 * over AttributeType have to agree with each other: a change to a type's stored form touches
 * toStorage, fromColumn and sqlType together.
 */
#include "platform/store/StoreValues.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace StoreValues {

namespace {

// Keys of the one-entry objects that stand for a date or bytes in JSON. They are part of the
// stored text, so after a change of either, older data would read back as plain maps.
const QString DateTag = QStringLiteral("$date");
const QString DataTag = QStringLiteral("$data");

// Bool counts as a number, so true fits an integer attribute as 1. Strings do not, so "5" is
// refused rather than parsed.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// Succeeds only when the value is whole and within min and max; *out is left alone otherwise.
// Callers pass a negative min and a positive max, which the unsigned branch relies on.
bool toInteger(const QVariant& value, qint64 min, qint64 max, qint64* out) {
    if (!isNumber(value))
        return false;
    if (isFloating(value)) {
        const double d = value.toDouble();
        // For a 16-bit range, 3.0 passes and becomes 3, while 3.5 fails the trunc test and 40000.0
        // is above 32767. NaN and infinities are turned away first.
        if (!std::isfinite(d) || d != std::trunc(d) || d < double(min) || d > double(max))
            return false;
        *out = qint64(d);
        return true;
    }
    // Compared as unsigned, because toLongLong would turn a value above the signed maximum into a
    // negative number that could pass the range check below.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const quint64 u = value.toULongLong();
        if (u > quint64(max))
            return false;
        *out = qint64(u);
        return true;
    }
    const qint64 v = value.toLongLong();
    if (v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Calls itself for lists and maps. One item that cannot be encoded makes the whole value fail, so
// nothing is dropped silently.
bool encodeJson(const QVariant& value, QJsonValue* out) {
    // A null string is left to the string case and becomes an empty JSON string; other nulls
    // become JSON null.
    if (value.isNull() && value.typeId() != QMetaType::QString) {
        *out = QJsonValue(QJsonValue::Null);
        return true;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        *out = QJsonValue(value.toBool());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON has no way to write NaN or infinity.
        if (!std::isfinite(value.toDouble()))
            return false;
        *out = QJsonValue(value.toDouble());
        return true;
    case QMetaType::QString:
        *out = QJsonValue(value.toString());
        return true;
    // Only the instant is kept, not the time zone: a date 1.5 seconds after the start of 1970
    // becomes {"$date":1500}.
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return false;
        *out = QJsonObject{{DateTag, date.toMSecsSinceEpoch()}};
        return true;
    }
    // JSON cannot hold raw bytes, so they travel as base64: the two bytes of "Hi" become
    // {"$data":"SGk="}.
    case QMetaType::QByteArray:
        *out = QJsonObject{{DataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
        return true;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant& item : value.toList()) {
            QJsonValue encoded;
            if (!encodeJson(item, &encoded))
                return false;
            array.append(encoded);
        }
        *out = array;
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            QJsonValue encoded;
            if (!encodeJson(it.value(), &encoded))
                return false;
            object.insert(it.key(), encoded);
        }
        *out = object;
        return true;
    }
    default:
        // The integer types not listed above end here. An unsigned value too large for qint64 is
        // refused, as is any type that is not a number.
        if (isNumber(value)) {
            qint64 integer = 0;
            if (!toInteger(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                           &integer))
                return false;
            *out = QJsonValue(integer);
            return true;
        }
        return false;
    }
}

// The original C++ type is not recorded in JSON, so this picks one type per kind of value: each
// list becomes a QVariantList, each untagged object a QVariantMap.
QVariant decodeJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // The smallest qint64 serves as the mark for "not a whole number". So 7 returns as a
        // qlonglong and 2.5 as a double, and a stored 2.0 comes back as the integer 2. The
        // smallest qint64 itself comes back as a double.
        const qint64 i = value.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min() && double(i) == d)
            return QVariant::fromValue<qlonglong>(i);
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(decodeJson(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // Counts as a tag only when it is the sole entry and holds a number; with a second key, or
        // with text as its value, the object stays an ordinary map. The data tag below follows the
        // same rule, with text.
        if (object.size() == 1 && object.contains(DateTag) && object.value(DateTag).isDouble())
            return QDateTime::fromMSecsSinceEpoch(object.value(DateTag).toInteger(), Qt::UTC);
        if (object.size() == 1 && object.contains(DataTag) && object.value(DataTag).isString())
            return QByteArray::fromBase64(object.value(DataTag).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), decodeJson(it.value()));
        return map;
    }
    }
    return QVariant();
}

} // namespace

// A false result leaves *out unchanged. A missing value is a success and gives an invalid
// QVariant, so whether an attribute may be empty has to be decided elsewhere.
bool coerce(AttributeType type, const QVariant& value, QVariant* out) {
    // Typed nulls of these three types go on to the switch. There String and Binary still check
    // the type, so a null byte array is refused for a String, and Transformable turns a null
    // string into an empty one.
    if (!value.isValid() || (value.isNull() && type != AttributeType::String &&
                             type != AttributeType::Binary && type != AttributeType::Transformable)) {
        *out = QVariant();
        return true;
    }
    qint64 integer = 0;
    switch (type) {
    case AttributeType::Integer16:
        // 40000 is refused here but fits Integer32; both types have int as their canonical form.
        if (!toInteger(value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max(),
                       &integer))
            return false;
        *out = QVariant(int(integer));
        return true;
    case AttributeType::Integer32:
        if (!toInteger(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(),
                       &integer))
            return false;
        *out = QVariant(int(integer));
        return true;
    case AttributeType::Integer64:
        if (!toInteger(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                       &integer))
            return false;
        *out = QVariant::fromValue<qlonglong>(integer);
        return true;
    case AttributeType::Double:
        if (!isNumber(value))
            return false;
        *out = QVariant(value.toDouble());
        return true;
    case AttributeType::Float:
        if (!isNumber(value))
            return false;
        *out = QVariant(value.toFloat());
        return true;
    case AttributeType::Boolean:
        // Any number other than zero is true, 0.5 included, which is why the test is made on the
        // double and not on a truncated integer.
        if (!isNumber(value))
            return false;
        *out = QVariant(value.typeId() == QMetaType::Bool ? value.toBool() : value.toDouble() != 0.0);
        return true;
    case AttributeType::String:
        // Nothing is converted to text: a number given for a String attribute is refused.
        if (value.typeId() != QMetaType::QString)
            return false;
        *out = value.isNull() ? QVariant() : value;
        return true;
    case AttributeType::Date: {
        // Rebuilt from milliseconds in UTC, so the value in memory has the form fromColumn will
        // return; the instant stays the same, but the original zone is dropped.
        if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
            return false;
        *out = QVariant(QDateTime::fromMSecsSinceEpoch(value.toDateTime().toMSecsSinceEpoch(), Qt::UTC));
        return true;
    }
    case AttributeType::Binary:
        if (value.typeId() != QMetaType::QByteArray)
            return false;
        *out = value.isNull() ? QVariant() : value;
        return true;
    // The round trip applies JSON's changes at once: a string list becomes a QVariantList, a
    // nested date moves to UTC and 2.0 becomes the integer 2. Without it, a value would change
    // type only after being saved and read.
    case AttributeType::Transformable: {
        bool ok = false;
        const QString text = encodeTransformable(value, &ok);
        if (!ok)
            return false;
        *out = decodeTransformable(text); // what a reader will get back
        return true;
    }
    }
    return false;
}

// Expects a value that coerce has accepted, since it converts without checking type or range.
QVariant toStorage(AttributeType type, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (type) {
    // All whole-number forms leave as qlonglong, so bind, compare and sqlLiteral meet a single
    // integer type.
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return QVariant::fromValue<qlonglong>(value.toLongLong());
    case AttributeType::Boolean:
        return QVariant::fromValue<qlonglong>(value.toBool() ? 1 : 0);
    case AttributeType::Date:
        return QVariant::fromValue<qlonglong>(value.toDateTime().toMSecsSinceEpoch());
    case AttributeType::Double:
    case AttributeType::Float:
        return QVariant(value.toDouble());
    case AttributeType::String:
        return QVariant(value.toString());
    case AttributeType::Binary:
        return QVariant(value.toByteArray());
    case AttributeType::Transformable: {
        bool ok = false;
        const QString text = encodeTransformable(value, &ok);
        // A value that cannot be encoded is stored as null, with no error to the caller.
        return ok ? QVariant(text) : QVariant();
    }
    }
    return QVariant();
}

QVariant fromColumn(AttributeType type, sqlite3_stmt* statement, int column) {
    // Asked before the value is read, because reading a column as another type can convert it in
    // place and leave its reported type undefined.
    const int storage = sqlite3_column_type(statement, column);
    if (storage == SQLITE_NULL)
        return QVariant();
    // The text is fetched before its size, so the byte count is that of the UTF-8 form. Passing
    // the length also keeps any zero characters inside the text.
    auto text = [&] {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(statement, column));
    };
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
        return QVariant(int(sqlite3_column_int64(statement, column)));
    case AttributeType::Integer64:
        return QVariant::fromValue<qlonglong>(sqlite3_column_int64(statement, column));
    case AttributeType::Boolean:
        return QVariant(sqlite3_column_int64(statement, column) != 0);
    case AttributeType::Date:
        // A declared INTEGER column can still hold a fraction, as SQLite does not enforce the
        // type. The cast drops it: 1500.7 is read as 1500 milliseconds.
        if (storage == SQLITE_FLOAT)
            return QDateTime::fromMSecsSinceEpoch(qint64(sqlite3_column_double(statement, column)), Qt::UTC);
        return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, column), Qt::UTC);
    case AttributeType::Double:
        return QVariant(sqlite3_column_double(statement, column));
    case AttributeType::Float:
        return QVariant(float(sqlite3_column_double(statement, column)));
    case AttributeType::String:
        return QVariant(text());
    case AttributeType::Binary: {
        // SQLite returns a null pointer for an empty blob; with length 0 that gives an empty
        // array.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(statement, column)));
    }
    case AttributeType::Transformable:
        return decodeTransformable(text());
    }
    return QVariant();
}

// Parameter indexes start at 1 in SQLite, while the columns in fromColumn start at 0.
void bind(sqlite3_stmt* statement, int index, const QVariant& storage) {
    if (!storage.isValid() || storage.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (storage.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        sqlite3_bind_int64(statement, index, storage.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(statement, index, storage.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = storage.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy; the local array is gone once this
        // function returns, before the statement is stepped. The text below needs it for the same
        // reason.
        sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QByteArray utf8 = storage.toString().toUtf8();
        sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
        return;
    }
    }
}

// Values of different rank are ordered by rank alone, without conversion: the number 5 comes
// before the text "5", and before any other text.
int compare(const QVariant& a, const QVariant& b) {
    auto rank = [](const QVariant& v) {
        if (!v.isValid() || v.isNull())
            return 0;
        switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Bool:
        case QMetaType::Double:
            return 1;
        case QMetaType::QByteArray:
            return 3;
        default:
            return 2;
        }
    };
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1:
        // Integers are compared as integers because doubles cannot tell large neighbours apart:
        // 9007199254740992 and 9007199254740993 would come out equal.
        if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double) {
            const qint64 x = a.toLongLong();
            const qint64 y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const double x = a.toDouble();
            const double y = b.toDouble();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    case 2: {
        // Comparing QStrings directly would go by UTF-16 units, which puts U+1F600 before U+FF5E;
        // their UTF-8 bytes sort the other way round.
        const QByteArray x = a.toString().toUtf8();
        const QByteArray y = b.toString().toUtf8();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
}

// Must match the scalar toStorage produces, since SQLite uses the declared type to convert what is
// stored in the column.
const char* sqlType(AttributeType type) {
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean:
    case AttributeType::Date:
        return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Float:
        return "REAL";
    case AttributeType::String:
    case AttributeType::Transformable:
        return "TEXT";
    case AttributeType::Binary:
        return "BLOB";
    }
    return "BLOB";
}

QString sqlLiteral(const QVariant& storage) {
    if (!storage.isValid() || storage.isNull())
        return QStringLiteral("NULL");
    // Bool has no case and would be written as quoted text; toStorage has already turned booleans
    // into 1 or 0.
    switch (storage.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(storage.toLongLong());
    case QMetaType::Double:
        // Seventeen significant digits are enough to read back the same double; 0.1 is written as
        // 0.10000000000000001.
        return QString::number(storage.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        // Two hex digits per byte: the bytes 0 and 255 give X'00ff'.
        return QStringLiteral("X'%1'").arg(QString::fromLatin1(storage.toByteArray().toHex()));
    default: {
        QString text = storage.toString();
        // A quote inside an SQL string is written twice, so it's becomes 'it''s'. Left single, it
        // would end the literal early.
        text.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    }
}

// Writes *ok on each call, so the pointer must not be null. The empty text returned on failure is
// not valid JSON, so callers have to look at ok first.
QString encodeTransformable(const QVariant& value, bool* ok) {
    QJsonValue encoded;
    *ok = encodeJson(value, &encoded);
    if (!*ok)
        return QString();
    if (encoded.isObject())
        return QString::fromUtf8(QJsonDocument(encoded.toObject()).toJson(QJsonDocument::Compact));
    if (encoded.isArray())
        return QString::fromUtf8(QJsonDocument(encoded.toArray()).toJson(QJsonDocument::Compact));
    // A scalar: written as the single element of an array, without the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{encoded}).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only an object or an array, hence the wrapping: 5 is written as [5], and
    // cutting the first and last byte leaves 5.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Text that is not valid JSON gives an invalid QVariant, the same result as a stored JSON null.
QVariant decodeTransformable(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QJsonDocument document = QJsonDocument::fromJson(utf8);
    if (document.isObject())
        return decodeJson(document.object());
    if (document.isArray())
        return decodeJson(document.array());
    // Puts back the brackets that encodeTransformable cut off: 5 becomes [5] and its only element
    // is decoded. The size check rejects text such as 1,2, which would parse as two elements, and
    // empty text, which gives none.
    document = QJsonDocument::fromJson('[' + utf8 + ']');
    if (document.isArray() && document.array().size() == 1)
        return decodeJson(document.array().at(0));
    return QVariant();
}

} // namespace StoreValues
