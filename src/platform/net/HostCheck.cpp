/*
 * Decides whether a request's Host header names this machine and whether its Origin header points
 * to the same host and port. Both checks split the authority with splitHostAndPort() and compare
 * hosts in lower case without one trailing dot. Text that cannot be split is refused.
 * localHostNames() supplies names in the form that isAllowedHost() accepts as its list.
 */
#include "platform/net/HostCheck.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string withoutTrailingDot(std::string name) {
    // A lone dot is kept, so the result is not empty unless the input was.
    if (name.size() > 1 && name.back() == '.')
        name.pop_back();
    return name;
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
    // Five digits cannot overflow the unsigned value; something like 70000 is then refused by the
    // range check.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool isIPv4Literal(const std::string& host) {
    in_addr addr{};
    return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

bool isBracketedIPv6Literal(const std::string& host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']')
        return false;
    const std::string inner = host.substr(1, host.size() - 2);
    in6_addr addr{};
    return inet_pton(AF_INET6, inner.c_str(), &addr) == 1;
}

} // namespace

std::optional<HostAndPort> splitHostAndPort(std::string_view authority) {
    HostAndPort result;
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // The brackets stay part of the host, so "[::1]:8080" gives host "[::1]" and port 8080.
        // isBracketedIPv6Literal() expects them.
        result.host = std::string(authority.substr(0, close + 1));
        rest = authority.substr(close + 1);
    } else {
        const auto colon = authority.find(':');
        // An IPv6 address without brackets is cut at its first colon, so "::1" leaves an empty
        // host and is refused below.
        result.host = std::string(authority.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (result.host.empty())
        return std::nullopt;
    if (!rest.empty()) {
        if (rest.front() != ':')
            return std::nullopt;
        // A colon with nothing after it is refused, not treated as a missing port.
        result.port = parsePort(rest.substr(1));
        if (!result.port)
            return std::nullopt;
    }
    return result;
}

bool isAllowedHost(std::string_view hostHeader, const std::vector<std::string>& localNames) {
    const auto parts = splitHostAndPort(hostHeader);
    if (!parts)
        return false;
    const std::string host = withoutTrailingDot(lowercase(parts->host));
    // Address literals and localhost pass whatever the list holds; other names must match an entry
    // exactly, apart from case and a trailing dot.
    if (isIPv4Literal(host) || isBracketedIPv6Literal(host) || host == "localhost")
        return true;
    return std::any_of(localNames.begin(), localNames.end(), [&](const std::string& name) {
        return !name.empty() && withoutTrailingDot(lowercase(name)) == host;
    });
}

std::vector<std::string> localHostNames() {
    // The zeroed last byte is never handed to gethostname, which may leave a truncated name
    // unterminated.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return {};
    std::string host = withoutTrailingDot(lowercase(name));
    // A fully qualified host name is announced by its first label.
    host = host.substr(0, host.find('.'));
    if (host.empty())
        return {};
    // Both the bare name (found through the local resolver or NetBIOS) and the mDNS name.
    return {host, host + ".local"};
}

bool originMatchesHost(std::string_view origin, std::string_view hostHeader) {
    const auto schemeEnd = origin.find("://");
    // An opaque origin, sent as "null", has no scheme separator and so never matches.
    if (schemeEnd == std::string_view::npos)
        return false;
    const std::string scheme = lowercase(origin.substr(0, schemeEnd));
    std::uint16_t defaultPort = 0;
    if (scheme == "http" || scheme == "ws")
        defaultPort = 80;
    else if (scheme == "https" || scheme == "wss")
        defaultPort = 443;
    else
        return false;
    std::string_view authority = origin.substr(schemeEnd + 3);
    // An origin ends after its port, so even a trailing slash makes it unacceptable here.
    if (authority.empty() || authority.find_first_of("/?#@") != std::string_view::npos)
        return false;
    const auto from = splitHostAndPort(authority);
    const auto to = splitHostAndPort(hostHeader);
    if (!from || !to)
        return false;
    // The Host header carries no scheme; a request without a port came in on the origin's default.
    return withoutTrailingDot(lowercase(from->host)) == withoutTrailingDot(lowercase(to->host)) &&
           from->port.value_or(defaultPort) == to->port.value_or(defaultPort);
}
