// The store catalogue: every entity with its record class, defaults, relationships and delete rules,
// in a real store file read back by the sqlite3 tool.
#include "DataTestSupport.h"

#include "core/data/DynamicCameraZoom.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/LegacyImageRecords.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/data/TransformValues.h"
#include "platform/foundation/AppPaths.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <gtest/gtest.h>

namespace {

// Each test works on its own store file through a bare context, without Model. The tables
// therefore hold just what the test inserts, and exact row counts can be compared.
class Catalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counter is static, so numbering runs on across the tests of one process: the first
        // test opens catalogue-1.sqlite, the second catalogue-2.sqlite.
        static int counter = 0;
        // SQLite creates a missing database file but not a missing folder.
        AppPaths::ensureDir(AppPaths::documents());
        path = AppPaths::documents() + QStringLiteral("/catalogue-%1.sqlite").arg(++counter);
        coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
        Error error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with the
        // context still null.
        ASSERT_TRUE(coordinator->addPersistentStore(path, &error)) << qPrintable(error.description);
        context = std::make_unique<ManagedObjectContext>(coordinator);
    }
    // Counts what the file holds, so inserts and deletions show up only after the context is
    // saved. A query without output gives an empty string and so 0.
    int rows(const QString& table) {
        return datatest::sqlite3(path, QStringLiteral("SELECT COUNT(*) FROM \"%1\";").arg(table))
            .value(0)
            .toInt();
    }

    QString path;
    // Members are destroyed in reverse order, so the context goes first, while this reference to
    // the coordinator is still held.
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
};

TEST_F(Catalogue, EveryEntityIsATableOfTheStoreAndMadeByItsClass) {
    EXPECT_EQ(StoreCatalogue::managedObjectModel()->name(), QStringLiteral("FrameDesk1"));
    const QStringList entities{Project::ENTITY,
                               Snapshot::ENTITY,
                               SavedCameraSettings::ENTITY,
                               ImageOverlayManager::ENTITY,
                               ImageOverlayAttributes::ENTITY,
                               TransformValues::ENTITY,
                               DynamicCameraZoom::ENTITY,
                               OriginalImage::ENTITY,
                               PreviewImage::ENTITY,
                               RetinaPreviewImage::ENTITY,
                               Thumbnail::ENTITY,
                               RetinaThumbnail::ENTITY};
    // Comparing the sizes catches an entity that joined the model but not this list; the loop
    // below would pass over it unnoticed.
    EXPECT_EQ(StoreCatalogue::managedObjectModel()->entityCount(), entities.size());
    // Only membership is checked against these names, so further tables in the file do not matter.
    const QStringList tables =
        datatest::sqlite3(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table';"));
    for (const QString& entity : entities) {
        EXPECT_TRUE(tables.contains(entity)) << qPrintable(entity);
        // Inserting by name alone has to yield a Record. The two typed inserts after the loop go
        // through the overload that also names the class.
        EXPECT_NE(dynamic_cast<Record*>(context->insertNewObject(entity)), nullptr) << qPrintable(entity);
    }
    EXPECT_NE(context->insertNewObject<Project>(Project::ENTITY), nullptr);
    EXPECT_NE(context->insertNewObject<RetinaThumbnail>(RetinaThumbnail::ENTITY), nullptr);
    // Two builds of the model describe the same tables.
    EXPECT_EQ(StoreCatalogue::makeModel()->versionIdentifier(),
              StoreCatalogue::managedObjectModel()->versionIdentifier());
}

// Nothing is saved here: the defaults have to be on a record as soon as it is inserted, before any
// trip through the file.
TEST_F(Catalogue, NewRecordsCarryTheStoreDefaults) {
    auto* project = context->insertNewObject<Project>(Project::ENTITY);
    // Records of this version are never taken for unconverted legacy records.
    EXPECT_EQ(project->primitiveIsLandscape(), QVariant(-1));
    EXPECT_EQ(project->projectOrientation(), 0);
    EXPECT_FALSE(project->isDefaultProjectSettings());
    EXPECT_TRUE(project->dateCreated().isValid());
    // No audio file is an absent value, not a number such as 0 or -1 that could pass for an ID.
    EXPECT_FALSE(project->audioFileID().has_value());
    // The default speed is held to a range, both ends included, so another default inside it still
    // passes.
    EXPECT_GE(project->playbackSpeed(), 0.25);
    EXPECT_LE(project->playbackSpeed(), Project::MAX_SPEED);

    auto* transform = context->insertNewObject<TransformValues>(TransformValues::ENTITY);
    EXPECT_EQ(transform->a(), 1.0);
    EXPECT_EQ(transform->d(), 1.0);
    // One sum covers four fields: a single nonzero default among them makes it nonzero.
    EXPECT_EQ(transform->b() + transform->c() + transform->tx() + transform->ty(), 0.0);

    auto* settings = context->insertNewObject<SavedCameraSettings>(SavedCameraSettings::ENTITY);
    // Here -1 means that no value is locked. The casts to double give the braced list one element
    // type, without which the loop would not compile. Zoom is checked apart because it starts at
    // 1.0.
    for (double unlocked :
         {settings->iso(), settings->exposureDuration(), settings->focus(), settings->whitebalanceRed(),
          settings->whitebalanceGreen(), settings->whitebalanceBlue(), double(settings->orientation()),
          double(settings->exposureDurationCMTimeValue()),
          double(settings->exposureDurationCMTimeTimeScale())})
        EXPECT_EQ(unlocked, -1.0);
    EXPECT_EQ(settings->zoom(), 1.0);
    EXPECT_FALSE(settings->savedSettingsOn());
    // Absent rather than 0, since 0 would be a valid offset.
    EXPECT_FALSE(settings->exposureTargetOffset().has_value());

    auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
    EXPECT_EQ(frame->orderingIndex(), 0);
    EXPECT_TRUE(frame->needsPreviewImageGeneration());
    EXPECT_TRUE(frame->dateCreated().isValid());

    auto* overlay = context->insertNewObject<ImageOverlayAttributes>(ImageOverlayAttributes::ENTITY);
    EXPECT_EQ(overlay->width() + overlay->height() + overlay->zoomLevel() + overlay->allPurposeVariable(),
              0.0);
}

TEST_F(Catalogue, DeletingAProjectTakesItsDependentRecordsAlong) {
    // This project stays. Its settings record shows that a deletion reaches only the records of
    // the deleted project: the table goes from 2 rows to 1, not to 0.
    auto* keep = context->insertNewObject<Project>(Project::ENTITY);
    keep->setSavedCameraSettings(context->insertNewObject<SavedCameraSettings>(SavedCameraSettings::ENTITY));

    auto* project = context->insertNewObject<Project>(Project::ENTITY);
    project->setSavedCameraSettings(
        context->insertNewObject<SavedCameraSettings>(SavedCameraSettings::ENTITY));
    // Builds a chain of three steps, project to manager to overlay to transform, so the deletion
    // has to pass through each level to reach the last record.
    auto* manager = context->insertNewObject<ImageOverlayManager>(ImageOverlayManager::ENTITY);
    auto* overlay = context->insertNewObject<ImageOverlayAttributes>(ImageOverlayAttributes::ENTITY);
    overlay->setTransformValues(context->insertNewObject<TransformValues>(TransformValues::ENTITY));
    manager->addOverlay(overlay);
    project->setImageOverlayManager(manager);
    auto* zoom = context->insertNewObject<DynamicCameraZoom>(DynamicCameraZoom::ENTITY);
    project->addRelatedObject(QStringLiteral("cameraZoomsForTimer"), zoom);
    auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
    frame->setProject(project);
    auto* legacy = context->insertNewObject<OriginalImage>(OriginalImage::ENTITY);
    legacy->setImageData(QByteArray("old bytes"));
    frame->setRelatedObject(QStringLiteral("originalImage"), legacy);
    Error error;
    ASSERT_TRUE(context->save(&error)) << qPrintable(error.description);

    // Most links above were set from one side only. Reading them from the other side shows that
    // the store keeps the inverse up to date, as with frame->setProject(project) and
    // project->snapshots().
    EXPECT_EQ(project->imageOverlayManager(), manager);
    EXPECT_EQ(manager->project(), project);
    EXPECT_EQ(overlay->imageOverlayManager(), manager);
    EXPECT_EQ(overlay->transformValues()->imageOverlayAttributes(), overlay);
    EXPECT_EQ(frame->project(), project);
    EXPECT_EQ(frame->originalImage(), legacy);
    EXPECT_EQ(legacy->snapshot(), frame);
    EXPECT_EQ(project->snapshots(), QList<Snapshot*>{frame});
    EXPECT_EQ(project->cameraZoomsForTimer(), QList<DynamicCameraZoom*>{zoom});
    EXPECT_EQ(rows(Project::ENTITY), 2);
    EXPECT_EQ(rows(SavedCameraSettings::ENTITY), 2);

    context->deleteObject(project);
    ASSERT_TRUE(context->save(&error)) << qPrintable(error.description);
    EXPECT_EQ(rows(Project::ENTITY), 1);
    EXPECT_EQ(rows(SavedCameraSettings::ENTITY), 1);
    // Each of these tables held rows of the deleted project alone, so a row left over would be an
    // orphan.
    for (const QString& table :
         {ImageOverlayManager::ENTITY, ImageOverlayAttributes::ENTITY, TransformValues::ENTITY,
          DynamicCameraZoom::ENTITY, Snapshot::ENTITY, OriginalImage::ENTITY})
        EXPECT_EQ(rows(table), 0) << qPrintable(table);
}

} // namespace
