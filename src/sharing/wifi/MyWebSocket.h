#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/WebSocketSession.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class Snapshot;

// The companion's WebSocket on "/wifiwebsocket": turns its texts into notifications for the
// coordinator and the assistant screen, and the coordinator's notifications into texts. Texts are
// exact and case-sensitive; anything else is ignored.
//
// Threads: the server calls didOpen, didReceiveMessage and didClose on its threads; outgoing texts
// go out from whatever thread posts their notification (the session's send is thread-safe).
class MyWebSocket : public std::enable_shared_from_this<MyWebSocket> {
  public:
    // From the companion (posted without object and user info).
    static inline const QString EVT_PHOTO_PROCESSED_BY_REMOTE_APP =
        QStringLiteral("kMWS_EVT_PHOTO_PROCESSED_BY_REMOTE_APP");
    static inline const QString EVT_DELETE_PHOTOS_ON = QStringLiteral("kMWS_EVT_DELETE_PHOTOS_ON");
    static inline const QString EVT_DELETE_PHOTOS_OFF = QStringLiteral("kMWS_EVT_DELETE_PHOTOS_OFF");
    static inline const QString EVT_TRIGGER_PHOTO_CAPTURE = QStringLiteral("kMWS_EVT_TRIGGER_PHOTO_CAPTURE");
    // To the companion: user info KEY_SNAPSHOT (Snapshot*), KEY_STATUS ("active" / "inactive").
    static inline const QString EVT_INCOMING_PHOTO_CAPTURE =
        QStringLiteral("kMWS_EVT_INCOMING_PHOTO_CAPTURE");
    static inline const QString EVT_CAMERA_ACTIVE_STATUS_CHANGED =
        QStringLiteral("kMWS_EVT_CAMERA_ACTIVE_STATUS_CHANGED");
    static inline const QString KEY_SNAPSHOT = QStringLiteral("snapshot");
    static inline const QString KEY_STATUS = QStringLiteral("status");

    static constexpr const char* MOVIE_DOWNLOAD_STARTED = "vd+";
    static constexpr const char* MOVIE_DOWNLOAD_ENDED = "vd-";
    static constexpr const char* PHOTO_CAPTURE_PREFIX = "photo-capture::";

    // A socket on the session, with the session's callbacks pointing here.
    static std::shared_ptr<MyWebSocket> create(const std::shared_ptr<WebSocketSession>& session);
    ~MyWebSocket();

    // Starts listening for the coordinator's notifications.
    void didOpen();
    // Posts the notification of a known text with this socket as its object.
    void didReceiveMessage(const std::string& text);
    // Stops listening; Live Photo Capture ends when this socket activated it.
    void didClose();
    // Whether `socket` (a notification's object) is a MyWebSocket between its open and its close.
    static bool isOpen(const void* socket);

    void handleCameraActiveStatusChanged(const Notification& notification);
    void handleLivePhotoCaptureRequest(const Notification& notification);
    void sendWiFiToolDeactivateMessage();
    // Sends one text; nothing once the session is closed.
    void sendMessage(const std::string& text);

    // "<object-id URI, percent-encoded for a URL host>#####<original's extension>".
    static QString photoCapturePayload(Snapshot* snapshot);

  private:
    explicit MyWebSocket(const std::shared_ptr<WebSocketSession>& session);
    void observe(const QString& name, std::function<void(MyWebSocket&, const Notification&)> handler);

    std::weak_ptr<WebSocketSession> session_;
};
