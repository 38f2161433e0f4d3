/*
 * Shows a file in the desktop's file manager by an asynchronous D-Bus call, and opens the
 * containing folder through AppLauncher when there is no bus or the call fails.
 */
#include "platform/services/FileManager.h"

#include "platform/foundation/Log.h"
#include "platform/services/AppLauncher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

namespace {

// For /tmp/a.png this opens /tmp; the file itself is not selected.
void openFolderOf(const QString& filePath) {
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!AppLauncher::shared()->openURL(QUrl::fromLocalFile(folder)))
        fdWarn("services", QStringLiteral("No file manager showed %1").arg(folder));
}

} // namespace

void FileManager::showItem(const QString& filePath) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(filePath);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("ShowItems"));
    // ShowItems takes a list of addresses and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)} << QString();
    // The watcher has no parent and frees itself once answered. The handler captures the path by
    // value because showItem has long returned by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [filePath](QDBusPendingCallWatcher* answered) {
                         const QDBusPendingReply<> reply = *answered;
                         answered->deleteLater();
                         if (!reply.isError())
                             return;
                         fdLog("services", QStringLiteral("No file manager on the session bus (%1): the "
                                                          "folder opens instead")
                                               .arg(reply.error().name()));
                         openFolderOf(filePath);
                     });
}
