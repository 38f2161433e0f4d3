// A client's frames after an accepted upgrade, through a server-side WebSocket configured as the
// server's sessions are (message limit, text only), with the messages handed on in order. The
// client is the other end of a socket pair: it writes the input and shuts its side.
#include "platform/net/HttpServer.h"

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <cstddef>
#include <cstdint>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string upgrade =
        "GET /wifiwebsocket HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    HttpServer::Options options;
    options.maxWebSocketMessageBytes = 16 * 1024;
    net::io_context ioc;
    net::local::stream_protocol::socket client(ioc);
    websocket::stream<net::local::stream_protocol::socket> server(ioc);
    net::local::connect_pair(client, server.next_layer());
    // Room for the whole input and for what the server writes back, none of which is read.
    const int room = 1 << 20;
    ::setsockopt(client.native_handle(), SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
    ::setsockopt(client.native_handle(), SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
    server.read_message_max(options.maxWebSocketMessageBytes);
    beast::error_code ec;
    net::write(client, net::buffer(upgrade), ec);
    net::write(client, net::buffer(data, size), ec);
    client.shutdown(net::socket_base::shutdown_send, ec);
    server.accept(ec);
    if (ec)
        abort(); // the upgrade itself is fixed and valid
    beast::flat_buffer buffer;
    std::size_t messages = 0;
    while (!ec && messages < 1000) {
        server.read(buffer, ec);
        if (ec)
            break;
        const std::string text = server.got_text() ? beast::buffers_to_string(buffer.data()) : std::string();
        if (text.size() > options.maxWebSocketMessageBytes)
            abort();
        buffer.consume(buffer.size());
        ++messages;
    }
    return 0;
}
