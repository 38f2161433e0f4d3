#include "core/frames/FrameStoreCheck.h"

#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

namespace {

QStringList foldersIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
}

// A folder name this store gives a record of the entity ("<store UUID>_<Entity>_p<row>"): only
// such folders are ever removed, never one of another store or of the user.
bool isKeyOfEntity(const QString& name, const QString& storeUUID, const QString& entity) {
    const QString prefix = storeUUID + QLatin1Char('_') + entity + QStringLiteral("_p");
    if (storeUUID.isEmpty() || !name.startsWith(prefix) || name.size() == prefix.size())
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i)
        if (!name.at(i).isDigit())
            return false;
    return true;
}

// Any original under any capture format's name: a frame whose file and format disagree still has
// its picture, and is left alone.
bool hasOriginal(const QString& frameFolder, const Snapshot* frame) {
    if (QFileInfo(frameFolder + QLatin1Char('/') +
                  Snapshot::fileNameForImageKind(SnapshotImageKindOriginal, frame->photoCaptureFormat()))
            .isFile())
        return true;
    return !QDir(frameFolder).entryList({QStringLiteral("original.*")}, QDir::Files).isEmpty();
}

bool removeFolder(const QString& parent, const QString& name) {
    QString error;
    if (ProjectFolders::removeChildFolder(parent, name, &error))
        return true;
    fdWarn("frames", error);
    return false;
}

} // namespace

FrameStoreCheck::Result FrameStoreCheck::run(ManagedObjectContext* context) {
    Result result;
    PersistentStoreCoordinator* coordinator =
        context != nullptr ? context->persistentStoreCoordinator() : nullptr;
    const QString root = Project::baseBathForFileStorage();
    const QFileInfo rootInfo(root);
    // Frames whose files cannot be seen are not taken for unfinished ones.
    if (coordinator == nullptr || root.isEmpty() || !rootInfo.isDir() || !rootInfo.isReadable() ||
        !rootInfo.isExecutable())
        return result;
    const QString storeUUID = coordinator->storeUUID();
    result.stagedFolders = Project::discardAbandonedStagedFrames();

    Error error;
    const QList<ManagedObject*> projects =
        context->executeFetchRequest(FetchRequest(Project::ENTITY), &error);
    if (!error.domain.isEmpty()) {
        fdWarn("frames", QStringLiteral("start-up check skipped: %1").arg(error.description));
        return result;
    }
    QSet<QString> projectKeys;
    QSet<QString> uniqueIDs;
    QList<QPair<QString, QString>> unnamedFrameFolders; // project folder, frame folder
    for (ManagedObject* object : projects) {
        auto* project = dynamic_cast<Project*>(object);
        const QString projectKey =
            project != nullptr ? Project::storageKeyForObjectID(project->objectID()) : QString();
        if (projectKey.isEmpty())
            continue;
        projectKeys.insert(projectKey);
        if (!project->uniqueID().isEmpty())
            uniqueIDs.insert(project->uniqueID());
        FetchRequest request(Snapshot::ENTITY);
        request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), project));
        Error framesError;
        const QList<ManagedObject*> frames = context->executeFetchRequest(request, &framesError);
        if (!framesError.domain.isEmpty()) {
            // Its frames unknown, nothing of this project's folder is judged.
            fdWarn("frames",
                   QStringLiteral("start-up check of a project skipped: %1").arg(framesError.description));
            continue;
        }
        const QString projectFolder = root + QLatin1Char('/') + projectKey;
        const QStringList present = foldersIn(projectFolder);
        const QSet<QString> presentSet(present.begin(), present.end());
        QSet<QString> frameKeys;
        for (ManagedObject* frameObject : frames) {
            auto* frame = dynamic_cast<Snapshot*>(frameObject);
            const QString frameKey =
                frame != nullptr ? Project::storageKeyForObjectID(frame->objectID()) : QString();
            if (frameKey.isEmpty())
                continue;
            frameKeys.insert(frameKey);
            // An older version's original kept in the store is a whole frame without files.
            if (frame->originalImage() != nullptr ||
                (presentSet.contains(frameKey) &&
                 hasOriginal(projectFolder + QLatin1Char('/') + frameKey, frame))) {
                context->refreshObject(frame, false);
                continue;
            }
            fdLog("frames", QStringLiteral("removing the unfinished frame %1 of \"%2\": it has no original")
                                .arg(frameKey, project->name()));
            // Its folder (what there is of it) goes once the removal is saved.
            project->deleteSnapshot(frame);
            ++result.unfinishedFrames;
        }
        for (const QString& name : present)
            if (!frameKeys.contains(name) && isKeyOfEntity(name, storeUUID, Snapshot::ENTITY))
                unnamedFrameFolders.append({projectFolder, name});
    }
    if (result.unfinishedFrames > 0 && !context->save(&error)) {
        // Nothing was removed; the rows and their folders stay for the next start.
        fdWarn(
            "frames",
            QStringLiteral("start-up check: removing unfinished frames failed: %1").arg(error.description));
        context->rollback();
        result.unfinishedFrames = 0;
    }

    for (const auto& [projectFolder, name] : unnamedFrameFolders)
        result.frameFolders += removeFolder(projectFolder, name);
    for (const QString& name : foldersIn(root))
        if (!projectKeys.contains(name) && isKeyOfEntity(name, storeUUID, Project::ENTITY))
            result.projectFolders += removeFolder(root, name);
    // A project's own folders are named by its UUID; other names are left alone.
    for (const QString& base : {ProjectFolders::userRecordedAudioBase(), ProjectFolders::importedAudioBase(),
                                ProjectFolders::exportedVideosBase()})
        for (const QString& name : foldersIn(base))
            if (!uniqueIDs.contains(name) && !QUuid::fromString(name).isNull())
                result.projectFolders += removeFolder(base, name);

    result.checked = true;
    if (result.unfinishedFrames + result.frameFolders + result.projectFolders + result.stagedFolders > 0)
        fdLog("frames",
              QStringLiteral("start-up check: removed %1 unfinished frame(s), %2 frame folder(s) and "
                             "%3 project folder(s) no record names")
                  .arg(result.unfinishedFrames)
                  .arg(result.frameFolders)
                  .arg(result.projectFolders));
    return result;
}
