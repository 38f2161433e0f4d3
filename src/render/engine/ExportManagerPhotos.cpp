// Frames saved to the Photos library: one frame, every frame of the current project, or the
// frames chosen in the gallery. A batch is a chain: each frame's completion starts the next, so
// one frame is saved at a time; the next few are read and written ahead, unseen,
// meanwhile. Everything but the library's own work runs on the main thread.
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/FileMetadataHelper.h"
#include "core/global/DiskSpaceCheck.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/store/ManagedObjectContext.h"
#include "render/engine/ALAssetsLibraryHandler.h"
#include "render/engine/ExportManager.h"

#include <QFileInfo>

namespace {

constexpr double kBatchDiskRatio = 0.7;
constexpr double kFrameDiskRatio = 0.1;
// Frames of a batch written ahead of the one being saved: enough to keep the disk busy, few
// enough that the bytes waiting to be written stay small.
constexpr int kFramesWrittenAhead = 4;
// The library's refusal of an album change before the user has answered its permission.
constexpr int kAlbumNotAllowedCode = 2047;

// The frame of an id in the main context; nullptr when it is gone.
Snapshot* frameWithID(const ManagedObjectID& id) {
    ManagedObjectContext* context = Model::sharedModel()->context();
    if (context == nullptr || id.isNull())
        return nullptr;
    auto* frame = dynamic_cast<Snapshot*>(context->existingObjectWithID(id));
    return frame != nullptr && !frame->isDeleted() ? frame : nullptr;
}

// The file type of the data decides the name's extension; the stored name only where the data
// does not say.
QString extensionFor(Snapshot* snapshot, const QByteArray& data) {
    const QString uti = FileMetadataHelper::imageUTIForData(data);
    if (uti == QLatin1String("public.jpeg"))
        return QStringLiteral("JPG");
    if (uti.contains(QLatin1String("heic")))
        return QStringLiteral("HEIC");
    if (uti.contains(QLatin1String("raw")))
        return QStringLiteral("DNG");
    if (uti.contains(QLatin1String("tiff")))
        return QStringLiteral("TIFF");
    if (uti.contains(QLatin1String("png")))
        return QStringLiteral("PNG");
    const QString suffix =
        QFileInfo(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot))
            .suffix()
            .toUpper();
    return suffix.isEmpty() || suffix == QLatin1String("JPEG") ? QStringLiteral("JPG") : suffix;
}

bool addsToProjectAlbum() {
    const QVariant value = UserDefaults::standard().objectForKey(ExportManager::EXPORT_TO_CUSTOM_ALBUM_KEY);
    return !value.isValid() || UserDefaults::standard().boolForKey(ExportManager::EXPORT_TO_CUSTOM_ALBUM_KEY);
}

} // namespace

PhotoLibrary* ExportManager::albumsLibary() const {
    return ALAssetsLibraryHandler::getSharedLibrary();
}

const QList<ManagedObjectID>& ExportManager::imageBatch(int type) const {
    return type == ImageExportTypeSelected ? m_selectedImagesForExport : m_imageExportSnapshots;
}

void ExportManager::endImageBatch() {
    m_imageBatchRunning = false;
    // What was written ahead and not saved goes (each waits for its write to end).
    m_stagedFrames.clear();
}

void ExportManager::stageFramesAfter(int type, int index) {
    const QList<ManagedObjectID>& frames = imageBatch(type);
    int next = m_stagedFrames.empty() ? index + 1 : m_stagedFrames.back().index + 1;
    for (; next <= index + kFramesWrittenAhead && next < frames.size(); ++next) {
        if (m_cancelAllExports)
            return;
        Snapshot* snapshot = frameWithID(frames[next]);
        if (snapshot == nullptr)
            return;
        // Its picture is decoded on the worker pool while the frames before it are saved.
        MetadataWriteResult content = FileMetadataHelper::retrieveImageDataForExportWithSnapshot(
            snapshot, FileMetadataHelper::DecodeCheck::Later);
        if (snapshot->project() != nullptr)
            snapshot->project()->cleanUpMemoryOnSnapshot(snapshot);
        // A frame that cannot be written ahead is read again in its turn, which reports it.
        if (content.data.isEmpty() ||
            !DiskSpaceCheck::bytesCanBeStored(double(content.data.size()), kFrameDiskRatio))
            return;
        PoolResult<std::optional<Error>> pictureProblem(
            [data = content.data] { return FileMetadataHelper::checkPictureDecodes(data); });
        const QString extension = extensionFor(snapshot, content.data);
        m_stagedFrames.push_back({frames[next], next, albumsLibary()->stageImageData(content.data),
                                  content.data.size(), extension, std::move(pictureProblem)});
    }
}

// --- Batches ---

void ExportManager::exportAllImages() {
    QList<ManagedObjectID> frames;
    for (Snapshot* snapshot : Model::sharedModel()->getCurrentSnapshotsOrdered())
        frames.append(snapshot->objectID());
    if (m_rendering || m_imageBatchRunning) {
        fdWarn("render",
               QStringLiteral("a render or frame export is already running; the export is not started"));
        ProgressEvent::postEnd(this);
        return;
    }
    m_imageExportSnapshots = frames;
    recursiveExportImages(ImageExportTypeAll, -1);
}

void ExportManager::exportSelectedImages(const QList<Snapshot*>& snapshots) {
    if (m_rendering || m_imageBatchRunning) {
        fdWarn("render",
               QStringLiteral("a render or frame export is already running; the export is not started"));
        ProgressEvent::postEnd(this);
        return;
    }
    m_selectedImagesForExport.clear();
    for (Snapshot* snapshot : snapshots)
        if (snapshot != nullptr)
            m_selectedImagesForExport.append(snapshot->objectID());
    recursiveExportImages(ImageExportTypeSelected, -1);
}

void ExportManager::recursiveExportImagesWithCurrentSnapshotsStartingWithIndex(int index) {
    recursiveExportImages(ImageExportTypeAll, index);
}

void ExportManager::recursiveExportSelectedImagesWithSnapshotsStartingWithIndex(int index) {
    recursiveExportImages(ImageExportTypeSelected, index);
}

// index -1: the batch start (its disk check), then the step with index 0.
void ExportManager::recursiveExportImages(int type, int index) {
    const QList<ManagedObjectID>& frames = imageBatch(type);
    if (index < 0) {
        // Nothing to save ends at once.
        if (frames.isEmpty()) {
            ProgressEvent::postEnd(this);
            return;
        }
        Snapshot* first = frameWithID(frames.first());
        const double firstBytes =
            first ? double(QFileInfo(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, first))
                               .size())
                  : 0.0;
        if (!DiskSpaceCheck::bytesCanBeStored(firstBytes * double(frames.size()), kBatchDiskRatio)) {
            DiskSpaceCheck::notifyNotEnoughSpace();
            ProgressEvent::postEnd(this);
            return;
        }
        m_cancelAllExports = false;
        m_imageBatchRunning = true;
        m_framesNotSaved.clear();
        m_framesSaved = 0;
        index = 0;
    }
    if (index >= frames.size()) {
        completeImageSavingWithType(type, nullptr);
        return;
    }
    Snapshot* frame = frameWithID(frames[index]);
    if (frame == nullptr) {
        // A frame deleted since the batch began is passed over.
        if (!m_cancelAllExports && index < frames.size() - 1)
            recursiveExportImages(type, index + 1);
        else
            completeImageSavingWithType(type, nullptr);
        return;
    }
    Project* project = frame->project();
    if (!exportImage(frame, type, {{IMAGE_EXPORT_INDEX_KEY, index}}))
        endImageBatch();
    if (project != nullptr)
        project->cleanUpMemoryOnSnapshot(frame);
}

// --- One frame ---

bool ExportManager::exportImage(Snapshot* snapshot, int forType, const QVariantMap& withInfo) {
    if (snapshot == nullptr)
        return false;
    const bool batch = forType == ImageExportTypeAll || forType == ImageExportTypeSelected;
    const int index = withInfo.value(IMAGE_EXPORT_INDEX_KEY, -1).toInt();
    // Frames written ahead and then passed over are dropped.
    while (batch && !m_stagedFrames.empty() && m_stagedFrames.front().index < index)
        m_stagedFrames.pop_front();
    if (batch && !m_stagedFrames.empty() && m_stagedFrames.front().index == index &&
        m_stagedFrames.front().frame == snapshot->objectID()) {
        StagedFrame staged = std::move(m_stagedFrames.front());
        m_stagedFrames.pop_front();
        // Written ahead but not saved: a picture that does not decode is dropped unseen.
        if (std::optional<Error> damaged = staged.pictureProblem.get()) {
            passOverUnreadableFrame(snapshot, forType, index, damaged);
            return true;
        }
        if (!DiskSpaceCheck::bytesCanBeStored(double(staged.size), kFrameDiskRatio)) {
            DiskSpaceCheck::notifyNotEnoughSpace();
            ProgressEvent::postEnd(this);
            return false;
        }
        const QString album = snapshot->project() != nullptr ? snapshot->project()->name() : QString();
        const ManagedObjectID frame = snapshot->objectID();
        albumsLibary()->writeStagedImageToSavedPhotosAlbum(
            std::move(staged.image), staged.extension,
            [this, frame, forType, withInfo, album](const QUrl& url, std::optional<Error> error) {
                Dispatch::main([this, frame, forType, withInfo, album, url, error] {
                    imageWriteCompleted(frame, forType, withInfo, album, url, error);
                });
            });
        stageFramesAfter(forType, index);
        return true;
    }
    if (batch)
        m_stagedFrames.clear();
    MetadataWriteResult content = FileMetadataHelper::retrieveImageDataForExportWithSnapshot(snapshot);
    if (content.data.isEmpty()) {
        // A picture that cannot be read is not the library's fault: said as what it is. A batch
        // goes on without it.
        passOverUnreadableFrame(snapshot, forType, index, content.error);
        return batch;
    }
    if (!DiskSpaceCheck::bytesCanBeStored(double(content.data.size()), kFrameDiskRatio)) {
        DiskSpaceCheck::notifyNotEnoughSpace();
        ProgressEvent::postEnd(this);
        return false;
    }
    // The album is named as the project is at the time of the export.
    const QString album = snapshot->project() != nullptr ? snapshot->project()->name() : QString();
    const ManagedObjectID frame = snapshot->objectID();
    albumsLibary()->writeImageDataToSavedPhotosAlbum(
        content.data, extensionFor(snapshot, content.data),
        [this, frame, forType, withInfo, album](const QUrl& url, std::optional<Error> error) {
            Dispatch::main([this, frame, forType, withInfo, album, url, error] {
                imageWriteCompleted(frame, forType, withInfo, album, url, error);
            });
        });
    if (batch)
        stageFramesAfter(forType, index);
    return true;
}

namespace {

// The frame's number in its project (its place in frame order), or none.
int frameNumberInProject(Snapshot* snapshot) {
    Project* project = snapshot != nullptr ? snapshot->project() : nullptr;
    if (project == nullptr)
        return 0;
    return int(Model::sharedModel()->getCurrentSnapshotsOrderedForProject(project).indexOf(snapshot)) + 1;
}

QString reasonOf(const std::optional<Error>& error) {
    const QString reason = error ? FileMetadataHelper::unreadableReason(*error) : QString();
    return reason.isEmpty() ? QStringLiteral("its original file cannot be read") : reason;
}

// Frames named one a line, at most this many.
constexpr int kFramesNamed = 10;

} // namespace

void ExportManager::passOverUnreadableFrame(Snapshot* snapshot, int type, int index,
                                            const std::optional<Error>& error) {
    const int number = frameNumberInProject(snapshot);
    if (type != ImageExportTypeAll && type != ImageExportTypeSelected) {
        UserAlerts::post(
            FRAME_NOT_SAVED_TITLE,
            QStringLiteral("The picture of %1 could not be read (%2), so it was not saved to "
                           "Pictures.")
                .arg(number > 0 ? QStringLiteral("frame %1").arg(number) : QStringLiteral("this frame"),
                     reasonOf(error)));
        ProgressEvent::postEnd(this);
        return;
    }
    m_framesNotSaved.append({number > 0 ? number : index + 1, reasonOf(error)});
    // On a later turn: a run of unreadable frames never nests one step in another.
    Dispatch::main([this, type, index] {
        if (!m_imageBatchRunning)
            return;
        if (!m_cancelAllExports && index < imageBatch(type).size() - 1)
            recursiveExportImages(type, index + 1);
        else
            completeImageSavingWithType(type, nullptr);
    });
}

QString ExportManager::framesNotSavedMessage(int type) const {
    const int total = int(imageBatch(type).size());
    QString message =
        QStringLiteral("%1 of %2 frames were saved to Pictures. Not saved:").arg(m_framesSaved).arg(total);
    for (int i = 0; i < m_framesNotSaved.size() && i < kFramesNamed; ++i)
        message +=
            QStringLiteral("\nFrame %1: %2.").arg(m_framesNotSaved[i].number).arg(m_framesNotSaved[i].reason);
    if (m_framesNotSaved.size() > kFramesNamed)
        message += QStringLiteral("\n…and %1 more.").arg(m_framesNotSaved.size() - kFramesNamed);
    return message;
}

void ExportManager::imageWriteCompleted(const ManagedObjectID& frame, int type, const QVariantMap& info,
                                        const QString& album, const QUrl& url,
                                        const std::optional<Error>& error) {
    if (error) {
        if (type != ImageExportTypeSingle)
            endImageBatch();
        ALAssetsLibraryHandler::handleAlbumsError(*error);
        ProgressEvent::postEnd(this);
        return;
    }
    if (type == ImageExportTypeAll || type == ImageExportTypeSelected) {
        ++m_framesSaved;
        const int index = info.value(IMAGE_EXPORT_INDEX_KEY).toInt();
        ProgressEvent::postUpdate(this,
                                  QStringLiteral("%1 / %2").arg(index + 1).arg(imageBatch(type).size()));
    }
    if (!addsToProjectAlbum()) {
        imageSavingCompletion(frame, type, info, std::nullopt);
        return;
    }
    addImageToAlbum(frame, type, info, album, url, 0);
}

void ExportManager::addImageToAlbum(const ManagedObjectID& frame, int type, const QVariantMap& info,
                                    const QString& album, const QUrl& url, int attempt) {
    ALAssetsLibraryHandler::addAssetURL(
        url, album, [this, frame, type, info, album, url, attempt](std::optional<Error> error) {
            Dispatch::main([this, frame, type, info, album, url, attempt, error] {
                const bool undetermined =
                    albumsLibary()->authorizationStatus() == PhotoLibrary::AuthorizationStatus::NotDetermined;
                const bool notAllowed = error && (error->code == kAlbumNotAllowedCode ||
                                                  error->description.contains(QLatin1String("allowed")));
                // The saved item is added again, never written again, and only a few times.
                if (undetermined && notAllowed && attempt < MAX_ALBUM_RETRIES) {
                    addImageToAlbum(frame, type, info, album, url, attempt + 1);
                    return;
                }
                imageSavingCompletion(frame, type, info, error);
            });
        });
}

void ExportManager::imageSavingCompletion(const ManagedObjectID& frame, int type, const QVariantMap& info,
                                          const std::optional<Error>& error) {
    Snapshot* snapshot = frameWithID(frame);
    if (type == ImageExportTypeSingle) {
        if (error) {
            ALAssetsLibraryHandler::handleAlbumsError(*error);
            return;
        }
        completeImageSavingWithType(type, snapshot);
        return;
    }
    if (error) {
        // The batch ends; completeImageSavingWithType posts its one "evtProgressEnd".
        ALAssetsLibraryHandler::handleAlbumsError(*error);
        m_cancelAllExports = true;
    }
    const int index = info.value(IMAGE_EXPORT_INDEX_KEY).toInt();
    if (!m_cancelAllExports && index < imageBatch(type).size() - 1) {
        recursiveExportImages(type, index + 1);
        return;
    }
    if (snapshot != nullptr && snapshot->project() != nullptr)
        snapshot->project()->cleanUpMemory();
    completeImageSavingWithType(type, snapshot);
}

void ExportManager::completeImageSavingWithType(int type, Snapshot* withSnapshot) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto post = [this, &center](const QString& name, const QVariantMap& userInfo) {
        if (Dispatch::isMainThread())
            center.post(name, this, userInfo);
        else
            Dispatch::main(
                [this, name, userInfo] { NotificationCenter::defaultCenter().post(name, this, userInfo); });
    };
    switch (type) {
    case ImageExportTypeSingle:
        post(EVT_SINGLE_IMAGE_EXPORT_SUCCESS,
             {{SNAPSHOT_KEY, QVariant::fromValue(static_cast<void*>(withSnapshot))}});
        break;
    case ImageExportTypeAll:
    case ImageExportTypeSelected: {
        const bool cancelled = m_cancelAllExports;
        // A batch the user stopped, or one an error ended (said on its own), counts nothing.
        const QString notSaved =
            m_framesNotSaved.isEmpty() || cancelled ? QString() : framesNotSavedMessage(type);
        m_framesNotSaved.clear();
        endImageBatch();
        post(ProgressEvent::END, {});
        // A batch that passed frames over is never said to be saved: it says which were not.
        if (!notSaved.isEmpty())
            UserAlerts::post(FRAMES_NOT_SAVED_TITLE, notSaved);
        else if (!cancelled)
            post(type == ImageExportTypeAll ? EVT_ALL_IMAGE_EXPORT_SUCCESS
                                            : EVT_SELECTED_IMAGE_EXPORT_SUCCESS,
                 {});
        break;
    }
    default:
        break;
    }
}
