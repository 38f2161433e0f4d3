#include "platform/foundation/FileSizes.h"

#include <QFile>
#include <QLocale>

#include <cmath>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders deeper than this below the start are not counted (each level holds one descriptor).
constexpr int kMaxFolderDepth = 128;

// The allocated bytes of the regular files below the open folder dirFd (which this takes over and
// closes). Names are looked up relative to their folder, as du does, so no path is resolved from
// the root for each of a project's hundreds of thousands of files; links are not followed and
// folders that cannot be read are skipped.
std::uint64_t allocatedBytesBelow(int dirFd, int depth) {
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    const int fd = ::dirfd(dir);
    std::uint64_t total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(info.st_mode))
                total += std::uint64_t(info.st_blocks) * 512u;
            isFolder = S_ISDIR(info.st_mode);
        }
        if (isFolder && depth < kMaxFolderDepth) {
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += allocatedBytesBelow(child, depth + 1);
        }
    }
    ::closedir(dir);
    return total;
}

} // namespace

std::uint64_t FileSizes::allocatedSizeOfFolder(const QString& path) {
    if (path.isEmpty())
        return 0;
    const int root = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return root < 0 ? 0 : allocatedBytesBelow(root, 0);
}

std::uint64_t FileSizes::allocatedSizeOfFile(const QString& path) {
    if (path.isEmpty())
        return 0;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return std::uint64_t(info.st_blocks) * 512u;
}

QString FileSizes::byteCountText(std::uint64_t bytes) {
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    // Decimal units; whole kilobytes, one decimal for megabytes, two above, no trailing zeros.
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    const int decimals[] = {0, 1, 2, 2, 2};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    while (unit < 4) {
        const double factor = std::pow(10.0, decimals[unit]);
        if (std::round(value * factor) / factor < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    QString number = QLocale::c().toString(value, 'f', decimals[unit]);
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return QStringLiteral("%1 %2").arg(number, QLatin1String(units[unit]));
}
