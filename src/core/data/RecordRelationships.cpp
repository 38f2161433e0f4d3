// Relationship accessors of the thin record classes (they need the complete types).
#include "core/data/DynamicCameraZoom.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/LegacyImageRecords.h"
#include "core/data/Project.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/Snapshot.h"
#include "core/data/TransformValues.h"

// The accessors here look the relationship up by its key on each call and keep no pointer of their
// own. The key is a plain string, so the compiler will not notice a misspelt one.
Project* Snapshot::project() const {
    return relatedObjectAs<Project>(QStringLiteral("project"));
}
// Must use the same key as project(), or the getter would not see what was set.
void Snapshot::setProject(Project* project) {
    setRelatedObject(QStringLiteral("project"), project);
}
// The image getters differ only in key and record type, and the two have to be changed together.
OriginalImage* Snapshot::originalImage() const {
    return relatedObjectAs<OriginalImage>(QStringLiteral("originalImage"));
}
PreviewImage* Snapshot::previewImage() const {
    return relatedObjectAs<PreviewImage>(QStringLiteral("previewImage"));
}
RetinaPreviewImage* Snapshot::retinaPreviewImage() const {
    return relatedObjectAs<RetinaPreviewImage>(QStringLiteral("retinaPreviewImage"));
}
Thumbnail* Snapshot::thumbnail() const {
    return relatedObjectAs<Thumbnail>(QStringLiteral("thumbnail"));
}
RetinaThumbnail* Snapshot::retinaThumbnail() const {
    return relatedObjectAs<RetinaThumbnail>(QStringLiteral("retinaThumbnail"));
}

Snapshot* LegacyImageRecord::snapshot() const {
    return relatedObjectAs<Snapshot>(QStringLiteral("snapshot"));
}

// Callers should be ready for null; copySettings checks both overlays' values before it copies
// between them.
TransformValues* ImageOverlayAttributes::transformValues() const {
    return relatedObjectAs<TransformValues>(QStringLiteral("transformValues"));
}
void ImageOverlayAttributes::setTransformValues(TransformValues* values) {
    setRelatedObject(QStringLiteral("transformValues"), values);
}
ImageOverlayManager* ImageOverlayAttributes::imageOverlayManager() const {
    return relatedObjectAs<ImageOverlayManager>(QStringLiteral("imageOverlayManager"));
}

ImageOverlayAttributes* TransformValues::imageOverlayAttributes() const {
    return relatedObjectAs<ImageOverlayAttributes>(QStringLiteral("imageOverlayAttributes"));
}

Project* ImageOverlayManager::project() const {
    return relatedObjectAs<Project>(QStringLiteral("project"));
}
// Builds a new list on each call and drops objects of another class. The order is not fixed, so an
// overlay is found by its type(), not by its position.
QList<ImageOverlayAttributes*> ImageOverlayManager::overlays() const {
    return relatedObjectsAs<ImageOverlayAttributes>(QStringLiteral("overlays"));
}
void ImageOverlayManager::addOverlay(ImageOverlayAttributes* overlay) {
    addRelatedObject(QStringLiteral("overlays"), overlay);
}

// Unordered as well; code that depends on frame order, such as the automatic orientation, asks
// Model for the ordered list.
QList<Snapshot*> Project::snapshots() const {
    return relatedObjectsAs<Snapshot>(QStringLiteral("snapshots"));
}

// The list is a separate copy, so copySettings can hand it to removeDynamicCameraZoomObjects while
// the relationship itself shrinks.
QList<DynamicCameraZoom*> Project::cameraZoomsForTimer() const {
    return relatedObjectsAs<DynamicCameraZoom>(QStringLiteral("cameraZoomsForTimer"));
}

// May be null, which copySettings allows for by skipping the overlay part.
ImageOverlayManager* Project::imageOverlayManager() const {
    return relatedObjectAs<ImageOverlayManager>(QStringLiteral("imageOverlayManager"));
}
void Project::setImageOverlayManager(ImageOverlayManager* manager) {
    setRelatedObject(QStringLiteral("imageOverlayManager"), manager);
}
SavedCameraSettings* Project::savedCameraSettings() const {
    return relatedObjectAs<SavedCameraSettings>(QStringLiteral("savedCameraSettings"));
}
void Project::setSavedCameraSettings(SavedCameraSettings* settings) {
    setRelatedObject(QStringLiteral("savedCameraSettings"), settings);
}
