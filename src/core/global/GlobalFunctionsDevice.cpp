// Angles, movie length, the device model, folder sizes and the disk, battery and processor guards.
#include "core/global/GlobalFunctions.h"

#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/DeviceProfile.h"
#include "core/global/DiskSpaceCheck.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"
#include "platform/services/DeviceInfo.h"

#include <QFile>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sys/stat.h>

double GlobalFunctions::DEGREES_TO_RADIANS(double degrees) {
    return degrees / 180.0 * M_PI;
}

double GlobalFunctions::RADIANS_TO_DEGREES(double radians) {
    return radians * 57.29577951308232;
}

MediaTime GlobalFunctions::calculateVideoTimeSansAudio(int64_t frames, int loops, double framesPerSecond) {
    float fps = float(framesPerSecond);
    // 1 / fps must stay a number an integer can hold; 0, negative or absent rates count as 1.
    if (!std::isfinite(fps) || fps <= 0.0f || (1.0f / fps) * 100.0f >= float(std::numeric_limits<int>::max()))
        fps = 1.0f;

    // Below 1 fps the timescale fps x m must be whole: find the smallest k that brings k / fps
    // within 5 hundredths of a whole number (0.25 -> 4, 0.5 -> 2, 0.75 -> 4).
    float m = 1.0f;
    if (fps < 1.0f) {
        const int step = int((1.0f / fps) * 100.0f);
        int k = 1;
        while (true) {
            const int rest = int((int64_t(k) * step) % 100);
            if (rest <= 5 || rest >= 95)
                break;
            ++k;
        }
        m = (1.0f / fps) * float(k);
    }
    const double value = double(m) * double(frames) * (1.0 + double(loops));
    const double timescale = double(m * fps);
    const auto clampTo = [](double v, double lo, double hi) { return std::clamp(v, lo, hi); };
    return MediaTime::make(int64_t(clampTo(value, -9.0e18, 9.0e18)),
                           int32_t(clampTo(timescale, 1.0, double(std::numeric_limits<int32_t>::max()))));
}

QString GlobalFunctions::platformString() {
    return DeviceProfile::current().model;
}

uint64_t GlobalFunctions::getCumulativeFileSizeForAllFilesInADiretory(const QString& path) {
    namespace fs = std::filesystem;
    uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(QFile::encodeName(path).toStdString(),
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The size the entry's own attributes report (folders included), links not followed.
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0)
            total += uint64_t(info.st_size);
    }
    return total;
}

// --- Disk, battery and processor ---

double GlobalFunctions::getFreeHardDriveSpaceInBytes() {
    return DiskSpaceCheck::freeBytes();
}

bool GlobalFunctions::checkIfBytesCanBeStored(double bytes, double usingRatio) {
    return DiskSpaceCheck::bytesCanBeStored(bytes, usingRatio);
}

bool GlobalFunctions::checkIfBytesCanBeStored(double bytes, double usingRatio, double freeBytes) {
    return DiskSpaceCheck::bytesCanBeStored(bytes, usingRatio, freeBytes);
}

void GlobalFunctions::notifyUserThatThereIsNotEnoughHardDriveSpace() {
    DiskSpaceCheck::notifyNotEnoughSpace();
}

void GlobalFunctions::notifyUserThatThereIsNotEnoughBattery() {
    // The text always names the threshold, not the level read.
    sendUserAlertWithTitle(
        QStringLiteral("Low Battery"),
        QStringLiteral(
            "FrameDesk has detected that your battery level has dropped to approximately %1%. In order to "
            "protect the integrity of your data, the current operation has been aborted. Please plug in "
            "or recharge your device.")
            .arg(QString::number(5.0, 'f', 0)));
    DeviceBatteryLevelManager::sharedDBLM()->resetUpdateStatus();
}

double GlobalFunctions::getCPUPercentageUsage() {
    return DeviceInfo::shared()->processorUsage();
}

bool GlobalFunctions::doesSupport4KRenderingAndPlaying() {
    return DeviceProfile::current().supports4K;
}
