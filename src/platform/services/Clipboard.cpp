/*
 * Puts a file on the clipboard in several formats at once, so that the program pasting it can take
 * the one it understands.
 */
#include "platform/services/Clipboard.h"

#include "platform/foundation/Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

void Clipboard::copyFile(const QString& filePath, const QImage& picture) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        fdWarn("services", QStringLiteral("No clipboard to copy %1 to").arg(filePath));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(filePath);
    auto* data = new QMimeData();
    data->setUrls({url});
    // How GNOME's and other file managers mark a copied (not cut) file.
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  "copy\n" + url.toString(QUrl::FullyEncoded).toUtf8());
    if (!picture.isNull())
        data->setImageData(picture);
    // The clipboard takes ownership of data, so it must not be deleted here.
    clipboard->setMimeData(data);
}
