/*
 * Maps a file extension to a content type through a fixed table, falling back to
 * "application/octet-stream". Paths are reduced to their last extension and go through the same
 * lookup.
 */
#include "platform/net/MimeTypes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace {

// Keys must be lower case and without a dot, as the lookup compares them exactly with a lowered
// extension. The size must equal the number of rows: too small does not compile, too large leaves
// empty pairs that would match an empty extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "application/javascript"},
    {"mjs", "application/javascript"},
    {"json", "application/json"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"dng", "image/x-adobe-dng"},
    {"mov", "video/quicktime"},
    {"mp4", "video/mp4"},
    {"m4v", "video/x-m4v"},
    {"m4a", "audio/mp4"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"caf", "audio/x-caf"},
    {"aac", "audio/aac"},
    {"zip", "application/zip"},
    {"pdf", "application/pdf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"map", "application/json"},
}};

} // namespace

std::string mimeTypeForExtension(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    std::string lower(extension);
    // The unsigned char parameter matters: tolower() is undefined for negative values, which bytes
    // above 127 become where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, type] : kTypes) {
        if (ext == lower)
            return std::string(type);
    }
    return "application/octet-stream";
}

std::string mimeTypeForPath(const std::filesystem::path& path) {
    // Only the last suffix counts, so "a.tar.zip" is looked up as ".zip"; a name like ".html" has
    // no extension and gets the fallback.
    return mimeTypeForExtension(path.extension().string());
}
