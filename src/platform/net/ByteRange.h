#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One byte range of a "Range: bytes=..." request header, resolved against a body size.
struct ByteRange {
    enum class Kind {
        Whole,        // no usable range: send the whole body with 200
        Partial,      // send [first, last] with 206
        Unsatisfiable // 416 with "Content-Range: bytes */size"
    };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive

    std::uint64_t length() const { return kind == Kind::Partial ? last - first + 1 : 0; }
    // "bytes first-last/size" for 206, "bytes */size" for 416.
    std::string contentRange(std::uint64_t size) const;

    // Understands a single "bytes=a-b", "bytes=a-" or "bytes=-n". Several ranges or a header
    // that does not parse are ignored (the whole body is sent), as HTTP allows.
    static ByteRange parse(std::string_view header, std::uint64_t size);
};
