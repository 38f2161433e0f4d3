// The main context, reached from any thread, and the strict object-from-URI lookup.
#include "GlobalTestSupport.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDir>

#include <atomic>
#include <thread>

using testsupport::waitUntil;

namespace {

// Builds a small two-entity store for each test and hands its context to GlobalFunctions through
// the managedObjectContext hook. The tests then fetch that context from the main thread and from a
// worker, and look up a saved object by its URI. The lookup must return the very same object for a
// good URI and null for a bad one or for a call off the main thread. The hook returns a bare
// pointer owned by the fixture, so it is removed before the context is destroyed.
class MainContextTest : public GlobalTest {
  protected:
    void SetUp() override {
        GlobalTest::SetUp();
        auto model = std::make_shared<ManagedObjectModel>(QStringLiteral("GlobalTest"));
        model->addEntity(QStringLiteral("Album")).addAttribute(QStringLiteral("name"), AttributeType::String);
        model->addEntity(QStringLiteral("Photo"))
            .addAttribute(QStringLiteral("orderingIndex"), AttributeType::Integer64);
        ASSERT_TRUE(model->finalize());
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        Error error;
        // The number in the file name rises with each SetUp, so tests in one run do not open each
        // other's store.
        ASSERT_TRUE(coordinator->addPersistentStore(
            QDir(testsupport::homeDir()).filePath(QStringLiteral("global-%1.sqlite").arg(++storeNumber)),
            &error))
            << error.description.toStdString();
        context = std::make_unique<ManagedObjectContext>(coordinator);
        GlobalFunctions::Hooks hooks;
        hooks.managedObjectContext = [this] { return context.get(); };
        GlobalFunctions::setHooks(hooks);
    }
    void TearDown() override {
        GlobalFunctions::setHooks({});
        context.reset();
        coordinator.reset();
        GlobalTest::TearDown();
    }

    static inline int storeNumber = 0;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
};

TEST_F(MainContextTest, WorkersGetTheMainContextFromTheMainThread) {
    EXPECT_EQ(GlobalFunctions::getMainManagedObjectContext(), context.get());
    // The worker writes both values while this thread polls, so they are atomic; seen is stored
    // before done, so it is ready once done reads true.
    std::atomic<ManagedObjectContext*> seen{nullptr};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        seen = GlobalFunctions::getMainManagedObjectContext();
        done = true;
    });
    // Polling comes before join, since a blocked main thread could not serve a worker that needs
    // it.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seen.load(), context.get());
}

TEST_F(MainContextTest, ObjectFromURIIsStrictAndMainThreadOnly) {
    ManagedObject* album = context->insertNewObject(QStringLiteral("Album"));
    album->setValue(QStringLiteral("name"), QStringLiteral("Garden"));
    // Saved first, so that the URI taken next names a stored record in this store.
    ASSERT_TRUE(context->save());
    const QString uri = album->objectID().URIRepresentation();
    ASSERT_TRUE(uri.startsWith(QStringLiteral("x-coredata://") + coordinator->storeUUID()));

    EXPECT_EQ(GlobalFunctions::getManagedObjectfromURLOnMainThread(uri), album);

    const QString base = QStringLiteral("x-coredata://") + coordinator->storeUUID();
    // Covers URIs that parse but match nothing as well as malformed ones, including SQL text after
    // a valid start, which must not be cut down to a match on p1.
    for (const QString& bad :
         {base + QStringLiteral("/Album/p999"), // no such record
          base + QStringLiteral("/Photo/p1"),   // none of that entity
          base + QStringLiteral("/Nope/p1"),    // no such entity
          QStringLiteral("x-coredata://00000000-0000-0000-0000-000000000000/Album/p1"),
          base + QStringLiteral("/Album/p1 OR 1=1"), base + QStringLiteral("/Album/p1;DROP TABLE Album"),
          base + QStringLiteral("/Album'/p1"), base + QStringLiteral("/Album/p-1"),
          base + QStringLiteral("/Album/p1/extra"), QStringLiteral("x-coredata:///Album/t1234"), QString(),
          QStringLiteral("garbage")})
        EXPECT_EQ(GlobalFunctions::getManagedObjectfromURLOnMainThread(bad), nullptr) << bad.toStdString();

    // Nothing was harmed on the way.
    Error error;
    FetchRequest request(QStringLiteral("Album"));
    // The one saved album is still there after those lookups.
    EXPECT_EQ(context->countForFetchRequest(request, &error), 1);

    // The handler lambda cannot capture, so the list it fills has to be static.
    static QStringList messages;
    messages.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { messages.append(m); });
    // Preset to the album so that an untouched variable cannot pass for a null result.
    ManagedObject* fromWorker = album;
    std::thread worker([&] { fromWorker = GlobalFunctions::getManagedObjectfromURLOnMainThread(uri); });
    worker.join();
    qInstallMessageHandler(previous);
    EXPECT_EQ(fromWorker, nullptr);
    EXPECT_TRUE(messages.contains(
        QStringLiteral("core: ERROR: You cannot use getManagedObjectfromURLOnMainThread from "
                       "a thread other than the main one")))
        << messages.join(QLatin1Char('|')).toStdString();
}

} // namespace
