#include "platform/foundation/FileSizes.h"

#include <QFile>
#include <QLocale>

#include <cmath>
#include <filesystem>

#include <sys/stat.h>

std::uint64_t FileSizes::allocatedSizeOfFolder(const QString& path) {
    namespace fs = std::filesystem;
    if (path.isEmpty())
        return 0;
    std::uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(QFile::encodeName(path).toStdString(),
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            total += std::uint64_t(info.st_blocks) * 512u;
    }
    return total;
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
