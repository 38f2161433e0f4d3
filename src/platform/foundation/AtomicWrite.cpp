/*
 * Replaces files by filling a temporary neighbour, flushing it and renaming it over the target.
 * writeFile() runs the whole sequence: createTemporary(), writeAll(), syncFile(), close, then
 * commit(), which flushes again, renames and flushes the folder. Writers that make the file
 * themselves join at commit(). Low-level failures travel through errno, so it is copied before a
 * clean-up call can overwrite it, and errorFor() turns the copy into a message.
 */
#include "platform/foundation/AtomicWrite.h"

#include "platform/foundation/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

bool fsyncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync folders.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    // close() may change errno, and syncFolder() builds its Error from the value left here.
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// Opens a fresh temporary file next to path, giving it the permissions of the file it replaces.
int createTemporary(const QString& path, QString* tmpOut) {
    struct stat existing {};
    // With no file to replace, the new one gets 0644 as narrowed by the umask. Otherwise fchmod()
    // below copies the old mode, since a mode given to open() would lose the umask's bits.
    const bool replaces = ::stat(native(path).constData(), &existing) == 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString tmp = AtomicWrite::temporaryPathFor(path);
        // O_EXCL makes open() fail with EEXIST instead of reusing a file that is already there.
        // Only that error is worth another random name; the rest would just repeat.
        const int fd = ::open(native(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (replaces)
                (void)::fchmod(fd, existing.st_mode & 07777);
            *tmpOut = tmp;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

// write() may take fewer bytes than asked, so the loop advances by what was taken: of 10 bytes
// with 4 written, the next call starts at offset 4 with 6 left. A size of 0 succeeds without a
// call.
bool AtomicWrite::writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A result of 0 sets no errno, and callers read errno after a false answer.
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool AtomicWrite::writeAll(int fd, const QByteArray& data) {
    return writeAll(fd, data.constData(), data.size());
}

bool AtomicWrite::syncFile(int fd) {
    return ::fsync(fd) == 0;
}

bool AtomicWrite::syncFile(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = syncFile(fd);
    const int err = errno;
    ::close(fd);
    errno = err;
    return synced;
}

Error AtomicWrite::errorFor(int errnoValue, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QString text;
    switch (errnoValue) {
    case ENOSPC:
    case EDQUOT:
        text = QStringLiteral("There is not enough free disk space to save \"%1\".").arg(name);
        break;
    case EFBIG:
        text = QStringLiteral("\"%1\" is too large to be saved.").arg(name);
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        text = QStringLiteral("No permission to save \"%1\" in \"%2\".")
                   .arg(name, QFileInfo(path).absolutePath());
        break;
    case ENOENT:
    case ENOTDIR:
        text = QStringLiteral("The folder for \"%1\" does not exist: %2.")
                   .arg(name, QFileInfo(path).absolutePath());
        break;
    default:
        text = QStringLiteral("Could not save \"%1\": %2.")
                   .arg(name, QString::fromLocal8Bit(std::strerror(errnoValue)));
    }
    return Error(ErrorDomain::Posix, errnoValue, text);
}

// For /a/clip.v2.mov the suffix is "mov" and the base "clip.v2", giving /a/.clip.v2-tmp, then up
// to eight base-36 digits from 40 random bits, then .mov. Staying in the target's folder lets
// commit() rename the file instead of copying it.
QString AtomicWrite::temporaryPathFor(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    QString tmp = info.absolutePath() + QStringLiteral("/.") + base + QStringLiteral("-tmp") +
                  QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffULL, 36);
    if (!suffix.isEmpty())
        tmp += QLatin1Char('.') + suffix;
    return tmp;
}

std::optional<Error> AtomicWrite::writeFile(const QString& path, const QByteArray& data) {
    if (path.isEmpty())
        return Error(ErrorDomain::Posix, EINVAL, QStringLiteral("Could not save a file without a name."));
    QString tmp;
    const int fd = createTemporary(path, &tmp);
    if (fd < 0) {
        const int err = errno;
        fdWarn("files", QStringLiteral("cannot create a temporary file for %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return errorFor(err, path);
    }
    if (!writeAll(fd, data) || !syncFile(fd)) {
        const int err = errno;
        ::close(fd);
        ::unlink(native(tmp).constData());
        fdWarn("files",
               QStringLiteral("writing %1 failed: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return errorFor(err, path);
    }
    // close() can still report a delayed write error, so it has to succeed before the file may
    // take the final name.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(native(tmp).constData());
        return errorFor(err, path);
    }
    return commit(tmp, path);
}

std::optional<Error> AtomicWrite::commit(const QString& temporaryPath, const QString& finalPath) {
    // The writer may not have flushed its file; make the data durable before it takes the name.
    const int fd = ::open(native(temporaryPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return errorFor(err, finalPath);
    }
    if (!syncFile(fd)) {
        const int err = errno;
        ::close(fd);
        discard(temporaryPath);
        return errorFor(err, finalPath);
    }
    ::close(fd);
    // rename() swaps the name in one step, so a reader opening the path gets either the old file
    // or the new one.
    if (::rename(native(temporaryPath).constData(), native(finalPath).constData()) != 0) {
        const int err = errno;
        discard(temporaryPath);
        fdWarn("files", QStringLiteral("cannot move the new %1 into place: %2")
                            .arg(finalPath, QString::fromLocal8Bit(std::strerror(err))));
        return errorFor(err, finalPath);
    }
    // The new file already has its name by now, so the outcome of this flush does not change the
    // answer.
    fsyncFolder(QFileInfo(finalPath).absolutePath());
    return std::nullopt;
}

std::optional<Error> AtomicWrite::syncFolder(const QString& folder) {
    if (!fsyncFolder(folder))
        return errorFor(errno, folder);
    return std::nullopt;
}

void AtomicWrite::discard(const QString& temporaryPath) {
    if (!temporaryPath.isEmpty())
        ::unlink(native(temporaryPath).constData());
}
