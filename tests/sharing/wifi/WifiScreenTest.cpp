// The assistant screen over its real server: opened by the settings screen's request, the
// connection ID with the port actually bound, nothing but the routes served, the page without a
// network address, closing on the app going inactive, the page
// drawn again after a resize.
#include "WifiScreenSupport.h"

#include "core/data/Snapshot.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/AppPaths.h"
#include "platform/net/HttpServer.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

using namespace wifitest;

TEST_F(WifiScreenTest, OpenScreenServesOnTheBoundPortShownInItsIdAndStopsWhenLeft) {
    WiFiTransferView* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), QStringLiteral("FrameDesk WiFi Assistant"));
    ASSERT_NE(screen->httpServer(), nullptr);

    // 8080 is taken: the ID names the port the system gave, and that port answers.
    const std::uint16_t shown = shownPort(screen);
    EXPECT_NE(shown, WiFiTransferView::DEFAULT_PORT);
    EXPECT_EQ(shown, screen->httpServer()->port());
    EXPECT_TRUE(screen->webView()->text().contains(QStringLiteral("FrameDesk Connection ID:")));
    EXPECT_TRUE(
        screen->webView()->html().contains(QStringLiteral("border:3px solid #32b400; color: #32b400;")));
    EXPECT_TRUE(screen->webView()->html().contains(QStringLiteral("color:#212730;")));
    EXPECT_EQ(curl(shown, "/"), "200");
    EXPECT_EQ(listeners(shown), 1);
    EXPECT_TRUE(screen->keepsDisplayAwake());
    EXPECT_TRUE(Application::shared()->isIdleTimerDisabled());

    EXPECT_TRUE(Screenshot::grab(window, testsupport::homeDir() + QStringLiteral("/wifi-screen.png")));

    leaveScreen();
    EXPECT_EQ(curl(shown, "/"), "refused");
    EXPECT_FALSE(Application::shared()->isIdleTimerDisabled());
}

// Nothing under Documents or Library is served but through the routes: not the store, not a
// frame's files by their path, whatever the path says.
TEST_F(WifiScreenTest, NothingOutsideTheRoutesIsServed) {
    QFile store(AppPaths::documents() + QStringLiteral("/FrameDesk1.sqlite"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("SQLite format 3");
    store.close();
    // The way from the pages folder to the store and to a frame's original.
    const QDir pages(resourcesRoot + QStringLiteral("/WiFiTransfer"));
    const std::string toStore = pages.relativeFilePath(storePath).toStdString();
    const std::string toOriginal =
        pages.relativeFilePath(Snapshot::getImagePathForImageOfKind(0, frames.front())).toStdString();
    ASSERT_EQ(toOriginal.rfind("../", 0), 0u) << toOriginal;

    WiFiTransferView* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const std::uint16_t serverPort = shownPort(screen);
    ASSERT_NE(serverPort, 0);
    const std::vector<std::string> outside = {
        "/FrameDesk1.sqlite",
        "/Documents/FrameDesk1.sqlite",
        "/../Documents/FrameDesk1.sqlite",
        "/../../Documents/FrameDesk1.sqlite",
        "/%2e%2e/Documents/FrameDesk1.sqlite",
        "/" + toStore,
        "/" + toOriginal,
        "/" + toOriginal + "?x=1",
        "/stores/" + QFileInfo(storePath).fileName().toStdString(),
        "/exportedvideos/",
    };
    for (const std::string& path : outside)
        EXPECT_EQ(curl(serverPort, path), "404") << path;
    // The routes themselves still answer.
    EXPECT_EQ(curl(serverPort, "/thumbnail/1.jpg"), "200");
    EXPECT_EQ(curl(serverPort, "/projectinfo.json"), "200");
}

TEST_F(WifiScreenTest, WithoutAnAddressTheIdExplainsAndTheServerStillAnswers) {
    auto none = std::make_shared<FakeInterfaces>();
    none->entries = {{"lo", "127.0.0.1", true, true}};
    WiFiTransferView::setNetwork({none, "wlan0", true});
    WiFiTransferView* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->webView()->html().contains(
        QStringLiteral("Error Obtaining Local IP.<br />Make sure you are connected to a Wifi Network")));
    EXPECT_EQ(shownPort(screen), 0);
    ASSERT_NE(screen->httpServer(), nullptr);
    EXPECT_EQ(curl(screen->httpServer()->port(), "/"), "200");
    EXPECT_TRUE(screen->keepsDisplayAwake());
}

// With no address to listen on at all, neither 8080 nor any other port can be had: the red page,
// no server and no timer. The test runs itself again in a network namespace of its own, whose
// loopback has no addresses (so 127.0.0.1 and ::1 cannot be bound); skipped where none can be made.
TEST_F(WifiScreenTest, AStartFailureOnBothPortsShowsTheRedPageAndNoTimer) {
    const char* inner = "FRAMEDESK_NO_NETWORK_INNER";
    if (!qEnvironmentVariableIsSet(inner)) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "making a network namespace needs root";
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            GTEST_SKIP() << "this machine refuses new network namespaces";
        QProcess again;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(inner), QStringLiteral("1"));
        again.setProcessEnvironment(environment);
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start(QStringLiteral("unshare"),
                    {QStringLiteral("--net"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                     QStringLiteral(
                         "--gtest_filter=WifiScreenTest.AStartFailureOnBothPortsShowsTheRedPageAndNoTimer")});
        ASSERT_TRUE(again.waitForFinished(120000));
        const QString output = QString::fromUtf8(again.readAll());
        if (output.contains(QStringLiteral("[  SKIPPED ]")))
            GTEST_SKIP() << output.toStdString();
        EXPECT_EQ(again.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    // Loopback up but without its addresses: binding 127.0.0.1 or ::1 fails on any port.
    for (const QStringList& step :
         {QStringList{"link", "set", "lo", "up"}, QStringList{"addr", "del", "127.0.0.1/8", "dev", "lo"},
          QStringList{"addr", "del", "::1/128", "dev", "lo"}}) {
        QProcess ip;
        ip.start(QStringLiteral("ip"), step);
        // The machine's part: where it refuses, the test is skipped with the reason.
        if (!ip.waitForFinished(30000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0)
            GTEST_SKIP() << "ip " << step.join(QLatin1Char(' ')).toStdString() << " refused here";
    }
    WiFiTransferView* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->httpServer(), nullptr);
    const QString html = screen->webView()->html();
    EXPECT_TRUE(html.contains(QStringLiteral("color: red"), Qt::CaseInsensitive) ||
                html.contains(QStringLiteral("color:red"), Qt::CaseInsensitive))
        << html.toStdString();
    EXPECT_TRUE(screen->webView()->text().contains(
        QStringLiteral("Error Starting FrameDesk WiFi Assistant Server at")))
        << screen->webView()->text().toStdString();
    EXPECT_TRUE(screen->webView()->text().contains(QStringLiteral(":8080"))) << "the port first tried";
    EXPECT_FALSE(screen->keepsDisplayAwake());
    leaveScreen();
}

TEST_F(WifiScreenTest, AppGoingInactiveClosesTheScreenWithItsAlert) {
    WiFiTransferView* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const std::uint16_t serverPort = shownPort(screen);
    GlobalFunctions::suspendAllOperationsToBecomeInactive();
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == settings; }));
    EXPECT_EQ(alertsTitled(QStringLiteral("FrameDesk WiFi Assistant Closed")), 1);
    EXPECT_EQ(
        AlertLog::shared().last().message,
        (QStringLiteral(
            "FrameDesk became inactive while FrameDesk WiFi Assistant was running. As a result FrameDesk "
            "WiFi Assistant was automatically closed.")));
    EXPECT_EQ(curl(serverPort, "/"), "refused");
}

TEST_F(WifiScreenTest, PageIsDrawnAgainOnceAResizeHasSettled) {
    WiFiTransferView* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const QString id = QStringLiteral("127.0.0.1:%1").arg(shownPort(screen));
    screen->webView()->clear();
    ASSERT_FALSE(screen->webView()->text().contains(id));
    for (int width : {700, 760, 844})
        window->resize(width, 390);
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->webView()->text().contains(id); }));
}

} // namespace
