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
    // Flushes a folder's entries (names just created, renamed or removed in it) to disk; a file
    // system that cannot flush folders counts as done.
    static std::optional<Error> syncFolder(const QString& folder);

    // The durable write for writers that keep a descriptor of their own (every other file write of
    // the app goes through the operations above). writeAll writes every byte (an interrupted
    // write goes on; one that makes no progress fails with ENOSPC); syncFile flushes the file's
    // bytes to disk, by descriptor or by path. Each answers false with errno set.
    static bool writeAll(int fd, const char* data, qint64 size);
    static bool writeAll(int fd, const QByteArray& data);
    static bool syncFile(int fd);
    static bool syncFile(const QString& path);

    // A plain-words Error for a failed file operation with the given errno.
    static Error errorFor(int errnoValue, const QString& path);
};
