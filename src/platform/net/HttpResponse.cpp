/*
 * Holds what a handler answers and produces the body when content() is asked for it. The
 * subclasses differ in when the body comes into being: data and error pages build it in the
 * constructor, built and template responses make it anew in each content() call, and a file
 * response only passes on its path. The base class keeps status, headers and two hooks; start()
 * and complete() each run their hook at most once, and the destructor completes with false
 * whatever was not completed before.
 */
#include "platform/net/HttpResponse.h"

#include "platform/net/MimeTypes.h"

#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace {

bool sameName(const std::string& a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Header values go onto the wire as they are; a line break in one would start a new header.
std::string withoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return text;
}

// Escapes both kinds of quotes as well as markup characters. Working one character at a time over
// the input means an inserted "&" is never escaped again: "<&" becomes "&lt;&amp;".
std::string htmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

HttpResponse::HttpResponse(int status, std::string contentType)
    : status_(status), contentType_(std::move(contentType)) {}

HttpResponse::~HttpResponse() {
    // Does nothing if complete() has already run. By now the derived parts are destroyed, so a
    // hook that runs from here must not touch the response.
    complete(false);
}

void HttpResponse::setHeader(std::string name, std::string value) {
    name = withoutLineBreaks(std::move(name));
    value = withoutLineBreaks(std::move(value));
    // A replaced header keeps its place in the list and the spelling of its first name; only the
    // value changes. Cleaning the name beforehand lets the comparison see it as it will be stored.
    for (auto& entry : headers_) {
        if (sameName(entry.first, name)) {
            entry.second = std::move(value);
            return;
        }
    }
    headers_.emplace_back(std::move(name), std::move(value));
}

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers_) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

void HttpResponse::setOnComplete(std::function<void(bool sent)> hook) {
    std::lock_guard lock(hookMutex_);
    onComplete_ = std::move(hook);
}

void HttpResponse::setOnStart(std::function<void()> hook) {
    std::lock_guard lock(hookMutex_);
    onStart_ = std::move(hook);
}

void HttpResponse::start() {
    // The exchange lets exactly one of several concurrent callers through. A hook set after this
    // point is stored but never run.
    if (started_.exchange(true))
        return;
    std::function<void()> hook;
    {
        // The hook is moved out under the lock and called after the lock is released, so a hook
        // that itself sets a hook on this response cannot deadlock. Clearing the member leaves
        // whatever the hook captured to be freed when this call ends.
        std::lock_guard lock(hookMutex_);
        hook = std::move(onStart_);
        onStart_ = nullptr;
    }
    if (hook)
        hook();
}

void HttpResponse::complete(bool sent) {
    // Independent of started_: a response given up before its head went out still completes,
    // without its start hook having run.
    if (completed_.exchange(true))
        return;
    std::function<void(bool)> hook;
    {
        std::lock_guard lock(hookMutex_);
        hook = std::move(onComplete_);
        onComplete_ = nullptr;
    }
    if (hook)
        hook(sent);
}

HttpDataResponse::HttpDataResponse(std::string data, std::string contentType, int status)
    : HttpResponse(status, std::move(contentType)),
      data_(std::make_shared<const std::string>(std::move(data))) {}

std::optional<HttpResponse::Content> HttpDataResponse::content() const {
    Content content;
    // Shares ownership instead of copying, so the bytes stay valid even if the Content outlives
    // the response.
    content.bytes = data_;
    return content;
}

HttpBuiltResponse::HttpBuiltResponse(std::size_t plannedBytes, Builder build, std::string contentType)
    : HttpResponse(200, std::move(contentType)), plannedBytes_(plannedBytes), build_(std::move(build)) {}

std::optional<HttpResponse::Content> HttpBuiltResponse::content() const {
    // An unset builder counts as one that answers none. An empty string is still a body; only
    // nullopt means there is nothing to send.
    std::optional<std::string> bytes = build_ ? build_() : std::nullopt;
    if (!bytes)
        return std::nullopt;
    Content content;
    content.bytes = std::make_shared<const std::string>(std::move(*bytes));
    return content;
}

HttpFileResponse::HttpFileResponse(std::filesystem::path path, std::string contentType)
    : HttpResponse(200, contentType.empty() ? mimeTypeForPath(path) : std::move(contentType)),
      path_(std::move(path)) {
    setAllowsByteRanges(true);
}

std::optional<HttpResponse::Content> HttpFileResponse::content() const {
    Content content;
    content.file = path_;
    return content;
}

HttpTemplateResponse::HttpTemplateResponse(std::filesystem::path path,
                                           std::map<std::string, std::string> variables,
                                           std::string separator, std::string contentType)
    : HttpResponse(200, contentType.empty() ? mimeTypeForPath(path) : std::move(contentType)),
      path_(std::move(path)), variables_(std::move(variables)), separator_(std::move(separator)) {}

std::optional<HttpResponse::Content> HttpTemplateResponse::content() const {
    std::error_code ec;
    // The error_code overload reports failure as false instead of throwing. The check also keeps
    // out directories, which some platforms let a stream open.
    if (!std::filesystem::is_regular_file(path_, ec))
        return std::nullopt;
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    Content content;
    content.bytes = std::make_shared<const std::string>(render(text.str(), variables_, separator_));
    return content;
}

std::string HttpTemplateResponse::render(std::string_view text,
                                         const std::map<std::string, std::string>& variables,
                                         std::string_view separator) {
    // An empty separator would be found at every position, and each bare key in the text would
    // count as a marker.
    if (separator.empty())
        return std::string(text);
    std::vector<std::pair<std::string, const std::string*>> markers;
    // The markers point at the values inside the caller's map, which outlives this call, so no
    // value is copied.
    for (const auto& [key, value] : variables)
        markers.emplace_back(std::string(separator) + key + std::string(separator), &value);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    std::size_t copied = 0;
    // pos is where the search goes on, copied is the end of the input already written out. With
    // a=1 and "%%", the text "x%%a%%y" matches at pos 1: "x" and "1" are appended, both indexes
    // move to 6, and the tail "y" follows after the loop.
    while ((pos = text.find(separator, pos)) != std::string_view::npos) {
        const auto marker = std::find_if(markers.begin(), markers.end(), [&](const auto& entry) {
            return text.compare(pos, entry.first.size(), entry.first) == 0;
        });
        if (marker == markers.end()) {
            // Moves on by one character, not by the separator's length, since a marker may begin
            // inside an overlapping run: in "%%%a%%" the match fails at 0 and succeeds at 1. The
            // skipped text is not lost, because copied stays put.
            ++pos;
            continue;
        }
        out.append(text.substr(copied, pos - copied));
        out += *marker->second;
        pos += marker->first.size();
        copied = pos;
    }
    out.append(text.substr(copied));
    return out;
}

HttpErrorResponse::HttpErrorResponse(int status, std::string message)
    : HttpResponse(status, "text/html; charset=utf-8") {
    const std::string title = std::to_string(status) + " " + httpReasonPhrase(status);
    std::string body = "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>";
    // The message may hold any text, so it is escaped before it goes into the page.
    if (!message.empty())
        body += "<p>" + htmlEscaped(message) + "</p>";
    body += "</body></html>";
    body_ = std::make_shared<const std::string>(std::move(body));
}

std::optional<HttpResponse::Content> HttpErrorResponse::content() const {
    Content content;
    content.bytes = body_;
    return content;
}

std::string httpReasonPhrase(int status) {
    namespace http = boost::beast::http;
    const auto text = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
    return std::string(text.data(), text.size());
}
