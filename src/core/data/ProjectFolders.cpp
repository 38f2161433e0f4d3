#include "core/data/ProjectFolders.h"

#include "platform/foundation/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ProjectFolders {

namespace {

QString childOf(const QString& base, const QString& child) {
    return isPlainComponent(child) ? base + QLatin1Char('/') + child : QString();
}

void fail(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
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
    const QString path = base + QLatin1Char('/') + child;
    if (!isInside(path, base)) {
        fail(error, QStringLiteral("Refused to remove %1: it is not inside %2.").arg(path, base));
        return false;
    }
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path) || (fail(error, QStringLiteral("Could not remove %1.").arg(path)), false);
    if (!info.exists())
        return true;
    if (!info.isDir()) {
        if (QFile::remove(path))
            return true;
        fail(error, QStringLiteral("Could not remove %1.").arg(path));
        return false;
    }
    // Frame folders inside may be going at the same moment (their removal follows saved deletions
    // on whichever thread saved); an entry that vanished under us fails one pass, so look again.
    for (int pass = 0; pass < 3; ++pass) {
        if (QDir(path).removeRecursively() || !QFileInfo::exists(path))
            return true;
    }
    fail(error, QStringLiteral("Could not remove the folder %1 completely.").arg(path));
    return false;
}

} // namespace ProjectFolders
