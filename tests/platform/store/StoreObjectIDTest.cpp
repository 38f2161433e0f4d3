// Object ids: their URI form, and reading a URI back strictly.
#include "StoreTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Saves one album, then feeds its URI and a list of near misses to
// managedObjectIDForURIRepresentation(). The true URI must give back the same id, and each altered
// one an empty optional.
TEST(StoreObjectID, UriRoundTripAndRefusals) {
    TestStore store = openTestStore(testStorePath(QStringLiteral("ids.sqlite")));
    ASSERT_TRUE(store.ok) << qPrintable(store.error.description);
    ManagedObject* album = store.context->insertNewObject(QStringLiteral("Album"));
    // Taken before the save: afterwards objectID() gives the permanent id, and the refusal list
    // below needs the temporary form.
    const QString temporary = album->objectID().URIRepresentation();
    ASSERT_TRUE(store.context->save());

    const QString uuid = store.coordinator->storeUUID();
    // Groups of 8, 4, 4, 4 and 12 hex digits, in capitals only. The case matters, because the
    // lower-case form of the same UUID is refused below.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(uuid)
                    .hasMatch());
    const QString uri = album->objectID().URIRepresentation();
    // testStorePath() cleared any old file, so this is the first album of a new store and its row
    // number is 1.
    EXPECT_EQ(uri, QStringLiteral("x-coredata://%1/Album/p1").arg(uuid));

    const std::optional<ManagedObjectID> id = store.coordinator->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, album->objectID());
    // Compares pointers: the context must hand out the object it already holds, not a second one
    // for the same row.
    EXPECT_EQ(store.context->objectWithID(*id), album);
    // The storage key the app derives from it.
    EXPECT_EQ(uri.mid(uri.indexOf(QStringLiteral("://")) + 3).replace(QLatin1Char('/'), QLatin1Char('_')),
              uuid + QStringLiteral("_Album_p1"));

    // Well formed, so its refusal has to come from comparing store UUIDs and not from the syntax.
    const QString foreign = QStringLiteral("01234567-89AB-CDEF-0123-456789ABCDEF");
    ASSERT_NE(foreign, uuid);
    // Row numbers run from 1 to 9223372036854775807, without leading zeros, signs or trailing
    // text. So p0 is below the range, p01 would be a second spelling of p1, and
    // 9223372036854775808 is one past the largest signed 64-bit value, which a parser that wraps
    // would turn negative.
    const QString refused[] = {
        QString(),
        temporary,                                               // temporary ids stay in their context
        QStringLiteral("x-coredata://%1/Album/p1").arg(foreign), // another store
        QStringLiteral("x-coredata://%1/Nope/p1").arg(uuid),     // unknown entity
        QStringLiteral("x-coredata://%1/album/p1").arg(uuid),    // entity names are exact
        QStringLiteral("x-coredata://%1/Album/p").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p0").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p01").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p-1").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p1x").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p 1").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p١").arg(uuid),                    // non-ASCII digit
        QStringLiteral("x-coredata://%1/Album/p99999999999999999999").arg(uuid), // beyond 64 bits
        QStringLiteral("x-coredata://%1/Album/p9223372036854775808").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p1\n").arg(uuid),
        QStringLiteral(" x-coredata://%1/Album/p1").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p1/").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/t1").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p1 OR 1=1").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p1;DROP TABLE Album").arg(uuid),
        QStringLiteral("x-coredata://%1/Album\"; DROP TABLE Album; --/p1").arg(uuid),
        QStringLiteral("x-coredata://%1/../Album/p1").arg(uuid),
        QStringLiteral("x-coredata://%1/Album/p1").arg(uuid.toLower()),
        QStringLiteral("x-store://%1/Album/p1").arg(uuid),
        QStringLiteral("X-CODEDATA://%1/Album/p1").arg(uuid),
        QStringLiteral("x-coredata:///Album/p1"),
        QStringLiteral("x-coredata://%1/Album/p1").arg(uuid).repeated(2),
    };
    for (const QString& text : refused)
        EXPECT_FALSE(store.coordinator->managedObjectIDForURIRepresentation(text).has_value())
            << qPrintable(text);

    // The largest row id parses (and names no record).
    const auto largest = store.coordinator->managedObjectIDForURIRepresentation(
        QStringLiteral("x-coredata://%1/Album/p9223372036854775807").arg(uuid));
    ASSERT_TRUE(largest.has_value());
    // Reading the URI does not tell whether the row exists; that is found out here, where the
    // answer is null.
    EXPECT_EQ(store.context->existingObjectWithID(*largest), nullptr);
    // The table is intact after all of it.
    EXPECT_EQ(store.context->countForFetchRequest(FetchRequest(QStringLiteral("Album"))), 1);
}

// Both stores come from the same model, so the entity names match and the store UUID has to tell
// their ids apart.
TEST(StoreObjectID, IdsOfTwoStoresDiffer) {
    TestStore first = openTestStore(testStorePath(QStringLiteral("ids-a.sqlite")));
    TestStore second = openTestStore(testStorePath(QStringLiteral("ids-b.sqlite")));
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_NE(first.coordinator->storeUUID(), second.coordinator->storeUUID());
    ManagedObject* album = first.context->insertNewObject(QStringLiteral("Album"));
    // Without the save the id would be temporary and refused for that reason, which would prove
    // nothing about the second store.
    ASSERT_TRUE(first.context->save());
    EXPECT_FALSE(
        second.coordinator->managedObjectIDForURIRepresentation(album->objectID().URIRepresentation())
            .has_value());
    EXPECT_EQ(second.context->objectWithID(album->objectID()), nullptr);
}

// Each case fills an empty model with one mistake; finalize() has to refuse the result and
// describe why.
TEST(StoreModel, InvalidModelsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(ManagedObjectModel&)> build;
    } cases[] = {
        {"bad entity name", [](ManagedObjectModel& m) { m.addEntity(QStringLiteral("Bad Name")); }},
        {"reserved prefix", [](ManagedObjectModel& m) { m.addEntity(QStringLiteral("Z_THING")); }},
        {"duplicate entity",
         [](ManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A"));
             // Differs from the first name only in case. SQLite ignores case in table and column
             // names, so this pair, like x and X in the next case, would collide.
             m.addEntity(QStringLiteral("a"));
         }},
        {"duplicate key",
         [](ManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A"))
                 .addAttribute(QStringLiteral("x"), AttributeType::String)
                 .addAttribute(QStringLiteral("X"), AttributeType::String);
         }},
        {"quote in attribute",
         [](ManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A")).addAttribute(QStringLiteral("x\""), AttributeType::String);
         }},
        {"unknown destination",
         [](ManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A")).addToOne(QStringLiteral("b"), QStringLiteral("B"));
         }},
        {"missing inverse",
         [](ManagedObjectModel& m) {
             // B exists here, so the destination is found; what fails is the inverse, as B has no
             // relationship called a.
             m.addEntity(QStringLiteral("A"))
                 .addToOne(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a"));
             m.addEntity(QStringLiteral("B"));
         }},
        {"many-to-many",
         [](ManagedObjectModel& m) {
             // The two sides name each other correctly, so what is left to refuse is that both are
             // to-many.
             m.addEntity(QStringLiteral("A"))
                 .addToMany(QStringLiteral("bs"), QStringLiteral("B"), QStringLiteral("as"));
             m.addEntity(QStringLiteral("B"))
                 .addToMany(QStringLiteral("as"), QStringLiteral("A"), QStringLiteral("bs"));
         }},
        {"default of wrong type",
         [](ManagedObjectModel& m) {
             // 70000 is a whole number but above 32767, the largest signed 16-bit value, so its
             // range is what rules this default out.
             m.addEntity(QStringLiteral("A"))
                 .addAttribute(QStringLiteral("n"), AttributeType::Integer16, true, 70000);
         }},
    };
    for (const Case& c : cases) {
        ManagedObjectModel model;
        c.build(model);
        Error error;
        EXPECT_FALSE(model.finalize(&error)) << c.what;
        EXPECT_FALSE(error.description.isEmpty()) << c.what;
    }
}

TEST(StoreModel, VersionFollowsTheSchema) {
    const QString v1 = makeTestModel(1)->versionIdentifier();
    const QString v2 = makeTestModel(2)->versionIdentifier();
    EXPECT_NE(v1, v2);
    // Two separately built models must agree: the identifier depends on the schema, not on the
    // instance.
    EXPECT_EQ(v2, makeTestModel(2)->versionIdentifier());
    EXPECT_EQ(v1.size(), 64);
    // Kept in the migration fixture: the identifier of a model must not change between builds.
    EXPECT_EQ(v1, QStringLiteral("fe77676c2445adc5d2944af606b2e139cb01c5e321ed2d44e3c0c2f4e3f5f991"));
}

} // namespace
