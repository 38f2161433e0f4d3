#pragma once

#include "platform/foundation/Singleton.h"

#include <QDateTime>

#include <mutex>
#include <optional>

// The battery as the guards see it: the last reading, taken again when it is older than
// UPDATE_INTERVAL seconds (on the shared clock). Called from the main thread and from workers;
// the cached reading is read and written under a lock.
class DeviceBatteryLevelManager {
  public:
    static DeviceBatteryLevelManager* sharedDBLM();

    static constexpr double UPDATE_INTERVAL = 15.0;
    // Unplugged and below this level is too low to go on writing.
    static constexpr float LOW_LEVEL = 0.051f;

    // The platform's battery states: 0 not reported, 1 unplugged, 2 charging, 3 full.
    enum BatteryState { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

    // Refreshes a stale reading, then: unplugged and 0 <= level < LOW_LEVEL. A level or state
    // the machine cannot tell is never too low.
    bool batteryIsTooLow();
    // Refreshes a stale reading, then the level (0 to 1, negative when not reported).
    float getBatteryLevel();
    float batteryLevel() { return getBatteryLevel(); }
    // Forgets when the last reading was taken, so the next question reads the battery again.
    void resetUpdateStatus();

    float lastBatteryLevel() const;
    int lastBatteryState() const;
    std::optional<QDateTime> dateOfLastUpdate() const;

  private:
    friend class SharedInstance<DeviceBatteryLevelManager>;
    DeviceBatteryLevelManager() = default;
    // Takes a new reading when the last is missing or too old. Caller holds mutex_.
    void refreshIfStale();

    SingletonGuard singletonGuard_{QStringLiteral("DeviceBatteryLevelManager")};
    mutable std::mutex mutex_;
    float lastBatteryLevel_ = -1.0f;
    int lastBatteryState_ = Unknown;
    std::optional<double> lastUpdate_;
};
