/*
 * Offers the project's photos and videos over HTTP while the screen is open, and shows the address
 * to enter in a browser. setup builds the page and the observers, then createAndSetupServer either
 * borrows the server of an active PersistentWifiCoordinator or starts one of its own. That server
 * can later be handed to the coordinator, and the exit paths stop it only if the coordinator is
 * not active. address_, httpServer_ and serverFailed_ decide what the page says, and it is
 * rendered again from them after a resize.
 */
#include "sharing/assistant/WiFiTransferView.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpServer.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WebPanel.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"
#include "sharing/wifi/WiFiTransferText.h"

#include <QColor>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace {

const char* const kLog = "wifi";

// A resize (the window dragged, a monitor change) counts as finished once it rests this long.
constexpr int kResizeSettleMilliseconds = 250;

// The lock covers every read and write of network, so setNetwork and network() may be called from
// different threads.
struct NetworkSetting {
    std::mutex lock;
    WiFiTransferView::Network network;
};

// Built on first use, which C++ guarantees to happen once even when threads race, and which avoids
// any dependence on the order of static initialisation.
NetworkSetting& networkSetting() {
    static NetworkSetting setting;
    return setting;
}

const QString& assistantName() {
    return PhotoVideoTransferConnection::ASSISTANT_NAME;
}

} // namespace

// Read once per createAndSetupServer, so a change affects the next server to be set up and not one
// already running.
void WiFiTransferView::setNetwork(Network network) {
    NetworkSetting& setting = networkSetting();
    std::lock_guard guard(setting.lock);
    setting.network = std::move(network);
}

// Returns a copy, so the caller can go on using it after the lock is released.
WiFiTransferView::Network WiFiTransferView::network() {
    NetworkSetting& setting = networkSetting();
    std::lock_guard guard(setting.lock);
    return setting.network;
}

WiFiTransferView::WiFiTransferView(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("WiFiTransferView"));
}

WiFiTransferView::~WiFiTransferView() {
    stopObserving();
    if (systemTimeOutCheckerTimer_)
        systemTimeOutCheckerTimer_->invalidate();
    // A screen that never disappeared (its window went first) still must not leave a server
    // running that nothing can stop.
    const PersistentWifiCoordinator* coordinator = SharedInstance<PersistentWifiCoordinator>::existing();
    // A coordinator that doesn't exist counts as inactive. After a normal exit cleanupForExit has
    // already cleared httpServer_, and nothing is stopped twice.
    if (httpServer_ && !(coordinator && coordinator->isActive()))
        httpServer_->stop();
}

void WiFiTransferView::viewDidLoad() {
    ViewController::viewDidLoad();
    setup();
}

// The web view has to exist before the server is tried, because a failed start writes its error
// page there.
void WiFiTransferView::setup() {
    addUIComponents();
    observeNotifications();

    // Frames taken or deleted elsewhere since the project was last read.
    if (Project* project = Model::sharedModel()->currentProject())
        if (ManagedObjectContext* context = project->managedObjectContext())
            context->refreshObject(project, true);

    // On failure the error page is already showing; going on would overwrite it with instructions
    // and keep the display awake for no server.
    if (!createAndSetupServer(DEFAULT_PORT))
        return;
    inserHTMLMainInstructions();
    QPointer<WiFiTransferView> self(this);
    // Each tick asks for the idle hold again, in case it was lost since the last one. The QPointer
    // makes a tick that comes after the view's end do nothing.
    systemTimeOutCheckerTimer_ = Timer::scheduled(SYSTEM_TIMEOUT_CHECK_INTERVAL, true, [self](Timer&) {
        if (self)
            self->disabledSystemTimeout();
    });
}

void WiFiTransferView::addUIComponents() {
    setBackgroundColor(Qt::white);
    setTitle(assistantName());
    webView_ = new WebPanel(this);
    webView_->setObjectName(QStringLiteral("webView"));
    webView_->setStyleSheet(QStringLiteral("background: white;"));
    // Read as a whole: the connection ID and the instructions, reachable by Tab.
    webView_->setAccessibleDescription(QStringLiteral("Connection details and instructions"));
    auto* layout = new QVBoxLayout(this);
    // The layout margins at the sides and the bottom, 20 points below their top.
    layout->setContentsMargins(16, 20, 16, 0);
    layout->addWidget(webView_);

    // Each start() restarts the wait, so a run of resize events ends in a single timeout.
    resizeSettleTimer_ = new QTimer(this);
    resizeSettleTimer_->setSingleShot(true);
    resizeSettleTimer_->setInterval(kResizeSettleMilliseconds);
    connect(resizeSettleTimer_, &QTimer::timeout, this, [this] { sizeChangeSettled(); });
}

void WiFiTransferView::observeNotifications() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    QPointer<WiFiTransferView> self(this);
    center.addObserver(
        GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE, nullptr,
        [self](const Notification&) {
            // self is tested inside the block, because the view may be gone by the time the main
            // thread runs it.
            Dispatch::main([self] {
                if (self)
                    self->appWillMoveToBackground();
            });
        },
        this);
    // Posted on the server's WebSocket thread: the server is handed over on the main thread.
    center.addObserver(
        PersistentWifiCoordinator::EVT_ACTIVATE_WIFI_COORDINATOR, nullptr,
        [self](const Notification& notification) {
            // Copies just the object pointer, since the notification is a reference that need not
            // outlive this call.
            Dispatch::main([self, activator = notification.object] {
                if (self)
                    self->activatePersisentWiFiCoordinator(activator);
            });
        },
        this);
    // Also tells resizeEvent and sizeChangeSettled that the screen is in use.
    observing_ = true;
}

// Removes both observers at once, as each was registered with this as its owner. It runs in
// cleanupForExit and again in the destructor.
void WiFiTransferView::stopObserving() {
    NotificationCenter::defaultCenter().removeObserver(this);
    observing_ = false;
}

bool WiFiTransferView::createAndSetupServer(std::uint16_t port) {
    // One snapshot serves both the address lookup and loopbackOnly, so a setNetwork call in
    // between can't mix two settings.
    const Network setting = network();
    address_ = PhotoVideoTransferConnection::getIPAddress(NetworkInterfaces(setting.interfaces),
                                                          setting.interfaceName);
    // A missing address is logged but doesn't end the setup: the server still starts, and
    // connectionIDText shows the error in place of the ID.
    if (std::holds_alternative<Error>(address_))
        fdLog(kLog, QStringLiteral("There was an error obtaining IP"));

    PersistentWifiCoordinator* coordinator = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    if (coordinator->isActive()) {
        // Live Photo Capture runs: its server is this screen's too (same ID, no second socket).
        httpServer_ = coordinator->httpServer();
        return true;
    }

    HttpServer::Options options = PhotoVideoTransferConnection::serverOptions();
    options.port = port;
    // Taken: any free port, whose number the ID shows.
    options.fallbackToAnyPort = true;
    options.loopbackOnly = setting.loopbackOnly;
    auto server = std::make_shared<HttpServer>(options);
    // The routes answer from the first connection on: nothing else may serve in between.
    PhotoVideoTransferConnection::attachToServer(*server);
    Error error;
    if (!server->start(&error)) {
        // address_ holds either the address or the error from looking it up, and the message shows
        // whichever is there.
        const QString addressText = std::holds_alternative<QString>(address_)
                                        ? std::get<QString>(address_)
                                        : std::get<Error>(address_).description;
        reportServerError(error, addressText, port);
        return false;
    }
    // Assigned only after a successful start, so a server that failed to start never appears in
    // httpServer_.
    httpServer_ = std::move(server);
    return true;
}

// Shares this screen's running server with the coordinator, so that both use one socket. A request
// that arrives after cleanupForExit finds httpServer_ null and is ignored.
void WiFiTransferView::activatePersisentWiFiCoordinator(const void* activator) {
    if (httpServer_ && httpServer_->isRunning())
        PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->activate(httpServer_, activator);
}

// Gives address and port joined by a colon when both are known, and otherwise a message to show in
// their place. The port is asked of the server, since it may differ from the one requested.
QString WiFiTransferView::connectionIDText() const {
    if (const auto* address = std::get_if<QString>(&address_)) {
        if (httpServer_)
            return QStringLiteral("%1:%2")
                .arg(WiFiTransferText::htmlEscaped(*address))
                .arg(httpServer_->port());
        return QStringLiteral("Unknown Error");
    }
    if (const auto* error = std::get_if<Error>(&address_))
        return WiFiTransferText::htmlEscaped(error->description) +
               QStringLiteral(".<br />Make sure you are connected to a Wifi Network");
    return QStringLiteral("Unknown Error");
}

void WiFiTransferView::inserHTMLMainInstructions() {
    // The hash sign stands in the markup, so the function is expected to return bare digits: 50,
    // 180, 0 is 32b400 in hex.
    const QString green = GlobalFunctions::getHexValueFromUIColor(QColor(50, 180, 0));
    QString content = QStringLiteral("<h1 style='font-weight:bold; font-size: 18px;'>") + CONNECTION_ID_NAME +
                      QStringLiteral(":</h1>");
    content += QStringLiteral("<h1 style='border:3px solid #") + green + QStringLiteral("; color: #") +
               green + QStringLiteral("; font-weight:bold; font-size: 26px; padding: 8px 0;'>") +
               connectionIDText() + QStringLiteral("</h1>");
    const bool known = std::holds_alternative<QString>(address_) && httpServer_;
    content += getHTMLInstructions(known ? connectionIDText() : QString());
    insertMessageInHtml(content);
}

QString WiFiTransferView::getHTMLInstructions(const QString& connectionID) {
    const QString name = assistantName();
    const QString download = WiFiTransferText::htmlEscaped(PhotoVideoTransferConnection::downloadAddress());
    QString html = QStringLiteral("<h3 style='margin-top:30px;'>Instructions</h3>");
    html += QStringLiteral("<ol style='text-align:left; padding-left:24px;'>");
    const QString address = connectionID.isEmpty()
                                ? QStringLiteral("the address shown above")
                                : QStringLiteral("<strong>http://%1/</strong>").arg(connectionID);
    // The number is passed as a string because this form of arg() takes strings only and fills
    // both places in one pass.
    html += QStringLiteral("<li style='margin-bottom:%1px;'>Open %2 in a web browser on another computer, "
                           "tablet or phone on the same network</li>")
                .arg(QString::number(6), address);
    html +=
        QStringLiteral("<li>Keep this screen open and visible in order to maintain your connection (unless "
                       "you are using Live Photo Capture)</li>");
    html += QStringLiteral("</ol><br />");
    html += QStringLiteral("<span style='color:#383838;'>");
    html += QStringLiteral("<h3>About %1</h3>").arg(name);
    html +=
        QStringLiteral(
            "<p style='text-align:left; margin-left:25px;'>In the browser you can view and batch download "
            "photos and videos from FrameDesk directly to that computer, tablet or phone via your "
            "network. Additionally, the %1 companion program (download it from <strong>%2</strong>, "
            "open it and enter the %3 from above) can use <em>Live Photo Capture</em> to automatically "
            "transfer photos to your computer in real time as FrameDesk shoots, with the option of "
            "deleting each photo from FrameDesk after it is transferred. And you can snap "
            "photos&nbsp;remotely.</p>")
            .arg(name, download, CONNECTION_ID_NAME);
    html += QStringLiteral("</span><br />");
    html += QStringLiteral("<br />");
    return html;
}

// Wraps a fragment in a full page. The content is joined with + and not through arg(), so percent
// signs in it are left as they are.
void WiFiTransferView::insertMessageInHtml(const QString& content) {
    const QString text = GlobalFunctions::getHexValueFromUIColor(QColor(33, 39, 48));
    const QString html =
        QStringLiteral("<html><head><meta name='viewport' content='width=device-width, initial-scale=1.0, "
                       "maximum-scale=1.0, user-scalable=no' /></head><body style='padding:0; margin:0; "
                       "font-family:Helvetica; text-align:center; color:#") +
        text + QStringLiteral("; font-size: 15px; -webkit-text-size-adjust: none;'>") + content +
        QStringLiteral("</body></html>");
    if (webView_)
        webView_->loadHTMLString(html);
}

void WiFiTransferView::reportServerError(const Error& error, const QString& address, std::uint16_t port) {
    fdWarn(kLog, QStringLiteral("Error starting HTTP Server: %1").arg(error.description));
    // The flag and the text are kept so that a later resize shows this error again and not the
    // instructions.
    serverFailed_ = true;
    // All four values go in by a single arg() call, so a description that happens to contain "%1"
    // is not filled in a second time. Address and description are escaped because they land in
    // markup.
    errorContent_ =
        QStringLiteral("<h1 style='font-weight:bold; color:red; font-size: 22px;'>Error Starting %1 "
                       "Server at %2:%3<br/><br/>Error Description: %4</h1>")
            .arg(assistantName(), WiFiTransferText::htmlEscaped(address), QString::number(port),
                 WiFiTransferText::htmlEscaped(error.description));
    insertMessageInHtml(errorContent_);
}

void WiFiTransferView::disabledSystemTimeout() {
    // Takes the hold only when it is not held: asking again would only race the replies.
    GlobalFunctions::suspendSystemIdleTimer();
}

// Reports on the repeating timer, not on the hold itself: it is false when the server failed to
// start and again after cleanupForExit.
bool WiFiTransferView::keepsDisplayAwake() const {
    return systemTimeOutCheckerTimer_ && systemTimeOutCheckerTimer_->isValid();
}

void WiFiTransferView::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Takes the hold at once instead of waiting for the first tick of the timer.
    disabledSystemTimeout();
}

void WiFiTransferView::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    cleanupForExit();
}

void WiFiTransferView::cleanupForExit() {
    // An active coordinator still needs the server after this screen closes, so in that case only
    // this view's reference is dropped below.
    if (httpServer_ && !PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->isActive())
        httpServer_->stop();
    httpServer_.reset();
    if (systemTimeOutCheckerTimer_) {
        systemTimeOutCheckerTimer_->invalidate();
        systemTimeOutCheckerTimer_.reset();
    }
    if (resizeSettleTimer_)
        resizeSettleTimer_->stop();
    PhotoVideoTransferConnection::cleanUpAndShutdown();
    // Comes after the timer is invalidated; otherwise a later tick could take the hold again with
    // no screen left to release it.
    GlobalFunctions::reactivateSystemIdleTimer();
    stopObserving();
}

void WiFiTransferView::appWillMoveToBackground() {
    NavigationController* navigation = navigationController();
    // Acts only when this screen is the visible one; under another screen, or outside a navigation
    // controller, it stays as it is.
    if (navigation == nullptr || navigation->visibleViewController() != this)
        return;
    // The pop may end this view, so the lines after it use no members, just a local name and
    // static calls.
    navigation->popViewController(false);
    const QString name = assistantName();
    // The one arg() fills every %1, including both in the second text.
    GlobalFunctions::sendUserAlertWithTitle(
        QStringLiteral("%1 Closed").arg(name),
        QStringLiteral(
            "FrameDesk became inactive while %1 was running. As a result %1 was automatically closed.")
            .arg(name));
}

// With resize steps at 0, 100 and 200 ms the page is rendered once, at about 450 ms. Before setup,
// or after the observers are removed, nothing is scheduled.
void WiFiTransferView::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    // Re-rendered once, when the resize is over, not at every step of a drag.
    if (resizeSettleTimer_ && observing_)
        resizeSettleTimer_->start();
}

void WiFiTransferView::sizeChangeSettled() {
    // After cleanupForExit httpServer_ is null, and rendering again would replace a valid ID with
    // "Unknown Error".
    if (!observing_)
        return;
    if (serverFailed_)
        insertMessageInHtml(errorContent_);
    else
        inserHTMLMainInstructions();
}
