/*
 * Reads, writes and decodes whole image files. read() opens a descriptor, checks it and hands it
 * to QFile for reading; decode() passes the resulting bytes to ImageCodec, and write() hands its
 * bytes to AtomicWrite.
 */
#include "platform/imaging/ImageFile.h"

#include "platform/foundation/AtomicWrite.h"
#include "platform/imaging/ImagingError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Result<QByteArray> ImageFile::read(const QString& path) {
    // Opened without waiting: a named pipe or a device would otherwise hold the reader until
    // something writes to it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ImagingError::readFailed(path, errno == ENOENT ? QStringLiteral("could not be found")
                                                              : QStringLiteral("could not be opened"));
    struct stat info {};
    // fstat() looks at the open descriptor, not the path, so the file checked is the file read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ImagingError::readFailed(path, QStringLiteral("is not a file"));
    }
    QFile file;
    // With AutoCloseHandle, file closes the descriptor on every return below; only a failed open
    // still needs an explicit close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ImagingError::readFailed(path, QStringLiteral("could not be opened"));
    }
    const qint64 size = info.st_size;
    if (size == 0)
        return ImagingError::empty();
    // A file of exactly MaxFileBytes still passes.
    if (size > MaxFileBytes)
        return ImagingError::readFailed(path, QStringLiteral("is too large to open"));
    QByteArray bytes = file.readAll();
    // A file that shrank or grew after fstat() gives a different count and is refused, not
    // returned cut short.
    if (bytes.size() != size)
        return ImagingError::readFailed(path, QStringLiteral("could not be read completely"));
    return bytes;
}

std::optional<Error> ImageFile::write(const QString& path, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return ImagingError::invalidArgument(QStringLiteral("An empty image file is not saved."));
    return AtomicWrite::writeFile(path, bytes);
}

Result<DecodedImage> ImageFile::decode(const QString& path, const DecodeOptions& options) {
    Result<QByteArray> bytes = read(path);
    if (!bytes)
        return bytes.error();
    return ImageCodec::decode(*bytes, options);
}
