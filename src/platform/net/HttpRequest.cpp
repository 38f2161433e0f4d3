/*
 * Finds request headers by scanning the list in received order, ignoring letter case.
 */
#include "platform/net/HttpRequest.h"

#include <strings.h>

namespace {

bool sameName(const std::string& a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    // A header sent with an empty value also gives "", so only hasHeader() or headerCount() can
    // tell it from an absent one.
    return {};
}

bool HttpRequest::hasHeader(std::string_view name) const {
    return headerCount(name) > 0;
}

std::size_t HttpRequest::headerCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& entry : headers)
        count += sameName(entry.first, name) ? 1 : 0;
    return count;
}
