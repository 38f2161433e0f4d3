#pragma once

#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/DeviceProfile.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Clock.h"
#include "platform/services/DeviceInfo.h"
#include "support/TestSupport.h"
#include "support/UserAlertRecorder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

// A machine whose figures the test sets. Counts how often the battery is read.
class FakeMachine : public DeviceInfo {
  public:
    PowerSupply::Reading battery() override {
        ++batteryReads;
        return reading;
    }
    std::optional<std::uint64_t> availableBytes(const QString& path, Error* error) override {
        askedPath = path;
        if (!freeBytes) {
            if (error)
                *error = Error(ErrorDomain::Posix, 5, QStringLiteral("Input/output error"));
            return std::nullopt;
        }
        return *freeBytes;
    }
    double processorUsage() override { return cpu; }
    QString machine() override { return QStringLiteral("fake-machine"); }

    PowerSupply::Reading reading;
    std::atomic<int> batteryReads{0};
    std::optional<std::uint64_t> freeBytes = 1'000'000'000;
    QString askedPath;
    double cpu = 0;
};

// The state these operations keep between calls: the real machine, the phone profile, no hooks
// and a fresh battery cache.
inline void resetGlobalState() {
    DeviceInfo::setShared(nullptr);
    DeviceProfile::resetToSystem();
    Clock::setShared(nullptr);
    GlobalFunctions::setHooks({});
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
}

// Every test starts from a reset state and hears the alerts of UserAlerts.
class GlobalTest : public ::testing::Test {
  protected:
    void SetUp() override { resetGlobalState(); }
    void TearDown() override { resetGlobalState(); }
    // Waits for the n-th alert (counted from the first of the test).
    bool waitForAlert(int n = 1) const {
        return testsupport::waitUntil([this, n] { return alerts.count() >= n; });
    }

    testsupport::UserAlertRecorder alerts;
};
