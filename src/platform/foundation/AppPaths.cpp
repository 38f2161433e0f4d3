/*
 * Works out the app's data folders from the environment, with home() settling the root and
 * subfolder() appending a fixed name to it, and passes each path through ensureDir() before
 * returning it.
 */
#include "platform/foundation/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString subfolder(const QString& name) {
    const QString path = AppPaths::home() + QLatin1Char('/') + name;
    AppPaths::ensureDir(path);
    return path;
}

} // namespace

QString AppPaths::home() {
    // An empty variable counts as unset here, as it does for XDG_DATA_HOME below.
    QString root = qEnvironmentVariable("FRAMEDESK_HOME");
    if (root.isEmpty()) {
        QString data = qEnvironmentVariable("XDG_DATA_HOME");
        if (data.isEmpty())
            data = QDir::homePath() + QStringLiteral("/.local/share");
        root = data + QStringLiteral("/FrameDesk");
    }
    // A relative root is resolved against the working directory: with /a as the current folder,
    // x/../y becomes /a/y.
    root = QDir::cleanPath(QDir(root).absolutePath());
    ensureDir(root);
    return root;
}

QString AppPaths::library() {
    return subfolder(QStringLiteral("Library"));
}
QString AppPaths::documents() {
    return subfolder(QStringLiteral("Documents"));
}
QString AppPaths::tmp() {
    return subfolder(QStringLiteral("tmp"));
}
QString AppPaths::preferences() {
    return subfolder(QStringLiteral("Library/Preferences"));
}

bool AppPaths::ensureDir(const QString& path) {
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}
