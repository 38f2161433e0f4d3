// The companion's WebSocket messages and the coordinator's over a real store: the input is a
// script of steps (sockets opening and closing, texts from them, the camera's status, new photos,
// the app going inactive, the main thread catching up). After each catch-up: the count of photos
// not yet confirmed is never below 0, Live Photo Capture runs only while the socket that
// activated it is open, and every text sent to a companion is one of its texts, a new photo's
// naming a frame of the store whose download stays inside the frames' folder.
#include "WifiFuzzStore.h"

#include "core/data/Snapshot.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpServer.h"
#include "sharing/wifi/MyWebSocket.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"
#include "sharing/wifi/WiFiTransferText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// The server's side of one companion, as MyWebSocket sees it.
class Session : public WebSocketSession {
  public:
    // request() is static because it runs before the base class is constructed.
    explicit Session(std::uint64_t id) : WebSocketSession(request(), id) {}
    // Texts are kept until catchUp() checks them; those sent while the session is closed are
    // dropped.
    void send(std::string text) override {
        if (open_)
            sent.push_back(std::move(text));
    }
    // The server's side closing changes nothing here: a session ends only through end().
    void close() override {}
    bool isOpen() const override { return open_; }

    // The flag is set before the handler runs, so a greeting sent from inside it is recorded.
    void open() {
        open_ = true;
        onOpen_(*this);
    }
    void receive(const std::string& text) {
        if (open_)
            onMessage_(*this, text);
    }
    // The flag is cleared first, so texts sent from the close handler are dropped, and a second
    // call does nothing. ~Run() relies on that when it ends every session.
    void end() {
        if (!open_)
            return;
        open_ = false;
        onClose_(*this);
    }

    std::vector<std::string> sent;

  private:
    static HttpRequest request() {
        HttpRequest upgrade;
        upgrade.method = "GET";
        upgrade.target = upgrade.path = PhotoVideoTransferConnection::WEB_SOCKET_PATH;
        return upgrade;
    }
    bool open_ = false;
};

const char* const kCompanionTexts[] = {"activate-photo-capture", "deactivate-photo-capture",
                                       "photo-processed",        "delete-photos-on",
                                       "delete-photos-off",      "trigger-photo-capture"};

// Aborting is what makes the fuzzer report the input and keep it.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "wifi messages: %s\n", what.c_str());
    std::abort();
}

// Plays one input's script. Sockets, server and coordinator are new for each run, while the store
// is shared between runs.
class Run {
  public:
    explicit Run(wififuzz::Store& store) : store_(store) {
        // The previous coordinator goes before the new one is fetched, so no state carries over
        // from the last input.
        SharedInstance<PersistentWifiCoordinator>::destroyForTesting();
        PhotoVideoTransferConnection::cleanUpAndShutdown();
        coordinator_ = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
        // What the assistant screen does with the companion's "activate-photo-capture".
        NotificationCenter::defaultCenter().addObserver(
            PersistentWifiCoordinator::EVT_ACTIVATE_WIFI_COORDINATOR, nullptr,
            [this](const Notification& notification) {
                coordinator_->activate(server_, notification.object);
            },
            this);
    }
    // Order matters: the queued work set off by closing sessions runs while the observer and
    // coordinator still exist. The observer's lambda captures this, so it must be removed before
    // the run is gone.
    ~Run() {
        for (auto& [session, socket] : sockets_)
            session->end();
        wififuzz::Store::runMainThreadWork();
        NotificationCenter::defaultCenter().removeObserver(this);
        SharedInstance<PersistentWifiCoordinator>::destroyForTesting();
    }

    void step(const std::uint8_t*& at, const std::uint8_t* end) {
        // Past the end each read gives 0, so a script cut short still finishes its last step.
        const auto next = [&]() -> std::uint8_t { return at < end ? *at++ : 0; };
        const std::uint8_t op = next();
        switch (op % 8) {
        case 0:
            // Ended sockets stay in the list, so this allows four per run, not four at a time, and
            // gives them the ids 1 to 4.
            if (sockets_.size() < 4) {
                auto session = std::make_shared<Session>(sockets_.size() + 1);
                auto socket = MyWebSocket::create(session);
                sockets_.emplace_back(session, socket);
                // Opened only after the socket is created on the session, since open() calls the
                // handler straight away.
                session->open();
            }
            break;
        case 1:
            if (Session* session = pick(next())) {
                std::string text = kCompanionTexts[next() % 6];
                // Variants 1 and 2 make near misses, 0 and 3 leave the text alone. The bytes 1, 0,
                // 2, 1 send "Photo-processed" from the first session.
                const std::uint8_t variant = next() % 4;
                if (variant == 1)
                    text[0] = static_cast<char>(text[0] - 'a' + 'A');
                else if (variant == 2)
                    text += ' ';
                session->receive(text);
            }
            break;
        case 2:
            if (Session* session = pick(next())) {
                const std::size_t length =
                    std::min<std::size_t>(next() % 48, static_cast<std::size_t>(end - at));
                session->receive(std::string(reinterpret_cast<const char*>(at), length));
                // The text's bytes are used up, so the next step does not read them as operations.
                at += length;
            }
            break;
        case 3:
            if (Session* session = pick(next()))
                session->end();
            break;
        case 4: {
            // 0 is active, 1 is inactive, and 2 posts a status that is neither, by notification
            // instead of through the coordinator.
            const std::uint8_t status = next() % 3;
            if (status == 2)
                NotificationCenter::defaultCenter().post(
                    MyWebSocket::EVT_CAMERA_ACTIVE_STATUS_CHANGED, nullptr,
                    {{MyWebSocket::KEY_STATUS, QStringLiteral("paused")}});
            else
                coordinator_->setDeviceCameraViewIsActive(status == 0);
            break;
        }
        case 5:
            // The modulo needs a store with at least one frame. The same frame may be pushed more
            // than once.
            coordinator_->pushOriginalPhotoPath(store_.frames()[next() % store_.frames().size()]);
            break;
        case 6:
            NotificationCenter::defaultCenter().post(GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE);
            break;
        default:
            // Work queued by earlier steps piles up until this one, so scripts can vary how much
            // is pending at once.
            catchUp();
        }
    }

    // The rules are checked only after the queued work has run, because between steps the
    // coordinator may not yet have heard of a change.
    void catchUp() {
        wififuzz::Store::runMainThreadWork();
        if (coordinator_->photosYetToBeProcessed() < 0)
            fail("a negative count of photos to confirm");
        const void* activator = coordinator_->activator();
        if (coordinator_->isActive() != (activator != nullptr))
            fail("Live Photo Capture runs without its activator");
        // The activator is only compared by address with the run's sockets, never used as an
        // object.
        if (activator != nullptr && std::none_of(sockets_.begin(), sockets_.end(), [&](const auto& entry) {
                return entry.second.get() == activator && entry.first->isOpen();
            }))
            fail("Live Photo Capture outlived the socket that activated it");
        for (auto& [session, socket] : sockets_) {
            for (const std::string& text : session->sent)
                check(text);
            // Cleared so that each text is checked once.
            session->sent.clear();
        }
    }

  private:
    // May return a session that has ended, whose receive() and end() then do nothing. With three
    // sockets, choice 7 picks the second (7 % 3 = 1).
    Session* pick(std::uint8_t choice) {
        if (sockets_.empty())
            return nullptr;
        return sockets_[choice % sockets_.size()].first.get();
    }

    // A text is either one of the fixed ones or an announcement: the prefix, a frame id, "#####"
    // and a rest that is not examined beyond having no slash. After the prefix, "abc#####x" names
    // the frame "abc".
    void check(const std::string& text) {
        static const std::set<std::string> known = {"camera-active", "camera-inactive",
                                                    "deactivate-photo-capture", "vd+", "vd-"};
        if (known.count(text) > 0)
            return;
        const std::string prefix = MyWebSocket::PHOTO_CAPTURE_PREFIX;
        if (text.rfind(prefix, 0) != 0)
            fail("an unknown text: " + text);
        const std::string payload = text.substr(prefix.size());
        const auto marks = payload.find("#####");
        if (marks == std::string::npos || payload.find('/') != std::string::npos)
            fail("a malformed announcement: " + text);
        const std::string id = payload.substr(0, marks);
        const auto& ids = store_.encodedIds();
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            fail("an announcement of no frame of the store: " + text);
        // The announced frame is the one its id names, and its download stays in the frames' folder.
        const std::string target = "/photo-capture?s=" + id;
        // The request is made by hand and given straight to the route code, so no server needs to
        // listen.
        HttpRequest request;
        request.method = "GET";
        request.target = target;
        PhotoVideoTransferConnection connection(request);
        const std::shared_ptr<HttpResponse> response = connection.httpResponseForMethod("GET", target);
        if (response == nullptr)
            fail("an announced frame cannot be fetched: " + text);
        store_.expectServedInside(response);
    }

    wififuzz::Store& store_;
    PersistentWifiCoordinator* coordinator_ = nullptr;
    std::shared_ptr<HttpServer> server_ = std::make_shared<HttpServer>();
    // Entries are never removed during a run, which keeps the pointers from pick() valid and lets
    // the activator be found after its session has ended.
    std::vector<std::pair<std::shared_ptr<Session>, std::shared_ptr<MyWebSocket>>> sockets_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static wififuzz::Store& store = wififuzz::Store::shared();
    const std::uint8_t* at = data;
    const std::uint8_t* end = data + size;
    Run run(store);
    // Each step takes at least one byte, so the loop ends with the input, and the cap of 256
    // bounds the work for a long one.
    for (int steps = 0; at < end && steps < 256; ++steps)
        run.step(at, end);
    // Scripts that never ask for a catch-up, or that go on after their last one, are still
    // checked.
    run.catchUp();
    return 0;
}
