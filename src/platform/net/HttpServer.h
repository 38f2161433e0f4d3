#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"
#include "platform/net/WebSocketSession.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DnsServiceAdvertiser;
class ServerCore;

// Answers one request, on a server thread; several run at a time. Answering none sends 404.
using HttpRequestHandler = std::function<std::shared_ptr<HttpResponse>(const HttpRequest&)>;

// Decides on an upgrade request for the WebSocket path, on a server thread: sets the session's
// callbacks and answers true to accept, or false to refuse it with 403.
using WebSocketUpgradeHandler =
    std::function<bool(const HttpRequest&, const std::shared_ptr<WebSocketSession>&)>;

// Decides whether a request may be answered at all, from its Host header (see isAllowedHost in
// HostCheck.h); refused requests and upgrades get 403 without reaching the other handlers.
using HostCheckHandler = std::function<bool(const HttpRequest&)>;

// An HTTP/1.1 server with keep-alive, byte ranges and one WebSocket path, running on its own
// small thread pool (never the Qt main thread). Configure it, then start() it; stop() or the
// destructor closes every connection and joins the threads.
class HttpServer {
  public:
    struct Options {
        std::uint16_t port = 8080;     // 0: any free port
        bool fallbackToAnyPort = true; // when the port is taken, listen on any free port instead
        bool loopbackOnly = false;     // 127.0.0.1 (and ::1) instead of every address
        bool ipv6 = false;             // listen on IPv6 too, on the same port
        int threads = 4;
        std::string webSocketPath; // the one exact target upgraded to a WebSocket; empty: none
        // Limits against clients that send too much, too slowly or hold too many connections.
        // Crossing one answers with the status named and closes the connection; each refusal is
        // logged once per client address and reason.
        std::size_t maxRequestTargetBytes = 8 * 1024; // 414
        std::size_t maxHeaderBytes = 16 * 1024;       // the whole header: 431
        std::size_t maxHeaderCount = 64;              // 431
        // Request bodies: 413 beyond this (0: no route takes a body). A body allowed by it is read
        // after "100 Continue" when the client asks for one.
        std::size_t maxBodyBytes = 1024 * 1024;
        // How long a connection may stay without starting a request: new ones and keep-alive ones
        // between requests (closed without an answer).
        std::chrono::milliseconds idleTimeout{30000};
        // Once a request has begun it must arrive within this, plus the time its bytes take at
        // minReadBytesPerSecond (slow senders get 408).
        std::chrono::milliseconds requestTimeout{10000};
        std::size_t minReadBytesPerSecond = 512;
        // A response that reaches the client not at all for this long is given up; so is one
        // whose average rate, once this long has passed, stays below minWriteBytesPerSecond.
        std::chrono::milliseconds writeTimeout{60000};
        std::size_t minWriteBytesPerSecond = 256;
        // HTTP connections in total and from one client address. At the address's limit its
        // oldest idle connection (answered, waiting for the next request) is closed to make room.
        // At the total, an address below its fair share takes the place of a connection of the
        // address holding the most (a few of each address are never taken), else its own oldest
        // idle one goes. Without room the new connection is answered 503.
        std::size_t maxConnections = 512;
        std::size_t maxConnectionsPerAddress = 256;
        // WebSockets are counted apart, with the same fair share (an address's only WebSocket is
        // never taken); beyond these an upgrade is answered 503.
        std::size_t maxWebSockets = 64;
        std::size_t maxWebSocketsPerAddress = 8;
        std::size_t maxWebSocketMessageBytes = 1024 * 1024;
        // Bytes queued to one WebSocket, each message counted with its bookkeeping; a client that
        // reads nothing is dropped when it is reached.
        std::size_t maxWebSocketQueuedBytes = 16 * 1024 * 1024;
        // Response bodies held in memory by all connections together: beyond it a response built
        // in memory is answered 503 (files are sent from disk and do not count); a body made on
        // demand is refused before it is made.
        std::size_t maxHeldResponseBytes = 64 * 1024 * 1024;
        // File descriptors kept free for the rest of the process (the store, frame writes,
        // threads). The server counts every socket and file it holds and keeps within what is
        // left under the limit at start: the connection limits shrink to fit, files being sent
        // beyond their share are answered 503, and a socket that does not fit is closed at once.
        std::size_t reservedDescriptors = 128;
        // Published by DNS-SD when set (when no DNS-SD daemon answers, a log line says so).
        std::string serviceName;
        std::string serviceType = "_http._tcp";
    };

    HttpServer();
    explicit HttpServer(Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Set before start().
    void setRequestHandler(HttpRequestHandler handler);
    // Without one, every upgrade on the WebSocket path is accepted (with no callbacks).
    void setWebSocketHandler(WebSocketUpgradeHandler handler);
    void setHostCheck(HostCheckHandler check);

    // Starts listening. On failure answers false with the system's error (domain
    // "NSPOSIXErrorDomain", code errno, e.g. EADDRINUSE when fallbackToAnyPort is off).
    bool start(Error* error = nullptr);
    // Closes the listeners and every connection (WebSocket sessions get onClose, responses in
    // flight complete with false) and joins the threads. Call it from outside the server's
    // threads; called on the Qt main thread it keeps delivering queued calls to that thread
    // while it waits, so a handler waiting on the main thread cannot hold it up.
    void stop();
    bool isRunning() const;

    // The port actually listened on (after start), else 0.
    std::uint16_t port() const;
    const Options& options() const { return options_; }

    // The WebSocket sessions open at this moment. This and broadcast() are safe from any thread.
    std::vector<std::shared_ptr<WebSocketSession>> webSocketSessions() const;
    // Sends one text to every open WebSocket session.
    void broadcast(const std::string& text) const;

    // How many connections (HTTP and WebSocket) are open at this moment.
    std::size_t connectionCount() const;
    // How many HTTP connections wait for a request: the ones closed first at a connection limit.
    std::size_t idleConnectionCount() const;

  private:
    std::shared_ptr<ServerCore> core() const;

    Options options_;
    HttpRequestHandler requestHandler_;
    WebSocketUpgradeHandler webSocketHandler_;
    HostCheckHandler hostCheck_;
    mutable std::mutex coreMutex_;
    std::shared_ptr<ServerCore> core_; // set while running
    std::unique_ptr<DnsServiceAdvertiser> advertiser_;
};
