/*
 * Carries one project's settings, and separately its audio folders, over to another project.
 * copySettings moves plain attributes by key through copyValues and passes soundtrack and
 * auto-export values through the project's own setters, then goes on to overlays, saved camera
 * settings and timer zooms. Overlays are matched by type and only filled in where the target
 * already has them, while the zooms are replaced by new objects. copyExternalFoldersAndFiles works
 * on disk, with ProjectFolders deriving the paths from each uniqueID and a space check ahead of
 * each copy. Both save the target at the end of a full run.
 */
#include "core/data/ProjectSettingsCopy.h"

#include "core/data/DynamicCameraZoom.h"
#include "core/data/ImageOverlayAttributes.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/SavedCameraSettings.h"
#include "core/data/TransformValues.h"
#include "core/global/DiskSpaceCheck.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <filesystem>

namespace {

// Attributes copied as they are, in the order they are copied.
const QStringList kPlainProjectAttributesBeforeAudio = {
    QStringLiteral("playbackSpeed"),
    QStringLiteral("loopPlayback"),
    QStringLiteral("usesFrontCamera"),
    QStringLiteral("projectOrientation"),
};
// Applied once the soundtrack setters have run; the split into three lists keeps the setter calls
// at their place in the copying order.
const QStringList kPlainProjectAttributesAfterAudio = {
    QStringLiteral("delayIntervalForTimer"),
    QStringLiteral("snapshotIntervalForTimer"),
    QStringLiteral("timerPhotoLimit"),
    QStringLiteral("flashSetting"),
    QStringLiteral("movieExportLoopToEndOfAudio"),
    QStringLiteral("movieExportNumberOfLoops"),
    QStringLiteral("capturesHighestResImages"),
    QStringLiteral("thumbsAreRetinaResolution"),
    QStringLiteral("videoExportQuality"),
};
const QStringList kPlainProjectAttributesAfterCameraRoll = {
    QStringLiteral("photoCaptureFormat"),         QStringLiteral("blackoutPeriodsForTimedShoot"),
    QStringLiteral("darkenScreenForTimer"),       QStringLiteral("dateTimeStamp"),
    QStringLiteral("photoQualityPrioritization"), QStringLiteral("photoBurstEnabled"),
};
// cameraDeviceType stays the target's: a lens of one camera means nothing to another.
const QStringList kSavedCameraSettingsAttributes = {
    QStringLiteral("iso"),
    QStringLiteral("exposureDuration"),
    QStringLiteral("exposureDurationCMTimeValue"),
    QStringLiteral("exposureDurationCMTimeTimeScale"),
    QStringLiteral("exposureTargetOffset"),
    QStringLiteral("focus"),
    QStringLiteral("orientation"),
    QStringLiteral("whitebalanceRed"),
    QStringLiteral("whitebalanceBlue"),
    QStringLiteral("whitebalanceGreen"),
    QStringLiteral("zoom"),
    QStringLiteral("savedSettingsOn"),
};
// The overlay's type is left out because it is the key by which source and target are paired.
const QStringList kOverlayAttributes = {
    QStringLiteral("width"),
    QStringLiteral("height"),
    QStringLiteral("zoomLevel"),
    QStringLiteral("alpha"),
    QStringLiteral("allPurposeVariable"),
};
// The six values make up one transform and belong together; leaving one out would mix the source's
// transform with the target's.
const QStringList kTransformAttributes = {
    QStringLiteral("c"),  QStringLiteral("tx"), QStringLiteral("d"),
    QStringLiteral("ty"), QStringLiteral("a"),  QStringLiteral("b"),
};

// Goes through the generic value interface, so a typed setter's extra work does not run. An
// attribute whose setter enforces rules should be copied by that setter instead. Neither object
// may be null.
void copyValues(ManagedObject* from, ManagedObject* to, const QStringList& keys) {
    for (const QString& key : keys)
        to->setValue(key, from->value(key));
}

// Returns the first overlay of that type, or null when there is none or no manager, so callers
// need no check of their own on the manager.
ImageOverlayAttributes* overlayOfType(ImageOverlayManager* manager, int type) {
    if (manager == nullptr)
        return nullptr;
    for (ImageOverlayAttributes* overlay : manager->overlays())
        if (overlay->type() == type)
            return overlay;
    return nullptr;
}

// Sum of the sizes of every file below folder.
qint64 folderSize(const QString& folder) {
    qint64 total = 0;
    // Hidden files count towards the total, while symbolic links are skipped. Files of 300 and 700
    // bytes in different subfolders give 1000; an empty folder gives 0.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace

void ProjectSettingsCopy::copySettings(Project* fromProject, Project* toProject) {
    if (fromProject == nullptr || toProject == nullptr)
        return;
    copyValues(fromProject, toProject, kPlainProjectAttributesBeforeAudio);
    // The soundtrack setters drop the target's own imported file where the Project rules say so.
    toProject->setAudioFileID(fromProject->audioFileID());
    toProject->setAudioFileTitle(fromProject->audioFileTitle());
    // An empty path is turned into nullopt, so "no imported file" reaches the setter as an absent
    // value and not as an empty name.
    const QString imported = fromProject->audioFileExternalPath();
    // A refused name is only logged; the remaining settings are still copied.
    if (!toProject->setAudioFileExternalPath(imported.isEmpty() ? std::nullopt
                                                                : std::optional<QString>(imported)))
        fdWarn("cloning", QStringLiteral("The imported soundtrack name was not taken over."));
    copyValues(fromProject, toProject, kPlainProjectAttributesAfterAudio);
    toProject->setAutoExportPicsToCamerRoll(fromProject->autoExportPicsToCamerRoll());
    copyValues(fromProject, toProject, kPlainProjectAttributesAfterCameraRoll);
    toProject->setAutoExportPicsToDirectoryURL(fromProject->autoExportPicsToDirectoryURL());
    toProject->setAutoExportDeleteOriginals(fromProject->autoExportDeleteOriginals());

    ImageOverlayManager* fromOverlays = fromProject->imageOverlayManager();
    ImageOverlayManager* toOverlays = toProject->imageOverlayManager();
    if (fromOverlays != nullptr && toOverlays != nullptr)
        toOverlays->setCurrentOverlayType(fromOverlays->currentOverlayType());

    if (SavedCameraSettings* from = fromProject->savedCameraSettings())
        if (SavedCameraSettings* to = toProject->savedCameraSettings())
            copyValues(from, to, kSavedCameraSettingsAttributes);

    // Walks the target's overlays, not the source's: no overlay is created here, a source type
    // that the target lacks is passed over, and a target overlay without a counterpart keeps its
    // values.
    if (toOverlays != nullptr) {
        for (ImageOverlayAttributes* target : toOverlays->overlays()) {
            ImageOverlayAttributes* source = overlayOfType(fromOverlays, target->type());
            if (source == nullptr)
                continue;
            copyValues(source, target, kOverlayAttributes);
            if (source->transformValues() != nullptr && target->transformValues() != nullptr)
                copyValues(source->transformValues(), target->transformValues(), kTransformAttributes);
        }
    }

    // The target's own zooms go first, otherwise the copies would be added to them: two old and
    // three copied zooms would leave five instead of three.
    toProject->removeDynamicCameraZoomObjects(toProject->cameraZoomsForTimer());
    if (ManagedObjectContext* context = toProject->managedObjectContext()) {
        for (DynamicCameraZoom* zoom : fromProject->cameraZoomsForTimer()) {
            // Each zoom becomes a new object in the target's context, so the source project keeps
            // its own.
            auto* copy = context->insertNewObject<DynamicCameraZoom>(DynamicCameraZoom::ENTITY);
            copy->setZoomValue(zoom->zoomValue());
            copy->setZoomPosition(zoom->zoomPosition());
            toProject->addDynamicCameraZoomsObject(copy);
        }
    }
    toProject->saveDataChanges();
}

void ProjectSettingsCopy::copyExternalFoldersAndFiles(Project* fromProject, Project* toProject) {
    if (fromProject == nullptr || toProject == nullptr)
        return;
    struct Pair {
        QString from;
        QString to;
        QString spaceMessage;
    };
    const QList<Pair> pairs = {
        {ProjectFolders::userRecordedAudioFolder(fromProject->uniqueID()),
         ProjectFolders::userRecordedAudioFolder(toProject->uniqueID()),
         QStringLiteral("Cannot clone user recorded audio. Not enough disk space remains.")},
        {ProjectFolders::importedAudioFolder(fromProject->uniqueID()),
         ProjectFolders::importedAudioFolder(toProject->uniqueID()),
         QStringLiteral("Cannot clone imported audio files. Not enough disk space remains.")},
    };
    for (const Pair& pair : pairs) {
        // A path is empty when the uniqueID is not a plain folder name; going on would then touch
        // the wrong place. A source folder that does not exist simply means there is nothing to
        // copy.
        if (pair.from.isEmpty() || pair.to.isEmpty() || !QFileInfo(pair.from).isDir())
            continue;
        if (!DiskSpaceCheck::bytesCanBeStored(double(folderSize(pair.from)), 0.5)) {
            UserAlerts::post(DiskSpaceCheck::INSUFFICIENT_SPACE_TITLE, pair.spaceMessage);
            DiskSpaceCheck::notifyNotEnoughSpace();
            // Leaves the whole method, not just this pair: when the voice-overs do not fit, the
            // imported audio is not tried either. A folder copied in an earlier round stays.
            return;
        }
        std::error_code error;
        // Only the parent is created here; the recursive copy makes the last folder itself but
        // would fail if the folders above it were missing.
        QDir().mkpath(QFileInfo(pair.to).absolutePath());
        // With the error_code overload, a file system failure is reported through error instead of
        // being thrown. No overwrite option is given, so a file already present in the target
        // counts as an error.
        std::filesystem::copy(pair.from.toStdString(), pair.to.toStdString(),
                              std::filesystem::copy_options::recursive, error);
        // A failed copy is logged and the loop moves on, so one folder's trouble does not hold
        // back the other.
        if (error)
            fdWarn("cloning", QStringLiteral("Error coyping folder during cloning: %1")
                                  .arg(QString::fromStdString(error.message())));
    }
    toProject->saveDataChanges();
}
