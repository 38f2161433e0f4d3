#pragma once

#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/DeviceProfile.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/services/DeviceInfo.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "support/UiTestSupport.h"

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

// Every test starts from the real machine, a fresh battery cache, no hooks and no alerts, and
// leaves nothing on screen.
class GlobalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DeviceInfo::setShared(nullptr);
        DeviceProfile::resetToSystem();
        GlobalFunctions::setHooks({});
        SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
        AlertLog::shared().clear();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        DeviceInfo::setShared(nullptr);
        DeviceProfile::resetToSystem();
        Clock::setShared(nullptr);
        GlobalFunctions::setHooks({});
        SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    }
};
