/*
 * Turns a Range header and a body size into the bytes to send. Parsing strips the unit, splits the
 * rest at the first dash and handles the suffix form apart from the forms with a start. Malformed
 * text yields Whole, while a well-formed range that selects no byte yields Unsatisfiable.
 */
#include "platform/net/ByteRange.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> parseNumber(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The entire text must be digits, so a sign, trailing characters or a value beyond 64 bits
    // gives no number.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string ByteRange::contentRange(std::uint64_t size) const {
    if (kind == Kind::Partial)
        return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
    return "bytes */" + std::to_string(size);
}

ByteRange ByteRange::parse(std::string_view header, std::uint64_t size) {
    ByteRange whole;
    header = trimmed(header);
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size())
        return whole;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != unit[i])
            return whole;
    }
    const std::string_view spec = trimmed(header.substr(unit.size()));
    if (spec.find(',') != std::string_view::npos)
        return whole;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos)
        return whole;
    const std::string_view firstText = trimmed(spec.substr(0, dash));
    const std::string_view lastText = trimmed(spec.substr(dash + 1));

    ByteRange unsatisfiable;
    unsatisfiable.kind = Kind::Unsatisfiable;
    ByteRange range;
    range.kind = Kind::Partial;
    if (firstText.empty()) {
        // Suffix range: the last n bytes.
        const auto count = parseNumber(lastText);
        if (!count)
            return whole;
        if (*count == 0 || size == 0)
            return unsatisfiable;
        // With size 1000, a suffix of 500 gives 500 to 999, and a suffix of 5000 gives 0 to 999.
        range.first = *count >= size ? 0 : size - *count;
        range.last = size - 1;
        return range;
    }
    const auto first = parseNumber(firstText);
    if (!first)
        return whole;
    std::optional<std::uint64_t> last;
    if (!lastText.empty()) {
        last = parseNumber(lastText);
        if (!last || *last < *first)
            return whole;
    }
    // This also catches an empty body, where any start is past the end, so size - 1 below cannot
    // wrap.
    if (*first >= size)
        return unsatisfiable;
    range.first = *first;
    // An open or overlong end stops at the last byte: 900-5000 of 1000 bytes becomes 900 to 999.
    range.last = last && *last < size ? *last : size - 1;
    return range;
}
