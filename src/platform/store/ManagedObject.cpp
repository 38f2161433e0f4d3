/*
 * Gives access to one record's attributes and references by name, turning a key into an index of
 * the entity's description before the value vectors are touched. Attribute calls load the record
 * through fireFault() and then work on its own vectors; relationship calls check the key and the
 * partner, then leave the work to the context, which knows the other records. A change is flagged
 * per attribute or reference slot and announced with markUpdated(), so that a save can write just
 * those columns.
 */
#include "platform/store/ManagedObject.h"

#include "platform/foundation/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreValues.h"

ManagedObject::~ManagedObject() = default;

// True when the vectors may be indexed. A retired object is a fault without a context, so it ends
// in false here, and callers must stop, since its vectors are empty.
bool ManagedObject::fireFault() const {
    if (!m_fault)
        return true;
    if (m_context == nullptr)
        return false;
    // A row that no longer exists counts as success: fulfillFault() fills the vectors with nulls
    // and clears the flag, so reading it gives nulls.
    return m_context->fulfillFault(const_cast<ManagedObject*>(this)) && !m_fault;
}

const AttributeDescription* ManagedObject::attributeFor(const QString& key) const {
    const int index = m_entity != nullptr ? m_entity->attributeIndex(key) : -1;
    if (index < 0) {
        fdWarn("store", QStringLiteral("%1 has no attribute \"%2\"")
                            .arg(m_entity != nullptr ? m_entity->name() : QStringLiteral("an object"), key));
        return nullptr;
    }
    return &m_entity->attributes()[index];
}

// Returns -1 with a warning for an unknown name and also for the wrong cardinality, so
// relatedObject() with a to-many key gives null instead of some first member.
int ManagedObject::relationshipFor(const QString& key, bool toMany) const {
    const int index = m_entity != nullptr ? m_entity->relationshipIndex(key) : -1;
    if (index < 0 || m_entity->relationships()[index].toMany != toMany) {
        fdWarn("store", QStringLiteral("%1 has no %2 relationship \"%3\"")
                            .arg(m_entity != nullptr ? m_entity->name() : QStringLiteral("an object"),
                                 toMany ? QStringLiteral("to-many") : QStringLiteral("to-one"), key));
        return -1;
    }
    return index;
}

QVariant ManagedObject::value(const QString& key) const {
    const AttributeDescription* attribute = attributeFor(key);
    if (attribute == nullptr || !fireFault())
        return QVariant();
    return m_values[size_t(m_entity->attributeIndex(key))];
}

bool ManagedObject::setValue(const QString& key, const QVariant& value) {
    const AttributeDescription* attribute = attributeFor(key);
    if (attribute == nullptr)
        return false;
    QVariant coerced;
    // Converted before the fault fires, so a value that does not fit costs no read of the store.
    if (!StoreValues::coerce(attribute->type, value, &coerced)) {
        fdWarn("store", QStringLiteral("%1.%2 cannot hold a value of type %3")
                            .arg(m_entity->name(), key, QString::fromLatin1(value.typeName())));
        return false;
    }
    if (!fireFault())
        return false;
    const size_t index = size_t(m_entity->attributeIndex(key));
    // The null state is compared as well because Qt holds a null string equal to an empty one;
    // without it, clearing an empty string would be lost.
    if (m_values[index] == coerced && m_values[index].isNull() == coerced.isNull())
        return true;
    m_values[index] = coerced;
    // The flag stays when a later call brings the old value back: 1 to 2 and back to 1 still
    // writes the column on save.
    m_changed[index] = true;
    markUpdated();
    return true;
}

void ManagedObject::markUpdated() {
    if (m_context != nullptr)
        m_context->markUpdated(this);
}

QVariantMap ManagedObject::changedValues() const {
    QVariantMap changed;
    // A fault holds no unsaved values, so there is nothing to load for this.
    if (m_fault || m_entity == nullptr)
        return changed;
    for (size_t a = 0; a < m_changed.size(); ++a)
        if (m_changed[a])
            changed.insert(m_entity->attributes()[qsizetype(a)].name, m_values[a]);
    return changed;
}

QVariantMap ManagedObject::committedValuesForKeys(const QStringList& keys) const {
    QVariantMap committed;
    if (!fireFault())
        return committed;
    for (const QString& key : keys) {
        const int index = m_entity->attributeIndex(key);
        if (index >= 0)
            committed.insert(key, m_committed[size_t(index)]);
    }
    return committed;
}

ManagedObject* ManagedObject::foreignKeyTarget(int foreignKey) const {
    const ForeignKeySlot& slot = m_slots[size_t(foreignKey)];
    // A target retired since then has a null context, so this comparison turns it into no
    // reference too.
    if (slot.changed)
        return slot.target != nullptr && slot.target->m_context == m_context ? slot.target : nullptr;
    if (slot.committedRow <= 0)
        return nullptr;
    return m_context->objectForRow(m_entity->foreignKeyColumns()[foreignKey].targetEntity, slot.committedRow);
}

ManagedObject* ManagedObject::slotTarget(int foreignKey) const {
    if (!fireFault())
        return nullptr;
    return foreignKeyTarget(foreignKey);
}

void ManagedObject::setSlot(int foreignKey, ManagedObject* target) {
    if (!fireFault())
        return;
    ForeignKeySlot& slot = m_slots[size_t(foreignKey)];
    // Pointing the slot at what it already refers to leaves the object unchanged and out of the
    // next save.
    if (foreignKeyTarget(foreignKey) == target)
        return;
    slot.changed = true;
    slot.target = target;
    markUpdated();
}

ManagedObject* ManagedObject::relatedObject(const QString& key) const {
    const int r = relationshipFor(key, false);
    if (r < 0 || m_context == nullptr)
        return nullptr;
    return m_context->relationshipMembers(this, r).value(0, nullptr);
}

namespace {
// Null passes because it clears a to-one reference; the to-many calls refuse null themselves.
bool acceptable(const ManagedObject* owner, int relationship, const ManagedObject* object) {
    if (object == nullptr)
        return true;
    const EntityDescription* entity = owner->entity();
    if (object->managedObjectContext() != owner->managedObjectContext() ||
        object->entity()->index() != entity->destinationEntity(relationship)) {
        fdWarn("store", QStringLiteral("%1.%2 cannot refer to that object (another entity or context)")
                            .arg(entity->name(), entity->relationships()[relationship].name));
        return false;
    }
    return true;
}
} // namespace

bool ManagedObject::setRelatedObject(const QString& key, ManagedObject* object) {
    const int r = relationshipFor(key, false);
    // The index must be known before acceptable() uses it, and the fault fires last, so a refused
    // call reads nothing.
    if (r < 0 || m_context == nullptr || !acceptable(this, r, object) || !fireFault())
        return false;
    m_context->setToOne(this, r, object);
    return true;
}

QList<ManagedObject*> ManagedObject::relatedObjects(const QString& key) const {
    const int r = relationshipFor(key, true);
    if (r < 0 || m_context == nullptr)
        return {};
    return m_context->relationshipMembers(this, r);
}

bool ManagedObject::addRelatedObject(const QString& key, ManagedObject* object) {
    const int r = relationshipFor(key, true);
    if (r < 0 || m_context == nullptr || object == nullptr || !acceptable(this, r, object))
        return false;
    m_context->addToMany(this, r, object);
    return true;
}

bool ManagedObject::removeRelatedObject(const QString& key, ManagedObject* object) {
    const int r = relationshipFor(key, true);
    if (r < 0 || m_context == nullptr || object == nullptr || !acceptable(this, r, object))
        return false;
    m_context->removeFromMany(this, r, object);
    return true;
}

QList<ManagedObjectID> ManagedObject::objectIDsForRelationshipNamed(const QString& key) const {
    // Takes to-one and to-many names alike, and an unknown name gives an empty list without a
    // warning.
    const int r = m_entity != nullptr ? m_entity->relationshipIndex(key) : -1;
    if (r < 0 || m_context == nullptr)
        return {};
    return m_context->relationshipMemberIDs(this, r);
}
