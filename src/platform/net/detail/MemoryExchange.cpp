/*
 * Runs a byte string through parsing, checks, the app's handler and framing, and collects the
 * answers in one string. answerInMemory takes one request per turn, with a new parser each time,
 * and carries the unread input on to the next. Refusals and ordinary responses both end in
 * appendResponse, which opens the file if there is one, lets frameResponse decide the framing,
 * then writes header and body separately.
 */
#include "platform/net/detail/MemoryExchange.h"

#include "platform/net/detail/HttpRules.h"

#include <boost/beast/http/serializer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace beast = boost::beast;
namespace http = beast::http;

namespace netdetail {

namespace {

void appendResponse(std::string& out, std::shared_ptr<HttpResponse> response, unsigned version,
                    bool keepAlive, bool headOnly, const std::string& range) {
    std::optional<HttpResponse::Content> content;
    // An exception leaves `content` empty, which frameResponse turns into a 404.
    try {
        content = response->content();
    } catch (const std::exception&) {
    }
    FileHandle file;
    std::uint64_t size = 0;
    if (content && content->isFile()) {
        file = FileHandle(::open(content->file.c_str(), O_RDONLY | O_CLOEXEC));
        // The size is taken from the open descriptor, so it belongs to the file that will be read.
        // A failed open, or something like a directory, drops the content and ends in 404.
        struct stat info {};
        if (file.isOpen() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
            size = static_cast<std::uint64_t>(info.st_size);
        else
            content.reset();
    }
    Response message = frameResponse(response, std::move(content), std::move(file), size, version, keepAlive,
                                     headOnly, range);
    // This may be the 404 frameResponse put in place; the app's response was then already
    // completed with false.
    response->start();
    http::response_serializer<ResponseBody> serializer(message);
    // Split makes the serializer hand out the header by itself, so the loop can stop before any
    // body.
    serializer.split(true);
    beast::error_code ec;
    while (!serializer.is_header_done() && !ec) {
        serializer.next(ec, [&](beast::error_code&, const auto& buffers) {
            for (const auto buffer : beast::buffers_range_ref(buffers))
                out.append(static_cast<const char*>(buffer.data()), buffer.size());
            // Without consume the serializer would offer the same bytes again and the loop would
            // not end.
            serializer.consume(beast::buffer_bytes(buffers));
        });
    }
    // The body is added by hand, because ResponseBody's writer yields nothing for a file. With
    // length 0 neither source is set and only the header goes out.
    auto& body = message.body();
    if (body.memory) {
        out.append(body.memory->data() + body.offset, static_cast<std::size_t>(body.length));
    } else if (body.file.isOpen()) {
        std::string bytes(static_cast<std::size_t>(body.length), '\0');
        const auto got =
            ::pread(body.file.get(), bytes.data(), bytes.size(), static_cast<off_t>(body.offset));
        out.append(bytes.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    response->complete(true);
}

void appendStatus(std::string& out, int status) {
    appendResponse(out, std::make_shared<HttpErrorResponse>(status), 11, false, false, {});
}

} // namespace

std::string answerInMemory(const std::string& input, const HttpServer::Options& options,
                           const MemoryExchangeHandlers& handlers) {
    std::string out;
    std::string_view rest(input);
    // Fixed endpoints, so the app sees the same peer on every run.
    const PeerInfo peer{"192.0.2.7", "192.0.2.1", 50000, 8080};
    // The turn cap bounds the work for input packed with tiny pipelined requests.
    for (int turn = 0; turn < 16 && !rest.empty(); ++turn) {
        RequestParser parser;
        configureParser(parser, options);
        bool headerChecked = false;
        beast::error_code ec;
        while (!rest.empty() && !parser.is_done()) {
            const std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
            rest.remove_prefix(used);
            if (ec)
                break;
            // The parser is not eager, so put() returns once the header is in and this check runs
            // before body bytes are consumed.
            if (!headerChecked && parser.is_header_done()) {
                headerChecked = true;
                const HeaderVerdict verdict = checkHeader(parser, options);
                if (verdict.refusal.status != 0) {
                    appendStatus(out, verdict.refusal.status);
                    return out;
                }
                if (verdict.sendContinue)
                    out += continueLine();
            }
            // No bytes taken means no progress; another pass would repeat the same call.
            if (used == 0)
                break;
        }
        // The input ran out mid-request. Earlier answers, and a "100 Continue" already added, are
        // still returned.
        if (ec == http::error::need_more || (!ec && !parser.is_done()))
            return out; // the client would have to send more (or time out)
        if (ec) {
            const Refusal refusal = refusalForReadError(ec);
            if (refusal.status != 0)
                appendStatus(out, refusal.status);
            return out;
        }
        const Request& request = parser.get();
        const HttpRequest converted = convertRequest(request, peer);
        // Comes before the upgrade and the handler, so a refused host reaches neither. Without a
        // hostCheck, every host passes.
        if (handlers.hostCheck && !handlers.hostCheck(converted)) {
            appendStatus(out, 403);
            return out;
        }
        // The comparison below uses the whole target, so a query after the WebSocket path gives
        // 404.
        if (beast::websocket::is_upgrade(request)) {
            // The WebSocket handshake and frames are the WebSocket target's to exercise.
            appendStatus(out, options.webSocketPath == converted.target ? 101 : 404);
            return out;
        }
        std::shared_ptr<HttpResponse> response;
        // A throwing handler gives 500; no handler, or a null response, gives 404.
        try {
            if (handlers.request)
                response = handlers.request(converted);
        } catch (const std::exception&) {
            response = std::make_shared<HttpErrorResponse>(500);
        }
        if (!response)
            response = std::make_shared<HttpErrorResponse>(404);
        appendResponse(out, std::move(response), request.version(), request.keep_alive(),
                       request.method() == http::verb::head, converted.range());
        // Input after a request that closes the connection stays unanswered.
        if (!request.keep_alive())
            return out;
    }
    return out;
}

} // namespace netdetail
