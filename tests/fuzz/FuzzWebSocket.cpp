// A client's frames after an accepted upgrade, through a server-side WebSocket configured as the
// server's sessions are (message limit, text only), with the messages handed on in order.
#include "platform/net/HttpServer.h"

#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <cstddef>
#include <cstdint>

namespace beast = boost::beast;
namespace websocket = beast::websocket;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string upgrade =
        "GET /wifiwebsocket HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    HttpServer::Options options;
    options.maxWebSocketMessageBytes = 16 * 1024;
    boost::asio::io_context ioc;
    beast::test::stream client(ioc);
    websocket::stream<beast::test::stream> server(ioc);
    client.connect(server.next_layer());
    server.read_message_max(options.maxWebSocketMessageBytes);
    client.append(upgrade);
    client.append(beast::string_view(reinterpret_cast<const char*>(data), size));
    beast::error_code ec;
    server.accept(ec);
    if (ec)
        abort(); // the upgrade itself is fixed and valid
    // Nothing more comes: the reads end at the input's end.
    client.close();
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
