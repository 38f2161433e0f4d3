#include "core/data/ProjectFolders.h"

#include "platform/foundation/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProjectFolders {

namespace {

QString childOf(const QString& base, const QString& child) {
    return isPlainComponent(child) ? base + QLatin1Char('/') + child : QString();
}

void fail(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

bool removeTreeAt(int parent, const char* name);

// Removes what it can of what the directory open as fd holds (fd is taken); links are removed,
// not followed. Whether it all went shows when the directory itself is removed.
void emptyDirectory(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isDirectory = S_ISDIR(status.st_mode);
        }
        if (isDirectory)
            removeTreeAt(::dirfd(dir), name);
        else
            ::unlinkat(::dirfd(dir), name, 0);
    }
    ::closedir(dir);
}

// Removes parent/name with everything in it; a missing entry counts as removed.
bool removeTreeAt(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        // A file or a link: removed itself.
        if (errno == ENOTDIR || errno == ELOOP)
            return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
        return false;
    }
    emptyDirectory(fd);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace

QString exportedVideosBase() {
    return AppPaths::documents() + QStringLiteral("/exportedvideos");
}
QString importedAudioBase() {
    return AppPaths::documents() + QStringLiteral("/audio/importedaudio");
}
QString userRecordedAudioBase() {
    return AppPaths::documents() + QStringLiteral("/audio/userrecorded");
}

QString exportedVideosFolder(const QString& uniqueID) {
    return childOf(exportedVideosBase(), uniqueID);
}
QString importedAudioFolder(const QString& uniqueID) {
    return childOf(importedAudioBase(), uniqueID);
}
QString userRecordedAudioFolder(const QString& uniqueID) {
    return childOf(userRecordedAudioBase(), uniqueID);
}

bool isPlainComponent(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool isInside(const QString& path, const QString& folder) {
    const QFileInfo folderInfo(folder);
    const QString root =
        folderInfo.exists() ? folderInfo.canonicalFilePath() : QDir::cleanPath(folderInfo.absoluteFilePath());
    // Resolve the parent (which must exist for anything to be there); the last component stays as
    // named so that a link is judged by where it sits, not where it points.
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QFileInfo parent(info.absolutePath());
    const QString parentPath =
        parent.exists() ? parent.canonicalFilePath() : QDir::cleanPath(parent.absoluteFilePath());
    const QString full = parentPath + QLatin1Char('/') + info.fileName();
    return !root.isEmpty() && isPlainComponent(info.fileName()) && full.startsWith(root + QLatin1Char('/'));
}

bool removeChildFolder(const QString& base, const QString& child, QString* error) {
    if (!isPlainComponent(child)) {
        fail(
            error,
            QStringLiteral("Refused to remove \"%1\" inside %2: not a single folder name.").arg(child, base));
        return false;
    }
    // Everything happens relative to the base's descriptor and no link is followed, so nothing
    // outside base/child can be reached, whatever changes on disk meanwhile.
    const int parent = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        if (errno == ENOENT)
            return true;
        fail(error, QStringLiteral("Could not open %1 to remove %2.").arg(base, child));
        return false;
    }
    const QByteArray name = QFile::encodeName(child);
    // Frame folders inside may be going at the same moment (their removal follows saved deletions
    // on whichever thread saved); an entry that vanished under us is gone, one that came is
    // caught by another pass.
    bool removed = false;
    for (int pass = 0; pass < 3 && !removed; ++pass)
        removed = removeTreeAt(parent, name.constData());
    ::close(parent);
    if (!removed)
        fail(error, QStringLiteral("Could not remove the folder %1 completely.")
                        .arg(base + QLatin1Char('/') + child));
    return removed;
}

} // namespace ProjectFolders
