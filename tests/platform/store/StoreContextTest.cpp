// Contexts over a real store file: insert, fetch, save, rollback, refresh, faults, relationships
// and delete rules.
#include "StoreTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/StoreError.h"

#include <QDateTime>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString AlbumE = QStringLiteral("Album");
const QString PhotoE = QStringLiteral("Photo");

// Gives each test its own store file with one open context. Tests that need a second view of the
// data ask for another context on the same coordinator, which sees what has been saved but not the
// pending work of the first.
class StoreContext : public ::testing::Test {
  protected:
    void SetUp() override {
        // The number changes with each test in the run, so a test starts without rows from another
        // one. Some checks rely on that, such as the first album getting row 1.
        path = testStorePath(QStringLiteral("context-%1.sqlite").arg(++counter));
        store = openTestStore(path);
        ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
        // A borrowed pointer for short access; store owns the context, so it is valid as long as
        // store is.
        context = store.context.get();
    }

    // Inserts a photo without saving it. msecs is added to a fixed base time, so dates differ by
    // known amounts; without an album the photo stays unattached.
    ManagedObject* newPhoto(ManagedObject* album, qint64 index, qint64 msecs = 0) {
        ManagedObject* photo = context->insertNewObject(PhotoE);
        photo->setValue(QStringLiteral("orderingIndex"), index);
        photo->setValue(QStringLiteral("dateCreated"),
                        QDateTime::fromMSecsSinceEpoch(1700000000000 + msecs, Qt::UTC));
        // Adding from the album's side also sets the photo's own album relationship, which the
        // predicates in these tests match on.
        if (album != nullptr)
            album->addRelatedObject(QStringLiteral("photos"), photo);
        return photo;
    }

    // A second context on the same store, as a worker would have.
    std::unique_ptr<ManagedObjectContext> otherContext() { return store.coordinator->newBackgroundContext(); }

    // Shared by all tests of the fixture, since the test framework builds a new fixture object for
    // each test.
    static inline int counter = 0;
    QString path;
    TestStore store;
    ManagedObjectContext* context = nullptr;
};

TEST_F(StoreContext, InsertSaveAssignsPermanentIdsAndDefaults) {
    Album* album = context->insertNewObject<Album>(AlbumE);
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->awakeFromInsertCount, 1);
    EXPECT_TRUE(album->isInserted());
    EXPECT_TRUE(album->objectID().isTemporaryID());
    // A temporary id has no store name between the slashes, and its last part begins with t. After
    // the save the store's UUID is filled in and the last part begins with p.
    EXPECT_TRUE(album->objectID().URIRepresentation().startsWith(QStringLiteral("x-coredata:///Album/t")));
    // Defaults of the model.
    EXPECT_EQ(album->value(QStringLiteral("position")), QVariant(0));
    EXPECT_EQ(album->value(QStringLiteral("orientation")), QVariant(-1));
    EXPECT_EQ(album->value(QStringLiteral("isHidden")), QVariant(false));
    // No default in the model, so the value is an invalid QVariant and not an empty string.
    EXPECT_FALSE(album->value(QStringLiteral("name")).isValid());
    album->setName(QStringLiteral("Trip"));
    EXPECT_TRUE(context->hasChanges());

    Error error;
    ASSERT_TRUE(context->save(&error)) << qPrintable(error.description);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(album->isInserted());
    EXPECT_FALSE(album->objectID().isTemporaryID());
    // The file is new, so the first album saved gets row 1.
    EXPECT_EQ(album->objectID().URIRepresentation(),
              QStringLiteral("x-coredata://%1/Album/p1").arg(store.coordinator->storeUUID()));
    // The save changes the id but not the object: looking up the permanent id must give the same
    // pointer that insert returned.
    EXPECT_EQ(context->objectWithID(album->objectID()), album);

    // Another context reads it from the file.
    auto other = otherContext();
    ManagedObject* copy = other->existingObjectWithID(album->objectID(), &error);
    ASSERT_NE(copy, nullptr) << qPrintable(error.description);
    // Each context keeps its own object for a row, so changes in one do not show in the other
    // until they are saved and read again.
    EXPECT_NE(copy, album);
    EXPECT_EQ(dynamic_cast<Album*>(copy)->name(), QStringLiteral("Trip"));
    // Never set in this test, so 0.5 is the model's default and must have been written to the row
    // with the rest.
    EXPECT_EQ(copy->value(QStringLiteral("quality")).toDouble(), 0.5);
}

TEST_F(StoreContext, ValuesOfEveryTypeRoundTrip) {
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1234567890123, Qt::UTC);
    const QVariantList periods{QVariantMap{{QStringLiteral("type"), QStringLiteral("date")},
                                           {QStringLiteral("begin"), date},
                                           {QStringLiteral("end"), QStringLiteral("22:00")}},
                               QVariantMap{{QStringLiteral("count"), 3}, {QStringLiteral("ratio"), 0.25}}};
    // The length is given because the data starts with a zero byte; taken as a C string it would
    // be empty. There are 4 raw bytes and 9 characters of text, 13 in all.
    const QByteArray bytes("\x00\x01\xfe\xff bookmark", 13);
    ManagedObject* album = context->insertNewObject(AlbumE);
    // The numbers sit at the edges where a wrong column type would show. 2147483647 and -32768 are
    // the limits of 32 and 16 bit integers, and 9007199254740993 is 2^53 + 1, which a double
    // cannot hold: passing through one would give ...992.
    struct Case {
        const char* key;
        QVariant value;
        QVariant expected;
    } cases[] = {
        {"name", QStringLiteral("Ünïcødé 🙂 'quoted' \"x\""),
         QStringLiteral("Ünïcødé 🙂 'quoted' \"x\"")},
        {"position", 2147483647, 2147483647},
        {"orientation", -32768, -32768},
        {"libraryID", Q_INT64_C(9007199254740993),
         QVariant::fromValue<qlonglong>(Q_INT64_C(9007199254740993))},
        {"quality", 0.1, 0.1},
        {"speed", 0.25f, 0.25f},
        {"isHidden", true, true},
        {"dateCreated", date, date},
        {"bookmark", bytes, bytes},
        {"periods", periods, periods},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(album->setValue(QString::fromLatin1(c.key), c.value)) << c.key;
    ASSERT_TRUE(context->save());

    auto other = otherContext();
    ManagedObject* copy = other->existingObjectWithID(album->objectID());
    ASSERT_NE(copy, nullptr);
    for (const Case& c : cases) {
        const QVariant read = copy->value(QString::fromLatin1(c.key));
        EXPECT_EQ(read, c.expected) << c.key << " read " << qPrintable(read.toString());
        // Needed beside the comparison of values, because QVariant treats equal numbers of
        // different types as equal: an int 1 would pass for a qlonglong 1.
        EXPECT_EQ(read.typeId(), c.expected.typeId()) << c.key;
    }
    const QVariantMap first = copy->value(QStringLiteral("periods")).toList().value(0).toMap();
    // A date nested in a list of maps must come back as a date. Text of the same date would mean
    // its type was lost on the way to the file.
    EXPECT_EQ(first.value(QStringLiteral("begin")).typeId(), QMetaType::QDateTime);
}

// A refused value makes setValue return false at once, before any save, and the old value stays in
// place.
TEST_F(StoreContext, SetValueRefusesWrongTypesAndRanges) {
    ManagedObject* album = context->insertNewObject(AlbumE);
    // 40000 is above the 16 bit limit of 32767 and 3000000000 above the 32 bit limit of
    // 2147483647. Text is not converted either, even where it would parse, as "7" would.
    struct Case {
        const char* key;
        QVariant value;
    } refused[] = {
        {"orientation", 40000},              // int16 range
        {"position", Q_INT64_C(3000000000)}, // int32 range
        {"position", QStringLiteral("7")},   // text for a number
        {"position", 1.5},                   // fraction for an integer
        {"name", 12},                        // number for text
        {"dateCreated", QStringLiteral("2020-01-01")},
        {"bookmark", QStringLiteral("text")},
        {"noSuchKey", 1},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(album->setValue(QString::fromLatin1(c.key), c.value)) << c.key;
    }
    // Still the model's default, so the refused 40000 was neither stored nor cut down to 16 bits.
    EXPECT_EQ(album->value(QStringLiteral("orientation")), QVariant(-1));
    EXPECT_TRUE(album->setValue(QStringLiteral("position"), 7.0)); // a whole double fits
    EXPECT_EQ(album->value(QStringLiteral("position")), QVariant(7));
    EXPECT_TRUE(album->setValue(QStringLiteral("name"), QVariant())); // null is always allowed
}

TEST_F(StoreContext, FetchWithPredicatesSortLimitOffsetAndCount) {
    ManagedObject* a = context->insertNewObject(AlbumE);
    ManagedObject* b = context->insertNewObject(AlbumE);
    // Photo i gets index 9 - i and date base + i, so index and date run in opposite directions.
    // Album a receives i = 0 to 5, which are indexes 9 down to 4; album b receives indexes 3 down
    // to 0.
    for (int i = 0; i < 10; ++i)
        newPhoto(i < 6 ? a : b, 9 - i, i);
    // Index 100 lies far from the others and the date equals the base time, so this photo counts
    // in the index cases but not in the date case.
    ManagedObject* orphan = newPhoto(nullptr, 100);
    orphan->setValue(QStringLiteral("uniqueID"), QStringLiteral("orphan"));
    ASSERT_TRUE(context->save());

    FetchRequest request(PhotoE);
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("album"), a));
    request.setSortDescriptors(
        {{QStringLiteral("orderingIndex"), true}, {QStringLiteral("dateCreated"), true}});
    Error error;
    QList<ManagedObject*> photos = context->executeFetchRequest(request, &error);
    ASSERT_EQ(photos.size(), 6) << qPrintable(error.description);
    EXPECT_EQ(photos.first()->value(QStringLiteral("orderingIndex")).toLongLong(), 4);
    EXPECT_EQ(photos.last()->value(QStringLiteral("orderingIndex")).toLongLong(), 9);
    EXPECT_EQ(context->countForFetchRequest(request), 6);

    // Latest frame: reverse order, limit 1.
    request.setSortDescriptors(
        {{QStringLiteral("orderingIndex"), false}, {QStringLiteral("dateCreated"), false}});
    request.setFetchLimit(1);
    photos = context->executeFetchRequest(request);
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(photos.first()->value(QStringLiteral("orderingIndex")).toLongLong(), 9);
    request.setFetchLimit(2);
    request.setFetchOffset(5);
    // Six photos match and the offset skips five, so one is left although the limit would allow
    // two.
    EXPECT_EQ(context->executeFetchRequest(request).size(), 1);
    // The count follows limit and offset as well: it tells how many objects a fetch would return,
    // not how many match.
    EXPECT_EQ(context->countForFetchRequest(request), 1);

    // Counts follow from indexes 0 to 9 plus 100. Index > 5 matches 6, 7, 8, 9 and 100, so 5, and
    // its negation the other 6. Album a below 7 matches 4, 5 and 6. The list finds 1, 2 and 3, as
    // there is no 77. The date case matches i = 8 and 9. The case on ids uses photos, which still
    // holds the photo with index 9 from the fetch with limit 1.
    struct Case {
        const char* what;
        Predicate predicate;
        qint64 count;
    } cases[] = {
        {"all", Predicate(), 11},
        {"index > 5", Predicate::compare(QStringLiteral("orderingIndex"), Predicate::Op::Greater, 5), 5},
        {"index <= 2", Predicate::compare(QStringLiteral("orderingIndex"), Predicate::Op::LessOrEqual, 2), 3},
        {"album b", Predicate::relationshipEquals(QStringLiteral("album"), b->objectID()), 4},
        {"no album",
         Predicate::relationshipEquals(QStringLiteral("album"), static_cast<ManagedObject*>(nullptr)), 1},
        {"album a and index < 7",
         Predicate::relationshipEquals(QStringLiteral("album"), a) &&
             Predicate::compare(QStringLiteral("orderingIndex"), Predicate::Op::Less, 7),
         3},
        {"index 0 or 100",
         Predicate::equal(QStringLiteral("orderingIndex"), 0) ||
             Predicate::equal(QStringLiteral("orderingIndex"), 100),
         2},
        {"in list", Predicate::in(QStringLiteral("orderingIndex"), {1, 2, 3, 77}), 3},
        {"uniqueID null", Predicate::isNull(QStringLiteral("uniqueID")), 10},
        // != counts a null attribute as different
        {"uniqueID != x", Predicate::notEqual(QStringLiteral("uniqueID"), QStringLiteral("x")), 11},
        {"not (uniqueID == orphan)", !Predicate::equal(QStringLiteral("uniqueID"), QStringLiteral("orphan")),
         10},
        {"not (index > 5)", !Predicate::compare(QStringLiteral("orderingIndex"), Predicate::Op::Greater, 5),
         6},
        {"ids", Predicate::objectIDIn({photos.first()->objectID(), orphan->objectID()}), 2},
        {"empty ids", Predicate::objectIDIn({}), 0},
        {"date after",
         Predicate::compare(QStringLiteral("dateCreated"), Predicate::Op::GreaterOrEqual,
                            QDateTime::fromMSecsSinceEpoch(1700000000008, Qt::UTC)),
         2},
        // Text that looks like SQL is just a value.
        {"injection", Predicate::equal(QStringLiteral("uniqueID"), QStringLiteral("x' OR '1'='1")), 0},
    };
    for (const Case& c : cases) {
        FetchRequest r(PhotoE);
        r.setPredicate(c.predicate);
        Error e;
        // Each predicate runs through the count, the object fetch and the id fetch, which must all
        // agree.
        EXPECT_EQ(context->countForFetchRequest(r, &e), c.count)
            << c.what << " " << qPrintable(e.description);
        EXPECT_EQ(context->executeFetchRequest(r).size(), c.count) << c.what;
        EXPECT_EQ(context->executeFetchRequestForObjectIDs(r).size(), c.count) << c.what;
    }
}

TEST_F(StoreContext, BadRequestsGiveErrors) {
    struct Case {
        const char* what;
        FetchRequest request;
    };
    FetchRequest unknownEntity(QStringLiteral("Nope"));
    FetchRequest unknownKey(PhotoE);
    // The key is looked up in the model and refused as unknown, so its text does not take effect
    // as SQL; the last check of the test confirms that the table still exists.
    unknownKey.setPredicate(Predicate::equal(QStringLiteral("nope\"; DROP TABLE Photo; --"), 1));
    FetchRequest wrongType(PhotoE);
    // The value is text for an integer attribute and is refused as it is, not cut down to its
    // leading 1.
    wrongType.setPredicate(Predicate::equal(QStringLiteral("orderingIndex"), QStringLiteral("1 OR 1=1")));
    FetchRequest badSort(PhotoE);
    // Sorting takes attributes; album is a relationship.
    badSort.setSortDescriptors({{QStringLiteral("album"), true}});
    FetchRequest toManyEquals(AlbumE);
    // Equality suits a relationship with a single target, and photos holds many.
    toManyEquals.setPredicate(Predicate::relationshipEquals(QStringLiteral("photos"), ManagedObjectID()));
    for (const FetchRequest* request : {&unknownEntity, &unknownKey, &wrongType, &badSort, &toManyEquals}) {
        Error error;
        // A count of -1 marks an error, so it cannot be confused with 0 for no matches.
        EXPECT_EQ(context->countForFetchRequest(*request, &error), -1);
        EXPECT_EQ(error.domain, ErrorDomain::Cocoa);
        EXPECT_EQ(error.code, StoreError::CoreData) << qPrintable(error.description);
        // A failed fetch returns an empty list, so a caller that passes no error cannot tell it
        // from a fetch without matches.
        EXPECT_TRUE(context->executeFetchRequest(*request).isEmpty());
    }
    // The table is still there.
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(PhotoE)), 0);
}

// A fetch by default answers as if pending work were already saved: unsaved inserts are included,
// changed values decide matching and order, and deleted objects are left out. The test also
// combines this with limit and offset, where stored rows and pending work must be merged before
// the window is cut.
TEST_F(StoreContext, FetchCountsUnsavedWork) {
    ManagedObject* album = context->insertNewObject(AlbumE);
    ManagedObject* p1 = newPhoto(album, 1);
    newPhoto(album, 2);
    ASSERT_TRUE(context->save());
    ManagedObject* p3 = newPhoto(album, 3);            // inserted, not saved
    p1->setValue(QStringLiteral("orderingIndex"), 10); // changed, not saved
    FetchRequest request(PhotoE);
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("album"), album));
    request.setSortDescriptors({{QStringLiteral("orderingIndex"), false}});
    QList<ManagedObject*> photos = context->executeFetchRequest(request);
    ASSERT_EQ(photos.size(), 3);
    // Order by the values in memory: p1 was stored with index 1 but now has 10, so it comes before
    // p3 with 3 and the untouched photo with 2.
    EXPECT_EQ(photos[0], p1);
    EXPECT_EQ(photos[1], p3);
    context->deleteObject(p3);
    context->deleteObject(p1);
    // Of indexes 10, 3 and 2 the first two are deleted, so the photo with index 2 remains.
    EXPECT_EQ(context->countForFetchRequest(request), 1);
    request.setIncludesPendingChanges(false);
    // The store alone is asked: both saved photos are still there, p1 included, while p3 was never
    // written.
    EXPECT_EQ(context->countForFetchRequest(request), 2);
    // A window over stored rows and unsaved work: the latest of 20 frames, limit 1.
    context->rollback();
    // The rollback brought back the saved photos 1 and 2 and dropped p3, so after this loop the
    // album holds indexes 1 to 19.
    for (int i = 3; i < 20; ++i)
        newPhoto(album, i);
    ASSERT_TRUE(context->save());
    request.setIncludesPendingChanges(true);
    request.setFetchLimit(1);
    // Index of the first photo the request returns, or -1 if there is none. It reads request by
    // reference, so later changes to limit and offset take effect.
    auto latest = [&] {
        const QList<ManagedObject*> found = context->executeFetchRequest(request);
        return found.isEmpty() ? qint64(-1)
                               : found.first()->value(QStringLiteral("orderingIndex")).toLongLong();
    };
    EXPECT_EQ(latest(), 19);
    FetchRequest top(PhotoE);
    top.setSortDescriptors({{QStringLiteral("orderingIndex"), false}});
    top.setFetchLimit(3);
    QList<ManagedObject*> topThree = context->executeFetchRequest(top);
    ASSERT_EQ(topThree.size(), 3);
    context->deleteObject(topThree[0]);                         // 19 goes
    topThree[1]->setValue(QStringLiteral("orderingIndex"), -5); // 18 drops to the end
    // The stored rows still name 19 and 18 as the highest. With a limit of 1 passed straight to
    // the store, the fetch would get row 19, drop it as deleted and return nothing.
    EXPECT_EQ(latest(), 17);
    request.setFetchOffset(1);
    // The offset counts in the merged order 17, 16, 15 and so on, not in the stored one.
    EXPECT_EQ(latest(), 16);
    EXPECT_EQ(context->countForFetchRequest(request), 1);
    request.setFetchOffset(0);
    request.setFetchLimit(0);
    // A limit of 0 means no limit. Of 19 photos one is deleted, and the one moved to -5 still
    // belongs to the album, which leaves 18.
    EXPECT_EQ(context->countForFetchRequest(request), 18);
    newPhoto(album, 50); // unsaved insert becomes the latest
    request.setFetchLimit(1);
    EXPECT_EQ(latest(), 50);

    // Relationship to an object that is not saved yet.
    ManagedObject* fresh = context->insertNewObject(AlbumE);
    // The album has a temporary id and no row, so the match can be found in memory alone.
    newPhoto(fresh, 0);
    FetchRequest byFresh(PhotoE);
    byFresh.setPredicate(Predicate::relationshipEquals(QStringLiteral("album"), fresh));
    EXPECT_EQ(context->countForFetchRequest(byFresh), 1);
}

// Covers the three kinds of pending work together: a changed value, an inserted photo and a
// deleted one.
TEST_F(StoreContext, RollbackForgetsEverythingPending) {
    ManagedObject* album = context->insertNewObject(AlbumE);
    album->setValue(QStringLiteral("name"), QStringLiteral("Saved"));
    ManagedObject* kept = newPhoto(album, 1);
    ASSERT_TRUE(context->save());

    album->setValue(QStringLiteral("name"), QStringLiteral("Changed"));
    newPhoto(album, 2);
    context->deleteObject(kept);
    // Just the name is listed. The inserted and the deleted photo alter the album's photo list,
    // but that is not reported as a changed value of the album.
    EXPECT_EQ(album->changedValues(), (QVariantMap{{QStringLiteral("name"), QStringLiteral("Changed")}}));
    // The committed value is still available beside the changed one until the save.
    EXPECT_EQ(album->committedValuesForKeys({QStringLiteral("name")}).value(QStringLiteral("name")),
              QStringLiteral("Saved"));
    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(album->value(QStringLiteral("name")).toString(), QStringLiteral("Saved"));
    EXPECT_FALSE(kept->isDeleted());
    // The deleted photo is back in the list and the inserted one is gone from it.
    EXPECT_EQ(album->relatedObjects(QStringLiteral("photos")), QList<ManagedObject*>{kept});
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(PhotoE)), 1);
}

// The step before the commit sees the ids the new records get, and the store as it will be only
// once the commit is done; when it fails nothing is written and the changes stay pending.
TEST_F(StoreContext, StepBeforeTheCommitSeesTheNewIdsAndCanRefuseTheSave) {
    ManagedObject* album = context->insertNewObject(AlbumE);
    ManagedObject* photo = newPhoto(album, 1);
    ManagedObjectID seen;
    int committedWhileInStep = -1;
    // The step is given a function that maps a pending object to the permanent id it is about to
    // receive; the object itself takes that id when the save succeeds.
    ASSERT_TRUE(context->save(nullptr, [&](const ManagedObjectContext::NewObjectID& idOf, Error*) {
        seen = idOf(photo);
        // Asks through a second context, which sees committed data, so 0 shows that the
        // transaction is still open at this point.
        committedWhileInStep = otherContext()->countForFetchRequest(FetchRequest(PhotoE));
        return true;
    }));
    EXPECT_FALSE(seen.isTemporaryID());
    EXPECT_EQ(seen, photo->objectID());
    EXPECT_EQ(committedWhileInStep, 0) << "not committed while the step runs";
    EXPECT_EQ(otherContext()->countForFetchRequest(FetchRequest(PhotoE)), 1);

    ManagedObject* refused = newPhoto(album, 2);
    ManagedObjectID shownToRefusingStep;
    Error error;
    // Returning false refuses the save. The error set by the step reaches the caller of save
    // unchanged.
    EXPECT_FALSE(context->save(&error, [&](const ManagedObjectContext::NewObjectID& idOf, Error* stepError) {
        shownToRefusingStep = idOf(refused);
        *stepError = Error(QStringLiteral("test"), 7, QStringLiteral("the file could not be put in place"));
        return false;
    }));
    EXPECT_EQ(error.description, QStringLiteral("the file could not be put in place"));
    // The object keeps its temporary id, so it still counts as inserted and the plain save below
    // can write it.
    EXPECT_TRUE(refused->objectID().isTemporaryID());
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(otherContext()->countForFetchRequest(FetchRequest(PhotoE)), 1);
    EXPECT_TRUE(context->save());
    EXPECT_EQ(otherContext()->countForFetchRequest(FetchRequest(PhotoE)), 2);
    // The step may already have used the id outside the store, for example in a file name. The
    // retry must therefore get a higher row number.
    EXPECT_GT(refused->objectID().rowID(), shownToRefusingStep.rowID())
        << "an id shown to a refusing step is not reused";
}

// Every save that wrote something is announced, on the saving thread, with the ids it wrote;
// saves without changes, failed saves and rollbacks are not.
TEST_F(StoreContext, EachSavePostsTheIdsItWrote) {
    // Copies what a notification carried, so that it can be checked after the save has returned.
    struct Heard {
        const void* object = nullptr;
        QStringList inserted, updated, deleted;
        std::thread::id thread;
    };
    // One of the saves below runs on another thread and posts there, so the list is locked while
    // it grows.
    std::mutex mutex;
    std::vector<Heard> heard;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // No sender is given, so saves of all contexts are heard, including the worker's later on.
    const ObserverToken token =
        center.addObserver(ManagedObjectContext::DidSaveNotification, nullptr, [&](const Notification& n) {
            std::lock_guard lock(mutex);
            heard.push_back({n.object,
                             n.userInfo.value(ManagedObjectContext::InsertedObjectsKey).toStringList(),
                             n.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toStringList(),
                             n.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toStringList(),
                             std::this_thread::get_id()});
        });
    const auto uri = [](ManagedObject* object) { return object->objectID().URIRepresentation(); };

    ManagedObject* album = context->insertNewObject(AlbumE);
    ManagedObject* photo = newPhoto(album, 1);
    ASSERT_TRUE(context->save());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].object, context);
    // Compared as sets, because the order of the ids within one save is not part of the rule.
    EXPECT_EQ(QSet<QString>(heard[0].inserted.begin(), heard[0].inserted.end()),
              (QSet<QString>{uri(album), uri(photo)}));
    // "/t" would mark a temporary id; the notice must carry ids that other contexts can look up.
    EXPECT_FALSE(uri(album).contains(QStringLiteral("/t")));
    EXPECT_TRUE(heard[0].updated.isEmpty());
    EXPECT_TRUE(heard[0].deleted.isEmpty());
    EXPECT_EQ(heard[0].thread, std::this_thread::get_id());

    // Nothing to write, a rollback: nothing heard.
    EXPECT_TRUE(context->save());
    // Taken now because a saved deletion leaves the object an empty shell, which could no longer
    // be asked for its id.
    const QString photoURI = uri(photo);
    context->deleteObject(photo);
    context->rollback();
    EXPECT_EQ(heard.size(), 1u);

    // A change and a deletion; a record inserted and deleted before the save was never stored.
    album->setValue(QStringLiteral("name"), QStringLiteral("Changed"));
    context->deleteObject(photo);
    context->deleteObject(newPhoto(nullptr, 2));
    ASSERT_TRUE(context->save());
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_TRUE(heard[1].inserted.isEmpty());
    // The album appears for its new name. The photo inserted and deleted again appears in none of
    // the three lists.
    EXPECT_EQ(heard[1].updated, QStringList{uri(album)});
    EXPECT_EQ(heard[1].deleted, QStringList{photoURI});

    // A failed save posts nothing.
    auto worker = otherContext();
    worker->deleteObject(worker->existingObjectWithID(album->objectID()));
    // The save runs on a thread of its own to show that the notice is posted there and not passed
    // to the main thread. The join comes before heard is read.
    std::thread([&] { EXPECT_TRUE(worker->save()); }).join();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].object, worker.get());
    EXPECT_NE(heard[2].thread, std::this_thread::get_id());
    EXPECT_EQ(heard[2].deleted, QStringList{uri(album)});
    // The worker has removed this row, but this context still holds the album and accepts the
    // change; the conflict shows at the save.
    album->setValue(QStringLiteral("name"), QStringLiteral("Too late"));
    EXPECT_FALSE(context->save());
    EXPECT_EQ(heard.size(), 3u);
    // The observer refers to local variables by reference, so it must be gone before they are. The
    // center outlives the test and would otherwise call it on later saves.
    center.removeObserver(token);
}

// A batch update saves the pending work first, then changes one attribute over many rows, and
// finally brings the objects already in memory up to date. The test covers both forms, a map from
// old to new value and a list of values per id, and then a request that fails.
TEST_F(StoreContext, BatchUpdatesSaveWithThePendingWorkAndKeepObjectsInStep) {
    std::vector<QStringList> heard;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Limited to this context, so the saves that workers make in this test are not counted.
    const ObserverToken token =
        center.addObserver(ManagedObjectContext::DidSaveNotification, context, [&](const Notification& n) {
            heard.push_back(n.userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toStringList());
        });
    const QString index = QStringLiteral("orderingIndex");
    const auto uri = [](ManagedObject* object) { return object->objectID().URIRepresentation(); };
    // Reads through a new context each time, so the answer comes from the file and not from
    // objects in memory. It is an invalid value if the row is gone.
    const auto stored = [&](ManagedObject* object) {
        auto reader = otherContext();
        ManagedObject* row = reader->existingObjectWithID(object->objectID());
        return row != nullptr ? row->value(index) : QVariant();
    };
    ManagedObject* album = context->insertNewObject(AlbumE);
    ManagedObject* other = context->insertNewObject(AlbumE);
    QList<ManagedObject*> photos;
    for (int i = 0; i < 5; ++i)
        photos.append(newPhoto(album, i));
    ManagedObject* elsewhere = newPhoto(other, 0);
    ManagedObject* gone = newPhoto(other, 1);
    ASSERT_TRUE(context->save());
    // Forgets the notice of the setup save, so the first entry below belongs to the batch update.
    heard.clear();
    context->refreshObject(photos[1], false); // a fault: its value is read from the store later
    const ManagedObjectID goneID = gone->objectID();
    {
        auto worker = otherContext();
        worker->deleteObject(worker->existingObjectWithID(goneID));
        ASSERT_TRUE(worker->save());
    }

    // A map over the album's photos, with pending work saved in the same transaction first.
    album->setValue(QStringLiteral("name"), QStringLiteral("Renamed"));
    // Saved before the map is applied, so the map meets 1 here and not the stored 3, and turns it
    // into 11.
    photos[3]->setValue(index, 1);
    BatchUpdateRequest map;
    map.entityName = PhotoE;
    map.attribute = index;
    map.predicate = Predicate::relationshipEquals(QStringLiteral("album"), album);
    // Stored values are 0, 1, 2, 1, 4 once the pending work is in. The first entry for 0 wins, so
    // it becomes 10 and not 99; both 1s become 11; 2 maps to itself and does not count as an
    // update; 3 no longer occurs; 4 has no entry and stays. Three rows change.
    map.valueMap = {{0, 10}, {1, 11}, {2, 2}, {3, 13}, {0, 99}};
    Error error;
    ASSERT_EQ(context->executeBatchUpdate(map, &error), 3) << qPrintable(error.description);
    EXPECT_FALSE(context->hasChanges());
    // The objects in memory show the new values without a refresh, whether they were loaded or,
    // like photos[1], a fault.
    EXPECT_EQ(photos[0]->value(index), QVariant(qlonglong(10)));
    EXPECT_EQ(photos[1]->value(index), QVariant(qlonglong(11)));
    EXPECT_EQ(photos[3]->value(index), QVariant(qlonglong(11)));
    EXPECT_FALSE(photos[3]->hasChanges());
    const QList<qlonglong> expected{10, 11, 2, 11, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stored(photos[i]).toLongLong(), expected[i]) << i;
    // Its value 0 is in the map, but the photo belongs to the other album, so the predicate keeps
    // it out.
    EXPECT_EQ(stored(elsewhere).toLongLong(), 0);
    ASSERT_EQ(heard.size(), 1u);
    // The album from the pending work and the three changed photos share one notice. photos[3] was
    // changed by both steps and is still listed once.
    EXPECT_EQ(heard[0].size(), 4); // each record once
    EXPECT_EQ(QSet<QString>(heard[0].begin(), heard[0].end()),
              (QSet<QString>{uri(album), uri(photos[0]), uri(photos[1]), uri(photos[3])}));

    // Values per id: a later entry for a record wins; a record deleted elsewhere is skipped.
    BatchUpdateRequest values;
    values.entityName = PhotoE;
    values.attribute = index;
    // values pairs with this list by position. photos[4] gets 7 and then 9, the deleted record's 5
    // is dropped, and elsewhere gets 8: two records are updated.
    values.objectIDs = {photos[4]->objectID(), goneID, elsewhere->objectID(), photos[4]->objectID()};
    values.values = {7, 5, 8, 9};
    EXPECT_EQ(context->executeBatchUpdate(values, &error), 2) << qPrintable(error.description);
    EXPECT_EQ(photos[4]->value(index), QVariant(qlonglong(9)));
    EXPECT_EQ(stored(photos[4]).toLongLong(), 9);
    EXPECT_EQ(stored(elsewhere).toLongLong(), 8);
    ASSERT_EQ(heard.size(), 2u);
    // Ids come in the order of their first mention, without the repeated one and the deleted one.
    EXPECT_EQ(heard[1], (QStringList{uri(photos[4]), uri(elsewhere)}));

    // A value that does not fit: nothing written, the pending change kept, nothing posted.
    album->setValue(QStringLiteral("name"), QStringLiteral("Pending"));
    // Just the first value is wrong, yet the whole request must fail: elsewhere would take 1 if
    // the valid entries were written.
    values.values = {QStringLiteral("not a number"), 5, 1, 1};
    EXPECT_EQ(context->executeBatchUpdate(values, &error), -1);
    EXPECT_FALSE(error.description.isEmpty());
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(stored(elsewhere).toLongLong(), 8);
    auto reader = otherContext();
    // The pending name would have gone into the same transaction, so it must not be in the file
    // either.
    EXPECT_EQ(reader->existingObjectWithID(album->objectID())->value(QStringLiteral("name")),
              QVariant(QStringLiteral("Renamed")));
    EXPECT_EQ(heard.size(), 2u);
    center.removeObserver(token);
}

// Shows the two ways to refresh after another context has saved. Merging reloads the stored values
// and puts this context's changes back on top; not merging drops the changes and leaves a fault
// that loads when next read.
TEST_F(StoreContext, RefreshWithAndWithoutMerging) {
    Album* album = context->insertNewObject<Album>(AlbumE);
    album->setName(QStringLiteral("One"));
    album->setValue(QStringLiteral("position"), 1);
    ASSERT_TRUE(context->save());

    // A worker changes the record.
    auto worker = otherContext();
    ManagedObject* remote = worker->existingObjectWithID(album->objectID());
    ASSERT_NE(remote, nullptr);
    remote->setValue(QStringLiteral("name"), QStringLiteral("Two"));
    remote->setValue(QStringLiteral("position"), 2);
    ASSERT_TRUE(worker->save());
    EXPECT_EQ(album->name(), QStringLiteral("One")); // not seen before a refresh

    // Merge: stored values come in, this context's own change stays on top.
    album->setValue(QStringLiteral("position"), 5);
    context->refreshObject(album, true);
    EXPECT_EQ(album->name(), QStringLiteral("Two"));
    // The store holds 2 by now, but 5 was set here and not yet saved, so it wins.
    EXPECT_EQ(album->value(QStringLiteral("position")), QVariant(5));
    EXPECT_TRUE(album->hasChanges());

    // Without merging: a fault; the change is gone and values reload on access.
    const int faults = album->didTurnIntoFaultCount;
    context->refreshObject(album, false);
    EXPECT_TRUE(album->isFault());
    EXPECT_EQ(album->didTurnIntoFaultCount, faults + 1);
    // The unsaved position was this context's sole change, so dropping it leaves nothing to save.
    EXPECT_FALSE(context->hasChanges());
    const int fetches = album->awakeFromFetchCount;
    // The value of the worker: neither the dropped 5 nor the 1 this context saved at the start.
    EXPECT_EQ(album->value(QStringLiteral("position")), QVariant(2));
    EXPECT_FALSE(album->isFault());
    // Reading one value loads the record, and the object is told once that it was fetched.
    EXPECT_EQ(album->awakeFromFetchCount, fetches + 1);
    EXPECT_EQ(context->objectWithID(album->objectID()), album); // same object after faulting

    // Refreshing everything: unchanged objects take the stored values, changed ones keep theirs.
    ManagedObject* other = context->insertNewObject(AlbumE);
    ASSERT_TRUE(context->save());
    worker->refreshObject(remote, false);
    remote->setValue(QStringLiteral("name"), QStringLiteral("Three"));
    ManagedObject* remoteOther = worker->existingObjectWithID(other->objectID());
    remoteOther->setValue(QStringLiteral("position"), 9);
    ASSERT_TRUE(worker->save());
    other->setValue(QStringLiteral("name"), QStringLiteral("Local"));
    // Merges for all objects at once, attribute by attribute: other takes the position 9 that the
    // worker stored and keeps its own unsaved name.
    context->refreshAllObjects();
    EXPECT_EQ(album->name(), QStringLiteral("Three"));
    EXPECT_EQ(other->value(QStringLiteral("position")), QVariant(9));
    EXPECT_EQ(other->value(QStringLiteral("name")), QVariant(QStringLiteral("Local")));
}

TEST_F(StoreContext, FaultsLoadOnFirstRead) {
    ManagedObject* album = context->insertNewObject(AlbumE);
    for (int i = 0; i < 5; ++i)
        newPhoto(album, i);
    ASSERT_TRUE(context->save());
    auto reader = otherContext();
    FetchRequest request(PhotoE);
    // The fetch then finds which records match but does not fill in their values.
    request.setIncludesPropertyValues(false);
    const QList<ManagedObject*> photos = reader->executeFetchRequest(request);
    ASSERT_EQ(photos.size(), 5);
    for (ManagedObject* photo : photos)
        EXPECT_TRUE(photo->isFault());
    EXPECT_EQ(photos[3]->value(QStringLiteral("orderingIndex")).toLongLong(), 3);
    EXPECT_FALSE(photos[3]->isFault());
    // Reading one photo loads that photo alone; its neighbours stay faults.
    EXPECT_TRUE(photos[4]->isFault());

    // objectWithID gives a fault without reading; existingObjectWithID checks the row.
    const ManagedObjectID missing = ManagedObjectID::permanent(PhotoE, store.coordinator->storeUUID(), 999);
    ManagedObject* ghost = reader->objectWithID(missing);
    ASSERT_NE(ghost, nullptr);
    // A result that is not null therefore does not prove that the record exists; callers who need
    // to know must use existingObjectWithID.
    EXPECT_TRUE(ghost->isFault());
    Error error;
    EXPECT_EQ(reader->existingObjectWithID(missing, &error), nullptr);
    EXPECT_EQ(error.code, StoreError::ReferentialIntegrity);
    // An id can be refused without reading when it names another store or an entity the model does
    // not have.
    EXPECT_EQ(reader->objectWithID(ManagedObjectID::permanent(PhotoE, QStringLiteral("OTHER"), 1)), nullptr);
    EXPECT_EQ(reader->objectWithID(
                  ManagedObjectID::permanent(QStringLiteral("Nope"), store.coordinator->storeUUID(), 1)),
              nullptr);
}

// Setting one side of a relationship updates the inverse at once, in memory and before any save.
// The second half reads the same links back through another context.
TEST_F(StoreContext, RelationshipsKeepBothSidesInStep) {
    ManagedObject* a = context->insertNewObject(AlbumE);
    ManagedObject* b = context->insertNewObject(AlbumE);
    ManagedObject* photo = newPhoto(a, 1);
    EXPECT_EQ(photo->relatedObject(QStringLiteral("album")), a);
    EXPECT_EQ(a->relatedObjects(QStringLiteral("photos")).size(), 1);
    photo->setRelatedObject(QStringLiteral("album"), b); // moves it
    // The photo has one album, so giving it b must also take it out of a's list.
    EXPECT_TRUE(a->relatedObjects(QStringLiteral("photos")).isEmpty());
    EXPECT_EQ(b->relatedObjects(QStringLiteral("photos")), QList<ManagedObject*>{photo});

    // One-to-one: the settings record moves from one album to the other.
    ManagedObject* settings = context->insertNewObject(QStringLiteral("Settings"));
    a->setRelatedObject(QStringLiteral("settings"), settings);
    EXPECT_EQ(settings->relatedObject(QStringLiteral("album")), a);
    b->setRelatedObject(QStringLiteral("settings"), settings);
    // Each settings record belongs to one album, so giving it to b has to clear the link on a's
    // side, which this code does not touch itself.
    EXPECT_EQ(a->relatedObject(QStringLiteral("settings")), nullptr);
    EXPECT_EQ(b->relatedObject(QStringLiteral("settings")), settings);

    // To-many without inverse, and to-one without inverse.
    ManagedObject* zoom = context->insertNewObject(QStringLiteral("Zoom"));
    zoom->setValue(QStringLiteral("position"), 1);
    a->addRelatedObject(QStringLiteral("zooms"), zoom);
    ManagedObject* camera = context->insertNewObject(QStringLiteral("CameraSettings"));
    a->setRelatedObject(QStringLiteral("camera"), camera);

    // Wrong entity is refused.
    EXPECT_FALSE(a->addRelatedObject(QStringLiteral("photos"), zoom));
    ASSERT_TRUE(context->save());

    auto reader = otherContext();
    ManagedObject* a2 = reader->existingObjectWithID(a->objectID());
    ManagedObject* b2 = reader->existingObjectWithID(b->objectID());
    ASSERT_TRUE(a2 && b2);
    // Just the last album assigned in memory reaches the file; the earlier link to a leaves no
    // trace there.
    EXPECT_EQ(b2->objectIDsForRelationshipNamed(QStringLiteral("photos")),
              QList<ManagedObjectID>{photo->objectID()});
    EXPECT_TRUE(a2->objectIDsForRelationshipNamed(QStringLiteral("photos")).isEmpty());
    EXPECT_EQ(b2->relatedObject(QStringLiteral("settings"))->objectID(), settings->objectID());
    EXPECT_EQ(a2->relatedObject(QStringLiteral("settings")), nullptr);
    ASSERT_EQ(a2->relatedObjects(QStringLiteral("zooms")).size(), 1);
    EXPECT_EQ(a2->relatedObjects(QStringLiteral("zooms")).first()->value(QStringLiteral("position")),
              QVariant(1));
    EXPECT_EQ(a2->relatedObject(QStringLiteral("camera"))->objectID(), camera->objectID());

    // Removing from a to-many clears the link.
    b->removeRelatedObject(QStringLiteral("photos"), photo);
    EXPECT_EQ(photo->relatedObject(QStringLiteral("album")), nullptr);
    ASSERT_TRUE(context->save());
    // The reader has loaded the old list, so it must drop it before the removal can show.
    reader->refreshObject(b2, false);
    EXPECT_TRUE(b2->relatedObjects(QStringLiteral("photos")).isEmpty());
}

TEST_F(StoreContext, DeleteRules) {
    // Cascade: an album takes its photos, their data records, its settings and zooms along.
    ManagedObject* album = context->insertNewObject(AlbumE);
    ManagedObject* photo = newPhoto(album, 1);
    ManagedObject* blob = context->insertNewObject(QStringLiteral("Blob"));
    // Puts the blob two steps away from the album, so deleting the album must cascade through the
    // photo to reach it.
    photo->setRelatedObject(QStringLiteral("original"), blob);
    ManagedObject* settings = context->insertNewObject(QStringLiteral("Settings"));
    album->setRelatedObject(QStringLiteral("settings"), settings);
    ManagedObject* zoom = context->insertNewObject(QStringLiteral("Zoom"));
    album->addRelatedObject(QStringLiteral("zooms"), zoom);
    ManagedObject* camera = context->insertNewObject(QStringLiteral("CameraSettings"));
    album->setRelatedObject(QStringLiteral("camera"), camera);
    ManagedObject* other = context->insertNewObject(AlbumE);
    ManagedObject* otherPhoto = newPhoto(other, 1);
    ASSERT_TRUE(context->save());

    context->deleteObject(album);
    // The cascade runs in deleteObject, so the objects are marked as deleted before anything is
    // saved.
    for (ManagedObject* object : {album, photo, blob, settings, zoom})
        EXPECT_TRUE(object->isDeleted()) << qPrintable(object->entity()->name());
    EXPECT_FALSE(camera->isDeleted()); // nullify: stays
    EXPECT_FALSE(otherPhoto->isDeleted());
    ASSERT_TRUE(context->save());
    // One row is left for each of three entities: the other album, its photo, and the camera
    // record that lost its album. Blob, Settings and Zoom had rows for the deleted album alone, so
    // they drop to 0.
    for (const char* entity : {"Album", "Photo", "Blob", "Settings", "Zoom", "CameraSettings"})
        EXPECT_EQ(context->countForFetchRequest(FetchRequest(QString::fromLatin1(entity))),
                  QByteArray(entity) == "Album" || QByteArray(entity) == "Photo" ||
                          QByteArray(entity) == "CameraSettings"
                      ? 1
                      : 0)
            << entity;
    EXPECT_EQ(photo->managedObjectContext(), nullptr); // saved deletion: an empty shell

    // Nullify: deleting a photo leaves the album, without it.
    context->deleteObject(otherPhoto);
    // The album's list is updated at once, before the save.
    EXPECT_TRUE(other->relatedObjects(QStringLiteral("photos")).isEmpty());
    ASSERT_TRUE(context->save());

    // Deny: an owner with items cannot go; without them it can.
    ManagedObject* owner = context->insertNewObject(QStringLiteral("Owner"));
    owner->setValue(QStringLiteral("name"), QStringLiteral("o"));
    ManagedObject* item = context->insertNewObject(QStringLiteral("Item"));
    item->setRelatedObject(QStringLiteral("owner"), owner);
    ManagedObject* badge = context->insertNewObject(QStringLiteral("Badge"));
    badge->setRelatedObject(QStringLiteral("owner"), owner);
    ASSERT_TRUE(context->save());
    // A denied deletion is not refused here, since deleteObject reports nothing; the error comes
    // from the save.
    context->deleteObject(owner);
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error.code, StoreError::ValidationRelationshipDeniedDelete) << qPrintable(error.description);
    // The failed save keeps the deletion pending, so a further save would fail again until it is
    // rolled back.
    EXPECT_TRUE(context->hasChanges());
    context->rollback();
    // With the item deleted in the same save, nothing stands against deleting the owner. The badge
    // refers to the owner too but does not block it.
    context->deleteObject(item);
    context->deleteObject(owner);
    ASSERT_TRUE(context->save(&error)) << qPrintable(error.description);
    // No action: the badge is untouched in memory; the store has no reference to a removed row.
    EXPECT_FALSE(badge->isDeleted());
    auto reader = otherContext();
    ManagedObject* storedBadge = reader->existingObjectWithID(badge->objectID());
    ASSERT_NE(storedBadge, nullptr);
    // The reference in the badge's row was cleared together with the owner, so a fresh reader does
    // not come upon an id without a row.
    EXPECT_EQ(storedBadge->relatedObject(QStringLiteral("owner")), nullptr);
}

TEST_F(StoreContext, MandatoryValuesAreCheckedOnSave) {
    ManagedObject* item = context->insertNewObject(QStringLiteral("Item")); // owner is mandatory
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error.code, StoreError::ValidationMissingMandatoryProperty);
    ManagedObject* owner = context->insertNewObject(QStringLiteral("Owner"));
    item->setRelatedObject(QStringLiteral("owner"), owner);
    // The item is still pending from the failed save and now has its owner, but that owner is
    // saved along with it and has to be complete as well.
    EXPECT_FALSE(context->save(&error)); // the owner's name is mandatory
    EXPECT_EQ(error.code, StoreError::ValidationMissingMandatoryProperty);
    owner->setValue(QStringLiteral("name"), QStringLiteral("n"));
    // One save writes both new records, although the item refers to an owner that had no row until
    // now.
    EXPECT_TRUE(context->save(&error)) << qPrintable(error.description);
    EXPECT_FALSE(item->objectID().isTemporaryID());
}

// Two contexts change different attributes of the same record, and neither refreshes in between.
// The save must write the changed columns and leave the others alone.
TEST_F(StoreContext, ChangesToOtherColumnsByAnotherContextSurvive) {
    ManagedObject* album = context->insertNewObject(AlbumE);
    ASSERT_TRUE(context->save());
    auto worker = otherContext();
    ManagedObject* remote = worker->existingObjectWithID(album->objectID());
    // From here on this context holds the old position. If the save wrote the whole row, it would
    // put that value back over the worker's 42.
    album->value(QStringLiteral("name")); // loaded before the worker's change
    remote->setValue(QStringLiteral("position"), 42);
    ASSERT_TRUE(worker->save());
    album->setValue(QStringLiteral("name"), QStringLiteral("Mine"));
    ASSERT_TRUE(context->save());
    auto reader = otherContext();
    ManagedObject* stored = reader->existingObjectWithID(album->objectID());
    EXPECT_EQ(stored->value(QStringLiteral("position")), QVariant(42));
    EXPECT_EQ(stored->value(QStringLiteral("name")), QVariant(QStringLiteral("Mine")));

    // A record deleted elsewhere cannot take a change: the save fails and keeps the change.
    worker->deleteObject(remote);
    ASSERT_TRUE(worker->save());
    album->setValue(QStringLiteral("position"), 1);
    Error error;
    EXPECT_FALSE(context->save(&error));
    // There is no row left to update. The save reports this as a conflict instead of inserting the
    // record again or passing over the loss.
    EXPECT_EQ(error.code, StoreError::MergeConflict);
    EXPECT_TRUE(context->hasChanges());
}

// Ids are handed out as URIs and may be kept elsewhere, so an old one must not lead to a different
// record. By default SQLite gives a new row the highest existing id plus one, which would hand the
// id of a deleted last row out again.
TEST_F(StoreContext, RowIdsAreNeverReused) {
    ManagedObject* first = context->insertNewObject(AlbumE);
    ASSERT_TRUE(context->save());
    const ManagedObjectID firstID = first->objectID();
    context->deleteObject(first);
    ASSERT_TRUE(context->save());
    ManagedObject* second = context->insertNewObject(AlbumE);
    ASSERT_TRUE(context->save());
    EXPECT_GT(second->objectID().rowID(), firstID.rowID());
}

// A reset drops the unsaved album and forgets the saved one, but does not touch the file. Objects
// got before it must not be used afterwards, so the id is copied first.
TEST_F(StoreContext, ResetForgetsObjects) {
    ManagedObject* album = context->insertNewObject(AlbumE);
    ASSERT_TRUE(context->save());
    const ManagedObjectID id = album->objectID();
    context->insertNewObject(AlbumE);
    context->reset();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_TRUE(context->registeredObjects().isEmpty());
    // Looks among the objects in memory and reads nothing, so it gives null although the row still
    // exists.
    EXPECT_EQ(context->objectRegisteredForID(id), nullptr);
    // The row is read again, which shows that the reset did not delete it.
    EXPECT_NE(context->existingObjectWithID(id), nullptr);
}

// Reads the file with another program, so table and column names, the Z_PK key and the metadata
// table are checked apart from the store's own reading code. The store stays open meanwhile, so
// this also covers access from a second process.
TEST_F(StoreContext, SqliteCommandLineReadsTheTables) {
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (cli.isEmpty())
        GTEST_SKIP() << "sqlite3 command-line tool not installed";
    ManagedObject* album = context->insertNewObject(AlbumE);
    album->setValue(QStringLiteral("name"), QStringLiteral("Seen from outside"));
    newPhoto(album, 7);
    ASSERT_TRUE(context->save());
    QProcess process;
    // Four results are expected in this order: the joined row with its columns split by "|", "ok"
    // from the integrity check, the journal mode "wal", and the store's UUID.
    process.start(
        cli,
        {path, QStringLiteral("SELECT a.name, p.orderingIndex FROM Album a JOIN Photo p ON p.album = a.Z_PK;"
                              " PRAGMA integrity_check; PRAGMA journal_mode;"
                              " SELECT value FROM Z_METADATA WHERE key = 'NSStoreUUID';")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
              QStringLiteral("Seen from outside|7\nok\nwal\n%1\n").arg(store.coordinator->storeUUID()));
}

} // namespace
