// The assistant's server seen over DNS-SD: the test runs itself again in network and mount
// namespaces of its own (a veth pair, a private /run with its own system bus and avahi-daemon),
// so no multicast leaves it and no daemon of the machine is touched. Skipped, with the reason,
// where namespaces cannot be made (not root, no unshare) or the daemons are not installed.
#include "platform/net/HttpServer.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Starts the assistant's server on a private network and checks that a DNS-SD browser finds it by
// name at its real port, and no longer finds it once it has stopped. The same test body runs in
// two processes, and this environment variable tells them apart. The outer process checks that
// namespaces and tools can be had, then starts its own executable under unshare with the variable
// set. The inner one builds the network, runs the server and browses for it. Its verdict comes
// back as an exit code and as printed test output, which the outer process reads to skip, fail or
// pass.
constexpr char kInnerVariable[] = "FRAMEDESK_DNSSD_INNER";

// An exit code of -1 stands for a program that gave none of its own: it did not start, ran out of
// time or crashed.
struct Ran {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end and blocks meanwhile. Error output is merged into the normal output,
// so that a failure message can quote what the tool complained about.
Ran run(const QString& program, const QStringList& arguments, int timeoutMs = 30000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
        // still runs.
        process.waitForFinished();
        return {-1, QStringLiteral("timed out: ") + program + QLatin1Char(' ') +
                        arguments.join(QLatin1Char(' '))};
    }
    // An exit code means something only after a normal exit, so a crash is turned into -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Returns the first tool that is not found, or an empty string when all are there. The sbin
// folders are searched as well, because daemons and network tools often live there and a PATH may
// leave them out.
QString missingTool() {
    for (const char* tool : {"unshare", "ip", "dbus-daemon", "avahi-daemon", "avahi-browse"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QString::fromLatin1(tool),
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty())
            return QString::fromLatin1(tool);
    }
    return {};
}

// avahi-browse's parsable lines escape characters as \DDD (decimal).
QString unescapeAvahi(const QString& text) {
    // Works on bytes, not characters, because each escape stands for one byte of UTF-8. "\195\169"
    // is two escapes that make a single é, so the text is decoded only once all bytes are
    // together.
    QByteArray out;
    const QByteArray in = text.toUtf8();
    for (int i = 0; i < in.size(); ++i) {
        // A backslash counts as an escape only with three digits after it; otherwise it is copied
        // as it is. "WiFi\032Assistant" becomes "WiFi Assistant", since 032 is decimal 32, a
        // space.
        if (in[i] == '\\' && i + 3 < in.size() && std::isdigit(static_cast<unsigned char>(in[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(in[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(in[i + 3]))) {
            out.append(static_cast<char>(in.mid(i + 1, 3).toInt()));
            // Skips the three digits; the loop's own step moves past the backslash.
            i += 3;
        } else {
            out.append(in[i]);
        }
    }
    return QString::fromUtf8(out);
}

// Inside the namespaces: the network, a system bus and an avahi-daemon of our own.
class PrivateNetwork {
  public:
    // Each step relies on the ones before it: the bus puts its files in the new /run, and
    // avahi-daemon needs both the bus and the interface. The first step that fails ends the setup.
    bool setUp(QString* failure) {
        // Hides the machine's /run inside this mount namespace only, so the daemons started below
        // do not meet the sockets or pid files of the real ones.
        if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=755") != 0) {
            *failure = QStringLiteral("cannot mount a private /run");
            return false;
        }
        // The fresh tmpfs is empty, so the folders the two daemons expect are made by hand.
        QDir().mkpath(QStringLiteral("/run/dbus"));
        QDir().mkpath(QStringLiteral("/run/avahi-daemon"));
        // A new network namespace has only a loopback link, and that one is down. The two ends of
        // a veth pair are created together, and each has to be up before the link carries
        // anything.
        const QList<QStringList> network = {
            {"link", "set", "lo", "up"},
            {"link", "add", "fdsd0", "type", "veth", "peer", "name", "fdsd1"},
            {"addr", "add", "10.231.0.1/24", "dev", "fdsd0"},
            {"addr", "add", "10.231.0.2/24", "dev", "fdsd1"},
            {"link", "set", "fdsd0", "up"},
            {"link", "set", "fdsd1", "up"},
        };
        for (const QStringList& step : network) {
            const Ran ran = run(QStringLiteral("ip"), step);
            if (ran.exitCode != 0) {
                *failure = QStringLiteral("ip %1: %2").arg(step.join(QLatin1Char(' ')), ran.output);
                return false;
            }
        }
        // With --fork the command returns once the bus is in the background; in the foreground it
        // would run into the time limit.
        const Ran bus =
            run(QStringLiteral("dbus-daemon"), {QStringLiteral("--system"), QStringLiteral("--fork")});
        if (bus.exitCode != 0) {
            *failure = QStringLiteral("dbus-daemon: ") + bus.output;
            return false;
        }
        QFile config(folder_.path() + QStringLiteral("/avahi-daemon.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // The daemon is held to one end of the pair, which is why the test can insist on that
        // interface and its address in each row it browses.
        config.write("[server]\nallow-interfaces=fdsd0\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
                     "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                     "[wide-area]\nenable-wide-area=no\n"
                     "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        // Closing writes out the buffered text before the daemon reads it.
        config.close();
        const Ran avahi =
            run(QStringLiteral("avahi-daemon"),
                {QStringLiteral("-f"), config.fileName(), QStringLiteral("--no-drop-root"),
                 QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"), QStringLiteral("-D")});
        if (avahi.exitCode != 0) {
            *failure = QStringLiteral("avahi-daemon: ") + avahi.output;
            return false;
        }
        // Up once it answers on the bus.
        if (!testsupport::waitUntil(
                [] {
                    // Starting the daemon does not mean that it is ready, so a complete browse is
                    // tried again until one succeeds.
                    return run(QStringLiteral("avahi-browse"),
                               {QStringLiteral("-a"), QStringLiteral("-t"), QStringLiteral("-p")})
                               .exitCode == 0;
                },
                20000)) {
            *failure = QStringLiteral("avahi-daemon never answered on the private bus");
            return false;
        }
        return true;
    }

    // Runs after a failed setup too, so it allows for daemons that never started. Both have gone
    // into the background and would outlive the test, keeping the namespaces alive with them. The
    // links and the mount need no undoing, as they go with the namespaces.
    ~PrivateNetwork() {
        run(QStringLiteral("avahi-daemon"), {QStringLiteral("--kill")});
        QFile pid(QStringLiteral("/run/dbus/pid"));
        if (pid.open(QIODevice::ReadOnly)) {
            const pid_t bus = static_cast<pid_t>(pid.readAll().trimmed().toInt());
            // An unreadable pid file turns into 0, and signalling process 0 would hit the test's
            // own process group.
            if (bus > 0)
                ::kill(bus, SIGTERM);
        }
    }

  private:
    QTemporaryDir folder_;
};

// The resolved "_http._tcp" services as (name, address, port) rows.
QList<QStringList> browseHttpServices() {
    const Ran ran = run(QStringLiteral("avahi-browse"), {QStringLiteral("-r"), QStringLiteral("-p"),
                                                         QStringLiteral("-t"), QStringLiteral("_http._tcp")});
    QList<QStringList> rows;
    for (const QString& line : ran.output.split(QLatin1Char('\n'))) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        const QStringList fields = line.split(QLatin1Char(';'));
        // Only lines that start with "=" are resolved and carry an address and a port. The highest
        // field used is 8, hence at least nine. The interface is added as the last column of the
        // row.
        if (fields.size() >= 9 && fields[0] == QLatin1String("="))
            rows.push_back({unescapeAvahi(fields[3]), fields[7], fields[8], fields[1]});
    }
    return rows;
}

TEST(WifiDnsSdTest, TheAssistantIsFoundByNameAtItsBoundPort) {
    // The inner run. It has to return before the code below, or it would start yet another copy of
    // itself.
    if (qEnvironmentVariableIsSet(kInnerVariable)) {
        PrivateNetwork network;
        QString failure;
        // The machine's part (mounts, links, the daemons) is not what is tested: where it cannot be
        // had, the test is skipped with the reason.
        if (!network.setUp(&failure))
            GTEST_SKIP() << "no private network here: " << failure.toStdString();

        HttpServer::Options options = PhotoVideoTransferConnection::serverOptions();
        options.port = 0; // any free port: the advertised one must be the bound one
        HttpServer server(options);
        PhotoVideoTransferConnection::attachToServer(server);
        Error error;
        ASSERT_TRUE(server.start(&error)) << error.description.toStdString();
        // Read after the start, when the free port has been chosen.
        const QString port = QString::number(server.port());

        QList<QStringList> found;
        // The announcement takes time to reach the browser, so browsing is repeated. The last
        // listing stays in found, for the failure message and the row checks.
        const bool seen = testsupport::waitUntil(
            [&] {
                found = browseHttpServices();
                for (const QStringList& row : found) {
                    if (row[0] == QStringLiteral("FrameDesk WiFi Assistant") && row[2] == port)
                        return true;
                }
                return false;
            },
            30000);
        QStringList listing;
        for (const QStringList& row : found)
            listing << row.join(QLatin1Char('|'));
        std::printf("browsed: %s\n", qPrintable(listing.join(QLatin1String(", "))));
        EXPECT_TRUE(seen) << "not browsed at port " << port.toStdString() << ": "
                          << listing.join(QLatin1String(", ")).toStdString();
        // Each row must match, not only the assistant's: no other service exists on the private
        // network.
        for (const QStringList& row : found) {
            EXPECT_EQ(row[3], QStringLiteral("fdsd0")) << "seen on another interface";
            EXPECT_EQ(row[1], QStringLiteral("10.231.0.1"));
        }

        // Withdrawn with the server.
        server.stop();
        EXPECT_TRUE(testsupport::waitUntil([] { return browseHttpServices().isEmpty(); }, 30000));
        return;
    }

    if (::geteuid() != 0)
        GTEST_SKIP() << "making network and mount namespaces needs root";
    if (const QString tool = missingTool(); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed (scripts/test installs it)";
    // A trial run with a command that does nothing. Being root is not enough everywhere, as a
    // container may still refuse namespaces.
    if (run(QStringLiteral("unshare"),
            {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("true")})
            .exitCode != 0)
        GTEST_SKIP() << "this machine refuses new network and mount namespaces";

    QProcess inner;
    // The environment set on a process replaces the inherited one, so the variable is added to a
    // full copy.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInnerVariable), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // Private propagation keeps the mount over /run from reaching the machine's own. The filter
    // limits the copy to this one test.
    inner.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                 QStringLiteral("private"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=WifiDnsSdTest.TheAssistantIsFoundByNameAtItsBoundPort")});
    // The limit is longer than the inner run's polling waits of 20, 30 and 30 seconds together.
    ASSERT_TRUE(inner.waitForFinished(120000)) << "the run in its own namespaces did not end";
    const QString output = QString::fromUtf8(inner.readAll());
    // Looked at before the exit code, because a skipped test also ends with 0 and would otherwise
    // not be told apart by it.
    if (output.contains(QStringLiteral("[  SKIPPED ]")))
        GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough either: a filter that matches no test gives 0 as well, so
    // one passed test is asked for by its printed line.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
