#pragma once

#include "platform/store/ManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// Base of the app's record classes: typed reads and writes of attributes. An absent value reads
// as 0, false or empty; the optional readers tell "absent" apart where the app cares.
class Record : public ManagedObject {
  public:
    // The records a to-many relationship reaches, unordered.
    template <class T> QList<T*> relatedObjectsAs(const QString& key) const {
        QList<T*> result;
        for (ManagedObject* object : relatedObjects(key))
            if (T* typed = dynamic_cast<T*>(object))
                result.append(typed);
        return result;
    }

  protected:
    int intValue(const QString& key) const { return value(key).toInt(); }
    qint64 int64Value(const QString& key) const { return value(key).toLongLong(); }
    double doubleValue(const QString& key) const { return value(key).toDouble(); }
    bool boolValue(const QString& key) const { return value(key).toBool(); }
    QString stringValue(const QString& key) const { return value(key).toString(); }
    QDateTime dateValue(const QString& key) const { return value(key).toDateTime(); }
    QByteArray dataValue(const QString& key) const { return value(key).toByteArray(); }

    std::optional<qint64> optionalInteger(const QString& key) const {
        const QVariant v = value(key);
        return v.isValid() && !v.isNull() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
    }
    std::optional<double> optionalDouble(const QString& key) const {
        const QVariant v = value(key);
        return v.isValid() && !v.isNull() ? std::optional<double>(v.toDouble()) : std::nullopt;
    }

    template <class T> void setOptional(const QString& key, const std::optional<T>& v) {
        setValue(key, v ? QVariant::fromValue(*v) : QVariant());
    }
    // An empty text or data value is stored as absent.
    void setText(const QString& key, const QString& text) {
        setValue(key, text.isEmpty() ? QVariant() : QVariant(text));
    }
    void setData(const QString& key, const QByteArray& data) {
        setValue(key, data.isEmpty() ? QVariant() : QVariant(data));
    }
};
