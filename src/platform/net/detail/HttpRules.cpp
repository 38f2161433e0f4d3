/*
 * Makes the HTTP decisions for a request and its response without touching a socket.
 * configureParser makes the parser stop after the header, which lets checkHeader refuse a request
 * before its body is taken; errors from the parser itself go through refusalForReadError. An
 * accepted request is copied by convertRequest for the app, and the app's response goes through
 * frameResponse, which settles status, range, headers and body source together. Apart from the
 * date text cached per thread, no changing state is kept between calls.
 */
#include "platform/net/detail/HttpRules.h"

#include "platform/net/ByteRange.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <ctime>

namespace beast = boost::beast;
namespace http = beast::http;

namespace netdetail {

namespace {

// Formatted once a second per thread.
const std::string& httpDate() {
    // Thread-local, so no lock is needed. The returned reference stays with the calling thread,
    // and its text changes on a later call in another second.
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
    // pread leaves the descriptor's position alone, and a short read is continued: for 1000 bytes,
    // a first read of 600 is followed by one for 400 at offset + 600.
    auto bytes = std::make_shared<std::string>();
    bytes->resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < length) {
        const auto got = ::pread(fd, bytes->data() + done, static_cast<std::size_t>(length) - done,
                                 static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before the stretch does, for instance because it shrank after
        // its size was taken.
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

void configureParser(RequestParser& parser, const HttpServer::Options& options) {
    // The parser takes a 32-bit limit. Without the clamp a larger option would wrap: 4 GiB would
    // become 0.
    parser.header_limit(
        static_cast<std::uint32_t>(std::min<std::size_t>(options.maxHeaderBytes, UINT32_MAX)));
    parser.body_limit(options.maxBodyBytes);
    // Stop after the header, so it is checked before any body is taken.
    parser.eager(false);
}

// The specific errors come first because they share Beast's HTTP category with the general 400
// below.
Refusal refusalForReadError(const beast::error_code& ec) {
    if (ec == http::error::header_limit)
        return {431, "header too large"};
    if (ec == http::error::body_limit)
        return {413, "body too large"};
    if (ec == http::error::bad_transfer_encoding)
        return {501, "transfer coding not supported"};
    // Matches the other errors of Beast's HTTP category. Socket errors belong to other categories,
    // and the two excluded codes mean the client ended its stream, so these fall through to status
    // 0 and get no answer.
    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
        return {400, "malformed request"};
    return {};
}

// The first failed check decides the answer. Needs a parser whose header is complete; sendContinue
// is set only when no check refused.
HeaderVerdict checkHeader(const RequestParser& parser, const HttpServer::Options& options) {
    HeaderVerdict verdict;
    const auto& request = parser.get();
    if (request.target().size() > options.maxRequestTargetBytes) {
        verdict.refusal = {414, "request target too long"};
        return verdict;
    }
    std::size_t fields = 0;
    std::size_t hosts = 0;
    for (const auto& field : request) {
        ++fields;
        if (field.name() == http::field::host)
            ++hosts;
    }
    if (fields > options.maxHeaderCount) {
        verdict.refusal = {431, "too many header fields"};
        return verdict;
    }
    // Two Host fields leave it open which site is meant.
    if (hosts > 1 || (hosts == 0 && request.version() >= 11)) {
        verdict.refusal = {400, "Host header missing or repeated"};
        return verdict;
    }
    const auto encoding = request.find(http::field::transfer_encoding);
    // Only plain chunked is decoded, so a list such as "gzip, chunked" is refused too.
    if (encoding != request.end() && !beast::iequals(encoding->value(), "chunked")) {
        verdict.refusal = {501, "transfer coding not supported"};
        return verdict;
    }
    const bool chunked = encoding != request.end();
    const auto length = parser.content_length();
    // "Content-Length: 0" counts as having no body, so it passes even where bodies are not
    // accepted.
    const bool hasBody = chunked || (length && *length > 0);
    // A limit of 0 refuses any body here. A chunked body declares no length, so its size is left
    // to the parser's body limit while it is read, which also ends in 413.
    if (hasBody && (options.maxBodyBytes == 0 || (length && *length > options.maxBodyBytes))) {
        verdict.refusal = {413, "body not accepted"};
        return verdict;
    }
    const auto expect = request.find(http::field::expect);
    if (expect != request.end()) {
        if (!beast::iequals(expect->value(), "100-continue")) {
            verdict.refusal = {417, "unknown expectation"};
            return verdict;
        }
        // With no body to wait for, the interim answer is left out and the final response follows
        // directly.
        verdict.sendContinue = hasBody;
    }
    return verdict;
}

// Copies the text out of the parser's message, so the result stays valid after the parser is gone.
HttpRequest convertRequest(const Request& request, const PeerInfo& peer) {
    HttpRequest out;
    out.method = std::string(request.method_string());
    out.target = std::string(request.target());
    // Splits at the first '?': "/a?b=1?c" gives path "/a" and query "b=1?c". Without one, substr
    // up to npos takes the whole target. Nothing is percent-decoded here.
    const auto question = out.target.find('?');
    out.path = out.target.substr(0, question);
    if (question != std::string::npos)
        out.query = out.target.substr(question + 1);
    for (const auto& field : request)
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    out.body = request.body();
    out.version = static_cast<int>(request.version());
    out.peerAddress = peer.peerAddress;
    out.peerPort = peer.peerPort;
    out.localAddress = peer.localAddress;
    out.localPort = peer.localPort;
    return out;
}

// `response` is a reference because a 404 may take its place; the caller must go on with the
// pointer as it stands afterwards. `size` counts only for file content, as bytes in memory bring
// their own.
Response frameResponse(std::shared_ptr<HttpResponse>& response, std::optional<HttpResponse::Content> content,
                       FileHandle file, std::uint64_t size, unsigned version, bool keepAlive, bool headOnly,
                       const std::string& rangeHeader) {
    if (content && !content->isFile()) {
        if (!content->bytes)
            content->bytes = std::make_shared<const std::string>();
        size = content->bytes->size();
    }
    if (!content) {
        // The app's response could not be had: it is given up, and the client gets 404.
        response->complete(false);
        response = std::make_shared<HttpErrorResponse>(404);
        content = response->content();
        size = content->bytes->size();
    }

    int status = response->status();
    std::uint64_t offset = 0;
    std::uint64_t length = size;
    Response message;
    message.version(version);
    if (response->allowsByteRanges()) {
        message.set(http::field::accept_ranges, "bytes");
        // Only a 200 is narrowed to a range. For 1000 bytes, "bytes=100-199" gives 206 with offset
        // 100 and length 100; a range kind other than the two below leaves the full 200.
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
    if (!response->contentType().empty() && status != 416)
        message.set(http::field::content_type, response->contentType());
    // Browsers must take the type as given, never guess a script or page from the bytes.
    message.set("X-Content-Type-Options", "nosniff");
    // set() replaces a field of the same name, so the app can override Date or Content-Type, but
    // framing headers are dropped.
    for (const auto& [name, value] : response->headers()) {
        if (!isFramingHeader(name))
            message.set(name, value);
    }
    // Needs the version set above: keeping alive is the default in HTTP/1.1 and has to be stated
    // in HTTP/1.0.
    message.keep_alive(keepAlive);
    if (hasNoBody(status)) {
        length = 0;
    } else {
        message.content_length(length);
    }
    // Comes after Content-Length is set, so a HEAD answer states the length a GET would have while
    // carrying no body.
    if (headOnly)
        length = 0;
    auto& body = message.body();
    if (length > 0) {
        // The limit applies to the stretch sent, not the file: a 100 KiB range of a huge file is
        // still read whole.
        if (content->isFile() && length <= kWholeBodyLimit) {
            if (auto bytes = readWhole(file.get(), offset, length)) {
                body.memory = std::move(bytes);
                // The buffer holds just the stretch, so its start is now 0. The app's own bytes
                // are shared uncut and keep the range's offset.
                offset = 0;
            }
        }
        // Reached for a large stretch, a failed whole read or content in memory. A file moved into
        // the body stays open as long as the message; otherwise it closes when this function
        // returns.
        if (!body.memory) {
            if (content->isFile())
                body.file = std::move(file);
            else
                body.memory = content->bytes;
        }
    }
    body.offset = offset;
    body.length = length;
    return message;
}

const std::string& continueLine() {
    static const std::string line = "HTTP/1.1 100 Continue\r\n\r\n";
    return line;
}

} // namespace netdetail
