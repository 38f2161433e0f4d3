#pragma once

#include "platform/net/HttpResponse.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

// A file sent with byte ranges, carrying the extra headers of a movie download or a script and an
// action run once when the server is done with it (sent, given up, or the connection died).
class MyHTTPFileResponse : public HttpFileResponse {
  public:
    explicit MyHTTPFileResponse(std::filesystem::path path, std::string contentType = {});

    // Stores the header; a later value for the same name replaces the earlier.
    void addHTTPHeaderWithKey(const QString& key, const QString& andValue);
    // The headers stored so far; none before the first.
    std::optional<std::map<QString, QString>> httpHeaders() const { return headers_; }
    // Runs once, on the server thread that releases the response.
    void setCompletionBlock(std::function<void()> block);

  private:
    std::optional<std::map<QString, QString>> headers_;
};
