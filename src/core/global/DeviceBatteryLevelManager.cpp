#include "core/global/DeviceBatteryLevelManager.h"

#include "platform/foundation/Clock.h"
#include "platform/services/DeviceInfo.h"

DeviceBatteryLevelManager* DeviceBatteryLevelManager::sharedDBLM() {
    // The kernel keeps the battery figures up to date by itself; there is no monitoring to
    // switch on here.
    return SharedInstance<DeviceBatteryLevelManager>::get();
}

void DeviceBatteryLevelManager::refreshIfStale() {
    const double now = Clock::shared()->now();
    // A clock set back (a test's, or the wall clock) makes the reading stale too.
    if (lastUpdate_ && now >= *lastUpdate_ && now - *lastUpdate_ <= UPDATE_INTERVAL)
        return;
    const PowerSupply::Reading reading = DeviceInfo::shared()->battery();
    lastBatteryLevel_ = reading.level;
    lastBatteryState_ = int(reading.state);
    lastUpdate_ = now;
}

bool DeviceBatteryLevelManager::batteryIsTooLow() {
    std::lock_guard lock(mutex_);
    refreshIfStale();
    return lastBatteryState_ == Unplugged && lastBatteryLevel_ >= 0.0f && lastBatteryLevel_ < LOW_LEVEL;
}

float DeviceBatteryLevelManager::getBatteryLevel() {
    std::lock_guard lock(mutex_);
    refreshIfStale();
    return lastBatteryLevel_;
}

void DeviceBatteryLevelManager::resetUpdateStatus() {
    std::lock_guard lock(mutex_);
    lastUpdate_.reset();
}

float DeviceBatteryLevelManager::lastBatteryLevel() const {
    std::lock_guard lock(mutex_);
    return lastBatteryLevel_;
}

int DeviceBatteryLevelManager::lastBatteryState() const {
    std::lock_guard lock(mutex_);
    return lastBatteryState_;
}

std::optional<QDateTime> DeviceBatteryLevelManager::dateOfLastUpdate() const {
    std::lock_guard lock(mutex_);
    if (!lastUpdate_)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(*lastUpdate_ * 1000.0));
}
