#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One HTTP request as the server received it, handed to the app's handler.
struct HttpRequest {
    std::string method; // "GET", "HEAD", ...
    std::string target; // the request target as received: path and query, still percent-encoded
    std::string path;   // target before the first '?'
    std::string query;  // target after the first '?' (without it); empty when there is none
    std::vector<std::pair<std::string, std::string>> headers; // in the order received
    std::string body;
    int version = 11;        // 10 or 11
    std::string peerAddress; // the client's address ("127.0.0.1", "::1")
    std::uint16_t peerPort = 0;
    std::string localAddress; // the address the request came in on
    std::uint16_t localPort = 0;

    // The first header of that name (any letter case), or "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // How many headers of that name there are.
    std::size_t headerCount(std::string_view name) const;

    std::string host() const { return header("Host"); }
    std::string origin() const { return header("Origin"); }
    std::string range() const { return header("Range"); }
};
