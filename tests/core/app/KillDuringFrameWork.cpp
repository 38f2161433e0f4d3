/*
 * Reads a home folder into plain values and compares two such readings, so a test can tell whether
 * interrupted work left a consistent state. readStoreOnDisk checks the database file, walks its
 * projects and frames, then compares the folders on disk with the keys gathered on that walk. What
 * it finds wrong becomes lines of text in problems, and sameFrames likewise answers with text, so
 * an empty list means nothing was found. copyTree gives each run its own copy of a prepared home.
 * Reading changes a process-wide base folder for its duration, so two readings must not overlap.
 */
#include "KillDuringFrameWork.h"

#include "core/data/LegacyImageRecords.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "support/AppStoreSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>

namespace killtest {

namespace {

// A file that cannot be opened and an empty one both give empty bytes; the callers below treat
// either as a missing picture.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder that does not exist gives an empty list, so a project without files or a home without
// audio adds no problem. Hidden folders are listed so that leftovers with a leading dot are seen
// too.
QStringList foldersIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The pointer leads into projects, so it holds only while this StoreOnDisk lives and its list is
// unchanged. With equal names the first one read wins; an unknown name gives null.
const ProjectOnDisk* StoreOnDisk::project(const QString& name) const {
    for (const ProjectOnDisk& p : projects)
        if (p.name == name)
            return &p;
    return nullptr;
}

StoreOnDisk readStoreOnDisk(const QString& home) {
    StoreOnDisk result;
    const QString storePath = home + QStringLiteral("/Documents/FrameDesk1.sqlite");
    const QStringList integrity = testsupport::sqlite3(storePath, QStringLiteral("PRAGMA integrity_check;"));
    // A sound store answers with the single line "ok". Any other answer is recorded, yet reading
    // goes on, so one result can also show which rows and folders are affected.
    if (integrity != QStringList{QStringLiteral("ok")})
        result.problems << QStringLiteral("integrity check: %1").arg(integrity.join(QLatin1Char(' ')));
    testsupport::AppStore store = testsupport::openAppStore(storePath);
    // Returning here comes before the base folder is changed, so there is nothing to put back.
    // Without rows no folder can be judged, hence no folder checks either.
    if (!store.ok) {
        result.problems << QStringLiteral("the store does not open: %1").arg(store.error.description);
        return result;
    }
    const QString base = home + QStringLiteral("/Library/allprojectfiles");
    const QString previousBase = Project::baseBathForFileStorage();
    Project::setBaseBathForFileStorage(base);

    QSet<QString> projectKeys;
    QSet<QString> uniqueIDs;
    for (ManagedObject* object : store.context->executeFetchRequest(FetchRequest(Project::ENTITY))) {
        auto* project = dynamic_cast<Project*>(object);
        ProjectOnDisk shown;
        shown.name = project->name();
        const QString key = Project::getUniqueStringIdentifierforManagedObject(project);
        projectKeys.insert(key);
        uniqueIDs.insert(project->uniqueID());
        FetchRequest request(Snapshot::ENTITY);
        request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), project));
        // sameFrames pairs frames by position, so they must be read in the project's own order.
        request.setSortDescriptors(Project::sortDescriptorsArrayForSnapshots());
        QSet<QString> frameKeys;
        for (ManagedObject* frameObject : store.context->executeFetchRequest(request)) {
            auto* frame = dynamic_cast<Snapshot*>(frameObject);
            // The size before the append is this frame's index, so the first is "frame 0", the
            // same numbering sameFrames uses.
            const QString where = QStringLiteral("%1 frame %2").arg(shown.name).arg(shown.frames.size());
            frameKeys.insert(Project::getUniqueStringIdentifierforManagedObject(frame));
            FrameOnDisk f;
            f.orientation = frame->imageOrientation();
            f.dateCreated = frame->dateCreated();
            f.captureFormat = frame->photoCaptureFormat();
            f.mirrored = frame->deviceWasMirrored();
            const OriginalImage* legacy = frame->originalImage();
            // An original kept in the store takes precedence; the file is read only when the frame
            // has no such record.
            f.original =
                legacy != nullptr
                    ? legacy->imageData()
                    : bytesOf(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame));
            if (f.original.isEmpty())
                result.problems << QStringLiteral("%1 has no original").arg(where);
            else if (QImage::fromData(f.original).isNull())
                result.problems << QStringLiteral("%1: its original is not a whole picture").arg(where);
            // A frame still marked as needing previews may lack them. Once the mark is cleared,
            // both kinds must decode, and each one that fails adds its own line.
            if (!frame->needsPreviewImageGeneration()) {
                for (int kind : {SnapshotImageKindRetinaPreview, SnapshotImageKindRetinaThumbnail})
                    if (QImage::fromData(bytesOf(Snapshot::getImagePathForImageOfKind(kind, frame))).isNull())
                        result.problems
                            << QStringLiteral("%1 counts its previews as made without them").arg(where);
            }
            shown.frames.append(f);
        }
        for (const QString& folder : foldersIn(base + QLatin1Char('/') + key))
            if (!frameKeys.contains(folder))
                result.problems << QStringLiteral("%1 holds the folder %2, named by none of its frames")
                                       .arg(shown.name, folder);
        result.projects.append(shown);
    }
    // Must follow the loop over projects: until projectKeys is complete, folders of projects not
    // yet read would count as strays.
    for (const QString& folder : foldersIn(base))
        if (!projectKeys.contains(folder))
            result.problems << QStringLiteral("the project folder %1 is named by no project").arg(folder);
    // Audio folders are matched by the project's uniqueID, not by the key that names its picture
    // folder.
    for (const QString& audio : {QStringLiteral("userrecorded"), QStringLiteral("importedaudio")})
        for (const QString& folder : foldersIn(home + QStringLiteral("/Documents/audio/") + audio))
            if (!uniqueIDs.contains(folder))
                result.problems
                    << QStringLiteral("the %1 folder %2 belongs to no project").arg(audio, folder);
    Project::setBaseBathForFileStorage(previousBase);
    return result;
}

// Compares only indexes present in both lists, then reports a shortfall once. With 3 source
// frames, 2 copied and a count of 3, frames 0 and 1 are compared and the last line says 2 frames,
// 3 expected. A caller that accepts a partial copy passes the copy's own size as count.
QStringList sameFrames(const ProjectOnDisk& source, const ProjectOnDisk& copy, int count) {
    QStringList found;
    for (int i = 0; i < count && i < source.frames.size() && i < copy.frames.size(); ++i) {
        const FrameOnDisk& a = source.frames[i];
        const FrameOnDisk& b = copy.frames[i];
        const QString where = QStringLiteral("%1 frame %2").arg(copy.name).arg(i);
        if (a.orientation != b.orientation)
            found << QStringLiteral("%1: orientation %2, its source's %3")
                         .arg(where)
                         .arg(b.orientation)
                         .arg(a.orientation);
        if (a.dateCreated != b.dateCreated)
            found << QStringLiteral("%1: date %2, its source's %3")
                         .arg(where, b.dateCreated.toString(Qt::ISODateWithMs),
                              a.dateCreated.toString(Qt::ISODateWithMs));
        if (a.captureFormat != b.captureFormat)
            found << QStringLiteral("%1: format %2, its source's %3")
                         .arg(where)
                         .arg(b.captureFormat)
                         .arg(a.captureFormat);
        if (a.mirrored != b.mirrored)
            found << QStringLiteral("%1: mirrored %2, its source %3")
                         .arg(where)
                         .arg(b.mirrored)
                         .arg(a.mirrored);
        if (a.original != b.original)
            found << QStringLiteral("%1: its original differs from its source's").arg(where);
    }
    if (count > source.frames.size() || count > copy.frames.size())
        found << QStringLiteral("%1 has %2 frames, %3 expected")
                     .arg(copy.name)
                     .arg(copy.frames.size())
                     .arg(count);
    return found;
}

// The first failure stops the copying and leaves what was already copied in place. QFile::copy
// does not overwrite, so the target must not already hold files of the same names.
bool copyTree(const QString& from, const QString& to) {
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // With from "/a" and to "/t", the entry "/a/b/c.jpg" goes to "/t/b/c.jpg".
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(path);
        // Folders are made in their own right, so empty ones are carried over too. For a file the
        // parent is made first, which frees the copy from depending on the order the iterator
        // visits entries.
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

} // namespace killtest
