#pragma once

#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <vector>

class ManagedObjectContext;

// One record of an entity, owned by the context it lives in. The context keeps the object (and
// pointers to it stay valid) until the context is reset or destroyed; a record whose deletion
// was saved stays as an empty shell with no context.
//
// The app subclasses it per entity (registered on the model) and adds typed getters that call
// value() / relatedObject(). Values are read on first access (a fault fires), and an object can
// be turned back into a fault with ManagedObjectContext::refreshObject(object, false).
class ManagedObject {
  public:
    ManagedObject() = default;
    virtual ~ManagedObject();

    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription* entity() const { return m_entity; }
    ManagedObjectContext* managedObjectContext() const { return m_context; }
    const ManagedObjectID& objectID() const { return m_id; }

    bool isFault() const { return m_fault; }
    bool isInserted() const { return m_inserted; }
    bool isUpdated() const { return m_updated; }
    bool isDeleted() const { return m_deleted; }
    bool hasChanges() const { return m_inserted || m_updated || m_deleted; }

    // The attribute's value (null QVariant when unset). Reading fires a fault.
    QVariant value(const QString& key) const;
    // Sets an attribute; the value is converted to the attribute's type. Returns false (and
    // changes nothing) for an unknown key or a value that does not fit the type.
    bool setValue(const QString& key, const QVariant& value);

    // Attributes changed since the last save (or fetch), with their new values.
    QVariantMap changedValues() const;
    // The values as last read from the store, for the given attribute keys.
    QVariantMap committedValuesForKeys(const QStringList& keys) const;

    // To-one relationships.
    ManagedObject* relatedObject(const QString& key) const;
    template <class T> T* relatedObjectAs(const QString& key) const {
        return dynamic_cast<T*>(relatedObject(key));
    }
    bool setRelatedObject(const QString& key, ManagedObject* object);

    // To-many relationships (unordered: callers sort).
    QList<ManagedObject*> relatedObjects(const QString& key) const;
    bool addRelatedObject(const QString& key, ManagedObject* object);
    bool removeRelatedObject(const QString& key, ManagedObject* object);
    // The ids of the records a relationship reaches, without loading them.
    QList<ManagedObjectID> objectIDsForRelationshipNamed(const QString& key) const;

  protected:
    // Hooks for subclasses.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willTurnIntoFault() {}
    virtual void didTurnIntoFault() {}

  private:
    friend class ManagedObjectContext;

    struct ForeignKeySlot {
        qint64 committedRow = 0; // row id read from the store, 0 for none
        bool changed = false;
        ManagedObject* target = nullptr; // when changed
    };

    bool fireFault() const;
    const AttributeDescription* attributeFor(const QString& key) const;
    int relationshipFor(const QString& key, bool toMany) const;
    // The object a reference slot points to now (resolving a stored row id through the context).
    ManagedObject* slotTarget(int foreignKey) const;
    ManagedObject* foreignKeyTarget(int foreignKey) const;
    void setSlot(int foreignKey, ManagedObject* target);
    void markUpdated();

    const EntityDescription* m_entity = nullptr;
    ManagedObjectContext* m_context = nullptr;
    ManagedObjectID m_id;
    quint64 m_sequence = 0; // order in which the context met the object
    bool m_fault = true;
    bool m_inserted = false;
    bool m_updated = false;
    bool m_deleted = false;
    bool m_missing = false; // the row was not found when the fault fired

    std::vector<QVariant> m_values;
    std::vector<QVariant> m_committed;
    std::vector<bool> m_changed;
    std::vector<ForeignKeySlot> m_slots;
    // Row ids of the records reaching this one through a reference column held elsewhere,
    // per relationship index, as read from the store (cleared on refresh and save).
    mutable std::vector<std::optional<QList<qint64>>> m_relationshipCache;
};
