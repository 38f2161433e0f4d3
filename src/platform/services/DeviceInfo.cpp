/*
 * Answers questions about the machine by passing each one to a helper class or to uname, behind
 * one shared instance that is created on first use and can be replaced under a mutex.
 */
#include "platform/services/DeviceInfo.h"

#include "platform/services/DiskSpace.h"

#include <mutex>
#include <sys/utsname.h>

namespace {

std::mutex g_mutex;
std::shared_ptr<DeviceInfo> g_shared;

} // namespace

DeviceInfo::~DeviceInfo() = default;

std::shared_ptr<DeviceInfo> DeviceInfo::shared() {
    std::lock_guard lock(g_mutex);
    if (!g_shared)
        g_shared = std::make_shared<SystemDeviceInfo>();
    return g_shared;
}

// Storing null makes the next shared() build a new SystemDeviceInfo; pointers handed out earlier
// stay valid.
void DeviceInfo::setShared(std::shared_ptr<DeviceInfo> info) {
    std::lock_guard lock(g_mutex);
    g_shared = std::move(info);
}

SystemDeviceInfo::SystemDeviceInfo(QString powerSupplyRoot, ProcessorUsage::Options processorOptions)
    : powerSupply_(std::move(powerSupplyRoot)), processor_(std::move(processorOptions)) {}

PowerSupply::Reading SystemDeviceInfo::battery() {
    return powerSupply_.read();
}

std::optional<std::uint64_t> SystemDeviceInfo::availableBytes(const QString& path, Error* error) {
    return DiskSpace::availableBytes(path, error);
}

// Callers of one instance share processor_, so each call also starts the interval that the next
// caller measures.
double SystemDeviceInfo::processorUsage() {
    return processor_.percentSinceLastCall();
}

QString SystemDeviceInfo::machine() {
    return unameMachine();
}

QString SystemDeviceInfo::unameMachine() {
    struct utsname info {};
    if (::uname(&info) != 0)
        return {};
    return QString::fromLatin1(info.machine);
}
