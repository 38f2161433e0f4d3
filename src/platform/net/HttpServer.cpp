#include "platform/net/HttpServer.h"

#include "platform/net/DnsServiceAdvertiser.h"
#include "platform/net/detail/ServerCore.h"

#include "platform/foundation/Log.h"

#include <csignal>

#include <mutex>
#include <sys/resource.h>

HttpServer::HttpServer() : HttpServer(Options()) {}

HttpServer::HttpServer(Options options) : options_(std::move(options)) {}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::setRequestHandler(HttpRequestHandler handler) {
    requestHandler_ = std::move(handler);
}

void HttpServer::setWebSocketHandler(WebSocketUpgradeHandler handler) {
    webSocketHandler_ = std::move(handler);
}

void HttpServer::setHostCheck(HostCheckHandler check) {
    hostCheck_ = std::move(check);
}

std::shared_ptr<ServerCore> HttpServer::core() const {
    std::lock_guard lock(coreMutex_);
    return core_;
}

bool HttpServer::start(Error* error) {
    if (core())
        return true;
    // sendfile has no MSG_NOSIGNAL: without this, a client that leaves in the middle of a file
    // kills the whole app instead of failing one write with EPIPE.
    static std::once_flag ignoreBrokenPipes;
    std::call_once(ignoreBrokenPipes, [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
        // Every connection and every file being sent takes a descriptor; the soft limit's usual
        // 1024 runs out long before the connection limits do. Capped, because child processes
        // that close every descriptor up to the limit get slow with a huge one.
        constexpr rlim_t kWanted = 65536;
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kWanted) {
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(limit.rlim_max, kWanted);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    auto core = std::make_shared<ServerCore>(options_, requestHandler_, webSocketHandler_, hostCheck_);
    if (!core->listen(error))
        return false;
    const auto port = core->port();
    {
        std::lock_guard lock(coreMutex_);
        core_ = std::move(core);
    }
    if (!options_.serviceName.empty()) {
        advertiser_ = std::make_unique<DnsServiceAdvertiser>();
        advertiser_->publish(options_.serviceName, options_.serviceType, port);
    }
    return true;
}

void HttpServer::stop() {
    std::shared_ptr<ServerCore> core;
    {
        std::lock_guard lock(coreMutex_);
        if (core_ && core_->onServerThread()) {
            fdWarn("wifi", QStringLiteral("the server cannot be stopped from its own threads"));
            return;
        }
        core = std::move(core_);
        core_.reset();
    }
    advertiser_.reset();
    if (core)
        core->stop();
}

bool HttpServer::isRunning() const {
    return core() != nullptr;
}

std::uint16_t HttpServer::port() const {
    const auto running = core();
    return running ? running->port() : 0;
}

std::vector<std::shared_ptr<WebSocketSession>> HttpServer::webSocketSessions() const {
    const auto running = core();
    return running ? running->openWebSockets() : std::vector<std::shared_ptr<WebSocketSession>>();
}

void HttpServer::broadcast(const std::string& text) const {
    for (const auto& session : webSocketSessions())
        session->send(text);
}

std::size_t HttpServer::connectionCount() const {
    const auto running = core();
    return running ? running->connectionCount() : 0;
}

std::size_t HttpServer::idleConnectionCount() const {
    const auto running = core();
    return running ? running->idleConnectionCount() : 0;
}
