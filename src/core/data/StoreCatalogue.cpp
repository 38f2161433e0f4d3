/*
 * Declares the store's entities in code, one helper per group, and gathers them into a model that
 * is finalized before anyone sees it. Each helper adds an entity's attributes and relationships,
 * then registers the record class that stands for it. Attribute names here must equal the keys
 * used by the record classes' getters and setters, since both sides are plain strings. Ownership
 * runs downwards from Project by cascading deletes, and links back to an owner are nullified.
 * managedObjectModel hands out one shared model, while makeModel builds a separate one on each
 * call.
 */
#include "core/data/StoreCatalogue.h"

#include "core/data/DynamicCameraZoom.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/LegacyImageRecords.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/Snapshot.h"
#include "core/data/TransformValues.h"
#include "platform/foundation/Log.h"
#include "platform/store/ManagedObjectModel.h"

namespace {

using T = AttributeType;

// Defaults of a new project before the default-settings project's values are copied in. A new
// record's isLandscape is -1 so that the one-time orientation update after a migration leaves
// records of this version alone.
void addProject(ManagedObjectModel& model) {
    // All four relationships cascade, so deleting a project also deletes its frames, timer zooms,
    // overlay manager and saved camera settings. The timer zooms and the camera settings have no
    // inverse, because their entities declare no link back to a project. Attributes without a
    // default, such as the name, the audio file values and the export folder, stay absent until
    // they are set.
    model.addEntity(Project::ENTITY)
        .addAttribute(QStringLiteral("name"), T::String)
        .addAttribute(QStringLiteral("uniqueID"), T::String)
        .addAttribute(QStringLiteral("dateCreated"), T::Date)
        .addAttribute(QStringLiteral("originalOrderIndex"), T::Integer32, true, 0)
        .addAttribute(QStringLiteral("reorderedOrderIndex"), T::Integer32, true, 0)
        .addAttribute(QStringLiteral("isDefaultProjectSettings"), T::Boolean, true, false)
        .addAttribute(QStringLiteral("playbackSpeed"), T::Float, true, 12.0)
        .addAttribute(QStringLiteral("loopPlayback"), T::Boolean, true, true)
        .addAttribute(QStringLiteral("projectOrientation"), T::Integer16, true, 0)
        .addAttribute(QStringLiteral("isLandscape"), T::Integer16, true, -1)
        .addAttribute(QStringLiteral("usesFrontCamera"), T::Boolean, true, false)
        .addAttribute(QStringLiteral("photoCaptureFormat"), T::Integer16, true, 0)
        .addAttribute(QStringLiteral("capturesHighestResImages"), T::Integer16, true, 1)
        .addAttribute(QStringLiteral("photoQualityPrioritization"), T::Integer16, true, 2)
        .addAttribute(QStringLiteral("photoBurstEnabled"), T::Boolean, true, false)
        .addAttribute(QStringLiteral("flashSetting"), T::Integer16, true, 0)
        .addAttribute(QStringLiteral("snapshotIntervalForTimer"), T::Double, true, 5.0)
        .addAttribute(QStringLiteral("delayIntervalForTimer"), T::Double, true, 0.0)
        .addAttribute(QStringLiteral("timerPhotoLimit"), T::Integer32, true, 0)
        .addAttribute(QStringLiteral("darkenScreenForTimer"), T::Boolean, true, false)
        .addAttribute(QStringLiteral("blackoutPeriodsForTimedShoot"), T::Transformable)
        .addAttribute(QStringLiteral("audioFileID"), T::Integer64)
        .addAttribute(QStringLiteral("audioFileTitle"), T::String)
        .addAttribute(QStringLiteral("audioFileExternalPath"), T::String)
        .addAttribute(QStringLiteral("movieExportLoopToEndOfAudio"), T::Boolean, true, false)
        .addAttribute(QStringLiteral("movieExportNumberOfLoops"), T::Integer16, true, 0)
        .addAttribute(QStringLiteral("videoExportQuality"), T::Float, true, 0.75)
        .addAttribute(QStringLiteral("dateTimeStamp"), T::Transformable)
        .addAttribute(QStringLiteral("autoExportPicsToCamerRoll"), T::Integer16, true, 0)
        .addAttribute(QStringLiteral("autoExportPicsToDirectoryURL"), T::Binary)
        .addAttribute(QStringLiteral("autoExportDeleteOriginals"), T::Boolean, true, false)
        .addAttribute(QStringLiteral("thumbsAreRetinaResolution"), T::Boolean, true, true)
        .addAttribute(QStringLiteral("suppressCameraErrors"), T::Boolean, true, false)
        .addToMany(QStringLiteral("snapshots"), Snapshot::ENTITY, QStringLiteral("project"),
                   DeleteRule::Cascade)
        .addToMany(QStringLiteral("cameraZoomsForTimer"), DynamicCameraZoom::ENTITY, {}, DeleteRule::Cascade)
        .addToOne(QStringLiteral("imageOverlayManager"), ImageOverlayManager::ENTITY,
                  QStringLiteral("project"), DeleteRule::Cascade)
        .addToOne(QStringLiteral("savedCameraSettings"), SavedCameraSettings::ENTITY, {},
                  DeleteRule::Cascade);
    // Registered under the same name as the entity, so that its records are made as Project
    // objects. Each entity below needs the same step for its own class.
    model.registerSubclass<Project>(Project::ENTITY);
}

// A new frame is numbered from 0 and waits for its preview files.
void addSnapshot(ManagedObjectModel& model) {
    // The link to the project nullifies: deleting a frame takes it out of the project's snapshots
    // and leaves the project alone, while deleting the project cascades down to the frame. The
    // reference is kept so that the links to the older image records can be added separately
    // below.
    EntityDescription& entity =
        model.addEntity(Snapshot::ENTITY)
            .addAttribute(QStringLiteral("dateCreated"), T::Date)
            .addAttribute(QStringLiteral("uniqueID"), T::String)
            .addAttribute(QStringLiteral("orderingIndex"), T::Integer32, true, 0)
            .addAttribute(QStringLiteral("photoCaptureFormat"), T::Integer16, true, 0)
            .addAttribute(QStringLiteral("imageOrientation"), T::Integer16, true, 0)
            .addAttribute(QStringLiteral("deviceWasMirrored"), T::Boolean, true, false)
            .addAttribute(QStringLiteral("needsPreviewImageGeneration"), T::Boolean, true, true)
            .addToOne(QStringLiteral("project"), Project::ENTITY, QStringLiteral("snapshots"),
                      DeleteRule::Nullify);
    // In-store images of older versions, each in an entity of its own. The frame owns them, so
    // they are deleted with it. Each relationship name here is passed again as the inverse in
    // makeModel, and the inverse named here, "snapshot", is the one addLegacyImage declares; a
    // rename has to be made on both sides.
    entity
        .addToOne(QStringLiteral("originalImage"), OriginalImage::ENTITY, QStringLiteral("snapshot"),
                  DeleteRule::Cascade)
        .addToOne(QStringLiteral("previewImage"), PreviewImage::ENTITY, QStringLiteral("snapshot"),
                  DeleteRule::Cascade)
        .addToOne(QStringLiteral("retinaPreviewImage"), RetinaPreviewImage::ENTITY,
                  QStringLiteral("snapshot"), DeleteRule::Cascade)
        .addToOne(QStringLiteral("thumbnail"), Thumbnail::ENTITY, QStringLiteral("snapshot"),
                  DeleteRule::Cascade)
        .addToOne(QStringLiteral("retinaThumbnail"), RetinaThumbnail::ENTITY, QStringLiteral("snapshot"),
                  DeleteRule::Cascade);
    model.registerSubclass<Snapshot>(Snapshot::ENTITY);
}

// The older image entities have the same shape and differ only in their class and in the frame's
// relationship that points at them, so one template declares them all. The inverse must be that
// relationship's exact name in addSnapshot, for example "thumbnail" for Thumbnail. Deleting an
// image record only clears the frame's link to it.
template <class Legacy> void addLegacyImage(ManagedObjectModel& model, const QString& inverse) {
    model.addEntity(Legacy::ENTITY)
        .addAttribute(QStringLiteral("imageData"), T::Binary)
        .addToOne(QStringLiteral("snapshot"), Snapshot::ENTITY, inverse, DeleteRule::Nullify);
    model.registerSubclass<Legacy>(Legacy::ENTITY);
}

// Unlocked values are -1; zoom 1 is "not zoomed"; an EV that was never locked stays absent.
void addSavedCameraSettings(ManagedObjectModel& model) {
    // An exposure bias of -1 is a real value, so -1 could not mark it as unlocked; that is why
    // exposureTargetOffset has no default and is read as an optional. The shutter time is kept
    // twice, in seconds and as value over time scale: 1 over 50 is 0.02 s. Both forms start at -1
    // and have to be set together to agree.
    model.addEntity(SavedCameraSettings::ENTITY)
        .addAttribute(QStringLiteral("iso"), T::Float, true, -1.0)
        .addAttribute(QStringLiteral("exposureDuration"), T::Double, true, -1.0)
        .addAttribute(QStringLiteral("exposureDurationCMTimeValue"), T::Integer64, true, -1)
        .addAttribute(QStringLiteral("exposureDurationCMTimeTimeScale"), T::Integer32, true, -1)
        .addAttribute(QStringLiteral("exposureTargetOffset"), T::Float)
        .addAttribute(QStringLiteral("focus"), T::Float, true, -1.0)
        .addAttribute(QStringLiteral("orientation"), T::Integer16, true, -1)
        .addAttribute(QStringLiteral("whitebalanceRed"), T::Float, true, -1.0)
        .addAttribute(QStringLiteral("whitebalanceGreen"), T::Float, true, -1.0)
        .addAttribute(QStringLiteral("whitebalanceBlue"), T::Float, true, -1.0)
        .addAttribute(QStringLiteral("zoom"), T::Float, true, 1.0)
        .addAttribute(QStringLiteral("savedSettingsOn"), T::Boolean, true, false)
        .addAttribute(QStringLiteral("cameraDeviceType"), T::String);
    model.registerSubclass<SavedCameraSettings>(SavedCameraSettings::ENTITY);
}

// Builds a chain of ownership: a manager has many overlays and each overlay has one transform.
// Deletes cascade down the chain and nullify upwards, so deleting a project clears the whole
// chain, while deleting one overlay takes only its own transform along and leaves the manager.
void addOverlays(ManagedObjectModel& model) {
    // The manager is tied to its project from both sides; the inverse named here is the to-one
    // relationship declared in addProject.
    model.addEntity(ImageOverlayManager::ENTITY)
        .addAttribute(QStringLiteral("currentOverlayType"), T::Integer16, true, 0)
        .addToOne(QStringLiteral("project"), Project::ENTITY, QStringLiteral("imageOverlayManager"),
                  DeleteRule::Nullify)
        .addToMany(QStringLiteral("overlays"), ImageOverlayAttributes::ENTITY,
                   QStringLiteral("imageOverlayManager"), DeleteRule::Cascade);
    model.registerSubclass<ImageOverlayManager>(ImageOverlayManager::ENTITY);

    // Unset sizes, levels and extra values read as 0.
    model.addEntity(ImageOverlayAttributes::ENTITY)
        .addAttribute(QStringLiteral("type"), T::Integer16, true, 0)
        .addAttribute(QStringLiteral("width"), T::Float, true, 0.0)
        .addAttribute(QStringLiteral("height"), T::Float, true, 0.0)
        .addAttribute(QStringLiteral("zoomLevel"), T::Integer16, true, 0)
        .addAttribute(QStringLiteral("alpha"), T::Float, true, 0.0)
        .addAttribute(QStringLiteral("allPurposeVariable"), T::Float, true, 0.0)
        .addToOne(QStringLiteral("transformValues"), TransformValues::ENTITY,
                  QStringLiteral("imageOverlayAttributes"), DeleteRule::Cascade)
        .addToOne(QStringLiteral("imageOverlayManager"), ImageOverlayManager::ENTITY,
                  QStringLiteral("overlays"), DeleteRule::Nullify);
    model.registerSubclass<ImageOverlayAttributes>(ImageOverlayAttributes::ENTITY);

    // A new transform is the identity.
    model.addEntity(TransformValues::ENTITY)
        .addAttribute(QStringLiteral("a"), T::Float, true, 1.0)
        .addAttribute(QStringLiteral("b"), T::Float, true, 0.0)
        .addAttribute(QStringLiteral("c"), T::Float, true, 0.0)
        .addAttribute(QStringLiteral("d"), T::Float, true, 1.0)
        .addAttribute(QStringLiteral("tx"), T::Float, true, 0.0)
        .addAttribute(QStringLiteral("ty"), T::Float, true, 0.0)
        .addToOne(QStringLiteral("imageOverlayAttributes"), ImageOverlayAttributes::ENTITY,
                  QStringLiteral("transformValues"), DeleteRule::Nullify);
    model.registerSubclass<TransformValues>(TransformValues::ENTITY);
}

// Has no relationship of its own: a zoom record belongs to a project only through
// cameraZoomsForTimer, whose cascade deletes it with the project. A new record starts at zoom 1
// and position 0.
void addDynamicCameraZoom(ManagedObjectModel& model) {
    model.addEntity(DynamicCameraZoom::ENTITY)
        .addAttribute(QStringLiteral("zoomValue"), T::Float, true, 1.0)
        .addAttribute(QStringLiteral("zoomPosition"), T::Integer16, true, 0);
    model.registerSubclass<DynamicCameraZoom>(DynamicCameraZoom::ENTITY);
}

} // namespace

// Relationships name their target entity by string, so Project can refer to Snapshot before
// addSnapshot has run and the order of the helpers is free. What matters is that finalize comes
// after the last of them, when each name used as a target has been declared.
std::shared_ptr<ManagedObjectModel> StoreCatalogue::makeModel() {
    auto model = std::make_shared<ManagedObjectModel>(MODEL_NAME);
    addProject(*model);
    addSnapshot(*model);
    addSavedCameraSettings(*model);
    addOverlays(*model);
    addDynamicCameraZoom(*model);
    // Each string repeats the name of the frame's relationship to that class, so that the two
    // sides are inverses of each other.
    addLegacyImage<OriginalImage>(*model, QStringLiteral("originalImage"));
    addLegacyImage<PreviewImage>(*model, QStringLiteral("previewImage"));
    addLegacyImage<RetinaPreviewImage>(*model, QStringLiteral("retinaPreviewImage"));
    addLegacyImage<Thumbnail>(*model, QStringLiteral("thumbnail"));
    addLegacyImage<RetinaThumbnail>(*model, QStringLiteral("retinaThumbnail"));
    Error error;
    // A mistake in the declarations above cannot be repaired at run time, so qFatal ends the
    // process with the reason and no caller receives a model that failed to finalize.
    if (!model->finalize(&error))
        qFatal("store catalogue: %s", qPrintable(error.description));
    return model;
}

std::shared_ptr<const ManagedObjectModel> StoreCatalogue::managedObjectModel() {
    // C++ initializes a local static once, even when several threads make the first call together;
    // later calls only copy the pointer. The model is const here because all callers share it, so
    // code that wants to change a model has to start from makeModel.
    static const std::shared_ptr<const ManagedObjectModel> model = makeModel();
    return model;
}
