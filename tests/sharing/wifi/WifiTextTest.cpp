// The text rules of the Wi-Fi routes: photo numbers, Live Photo Capture ids, escaping, dates and
// the static path check against a real folder with links.
#include "sharing/wifi/MyHTTPFileResponse.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"
#include "sharing/wifi/WiFiTransferText.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace WiFiTransferText;

// The number is the run of digits that opens the last path part, and a dot must follow somewhere:
// "/thumbnail/12" gives nothing, while "/thumbnail/12?x.jpg" gives 12. Leading zeros are dropped
// (007 is 7) and a sign or space is refused. 2147483647 is the largest 32-bit int, so 2147483648
// must come back empty and not wrapped round.
TEST(WiFiTransferTextTest, PhotoNumbersAreDigitsOnlyAndFitAnInt) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"/thumbnail/12.jpg", 12},
        {"/large/12.jpg?x=1", 12},
        {"/thumbnail/007.jpg", 7},
        {"/thumbnail/0.jpg", 0},
        {"/mov/3.mov", 3},
        {"/thumbnail/12", std::nullopt},
        {"/thumbnail/12?x.jpg", 12},
        {"/thumbnail/.jpg", std::nullopt},
        {"/thumbnail/abc.jpg", std::nullopt},
        {"/thumbnail/1a.jpg", std::nullopt},
        {"/thumbnail/-1.jpg", std::nullopt},
        {"/thumbnail/+1.jpg", std::nullopt},
        {"/thumbnail/ 1.jpg", std::nullopt},
        {"/thumbnail/2147483647.jpg", 2147483647},
        {"/thumbnail/2147483648.jpg", std::nullopt},
        {"/thumbnail/99999999999999999999.jpg", std::nullopt},
        {"/thumbnail/5.jpg/", 5},
        {"", std::nullopt},
    };
    // EXPECT keeps the loop going after a mismatch, and the streamed URI tells which row failed.
    for (const auto& [uri, expected] : cases)
        EXPECT_EQ(numberInURI(uri), expected) << uri;
}

TEST(WiFiTransferTextTest, LiveCaptureIdsAreDecodedOnce) {
    EXPECT_EQ(liveCaptureIdInURI("/photo-capture?s=x-coredata:%2F%2FABC%2FSnapshot%2Fp3"),
              QStringLiteral("x-coredata://ABC/Snapshot/p3"));
    // "%25" is an escaped percent sign, so one pass turns "%252F" into "%2F"; a second pass would
    // wrongly give "/".
    EXPECT_EQ(liveCaptureIdInURI("/photo-capture?s=%252F"), QStringLiteral("%2F"));
    EXPECT_FALSE(liveCaptureIdInURI("/photo-capture"));
    // An empty value counts as no id, the same as a missing parameter.
    EXPECT_FALSE(liveCaptureIdInURI("/photo-capture?s="));
    // A cut-off escape or one with non-hex digits rejects the whole id; no partly decoded text
    // comes back.
    EXPECT_FALSE(liveCaptureIdInURI("/photo-capture?s=%4"));
    EXPECT_FALSE(liveCaptureIdInURI("/photo-capture?s=%zz"));
    // A plus sign stays a plus: this is plain percent decoding, not form decoding, where it would
    // mean a space.
    EXPECT_EQ(percentDecoded("a%20b+c"), std::optional<std::string>("a b+c"));
}

TEST(WiFiTransferTextTest, IdsAreEncodedForAURLHost) {
    const QString encoded = percentEncodedForURLHost(QStringLiteral("x-coredata://1A2B-3C/Snapshot/p12"));
    // The colon stays as it is but slashes are encoded. This is the form that the first check of
    // the test above decodes back to an id.
    EXPECT_EQ(encoded, QStringLiteral("x-coredata:%2F%2F1A2B-3C%2FSnapshot%2Fp12"));
    // Characters outside ASCII are encoded as their UTF-8 bytes, so the single "é" becomes the two
    // escapes %C3%A9.
    EXPECT_EQ(percentEncodedForURLHost(QStringLiteral("a b#?é")), QStringLiteral("a%20b%23%3F%C3%A9"));
}

TEST(WiFiTransferTextTest, HtmlEscapingCoversTextAndQuotedAttributes) {
    // The ampersands of the entities themselves must not be escaped again: "<" has to end as
    // "&lt;", not "&amp;lt;".
    EXPECT_EQ(htmlEscaped(QStringLiteral("<script>a & 'b' \"c\"</script>")),
              QStringLiteral("&lt;script&gt;a &amp; &#39;b&#39; &quot;c&quot;&lt;/script&gt;"));
    EXPECT_EQ(htmlEscaped(QStringLiteral("Plain name")), QStringLiteral("Plain name"));
}

TEST(WiFiTransferTextTest, DatesUseTheCompanionsPatterns) {
    const QDateTime afternoon(QDate(2024, 5, 1), QTime(13, 30, 12), Qt::LocalTime);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Text in single quotes is literal and loses its quotes; "hh" is the 12-hour clock, so 13:30
    // reads 01:30 PM.
    EXPECT_EQ(formatDate(afternoon, QStringLiteral("MM/dd/yy '-' hh:mm a"), english),
              QStringLiteral("05/01/24 - 01:30 PM"));
    EXPECT_EQ(formatDate(afternoon, QStringLiteral("MMddyy'-'hhmma"), english),
              QStringLiteral("050124-0130PM"));
    // Single-digit hours and minutes show the zero padding: 9:05 becomes 0905AM.
    const QDateTime morning(QDate(2024, 12, 31), QTime(9, 5), Qt::LocalTime);
    EXPECT_EQ(formatDate(morning, QStringLiteral("MMddyy'-'hhmma"), english),
              QStringLiteral("123124-0905AM"));
    // The date is built in UTC, so the expected text does not depend on the time zone of the
    // machine.
    EXPECT_EQ(defaultDateDescription(QDateTime(QDate(2024, 5, 1), QTime(13, 30), QTimeZone::utc())),
              QStringLiteral("2024-05-01 13:30:00 +0000"));
}

TEST(WiFiTransferTextTest, StaticPathsStayInsideTheFolder) {
    const QString root = testsupport::homeDir() + QStringLiteral("/static");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/pages/js")));
    // "pages2" begins with the name of the served folder, so a check that merely compared path
    // text by prefix would let its files through.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/pages2")));
    const auto write = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    ASSERT_TRUE(write(root + QStringLiteral("/pages/a.html")));
    ASSERT_TRUE(write(root + QStringLiteral("/pages/js/b.js")));
    ASSERT_TRUE(write(root + QStringLiteral("/pages/with space.css")));
    ASSERT_TRUE(write(root + QStringLiteral("/pages2/c.txt")));
    ASSERT_TRUE(write(root + QStringLiteral("/secret.txt")));
    // One link leads out of the folder and must be refused; the next stays inside and must be
    // served.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/secret.txt"), root + QStringLiteral("/pages/out.txt")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/pages/a.html"), root + QStringLiteral("/pages/in.html")));
    // The folder is resolved after it exists, which canonical requires. If the test's home itself
    // lies behind a link, the comparison with the resolved files below still holds.
    const std::filesystem::path folder =
        std::filesystem::canonical((root + QStringLiteral("/pages")).toStdString());

    // Queries and fragments are cut off, doubled slashes collapse, and ".." is accepted while the
    // result stays inside. A link answers with its target, so "/in.html" yields a.html.
    const std::vector<std::pair<std::string, std::string>> served = {
        {"/a.html", "a.html"},
        {"/a.html?x=../../secret.txt", "a.html"},
        {"/a.html#top", "a.html"},
        {"/js/b.js", "js/b.js"},
        {"//js//b.js", "js/b.js"},
        {"/js/../a.html", "a.html"},
        {"/with%20space.css", "with space.css"},
        {"/in.html", "a.html"},
    };
    for (const auto& [uri, file] : served) {
        const auto resolved = resolveStaticFile(folder, uri);
        // ASSERT ends the test here, because the next line dereferences the optional.
        ASSERT_TRUE(resolved.has_value()) << uri;
        EXPECT_EQ(*resolved, folder / file) << uri;
    }
    // Refused are folders, paths without a leading slash, missing files, broken escapes, an
    // encoded NUL and ways out of the folder, plain or encoded. "/%252e%252e/secret.txt" decodes
    // once to a folder literally named "%2e%2e", which does not exist.
    for (const char* uri :
         {"/", "", "a.html", "/js", "/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
          "/%2E%2E/secret.txt", "/js/../../secret.txt", "/out.txt", "/../pages2/c.txt", "/..\\secret.txt",
          "/%5c..%5csecret.txt", "/a.html%00", "/%", "/%2", "/missing.html", "/%252e%252e/secret.txt"})
        EXPECT_FALSE(resolveStaticFile(folder, uri).has_value()) << uri;
}

TEST(MyHTTPFileResponseTest, HeadersReplaceByNameAndTheCompletionRunsOnce) {
    // Declared outside the blocks because the completion holds it by reference and can run as late
    // as the response's destruction.
    int runs = 0;
    {
        MyHTTPFileResponse response("/nonexistent/movie.mov");
        // Without added headers the answer is an empty optional, not an empty map.
        EXPECT_FALSE(response.httpHeaders().has_value());
        response.addHTTPHeaderWithKey(QStringLiteral("content-type"), QStringLiteral("video/quicktime"));
        response.addHTTPHeaderWithKey(QStringLiteral("content-type"),
                                      QStringLiteral("application/octet-stream"));
        ASSERT_TRUE(response.httpHeaders().has_value());
        EXPECT_EQ(response.httpHeaders()->size(), 1u);
        // The lookup ignores case: the header was added as "content-type".
        EXPECT_EQ(response.header("Content-Type"), "application/octet-stream");
        response.setCompletionBlock([&runs] { ++runs; });
        response.complete(true);
        // The first call uses up the completion, so a second one does nothing, even with the
        // opposite result.
        response.complete(false);
        EXPECT_EQ(runs, 1);
    }
    // Destruction must not run it again after complete() already has.
    EXPECT_EQ(runs, 1);
    {
        // Released without ever being sent: the action still runs, once.
        MyHTTPFileResponse response("/nonexistent/movie.mov");
        response.setCompletionBlock([&runs] { ++runs; });
    }
    EXPECT_EQ(runs, 2);
}

TEST(PhotoVideoTransferConnectionTest, LocalAddressIsAnIPv4TextOrError5505) {
    // The outcome depends on the machine's network, so either alternative passes as long as it is
    // well formed.
    const auto address = PhotoVideoTransferConnection::getIPAddress();
    if (const auto* text = std::get_if<QString>(&address)) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$")).match(*text).hasMatch())
            << text->toStdString();
    } else {
        const Error& error = std::get<Error>(address);
        EXPECT_EQ(error.domain, QStringLiteral("framedesk"));
        EXPECT_EQ(error.code, 5505);
        EXPECT_EQ(error.description, QStringLiteral("Error Obtaining Local IP"));
    }
}

} // namespace
