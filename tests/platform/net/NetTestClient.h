#pragma once

// Small blocking HTTP and WebSocket clients for the server tests, talking to 127.0.0.1 only. Every
// read and write gives up after a time-out without progress, so a broken server fails a test
// instead of hanging it. Beast stays in NetTestClient.cpp, compiled once for every test program;
// a test that speaks raw HTTP includes NetTestStream.h.

#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nettest {

class TimedStream;

using Headers = std::vector<std::pair<std::string, std::string>>;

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

// One keep-alive connection; request() may be called several times.
class HttpClient {
  public:
    explicit HttpClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                        const std::string& source = "127.0.0.1");
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // `method` as on the request line ("GET", "HEAD", "POST", ...).
    Reply request(const std::string& target, const Headers& headers = {}, const std::string& method = "GET",
                  unsigned version = 11, const std::string& body = {});

    // True when the server has closed this connection (reads end of stream or a reset); false
    // when it is still open after the time-out.
    bool serverClosed();

    // Raw bytes on the connection, timed like the requests': all of `bytes` out; exactly `count` in.
    void writeRaw(const std::string& bytes);
    std::string readRaw(std::size_t count);

    // The connection, for Beast's reads and writes (NetTestStream.h).
    TimedStream& socket();

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// The status a WebSocket upgrade request for `target` is answered with (101 when accepted).
int upgradeStatus(std::uint16_t port, const std::string& target, const Headers& headers = {},
                  const std::string& source = "127.0.0.1");

// A blocking WebSocket client. Each handshake, read and close gives up after the time-out
// (the connection is then closed).
class WebSocketClient {
  public:
    WebSocketClient(std::uint16_t port, const std::string& target, const Headers& headers = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(10),
                    const std::string& source = "127.0.0.1");
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    bool connected() const;
    void send(const std::string& text);
    // The next text message; throws when the connection ends or times out.
    std::string receive();
    // Reads until the server closes; answers the error that ended the reading (timed_out when
    // nothing came for the time-out).
    boost::system::error_code readUntilClosed();
    void close();

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace nettest
