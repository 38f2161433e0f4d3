#pragma once

#include "platform/net/HttpRequest.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One WebSocket connection of the server, exchanging text messages. The server creates it for an
// accepted upgrade; the app sets its callbacks in the upgrade hook and may keep a (weak) pointer
// to send later.
class WebSocketSession {
  public:
    using OpenHandler = std::function<void(WebSocketSession&)>;
    using MessageHandler = std::function<void(WebSocketSession&, const std::string& text)>;
    using CloseHandler = std::function<void(WebSocketSession&)>;

    virtual ~WebSocketSession() = default;
    WebSocketSession(const WebSocketSession&) = delete;
    WebSocketSession& operator=(const WebSocketSession&) = delete;

    // Set these in the upgrade hook, before the session runs. They are called on a server thread,
    // one at a time per session: onOpen once before the handshake's answer goes out (so whatever
    // it subscribes to reaches a client from its first moment; texts it sends wait for the
    // handshake), onMessage for every text message in order, onClose once when the session ends
    // from either side (only after onOpen).
    void setOnOpen(OpenHandler handler) { onOpen_ = std::move(handler); }
    void setOnMessage(MessageHandler handler) { onMessage_ = std::move(handler); }
    void setOnClose(CloseHandler handler) { onClose_ = std::move(handler); }

    // Queues one text message; safe from any thread. Messages go out whole and in the order they
    // were queued (from one thread). Texts queued before the handshake wait for it; after the
    // session closed they are dropped.
    virtual void send(std::string text) = 0;
    void send(const QString& text) { send(text.toStdString()); }
    void send(const char* text) { send(std::string(text)); }

    // Closes the session normally once the messages already queued are out; safe from any thread.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The upgrade request (path, headers, peer address).
    const HttpRequest& request() const { return request_; }
    std::uint64_t id() const { return id_; }

  protected:
    WebSocketSession(HttpRequest request, std::uint64_t id) : request_(std::move(request)), id_(id) {}

    OpenHandler onOpen_;
    MessageHandler onMessage_;
    CloseHandler onClose_;

  private:
    HttpRequest request_;
    std::uint64_t id_;
};
