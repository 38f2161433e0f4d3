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
#include <utility>
#include <vector>

class WebSocketConnection;

namespace netdetail {

// What a connection is doing, in the order the server takes room from an address: a keep-alive
// connection waiting for its next request goes first, one answering a request last.
enum class Activity { Idle, Fresh, Reading, Writing };

// What the server needs of every connection when it stops or must make room.
class ServerConnection {
  public:
    virtual ~ServerConnection() = default;
    // Closes the socket on the connection's own thread; pending operations then fail.
    virtual void abort() = 0;
    // Called after the threads are joined, before the io_context goes: drops what ties the
    // connection to it, so a session the app still holds is inert.
    virtual void detach() = 0;

    // Set on the connection's thread, read by the registry when it must make room.
    void setActivity(Activity activity) {
        activity_.store(activity, std::memory_order_relaxed);
        since_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    Activity activity() const { return activity_.load(std::memory_order_relaxed); }
    std::int64_t since() const { return since_.load(std::memory_order_relaxed); }

  private:
    std::atomic<Activity> activity_{Activity::Fresh};
    std::atomic<std::int64_t> since_{std::chrono::steady_clock::now().time_since_epoch().count()};
};

// Why the registry let a connection in or not.
enum class Admission { Admitted, Refused, Stopping };

// One descriptor the server counts (a socket or a file it sends), given back when this goes or
// release() is called, whichever comes first.
class DescriptorHold {
  public:
    DescriptorHold() = default;
    explicit DescriptorHold(std::atomic<std::size_t>* count) : count_(count) {}
    DescriptorHold(DescriptorHold&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
    DescriptorHold& operator=(DescriptorHold&& other) noexcept {
        if (this != &other) {
            release();
            count_ = std::exchange(other.count_, nullptr);
        }
        return *this;
    }
    ~DescriptorHold() { release(); }
    void release() {
        if (count_ != nullptr)
            count_->fetch_sub(1);
        count_ = nullptr;
    }
    bool held() const { return count_ != nullptr; }

  private:
    std::atomic<std::size_t>* count_ = nullptr;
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

    // A socket the server has just accepted, counted for as long as it is open. Connections are
    // admitted within the connection limits; a refused one is answered (503) only while the
    // sockets held stay within their share, else closed at once.
    netdetail::DescriptorHold holdSocket();
    // A file opened for a response; none (answer 503) when files hold their share, unless it is
    // `brief`: read whole and closed on the worker's thread before it does anything else (at most
    // one per worker at a time, room kept for them apart from the share).
    netdetail::DescriptorHold holdFile(bool brief);
    // False when a new descriptor numbered `fd` lies in the reserve kept for the rest of the
    // process (numbers are handed out lowest first, so a high one means few are left).
    bool descriptorAllowed(int fd) const;

    // An HTTP connection from `address`: admitted within the limits, making room when one is
    // reached. At the per-address limit the address's own oldest idle connection goes; at the
    // total, an address below its fair share (the total divided among the addresses holding
    // connections) takes the place of a connection of the address holding the most, else its own
    // oldest idle one goes. An address holding no more than a protected few is never robbed. A
    // refused one is still kept (uncounted) so that stop() reaches it while it answers 503.
    netdetail::Admission addConnection(std::uint64_t id,
                                       const std::shared_ptr<netdetail::ServerConnection>& connection,
                                       const std::string& address);
    void addRefusedConnection(std::uint64_t id,
                              const std::shared_ptr<netdetail::ServerConnection>& connection);
    // A WebSocket from `address`, within the WebSocket limits; at the total, an address below its
    // fair share takes the place of the oldest WebSocket of the address holding the most (when
    // that one holds more than one).
    netdetail::Admission addWebSocket(std::uint64_t id,
                                      const std::shared_ptr<netdetail::ServerConnection>& connection,
                                      const std::string& address);
    void removeConnection(std::uint64_t id);
    // The connection stops counting against the limits but stays known until it goes (a closed
    // WebSocket session the app still holds).
    void releaseSlot(std::uint64_t id);
    std::size_t connectionCount() const;
    std::size_t idleConnectionCount() const;

    // Response bytes held in memory by all connections: false (and nothing counted) when taking
    // `bytes` more would pass the limit.
    bool holdResponseBytes(std::size_t bytes);
    // Counts bytes already in memory, whatever the limit (a body that came out bigger than planned).
    void addResponseBytes(std::size_t bytes) { heldResponseBytes_.fetch_add(bytes); }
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
    void acceptNext(tcp::acceptor& acceptor, boost::asio::steady_timer& retry);
    void acceptLater(tcp::acceptor& acceptor, boost::asio::steady_timer& retry,
                     std::chrono::milliseconds delay);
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
    // The limits in force: the options', lowered at start where the descriptors the process may
    // open would not cover them.
    struct Capacity {
        std::size_t connections = 0;
        std::size_t connectionsPerAddress = 0;
        std::size_t webSockets = 0;
        std::size_t webSocketsPerAddress = 0;
        std::size_t sockets = 0; // every socket held, refused ones still answering included
        // `sockets` and room for those given up and not closed yet: no new one is taken beyond it.
        std::size_t accepting = 0;
        std::size_t files = 0; // files being sent
    };

    using Kind = Entry::Kind;
    void computeCapacity();
    // What addConnection and addWebSocket share: admission of one of `kind` within its limits.
    netdetail::Admission admit(std::uint64_t id,
                               const std::shared_ptr<netdetail::ServerConnection>& connection,
                               const std::string& address, Kind kind);
    // Called with the registry locked. A connection of `kind` to close to make room for one more
    // from `address` (no longer counted; the caller closes it once the registry is unlocked), or
    // null. `held` keeps every connection looked at alive until then.
    std::shared_ptr<netdetail::ServerConnection>
    makeRoom(Kind kind, const std::string& address, std::size_t limit,
             std::vector<std::shared_ptr<netdetail::ServerConnection>>& held);
    // The connection of `kind` from `address` that goes first: the least busy, then the oldest;
    // with `idleOnly`, only one waiting for its next request.
    std::shared_ptr<netdetail::ServerConnection>
    takeLeastBusy(Kind kind, const std::string& address, bool idleOnly,
                  std::vector<std::shared_ptr<netdetail::ServerConnection>>& held);
    std::size_t countOf(const AddressCount& count, Kind kind) const;
    void uncount(Entry& entry);
    void forget(std::map<std::uint64_t, Entry>::iterator entry);

    mutable std::mutex registryMutex_;
    bool stopping_ = false;
    std::map<std::uint64_t, Entry> connections_;
    std::map<std::string, AddressCount> addresses_;
    std::size_t httpCount_ = 0;
    std::size_t webSocketCount_ = 0;
    std::atomic<std::size_t> heldResponseBytes_{0};
    std::size_t descriptorLimit_ = 0; // the soft limit at start; 0: none
    Capacity capacity_;
    std::atomic<std::size_t> socketsHeld_{0};
    std::atomic<std::size_t> filesHeld_{0};
    std::mutex refusalLogMutex_;
    std::map<std::pair<std::string, std::string>, std::chrono::steady_clock::time_point> refusalsLogged_;
    std::map<std::uint64_t, std::weak_ptr<WebSocketConnection>> openWebSockets_;

    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::unique_ptr<boost::asio::io_context> acceptContext_;
    std::vector<std::unique_ptr<boost::asio::io_context>> workers_;
    std::vector<WorkGuard> work_;
    std::size_t nextWorker_ = 0; // used on the accept thread only
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
    // One per listener, made at start: out of descriptors, accepting waits on it.
    std::vector<std::unique_ptr<boost::asio::steady_timer>> retryTimers_;
    std::vector<std::thread> threads_;
    std::mutex threadsMutex_;
    std::condition_variable threadsDone_;
    int runningThreads_ = 0;
};
