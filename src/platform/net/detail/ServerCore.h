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

    // Idle: waiting for a request to begin. Set on the connection's thread, read by the registry
    // when it must make room (the oldest idle connection goes first).
    void setIdle(bool idle) {
        idleSince_.store(idle ? std::chrono::steady_clock::now().time_since_epoch().count() : 0,
                         std::memory_order_relaxed);
    }
    std::int64_t idleSince() const { return idleSince_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::int64_t> idleSince_{0};
};

// Why the registry let a connection in or not.
enum class Admission { Admitted, Refused, Stopping };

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
    // An HTTP connection from `address`, within the total and per-address limits (making room by
    // closing the oldest idle connection when one is at its limit). A refused one is still kept
    // (uncounted) so that stop() reaches it while it answers 503.
    netdetail::Admission addConnection(std::uint64_t id,
                                       const std::shared_ptr<netdetail::ServerConnection>& connection,
                                       const std::string& address);
    void addRefusedConnection(std::uint64_t id,
                              const std::shared_ptr<netdetail::ServerConnection>& connection);
    // A WebSocket from `address`, within the WebSocket limits (nothing is closed to make room).
    netdetail::Admission addWebSocket(std::uint64_t id,
                                      const std::shared_ptr<netdetail::ServerConnection>& connection,
                                      const std::string& address);
    void removeConnection(std::uint64_t id);
    // The connection stops counting against the limits but stays known until it goes (a closed
    // WebSocket session the app still holds).
    void releaseSlot(std::uint64_t id);
    std::size_t connectionCount() const;
    std::size_t idleConnectionCount() const;

    // False when a new socket or file numbered `fd` eats into the descriptors kept for the rest
    // of the process.
    bool descriptorAllowed(int fd, std::size_t reserve) const;
    // Response bytes held in memory by all connections: false (and nothing counted) when taking
    // `bytes` more would pass the limit.
    bool holdResponseBytes(std::size_t bytes);
    void releaseResponseBytes(std::size_t bytes);
    std::size_t heldResponseBytes() const { return heldResponseBytes_.load(); }

    // Logs a refused request once per client address and reason (for a while), not per attempt.
    void logRefusal(const std::string& address, int status, const char* reason);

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

    struct Entry {
        std::weak_ptr<netdetail::ServerConnection> connection;
        std::string address;
        enum class Kind { Http, WebSocket, Uncounted } kind = Kind::Http;
    };
    struct AddressCount {
        std::size_t http = 0;
        std::size_t webSockets = 0;
    };
    // Takes the oldest idle HTTP connection (of `address` when given) out of the registry and
    // answers it, for the caller to close once the registry is unlocked; null when none is idle.
    std::shared_ptr<netdetail::ServerConnection>
    evictOldestIdle(const std::string* address,
                    std::vector<std::shared_ptr<netdetail::ServerConnection>>& held);
    void uncount(Entry& entry);
    void forget(std::map<std::uint64_t, Entry>::iterator entry);

    mutable std::mutex registryMutex_;
    bool stopping_ = false;
    std::map<std::uint64_t, Entry> connections_;
    std::map<std::string, AddressCount> addresses_;
    std::size_t httpCount_ = 0;
    std::size_t webSocketCount_ = 0;
    std::atomic<std::size_t> heldResponseBytes_{0};
    std::size_t descriptorLimit_ = 0;
    std::mutex refusalLogMutex_;
    std::map<std::pair<std::string, std::string>, std::chrono::steady_clock::time_point> refusalsLogged_;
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
