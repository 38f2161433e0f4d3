#include "platform/net/detail/ServerCore.h"

#include "platform/net/detail/HttpConnection.h"
#include "platform/net/detail/WebSocketConnection.h"

#include <boost/asio/post.hpp>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include <QCoreApplication>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// How long stop() lets the connections wind down by themselves before it stops the io_context.
constexpr auto kStopGrace = std::chrono::seconds(2);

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
    acceptor.async_accept(nextWorker(), [this, &acceptor](boost::system::error_code ec,
                                                                     tcp::socket socket) {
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
        const auto id = nextId();
        auto connection = std::make_shared<HttpConnection>(shared_from_this(), id, std::move(socket));
        if (addConnection(id, connection))
            connection->start();
        else
            connection->abort();
        acceptNext(acceptor);
    });
}

bool ServerCore::addConnection(std::uint64_t id,
                               const std::shared_ptr<netdetail::ServerConnection>& connection) {
    std::lock_guard lock(registryMutex_);
    if (stopping_ || connections_.size() >= options_.maxConnections)
        return false;
    connections_[id] = connection;
    return true;
}

void ServerCore::removeConnection(std::uint64_t id) {
    std::lock_guard lock(registryMutex_);
    connections_.erase(id);
}

std::size_t ServerCore::connectionCount() const {
    std::lock_guard lock(registryMutex_);
    return connections_.size();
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
    std::lock_guard lock(registryMutex_);
    for (const auto& [id, weak] : openWebSockets_) {
        if (auto session = weak.lock(); session && session->isOpen())
            sessions.push_back(std::move(session));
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
        for (const auto& [id, weak] : connections_) {
            if (auto connection = weak.lock())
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
        for (const auto& [id, weak] : connections_) {
            if (auto connection = weak.lock())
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
    openWebSockets_.clear();
    port_ = 0;
}
