#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <cstdint>
#include <optional>

// Free room on the file system that holds a path.
class DiskSpace {
  public:
    // Bytes an unprivileged process may still write there (statvfs: f_bavail × f_frsize).
    // Nothing, with an error in the POSIX domain, when the file system cannot be asked.
    static std::optional<std::uint64_t> availableBytes(const QString& path, Error* error = nullptr);
};
