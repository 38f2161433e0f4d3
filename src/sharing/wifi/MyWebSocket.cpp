/*
 * Translates between a companion's WebSocket texts and the app's notifications. A session's
 * callbacks drive each socket: opening registers it in a shared set of open sockets and starts its
 * observers, a known text is posted as a notification, and closing undoes both and tells the
 * coordinator. In the other direction the observers turn camera, photo and inactivity
 * notifications into texts. Observers and socket hold only weak references, so neither keeps a
 * dead connection alive.
 */
#include "sharing/wifi/MyWebSocket.h"

#include "core/data/Snapshot.h"
#include "core/global/GlobalFunctions.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"
#include "sharing/wifi/WiFiTransferText.h"

#include <QHash>
#include <QSet>

#include <mutex>

namespace {

// The sockets between their open and their close: an activation from one that has closed since
// is not taken.
struct OpenSockets {
    // Guards the set, which server threads change while activations are checked on the main
    // thread.
    std::mutex lock;
    QSet<const MyWebSocket*> sockets;
};

OpenSockets& openSockets() {
    // Built on first use, which C++ makes thread-safe, and shared by all sockets.
    static OpenSockets state;
    return state;
}

void setOpen(const MyWebSocket* socket, bool open) {
    OpenSockets& state = openSockets();
    std::lock_guard guard(state.lock);
    if (open)
        state.sockets.insert(socket);
    else
        state.sockets.remove(socket);
}

} // namespace

std::shared_ptr<MyWebSocket> MyWebSocket::create(const std::shared_ptr<WebSocketSession>& session) {
    // The constructor is private, so make_shared cannot reach it. A shared_ptr must own the socket
    // before it opens, or weak_from_this in observe would give an empty reference and no
    // notification would get through.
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
    // Repeats the work of didClose for a socket destroyed without one. An address left in the set
    // could later pass for an open socket; removing it twice does no harm.
    setOpen(this, false);
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool MyWebSocket::isOpen(const void* socket) {
    OpenSockets& state = openSockets();
    std::lock_guard guard(state.lock);
    // The pointer is only compared, never followed, so the address of a socket already destroyed
    // may be asked about.
    return state.sockets.contains(static_cast<const MyWebSocket*>(socket));
}

void MyWebSocket::observe(const QString& name,
                          std::function<void(MyWebSocket&, const Notification&)> handler) {
    // A weak reference: a notification on another thread may arrive while the session ends.
    std::weak_ptr<MyWebSocket> weak = weak_from_this();
    // The last argument, this, is the key under which removeObserver later drops the observers;
    // the handler itself reaches the socket only through the weak reference.
    NotificationCenter::defaultCenter().addObserver(
        name, nullptr,
        [weak, handler = std::move(handler)](const Notification& notification) {
            if (std::shared_ptr<MyWebSocket> socket = weak.lock())
                handler(*socket, notification);
        },
        this);
}

void MyWebSocket::didOpen() {
    // Marked open first, so that an activation sent as the companion's first text finds its socket
    // in the set.
    setOpen(this, true);
    observe(EVT_CAMERA_ACTIVE_STATUS_CHANGED, &MyWebSocket::handleCameraActiveStatusChanged);
    observe(EVT_INCOMING_PHOTO_CAPTURE, &MyWebSocket::handleLivePhotoCaptureRequest);
    observe(GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE,
            [](MyWebSocket& socket, const Notification&) { socket.sendWiFiToolDeactivateMessage(); });
}

void MyWebSocket::didReceiveMessage(const std::string& text) {
    // Built once and constant, so several server threads can search it without a lock.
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
    // The socket as sender: the activation names the companion whose closing ends it.
    NotificationCenter::defaultCenter().post(*found, this);
}

void MyWebSocket::didClose() {
    // Leaves the set before the coordinator hears of it. An activation still queued on the main
    // thread then fails its isOpen check, and one already taken is ended by companionClosed, so
    // neither order leaves capture running for a closed companion.
    setOpen(this, false);
    if (PersistentWifiCoordinator* coordinator = SharedInstance<PersistentWifiCoordinator>::existing())
        coordinator->companionClosed(this);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MyWebSocket::handleCameraActiveStatusChanged(const Notification& notification) {
    // A missing status reads as an empty string, which matches neither case and sends nothing.
    const QString status = notification.userInfo.value(KEY_STATUS).toString();
    if (status == QLatin1String("active"))
        sendMessage("camera-active");
    else if (status == QLatin1String("inactive"))
        sendMessage("camera-inactive");
}

void MyWebSocket::handleLivePhotoCaptureRequest(const Notification& notification) {
    // Null when the notification carries no snapshot; the payload is then empty and nothing is
    // announced.
    auto* snapshot = notification.userInfo.value(KEY_SNAPSHOT).value<Snapshot*>();
    const QString payload = photoCapturePayload(snapshot);
    if (payload.isEmpty())
        return;
    // Comes before the text, so the connection already knows the frame when the companion reacts
    // to the announcement.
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
    // A temporary id is no lasting name for the photo, so the companion could not ask for it by
    // that id later.
    if (snapshot == nullptr || snapshot->objectID().isNull() || snapshot->objectID().isTemporaryID())
        return {};
    // Both values go into one arg call on purpose. With chained calls the second would also take
    // the "%2" of a "%2F" in the encoded URI for its place marker, so the extension "jpg" would
    // turn "%2F" into "jpgF".
    return QStringLiteral("%1#####%2")
        .arg(WiFiTransferText::percentEncodedForURLHost(snapshot->objectID().URIRepresentation()),
             snapshot->getFileExentsionForOriginal());
}
