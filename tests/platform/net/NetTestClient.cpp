/*
 * Two kinds of blocking client share one pattern: a Connection owns its own io_context and socket,
 * and the calling thread does all the work. HTTP goes through TimedStream, which waits for the
 * socket before each partial read or write, so Beast's synchronous calls can time out. The
 * WebSocket handshake, reads and close are asynchronous operations instead, which within() runs to
 * their end or cuts off. HTTP failures surface as exceptions, while a failed WebSocket handshake
 * is kept for connected() to report.
 */
#include "NetTestStream.h"

#include <boost/asio/read.hpp>
#include <boost/beast/websocket.hpp>

namespace nettest {

Reply toReply(const http::response<http::string_body>& response) {
    Reply reply;
    reply.status = static_cast<int>(response.result_int());
    for (const auto& field : response) {
        std::string name(field.name_string());
        // tolower() is undefined for negative values, hence the detour through unsigned char.
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A repeated field keeps its last value, as each assignment replaces the one before.
        reply.headers[name] = std::string(field.value());
    }
    reply.body = response.body();
    reply.keepAlive = response.keep_alive();
    return reply;
}

struct HttpClient::Connection {
    Connection(std::uint16_t port, std::chrono::milliseconds timeout, const std::string& source)
        : socket(connectTo(ioc, port, source)), stream(socket, timeout), port(port) {}

    // Declaration order matters: the socket is built on ioc, and stream keeps a pointer to socket.
    asio::io_context ioc;
    tcp::socket socket;
    TimedStream stream;
    std::uint16_t port;
    // Holds bytes read beyond the end of one response until the next request() parses them.
    // readRaw() and serverClosed() read the socket directly and do not look here.
    beast::flat_buffer buffer;
};

HttpClient::HttpClient(std::uint16_t port, std::chrono::milliseconds timeout, const std::string& source)
    : connection_(std::make_unique<Connection>(port, timeout, source)) {}

HttpClient::~HttpClient() = default;

Reply HttpClient::request(const std::string& target, const Headers& headers, const std::string& method,
                          unsigned version, const std::string& body) {
    const http::verb verb = http::string_to_verb(method);
    http::request<http::string_body> req{verb, target, version};
    // Set before the caller's headers, so a test can replace Host by passing its own.
    req.set(http::field::host, "127.0.0.1:" + std::to_string(connection_->port));
    for (const auto& [name, value] : headers)
        req.set(name, value);
    // Without a body no Content-Length is added, even for POST.
    if (!body.empty()) {
        req.body() = body;
        req.prepare_payload();
    }
    http::write(connection_->stream, req);
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit for response bodies so that large files can be fetched, up to
    // 256 MiB.
    parser.body_limit(256 * 1024 * 1024);
    // The answer to HEAD may announce a Content-Length with no body after it; without this the
    // read would wait for those bytes until the time-out.
    parser.skip(verb == http::verb::head);
    http::read(connection_->stream, connection_->buffer, parser);
    return toReply(parser.get());
}

bool HttpClient::serverClosed() {
    beast::error_code ec;
    char byte;
    // A byte that does arrive also means "not closed", and it is then gone from the connection.
    connection_->stream.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
}

void HttpClient::writeRaw(const std::string& bytes) {
    asio::write(connection_->stream, asio::buffer(bytes));
}

std::string HttpClient::readRaw(std::size_t count) {
    std::string bytes(count, '\0');
    asio::read(connection_->stream, asio::buffer(bytes));
    return bytes;
}

TimedStream& HttpClient::socket() {
    return connection_->stream;
}

int upgradeStatus(std::uint16_t port, const std::string& target, const Headers& headers,
                  const std::string& source) {
    Headers all = {{"Upgrade", "websocket"},
                   {"Connection", "Upgrade"},
                   {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                   {"Sec-WebSocket-Version", "13"}};
    // request() sets fields in order, so a later duplicate wins: passing Sec-WebSocket-Version
    // "12" replaces the "13" above.
    all.insert(all.end(), headers.begin(), headers.end());
    return HttpClient(port, std::chrono::seconds(10), source).request(target, all).status;
}

struct WebSocketClient::Connection {
    Connection(std::uint16_t port, std::chrono::milliseconds timeout, const std::string& source)
        : ws(connectTo(ioc, port, source)), timeout(timeout) {}

    // Runs the operation `start` begins; when it has not ended within the time-out, closes the
    // socket (which ends it) and answers timed_out.
    template <class Start> beast::error_code within(Start start) {
        bool finished = false;
        beast::error_code result;
        // The handler writes to this function's locals, so within() must not return before it has
        // run. The trailing pack swallows further results, such as the byte count of a read.
        start([&](beast::error_code ec, auto&&...) {
            finished = true;
            result = ec;
        });
        // A context that ran out of work stays stopped; without restart() the next run would
        // return at once.
        ioc.restart();
        ioc.run_for(timeout);
        if (finished)
            return result;
        beast::error_code ignored;
        beast::get_lowest_layer(ws).close(ignored);
        ioc.restart();
        // Lets the cancelled operation call its handler while `finished`, `result` and the
        // caller's buffer still exist.
        ioc.run();
        return asio::error::timed_out;
    }

    asio::io_context ioc;
    websocket::stream<tcp::socket> ws;
    std::chrono::milliseconds timeout;
    // The handshake's outcome; later reads and closes do not change it.
    beast::error_code ec;
};

WebSocketClient::WebSocketClient(std::uint16_t port, const std::string& target, const Headers& headers,
                                 std::chrono::milliseconds timeout, const std::string& source)
    : connection_(std::make_unique<Connection>(port, timeout, source)) {
    auto& ws = connection_->ws;
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers)
            req.set(name, value);
    }));
    connection_->ec = connection_->within(
        [&](auto done) { ws.async_handshake("127.0.0.1:" + std::to_string(port), target, done); });
}

WebSocketClient::~WebSocketClient() = default;

bool WebSocketClient::connected() const {
    return !connection_->ec;
}

void WebSocketClient::send(const std::string& text) {
    connection_->ws.text(true);
    connection_->ws.write(asio::buffer(text));
}

std::string WebSocketClient::receive() {
    beast::flat_buffer buffer;
    const auto ec = connection_->within([&](auto done) { connection_->ws.async_read(buffer, done); });
    if (ec)
        throw beast::system_error(ec);
    return beast::buffers_to_string(buffer.data());
}

boost::system::error_code WebSocketClient::readUntilClosed() {
    beast::error_code ec;
    beast::flat_buffer buffer;
    while (!ec) {
        ec = connection_->within([&](auto done) { connection_->ws.async_read(buffer, done); });
        // Drops the message just read, so a long stream does not pile up in memory. The time-out
        // starts anew for each message.
        buffer.consume(buffer.size());
    }
    return ec;
}

void WebSocketClient::close() {
    if (connection_->ws.is_open())
        connection_->within(
            [&](auto done) { connection_->ws.async_close(websocket::close_code::normal, done); });
}

} // namespace nettest
