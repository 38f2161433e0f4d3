/*
 * Describes a store's schema and turns it into a table layout and a version hash. Callers declare
 * entities, attributes and relationships through calls that only record them. finalize() then
 * works in passes, each relying on the one before: names and indexes, inverses, reference columns,
 * hash. Lookups by name and the storage layout come from those passes, so it has to succeed before
 * they are used. The first broken rule ends it with an error text and leaves the model
 * unfinalized.
 */
#include "platform/store/ManagedObjectModel.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreValues.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Both prefixes are refused in any letter case: "Z_" because the store names its own columns that
// way, such as "Z_PK", and "sqlite_" because SQLite reserves it for internal tables.
bool isPlainName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,99}$"));
    return pattern.match(name).hasMatch() && !name.startsWith(QLatin1String("Z_"), Qt::CaseInsensitive) &&
           !name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
}

// These words go into the text hashed for the version as well as into error messages, so changing
// one makes existing stores of a model that uses the type incompatible.
const char* typeName(AttributeType type) {
    switch (type) {
    case AttributeType::Integer16:
        return "int16";
    case AttributeType::Integer32:
        return "int32";
    case AttributeType::Integer64:
        return "int64";
    case AttributeType::Double:
        return "double";
    case AttributeType::Float:
        return "float";
    case AttributeType::Boolean:
        return "bool";
    case AttributeType::String:
        return "string";
    case AttributeType::Date:
        return "date";
    case AttributeType::Binary:
        return "binary";
    case AttributeType::Transformable:
        return "transformable";
    }
    return "?";
}

} // namespace

EntityDescription::EntityDescription(QString name) : m_name(std::move(name)) {}

EntityDescription& EntityDescription::addAttribute(const QString& name, AttributeType type, bool optional,
                                                   const QVariant& defaultValue) {
    m_attributes.append(AttributeDescription{name, type, optional, defaultValue});
    return *this;
}

EntityDescription& EntityDescription::addToOne(const QString& name, const QString& destination,
                                               const QString& inverse, DeleteRule rule, bool optional) {
    m_relationships.append(RelationshipDescription{name, destination, inverse, false, rule, optional});
    return *this;
}

EntityDescription& EntityDescription::addToMany(const QString& name, const QString& destination,
                                                const QString& inverse, DeleteRule rule) {
    m_relationships.append(RelationshipDescription{name, destination, inverse, true, rule, true});
    return *this;
}

// Without a registered factory the record is a plain ManagedObject.
std::unique_ptr<ManagedObject> EntityDescription::makeObject() const {
    if (m_factory)
        return m_factory();
    return std::make_unique<ManagedObject>();
}

ManagedObjectModel::ManagedObjectModel(QString name) : m_name(std::move(name)) {}

// The returned reference stays valid while more entities are added, because a deque does not move
// its elements when it grows at the end.
EntityDescription& ManagedObjectModel::addEntity(const QString& name) {
    Q_ASSERT_X(!m_finalized, "ManagedObjectModel::addEntity", "the model is already finalized");
    m_entities.emplace_back(name);
    return m_entities.back();
}

// Searches the list itself, because m_entityIndex is filled only by finalize() and classes may be
// registered before that.
EntityDescription* ManagedObjectModel::mutableEntity(const QString& name) {
    for (EntityDescription& entity : m_entities)
        if (entity.m_name == name)
            return &entity;
    return nullptr;
}

// An unknown entity name is ignored without an error. Factories play no part in the version hash.
void ManagedObjectModel::registerFactory(const QString& entityName, EntityDescription::Factory factory) {
    if (EntityDescription* entity = mutableEntity(entityName))
        entity->setClassFactory(std::move(factory));
}

// Answers from the index that finalize() builds, so before that the result is null. The match is
// exact in case, although finalize() refuses names that differ only by case.
const EntityDescription* ManagedObjectModel::entity(const QString& name) const {
    const int index = m_entityIndex.value(name, -1);
    return index < 0 ? nullptr : &m_entities[index];
}

// A repeat call after success returns at once. After a failure it can run again, since the passes
// reset the indexes and layout lists before filling them.
bool ManagedObjectModel::finalize(Error* error) {
    if (m_finalized)
        return true;
    auto fail = [&](const QString& text) {
        StoreError::set(error, StoreError::CoreData,
                        QStringLiteral("The data model is not valid: %1").arg(text));
        return false;
    };

    // Names become table and column names: plain identifiers, unique without regard to case.
    QSet<QString> entityNames;
    m_entityIndex.clear();
    for (size_t i = 0; i < m_entities.size(); ++i) {
        EntityDescription& entity = m_entities[i];
        if (!isPlainName(entity.m_name))
            return fail(QStringLiteral("\"%1\" cannot name an entity.").arg(entity.m_name));
        if (entityNames.contains(entity.m_name.toLower()))
            return fail(QStringLiteral("the entity \"%1\" is declared twice.").arg(entity.m_name));
        entityNames.insert(entity.m_name.toLower());
        entity.m_index = int(i);
        m_entityIndex.insert(entity.m_name, int(i));
    }
    for (EntityDescription& entity : m_entities) {
        // Attributes and relationships share one set, since a to-one relationship can become a
        // column beside the attributes: next to an attribute "folder", a relationship "Folder" is
        // refused.
        QSet<QString> keys;
        entity.m_attributeIndex.clear();
        entity.m_relationshipIndex.clear();
        for (int a = 0; a < entity.m_attributes.size(); ++a) {
            AttributeDescription& attribute = entity.m_attributes[a];
            if (!isPlainName(attribute.name) || keys.contains(attribute.name.toLower()))
                return fail(QStringLiteral("\"%1\" cannot name an attribute of %2.")
                                .arg(attribute.name, entity.m_name));
            keys.insert(attribute.name.toLower());
            // A null default means there is none. Any other is checked here and replaced by its
            // coerced form.
            if (!attribute.defaultValue.isNull()) {
                QVariant coerced;
                if (!StoreValues::coerce(attribute.type, attribute.defaultValue, &coerced))
                    return fail(QStringLiteral("the default of %1.%2 is not a %3 value.")
                                    .arg(entity.m_name, attribute.name,
                                         QString::fromLatin1(typeName(attribute.type))));
                attribute.defaultValue = coerced;
            }
            entity.m_attributeIndex.insert(attribute.name, a);
        }
        for (int r = 0; r < entity.m_relationships.size(); ++r) {
            const RelationshipDescription& relationship = entity.m_relationships[r];
            if (!isPlainName(relationship.name) || keys.contains(relationship.name.toLower()))
                return fail(QStringLiteral("\"%1\" cannot name a relationship of %2.")
                                .arg(relationship.name, entity.m_name));
            keys.insert(relationship.name.toLower());
            // The entity index is already complete here, so a relationship may lead to an entity
            // declared later.
            if (!m_entityIndex.contains(relationship.destinationEntity))
                return fail(QStringLiteral("%1.%2 leads to the unknown entity \"%3\".")
                                .arg(entity.m_name, relationship.name, relationship.destinationEntity));
            entity.m_relationshipIndex.insert(relationship.name, r);
        }
        entity.m_foreignKeys.clear();
        // These lists run parallel to m_relationships. An m_inverse slot that stays -1 marks a
        // relationship without an inverse, which the layout passes below test for.
        entity.m_storage = QList<RelationshipStorage>(entity.m_relationships.size());
        entity.m_inverse = QList<int>(entity.m_relationships.size(), -1);
        entity.m_destination = QList<int>(entity.m_relationships.size(), -1);
    }

    // Inverses must name each other.
    for (EntityDescription& entity : m_entities) {
        for (int r = 0; r < entity.m_relationships.size(); ++r) {
            const RelationshipDescription& relationship = entity.m_relationships[r];
            EntityDescription& destination = m_entities[m_entityIndex.value(relationship.destinationEntity)];
            entity.m_destination[r] = destination.m_index;
            if (relationship.inverseName.isEmpty())
                continue;
            const int inverse = destination.relationshipIndex(relationship.inverseName);
            if (inverse < 0)
                return fail(QStringLiteral("the inverse \"%1\" of %2.%3 does not exist.")
                                .arg(relationship.inverseName, entity.m_name, relationship.name));
            const RelationshipDescription& back = destination.m_relationships[inverse];
            // Note.folder with the inverse "notes" passes if Folder.notes names "folder" as its
            // inverse and leads to Note. Fitting names are not enough if the way back leads to
            // another entity.
            if (back.inverseName != relationship.name || back.destinationEntity != entity.m_name)
                return fail(QStringLiteral("%1.%2 and %3.%4 do not name each other as inverses.")
                                .arg(entity.m_name, relationship.name, destination.m_name, back.name));
            // A reference column holds one row id per record, so a link with many records on both
            // sides has no place there.
            if (relationship.toMany && back.toMany)
                return fail(QStringLiteral("%1.%2 is many-to-many, which the store does not keep.")
                                .arg(entity.m_name, relationship.name));
            entity.m_inverse[r] = inverse;
        }
    }

    // Reference columns: every to-one side that owns its link, and hidden columns for to-many
    // relationships without an inverse.
    auto ownsLink = [&](const EntityDescription& entity, int r) {
        const RelationshipDescription& relationship = entity.m_relationships[r];
        if (relationship.toMany)
            return false;
        const int inverse = entity.m_inverse[r];
        if (inverse < 0)
            return true;
        const EntityDescription& destination = m_entities[entity.m_destination[r]];
        if (destination.m_relationships[inverse].toMany)
            return true;
        // One-to-one: the side whose entity and name sort first keeps the column.
        const QString mine = entity.m_name + QLatin1Char('.') + relationship.name;
        const QString theirs =
            destination.m_name + QLatin1Char('.') + destination.m_relationships[inverse].name;
        // The choice does not depend on the order of declaration: "Note.cover" sorts before
        // "Picture.note", so the Note table gets the column.
        return mine < theirs;
    };
    for (EntityDescription& entity : m_entities) {
        for (int r = 0; r < entity.m_relationships.size(); ++r) {
            if (!ownsLink(entity, r))
                continue;
            ForeignKeyColumn column{entity.m_relationships[r].name, entity.m_destination[r], r,
                                    entity.m_inverse[r]};
            // Both ends of a link point at the same column. For Note.folder with the inverse
            // Folder.notes, both storages name Note as the holder and carry the same index;
            // storedHere is true for Note.folder and false for Folder.notes.
            entity.m_storage[r] = RelationshipStorage{entity.m_index, int(entity.m_foreignKeys.size()), true};
            entity.m_foreignKeys.append(column);
            if (column.targetRelationship >= 0) {
                EntityDescription& destination = m_entities[column.targetEntity];
                destination.m_storage[column.targetRelationship] =
                    RelationshipStorage{entity.m_index, int(entity.m_foreignKeys.size() - 1), false};
            }
        }
    }
    // Appending after the owned columns leaves the indexes handed out above unchanged. A to-many
    // Folder.tags that leads to Tag without an inverse puts the column "Z_Folder_tags" into Tag's
    // table, where it refers back to the Folder.
    for (EntityDescription& entity : m_entities) {
        for (int r = 0; r < entity.m_relationships.size(); ++r) {
            if (!entity.m_relationships[r].toMany || entity.m_inverse[r] >= 0)
                continue;
            EntityDescription& destination = m_entities[entity.m_destination[r]];
            const QString column =
                QStringLiteral("Z_%1_%2").arg(entity.m_name, entity.m_relationships[r].name);
            destination.m_foreignKeys.append(ForeignKeyColumn{column, entity.m_index, -1, r});
            entity.m_storage[r] =
                RelationshipStorage{destination.m_index, int(destination.m_foreignKeys.size() - 1), false};
        }
    }

    // The version: what shapes the tables, in a fixed order.
    QStringList parts;
    // Entities are sorted by name and their items as text, so another order of declaration gives
    // the same hash. A Note with a title and a folder becomes
    // "e:Note{a:title:string;r:folder:Folder:one:notes}". Optionality, defaults and delete rules
    // are left out, so changing only those keeps the version.
    QList<const EntityDescription*> sorted;
    for (const EntityDescription& entity : m_entities)
        sorted.append(&entity);
    std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a->m_name < b->m_name; });
    for (const EntityDescription* entity : sorted) {
        QStringList items;
        for (const AttributeDescription& attribute : entity->m_attributes)
            items.append(
                QStringLiteral("a:%1:%2").arg(attribute.name, QString::fromLatin1(typeName(attribute.type))));
        for (const RelationshipDescription& relationship : entity->m_relationships)
            items.append(QStringLiteral("r:%1:%2:%3:%4")
                             .arg(relationship.name, relationship.destinationEntity,
                                  relationship.toMany ? QStringLiteral("many") : QStringLiteral("one"),
                                  relationship.inverseName));
        items.sort();
        parts.append(QStringLiteral("e:%1{%2}").arg(entity->m_name, items.join(QLatin1Char(';'))));
    }
    m_version = QString::fromLatin1(
        QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Sha256).toHex());
    m_finalized = true;
    return true;
}

QString ManagedObjectModel::versionIdentifier() const {
    Q_ASSERT_X(m_finalized, "ManagedObjectModel::versionIdentifier", "finalize the model first");
    return m_version;
}

// Metadata without the key reads as an empty string, which cannot equal the 64 hex digits of the
// hash, so such a store counts as incompatible.
bool ManagedObjectModel::isConfigurationCompatibleWithStoreMetadata(const QVariantMap& metadata) const {
    return m_finalized && metadata.value(StoreMetadataKey::ModelVersion).toString() == m_version;
}
