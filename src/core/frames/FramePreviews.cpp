// Preview and thumbnail files of frames: one frame at a time, or a batch on a worker thread.

#include "core/data/LegacyImageRecords.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/JpegData.h"
#include "core/frames/PreviewRecords.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/DeviceProfile.h"
#include "core/progress/ProgressEndGuard.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImagingError.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QFileInfo>
#include <QImage>

#include <cmath>

namespace {

constexpr double PreviewQuality = 0.9;
// Side in points; thumbnailPixels multiplies it by the screen scale, so a scale of 2 gives 220
// pixels and a scale of 3 gives 330.
constexpr double ThumbnailPoints = 110.0;

int thumbnailPixels() {
    return int(std::lround(ThumbnailPoints * DeviceProfile::current().scale));
}

bool fileIsReadable(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isReadable() && info.size() > 0;
}

} // namespace

QByteArray Project::generateThumbImageDataWithImage(const QImage& image, int pixelDimension) {
    return jpegData(ImageOps::aspectFillSquare(image, pixelDimension, Interpolation::High), PreviewQuality);
}

QByteArray Project::generatePreviewImageDataWithImage(const QImage& image, QSize size, double quality) {
    return jpegData(ImageOps::scaled(image, size, Interpolation::High), quality);
}

// The short side becomes the smaller of the original's and the screen's short side, and the long
// side follows from the aspect ratio. With a screen short side of 1080, a 4000 x 3000 original
// gives r = 1.333 and a preview of 1440 x 1080, while an 800 x 600 original keeps its size. An
// empty size gives an invalid QSize.
QSize Project::getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(QSize size) {
    if (size.isEmpty())
        return {};
    const double w = size.width();
    const double h = size.height();
    double e = std::min(w, h);
    const double screenShortSide = DeviceProfile::current().shortSidePixels();
    if (screenShortSide < e)
        e = screenShortSide;
    const double r = w / h;
    // e is the short side in both cases: a portrait picture takes it as width, a landscape or
    // square one as height. For 3000 x 4000 with e = 1080, r is 0.75 and the preview is 1080 x
    // 1440.
    const QSizeF preview = r < 1 ? QSizeF(e, e / r) : QSizeF(r * e, e);
    // Rounding never makes the preview larger than the original.
    return QSize(std::clamp(int(std::lround(preview.width())), 1, size.width()),
                 std::clamp(int(std::lround(preview.height())), 1, size.height()));
}

// Makes whichever of the two files is missing, then brings the frame's flag in line with the disk
// and saves. No error comes back both when the files are in place and when a low battery skipped
// the work, so a caller that must tell these apart has to look at the flag.
std::optional<Error> Project::createPreviewImagesForSnapshot(Snapshot* snapshot, bool forceThruOnLowBattery) {
    if (snapshot == nullptr) {
        fdWarn("frames",
               QStringLiteral("You are trying to create preview images for a nonexistent snapshot"));
        return Error(ErrorDomain::App, 0, QStringLiteral("There is no frame to make previews for."));
    }
    // This return comes before the flag is touched, so a frame that is still marked turns up again
    // in the next list of frames to do.
    if (!forceThruOnLowBattery && DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow())
        return std::nullopt;

    std::optional<Error> failure;
    const bool needPreview =
        !QFileInfo::exists(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, snapshot));
    const bool needThumbnail =
        !QFileInfo::exists(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, snapshot));
    if (needPreview || needThumbnail) {
        const QString originalPath =
            Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot);
        // The lambda lets each step leave early on failure while the flag update and the save
        // below still run. A preview written before the thumbnail failed stays on disk, and the
        // next call then makes only the thumbnail.
        failure = [&]() -> std::optional<Error> {
            if (originalPath.isEmpty())
                return Error(ErrorDomain::App, 0, QStringLiteral("The frame has no folder yet."));
            Result<QByteArray> bytes = ImageFile::read(originalPath);
            if (!bytes)
                return bytes.error();
            // Sizes come from the header, so the decoder can skip the detail no file needs.
            Result<ImageInfo> info = ImageProbe::info(*bytes);
            if (!info)
                return info.error();
            // Previews keep the original's stored pixels, whatever tag the file carries: the
            // frame's own orientation turns every file of the frame alike when it is shown.
            const QSize shown = info->size;
            const QSize previewSize = getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(shown);
            const int thumbSide = thumbnailPixels();
            // The thumbnail cannot ask for more pixels than the original has: for a 200 x 3000
            // picture and a side of 330 this is 200. One decode serves both files, so minSize
            // takes the larger need on each axis.
            const int thumbNeeds = std::min({thumbSide, shown.width(), shown.height()});
            DecodeOptions options;
            options.minSize = previewSize.expandedTo(QSize(thumbNeeds, thumbNeeds));
            Result<DecodedImage> decoded = ImageCodec::decode(*bytes, options);
            if (!decoded)
                return decoded.error();
            // The decoded picture may be a little smaller than the header says (scaled decode
            // rounds); the sizes follow the picture actually decoded.
            const QSize actual = decoded->image.size();
            if (needPreview) {
                const QByteArray preview = generatePreviewImageDataWithImage(
                    decoded->image,
                    actual == shown ? previewSize
                                    : getGeneratedRetinaPreviewImageSizeBasedOnOriginalImageSize(actual),
                    PreviewQuality);
                // An empty result counts as a failed encoding and is stopped before it can be
                // written as a file; a failed save ends in the same error.
                if (preview.isEmpty() ||
                    !saveImageDataForSnapshot(snapshot, preview, SnapshotImageKindRetinaPreview))
                    return ImagingError::encodeFailed(QStringLiteral("JPEG"),
                                                      QStringLiteral("The preview could not be saved."));
            }
            if (needThumbnail) {
                // Cut from the decoded picture and not from the finished preview, so the thumbnail
                // does not take on the loss of a second JPEG compression.
                const QByteArray thumb = generateThumbImageDataWithImage(decoded->image, thumbSide);
                if (thumb.isEmpty() ||
                    !saveImageDataForSnapshot(snapshot, thumb, SnapshotImageKindRetinaThumbnail))
                    return ImagingError::encodeFailed(QStringLiteral("JPEG"),
                                                      QStringLiteral("The thumbnail could not be saved."));
            }
            return std::nullopt;
        }();
        if (failure)
            fdWarn("frames",
                   QStringLiteral("No previews for %1: %2").arg(originalPath, failure->description));
    }

    // Reached after a failure too, since the flag is worked out from the files on disk and not
    // from the outcome above. It must be set before saveSnapShotUpdates, whose save stores it.
    updateNeedsPreviewGenerationFlagForSnapshot(snapshot);
    saveSnapShotUpdates(snapshot);
    return failure;
}

void Project::updateNeedsPreviewGenerationFlagForSnapshot(Snapshot* snapshot) {
    if (snapshot == nullptr)
        return;
    const bool both =
        fileIsReadable(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, snapshot)) &&
        fileIsReadable(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, snapshot));
    // The flag should be the opposite of `both`, so equal values mean it is out of date. Writing
    // it only then spares an unchanged record a needless modification.
    if (snapshot->needsPreviewImageGeneration() == both)
        snapshot->setNeedsPreviewImageGeneration(!both);
}

// Clears the flag of frames whose two files are already on disk, without decoding or creating a
// picture; frames lacking a file stay marked. `recorded` is filled before the save, so together
// with a returned error it tells how many flags changed in memory, not how many were stored.
std::optional<Error> PreviewRecords::recordPreviewsFoundOnDisk(ManagedObjectContext* context, int* recorded) {
    if (recorded != nullptr)
        *recorded = 0;
    if (context == nullptr)
        return std::nullopt;
    FetchRequest request(Snapshot::ENTITY);
    request.setPredicate(Predicate::equal(QStringLiteral("needsPreviewImageGeneration"), true));
    int changed = 0;
    for (const ManagedObjectID& id : context->executeFetchRequestForObjectIDs(request)) {
        auto* snapshot = dynamic_cast<Snapshot*>(context->existingObjectWithID(id));
        // Tested again on the object itself, so that `changed` counts only frames whose flag
        // really goes from set to cleared here.
        if (snapshot == nullptr || !snapshot->needsPreviewImageGeneration())
            continue;
        Project::updateNeedsPreviewGenerationFlagForSnapshot(snapshot);
        if (!snapshot->needsPreviewImageGeneration())
            ++changed;
    }
    if (recorded != nullptr)
        *recorded = changed;
    // Both this test and the save cover the whole context, so other pending edits in it are saved
    // along, even when no flag changed.
    if (!context->hasChanges())
        return std::nullopt;
    Error error;
    if (!context->save(&error))
        return error;
    return std::nullopt;
}

// Saves everything pending in the frame's context, not just this frame, and only logs a failure.
// The save comes first so that a changed flag is written before cleanUpMemoryOnSnapshot refreshes
// the frame.
void Project::saveSnapShotUpdates(Snapshot* snapshot) {
    if (snapshot == nullptr || snapshot->managedObjectContext() == nullptr)
        return;
    ManagedObjectContext* context = snapshot->managedObjectContext();
    Error error;
    if (!context->save(&error))
        fdWarn("frames", QStringLiteral("Error Saving Snapshot: %1").arg(error.description));
    for (ManagedObject* legacy : {static_cast<ManagedObject*>(snapshot->originalImage()),
                                  static_cast<ManagedObject*>(snapshot->previewImage()),
                                  static_cast<ManagedObject*>(snapshot->retinaPreviewImage()),
                                  static_cast<ManagedObject*>(snapshot->thumbnail()),
                                  static_cast<ManagedObject*>(snapshot->retinaThumbnail())})
        if (legacy != nullptr)
            context->refreshObject(legacy, true);
    cleanUpMemoryOnSnapshot(snapshot);
    cleanUpMemory();
}

void Project::cleanUpMemoryOnSnapshot(Snapshot* snapshot) {
    if (snapshot == nullptr || snapshot->managedObjectContext() == nullptr)
        return;
    ManagedObjectContext* context = snapshot->managedObjectContext();
    context->refreshObject(snapshot, false);
    Error error;
    if (!context->save(&error))
        fdWarn("frames", QStringLiteral("Error Saving Snapshot: %1").arg(error.description));
}

// Prepares the work list for createAllThumbsAndPreviewImages, which takes only what is stored
// here, so this has to run first. Without a context or a matching frame the list becomes empty and
// does not keep its earlier content.
void Project::updateCurrentSnapshotsThatNeedPreviewGeneration() {
    QList<ManagedObjectID> found;
    if (ManagedObjectContext* own = managedObjectContext()) {
        FetchRequest request(Snapshot::ENTITY);
        request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), this) &&
                             Predicate::equal(QStringLiteral("needsPreviewImageGeneration"), true));
        if (own->countForFetchRequest(request) > 0) {
            request.setSortDescriptors(sortDescriptorsArrayForSnapshots());
            found = own->executeFetchRequestForObjectIDs(request);
        }
    }
    // Locked only for the assignment, so readers of the list do not wait for the fetch.
    std::lock_guard lock(m_previewListMutex);
    m_currentSnapshotsThatNeedPreviewGeneration = found;
}

QList<ManagedObjectID> Project::currentSnapshotsThatNeedPreviewGeneration() const {
    std::lock_guard lock(m_previewListMutex);
    return m_currentSnapshotsThatNeedPreviewGeneration;
}

// Works through the prepared list one frame at a time in a background context on the same store.
// Each frame is saved as it is finished, so an aborted run keeps what it has done, and the error
// of one frame does not stop the others.
void Project::createAllThumbsAndPreviewImages() {
    // END goes out on every way out of the job.
    ProgressEndGuard progress(this);
    // Only ids cross to this thread; each frame is read in the job's own context.
    const QList<ManagedObjectID> list = currentSnapshotsThatNeedPreviewGeneration();
    ManagedObjectContext* mainContext = context() != nullptr ? context() : managedObjectContext();
    if (list.isEmpty() || mainContext == nullptr)
        return;
    // An abort left over from an earlier run would otherwise end this one before its first frame.
    m_imageCreationShouldBeAborted = false;
    ProgressEvent::postBegin(this);

    std::unique_ptr<ManagedObjectContext> worker =
        mainContext->persistentStoreCoordinator()->newBackgroundContext();
    for (qsizetype i = 0; i < list.size();) {
        // Looked at only between frames, so the frame being worked on is completed before an abort
        // takes effect.
        if (m_imageCreationShouldBeAborted) {
            fdLog("frames", QStringLiteral("aborted"));
            break;
        }
        const ManagedObjectID id = list.at(i);
        ++i;
        auto* frame = dynamic_cast<Snapshot*>(worker->existingObjectWithID(id));
        // The list may be older than the store: a frame deleted or given its previews since then
        // is passed over, without a progress step.
        if (frame == nullptr || !frame->needsPreviewImageGeneration())
            continue;
        // With false, a low battery skips the frame; its step is still posted and the loop goes
        // on.
        createPreviewImagesForSnapshot(frame, false);
        // i has already moved on, so steps count from 1: with five frames the first posts 1 of 5
        // and the last 5 of 5.
        ProgressEvent::postStep(this, i, list.size());
        // The main context's copy of the frame is refreshed where it lives.
        Dispatch::main([mainContext, id] {
            if (ManagedObject* object = mainContext->objectRegisteredForID(id))
                mainContext->refreshObject(object, true);
        });
    }
}
