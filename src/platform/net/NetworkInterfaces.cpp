#include "platform/net/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

constexpr unsigned kRouteUp = 0x1; // RTF_UP

std::optional<unsigned long> parseHex(const std::string& text) {
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

SystemNetworkInterfaceSource::SystemNetworkInterfaceSource(std::string routeTablePath)
    : routeTablePath_(std::move(routeTablePath)) {}

std::optional<std::vector<NetworkInterfaceEntry>> SystemNetworkInterfaceSource::interfaces() const {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<NetworkInterfaceEntry> entries;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        NetworkInterfaceEntry entry;
        entry.name = item->ifa_name != nullptr ? item->ifa_name : "";
        entry.up = (item->ifa_flags & IFF_UP) != 0;
        entry.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        if (item->ifa_addr != nullptr && item->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr)
                entry.ipv4 = text;
        }
        entries.push_back(std::move(entry));
    }
    freeifaddrs(list);
    return entries;
}

std::optional<std::string> SystemNetworkInterfaceSource::defaultRouteInterface() const {
    std::ifstream in(routeTablePath_);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return defaultRouteInTable(text.str());
}

std::optional<std::string> SystemNetworkInterfaceSource::defaultRouteInTable(std::string_view table) {
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line); // header
    std::optional<std::string> best;
    unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        const auto destinationValue = parseHex(destination);
        const auto maskValue = parseHex(mask);
        const auto flagValue = parseHex(flags);
        unsigned long metricValue = 0;
        const auto [end, ec] = std::from_chars(metric.data(), metric.data() + metric.size(), metricValue);
        if (!destinationValue || !maskValue || !flagValue || ec != std::errc())
            continue;
        if (*destinationValue != 0 || *maskValue != 0 || (*flagValue & kRouteUp) == 0)
            continue;
        if (!best || metricValue < bestMetric) {
            best = iface;
            bestMetric = metricValue;
        }
    }
    return best;
}

NetworkInterfaces::NetworkInterfaces(std::shared_ptr<const NetworkInterfaceSource> source)
    : source_(source ? std::move(source) : std::make_shared<SystemNetworkInterfaceSource>()) {}

std::optional<std::string> NetworkInterfaces::localIPv4Address(const std::string& interfaceName) const {
    const std::optional<std::string> name =
        interfaceName.empty() ? source_->defaultRouteInterface() : std::optional<std::string>(interfaceName);
    if (!name)
        return std::nullopt;
    const auto entries = source_->interfaces();
    if (!entries)
        return std::nullopt;
    std::optional<std::string> address;
    for (const auto& entry : *entries) {
        if (entry.name == *name && entry.up && !entry.ipv4.empty())
            address = entry.ipv4;
    }
    return address;
}

bool NetworkInterfaces::isLocalNetworkReachable() const {
    const auto entries = source_->interfaces();
    if (!entries)
        return false;
    for (const auto& entry : *entries) {
        if (entry.up && !entry.loopback && isPrivateIPv4(entry.ipv4))
            return true;
    }
    return false;
}

bool NetworkInterfaces::isInternetReachable() const {
    return source_->defaultRouteInterface().has_value();
}

bool NetworkInterfaces::isPrivateIPv4(std::string_view address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, std::string(address).c_str(), &parsed) != 1)
        return false;
    const std::uint32_t value = ntohl(parsed.s_addr);
    return (value >> 24) == 10 || (value >> 20) == ((172u << 4) | 1u) ||
           (value >> 16) == ((192u << 8) | 168u);
}
