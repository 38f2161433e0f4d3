#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Checks on the names a client uses to reach the server. A web page served from another name
// that resolves to this machine (DNS rebinding) or opened in a browser on the network must not
// be able to read from or talk to the server; a request naming the machine by address,
// "localhost" or its own ".local" name can.

// The host and optional port of a Host header or URL authority ("a.local:8080", "[::1]:80").
// An IPv6 literal keeps its brackets. Answers none for a malformed port or an empty host.
struct HostAndPort {
    std::string host;
    std::optional<std::uint16_t> port;
};
std::optional<HostAndPort> splitHostAndPort(std::string_view authority);

// True when `hostHeader` (with or without a port) is an IPv4 or bracketed IPv6 literal,
// "localhost", or one of `localNames` (case and a trailing dot ignored).
bool isAllowedHost(std::string_view hostHeader, const std::vector<std::string>& localNames);

// This machine's names as other machines on the network may use them: "<hostname>" and
// "<hostname>.local".
std::vector<std::string> localHostNames();

// True when the Origin header of a request names the same host and port as its Host header
// (scheme default ports filled in). An absent Origin is the caller's decision; "null" or a
// malformed Origin never matches.
bool originMatchesHost(std::string_view origin, std::string_view hostHeader);
