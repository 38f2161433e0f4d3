/*
 * Asks statvfs for the free space around a path and turns its block count into bytes.
 */
#include "platform/services/DiskSpace.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

std::optional<std::uint64_t> DiskSpace::availableBytes(const QString& path, Error* error) {
    struct statvfs info {};
    const QByteArray native = QFile::encodeName(path);
    int rc;
    // A signal may interrupt the call, which is no failure, so it is repeated.
    do {
        rc = ::statvfs(native.constData(), &info);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (error)
            *error = Error(ErrorDomain::Posix, errno, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    // Widened before multiplying, so large volumes do not overflow: 1000 blocks of 4096 give
    // 4096000 bytes.
    return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}
