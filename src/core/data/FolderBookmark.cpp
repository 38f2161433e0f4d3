/*
 * Turns a local folder into a small JSON record and back, and tests whether the folder can be
 * written to. create checks the folder before it builds the record, while resolve checks the
 * record's form first and the disk last, reporting a missing folder as stale instead of failing.
 * Both return nullopt on failure and put a message in the optional error string. No state is kept
 * between calls.
 */
#include "core/data/FolderBookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

namespace FolderBookmark {

namespace {

const QString KindKey = QStringLiteral("bookmark");
const QString KindValue = QStringLiteral("folder");
const QString PathKey = QStringLiteral("path");

void fail(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

} // namespace

std::optional<QByteArray> create(const QUrl& folder, QString* error) {
    if (!folder.isLocalFile()) {
        fail(error, QStringLiteral("\"%1\" is not a folder on this computer.").arg(folder.toString()));
        return std::nullopt;
    }
    // Cleaning comes before the checks and the storing, so "/home/a/../b/" is kept as "/home/b".
    const QString path = QDir::cleanPath(folder.toLocalFile());
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isDir()) {
        fail(error, QStringLiteral("The folder \"%1\" does not exist.").arg(path));
        return std::nullopt;
    }
    const QJsonObject record{{KindKey, KindValue}, {PathKey, info.absoluteFilePath()}};
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

std::optional<Resolved> resolve(const QByteArray& bookmark, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bookmark, &parseError);
    const QJsonObject record = document.object();
    const QString path = record.value(PathKey).toString();
    // A failed parse leaves an empty document, so the reads above give empty strings and this one
    // test covers bad JSON, a wrong kind and a missing or relative path.
    if (parseError.error != QJsonParseError::NoError || record.value(KindKey).toString() != KindValue ||
        path.isEmpty() || !QDir::isAbsolutePath(path)) {
        fail(error, QStringLiteral("The saved folder reference cannot be read."));
        return std::nullopt;
    }
    return Resolved{QUrl::fromLocalFile(path), !QFileInfo(path).isDir()};
}

bool isAccessible(const QUrl& folder) {
    if (!folder.isLocalFile())
        return false;
    const QString path = folder.toLocalFile();
    // Checked with the rights the writes will use (effective ids and capabilities), not the real ones.
    return QFileInfo(path).isDir() &&
           ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace FolderBookmark
