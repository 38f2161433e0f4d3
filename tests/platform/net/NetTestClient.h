#pragma once

// Small blocking HTTP and WebSocket clients for the server tests, on Beast, talking to 127.0.0.1
// only. Every read and write gives up after a time-out without progress, so a broken server
// fails a test instead of hanging it. (SO_RCVTIMEO does not do that: once it expires, Asio's
// blocking read waits in poll() without a limit.)

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <poll.h>

#include <cerrno>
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

// A socket's blocking reads and writes, each ended with asio::error::timed_out when the socket
// is not ready within the time-out. Use it wherever a blocking stream is wanted (http::read,
// asio::write, read_some).
class TimedStream {
  public:
    TimedStream(tcp::socket& socket, std::chrono::milliseconds timeout)
        : socket_(&socket), timeout_(timeout) {}

    template <class Buffers> std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
        if (!ready(POLLIN, ec))
            return 0;
        return socket_->read_some(buffers, ec);
    }
    template <class Buffers> std::size_t read_some(const Buffers& buffers) {
        beast::error_code ec;
        const std::size_t got = read_some(buffers, ec);
        if (ec)
            throw beast::system_error(ec);
        return got;
    }
    template <class Buffers> std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
        if (!ready(POLLOUT, ec))
            return 0;
        return socket_->write_some(buffers, ec);
    }
    template <class Buffers> std::size_t write_some(const Buffers& buffers) {
        beast::error_code ec;
        const std::size_t sent = write_some(buffers, ec);
        if (ec)
            throw beast::system_error(ec);
        return sent;
    }

    tcp::socket& socket() { return *socket_; }

  private:
    bool ready(short events, beast::error_code& ec) {
        pollfd entry{socket_->native_handle(), events, 0};
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int result = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (result > 0)
                return true;
            if (result == 0) {
                ec = asio::error::timed_out;
                return false;
            }
            if (errno != EINTR) {
                ec = beast::error_code(errno, boost::system::system_category());
                return false;
            }
        }
    }

    tcp::socket* socket_;
    std::chrono::milliseconds timeout_;
};

// A connection to the server on 127.0.0.1, from `source` (any address of 127/8 stands for another
// client machine).
inline tcp::socket connectTo(asio::io_context& ioc, std::uint16_t port,
                             const std::string& source = "127.0.0.1") {
    tcp::socket socket(ioc);
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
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
    explicit HttpClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                        const std::string& source = "127.0.0.1")
        : socket_(connectTo(ioc_, port, source)), stream_(socket_, timeout), port_(port) {}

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
        http::write(stream_, req);
        http::response_parser<http::string_body> parser;
        parser.body_limit(256 * 1024 * 1024);
        parser.skip(method == http::verb::head);
        http::read(stream_, buffer_, parser);
        return toReply(parser.get());
    }

    // True when the server has closed this connection (reads end of stream or a reset); false
    // when it is still open after the time-out.
    bool serverClosed() {
        beast::error_code ec;
        char byte;
        stream_.read_some(asio::buffer(&byte, 1), ec);
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }

    // The connection, for raw bytes; reads and writes time out like the requests'.
    TimedStream& socket() { return stream_; }

  private:
    asio::io_context ioc_;
    tcp::socket socket_;
    TimedStream stream_;
    std::uint16_t port_;
    beast::flat_buffer buffer_;
};

// The status a WebSocket upgrade request for `target` is answered with (101 when accepted).
inline int upgradeStatus(std::uint16_t port, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {},
                         const std::string& source = "127.0.0.1") {
    std::vector<std::pair<std::string, std::string>> all = {{"Upgrade", "websocket"},
                                                            {"Connection", "Upgrade"},
                                                            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                                            {"Sec-WebSocket-Version", "13"}};
    all.insert(all.end(), headers.begin(), headers.end());
    return HttpClient(port, std::chrono::seconds(10), source).request(target, all).status;
}

// A blocking WebSocket client. Each handshake, read and close gives up after the time-out
// (the connection is then closed).
class WebSocketClient {
  public:
    WebSocketClient(std::uint16_t port, const std::string& target,
                    const std::vector<std::pair<std::string, std::string>>& headers = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(10),
                    const std::string& source = "127.0.0.1")
        : ws_(connectTo(ioc_, port, source)), timeout_(timeout) {
        ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            for (const auto& [name, value] : headers)
                req.set(name, value);
        }));
        ec_ = within(
            [&](auto done) { ws_.async_handshake("127.0.0.1:" + std::to_string(port), target, done); });
    }

    bool connected() const { return !ec_; }

    void send(const std::string& text) {
        ws_.text(true);
        ws_.write(asio::buffer(text));
    }
    // The next text message; throws when the connection ends or times out.
    std::string receive() {
        beast::flat_buffer buffer;
        const auto ec = within([&](auto done) { ws_.async_read(buffer, done); });
        if (ec)
            throw beast::system_error(ec);
        return beast::buffers_to_string(buffer.data());
    }
    // Reads until the server closes; answers the error that ended the reading (timed_out when
    // nothing came for the time-out).
    beast::error_code readUntilClosed() {
        beast::error_code ec;
        beast::flat_buffer buffer;
        while (!ec) {
            ec = within([&](auto done) { ws_.async_read(buffer, done); });
            buffer.consume(buffer.size());
        }
        return ec;
    }
    void close() {
        if (ws_.is_open())
            within([&](auto done) { ws_.async_close(websocket::close_code::normal, done); });
    }

  private:
    // Runs the operation `start` begins; when it has not ended within the time-out, closes the
    // socket (which ends it) and answers timed_out.
    template <class Start> beast::error_code within(Start start) {
        bool finished = false;
        beast::error_code result;
        start([&](beast::error_code ec, auto&&...) {
            finished = true;
            result = ec;
        });
        ioc_.restart();
        ioc_.run_for(timeout_);
        if (finished)
            return result;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).close(ignored);
        ioc_.restart();
        ioc_.run();
        return asio::error::timed_out;
    }

    asio::io_context ioc_;
    websocket::stream<tcp::socket> ws_;
    std::chrono::milliseconds timeout_;
    beast::error_code ec_;
};

} // namespace nettest
