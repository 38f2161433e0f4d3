#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

#include <functional>

// The identity of one record. Permanent once saved: "x-coredata://<store UUID>/<Entity>/p<row id>";
// before the first save a temporary "x-coredata:///<Entity>/t<UUID>" that no other context can
// resolve. The permanent form is part of stored paths (frame folders), so it never changes.
class ManagedObjectID {
  public:
    ManagedObjectID() = default; // the null id

    static ManagedObjectID permanent(const QString& entityName, const QString& storeUUID, qint64 rowID);
    static ManagedObjectID temporary(const QString& entityName);

    bool isNull() const { return m_entity.isEmpty(); }
    bool isTemporaryID() const { return !m_temporary.isEmpty(); }
    const QString& entityName() const { return m_entity; }
    const QString& storeUUID() const { return m_store; }
    qint64 rowID() const { return m_row; } // 0 for temporary and null ids

    QString URIRepresentation() const;

    bool operator==(const ManagedObjectID& other) const {
        return m_row == other.m_row && m_entity == other.m_entity && m_store == other.m_store &&
               m_temporary == other.m_temporary;
    }
    bool operator!=(const ManagedObjectID& other) const { return !(*this == other); }

  private:
    friend size_t qHash(const ManagedObjectID& id, size_t seed) noexcept;

    QString m_entity;
    QString m_store;
    QString m_temporary;
    qint64 m_row = 0;
};

inline size_t qHash(const ManagedObjectID& id, size_t seed = 0) noexcept {
    return qHashMulti(seed, id.m_entity, id.m_row, id.m_temporary);
}

template <> struct std::hash<ManagedObjectID> {
    size_t operator()(const ManagedObjectID& id) const noexcept { return qHash(id, 0); }
};

Q_DECLARE_METATYPE(ManagedObjectID)
