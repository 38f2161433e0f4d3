/*
 * Moves a regular file by renaming it, so the target name does not show a half-written file. Both
 * public functions run moveInto() and differ in the rename function they pass: one refuses an
 * existing target, the other replaces it. The source is flushed first; if the target is on another
 * file system, the data is copied to a temporary file beside it, that file is renamed, and the
 * source is removed last.
 */
#include "platform/media/FileMove.h"

#include "platform/foundation/AtomicWrite.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

bool fail(Error* error, int err, const QString& what) {
    if (error)
        *error = Error(ErrorDomain::Posix, err,
                       QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err))));
    return false;
}

// rename(2) that refuses to replace; falls back to a check before renaming where the file
// system does not know RENAME_NOREPLACE.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Other codes are real answers for the caller: EEXIST for a taken name, EXDEV to make
    // moveInto() copy.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st;
    // lstat also finds a symbolic link whose target is gone, so such a name counts as taken.
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Copies from into a new temporary file in to's folder and flushes it; returns its name.
int copyToTemporary(const QByteArray& from, const QByteArray& to, QByteArray* temporary) {
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    // A hidden name, so folder listings never show the half-copied file.
    const QFileInfo target(QFile::decodeName(to));
    // For /music/a.caf this is /music/.a.caf.partXXXXXX, and mkostemp fills in the X's. Lying in
    // the target's folder keeps the later rename within one file system.
    QByteArray pattern =
        QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()) + ".partXXXXXX";
    const int out = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (n == 0)
            break;
        if (!AtomicWrite::writeAll(out, buffer.data(), n)) {
            err = errno;
            break;
        }
    }
    // Flushed before the caller renames it, so the final name does not appear ahead of its data.
    if (!err && !AtomicWrite::syncFile(out))
        err = errno;
    // Closing can report a late write error; an earlier error takes precedence.
    if (::close(out) < 0 && !err)
        err = errno;
    ::close(in);
    if (err) {
        ::unlink(pattern.constData());
        return err;
    }
    *temporary = pattern;
    return 0;
}

} // namespace

namespace {

using RenameFn = int (*)(const QByteArray&, const QByteArray&);

// Returns 0 or an errno value, as renameNoReplace() does, so moveInto() can use either.
int renameReplacing(const QByteArray& from, const QByteArray& to) {
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

bool moveInto(const QString& from, const QString& to, Error* error, RenameFn renameFile) {
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    struct stat st;
    if (::stat(src.constData(), &st) != 0)
        return fail(error, errno, QStringLiteral("Cannot move %1").arg(from));
    if (!S_ISREG(st.st_mode))
        return fail(error, EINVAL, QStringLiteral("Cannot move %1, it is not a file").arg(from));

    if (!AtomicWrite::syncFile(from))
        return fail(error, errno, QStringLiteral("Cannot flush %1 to disk").arg(from));

    int err = renameFile(src, dst);
    if (err == EXDEV) {
        QByteArray temporary;
        err = copyToTemporary(src, dst, &temporary);
        if (err != 0)
            return fail(error, err, QStringLiteral("Cannot copy %1 to %2").arg(from, to));
        // Uses the same rename function, so a target that appeared during the copy is still
        // refused or replaced as asked.
        err = renameFile(temporary, dst);
        if (err != 0) {
            ::unlink(temporary.constData());
            return fail(error, err, QStringLiteral("Cannot move %1 to %2").arg(from, to));
        }
        // The new name is flushed before the source is removed, so that a crash in between leaves
        // a copy.
        AtomicWrite::syncFolder(QFileInfo(to).absolutePath());
        ::unlink(src.constData());
        AtomicWrite::syncFolder(QFileInfo(from).absolutePath());
        return true;
    }
    if (err != 0)
        return fail(error, err, QStringLiteral("Cannot move %1 to %2").arg(from, to));
    AtomicWrite::syncFolder(QFileInfo(to).absolutePath());
    return true;
}

} // namespace

// An existing target gives an EEXIST error and leaves the source where it was.
bool moveFileAtomically(const QString& from, const QString& to, Error* error) {
    return moveInto(from, to, error, renameNoReplace);
}

bool replaceFileAtomically(const QString& from, const QString& to, Error* error) {
    return moveInto(from, to, error, renameReplacing);
}
