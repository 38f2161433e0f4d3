/*
 * Keeps one object per stored row and carries data between those objects and an SQLite store over
 * a connection opened on first use. A fetch compiles its predicate tree to SQL with bound values;
 * when the context holds unsaved work on that entity, the same predicate is also evaluated in
 * memory to correct the result. Edits collect in three sets (inserted, updated, deleted), which a
 * save validates and writes in one transaction. Object state changes after the commit, so a failed
 * save keeps the unsaved work. A relationship is one reference column on one side; the other side
 * is worked out from stored rows and unsaved slots.
 */
#include "platform/store/ManagedObjectContext.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreSchema.h"
#include "platform/store/StoreValues.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

// A predicate turned into SQL text. The binds stand in the order of the ? marks in the where text,
// so code that puts marks of its own before or after that text must bind its own values in the
// same places.
struct ManagedObjectContext::CompiledQuery {
    QByteArray where;
    QList<QVariant> binds;
    QByteArray orderBy;
};

// A batch update inside a save, and the rows it changed (row id, stored value, in write order).
struct ManagedObjectContext::BatchStep {
    const BatchUpdateRequest* request = nullptr;
    const EntityDescription* entity = nullptr;
    int attribute = -1;
    // Filled by writeBatch() inside the transaction and read by writeChanges() after the commit,
    // to bring loaded objects in line and to name the rows in the notification.
    std::vector<std::pair<qint64, QVariant>> changed;
};

namespace {

// A JSON array of storage scalars, bound as one parameter and read with json_each().
QVariant jsonList(const QList<QVariant>& storage) {
    // One parameter serves a list of whatever length, so the SQL text does not grow with it.
    // Numbers stay numbers, so that json_each() yields values that compare with numeric columns;
    // the rest travels as text. The integers 5 and 7 become [5,7].
    QJsonArray array;
    for (const QVariant& value : storage) {
        if (value.typeId() == QMetaType::Double)
            array.append(value.toDouble());
        else if (value.typeId() == QMetaType::LongLong)
            array.append(value.toLongLong());
        else
            array.append(value.toString());
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

const char* opSql(Predicate::Op op) {
    switch (op) {
    case Predicate::Op::Equal:
        return "=";
    case Predicate::Op::NotEqual:
        // With <>, a null column would give unknown and the row would drop out. IS NOT keeps it,
        // in agreement with evaluate(), where a null differs from a value.
        return "IS NOT";
    case Predicate::Op::Less:
        return "<";
    case Predicate::Op::LessOrEqual:
        return "<=";
    case Predicate::Op::Greater:
        return ">";
    case Predicate::Op::GreaterOrEqual:
        return ">=";
    }
    return "=";
}

// A QSet has no dependable order. Sorting by the key (the callers pass the sequence number given
// at registration) makes merged results, the order of writes and the row ids given to new records
// follow the order in which the context met the objects.
QList<ManagedObject*> sortedBySequence(const QSet<ManagedObject*>& set,
                                       const std::function<quint64(ManagedObject*)>& key) {
    QList<ManagedObject*> list(set.begin(), set.end());
    std::sort(list.begin(), list.end(), [&](ManagedObject* a, ManagedObject* b) { return key(a) < key(b); });
    return list;
}

} // namespace

// " WHERE ..." for the query, or nothing when it matches every row (so SQLite can count a table
// without visiting its rows).
// prefix + the row id's digits, in one allocation (a save can name thousands of rows).
static QString uriForRow(const QString& prefix, qint64 row) {
    // A 64-bit row id has at most 19 digits, so 24 characters leave room for the sign.
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are copied back in reverse: 405 is collected as 5, 0, 4.
    // The test on count makes row 0 give one digit instead of none.
    for (quint64 value = quint64(row < 0 ? -row : row); value != 0 || count == 0; value /= 10)
        digits[count++] = char('0' + value % 10);
    if (row < 0)
        digits[count++] = '-';
    // The string starts uninitialised, which is fine because the copy of the prefix and the loop
    // below fill exactly prefix.size() + count characters.
    QString uri(prefix.size() + count, Qt::Uninitialized);
    QChar* out = std::copy(prefix.cbegin(), prefix.cend(), uri.data());
    while (count > 0)
        *out++ = QLatin1Char(digits[--count]);
    return uri;
}

static QByteArray whereClause(const QByteArray& where) {
    // The text 1 is what compileNode() gives for a request without a predicate. The text 0, used
    // for conditions that cannot hold, is kept and matches no row.
    return where == "1" ? QByteArray() : " WHERE " + where;
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator)
    : m_coordinator(std::move(coordinator)) {
    // One map from row id to object per entity, at the position EntityDescription::index() gives.
    // Lookups index this vector without a check, so it must have its full size before the first
    // object is registered.
    m_byRow.resize(size_t(m_coordinator->managedObjectModel()->entityCount()));
}

ManagedObjectContext::~ManagedObjectContext() {
    // The objects go first, while the context's other members still exist.
    m_owned.clear();
}

SqliteConnection* ManagedObjectContext::connection(Error* error) {
    // An open that fails leaves the pointer null, so the next call tries again instead of
    // remembering the failure.
    if (m_connection == nullptr)
        m_connection = m_coordinator->openConnection(error);
    return m_connection.get();
}

// ---------------------------------------------------------------------------------------------
// Registration

ManagedObject* ManagedObjectContext::registerObject(const EntityDescription& entity,
                                                    const ManagedObjectID& id) {
    // The new object starts as a fault with empty value vectors, so registering reads nothing from
    // the store. Its entity, context and id must be in place before it is handed out, because
    // firing the fault uses them.
    std::unique_ptr<ManagedObject> owned = entity.makeObject();
    ManagedObject* object = owned.get();
    object->m_entity = &entity;
    object->m_context = this;
    object->m_id = id;
    object->m_sequence = m_nextSequence++;
    // Sized now and not on loading, since members kept in another table can be asked for while the
    // object is still a fault.
    object->m_relationshipCache.resize(size_t(entity.relationships().size()));
    // This map owns the object; the id maps below and the three change sets hold plain pointers.
    // An object can therefore leave them and still be alive for callers who kept its pointer.
    m_owned.emplace(object, std::move(owned));
    if (id.isTemporaryID())
        m_byTemporaryID.insert(id, object);
    else
        m_byRow[size_t(entity.index())].insert(id.rowID(), object);
    return object;
}

ManagedObject* ManagedObjectContext::registeredForRow(int entityIndex, qint64 row) const {
    return m_byRow[size_t(entityIndex)].value(row, nullptr);
}

// Gives the same pointer for the same row as long as it is registered. Slots, change sets and the
// merge in fetchObjects() compare pointers and depend on this. Whether the row exists is not
// checked: a row that is gone shows up as missing once the fault fires.
ManagedObject* ManagedObjectContext::objectForRow(int entityIndex, qint64 row) {
    if (ManagedObject* object = registeredForRow(entityIndex, row))
        return object;
    const EntityDescription& entity = m_coordinator->managedObjectModel()->entity(entityIndex);
    return registerObject(entity, ManagedObjectID::permanent(entity.name(), m_coordinator->storeUUID(), row));
}

// Finds the entry through the object's current id, so it has to run before that id is replaced or
// the old entry would stay behind.
void ManagedObjectContext::unregister(ManagedObject* object) {
    if (object->m_id.isTemporaryID())
        m_byTemporaryID.remove(object->m_id);
    else
        m_byRow[size_t(object->m_entity->index())].remove(object->m_id.rowID());
}

// Used after a saved deletion and by rollback() for records that were never stored. Entity and id
// remain readable, but with no context and the fault flag set, fireFault() fails and the getters
// return nulls. It edits the three change sets, so callers walk over a copied list, not over the
// sets themselves.
void ManagedObjectContext::retire(ManagedObject* object) {
    // Kept alive (callers may still hold the pointer) but no longer part of the context.
    unregister(object);
    m_inserted.remove(object);
    m_updated.remove(object);
    m_deleted.remove(object);
    object->m_context = nullptr;
    object->m_inserted = object->m_updated = object->m_deleted = false;
    object->m_fault = true;
    object->m_values.clear();
    object->m_committed.clear();
    object->m_changed.clear();
    object->m_slots.clear();
    object->m_relationshipCache.clear();
}

// Answers from what the context already holds: no object is made and no query runs. A permanent id
// of another store gives null even when its row number is in use here.
ManagedObject* ManagedObjectContext::objectRegisteredForID(const ManagedObjectID& id) const {
    if (id.isNull())
        return nullptr;
    if (id.isTemporaryID())
        return m_byTemporaryID.value(id, nullptr);
    const EntityDescription* entity = m_coordinator->managedObjectModel()->entity(id.entityName());
    if (entity == nullptr || id.storeUUID() != m_coordinator->storeUUID())
        return nullptr;
    return registeredForRow(entity->index(), id.rowID());
}

ManagedObject* ManagedObjectContext::objectWithID(const ManagedObjectID& id) {
    if (ManagedObject* object = objectRegisteredForID(id))
        return object;
    // An unregistered temporary id names no stored row, so a new fault is made just for a
    // permanent id of this store with a positive row number. The store is not asked whether that
    // row exists; existingObjectWithID() does that.
    if (id.isNull() || id.isTemporaryID() || id.rowID() <= 0 || id.storeUUID() != m_coordinator->storeUUID())
        return nullptr;
    const EntityDescription* entity = m_coordinator->managedObjectModel()->entity(id.entityName());
    if (entity == nullptr)
        return nullptr;
    return objectForRow(entity->index(), id.rowID());
}

ManagedObject* ManagedObjectContext::existingObjectWithID(const ManagedObjectID& id, Error* error) {
    ManagedObject* object = objectWithID(id);
    if (object == nullptr) {
        StoreError::set(
            error, StoreError::ReferentialIntegrity,
            QStringLiteral("No record has the id \"%1\" in this store.").arg(id.URIRepresentation()));
        return nullptr;
    }
    // Reading the row is what proves that it exists. An object loaded earlier is not read again,
    // so a deletion made elsewhere since then goes unnoticed here until the object is refreshed.
    if (object->m_fault && !fulfillFault(object)) {
        StoreError::set(error, StoreError::SQLite,
                        QStringLiteral("The record \"%1\" could not be read.").arg(id.URIRepresentation()));
        return nullptr;
    }
    // fulfillFault() also succeeds for a vanished row, so its absence has to be taken from this
    // flag and not from the return value above.
    if (object->m_missing) {
        StoreError::set(
            error, StoreError::ReferentialIntegrity,
            QStringLiteral("The record \"%1\" does not exist (any more).").arg(id.URIRepresentation()));
        return nullptr;
    }
    return object;
}

ManagedObject* ManagedObjectContext::insertNewObject(const QString& entityName) {
    const EntityDescription* entity = m_coordinator->managedObjectModel()->entity(entityName);
    if (entity == nullptr) {
        fdWarn("store",
               QStringLiteral("cannot insert a record of the unknown entity \"%1\"").arg(entityName));
        return nullptr;
    }
    ManagedObject* object = registerObject(*entity, ManagedObjectID::temporary(entityName));
    const qsizetype count = entity->attributes().size();
    // There is no stored row behind a temporary id, so the object must count as loaded; otherwise
    // the first access would query for it and overwrite the defaults set below.
    object->m_fault = false;
    object->m_values.resize(size_t(count));
    object->m_committed.assign(size_t(count), QVariant());
    object->m_changed.assign(size_t(count), false);
    for (qsizetype a = 0; a < count; ++a) {
        object->m_values[size_t(a)] = entity->attributes()[a].defaultValue;
        // A default counts as a change and so appears in changedValues(). The INSERT does not look
        // at these flags; it writes the whole record.
        object->m_changed[size_t(a)] = !entity->attributes()[a].defaultValue.isNull();
    }
    object->m_slots.assign(size_t(entity->foreignKeyColumns().size()), ManagedObject::ForeignKeySlot());
    object->m_inserted = true;
    m_inserted.insert(object);
    // Called last, when the vectors are filled and the record is in the inserted set. Values set
    // by the subclass in this hook then simply become part of the insert, since markUpdated()
    // ignores inserted records.
    object->awakeFromInsert();
    return object;
}

// ---------------------------------------------------------------------------------------------
// Faults

QByteArray ManagedObjectContext::selectColumns(const EntityDescription& entity) const {
    // The order (key, attributes, reference columns) is a contract with loadRow(). With three
    // attributes and two references, the key is column 0, the attributes are 1 to 3 and the
    // references 4 and 5. A change here needs the same change there.
    QByteArray columns = sqlName(StoreSchema::PrimaryKey);
    for (const AttributeDescription& attribute : entity.attributes())
        columns += ", " + sqlName(attribute.name);
    for (const ForeignKeyColumn& column : entity.foreignKeyColumns())
        columns += ", " + sqlName(column.column);
    return columns;
}

// Replaces values, change flags and slots without regard to unsaved edits, so callers either make
// sure that the object is a fault or, as refreshObject() does, put the edits back afterwards.
// firstColumn is the position of the first attribute, 1 when the key comes first.
void ManagedObjectContext::loadRow(ManagedObject* object, sqlite3_stmt* statement, int firstColumn) {
    const EntityDescription& entity = *object->m_entity;
    const qsizetype count = entity.attributes().size();
    object->m_values.resize(size_t(count));
    for (qsizetype a = 0; a < count; ++a)
        object->m_values[size_t(a)] =
            StoreValues::fromColumn(entity.attributes()[a].type, statement, firstColumn + int(a));
    object->m_committed = object->m_values;
    object->m_changed.assign(size_t(count), false);
    object->m_slots.assign(size_t(entity.foreignKeyColumns().size()), ManagedObject::ForeignKeySlot());
    // SQLite reads a NULL column as the integer 0, which is also what a slot uses for no
    // reference. With firstColumn 1 and three attributes, the second reference is read from column
    // 1 + 3 + 1 = 5.
    for (qsizetype f = 0; f < entity.foreignKeyColumns().size(); ++f)
        object->m_slots[size_t(f)].committedRow =
            sqlite3_column_int64(statement, firstColumn + int(count + f));
    object->m_fault = false;
    object->m_missing = false;
}

// Returns false when the read itself failed. The object then remains a fault, so a later access
// tries again. A row that is not there is an answer and not a failure.
bool ManagedObjectContext::fulfillFault(ManagedObject* object) {
    if (!object->m_fault)
        return true;
    Error error;
    SqliteConnection* db = connection(&error);
    if (db == nullptr) {
        fdWarn("store", error.description);
        return false;
    }
    const EntityDescription& entity = *object->m_entity;
    const QByteArray sql = "SELECT " + selectColumns(entity) + " FROM " + sqlName(entity.name()) + " WHERE " +
                           sqlName(StoreSchema::PrimaryKey) + " = ?";
    bool found = false;
    {
        // The block ends the statement before awakeFromFetch() runs, so subclass code that queries
        // in the hook does not meet a half-finished read.
        SqliteConnection::Statement statement = db->prepare(sql, &error);
        if (!statement) {
            fdWarn("store", error.description);
            return false;
        }
        sqlite3_bind_int64(statement.get(), 1, object->m_id.rowID());
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW) {
            loadRow(object, statement.get(), 1);
            found = true;
        } else if (rc != SQLITE_DONE) {
            fdWarn("store",
                   db->lastError(QStringLiteral("Could not read %1").arg(object->m_id.URIRepresentation()))
                       .description);
            return false;
        }
    }
    if (!found) {
        // The row is gone (deleted elsewhere): the object reads as empty.
        const qsizetype count = entity.attributes().size();
        object->m_values.assign(size_t(count), QVariant());
        object->m_committed.assign(size_t(count), QVariant());
        object->m_changed.assign(size_t(count), false);
        object->m_slots.assign(size_t(entity.foreignKeyColumns().size()), ManagedObject::ForeignKeySlot());
        object->m_fault = false;
        // Tells a vanished row from one whose columns are null. awakeFromFetch() is not called in
        // this case, as nothing was fetched.
        object->m_missing = true;
        return true;
    }
    object->awakeFromFetch();
    return true;
}

// Drops the values, unsaved ones included, but leaves the change sets alone. The caller must take
// the object out of them first or know that it has no changes, because a save indexes the vectors
// of the objects it finds there.
void ManagedObjectContext::turnIntoFault(ManagedObject* object) {
    if (object->m_fault)
        return;
    // The first hook still sees the values, the second runs when they are gone.
    object->willTurnIntoFault();
    object->m_values.clear();
    object->m_committed.clear();
    object->m_changed.clear();
    object->m_slots.clear();
    for (auto& cache : object->m_relationshipCache)
        cache.reset();
    object->m_fault = true;
    object->m_missing = false;
    object->didTurnIntoFault();
}

// ---------------------------------------------------------------------------------------------
// Queries

bool ManagedObjectContext::compile(const EntityDescription& entity, const FetchRequest& request,
                                   CompiledQuery* query, Error* error) {
    // Compiles the conditions first and the sort order second; a failure in either leaves the
    // reason in error, and no SQL is run.
    if (!compileNode(entity, request.predicate().node(), query, error))
        return false;
    QList<QByteArray> order;
    for (const SortDescriptor& sort : request.sortDescriptors()) {
        // Unknown sort keys are stopped here. sortObjects() relies on it: it uses the index it
        // looks up without testing for -1.
        if (entity.attributeIndex(sort.key) < 0) {
            StoreError::set(
                error, StoreError::CoreData,
                QStringLiteral("%1 has no attribute \"%2\" to sort by.").arg(entity.name(), sort.key));
            return false;
        }
        order.append(sqlName(sort.key) + (sort.ascending ? " ASC" : " DESC"));
    }
    query->orderBy = order.join(", ");
    return true;
}

// Turns one node of the tree, and through recursion its children, into SQL text plus binds.
// evaluate() answers the same question in memory, so a new kind of node or a changed rule for
// nulls has to go into both.
bool ManagedObjectContext::compileNode(const EntityDescription& entity, const Predicate::Node* node,
                                       CompiledQuery* query, Error* error) {
    using Kind = Predicate::Node::Kind;
    if (node == nullptr) {
        query->where = "1"; // only at the top, where whereClause() leaves it out
        return true;
    }
    auto badKey = [&](const QString& what) {
        StoreError::set(error, StoreError::CoreData,
                        QStringLiteral("%1 has no %2 \"%3\".").arg(entity.name(), what, node->key));
        return false;
    };
    switch (node->kind) {
    case Kind::Compare: {
        const int a = entity.attributeIndex(node->key);
        if (a < 0)
            return badKey(QStringLiteral("attribute"));
        const AttributeDescription& attribute = entity.attributes()[a];
        QVariant value;
        if (!StoreValues::coerce(attribute.type, node->value, &value)) {
            StoreError::set(error, StoreError::CoreData,
                            QStringLiteral("The value compared with %1.%2 does not fit its type.")
                                .arg(entity.name(), node->key));
            return false;
        }
        const QVariant storage = StoreValues::toStorage(attribute.type, value);
        // In SQL, a comparison with NULL is unknown, even NULL = NULL, so a null value is not
        // bound. Equality becomes IS NULL, inequality IS NOT NULL, and an order comparison such as
        // less than matches nothing, as in evaluate().
        if (storage.isNull()) {
            if (node->op == Predicate::Op::Equal)
                query->where = sqlName(node->key) + " IS NULL";
            else if (node->op == Predicate::Op::NotEqual)
                query->where = sqlName(node->key) + " IS NOT NULL";
            else
                query->where = "0";
            return true;
        }
        // The value travels as a parameter, so its content cannot alter the statement. Comparing a
        // key with Less and 30 gives the column name, < and ?, with 30 in the binds.
        query->where = sqlName(node->key) + ' ' + opSql(node->op) + " ?";
        query->binds.append(storage);
        return true;
    }
    case Kind::In: {
        const int a = entity.attributeIndex(node->key);
        if (a < 0)
            return badKey(QStringLiteral("attribute"));
        const AttributeDescription& attribute = entity.attributes()[a];
        // The list is passed as JSON by jsonList(), which carries numbers and text; these two
        // types have no form there that would compare with the column.
        if (attribute.type == AttributeType::Binary || attribute.type == AttributeType::Transformable) {
            StoreError::set(
                error, StoreError::CoreData,
                QStringLiteral("%1.%2 cannot be tested against a list.").arg(entity.name(), node->key));
            return false;
        }
        QList<QVariant> storage;
        for (const QVariant& item : node->values) {
            QVariant value;
            if (!StoreValues::coerce(attribute.type, item, &value)) {
                StoreError::set(error, StoreError::CoreData,
                                QStringLiteral("A value listed for %1.%2 does not fit its type.")
                                    .arg(entity.name(), node->key));
                return false;
            }
            // Nulls in the list are dropped, so a null column does not match through a list. A
            // list of nothing but nulls, like an empty one, becomes a condition that is false for
            // every row.
            if (!value.isNull())
                storage.append(StoreValues::toStorage(attribute.type, value));
        }
        if (storage.isEmpty()) {
            query->where = "0";
            return true;
        }
        query->where = sqlName(node->key) + " IN (SELECT value FROM json_each(?))";
        query->binds.append(jsonList(storage));
        return true;
    }
    case Kind::RelationshipEquals: {
        const int r = entity.relationshipIndex(node->key);
        if (r < 0 || entity.relationships()[r].toMany)
            return badKey(QStringLiteral("to-one relationship"));
        const EntityDescription& destination =
            m_coordinator->managedObjectModel()->entity(entity.destinationEntity(r));
        const RelationshipStorage& storage = entity.storage(r);
        const bool none = node->id.isNull();
        if (!none && (node->id.isTemporaryID() || node->id.entityName() != destination.name() ||
                      node->id.storeUUID() != m_coordinator->storeUUID())) {
            query->where = "0"; // no stored row can refer to it
            return true;
        }
        // Whether the reference column is in this table or the partner's decides the form of the
        // condition. Here it can be compared directly.
        if (storage.storedHere) {
            const QByteArray column = sqlName(entity.foreignKeyColumns()[storage.foreignKey].column);
            if (none) {
                query->where = column + " IS NULL";
            } else {
                query->where = column + " = ?";
                query->binds.append(QVariant::fromValue<qlonglong>(node->id.rowID()));
            }
            return true;
        }
        // The partner's table holds the column. To match partner row 7, the record's key must be
        // the value found in that column of row 7, hence the subquery by the partner's primary
        // key.
        const EntityDescription& holder = m_coordinator->managedObjectModel()->entity(storage.holderEntity);
        const QByteArray column = sqlName(holder.foreignKeyColumns()[storage.foreignKey].column);
        const QByteArray pk = sqlName(StoreSchema::PrimaryKey);
        if (none) {
            // The filter on nulls matters: NOT IN over a list that contains a NULL is unknown for
            // a row not in the list, so a single partner without a reference would empty the whole
            // result.
            query->where = pk + " NOT IN (SELECT " + column + " FROM " + sqlName(holder.name()) + " WHERE " +
                           column + " IS NOT NULL)";
        } else {
            query->where =
                pk + " IN (SELECT " + column + " FROM " + sqlName(holder.name()) + " WHERE " + pk + " = ?)";
            query->binds.append(QVariant::fromValue<qlonglong>(node->id.rowID()));
        }
        return true;
    }
    case Kind::ObjectIDIn: {
        QList<QVariant> rows;
        // Ids of another entity or store and temporary ids cannot name a row of this table and are
        // skipped. Unsaved records listed by temporary id are found by evaluate() when the fetch
        // merges pending changes.
        for (const ManagedObjectID& id : node->ids)
            if (!id.isTemporaryID() && id.entityName() == entity.name() &&
                id.storeUUID() == m_coordinator->storeUUID())
                rows.append(QVariant::fromValue<qlonglong>(id.rowID()));
        if (rows.isEmpty()) {
            query->where = "0";
            return true;
        }
        query->where = sqlName(StoreSchema::PrimaryKey) + " IN (SELECT value FROM json_each(?))";
        query->binds.append(jsonList(rows));
        return true;
    }
    case Kind::And:
    case Kind::Or: {
        QList<QByteArray> parts;
        for (const auto& child : node->children) {
            CompiledQuery part;
            if (!compileNode(entity, child.get(), &part, error))
                return false;
            // The parentheses keep a child's own AND or OR together: a OR b inside an AND becomes
            // (a OR b) AND (c). Binds are added in the order of the children, which is the order
            // of their marks in the joined text.
            parts.append('(' + part.where + ')');
            query->binds.append(part.binds);
        }
        query->where = parts.join(node->kind == Kind::And ? " AND " : " OR ");
        return true;
    }
    case Kind::Not: {
        CompiledQuery part;
        if (!compileNode(entity, node->children.value(0).get(), &part, error))
            return false;
        // A comparison with a null column is unknown in SQL; here it is false, so NOT makes it true.
        query->where = "NOT COALESCE((" + part.where + "), 0)";
        query->binds.append(part.binds);
        return true;
    }
    }
    return false;
}

// Decides in memory whether a record with unsaved changes matches. It must agree with
// compileNode(), or a record would enter or leave a result merely by being saved. It also depends
// on compile() having accepted the predicate first: key indexes and conversion results are not
// checked again here.
bool ManagedObjectContext::evaluate(const Predicate::Node* node, ManagedObject* object) const {
    using Kind = Predicate::Node::Kind;
    if (node == nullptr)
        return true;
    const EntityDescription& entity = *object->m_entity;
    switch (node->kind) {
    case Kind::Compare: {
        const int a = entity.attributeIndex(node->key);
        const AttributeDescription& attribute = entity.attributes()[a];
        QVariant value;
        StoreValues::coerce(attribute.type, node->value, &value);
        // Both sides are brought into their storage form, the one SQLite compares, so that a value
        // cannot match in one place and differ in the other. Reading the value fires the object's
        // fault when needed.
        const QVariant mine = StoreValues::toStorage(attribute.type, object->value(node->key));
        const QVariant theirs = StoreValues::toStorage(attribute.type, value);
        const bool mineNull = mine.isNull();
        const bool theirsNull = theirs.isNull();
        if (node->op == Predicate::Op::Equal || node->op == Predicate::Op::NotEqual) {
            const bool equal = (mineNull && theirsNull) ||
                               (!mineNull && !theirsNull && StoreValues::compare(mine, theirs) == 0);
            return node->op == Predicate::Op::Equal ? equal : !equal;
        }
        // A null has no place in an order comparison. This is the counterpart of the condition 0
        // and of SQL's unknown result in the compiled query.
        if (mineNull || theirsNull)
            return false;
        const int c = StoreValues::compare(mine, theirs);
        switch (node->op) {
        case Predicate::Op::Less:
            return c < 0;
        case Predicate::Op::LessOrEqual:
            return c <= 0;
        case Predicate::Op::Greater:
            return c > 0;
        case Predicate::Op::GreaterOrEqual:
            return c >= 0;
        default:
            return false;
        }
    }
    case Kind::In: {
        const AttributeDescription& attribute = entity.attributes()[entity.attributeIndex(node->key)];
        const QVariant mine = StoreValues::toStorage(attribute.type, object->value(node->key));
        if (mine.isNull())
            return false;
        for (const QVariant& item : node->values) {
            QVariant value;
            StoreValues::coerce(attribute.type, item, &value);
            if (!value.isNull() &&
                StoreValues::compare(mine, StoreValues::toStorage(attribute.type, value)) == 0)
                return true;
        }
        return false;
    }
    case Kind::RelationshipEquals: {
        ManagedObject* target = object->relatedObject(node->key);
        if (node->id.isNull())
            return target == nullptr;
        return target != nullptr && (target == node->object || target->objectID() == node->id);
    }
    case Kind::ObjectIDIn:
        // Temporary ids count here, unlike in the SQL form, which is how a predicate by id reaches
        // a record that has not been saved yet.
        return node->ids.contains(object->objectID());
    case Kind::And:
        for (const auto& child : node->children)
            if (!evaluate(child.get(), object))
                return false;
        return true;
    case Kind::Or:
        for (const auto& child : node->children)
            if (evaluate(child.get(), object))
                return true;
        return false;
    case Kind::Not:
        // evaluate() yields plain true or false, so a comparison with a null value is false and
        // its negation true; COALESCE in the SQL form brings about the same.
        return !evaluate(node->children.value(0).get(), object);
    }
    return false;
}

// Decides whether SQLite alone can answer a request. One changed record of the entity is enough to
// send a fetch or a count through the merge, which makes objects and evaluates the changed ones.
bool ManagedObjectContext::hasPendingChangesFor(int entityIndex) const {
    for (const ObjectSet* set : {&m_inserted, &m_updated, &m_deleted})
        for (ManagedObject* object : *set)
            if (object->m_entity->index() == entityIndex)
                return true;
    return false;
}

void ManagedObjectContext::sortObjects(QList<ManagedObject*>& objects, const EntityDescription& entity,
                                       const QList<SortDescriptor>& sort) const {
    if (sort.isEmpty())
        return;
    QList<std::pair<int, AttributeType>> keys;
    for (const SortDescriptor& descriptor : sort) {
        const int a = entity.attributeIndex(descriptor.key);
        keys.append({a, entity.attributes()[a].type});
    }
    // The sort is stable, so records with equal keys keep the order of the merged list: stored
    // rows first, then unsaved ones by sequence number. A later key is looked at when the earlier
    // ones are equal.
    std::stable_sort(objects.begin(), objects.end(), [&](ManagedObject* x, ManagedObject* y) {
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const auto [a, type] = keys[k];
            // The value vector is read directly instead of through value(), so sorting fires no
            // faults; an object without values sorts as null.
            const QVariant vx =
                x->m_values.empty() ? QVariant() : StoreValues::toStorage(type, x->m_values[size_t(a)]);
            const QVariant vy =
                y->m_values.empty() ? QVariant() : StoreValues::toStorage(type, y->m_values[size_t(a)]);
            const int c = StoreValues::compare(vx, vy);
            if (c != 0)
                return sort[k].ascending ? c < 0 : c > 0;
        }
        return false;
    });
}

SqliteConnection::Statement
ManagedObjectContext::prepareQuery(SqliteConnection& db, const EntityDescription& entity,
                                   const QByteArray& columns, const CompiledQuery& query,
                                   const FetchRequest& request, QueryShape shape, Error* error) {
    // An Unordered query has no limit or sort order, because fetchObjects() sorts and cuts the
    // merged list itself. Cutting it in SQL without an order would drop arbitrary rows.
    const bool window =
        shape != QueryShape::Unordered && (request.fetchLimit() > 0 || request.fetchOffset() > 0);
    QByteArray sql = "SELECT " + columns + " FROM " + sqlName(entity.name()) + whereClause(query.where);
    if (shape == QueryShape::Ordered && !query.orderBy.isEmpty())
        sql += " ORDER BY " + query.orderBy;
    if (window)
        sql += " LIMIT ? OFFSET ?";
    // With a window, the rows that survive it must be counted, so the limited query becomes a
    // subquery: 100 matches with offset 90 and limit 20 give 10. Without a window, the table is
    // counted directly and SQLite does not have to produce rows for an outer query.
    if (shape == QueryShape::Count)
        sql = window ? "SELECT COUNT(*) FROM (" + sql + ')'
                     : "SELECT COUNT(*) FROM " + sqlName(entity.name()) + whereClause(query.where);
    SqliteConnection::Statement statement = db.prepare(sql, error);
    if (!statement)
        return statement;
    int index = 1;
    // Marks are bound in the order of the text: the values of the condition, then limit and
    // offset.
    for (const QVariant& bind : query.binds)
        StoreValues::bind(statement.get(), index++, bind);
    if (window) {
        // SQLite accepts OFFSET only together with LIMIT and takes a negative limit as none, so a
        // request with just an offset binds -1.
        sqlite3_bind_int64(statement.get(), index++, request.fetchLimit() > 0 ? request.fetchLimit() : -1);
        sqlite3_bind_int64(statement.get(), index++, std::max(0, request.fetchOffset()));
    }
    return statement;
}

QList<ManagedObject*> ManagedObjectContext::fetchObjects(const EntityDescription& entity,
                                                         const FetchRequest& request, bool forceValues,
                                                         Error* error) {
    CompiledQuery query;
    if (!compile(entity, request, &query, error))
        return {};
    SqliteConnection* db = connection(error);
    if (db == nullptr)
        return {};
    // Merging is for unsaved work on this entity; otherwise the rows come from SQLite already
    // filtered, sorted and cut.
    const bool merge = request.includesPendingChanges() && hasPendingChangesFor(entity.index());
    // A merge needs the values, since evaluate() and sortObjects() read them. Selecting the
    // columns along with the rows spares a separate query for each record that is still a fault.
    const bool withValues = request.includesPropertyValues() || forceValues || merge;

    QList<ManagedObject*> results;
    QList<ManagedObject*> awakened;
    {
        // With unsaved work and a limit, the stored rows needed are the first offset + limit, plus
        // as many as the unsaved changes and deletions could take out of that window.
        FetchRequest stored = request;
        QueryShape shape = QueryShape::Ordered;
        if (merge && request.fetchLimit() > 0) {
            qsizetype removable = 0;
            for (const ObjectSet* set : {&m_updated, &m_deleted})
                for (ManagedObject* object : *set)
                    removable += object->m_entity == &entity ? 1 : 0;
            // For example, offset 10, limit 5, two updated records and one deleted read the first
            // 10 + 5 + 3 = 18 rows. The offset has to be 0 because a record that drops out before
            // position 10 moves the later ones forward. The sum is capped at the largest int,
            // which the limit is stored in.
            stored.setFetchOffset(0);
            stored.setFetchLimit(int(
                std::min<qsizetype>(std::numeric_limits<int>::max(),
                                    std::max(0, request.fetchOffset()) + request.fetchLimit() + removable)));
        } else if (merge) {
            shape = QueryShape::Unordered;
        }
        SqliteConnection::Statement statement =
            prepareQuery(*db, entity, withValues ? selectColumns(entity) : sqlName(StoreSchema::PrimaryKey),
                         query, stored, shape, error);
        if (!statement)
            return {};
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const qint64 row = sqlite3_column_int64(statement.get(), 0);
            ManagedObject* object = objectForRow(entity.index(), row);
            // A loaded object keeps what it has, so a fetch does not overwrite unsaved edits.
            // Changes made to its row elsewhere appear after a refresh, not through fetching
            // again.
            if (withValues && object->m_fault) {
                loadRow(object, statement.get(), 1);
                awakened.append(object);
            }
            results.append(object);
        }
        // The loop ends on anything but a row. If that was not the normal end, the rows read so
        // far are no complete answer and are not returned.
        if (rc != SQLITE_DONE) {
            if (error != nullptr)
                *error = db->lastError(QStringLiteral("Could not fetch %1 records").arg(entity.name()));
            return {};
        }
    }
    // The hooks wait until the statement is finished, because they run subclass code that may use
    // the same connection.
    for (ManagedObject* object : std::as_const(awakened))
        object->awakeFromFetch();
    if (!merge)
        return results;

    // Unsaved work of this context counts: drop deleted records and changed ones that no longer
    // match, add inserted and changed ones that now match.
    const Predicate::Node* node = request.predicate().node();
    QSet<ManagedObject*> seen;
    QList<ManagedObject*> merged;
    for (ManagedObject* object : std::as_const(results)) {
        // Unchanged records were matched by SQLite and need no second test. An updated one was
        // matched by its stored values, so it is tested again with its present ones.
        if (object->m_deleted || (object->m_updated && !evaluate(node, object)))
            continue;
        seen.insert(object);
        merged.append(object);
    }
    const QList<ManagedObject*> candidates =
        sortedBySequence(m_inserted + m_updated, [](ManagedObject* o) { return o->m_sequence; });
    for (ManagedObject* object : candidates) {
        // Skips records already in the list, so nothing appears twice. An updated record that
        // matches but was outside the rows read from the store is picked up here and finds its
        // place in the sort below.
        if (object->m_entity != &entity || object->m_deleted || seen.contains(object))
            continue;
        if (evaluate(node, object)) {
            seen.insert(object);
            merged.append(object);
        }
    }
    sortObjects(merged, entity, request.sortDescriptors());
    // Offset and limit apply after sorting, to stored and unsaved records together. Twelve merged
    // records with offset 10 and limit 5 leave two, and an offset beyond the end leaves none.
    const qsizetype offset = std::max(0, request.fetchOffset());
    merged = merged.mid(std::min(offset, merged.size()));
    if (request.fetchLimit() > 0 && merged.size() > request.fetchLimit())
        merged.resize(request.fetchLimit());
    return merged;
}

const EntityDescription* ManagedObjectContext::entityFor(const FetchRequest& request, Error* error) const {
    const EntityDescription* entity = m_coordinator->managedObjectModel()->entity(request.entityName());
    if (entity == nullptr)
        StoreError::set(error, StoreError::CoreData,
                        QStringLiteral("There is no entity \"%1\".").arg(request.entityName()));
    return entity;
}

QList<ManagedObject*> ManagedObjectContext::fetchWithPendingChanges(const EntityDescription& entity,
                                                                    const FetchRequest& request, bool* ok,
                                                                    Error* error) {
    // An empty list may mean no match or a failure. A separate Error is passed down and its
    // description tested, which works as long as the failing paths of fetchObjects() set one.
    Error fetchError;
    QList<ManagedObject*> objects = fetchObjects(entity, request, true, &fetchError);
    *ok = fetchError.description.isEmpty();
    if (!*ok && error != nullptr)
        *error = fetchError;
    return objects;
}

QList<ManagedObject*> ManagedObjectContext::executeFetchRequest(const FetchRequest& request, Error* error) {
    const EntityDescription* entity = entityFor(request, error);
    if (entity == nullptr)
        return {};
    return fetchObjects(*entity, request, false, error);
}

QList<ManagedObjectID> ManagedObjectContext::executeFetchRequestForObjectIDs(const FetchRequest& request,
                                                                             Error* error) {
    const EntityDescription* entity = entityFor(request, error);
    if (entity == nullptr)
        return {};
    QList<ManagedObjectID> ids;
    // With unsaved work on the entity, the answer needs objects after all. A record not saved yet
    // is then listed by its temporary id, which a save replaces.
    if (request.includesPendingChanges() && hasPendingChangesFor(entity->index())) {
        bool ok = false;
        const QList<ManagedObject*> objects = fetchWithPendingChanges(*entity, request, &ok, error);
        if (!ok)
            return {};
        ids.reserve(objects.size());
        for (ManagedObject* object : objects)
            ids.append(object->objectID());
        return ids;
    }
    // Straight from the table, without making objects.
    CompiledQuery query;
    if (!compile(*entity, request, &query, error))
        return {};
    SqliteConnection* db = connection(error);
    if (db == nullptr)
        return {};
    SqliteConnection::Statement statement = prepareQuery(*db, *entity, sqlName(StoreSchema::PrimaryKey),
                                                         query, request, QueryShape::Ordered, error);
    if (!statement)
        return {};
    const QString& entityName = entity->name();
    const QString& store = m_coordinator->storeUUID();
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        ids.append(ManagedObjectID::permanent(entityName, store, sqlite3_column_int64(statement.get(), 0)));
    if (rc != SQLITE_DONE) {
        if (error != nullptr)
            *error = db->lastError(QStringLiteral("Could not fetch %1 records").arg(entity->name()));
        return {};
    }
    return ids;
}

// Returns -1 for a failure, so 0 means that nothing matched. With unsaved work, the merged list is
// counted, which has offset and limit applied as the SQL count has.
qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest& request, Error* error) {
    const EntityDescription* entity = entityFor(request, error);
    if (entity == nullptr)
        return -1;
    if (request.includesPendingChanges() && hasPendingChangesFor(entity->index())) {
        bool ok = false;
        const QList<ManagedObject*> objects = fetchWithPendingChanges(*entity, request, &ok, error);
        if (!ok)
            return -1;
        return objects.size();
    }
    CompiledQuery query;
    if (!compile(*entity, request, &query, error))
        return -1;
    SqliteConnection* db = connection(error);
    if (db == nullptr)
        return -1;
    SqliteConnection::Statement statement = prepareQuery(*db, *entity, sqlName(StoreSchema::PrimaryKey),
                                                         query, request, QueryShape::Count, error);
    if (!statement)
        return -1;
    // COUNT(*) gives one row even for an empty table, so a step without a row is a failure.
    if (sqlite3_step(statement.get()) != SQLITE_ROW) {
        if (error != nullptr)
            *error = db->lastError(QStringLiteral("Could not count %1 records").arg(entity->name()));
        return -1;
    }
    return sqlite3_column_int64(statement.get(), 0);
}

// ---------------------------------------------------------------------------------------------
// Relationships

QList<qint64> ManagedObjectContext::storedMembers(const ManagedObject* owner, int relationship) {
    // The cache holds row ids as stored and knows nothing of unsaved moves; relationshipMembers()
    // applies those on top. It is filled through a const owner, as it changes nothing a caller can
    // see.
    auto& cache = owner->m_relationshipCache[size_t(relationship)];
    if (cache.has_value())
        return *cache;
    // No stored row can refer to a record that has no row yet. Nothing is cached, because the
    // record may get a row with the next save.
    if (owner->m_id.isTemporaryID())
        return {};
    const RelationshipStorage& storage = owner->m_entity->storage(relationship);
    const EntityDescription& holder = m_coordinator->managedObjectModel()->entity(storage.holderEntity);
    Error error;
    SqliteConnection* db = connection(&error);
    if (db == nullptr) {
        fdWarn("store", error.description);
        return {};
    }
    const QByteArray sql = "SELECT " + sqlName(StoreSchema::PrimaryKey) + " FROM " + sqlName(holder.name()) +
                           " WHERE " + sqlName(holder.foreignKeyColumns()[storage.foreignKey].column) +
                           " = ?";
    SqliteConnection::Statement statement = db->prepare(sql, &error);
    if (!statement) {
        fdWarn("store", error.description);
        return {};
    }
    sqlite3_bind_int64(statement.get(), 1, owner->m_id.rowID());
    QList<qint64> rows;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        rows.append(sqlite3_column_int64(statement.get(), 0));
    if (rc != SQLITE_DONE) {
        fdWarn("store", db->lastError(QStringLiteral("Could not read a relationship")).description);
        return rows;
    }
    // Stored after a complete read, so a failed or interrupted one is tried again. An empty list
    // is cached too, which is why the entry is an optional: no members differs from not asked yet.
    cache = rows;
    return rows;
}

QList<ManagedObject*> ManagedObjectContext::relationshipMembers(const ManagedObject* owner,
                                                                int relationship) {
    // Both directions of a relationship come through here. If the reference column is in the
    // owner's own row, its slot gives one member or none; otherwise the members are collected from
    // the other table.
    const RelationshipStorage& storage = owner->m_entity->storage(relationship);
    if (storage.storedHere) {
        ManagedObject* target = owner->slotTarget(storage.foreignKey);
        return target != nullptr ? QList<ManagedObject*>{target} : QList<ManagedObject*>{};
    }
    // The links are the reference column of the records on the other side: stored rows, less
    // those this context has moved away or deleted, plus those it has pointed here.
    const int f = storage.foreignKey;
    QList<ManagedObject*> members;
    QSet<ManagedObject*> seen;
    // With stored rows 4, 5 and 6, row 5 moved to another owner and a new record added here, the
    // result is 4, 6 and the new one.
    for (qint64 row : storedMembers(owner, relationship)) {
        ManagedObject* object = registeredForRow(storage.holderEntity, row);
        if (object != nullptr) {
            // The fault test has to come before the slot is indexed, because a fault's slot vector
            // is empty. A fault also has no unsaved move, so its stored link stands.
            if (object->m_deleted || (!object->m_fault && object->m_slots[size_t(f)].changed &&
                                      object->m_slots[size_t(f)].target != owner))
                continue;
        } else {
            object = objectForRow(storage.holderEntity, row);
        }
        seen.insert(object);
        members.append(object);
    }
    const QList<ManagedObject*> candidates =
        sortedBySequence(m_inserted + m_updated, [](ManagedObject* o) { return o->m_sequence; });
    for (ManagedObject* object : candidates) {
        if (object->m_entity->index() != storage.holderEntity || object->m_deleted || seen.contains(object))
            continue;
        // Inserted and updated records are loaded, so their slots can be indexed. A slot counts
        // when it was changed to point at this owner; unchanged ones were covered by the stored
        // rows.
        const ManagedObject::ForeignKeySlot& slot = object->m_slots[size_t(f)];
        if (slot.changed && slot.target == owner) {
            seen.insert(object);
            members.append(object);
        }
    }
    return members;
}

QList<ManagedObjectID> ManagedObjectContext::relationshipMemberIDs(const ManagedObject* owner,
                                                                   int relationship) {
    const RelationshipStorage& storage = owner->m_entity->storage(relationship);
    QList<ManagedObjectID> ids;
    if (storage.storedHere) {
        if (ManagedObject* target = owner->slotTarget(storage.foreignKey))
            ids.append(target->objectID());
        return ids;
    }
    // Unsaved work on whichever entity turns off the short way. That is wider than needed, but
    // spares working out which records could affect this relationship.
    const bool pending = !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
    if (pending) {
        for (ManagedObject* object : relationshipMembers(owner, relationship))
            ids.append(object->objectID());
        return ids;
    }
    // Nothing pending: the stored rows are the answer, without making objects.
    const EntityDescription& holder = m_coordinator->managedObjectModel()->entity(storage.holderEntity);
    for (qint64 row : storedMembers(owner, relationship))
        ids.append(ManagedObjectID::permanent(holder.name(), m_coordinator->storeUUID(), row));
    return ids;
}

// An inserted record is written whole and a deleted one is removed, so neither belongs in the
// updated set. Together with deleteObject(), this keeps an object in one set at a time, and a save
// does not handle it twice.
void ManagedObjectContext::markUpdated(ManagedObject* object) {
    if (object->m_inserted || object->m_deleted || object->m_updated)
        return;
    object->m_updated = true;
    m_updated.insert(object);
}

void ManagedObjectContext::setToOne(ManagedObject* owner, int relationship, ManagedObject* target) {
    const EntityDescription& entity = *owner->m_entity;
    const RelationshipStorage& storage = entity.storage(relationship);
    const int inverse = entity.inverseRelationship(relationship);
    if (storage.storedHere) {
        // One-to-one: the target's previous partner lets go of it.
        if (target != nullptr && inverse >= 0 && !target->m_entity->relationships()[inverse].toMany)
            for (ManagedObject* previous : relationshipMembers(target, inverse))
                if (previous != owner)
                    previous->setSlot(storage.foreignKey, nullptr);
        owner->setSlot(storage.foreignKey, target);
        return;
    }
    // The column is on the target's side (one-to-one kept by the other entity).
    for (ManagedObject* previous : relationshipMembers(owner, relationship))
        if (previous != target)
            previous->setSlot(storage.foreignKey, nullptr);
    // Overwriting the target's slot also takes it away from the owner it referred to before, so
    // that owner needs no step of its own.
    if (target != nullptr)
        target->setSlot(storage.foreignKey, owner);
}

void ManagedObjectContext::addToMany(ManagedObject* owner, int relationship, ManagedObject* target) {
    const RelationshipStorage& storage = owner->m_entity->storage(relationship);
    // The target's reference column has room for one owner, so adding it here moves it away from a
    // former one. The cached row lists stay as they are, since they describe the store and
    // relationshipMembers() accounts for changed slots.
    target->setSlot(storage.foreignKey, owner);
}

void ManagedObjectContext::removeFromMany(ManagedObject* owner, int relationship, ManagedObject* target) {
    const RelationshipStorage& storage = owner->m_entity->storage(relationship);
    // Cleared only if it points to this owner; otherwise removing a record that is not a member
    // would cut its link to another one.
    if (target->slotTarget(storage.foreignKey) == owner)
        target->setSlot(storage.foreignKey, nullptr);
}

void ManagedObjectContext::clearRelationshipCaches() {
    // One changed reference alters the member lists of both its old and its new owner, and no
    // record is kept of which caches that concerns, so the caches of all owned objects are dropped
    // and filled again on demand.
    for (auto& [object, owned] : m_owned)
        for (auto& cache : object->m_relationshipCache)
            cache.reset();
}

// ---------------------------------------------------------------------------------------------
// Changes

void ManagedObjectContext::deleteObject(ManagedObject* object) {
    // The test on m_deleted also ends a cascade that comes back to a record already being deleted.
    if (object == nullptr || object->m_context != this || object->m_deleted)
        return;
    // Loaded first, because following the relationships needs the slots and rollback() needs the
    // committed values. If the store cannot be read, the deletion does not happen.
    if (object->m_fault && !fulfillFault(object))
        return;
    if (object->m_inserted) {
        // A new record that is deleted moves to the deleted set with its temporary id. The save
        // writes neither an INSERT nor a DELETE for it and just retires it.
        m_inserted.remove(object);
        object->m_inserted = false;
    }
    m_updated.remove(object);
    object->m_updated = false;
    // Marked before the relationships are followed: when parent and child cascade to each other,
    // the child's call back to the parent returns at the top instead of recursing without end.
    object->m_deleted = true;
    m_deleted.insert(object);

    const EntityDescription& entity = *object->m_entity;
    for (int r = 0; r < entity.relationships().size(); ++r) {
        const RelationshipDescription& relationship = entity.relationships()[r];
        // Deny is tested by validateForSave(), so the members may still be deleted or moved
        // between this call and the save.
        if (relationship.deleteRule == DeleteRule::Deny || relationship.deleteRule == DeleteRule::NoAction)
            continue;
        const QList<ManagedObject*> members = relationshipMembers(object, r);
        if (relationship.deleteRule == DeleteRule::Cascade) {
            for (ManagedObject* member : members)
                deleteObject(member);
        } else if (!entity.storage(r).storedHere) {
            // The members' own reference columns are cleared. If the column is in the deleted
            // record instead, it goes away with the row and there is nothing to do.
            for (ManagedObject* member : members)
                member->setSlot(entity.storage(r).foreignKey, nullptr);
        }
    }
}

bool ManagedObjectContext::hasChanges() const {
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

QList<ManagedObject*> ManagedObjectContext::insertedObjects() const {
    return sortedBySequence(m_inserted, [](ManagedObject* o) { return o->m_sequence; });
}
QList<ManagedObject*> ManagedObjectContext::updatedObjects() const {
    return sortedBySequence(m_updated, [](ManagedObject* o) { return o->m_sequence; });
}
QList<ManagedObject*> ManagedObjectContext::deletedObjects() const {
    return sortedBySequence(m_deleted, [](ManagedObject* o) { return o->m_sequence; });
}

QList<ManagedObject*> ManagedObjectContext::registeredObjects() const {
    QSet<ManagedObject*> all;
    // Collected from the id maps and not from m_owned, which still holds retired objects.
    for (const auto& map : m_byRow)
        for (ManagedObject* object : map)
            all.insert(object);
    for (ManagedObject* object : m_byTemporaryID)
        all.insert(object);
    return sortedBySequence(all, [](ManagedObject* o) { return o->m_sequence; });
}

// Checks the unsaved work before a transaction is opened, so a refusal leaves the database
// untouched. The first problem found is reported, deletions before inserted and updated records.
bool ManagedObjectContext::validateForSave(Error* error) {
    for (ManagedObject* object : deletedObjects()) {
        // A record without a stored row is dropped at save without a DELETE, so the Deny rule does
        // not hold it back.
        if (object->m_id.isTemporaryID())
            continue;
        const EntityDescription& entity = *object->m_entity;
        for (int r = 0; r < entity.relationships().size(); ++r) {
            if (entity.relationships()[r].deleteRule != DeleteRule::Deny)
                continue;
            // When the reference is on the members' side, members deleted in the same save are no
            // longer listed, so deleting them along with the owner satisfies the rule.
            if (!relationshipMembers(object, r).isEmpty()) {
                StoreError::set(
                    error, StoreError::ValidationRelationshipDeniedDelete,
                    QStringLiteral("The %1 record cannot be deleted while its \"%2\" still holds records.")
                        .arg(entity.name(), entity.relationships()[r].name));
                return false;
            }
        }
    }
    for (ManagedObject* object : insertedObjects() + updatedObjects()) {
        const EntityDescription& entity = *object->m_entity;
        for (qsizetype a = 0; a < entity.attributes().size(); ++a) {
            // For an updated record, attributes that were not changed are tested as well, so a
            // mandatory value that is null in the store already stops the save too.
            if (!entity.attributes()[a].optional && object->m_values[size_t(a)].isNull()) {
                StoreError::set(error, StoreError::ValidationMissingMandatoryProperty,
                                QStringLiteral("The \"%1\" value of a %2 record is missing.")
                                    .arg(entity.attributes()[a].name, entity.name()));
                return false;
            }
        }
        for (int r = 0; r < entity.relationships().size(); ++r) {
            const RelationshipDescription& relationship = entity.relationships()[r];
            if (relationship.toMany || relationship.optional)
                continue;
            ManagedObject* target = relationshipMembers(object, r).value(0);
            // A partner that is about to be deleted counts as missing, since rowOf() would write a
            // null reference for it.
            if (target == nullptr || target->m_deleted) {
                StoreError::set(error, StoreError::ValidationMissingMandatoryProperty,
                                QStringLiteral("The \"%1\" of a %2 record is missing.")
                                    .arg(relationship.name, entity.name()));
                return false;
            }
        }
    }
    return true;
}

bool ManagedObjectContext::save(Error* error) {
    // Without unsaved work, the call succeeds without opening a connection or posting a
    // notification.
    if (!hasChanges())
        return true;
    if (!validateForSave(error))
        return false;
    return writeChanges(error, nullptr);
}

bool ManagedObjectContext::save(Error* error, const BeforeCommit& beforeCommit) {
    if (!hasChanges())
        return true;
    if (!validateForSave(error))
        return false;
    // An empty function becomes a null pointer, so writeChanges() has one test for whether there
    // is a step to run.
    return writeChanges(error, beforeCommit ? &beforeCommit : nullptr);
}

// Writes the pending changes, an optional batch and an optional caller's step as one transaction:
// inserts, updates, deletes, batch, step, commit. Up to the commit, the objects are just read;
// after it, ids, flags, slots and sets are brought in line. A new database step belongs before the
// commit and a change to objects after it.
bool ManagedObjectContext::writeChanges(Error* error, const BeforeCommit* beforeCommit, BatchStep* batch) {
    SqliteConnection* db = connection(error);
    if (db == nullptr)
        return false;
    // Copies in sequence order. The sets themselves are emptied further down while these lists are
    // still needed for the notification.
    const QList<ManagedObject*> inserted = insertedObjects();
    const QList<ManagedObject*> updated = updatedObjects();
    const QList<ManagedObject*> deleted = deletedObjects();
    const auto model = m_coordinator->managedObjectModel();
    const QByteArray pk = sqlName(StoreSchema::PrimaryKey);

    // IMMEDIATE takes the write lock now and not at the first write, so no other connection can
    // use the row numbers chosen below before they are inserted.
    if (!db->exec("BEGIN IMMEDIATE", error))
        return false;
    // Undoes the database part. The objects and change sets have not been touched at this point,
    // so the caller can correct the cause and save again.
    auto fail = [&](const Error& cause) {
        db->exec("ROLLBACK", nullptr);
        if (error != nullptr)
            *error = cause;
        return false;
    };

    // Row ids for the new records, taken under the write lock; never reused (AUTOINCREMENT).
    QHash<ManagedObject*, qint64> newRows;
    if (!inserted.isEmpty()) {
        // SQLite creates this table along with the first AUTOINCREMENT table, so a query that
        // names it would fail in a database that has none.
        QByteArray hasSequence;
        Error queryError;
        if (!db->queryValue("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_sequence'", &hasSequence,
                            &queryError))
            return fail(queryError);
        QHash<int, qint64> next;
        for (ManagedObject* object : inserted) {
            const int e = object->m_entity->index();
            if (!next.contains(e)) {
                const QByteArray table = sqlName(object->m_entity->name());
                QByteArray sql = "SELECT MAX(" + pk + ") FROM " + table;
                // Takes the larger of the highest row present and the highest number handed out.
                // If rows up to 9 existed and 8 and 9 were deleted, the table gives 7 but the
                // sequence 9, and the next record becomes 10.
                if (hasSequence.toInt() > 0)
                    sql = "SELECT MAX(x) FROM (SELECT MAX(" + pk + ") AS x FROM " + table +
                          " UNION ALL SELECT seq FROM sqlite_sequence WHERE name = ?)";
                SqliteConnection::Statement statement = db->prepare(sql, &queryError);
                if (!statement)
                    return fail(queryError);
                if (hasSequence.toInt() > 0) {
                    const QByteArray name = object->m_entity->name().toUtf8();
                    // SQLite has to copy the text, because the byte array goes out of scope before
                    // the statement is stepped.
                    sqlite3_bind_text(statement.get(), 1, name.constData(), int(name.size()),
                                      SQLITE_TRANSIENT);
                }
                if (sqlite3_step(statement.get()) != SQLITE_ROW)
                    return fail(db->lastError(QStringLiteral("Could not save")));
                // For an empty table without a sequence entry, the result is NULL, read as 0, so
                // numbering starts at 1.
                next.insert(e, sqlite3_column_int64(statement.get(), 0) + 1);
            }
            // Numbers are given to all new records before the first one is written, so two new
            // records can refer to each other whichever is inserted first. After a highest number
            // of 9, they get 10, 11 and so on per entity.
            newRows.insert(object, next[e]++);
        }
    }
    // The row to write for a reference: 0 for none, for a deleted target and for one that left the
    // context. A target that is new in this save still has its temporary id, so its number comes
    // from newRows.
    auto rowOf = [&](ManagedObject* target) -> qint64 {
        if (target == nullptr || target->m_context != this || target->m_deleted)
            return 0;
        if (target->m_id.isTemporaryID())
            return newRows.value(target, 0);
        return target->m_id.rowID();
    };
    auto slotValue = [&](const ManagedObject::ForeignKeySlot& slot) -> QVariant {
        // An unchanged slot is written from the row id it was read with, without looking for the
        // object. A result of 0 becomes NULL, not a reference to row 0.
        const qint64 row = slot.changed ? rowOf(slot.target) : slot.committedRow;
        return row > 0 ? QVariant::fromValue<qlonglong>(row) : QVariant();
    };

    Error stepError;
    for (ManagedObject* object : inserted) {
        const EntityDescription& entity = *object->m_entity;
        // The names, the marks and the binds below must run in the same order: key, attributes,
        // references. Two attributes and one reference make four of each. The key is written
        // explicitly, as it was chosen above.
        QByteArray columns = pk;
        QByteArray marks = "?";
        for (const AttributeDescription& attribute : entity.attributes()) {
            columns += ", " + sqlName(attribute.name);
            marks += ", ?";
        }
        for (const ForeignKeyColumn& column : entity.foreignKeyColumns()) {
            columns += ", " + sqlName(column.column);
            marks += ", ?";
        }
        SqliteConnection::Statement statement =
            db->prepare("INSERT INTO " + sqlName(entity.name()) + " (" + columns + ") VALUES (" + marks + ")",
                        &stepError);
        if (!statement)
            return fail(stepError);
        int index = 1;
        sqlite3_bind_int64(statement.get(), index++, newRows.value(object));
        for (qsizetype a = 0; a < entity.attributes().size(); ++a)
            StoreValues::bind(
                statement.get(), index++,
                StoreValues::toStorage(entity.attributes()[a].type, object->m_values[size_t(a)]));
        for (const ManagedObject::ForeignKeySlot& slot : object->m_slots)
            StoreValues::bind(statement.get(), index++, slotValue(slot));
        if (sqlite3_step(statement.get()) != SQLITE_DONE)
            return fail(db->lastError(QStringLiteral("Could not save a new %1 record").arg(entity.name())));
    }
    for (ManagedObject* object : updated) {
        const EntityDescription& entity = *object->m_entity;
        QList<QByteArray> sets;
        QList<QVariant> values;
        for (qsizetype a = 0; a < entity.attributes().size(); ++a) {
            if (!object->m_changed[size_t(a)])
                continue;
            sets.append(sqlName(entity.attributes()[a].name) + " = ?");
            values.append(StoreValues::toStorage(entity.attributes()[a].type, object->m_values[size_t(a)]));
        }
        for (qsizetype f = 0; f < entity.foreignKeyColumns().size(); ++f) {
            if (!object->m_slots[size_t(f)].changed)
                continue;
            sets.append(sqlName(entity.foreignKeyColumns()[f].column) + " = ?");
            values.append(slotValue(object->m_slots[size_t(f)]));
        }
        // An UPDATE with an empty SET list is not valid SQL.
        if (sets.isEmpty())
            continue;
        // Only the changed columns: another context's changes to other columns are kept.
        SqliteConnection::Statement statement = db->prepare("UPDATE " + sqlName(entity.name()) + " SET " +
                                                                sets.join(", ") + " WHERE " + pk + " = ?",
                                                            &stepError);
        if (!statement)
            return fail(stepError);
        int index = 1;
        for (const QVariant& value : std::as_const(values))
            StoreValues::bind(statement.get(), index++, value);
        sqlite3_bind_int64(statement.get(), index, object->m_id.rowID());
        if (sqlite3_step(statement.get()) != SQLITE_DONE)
            return fail(
                db->lastError(QStringLiteral("Could not save a changed %1 record").arg(entity.name())));
        // SQLite counts a matched row even when the new values equal the old ones, so a count
        // other than 1 means that the row is gone. The whole save then fails and the edit is not
        // dropped silently.
        if (sqlite3_changes(db->handle()) != 1)
            return fail(
                StoreError::make(StoreError::MergeConflict,
                                 QStringLiteral("The record \"%1\" was deleted elsewhere before this change "
                                                "could be saved.")
                                     .arg(object->m_id.URIRepresentation())));
    }
    // Deletions follow the updates, so references cleared by those updates are out of the table
    // before the rows they pointed to. A row that is already gone is no error here, unlike with an
    // update.
    for (ManagedObject* object : deleted) {
        if (object->m_id.isTemporaryID())
            continue;
        SqliteConnection::Statement statement = db->prepare(
            "DELETE FROM " + sqlName(object->m_entity->name()) + " WHERE " + pk + " = ?", &stepError);
        if (!statement)
            return fail(stepError);
        sqlite3_bind_int64(statement.get(), 1, object->m_id.rowID());
        if (sqlite3_step(statement.get()) != SQLITE_DONE)
            return fail(
                db->lastError(QStringLiteral("Could not delete a %1 record").arg(object->m_entity->name())));
    }
    // The batch runs after the pending changes are written, so it sees and may change their new
    // values, and it is undone with them if a later step fails.
    if (batch != nullptr && !writeBatch(*db, *batch->request, batch, &stepError))
        return fail(stepError);
    if (beforeCommit != nullptr) {
        // Lets the step learn the permanent id a new record is about to get, while the object
        // itself still has its temporary one. Other objects give their present id, null gives a
        // null id.
        const NewObjectID idOf = [&](const ManagedObject* object) {
            auto* key = const_cast<ManagedObject*>(object);
            if (object == nullptr || !newRows.contains(key))
                return object != nullptr ? object->m_id : ManagedObjectID();
            return ManagedObjectID::permanent(object->m_entity->name(), m_coordinator->storeUUID(),
                                              newRows.value(key));
        };
        Error hookError;
        if (!(*beforeCommit)(idOf, &hookError)) {
            // Rolls back and reports the step's error first; what follows cannot change the
            // result.
            fail(hookError);
            // The step was shown these ids and may have left files under them: they are never
            // handed out again.
            QHash<QString, qint64> highest;
            for (auto it = newRows.cbegin(); it != newRows.cend(); ++it) {
                const QString name = it.key()->m_entity->name();
                highest[name] = std::max(highest.value(name), it.value());
            }
            // Needs a transaction of its own, because the rollback has also undone the sequence
            // numbers raised by the inserts. Errors in it are not reported: the caller has the
            // error of the step already.
            if (db->exec("BEGIN IMMEDIATE", nullptr)) {
                for (auto it = highest.cbegin(); it != highest.cend(); ++it) {
                    const QByteArray name = it.key().toUtf8();
                    // The first statement raises an existing entry, but does not lower one that
                    // another connection has raised further in the meantime. The second adds an
                    // entry for a table that has none, as when its first insert ever was rolled
                    // back. If 12 was shown to the step, the next record becomes 13 or higher.
                    for (const char* sql :
                         {"UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2",
                          "INSERT INTO sqlite_sequence (name, seq) SELECT ?1, ?2 WHERE NOT EXISTS "
                          "(SELECT 1 FROM sqlite_sequence WHERE name = ?1)"}) {
                        SqliteConnection::Statement statement = db->prepare(sql, nullptr);
                        if (!statement)
                            continue;
                        sqlite3_bind_text(statement.get(), 1, name.constData(), int(name.size()),
                                          SQLITE_TRANSIENT);
                        sqlite3_bind_int64(statement.get(), 2, it.value());
                        sqlite3_step(statement.get());
                    }
                }
                if (!db->exec("COMMIT", nullptr))
                    db->exec("ROLLBACK", nullptr);
            }
            return false;
        }
    }
    if (!db->exec("COMMIT", &stepError))
        return fail(stepError);

    // Written: new ids, committed values, and the deleted records leave.
    QStringList deletedURIs;
    for (ManagedObject* object : deleted) {
        // A record that was created and deleted between two saves was never in the store, so it is
        // not announced.
        if (!object->m_id.isTemporaryID())
            deletedURIs.append(object->m_id.URIRepresentation());
    }
    for (ManagedObject* object : inserted) {
        // The entry under the temporary id is removed while the object still has that id. The
        // object stays the same, so pointers held by callers remain good and show the permanent id
        // from here on.
        m_byTemporaryID.remove(object->m_id);
        object->m_id = ManagedObjectID::permanent(object->m_entity->name(), m_coordinator->storeUUID(),
                                                  newRows.value(object));
        m_byRow[size_t(object->m_entity->index())].insert(object->m_id.rowID(), object);
    }
    for (ManagedObject* object : inserted + updated) {
        for (auto& slot : object->m_slots) {
            // Keeps the row that was written instead of the pointer, so the slot looks as if read
            // from the store and is resolved through objectForRow() from now on. A deleted target
            // gives 0.
            if (slot.changed)
                slot.committedRow = rowOf(slot.target);
            slot.changed = false;
            slot.target = nullptr;
        }
    }
    for (ManagedObject* object : inserted + updated) {
        // The saved values become the state rollback() returns to. Clearing the flags keeps the
        // next save from writing the same columns again.
        object->m_committed = object->m_values;
        object->m_changed.assign(object->m_values.size(), false);
        object->m_inserted = false;
        object->m_updated = false;
    }
    m_inserted.clear();
    m_updated.clear();
    for (ManagedObject* object : deleted)
        retire(object);
    m_deleted.clear();
    // A batch changes attributes only: the relationships cached stay right.
    if (!inserted.isEmpty() || !updated.isEmpty() || !deleted.isEmpty())
        clearRelationshipCaches();

    QStringList insertedURIs;
    for (ManagedObject* object : inserted)
        insertedURIs.append(object->m_id.URIRepresentation());
    QStringList updatedURIs;
    for (ManagedObject* object : updated)
        updatedURIs.append(object->m_id.URIRepresentation());
    if (batch != nullptr) {
        const int e = batch->entity->index();
        const auto a = size_t(batch->attribute);
        // Rows listed as updated through their objects already. A record changed both by an edit
        // and by the batch is then named once in the notification.
        QSet<qint64> named;
        for (ManagedObject* object : updated)
            if (object->m_entity == batch->entity)
                named.insert(object->m_id.rowID());
        // Built once by hand, as a batch may name very many rows. The text has to read like
        // URIRepresentation(), since both kinds end up in the same list.
        const QString prefix = QStringLiteral("x-coredata://") + m_coordinator->storeUUID() +
                               QLatin1Char('/') + batch->entity->name() + QStringLiteral("/p");
        const bool repeats = !named.isEmpty() || !batch->request->objectIDs.isEmpty();
        updatedURIs.reserve(updatedURIs.size() + qsizetype(batch->changed.size()));
        for (const auto& [row, value] : batch->changed) {
            ManagedObject* object = registeredForRow(e, row);
            // Loaded objects take the new value without being read again, while a fault gets it
            // when it fires. No unsaved edit is lost, because pending edits were saved in this
            // same transaction. If a row was written twice, the later value stands, as in the
            // table.
            if (object != nullptr && !object->m_fault && a < object->m_values.size()) {
                object->m_values[a] = value;
                object->m_committed[a] = value;
                object->m_changed[a] = false;
            }
        }
        for (const auto& change : batch->changed) {
            const qint64 row = change.first;
            // Rows of a map come once each; a list of ids may name a row twice.
            if (repeats && named.contains(row))
                continue;
            if (repeats)
                named.insert(row);
            updatedURIs.append(uriForRow(prefix, row));
        }
        if (inserted.isEmpty() && updatedURIs.isEmpty() && deletedURIs.isEmpty())
            return true; // nothing changed: nothing to tell
    }
    // Posted at the very end, so an observer that looks at the context finds the new ids, clean
    // flags and no pending changes.
    NotificationCenter::defaultCenter().post(DidSaveNotification, this,
                                             {{InsertedObjectsKey, insertedURIs},
                                              {UpdatedObjectsKey, updatedURIs},
                                              {DeletedObjectsKey, deletedURIs}});
    return true;
}

qint64 ManagedObjectContext::executeBatchUpdate(const BatchUpdateRequest& request, Error* error) {
    const EntityDescription* entity = m_coordinator->managedObjectModel()->entity(request.entityName);
    if (entity == nullptr) {
        StoreError::set(error, StoreError::CoreData,
                        QStringLiteral("There is no entity \"%1\" to update.").arg(request.entityName));
        return -1;
    }
    const int attribute = entity->attributeIndex(request.attribute);
    // The two lists run side by side: value 3 belongs to id 3. In the form that works by a value
    // map, both are empty and pass this test.
    if (attribute < 0 || request.objectIDs.size() != request.values.size()) {
        StoreError::set(error, StoreError::CoreData,
                        QStringLiteral("The batch update of %1 \"%2\" is malformed.")
                            .arg(entity->name(), request.attribute));
        return -1;
    }
    // The batch also saves what is pending, so pending work has to be valid first. If it is not,
    // the batch is not run.
    if (hasChanges() && !validateForSave(error))
        return -1;
    BatchStep step{&request, entity, attribute, {}};
    if (!writeChanges(error, nullptr, &step))
        return -1;
    // Counts rows and not writes: ids for rows 3, 3 and 5 give 2. Rows that were no longer there
    // do not count.
    QSet<qint64> rows;
    for (const auto& change : step.changed)
        rows.insert(change.first);
    return rows.size();
}

// Runs inside the transaction of writeChanges(), which rolls back when this returns false. It
// records the written rows in step->changed but leaves the loaded objects alone, since the commit
// can still fail.
bool ManagedObjectContext::writeBatch(SqliteConnection& db, const BatchUpdateRequest& request,
                                      BatchStep* step, Error* error) {
    const EntityDescription& entity = *step->entity;
    const AttributeDescription& attribute = entity.attributes()[step->attribute];
    const QByteArray table = sqlName(entity.name());
    const QByteArray column = sqlName(attribute.name);
    const QByteArray pk = sqlName(StoreSchema::PrimaryKey);
    // The canonical value, or an error when it does not fit the attribute.
    auto canonical = [&](const QVariant& value, QVariant* out) {
        // The value goes through the same conversion as in setValue(), and a null is refused for a
        // mandatory attribute because the batch passes validateForSave() by.
        if (!StoreValues::coerce(attribute.type, value, out)) {
            StoreError::set(
                error, StoreError::CoreData,
                QStringLiteral("A value does not fit the \"%1\" of %2.").arg(attribute.name, entity.name()));
            return false;
        }
        if (out->isNull() && !attribute.optional) {
            StoreError::set(error, StoreError::ValidationMissingMandatoryProperty,
                            QStringLiteral("The \"%1\" value of a %2 record is missing.")
                                .arg(attribute.name, entity.name()));
            return false;
        }
        return true;
    };

    // No ids means the form by value map and predicate. A request with neither ids nor map entries
    // succeeds without changing a row.
    if (request.objectIDs.isEmpty()) {
        // One UPDATE: CASE over the map's old values, for the matching rows holding one of them.
        // The rows (and the values they had) are read first under the same write lock: cheaper
        // than RETURNING, which holds every changed row back until the update is done.
        QList<QVariant> whens;
        QList<QVariant> olds;
        QList<QVariant> replacements; // canonical, one per old value
        for (const auto& [from, to] : request.valueMap) {
            QVariant old;
            QVariant replacement;
            if (!canonical(from, &old) || !canonical(to, &replacement))
                return false;
            // CASE compares with =, which does not hold for NULL, so an absent value could not be
            // replaced this way.
            if (old.isNull()) {
                StoreError::set(error, StoreError::CoreData,
                                QStringLiteral("A batch update maps only values, not their absence."));
                return false;
            }
            const QVariant stored = StoreValues::toStorage(attribute.type, old);
            const bool repeated = std::any_of(olds.cbegin(), olds.cend(), [&](const QVariant& seen) {
                return StoreValues::compare(seen, stored) == 0;
            });
            // A pair that maps a value to itself is left out, so its rows are neither written nor
            // announced. Different keys can also become equal once converted; of the remaining
            // pairs with the same stored old value, the first counts.
            if (old == replacement || repeated)
                continue;
            whens << stored << StoreValues::toStorage(attribute.type, replacement);
            olds << stored;
            replacements << replacement;
        }
        if (olds.isEmpty())
            return true;
        CompiledQuery query;
        if (!compileNode(entity, request.predicate.node(), &query, error))
            return false;
        // The condition is in parentheses because it may contain an OR. The list of old values is
        // essential: for a row holding none of them, the CASE below has no ELSE and would set the
        // column to NULL.
        QByteArray where = " WHERE (" + query.where + ") AND " + column + " IN (?";
        for (qsizetype i = 1; i < olds.size(); ++i)
            where += ", ?";
        where += ')';
        {
            SqliteConnection::Statement rows =
                db.prepare("SELECT " + pk + ", " + column + " FROM " + table + where, error);
            if (!rows)
                return false;
            int index = 1;
            for (const QList<QVariant>* binds : {&query.binds, &olds})
                for (const QVariant& value : *binds)
                    StoreValues::bind(rows.get(), index++, value);
            int rc;
            while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
                // The column is taken through the attribute's type and back to storage form, so
                // that it compares with the old values, which were prepared the same way.
                const QVariant old = StoreValues::toStorage(
                    attribute.type, StoreValues::fromColumn(attribute.type, rows.get(), 1));
                for (qsizetype i = 0; i < olds.size(); ++i)
                    if (StoreValues::compare(olds.at(i), old) == 0) {
                        // Records the replacement at the position of the old value that was found;
                        // the two lists grow together above, so the positions agree.
                        step->changed.emplace_back(sqlite3_column_int64(rows.get(), 0), replacements.at(i));
                        break;
                    }
            }
            if (rc != SQLITE_DONE) {
                if (error != nullptr)
                    *error = db.lastError(QStringLiteral("Could not read %1 records").arg(entity.name()));
                return false;
            }
        }
        // CASE looks at the value the row had before the update, so replacements do not chain:
        // with 1 to 2 and 2 to 3, a row holding 1 ends as 2.
        QByteArray sql = "UPDATE " + table + " SET " + column + " = CASE " + column;
        for (qsizetype i = 0; i < olds.size(); ++i)
            sql += " WHEN ? THEN ?";
        SqliteConnection::Statement statement = db.prepare(sql + " END" + where, error);
        if (!statement)
            return false;
        int index = 1;
        // SET stands before WHERE in the text, so its pairs are bound first. Two pairs and a
        // predicate with one value make 4 + 1 + 2 = 7 marks.
        for (const QList<QVariant>* binds : {&whens, &query.binds, &olds})
            for (const QVariant& value : *binds)
                StoreValues::bind(statement.get(), index++, value);
        if (sqlite3_step(statement.get()) != SQLITE_DONE) {
            if (error != nullptr)
                *error = db.lastError(QStringLiteral("Could not update %1 records").arg(entity.name()));
            return false;
        }
        // The rows were read with the same condition under the same lock, so the counts should
        // agree. If they differ, the recorded rows do not describe what was written, and the
        // failure makes writeChanges() roll back.
        if (sqlite3_changes64(db.handle()) != qint64(step->changed.size())) {
            StoreError::set(
                error, StoreError::CoreData,
                QStringLiteral("The batch update of %1 changed other rows than it read.").arg(entity.name()));
            return false;
        }
        return true;
    }

    // One prepared UPDATE stepped for each record.
    SqliteConnection::Statement statement =
        db.prepare("UPDATE " + table + " SET " + column + " = ? WHERE " + pk + " = ?", error);
    if (!statement)
        return false;
    step->changed.reserve(size_t(request.objectIDs.size()));
    for (qsizetype i = 0; i < request.objectIDs.size(); ++i) {
        const ManagedObjectID& id = request.objectIDs.at(i);
        QVariant value;
        // The value is tested before the id, so a value that does not fit fails the whole batch
        // even when its id would be skipped.
        if (!canonical(request.values.at(i), &value))
            return false;
        // Ids that cannot name a row of this table are passed over without an error.
        if (id.isNull() || id.isTemporaryID() || id.entityName() != entity.name() ||
            id.storeUUID() != m_coordinator->storeUUID())
            continue;
        // A statement has to be reset after a step before it can take new values and run again.
        sqlite3_reset(statement.get());
        StoreValues::bind(statement.get(), 1, StoreValues::toStorage(attribute.type, value));
        sqlite3_bind_int64(statement.get(), 2, id.rowID());
        if (sqlite3_step(statement.get()) != SQLITE_DONE) {
            if (error != nullptr)
                *error = db.lastError(QStringLiteral("Could not update a %1 record").arg(entity.name()));
            return false;
        }
        // A row that no longer exists changes nothing, so it is neither counted nor announced.
        if (sqlite3_changes(db.handle()) == 1)
            step->changed.emplace_back(id.rowID(), value);
    }
    return true;
}

// Returns to the state of the last save or read without asking the store. New records are retired,
// so pointers to them stay valid but show an empty object; changed and deleted ones get their
// committed values back.
void ManagedObjectContext::rollback() {
    for (ManagedObject* object : insertedObjects())
        retire(object);
    for (ManagedObject* object : deletedObjects()) {
        // A record that was inserted and then deleted is in the deleted set alone, so the loop
        // above did not reach it.
        if (object->m_id.isTemporaryID()) {
            retire(object);
            continue;
        }
    }
    // Both lists are made again after the retiring, which has taken the new records out of the
    // sets.
    for (ManagedObject* object : updatedObjects() + deletedObjects()) {
        if (object->m_context != this)
            continue;
        object->m_values = object->m_committed;
        object->m_changed.assign(object->m_values.size(), false);
        // The row ids read from the store are still in the slots, so dropping the changed flag is
        // enough to bring the old reference back.
        for (auto& slot : object->m_slots) {
            slot.changed = false;
            slot.target = nullptr;
        }
        object->m_updated = false;
        object->m_deleted = false;
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    clearRelationshipCaches();
}

void ManagedObjectContext::refreshObject(ManagedObject* object, bool mergeChanges) {
    // A record that was not saved has no row to read from. The test for a temporary id also covers
    // one that was inserted and then deleted, whose inserted flag is off.
    if (object == nullptr || object->m_context != this || object->m_inserted || object->m_id.isTemporaryID())
        return;
    // Without merging, unsaved edits and even a pending deletion are given up. The object leaves
    // the change sets before its values go, because a save would otherwise index empty vectors.
    if (!mergeChanges) {
        if (object->m_deleted) {
            m_deleted.remove(object);
            object->m_deleted = false;
        }
        m_updated.remove(object);
        object->m_updated = false;
        turnIntoFault(object);
        object->m_missing = false;
        return;
    }
    // Cleared even for a fault, since the lists of members can be filled without loading the
    // object.
    for (auto& cache : object->m_relationshipCache)
        cache.reset();
    if (object->m_fault)
        return;
    Error error;
    SqliteConnection* db = connection(&error);
    if (db == nullptr) {
        fdWarn("store", error.description);
        return;
    }
    const EntityDescription& entity = *object->m_entity;
    const QByteArray sql = "SELECT " + selectColumns(entity) + " FROM " + sqlName(entity.name()) + " WHERE " +
                           sqlName(StoreSchema::PrimaryKey) + " = ?";
    SqliteConnection::Statement statement = db->prepare(sql, &error);
    if (!statement) {
        fdWarn("store", error.description);
        return;
    }
    sqlite3_bind_int64(statement.get(), 1, object->m_id.rowID());
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW) {
        // An unchanged object becomes a fault again. One with unsaved changes keeps its values, so
        // the user's work is not lost here; saving an edit to it then reports that the row was
        // deleted elsewhere.
        if (rc == SQLITE_DONE && !object->hasChanges()) {
            // Ends the statement before the hooks of turnIntoFault() run subclass code.
            statement = SqliteConnection::Statement();
            turnIntoFault(object); // gone: it reads as missing on next access
        }
        return;
    }
    // Stored values under the object's own pending changes.
    const std::vector<QVariant> pending = object->m_values;
    const std::vector<bool> changed = object->m_changed;
    const std::vector<ManagedObject::ForeignKeySlot> pendingSlots = object->m_slots;
    loadRow(object, statement.get(), 1);
    for (size_t a = 0; a < changed.size() && a < object->m_values.size(); ++a) {
        if (changed[a]) {
            object->m_values[a] = pending[a];
            object->m_changed[a] = true;
        }
    }
    for (size_t f = 0; f < pendingSlots.size() && f < object->m_slots.size(); ++f) {
        if (pendingSlots[f].changed) {
            // The slot keeps the row id just read beside the unsaved target, so a later rollback()
            // goes back to the newer stored reference.
            object->m_slots[f].changed = true;
            object->m_slots[f].target = pendingSlots[f].target;
        }
    }
}

void ManagedObjectContext::refreshAllObjects() {
    // Objects with unsaved changes are read again and keep them. The others just become faults, so
    // they cost no query until they are used.
    for (ManagedObject* object : registeredObjects())
        refreshObject(object, object->hasChanges());
}

void ManagedObjectContext::reset() {
    // The sets and maps hold plain pointers and are emptied before the objects are destroyed, so
    // none of them refers to a dead object. Unsaved work is dropped, while the connection stays
    // open for further use.
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_byTemporaryID.clear();
    for (auto& map : m_byRow)
        map.clear();
    m_owned.clear();
}
