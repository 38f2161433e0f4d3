#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Writes files so that a crash, a full disk or a failed write never leaves a half-written file
// under the final name: data goes to a temporary file in the same folder, is flushed to disk, and
// is renamed over the final name; the folder is flushed too. On failure the temporary file is
// removed and any existing file stays as it was.
class AtomicWrite {
  public:
    static std::optional<Error> writeFile(const QString& path, const QByteArray& data);

    // For writers that produce the file themselves (movies, large exports): write to
    // temporaryPathFor(path), then commit(tmp, path), or discard(tmp) on failure. The temporary
    // name keeps the final extension so format detection by extension still works.
    static QString temporaryPathFor(const QString& path);
    static std::optional<Error> commit(const QString& temporaryPath, const QString& finalPath);
    static void discard(const QString& temporaryPath);
    // Flushes a folder's entries (names just created, renamed or removed in it) to disk.
    static std::optional<Error> syncFolder(const QString& folder);

    // A plain-words Error for a failed file operation with the given errno.
    static Error errorFor(int errnoValue, const QString& path);
};
