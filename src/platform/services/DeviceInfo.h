#pragma once

#include "platform/foundation/Error.h"
#include "platform/services/PowerSupply.h"
#include "platform/services/ProcessorUsage.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// What the app asks of the machine it runs on: battery, free disk room, the processor use of its
// threads and the machine's name. One interface so tests can put a fake machine in its place.
// Every operation may be called from any thread.
class DeviceInfo {
  public:
    virtual ~DeviceInfo();

    virtual PowerSupply::Reading battery() = 0;
    // Free bytes on the volume holding path; nothing (and an error) when it cannot be read.
    virtual std::optional<std::uint64_t> availableBytes(const QString& path, Error* error) = 0;
    // Percent of one core used by the app's threads since the previous call; -1 when unknown.
    virtual double processorUsage() = 0;
    // The hardware name, as `uname -m` prints it ("x86_64", "aarch64").
    virtual QString machine() = 0;

    // The one in use: the real machine unless a test installed another.
    static std::shared_ptr<DeviceInfo> shared();
    // nullptr puts the real machine back.
    static void setShared(std::shared_ptr<DeviceInfo> info);
};

// The running Linux machine: /sys/class/power_supply, statvfs, /proc/self/task and uname.
class SystemDeviceInfo : public DeviceInfo {
  public:
    explicit SystemDeviceInfo(QString powerSupplyRoot = PowerSupply::defaultRoot(),
                              ProcessorUsage::Options processorOptions = {});

    PowerSupply::Reading battery() override;
    std::optional<std::uint64_t> availableBytes(const QString& path, Error* error) override;
    double processorUsage() override;
    QString machine() override;

    // uname(2)'s machine field; empty when uname fails.
    static QString unameMachine();

  private:
    PowerSupply powerSupply_;
    ProcessorUsage processor_;
};
