#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/Predicate.h"
#include "platform/store/SqliteConnection.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class PersistentStoreCoordinator;
struct sqlite3_stmt;

// One attribute of many records changed in the store without loading them. Either every record
// matching `predicate` has its value mapped through `valueMap` (old -> new; a value not in the map
// stays), or each record of `objectIDs` gets the value at the same place in `values` (a later
// entry for the same record wins). Records that are not in the store are skipped.
struct BatchUpdateRequest {
    QString entityName;
    QString attribute;
    Predicate predicate;
    QList<std::pair<QVariant, QVariant>> valueMap;
    QList<ManagedObjectID> objectIDs;
    QList<QVariant> values;
};

// A scratch pad of records over the store: fetch, insert, change, delete, then save all of it in
// one transaction (or roll it back). One context per thread; each has its own connection, so a
// worker's context saves while the main context reads. A context sees another's saved work when
// it fetches again or refreshes the objects it holds.
class ManagedObjectContext {
  public:
    // Posted through the default NotificationCenter after each save that wrote changes, on the
    // saving thread once the context is consistent again, with the context as the object. The
    // userInfo holds the object-id URIs (QStringList) of the records the save inserted, updated
    // and deleted under these keys. A failed save, a rollback or a save without changes posts
    // nothing.
    static inline const QString DidSaveNotification =
        QStringLiteral("NSManagedObjectContextDidSaveNotification");
    static inline const QString InsertedObjectsKey = QStringLiteral("inserted");
    static inline const QString UpdatedObjectsKey = QStringLiteral("updated");
    static inline const QString DeletedObjectsKey = QStringLiteral("deleted");

    explicit ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator);
    ~ManagedObjectContext();

    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    PersistentStoreCoordinator* persistentStoreCoordinator() const { return m_coordinator.get(); }

    // A new record with the entity's defaults and a temporary id; nullptr for an unknown entity.
    ManagedObject* insertNewObject(const QString& entityName);
    template <class T> T* insertNewObject(const QString& entityName) {
        return dynamic_cast<T*>(insertNewObject(entityName));
    }

    QList<ManagedObject*> executeFetchRequest(const FetchRequest& request, Error* error = nullptr);
    QList<ManagedObjectID> executeFetchRequestForObjectIDs(const FetchRequest& request,
                                                           Error* error = nullptr);
    // The number of records the request would fetch; -1 on error.
    qint64 countForFetchRequest(const FetchRequest& request, Error* error = nullptr);

    // The context's object for the id: the registered one, or a fault (not checked against the
    // store). nullptr for a null id, an id of another store or an unknown entity.
    ManagedObject* objectWithID(const ManagedObjectID& id);
    // Like objectWithID, but the record must exist: its values are loaded; nullptr and an error
    // when it does not exist (any more).
    ManagedObject* existingObjectWithID(const ManagedObjectID& id, Error* error = nullptr);
    ManagedObject* objectRegisteredForID(const ManagedObjectID& id) const;

    // Marks the record deleted and applies the delete rules of its relationships.
    void deleteObject(ManagedObject* object);

    bool hasChanges() const;
    QList<ManagedObject*> insertedObjects() const;
    QList<ManagedObject*> updatedObjects() const;
    QList<ManagedObject*> deletedObjects() const;
    QList<ManagedObject*> registeredObjects() const;

    // Writes every pending change in one transaction. On success the inserted records get their
    // permanent ids and DidSaveNotification is posted; on failure nothing is written and the
    // changes stay pending.
    bool save(Error* error = nullptr);
    // The permanent id a record inserted by the running save will have.
    using NewObjectID = std::function<ManagedObjectID(const ManagedObject*)>;
    // Runs inside the transaction once every change is written and before the commit (files that
    // must exist before the records that name them can be put in place here); returning false
    // rolls the save back.
    using BeforeCommit = std::function<bool(const NewObjectID& idOf, Error* error)>;
    bool save(Error* error, const BeforeCommit& beforeCommit);
    // Saves the pending changes and the batch in one transaction, as one save: one statement per
    // call (map) or one prepared statement stepped per record (values), no records loaded. The
    // records the context holds get the stored values; the DidSaveNotification names the changed
    // records among the updated ones. The number of records changed, or -1 with the error (and
    // nothing written).
    qint64 executeBatchUpdate(const BatchUpdateRequest& request, Error* error = nullptr);
    // Forgets every pending change: inserted records leave, the others get their stored values back.
    void rollback();
    // mergeChanges false: the object turns into a fault and loses its pending changes; its values
    // are read again on next access. true: the stored values are read again now and the object's
    // own pending changes are kept on top.
    void refreshObject(ManagedObject* object, bool mergeChanges);
    // refreshObject for every registered object: changed ones merge, the others turn into faults.
    void refreshAllObjects();
    // Forgets every object (pointers to them become invalid) and every pending change.
    void reset();

  private:
    friend class ManagedObject;

    struct CompiledQuery;
    using ObjectSet = QSet<ManagedObject*>;

    SqliteConnection* connection(Error* error);
    ManagedObject* registerObject(const EntityDescription& entity, const ManagedObjectID& id);
    ManagedObject* objectForRow(int entityIndex, qint64 row);
    ManagedObject* registeredForRow(int entityIndex, qint64 row) const;
    void unregister(ManagedObject* object);
    void retire(ManagedObject* object);

    bool fulfillFault(ManagedObject* object);
    void loadRow(ManagedObject* object, sqlite3_stmt* statement, int firstColumn);
    void turnIntoFault(ManagedObject* object);
    QByteArray selectColumns(const EntityDescription& entity) const;

    bool compile(const EntityDescription& entity, const FetchRequest& request, CompiledQuery* query,
                 Error* error);
    bool compileNode(const EntityDescription& entity, const Predicate::Node* node, CompiledQuery* query,
                     Error* error);
    bool evaluate(const Predicate::Node* node, ManagedObject* object) const;
    bool hasPendingChangesFor(int entityIndex) const;
    enum class QueryShape { Unordered, Ordered, Count };
    // The request's SELECT (or its COUNT) with every value bound.
    SqliteConnection::Statement prepareQuery(SqliteConnection& db, const EntityDescription& entity,
                                             const QByteArray& columns, const CompiledQuery& query,
                                             const FetchRequest& request, QueryShape shape, Error* error);
    const EntityDescription* entityFor(const FetchRequest& request, Error* error) const;
    QList<ManagedObject*> fetchWithPendingChanges(const EntityDescription& entity,
                                                  const FetchRequest& request, bool* ok, Error* error);
    QList<ManagedObject*> fetchObjects(const EntityDescription& entity, const FetchRequest& request,
                                       bool forceValues, Error* error);
    void sortObjects(QList<ManagedObject*>& objects, const EntityDescription& entity,
                     const QList<SortDescriptor>& sort) const;

    // Relationship plumbing used by ManagedObject.
    QList<ManagedObject*> relationshipMembers(const ManagedObject* owner, int relationship);
    QList<ManagedObjectID> relationshipMemberIDs(const ManagedObject* owner, int relationship);
    QList<qint64> storedMembers(const ManagedObject* owner, int relationship);
    void setToOne(ManagedObject* owner, int relationship, ManagedObject* target);
    void addToMany(ManagedObject* owner, int relationship, ManagedObject* target);
    void removeFromMany(ManagedObject* owner, int relationship, ManagedObject* target);
    void markUpdated(ManagedObject* object);
    void clearRelationshipCaches();

    bool validateForSave(Error* error);
    struct BatchStep;
    bool writeChanges(Error* error, const BeforeCommit* beforeCommit, BatchStep* batch = nullptr);
    bool writeBatch(SqliteConnection& db, const BatchUpdateRequest& request, BatchStep* step, Error* error);

    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<SqliteConnection> m_connection;
    std::unordered_map<ManagedObject*, std::unique_ptr<ManagedObject>> m_owned;
    std::vector<QHash<qint64, ManagedObject*>> m_byRow; // per entity
    QHash<ManagedObjectID, ManagedObject*> m_byTemporaryID;
    ObjectSet m_inserted;
    ObjectSet m_updated;
    ObjectSet m_deleted;
    quint64 m_nextSequence = 1;
};
