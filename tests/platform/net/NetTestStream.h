#pragma once

// The Beast side of the test clients (NetTestClient.h), for the server's own tests that speak raw
// HTTP: a socket whose blocking reads and writes give up after a time-out without progress, so a
// broken server fails a test instead of hanging it. (SO_RCVTIMEO does not do that: once it
// expires, Asio's blocking read waits in poll() without a limit.)

#include "NetTestClient.h"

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

Reply toReply(const http::response<http::string_body>& response);

} // namespace nettest
