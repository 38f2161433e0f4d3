#pragma once

// The running part of HttpServer: one io_context per worker thread (a connection lives on one of
// them, handed out in turn, so its work never crosses threads), one more for the listeners, and
// the registry of open connections. Internal to the net layer.

#include "platform/net/HttpServer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class WebSocketConnection;

namespace netdetail {

// What the server needs of every connection when it stops.
class ServerConnection {
public:
    virtual ~ServerConnection() = default;
    // Closes the socket on the connection's own thread; pending operations then fail.
    virtual void abort() = 0;
    // Called after the threads are joined, before the io_context goes: drops what ties the
    // connection to it, so a session the app still holds is inert.
    virtual void detach() = 0;
};

} // namespace netdetail

class ServerCore : public std::enable_shared_from_this<ServerCore> {
public:
    ServerCore(HttpServer::Options options, HttpRequestHandler handler,
               WebSocketUpgradeHandler webSocketHandler, HostCheckHandler hostCheck);
    ~ServerCore();

    bool listen(Error* error);
    void stop();
    std::uint16_t port() const { return port_; }
    bool onServerThread() const;

    const HttpServer::Options& options() const { return options_; }
    const HttpRequestHandler& requestHandler() const { return requestHandler_; }
    const WebSocketUpgradeHandler& webSocketHandler() const { return webSocketHandler_; }
    const HostCheckHandler& hostCheck() const { return hostCheck_; }

    std::uint64_t nextId() { return nextId_.fetch_add(1); }
    // False while stopping or when the connection limit is reached; the caller then closes.
    bool addConnection(std::uint64_t id, const std::shared_ptr<netdetail::ServerConnection>& connection);
    void removeConnection(std::uint64_t id);
    std::size_t connectionCount() const;

    void addOpenWebSocket(const std::shared_ptr<WebSocketConnection>& session);
    void removeOpenWebSocket(std::uint64_t id);
    std::vector<std::shared_ptr<WebSocketSession>> openWebSockets() const;

private:
    using tcp = boost::asio::ip::tcp;

    boost::system::error_code openAcceptor(const tcp::endpoint& endpoint, bool v6Only);
    void acceptNext(tcp::acceptor& acceptor);
    void runThread(boost::asio::io_context& context);
    void waitForThreads();
    boost::asio::io_context& nextWorker();

    HttpServer::Options options_;
    HttpRequestHandler requestHandler_;
    WebSocketUpgradeHandler webSocketHandler_;
    HostCheckHandler hostCheck_;
    std::atomic<std::uint64_t> nextId_{1};
    std::uint16_t port_ = 0;

    mutable std::mutex registryMutex_;
    bool stopping_ = false;
    std::map<std::uint64_t, std::weak_ptr<netdetail::ServerConnection>> connections_;
    std::map<std::uint64_t, std::weak_ptr<WebSocketConnection>> openWebSockets_;

    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::unique_ptr<boost::asio::io_context> acceptContext_;
    std::vector<std::unique_ptr<boost::asio::io_context>> workers_;
    std::vector<WorkGuard> work_;
    std::size_t nextWorker_ = 0; // used on the accept thread only
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
    std::vector<std::unique_ptr<boost::asio::steady_timer>> retryTimers_;
    std::vector<std::thread> threads_;
    std::mutex threadsMutex_;
    std::condition_variable threadsDone_;
    int runningThreads_ = 0;
};
