// Several connections at once, and a process killed while it saves.
#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

const char* ChildPathVariable = "FRAMEDESK_STORE_CHILD_PATH";
constexpr int ChildSaves = 1000;
// Half of ChildSaves, so that about 500 saves are still to come when the kill is sent and it lands
// while the child is busy.
constexpr int KillAfter = 500;

// Run only as the child of SavesThatReturnedSurviveSigkill: saves one record per transaction
// and prints each id once its save has returned.
TEST(StoreDurabilityChild, DISABLED_SavesUntilKilled) {
    // The parent test passes the path in the environment. Run by hand without it, the test stops
    // here and touches no store.
    const QString path = qEnvironmentVariable(ChildPathVariable);
    ASSERT_FALSE(path.isEmpty());
    TestStore store = openTestStore(path);
    ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
    for (int i = 0; i < ChildSaves; ++i) {
        ManagedObject* photo = store.context->insertNewObject(QStringLiteral("Photo"));
        photo->setValue(QStringLiteral("orderingIndex"), i);
        // The loop number goes into the record, so the parent can check that the n-th printed id
        // leads to the n-th record and not just to some photo.
        photo->setValue(QStringLiteral("uniqueID"), QStringLiteral("child-%1").arg(i));
        Error error;
        ASSERT_TRUE(store.context->save(&error)) << qPrintable(error.description);
        // The id is read after the save, when it has become permanent; a temporary id would mean
        // nothing to the parent process.
        std::printf("SAVED %s\n", qPrintable(photo->objectID().URIRepresentation()));
        // Output to a pipe is buffered in blocks. Without the flush, finished lines would wait in
        // the child's memory and be lost with it at the kill.
        std::fflush(stdout);
        // Turns the saved photo back into a fault, so its values are not kept in memory for the
        // rest of the run.
        store.context->refreshObject(photo, false);
    }
}

// Starts this same test program as a child that saves in a loop, kills it part way, then checks
// that each id it had printed can be found in the file with the right content.
TEST(StoreDurability, SavesThatReturnedSurviveSigkill) {
    const QString path = testStorePath(QStringLiteral("killed.sqlite"));
    {
        // Creates the store file and closes it again at the end of the block, before the child
        // opens it.
        TestStore store = openTestStore(path);
        ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
    }
    QProcess child;
    // The environment set on a QProcess replaces the inherited one, so the variable is added to a
    // copy of the current environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildPathVariable), path);
    child.setProcessEnvironment(environment);
    // Keeps error output apart, so it cannot land in the middle of a SAVED line and can be shown
    // if the child fails early.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StoreDurabilityChild.DISABLED_SavesUntilKilled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));

    QStringList saved;
    // Holds the tail of a line that has not fully arrived. A chunk ending in "SAV" stays here
    // until a later chunk brings the rest and the newline.
    QByteArray pending;
    auto collect = [&] {
        pending += child.readAllStandardOutput();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            // The test framework prints its own progress to the same output, so other lines are
            // dropped. The prefix is 6 characters long, and the id follows it.
            if (line.startsWith("SAVED "))
                saved.append(QString::fromUtf8(line.mid(6)));
        }
    };
    QDeadlineTimer deadline(50000);
    // Ends on enough saves, on a child that stopped early or on the deadline; the check after the
    // loop tells the first from the other two.
    while (saved.size() < KillAfter && child.state() == QProcess::Running && !deadline.hasExpired()) {
        child.waitForReadyRead(100);
        collect();
    }
    ASSERT_GE(saved.size(), KillAfter) << qPrintable(QString::fromUtf8(child.readAllStandardError()));
    child.kill(); // SIGKILL, mid-way through its saves
    ASSERT_TRUE(child.waitForFinished(10000));
    collect(); // lines already written before the kill count too
    // A process ended by a signal counts as crashed. A normal exit would mean the child finished
    // first and the kill tested nothing.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_LT(saved.size(), ChildSaves);

    // The file is sound and holds every save that returned.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    // integrity_check answers with a single row "ok" when it finds no damage, so the first row is
    // enough.
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "ok");
    sqlite3_finalize(statement);
    sqlite3_close(db);

    TestStore store = openTestStore(path);
    ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
    int missing = 0;
    for (int i = 0; i < saved.size(); ++i) {
        // The child prints in loop order, so saved[i] must lead to the record with uniqueID
        // "child-i".
        const auto id = store.coordinator->managedObjectIDForURIRepresentation(saved[i]);
        ASSERT_TRUE(id.has_value()) << qPrintable(saved[i]);
        ManagedObject* photo = store.context->existingObjectWithID(*id);
        if (photo == nullptr ||
            photo->value(QStringLiteral("uniqueID")).toString() != QStringLiteral("child-%1").arg(i))
            ++missing;
    }
    EXPECT_EQ(missing, 0);
    // Not an exact match: the child may have committed a save and been killed before it printed
    // that id.
    EXPECT_GE(store.context->countForFetchRequest(FetchRequest(QStringLiteral("Photo"))), saved.size());
}

TEST(StoreConcurrency, WorkerSavesWhileMainReads) {
    constexpr int Inserts = 500;
    TestStore store = openTestStore(testStorePath(QStringLiteral("worker.sqlite")));
    ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
    ManagedObjectContext* main = store.context.get();
    ManagedObject* album = main->insertNewObject(QStringLiteral("Album"));
    // Saved before the worker starts, so that the id handed over is permanent and the worker finds
    // the row in the store.
    ASSERT_TRUE(main->save());
    // Loads the empty photo list into the main context; the refresh near the end has to replace
    // this old list.
    EXPECT_TRUE(album->relatedObjects(QStringLiteral("photos")).isEmpty());
    const ManagedObjectID albumID = album->objectID();

    // Guards errors, which both threads append to. The end of the work is signalled by the atomic
    // flag instead.
    std::mutex mutex;
    QStringList errors;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // A worker makes its own context and refers to the main context's records by id.
        std::unique_ptr<ManagedObjectContext> context = store.coordinator->newBackgroundContext();
        Error error;
        ManagedObject* workerAlbum = context->existingObjectWithID(albumID, &error);
        // If the album was not found the loop is skipped, and the error filled in by the lookup is
        // reported below.
        for (int i = 0; workerAlbum != nullptr && i < Inserts; ++i) {
            ManagedObject* photo = context->insertNewObject(QStringLiteral("Photo"));
            photo->setValue(QStringLiteral("orderingIndex"), i);
            workerAlbum->addRelatedObject(QStringLiteral("photos"), photo);
            if (!context->save(&error))
                break;
            context->refreshObject(photo, false);
        }
        if (!error.description.isEmpty()) {
            std::lock_guard lock(mutex);
            errors.append(QStringLiteral("worker: ") + error.description);
        }
        // Reached after success and failure alike; the main loop would otherwise never end.
        done = true;
    });

    FetchRequest request(QStringLiteral("Photo"));
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("album"), albumID));
    request.setSortDescriptors({{QStringLiteral("orderingIndex"), true}});
    qint64 last = 0;
    int reads = 0;
    while (!done) {
        Error error;
        const qint64 count = main->countForFetchRequest(request, &error);
        const QList<ManagedObjectID> ids = main->executeFetchRequestForObjectIDs(request, &error);
        if (!error.description.isEmpty()) {
            std::lock_guard lock(mutex);
            errors.append(QStringLiteral("main: ") + error.description);
            // Leaves the loop but not the test, because the thread must still be joined:
            // destroying a joinable std::thread ends the program.
            break;
        }
        // The worker just adds photos, so a count that shrinks would mean a read saw an older
        // state than the one before it.
        EXPECT_GE(count, last);
        // The ids are fetched after the count, and the worker may commit in between, so there can
        // be more ids than counted but not fewer.
        EXPECT_GE(ids.size(), count);
        last = count;
        ++reads;
    }
    // After the join no other thread touches errors, so it is read without the lock.
    worker.join();
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(QLatin1Char('\n')));
    EXPECT_GT(reads, 0);

    // The main context sees all of it once it refreshes what it holds.
    EXPECT_EQ(main->countForFetchRequest(request), Inserts);
    main->refreshObject(album, false);
    const QList<ManagedObject*> photos = album->relatedObjects(QStringLiteral("photos"));
    EXPECT_EQ(photos.size(), Inserts);
    // Sorted ascending over indexes 0 to 499, the last photo must carry 499.
    EXPECT_EQ(
        main->executeFetchRequest(request).value(Inserts - 1)->value(QStringLiteral("orderingIndex")).toInt(),
        Inserts - 1);
}

} // namespace
