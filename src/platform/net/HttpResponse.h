#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A response the app's request handler answers. The server sends it on one of its threads and
// then releases it; the completion hook tells the app which way it went.
class HttpResponse {
  public:
    // The body as the server sends it: bytes held in memory, or a file streamed from disk.
    struct Content {
        std::shared_ptr<const std::string> bytes;
        std::filesystem::path file;
        bool isFile() const { return !file.empty(); }
    };

    virtual ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    int status() const { return status_; }
    void setStatus(int status) { status_ = status; }
    const std::string& contentType() const { return contentType_; }
    void setContentType(std::string type) { contentType_ = std::move(type); }

    // Extra headers, sent after the response's own; a later value for the same name (any letter
    // case) replaces the earlier one and the response's own (so "content-type" overrides the
    // content type). The server keeps the framing headers (Content-Length and the like) itself.
    void setHeader(std::string name, std::string value);
    std::string header(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

    // File responses answer "Range: bytes=..." requests with 206 and 416.
    bool allowsByteRanges() const { return allowsByteRanges_; }

    // Runs once, on a server thread, when the response's head goes out; never for a response the
    // server answered something else in place of (503 when busy, 404 without a body).
    void setOnStart(std::function<void()> hook);
    // Runs once, on a server thread: with true after the whole response has been handed to the
    // network, with false when it was given up (the client left, the server stopped, the body
    // could not be read). A response dropped without ever being sent runs it with false too.
    void setOnComplete(std::function<void(bool sent)> hook);
    // Called by the server; only the first call of each counts.
    void start();
    void complete(bool sent);
    bool isCompleted() const { return completed_.load(); }

    // Worked out on a server thread when the response goes out. None means there is no body to
    // be had (a missing template file): the server answers 404 instead.
    virtual std::optional<Content> content() const = 0;
    // The bytes a body made by content() will take in memory, for the server to find room for
    // before it asks (503 when there is none); 0 when the body is there already or is a file.
    virtual std::size_t plannedBodyBytes() const { return 0; }

  protected:
    HttpResponse(int status, std::string contentType);
    void setAllowsByteRanges(bool allows) { allowsByteRanges_ = allows; }

  private:
    int status_;
    std::string contentType_;
    std::vector<std::pair<std::string, std::string>> headers_;
    bool allowsByteRanges_ = false;
    std::mutex hookMutex_;
    std::function<void()> onStart_;
    std::function<void(bool)> onComplete_;
    std::atomic<bool> started_{false};
    std::atomic<bool> completed_{false};
};

// Bytes held in memory.
class HttpDataResponse : public HttpResponse {
  public:
    explicit HttpDataResponse(std::string data, std::string contentType = "application/octet-stream",
                              int status = 200);
    const std::string& data() const { return *data_; }
    std::optional<Content> content() const override;

  private:
    std::shared_ptr<const std::string> data_;
};

// Bytes made on a server thread only once the server has room to hold them: `plannedBytes` (at
// least what the body will take) are counted against its limit on bytes held in memory first,
// and when they do not fit the answer is 503 without the work. A builder answering none gives 404.
class HttpBuiltResponse : public HttpResponse {
  public:
    using Builder = std::function<std::optional<std::string>()>;
    HttpBuiltResponse(std::size_t plannedBytes, Builder build,
                      std::string contentType = "application/octet-stream");
    std::optional<Content> content() const override;
    std::size_t plannedBodyBytes() const override { return plannedBytes_; }

  private:
    std::size_t plannedBytes_;
    Builder build_;
};

// A file sent from disk (a big one by sendfile, never whole in memory), with byte ranges. A file that cannot
// be opened (or is not a regular file) is answered with 404.
class HttpFileResponse : public HttpResponse {
  public:
    // An empty content type is taken from the file's extension.
    explicit HttpFileResponse(std::filesystem::path path, std::string contentType = {});
    const std::filesystem::path& path() const { return path_; }
    std::optional<Content> content() const override;

  private:
    std::filesystem::path path_;
};

// A text file whose markers <separator>KEY<separator> are replaced by the values of a dictionary
// (the shell page's "%%content%%"). Markers of unknown keys stay as they are; values are inserted
// as given, never scanned for markers again. A missing file is answered with 404.
class HttpTemplateResponse : public HttpResponse {
  public:
    HttpTemplateResponse(std::filesystem::path path, std::map<std::string, std::string> variables,
                         std::string separator = "%%", std::string contentType = {});
    std::optional<Content> content() const override;

    static std::string render(std::string_view text, const std::map<std::string, std::string>& variables,
                              std::string_view separator);

  private:
    std::filesystem::path path_;
    std::map<std::string, std::string> variables_;
    std::string separator_;
};

// A status page for errors: "404 Not Found" and the like.
class HttpErrorResponse : public HttpResponse {
  public:
    explicit HttpErrorResponse(int status, std::string message = {});
    std::optional<Content> content() const override;

  private:
    std::shared_ptr<const std::string> body_;
};

// The standard reason phrase of a status code ("Not Found").
std::string httpReasonPhrase(int status);
