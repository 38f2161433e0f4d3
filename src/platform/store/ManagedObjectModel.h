#pragma once

#include "platform/foundation/Error.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>

class ManagedObject;

// Value types an attribute can hold. In a ManagedObject they travel as QVariant:
// Integer16/32 -> int, Integer64 -> qlonglong, Double -> double, Float -> float, Boolean -> bool,
// String -> QString, Date -> QDateTime (UTC, millisecond precision), Binary -> QByteArray,
// Transformable -> a QVariantMap / QVariantList tree of the types above (kept as JSON text).
enum class AttributeType {
    Integer16,
    Integer32,
    Integer64,
    Double,
    Float,
    Boolean,
    String,
    Date,
    Binary,
    Transformable
};

// What deleting the source record does to the records its relationship reaches.
enum class DeleteRule {
    Nullify, // the related records stop referring to it
    Cascade, // the related records are deleted too
    Deny,    // saving fails while the relationship still holds a record
    NoAction // nothing in memory; the store clears references to the removed row
};

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::Integer32;
    bool optional = true;
    QVariant defaultValue; // used for new records and for rows that gain the column by migration
};

struct RelationshipDescription {
    QString name;
    QString destinationEntity;
    QString inverseName; // empty: no declared inverse
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    bool optional = true; // to-one only: a non-optional to-one must be set when saving
};

// A reference column in an entity's table: it holds the row id of a record of `targetEntity`.
struct ForeignKeyColumn {
    QString column;
    int targetEntity = -1;
    int relationship = -1;       // index of the to-one relationship of this entity it serves, -1 if hidden
    int targetRelationship = -1; // index of the relationship of the target entity it serves, -1 if none
};

// Where a relationship's links are kept.
struct RelationshipStorage {
    int holderEntity = -1;   // the entity whose table has the column
    int foreignKey = -1;     // index into that entity's foreignKeyColumns()
    bool storedHere = false; // holderEntity is the relationship's own entity
};

class EntityDescription {
  public:
    using Factory = std::function<std::unique_ptr<ManagedObject>()>;

    explicit EntityDescription(QString name);

    EntityDescription& addAttribute(const QString& name, AttributeType type, bool optional = true,
                                    const QVariant& defaultValue = {});
    EntityDescription& addToOne(const QString& name, const QString& destination, const QString& inverse = {},
                                DeleteRule rule = DeleteRule::Nullify, bool optional = true);
    EntityDescription& addToMany(const QString& name, const QString& destination, const QString& inverse = {},
                                 DeleteRule rule = DeleteRule::Nullify);

    // Records of this entity are made by the factory (a ManagedObject subclass) instead of the base class.
    void setClassFactory(Factory factory) { m_factory = std::move(factory); }
    template <class T> void setManagedObjectClass() {
        m_factory = [] { return std::unique_ptr<ManagedObject>(new T()); };
    }

    const QString& name() const { return m_name; }
    int index() const { return m_index; }
    const QList<AttributeDescription>& attributes() const { return m_attributes; }
    const QList<RelationshipDescription>& relationships() const { return m_relationships; }
    int attributeIndex(const QString& name) const { return m_attributeIndex.value(name, -1); }
    int relationshipIndex(const QString& name) const { return m_relationshipIndex.value(name, -1); }

    // Storage layout, known once the model is finalized.
    const QList<ForeignKeyColumn>& foreignKeyColumns() const { return m_foreignKeys; }
    const RelationshipStorage& storage(int relationship) const { return m_storage[relationship]; }
    int inverseRelationship(int relationship) const { return m_inverse[relationship]; }
    int destinationEntity(int relationship) const { return m_destination[relationship]; }

    std::unique_ptr<ManagedObject> makeObject() const;

  private:
    friend class ManagedObjectModel;

    QString m_name;
    int m_index = -1;
    QList<AttributeDescription> m_attributes;
    QList<RelationshipDescription> m_relationships;
    QHash<QString, int> m_attributeIndex;
    QHash<QString, int> m_relationshipIndex;
    Factory m_factory;

    QList<ForeignKeyColumn> m_foreignKeys;
    QList<RelationshipStorage> m_storage;
    QList<int> m_inverse;
    QList<int> m_destination;
};

// The schema of one store: its entities with their attributes and relationships. Built once,
// finalized, then shared read-only by the coordinator and every context.
//
// Storage: one table per entity (named after it) with the row id column "Z_PK", one column per
// attribute and one reference column per to-one side. A to-many relationship is kept in the
// reference column of its inverse; one without an inverse in a hidden column "Z_<Entity>_<name>"
// of the destination table. Many-to-many relationships are not supported.
class ManagedObjectModel {
  public:
    explicit ManagedObjectModel(QString name = QString());

    EntityDescription& addEntity(const QString& name);

    template <class T> void registerSubclass(const QString& entityName) {
        if (EntityDescription* entity = mutableEntity(entityName))
            entity->setManagedObjectClass<T>();
    }
    void registerFactory(const QString& entityName, EntityDescription::Factory factory);

    // Checks names, types and relationships and lays out the storage. Must succeed before a
    // coordinator uses the model; the model is not changed afterwards.
    bool finalize(Error* error = nullptr);
    bool isFinalized() const { return m_finalized; }

    const QString& name() const { return m_name; }
    const EntityDescription* entity(const QString& name) const;
    const EntityDescription& entity(int index) const { return m_entities[index]; }
    int entityCount() const { return int(m_entities.size()); }

    // A hash of everything that shapes the stored tables; kept in the store's metadata.
    QString versionIdentifier() const;

    // Whether a store with this metadata can be opened with this model without migrating.
    bool isConfigurationCompatibleWithStoreMetadata(const QVariantMap& metadata) const;

  private:
    EntityDescription* mutableEntity(const QString& name);

    QString m_name;
    std::deque<EntityDescription> m_entities; // stable addresses
    QHash<QString, int> m_entityIndex;
    bool m_finalized = false;
    QString m_version;
};

// Metadata keys of a store.
namespace StoreMetadataKey {
inline const QString StoreUUID = QStringLiteral("NSStoreUUID");
inline const QString ModelVersion = QStringLiteral("FDModelVersion");
inline const QString ModelName = QStringLiteral("FDModelName");
} // namespace StoreMetadataKey
