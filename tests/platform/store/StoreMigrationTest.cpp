// Opening older, damaged and foreign files: migration keeps every row, a failed migration and a
// damaged file leave the file byte-identical.
#include "StoreTestSupport.h"

#include "platform/store/StoreError.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

// The UUID inside the SQL fixture. It is compared with the metadata before migration and with the
// open store afterwards, and it forms the host part of the object URI, so it has to change
// together with the fixture.
const QString FixtureUUID = QStringLiteral("9966632B-A393-4022-8304-ABF77C66498D");

// Gives each caller a fresh version 1 file, with a file left at that path removed first. A failed
// build is recorded with EXPECT because ASSERT macros need a function returning void; the path is
// returned either way.
QString olderStore(const QString& name, bool wal = false) {
    const QString path = testStorePath(name);
    QFile::remove(path);
    EXPECT_TRUE(buildDatabaseFromSql(
        path, testsupport::fixturePath(QStringLiteral("store/older-store-v1.sql")), wal));
    return path;
}

// Runs one or more statements over a connection of its own. sqlite3_open creates a missing file,
// which is how the foreign database below comes into being. Closing also follows a failed open,
// since SQLite usually hands back a handle even then and accepts a null one.
bool execSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Limits how far this process may write into any file, as a full disk would.
class FileSizeLimit {
  public:
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. With the
    // signal ignored, the write fails with an error that the store can report. Only the soft limit
    // is lowered, so it can be raised again without privileges. The limit covers the whole
    // process, not just the store's files.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back up before the signal handler returns, so no write can meet the low limit
    // with the fatal default in place.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

  private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

TEST(StoreMigration, OlderStoreGainsTablesAndColumnsAndKeepsRows) {
    const QString path = olderStore(QStringLiteral("older.sqlite"));
    const auto v1 = makeTestModel(1);
    const auto v2 = makeTestModel(2);
    Error error;
    // The metadata is read straight from the file, before a coordinator has opened it, and has to
    // fit model 1 but not model 2.
    const QVariantMap metadata = PersistentStoreCoordinator::metadataForPersistentStore(path, &error);
    EXPECT_EQ(metadata.value(StoreMetadataKey::StoreUUID).toString(), FixtureUUID)
        << qPrintable(error.description);
    EXPECT_TRUE(v1->isConfigurationCompatibleWithStoreMetadata(metadata));
    EXPECT_FALSE(v2->isConfigurationCompatibleWithStoreMetadata(metadata));
    EXPECT_FALSE(PersistentStoreCoordinator::isStoreCompatible(path, *v2));
    // A path with no file counts as compatible, as there is nothing to migrate.
    EXPECT_TRUE(
        PersistentStoreCoordinator::isStoreCompatible(testStorePath(QStringLiteral("absent.sqlite")), *v2));

    // Without automatic migration the store is refused and left alone.
    const QByteArray before = fileBytes(path);
    {
        // The inner scope closes the refused store before the bytes are compared.
        TestStore refused = openTestStore(path, 2, false);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error.code, StoreError::IncompatibleVersion);
    }
    EXPECT_EQ(fileBytes(path), before);

    {
        TestStore store = openTestStore(path);
        ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
        EXPECT_EQ(store.coordinator->storeUUID(), FixtureUUID);
        ManagedObjectContext* context = store.context.get();
        FetchRequest albums(QStringLiteral("Album"));
        // The checks below address albums by index, so they depend on this order.
        albums.setSortDescriptors({{QStringLiteral("position"), true}});
        const QList<ManagedObject*> rows = context->executeFetchRequest(albums);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0]->value(QStringLiteral("name")).toString(), QStringLiteral("Trip"));
        EXPECT_EQ(rows[0]->value(QStringLiteral("dateCreated")).toDateTime(),
                  QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC));
        EXPECT_EQ(rows[0]->relatedObjects(QStringLiteral("photos")).size(), 4);
        EXPECT_EQ(rows[1]->relatedObject(QStringLiteral("settings"))->value(QStringLiteral("level")),
                  QVariant(2));
        EXPECT_EQ(rows[2]->relatedObject(QStringLiteral("settings")), nullptr);
        // New columns carry their defaults in the old rows.
        EXPECT_EQ(rows[0]->value(QStringLiteral("orientation")), QVariant(-1));
        // This column has no default, so old rows read back as an invalid QVariant, unlike
        // orientation with its -1.
        EXPECT_FALSE(rows[0]->value(QStringLiteral("libraryID")).isValid());
        EXPECT_EQ(rows[0]->relatedObject(QStringLiteral("camera")), nullptr);
        EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("Photo"))), 8);
        FetchRequest flagged(QStringLiteral("Photo"));
        flagged.setPredicate(Predicate::equal(QStringLiteral("needsPreview"), true));
        // All 8 old photos match, so the predicate sees the default of the added column too.
        EXPECT_EQ(context->countForFetchRequest(flagged), 8);
        // Old ids still resolve.
        const auto id = store.coordinator->managedObjectIDForURIRepresentation(
            QStringLiteral("x-coredata://%1/Photo/p5").arg(FixtureUUID));
        ASSERT_TRUE(id.has_value());
        ManagedObject* photo = context->existingObjectWithID(*id);
        ASSERT_NE(photo, nullptr);
        EXPECT_EQ(photo->value(QStringLiteral("uniqueID")).toString(), QStringLiteral("photo-1-0"));
        // The new tables work, and new rows continue the old numbering.
        ManagedObject* zoom = context->insertNewObject(QStringLiteral("Zoom"));
        rows[0]->addRelatedObject(QStringLiteral("zooms"), zoom);
        ManagedObject* newPhoto = context->insertNewObject(QStringLiteral("Photo"));
        rows[2]->addRelatedObject(QStringLiteral("photos"), newPhoto);
        ASSERT_TRUE(context->save(&error)) << qPrintable(error.description);
        // The fixture holds 8 photos, so the next row id is 9. Numbering that restarted would
        // collide with ids already handed out.
        EXPECT_EQ(newPhoto->objectID().rowID(), 9);
        EXPECT_TRUE(v2->isConfigurationCompatibleWithStoreMetadata(store.coordinator->metadata()));
    }
    EXPECT_TRUE(PersistentStoreCoordinator::isStoreCompatible(path, *v2));

    // A second open changes nothing.
    const QString dump = dumpStore(path);
    EXPECT_TRUE(dump.contains(QStringLiteral("Photo: 1:9|")));
    {
        TestStore again = openTestStore(path);
        ASSERT_TRUE(again.ok) << qPrintable(again.error.description);
        EXPECT_EQ(again.context->countForFetchRequest(FetchRequest(QStringLiteral("Photo"))), 9);
    }
    EXPECT_EQ(dumpStore(path), dump);
}

// Each case builds an older store, makes its migration fail, and compares both raw bytes and
// dumped content with the state before. The disk-full cases then migrate the same file without the
// limit.
TEST(StoreMigration, FailedMigrationLeavesTheFileByteIdentical) {
    struct Case {
        const char* what;
        bool wal;
        // SQLite keeps tables, views and indexes in one namespace, so a table cannot be created
        // under a name that a view or index holds.
        const char* extraSql; // what makes the migration fail
        // At the file's own size, the database cannot grow by a single page. In write-ahead mode
        // new pages go to a separate log that starts empty, so that case needs a small fixed limit
        // instead.
        qint64 fileSizeLimit; // 0: none; -1: the file's own size
    } cases[] = {
        {"name taken by a view", false, "CREATE VIEW \"Zoom\" AS SELECT 1 AS x;", 0},
        {"name taken by an index", true, "CREATE INDEX \"Blob\" ON \"Photo\" (\"uniqueID\");", 0},
        {"disk full, rollback journal", false, nullptr, -1},
        {"disk full, write-ahead log", true, nullptr, 48 * 1024},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = olderStore(QStringLiteral("failing-%1.sqlite").arg(++n), c.wal);
        if (c.extraSql != nullptr) {
            ASSERT_TRUE(execSql(path, c.extraSql));
        }
        if (c.fileSizeLimit != 0) { // enough rows that the new index does not fit
            ASSERT_TRUE(execSql(
                path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                      "INSERT INTO Photo (orderingIndex, uniqueID, album) "
                      "SELECT i, 'bulk-' || i, 1 FROM n;"));
        }
        // With no log left beside it, the database file holds all the content, so comparing that
        // one file is enough.
        ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
        const QByteArray before = fileBytes(path);
        const QString dump = dumpStore(path);
        {
            // Declared before the store so that it is destroyed after it: closing the store still
            // runs under the limit, and the comparisons below run without it.
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit != 0)
                limit.emplace(rlim_t(c.fileSizeLimit < 0 ? before.size() : c.fileSizeLimit));
            TestStore store = openTestStore(path);
            EXPECT_FALSE(store.ok);
            EXPECT_TRUE(store.error.code == StoreError::MigrationFailed ||
                        store.error.code == StoreError::FileWriteOutOfSpace)
                << store.error.code << " " << qPrintable(store.error.description);
            EXPECT_TRUE(store.error.description.contains(QStringLiteral("left as it is")))
                << qPrintable(store.error.description);
        }
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_EQ(dumpStore(path), dump);
        if (c.fileSizeLimit != 0) {
            // With room on the disk the same store migrates and keeps its rows.
            TestStore store = openTestStore(path);
            ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
            // 8 fixture photos plus the 3000 bulk rows.
            EXPECT_EQ(store.context->countForFetchRequest(FetchRequest(QStringLiteral("Photo"))), 3008);
        }
    }
}

TEST(StoreMigration, DamagedOrForeignFilesAreNeverTouched) {
    const QString validStore = testStorePath(QStringLiteral("valid.sqlite"));
    {
        TestStore store = openTestStore(validStore);
        ASSERT_TRUE(store.ok);
        // 50 names of 200 characters come to 10000 bytes, which guarantees a file above the 8192
        // checked below.
        for (int i = 0; i < 50; ++i)
            store.context->insertNewObject(QStringLiteral("Album"))
                ->setValue(QStringLiteral("name"), QStringLiteral("x").repeated(200));
        ASSERT_TRUE(store.context->save());
    }
    const QByteArray valid = fileBytes(validStore);
    ASSERT_GT(valid.size(), 8192);
    QByteArray garbage(4096, '\0');
    // A fixed formula keeps the noise the same on every run: it starts with 13, then (7919 + 13) %
    // 251 = 151, which is not an SQLite header.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 251);
    QByteArray scrambled = valid; // the header survives, the pages do not
    // The SQLite header takes the first 100 bytes. XOR with a nonzero value changes every byte
    // after it.
    for (qsizetype i = 100; i < scrambled.size(); ++i)
        scrambled[i] = char(scrambled[i] ^ 0x5a);

    const QString foreignDb = testStorePath(QStringLiteral("foreign-source.sqlite"));
    ASSERT_TRUE(execSql(foreignDb, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');"));

    struct Case {
        const char* what;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"empty file", QByteArray(), StoreError::FileReadCorruptFile},
        {"text", QByteArray("these are not the records you are looking for\n"),
         StoreError::FileReadCorruptFile},
        {"noise", garbage, StoreError::FileReadCorruptFile},
        {"scrambled pages", scrambled, StoreError::FileReadCorruptFile},
        {"cut in half", valid.left(valid.size() / 2), StoreError::FileReadCorruptFile},
        {"another app's database", fileBytes(foreignDb), StoreError::InvalidType},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = testStorePath(QStringLiteral("damaged-%1.sqlite").arg(++n));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();

        Error error;
        EXPECT_TRUE(PersistentStoreCoordinator::metadataForPersistentStore(path, &error).isEmpty());
        EXPECT_FALSE(error.description.isEmpty());
        TestStore store = openTestStore(path);
        EXPECT_FALSE(store.ok);
        EXPECT_EQ(store.error.domain, ErrorDomain::Cocoa);
        // Damage may also surface as a plain SQLite error, depending on where reading fails. The
        // foreign database gets no such leeway and must give InvalidType.
        EXPECT_TRUE(store.error.code == c.code ||
                    (c.code == StoreError::FileReadCorruptFile && store.error.code == StoreError::SQLite))
            << store.error.code << " " << qPrintable(store.error.description);
        EXPECT_FALSE(store.error.description.isEmpty());
        // Replacing the store with an empty one lets go of the failed one before the file is read
        // back.
        store = TestStore();
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(fileBytes(path), c.bytes);
    }
}

} // namespace
