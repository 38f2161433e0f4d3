#pragma once

// The server's side of one WebSocket: the handshake, a read loop delivering text messages, and a
// write queue fed from any thread and drained on the connection's thread one frame at a time.

#include "platform/net/WebSocketSession.h"
#include "platform/net/detail/PrefixedStream.h"
#include "platform/net/detail/ServerCore.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>

class WebSocketConnection final : public WebSocketSession,
                                  public netdetail::ServerConnection,
                                  public std::enable_shared_from_this<WebSocketConnection> {
  public:
    using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

    WebSocketConnection(std::shared_ptr<ServerCore> core, std::uint64_t id, HttpRequest request);
    ~WebSocketConnection() override;

    // Takes over the connection of an accepted upgrade request (its socket counted by `hold`, and
    // the bytes read behind it) and answers the handshake. The registry has already counted it.
    void run(boost::beast::tcp_stream stream, netdetail::DescriptorHold hold, UpgradeRequest request,
             std::string early = {});

    void send(std::string text) override;
    void close() override;
    bool isOpen() const override;

    void abort() override;
    void detach() override;

  private:
    void onAccept(boost::beast::error_code ec);
    void read();
    void onRead(boost::beast::error_code ec);
    void writeNext();
    void closeSocket();
    void finish();

    // What a queued message costs beyond its text (the string, the queue's share, the frame
    // header): a flood of tiny messages must count too.
    static constexpr std::size_t kMessageOverhead = sizeof(std::string) + 32;

    std::shared_ptr<ServerCore> core_;
    boost::asio::any_io_executor executor_;
    std::unique_ptr<boost::beast::websocket::stream<netdetail::PrefixedStream>> ws_;
    netdetail::DescriptorHold socketHold_;
    UpgradeRequest upgradeRequest_;
    boost::beast::flat_buffer readBuffer_;
    std::string current_; // the message being written

    mutable std::mutex mutex_;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    bool running_ = false; // run() was called: the executor is set
    bool writing_ = false; // a writeNext chain is under way
    bool open_ = false;    // the handshake is done
    bool opened_ = false;  // onOpen ran: onClose is owed
    bool closeRequested_ = false;
    bool closing_ = false;
    bool finished_ = false;
};
