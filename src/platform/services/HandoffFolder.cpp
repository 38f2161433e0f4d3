/*
 * Gives each hand-off a randomly named folder of its own, so two files with the same name never
 * meet, and clears what earlier runs left. emptyAtStartup has to run before the first makeFolder
 * of a run, since it removes every entry it finds.
 */
#include "platform/services/HandoffFolder.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QUuid>

QString HandoffFolder::root() {
    return QDir(AppPaths::tmp()).filePath(QStringLiteral("handoff"));
}

QString HandoffFolder::makeFolder() {
    const QString folder = QDir(root()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!AppPaths::ensureDir(folder)) {
        fdWarn("services", QStringLiteral("Cannot make the hand-off folder %1").arg(folder));
        return {};
    }
    return folder;
}

QString HandoffFolder::usableFileName(const QString& name, const QString& fallback) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return fallback;
    return name;
}

bool HandoffFolder::emptyAtStartup() {
    QDir dir(root());
    if (!dir.exists())
        return true;
    bool emptied = true;
    // System is needed to list links whose target is gone; without it they would stay behind
    // unnoticed.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QString path = dir.filePath(entry);
        const QFileInfo info(path);
        // isDir follows links, so a link to a folder is removed as a file; removeRecursively would
        // empty the folder it points to.
        const bool removed =
            info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed) {
            fdWarn("services", QStringLiteral("Cannot remove the old hand-off %1").arg(path));
            emptied = false;
        }
    }
    return emptied;
}
