#include "platform/net/detail/ServerCore.h"

#include "platform/net/detail/HttpConnection.h"
#include "platform/net/detail/WebSocketConnection.h"

#include <boost/asio/post.hpp>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include <QCoreApplication>

#include <sys/resource.h>

#include <filesystem>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// How long stop() lets the connections wind down by themselves before it stops the io_context.
constexpr auto kStopGrace = std::chrono::seconds(2);
// A refusal is logged again for the same client and reason after this long at the earliest.
constexpr auto kRefusalLogInterval = std::chrono::seconds(60);
constexpr std::size_t kMaxRefusalLogEntries = 4096;
// Sockets kept, beyond the connections admitted, for refusals that answer before they close.
constexpr std::size_t kRefusalRoom = 64;
// Sockets given up (refused without an answer, or closed to make room) until their worker closes
// them: on a starved machine that can lag behind new connections.
constexpr std::size_t kClosingRoom = 32;
// At most this many HTTP connections of an address are never taken to make room for another's
// (a browser or the companion holds a few), unless the total is too small for it.
constexpr std::size_t kProtectedConnections = 8;

// The descriptors the process has open now.
std::size_t openDescriptors() {
    std::error_code ec;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
        ++count;
    return count > 0 ? count - 1 : 0; // the iterator's own
}

} // namespace

ServerCore::ServerCore(HttpServer::Options options, HttpRequestHandler handler,
                       WebSocketUpgradeHandler webSocketHandler, HostCheckHandler hostCheck)
    : options_(std::move(options)), requestHandler_(std::move(handler)),
      webSocketHandler_(std::move(webSocketHandler)), hostCheck_(std::move(hostCheck)) {}

ServerCore::~ServerCore() {
    stop();
}

boost::system::error_code ServerCore::openAcceptor(const tcp::endpoint& endpoint, bool v6Only) {
    auto acceptor = std::make_unique<tcp::acceptor>(*acceptContext_);
    boost::system::error_code ec;
    acceptor->open(endpoint.protocol(), ec);
    if (!ec && v6Only)
        acceptor->set_option(net::ip::v6_only(true), ec);
    if (!ec)
        acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (!ec)
        acceptors_.push_back(std::move(acceptor));
    return ec;
}

bool ServerCore::listen(Error* error) {
    acceptContext_ = std::make_unique<net::io_context>(1);
    const auto v4 = options_.loopbackOnly ? net::ip::address(net::ip::address_v4::loopback())
                                          : net::ip::address(net::ip::address_v4::any());
    auto ec = openAcceptor(tcp::endpoint(v4, options_.port), false);
    if (ec == net::error::address_in_use && options_.fallbackToAnyPort && options_.port != 0) {
        fdLog("wifi", QStringLiteral("port %1 is taken; listening on any free port").arg(options_.port));
        ec = openAcceptor(tcp::endpoint(v4, 0), false);
    }
    if (ec) {
        if (error != nullptr)
            *error = Error(ErrorDomain::Posix, ec.value(), QString::fromStdString(ec.message()));
        acceptors_.clear();
        acceptContext_.reset();
        return false;
    }
    port_ = acceptors_.front()->local_endpoint().port();
    if (options_.ipv6) {
        const auto v6 = options_.loopbackOnly ? net::ip::address(net::ip::address_v6::loopback())
                                              : net::ip::address(net::ip::address_v6::any());
        const auto ec6 = openAcceptor(tcp::endpoint(v6, port_), true);
        if (ec6)
            fdLog("wifi",
                  QStringLiteral("not listening on IPv6: %1").arg(QString::fromStdString(ec6.message())));
    }

    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            descriptorLimit_ = static_cast<std::size_t>(limit.rlim_cur);
    }
    computeCapacity();

    const int count = std::max(1, options_.threads);
    for (int i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<net::io_context>(1));
        work_.push_back(net::make_work_guard(*workers_.back()));
    }
    work_.push_back(net::make_work_guard(*acceptContext_));
    for (auto& acceptor : acceptors_) {
        retryTimers_.push_back(std::make_unique<net::steady_timer>(*acceptContext_));
        acceptNext(*acceptor, *retryTimers_.back());
    }
    {
        std::lock_guard lock(threadsMutex_);
        runningThreads_ = count + 1;
    }
    for (auto& worker : workers_)
        threads_.emplace_back([this, context = worker.get()] { runThread(*context); });
    // The listeners have a thread of their own, so a handler that takes its time never holds up
    // new connections.
    threads_.emplace_back([this] { runThread(*acceptContext_); });
    return true;
}

// What the server may hold: the descriptors left under the limit, less the reserve, a quarter for
// the files it sends and the rest for sockets; the connection limits shrink to fit in them, with
// room for refusals that answer before they close and for sockets waiting to be closed.
void ServerCore::computeCapacity() {
    capacity_.connections = options_.maxConnections;
    capacity_.webSockets = options_.maxWebSockets;
    capacity_.sockets = SIZE_MAX;
    capacity_.accepting = SIZE_MAX;
    capacity_.files = SIZE_MAX;
    if (descriptorLimit_ != 0) {
        // Each worker may also hold a file for a moment beyond the files' share (one read whole).
        const std::size_t taken = options_.reservedDescriptors + openDescriptors() +
                                  static_cast<std::size_t>(std::max(1, options_.threads));
        const std::size_t usable = descriptorLimit_ > taken ? descriptorLimit_ - taken : 0;
        capacity_.files = usable / 4;
        capacity_.accepting = usable - capacity_.files;
        capacity_.sockets = capacity_.accepting - std::min(kClosingRoom, capacity_.accepting / 8);
        const std::size_t refusals = std::min(kRefusalRoom, capacity_.sockets / 8);
        const std::size_t connections = capacity_.sockets - refusals;
        capacity_.webSockets = std::min(options_.maxWebSockets, connections / 8);
        capacity_.connections = std::min(options_.maxConnections, connections - capacity_.webSockets);
    }
    capacity_.connectionsPerAddress = std::min(options_.maxConnectionsPerAddress, capacity_.connections);
    capacity_.webSocketsPerAddress = std::min(options_.maxWebSocketsPerAddress, capacity_.webSockets);
    if (capacity_.connections < options_.maxConnections || capacity_.webSockets < options_.maxWebSockets)
        fdLog("wifi", QStringLiteral("%1 descriptors allowed: at most %2 connections and %3 WebSockets")
                          .arg(descriptorLimit_)
                          .arg(capacity_.connections)
                          .arg(capacity_.webSockets));
}

net::io_context& ServerCore::nextWorker() {
    auto& worker = *workers_[nextWorker_];
    nextWorker_ = (nextWorker_ + 1) % workers_.size();
    return worker;
}

void ServerCore::runThread(net::io_context& context) {
    for (;;) {
        try {
            context.run();
            break;
        } catch (const std::exception& e) {
            fdWarn("wifi", QStringLiteral("server thread caught: %1").arg(e.what()));
        }
    }
    std::lock_guard lock(threadsMutex_);
    --runningThreads_;
    threadsDone_.notify_all();
}

void ServerCore::acceptNext(tcp::acceptor& acceptor, net::steady_timer& retry) {
    if (socketsHeld_.load() >= capacity_.accepting) {
        // The workers have not closed the sockets given up yet. Taking more now would number them
        // into the reserve, where even a client with every right to a place would be dropped.
        acceptLater(acceptor, retry, std::chrono::milliseconds(5));
        return;
    }
    acceptor.async_accept(nextWorker(), [this, &acceptor, &retry](boost::system::error_code ec,
                                                                  tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors and the like: wait a little instead of spinning.
            acceptLater(acceptor, retry, std::chrono::milliseconds(50));
            return;
        }
        boost::system::error_code ignored;
        const auto peer = socket.remote_endpoint(ignored);
        const std::string address = ignored ? std::string() : peer.address().to_string();
        if (!descriptorAllowed(socket.native_handle())) {
            // The reserve is the app's: closed at once, as an answer would keep it a while.
            logRefusal(address, 0, "out of file descriptors");
            socket.close(ignored);
            acceptNext(acceptor, retry);
            return;
        }
        socket.set_option(tcp::no_delay(true), ignored);
        const auto id = nextId();
        auto connection =
            std::make_shared<HttpConnection>(shared_from_this(), id, std::move(socket), holdSocket());
        const auto admission = addConnection(id, connection, address);
        if (admission == netdetail::Admission::Admitted) {
            connection->start();
        } else if (admission == netdetail::Admission::Refused && socketsHeld_.load() <= capacity_.sockets) {
            logRefusal(address, 503, "too many connections");
            addRefusedConnection(id, connection);
            connection->refuse(503);
        } else {
            // Refusals still answering hold all the sockets they may: this one goes at once.
            if (admission == netdetail::Admission::Refused)
                logRefusal(address, 0, "too many connections");
            connection->abort();
        }
        acceptNext(acceptor, retry);
    });
}

// The connections wait in the listen queue meanwhile, holding no descriptor of ours.
void ServerCore::acceptLater(tcp::acceptor& acceptor, net::steady_timer& retry,
                             std::chrono::milliseconds delay) {
    retry.expires_after(delay);
    retry.async_wait([this, &acceptor, &retry](boost::system::error_code waitError) {
        if (!waitError && acceptor.is_open())
            acceptNext(acceptor, retry);
    });
}

netdetail::DescriptorHold ServerCore::holdSocket() {
    socketsHeld_.fetch_add(1);
    return netdetail::DescriptorHold(&socketsHeld_);
}

netdetail::DescriptorHold ServerCore::holdFile(bool brief) {
    if (filesHeld_.fetch_add(1) >= capacity_.files && !brief) {
        filesHeld_.fetch_sub(1);
        return {};
    }
    return netdetail::DescriptorHold(&filesHeld_);
}

netdetail::Admission ServerCore::addConnection(std::uint64_t id,
                                               const std::shared_ptr<netdetail::ServerConnection>& connection,
                                               const std::string& address) {
    return admit(id, connection, address, Kind::Http);
}

void ServerCore::addRefusedConnection(std::uint64_t id,
                                      const std::shared_ptr<netdetail::ServerConnection>& connection) {
    std::lock_guard lock(registryMutex_);
    connections_[id] = Entry{connection, {}, Kind::Uncounted};
}

netdetail::Admission ServerCore::addWebSocket(std::uint64_t id,
                                              const std::shared_ptr<netdetail::ServerConnection>& connection,
                                              const std::string& address) {
    return admit(id, connection, address, Kind::WebSocket);
}

netdetail::Admission ServerCore::admit(std::uint64_t id,
                                       const std::shared_ptr<netdetail::ServerConnection>& connection,
                                       const std::string& address, Kind kind) {
    const bool http = kind == Kind::Http;
    const std::size_t perAddress = http ? capacity_.connectionsPerAddress : capacity_.webSocketsPerAddress;
    const std::size_t total = http ? capacity_.connections : capacity_.webSockets;
    // Released only after the registry is unlocked: dropping the last reference to a connection
    // runs its destructor, which takes the registry lock again.
    std::vector<std::shared_ptr<netdetail::ServerConnection>> held;
    std::shared_ptr<netdetail::ServerConnection> victim;
    const auto admission = [&] {
        std::lock_guard lock(registryMutex_);
        if (stopping_)
            return netdetail::Admission::Stopping;
        const auto found = addresses_.find(address);
        const std::size_t own = found == addresses_.end() ? 0 : countOf(found->second, kind);
        std::size_t& count = http ? httpCount_ : webSocketCount_;
        if (own >= perAddress) {
            // An address at its own limit makes room among its idle requests; its WebSockets wait.
            if (http)
                victim = takeLeastBusy(kind, address, true, held);
            if (!victim)
                return netdetail::Admission::Refused;
        } else if (count >= total) {
            victim = makeRoom(kind, address, total, held);
            if (!victim)
                return netdetail::Admission::Refused;
        }
        connections_[id] = Entry{connection, address, kind};
        AddressCount& counts = addresses_[address];
        ++(http ? counts.http : counts.webSockets);
        ++count;
        return netdetail::Admission::Admitted;
    }();
    if (victim)
        victim->abort();
    return admission;
}

std::size_t ServerCore::countOf(const AddressCount& count, Kind kind) const {
    return kind == Kind::Http ? count.http : count.webSockets;
}

// Called with the registry locked.
std::shared_ptr<netdetail::ServerConnection>
ServerCore::makeRoom(Kind kind, const std::string& address, std::size_t limit,
                     std::vector<std::shared_ptr<netdetail::ServerConnection>>& held) {
    std::size_t holders = 0;
    const std::string* heaviest = nullptr;
    std::size_t most = 0;
    for (const auto& [holder, count] : addresses_) {
        const std::size_t n = countOf(count, kind);
        if (n == 0)
            continue;
        ++holders;
        if (holder != address && n > most) {
            heaviest = &holder;
            most = n;
        }
    }
    const auto found = addresses_.find(address);
    const std::size_t own = found == addresses_.end() ? 0 : countOf(found->second, kind);
    if (own == 0)
        ++holders;
    const std::size_t fairShare = std::max<std::size_t>(1, limit / holders);
    const std::size_t protectedFew = kind == Kind::Http ? std::min(kProtectedConnections, limit / 16) : 1;
    if (own < fairShare && heaviest != nullptr && most > std::max(own + 1, protectedFew)) {
        // The heaviest address's own connections are taken in the order it would lose them.
        const std::string victimAddress = *heaviest;
        if (auto victim = takeLeastBusy(kind, victimAddress, false, held))
            return victim;
    }
    return kind == Kind::Http ? takeLeastBusy(kind, address, true, held) : nullptr;
}

// Called with the registry locked; every connection it looks at stays in `held`.
std::shared_ptr<netdetail::ServerConnection>
ServerCore::takeLeastBusy(Kind kind, const std::string& address, bool idleOnly,
                          std::vector<std::shared_ptr<netdetail::ServerConnection>>& held) {
    auto chosen = connections_.end();
    std::pair<netdetail::Activity, std::int64_t> chosenRank{};
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->second.kind != kind || it->second.address != address)
            continue;
        auto connection = it->second.connection.lock();
        if (!connection)
            continue;
        const std::pair rank{connection->activity(), connection->since()};
        held.push_back(std::move(connection));
        if (idleOnly && rank.first != netdetail::Activity::Idle)
            continue;
        if (chosen == connections_.end() || rank < chosenRank) {
            chosen = it;
            chosenRank = rank;
        }
    }
    if (chosen == connections_.end())
        return nullptr;
    // Still listed (uncounted) until it goes, so stop() reaches a session the app holds.
    auto victim = chosen->second.connection.lock();
    uncount(chosen->second);
    return victim;
}

// Called with the registry locked.
void ServerCore::uncount(Entry& entry) {
    auto count = addresses_.find(entry.address);
    if (entry.kind == Entry::Kind::Http) {
        --httpCount_;
        if (count != addresses_.end())
            --count->second.http;
    } else if (entry.kind == Entry::Kind::WebSocket) {
        --webSocketCount_;
        if (count != addresses_.end())
            --count->second.webSockets;
    }
    entry.kind = Entry::Kind::Uncounted;
    if (count != addresses_.end() && count->second.http == 0 && count->second.webSockets == 0)
        addresses_.erase(count);
}

// Called with the registry locked.
void ServerCore::forget(std::map<std::uint64_t, Entry>::iterator entry) {
    uncount(entry->second);
    connections_.erase(entry);
}

void ServerCore::releaseSlot(std::uint64_t id) {
    std::lock_guard lock(registryMutex_);
    const auto found = connections_.find(id);
    if (found != connections_.end())
        uncount(found->second);
}

void ServerCore::removeConnection(std::uint64_t id) {
    std::lock_guard lock(registryMutex_);
    const auto found = connections_.find(id);
    if (found != connections_.end())
        forget(found);
}

std::size_t ServerCore::connectionCount() const {
    std::lock_guard lock(registryMutex_);
    return httpCount_ + webSocketCount_;
}

std::size_t ServerCore::idleConnectionCount() const {
    std::vector<std::shared_ptr<netdetail::ServerConnection>> held; // released unlocked
    std::size_t idle = 0;
    std::lock_guard lock(registryMutex_);
    for (const auto& [id, entry] : connections_) {
        if (entry.kind != Entry::Kind::Http)
            continue;
        if (auto connection = entry.connection.lock()) {
            idle += connection->activity() == netdetail::Activity::Idle ? 1 : 0;
            held.push_back(std::move(connection));
        }
    }
    return idle;
}

bool ServerCore::descriptorAllowed(int fd) const {
    return descriptorLimit_ == 0 || fd < 0 ||
           static_cast<std::size_t>(fd) + options_.reservedDescriptors < descriptorLimit_;
}

bool ServerCore::holdResponseBytes(std::size_t bytes) {
    std::size_t held = heldResponseBytes_.load();
    do {
        if (held + bytes > options_.maxHeldResponseBytes)
            return false;
    } while (!heldResponseBytes_.compare_exchange_weak(held, held + bytes));
    return true;
}

void ServerCore::releaseResponseBytes(std::size_t bytes) {
    heldResponseBytes_.fetch_sub(bytes);
}

void ServerCore::logRefusal(const std::string& address, int status, const char* reason) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(refusalLogMutex_);
        if (refusalsLogged_.size() >= kMaxRefusalLogEntries)
            refusalsLogged_.clear();
        auto [entry, added] = refusalsLogged_.try_emplace({address, reason}, now);
        if (!added) {
            if (now - entry->second < kRefusalLogInterval)
                return;
            entry->second = now;
        }
    }
    const QString what = status != 0 ? QStringLiteral("refused %1").arg(status) : QStringLiteral("dropped");
    fdLog(
        "wifi",
        QStringLiteral("%1 %2: %3").arg(what, QString::fromStdString(address), QString::fromLatin1(reason)));
}

void ServerCore::addOpenWebSocket(const std::shared_ptr<WebSocketConnection>& session) {
    std::lock_guard lock(registryMutex_);
    openWebSockets_[session->id()] = session;
}

void ServerCore::removeOpenWebSocket(std::uint64_t id) {
    std::lock_guard lock(registryMutex_);
    openWebSockets_.erase(id);
}

std::vector<std::shared_ptr<WebSocketSession>> ServerCore::openWebSockets() const {
    std::vector<std::shared_ptr<WebSocketSession>> sessions;
    // A session's destructor takes the registry lock: none may go while it is held.
    std::vector<std::shared_ptr<WebSocketConnection>> held;
    {
        std::lock_guard lock(registryMutex_);
        for (const auto& [id, weak] : openWebSockets_) {
            if (auto session = weak.lock())
                held.push_back(std::move(session));
        }
    }
    for (auto& session : held) {
        if (session->isOpen())
            sessions.push_back(session);
    }
    return sessions;
}

bool ServerCore::onServerThread() const {
    const auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(),
                       [&](const std::thread& t) { return t.get_id() == self; });
}

void ServerCore::waitForThreads() {
    // A handler may be waiting for a call it queued to the main thread; when stop() runs there,
    // keep delivering those calls so the handler can finish.
    const bool pumpQt = Dispatch::isMainThread();
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    bool forced = false;
    std::unique_lock lock(threadsMutex_);
    while (runningThreads_ > 0) {
        if (!forced && std::chrono::steady_clock::now() >= deadline) {
            fdWarn("wifi", QStringLiteral("connections did not wind down in time; stopping the server hard"));
            for (auto& worker : workers_)
                worker->stop();
            acceptContext_->stop();
            forced = true;
        }
        if (pumpQt) {
            lock.unlock();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            lock.lock();
        }
        threadsDone_.wait_for(lock, std::chrono::milliseconds(pumpQt ? 5 : 50));
    }
}

void ServerCore::stop() {
    if (!acceptContext_)
        return;
    if (onServerThread()) {
        fdWarn("wifi", QStringLiteral("the server cannot be stopped from its own threads"));
        return;
    }
    std::vector<std::shared_ptr<netdetail::ServerConnection>> open;
    {
        std::lock_guard lock(registryMutex_);
        stopping_ = true;
        for (const auto& [id, entry] : connections_) {
            if (auto connection = entry.connection.lock())
                open.push_back(std::move(connection));
        }
    }
    net::post(*acceptContext_, [this] {
        boost::system::error_code ignored;
        for (auto& acceptor : acceptors_)
            acceptor->close(ignored);
        for (auto& retry : retryTimers_)
            retry->cancel();
    });
    for (auto& connection : open)
        connection->abort();
    open.clear();
    work_.clear();
    waitForThreads();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();

    // Connections the app still holds (a WebSocket session) must not outlive the io_context
    // with a live socket.
    {
        std::lock_guard lock(registryMutex_);
        for (const auto& [id, entry] : connections_) {
            if (auto connection = entry.connection.lock())
                open.push_back(std::move(connection));
        }
    }
    for (auto& connection : open)
        connection->detach();
    open.clear();
    retryTimers_.clear();
    acceptors_.clear();
    workers_.clear();
    acceptContext_.reset();
    std::lock_guard lock(registryMutex_);
    connections_.clear();
    addresses_.clear();
    httpCount_ = 0;
    webSocketCount_ = 0;
    openWebSockets_.clear();
    port_ = 0;
}
