#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <variant>

class HttpServer;
class NetworkInterfaceSource;
class QTimer;
class Timer;
class WebPanel;

// The Wi-Fi assistant screen: serves the current project on the local network while it is shown,
// shows the "FrameDesk Connection ID" (address and the port actually bound) with the instructions,
// keeps the display awake, and hands its running server to Live Photo Capture when the companion
// asks for it (the server then outlives the screen). Made anew for each visit. Main thread.
class WiFiTransferView : public ViewController, public WiFiTransferScreen {
    Q_OBJECT
  public:
    static inline const QString CONNECTION_ID_NAME = QStringLiteral("FrameDesk Connection ID");
    static constexpr std::uint16_t DEFAULT_PORT = 8080;
    // How often the screen takes the idle timer back (another part may have re-enabled it).
    static constexpr double SYSTEM_TIMEOUT_CHECK_INTERVAL = 5.0;

    // Where the screen looks for its address and how its server listens. The running app keeps
    // the defaults; tests name the interface list (e.g. loopback) and keep the server on
    // 127.0.0.1.
    struct Network {
        std::shared_ptr<const NetworkInterfaceSource> interfaces; // nullptr: the running system
        std::string interfaceName;                                // empty: the default route's
        bool loopbackOnly = false;
    };
    static void setNetwork(Network network);
    static Network network();

    explicit WiFiTransferView(QWidget* parent = nullptr);
    ~WiFiTransferView() override;

    // Builds the screen and starts serving (from viewDidLoad).
    void setup();
    // Starts a server on `port` (any free port when it is taken), or joins Live Photo Capture's;
    // false (with the error page shown) when none runs.
    bool createAndSetupServer(std::uint16_t port);
    // Hands the running server to Live Photo Capture, asked for by `activator` (the companion's
    // socket; see PersistentWifiCoordinator::activate).
    void activatePersisentWiFiCoordinator(const void* activator = nullptr);

    void inserHTMLMainInstructions();
    // The instructions; connectionID (html-escaped "<address>:<port>") is the address a browser
    // opens, empty when there is none to name.
    static QString getHTMLInstructions(const QString& connectionID);
    void insertMessageInHtml(const QString& content);
    void reportServerError(const Error& error, const QString& address, std::uint16_t port);

    // Takes the idle timer off unless it is off already.
    void disabledSystemTimeout();
    // Stops the server unless Live Photo Capture holds it, drops the timer, the routes' frame list
    // and the idle-timer hold, and stops listening for notifications. Runs on every disappearance.
    void cleanupForExit();
    // The app is going inactive: the screen closes itself and says so.
    void appWillMoveToBackground();

    WebPanel* webView() const { return webView_; }
    std::shared_ptr<HttpServer> httpServer() const { return httpServer_; }
    // "<address>:<port>", or the error text shown in its place.
    QString connectionIDText() const;
    bool keepsDisplayAwake() const;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void addUIComponents();
    void observeNotifications();
    void stopObserving();
    void sizeChangeSettled();

    WebPanel* webView_ = nullptr;
    std::shared_ptr<Timer> systemTimeOutCheckerTimer_;
    std::shared_ptr<HttpServer> httpServer_;
    std::variant<QString, Error> address_;
    bool serverFailed_ = false;
    QString errorContent_;
    QTimer* resizeSettleTimer_ = nullptr;
    bool observing_ = false;
};
