#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Text work of the Wi-Fi routes: reading request targets, escaping what goes into pages, the
// texts of dates and ids the companion reads. Pure functions, safe on any thread.
namespace WiFiTransferText {

// The last path component of a request target as received (query included): the text after the
// last "/", trailing "/" ignored.
std::string_view lastPathComponent(std::string_view uri);

// The number a photo or movie route names: the last path component must contain "."; the text
// before its first "." (and before a "?" in that) must be decimal digits only, at most the largest
// int. "12.jpg" and "12.jpg?x=1" give 12, "12", "abc.jpg", "-1.jpg", "+1.jpg" and
// "99999999999.jpg" give none.
std::optional<int> numberInURI(std::string_view uri);

// Percent-decodes once. A "%" not followed by two hex digits gives none; "+" stays "+".
std::optional<std::string> percentDecoded(std::string_view text);

// The text after the first "?s=" of the target's last path component, percent-decoded once: the
// object-id URI of a Live Photo Capture request; none without "?s=" or when it does not decode.
std::optional<QString> liveCaptureIdInURI(std::string_view uri);

// An object-id URI as the companion gets it: letters, digits and the characters a URL host may
// hold stay, "/" and everything else is percent-encoded.
QString percentEncodedForURLHost(const QString& text);

// Text safe between HTML tags and inside quoted attributes (& < > " ' escaped).
QString htmlEscaped(const QString& text);

// A date in the given locale with a Unicode date pattern as the companion's texts are written
// ("MM/dd/yy '-' hh:mm a"): quoted text is literal, "a" is the AM/PM mark. Local time.
QString formatDate(const QDateTime& date, const QString& unicodePattern, const QLocale& locale = QLocale());

// A date as the platform describes it by default: "2024-05-01 13:30:00 +0000" (UTC).
QString defaultDateDescription(const QDateTime& date);

// The regular file a static request names inside `folder` (a canonical path): the query and
// fragment are dropped, the path is percent-decoded once, NUL and "\" are refused, links are
// resolved, and the result must be a regular file strictly inside the folder. None otherwise.
std::optional<std::filesystem::path> resolveStaticFile(const std::filesystem::path& folder,
                                                       std::string_view uri);

} // namespace WiFiTransferText
