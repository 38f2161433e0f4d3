#include "platform/net/detail/HttpConnection.h"

#include "platform/net/ByteRange.h"
#include "platform/net/detail/WebSocketConnection.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "platform/foundation/Log.h"

#include <ctime>

#include <sys/sendfile.h>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

// Responses written whole, with their header in one write; bigger ones are streamed.
constexpr std::uint64_t kWholeBodyLimit = 256 * 1024;
// What one sendfile call is asked to move, and one connection's turn on its thread at most.
constexpr std::uint64_t kSendFileChunk = 1024 * 1024;
constexpr std::uint64_t kSendFileTurn = 16 * 1024 * 1024;

// Formatted once a second per thread.
const std::string& httpDate() {
    thread_local std::time_t formatted = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != formatted) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        char buffer[64];
        const auto length = std::strftime(buffer, sizeof(buffer), "%a, %d %b %Y %H:%M:%S GMT", &utc);
        text.assign(buffer, length);
        formatted = now;
    }
    return text;
}

// The whole stretch of the file, or nothing when it could not be read in full (the streaming
// writer then meets the same fault and gives the response up).
std::shared_ptr<const std::string> readWhole(int fd, std::uint64_t offset, std::uint64_t length) {
    auto bytes = std::make_shared<std::string>();
    bytes->resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < length) {
        const auto got = ::pread(fd, bytes->data() + done, static_cast<std::size_t>(length) - done,
                                 static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return nullptr;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

// Headers only the server may set: they decide how the body is framed on the wire.
bool isFramingHeader(const std::string& name) {
    return beast::iequals(name, "Content-Length") || beast::iequals(name, "Transfer-Encoding") ||
           beast::iequals(name, "Connection") || beast::iequals(name, "Content-Range");
}

bool hasNoBody(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

HttpConnection::HttpConnection(std::shared_ptr<ServerCore> core, std::uint64_t id,
                               net::ip::tcp::socket socket)
    : core_(std::move(core)), id_(id), executor_(socket.get_executor()), stream_(std::move(socket)),
      timer_(executor_) {}

HttpConnection::~HttpConnection() {
    finishResponse(false);
    core_->removeConnection(id_);
}

void HttpConnection::start() {
    net::dispatch(executor_, [self = shared_from_this()] {
        beast::error_code ec;
        const auto peer = self->stream_.socket().remote_endpoint(ec);
        if (!ec) {
            self->peerAddress_ = peer.address().to_string();
            self->peerPort_ = peer.port();
        }
        const auto local = self->stream_.socket().local_endpoint(ec);
        if (!ec) {
            self->localAddress_ = local.address().to_string();
            self->localPort_ = local.port();
        }
        self->readRequest();
    });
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
    stopTimer();
}

void HttpConnection::setDeadline(std::chrono::steady_clock::duration timeout) {
    deadline_ = std::chrono::steady_clock::now() + timeout;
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
    if (ec || deadline_ == std::chrono::steady_clock::time_point::max())
        return;
    if (std::chrono::steady_clock::now() < deadline_) {
        armTimer();
        return;
    }
    // Timed out: the pending read or write fails and ends the connection.
    deadline_ = std::chrono::steady_clock::time_point::max();
    closeSocket();
}

// A pending wait would keep the worker's io_context busy after the connection ended.
void HttpConnection::stopTimer() {
    deadline_ = std::chrono::steady_clock::time_point::max();
    if (timerArmed_) {
        timer_.cancel();
        timerArmed_ = false;
        ++timerWait_; // the cancelled wait's handler is ignored
    }
}

void HttpConnection::readRequest() {
    const auto& options = core_->options();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(options.maxHeaderBytes));
    parser_->body_limit(options.maxBodyBytes);
    setDeadline(options.readTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
}

void HttpConnection::onRead(beast::error_code ec) {
    if (ec) {
        if (ec == http::error::header_limit)
            sendStatus(431, true);
        else if (ec == http::error::body_limit)
            sendStatus(413, true);
        else if (ec.category() == beast::http::make_error_code(http::error::bad_target).category() &&
                 ec != http::error::end_of_stream && ec != http::error::partial_message)
            sendStatus(400, true);
        else
            closeSocket();
        return;
    }
    const Request& request = parser_->get();
    HttpRequest converted = convert(request);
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

HttpRequest HttpConnection::convert(const Request& request) const {
    HttpRequest out;
    out.method = std::string(request.method_string());
    out.target = std::string(request.target());
    const auto question = out.target.find('?');
    out.path = out.target.substr(0, question);
    if (question != std::string::npos)
        out.query = out.target.substr(question + 1);
    for (const auto& field : request)
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    out.body = request.body();
    out.version = static_cast<int>(request.version());
    out.peerAddress = peerAddress_;
    out.peerPort = peerPort_;
    out.localAddress = localAddress_;
    out.localPort = localPort_;
    return out;
}

void HttpConnection::answer(const Request& request, const HttpRequest& converted) {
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
        sendStatus(403, true);
        return;
    }
    upgraded_ = true;
    stopTimer();
    core_->removeConnection(id_);
    session->run(std::move(stream_), parser_->release());
}

void HttpConnection::sendStatus(int status, bool close) {
    send(std::make_shared<HttpErrorResponse>(status), 11, !close, false, {});
}

void HttpConnection::send(std::shared_ptr<HttpResponse> response, unsigned version, bool keepAlive,
                          bool headOnly, const std::string& rangeHeader) {
    response_ = std::move(response);
    closeAfterWrite_ = !keepAlive;

    std::optional<HttpResponse::Content> content;
    try {
        content = response_->content();
    } catch (const std::exception& e) {
        fdWarn("wifi", QStringLiteral("response body failed: %1").arg(e.what()));
    }
    netdetail::FileHandle file;
    std::uint64_t size = 0;
    if (content && content->isFile()) {
        file = netdetail::FileHandle(::open(content->file.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (file.isOpen() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
            size = static_cast<std::uint64_t>(info.st_size);
        else
            content.reset();
    } else if (content) {
        if (!content->bytes)
            content->bytes = std::make_shared<const std::string>();
        size = content->bytes->size();
    }
    if (!content) {
        // The app's response could not be had: it is given up, and the client gets 404.
        response_->complete(false);
        response_ = std::make_shared<HttpErrorResponse>(404);
        content = response_->content();
        size = content->bytes->size();
    }

    int status = response_->status();
    std::uint64_t offset = 0;
    std::uint64_t length = size;
    Response message;
    message.version(version);
    if (response_->allowsByteRanges()) {
        message.set(http::field::accept_ranges, "bytes");
        if (!rangeHeader.empty() && status == 200) {
            const ByteRange range = ByteRange::parse(rangeHeader, size);
            if (range.kind == ByteRange::Kind::Partial) {
                status = 206;
                offset = range.first;
                length = range.length();
                message.set(http::field::content_range, range.contentRange(size));
            } else if (range.kind == ByteRange::Kind::Unsatisfiable) {
                status = 416;
                length = 0;
                message.set(http::field::content_range, range.contentRange(size));
            }
        }
    }
    message.result(static_cast<unsigned>(status));
    message.set(http::field::date, httpDate());
    if (!response_->contentType().empty() && status != 416)
        message.set(http::field::content_type, response_->contentType());
    for (const auto& [name, value] : response_->headers()) {
        if (!isFramingHeader(name))
            message.set(name, value);
    }
    message.keep_alive(keepAlive);
    if (hasNoBody(status)) {
        length = 0;
    } else {
        message.content_length(length);
    }
    if (headOnly)
        length = 0;
    auto& body = message.body();
    if (length > 0) {
        if (content->isFile() && length <= kWholeBodyLimit) {
            if (auto bytes = readWhole(file.get(), offset, length)) {
                body.memory = std::move(bytes);
                offset = 0;
            }
        }
        if (!body.memory) {
            if (content->isFile())
                body.file = std::move(file);
            else
                body.memory = content->bytes;
        }
    }
    body.offset = offset;
    body.length = length;

    message_.emplace(std::move(message));
    serializer_.emplace(*message_);
    if (message_->body().file.isOpen()) {
        writeHeaderThenFile();
        return;
    }
    writeSome();
}

// A big file goes from the page cache to the socket by sendfile, after the header.
void HttpConnection::writeHeaderThenFile() {
    serializer_->split(true);
    setDeadline(core_->options().writeTimeout);
    http::async_write_header(stream_, *serializer_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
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
        turn += static_cast<std::uint64_t>(sent);
        if (body.length == 0) {
            onResponseSent();
            return;
        }
        if (turn >= kSendFileTurn)
            break;
    }
    if (turn > 0)
        setDeadline(core_->options().writeTimeout);
    if (sent > 0) {
        net::post(executor_, [self = shared_from_this()] { self->sendFile(); });
        return;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
        socket.async_wait(net::ip::tcp::socket::wait_write, [self = shared_from_this()](beast::error_code waitError) {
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
    setDeadline(core_->options().writeTimeout);
    http::async_write_some(
        stream_, *serializer_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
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
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    setDeadline(std::chrono::seconds(2));
    drain();
}

void HttpConnection::drain() {
    stream_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (ec) {
                                    self->stream_.close();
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
    if (auto response = std::move(response_))
        response->complete(sent);
}
