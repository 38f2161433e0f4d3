// The Wi-Fi assistant's server against nginx on the same files, in one run, on 127.0.0.1 only:
// thumbnail requests per second over 4 keep-alive connections (target: at least 0.9x nginx) and
// the throughput of one large movie download. nginx runs from a temporary prefix of its own on
// a free port and is stopped at the end.
#include "BenchSupport.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/HttpServer.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"

#include "WrkClient.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Frames are numbered 1 to 24 in the URLs but 0 to 23 in the vectors, so sizes[0] belongs to
// /thumbnail/1.jpg.
constexpr int kFrames = 24;
constexpr int kConnections = 4;
// A whole multiple of the 1 MiB block that main() writes (256 blocks), so the file ends exactly
// here and movieRate() can demand this very length.
constexpr qint64 kMovieBytes = 256LL * 1024 * 1024;
constexpr int kMovieRounds = 3;
// Set from the command line.
int kRequestsPerConnection = 10000;
// An odd count gives median() a true middle value; with an even one it takes the upper of the
// middle two.
int kRounds = 9;
// main() replaces 0 before anything uses it, so nginx gets a real worker count and the child
// process gets the same number as its parent.
int kServerThreads = 0; // 0: the assistant's own setting
int kWrkSeconds = 5;
// --abuse-server sets this flag too, so that photo() makes the large originals in the child;
// kAbuseServer then tells the two processes apart.
bool kAbuse = false;       // --abuse: a good client with and without hostile ones
bool kAbuseServer = false; // --abuse-server: the server side of --abuse, in a child process
int kAbuseSeconds = 10;

using SteadyClock = std::chrono::steady_clock;

// Returns a connected loopback socket that the caller must close, or -1 with nothing left open.
int connectTo(std::uint16_t port, bool v6, int receiveBuffer = 0) {
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Has to come before connect(): TCP settles its window scaling in the handshake, so a later
    // change would not shape the connection the same way.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    int rc;
    if (v6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    // Requests are small single writes; without this Nagle's algorithm could hold one back and the
    // wait would be counted as server time.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // After 30 seconds of silence recv() fails, which Connection::get() reports as -1, so a
    // stalled server ends a run as an error and does not hang it.
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return fd;
}

// A free port on 127.0.0.1 for nginx (taken by the kernel, then released).
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the kernel to choose one; getsockname() then reads back the
    // choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One keep-alive HTTP/1.1 connection sending one request at a time, as a browser does. Reads
// each response whole (Content-Length framing) and answers the body's length, or -1.
class Connection {
  public:
    // A failed connect leaves fd_ at -1: ok() tells it, and get() then answers -1 because send()
    // fails. The 1 MiB buffer must hold a whole response header, while bodies may be larger.
    explicit Connection(std::uint16_t port, bool v6 = false)
        : fd_(v6 ? connectTo(port, true) : connectTo(port, false)), buffer_(1 << 20) {}
    ~Connection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // Collects bytes from the start of the buffer until the blank line, reads status and length
    // from the header, then drains the rest of the body over the same buffer. The body is counted,
    // not kept or compared. After -1 the place in the stream is unknown, so the connection should
    // not be used again.
    long long get(const std::string& request, int* status) {
        // A partial send counts as failure. MSG_NOSIGNAL turns a connection closed by the server
        // into an error return where SIGPIPE would end the process.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return -1;
        std::size_t have = 0;
        std::size_t headerEnd = std::string::npos;
        while (headerEnd == std::string::npos) {
            // With a full buffer the next recv() would ask for zero bytes and answer 0, as a
            // closed connection does; a header this long is given up here.
            if (have == buffer_.size())
                return -1;
            const ssize_t got = ::recv(fd_, buffer_.data() + have, buffer_.size() - have, 0);
            if (got <= 0)
                return -1;
            have += static_cast<std::size_t>(got);
            const std::string_view view(buffer_.data(), have);
            headerEnd = view.find("\r\n\r\n");
        }
        // "HTTP/1.1 " is nine characters long, so the status digits start at offset 9.
        const std::string_view head(buffer_.data(), headerEnd);
        *status = std::atoi(head.data() + 9);
        long long length = 0;
        // Starts at the first line break, which skips the status line. The last header line has no
        // break after it inside head: find() then gives npos, and substr() cuts the huge count
        // down to the end of the view.
        for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;
             at = head.find("\r\n", at + 2)) {
            const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            // "content-length:" has 15 characters and may come in any case. The value is copied
            // into a string because a view has no terminating zero for atoll(), which skips the
            // space in front.
            if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0)
                length = std::atoll(std::string(line.substr(15)).c_str());
        }
        // Part of the body often arrives with the header. With a 200-byte header (headerEnd 196),
        // 1500 bytes received and a length of 5000, 1500 - 196 - 4 = 1300 body bytes are here and
        // 3700 remain.
        long long remaining = length - static_cast<long long>(have - headerEnd - 4);
        while (remaining > 0) {
            // Asking for no more than what remains keeps the count from running below zero in this
            // loop.
            const ssize_t got =
                ::recv(fd_, buffer_.data(), std::min<std::size_t>(buffer_.size(), remaining), 0);
            if (got <= 0)
                return -1;
            remaining -= got;
        }
        // A negative rest means that more bytes came with the header than it announced. A response
        // without Content-Length counts as length 0, so it passes here only if no body bytes came
        // with it.
        return remaining == 0 ? length : -1;
    }

  private:
    int fd_;
    std::vector<char> buffer_;
};

// HTTP/1.1 requires the Host line, and the blank line at the end closes the request, which has no
// body.
std::string request(const std::string& target, std::uint16_t port) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: keep-alive\r\n\r\n";
}

// Thumbnail requests per second over kConnections connections, each sending a fixed count.
double thumbnailRate(std::uint16_t port, const std::vector<long long>& sizes, bool* correct) {
    // Shared by the client threads, hence atomic. One wrong length or status clears it and ends
    // that thread early, so the returned rate, which assumes the full number of requests, has a
    // meaning only when *correct is true.
    std::atomic<bool> good{true};
    std::vector<std::thread> threads;
    const auto start = SteadyClock::now();
    for (int c = 0; c < kConnections; ++c) {
        threads.emplace_back([&, c] {
            Connection connection(port);
            if (!connection.ok()) {
                good = false;
                return;
            }
            // Built before the loop so that the client spends no time on strings between requests.
            std::vector<std::string> requests;
            for (int f = 1; f <= kFrames; ++f)
                requests.push_back(request("/thumbnail/" + std::to_string(f) + ".jpg", port));
            for (int i = 0; i < kRequestsPerConnection; ++i) {
                // The connections start seven frames apart, at 0, 7, 14 and 21, so they do not ask
                // for the same file in step. Connection 3 wraps at its fourth request: (3 + 21) %
                // 24 = 0.
                const int frame = (i + c * 7) % kFrames;
                int status = 0;
                if (connection.get(requests[std::size_t(frame)], &status) != sizes[std::size_t(frame)] ||
                    status != 200) {
                    good = false;
                    return;
                }
            }
        });
    }
    // The clock stops when the slowest connection is done, so the rate is that of the whole load.
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    *correct = good;
    return kConnections * kRequestsPerConnection / seconds;
}

// Megabytes per second of one download of the movie.
double movieRate(std::uint16_t port, bool* correct) {
    // Connected before the clock starts, so the time covers the request and the transfer alone. If
    // the connect failed, get() answers -1 and *correct becomes false.
    Connection connection(port);
    int status = 0;
    const auto start = SteadyClock::now();
    const long long got = connection.get(request("/mov/1.mov", port), &status);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    *correct = connection.ok() && status == 200 && got == kMovieBytes;
    return kMovieBytes / (1024.0 * 1024.0) / seconds;
}

// Takes a copy because it sorts; the callers' vectors stay in round order, which the per-round
// movie ratios rely on. For {1, 2, 3, 4} it answers values[2], which is 3.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QByteArray photo(int seed) {
    // The abuse run needs originals of a real camera's size (12 MP, several MB).
    QImage image =
        kAbuse ? QImage(4000, 3000, QImage::Format_RGB32) : QImage(1200, 900, QImage::Format_RGB32);
    // The seed picks the hue, so neighbouring frames differ: seed 10 gives 370 % 360 = 10 degrees.
    image.fill(QColor::fromHsv((seed * 37) % 360, 180, 200));
    // Random pixels hardly compress, which is what brings the JPEG to several MB. Each RGB32 pixel
    // is one quint32, so a line takes width() values. The noise covers the fill colour above.
    if (kAbuse) {
        for (int y = 0; y < image.height(); ++y)
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(image.scanLine(y)),
                                                  image.width());
    }
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(seed));
    // The painter must let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// The folder `prefix` must exist already; main() creates it along with the www folders below it.
bool writeNginxConfig(const QString& prefix, const QString& root, std::uint16_t port) {
    QFile config(prefix + QStringLiteral("/nginx.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // Each arg() call fills the lowest marker left, in every place it occurs, so the calls must
    // follow the order %1 workers, %2 prefix, %3 port, %4 root. "daemon off" keeps nginx as the
    // direct child of QProcess, so that terminate() in main() reaches it.
    const QString text = QStringLiteral("user root root;\n"
                                        "worker_processes %1;\n"
                                        "daemon off;\n"
                                        "pid %2/nginx.pid;\n"
                                        "error_log %2/error.log warn;\n"
                                        "events { worker_connections 1024; }\n"
                                        "http {\n"
                                        "  access_log off;\n"
                                        "  sendfile on;\n"
                                        "  tcp_nodelay on;\n"
                                        // Header and a small body in one segment, as ours go.
                                        "  tcp_nopush on;\n"
                                        "  keepalive_requests 1000000;\n"
                                        "  keepalive_timeout 65;\n"
                                        "  client_body_temp_path %2/body;\n"
                                        "  proxy_temp_path %2/proxy;\n"
                                        "  fastcgi_temp_path %2/fastcgi;\n"
                                        "  uwsgi_temp_path %2/uwsgi;\n"
                                        "  scgi_temp_path %2/scgi;\n"
                                        "  types { image/jpeg jpg; application/octet-stream mov; }\n"
                                        "  server {\n"
                                        // One listening socket per worker: without it one worker
                                        // may take every connection and leave the others idle.
                                        "    listen 127.0.0.1:%3 reuseport;\n"
                                        "    root %4;\n"
                                        "  }\n"
                                        "}\n")
                             .arg(kServerThreads)
                             .arg(prefix)
                             .arg(port)
                             .arg(root);
    return config.write(text.toUtf8()) > 0;
}

bool waitForPort(std::uint16_t port) {
    // A refused connect on loopback returns at once, so 100 tries with 50 ms between them give
    // nginx about 5 seconds to listen.
    for (int i = 0; i < 100; ++i) {
        const int fd = connectTo(port, false);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace

namespace {

// --- The abuse run ---
//
// The server runs in a child process whose descriptor limit is 1024, soft and hard (raising it
// cannot help there), as on a machine where that is the limit; this process plays the clients
// and asks the child over a pipe for its descriptors, its memory and the shutter.

constexpr rlim_t kServerDescriptorLimit = 1024;

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    // A line such as "VmRSS:   123456 kB" becomes "123456 kB" after mid(6) and trimming; its first
    // word divided by 1024 gives 120.6 MiB. The file is read whole because files under /proc
    // report a size of zero.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Looks at the calling process, so it tells about the server only when the child runs it, for its
// "fds" answer.
int openDescriptors() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// A socket from `source` (an address of 127/8 stands for another machine) to the server; with
// `wait`, connected, else still connecting.
int connectFrom(const std::string& source, std::uint16_t port, bool wait, int receiveBuffer = 0) {
    // Without `wait` the socket is non-blocking: connect() returns at once with EINPROGRESS, which
    // counts as success below, and the caller gets a socket whose handshake may still be under
    // way.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    // The port stays zero, so bind() fixes just the source address and the kernel picks a port for
    // each socket.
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

// The child: the assistant's server on 127.0.0.1 and ::1 under the low limit, answering one
// command a line ("fds", "rss", "shoot", "quit") on the main thread.
int serveForAbuse(QApplication& app, Project* project, const std::vector<long long>& sizes) {
    HttpServer::Options options = PhotoVideoTransferConnection::serverOptions();
    // The kernel picks the port, and the "ready" line below carries it to the parent.
    options.port = 0;
    options.loopbackOnly = true;
    options.ipv6 = true;
    options.serviceName.clear();
    options.threads = kServerThreads;
    HttpServer server(options);
    PhotoVideoTransferConnection::attachToServer(server);
    Error error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error.description));
        return 1;
    }
    // ServerProcess::start() parses this one line, for example "ready 40123 5321 5290" and so on
    // with a size for each frame. Anything else printed to stdout before it would make the start
    // fail.
    std::printf("ready %u", server.port());
    for (long long size : sizes)
        std::printf(" %lld", size);
    std::printf("\n");
    // Standard output is a pipe here and so fully buffered; without the flush the parent would
    // wait for this line for ever.
    std::fflush(stdout);
    std::atomic<bool> done{false};
    // Far from the seeds 0 to 23 of the stored frames.
    int seed = 1000;
    const auto answer = [&](const std::string& command) {
        if (command == "fds") {
            // The number still free under the limit: with 40 open the answer is "fds 984".
            std::printf("fds %d\n", static_cast<int>(kServerDescriptorLimit) - openDescriptors());
        } else if (command == "rss") {
            std::printf("rss %.0f\n", residentMiB());
        } else if (command == "shoot") {
            // The shutter: a 12 MP frame stored with its previews, as the camera stores it.
            Snapshot* frame = project->addImage(photo(seed++));
            // createPreviewImagesForSnapshot() answers true on failure, hence the negation; main()
            // reads it the same way.
            const bool kept = frame != nullptr && !project->createPreviewImagesForSnapshot(frame, true);
            std::printf("shot %d\n", kept ? 1 : 0);
        } else {
            // "quit" lands here, and so does any word not known above. The answer "bye" has no
            // number, which ask() turns into 0.
            done = true;
            std::printf("bye\n");
        }
        std::fflush(stdout);
    };
    // getline() blocks, so it gets a thread of its own, while each answer runs on the main thread,
    // where the project was made. One command is finished before the next is read. When the parent
    // goes away the input ends, and the loop then sets `done`, so the child does not outlive it.
    std::thread reader([&] {
        std::string line;
        while (!done && std::getline(std::cin, line))
            Dispatch::mainSync([&] { answer(line); });
        done = true;
    });
    // This loop must keep turning while the reader lives: mainSync() waits for the main thread,
    // and the server's routes need it now and then as well.
    while (!done)
        app.processEvents(QEventLoop::AllEvents, 50);
    // "quit" sets `done` from within the reader's own mainSync() call, so the reader leaves its
    // loop as soon as that call returns.
    reader.join();
    server.stop();
    return 0;
}

// The child, over two pipes; one question at a time from any thread.
class ServerProcess {
  public:
    bool start(const char* program) {
        // All four ends close on exec, while the copies that dup2() makes at 0 and 1 stay open.
        // The child therefore keeps no write end of its own input and sees it end when the parent
        // closes its side.
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return false;
        // Made before fork() so that the child need not allocate memory between fork() and exec.
        const std::string threads = std::to_string(kServerThreads);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            // Resource limits survive exec, so the new program starts under this one. The call
            // comes after the pipes are in place, and if exec fails the child exits, the pipe
            // closes and the parent reads an empty line.
            const rlimit low{kServerDescriptorLimit, kServerDescriptorLimit};
            ::setrlimit(RLIMIT_NOFILE, &low);
            ::execl("/proc/self/exe", program, "--abuse-server", "--server-threads", threads.c_str(),
                    nullptr);
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = ::fdopen(toChild[1], "w");
        out_ = ::fdopen(fromChild[0], "r");
        // "ready <port> <thumbnail sizes>"
        std::istringstream ready(line());
        std::string word;
        int port = 0;
        if (!(ready >> word >> port) || word != "ready")
            return false;
        port_ = static_cast<std::uint16_t>(port);
        // Stops at the end of the line, so the child decides how many sizes there are.
        for (long long size; ready >> size;)
            sizes_.push_back(size);
        return pid_ > 0;
    }
    const std::vector<long long>& thumbnailSizes() const { return sizes_; }
    // Asks for an orderly end, closes both pipes and waits for the child, so no zombie is left.
    // Threads that call ask() must have been joined by then.
    ~ServerProcess() {
        if (pid_ > 0) {
            ask("quit");
            ::fclose(in_);
            ::fclose(out_);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::uint16_t port() const { return port_; }
    // The number in the child's answer.
    double ask(const char* command) {
        // The shutter thread and the main thread ask at the same time during the storm; the lock
        // is held until the answer is in, so each gets the reply to its own question.
        std::lock_guard lock(mutex_);
        std::fprintf(in_, "%s\n", command);
        std::fflush(in_);
        const std::string answer = line();
        const auto space = answer.find(' ');
        // "fds 812" gives 812. A reply without a space, or none from a child that has died, gives
        // 0, so a lost "shoot" counts as a frame not stored.
        return space == std::string::npos ? 0 : std::atof(answer.c_str() + space + 1);
    }

  private:
    std::string line() {
        char text[4096];
        return std::fgets(text, sizeof(text), out_) != nullptr ? std::string(text) : std::string();
    }

    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    std::uint16_t port_ = 0;
    std::vector<long long> sizes_;
    std::mutex mutex_;
};

struct GoodLoad {
    double requestsPerSecond = 0;
    double p99Milliseconds = 0;
    long errors = 0;
};

// A good client (a browser or the companion: 4 keep-alive connections, from ::1) fetching
// thumbnails for kAbuseSeconds, each response checked.
GoodLoad goodClient(std::uint16_t port, const std::vector<long long>& sizes) {
    constexpr int kClientConnections = 4;
    std::atomic<long> errors{0};
    // Each thread adds to its own inner list, and the outer vector keeps its size, so no lock is
    // needed.
    std::vector<std::vector<float>> latencies(kClientConnections);
    std::vector<std::thread> threads;
    const auto end = SteadyClock::now() + std::chrono::seconds(kAbuseSeconds);
    for (int c = 0; c < kClientConnections; ++c) {
        threads.emplace_back([&, c] {
            auto connection = std::make_unique<Connection>(port, true);
            // The deadline is checked between requests, so one begun just before the end is still
            // finished and counted.
            for (int i = 0; SteadyClock::now() < end; ++i) {
                const int frame = (i + c * 7) % kFrames;
                int status = 0;
                const auto start = SteadyClock::now();
                const std::string text = "GET /thumbnail/" + std::to_string(frame + 1) +
                                         ".jpg HTTP/1.1\r\nHost: [::1]\r\nConnection: keep-alive\r\n\r\n";
                if (!connection->ok() || connection->get(text, &status) != sizes[std::size_t(frame)] ||
                    status != 200) {
                    ++errors;
                    // A failed exchange may leave part of a response unread, so the client goes on
                    // with a new connection. The failure adds to the errors but not to the
                    // latencies.
                    connection = std::make_unique<Connection>(port, true);
                    continue;
                }
                latencies[std::size_t(c)].push_back(
                    std::chrono::duration<float, std::milli>(SteadyClock::now() - start).count());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<float> all;
    for (const auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    GoodLoad load;
    // Correct responses alone are counted, over the planned duration.
    load.requestsPerSecond = double(all.size()) / kAbuseSeconds;
    // With 1000 samples this is index 990; with 100 it is index 99, the slowest. The index stays
    // below the size for any list that is not empty.
    load.p99Milliseconds = all.empty() ? 0 : all[all.size() * 99 / 100];
    load.errors = errors;
    return load;
}

// `count` clients from `addresses` addresses of `network` in turn (from .first on), each asking
// for target(i) and then reading nothing.
std::vector<int> nonReaders(std::uint16_t port, const std::function<std::string(int)>& target, int count,
                            const std::string& network, int first, int addresses) {
    // The caller must close these. Clients that could not connect or send are left out, so there
    // may be fewer than `count`.
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        // With first 2 and addresses 4 the sources run from .2 to .5, and client 5 gets .3 again.
        // The small receive buffer fills at once, so most of a large response stays on the
        // server's side.
        const int fd = connectFrom(network + std::to_string(first + i % addresses), port, true, 4096);
        const std::string text = "GET " + target(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (fd >= 0 && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) > 0)
            fds.push_back(fd);
        else if (fd >= 0)
            ::close(fd);
    }
    return fds;
}

// Bare connections from 16 addresses in a loop (the last 3,000 held), and the shutter pressed
// every second, until stopped.
class Storm {
  public:
    Storm(std::uint16_t port, ServerProcess& server) : port_(port), server_(server) {
        // Started in the constructor's body, when the flag and the counters that the threads use
        // have been initialised.
        connector_ = std::thread([this] {
            std::deque<int> held;
            for (int i = 0; !stopping_; ++i) {
                const int fd = connectFrom("127.0.1." + std::to_string(1 + i % 16), port_, false);
                if (fd >= 0) {
                    held.push_back(fd);
                    ++connects_;
                }
                // The oldest go first. At about 450 a second, 3000 held sockets are the
                // connections of the last 6 to 7 seconds.
                while (held.size() > 3000) {
                    ::close(held.front());
                    held.pop_front();
                }
                // About 450 a second, as the storm seen on a real network.
                std::this_thread::sleep_for(std::chrono::microseconds(2200));
            }
            for (int fd : held)
                ::close(fd);
        });
        shutter_ = std::thread([this] {
            while (!stopping_) {
                // Counted before the question, whose answer is awaited on the next line. Once the
                // thread is joined each press has its result, so presses and stored can be
                // compared.
                ++presses_;
                stored_ += server_.ask("shoot") == 1 ? 1 : 0;
                // One second in ten steps, so that stop() does not wait a full second for this
                // thread.
                for (int i = 0; i < 10 && !stopping_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~Storm() { stop(); }
    // May be called twice: runAbuse() calls it to read final counters and the destructor calls it
    // again, when joinable() is false and nothing happens.
    void stop() {
        stopping_ = true;
        if (connector_.joinable())
            connector_.join();
        if (shutter_.joinable())
            shutter_.join();
    }
    long connects() const { return connects_; }
    int presses() const { return presses_; }
    int stored() const { return stored_; }

  private:
    std::uint16_t port_;
    ServerProcess& server_;
    std::atomic<bool> stopping_{false};
    std::atomic<long> connects_{0};
    std::atomic<int> presses_{0};
    std::atomic<int> stored_{0};
    std::thread connector_;
    std::thread shutter_;
};

// Measures the same good client three times, alone, in the storm and in the burst, against one
// child process, so that the first result is the yardstick for the other two. Returns 0 when no
// good response was wrong and each shutter press stored a frame.
int runAbuse(const char* program) {
    // A server process that died answers no question: its pipe must not end this one.
    std::signal(SIGPIPE, SIG_IGN);
    // This side holds a few thousand sockets.
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    // Raises the soft limit to the hard one, as far as a process may go without privileges. The
    // child sets its own lower limit after the fork.
    own.rlim_cur = own.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &own);
    ServerProcess server;
    if (!server.start(program)) {
        std::fprintf(stderr, "the server process did not start\n");
        return 1;
    }
    const std::uint16_t port = server.port();
    const std::vector<long long>& sizes = server.thumbnailSizes();
    goodClient(port, sizes); // warm-up: page cache, frame list
    const GoodLoad alone = goodClient(port, sizes);

    // The storm: 510 movie downloads from 4 addresses that read nothing, bare connections from 16
    // others, the shutter every second.
    const std::vector<int> movies = nonReaders(
        port, [](int) { return std::string("/mov/1.mov"); }, 510, "127.0.0.", 2, 4);
    GoodLoad stormy;
    double leftDuringStorm = 0;
    long connects = 0;
    int presses = 0;
    int stored = 0;
    {
        // The scope ends the storm's threads before the burst starts, and before `server`, which
        // they refer to, goes away.
        Storm storm(port, server);
        stormy = goodClient(port, sizes);
        // Asked while the storm still runs and the 510 downloads are still open; after stop() the
        // number would look better than it was.
        leftDuringStorm = server.ask("fds");
        // Stops before the counters are read, or a press still waiting for its answer would look
        // like a lost frame.
        storm.stop();
        connects = storm.connects();
        presses = storm.presses();
        stored = storm.stored();
    }
    for (int fd : movies)
        ::close(fd);

    // The burst: 300 requests for 12 MP originals from 10 addresses, reading nothing.
    const double before = server.ask("rss");
    const std::vector<int> large = nonReaders(
        port, [](int i) { return "/large/" + std::to_string(i % kFrames + 1) + ".jpg"; }, 300, "127.0.2.", 1,
        10);
    const GoodLoad bursty = goodClient(port, sizes);
    // Read while the 300 sockets are still open, because closing them lets the server drop what it
    // holds for them.
    const double during = server.ask("rss");
    const double leftDuringBurst = server.ask("fds");
    for (int fd : large)
        ::close(fd);

    std::printf("abuse run: the server in a process limited to %d descriptors; a good client (4 keep-alive\n"
                "connections from ::1) fetching thumbnails for %d s each time:\n",
                static_cast<int>(kServerDescriptorLimit), kAbuseSeconds);
    std::printf("                                    requests/s    p99 ms   errors   p99 / alone\n");
    std::printf("  alone                           %12.0f  %8.2f  %7ld\n", alone.requestsPerSecond,
                alone.p99Milliseconds, alone.errors);
    // With 2.00 ms alone and 3.00 ms under load the last column shows 1.50. It shows 0 when the
    // run alone has no p99 to divide by.
    const auto row = [&](const char* name, const GoodLoad& load) {
        std::printf("  %-30s  %12.0f  %8.2f  %7ld  %8.2f (target: at most 2.00)\n", name,
                    load.requestsPerSecond, load.p99Milliseconds, load.errors,
                    alone.p99Milliseconds > 0 ? load.p99Milliseconds / alone.p99Milliseconds : 0);
    };
    row("storm", stormy);
    row("300 /large/N non-readers", bursty);
    std::printf("storm: 510 movie downloads reading nothing from 4 addresses, %ld bare connections from 16\n"
                "others; the shutter pressed %d times, %d frames stored; descriptors left to the app: %.0f\n",
                connects, presses, stored, leftDuringStorm);
    std::printf("burst: server RSS %.0f MiB before, %.0f MiB during (%.0f MiB more; target: under 256); "
                "descriptors left: %.0f\n",
                before, during, during - before, leftDuringBurst);
    // The p99 and memory targets are printed for the reader but do not count here; the exit code
    // rests on errors and lost frames.
    const bool good = alone.errors == 0 && stormy.errors == 0 && bursty.errors == 0 && stored == presses;
    std::printf("every good response complete and correct, every frame stored: %s\n", good ? "yes" : "NO");
    return good ? 0 : 1;
}

} // namespace

// Plays one of three parts: the comparison with nginx, the parent of the abuse run, or the server
// child that this parent starts. The comparison and the child share the set-up of store, frames
// and movie, while the parent returns before it.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The two flags take no value, so they are looked for at every position before the options
    // with values are read in pairs.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--abuse")
            kAbuse = true;
        if (std::string(argv[i]) == "--abuse-server")
            kAbuse = kAbuseServer = true;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--abuse" || option == "--abuse-server") {
            // Together with the loop's i += 2 this moves on by one, past the flag alone. In
            // "--abuse --seconds 5", i goes 1, 0, 2 and then meets "--seconds" with its value.
            --i;
            continue;
        }
        // atoi() gives 0 for text that is no number, and this raises it to 1. So --server-threads
        // cannot yield 0, which stays the sign for "not given".
        const int value = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--server-threads")
            kServerThreads = value;
        else if (option == "--requests")
            kRequestsPerConnection = value;
        else if (option == "--rounds")
            kRounds = value;
        else if (option == "--wrk-seconds")
            kWrkSeconds = value;
        else if (option == "--seconds")
            kAbuseSeconds = value;
    }
    if (kServerThreads == 0)
        kServerThreads = PhotoVideoTransferConnection::serverOptions().threads;
    // Leaves before QApplication and the store exist, so ServerProcess::start() forks while this
    // program has started no threads of its own.
    if (kAbuse && !kAbuseServer)
        return runAbuse(argv[0]);
    // Declared before the store, the nginx process and the server, so it is destroyed after them,
    // and the folder goes when its users have gone.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/framedesk-wifi-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    // Both variables must be set before the application and the store are created, to keep the
    // bench out of the user's own folders.
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    // Checked before the slow set-up. The abuse child skips it, as it does not use nginx.
    if (!kAbuse && QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                                  {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                       .isEmpty()) {
        std::fprintf(stderr, "nginx is not installed (nginx-light)\n");
        return 2;
    }

    // The app's store with one project of kFrames frames, stored as the camera stores them.
    QDir().mkpath(home.path() + QStringLiteral("/Documents"));
    // Owns the context until main() ends; `context`, the model and the project all depend on it.
    const std::unique_ptr<ManagedObjectContext> store =
        benchsupport::openFrameStore(home.path() + QStringLiteral("/Documents"));
    if (!store)
        return 1;
    ManagedObjectContext& context = *store;
    Model* model = benchsupport::startModel(context);
    Error error;
    Project* project = model->createNewProject(QStringLiteral("Bench"));
    model->setCurrentProject(project);
    std::vector<long long> sizes;
    std::vector<QString> thumbnails;
    for (int i = 0; i < kFrames; ++i) {
        Snapshot* frame = project->addImage(photo(i));
        if (frame == nullptr || project->createPreviewImagesForSnapshot(frame, true)) {
            std::fprintf(stderr, "could not store frame %d\n", i);
            return 1;
        }
        thumbnails.push_back(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame));
        // The size of the file on disk is the body length that both servers must deliver; the
        // clients compare each thumbnail response with it.
        sizes.push_back(QFileInfo(thumbnails.back()).size());
    }
    const QString movieFolder = ProjectFolders::exportedVideosFolder(project->uniqueID());
    QDir().mkpath(movieFolder);
    const QString movie = movieFolder + QStringLiteral("/bench.mov");
    {
        // The inner scope closes the file, which writes out what is still buffered before a server
        // reads it.
        QFile file(movie);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 written = 0; written < kMovieBytes; written += block.size()) {
            // One MiB is 262144 values of four bytes. The block is filled afresh each time, so no
            // two parts of the movie repeat by design.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block);
        }
    }

    // nginx serves the very same files under the same paths (links into the app's folders).
    const QString prefix = home.path() + QStringLiteral("/nginx");
    const QString root = prefix + QStringLiteral("/www");
    QDir().mkpath(root + QStringLiteral("/thumbnail"));
    QDir().mkpath(root + QStringLiteral("/mov"));
    // thumbnails[0] becomes thumbnail/1.jpg, the numbering that thumbnailRate() asks for.
    for (int i = 0; i < kFrames; ++i)
        QFile::link(thumbnails[std::size_t(i)], QStringLiteral("%1/thumbnail/%2.jpg").arg(root).arg(i + 1));
    QFile::link(movie, root + QStringLiteral("/mov/1.mov"));
    const std::uint16_t nginxPort = freePort();
    if (!kAbuse && !writeNginxConfig(prefix, root, nginxPort))
        return 1;
    QProcess nginx;
    nginx.setProgram(QStringLiteral("nginx"));
    nginx.setArguments({QStringLiteral("-p"), prefix, QStringLiteral("-c"),
                        prefix + QStringLiteral("/nginx.conf"), QStringLiteral("-e"),
                        prefix + QStringLiteral("/error.log")});
    if (!kAbuse)
        nginx.start();
    // waitForStarted() only tells that the process runs; the port answers when nginx has read its
    // configuration and listens.
    if (!kAbuse && (!nginx.waitForStarted() || !waitForPort(nginxPort))) {
        std::fprintf(stderr, "nginx did not start: %s\n", nginx.readAllStandardError().constData());
        return 1;
    }

    // The child turns off here, with frames and movie in place, and main()'s objects stay alive
    // while it serves.
    if (kAbuseServer)
        return serveForAbuse(app, project, sizes);

    HttpServer::Options options = PhotoVideoTransferConnection::serverOptions();
    options.port = 0;
    options.loopbackOnly = true;
    options.serviceName.clear();
    options.threads = kServerThreads;
    HttpServer server(options);
    PhotoVideoTransferConnection::attachToServer(server);
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error.description));
        return 1;
    }
    const std::uint16_t ownPort = server.port();

    // The routes wait for the main thread now and then (the first request takes the frame
    // list): the load runs on other threads while this one turns its event loop.
    const auto offMain = [&app](auto fn) {
        auto future = std::async(std::launch::async, fn);
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            app.processEvents();
        return future.get();
    };

    bool allCorrect = true;
    std::vector<double> own;
    std::vector<double> peer;
    std::vector<double> ratios; // per round: the two runs of a round sit side by side in time
    // Warm-up (page cache, frame list, nginx workers), then interleaved rounds.
    offMain([&] {
        bool correct = true;
        thumbnailRate(ownPort, sizes, &correct);
        // Each call overwrites `correct`, so it is folded into the total straight after every run.
        allCorrect &= correct;
        thumbnailRate(nginxPort, sizes, &correct);
        allCorrect &= correct;
        return 0;
    });
    for (int round = 0; round < kRounds; ++round) {
        offMain([&] {
            bool correct = true;
            own.push_back(thumbnailRate(ownPort, sizes, &correct));
            allCorrect &= correct;
            peer.push_back(thumbnailRate(nginxPort, sizes, &correct));
            allCorrect &= correct;
            // 90000 against 100000 requests per second gives 0.90, just on the target.
            ratios.push_back(own.back() / peer.back());
            return 0;
        });
    }
    std::vector<double> ownMovie;
    std::vector<double> peerMovie;
    for (int round = 0; round < kMovieRounds; ++round) {
        offMain([&] {
            bool correct = true;
            ownMovie.push_back(movieRate(ownPort, &correct));
            allCorrect &= correct;
            peerMovie.push_back(movieRate(nginxPort, &correct));
            allCorrect &= correct;
            return 0;
        });
    }

    // The app's share of a thumbnail request: the route alone, without the network.
    const double routeMicroseconds = offMain([] {
        // Calls the route as a plain function, without socket or parsing, so the difference from a
        // full request is the cost of the HTTP server and the network.
        PhotoVideoTransferConnection connection{HttpRequest{}};
        constexpr int kCalls = 200000;
        const auto start = SteadyClock::now();
        for (int i = 0; i < kCalls; ++i) {
            const auto response = connection.httpResponseForMethod(
                "GET", "/thumbnail/" + std::to_string(i % kFrames + 1) + ".jpg");
            // The negative result cannot be a time; the check routeMicroseconds > 0 further down
            // turns it into a failed run.
            if (!response || !response->content())
                return -1.0;
        }
        return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count() / kCalls;
    });

    const double ownRate = median(own);
    const double peerRate = median(peer);
    std::vector<double> movieRatios;
    // Both vectors get one entry per round, so equal indices belong to the same round.
    for (std::size_t i = 0; i < ownMovie.size(); ++i)
        movieRatios.push_back(ownMovie[i] / peerMovie[i]);
    std::printf("same work on both sides: the same files under the same paths, the same client, %d server\n"
                "threads and as many nginx workers\n",
                kServerThreads);
    std::printf(
        "thumbnails (%d frames, %lld-%lld bytes), %d keep-alive connections x %d requests, median of %d "
        "rounds, %d server threads / nginx workers:\n",
        kFrames, *std::min_element(sizes.begin(), sizes.end()), *std::max_element(sizes.begin(), sizes.end()),
        kConnections, kRequestsPerConnection, kRounds, kServerThreads);
    std::printf("  Wi-Fi server  %10.0f requests/s\n", ownRate);
    std::printf("  nginx         %10.0f requests/s\n", peerRate);
    // Need not equal the quotient of the two rates printed above, since those medians may come
    // from different rounds.
    std::printf("  ratio         %10.2f (median of the rounds' ratios; target: at least 0.90)\n",
                median(ratios));
    std::printf("  the thumbnail route alone (no network): %.2f us per request\n", routeMicroseconds);
    std::printf("large file (%lld MiB movie, one connection, median of %d):\n", kMovieBytes / (1024 * 1024),
                kMovieRounds);
    std::printf("  Wi-Fi server  %10.0f MiB/s\n", median(ownMovie));
    std::printf("  nginx         %10.0f MiB/s\n", median(peerMovie));
    std::printf("  ratio         %10.2f\n", median(movieRatios));
    allCorrect &= routeMicroseconds > 0;
    // Covers the bench's own client; the result of compareWithWrk() comes later and goes into the
    // exit code. Missing the speed target changes neither.
    std::printf("every response complete and correct: %s\n", allCorrect ? "yes" : "NO");
    // The outside client, after the bench's own.
    allCorrect &=
        offMain([&] { return wifibench::compareWithWrk(ownPort, nginxPort, kFrames, kWrkSeconds); });

    server.stop();
    nginx.terminate();
    // nginx gets 5 seconds to end after terminate() and is killed if it has not; it has to be gone
    // before its temporary folder is removed.
    if (!nginx.waitForFinished(5000)) {
        nginx.kill();
        nginx.waitForFinished(5000);
    }

    // Done while the application, the store and the model still exist, as the locals are destroyed
    // only after the return.
    GlobalFunctions::setHooks({});
    return allCorrect ? 0 : 1;
}
