#pragma once

// One HTTP connection: reads requests one after another (keep-alive), checks each header before
// any body, asks the app's handler, writes the answer in pieces while watching that the client
// takes it, and hands an upgrade on the WebSocket path over to a WebSocketConnection. It lives
// on one worker thread from start to end.

#include "platform/net/detail/HttpRules.h"
#include "platform/net/detail/ServerCore.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/serializer.hpp>

class HttpConnection : public netdetail::ServerConnection,
                       public std::enable_shared_from_this<HttpConnection> {
  public:
    // `socket` is counted by `hold` for as long as it is open.
    HttpConnection(std::shared_ptr<ServerCore> core, std::uint64_t id, boost::asio::ip::tcp::socket socket,
                   netdetail::DescriptorHold hold);
    ~HttpConnection() override;

    void start();
    // Answers `status` at once (without reading a request) and closes: a connection the
    // registry would not take.
    void refuse(int status);
    void abort() override;
    void detach() override {}

  private:
    using Response = netdetail::Response;

    void readPeer();
    void readRequest();
    void readSome();
    void onBytes(std::size_t bytes);
    void onReadError(boost::beast::error_code ec);
    void onRequest();
    void answer(const netdetail::Request& request, const HttpRequest& converted);
    void upgrade(HttpRequest converted);
    void refuseRequest(const netdetail::Refusal& refusal);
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

    // One time-out at a time (idle, reading a request, writing, draining). Moving the deadline
    // later only changes a number; the timer wakes at the old deadline and sleeps on when it
    // moved, so a busy keep-alive connection does not touch the timer on every request. An
    // earlier deadline moves the timer.
    void setDeadline(std::chrono::steady_clock::time_point deadline);
    void setDeadline(std::chrono::steady_clock::duration timeout) {
        setDeadline(std::chrono::steady_clock::now() + timeout);
    }
    void armTimer();
    void onTimer(boost::beast::error_code ec);
    void stopTimer();
    // While a response goes out: false when the client took nothing for the write time-out, or
    // too little on average since the response began.
    bool writeProgressing();
    std::uint64_t bytesUnsentInSocket();

    enum class Phase { Idle, Reading, Writing, Draining };

    std::shared_ptr<ServerCore> core_;
    netdetail::DescriptorHold socketHold_;
    netdetail::DescriptorHold fileHold_; // the file of the response under way
    std::uint64_t id_;
    boost::asio::any_io_executor executor_;
    boost::beast::tcp_stream stream_;
    boost::asio::steady_timer timer_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool timerArmed_ = false;
    std::uint64_t timerWait_ = 0; // the wait whose handler counts
    Phase phase_ = Phase::Idle;
    bool timedOut_ = false;
    // Read once: they do not change for the life of the connection.
    netdetail::PeerInfo peer_;
    bool upgraded_ = false;
    bool answeredOne_ = false; // idle between requests only once a response went out
    bool closeAfterWrite_ = false;
    boost::beast::flat_buffer buffer_;
    std::optional<netdetail::RequestParser> parser_;
    bool headerChecked_ = false;
    std::chrono::steady_clock::time_point requestStarted_;
    std::uint64_t requestBytes_ = 0;
    std::shared_ptr<HttpResponse> response_;
    std::optional<Response> message_;
    std::optional<boost::beast::http::response_serializer<netdetail::ResponseBody>> serializer_;
    std::size_t heldBytes_ = 0; // counted against the server's in-memory response bytes
    // Write progress of the response under way.
    std::chrono::steady_clock::time_point writeStarted_;
    std::chrono::steady_clock::time_point lastProgress_;
    std::uint64_t bytesWritten_ = 0;
    std::uint64_t bytesDelivered_ = 0;
};
