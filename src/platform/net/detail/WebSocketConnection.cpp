/*
 * Runs one server-side WebSocket session from the upgraded TCP stream to its teardown. run()
 * starts the handshake, onAccept() opens the session and starts two independent chains: read() and
 * onRead() feeding each other, and writeNext() calling itself until the queue is empty. send() and
 * close() only change state under mutex_ and post writeNext() to the connection's executor, with
 * writing_ ensuring that a single write chain exists. Failures close the socket, which makes the
 * pending read fail, and that leads to finish(), where the session ends once.
 */
#include "platform/net/detail/WebSocketConnection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "platform/foundation/Log.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

WebSocketConnection::WebSocketConnection(std::shared_ptr<ServerCore> core, std::uint64_t id,
                                         HttpRequest request)
    : WebSocketSession(std::move(request), id), core_(std::move(core)) {}

// finish() only gives the slot back; the registry entry itself lasts until the session object
// goes.
WebSocketConnection::~WebSocketConnection() {
    core_->removeOpenWebSocket(id());
    core_->removeConnection(id());
}

void WebSocketConnection::run(beast::tcp_stream stream, netdetail::DescriptorHold hold,
                              UpgradeRequest request, std::string early) {
    socketHold_ = std::move(hold);
    {
        std::lock_guard lock(mutex_);
        executor_ = stream.get_executor();
        // Until this is set abort() returns at once, having no executor to post to.
        running_ = true;
    }
    ws_ = std::make_unique<websocket::stream<netdetail::PrefixedStream>>(std::move(stream), std::move(early));
    upgradeRequest_ = std::move(request);
    // The WebSocket keeps its own handshake and idle time-outs (with pings); the TCP stream's
    // time-out must be off for them.
    beast::get_lowest_layer(*ws_).expires_never();
    ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_->read_message_max(core_->options().maxWebSocketMessageBytes);
    // Before the client learns it is connected: a state change it is told of right after must
    // find the app's observers in place.
    {
        std::lock_guard lock(mutex_);
        // From here on finish() calls onClose_, even if onOpen_ throws or the handshake fails, so
        // a handler told of the opening is also told of the end.
        opened_ = true;
    }
    if (onOpen_) {
        try {
            onOpen_(*this);
        } catch (const std::exception& e) {
            fdWarn("wifi", QStringLiteral("WebSocket open handler failed: %1").arg(e.what()));
        }
    }
    ws_->async_accept(upgradeRequest_,
                      [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
}

void WebSocketConnection::onAccept(beast::error_code ec) {
    if (ec) {
        finish();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        open_ = true;
    }
    core_->addOpenWebSocket(shared_from_this());
    bool kick = false;
    {
        std::lock_guard lock(mutex_);
        // Messages sent from onOpen_ were queued while open_ was false, so nobody started writing
        // them. Another thread's send() may have started the chain since open_ was set; checking
        // writing_ avoids a second one.
        if ((!queue_.empty() || closeRequested_) && !writing_ && !finished_) {
            writing_ = true;
            kick = true;
        }
    }
    if (kick)
        writeNext();
    read();
}

void WebSocketConnection::read() {
    ws_->async_read(readBuffer_,
                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
}

// Each message ends by starting the next read. The loop stops only on an error, which is also how
// Beast reports the peer's close.
void WebSocketConnection::onRead(beast::error_code ec) {
    if (ec) {
        finish();
        return;
    }
    const bool text = ws_->got_text();
    // Binary messages are read and dropped; the session stays open.
    std::string message = text ? beast::buffers_to_string(readBuffer_.data()) : std::string();
    // Beast appends to the buffer, so without this the next message would arrive joined to this
    // one.
    readBuffer_.consume(readBuffer_.size());
    if (text && onMessage_) {
        try {
            onMessage_(*this, message);
        } catch (const std::exception& e) {
            fdWarn("wifi", QStringLiteral("WebSocket message handler failed: %1").arg(e.what()));
        }
    }
    read();
}

void WebSocketConnection::send(std::string text) {
    bool kick = false;
    bool overflow = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_ || closeRequested_)
            return;
        const std::size_t cost = text.size() + kMessageOverhead;
        // With a limit of 1000 and 900 queued, a cost of 100 still fits, while 101 drops the text
        // and aborts the connection. The message being written no longer counts, as writeNext()
        // has already subtracted it.
        if (queuedBytes_ + cost > core_->options().maxWebSocketQueuedBytes) {
            overflow = true;
            closeRequested_ = true; // nothing more is queued, and this is said once
        } else {
            queuedBytes_ += cost;
            queue_.push_back(std::move(text));
            if (open_ && !writing_) {
                writing_ = true;
                kick = true;
            }
        }
    }
    if (overflow) {
        fdWarn("wifi", QStringLiteral("a WebSocket client is not reading; closing it"));
        abort();
        return;
    }
    // Posted, not called, because the caller may be on another thread and the stream is used on
    // its executor only.
    if (kick)
        net::post(executor_, [self = shared_from_this()] { self->writeNext(); });
}

void WebSocketConnection::close() {
    bool kick = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_ || closeRequested_)
            return;
        // Text already queued still goes out: with two messages waiting, writeNext() sends both,
        // finds the queue empty and only then starts the closing handshake.
        closeRequested_ = true;
        if (open_ && !writing_) {
            writing_ = true;
            kick = true;
        }
    }
    if (kick)
        net::post(executor_, [self = shared_from_this()] { self->writeNext(); });
}

bool WebSocketConnection::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_ && !finished_ && !closeRequested_;
}

// Whoever calls this must first have set writing_, which stays set from one message to the next
// and is cleared when the queue runs dry or the session has ended.
void WebSocketConnection::writeNext() {
    bool startClose = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            writing_ = false;
            return;
        }
        if (queue_.empty()) {
            writing_ = false;
            if (closeRequested_ && !closing_) {
                closing_ = true;
                startClose = true;
            } else {
                return;
            }
        } else {
            // Kept in a member because async_write needs the bytes to stay put until it completes.
            current_ = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= current_.size() + kMessageOverhead;
        }
    }
    if (startClose) {
        ws_->async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                self->closeSocket();
        });
        return;
    }
    ws_->text(true);
    ws_->async_write(net::buffer(current_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            {
                std::lock_guard lock(self->mutex_);
                self->writing_ = false;
            }
            self->closeSocket();
            return;
        }
        self->writeNext();
    });
}

void WebSocketConnection::abort() {
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
    }
    // Only the socket is closed here; the pending operation then fails on the connection's thread
    // and brings finish() about.
    net::post(executor_, [self = shared_from_this()] { self->closeSocket(); });
}

void WebSocketConnection::closeSocket() {
    // Null once detach() has run, or if the session never ran.
    if (!ws_)
        return;
    beast::get_lowest_layer(*ws_).close();
    socketHold_.release();
    // The idle-ping timer would otherwise keep the io_context busy for minutes.
    websocket::stream_base::timeout off;
    off.handshake_timeout = websocket::stream_base::none();
    off.idle_timeout = websocket::stream_base::none();
    off.keep_alive_pings = false;
    ws_->set_option(off);
}

void WebSocketConnection::finish() {
    bool notify = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        // A failed read and detach() can both get here; the first one does the work and later
        // calls return above.
        finished_ = true;
        notify = opened_;
        queue_.clear();
        queuedBytes_ = 0;
    }
    core_->removeOpenWebSocket(id());
    // A session the app still holds no longer counts against the limits.
    core_->releaseSlot(id());
    closeSocket();
    if (notify && onClose_) {
        try {
            // Called without mutex_ held, so the handler may call isOpen() or send(); the first
            // gives false, the second does nothing.
            onClose_(*this);
        } catch (const std::exception& e) {
            fdWarn("wifi", QStringLiteral("WebSocket close handler failed: %1").arg(e.what()));
        }
    }
}

void WebSocketConnection::detach() {
    // Must come before the reset, since finish() closes the socket through ws_. Afterwards
    // finished_ stops send() and close(), and the cleared running_ stops abort(), from posting to
    // the old executor.
    finish();
    ws_.reset();
    // The executor belongs to the io_context that is about to go.
    std::lock_guard lock(mutex_);
    running_ = false;
    executor_ = {};
}
