// Store scale: the ordered ids and the count of a 100,000-row frame entity, read through the
// store and through the sqlite3 C API directly, side by side in one run on the same file.
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Also the modulus that shuffles orderingIndex and the base of the row check in main; it has to
// stay free of the factor 7919 for the shuffled values to be distinct.
constexpr int Frames = 100000;
// Odd, so the median is a measured sample: with 15 rounds it is the eighth smallest, at index 7 of
// the sorted copy.
constexpr int Rounds = 15;

// Uses the steady clock, so a change of the system time cannot distort a sample. The work runs
// once, on the calling thread.
double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in round order. The list must not be
// empty; an even count gives the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Builds the schema both sides read. The two relationships name each other as inverses, so a frame
// added through the project's "frames" can be found by its "project". If the model cannot be
// finalized the process exits here, so a caller only ever receives a finalized one.
std::shared_ptr<ManagedObjectModel> frameModel() {
    auto model = std::make_shared<ManagedObjectModel>(QStringLiteral("Bench"));
    model->addEntity(QStringLiteral("Project"))
        .addAttribute(QStringLiteral("name"), AttributeType::String)
        .addToMany(QStringLiteral("frames"), QStringLiteral("Frame"), QStringLiteral("project"),
                   DeleteRule::Cascade);
    model->addEntity(QStringLiteral("Frame"))
        .addAttribute(QStringLiteral("dateCreated"), AttributeType::Date)
        .addAttribute(QStringLiteral("orderingIndex"), AttributeType::Integer64, true, 0)
        .addAttribute(QStringLiteral("uniqueID"), AttributeType::String)
        .addAttribute(QStringLiteral("photoCaptureFormat"), AttributeType::Integer16, true, 0)
        .addAttribute(QStringLiteral("needsPreviewImageGeneration"), AttributeType::Boolean, true, true)
        .addToOne(QStringLiteral("project"), QStringLiteral("Project"), QStringLiteral("frames"));
    Error error;
    if (!model->finalize(&error)) {
        std::fprintf(stderr, "model: %s\n", qPrintable(error.description));
        std::exit(1);
    }
    return model;
}

// Samples of one query in milliseconds, one per round on each side.
struct Figures {
    std::vector<double> store;
    std::vector<double> raw;
};

// The ratio is store time over sqlite3 time, so above 1 the store is slower: medians of 30 ms and
// 20 ms print 1.50.
void report(const char* what, const Figures& figures) {
    const double store = median(figures.store);
    const double raw = median(figures.raw);
    std::printf("%-44s store %8.3f ms   sqlite3 %8.3f ms   ratio %.2f\n", what, store, raw, store / raw);
}

} // namespace

int main() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/bench.sqlite");
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(frameModel());
    Error error;
    if (!coordinator->addPersistentStore(path, &error)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error.description));
        return 1;
    }
    ManagedObjectContext context(coordinator);
    ManagedObject* project = context.insertNewObject(QStringLiteral("Project"));
    // The time covers creating the objects, setting their values and relating them to the project,
    // as well as the save itself.
    const double insertMs = millisecondsOf([&] {
        const qint64 base = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < Frames; ++i) {
            ManagedObject* frame = context.insertNewObject(QStringLiteral("Frame"));
            // Reordered frames, as after moves in the gallery: the order is not the insertion order.
            frame->setValue(QStringLiteral("orderingIndex"), qint64((i * 7919) % Frames));
            frame->setValue(QStringLiteral("dateCreated"),
                            QDateTime::fromMSecsSinceEpoch(base + i * 1000, Qt::UTC));
            frame->setValue(QStringLiteral("uniqueID"), QStringLiteral("frame-%1").arg(i));
            project->addRelatedObject(QStringLiteral("frames"), frame);
        }
        if (!context.save(&error))
            std::fprintf(stderr, "save: %s\n", qPrintable(error.description));
    });
    std::printf("inserted %d frames in one save: %.0f ms\n", Frames, insertMs);
    // Taken as a plain integer before the reset, so nothing below needs the project object. The
    // raw statements bind it and the store's predicate is built from it, which makes both sides
    // filter on the same row.
    const qint64 projectRow = project->objectID().rowID();
    context.reset();

    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* rawIds = nullptr;
    sqlite3_stmt* rawProjectIds = nullptr;
    sqlite3_stmt* rawCount = nullptr;
    sqlite3_stmt* rawProjectCount = nullptr;
    // The statements are prepared once, outside the timed work, so the sqlite3 figures cover
    // binding, stepping and reading but not parsing the SQL. The sort must stay equal to
    // frameOrder below, or the two sides would do different work.
    sqlite3_prepare_v2(db, "SELECT Z_PK FROM Frame ORDER BY orderingIndex ASC, dateCreated ASC", -1, &rawIds,
                       nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT Z_PK FROM Frame WHERE project = ? ORDER BY orderingIndex ASC, dateCreated ASC",
                       -1, &rawProjectIds, nullptr);
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Frame", -1, &rawCount, nullptr);
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Frame WHERE project = ?", -1, &rawProjectCount, nullptr);

    // A bind of 0 means the statement has no parameter. The ids are gathered into a vector so that
    // this side also delivers a full list, not just a walk over the rows.
    auto rawRows = [](sqlite3_stmt* statement, qint64 bind) {
        if (bind > 0)
            sqlite3_bind_int64(statement, 1, bind);
        std::vector<qint64> rows;
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back(sqlite3_column_int64(statement, 0));
        // Rewinds the statement so the next round can run it again; without this it could not be
        // bound anew.
        sqlite3_reset(statement);
        return rows;
    };
    auto rawCountOf = [](sqlite3_stmt* statement, qint64 bind) {
        if (bind > 0)
            sqlite3_bind_int64(statement, 1, bind);
        // COUNT(*) without grouping yields exactly one row, so a single step is enough. The value
        // has to be read before the reset.
        sqlite3_step(statement);
        const qint64 count = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
        return count;
    };

    const QList<SortDescriptor> frameOrder{{QStringLiteral("orderingIndex"), true},
                                           {QStringLiteral("dateCreated"), true}};
    FetchRequest all(QStringLiteral("Frame"));
    all.setSortDescriptors(frameOrder);
    FetchRequest ofProject(QStringLiteral("Frame"));
    ofProject.setSortDescriptors(frameOrder);
    ofProject.setPredicate(Predicate::relationshipEquals(
        QStringLiteral("project"),
        ManagedObjectID::permanent(QStringLiteral("Project"), coordinator->storeUUID(), projectRow)));

    Figures ids, projectIds, count, projectCount;
    qsizetype checkStore = 0;
    size_t checkRaw = 0;
    for (int round = 0; round < Rounds; ++round) {
        // Alternate which side goes first so neither always meets a warm cache.
        const bool storeFirst = round % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            // In round 0 side 0 is the store and side 1 sqlite3; in round 1 the order is swapped.
            // Each side still runs exactly once a round.
            if ((side == 0) == storeFirst) {
                // The first query assigns the total and the other three add to it, so the sum
                // starts afresh each round. The sqlite3 branch does the same with checkRaw.
                ids.store.push_back(millisecondsOf(
                    [&] { checkStore = context.executeFetchRequestForObjectIDs(all).size(); }));
                projectIds.store.push_back(millisecondsOf(
                    [&] { checkStore += context.executeFetchRequestForObjectIDs(ofProject).size(); }));
                count.store.push_back(
                    millisecondsOf([&] { checkStore += context.countForFetchRequest(all); }));
                projectCount.store.push_back(
                    millisecondsOf([&] { checkStore += context.countForFetchRequest(ofProject); }));
            } else {
                ids.raw.push_back(millisecondsOf([&] { checkRaw = rawRows(rawIds, 0).size(); }));
                projectIds.raw.push_back(
                    millisecondsOf([&] { checkRaw += rawRows(rawProjectIds, projectRow).size(); }));
                count.raw.push_back(millisecondsOf([&] { checkRaw += size_t(rawCountOf(rawCount, 0)); }));
                projectCount.raw.push_back(
                    millisecondsOf([&] { checkRaw += size_t(rawCountOf(rawProjectCount, projectRow)); }));
            }
        }
        // Every frame belongs to the one project, so each of the four queries accounts for 100,000
        // and both totals must be 400,000. Testing against that figure too catches the case where
        // both sides agree on too few rows.
        if (checkStore != qsizetype(checkRaw) || checkRaw != size_t(4 * Frames)) {
            std::fprintf(stderr, "mismatch: store %lld, sqlite3 %zu\n", static_cast<long long>(checkStore),
                         checkRaw);
            return 1;
        }
    }
    std::printf("median of %d rounds, %d frames\n", Rounds, Frames);
    std::printf("same work on both sides: the same queries on the same file, one thread each\n");
    report("ordered ids, all frames", ids);
    report("ordered ids, frames of the project", projectIds);
    report("count, all frames", count);
    report("count, frames of the project", projectCount);

    // Statements go before the connection: sqlite3_close refuses to close while any prepared
    // statement is left.
    for (sqlite3_stmt* statement : {rawIds, rawProjectIds, rawCount, rawProjectCount})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    return 0;
}
