#include "core/global/DiskSpaceCheck.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/services/DeviceInfo.h"

#include <cmath>

double DiskSpaceCheck::freeBytes() {
    Error error;
    const auto bytes = DeviceInfo::shared()->availableBytes(AppPaths::documents(), &error);
    if (!bytes) {
        fdLog("core", QStringLiteral("Error Obtaining File System Info: Domain = %1, Code = %2")
                          .arg(error.domain)
                          .arg(error.code));
        return 0;
    }
    return double(*bytes);
}

bool DiskSpaceCheck::bytesCanBeStored(double bytes, double usingRatio) {
    // Nothing to write needs no room (and asks the disk nothing).
    if (bytes <= 0)
        return true;
    return bytesCanBeStored(bytes, usingRatio, freeBytes());
}

bool DiskSpaceCheck::bytesCanBeStored(double bytes, double usingRatio, double freeBytes) {
    if (bytes <= 0)
        return true;
    // Unknown sizes and a full (or unreadable) disk refuse; the ratio alone would say NaN there.
    if (!std::isfinite(bytes) || !(freeBytes > 0))
        return false;
    return bytes / freeBytes <= usingRatio;
}

void DiskSpaceCheck::notifyNotEnoughSpace() {
    UserAlerts::post(INSUFFICIENT_SPACE_TITLE, INSUFFICIENT_SPACE_MESSAGE);
}
