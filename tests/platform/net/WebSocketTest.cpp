// The server's WebSocket on its one path, driven by a real client: the upgrade, text both ways,
// ordering under sends from several threads, the Origin check, broadcast, closing and stopping.

#include "NetTestStream.h"
#include "support/TestSupport.h"

#include "platform/net/HostCheck.h"
#include "platform/net/HttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/read.hpp>
#include <set>
#include <thread>

using namespace nettest;

namespace {

// Each test gets its own server on a loopback port. The callbacks write to the members at the end
// of the class, through atomics or under mutex_, and the test body polls them or reads copies
// while the server goes on running.
class WebSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port; tests ask server_->port() for the real one.
        options_.port = 0;
        options_.loopbackOnly = true;
        options_.webSocketPath = "/wifiwebsocket";
        startServer();
    }

    // Starts the server anew with options_.
    void startServer() {
        // The old server goes before its successor is built. opened_, received_, closed_ and
        // sessions_ are not cleared, so session(0) stays the first session since SetUp, even after
        // a restart.
        server_.reset();
        server_ = std::make_unique<HttpServer>(options_);
        server_->setRequestHandler([](const HttpRequest& request) -> std::shared_ptr<HttpResponse> {
            if (request.path == "/data")
                return std::make_shared<HttpDataResponse>("hello", "text/plain");
            // No response from the handler reaches the client as a 404, which the tests of unknown
            // paths expect.
            return nullptr;
        });
        // The return value decides the upgrade: true lets it go on, false ends in a 403. The
        // callbacks are put on the session before true is returned, so none of its events can come
        // too early for them.
        server_->setWebSocketHandler(
            [this](const HttpRequest& request, const std::shared_ptr<WebSocketSession>& session) {
                // A page from another host must not reach the socket; a native client sends no Origin.
                if (request.hasHeader("Origin") && !originMatchesHost(request.origin(), request.host()))
                    return false;
                session->setOnOpen([this](WebSocketSession& s) {
                    // A slow subscriber, as the app's observers on a busy machine.
                    std::this_thread::sleep_for(std::chrono::milliseconds(openDelayMs_.load()));
                    // Raised after the delay and before the greeting: a client that has read
                    // "welcome" can count on opened_ including its own session.
                    ++opened_;
                    if (greet_)
                        s.send("welcome");
                });
                session->setOnMessage([this](WebSocketSession& s, const std::string& text) {
                    {
                        // The inner scope gives the lock back before the echo is sent, so send()
                        // is not called with mutex_ held.
                        std::lock_guard lock(mutex_);
                        received_.push_back(text);
                    }
                    // rfind with position 0 matches at the start of the text only: "echo:first" is
                    // answered with "first", "an echo:" not at all.
                    if (text.rfind("echo:", 0) == 0)
                        s.send(text.substr(5));
                });
                session->setOnClose([this](WebSocketSession& s) {
                    std::lock_guard lock(mutex_);
                    closed_.push_back(s.id());
                });
                std::lock_guard lock(mutex_);
                // The session is stored while its upgrade is still being decided, so a non-null
                // session(0) need not be open yet; tests wait for opened_ or isOpen() as well. The
                // shared pointer also keeps the object usable after its connection has ended.
                sessions_.push_back(session);
                return true;
            });
        ASSERT_TRUE(server_->start());
    }

    // server_ is declared before mutex_ and the records, so the fixture's own destruction would
    // take those away first. Resetting it here ends the server while everything its callbacks
    // touch is still alive.
    void TearDown() override { server_.reset(); }

    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<std::uint64_t> closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Null past the end serves two uses: "not there yet" in a wait, and the end of a loop over the
    // sessions.
    std::shared_ptr<WebSocketSession> session(std::size_t index) {
        std::lock_guard lock(mutex_);
        return index < sessions_.size() ? sessions_[index] : nullptr;
    }

    HttpServer::Options options_;
    std::unique_ptr<HttpServer> server_;
    std::atomic<int> opened_{0};
    std::atomic<bool> greet_{false};
    std::atomic<int> openDelayMs_{0};
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<std::uint64_t> closed_;
    std::vector<std::shared_ptr<WebSocketSession>> sessions_;
};

TEST_F(WebSocketTest, UpgradesOnTheExactPathOnly) {
    // The path is compared as a whole and by case: a query, a trailing slash or capitals already
    // make it another path.
    const std::vector<std::pair<std::string, int>> cases = {
        {"/wifiwebsocket", 101},  {"/wifiwebsocket?x=1", 404},
        {"/wifiwebsocket/", 404}, {"/WIFIWEBSOCKET", 404},
        {"/other", 404},
    };
    for (const auto& [target, status] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(upgradeStatus(server_->port(), target), status);
        WebSocketClient client(server_->port(), target);
        EXPECT_EQ(client.connected(), status == 101);
    }
    // Plain requests are still answered by the handler.
    HttpClient http(server_->port());
    EXPECT_EQ(http.request("/data").body, "hello");
    EXPECT_EQ(http.request("/wifiwebsocket").status, 404);
}

TEST_F(WebSocketTest, CarriesTextBothWaysAndReportsTheClose) {
    // Set before the client connects, because the open handler reads it during the handshake.
    greet_ = true;
    {
        WebSocketClient client(server_->port(), "/wifiwebsocket");
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.receive(), "welcome");
        client.send("activate-photo-capture");
        client.send("echo:photo-capture::x-coredata%3A%2F%2Fstore%2FSnapshot%2Fp3#####jpg");
        EXPECT_EQ(client.receive(), "photo-capture::x-coredata%3A%2F%2Fstore%2FSnapshot%2Fp3#####jpg");
        client.send("");
        client.send(std::string(100000, 'z'));
        EXPECT_EQ(server_->webSocketSessions().size(), 1u);
        // Four messages are due: the command, the echo request, the empty text and the large one.
        // Closing waits for them all, so the checks below do not depend on what a close does to
        // messages still under way.
        ASSERT_TRUE(testsupport::waitUntil([&] { return received().size() == 4; }));
        client.close();
    }
    const auto texts = received();
    EXPECT_EQ(texts[0], "activate-photo-capture");
    EXPECT_EQ(texts[2], "");
    EXPECT_EQ(texts[3], std::string(100000, 'z'));
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed().size() == 1; }));
    EXPECT_EQ(opened_.load(), 1);
    EXPECT_EQ(closed().front(), session(0)->id());
    // Read without a wait: the server must have taken the session off its list by the time the
    // close callback has recorded it.
    EXPECT_TRUE(server_->webSocketSessions().empty());
    // A session the app kept is inert: sending to it is dropped.
    EXPECT_FALSE(session(0)->isOpen());
    session(0)->send(QStringLiteral("vd-"));
    // Still one entry: the late send must not bring a second close callback.
    EXPECT_EQ(closed().size(), 1u);
}

TEST_F(WebSocketTest, AClientIsToldItIsConnectedOnlyOnceTheOpenHandlerHasRun) {
    // Whatever the app subscribes to on open (the camera's state) must reach a client that
    // acts the moment its handshake returns.
    openDelayMs_ = 300;
    greet_ = true;
    WebSocketClient client(server_->port(), "/wifiwebsocket");
    ASSERT_TRUE(client.connected());
    // There is no wait here on purpose. A server that answered the handshake before running the
    // open handler would still show 0, since the handler sleeps for 300 ms first.
    EXPECT_EQ(opened_.load(), 1);
    EXPECT_EQ(client.receive(), "welcome");
}

TEST_F(WebSocketTest, MessagesFromSeveralThreadsArriveWholeAndInOrder) {
    WebSocketClient client(server_->port(), "/wifiwebsocket");
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened_ == 1; }));
    auto socket = session(0);
    constexpr int kThreads = 8;
    constexpr int kMessages = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        // Both captures are by value: t changes with the loop, and each thread holds its own
        // reference to the session.
        senders.emplace_back([socket, t] {
            for (int i = 0; i < kMessages; ++i) {
                // Sizes vary so that frames of different lengths interleave.
                const std::string body(static_cast<std::size_t>((i * 37 + t * 101) % 3000),
                                       static_cast<char>('a' + t));
                // The text carries all that is needed to check it. Thread 2, message 5 sends
                // "2:5:" and (185 + 202) % 3000 = 387 times the letter c.
                socket->send(std::to_string(t) + ":" + std::to_string(i) + ":" + body);
            }
        });
    }
    // next[t] is the message number due from thread t. Only the order within a thread is fixed;
    // the threads may mix in any way.
    std::vector<int> next(kThreads, 0);
    int bad = 0;
    for (int n = 0; n < kThreads * kMessages; ++n) {
        const std::string text = client.receive();
        const auto first = text.find(':');
        const auto second = text.find(':', first + 1);
        const int t = std::stoi(text.substr(0, first));
        const int i = std::stoi(text.substr(first + 1, second - first - 1));
        const std::string body = text.substr(second + 1);
        if (i != next[t] || body != std::string(static_cast<std::size_t>((i * 37 + t * 101) % 3000),
                                                static_cast<char>('a' + t)))
            ++bad;
        // Going on from the number that came keeps one gap from spoiling the rest: if 5 is lost, 6
        // counts as bad once and 7 is expected next.
        next[t] = i + 1;
    }
    // Joined after the reading, so the client takes messages off the connection while the threads
    // are still sending.
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(bad, 0);
    // Every counter has to end at 200, which shows that the last message of each thread came too.
    EXPECT_EQ(next, std::vector<int>(kThreads, kMessages));
}

TEST_F(WebSocketTest, RefusesAnOriginOfAnotherHost) {
    // An origin is scheme, host and port, so the accepted one has to be built with the port the
    // server was given.
    const std::string self = "http://127.0.0.1:" + std::to_string(server_->port());
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://evil.example", false},
        {"http://127.0.0.1", false}, // another port
        {"null", false},
        {self, true},
    };
    for (const auto& [origin, accepted] : cases) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(upgradeStatus(server_->port(), "/wifiwebsocket", {{"Origin", origin}}),
                  accepted ? 101 : 403);
        WebSocketClient client(server_->port(), "/wifiwebsocket", {{"Origin", origin}});
        EXPECT_EQ(client.connected(), accepted);
    }
    // Without an Origin header the handler makes no comparison, and the upgrade goes through.
    WebSocketClient native(server_->port(), "/wifiwebsocket");
    EXPECT_TRUE(native.connected());
}

TEST_F(WebSocketTest, BroadcastReachesEveryOpenSession) {
    WebSocketClient first(server_->port(), "/wifiwebsocket");
    WebSocketClient second(server_->port(), "/wifiwebsocket");
    // A broadcast goes to the sessions open at that moment; sent earlier, it could miss the second
    // client and leave its receive() waiting.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->webSocketSessions().size() == 2; }));
    server_->broadcast("camera-active");
    EXPECT_EQ(first.receive(), "camera-active");
    EXPECT_EQ(second.receive(), "camera-active");
    // Only the newer one.
    session(1)->send("vd+");
    // Index 1 is the second client, as its handshake began only after that of the first had
    // returned.
    EXPECT_EQ(second.receive(), "vd+");
    first.close();
    // The first session must be off the list before the next broadcast, which is meant for the
    // remaining client alone.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->webSocketSessions().size() == 1; }));
    server_->broadcast("camera-inactive");
    EXPECT_EQ(second.receive(), "camera-inactive");
}

TEST_F(WebSocketTest, ServerCloseSendsWhatIsQueuedFirst) {
    WebSocketClient client(server_->port(), "/wifiwebsocket");
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened_ == 1; }));
    session(0)->send("deactivate-photo-capture");
    session(0)->close();
    session(0)->send("too late");
    EXPECT_EQ(client.receive(), "deactivate-photo-capture");
    // Beast reports error::closed after a proper WebSocket close; a connection that was merely cut
    // gives another error.
    EXPECT_EQ(client.readUntilClosed(), websocket::error::closed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed().size() == 1; }));
}

TEST_F(WebSocketTest, StopClosesOpenSessions) {
    WebSocketClient client(server_->port(), "/wifiwebsocket");
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened_ == 1; }));
    const auto started = std::chrono::steady_clock::now();
    server_->stop();
    // The test reads from the client only after stop() has returned, so stop() must not wait long
    // for a peer that does not answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    // No wait here either: the close callback has to have run before stop() returns.
    EXPECT_EQ(closed().size(), 1u);
    const auto ended = client.readUntilClosed();
    EXPECT_TRUE(ended);
    // Either a close frame or a dropped connection will do. A timeout would mean that the client
    // was left hanging on a stopped server.
    EXPECT_NE(ended, asio::error::timed_out);
    // The kept session outlives the server without harm.
    session(0)->send("after stop");
    session(0)->close();
    EXPECT_FALSE(session(0)->isOpen());
}

} // namespace

namespace {

// One masked client text frame, as a browser sends it.
std::string clientTextFrame(const std::string& text) {
    std::string frame;
    // 0x81 is the final-fragment bit together with opcode 1, text.
    frame.push_back(static_cast<char>(0x81));
    // The high bit says that the frame is masked, the low seven hold the length. That works up to
    // 125, as 126 and 127 announce a longer length field. "echo:first" has 10 bytes and gives
    // 0x8A.
    frame.push_back(static_cast<char>(0x80 | text.size())); // short texts only
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    // Byte i is combined with mask byte i % 4: the leading 'e', 0x65, goes out as 0x65 ^ 0x11 =
    // 0x74.
    for (std::size_t i = 0; i < text.size(); ++i)
        frame.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    return frame;
}

} // namespace

TEST_F(WebSocketTest, FramesSentWithTheUpgradeRequestAreNotLost) {
    asio::io_context ioc;
    // A plain socket, because the frames must leave together with the request, before any answer
    // to the handshake has been read.
    tcp::socket connection = connectTo(ioc, server_->port());
    TimedStream socket(connection, std::chrono::seconds(10));
    const std::string upgrade = "GET /wifiwebsocket HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    // One write: the request and two messages right behind it.
    asio::write(socket, asio::buffer(upgrade + clientTextFrame("echo:first") + clientTextFrame("second")));
    beast::flat_buffer buffer;
    http::response<http::empty_body> response;
    http::response_parser<http::empty_body> parser;
    // No body is to be expected after the header; what follows it belongs to the WebSocket.
    parser.skip(true);
    // The read may take in more than the header. The surplus stays in buffer and may already be
    // the start of the server's frame, so the loop below only adds what is missing from the 7
    // bytes.
    http::read_header(socket, buffer, parser);
    EXPECT_EQ(parser.get().result_int(), 101u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return received().size() == 2; }));
    EXPECT_EQ(received(), (std::vector<std::string>{"echo:first", "second"}));
    // The answer to the first arrives as an unmasked server frame.
    while (buffer.size() < 7) {
        char more[64];
        const auto got = socket.read_some(asio::buffer(more));
        auto into = buffer.prepare(got);
        std::memcpy(into.data(), more, got);
        buffer.commit(got);
    }
    // 0x81, the length 5 and "first" make 7 bytes. The literal is split because the f of "first"
    // is a hex digit and would otherwise become part of \x05.
    EXPECT_EQ(beast::buffers_to_string(buffer.data()).substr(0, 7), std::string("\x81\x05"
                                                                                "first",
                                                                                7));
}

TEST_F(WebSocketTest, WebSocketLimitsAnswer503AndLeaveHttpAlone) {
    options_.maxWebSocketsPerAddress = 2;
    startServer();
    auto first = std::make_unique<WebSocketClient>(server_->port(), "/wifiwebsocket");
    WebSocketClient second(server_->port(), "/wifiwebsocket");
    ASSERT_TRUE(first->connected() && second.connected());
    // The third WebSocket from one address is over the limit of 2. It gets 503, unlike the 404 of
    // a wrong path or the 403 of a refused origin.
    EXPECT_EQ(upgradeStatus(server_->port(), "/wifiwebsocket"), 503);
    // WebSockets are counted apart: plain requests are still served.
    EXPECT_EQ(HttpClient(server_->port()).request("/data").body, "hello");
    first->close();
    first.reset();
    // The place is free again only when the server has noticed the close, so the next attempt
    // waits for that.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->webSocketSessions().size() == 1; }));
    EXPECT_TRUE(WebSocketClient(server_->port(), "/wifiwebsocket").connected());

    // The limit per address is still 2, so the refusal of a second WebSocket below comes from the
    // total.
    options_.maxWebSockets = 1;
    startServer();
    WebSocketClient only(server_->port(), "/wifiwebsocket");
    ASSERT_TRUE(only.connected());
    EXPECT_EQ(upgradeStatus(server_->port(), "/wifiwebsocket"), 503);
}

// WebSockets held by a few addresses fill every place; a client from another address (the
// companion) still gets one, at the cost of the address that holds the most. An address with a
// single WebSocket keeps it.
TEST_F(WebSocketTest, ANewAddressGetsAWebSocketWhenOthersHoldEveryPlace) {
    options_.maxWebSockets = 4;
    options_.maxWebSocketsPerAddress = 2;
    startServer();
    std::vector<std::unique_ptr<WebSocketClient>> crowd;
    for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < 2; ++i) {
            crowd.push_back(std::make_unique<WebSocketClient>(
                server_->port(), "/wifiwebsocket", std::vector<std::pair<std::string, std::string>>{},
                std::chrono::seconds(10), source));
            ASSERT_TRUE(crowd.back()->connected());
        }
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return server_->webSocketSessions().size() == 4; }));
    const auto from = [&](const char* source) {
        return std::make_unique<WebSocketClient>(server_->port(), "/wifiwebsocket",
                                                 std::vector<std::pair<std::string, std::string>>{},
                                                 std::chrono::seconds(10), source);
    };
    // The crowd holds 2 and 2. The first newcomer takes one place from either address, leaving 1
    // and 2; the next must take from the one that still has 2, leaving 1 and 1.
    auto companion = from("127.0.0.4");
    EXPECT_TRUE(companion->connected());
    auto second = from("127.0.0.5");
    EXPECT_TRUE(second->connected());
    // Two of the crowd made room, one of each address.
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed().size() == 2; }));
    const std::vector<std::uint64_t> gone = closed();
    // As a set, it has two entries only if the two closed sessions came from different addresses.
    std::set<std::string> robbed;
    for (std::size_t i = 0; session(i) != nullptr; ++i) {
        if (std::count(gone.begin(), gone.end(), session(i)->id()) > 0)
            robbed.insert(session(i)->request().peerAddress);
    }
    EXPECT_EQ(robbed, (std::set<std::string>{"127.0.0.2", "127.0.0.3"}));
    // Now every address holds one: a further newcomer is refused, and nobody loses theirs.
    EXPECT_EQ(upgradeStatus(server_->port(), "/wifiwebsocket", {}, "127.0.0.6"), 503);
    companion->send("echo:still here");
    EXPECT_EQ(companion->receive(), "still here");
}

TEST_F(WebSocketTest, MessageOverTheLimitClosesTheSocketOnly) {
    options_.maxWebSocketMessageBytes = 1024;
    startServer();
    WebSocketClient client(server_->port(), "/wifiwebsocket");
    ASSERT_TRUE(client.connected());
    client.send(std::string(1000, 'a'));
    client.send(std::string(2000, 'b'));
    const auto ended = client.readUntilClosed();
    EXPECT_TRUE(ended);
    EXPECT_NE(ended, asio::error::timed_out);
    // The 1000 bytes fit into 1024 and the 2000 do not. The first message is handled before the
    // second is read, so it must be here by the time the socket has closed.
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received().front().size(), 1000u);
    WebSocketClient next(server_->port(), "/wifiwebsocket");
    EXPECT_TRUE(next.connected());
}

TEST_F(WebSocketTest, AClientThatReadsNothingIsDroppedByMessageCountToo) {
    // 100,000 one-byte messages are 100 KB of text but far more to keep: each message counts.
    options_.maxWebSocketQueuedBytes = 256 * 1024;
    startServer();
    WebSocketClient client(server_->port(), "/wifiwebsocket");
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(testsupport::waitUntil([&] { return session(0) != nullptr && session(0)->isOpen(); }));
    const auto s = session(0);
    // The client never calls receive(), so the texts pile up on the server. Together they are
    // 100,000 bytes, below the limit of 262,144; counting text alone would never drop this client.
    for (int i = 0; i < 100000; ++i)
        s->send(std::string("x"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return closed().size() == 1; }));
    EXPECT_FALSE(s->isOpen());
}
