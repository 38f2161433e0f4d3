/*
 * Lets a file response carry extra headers, kept in a map for reading back and passed to the base
 * for sending, and an action for its end.
 */
#include "sharing/wifi/MyHTTPFileResponse.h"

MyHTTPFileResponse::MyHTTPFileResponse(std::filesystem::path path, std::string contentType)
    : HttpFileResponse(std::move(path), std::move(contentType)) {}

void MyHTTPFileResponse::addHTTPHeaderWithKey(const QString& key, const QString& andValue) {
    if (!headers_)
        headers_.emplace();
    (*headers_)[key] = andValue;
    setHeader(key.toStdString(), andValue.toStdString());
}

void MyHTTPFileResponse::setCompletionBlock(std::function<void()> block) {
    if (!block) {
        setOnComplete({});
        return;
    }
    // The flag is dropped: the block runs alike however the sending ended.
    setOnComplete([block = std::move(block)](bool) { block(); });
}
