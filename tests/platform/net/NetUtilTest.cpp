// The net layer's pure helpers: byte ranges, templates, host and origin checks, content types,
// the interface list and default route, and DNS-SD without a daemon.

#include "support/TestSupport.h"

#include "platform/net/ByteRange.h"
#include "platform/net/DnsServiceAdvertiser.h"
#include "platform/net/HostCheck.h"
#include "platform/net/HttpResponse.h"
#include "platform/net/HttpServer.h"
#include "platform/net/MimeTypes.h"
#include "platform/net/NetworkInterfaces.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <cstdlib>

namespace {

// A header resolves to one of three kinds: Partial, clipped to the size; Unsatisfiable, well
// formed but with no byte to send; or Whole, where the header is ignored and everything is sent.
TEST(ByteRangeTest, ResolvesSingleRangesAgainstTheSize) {
    using Kind = ByteRange::Kind;
    struct Case {
        std::string header;
        std::uint64_t size;
        Kind kind;
        // Both ends are inclusive and are compared for Partial alone; the zeros in the other rows
        // are fillers.
        std::uint64_t first;
        std::uint64_t last;
    };
    // With 100 bytes the last offset is 99, so "90-200" is cut to 90-99 while "100-" starts past
    // the end. A suffix counts from the end: "-5" gives 100 - 5 = 95 to 99, and "-500" is clipped
    // to the whole file yet stays Partial. The long number is 2^64, one more than a 64-bit offset
    // holds, and must not wrap round to 0.
    const std::vector<Case> cases = {
        {"bytes=0-9", 100, Kind::Partial, 0, 9},
        {"bytes=10-", 100, Kind::Partial, 10, 99},
        {"bytes=-5", 100, Kind::Partial, 95, 99},
        {"bytes=-500", 100, Kind::Partial, 0, 99},
        {"bytes=90-200", 100, Kind::Partial, 90, 99},
        {" Bytes=1-2 ", 100, Kind::Partial, 1, 2},
        {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-1", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=5-4", 100, Kind::Whole, 0, 0},
        {"bytes=0-1,3-4", 100, Kind::Whole, 0, 0},
        {"bytes=a-b", 100, Kind::Whole, 0, 0},
        {"bytes=-", 100, Kind::Whole, 0, 0},
        {"bytes=18446744073709551616-", 100, Kind::Whole, 0, 0},
        {"lines=0-1", 100, Kind::Whole, 0, 0},
        {"", 100, Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const ByteRange range = ByteRange::parse(c.header, c.size);
        EXPECT_EQ(range.kind, c.kind);
        if (c.kind == Kind::Partial) {
            EXPECT_EQ(range.first, c.first);
            EXPECT_EQ(range.last, c.last);
        }
    }
    // An unsatisfiable range has no offsets to report, so a star takes their place before the
    // size.
    EXPECT_EQ(ByteRange::parse("bytes=0-9", 100).contentRange(100), "bytes 0-9/100");
    EXPECT_EQ(ByteRange::parse("bytes=200-", 100).contentRange(100), "bytes */100");
}

TEST(HttpTemplateResponseTest, ReplacesKnownMarkersOnly) {
    // The value of x is itself a marker: inserted text must not be scanned again, or "%%x%%" would
    // turn into the image.
    const std::map<std::string, std::string> vars = {{"content", "<img src='/large/3.jpg' />"},
                                                     {"x", "%%content%%"}};
    // An unknown name must not swallow the marker behind it. In "50%% off %%content%%" the first
    // pair opens the name " off ", which is unknown, so the second pair has to count as an opening
    // again. With three percent signs the first is plain text and the other two open the marker.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<body>%%content%%</body>", "<body><img src='/large/3.jpg' /></body>"},
        {"%%content%%%%content%%", "<img src='/large/3.jpg' /><img src='/large/3.jpg' />"},
        {"%%x%%", "%%content%%"},
        {"50%% off %%content%%", "50%% off <img src='/large/3.jpg' />"},
        {"%%unknown%% and %%content", "%%unknown%% and %%content"},
        {"%%%content%%", "%<img src='/large/3.jpg' />"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(HttpTemplateResponse::render(text, vars, "%%"), expected) << text;
    // The same delimiter opens and closes a marker, so "]]" does not end one begun with "[[" and
    // the text stays as it is.
    EXPECT_EQ(HttpTemplateResponse::render("[[content]]", vars, "[["), "[[content]]");
    EXPECT_EQ(HttpTemplateResponse::render("@content@", vars, "@"), "<img src='/large/3.jpg' />");
}

TEST(HostCheckTest, AllowsAddressesLocalhostAndTheMachinesOwnNames) {
    const std::vector<std::string> names = {"studio.local"};
    // Names must match as a whole, apart from case and one trailing dot; a known name or address
    // followed by more labels is a different host. IPv6 needs its brackets, since its colons could
    // not be told from the port's. A port may be absent, but after a colon it must be a number of
    // at most 65535, which rules out 99999, "80x" and an empty one.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"192.168.1.20:8080", true},
        {"192.168.1.20", true},
        {"10.0.0.1:80", true},
        {"[::1]:8080", true},
        {"[fe80::1]", true},
        {"localhost", true},
        {"LOCALHOST:8080", true},
        {"studio.local", true},
        {"Studio.Local.:8080", true},
        {"evil.example", false},
        {"192.168.1.20.evil.example", false},
        {"other.local", false},
        {"studio.local.evil.example", false},
        {"192.168.1", false},
        {"::1", false},
        {"[::1", false},
        {"192.168.1.20:99999", false},
        {"192.168.1.20:", false},
        {"192.168.1.20:80x", false},
        {"", false},
        {":8080", false},
    };
    for (const auto& [host, allowed] : cases)
        EXPECT_EQ(isAllowedHost(host, names), allowed) << host;
    // The machine's bare name and its ".local" name.
    const auto own = localHostNames();
    // Fatal on purpose, because the lines below index both entries.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1], own[0] + ".local");
    EXPECT_TRUE(isAllowedHost(own[0] + ":8080", own));
    EXPECT_TRUE(isAllowedHost(own[1] + ":8080", own));
    EXPECT_FALSE(isAllowedHost(own[0] + ".example:8080", own));
}

TEST(HostCheckTest, MatchesAnOriginAgainstTheHost) {
    struct Case {
        std::string origin;
        std::string host;
        bool same;
    };
    const std::vector<Case> cases = {
        {"http://192.168.1.20:8080", "192.168.1.20:8080", true},
        {"http://192.168.1.20", "192.168.1.20", true},
        {"http://192.168.1.20:80", "192.168.1.20", true},
        {"HTTP://Studio.local:8080", "studio.local:8080", true},
        {"https://studio.local", "studio.local:443", true},
        {"http://[::1]:8080", "[::1]:8080", true},
        {"http://evil.example", "192.168.1.20:8080", false},
        {"http://192.168.1.20:9090", "192.168.1.20:8080", false},
        {"http://192.168.1.20", "192.168.1.20:8080", false},
        {"https://192.168.1.20:8080", "192.168.1.20", false},
        {"null", "192.168.1.20", false},
        {"file://", "192.168.1.20", false},
        {"http://192.168.1.20:8080/page", "192.168.1.20:8080", false},
        {"http://user@192.168.1.20:8080", "192.168.1.20:8080", false},
        {"", "192.168.1.20", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(originMatchesHost(c.origin, c.host), c.same) << c.origin << " vs " << c.host;
}

TEST(MimeTypesTest, MapsExtensions) {
    // The extension is compared without regard to case, and a missing or unknown one falls back to
    // plain bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"index.html", "text/html"},
        {"app.js", "application/javascript"},
        {"style.css", "text/css"},
        {"a.JPG", "image/jpeg"},
        {"a.heic", "image/heic"},
        {"clip.mov", "video/quicktime"},
        {"b.tiff", "image/tiff"},
        {"c.dng", "image/x-adobe-dng"},
        {"d.json", "application/json"},
        {"noext", "application/octet-stream"},
        {"x.unknown", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(mimeTypeForPath(path), type) << path;
    EXPECT_EQ(mimeTypeForExtension(".png"), "image/png");
}

// Stands in for the system's interface list and routing table. An empty optional plays the part of
// a source that could not be read. The fields are public so that a test can change them between
// two calls on the same NetworkInterfaces.
class FakeInterfaces : public NetworkInterfaceSource {
  public:
    std::optional<std::vector<NetworkInterfaceEntry>> list;
    std::optional<std::string> route;
    std::optional<std::vector<NetworkInterfaceEntry>> interfaces() const override { return list; }
    std::optional<std::string> defaultRouteInterface() const override { return route; }
};

TEST(NetworkInterfacesTest, FindsTheAddressOfTheDefaultRouteOrTheNamedInterface) {
    auto fake = std::make_shared<FakeInterfaces>();
    // Each entry gives name, IPv4 address, whether it is up and whether it is loopback. The eth0
    // entry without an address comes first, so a lookup that stopped at the first matching name
    // would find nothing.
    fake->list = std::vector<NetworkInterfaceEntry>{
        {"lo", "127.0.0.1", true, true},       {"eth0", "", true, false}, // the link-layer entry
        {"eth0", "192.168.1.20", true, false}, {"wlan0", "10.0.0.5", true, false},
        {"wlan0", "10.0.0.6", true, false},    {"usb0", "172.20.0.2", false, false},
    };
    fake->route = "eth0";
    const NetworkInterfaces interfaces(fake);
    EXPECT_EQ(interfaces.localIPv4Address(), "192.168.1.20");
    EXPECT_EQ(interfaces.localIPv4Address("wlan0"), "10.0.0.6");  // the last entry of that name
    EXPECT_EQ(interfaces.localIPv4Address("usb0"), std::nullopt); // down
    EXPECT_EQ(interfaces.localIPv4Address("en0"), std::nullopt);
    EXPECT_TRUE(interfaces.isLocalNetworkReachable());
    EXPECT_TRUE(interfaces.isInternetReachable());

    // Without a default route there is no interface to pick, but one asked for by name is still
    // found. The change must show at once, so the object may not cache what it read earlier.
    fake->route.reset();
    EXPECT_EQ(interfaces.localIPv4Address(), std::nullopt);
    EXPECT_EQ(interfaces.localIPv4Address("wlan0"), "10.0.0.6");
    EXPECT_FALSE(interfaces.isInternetReachable());

    // An unreadable list counts as no address and no network, not as an error to throw.
    fake->list.reset();
    EXPECT_EQ(interfaces.localIPv4Address("wlan0"), std::nullopt);
    EXPECT_FALSE(interfaces.isLocalNetworkReachable());
}

TEST(NetworkInterfacesTest, LocalNetworkNeedsAPrivateAddressOnAnInterfaceThatIsUp) {
    struct Case {
        std::vector<NetworkInterfaceEntry> list;
        bool local;
    };
    const std::vector<Case> cases = {
        {{{"lo", "127.0.0.1", true, true}}, false},
        {{{"eth0", "192.168.0.2", false, false}}, false},
        {{{"eth0", "8.8.4.4", true, false}}, false},
        {{{"eth0", "172.15.0.1", true, false}}, false},
        {{{"eth0", "172.32.0.1", true, false}}, false},
        {{{"eth0", "172.16.0.1", true, false}}, true},
        {{{"eth0", "172.31.255.1", true, false}}, true},
        {{{"eth0", "10.1.2.3", true, false}}, true},
        {{{"lo", "127.0.0.1", true, true}, {"wlan0", "192.168.178.9", true, false}}, true},
    };
    for (const auto& c : cases) {
        auto fake = std::make_shared<FakeInterfaces>();
        fake->list = c.list;
        // The last entry's address labels a failure, so each list needs at least one entry.
        EXPECT_EQ(NetworkInterfaces(fake).isLocalNetworkReachable(), c.local) << c.list.back().ipv4;
    }
}

TEST(NetworkInterfacesTest, ReadsTheDefaultRouteFromTheRoutingTable) {
    // The layout of Linux's /proc/net/route: a heading line, then tab-separated rows with
    // addresses in hexadecimal, lowest byte last. 0001A8C0 therefore reads C0.A8.01.00, or
    // 192.168.1.0.
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string lan = "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    // Destination and mask of zero make a default route. Flags 0003 combine up (1) and gateway
    // (2).
    const std::string wifiDefault = "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    const std::string ethDefault = "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    // Has the lowest metric of all, but flags 0002 lack the up bit, so it must not be chosen.
    const std::string downDefault = "usb0\t00000000\t0101A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n";
    using Source = SystemNetworkInterfaceSource;
    EXPECT_EQ(Source::defaultRouteInTable(header + lan), std::nullopt);
    EXPECT_EQ(Source::defaultRouteInTable(header + lan + wifiDefault), "wlan0");
    // 100 beats 600 although the wlan0 row comes first, so the order of rows does not decide.
    EXPECT_EQ(Source::defaultRouteInTable(header + wifiDefault + ethDefault), "eth0"); // lower metric
    EXPECT_EQ(Source::defaultRouteInTable(header + downDefault), std::nullopt);
    EXPECT_EQ(Source::defaultRouteInTable(""), std::nullopt);
    EXPECT_EQ(Source::defaultRouteInTable(header + "garbage line\n"), std::nullopt);
    // A table that cannot be opened gives no route, the same answer as an empty one.
    EXPECT_EQ(Source(testsupport::homeDir().toStdString() + "/no-such-table").defaultRouteInterface(),
              std::nullopt);

    // The running system: at least the loopback interface is listed.
    const auto system = Source().interfaces();
    // Stops the test here if the list is empty, since the next check dereferences it.
    ASSERT_TRUE(system.has_value());
    EXPECT_TRUE(std::any_of(system->begin(), system->end(), [](const NetworkInterfaceEntry& e) {
        return e.loopback && e.ipv4 == "127.0.0.1";
    }));
}

// Global because a Qt message handler is a plain function and cannot capture anything.
QStringList g_messages;
// Qt calls the handler on whichever thread logs, so both access functions take this lock.
std::mutex g_messagesMutex;

// Does not pass messages on, so nothing logged while it is installed reaches the usual output.
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(g_messagesMutex);
    g_messages << message;
}

// Compares the start alone, because the error detail that follows can differ between systems.
bool loggedWith(const QString& prefix) {
    std::lock_guard lock(g_messagesMutex);
    return std::any_of(g_messages.begin(), g_messages.end(),
                       [&](const QString& m) { return m.startsWith(prefix); });
}

TEST(DnsServiceAdvertiserTest, WithoutADaemonLogsAndTheServerStillServes) {
    // No system bus to reach, so no Avahi daemon answers.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/framedesk-test-bus", 1);
    // Installed before the advertiser exists, so that its first message is caught too.
    const auto previous = qInstallMessageHandler(recordMessage);

    DnsServiceAdvertiser advertiser;
    advertiser.publish("Quelp! WiFi Assistant", "_http._tcp.", 8080);
    // publish() may return before the failure is known, so the state is polled; the checks below
    // rely on it having settled.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return advertiser.state() == DnsServiceAdvertiser::State::Unavailable; }));
    EXPECT_FALSE(advertiser.errorText().empty());
    EXPECT_TRUE(loggedWith(QStringLiteral("wifi: DNS-SD not available: ")));
    advertiser.withdraw();
    EXPECT_EQ(advertiser.state(), DnsServiceAdvertiser::State::Idle);

    HttpServer::Options options;
    // Port 0 lets the system pick a free one, so parallel test runs do not collide; port() must
    // then report the real number.
    options.port = 0;
    options.loopbackOnly = true;
    // A service name is set so that the start is timed with advertising wanted while no daemon can
    // be reached.
    options.serviceName = "Quelp! WiFi Assistant";
    HttpServer server(options);
    server.setRequestHandler([](const HttpRequest&) { return std::make_shared<HttpDataResponse>("ok"); });
    // The steady clock keeps a change of the system time from distorting the measured span.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.start());
    // Only a start that waits on the missing daemon (a D-Bus time-out of many seconds) fails
    // here; a busy machine stays well inside this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_NE(server.port(), 0);
    server.stop();
    // Put back after stop(), so messages logged while stopping still go to the recorder.
    qInstallMessageHandler(previous);
}

} // namespace
