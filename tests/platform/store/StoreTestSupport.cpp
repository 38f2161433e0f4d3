/*
 * Builds the stores that the tests work on and reads their files back without going through the
 * store classes. A test asks testStorePath() for a cleared path and passes it to openTestStore(),
 * which builds the model, attaches the file to a coordinator and adds a context if that worked.
 * buildDatabaseFromSql() makes a database from a script instead. dumpStore() and fileBytes() turn
 * what is on disk into values that can be compared before and after a step.
 */
#include "StoreTestSupport.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

// Version 2 is version 1 plus additions. The identifier of version 1 is pinned by a test, so a
// change to its part of the schema breaks that test; new entities and columns belong in the
// version 2 block.
std::shared_ptr<ManagedObjectModel> makeTestModel(int version) {
    auto model = std::make_shared<ManagedObjectModel>(QStringLiteral("StoreTest"));
    // This reference and photo are used again in the version 2 block, after more addEntity()
    // calls, so entities must stay in place while the model grows.
    EntityDescription& album = model->addEntity(QStringLiteral("Album"));
    album.addAttribute(QStringLiteral("name"), AttributeType::String)
        .addAttribute(QStringLiteral("uniqueID"), AttributeType::String)
        .addAttribute(QStringLiteral("dateCreated"), AttributeType::Date)
        .addAttribute(QStringLiteral("position"), AttributeType::Integer32, true, 0)
        .addAttribute(QStringLiteral("speed"), AttributeType::Float, true, 1.0)
        .addAttribute(QStringLiteral("quality"), AttributeType::Double, true, 0.5)
        .addAttribute(QStringLiteral("isHidden"), AttributeType::Boolean, true, false)
        .addAttribute(QStringLiteral("bookmark"), AttributeType::Binary)
        .addToMany(QStringLiteral("photos"), QStringLiteral("Photo"), QStringLiteral("album"),
                   DeleteRule::Cascade)
        .addToOne(QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("album"),
                  DeleteRule::Cascade);
    EntityDescription& photo = model->addEntity(QStringLiteral("Photo"));
    photo.addAttribute(QStringLiteral("dateCreated"), AttributeType::Date)
        .addAttribute(QStringLiteral("orderingIndex"), AttributeType::Integer64, true, 0)
        .addAttribute(QStringLiteral("uniqueID"), AttributeType::String)
        .addToOne(QStringLiteral("album"), QStringLiteral("Album"), QStringLiteral("photos"));
    EntityDescription& settings = model->addEntity(QStringLiteral("Settings"));
    settings.addAttribute(QStringLiteral("level"), AttributeType::Integer32, true, 3)
        .addToOne(QStringLiteral("album"), QStringLiteral("Album"), QStringLiteral("settings"));
    if (version >= 2) {
        // Zoom and CameraSettings declare no relationship back to Album, so zooms and camera are
        // the one-way cases. The new attributes cover types that version 1 lacks: Transformable
        // and Integer16.
        album.addAttribute(QStringLiteral("libraryID"), AttributeType::Integer64)
            .addAttribute(QStringLiteral("periods"), AttributeType::Transformable)
            .addAttribute(QStringLiteral("orientation"), AttributeType::Integer16, true, -1)
            .addToMany(QStringLiteral("zooms"), QStringLiteral("Zoom"), QString(), DeleteRule::Cascade)
            .addToOne(QStringLiteral("camera"), QStringLiteral("CameraSettings"));
        photo.addAttribute(QStringLiteral("needsPreview"), AttributeType::Boolean, true, true)
            .addToOne(QStringLiteral("original"), QStringLiteral("Blob"), QStringLiteral("photo"),
                      DeleteRule::Cascade);
        model->addEntity(QStringLiteral("Blob"))
            .addAttribute(QStringLiteral("data"), AttributeType::Binary)
            .addToOne(QStringLiteral("photo"), QStringLiteral("Photo"), QStringLiteral("original"));
        model->addEntity(QStringLiteral("Zoom"))
            .addAttribute(QStringLiteral("value"), AttributeType::Double)
            .addAttribute(QStringLiteral("position"), AttributeType::Integer16);
        model->addEntity(QStringLiteral("CameraSettings"))
            .addAttribute(QStringLiteral("iso"), AttributeType::Double, true, -1.0);
        model->addEntity(QStringLiteral("Owner"))
            .addAttribute(QStringLiteral("name"), AttributeType::String, false)
            .addToMany(QStringLiteral("items"), QStringLiteral("Item"), QStringLiteral("owner"),
                       DeleteRule::Deny)
            .addToMany(QStringLiteral("badges"), QStringLiteral("Badge"), QStringLiteral("owner"),
                       DeleteRule::NoAction);
        model->addEntity(QStringLiteral("Item"))
            .addAttribute(QStringLiteral("label"), AttributeType::String)
            .addToOne(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("items"),
                      DeleteRule::Nullify, false);
        model->addEntity(QStringLiteral("Badge"))
            .addAttribute(QStringLiteral("label"), AttributeType::String)
            .addToOne(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("badges"));
    }
    model->registerSubclass<Album>(QStringLiteral("Album"));
    Error error;
    // qFatal() ends the process, so callers get a finalized model and need no check of their own.
    if (!model->finalize(&error))
        qFatal("test model: %s", qPrintable(error.description));
    return model;
}

// On failure ok is false, error holds the reason and context stays null, so a test must check ok
// before it touches the context. The coordinator is set either way.
TestStore openTestStore(const QString& path, int version, bool migrate) {
    TestStore store;
    store.coordinator = std::make_shared<PersistentStoreCoordinator>(makeTestModel(version));
    PersistentStoreCoordinator::Options options;
    options.migrateAutomatically = migrate;
    store.ok = store.coordinator->addPersistentStore(path, options, &store.error);
    if (store.ok)
        store.context = std::make_unique<ManagedObjectContext>(store.coordinator);
    return store;
}

// Deletes as well as names: a second call with the same name wipes the store, so a test that
// reopens one must keep the path from the first call.
QString testStorePath(const QString& name) {
    const QString dir = testsupport::homeDir() + QStringLiteral("/Documents");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    // SQLite keeps side files next to the database, such as ids.sqlite-wal. A leftover log or
    // journal could be applied to the new file of the same name, so they go too.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    return path;
}

QString dumpStore(const QString& path) {
    sqlite3* db = nullptr;
    // Read-only, so a missing file is reported and not created as an empty database.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open usually still hands back a handle, which has to be released.
        sqlite3_close(db);
        return QStringLiteral("<cannot open>");
    }
    QStringList lines;
    QStringList tables;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name", -1, &statement,
                       nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QString type =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        const QString name =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        lines.append(type + QLatin1Char(' ') + name + QLatin1Char(' ') +
                     QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2))));
        if (type == QLatin1String("table"))
            tables.append(name);
    }
    sqlite3_finalize(statement);
    for (const QString& table : tables) {
        // ORDER BY 1 sorts by the first column, whatever its name is in this table.
        const QByteArray sql = "SELECT * FROM \"" + table.toUtf8() + "\" ORDER BY 1";
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // The type must be read before sqlite3_column_text(), whose conversion can change
                // it. Its code goes before the value, so the integer 1 gives 1:1 and the text 1
                // gives 3:1, while a real NULL differs from the text NULL, which gives 3:NULL.
                const int kind = sqlite3_column_type(statement, c);
                cells.append(kind == SQLITE_NULL ? QStringLiteral("NULL")
                                                 : QString::number(kind) + QLatin1Char(':') +
                                                       QString::fromUtf8(reinterpret_cast<const char*>(
                                                           sqlite3_column_text(statement, c))));
            }
            lines.append(table + QStringLiteral(": ") + cells.join(QLatin1Char('|')));
        }
        // An unfinalized statement would make sqlite3_close() refuse to close the database.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return lines.join(QLatin1Char('\n'));
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
    // array.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

bool buildDatabaseFromSql(const QString& path, const QString& sqlFile, bool walMode) {
    QFile file(sqlFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray sql = file.readAll();
    // Goes first because SQLite cannot switch to WAL inside a transaction, which the script may
    // open.
    if (walMode)
        sql = "PRAGMA journal_mode=WAL;\n" + sql;
    sqlite3* db = nullptr;
    // sqlite3_exec() stops at the first failing statement, so after a false result the file may
    // hold part of the script's work.
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}
