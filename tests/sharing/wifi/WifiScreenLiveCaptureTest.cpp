// Live Photo Capture started through the assistant screen by a real WebSocket client on
// loopback, and the server's life around the screen: kept after the screen is left while Live
// Photo Capture runs, joined (not doubled) when the screen is opened again, stopped once neither
// needs it. Deletion of a frame after the companion fetched it and asked for its deletion.
#include "WifiScreenSupport.h"

#include "core/data/Snapshot.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/HttpServer.h"
#include "platform/ui/AlertLog.h"
#include "sharing/wifi/MyWebSocket.h"
#include "sharing/wifi/WiFiTransferText.h"

#include "platform/net/NetTestClient.h"

#include <QDir>
#include <QFileInfo>

namespace {

using namespace wifitest;
using nettest::HttpClient;
using nettest::Reply;
using nettest::WebSocketClient;

class WifiScreenLiveCaptureTest : public WifiScreenTest {
  protected:
    void SetUp() override {
        WifiScreenTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        NotificationCenter::defaultCenter().addObserver(
            MyWebSocket::EVT_PHOTO_PROCESSED_BY_REMOTE_APP, nullptr,
            [this](const Notification&) { Dispatch::main([this] { ++processedSeen; }); }, this);
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        companion.reset();
        WifiScreenTest::TearDown();
    }

    // The companion connects to the port the screen shows.
    void connect(WiFiTransferView* screen) {
        serverPort = shownPort(screen);
        ASSERT_NE(serverPort, 0);
        const std::uint16_t at = serverPort;
        companion = offMain([at] { return std::make_shared<WebSocketClient>(at, "/wifiwebsocket"); });
        ASSERT_TRUE(companion->connected());
        std::shared_ptr<HttpServer> server = screen->httpServer();
        ASSERT_TRUE(testsupport::waitUntil([server] { return server->webSocketSessions().size() == 1; }));
    }
    void send(const std::string& text) {
        offMain([&] {
            companion->send(text);
            return 0;
        });
    }
    std::string receive() {
        return offMain([&] { return companion->receive(); });
    }
    // The socket's messages are handled in order, their main-thread work queued in order: once
    // `count` more "photo-processed" have reached the main thread, all before them are done.
    void confirm(int count) {
        const int before = processedSeen;
        for (int i = 0; i < count; ++i)
            send("photo-processed");
        ASSERT_TRUE(testsupport::waitUntil([&] { return processedSeen >= before + count; }));
    }
    void activate() {
        send("activate-photo-capture");
        ASSERT_TRUE(testsupport::waitUntil([] { return coordinator()->isActive(); }));
    }
    Reply get(const std::string& target) {
        const std::uint16_t at = serverPort;
        return offMain([=] { return HttpClient(at).request(target); });
    }
    static PersistentWifiCoordinator* coordinator() {
        return PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    }
    static bool isAnnouncement(const std::string& text) {
        return text.rfind("photo-capture::", 0) == 0 && text.size() > 23 &&
               text.compare(text.size() - 8, 8, "#####jpg") == 0;
    }

    std::shared_ptr<WebSocketClient> companion;
    std::uint16_t serverPort = 0;
    int processedSeen = 0; // main thread
};

TEST_F(WifiScreenLiveCaptureTest, ActivatedThroughTheScreenItAnnouncesCountsAndOutlivesTheScreen) {
    WiFiTransferView* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    connect(screen);
    activate();
    send("activate-photo-capture");
    confirm(1);
    EXPECT_EQ(alertsTitled(QStringLiteral("Live Photo Capture Activated!")), 1);
    EXPECT_EQ(tracker->lines().count(QStringLiteral("WiFi Assistant: Live Photo Capture Activated")), 1);
    EXPECT_EQ(coordinator()->httpServer(), screen->httpServer());

    // Three frames stored, two confirmed: one pending.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(addFrame(100 + i), nullptr);
    for (int i = 0; i < 3; ++i) {
        const std::string text = receive();
        EXPECT_TRUE(isAnnouncement(text)) << text;
    }
    confirm(2);
    EXPECT_EQ(coordinator()->photosYetToBeProcessed(), 1);

    // Left: the server answers and the companion keeps hearing of new frames.
    leaveScreen();
    EXPECT_EQ(curl(serverPort, "/"), "200");
    ASSERT_NE(addFrame(200), nullptr);
    EXPECT_TRUE(isAnnouncement(receive()));

    // The camera comes and goes; its shutter answers only while it is shown.
    const int stored = storedFrameCount();
    root->pushViewController(liveCamera, false);
    EXPECT_EQ(receive(), "camera-active");
    send("trigger-photo-capture");
    EXPECT_TRUE(isAnnouncement(receive()));
    EXPECT_EQ(storedFrameCount(), stored + 1);
    root->popViewController(false);
    EXPECT_EQ(receive(), "camera-inactive");
    send("trigger-photo-capture");
    confirm(1);
    EXPECT_EQ(storedFrameCount(), stored + 1);

    send("deactivate-photo-capture");
    ASSERT_TRUE(testsupport::waitUntil([] { return !coordinator()->isActive(); }));
    EXPECT_EQ(alertsTitled(QStringLiteral("Live Photo Capture Deactivated")), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return curl(serverPort, "/") == "refused"; }));
}

TEST_F(WifiScreenLiveCaptureTest, ScreenOpenedDuringLiveCaptureJoinsItsServerAndStopsItWhenLastToGo) {
    WiFiTransferView* first = openScreen();
    ASSERT_NE(first, nullptr);
    connect(first);
    activate();
    answerAlerts();
    leaveScreen();
    EXPECT_EQ(curl(serverPort, "/"), "200");

    WiFiTransferView* second = openScreen();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(shownPort(second), serverPort);
    EXPECT_EQ(second->httpServer(), coordinator()->httpServer());
    EXPECT_EQ(listeners(serverPort), 1);

    // Deactivated while the screen is open: the screen still serves, until it closes.
    send("deactivate-photo-capture");
    ASSERT_TRUE(testsupport::waitUntil([] { return !coordinator()->isActive(); }));
    EXPECT_EQ(curl(serverPort, "/"), "200");
    leaveScreen();
    EXPECT_EQ(curl(serverPort, "/"), "refused");
}

TEST_F(WifiScreenLiveCaptureTest, FrameFetchedAndDeletionRequestedIsGoneFromStoreAndDisk) {
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "sqlite3 is not installed";
    WiFiTransferView* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    connect(screen);
    activate();
    send("delete-photos-on");
    confirm(1);
    answerAlerts();
    leaveScreen();

    root->pushViewController(liveCamera, false);
    EXPECT_EQ(receive(), "camera-active");
    send("trigger-photo-capture");
    const std::string announced = receive();
    ASSERT_TRUE(isAnnouncement(announced)) << announced;
    Snapshot* frame = frames.back();
    const QString folder = QFileInfo(Snapshot::getImagePathForImageOfKind(0, frame)).absolutePath();
    const QString row = frame->objectID().URIRepresentation().section(QLatin1Char('p'), -1);
    ASSERT_TRUE(QDir(folder).exists());
    const auto rows = [&] {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {storePath, QStringLiteral("SELECT count(*) FROM Snapshot WHERE Z_PK = %1").arg(row)});
        sqlite.waitForFinished(10000);
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(rows(), QStringLiteral("1"));

    const std::string id = announced.substr(15, announced.size() - 15 - 8);
    const Reply fetched = get("/photo-capture?s=" + id);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_FALSE(fetched.body.empty());
    const Reply deleted = get("/photo-delete?s=" + id);
    EXPECT_EQ(deleted.status, 200);
    EXPECT_NE(deleted.body.find("Photo Deleted"), std::string::npos);

    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == QStringLiteral("0"); }));
    EXPECT_FALSE(QDir(folder).exists());
}

} // namespace
