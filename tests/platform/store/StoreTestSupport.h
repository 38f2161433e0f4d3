#pragma once

#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A small model shaped like the app's: a parent with to-many children (cascade), a one-to-one
// child, a to-many without inverse, a to-one without inverse, a one-to-one legacy data record,
// and owners whose delete rules are deny and no action.
// Version 1 is the older model of the migration fixture; version 2 adds entities and columns.
std::shared_ptr<ManagedObjectModel> makeTestModel(int version = 2);

// A subclass as the app writes them: typed getters over value().
class Album : public ManagedObject {
  public:
    QString name() const { return value(QStringLiteral("name")).toString(); }
    void setName(const QString& name) { setValue(QStringLiteral("name"), name); }
    int awakeFromInsertCount = 0;
    int awakeFromFetchCount = 0;
    int didTurnIntoFaultCount = 0;

  protected:
    void awakeFromInsert() override { ++awakeFromInsertCount; }
    void awakeFromFetch() override { ++awakeFromFetchCount; }
    void didTurnIntoFault() override { ++didTurnIntoFaultCount; }
};

struct TestStore {
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    Error error;
    bool ok = false;
};

// Opens (or creates) the store at path with the test model of the given version.
TestStore openTestStore(const QString& path, int version = 2, bool migrate = true);

// A store path under FRAMEDESK_HOME with no file there (an earlier one is removed).
QString testStorePath(const QString& name);

// Every table's schema and rows in a fixed order, for comparing two states of a store.
QString dumpStore(const QString& path);

QByteArray fileBytes(const QString& path);

// Runs SQL text against a new database file (for fixtures).
bool buildDatabaseFromSql(const QString& path, const QString& sqlFile, bool walMode = false);
