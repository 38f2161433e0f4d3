#pragma once

// The assistant screen as the app shows it: a root navigation in a window on the offscreen
// platform, the settings screen (a stand-in) asking for it, the screen made by its real class
// with its own server on 127.0.0.1 (the connection ID then shows the loopback address).
#include "WifiTestSupport.h"

#include "core/global/GlobalFunctions.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/TopLevelView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/WebPanel.h"
#include "platform/ui/Window.h"
#include "sharing/assistant/WiFiTransferView.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "support/UiTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wifitest {

// Holds a port of 127.0.0.1 for its life (when nobody else holds it already).
class PortHolder {
  public:
    explicit PortHolder(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Connections of an earlier test in TIME_WAIT must not keep it from holding the port.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            ::listen(fd_, 1);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    ~PortHolder() { ::close(fd_); }

  private:
    int fd_ = -1;
};

// The interface list a test decides.
class FakeInterfaces : public NetworkInterfaceSource {
  public:
    std::optional<std::vector<NetworkInterfaceEntry>> interfaces() const override { return entries; }
    std::optional<std::string> defaultRouteInterface() const override { return route; }
    std::vector<NetworkInterfaceEntry> entries;
    std::optional<std::string> route;
};

// The camera as the coordinator sees it: it tells the companion when it comes and goes.
class CameraStandIn : public ViewController {
  public:
    using ViewController::ViewController;

  protected:
    void viewDidAppear(bool animated) override {
        ViewController::viewDidAppear(animated);
        PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->setDeviceCameraViewIsActive(true);
    }
    void viewWillDisappear(bool animated) override {
        ViewController::viewWillDisappear(animated);
        PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->setDeviceCameraViewIsActive(false);
    }
};

// What curl made of one request: the status, or "refused" when nothing listens.
inline std::string curlStatus(std::uint16_t port, const std::string& path) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("--path-as-is"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                QStringLiteral("--max-time"), QStringLiteral("20"),
                QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromStdString(path))});
    curl.waitForFinished(30000);
    if (curl.exitCode() == 7)
        return "refused";
    return curl.readAllStandardOutput().toStdString();
}

class WifiScreenTest : public WifiTest {
  protected:
    void SetUp() override {
        WifiTest::SetUp();
        if (HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            GTEST_SKIP() << "curl is not installed";
        WiFiTransferView::setNetwork({nullptr, "lo", true});
        // 8080 is every assistant's first port, in every test program running beside this one:
        // held here, this test's server takes a port of the system's, which no other program
        // takes the moment it is let go, so "refused" after a stop means this server stopped.
        defaultPortHeld = std::make_unique<PortHolder>(WiFiTransferView::DEFAULT_PORT);

        // The root reaches the screen only on a local network.
        auto reachable = std::make_shared<FakeInterfaces>();
        reachable->entries = {{"lo", "127.0.0.1", true, true}, {"wlan0", "192.168.1.20", true, false}};
        reachable->route = "wlan0";
        window = new Window();
        root = new TopLevelView();
        root->setScreenFactory(TopLevelView::Screen::SettingsView, [] { return new ViewController(); });
        root->setScreenFactory(TopLevelView::Screen::WiFiTransferView, [] { return new WiFiTransferView(); });
        root->setNetworkInterfaceSource(reachable);
        root->setup();
        settings = root->projectSettings();
        ASSERT_NE(settings, nullptr);
        root->setViewControllers({settings}, false);
        window->setRootViewController(root);
        window->resize(390, 844);
        window->makeKeyAndVisible();

        GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
        TopLevelView* top = root;
        hooks.topLevelView = [top] { return top; };
        GlobalFunctions::setHooks(hooks);

        // Long-lived, as the app's camera: popped, it goes back to its owner.
        cameraOwner = new QWidget();
        liveCamera = new CameraStandIn(cameraOwner);
        PersistentWifiCoordinator::Hooks cameraHooks;
        cameraHooks.snapPhoto = [this](int triggerType) {
            if (root->visibleViewController() != liveCamera)
                return false;
            if (triggerType == 0)
                addFrame(2000 + static_cast<int>(frames.size()));
            return true;
        };
        cameraHooks.assistantScreenOpen = [this] { return assistantScreenOnStack(root); };
        PersistentWifiCoordinator::setHooks(cameraHooks);
    }

    void TearDown() override {
        if (root) {
            root->setViewControllers({settings}, false);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
        testsupport::dismissAllAlerts();
        // The coordinator's server (Live Photo Capture outliving the screen) goes with the test.
        if (auto running = PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->httpServer())
            running->stop();
        // A deactivation queued by the stop looks for the root: it runs while the root is there,
        // and nothing finds the root once it is gone.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        GlobalFunctions::Hooks hooks = GlobalFunctions::hooks();
        hooks.topLevelView = [] { return static_cast<NavigationController*>(nullptr); };
        GlobalFunctions::setHooks(hooks);
        delete cameraOwner;
        cameraOwner = nullptr;
        liveCamera = nullptr;
        delete window;
        window = nullptr;
        root = nullptr;
        WiFiTransferView::setNetwork({});
        WifiTest::TearDown();
    }

    // The settings screen asks for the assistant; answers the screen once it is shown.
    WiFiTransferView* openScreen() {
        NotificationCenter::defaultCenter().post(NavigationNames::EVT_SHOW_WIFI_TRANSFER_VIEW,
                                                 dynamic_cast<const void*>(settings));
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return dynamic_cast<WiFiTransferView*>(root->visibleViewController()) != nullptr; }));
        return dynamic_cast<WiFiTransferView*>(root->visibleViewController());
    }
    void leaveScreen() {
        root->popViewController(false);
        QCoreApplication::processEvents();
    }
    // Waits for the alert to come up (alerts queue behind each other), then answers all.
    static int alertsTitled(const QString& title) {
        testsupport::waitUntil([&] {
            answerAlerts();
            return AlertLog::shared().titles().contains(title);
        });
        answerAlerts();
        return static_cast<int>(AlertLog::shared().titles().count(title));
    }
    // The port the page shows after "127.0.0.1:", or 0.
    static std::uint16_t shownPort(WiFiTransferView* screen) {
        static const QRegularExpression id(QStringLiteral("127\\.0\\.0\\.1:(\\d+)"));
        const QRegularExpressionMatch match = id.match(screen->webView()->text());
        return match.hasMatch() ? static_cast<std::uint16_t>(match.captured(1).toUInt()) : 0;
    }
    std::string curl(std::uint16_t serverPort, const std::string& path) {
        return offMain([=] { return curlStatus(serverPort, path); });
    }
    // Listening sockets on the port, as `ss -ltn` lists them.
    static int listeners(std::uint16_t serverPort) {
        QProcess ss;
        ss.start(QStringLiteral("ss"), {QStringLiteral("-Hltn")});
        ss.waitForFinished(10000);
        int count = 0;
        const QString suffix = QStringLiteral(":%1").arg(serverPort);
        for (const QString& line : QString::fromUtf8(ss.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            if (fields.size() >= 4 && fields[3].endsWith(suffix))
                ++count;
        }
        return count;
    }

    std::unique_ptr<PortHolder> defaultPortHeld;
    Window* window = nullptr;
    TopLevelView* root = nullptr; // the window's
    ViewController* settings = nullptr;
    QWidget* cameraOwner = nullptr;
    ViewController* liveCamera = nullptr;
};

} // namespace wifitest
