#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Content types by file extension, for what the app serves (pages, scripts, images, movies).
// Unknown extensions answer "application/octet-stream".
std::string mimeTypeForExtension(std::string_view extension);
std::string mimeTypeForPath(const std::filesystem::path& path);
