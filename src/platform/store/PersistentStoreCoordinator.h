#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class ManagedObjectContext;
class SqliteConnection;

// Joins the model to one SQLite store file. Every context opens its own connection to that file
// through it. The store runs in WAL mode with a 10 s busy timeout, foreign keys on and full
// synchronous commits, so a save that returned survives a killed process (and a power cut).
class PersistentStoreCoordinator : public std::enable_shared_from_this<PersistentStoreCoordinator> {
  public:
    struct Options {
        // Bring an older store up to the model by adding the missing tables and columns.
        bool migrateAutomatically = true;
    };

    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();

    // Opens the store at path, creating it when no file is there. An existing file that is not a
    // store of this kind, is damaged, or cannot be migrated gives an error and is left exactly as
    // it was (never deleted, rewritten or replaced). A failed migration leaves the file unchanged.
    bool addPersistentStore(const QString& path, const Options& options, Error* error = nullptr);
    bool addPersistentStore(const QString& path, Error* error = nullptr) {
        return addPersistentStore(path, Options(), error);
    }

    bool hasStore() const { return !m_path.isEmpty(); }
    const QString& storePath() const { return m_path; }
    const QString& storeUUID() const { return m_uuid; }
    QVariantMap metadata() const;
    const std::shared_ptr<const ManagedObjectModel>& managedObjectModel() const { return m_model; }

    // The metadata of the store file at path without opening it for this app's use: empty when
    // there is no file; an error (and empty) when the file is not a readable store. Never writes.
    static QVariantMap metadataForPersistentStore(const QString& path, Error* error = nullptr);
    // Whether the store at path opens with the model without a migration (true for no file).
    static bool isStoreCompatible(const QString& path, const ManagedObjectModel& model,
                                  Error* error = nullptr);

    // The id an object-id URI names: "x-coredata://<this store's UUID>/<Entity>/p<row id>", with
    // an entity of the model and a row id of digits only. Anything else answers nothing.
    std::optional<ManagedObjectID> managedObjectIDForURIRepresentation(const QString& uri) const;

    // A context with its own connection, for a worker thread.
    std::unique_ptr<ManagedObjectContext> newBackgroundContext();

    // A new connection to the store for a context (internal).
    std::unique_ptr<SqliteConnection> openConnection(Error* error) const;

  private:
    bool createStore(const QString& path, Error* error);
    bool openExistingStore(const QString& path, const Options& options, Error* error);

    std::shared_ptr<const ManagedObjectModel> m_model;
    std::unique_ptr<SqliteConnection> m_connection; // kept open so the WAL stays in place
    QString m_path;
    QString m_uuid;
    QVariantMap m_metadata;
};
