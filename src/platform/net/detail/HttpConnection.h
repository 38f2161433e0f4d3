#pragma once

// One HTTP connection: reads requests one after another (keep-alive), asks the app's handler,
// writes the answer in pieces with a progress time-out, and hands an upgrade on the WebSocket
// path over to a WebSocketConnection. It lives on one worker thread from start to end.

#include "platform/net/detail/ResponseBody.h"
#include "platform/net/detail/ServerCore.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>

class HttpConnection : public netdetail::ServerConnection,
                       public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(std::shared_ptr<ServerCore> core, std::uint64_t id, boost::asio::ip::tcp::socket socket);
    ~HttpConnection() override;

    void start();
    void abort() override;
    void detach() override {}

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<netdetail::ResponseBody>;

    void readRequest();
    void onRead(boost::beast::error_code ec);
    void answer(const Request& request, const HttpRequest& converted);
    void upgrade(HttpRequest converted);
    void sendStatus(int status, bool close);
    void send(std::shared_ptr<HttpResponse> response, unsigned version, bool keepAlive, bool headOnly,
              const std::string& rangeHeader);
    void writeSome();
    void writeHeaderThenFile();
    void sendFile();
    void onWrite(boost::beast::error_code ec);
    void onResponseSent();
    void finishResponse(bool sent);
    void drainAndClose();
    void drain();
    void closeSocket();
    HttpRequest convert(const Request& request) const;

    // One time-out at a time (reading, writing or draining). Moving the deadline later only
    // changes a number; the timer wakes at the old deadline and sleeps on when it moved, so a busy
    // keep-alive connection does not touch the timer on every request. An earlier deadline moves
    // the timer.
    void setDeadline(std::chrono::steady_clock::duration timeout);
    void armTimer();
    void onTimer(boost::beast::error_code ec);
    void stopTimer();

    std::shared_ptr<ServerCore> core_;
    std::uint64_t id_;
    boost::asio::any_io_executor executor_;
    boost::beast::tcp_stream stream_;
    boost::asio::steady_timer timer_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool timerArmed_ = false;
    std::uint64_t timerWait_ = 0; // the wait whose handler counts
    // Read once: they do not change for the life of the connection.
    std::string peerAddress_;
    std::string localAddress_;
    std::uint16_t peerPort_ = 0;
    std::uint16_t localPort_ = 0;
    bool upgraded_ = false;
    bool closeAfterWrite_ = false;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::shared_ptr<HttpResponse> response_;
    std::optional<Response> message_;
    std::optional<boost::beast::http::response_serializer<netdetail::ResponseBody>> serializer_;
};
