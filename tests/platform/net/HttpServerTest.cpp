// The HTTP server on a loopback port, driven by a real client: bodies, headers, keep-alive, byte
// ranges, big files, the completion hook, limits, time-outs and stopping.

#include "NetTestStream.h"
#include "support/TestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/net/HostCheck.h"
#include "platform/net/HttpServer.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <boost/asio/read.hpp>

#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace nettest;

namespace {

std::string patternBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class HttpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        small_ = "0123456789abcdefghijklmnopqrstuvwxyz";
        writeFile(root_ / "small.txt", small_);
        writeFile(root_ / "page.html", "<p>%%content%%</p><i>%%other%%</i> 100%% done");
        std::filesystem::create_directory(root_ / "folder");
    }

    void TearDown() override { server_.reset(); }

    // A server on an ephemeral loopback port with a small route table.
    void startServer(HttpServer::Options options = {}) {
        options.port = 0;
        options.loopbackOnly = true;
        server_ = std::make_unique<HttpServer>(options);
        server_->setRequestHandler([this](const HttpRequest& request) { return route(request); });
        server_->setHostCheck(hostCheck_);
        Error error;
        ASSERT_TRUE(server_->start(&error)) << error.description.toStdString();
        ASSERT_NE(server_->port(), 0);
    }

    std::shared_ptr<HttpResponse> route(const HttpRequest& request) {
        std::shared_ptr<HttpResponse> response;
        if (request.path == "/data") {
            response = std::make_shared<HttpDataResponse>("hello", "text/plain");
        } else if (request.path.rfind("/file/", 0) == 0) {
            response = std::make_shared<HttpFileResponse>(root_ / request.path.substr(6));
        } else if (request.path == "/template") {
            response = std::make_shared<HttpTemplateResponse>(
                root_ / "page.html",
                std::map<std::string, std::string>{{"content", "Photo <b>%%other%%</b>"}});
        } else if (request.path == "/missing-template") {
            response = std::make_shared<HttpTemplateResponse>(root_ / "nope.html",
                                                              std::map<std::string, std::string>{});
        } else if (request.path == "/movie") {
            response = std::make_shared<HttpFileResponse>(root_ / "small.txt");
            response->setHeader("content-disposition", "attachment; filename='050124-0130PM.mov'");
            response->setHeader("content-type", "application/octet-stream");
            response->setHeader("Content-Length", "1");
            response->setHeader("X-Bad", "a\r\nInjected: yes");
        } else if (request.path == "/big") {
            // More than the kernel's socket buffers take: the rest stays with the server.
            response = std::make_shared<HttpDataResponse>(std::string(12 * 1024 * 1024, 'b'), "image/jpeg");
        } else if (request.path == "/echo") {
            response = std::make_shared<HttpDataResponse>(
                request.method + "|" + request.target + "|" + request.path + "|" + request.query + "|" +
                    request.host() + "|" + request.peerAddress + "|" + request.body,
                "text/plain");
        } else if (request.path == "/throw") {
            throw std::runtime_error("route failed");
        } else if (request.path == "/slow") {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            response = std::make_shared<HttpDataResponse>("slow", "text/plain");
        } else if (request.path == "/built") {
            // A big body made only when the server asks for it.
            response = std::make_shared<HttpBuiltResponse>(
                12 * 1024 * 1024,
                [this]() -> std::optional<std::string> {
                    ++builds_;
                    return std::string(12 * 1024 * 1024, 'm');
                },
                "image/jpeg");
        } else if (request.path == "/main-thread") {
            // Like a route reading the store: wait for the main thread.
            inHandler_ = true;
            Dispatch::mainSync([this] { mainThreadCalls_++; });
            response = std::make_shared<HttpDataResponse>("main", "text/plain");
        }
        if (response) {
            const std::string target = request.target;
            response->setOnStart([this, target] {
                std::lock_guard lock(completionsMutex_);
                starts_.push_back(target);
            });
            response->setOnComplete([this, target](bool sent) {
                std::lock_guard lock(completionsMutex_);
                completions_.emplace_back(target, sent);
            });
        }
        return response;
    }

    std::vector<std::pair<std::string, bool>> completions() {
        std::lock_guard lock(completionsMutex_);
        return completions_;
    }
    std::vector<std::string> starts() {
        std::lock_guard lock(completionsMutex_);
        return starts_;
    }

    QTemporaryDir dir_;
    std::filesystem::path root_;
    std::string small_;
    HostCheckHandler hostCheck_;
    std::unique_ptr<HttpServer> server_;
    std::mutex completionsMutex_;
    std::vector<std::pair<std::string, bool>> completions_;
    std::vector<std::string> starts_;
    std::atomic<int> builds_{0};
    std::atomic<bool> inHandler_{false};
    std::atomic<int> mainThreadCalls_{0};
};

TEST_F(HttpServerTest, AnswersDataFileTemplateAndErrorResponses) {
    startServer();
    struct Case {
        std::string target;
        int status;
        std::string contentType;
        std::string body; // "*" = not checked
    };
    const std::vector<Case> cases = {
        {"/data", 200, "text/plain", "hello"},
        {"/file/small.txt", 200, "text/plain", small_},
        {"/file/page.html", 200, "text/html", "<p>%%content%%</p><i>%%other%%</i> 100%% done"},
        // Values go in as given; a marker inside a value is not expanded again.
        {"/template", 200, "text/html", "<p>Photo <b>%%other%%</b></p><i>%%other%%</i> 100%% done"},
        {"/missing-template", 404, "text/html; charset=utf-8", "*"},
        {"/file/missing.txt", 404, "text/html; charset=utf-8", "*"},
        {"/file/folder", 404, "text/html; charset=utf-8", "*"},
        {"/unknown", 404, "text/html; charset=utf-8", "*"},
        {"/throw", 500, "text/html; charset=utf-8", "*"},
    };
    HttpClient client(server_->port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply reply = client.request(c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("content-type"), c.contentType);
        if (c.body != "*") {
            EXPECT_EQ(reply.body, c.body);
        }
        EXPECT_EQ(reply.header("content-length"), std::to_string(reply.body.size()));
        EXPECT_FALSE(reply.header("date").empty());
    }
    const Reply notFound = client.request("/unknown");
    EXPECT_NE(notFound.body.find("404 Not Found"), std::string::npos);
}

TEST_F(HttpServerTest, ExtraHeadersReplaceTheResponsesOwnButNotTheFraming) {
    startServer();
    HttpClient client(server_->port());
    const Reply reply = client.request("/movie");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/octet-stream");
    EXPECT_EQ(reply.header("content-disposition"), "attachment; filename='050124-0130PM.mov'");
    EXPECT_EQ(reply.header("content-length"), std::to_string(small_.size()));
    EXPECT_EQ(reply.body, small_);
    EXPECT_EQ(reply.header("x-bad"), "aInjected: yes");
    EXPECT_EQ(reply.header("injected"), "");
}

TEST_F(HttpServerTest, HandsTheRequestAsReceived) {
    startServer();
    HttpClient client(server_->port());
    const Reply reply = client.request("/echo?s=x-coredata%3A%2F%2Fab%2Fp1&t=5", {}, "POST", 11, "payload");
    EXPECT_EQ(
        reply.body,
        "POST|/echo?s=x-coredata%3A%2F%2Fab%2Fp1&t=5|/echo|s=x-coredata%3A%2F%2Fab%2Fp1&t=5|127.0.0.1:" +
            std::to_string(server_->port()) + "|127.0.0.1|payload");
}

TEST_F(HttpServerTest, HostCheckRefusesRequestsForOtherNames) {
    hostCheck_ = [](const HttpRequest& request) { return isAllowedHost(request.host(), {"studio.local"}); };
    HttpServer::Options options;
    options.webSocketPath = "/wifiwebsocket";
    startServer(options);
    const std::vector<std::pair<std::string, int>> cases = {
        {"127.0.0.1:" + std::to_string(server_->port()), 200},
        {"studio.local:8080", 200},
        {"localhost", 200},
        {"rebound.evil.example:8080", 403},
        {"", 403},
    };
    HttpClient client(server_->port());
    for (const auto& [host, status] : cases) {
        SCOPED_TRACE(host);
        EXPECT_EQ(client.request("/data", {{"Host", host}}).status, status);
    }
    EXPECT_TRUE(completions().size() == 3);
    const std::vector<std::pair<std::string, std::string>> upgrade = {
        {"Host", "rebound.evil.example"},
        {"Upgrade", "websocket"},
        {"Connection", "Upgrade"},
        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
        {"Sec-WebSocket-Version", "13"}};
    EXPECT_EQ(HttpClient(server_->port()).request("/wifiwebsocket", upgrade).status, 403);
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    startServer();
    HttpClient client(server_->port());
    for (int i = 0; i < 5; ++i) {
        const Reply reply = client.request(i % 2 == 0 ? "/data" : "/file/small.txt");
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.keepAlive);
    }
    // The same socket answered all of them: the server still keeps it open.
    EXPECT_EQ(server_->connectionCount(), 1u);

    // A client that asks to close gets its answer and then the end of the connection.
    HttpClient closing(server_->port());
    const Reply last = closing.request("/data", {{"Connection", "close"}});
    EXPECT_EQ(last.body, "hello");
    EXPECT_FALSE(last.keepAlive);
    EXPECT_TRUE(closing.serverClosed());

    HttpClient old(server_->port());
    const Reply http10 = old.request("/data", {}, "GET", 10);
    EXPECT_EQ(http10.body, "hello");
    EXPECT_TRUE(old.serverClosed());
}

TEST_F(HttpServerTest, HeadSendsTheHeadOnly) {
    startServer();
    HttpClient client(server_->port());
    const Reply head = client.request("/file/small.txt", {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(small_.size()));
    EXPECT_TRUE(head.body.empty());
    // Nothing stray was sent after the head: the next answer on the connection is intact.
    EXPECT_EQ(client.request("/data").body, "hello");
}

TEST_F(HttpServerTest, AnswersByteRanges) {
    const std::string bytes = patternBytes(1000, 7);
    writeFile(root_ / "movie.mov", bytes);
    startServer();
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"bytes=0-9", 206, "bytes 0-9/1000", bytes.substr(0, 10)},
        {"bytes=10-", 206, "bytes 10-999/1000", bytes.substr(10)},
        {"bytes=-5", 206, "bytes 995-999/1000", bytes.substr(995)},
        {"bytes=990-5000", 206, "bytes 990-999/1000", bytes.substr(990)},
        {"bytes=-5000", 206, "bytes 0-999/1000", bytes},
        {"bytes=999-999", 206, "bytes 999-999/1000", bytes.substr(999)},
        {"bytes=1000-", 416, "bytes */1000", ""},
        {"bytes=5000-6000", 416, "bytes */1000", ""},
        {"bytes=-0", 416, "bytes */1000", ""},
        // Forms the server does not serve as ranges: the whole file.
        {"bytes=9-2", 200, "", bytes},
        {"bytes=0-1,5-6", 200, "", bytes},
        {"items=0-9", 200, "", bytes},
        {"bytes=abc", 200, "", bytes},
    };
    HttpClient client(server_->port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const Reply reply = client.request("/file/movie.mov", {{"Range", c.range}});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("content-range"), c.contentRange);
        EXPECT_EQ(reply.header("accept-ranges"), "bytes");
        EXPECT_TRUE(reply.body == c.body) << "body of " << reply.body.size() << " bytes";
    }
    // Data responses are not cut into ranges.
    const Reply data = client.request("/data", {{"Range", "bytes=0-1"}});
    EXPECT_EQ(data.status, 200);
    EXPECT_EQ(data.body, "hello");
}

TEST_F(HttpServerTest, StreamsABigFileCompletely) {
    const std::string bytes = patternBytes(6 * 1024 * 1024 + 123, 3);
    writeFile(root_ / "big.mov", bytes);
    startServer();
    HttpClient client(server_->port(), std::chrono::seconds(30));
    const Reply reply = client.request("/file/big.mov");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "video/quicktime");
    ASSERT_EQ(reply.body.size(), bytes.size());
    EXPECT_TRUE(reply.body == bytes);
    const Reply tail = client.request("/file/big.mov", {{"Range", "bytes=4000000-"}});
    EXPECT_EQ(tail.status, 206);
    EXPECT_TRUE(tail.body == bytes.substr(4000000));
    // A short stretch of a big file is written whole, from its own offset.
    const Reply middle = client.request("/file/big.mov", {{"Range", "bytes=3000000-3200000"}});
    EXPECT_EQ(middle.status, 206);
    EXPECT_TRUE(middle.body == bytes.substr(3000000, 200001));
}

// Around the size up to which a body goes out whole with its header, on one connection.
TEST_F(HttpServerTest, ServesFilesAroundTheWholeWriteSize) {
    const std::vector<std::size_t> sizes = {0, 1, 256 * 1024 - 1, 256 * 1024, 256 * 1024 + 1, 700 * 1024};
    for (std::size_t i = 0; i < sizes.size(); ++i)
        writeFile(root_ / ("f" + std::to_string(i) + ".mov"), patternBytes(sizes[i], unsigned(i) + 1));
    startServer();
    HttpClient client(server_->port(), std::chrono::seconds(30));
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(sizes[i]);
            const Reply reply = client.request("/file/f" + std::to_string(i) + ".mov");
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.header("content-length"), std::to_string(sizes[i]));
            EXPECT_TRUE(reply.body == patternBytes(sizes[i], unsigned(i) + 1));
        }
    }
}

TEST_F(HttpServerTest, CompletionHookRunsOncePerResponseAfterSending) {
    startServer();
    {
        HttpClient client(server_->port());
        client.request("/data");
        client.request("/file/small.txt");
        client.request("/file/small.txt", {{"Range", "bytes=0-1"}});
        client.request("/template");
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == 4; }));
    const std::vector<std::pair<std::string, bool>> expected = {
        {"/data", true}, {"/file/small.txt", true}, {"/file/small.txt", true}, {"/template", true}};
    EXPECT_EQ(completions(), expected);
    // A response whose body cannot be had is given up (and the client gets 404).
    HttpClient client(server_->port());
    EXPECT_EQ(client.request("/file/missing.txt").status, 404);
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == 5; }));
    EXPECT_EQ(completions().back(), std::make_pair(std::string("/file/missing.txt"), false));
    server_.reset();
    EXPECT_EQ(completions().size(), 5u);
}

// A download on a socket with a tiny receive buffer, once the head of the answer arrived.
tcp::socket startSlowDownload(asio::io_context& ioc, std::uint16_t port, const std::string& target) {
    tcp::socket socket(ioc);
    socket.open(tcp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(4096));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    TimedStream stream(socket, std::chrono::seconds(10));
    asio::write(stream, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    char head[1024];
    const auto got = stream.read_some(asio::buffer(head));
    EXPECT_NE(std::string(head, got).find("200 OK"), std::string::npos);
    return socket;
}

TEST_F(HttpServerTest, CompletionHookReportsAClientLeavingMidBody) {
    writeFile(root_ / "huge.mov", patternBytes(48 * 1024 * 1024, 5));
    startServer();
    // A write into the reset connection must fail with EPIPE, not end the process by signal.
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    {
        asio::io_context ioc;
        tcp::socket socket = startSlowDownload(ioc, server_->port(), "/file/huge.mov");
        // Leave abruptly: reset instead of an orderly close.
        socket.set_option(asio::socket_base::linger(true, 0));
        socket.close();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == 1; }, 10000));
    EXPECT_EQ(completions().front(), std::make_pair(std::string("/file/huge.mov"), false));
    EXPECT_TRUE(testsupport::waitUntil([&] { return server_->connectionCount() == 0; }));
}

TEST_F(HttpServerTest, GivesUpOnAClientThatStopsReading) {
    writeFile(root_ / "huge.mov", patternBytes(48 * 1024 * 1024, 6));
    HttpServer::Options options;
    options.writeTimeout = std::chrono::milliseconds(300);
    startServer(options);
    asio::io_context ioc;
    tcp::socket socket = startSlowDownload(ioc, server_->port(), "/file/huge.mov");
    // No more reading: the server's writes stall, and it gives the response up.
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == 1; }, 10000));
    EXPECT_EQ(completions().front(), std::make_pair(std::string("/file/huge.mov"), false));
    EXPECT_TRUE(testsupport::waitUntil([&] { return server_->connectionCount() == 0; }));
}

TEST_F(HttpServerTest, RefusesOversizedRequests) {
    HttpServer::Options options;
    options.maxHeaderBytes = 2048;
    options.maxBodyBytes = 1024;
    startServer(options);
    {
        HttpClient client(server_->port());
        const Reply reply = client.request("/data", {{"X-Filler", std::string(4096, 'a')}});
        EXPECT_EQ(reply.status, 431);
        EXPECT_TRUE(client.serverClosed());
    }
    {
        HttpClient client(server_->port());
        const Reply reply = client.request("/echo", {}, "POST", 11, std::string(4096, 'b'));
        EXPECT_EQ(reply.status, 413);
        EXPECT_TRUE(client.serverClosed());
    }
    {
        HttpClient client(server_->port());
        const Reply reply = client.request("/echo", {}, "POST", 11, std::string(1000, 'c'));
        EXPECT_EQ(reply.status, 200);
    }
    {
        // Not HTTP at all.
        HttpClient client(server_->port());
        asio::write(client.socket(), asio::buffer(std::string("HELLO\x01\x02 THERE\r\n\r\n")));
        http::response<http::string_body> response;
        beast::flat_buffer buffer;
        http::read(client.socket(), buffer, response);
        EXPECT_EQ(response.result_int(), 400u);
    }
}

// The log lines of the server, while a test runs.
struct LogRecorder {
    static inline std::mutex mutex;
    static inline std::vector<std::string> lines;
    QtMessageHandler previous;
    LogRecorder() {
        std::lock_guard lock(mutex);
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard lock(mutex);
            lines.push_back(text.toStdString());
        });
    }
    ~LogRecorder() { qInstallMessageHandler(previous); }
    int count(const std::string& part) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }
};

// Sends raw bytes on a new connection and reads the one response (status 0 when the server
// closed without one).
Reply rawExchange(std::uint16_t port, const std::string& bytes, const std::string& address = "127.0.0.1") {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address(address), port));
    TimedStream stream(socket, std::chrono::seconds(10));
    asio::write(stream, asio::buffer(bytes));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    beast::error_code ec;
    http::read(stream, buffer, response, ec);
    return ec ? Reply{} : toReply(response);
}

// A client on the other loopback address, so limits per address leave it alone.
Reply servedOverIPv6(std::uint16_t port) {
    return rawExchange(port, "GET /data HTTP/1.1\r\nHost: [::1]\r\n\r\n", "::1");
}

TEST_F(HttpServerTest, EachRequestLimitAnswersItsStatusAndTheServerServesOn) {
    HttpServer::Options options;
    options.ipv6 = true;
    options.maxRequestTargetBytes = 256;
    options.maxHeaderBytes = 2048;
    options.maxHeaderCount = 12;
    options.maxBodyBytes = 1024;
    options.requestTimeout = std::chrono::milliseconds(300);
    options.minReadBytesPerSecond = 100000;
    startServer(options);
    const std::string host = "Host: 127.0.0.1\r\n";
    std::string manyFields;
    for (int i = 0; i < 20; ++i)
        manyFields += "X-F" + std::to_string(i) + ": v\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"target too long", "GET /" + std::string(1000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
        {"header too large",
         "GET /data HTTP/1.1\r\n" + host + "X-Filler: " + std::string(4096, 'a') + "\r\n\r\n", 431},
        {"too many fields", "GET /data HTTP/1.1\r\n" + host + manyFields + "\r\n", 431},
        {"body too large", "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 5000\r\n\r\n", 413},
        {"two Host fields", "GET /data HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", 400},
        {"no Host in HTTP/1.1", "GET /data HTTP/1.1\r\n\r\n", 400},
        {"unknown transfer coding", "POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n",
         501},
        {"unknown expectation", "GET /data HTTP/1.1\r\n" + host + "Expect: 200-ok\r\n\r\n", 417},
        {"not HTTP", std::string("HELLO\x01\x02 THERE\r\n\r\n"), 400},
        {"header sent too slowly", "GET /data HTTP/1.1\r\n" + host, 408},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rawExchange(server_->port(), c.request).status, c.status);
        EXPECT_EQ(servedOverIPv6(server_->port()).body, "hello");
    }
    // Within the limits, a body is read, and after "100 Continue" when the client asks for it.
    {
        HttpClient client(server_->port());
        asio::write(client.socket(), asio::buffer("POST /echo HTTP/1.1\r\n" + host +
                                                  "Content-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
        char interim[64];
        const auto got = client.socket().read_some(asio::buffer(interim));
        EXPECT_EQ(std::string(interim, got), "HTTP/1.1 100 Continue\r\n\r\n");
        asio::write(client.socket(), asio::buffer(std::string("abc")));
        http::response<http::string_body> response;
        beast::flat_buffer buffer;
        http::read(client.socket(), buffer, response);
        EXPECT_EQ(response.body(), "POST|/echo|/echo||127.0.0.1|127.0.0.1|abc");
    }
    // Every answer says how its type must be taken.
    EXPECT_EQ(HttpClient(server_->port()).request("/data").header("x-content-type-options"), "nosniff");
}

TEST_F(HttpServerTest, ServerWithoutBodyRoutesRefusesEveryBody) {
    HttpServer::Options options;
    options.maxBodyBytes = 0;
    startServer(options);
    const std::string head = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    EXPECT_EQ(rawExchange(server_->port(), head + "Content-Length: 1\r\n\r\nx").status, 413);
    EXPECT_EQ(
        rawExchange(server_->port(), head + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n").status,
        413);
    // Expecting to send one gets the refusal straight away, not "100 Continue".
    EXPECT_EQ(
        rawExchange(server_->port(), head + "Content-Length: 10\r\nExpect: 100-continue\r\n\r\n").status,
        413);
    EXPECT_EQ(rawExchange(server_->port(), head + "Content-Length: 0\r\n\r\n").status, 200);
}

TEST_F(HttpServerTest, ConnectionLimitsCloseTheOldestIdleFirstThenAnswer503) {
    LogRecorder log;
    HttpServer::Options options;
    options.ipv6 = true;
    options.maxConnectionsPerAddress = 3;
    options.maxConnections = 4;
    // The half-sent requests below must not run into this.
    options.requestTimeout = std::chrono::minutes(2);
    startServer(options);
    // Three idle connections from one address: a fourth takes the place of the oldest.
    auto first = std::make_unique<HttpClient>(server_->port());
    EXPECT_EQ(first->request("/data").body, "hello");
    // Idle before the others are even accepted, so it is the oldest.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->idleConnectionCount() == 1; }));
    HttpClient second(server_->port());
    EXPECT_EQ(second.request("/data").body, "hello");
    HttpClient third(server_->port());
    EXPECT_EQ(third.request("/data").body, "hello");
    HttpClient fourth(server_->port());
    EXPECT_EQ(fourth.request("/data").body, "hello");
    EXPECT_TRUE(first->serverClosed());
    EXPECT_EQ(second.request("/data").body, "hello");

    // When none of that address is idle, the newcomer gets 503; other addresses are still served.
    // The three clients wait for their next request, so the newcomers below close them.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->idleConnectionCount() == 3; }));
    asio::io_context ioc;
    std::vector<tcp::socket> slow;
    for (int i = 0; i < 3; ++i) {
        // Half a request: not idle once the server read it.
        slow.push_back(connectTo(ioc, server_->port()));
        asio::write(slow.back(), asio::buffer(std::string("GET /data HTTP/1.1\r\n")));
    }
    for (HttpClient* client : {&second, &third, &fourth})
        EXPECT_TRUE(client->serverClosed());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return server_->connectionCount() == 3 && server_->idleConnectionCount() == 0; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rawExchange(server_->port(), "GET /data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 503);
    EXPECT_EQ(servedOverIPv6(server_->port()).body, "hello");
    // Refusals are logged once per client and reason, not per attempt.
    EXPECT_EQ(log.count("refused 503 127.0.0.1: too many connections"), 1);
}

TEST_F(HttpServerTest, BodiesHeldInMemoryAreBoundedAcrossConnections) {
    HttpServer::Options options;
    options.maxHeldResponseBytes = 16 * 1024 * 1024;
    startServer(options);
    {
        // A client that asks for a big in-memory body and reads nothing holds it...
        asio::io_context ioc;
        tcp::socket stalled = startSlowDownload(ioc, server_->port(), "/big");
        // ... so a second one does not fit: 503, while small answers go on.
        HttpClient client(server_->port());
        const Reply refused = client.request("/big");
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.header("retry-after"), "2");
        EXPECT_EQ(client.request("/data").body, "hello");
    }
    // Once it left, the bytes are free again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->connectionCount() <= 1; }));
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return HttpClient(server_->port()).request("/big").status == 200; }));
}

// A body made on demand is made only once the server can hold it: a burst of requests for big
// bodies cannot keep the threads busy building what is then refused.
TEST_F(HttpServerTest, ABigBodyIsBuiltOnlyWhenItCanBeHeld) {
    HttpServer::Options options;
    options.maxHeldResponseBytes = 16 * 1024 * 1024;
    startServer(options);
    asio::io_context ioc;
    tcp::socket stalled = startSlowDownload(ioc, server_->port(), "/built");
    EXPECT_EQ(builds_.load(), 1);
    HttpClient client(server_->port());
    for (int i = 0; i < 5; ++i) {
        const Reply refused = client.request("/built");
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.header("retry-after"), "2");
    }
    EXPECT_EQ(builds_.load(), 1) << "refused answers were built first";
    // Only the answer that went out started; the refused ones completed unsent.
    EXPECT_EQ(starts(), std::vector<std::string>{"/built"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == 5; }));
    for (const auto& [target, sent] : completions())
        EXPECT_FALSE(sent) << target;
}

TEST_F(HttpServerTest, RefusesConnectionsBeforeTheProcessRunsOutOfDescriptors) {
    startServer(); // the first start raises the soft limit
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_GE(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 65536));
    // New descriptors from `threshold` up eat into the reserve: well above the ones in use now,
    // far below the limit.
    const int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    const int probe = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
    ::close(probe);
    const int threshold = probe + 64;
    HttpServer::Options options;
    options.reservedDescriptors =
        static_cast<std::size_t>(limit.rlim_cur) - static_cast<std::size_t>(threshold);
    startServer(options);
    EXPECT_EQ(HttpClient(server_->port()).request("/data").body, "hello");
    // Its socket is closed once the server forgot it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->connectionCount() == 0; }));
    // Take every descriptor below the threshold (however many are free now): the next
    // connection's socket is numbered above it.
    std::vector<int> taken;
    while (taken.empty() || taken.back() < threshold) {
        const int fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        taken.push_back(fd);
    }
    // Closed at once: an answer would keep the descriptor a while longer.
    EXPECT_EQ(rawExchange(server_->port(), "GET /data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 0);
    for (int fd : taken)
        ::close(fd);
    ::close(source);
    EXPECT_EQ(HttpClient(server_->port()).request("/data").body, "hello");
}

// A busy machine: the one worker waits for the main thread, so the connections the server turns
// away are not closed yet while more keep coming. Those wait in the listen queue rather than
// take the reserve, and a client from another address is served once the worker runs again.
TEST_F(HttpServerTest, AStormWhileTheWorkersWaitNeverDropsANewcomer) {
    startServer(); // the first start raises the soft limit
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    ASSERT_GT(static_cast<int>(limit.rlim_cur) - 400, probe + 64);
    HttpServer::Options options;
    options.threads = 1;
    options.reservedDescriptors =
        static_cast<std::size_t>(limit.rlim_cur) - static_cast<std::size_t>(probe + 64);
    LogRecorder log;
    startServer(options);
    const std::uint16_t port = server_->port();

    std::thread waiting([port] {
        try {
            HttpClient(port, std::chrono::seconds(60)).request("/main-thread");
        } catch (const std::exception&) {
            // Only the worker being held matters.
        }
    });
    // Waited for without running the event loop, which would let the worker go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!inHandler_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inHandler_);

    // More bare connections from one address than descriptors under the reserve. Their ends here
    // move far up, out of the server's numbers, as if another machine held them.
    asio::io_context ioc;
    std::vector<int> storm;
    for (int i = 0; i < 150; ++i) {
        tcp::socket socket = connectTo(ioc, port, "127.0.0.2");
        storm.push_back(
            ::fcntl(socket.native_handle(), F_DUPFD_CLOEXEC, static_cast<int>(limit.rlim_cur) - 400));
        ASSERT_GE(storm.back(), 0);
    }
    std::atomic<int> status{-1};
    std::string body;
    std::thread newcomer([&] {
        try {
            const Reply reply = HttpClient(port, std::chrono::seconds(60), "127.0.0.3").request("/data");
            body = reply.body;
            status = reply.status;
        } catch (const std::exception&) {
            status = 0;
        }
    });
    // The worker stays held a moment longer: long enough for the listener to take the newcomer's
    // socket, had it room to.
    const auto held = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (status.load() < 0 && std::chrono::steady_clock::now() < held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(testsupport::waitUntil([&] { return status.load() >= 0; }, 60000));
    newcomer.join();
    EXPECT_EQ(status.load(), 200);
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(log.count("out of file descriptors"), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return mainThreadCalls_.load() == 1; }));
    waiting.join();
    for (int fd : storm)
        ::close(fd);
}

// Half-sent requests from a few addresses fill every connection; a client from another address
// still gets in, by taking the place of a connection of the address that holds the most.
TEST_F(HttpServerTest, ANewAddressGetsInWhenOthersHoldEveryConnection) {
    HttpServer::Options options;
    options.maxConnections = 12;
    options.maxConnectionsPerAddress = 6;
    options.requestTimeout = std::chrono::minutes(2);
    startServer(options);
    asio::io_context ioc;
    std::vector<tcp::socket> slow;
    for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < 6; ++i) {
            slow.push_back(connectTo(ioc, server_->port(), source));
            asio::write(slow.back(), asio::buffer(std::string("GET /data HTTP/1.1\r\n")));
        }
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->connectionCount() == 12; }));
    HttpClient newcomer(server_->port(), std::chrono::seconds(10), "127.0.0.4");
    EXPECT_EQ(newcomer.request("/data").status, 200);
    HttpClient another(server_->port(), std::chrono::seconds(10), "127.0.0.5");
    EXPECT_EQ(another.request("/data").status, 200);
    // The newcomers keep their places: a third comes at the cost of the slow addresses again.
    HttpClient third(server_->port(), std::chrono::seconds(10), "127.0.0.6");
    EXPECT_EQ(third.request("/data").status, 200);
    EXPECT_EQ(newcomer.request("/data").status, 200);
    EXPECT_EQ(another.request("/data").status, 200);
    EXPECT_EQ(server_->connectionCount(), 12u);
}

// A connection counts as idle (and may be closed to make room) only once it has been answered:
// one that has not sent its request yet is kept, and the newcomer is refused instead.
TEST_F(HttpServerTest, AConnectionNotYetAnsweredIsNeverClosedToMakeRoom) {
    HttpServer::Options options;
    options.maxConnectionsPerAddress = 4;
    startServer(options);
    std::vector<std::unique_ptr<HttpClient>> early;
    for (int i = 0; i < 4; ++i)
        early.push_back(std::make_unique<HttpClient>(server_->port()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->connectionCount() == 4; }));
    EXPECT_EQ(server_->idleConnectionCount(), 0u);
    EXPECT_EQ(rawExchange(server_->port(), "GET /data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 503);
    // Each of them is answered when it asks, and then counts as idle: each in turn, so the first
    // is the oldest idle one (a client may read its answer before the server marks it idle).
    for (std::size_t i = 0; i < early.size(); ++i) {
        EXPECT_EQ(early[i]->request("/data").body, "hello");
        ASSERT_TRUE(testsupport::waitUntil([&] { return server_->idleConnectionCount() == i + 1; }));
    }
    EXPECT_EQ(HttpClient(server_->port()).request("/data").body, "hello");
    EXPECT_TRUE(early.front()->serverClosed());
}

TEST_F(HttpServerTest, WriteTimeOutCountsProgressNotSpeedAboveTheFloor) {
    writeFile(root_ / "huge.mov", patternBytes(8 * 1024 * 1024, 7));
    HttpServer::Options options;
    options.writeTimeout = std::chrono::milliseconds(1000);
    options.minWriteBytesPerSecond = 256 * 1024;
    startServer(options);
    const auto readSteadily = [&](std::size_t chunk, std::size_t completionsToWaitFor) {
        asio::io_context ioc;
        tcp::socket socket = startSlowDownload(ioc, server_->port(), "/file/huge.mov");
        TimedStream stream(socket, std::chrono::seconds(10));
        std::vector<char> bytes(chunk);
        beast::error_code ec;
        std::size_t total = 0;
        while (!ec && total < 8 * 1024 * 1024 && completions().size() < completionsToWaitFor) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            total += asio::read(stream, asio::buffer(bytes), ec);
        }
    };
    // Several MB/s (well above the floor even on a busy machine), for longer than the time-out:
    // the movie arrives whole.
    readSteadily(128 * 1024, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == 1; }, 20000));
    EXPECT_TRUE(completions().back().second);
    // At most 100 KB/s, under the floor: given up.
    readSteadily(2 * 1024, 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == 2; }, 20000));
    EXPECT_FALSE(completions().back().second);
}

TEST_F(HttpServerTest, DropsAClientThatSendsTooSlowly) {
    HttpServer::Options options;
    options.requestTimeout = std::chrono::milliseconds(300);
    options.idleTimeout = std::chrono::milliseconds(300);
    startServer(options);
    HttpClient client(server_->port());
    asio::write(client.socket(), asio::buffer(std::string("GET /data HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
    const auto started = std::chrono::steady_clock::now();
    http::response<http::string_body> response;
    beast::flat_buffer buffer;
    http::read(client.socket(), buffer, response);
    EXPECT_EQ(response.result_int(), 408u);
    EXPECT_TRUE(client.serverClosed());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // An idle keep-alive connection is closed without an answer: the client may be about to
    // send its next request.
    HttpClient idle(server_->port());
    EXPECT_EQ(idle.request("/data").body, "hello");
    EXPECT_TRUE(idle.serverClosed());
}

TEST_F(HttpServerTest, StopWithOpenConnectionsReturnsPromptly) {
    writeFile(root_ / "huge.mov", patternBytes(32 * 1024 * 1024, 9));
    startServer();
    std::vector<std::unique_ptr<HttpClient>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<HttpClient>(server_->port()));
        idle.back()->request("/data");
    }
    // A download the client does not read, and a request half sent.
    HttpClient stalled(server_->port());
    asio::write(stalled.socket(),
                asio::buffer(std::string("GET /file/huge.mov HTTP/1.1\r\nHost: x\r\n\r\n")));
    HttpClient half(server_->port());
    asio::write(half.socket(), asio::buffer(std::string("GET /data HTTP/1.1\r\n")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->connectionCount() == 12; }));
    // A client can read its answer before the server's thread records that it was sent: wait for
    // the ten, and for the download to have begun, so that only the download is left in flight.
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == 10; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return starts().size() == 11; }));
    ASSERT_EQ(starts().back(), "/file/huge.mov");

    const auto started = std::chrono::steady_clock::now();
    server_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_FALSE(server_->isRunning());
    EXPECT_EQ(server_->port(), 0);
    for (auto& client : idle)
        EXPECT_TRUE(client->serverClosed());
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == 11; }));
    EXPECT_EQ(completions().back(), std::make_pair(std::string("/file/huge.mov"), false));
    // And it can start again.
    ASSERT_TRUE(server_->start());
    HttpClient again(server_->port());
    EXPECT_EQ(again.request("/data").body, "hello");
}

TEST_F(HttpServerTest, StopOnTheMainThreadWhileAHandlerWaitsForIt) {
    startServer();
    std::thread client([port = server_->port()] {
        try {
            HttpClient c(port);
            c.request("/main-thread");
        } catch (const std::exception&) {
            // The server may close before answering; only the stop matters here.
        }
    });
    // Wait without running the event loop, so the handler is still blocked when stop() starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!inHandler_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inHandler_);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(mainThreadCalls_.load(), 0);
    const auto started = std::chrono::steady_clock::now();
    server_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_EQ(mainThreadCalls_.load(), 1);
    client.join();
}

TEST_F(HttpServerTest, FallsBackToAnyPortWhenThePortIsTaken) {
    asio::io_context ioc;
    tcp::acceptor holder(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto taken = holder.local_endpoint().port();

    HttpServer::Options options;
    options.port = taken;
    options.loopbackOnly = true;
    HttpServer fallback(options);
    fallback.setRequestHandler([](const HttpRequest&) { return std::make_shared<HttpDataResponse>("ok"); });
    ASSERT_TRUE(fallback.start());
    EXPECT_NE(fallback.port(), taken);
    HttpClient client(fallback.port());
    EXPECT_EQ(client.request("/").body, "ok");

    options.fallbackToAnyPort = false;
    HttpServer strict(options);
    Error error;
    EXPECT_FALSE(strict.start(&error));
    EXPECT_EQ(error.code, EADDRINUSE);
    EXPECT_EQ(error.domain, ErrorDomain::Posix);
    EXPECT_FALSE(error.description.isEmpty());
    EXPECT_FALSE(strict.isRunning());
}

TEST_F(HttpServerTest, ListensOnIPv6LoopbackToo) {
    HttpServer::Options options;
    options.ipv6 = true;
    startServer(options);
    asio::io_context ioc;
    tcp::socket socket(ioc);
    beast::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("::1"), server_->port()), ec);
    if (ec)
        GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
    TimedStream stream(socket, std::chrono::seconds(10));
    http::request<http::string_body> req{http::verb::get, "/echo", 11};
    req.set(http::field::host, "[::1]");
    http::write(stream, req);
    http::response<http::string_body> res;
    beast::flat_buffer buffer;
    http::read(stream, buffer, res);
    EXPECT_EQ(res.body(), "GET|/echo|/echo||[::1]|::1|");
}

TEST_F(HttpServerTest, ManyConcurrentKeepAliveClientsGetCompleteAnswers) {
    writeFile(root_ / "thumb.jpg", patternBytes(20000, 11));
    const std::string expected = patternBytes(20000, 11);
    startServer();
    constexpr int kClients = 200;
    constexpr int kRequests = 5;
    std::atomic<int> good{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> clients;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, port = server_->port()] {
            try {
                HttpClient client(port, std::chrono::seconds(20));
                for (int r = 0; r < kRequests; ++r) {
                    const Reply reply = client.request("/file/thumb.jpg");
                    if (reply.status == 200 && reply.body == expected)
                        ++good;
                    else
                        ++bad;
                }
            } catch (const std::exception&) {
                ++bad;
            }
        });
    }
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(good.load(), kClients * kRequests);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions().size() == kClients * kRequests; }));
    for (const auto& completion : completions())
        EXPECT_TRUE(completion.second);
}

TEST_F(HttpServerTest, CurlSeesRangesAndReusesTheConnection) {
    if (std::system("command -v curl > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "curl is not installed";
    const std::string bytes = patternBytes(5000, 13);
    writeFile(root_ / "clip.mov", bytes);
    startServer();
    const std::string base = "http://127.0.0.1:" + std::to_string(server_->port());
    const std::string out = (root_ / "curl-out").string();
    // Two transfers in one curl run: the second reports no new connection.
    const std::string command = "curl -s -r 0-9 -o " + out + " -w '%{http_code} %{num_connects}\\n' " + base +
                                "/file/clip.mov -o /dev/null " + base + "/data 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[256];
    while (fgets(line, sizeof(line), pipe) != nullptr)
        output += line;
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(output, "206 1\n200 0\n");
    std::ifstream in(out, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, bytes.substr(0, 10));
}

} // namespace
