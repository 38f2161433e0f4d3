#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What a project stores for the folder the user chose for auto-save: a small record of the
// folder's absolute path (JSON: {"bookmark": "folder", "path": "/..."}).
namespace FolderBookmark {

// The bookmark of a local folder that exists; none (and error set) otherwise.
std::optional<QByteArray> create(const QUrl& folder, QString* error = nullptr);

struct Resolved {
    QUrl url;
    bool stale = false; // the folder is no longer there
};
// The folder a bookmark names; none (and error set) when the data is not a bookmark.
std::optional<Resolved> resolve(const QByteArray& bookmark, QString* error = nullptr);

// The folder exists and this process may write into it.
bool isAccessible(const QUrl& folder);

} // namespace FolderBookmark
