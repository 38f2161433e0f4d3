/*
 * Turns request targets into numbers, ids and file paths, and texts and dates into the form that
 * pages and the companion read. The readers cut the part they need out of the target as received
 * and decode it only then, so an encoded separator cannot shift a cut. A target that does not fit
 * gives no value, and nothing is kept between calls.
 */
#include "sharing/wifi/WiFiTransferText.h"

#include <QTimeZone>
#include <QUrl>

#include <charconv>
#include <system_error>

namespace WiFiTransferText {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Compares whole components, so "/srv/www2" does not count as inside "/srv/www". Both paths must
// be canonical, since ".." would be compared as plain text.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // A folder path ending in "/" has an empty last element.
        if (f->empty() && std::next(f) == folder.end())
            break;
        if (p == path.end() || *p != *f)
            return false;
    }
    // Strictly inside: at least one more component.
    return p != path.end() && !p->empty();
}

} // namespace

std::string_view lastPathComponent(std::string_view uri) {
    while (uri.size() > 1 && uri.back() == '/')
        uri.remove_suffix(1);
    const auto slash = uri.rfind('/');
    return slash == std::string_view::npos ? uri : uri.substr(slash + 1);
}

std::optional<int> numberInURI(std::string_view uri) {
    std::string_view component = lastPathComponent(uri);
    const auto dot = component.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    component = component.substr(0, dot);
    // In "12?x=1.jpg" the first dot lies in the query: the cut above leaves "12?x=1" and this one
    // "12".
    component = component.substr(0, component.find('?'));
    if (component.empty())
        return std::nullopt;
    // from_chars() would accept a leading "-", so the digits are checked first; it still has to
    // catch values too large for int.
    for (char c : component) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(component.data(), component.data() + component.size(), value);
    if (error != std::errc() || end != component.data() + component.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be there: for "%4" i + 2 is 2, which is not below the size 2, so it is
        // refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::optional<QString> liveCaptureIdInURI(std::string_view uri) {
    const std::string_view component = lastPathComponent(uri);
    const auto marker = component.find("?s=");
    if (marker == std::string_view::npos)
        return std::nullopt;
    // Decoding comes after the cut, so "x%2Fy" gives the id "x/y"; a plain "/" would have counted
    // as a path separator.
    const auto decoded = percentDecoded(component.substr(marker + 3));
    if (!decoded || decoded->empty())
        return std::nullopt;
    return QString::fromStdString(*decoded);
}

// A "%" already in the text becomes "%25", so decoding once gives the text back.
QString percentEncodedForURLHost(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!$&'()*+,:;=[]")));
}

QString htmlEscaped(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    // Each source character is looked at once, so the "&" of an inserted entity is not escaped
    // again.
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString formatDate(const QDateTime& date, const QString& unicodePattern, const QLocale& locale) {
    // Qt's patterns read like Unicode ones except for the AM/PM mark ("AP" in Qt).
    QString qtPattern;
    // True between single quotes, where "a" is plain text. A doubled quote flips it twice and
    // leaves it unchanged.
    bool quoted = false;
    for (qsizetype i = 0; i < unicodePattern.size(); ++i) {
        const QChar c = unicodePattern.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            qtPattern += c;
        } else if (!quoted && c == QLatin1Char('a')) {
            // A run such as "aaa" is one mark and gives a single "AP".
            while (i + 1 < unicodePattern.size() && unicodePattern.at(i + 1) == QLatin1Char('a'))
                ++i;
            qtPattern += QStringLiteral("AP");
        } else {
            qtPattern += c;
        }
    }
    return locale.toString(date.toLocalTime(), qtPattern);
}

QString defaultDateDescription(const QDateTime& date) {
    // The suffix is fixed text; it holds only because the date is converted to UTC first.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

std::optional<std::filesystem::path> resolveStaticFile(const std::filesystem::path& folder,
                                                       std::string_view uri) {
    // Cut before decoding: in "/a%3Fb.html?x=1" the encoded "?" belongs to the file name
    // "a?b.html".
    std::string_view path = uri.substr(0, uri.find_first_of("?#"));
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    const auto decoded = percentDecoded(path);
    if (!decoded || decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
        return std::nullopt;
    // Leading slashes must go, because joining an absolute path to the folder would replace the
    // folder.
    const auto start = decoded->find_first_not_of('/');
    if (start == std::string::npos)
        return std::nullopt;
    const std::string relative = decoded->substr(start);
    std::error_code error;
    // canonical() resolves ".." and links and fails for a missing file, so the check below judges
    // the real location.
    const std::filesystem::path resolved = std::filesystem::canonical(folder / relative, error);
    if (error || !isInside(resolved, folder))
        return std::nullopt;
    if (!std::filesystem::is_regular_file(resolved, error) || error)
        return std::nullopt;
    return resolved;
}

} // namespace WiFiTransferText
