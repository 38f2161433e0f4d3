// The assistant's pages in a real browser: headless Chromium driven over its DevTools protocol
// against the real server on 127.0.0.1. Every other host name resolves to nothing, so the
// browser reaches no network. Skipped when chromium-headless-shell is not installed.
#include "WifiTestSupport.h"

#include "core/data/Project.h"
#include "platform/net/HttpResponse.h"

#include "platform/net/NetTestClient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <csignal>
#include <deque>
#include <optional>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace wifitest;
using json = nlohmann::json;

// One DevTools connection to the browser, with a page target attached in flat mode. Blocking;
// runs off the main thread (the routes wait for the main thread).
class DevTools {
  public:
    DevTools(std::uint16_t port, const std::string& path)
        : socket_(port, path, {}, std::chrono::seconds(30)) {}

    // The constructor's caller has to test this before the first command; both tests turn false
    // into an exception with its own message.
    bool connected() const { return socket_.connected(); }

    // Sends a command (to the page when `onPage`) and answers its result; throws on an error.
    json call(const std::string& method, json params = json::object(), bool onPage = true) {
        // Ids count up from 1 over the life of the connection, so a reply can be paired with the
        // command that caused it.
        const int id = ++lastId_;
        json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        // In flat mode all sessions share one socket and a top-level sessionId picks the target.
        // Before openPage() has stored one, or with `onPage` false, the message goes to the
        // browser itself, as the Target and Browser commands here need.
        if (onPage && !session_.empty())
            message["sessionId"] = session_;
        socket_.send(message.dump());
        for (;;) {
            // Text that is not JSON makes parse throw a json exception. That is no
            // std::runtime_error, so the retry in navigate() does not swallow it.
            json reply = json::parse(socket_.receive());
            if (!reply.contains("id")) {
                // Events can arrive between a command and its reply. They are kept for
                // waitForEvent(), since dropping them could leave it waiting for something that
                // has already happened.
                events_.push_back(std::move(reply));
                continue;
            }
            // Commands go out one at a time, so another id can only belong to an earlier call that
            // threw before it read its answer.
            if (reply["id"] != id)
                continue;
            if (reply.contains("error"))
                throw std::runtime_error(method + ": " + reply["error"].dump());
            return reply["result"];
        }
    }

    // The next event named `method`, taken from those already seen or read from the socket.
    json waitForEvent(const std::string& method) {
        // Looks through the kept events, oldest first, before it reads more. Events with other
        // names stay queued in order for later waits. The loop has no deadline of its own.
        for (;;) {
            for (auto it = events_.begin(); it != events_.end(); ++it) {
                if ((*it)["method"] == method) {
                    // Moved out before erase(), which destroys the element and invalidates the
                    // iterator.
                    json event = std::move(*it);
                    events_.erase(it);
                    return event["params"];
                }
            }
            events_.push_back(json::parse(socket_.receive()));
        }
    }

    // Has to run before any page command: it creates a blank tab, attaches to it and stores the
    // session id that call() adds from then on.
    void openPage() {
        const json target = call("Target.createTarget", {{"url", "about:blank"}}, false);
        const json attached =
            call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
        session_ = attached["sessionId"].get<std::string>();
        call("Page.enable");
    }

    // Navigates and waits until the page at `url` has loaded (load events of earlier pages may
    // still be on their way, so the page itself is asked).
    void navigate(const std::string& url) {
        // A navigation that fails outright, such as for a name that does not resolve, still gets a
        // normal reply. The failure shows only in errorText.
        const json started = call("Page.navigate", {{"url", url}});
        if (started.contains("errorText"))
            throw std::runtime_error(url + ": " + started["errorText"].get<std::string>());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                const json here = evaluate("document.readyState === 'complete' ? location.href : ''");
                if (here.is_string() && here.get<std::string>() == url)
                    return;
            } catch (const std::runtime_error&) {
                // The old page's context went away mid-call: ask again.
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string state;
        // Gathers what the page was doing for the error message. If that fails too, its own error
        // text goes in, so the report still names the page that did not load.
        try {
            state =
                evaluate("document.readyState + ' ' + location.href + ' ' + "
                         "JSON.stringify(performance.getEntriesByType('resource').map(e => e.name + ':' + "
                         "e.responseEnd))")
                    .dump();
        } catch (const std::runtime_error& error) {
            state = error.what();
        }
        throw std::runtime_error("the page did not load: " + url + " (" + state + ")");
    }

    // Evaluates `expression` in the page, awaiting a promise, and answers its value.
    json evaluate(const std::string& expression) {
        // awaitPromise makes the reply wait for a promise such as the one from whenTrue(), and
        // returnByValue sends the value as JSON instead of a handle to an object in the page.
        const json result =
            call("Runtime.evaluate",
                 {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
        // Covers both a script that throws and a promise that rejects, so a timeout in whenTrue()
        // surfaces here as a C++ exception.
        if (result.contains("exceptionDetails"))
            throw std::runtime_error("page script failed: " + result["exceptionDetails"].dump());
        // An undefined result, as from click(), has no "value" field and becomes a JSON null.
        return result["result"].value("value", json());
    }

    void screenshot(const QString& path) {
        // The picture comes back as base64 text inside the JSON reply, so it is decoded before it
        // is written.
        const json shot = call("Page.captureScreenshot", {{"format", "png"}});
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromBase64(QByteArray::fromStdString(shot["data"].get<std::string>())));
    }

  private:
    nettest::WebSocketClient socket_;
    // Empty until openPage(), which call() takes to mean that commands go to the browser.
    std::string session_;
    int lastId_ = 0;
    // Events read while something else was awaited, in order of arrival. Only waitForEvent() takes
    // them out.
    std::deque<json> events_;
};

// A promise, in page script, that settles with the value of `condition` once it is truthy
// (checked every 50 ms for up to 20 s).
std::string whenTrue(const std::string& condition) {
    // `condition` is pasted in twice: in parentheses as code, so it must be a single expression,
    // and through json().dump() as a quoted string for the error text. The promise yields the
    // value itself, so "ready && items" gives the items, and an empty array counts as truthy.
    return "new Promise((done, fail) => { const start = Date.now(); (function check() {"
           " const value = (" +
           condition +
           "); if (value) return done(value);"
           " if (Date.now() - start > 20000) return fail(new Error('timed out: ' + " +
           json(condition).dump() + ")); setTimeout(check, 50); })(); })";
}

// A page that tries the assistant's WebSocket from wherever it is served, and tells how it went.
std::string socketProbePage(std::uint16_t assistantPort) {
    // The result leaves 'pending' just once. After a successful open, the close that follows finds
    // 'open' and leaves it; a refused handshake is recorded by whichever of the error and close
    // handlers runs first.
    return "<!DOCTYPE html><html><body><script>"
           "window.result = 'pending';"
           "const ws = new WebSocket('ws://127.0.0.1:" +
           std::to_string(assistantPort) +
           "/wifiwebsocket');"
           "ws.onopen = () => { window.result = 'open'; ws.close(); };"
           "ws.onerror = () => { if (window.result === 'pending') window.result = 'refused'; };"
           "ws.onclose = () => { if (window.result === 'pending') window.result = 'refused'; };"
           "</script></body></html>";
}

class WifiBrowserTest : public WifiTest {
  protected:
    // A fatal assertion in the base SetUp() returns only from that function, hence the check
    // before going on. The assistant's server has to be up before the probe page is built, because
    // the page contains its port number.
    void SetUp() override {
        WifiTest::SetUp();
        if (HasFatalFailure())
            return;
        // The search path is tried first, then /usr/lib/chromium alone.
        browserPath = QStandardPaths::findExecutable(QStringLiteral("chromium-headless-shell"));
        if (browserPath.isEmpty())
            browserPath = QStandardPaths::findExecutable(QStringLiteral("chromium-headless-shell"),
                                                         {QStringLiteral("/usr/lib/chromium")});
        if (browserPath.isEmpty())
            GTEST_SKIP() << "chromium-headless-shell is not installed (scripts/test installs it)";
        // Renamed and saved, as the settings screen does.
        project->setName(QStringLiteral("<b>&\"x"));
        // The name is made of markup characters on purpose: one test checks that it appears as
        // plain text, the other searches refused answers for its start.
        ASSERT_TRUE(project->saveDataChanges());
        moviePath = addMovie(QStringLiteral("Summer.mov"));
        startServer();

        // Another site on another port, standing in for a page anywhere on the web.
        HttpServer::Options options;
        // Port 0 lets the system pick a free one; the test reads it back with otherSite->port().
        options.port = 0;
        options.loopbackOnly = true;
        otherSite = std::make_shared<HttpServer>(options);
        // Every path gets the same page. Its text is built once, here, and the handler owns the
        // copy.
        otherSite->setRequestHandler([page = socketProbePage(port())](const HttpRequest&) {
            return std::make_shared<HttpDataResponse>(page, "text/html; charset=utf-8");
        });
        Error error;
        ASSERT_TRUE(otherSite->start(&error)) << error.description.toStdString();
        // Stays last: an ASSERT inside startBrowser() ends only that function, so steps added
        // after it would still run.
        startBrowser();
    }

    // GoogleTest calls this even when SetUp() skipped or failed, so the browser may never have
    // started and otherSite may be null.
    void TearDown() override {
        // The negative process id signals the whole group, whose id equals the browser's because
        // the child made itself group leader. Waiting afterwards lets the process end before the
        // profile directory is removed.
        if (browser.state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(browser.processId()), SIGKILL);
            browser.waitForFinished(10000);
        }
        if (otherSite)
            otherSite->stop();
        WifiTest::TearDown();
    }

    // Starts the browser and learns its DevTools address from a file it writes into the profile.
    // The function must return void, since the ASSERT macros return without a value.
    void startBrowser() {
        ASSERT_TRUE(profile.isValid());
        // A fresh profile, nothing fetched in the background, and every name but the two test
        // names resolving to nothing: the browser talks to this machine's loopback only.
        browser.setProgram(browserPath);
        // Debugging port 0 makes the browser choose a free port and write it to
        // DevToolsActivePort, which is read below.
        browser.setArguments({
            QStringLiteral("--user-data-dir=") + profile.path(),
            QStringLiteral("--remote-debugging-port=0"),
            QStringLiteral("--no-sandbox"), // tests may run as root
            QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--disable-dev-shm-usage"), // small /dev/shm in containers
            QStringLiteral("--window-size=1000,800"),
            QStringLiteral("--host-resolver-rules=MAP attacker.test 127.0.0.1, MAP rebind.test 127.0.0.1, "
                           "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
            QStringLiteral("about:blank"),
        });
        browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its own process group, so the browser's helpers go with it; and gone if the test dies.
        browser.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        // The child modifier must be set by now, as it runs between fork and exec. The
        // parent-death signal is tied to the thread that starts the child, so a short-lived worker
        // thread must not make this call.
        browser.start();
        ASSERT_TRUE(browser.waitForStarted(30000)) << browser.errorString().toStdString();
        const QString portFile = profile.path() + QStringLiteral("/DevToolsActivePort");
        // The file can exist before it is filled. One newline shows that the first line, the port,
        // is complete.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                QFile file(portFile);
                return file.open(QIODevice::ReadOnly) && file.readAll().count('\n') >= 1;
            },
            60000))
            << "the browser did not open its DevTools port";
        QFile file(portFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The port is on the first line and the WebSocket path on the second:
        // "9222\n/devtools/browser/x" splits into two entries.
        const QList<QByteArray> lines = file.readAll().split('\n');
        ASSERT_GE(lines.size(), 2);
        // toUInt() gives 0 for text that is no number, which the check on the port below catches.
        devToolsPort = static_cast<std::uint16_t>(lines[0].toUInt());
        devToolsPath = lines[1].trimmed().toStdString();
        ASSERT_NE(devToolsPort, 0);
    }

    std::string assistant(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }

    QString browserPath;
    QString moviePath;
    // Declared before `browser`, so it is destroyed after it and the directory outlives the
    // process object.
    QTemporaryDir profile;
    QProcess browser;
    std::shared_ptr<HttpServer> otherSite;
    std::uint16_t devToolsPort = 0;
    std::string devToolsPath;
};

TEST_F(WifiBrowserTest, PagesLoadThumbnailsShowTheNameAsTextAndTheMovieDownloadsWhole) {
    const QString downloads = testsupport::homeDir() + QStringLiteral("/browser-downloads");
    QDir(downloads).removeRecursively();
    QDir().mkpath(downloads);

    // Filled on the worker thread and checked after it has finished. boldInHeading starts as true,
    // the failing value, so it passes only if the page was really asked.
    struct Seen {
        json thumbnails;
        json heading;
        bool boldInHeading = true;
        json summary;
        std::string suggestedName;
        std::string downloadState;
        std::string guid;
        std::string linkText;
    };
    const Seen seen = offMain(
        [&] {
            Seen out;
            DevTools tools(devToolsPort, devToolsPath);
            if (!tools.connected())
                throw std::runtime_error("no DevTools connection");
            tools.openPage();

            tools.navigate(assistant("/photos-hidden"));
            // An image that failed to load also counts as complete, but its naturalWidth is 0, so
            // the widths tell the two apart. With no thumbnails the array is empty and the wait
            // ends at once; the size check below catches that.
            out.thumbnails = tools.evaluate(
                whenTrue("Array.from(document.querySelectorAll('img.thumb')).every(i => i.complete) &&"
                         " Array.from(document.querySelectorAll('img.thumb')).map(i => i.naturalWidth)"));
            tools.screenshot(testsupport::screenshotPath(QStringLiteral("wifi-browser-photos")));

            tools.navigate(assistant("/home-hidden"));
            out.heading = tools.evaluate("document.querySelector('h1').textContent");
            out.boldInHeading = tools.evaluate("document.querySelector('h1 b') !== null").get<bool>();
            // The summary is filled in by script after loading, so this waits until the
            // placeholder starting with "Reading" is gone.
            out.summary = tools.evaluate(
                whenTrue("!document.getElementById('project-summary').textContent.startsWith('Reading') &&"
                         " document.getElementById('project-summary').textContent"));
            tools.screenshot(testsupport::screenshotPath(QStringLiteral("wifi-browser-home")));

            // Must come before the click. allowAndName saves the file under its guid instead of
            // its suggested name, and without eventsEnabled the two download events awaited below
            // would not be sent.
            tools.call("Browser.setDownloadBehavior",
                       {{"behavior", "allowAndName"},
                        {"downloadPath", downloads.toStdString()},
                        {"eventsEnabled", true}},
                       false);
            tools.navigate(assistant("/videos-hidden"));
            out.linkText =
                tools.evaluate("document.querySelector('a[href^=\"/mov/\"]').textContent").get<std::string>();
            tools.evaluate("document.querySelector('a[href^=\"/mov/\"]').click()");
            // The event may have arrived during the click's evaluate() call, in which case it is
            // taken from the queue.
            const json begin = tools.waitForEvent("Browser.downloadWillBegin");
            out.suggestedName = begin.value("suggestedFilename", "");
            out.guid = begin.value("guid", "");
            // Skips progress reports until the state is final. A cancelled download ends the loop
            // as well and then fails the check for "completed".
            for (;;) {
                const json progress = tools.waitForEvent("Browser.downloadProgress");
                const std::string state = progress.value("state", "");
                if (state != "inProgress") {
                    out.downloadState = state;
                    break;
                }
            }
            return out;
        },
        std::chrono::seconds(120));

    ASSERT_TRUE(seen.thumbnails.is_array()) << seen.thumbnails.dump();
    // Without this, the loop over the widths would pass on an empty list.
    ASSERT_EQ(seen.thumbnails.size(), 3u);
    for (const json& width : seen.thumbnails)
        EXPECT_GT(width.get<int>(), 0) << "a thumbnail did not load";

    EXPECT_EQ(seen.heading.get<std::string>(), "Current Project: <b>&\"x");
    EXPECT_FALSE(seen.boldInHeading) << "the project name was read as markup";
    // rfind() with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(seen.summary.get<std::string>().rfind("3 photos and 1 video", 0), 0u) << seen.summary.dump();

    ASSERT_EQ(seen.downloadState, "completed");
    EXPECT_EQ(readFile(downloads + QLatin1Char('/') + QString::fromStdString(seen.guid)),
              readFile(moviePath));
    // The header names the file in single quotes; this records what the browser makes of it.
    RecordProperty("suggestedFilename", seen.suggestedName);
    std::printf("browser's file name for the movie: %s\n", seen.suggestedName.c_str());
    std::printf("the movie's link: %s\n", seen.linkText.c_str());
    // Only the extension is required, so the check holds whether or not the browser keeps the
    // quotes.
    EXPECT_NE(seen.suggestedName.find(".mov"), std::string::npos) << seen.suggestedName;
}

TEST_F(WifiBrowserTest, OtherSitesCannotOpenTheSocketAndRebindingGetsNoProjectData) {
    const std::string otherPort = std::to_string(otherSite->port());
    struct Seen {
        std::string fromOtherSite;
        std::string fromAssistant;
        json rebindPage;
        json rebindFetch;
    };
    const Seen seen = offMain(
        [&] {
            Seen out;
            DevTools tools(devToolsPort, devToolsPath);
            if (!tools.connected())
                throw std::runtime_error("no DevTools connection");
            tools.openPage();

            tools.navigate("http://attacker.test:" + otherPort + "/");
            out.fromOtherSite =
                tools.evaluate(whenTrue("window.result !== 'pending' && window.result")).get<std::string>();

            // The same probe from the assistant's own origin opens: the refusal above is the
            // Origin check, not a socket that never worked.
            tools.navigate(assistant("/home-hidden"));
            // Setting the result after creating the socket is in time, because no event is
            // delivered until the script has finished. The closing "true" gives evaluate() a plain
            // value instead of the handler assigned last.
            tools.evaluate(
                "window.probe = new WebSocket('ws://127.0.0.1:" + std::to_string(port()) +
                "/wifiwebsocket'); window.result = 'pending';"
                "probe.onopen = () => { window.result = 'open'; probe.close(); };"
                "probe.onclose = () => { if (window.result === 'pending') window.result = 'refused'; };"
                "true");
            out.fromAssistant =
                tools.evaluate(whenTrue("window.result !== 'pending' && window.result")).get<std::string>();

            // The name leads to the assistant's own port, so its server is asked with a foreign
            // Host header. To the browser, page and fetch share one origin and the script may read
            // the reply, so any refusal has to come from the server.
            tools.navigate("http://rebind.test:" + std::to_string(port()) + "/projectinfo.json");
            out.rebindPage = tools.evaluate("document.body ? document.body.innerText : ''");
            out.rebindFetch = tools.evaluate(
                "fetch('/projectinfo.json').then(r => r.text().then(t => ({status: r.status, body: t})))");
            return out;
        },
        std::chrono::seconds(120));

    EXPECT_EQ(seen.fromOtherSite, "refused");
    EXPECT_EQ(seen.fromAssistant, "open");
    const std::string rebindPage = seen.rebindPage.get<std::string>();
    // Only the start of the name is searched for, because JSON would write the quote that follows
    // it with a backslash.
    EXPECT_EQ(rebindPage.find("<b>&"), std::string::npos) << rebindPage;
    EXPECT_EQ(rebindPage.find("photos"), std::string::npos) << rebindPage;
    EXPECT_EQ(seen.rebindFetch["status"].get<int>(), 403) << seen.rebindFetch.dump();
    EXPECT_EQ(seen.rebindFetch["body"].get<std::string>().find("photos"), std::string::npos);
}

} // namespace
