// The assistant's routes over the real server on an ephemeral loopback port: every route with its
// status, content type and body, byte ranges, numbers that name no photo, static paths that try
// to leave the pages' folder, the Host check, the frame list's life, deleted frames, and 200
// keep-alive clients fetching thumbnails at once.
#include "WifiTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/FileMetadataHelper.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/net/HostCheck.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"
#include "sharing/wifi/WiFiTransferText.h"

#include "platform/net/NetTestClient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

namespace {

using namespace wifitest;
using nettest::HttpClient;
using nettest::Reply;

// Fixture for the numbered and static routes. It has three frames and two movies in place before
// the server starts, and its helpers build the expected answers from the same files and helpers
// the app uses. Routes count from 1 while frames and movies count from 0, so number 2 in a URI is
// index 1 here.
class WifiRoutesTest : public WifiTest {
  protected:
    void SetUp() override {
        WifiTest::SetUp();
        // Stops when the base SetUp failed fatally, since that failure returns from the base
        // function alone.
        if (HasFatalFailure())
            return;
        // A braced list is evaluated from left to right, so first.mov is created first and sits at
        // index 0. The tests expect it under /mov/1.mov.
        movies = {addMovie(QStringLiteral("first.mov")), addMovie(QStringLiteral("second.mov"))};
        startServer();
    }

    // Opens a new connection for each call. The port is read before the work is handed to offMain,
    // and target and headers are copied into the lambda.
    Reply get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
        const std::uint16_t serverPort = port();
        return offMain([=] { return HttpClient(serverPort).request(target, headers); });
    }

    // Builds the expected page by putting the content into the template read from the test's
    // resources. An empty content gives the page that numbered routes send when the number names
    // nothing.
    QString shell(const QString& content) const {
        QString page =
            QString::fromUtf8(readFile(resourcesRoot + QStringLiteral("/WiFiTransfer/shell.html")));
        return page.replace(QStringLiteral("%%content%%"), content);
    }
    // Takes the number as it stands in a URI, from 1 up to the size of frames. A 0 would wrap to a
    // huge index, so the rows for bad numbers use the empty shell instead.
    QByteArray fileOfFrame(int number, int kind) const {
        return readFile(Snapshot::getImagePathForImageOfKind(kind, frames[std::size_t(number - 1)]));
    }
    // The same 1-based number, but with the export data, which is what the /large/ route serves.
    QByteArray exportOfFrame(int number) const {
        return FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frames[std::size_t(number - 1)])
            .data;
    }

    // Paths of the two movies, in the order of their route numbers.
    std::vector<QString> movies;
};

// One row of the route table. Rows with status 404 leave the type and the body empty, since the
// loop stops at the status for them.
struct Expected {
    std::string uri;
    int status;
    std::string contentType; // empty: not checked
    QByteArray body;         // checked unless status is 404
};

// Runs the whole table over one connection, then compares status, type and body row by row. The
// expected pages are put together here, so a change in the markup has to be made in this test too.
TEST_F(WifiRoutesTest, EveryRouteAnswersItsStatusTypeAndBody) {
    const QString emptyShell = shell({});
    // The project's name contains markup characters, and this is how it must look inside HTML. The
    // JSON test expects the same name unescaped.
    const QString escapedName = QStringLiteral("Trip &lt;b&gt;&quot;&amp;&#39;&lt;/b&gt;");
    // The home page is the index template with the escaped name placed right after its label,
    // wrapped in the shell further down.
    QString index = QString::fromUtf8(readFile(resourcesRoot + QStringLiteral("/WiFiTransfer/index.html")));
    index.replace(QStringLiteral("Current Project: "), QStringLiteral("Current Project: ") + escapedName);
    const QString address = PhotoVideoTransferConnection::downloadAddress();
    QString photoList = QStringLiteral(
        "<h1>Photos</h1><a id='create-photos-zip' href='#'>Generate and Download Zip</a><br /><br />");
    for (int i = 1; i <= 3; ++i)
        photoList +=
            QStringLiteral("<a class='original' href='/original/%1.jpg'><img class='thumb thumb-sized' "
                           "src='/thumbnail/%1.jpg' /></a>")
                .arg(i);
    // The movie links show dates taken from the files' own entries, so the expected text comes
    // from the same list and holds whatever day the test runs.
    const QVariantMap list =
        PhotoVideoTransferConnection::getVideosArrayWithFormat(QStringLiteral("MMddyy"), project);
    QString movieList = QStringLiteral("<h1>Videos</h1>");
    const QVariantList files = list.value(QStringLiteral("files")).toList();
    ASSERT_EQ(files.size(), 2);
    for (int i = 0; i < files.size(); ++i)
        movieList += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<a href='/mov/%1.mov'>%2.mov</a><br />")
                         .arg(i + 1)
                         .arg(WiFiTransferText::defaultDateDescription(
                             files[i].toMap().value(QStringLiteral("creationDate")).toDateTime()));
    const QString js = resourcesRoot + QStringLiteral("/WiFiTransfer/js/wifi.js");

    // Numbers are strict: there are three frames, so 0 and 4 name none, and neither do -1, +1 or
    // letters. 4294967297 is 2^32 + 1, which would turn into 1 if cut to 32 bits. The /original/
    // page does not look the photo up, so 7 is echoed and x becomes 0. Static paths are decoded
    // once: %77 is w, so /js/%77ifi.js finds the script, while %252e becomes a literal %2e. The
    // encoded separators %2f and %5c and the NUL byte %00 must not lead to a file.
    const std::vector<Expected> table = {
        {"/", 200, "text/html; charset=utf-8",
         shell(QStringLiteral(
                   "Browse the current project's photos and videos with the links above. For Live "
                   "Photo Capture, download the FrameDesk WiFi Assistant from <a href='http://%1'>%1</a>")
                   .arg(address))
             .toUtf8()},
        {"/?a=1", 404, "", {}},
        {"/home-hidden", 200, "text/html; charset=utf-8", shell(index).toUtf8()},
        {"/home-hidden?x", 404, "", {}},
        {"/thumbnail/2.jpg", 200, "image/jpeg", fileOfFrame(2, SnapshotImageKindRetinaThumbnail)},
        {"/thumbnail/2.jpg?t=1", 200, "image/jpeg", fileOfFrame(2, SnapshotImageKindRetinaThumbnail)},
        // The query never names the photo: the path does.
        {"/thumbnail/2.jpg?x=/1.jpg", 200, "image/jpeg", fileOfFrame(2, SnapshotImageKindRetinaThumbnail)},
        {"/largepreview/3.jpg?x=/1.jpg", 200, "image/jpeg", fileOfFrame(3, SnapshotImageKindRetinaPreview)},
        {"/thumbnail/2", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/thumbnail/0.jpg", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/thumbnail/4.jpg", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/thumbnail/abc.jpg", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/thumbnail/-1.jpg", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/thumbnail/+1.jpg", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/thumbnail/4294967297.jpg", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/original/7.jpg", 200, "text/html; charset=utf-8",
         shell(QStringLiteral("<img class='large' src='/large/7.jpg' />")).toUtf8()},
        {"/original/x.jpg", 200, "text/html; charset=utf-8",
         shell(QStringLiteral("<img class='large' src='/large/0.jpg' />")).toUtf8()},
        {"/largepreview/3.jpg", 200, "image/jpeg", fileOfFrame(3, SnapshotImageKindRetinaPreview)},
        {"/largepreview/9.jpg", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/large/3.jpg", 200, "image/jpeg", exportOfFrame(3)},
        {"/large/1.jpg?x=1", 200, "image/jpeg", exportOfFrame(1)},
        {"/large/0.jpg", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/mov/1.mov", 200, "application/octet-stream", readFile(movies[0])},
        {"/mov/2.mov", 200, "application/octet-stream", readFile(movies[1])},
        {"/mov/3.mov", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/mov/x.mov", 200, "text/html; charset=utf-8", emptyShell.toUtf8()},
        {"/photos-hidden", 200, "text/html; charset=utf-8", shell(photoList).toUtf8()},
        {"/videos-hidden", 200, "text/html; charset=utf-8", shell(movieList).toUtf8()},
        {"/photo-capture?s=junk", 404, "", {}},
        {"/photo-capture", 404, "", {}},
        {"/photo-delete?s=junk", 200, "text/html; charset=utf-8",
         shell(QStringLiteral("Photo Deleted")).toUtf8()},
        {"/js/wifi.js", 200, "application/javascript", readFile(js)},
        {"/js/wifi.js?v=2", 200, "application/javascript", readFile(js)},
        {"/js/%77ifi.js", 200, "application/javascript", readFile(js)},
        {"/css/wifi.css", 200, "text/css",
         readFile(resourcesRoot + QStringLiteral("/WiFiTransfer/css/wifi.css"))},
        {"/index.html", 200, "text/html",
         readFile(resourcesRoot + QStringLiteral("/WiFiTransfer/index.html"))},
        // Paths that try to leave the pages' folder, or name no regular file in it.
        {"/../x", 404, "", {}},
        {"/%2e%2e/x", 404, "", {}},
        {"/../secret.txt", 404, "", {}},
        {"/%2e%2e/secret.txt", 404, "", {}},
        {"/%2e%2e%2fsecret.txt", 404, "", {}},
        {"/js/..%2f..%2fsecret.txt", 404, "", {}},
        {"/%252e%252e/secret.txt", 404, "", {}},
        {"/..%5csecret.txt", 404, "", {}},
        {"/js%5c..%5c..%5csecret.txt", 404, "", {}},
        {"/css/wifi.css%00.js", 404, "", {}},
        {"/link-out.txt", 404, "", {}},
        {"/../WiFiTransfer2/neighbour.txt", 404, "", {}},
        {"/js", 404, "", {}},
        {"/js/", 404, "", {}},
        {"/nothere.html", 404, "", {}},
        {"/%zz", 404, "", {}},
    };

    // Something worth stealing next to the folder, a link out of it, and a neighbour whose name
    // starts like the folder's.
    const QString outside = resourcesRoot + QStringLiteral("/secret.txt");
    {
        // The inner block closes the file before the requests start, so its content is on disk if
        // a route should reach it.
        QFile secret(outside);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("not for the network");
    }
    // The link lies inside the pages' folder and so passes a check of the path's text alone. It
    // takes a look at the link's target to refuse it.
    ASSERT_TRUE(QFile::link(outside, resourcesRoot + QStringLiteral("/WiFiTransfer/link-out.txt")));
    ASSERT_TRUE(QDir().mkpath(resourcesRoot + QStringLiteral("/WiFiTransfer2")));
    {
        // The folder's name begins with WiFiTransfer, so comparing path prefixes without a closing
        // separator would let this file through.
        QFile neighbour(resourcesRoot + QStringLiteral("/WiFiTransfer2/neighbour.txt"));
        ASSERT_TRUE(neighbour.open(QIODevice::WriteOnly));
        neighbour.write("neighbour");
    }

    const std::uint16_t serverPort = port();
    // Only the URIs go to the other thread, as a copy. The replies come back in the same order, so
    // index i means the same row in both lists.
    std::vector<std::string> targets;
    for (const Expected& row : table)
        targets.push_back(row.uri);
    // One keep-alive connection for the whole table.
    const std::vector<Reply> replies = offMain([serverPort, targets] {
        // With a single connection, an answer whose length is wrong would also spoil the ones
        // after it.
        HttpClient client(serverPort);
        std::vector<Reply> out;
        for (const std::string& target : targets)
            out.push_back(client.request(target));
        return out;
    });

    // Prints the observed answers as a table, whether or not the checks pass, which helps when
    // several rows change together.
    std::printf("%-36s %-6s %-28s %s\n", "URI", "status", "content type", "sha256 (first 16)");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Expected& row = table[i];
        const Reply& reply = replies[i];
        const QByteArray body = QByteArray::fromStdString(reply.body);
        std::printf("%-36s %-6d %-28s %s\n", row.uri.c_str(), reply.status,
                    reply.header("content-type").c_str(), qPrintable(sha256(body)));
        EXPECT_EQ(reply.status, row.status) << row.uri;
        // A 404 is judged by its status alone.
        if (row.status == 404)
            continue;
        if (!row.contentType.empty()) {
            EXPECT_EQ(reply.header("content-type"), row.contentType) << row.uri;
        }
        // Expected bodies come from files that are read during the test. Were one missing, an
        // empty expectation could match an empty answer, so it has to be ruled out first.
        EXPECT_FALSE(row.body.isEmpty()) << row.uri;
        // Comparing hashes keeps a failure message short where the body is an image or a movie.
        // The size check below then tells a cut body from a changed one.
        EXPECT_EQ(sha256(body), sha256(row.body)) << row.uri;
        EXPECT_EQ(body.size(), row.body.size()) << row.uri;
    }
    // The row is looked up by its URI, so rows can be added to the table without breaking this
    // check.
    const auto movieRow =
        std::find_if(table.begin(), table.end(), [](const Expected& row) { return row.uri == "/mov/1.mov"; });
    const Reply& movie = replies[std::size_t(movieRow - table.begin())];
    // The download name uses another date format than the links. Asking value(0) of an empty list
    // gives an empty string, so a missing label fails the pattern check instead of crashing.
    const QString label =
        PhotoVideoTransferConnection::getVideosArrayWithFormat(QStringLiteral("MMddyy'-'hhmma"), project)
            .value(QStringLiteral("labels"))
            .toStringList()
            .value(0);
    // Six digits, a hyphen, four digits and AM or PM, for example 010224-0315PM.mov. The pattern
    // has no slash, colon or blank, so the label can serve as a file name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}-\\d{4}(AM|PM)\\.mov$")).match(label).hasMatch())
        << label.toStdString();
    // The file name stands in single quotes in this header, and the comparison covers them as
    // well.
    EXPECT_EQ(movie.header("content-disposition"), "attachment; filename='" + label.toStdString() + "'");
}

// Sends the path tricks through a second HTTP client, to show that the refusals do not depend on
// how the test's own client writes a request.
TEST_F(WifiRoutesTest, PathTricksFromCurlAnswer404) {
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port());
    // By default curl folds dot segments before sending, and --path-as-is stops that, so the
    // server sees them. The body goes to /dev/null, which leaves the status code as the whole
    // output.
    const auto status = [&](const QString& path) {
        return offMain([&] {
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-s"), QStringLiteral("--path-as-is"), QStringLiteral("-o"),
                        QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                        base + path});
            curl.waitForFinished(20000);
            // If curl fails to start, this is empty and matches neither 404 nor 200, so the check
            // fails instead of passing by accident.
            return QString::fromUtf8(curl.readAllStandardOutput());
        });
    };
    EXPECT_EQ(status(QStringLiteral("/../x")), QStringLiteral("404"));
    EXPECT_EQ(status(QStringLiteral("/%2e%2e/x")), QStringLiteral("404"));
    EXPECT_EQ(status(QStringLiteral("/js/../../../etc/passwd")), QStringLiteral("404"));
    // The two valid paths show that the 404s above come from the paths and not from a server that
    // refuses curl.
    EXPECT_EQ(status(QStringLiteral("/js/wifi.js")), QStringLiteral("200"));
    EXPECT_EQ(status(QStringLiteral("/thumbnail/1.jpg")), QStringLiteral("200"));
}

TEST_F(WifiRoutesTest, ByteRangesAnswer206WithTheExactBytes) {
    const QByteArray preview = fileOfFrame(1, SnapshotImageKindRetinaPreview);
    const QByteArray movie = readFile(movies[1]);
    // Keeps the first ten and the last five bytes well inside the file and apart from each other.
    ASSERT_GT(preview.size(), 100);
    // One range request with the answer it must get. An empty contentRange means that this header
    // is not compared.
    struct Case {
        std::string uri;
        std::string range;
        int status;
        QByteArray body;
        std::string contentRange;
    };
    const auto size = [](const QByteArray& bytes) { return std::to_string(bytes.size()); };
    // Both ends of a range are inclusive, so 0-9 is ten bytes. A suffix of 5 on a 1000-byte file
    // gives bytes 995-999/1000. A range starting at the size itself lies one past the last byte,
    // so it gets 416, an empty body and the size after an asterisk.
    const std::vector<Case> cases = {
        {"/largepreview/1.jpg", "bytes=0-9", 206, preview.left(10), "bytes 0-9/" + size(preview)},
        {"/largepreview/1.jpg", "bytes=-5", 206, preview.right(5),
         "bytes " + std::to_string(preview.size() - 5) + "-" + std::to_string(preview.size() - 1) + "/" +
             size(preview)},
        {"/mov/2.mov", "bytes=100-199", 206, movie.mid(100, 100), "bytes 100-199/" + size(movie)},
        {"/mov/2.mov", "bytes=" + size(movie) + "-", 416, {}, "bytes */" + size(movie)},
        {"/thumbnail/1.jpg", "bytes=2-3", 206, fileOfFrame(1, SnapshotImageKindRetinaThumbnail).mid(2, 2),
         ""},
    };
    const std::uint16_t serverPort = port();
    for (const Case& c : cases) {
        const Reply reply = offMain([&] {
            return HttpClient(serverPort).request(c.uri, {{"Range", c.range}});
        });
        EXPECT_EQ(reply.status, c.status) << c.uri << " " << c.range;
        EXPECT_EQ(QByteArray::fromStdString(reply.body), c.body) << c.uri << " " << c.range;
        if (!c.contentRange.empty()) {
            EXPECT_EQ(reply.header("content-range"), c.contentRange) << c.uri << " " << c.range;
        }
    }
}

// Pins the field names and value types of the document, for instance totalPhotos as a string but
// the photo number f as an integer. A client that parses it would notice either one changing.
TEST_F(WifiRoutesTest, ProjectDocumentDescribesTheListedFramesAndMovies) {
    // The query is accepted and ignored on this route, unlike on / and /home-hidden, where it
    // leads to 404.
    const Reply reply = get("/projectinfo.json?t=5");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    const nlohmann::json document = nlohmann::json::parse(reply.body);
    // The name stands here with its markup characters as they are, since JSON needs no HTML
    // escaping.
    EXPECT_EQ(document["name"], "Trip <b>\"&'</b>");
    EXPECT_EQ(document["totalPhotos"], "3");
    EXPECT_EQ(document["videoPath"], "/mov/");
    EXPECT_EQ(document["thumbPath"], "/thumbnail/");
    EXPECT_EQ(document["largePreviewPath"], "/largepreview/");
    EXPECT_EQ(document["originalPath"], "/large/");
    EXPECT_EQ(document["socketPath"], "/wifiwebsocket");
    EXPECT_FALSE(document["deviceName"].get<std::string>().empty());
    ASSERT_EQ(document["photos"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto& photo = document["photos"][std::size_t(i)];
        // The number f starts at 1 and is the one used in the photo routes, so the first entry
        // belongs to /thumbnail/1.jpg.
        EXPECT_EQ(photo["f"], i + 1);
        EXPECT_EQ(photo["np"], 0);
        EXPECT_EQ(photo["orientation"], 0);
        EXPECT_EQ(photo["fileExtension"], "jpg");
    }
    ASSERT_EQ(document["videos"].size(), 2u);
    // A third date format, meant for display: slashes, a colon and blanks are allowed here, unlike
    // in the download name.
    for (const auto& label : document["videos"])
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d - \\d\\d:\\d\\d (AM|PM)\\.mov$"))
                        .match(QString::fromStdString(label.get<std::string>()))
                        .hasMatch())
            << label;
    const auto& app = document["appInfo"];
    EXPECT_EQ(app["toolName"], "FrameDesk WiFi Assistant");
    EXPECT_EQ(app["assistantName"], "FrameDesk WiFi Assistant");
    EXPECT_EQ(app["downloadUrl"], PhotoVideoTransferConnection::downloadAddress().toStdString());
    EXPECT_EQ(app["connectionIDName"], "FrameDesk Connection ID");
    EXPECT_DOUBLE_EQ(app["iosVersion"].get<double>(), 1.4);
    EXPECT_EQ(app["quelpVersion"], 2);
}

// The list of frames is made by the first request and kept until cleanUpAndShutdown. The test
// walks through the three stages: a frame added while the list is held, a renewed list, and a
// frame deleted while the list is held.
TEST_F(WifiRoutesTest, FrameListStaysUntilCleanUpAndNeverHandsOutADeletedFrame) {
    // Each call fetches and parses the document again, so the values show how the list changes
    // between the steps.
    const auto total = [&] { return nlohmann::json::parse(get("/projectinfo.json").body)["totalPhotos"]; };
    EXPECT_EQ(total(), "3");
    // The request above has fixed the list at three frames, so the new one stays out of it for
    // now.
    ASSERT_NE(addFrame(77), nullptr);
    EXPECT_EQ(total(), "3");
    // An unknown number also answers 200, with the empty shell, so the content type is what tells
    // a photo from no photo.
    EXPECT_EQ(get("/thumbnail/4.jpg").header("content-type"), "text/html; charset=utf-8");
    // Drops the held list while the server keeps answering. The next request builds a new one with
    // four frames.
    PhotoVideoTransferConnection::cleanUpAndShutdown();
    EXPECT_EQ(total(), "4");
    EXPECT_EQ(get("/thumbnail/4.jpg").header("content-type"), "image/jpeg");

    // Frame 2 goes while the list holds it: its numbers name no photo any more, the others stay.
    Snapshot* second = frames[1];
    project->deleteSnapshot(second);
    // The deletion has to be saved, because the routes read the store and not the main thread's
    // unsaved changes.
    ASSERT_TRUE(project->saveDataChanges());
    const std::string shellType = "text/html; charset=utf-8";
    EXPECT_EQ(get("/thumbnail/2.jpg").header("content-type"), shellType);
    EXPECT_EQ(get("/largepreview/2.jpg").header("content-type"), shellType);
    EXPECT_EQ(get("/large/2.jpg").header("content-type"), shellType);
    // Numbers do not move up after a deletion: 3 still names the third frame, so links on a page
    // loaded earlier stay right.
    EXPECT_EQ(get("/thumbnail/3.jpg").header("content-type"), "image/jpeg");
    const nlohmann::json document = nlohmann::json::parse(get("/projectinfo.json").body);
    // The total counts the places in the held list, the deleted one included. It says 4 while the
    // photos array has three entries, so the two must not be taken for the same number.
    EXPECT_EQ(document["totalPhotos"], "4");
    std::vector<int> listed;
    for (const auto& photo : document["photos"])
        listed.push_back(photo["f"].get<int>());
    // The gap at 2 is kept, and the page of photos leaves out that number as well.
    EXPECT_EQ(listed, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(get("/photos-hidden").body.find("/thumbnail/2.jpg"), std::string::npos);
}

TEST_F(WifiRoutesTest, EmptyProjectAnswersTheEmptyShellForEveryNumberedRoute) {
    Project* empty = Model::sharedModel()->createNewProject(QStringLiteral("Empty"));
    Model::sharedModel()->setCurrentProject(empty);
    // Makes the routes build their list from the project that is current now.
    PhotoVideoTransferConnection::cleanUpAndShutdown();
    const std::string emptyShell = shell({}).toStdString();
    // The four numbered routes ask for number 1, the lowest valid one, which an empty project does
    // not have.
    for (const char* uri : {"/thumbnail/1.jpg", "/largepreview/1.jpg", "/large/1.jpg", "/mov/1.mov"}) {
        const Reply reply = get(uri);
        EXPECT_EQ(reply.status, 200) << uri;
        EXPECT_EQ(reply.body, emptyShell) << uri;
    }
    const nlohmann::json document = nlohmann::json::parse(get("/projectinfo.json").body);
    EXPECT_EQ(document["totalPhotos"], "0");
    EXPECT_TRUE(document["photos"].empty());
    // An empty movie list puts a sentence after the heading in place of the links.
    EXPECT_NE(get("/videos-hidden").body.find("<h1>Videos</h1> No Current Videos"), std::string::npos);
}

TEST_F(WifiRoutesTest, MovieListHoldsRegularFilesOnly) {
    const QString folder = QFileInfo(movies[0]).absolutePath();
    // A directory with the right extension, to show that the name alone does not make a movie.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/a-folder.mov")));
    {
        // A file with the right extension but a leading dot and a temporary name, like one still
        // being written. The inner block closes it before the list is read.
        QFile partial(folder + QStringLiteral("/.render-tmp123.mov"));
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        partial.write("half");
    }
    // The link's target is a regular file, so following the link would make it pass. The entry
    // itself has to be examined.
    ASSERT_TRUE(QFile::link(resourcesRoot + QStringLiteral("/WiFiTransfer/shell.html"),
                            folder + QStringLiteral("/link.mov")));
    const QVariantMap list =
        PhotoVideoTransferConnection::getVideosArrayWithFormat(QStringLiteral("MMddyy"), project);
    QStringList paths;
    for (const QVariant& file : list.value(QStringLiteral("files")).toList())
        paths.append(QFileInfo(file.toMap().value(QStringLiteral("path")).toString()).fileName());
    // The comparison covers the order too, which decides the numbers in the /mov/ routes.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("first.mov"), QStringLiteral("second.mov")}));
    EXPECT_EQ(list.value(QStringLiteral("labels")).toStringList().size(), 2);
    // With one entry too many, number 3 would name a movie. The empty shell shows that the route
    // agrees with the list.
    EXPECT_EQ(get("/mov/3.mov").header("content-type"), "text/html; charset=utf-8");
}

TEST_F(WifiRoutesTest, NoRouteTakesABodyAndEveryAnswerForbidsSniffing) {
    const std::uint16_t serverPort = port();
    // The target is a valid thumbnail, so the refusal is due to the body and not to the path.
    const Reply withBody =
        offMain([=] { return HttpClient(serverPort).request("/thumbnail/1.jpg", {}, "POST", 11, "x=1"); });
    EXPECT_EQ(withBody.status, 413);
    const Reply thumbnail = get("/thumbnail/1.jpg");
    EXPECT_EQ(thumbnail.status, 200);
    // Tells browsers to keep to the declared content type and not to guess one from the bytes.
    EXPECT_EQ(thumbnail.header("x-content-type-options"), "nosniff");
}

// A page elsewhere can have its own host name resolve to this machine, and the browser then sends
// that name in the Host header. Requiring a known name or an address turns such requests away.
TEST_F(WifiRoutesTest, OtherHostNamesAreRefused) {
    struct Case {
        std::string host;
        int status;
    };
    const std::string portText = std::to_string(port());
    // Address literals pass, including one in a private range, while foreign names get 403 with or
    // without a port. The last row begins like the loopback address, so a check of the beginning
    // alone would accept it.
    std::vector<Case> cases = {
        {"127.0.0.1:" + portText, 200},    {"localhost:" + portText, 200},    {"[::1]:" + portText, 200},
        {"192.168.1.20:" + portText, 200}, {"evil.example:" + portText, 403}, {"evil.example", 403},
        {"127.0.0.1.evil.example", 403},
    };
    // The machine's own names must work too. They differ from one machine to the next, so these
    // rows are added at run time.
    for (const std::string& name : localHostNames())
        cases.push_back({name + ":" + portText, 200});
    for (const Case& c : cases)
        EXPECT_EQ(get("/js/wifi.js", {{"Host", c.host}}).status, c.status) << c.host;
}

// Puts many persistent connections on the server together and checks that no answer is lost, cut
// or mixed up with another client's.
TEST_F(WifiRoutesTest, TwoHundredKeepAliveClientsGetEveryThumbnailWhole) {
    // The expected bytes are read once before the threads start. The threads just read them, so
    // they need no lock.
    std::vector<std::string> thumbnails;
    for (int i = 1; i <= 3; ++i)
        thumbnails.push_back(fileOfFrame(i, SnapshotImageKindRetinaThumbnail).toStdString());
    const std::uint16_t serverPort = port();
    const int clients = 200;
    const int requestsEach = 5;
    // Raised by up to 200 threads at once, hence atomic.
    std::atomic<int> complete{0};
    std::atomic<int> wrong{0};
    offMain(
        [&] {
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c) {
                // The thread's number c is copied, because the loop changes it while the threads
                // run. The rest is captured by reference and outlives the threads, which are
                // joined below.
                threads.emplace_back([&, c] {
                    try {
                        HttpClient client(serverPort, std::chrono::seconds(30));
                        for (int r = 0; r < requestsEach; ++r) {
                            // Spreads the requests over the three photos. Client 0 asks for 1, 2,
                            // 3, 1, 2 and client 1 for 2, 3, 1, 2, 3, so neighbours ask for
                            // different ones and a swapped answer shows as a wrong body.
                            const int number = (c + r) % 3 + 1;
                            const Reply reply =
                                client.request("/thumbnail/" + std::to_string(number) + ".jpg");
                            // The keep-alive flag counts as well: a right body on a connection
                            // about to close is still a failure here.
                            if (reply.status == 200 && reply.keepAlive &&
                                reply.body == thumbnails[std::size_t(number - 1)])
                                ++complete;
                            else
                                ++wrong;
                        }
                    } catch (const std::exception&) {
                        // An exception leaving a thread's function would end the whole test
                        // program, so it is counted instead. It also ends this client's remaining
                        // requests.
                        ++wrong;
                    }
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            return 0;
        },
        std::chrono::seconds(120));
    EXPECT_EQ(wrong.load(), 0);
    // 200 clients with 5 requests each make 1000 full answers. This also covers requests that were
    // skipped after an exception.
    EXPECT_EQ(complete.load(), clients * requestsEach);
}

// A raw original goes out as taken, so it is sent from its file: it needs no room among the bytes
// the server holds in memory, which the export copies of other originals fill.
TEST_F(WifiRoutesTest, RawOriginalsAreSentFromTheirFileWhenMemoryIsShort) {
    // 1024 x 768 gives 786432 samples, enough for the finished file to pass the 1 MiB limit set
    // below.
    RawImage raw;
    raw.size = QSize(1024, 768);
    raw.bitsPerSample = 14;
    raw.samples.assign(raw.expectedSampleCount(), 0);
    for (std::size_t i = 0; i < raw.samples.size(); ++i)
        raw.samples[i] = std::uint16_t((i * 37) % 16384);
    const Result<QByteArray> dng = ImageCodec::writeDNG(raw, QImage(64, 48, QImage::Format_RGB32), {});
    ASSERT_TRUE(dng);
    // The test means something just while the original is larger than the memory allowed for held
    // responses, so this is made sure of before the request.
    ASSERT_GT(dng->size(), 1024 * 1024);
    Snapshot* frame = project->addImage(*dng, {{QStringLiteral("captureFormat"), 3}});
    ASSERT_NE(frame, nullptr);
    // Keeps frames in step with the project: the raw frame is the fourth, so its route number is
    // 4.
    frames.push_back(frame);
    // The options are handed over when the server starts, so it has to stop and start again for
    // the smaller limit to count.
    server->stop();
    HttpServer::Options options = PhotoVideoTransferConnection::serverOptions();
    options.maxHeldResponseBytes = 1024 * 1024;
    startServer(options);
    // Drops a list that may have been made earlier, so that number 4 is found.
    PhotoVideoTransferConnection::cleanUpAndShutdown();
    const Reply large = get("/large/4.jpg");
    EXPECT_EQ(large.status, 200);
    // Compared with == inside EXPECT_TRUE, so a failure does not print more than a megabyte of
    // binary data.
    EXPECT_TRUE(large.body == dng->toStdString()) << "the original as taken";
}

// The routes read the store on their own threads: while the main thread is busy (storing a large
// frame), every route still answers, the first request's frame list included.
TEST_F(WifiRoutesTest, EveryRouteAnswersWhileTheMainThreadIsBusy) {
    // With the list gone, the first request has to build it, and it must manage that without the
    // main thread.
    PhotoVideoTransferConnection::cleanUpAndShutdown();
    // Worked out before the requests start, as the main thread does nothing but wait afterwards.
    const std::string id =
        WiFiTransferText::percentEncodedForURLHost(frames[0]->objectID().URIRepresentation()).toStdString();
    // One address for each kind of route. The deletion request names no existing frame, so it
    // answers 200 without removing one, and the other requests are not disturbed by it.
    const std::vector<std::string> targets = {
        "/projectinfo.json",      "/thumbnail/1.jpg",
        "/largepreview/2.jpg",    "/large/3.jpg",
        "/photos-hidden",         "/videos-hidden",
        "/home-hidden",           "/mov/1.mov",
        "/photo-capture?s=" + id, "/photo-delete?s=x-coredata%3A%2F%2Fnone%2FSnapshot%2Fp9",
    };
    const std::uint16_t serverPort = port();
    // The requests run in their own thread through std::async and not through offMain, because
    // here the main thread must stay stuck in the loop below. The captured locals are used by
    // reference until the future is ready.
    auto answers = std::async(std::launch::async, [&] {
        std::vector<int> statuses;
        // The client's limit of 120 s is longer than the 30 s of the busy loop. A route that needs
        // the main thread would therefore answer late and be reported below, instead of ending in
        // a client timeout.
        for (const std::string& target : targets)
            statuses.push_back(HttpClient(serverPort, std::chrono::seconds(120)).request(target).status);
        return statuses;
    });
    // Busy without turning the event loop, as while a frame is written; given up after 30 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each turn blocks for up to 5 ms and processes no events, so work queued for the main thread
    // stays undone until the loop ends.
    while (answers.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
    }
    // Noted right after the loop, before waitUntil gives the main thread a chance to run queued
    // work. Asked later, the answer would no longer tell whether a route had been waiting.
    const bool answeredWhileBusy = answers.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    EXPECT_TRUE(answeredWhileBusy) << "a route waited for the main thread";
    // If a route was waiting, this lets it finish, so that get below does not block with the main
    // thread still needed.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return answers.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120000));
    const std::vector<int> statuses = answers.get();
    for (std::size_t i = 0; i < targets.size(); ++i)
        EXPECT_EQ(statuses[i], 200) << targets[i];
}

} // namespace
