#include "platform/net/detail/ServerCore.h"

#include "platform/net/detail/HttpConnection.h"
#include "platform/net/detail/WebSocketConnection.h"

#include <boost/asio/post.hpp>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include <QCoreApplication>

#include <sys/resource.h>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// How long stop() lets the connections wind down by themselves before it stops the io_context.
constexpr auto kStopGrace = std::chrono::seconds(2);
// A refusal is logged again for the same client and reason after this long at the earliest.
constexpr auto kRefusalLogInterval = std::chrono::seconds(60);
constexpr std::size_t kMaxRefusalLogEntries = 4096;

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

    const int count = std::max(1, options_.threads);
    for (int i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<net::io_context>(1));
        work_.push_back(net::make_work_guard(*workers_.back()));
    }
    work_.push_back(net::make_work_guard(*acceptContext_));
    for (auto& acceptor : acceptors_)
        acceptNext(*acceptor);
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

void ServerCore::acceptNext(tcp::acceptor& acceptor) {
    acceptor.async_accept(nextWorker(), [this, &acceptor](boost::system::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors and the like: wait a little instead of spinning.
            auto timer =
                std::make_shared<net::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(50));
            timer->async_wait([this, timer, &acceptor](boost::system::error_code waitError) {
                if (!waitError && acceptor.is_open())
                    acceptNext(acceptor);
            });
            return;
        }
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        const auto peer = socket.remote_endpoint(ignored);
        const std::string address = ignored ? std::string() : peer.address().to_string();
        const bool descriptorsLeft = descriptorAllowed(socket.native_handle(), options_.reservedDescriptors);
        const auto id = nextId();
        auto connection = std::make_shared<HttpConnection>(shared_from_this(), id, std::move(socket));
        const auto admission =
            descriptorsLeft ? addConnection(id, connection, address) : netdetail::Admission::Refused;
        if (admission == netdetail::Admission::Admitted) {
            connection->start();
        } else if (admission == netdetail::Admission::Refused) {
            logRefusal(address, 503, descriptorsLeft ? "too many connections" : "out of file descriptors");
            addRefusedConnection(id, connection);
            connection->refuse(503);
        } else {
            connection->abort();
        }
        acceptNext(acceptor);
    });
}

netdetail::Admission ServerCore::addConnection(std::uint64_t id,
                                               const std::shared_ptr<netdetail::ServerConnection>& connection,
                                               const std::string& address) {
    // Released only after the registry is unlocked: dropping the last reference to a connection
    // runs its destructor, which takes the registry lock again.
    std::vector<std::shared_ptr<netdetail::ServerConnection>> held;
    std::vector<std::shared_ptr<netdetail::ServerConnection>> evicted;
    const auto admission = [&] {
        std::lock_guard lock(registryMutex_);
        if (stopping_)
            return netdetail::Admission::Stopping;
        if (addresses_[address].http >= options_.maxConnectionsPerAddress) {
            auto victim = evictOldestIdle(&address, held);
            if (!victim) {
                if (addresses_[address].http == 0 && addresses_[address].webSockets == 0)
                    addresses_.erase(address);
                return netdetail::Admission::Refused;
            }
            evicted.push_back(std::move(victim));
        }
        if (httpCount_ >= options_.maxConnections) {
            auto victim = evictOldestIdle(nullptr, held);
            if (!victim)
                return netdetail::Admission::Refused;
            evicted.push_back(std::move(victim));
        }
        connections_[id] = Entry{connection, address, Entry::Kind::Http};
        ++addresses_[address].http;
        ++httpCount_;
        return netdetail::Admission::Admitted;
    }();
    for (const auto& victim : evicted)
        victim->abort();
    return admission;
}

void ServerCore::addRefusedConnection(std::uint64_t id,
                                      const std::shared_ptr<netdetail::ServerConnection>& connection) {
    std::lock_guard lock(registryMutex_);
    connections_[id] = Entry{connection, {}, Entry::Kind::Uncounted};
}

netdetail::Admission ServerCore::addWebSocket(std::uint64_t id,
                                              const std::shared_ptr<netdetail::ServerConnection>& connection,
                                              const std::string& address) {
    std::lock_guard lock(registryMutex_);
    if (stopping_)
        return netdetail::Admission::Stopping;
    auto& count = addresses_[address];
    if (webSocketCount_ >= options_.maxWebSockets || count.webSockets >= options_.maxWebSocketsPerAddress) {
        if (count.http == 0 && count.webSockets == 0)
            addresses_.erase(address);
        return netdetail::Admission::Refused;
    }
    connections_[id] = Entry{connection, address, Entry::Kind::WebSocket};
    ++count.webSockets;
    ++webSocketCount_;
    return netdetail::Admission::Admitted;
}

// Called with the registry locked; every connection it looks at stays in `held`.
std::shared_ptr<netdetail::ServerConnection>
ServerCore::evictOldestIdle(const std::string* address,
                            std::vector<std::shared_ptr<netdetail::ServerConnection>>& held) {
    auto oldest = connections_.end();
    std::int64_t oldestSince = 0;
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->second.kind != Entry::Kind::Http || (address != nullptr && it->second.address != *address))
            continue;
        auto connection = it->second.connection.lock();
        if (!connection)
            continue;
        const std::int64_t since = connection->idleSince();
        held.push_back(std::move(connection));
        if (since != 0 && (oldest == connections_.end() || since < oldestSince)) {
            oldest = it;
            oldestSince = since;
        }
    }
    if (oldest == connections_.end())
        return nullptr;
    auto victim = oldest->second.connection.lock();
    forget(oldest);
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
            idle += connection->idleSince() != 0 ? 1 : 0;
            held.push_back(std::move(connection));
        }
    }
    return idle;
}

bool ServerCore::descriptorAllowed(int fd, std::size_t reserve) const {
    // Descriptors are numbered lowest-free first, so a high number means few are left below it.
    return descriptorLimit_ == 0 || fd < 0 || static_cast<std::size_t>(fd) + reserve < descriptorLimit_;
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
    for (auto& acceptor : acceptors_) {
        net::post(acceptor->get_executor(), [&acceptor] {
            boost::system::error_code ignored;
            acceptor->close(ignored);
        });
    }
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
