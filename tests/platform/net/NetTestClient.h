#pragma once

// Small blocking HTTP and WebSocket clients for the server tests, on Beast, talking to 127.0.0.1
// only. Every socket gets receive and send time-outs so a broken server fails a test instead of
// hanging it.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nettest {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

inline void setSocketTimeouts(tcp::socket& socket, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

inline tcp::socket connectTo(asio::io_context& ioc, std::uint16_t port,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    setSocketTimeouts(socket, timeout);
    return socket;
}

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    bool keepAlive = false;

    std::string header(const std::string& lowerName) const {
        const auto found = headers.find(lowerName);
        return found == headers.end() ? std::string() : found->second;
    }
};

inline Reply toReply(const http::response<http::string_body>& response) {
    Reply reply;
    reply.status = static_cast<int>(response.result_int());
    for (const auto& field : response) {
        std::string name(field.name_string());
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = std::string(field.value());
    }
    reply.body = response.body();
    reply.keepAlive = response.keep_alive();
    return reply;
}

// One keep-alive connection; request() may be called several times.
class HttpClient {
public:
    explicit HttpClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10))
        : socket_(connectTo(ioc_, port, timeout)), port_(port) {}

    Reply request(const std::string& target,
                  const std::vector<std::pair<std::string, std::string>>& headers = {},
                  http::verb method = http::verb::get, unsigned version = 11, const std::string& body = {}) {
        http::request<http::string_body> req{method, target, version};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        for (const auto& [name, value] : headers)
            req.set(name, value);
        if (!body.empty()) {
            req.body() = body;
            req.prepare_payload();
        }
        http::write(socket_, req);
        http::response_parser<http::string_body> parser;
        parser.body_limit(256 * 1024 * 1024);
        parser.skip(method == http::verb::head);
        http::read(socket_, buffer_, parser);
        return toReply(parser.get());
    }

    // True when the server has closed this connection (reads end of stream or a reset).
    bool serverClosed() {
        beast::error_code ec;
        char byte;
        socket_.read_some(asio::buffer(&byte, 1), ec);
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }

    tcp::socket& socket() { return socket_; }

private:
    asio::io_context ioc_;
    tcp::socket socket_;
    std::uint16_t port_;
    beast::flat_buffer buffer_;
};

// The status a WebSocket upgrade request for `target` is answered with (101 when accepted).
inline int upgradeStatus(std::uint16_t port, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    std::vector<std::pair<std::string, std::string>> all = {{"Upgrade", "websocket"},
                                                            {"Connection", "Upgrade"},
                                                            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                                            {"Sec-WebSocket-Version", "13"}};
    all.insert(all.end(), headers.begin(), headers.end());
    return HttpClient(port).request(target, all).status;
}

// A blocking WebSocket client.
class WebSocketClient {
public:
    WebSocketClient(std::uint16_t port, const std::string& target,
                    const std::vector<std::pair<std::string, std::string>>& headers = {})
        : ws_(connectTo(ioc_, port)) {
        ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            for (const auto& [name, value] : headers)
                req.set(name, value);
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), target, ec_);
    }

    bool connected() const { return !ec_; }

    void send(const std::string& text) {
        ws_.text(true);
        ws_.write(asio::buffer(text));
    }
    // The next text message; throws when the connection ends or times out.
    std::string receive() {
        beast::flat_buffer buffer;
        ws_.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
    // Reads until the server closes; answers the error that ended the reading.
    beast::error_code readUntilClosed() {
        beast::error_code ec;
        beast::flat_buffer buffer;
        while (!ec) {
            ws_.read(buffer, ec);
            buffer.consume(buffer.size());
        }
        return ec;
    }
    void close() {
        beast::error_code ec;
        ws_.close(websocket::close_code::normal, ec);
    }

private:
    asio::io_context ioc_;
    websocket::stream<tcp::socket> ws_;
    beast::error_code ec_;
};

} // namespace nettest
