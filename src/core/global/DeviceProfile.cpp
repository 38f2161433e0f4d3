#include "core/global/DeviceProfile.h"

#include "platform/services/DeviceInfo.h"

#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

std::mutex g_mutex;
std::optional<DeviceProfile> g_current;

// Encoding and playing 3840 x 2160 frames holds several full frames in memory at once;
// below this the app keeps to the halved render sizes.
constexpr double kMinimumMemoryFor4K = 2.0 * 1024 * 1024 * 1024;

double physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return double(pages) * double(pageSize);
}

} // namespace

DeviceProfile DeviceProfile::system() {
    DeviceProfile p;
    p.model = DeviceInfo::shared()->machine();
    p.supports4K = physicalMemoryBytes() >= kMinimumMemoryFor4K;
    return p;
}

DeviceProfile DeviceProfile::current() {
    std::lock_guard lock(g_mutex);
    if (!g_current)
        g_current = system();
    return *g_current;
}

void DeviceProfile::setCurrent(const DeviceProfile& profile) {
    std::lock_guard lock(g_mutex);
    g_current = profile;
}

void DeviceProfile::resetToSystem() {
    std::lock_guard lock(g_mutex);
    g_current.reset();
}
