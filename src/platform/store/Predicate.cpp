/*
 * Builds the condition trees a Predicate wraps; nothing here evaluates them. A factory fills a
 * fresh node and hands it over as a shared pointer to const, so combining predicates shares
 * subtrees instead of copying them. Two constants steer the combiners: a null node means "matches
 * everything", and an ObjectIDIn node with no ids means "matches nothing".
 */
#include "platform/store/Predicate.h"

#include "platform/store/ManagedObject.h"

Predicate Predicate::compare(const QString& key, Op op, const QVariant& value) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Compare;
    node->key = key;
    node->op = op;
    node->value = value;
    return Predicate(std::move(node));
}

Predicate Predicate::in(const QString& key, const QVariantList& values) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::In;
    node->key = key;
    node->values = values;
    return Predicate(std::move(node));
}

// A null object leaves the node's id default-constructed, which is the "has none" case.
Predicate Predicate::relationshipEquals(const QString& key, const ManagedObject* object) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::RelationshipEquals;
    node->key = key;
    if (object != nullptr) {
        node->id = object->objectID();
        // A temporary id is not the one a saved record has, so the object is kept too. The pointer
        // is not owned: the object must outlive every predicate sharing this node.
        if (node->id.isTemporaryID())
            node->object = object;
    }
    return Predicate(std::move(node));
}

Predicate Predicate::relationshipEquals(const QString& key, const ManagedObjectID& id) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::RelationshipEquals;
    node->key = key;
    node->id = id;
    return Predicate(std::move(node));
}

Predicate Predicate::objectIDIn(const QList<ManagedObjectID>& ids) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::ObjectIDIn;
    node->ids = ids;
    return Predicate(std::move(node));
}

namespace {
Predicate::Node::Kind combineKind(bool all) {
    return all ? Predicate::Node::Kind::And : Predicate::Node::Kind::Or;
}
} // namespace

// Parts that match everything add nothing to an AND and are dropped. With A a real condition,
// {everything, A} returns A's own node without an And wrapper, and an empty list matches
// everything.
Predicate Predicate::allOf(const QList<Predicate>& parts) {
    auto node = std::make_shared<Node>();
    node->kind = combineKind(true);
    for (const Predicate& part : parts)
        if (part.m_node != nullptr)
            node->children.append(part.m_node);
    if (node->children.isEmpty())
        return Predicate();
    if (node->children.size() == 1)
        return Predicate(node->children.first());
    return Predicate(std::move(node));
}

Predicate Predicate::anyOf(const QList<Predicate>& parts) {
    auto node = std::make_shared<Node>();
    node->kind = combineKind(false);
    for (const Predicate& part : parts) {
        if (part.m_node == nullptr)
            return Predicate(); // one part matches everything
        node->children.append(part.m_node);
    }
    if (node->children.size() == 1)
        return Predicate(node->children.first());
    if (node->children.isEmpty()) {
        // OR of nothing matches nothing.
        auto none = std::make_shared<Node>();
        none->kind = Node::Kind::ObjectIDIn;
        return Predicate(std::move(none));
    }
    return Predicate(std::move(node));
}

// Double negation is not folded: negating "matches everything" twice gives a Not over the empty id
// list, for which isTrue() is false.
Predicate Predicate::negation(const Predicate& part) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Not;
    if (part.m_node == nullptr) {
        node->kind = Node::Kind::ObjectIDIn; // NOT TRUE: matches nothing
        return Predicate(std::move(node));
    }
    node->children.append(part.m_node);
    return Predicate(std::move(node));
}
