#pragma once

// What every request and response goes through, with or without a socket: the parser's limits,
// the refusals decided from a request's header, the request handed to the app, and the framing
// of the app's response (status, headers, byte ranges, body source). Internal to the net layer;
// the connection and the in-memory exchange (tests/fuzz) share it.

#include "platform/net/HttpServer.h"
#include "platform/net/detail/ResponseBody.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>

namespace netdetail {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
using Response = boost::beast::http::response<ResponseBody>;

void configureParser(RequestParser& parser, const HttpServer::Options& options);

// The status a failed read is answered with (0: the connection just closes), and why.
struct Refusal {
    int status = 0;
    const char* reason = "";
};
Refusal refusalForReadError(const boost::beast::error_code& ec);

// Checked once the header is in, before any body is read.
struct HeaderVerdict {
    Refusal refusal;
    bool sendContinue = false; // the client waits for "100 Continue" before its body
};
HeaderVerdict checkHeader(const RequestParser& parser, const HttpServer::Options& options);

struct PeerInfo {
    std::string peerAddress;
    std::string localAddress;
    std::uint16_t peerPort = 0;
    std::uint16_t localPort = 0;
};
HttpRequest convertRequest(const Request& request, const PeerInfo& peer);

// Files up to this size are read whole and go out with their header in one write; bigger ones
// are streamed from the file.
constexpr std::uint64_t kWholeBodyLimit = 256 * 1024;

// The response as it goes on the wire. `content` is the app's body (none: answered 404 instead,
// the app's response completed with false); `file` is open when the content is a file of `size`
// bytes. Small files are read whole so they go out with the header in one write.
Response frameResponse(std::shared_ptr<HttpResponse>& response, std::optional<HttpResponse::Content> content,
                       FileHandle file, std::uint64_t size, unsigned version, bool keepAlive, bool headOnly,
                       const std::string& rangeHeader);

// "HTTP/1.1 100 Continue".
const std::string& continueLine();

} // namespace netdetail
