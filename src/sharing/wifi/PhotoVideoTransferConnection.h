#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/HttpServer.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/store/ManagedObjectID.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <variant>

class MyWebSocket;
class Project;
class Snapshot;

// Answers every request of the Wi-Fi assistant's server: the project document, thumbnails,
// previews and export-ready originals of the current project's frames, its movies, the pages built
// on the shell template, the static files of the "WiFiTransfer" resources, the Live Photo Capture
// download and deletion routes and the "/wifiwebsocket" upgrade. One object per request (it keeps
// nothing of its own); the frame list and the current WebSocket are shared by all of them.
//
// Threads: requests run on the server's threads, several at a time. The current project and its
// frames live in the main context, so the routes read them on the main thread (waiting for it,
// never while holding the shared lock) and work with the values.
class PhotoVideoTransferConnection {
  public:
    // Posted (object: the connection) when the companion asks for a frame's deletion.
    static inline const QString EVT_REMOTE_PHOTO_DELETION =
        QStringLiteral("kPhotoVideoTransferConnectionEventRemotePhotoDeletion");
    static constexpr const char* WEB_SOCKET_PATH = "/wifiwebsocket";
    static inline const QString ASSISTANT_NAME = QStringLiteral("FrameDesk WiFi Assistant");

    explicit PhotoVideoTransferConnection(const HttpRequest& request);

    // The response of the route the URI (the request target as received) matches; none answers 404.
    // The method plays no part.
    std::shared_ptr<HttpResponse> httpResponseForMethod(const std::string& method, const std::string& uri);

    // For exactly "/wifiwebsocket": a MyWebSocket on the session, which becomes the current one.
    // Anything else: none (the upgrade is refused).
    std::shared_ptr<MyWebSocket> webSocketForURI(const std::string& uri,
                                                 const std::shared_ptr<WebSocketSession>& session);

    // Drops the frame list and the frames announced to the companion; the next request takes the
    // current project's frames anew. Any thread.
    static void cleanUpAndShutdown();

    // A frame announced to the companion ("photo-capture::<id>"): "/photo-capture" serves it and
    // "/photo-delete" takes it until the companion asked for its deletion, also once another
    // project is open. Main thread.
    static void frameAnnounced(Snapshot* snapshot);
    static bool isAnnounced(const ManagedObjectID& frame);

    // The machine's IPv4 address on the local network (the interface of the default route), or
    // the error "framedesk" 5505 "Error Obtaining Local IP".
    static std::variant<QString, Error> getIPAddress();
    // The same from the given interface list, of the named interface (empty: the default route's).
    static std::variant<QString, Error> getIPAddress(const NetworkInterfaces& network,
                                                     const std::string& interfaceName = {});

    // The project's movies in Documents/exportedvideos/<uniqueID>: {"files": [{"path",
    // "attributes", "creationDate"}], "labels": [date in `format` + ".mov"]}, oldest first. Only
    // regular files count; hidden files (writes under way) do not.
    static QVariantMap getVideosArrayWithFormat(const QString& format, Project* withProject);

    // The server options of the assistant: port 8080 (any free port when taken), the WebSocket
    // path and the DNS-SD name.
    static HttpServer::Options serverOptions();
    // Hands every request and upgrade of the server to this class, with the checks that keep web
    // pages of other sites out: the Host must be an address, "localhost" or this machine's
    // ".local" name; an upgrade whose Origin names another host is refused. Before start().
    static void attachToServer(HttpServer& server);

    // The WebSocket made last, while it lives.
    static std::shared_ptr<MyWebSocket> currentWebSocket();

    // The address users download the companion from: the web site's host + "/wifi/".
    static QString downloadAddress();

    const HttpRequest& request() const { return request_; }

  private:
    std::shared_ptr<HttpResponse> liveCaptureDownload(const std::string& uri);
    std::shared_ptr<HttpResponse> liveCaptureDeletion(const std::string& uri);
    std::shared_ptr<HttpResponse> movieDownload(const std::string& uri);
    std::shared_ptr<HttpResponse> staticFile(const std::string& uri);

    HttpRequest request_;
};
