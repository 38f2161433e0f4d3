#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One address entry of the system's interface list (an interface with two IPv4 addresses gives
// two entries).
struct NetworkInterfaceEntry {
    std::string name; // "eth0", "wlan0", "lo"
    std::string ipv4; // dotted decimal; empty for an entry of another family
    bool up = false;
    bool loopback = false;
};

// Where the interface list and the routing table come from; tests give a fake one.
class NetworkInterfaceSource {
  public:
    virtual ~NetworkInterfaceSource() = default;
    // Answers none when the list cannot be read.
    virtual std::optional<std::vector<NetworkInterfaceEntry>> interfaces() const = 0;
    // The interface of the IPv4 default route (lowest metric), or none.
    virtual std::optional<std::string> defaultRouteInterface() const = 0;
};

// The running system: getifaddrs() and /proc/net/route.
class SystemNetworkInterfaceSource : public NetworkInterfaceSource {
  public:
    explicit SystemNetworkInterfaceSource(std::string routeTablePath = "/proc/net/route");
    std::optional<std::vector<NetworkInterfaceEntry>> interfaces() const override;
    std::optional<std::string> defaultRouteInterface() const override;

    // The interface of the default route in the text of a /proc/net/route table.
    static std::optional<std::string> defaultRouteInTable(std::string_view table);

  private:
    std::string routeTablePath_;
};

// The machine's address on the local network and whether networks are reachable.
class NetworkInterfaces {
  public:
    explicit NetworkInterfaces(std::shared_ptr<const NetworkInterfaceSource> source = nullptr);

    // The IPv4 address (dotted decimal) of the named interface when a name is given, else of the
    // interface of the default route: the last IPv4 entry of that name that is up. None when the
    // list cannot be read or holds no such entry.
    std::optional<std::string> localIPv4Address(const std::string& interfaceName = {}) const;

    // A local network is there when an interface other than loopback is up with a private IPv4
    // address (10/8, 172.16/12, 192.168/16).
    bool isLocalNetworkReachable() const;
    // The internet may be reached when there is a default route.
    bool isInternetReachable() const;

    static bool isPrivateIPv4(std::string_view address);

  private:
    std::shared_ptr<const NetworkInterfaceSource> source_;
};
