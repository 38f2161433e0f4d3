#include "platform/net/detail/HttpConnection.h"

#include "platform/net/detail/WebSocketConnection.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "platform/foundation/Log.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// What one sendfile call is asked to move, and one connection's turn on its thread at most.
constexpr std::uint64_t kSendFileChunk = 1024 * 1024;
constexpr std::uint64_t kSendFileTurn = 16 * 1024 * 1024;
// In-memory bodies above this count against the server's limit on held response bytes.
constexpr std::size_t kCountedBodyBytes = 64 * 1024;
// How long a refused client may keep sending before the connection goes.
constexpr auto kDrainTime = std::chrono::seconds(2);

Clock::duration writeCheckInterval(std::chrono::milliseconds writeTimeout) {
    return std::clamp<Clock::duration>(writeTimeout / 4, std::chrono::milliseconds(10),
                                       std::chrono::seconds(2));
}

} // namespace

HttpConnection::HttpConnection(std::shared_ptr<ServerCore> core, std::uint64_t id,
                               net::ip::tcp::socket socket, netdetail::DescriptorHold hold)
    : core_(std::move(core)), socketHold_(std::move(hold)), id_(id), executor_(socket.get_executor()),
      stream_(std::move(socket)), timer_(executor_) {}

HttpConnection::~HttpConnection() {
    finishResponse(false);
    core_->removeConnection(id_);
}

void HttpConnection::start() {
    net::dispatch(executor_, [self = shared_from_this()] {
        self->readPeer();
        self->readRequest();
    });
}

void HttpConnection::refuse(int status) {
    net::dispatch(executor_, [self = shared_from_this(), status] {
        self->readPeer();
        self->sendStatus(status, true);
    });
}

void HttpConnection::readPeer() {
    beast::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) {
        peer_.peerAddress = peer.address().to_string();
        peer_.peerPort = peer.port();
    }
    const auto local = stream_.socket().local_endpoint(ec);
    if (!ec) {
        peer_.localAddress = local.address().to_string();
        peer_.localPort = local.port();
    }
}

void HttpConnection::abort() {
    net::post(executor_, [self = shared_from_this()] {
        if (!self->upgraded_)
            self->closeSocket();
    });
}

void HttpConnection::closeSocket() {
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
    socketHold_.release();
    stopTimer();
}

void HttpConnection::setDeadline(Clock::time_point deadline) {
    deadline_ = deadline;
    // Only a deadline earlier than the pending wake-up needs the timer moved.
    if (!timerArmed_ || deadline_ < timer_.expiry())
        armTimer();
}

void HttpConnection::armTimer() {
    timerArmed_ = true;
    timer_.expires_at(deadline_);
    timer_.async_wait([weak = weak_from_this(), wait = ++timerWait_](beast::error_code ec) {
        if (auto self = weak.lock(); self && wait == self->timerWait_)
            self->onTimer(ec);
    });
}

void HttpConnection::onTimer(beast::error_code ec) {
    timerArmed_ = false;
    if (ec || deadline_ == Clock::time_point::max())
        return;
    const auto now = Clock::now();
    if (phase_ == Phase::Writing && now >= deadline_) {
        if (writeProgressing()) {
            deadline_ = now + writeCheckInterval(core_->options().writeTimeout);
            armTimer();
            return;
        }
        // The pending write fails and gives the response up.
        core_->logRefusal(peer_.peerAddress, 0, "client not taking the response");
        deadline_ = Clock::time_point::max();
        closeSocket();
        return;
    }
    if (now < deadline_) {
        armTimer();
        return;
    }
    deadline_ = Clock::time_point::max();
    if (phase_ == Phase::Reading) {
        // The pending read ends, and the client is told why.
        timedOut_ = true;
        beast::error_code ignored;
        stream_.socket().cancel(ignored);
        return;
    }
    closeSocket();
}

// A pending wait would keep the worker's io_context busy after the connection ended.
void HttpConnection::stopTimer() {
    deadline_ = Clock::time_point::max();
    if (timerArmed_) {
        timer_.cancel();
        timerArmed_ = false;
        ++timerWait_; // the cancelled wait's handler is ignored
    }
}

std::uint64_t HttpConnection::bytesUnsentInSocket() {
    int unsent = 0;
    if (::ioctl(stream_.socket().native_handle(), SIOCOUTQ, &unsent) != 0 || unsent < 0)
        return 0;
    return static_cast<std::uint64_t>(unsent);
}

bool HttpConnection::writeProgressing() {
    const auto& options = core_->options();
    const auto now = Clock::now();
    // What the client has acknowledged: a slow reader shows progress here long before the
    // socket has room for another write.
    const std::uint64_t unsent = bytesUnsentInSocket();
    const std::uint64_t delivered = bytesWritten_ > unsent ? bytesWritten_ - unsent : 0;
    if (delivered > bytesDelivered_) {
        bytesDelivered_ = delivered;
        lastProgress_ = now;
    }
    if (now - lastProgress_ >= options.writeTimeout)
        return false;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - writeStarted_);
    if (elapsed >= options.writeTimeout && options.minWriteBytesPerSecond > 0 &&
        delivered * 1000 < options.minWriteBytesPerSecond * static_cast<std::uint64_t>(elapsed.count()))
        return false;
    return true;
}

void HttpConnection::readRequest() {
    parser_.emplace();
    netdetail::configureParser(*parser_, core_->options());
    headerChecked_ = false;
    timedOut_ = false;
    requestBytes_ = 0;
    phase_ = Phase::Idle;
    setActivity(answeredOne_ ? netdetail::Activity::Idle : netdetail::Activity::Fresh);
    setDeadline(core_->options().idleTimeout);
    // A pipelined request may already be here.
    if (buffer_.size() > 0)
        onBytes(0);
    else
        readSome();
}

// Reads what the socket has and parses it here, rather than letting Beast read a whole header:
// the first byte of a request and every later one count for the time-outs.
void HttpConnection::readSome() {
    constexpr std::size_t kReadSize = 16 * 1024;
    stream_.async_read_some(buffer_.prepare(kReadSize),
                            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                self->buffer_.commit(bytes);
                                if (ec) {
                                    self->onReadError(ec);
                                    return;
                                }
                                self->onBytes(bytes);
                            });
}

void HttpConnection::onReadError(beast::error_code ec) {
    if (timedOut_) {
        refuseRequest({408, "request too slow"});
        return;
    }
    const auto refusal = netdetail::refusalForReadError(ec);
    if (refusal.status != 0)
        refuseRequest(refusal);
    else
        closeSocket();
}

void HttpConnection::onBytes(std::size_t bytes) {
    const auto& options = core_->options();
    if (phase_ == Phase::Idle && buffer_.size() > 0) {
        phase_ = Phase::Reading;
        setActivity(netdetail::Activity::Reading);
        requestStarted_ = Clock::now();
    }
    requestBytes_ += bytes;
    while (buffer_.size() > 0 && !parser_->is_done()) {
        beast::error_code ec;
        const std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec == http::error::need_more)
            break;
        if (ec) {
            onReadError(ec);
            return;
        }
        if (!headerChecked_ && parser_->is_header_done()) {
            headerChecked_ = true;
            const auto verdict = netdetail::checkHeader(*parser_, options);
            if (verdict.refusal.status != 0) {
                refuseRequest(verdict.refusal);
                return;
            }
            if (verdict.sendContinue && !parser_->is_done()) {
                net::async_write(stream_, net::buffer(netdetail::continueLine()),
                                 [self = shared_from_this()](beast::error_code writeError, std::size_t) {
                                     if (writeError)
                                         self->closeSocket();
                                     else
                                         self->onBytes(0);
                                 });
                return;
            }
        }
        if (used == 0)
            break;
    }
    if (parser_->is_done()) {
        onRequest();
        return;
    }
    if (phase_ == Phase::Reading) {
        // A slow sender gets more time only for the bytes it sent, at the minimum rate.
        const auto perByte =
            options.minReadBytesPerSecond > 0
                ? std::chrono::milliseconds(requestBytes_ * 1000 / options.minReadBytesPerSecond)
                : std::chrono::milliseconds(0);
        setDeadline(requestStarted_ + options.requestTimeout + perByte);
    }
    readSome();
}

void HttpConnection::onRequest() {
    const netdetail::Request& request = parser_->get();
    HttpRequest converted = netdetail::convertRequest(request, peer_);
    if (core_->hostCheck() && !core_->hostCheck()(converted)) {
        sendStatus(403, !request.keep_alive() || beast::websocket::is_upgrade(request));
        return;
    }
    if (beast::websocket::is_upgrade(request)) {
        upgrade(std::move(converted));
        return;
    }
    answer(request, converted);
}

void HttpConnection::answer(const netdetail::Request& request, const HttpRequest& converted) {
    std::shared_ptr<HttpResponse> response;
    try {
        if (core_->requestHandler())
            response = core_->requestHandler()(converted);
    } catch (const std::exception& e) {
        fdWarn("wifi", QStringLiteral("request handler failed: %1").arg(e.what()));
        response = std::make_shared<HttpErrorResponse>(500);
    }
    if (!response)
        response = std::make_shared<HttpErrorResponse>(404);
    send(std::move(response), request.version(), request.keep_alive(), request.method() == http::verb::head,
         converted.range());
}

void HttpConnection::upgrade(HttpRequest converted) {
    const auto& options = core_->options();
    if (options.webSocketPath.empty() || converted.target != options.webSocketPath) {
        sendStatus(404, true);
        return;
    }
    auto session = std::make_shared<WebSocketConnection>(core_, core_->nextId(), converted);
    const auto admission = core_->addWebSocket(session->id(), session, peer_.peerAddress);
    if (admission != netdetail::Admission::Admitted) {
        if (admission == netdetail::Admission::Stopping) {
            closeSocket();
            return;
        }
        refuseRequest({503, "too many WebSockets"});
        return;
    }
    bool accepted = true;
    if (core_->webSocketHandler()) {
        try {
            accepted = core_->webSocketHandler()(converted, session);
        } catch (const std::exception& e) {
            fdWarn("wifi", QStringLiteral("WebSocket upgrade handler failed: %1").arg(e.what()));
            accepted = false;
        }
    }
    if (!accepted) {
        core_->removeConnection(session->id());
        sendStatus(403, true);
        return;
    }
    upgraded_ = true;
    stopTimer();
    core_->removeConnection(id_);
    // Frames the client sent right behind its upgrade request are already in our buffer.
    std::string early = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    session->run(std::move(stream_), std::move(socketHold_), parser_->release(), std::move(early));
}

void HttpConnection::refuseRequest(const netdetail::Refusal& refusal) {
    core_->logRefusal(peer_.peerAddress, refusal.status, refusal.reason);
    sendStatus(refusal.status, true);
}

void HttpConnection::sendStatus(int status, bool close) {
    send(std::make_shared<HttpErrorResponse>(status), 11, !close, false, {});
}

void HttpConnection::send(std::shared_ptr<HttpResponse> response, unsigned version, bool keepAlive,
                          bool headOnly, const std::string& rangeHeader) {
    response_ = std::move(response);
    closeAfterWrite_ = !keepAlive;
    phase_ = Phase::Writing;
    setActivity(netdetail::Activity::Writing);

    // A body made on demand gets its room first: refused, it is never made.
    bool busy = false;
    if (const std::size_t planned = response_->plannedBodyBytes(); planned > kCountedBodyBytes) {
        if (core_->holdResponseBytes(planned))
            heldBytes_ = planned;
        else
            busy = true;
    }
    std::optional<HttpResponse::Content> content;
    if (!busy) {
        try {
            content = response_->content();
        } catch (const std::exception& e) {
            fdWarn("wifi", QStringLiteral("response body failed: %1").arg(e.what()));
        }
    }
    netdetail::FileHandle file;
    std::uint64_t size = 0;
    if (content && content->isFile()) {
        file = netdetail::FileHandle(::open(content->file.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (file.isOpen() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
            size = static_cast<std::uint64_t>(info.st_size);
            // A small file is read whole and closed before this returns: slow downloads holding
            // the files' share must not refuse it (a thumbnail for a browser or the companion).
            fileHold_ = core_->holdFile(size <= netdetail::kWholeBodyLimit);
            busy = !fileHold_.held() || !core_->descriptorAllowed(file.get());
        } else {
            content.reset();
        }
    } else if (content && content->bytes &&
               content->bytes->size() > std::max(kCountedBodyBytes, heldBytes_)) {
        const std::size_t bytes = content->bytes->size();
        if (heldBytes_ > 0) {
            // Made already, bigger than planned: counted as it is.
            core_->addResponseBytes(bytes - heldBytes_);
            heldBytes_ = bytes;
        } else if (core_->holdResponseBytes(bytes)) {
            heldBytes_ = bytes;
        } else {
            busy = true;
        }
    }
    if (busy) {
        // Answered again shortly, rather than running the process out of memory or descriptors.
        core_->logRefusal(peer_.peerAddress, 503, "server busy");
        response_->complete(false);
        response_ = std::make_shared<HttpErrorResponse>(503);
        response_->setHeader("Retry-After", "2");
        content = response_->content();
        file.reset();
        fileHold_.release();
        if (heldBytes_ > 0) {
            core_->releaseResponseBytes(heldBytes_);
            heldBytes_ = 0;
        }
    }

    message_.emplace(netdetail::frameResponse(response_, std::move(content), std::move(file), size, version,
                                              keepAlive, headOnly, rangeHeader));
    // A small file was read whole: its descriptor is closed already.
    if (!message_->body().file.isOpen())
        fileHold_.release();
    serializer_.emplace(*message_);
    response_->start();
    const auto now = Clock::now();
    writeStarted_ = now;
    lastProgress_ = now;
    bytesWritten_ = 0;
    bytesDelivered_ = 0;
    // The first look at the client's progress; most responses are long gone by then.
    setDeadline(now + core_->options().writeTimeout);
    if (message_->body().file.isOpen()) {
        writeHeaderThenFile();
        return;
    }
    writeSome();
}

// A big file goes from the page cache to the socket by sendfile, after the header.
void HttpConnection::writeHeaderThenFile() {
    serializer_->split(true);
    http::async_write_header(stream_, *serializer_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                 self->bytesWritten_ += bytes;
                                 if (ec)
                                     self->onWrite(ec);
                                 else
                                     self->sendFile();
                             });
}

void HttpConnection::sendFile() {
    auto& socket = stream_.socket();
    if (!socket.is_open()) {
        onWrite(net::error::operation_aborted);
        return;
    }
    auto& body = message_->body();
    beast::error_code ec;
    if (!socket.native_non_blocking())
        socket.native_non_blocking(true, ec);
    if (ec) {
        onWrite(ec);
        return;
    }
    // Until the socket is full, or a turn's worth went out: then the thread's other connections
    // have their turn.
    std::uint64_t turn = 0;
    ssize_t sent = 0;
    int error = 0;
    for (;;) {
        off_t position = static_cast<off_t>(body.offset);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(body.length, kSendFileChunk));
        sent = ::sendfile(socket.native_handle(), body.file.get(), &position, want);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            error = sent < 0 ? errno : 0;
            break;
        }
        body.offset += static_cast<std::uint64_t>(sent);
        body.length -= static_cast<std::uint64_t>(sent);
        bytesWritten_ += static_cast<std::uint64_t>(sent);
        turn += static_cast<std::uint64_t>(sent);
        if (body.length == 0) {
            onResponseSent();
            return;
        }
        if (turn >= kSendFileTurn)
            break;
    }
    if (sent > 0) {
        net::post(executor_, [self = shared_from_this()] { self->sendFile(); });
        return;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
        socket.async_wait(net::ip::tcp::socket::wait_write,
                          [self = shared_from_this()](beast::error_code waitError) {
                              if (waitError)
                                  self->onWrite(waitError);
                              else
                                  self->sendFile();
                          });
        return;
    }
    // A file that shrank under us can no longer give the promised length.
    onWrite(error == 0 ? beast::error_code(net::error::eof)
                       : beast::error_code(error, boost::system::system_category()));
}

void HttpConnection::writeSome() {
    http::async_write_some(stream_, *serializer_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                               self->bytesWritten_ += bytes;
                               self->onWrite(ec);
                           });
}

void HttpConnection::onWrite(beast::error_code ec) {
    if (ec) {
        finishResponse(false);
        closeSocket();
        return;
    }
    if (!serializer_->is_done()) {
        writeSome();
        return;
    }
    onResponseSent();
}

void HttpConnection::onResponseSent() {
    finishResponse(true);
    answeredOne_ = true;
    if (closeAfterWrite_) {
        drainAndClose();
        return;
    }
    readRequest();
}

// Closing a socket with unread input resets the connection and can destroy the answer before the
// client read it (a refused upload still arriving): end our side, then read until the client
// closes or a short while passed.
void HttpConnection::drainAndClose() {
    phase_ = Phase::Draining;
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    setDeadline(kDrainTime);
    drain();
}

void HttpConnection::drain() {
    stream_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (ec) {
                                    self->stream_.close();
                                    self->socketHold_.release();
                                    self->stopTimer();
                                    return;
                                }
                                self->buffer_.clear();
                                self->drain();
                            });
}

void HttpConnection::finishResponse(bool sent) {
    serializer_.reset();
    message_.reset();
    fileHold_.release();
    if (heldBytes_ > 0) {
        core_->releaseResponseBytes(heldBytes_);
        heldBytes_ = 0;
    }
    if (auto response = std::move(response_))
        response->complete(sent);
}
