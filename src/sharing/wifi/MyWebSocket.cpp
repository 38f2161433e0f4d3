#include "sharing/wifi/MyWebSocket.h"

#include "core/data/Snapshot.h"
#include "core/global/GlobalFunctions.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"
#include "sharing/wifi/WiFiTransferText.h"

#include <QHash>

#include <mutex>

namespace {

// The socket whose companion switched Live Photo Capture on: only its closing switches it off,
// not that of any other page or client that came and went meanwhile.
struct Activator {
    std::mutex lock;
    std::weak_ptr<MyWebSocket> socket;
};

Activator& activator() {
    static Activator state;
    return state;
}

} // namespace

std::shared_ptr<MyWebSocket> MyWebSocket::create(const std::shared_ptr<WebSocketSession>& session) {
    std::shared_ptr<MyWebSocket> socket(new MyWebSocket(session));
    // The session owns the socket through its callbacks; the socket only looks at the session.
    session->setOnOpen([socket](WebSocketSession&) { socket->didOpen(); });
    session->setOnMessage(
        [socket](WebSocketSession&, const std::string& text) { socket->didReceiveMessage(text); });
    session->setOnClose([socket](WebSocketSession&) { socket->didClose(); });
    return socket;
}

MyWebSocket::MyWebSocket(const std::shared_ptr<WebSocketSession>& session) : session_(session) {}

MyWebSocket::~MyWebSocket() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MyWebSocket::observe(const QString& name,
                          std::function<void(MyWebSocket&, const Notification&)> handler) {
    // A weak reference: a notification on another thread may arrive while the session ends.
    std::weak_ptr<MyWebSocket> weak = weak_from_this();
    NotificationCenter::defaultCenter().addObserver(
        name, nullptr,
        [weak, handler = std::move(handler)](const Notification& notification) {
            if (std::shared_ptr<MyWebSocket> socket = weak.lock())
                handler(*socket, notification);
        },
        this);
}

void MyWebSocket::didOpen() {
    observe(EVT_CAMERA_ACTIVE_STATUS_CHANGED, &MyWebSocket::handleCameraActiveStatusChanged);
    observe(EVT_INCOMING_PHOTO_CAPTURE, &MyWebSocket::handleLivePhotoCaptureRequest);
    observe(GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE,
            [](MyWebSocket& socket, const Notification&) { socket.sendWiFiToolDeactivateMessage(); });
}

void MyWebSocket::didReceiveMessage(const std::string& text) {
    static const QHash<QString, QString> notifications = {
        {QStringLiteral("activate-photo-capture"), PersistentWifiCoordinator::EVT_ACTIVATE_WIFI_COORDINATOR},
        {QStringLiteral("deactivate-photo-capture"),
         PersistentWifiCoordinator::EVT_DEACTIVATE_WIFI_COORDINATOR},
        {QStringLiteral("photo-processed"), EVT_PHOTO_PROCESSED_BY_REMOTE_APP},
        {QStringLiteral("delete-photos-on"), EVT_DELETE_PHOTOS_ON},
        {QStringLiteral("delete-photos-off"), EVT_DELETE_PHOTOS_OFF},
        {QStringLiteral("trigger-photo-capture"), EVT_TRIGGER_PHOTO_CAPTURE},
    };
    const auto found = notifications.constFind(QString::fromStdString(text));
    if (found == notifications.constEnd())
        return;
    if (*found == PersistentWifiCoordinator::EVT_ACTIVATE_WIFI_COORDINATOR) {
        Activator& state = activator();
        std::lock_guard guard(state.lock);
        state.socket = weak_from_this();
    }
    NotificationCenter::defaultCenter().post(*found);
}

void MyWebSocket::didClose() {
    bool activated = false;
    {
        Activator& state = activator();
        std::lock_guard guard(state.lock);
        activated = state.socket.lock().get() == this;
        if (activated)
            state.socket.reset();
    }
    if (activated)
        PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->deactivate();
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MyWebSocket::handleCameraActiveStatusChanged(const Notification& notification) {
    const QString status = notification.userInfo.value(KEY_STATUS).toString();
    if (status == QLatin1String("active"))
        sendMessage("camera-active");
    else if (status == QLatin1String("inactive"))
        sendMessage("camera-inactive");
}

void MyWebSocket::handleLivePhotoCaptureRequest(const Notification& notification) {
    auto* snapshot = notification.userInfo.value(KEY_SNAPSHOT).value<Snapshot*>();
    const QString payload = photoCapturePayload(snapshot);
    if (payload.isEmpty())
        return;
    PhotoVideoTransferConnection::frameAnnounced(snapshot);
    sendMessage(PHOTO_CAPTURE_PREFIX + payload.toStdString());
}

void MyWebSocket::sendWiFiToolDeactivateMessage() {
    sendMessage("deactivate-photo-capture");
}

void MyWebSocket::sendMessage(const std::string& text) {
    // A closed session drops the text.
    if (std::shared_ptr<WebSocketSession> session = session_.lock())
        session->send(text);
}

QString MyWebSocket::photoCapturePayload(Snapshot* snapshot) {
    if (snapshot == nullptr || snapshot->objectID().isNull() || snapshot->objectID().isTemporaryID())
        return {};
    return QStringLiteral("%1#####%2")
        .arg(WiFiTransferText::percentEncodedForURLHost(snapshot->objectID().URIRepresentation()),
             snapshot->getFileExentsionForOriginal());
}
