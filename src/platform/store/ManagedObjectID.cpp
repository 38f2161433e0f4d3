/*
 * Builds ids for saved and unsaved records and writes them as URIs; an id with an empty entity
 * name counts as null and gives an empty string.
 */
#include "platform/store/ManagedObjectID.h"

#include <QUuid>

ManagedObjectID ManagedObjectID::permanent(const QString& entityName, const QString& storeUUID,
                                           qint64 rowID) {
    ManagedObjectID id;
    id.m_entity = entityName;
    id.m_store = storeUUID;
    id.m_row = rowID;
    return id;
}

ManagedObjectID ManagedObjectID::temporary(const QString& entityName) {
    ManagedObjectID id;
    id.m_entity = entityName;
    id.m_temporary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return id;
}

QString ManagedObjectID::URIRepresentation() const {
    if (isNull())
        return QString();
    if (isTemporaryID())
        return QStringLiteral("x-coredata:///%1/t%2").arg(m_entity, m_temporary);
    return QStringLiteral("x-coredata://%1/%2/p%3").arg(m_store, m_entity).arg(m_row);
}
