// A storm of connections against the assistant's server in a process whose descriptor limit is
// 1024, soft and hard (where raising it cannot help): movie downloads that read nothing fill the
// connection limit from four addresses, then bare connections from sixteen others arrive in a
// loop, while a browser keeps fetching thumbnails and the app stores frames, opens a file and
// starts a thread. The test runs itself again as that process (the child) and drives it over its
// standard input and output.
#include "WifiTestSupport.h"

#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"

#include "platform/net/NetTestClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <iostream>
#include <string>
#include <thread>

namespace {

using namespace wifitest;
using nettest::HttpClient;
using nettest::Reply;
using nettest::WebSocketClient;

constexpr char kChildVariable[] = "FRAMEDESK_STORM_CHILD";
constexpr rlim_t kDescriptorLimit = 1024;

int openDescriptors() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// A socket from `source` (an address of 127/8) to the server, connecting without waiting.
int connectFrom(const std::string& source, std::uint16_t port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, timeoutMs) == 1 && (entry.revents & events) != 0;
}

// Sends a movie request and reads the status line only: the rest of the answer stays unread.
// Answers the status, or 0 when the server closed without one.
int requestMovieAndStopReading(int fd) {
    const std::string request = "GET /mov/1.mov HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (!waitFor(fd, POLLOUT, 30000) || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0)
        return 0;
    char line[13] = {};
    std::size_t have = 0;
    while (have < 12) {
        if (!waitFor(fd, POLLIN, 30000))
            return 0;
        const ssize_t got = ::recv(fd, line + have, 12 - have, 0);
        if (got <= 0)
            return 0;
        have += static_cast<std::size_t>(got);
    }
    return std::atoi(line + 9);
}

class WifiStormTest : public WifiTest {
  protected:
    // The child: a server under the low limit, taking commands line by line.
    void serveUnderTheLimit() {
        const rlimit low{kDescriptorLimit, kDescriptorLimit};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        // A movie the downloads cannot finish: its bytes stay with the server.
        const QString folder = ProjectFolders::exportedVideosFolder(project->uniqueID());
        QDir().mkpath(folder);
        QFile movie(folder + QStringLiteral("/storm.mov"));
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly) && movie.resize(64LL * 1024 * 1024));
        movie.close();
        startServer();
        // What the assistant screen does with the companion's "activate-photo-capture".
        std::shared_ptr<HttpServer> running = server;
        NotificationCenter::defaultCenter().addObserver(
            PersistentWifiCoordinator::EVT_ACTIVATE_WIFI_COORDINATOR, nullptr,
            [running](const Notification& notification) {
                PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->activate(running,
                                                                                       notification.object);
            },
            this);

        std::atomic<bool> done{false};
        std::thread reader([&] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (line == "active") {
                    // Waited for here: the activation itself is queued to the main thread.
                    PersistentWifiCoordinator* coordinator =
                        PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (!coordinator->isActive() && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    std::printf("active %d\n", coordinator->isActive() ? 1 : 0);
                    std::fflush(stdout);
                    continue;
                }
                Dispatch::mainSync([&] { answer(line); });
                if (line == "quit")
                    break;
            }
            done = true;
        });
        std::printf("ready %u\n", port());
        std::fflush(stdout);
        // The routes and the commands both need the main thread.
        testsupport::waitUntil([&] { return done.load(); }, 600000);
        reader.join();
        NotificationCenter::defaultCenter().removeObserver(this);
    }

    void answer(const std::string& command) {
        const int limit = static_cast<int>(kDescriptorLimit);
        if (command == "count") {
            std::printf("count %zu\n", server->connectionCount());
        } else if (command == "camera") {
            // A text to every companion after whatever was sent to them before.
            PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->setDeviceCameraViewIsActive(true);
            std::printf("camera\n");
        } else if (command.rfind("shoot", 0) == 0) {
            // The shutter: a frame stored as the camera stores it, a file of the app's own, and a
            // thread (each with a wake-up descriptor of its own).
            const int seed = 5000 + static_cast<int>(frames.size());
            QString failure;
            if (addFrame(seed) == nullptr)
                failure = QStringLiteral("no frame stored");
            QFile note(testsupport::homeDir() + QStringLiteral("/note-%1.txt").arg(seed));
            if (failure.isEmpty() && (!note.open(QIODevice::WriteOnly) || note.write("kept") != 4))
                failure = QStringLiteral("no file: ") + note.errorString();
            note.close();
            QThread* thread = QThread::create([] {});
            thread->start();
            thread->wait();
            delete thread;
            if (failure.isEmpty())
                std::printf("ok %d\n", limit - openDescriptors());
            else
                std::printf("fail %s\n", qPrintable(failure));
        } else if (command == "quit") {
            // Every frame kept has its record and its original.
            const int stored = storedFrameCount();
            int originals = 0;
            for (Snapshot* frame : frames)
                originals +=
                    QFile::exists(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame));
            std::printf("frames %d records %d originals %d\n", static_cast<int>(frames.size()), stored,
                        originals);
        }
        std::fflush(stdout);
    }
};

class Child {
  public:
    bool start(QString* failure) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        environment.remove(QStringLiteral("FRAMEDESK_HOME"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=WifiStormTest.AConnectionStormLosesNoFrameAndEndsNothing")});
        if (!process_.waitForStarted(30000)) {
            *failure = QStringLiteral("the child did not start: ") + process_.errorString();
            return false;
        }
        const QByteArray ready = line();
        if (!ready.startsWith("ready ")) {
            *failure = QStringLiteral("the child did not start: ") + QString::fromUtf8(ready);
            return false;
        }
        port_ = static_cast<std::uint16_t>(ready.mid(6).toInt());
        return true;
    }
    std::uint16_t port() const { return port_; }

    QByteArray ask(const char* command) {
        process_.write(command);
        process_.write("\n");
        process_.waitForBytesWritten(10000);
        return line();
    }
    int finish() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(120000))
            process_.kill();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

  private:
    // The child's next line of its own (the test framework's lines are skipped).
    QByteArray line() {
        for (;;) {
            while (!process_.canReadLine()) {
                if (process_.state() != QProcess::Running || !process_.waitForReadyRead(120000))
                    return process_.canReadLine() ? process_.readLine().trimmed() : QByteArray("(ended)");
            }
            const QByteArray text = process_.readLine().trimmed();
            if (!text.startsWith('[') && !text.isEmpty() && !text.startsWith("Note:"))
                return text;
        }
    }

    QProcess process_;
    std::uint16_t port_ = 0;
};

TEST_F(WifiStormTest, AConnectionStormLosesNoFrameAndEndsNothing) {
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        serveUnderTheLimit();
        return;
    }
    // This side holds some 3,600 sockets.
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 8192)
        GTEST_SKIP() << "the test's own descriptor limit is too low: " << own.rlim_max;
    own.rlim_cur = own.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(own.rlim_max, 65536);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    QString failure;
    Child child;
    ASSERT_TRUE(child.start(&failure)) << failure.toStdString();
    const std::uint16_t serverPort = child.port();

    // A client that hears of every movie download ("vd+") from the start.
    WebSocketClient watcher(serverPort, "/wifiwebsocket", {}, std::chrono::seconds(60), "127.0.0.9");
    ASSERT_TRUE(watcher.connected());

    // A browser already being served on a keep-alive connection, from an address of its own.
    HttpClient browser(serverPort, std::chrono::seconds(60), "127.0.0.11");
    const Reply firstThumbnail = browser.request("/thumbnail/1.jpg");
    ASSERT_EQ(firstThumbnail.status, 200);
    const auto browserServed = [&](const std::string& when) {
        const Reply thumbnail = browser.request("/thumbnail/1.jpg");
        EXPECT_EQ(thumbnail.status, 200) << when;
        EXPECT_TRUE(thumbnail.body == firstThumbnail.body) << when;
    };

    // 600 movie downloads from four addresses, each reading the status line and then nothing:
    // more than the server takes.
    std::vector<int> downloads;
    int started = 0;
    for (int i = 0; i < 600; ++i) {
        const int fd = connectFrom("127.0.0." + std::to_string(2 + i % 4), serverPort, 4096);
        ASSERT_GE(fd, 0);
        downloads.push_back(fd);
        started += requestMovieAndStopReading(fd) == 200 ? 1 : 0;
        if (i % 100 == 99)
            browserServed("after " + std::to_string(i + 1) + " downloads");
    }
    std::printf("movie downloads under way: %d of 600; the server holds: %s\n", started,
                child.ask("count").constData());
    // "vd+" announces a download that started, and only that.
    EXPECT_EQ(child.ask("camera"), QByteArray("camera"));
    int announced = 0;
    for (std::string text = watcher.receive(); text != "camera-active"; text = watcher.receive())
        announced += text == "vd+" ? 1 : 0;
    EXPECT_EQ(announced, started);
    // The downloads that started hold every file the server may send from; a small one, read
    // whole at once, is still served.
    browserServed("with the downloads");

    // The companion comes now, from an address of its own, and gets in.
    WebSocketClient companion(serverPort, "/wifiwebsocket", {}, std::chrono::seconds(60), "127.0.0.10");
    ASSERT_TRUE(companion.connected()) << "the companion was kept out";
    companion.send("activate-photo-capture");
    ASSERT_EQ(child.ask("active"), QByteArray("active 1"));

    // Bare connections from sixteen other addresses, in a loop, the last 3,000 held open; the
    // shutter is pressed after each 300, and the companion fetches every new photo.
    std::deque<int> storm;
    int shots = 0;
    for (int round = 0; round < 15; ++round) {
        for (int i = 0; i < 300; ++i) {
            const int fd = connectFrom("127.0.1." + std::to_string(1 + i % 16), serverPort);
            if (fd >= 0)
                storm.push_back(fd);
            while (storm.size() > 3000) {
                ::close(storm.front());
                storm.pop_front();
            }
        }
        browserServed("storm round " + std::to_string(round));
        const QByteArray shot = child.ask("shoot");
        EXPECT_TRUE(shot.startsWith("ok ")) << "round " << round << ": " << shot.constData();
        if (!shot.startsWith("ok "))
            continue;
        ++shots;
        // The reserve is there for the app, not used up by the storm.
        EXPECT_GE(shot.mid(3).toInt(), 64) << "descriptors left in round " << round;
        if (round == 14)
            std::printf("descriptors left to the app during the storm: %s\n", shot.mid(3).constData());
        std::string announcement = companion.receive();
        while (announcement.rfind("photo-capture::", 0) != 0)
            announcement = companion.receive();
        const std::string id = announcement.substr(15, announcement.find("#####") - 15);
        const Reply photo =
            HttpClient(serverPort, std::chrono::seconds(60), "127.0.0.10").request("/photo-capture?s=" + id);
        EXPECT_EQ(photo.status, 200) << "round " << round;
        EXPECT_GT(photo.body.size(), 1000u);
    }
    EXPECT_EQ(shots, 15);
    const QByteArray kept = child.ask("quit");
    EXPECT_EQ(kept, QByteArray("frames 18 records 18 originals 18")) << "record and files, both or neither";
    for (int fd : downloads)
        ::close(fd);
    for (int fd : storm)
        ::close(fd);
    EXPECT_EQ(child.finish(), 0) << "the child ended abnormally";
}

} // namespace
