#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class ManagedObject;

// A condition on the records of one entity, built from parts (no query text): comparisons of an
// attribute with a value, membership in a list, a to-one relationship equal to a record (or to
// none), membership of the record itself in a list of ids, combined with AND, OR and NOT. Values
// are always bound as parameters. A default-constructed predicate matches every record.
//
// Comparisons with a null value test for null; "!=" counts a null attribute as different from any
// value (as the app's conditions expect), ordering comparisons never match null.
class Predicate {
  public:
    enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

    Predicate() = default;

    static Predicate compare(const QString& key, Op op, const QVariant& value);
    static Predicate equal(const QString& key, const QVariant& value) {
        return compare(key, Op::Equal, value);
    }
    static Predicate notEqual(const QString& key, const QVariant& value) {
        return compare(key, Op::NotEqual, value);
    }
    static Predicate isNull(const QString& key) { return compare(key, Op::Equal, QVariant()); }
    static Predicate in(const QString& key, const QVariantList& values);
    // key names a to-one relationship; a null object or id means "has none".
    static Predicate relationshipEquals(const QString& key, const ManagedObject* object);
    static Predicate relationshipEquals(const QString& key, const ManagedObjectID& id);
    static Predicate objectIDIn(const QList<ManagedObjectID>& ids);
    static Predicate allOf(const QList<Predicate>& parts);
    static Predicate anyOf(const QList<Predicate>& parts);
    static Predicate negation(const Predicate& part);

    Predicate operator&&(const Predicate& other) const { return allOf({*this, other}); }
    Predicate operator||(const Predicate& other) const { return anyOf({*this, other}); }
    Predicate operator!() const { return negation(*this); }

    bool isTrue() const { return m_node == nullptr; }

    // The parts, for the store's query builder.
    struct Node {
        enum class Kind { Compare, In, RelationshipEquals, ObjectIDIn, And, Or, Not };
        Kind kind = Kind::Compare;
        QString key;
        Op op = Op::Equal;
        QVariant value;
        QVariantList values;
        ManagedObjectID id;
        const ManagedObject* object = nullptr; // relationshipEquals with an object not saved yet
        QList<ManagedObjectID> ids;
        QList<std::shared_ptr<const Node>> children;
    };
    const Node* node() const { return m_node.get(); }

  private:
    explicit Predicate(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}
    std::shared_ptr<const Node> m_node;
};

struct SortDescriptor {
    QString key; // an attribute
    bool ascending = true;
};

// What to fetch: the records of one entity matching a predicate, in an order, a window of them.
class FetchRequest {
  public:
    explicit FetchRequest(QString entityName) : m_entity(std::move(entityName)) {}

    const QString& entityName() const { return m_entity; }

    void setPredicate(const Predicate& predicate) { m_predicate = predicate; }
    const Predicate& predicate() const { return m_predicate; }

    void setSortDescriptors(const QList<SortDescriptor>& sort) { m_sort = sort; }
    const QList<SortDescriptor>& sortDescriptors() const { return m_sort; }

    void setFetchLimit(int limit) { m_limit = limit; } // 0: no limit
    int fetchLimit() const { return m_limit; }
    void setFetchOffset(int offset) { m_offset = offset; }
    int fetchOffset() const { return m_offset; }

    // false: the records come back as faults; their values load when first read.
    void setIncludesPropertyValues(bool include) { m_includeValues = include; }
    bool includesPropertyValues() const { return m_includeValues; }

    // true (default): unsaved inserts, changes and deletions of the context count.
    void setIncludesPendingChanges(bool include) { m_includePending = include; }
    bool includesPendingChanges() const { return m_includePending; }

  private:
    QString m_entity;
    Predicate m_predicate;
    QList<SortDescriptor> m_sort;
    int m_limit = 0;
    int m_offset = 0;
    bool m_includeValues = true;
    bool m_includePending = true;
};
