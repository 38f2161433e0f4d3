// The frame operations of Project: adding and deleting frames, their folders and files, order.

#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/frames/FrameFolderRemoval.h"
#include "core/frames/PhotoInfoDictionary.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>

namespace {

void logSaveError(const Error& error) {
    fdWarn("frames", QStringLiteral("Unresolved error %1, %2").arg(error.description, error.domain));
}

// The project record that lives in `context`: the project itself or its twin fetched by id.
Project* projectInContext(Project* project, ManagedObjectContext* context) {
    if (project->managedObjectContext() == context)
        return project;
    if (project->objectID().isTemporaryID())
        return nullptr;
    return dynamic_cast<Project*>(context->existingObjectWithID(project->objectID()));
}

// The project folder and the frame's key, when the frame has a permanent id (never saves).
bool frameFolderParts(Snapshot* snapshot, QString* projectFolder, QString* frameKey) {
    if (snapshot == nullptr || snapshot->objectID().isTemporaryID() || snapshot->objectID().isNull())
        return false;
    Project* project = snapshot->project();
    if (project == nullptr)
        return false;
    *projectFolder = Project::getProjectStorageBasePath(project);
    *frameKey = Project::getUniqueStringIdentifierforManagedObject(snapshot);
    return !projectFolder->isEmpty() && !frameKey->isEmpty();
}

// Takes an unsaved or just-saved frame out again, with any folder it got.
void discardNewFrame(Project* project, Snapshot* frame, ManagedObjectContext* context) {
    QString projectFolder;
    QString frameKey;
    const bool hasFolder = frameFolderParts(frame, &projectFolder, &frameKey);
    project->removeRelatedObject(QStringLiteral("snapshots"), frame);
    context->deleteObject(frame);
    // Also a frame never saved: its deletion is settled, so the context holds nothing of it.
    {
        Error error;
        if (!context->save(&error))
            logSaveError(error);
    }
    if (hasFolder) {
        QString error;
        if (!ProjectFolders::removeChildFolder(projectFolder, frameKey, &error))
            fdWarn("frames", error);
    }
}

} // namespace

QString Project::originalFileNameForNewFrame(const QVariantMap& dictionary) const {
    const int format = dictionary.contains(PhotoInfoDictionary::captureFormat)
                           ? dictionary.value(PhotoInfoDictionary::captureFormat).toInt()
                           : photoCaptureFormat();
    return Snapshot::fileNameForImageKind(SnapshotImageKindOriginal, format);
}

QString Project::stageFrameFiles(const QString& projectFolder, const QList<QPair<QString, QByteArray>>& files,
                                 Error* error) {
    auto failed = [error](const Error& cause) {
        fdWarn("frames", cause.description);
        if (error != nullptr)
            *error = cause;
        return QString();
    };
    if (projectFolder.isEmpty())
        return failed(
            Error(ErrorDomain::App, 0, QStringLiteral("The project has no folder for its frames.")));
    // A hidden name no frame key can take; a kill leaves at most such a folder behind.
    const QString folder = QDir::cleanPath(projectFolder) + QStringLiteral("/.incoming-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/');
    if (!QDir().mkpath(folder))
        return failed(AtomicWrite::errorFor(errno, folder));
    for (const auto& [name, data] : files) {
        if (data.isEmpty())
            continue;
        if (!ProjectFolders::isPlainComponent(name)) {
            discardStagedFrameFiles(folder);
            return failed(Error(ErrorDomain::App, 0, QStringLiteral("Refused the file name %1").arg(name)));
        }
        if (std::optional<Error> written = AtomicWrite::writeFile(folder + name, data)) {
            discardStagedFrameFiles(folder);
            return failed(*written);
        }
    }
    return folder;
}

void Project::discardStagedFrameFiles(const QString& stagedFolder) {
    if (!stagedFolder.isEmpty())
        QDir(stagedFolder).removeRecursively();
}

int Project::discardAbandonedStagedFrames() {
    const QString root = baseBathForFileStorage();
    if (root.isEmpty())
        return 0;
    int discarded = 0;
    const QDir projects(root);
    for (const QString& project : projects.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(projects.filePath(project));
        const QStringList staged = folder.entryList({QStringLiteral(".incoming-*")},
                                                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : staged) {
            if (QDir(folder.filePath(name)).removeRecursively())
                ++discarded;
        }
    }
    if (discarded > 0)
        fdLog("frames", QStringLiteral("removed %1 unfinished frame folder(s) left by an interrupted run")
                            .arg(discarded));
    return discarded;
}

Snapshot* Project::addImage(const QByteArray& image, const QVariantMap& dictionary,
                            ManagedObjectContext* context) {
    if (image.isEmpty())
        return addImageFromStagedFiles(QString(), dictionary, context);
    if (DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow())
        return nullptr;
    const QString staged =
        stageFrameFiles(getProjectStorageBasePath(this), {{originalFileNameForNewFrame(dictionary), image}});
    if (staged.isEmpty()) {
        fdWarn("frames",
               QStringLiteral("The original of a new frame could not be written; the frame is not kept."));
        return nullptr;
    }
    return addImageFromStagedFiles(staged, dictionary, context);
}

Snapshot* Project::addImageFromStagedFiles(const QString& stagedFolder, const QVariantMap& dictionary,
                                           ManagedObjectContext* context) {
    auto refuse = [&stagedFolder]() -> Snapshot* {
        discardStagedFrameFiles(stagedFolder);
        return nullptr;
    };
    if (DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow())
        return refuse();
    if (context == nullptr)
        context = this->context();
    if (context == nullptr)
        context = managedObjectContext();
    if (context == nullptr)
        return refuse();
    // The frame joins the project record of the working context.
    Project* owner = projectInContext(this, context);
    if (owner == nullptr) {
        fdWarn("frames", QStringLiteral("Cannot add a frame: the project is not in the working context."));
        return refuse();
    }
    const QString projectFolder = stagedFolder.isEmpty() ? QString() : getProjectStorageBasePath(owner);
    if (!stagedFolder.isEmpty() && projectFolder.isEmpty())
        return refuse();

    auto* frame = context->insertNewObject<Snapshot>(Snapshot::ENTITY);
    if (frame == nullptr)
        return refuse();
    if (dictionary.value(PhotoInfoDictionary::deviceWasMirrored).toBool())
        frame->setDeviceWasMirrored(true);
    if (dictionary.contains(PhotoInfoDictionary::UIImageOrientation))
        frame->setImageOrientation(dictionary.value(PhotoInfoDictionary::UIImageOrientation).toInt());

    if (owner->lastSnapShotAdded() == nullptr)
        owner->updateValueForLastSnapshotAdded();
    if (Snapshot* latest = owner->lastSnapShotAdded()) {
        auto* latestHere = dynamic_cast<Snapshot*>(context->existingObjectWithID(latest->objectID()));
        if (latestHere != nullptr)
            frame->setOrderingIndex(latestHere->orderingIndex() + 1);
    }

    frame->setPhotoCaptureFormat(dictionary.contains(PhotoInfoDictionary::captureFormat)
                                     ? dictionary.value(PhotoInfoDictionary::captureFormat).toInt()
                                     : owner->photoCaptureFormat());
    frame->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
    owner->addRelatedObject(QStringLiteral("snapshots"), frame);
    // Previews staged beside the original come into place with it: none need making, and the
    // record says so in the same save.
    if (!stagedFolder.isEmpty()) {
        const QString folder = QDir::cleanPath(stagedFolder) + QLatin1Char('/');
        const bool both =
            QFileInfo(folder + Snapshot::fileNameForImageKind(SnapshotImageKindRetinaPreview, 0)).isFile() &&
            QFileInfo(folder + Snapshot::fileNameForImageKind(SnapshotImageKindRetinaThumbnail, 0)).isFile();
        if (both)
            frame->setNeedsPreviewImageGeneration(false);
    }
    // Fields a copy takes from its source are in the row's one save, never set after it.
    if (dictionary.contains(PhotoInfoDictionary::dateCreated))
        frame->setDateCreated(dictionary.value(PhotoInfoDictionary::dateCreated).toDateTime());
    if (dictionary.contains(PhotoInfoDictionary::needsPreviewImageGeneration))
        frame->setNeedsPreviewImageGeneration(
            dictionary.value(PhotoInfoDictionary::needsPreviewImageGeneration).toBool());

    // The staged folder becomes the frame's folder before the record is committed: a kill before
    // the commit leaves a folder no record names, never a record without its original.
    QString placedFolder;
    const ManagedObjectContext::BeforeCommit placeFiles = [&](const ManagedObjectContext::NewObjectID& idOf,
                                                              Error* hookError) {
        if (stagedFolder.isEmpty())
            return true;
        const QString frameKey = storageKeyForObjectID(idOf(frame));
        if (frameKey.isEmpty() || !ProjectFolders::isPlainComponent(frameKey)) {
            *hookError = Error(ErrorDomain::App, 0, QStringLiteral("The new frame has no storage key."));
            return false;
        }
        const QString target = QDir::cleanPath(projectFolder + QLatin1Char('/') + frameKey);
        // The row id is new under the write lock: a folder of that name is left from a save
        // that never committed.
        if (QFileInfo::exists(target))
            QDir(target).removeRecursively();
        if (::rename(QFile::encodeName(QDir::cleanPath(stagedFolder)).constData(),
                     QFile::encodeName(target).constData()) != 0) {
            *hookError = AtomicWrite::errorFor(errno, target);
            return false;
        }
        placedFolder = target;
        if (std::optional<Error> synced = AtomicWrite::syncFolder(QDir::cleanPath(projectFolder))) {
            *hookError = *synced;
            return false;
        }
        return true;
    };
    // A frame that is not saved has no key, so its original could not be stored: it is taken out
    // again rather than handed back as if the photo were kept.
    Error error;
    if (!context->save(&error, placeFiles)) {
        logSaveError(error);
        // Renamed back, which needs no descriptor: with none left (EMFILE) the folder could not be
        // removed, and would stay under the key of a frame that has no record. A staged folder
        // that cannot be removed now is removed at the next start.
        if (!placedFolder.isEmpty() &&
            ::rename(QFile::encodeName(placedFolder).constData(),
                     QFile::encodeName(QDir::cleanPath(stagedFolder)).constData()) != 0)
            QDir(placedFolder).removeRecursively();
        discardNewFrame(owner, frame, context);
        return refuse();
    }

    owner->setLastSnapShotAdded(frame);
    if (std::shared_ptr<ProjectInfoCache> cache = SharedAppCache::sharedCache()->projectCache(owner)) {
        cache->setSnapshotCount(std::nullopt);
        cache->setMostRecentSnapshotObjectID({});
    }
    return frame;
}

void Project::deleteSnapshot(Snapshot* snapshot) {
    if (snapshot == nullptr)
        return;
    ManagedObjectContext* own = managedObjectContext();
    const bool otherContext = snapshot->managedObjectContext() != own || own == nullptr;
    const bool mainContextOffMain = own != nullptr && own == context() && !Dispatch::isMainThread();
    if (otherContext || mainContextOffMain) {
        UserAlerts::postError(Error(ErrorDomain::App, 2005, QStringLiteral("Cannot delete snapshot")));
        return;
    }

    if (std::shared_ptr<ProjectInfoCache> cache = SharedAppCache::sharedCache()->projectCache(this)) {
        const ManagedObjectID id = snapshot->objectID();
        if (snapshot == lastSnapShotAdded()) {
            setLastSnapShotAdded(nullptr);
            cache->setMostRecentSnapshotObjectID({});
        }
        // A cached latest id may outlive the record pointer (the project was faulted meanwhile).
        if (cache->mostRecentSnapshotObjectID() == id)
            cache->setMostRecentSnapshotObjectID({});
        if (cache->leastRecentSnapshotObjectID() == id)
            cache->setLeastRecentSnapshotObjectID({});
    } else if (snapshot == lastSnapShotAdded()) {
        setLastSnapShotAdded(nullptr);
    }

    // The folder goes once the deletion is saved; until then the frame keeps its files.
    QString projectFolder;
    QString frameKey;
    if (frameFolderParts(snapshot, &projectFolder, &frameKey))
        FrameFolderRemoval::removeOnceDeleted(own, snapshot->objectID(), QDir::cleanPath(projectFolder),
                                              frameKey);

    removeRelatedObject(QStringLiteral("snapshots"), snapshot);
    if (std::shared_ptr<ProjectInfoCache> cache = SharedAppCache::sharedCache()->projectCache(this))
        cache->setSnapshotCount(std::nullopt);
    own->deleteObject(snapshot);
}

bool Project::saveImageDataForSnapshot(Snapshot* snapshot, const QByteArray& data, const QString& fileName) {
    const QString folder = getBasePathForSnapshotFileStorage(snapshot);
    if (folder.isEmpty() || !ProjectFolders::isPlainComponent(fileName))
        return false;
    const QString path = folder + fileName;
    if (QFileInfo::exists(path))
        return true;
    if (data.isEmpty()) {
        fdWarn("frames", QStringLiteral("Refused to write an empty file %1").arg(path));
        return false;
    }
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        const Error error = AtomicWrite::errorFor(errno, folder);
        fdWarn("frames", QStringLiteral("Error creating folder %1, %2").arg(folder, error.description));
        return false;
    }
    if (std::optional<Error> error = AtomicWrite::writeFile(path, data)) {
        fdWarn("frames", QStringLiteral("Error writing %1: %2").arg(path, error->description));
        return false;
    }
    return true;
}

bool Project::saveImageDataForSnapshot(Snapshot* snapshot, const QByteArray& data,
                                       int snapshotImageDataType) {
    if (snapshot == nullptr)
        return false;
    const QString name = snapshot->getFileNameForImageOfType(snapshotImageDataType);
    return !name.isEmpty() && saveImageDataForSnapshot(snapshot, data, name);
}

QString Project::getBasePathForSnapshotFileStorage(Snapshot* snapshot) {
    if (snapshot == nullptr || snapshot->project() == nullptr)
        return {};
    const QString base = baseBathForFileStorage();
    const QString projectKey = getUniqueStringIdentifierforManagedObject(snapshot->project());
    const QString frameKey = getUniqueStringIdentifierforManagedObject(snapshot);
    if (base.isEmpty() || projectKey.isEmpty() || frameKey.isEmpty())
        return {};
    return QStringLiteral("%1/%2/%3/").arg(base, projectKey, frameKey);
}

void Project::updateValueForLastSnapshotAdded() {
    if (snapshotsCountForProject(this) == 0)
        setLastSnapShotAdded(nullptr);
    else
        setLastSnapShotAdded(getMostRecentSnapshotForProject(this, managedObjectContext()));
}
