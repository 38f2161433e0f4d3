// The companion's WebSocket and Live Photo Capture over the real server: the remote shutter, the
// announcement of a new frame and its download through "/photo-capture", deletion after transfer,
// the movie-download marks, the camera status, the app going inactive, the Origin check, and
// closing the socket.
#include "WifiTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/FileMetadataHelper.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "sharing/wifi/MyWebSocket.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"
#include "sharing/wifi/WiFiTransferText.h"

#include "platform/net/NetTestClient.h"

#include <QFileInfo>
#include <QUrl>

namespace {

using namespace wifitest;
using nettest::HttpClient;
using nettest::Reply;
using nettest::WebSocketClient;

// Fixture for tests that play the companion against a running server. Blocking client calls are
// handed to offMain, which returns their result, while the test body reads app state directly. A
// test sends messages, calls settle as a barrier, then checks what they left behind. The base
// fixture starts with three stored frames, so a count of 4 means one new frame.
class WifiLiveCaptureTest : public WifiTest {
  protected:
    void SetUp() override {
        WifiTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the server would be started on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The server has to exist before the next step, because the observer below copies the
        // shared pointer into its lambda.
        startServer();
        // What the assistant screen does with the companion's "activate-photo-capture".
        std::shared_ptr<HttpServer> running = server;
        // The notification's object is handed on to activate, which ties Live Photo Capture to
        // whoever posted it. The tests on closing sockets depend on that tie. Passing this as the
        // last argument lets TearDown drop both observers with one removeObserver call.
        NotificationCenter::defaultCenter().addObserver(
            PersistentWifiCoordinator::EVT_ACTIVATE_WIFI_COORDINATOR, nullptr,
            [running](const Notification& notification) {
                PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->activate(running,
                                                                                       notification.object);
            },
            this);
        // The count is raised in a block queued on the main thread, not in the observer itself. It
        // therefore lands behind main-thread work queued earlier, which is what settle relies on,
        // and processedSeen needs no lock.
        NotificationCenter::defaultCenter().addObserver(
            MyWebSocket::EVT_PHOTO_PROCESSED_BY_REMOTE_APP, nullptr,
            [this](const Notification&) { Dispatch::main([this] { ++processedSeen; }); }, this);
    }
    void TearDown() override {
        // Both observers go first: one lambda captures this fixture, the other holds a shared
        // reference to the server.
        NotificationCenter::defaultCenter().removeObserver(this);
        sockets.clear();
        WifiTest::TearDown();
    }

    // Opens a client and returns a plain pointer, with ownership staying in sockets. The wait
    // compares the server's session count with the size of sockets, and a closed client is not
    // taken out of that vector. So open the clients of a test before closing one, or the two
    // numbers can't meet.
    WebSocketClient* connect(std::vector<std::pair<std::string, std::string>> headers = {}) {
        const std::uint16_t serverPort = port();
        auto client =
            offMain([=] { return std::make_shared<WebSocketClient>(serverPort, "/wifiwebsocket", headers); });
        EXPECT_TRUE(client->connected());
        // Added before the wait below, so that the expected session count includes this client.
        sockets.push_back(client);
        // The session is registered once its handshake is through.
        EXPECT_TRUE(
            testsupport::waitUntil([&] { return server->webSocketSessions().size() == sockets.size(); }));
        return client.get();
    }
    // The lambda may capture by reference because offMain hands back its result, so the call is
    // over before send returns. The 0 is just a value to return.
    void send(WebSocketClient* client, const std::string& text) {
        offMain([&] {
            client->send(text);
            return 0;
        });
    }
    // Takes the next unread message of this client. Messages come out in the order they were sent,
    // so a test that expects a later one must first read those before it, and an unexpected
    // message shows up as a mismatch.
    std::string receive(WebSocketClient* client) {
        return offMain([&] { return client->receive(); });
    }
    Reply get(const std::string& target) {
        const std::uint16_t serverPort = port();
        return offMain([=] { return HttpClient(serverPort).request(target); });
    }
    // Messages of one socket are handled in order and their main-thread work is queued in order:
    // once the main thread has seen a later "photo-processed" (which counts one announced photo
    // as done), everything sent before it is done.
    void settle(WebSocketClient* client) {
        // Read before sending, so the wait looks for growth from this value. With 2 seen so far,
        // it ends once the counter reaches 3.
        const int before = processedSeen;
        send(client, "photo-processed");
        EXPECT_TRUE(testsupport::waitUntil([&] { return processedSeen > before; }));
    }
    // Returns once the coordinator reports itself active, so a frame added afterwards meets a
    // running Live Photo Capture. ASSERT_TRUE needs a void function and leaves just this helper on
    // failure; the calling test goes on.
    void activate(WebSocketClient* client) {
        send(client, "activate-photo-capture");
        ASSERT_TRUE(testsupport::waitUntil(
            [] { return PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->isActive(); }));
    }
    // Builds the id as the companion gets it: the object's URI with its slashes and colon
    // percent-encoded, which lets it stand in a query string unchanged.
    static std::string encodedId(Snapshot* frame) {
        return WiFiTransferText::percentEncodedForURLHost(frame->objectID().URIRepresentation())
            .toStdString();
    }

    // Owns the clients for the length of a test. Its size doubles as the session count that
    // connect waits for.
    std::vector<std::shared_ptr<WebSocketClient>> sockets;
    // Grows through the whole test and is not reset, which is why settle compares it with an
    // earlier reading.
    int processedSeen = 0; // main thread
};

// A shot is proved by the stored frame count and by the tracker line. The refused requests are
// proved by both staying where they were after a settle.
TEST_F(WifiLiveCaptureTest, RemoteShutterTakesOnePhotoOnlyWhileTheCameraIsShown) {
    WebSocketClient* companion = connect();
    send(companion, "trigger-photo-capture");
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedFrameCount() == 4; }));
    // The wait above ends as soon as the count reaches 4. Settling and checking again catches a
    // second photo that the same message might still have queued.
    settle(companion);
    EXPECT_EQ(storedFrameCount(), 4);
    EXPECT_EQ(tracker->lines().count(QStringLiteral("WiFi Assistant: Capture Photo")), 1);

    // Texts in another letter case, or with a trailing blank, are not the message.
    for (const char* text : {"Trigger-Photo-Capture", "trigger-photo-capture ", "TRIGGER-PHOTO-CAPTURE",
                             " trigger-photo-capture"})
        send(companion, text);
    // One settle covers the four texts, since messages of one socket are handled in order.
    settle(companion);
    EXPECT_EQ(storedFrameCount(), 4);

    // With the gallery in front the request is dropped.
    navigation->setViewControllers({camera, gallery}, false);
    send(companion, "trigger-photo-capture");
    // Nothing observable marks a dropped request, so the barrier is what makes the unchanged count
    // meaningful. Without it the check could run before the message was handled.
    settle(companion);
    EXPECT_EQ(storedFrameCount(), 4);
    EXPECT_EQ(tracker->lines().count(QStringLiteral("WiFi Assistant: Capture Photo")), 1);
}

// Follows one frame from its announcement to its download, using the id taken out of the message
// and not one computed by the test.
TEST_F(WifiLiveCaptureTest, NewFrameIsAnnouncedAndItsExportBytesServedByTheAnnouncedId) {
    WebSocketClient* companion = connect();
    activate(companion);
    answerAlerts();
    EXPECT_EQ(AlertLog::shared().titles().count(QStringLiteral("Live Photo Capture Activated!")), 1);
    send(companion, "activate-photo-capture"); // a second one changes nothing
    settle(companion);
    answerAlerts();
    EXPECT_EQ(AlertLog::shared().titles().count(QStringLiteral("Live Photo Capture Activated!")), 1);

    Snapshot* frame = addFrame(42);
    ASSERT_NE(frame, nullptr);
    PersistentWifiCoordinator* coordinator = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    // Checked without a wait, so the frame must be counted by the time addFrame returns. The
    // settle above confirmed a photo while the count was 0; had that taken it to -1, the value
    // here would be 0 instead of 1.
    EXPECT_EQ(coordinator->photosYetToBeProcessed(), 1);
    const std::string message = receive(companion);
    const std::string prefix = "photo-capture::";
    // rfind with start position 0 can match at the beginning alone, so this is a starts-with test.
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    const std::string payload = message.substr(prefix.size());
    // Five hash signs part the encoded id from the file extension. The id can't contain them,
    // because percent-encoding turns a hash sign into an escape.
    EXPECT_EQ(payload, encodedId(frame) + "#####jpg");
    EXPECT_EQ(payload.find('/'), std::string::npos);
    const std::string id = payload.substr(0, payload.find("#####"));
    EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(id)),
              frame->objectID().URIRepresentation());

    const Reply reply = get("/photo-capture?s=" + id);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "image/jpeg");
    // The route serves the export copy, so the comparison is with the export helper's data and not
    // with the stored file.
    EXPECT_EQ(QByteArray::fromStdString(reply.body),
              FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frame).data);

    // Confirmations never take the count below 0.
    send(companion, "photo-processed");
    // Two confirmations now arrive for one announced frame, the explicit one and the one settle
    // sends. The first takes the count from 1 to 0 and the second has to leave it there.
    settle(companion);
    EXPECT_EQ(coordinator->photosYetToBeProcessed(), 0);
}

TEST_F(WifiLiveCaptureTest, LiveCaptureRoutesServeAndDeleteOnlyFramesOfTheCurrentProject) {
    WebSocketClient* companion = connect();
    activate(companion);
    // Sent before the frame is added, because the frame is expected to have its deletion flags as
    // soon as addFrame returns.
    send(companion, "delete-photos-on");
    ASSERT_TRUE(testsupport::waitUntil([] {
        return PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->deletingLivePhotosFromDevice();
    }));

    Snapshot* frame = addFrame(7);
    ASSERT_NE(frame, nullptr);
    // The id and the folder are noted while the frame exists, since both are needed for checks
    // after its deletion.
    const ManagedObjectID id = frame->objectID();
    const QString folder = Project::getBasePathForSnapshotFileStorage(frame);
    ASSERT_TRUE(QFileInfo::exists(folder));
    PhotoDeletionAfterExportManager* deletion = PhotoDeletionAfterExportManager::shared();
    ASSERT_TRUE(deletion->flagsForSnapshot(id).has_value());
    // A registered frame that has not been transferred holds 2 and 3. The missing 0 is what a
    // completed download adds further down.
    EXPECT_EQ(*deletion->flagsForSnapshot(id), (QSet<int>{2, 3}));

    // Another project's frame, never announced, answers 404 on both routes; an id that names no
    // frame (or no id at all) is "Photo Deleted" to the companion: it is gone. None of them
    // changes anything.
    Project* other = Model::sharedModel()->createNewProject(QStringLiteral("Other"));
    Model::sharedModel()->setCurrentProject(other);
    // Added through the project itself while that project is current. The switch back afterwards
    // makes it a frame of a project that is not open when the requests come in.
    Snapshot* foreign = other->addImage(photoJPEG(64, 48, 5));
    ASSERT_NE(foreign, nullptr);
    Model::sharedModel()->setCurrentProject(project);
    // A well-formed id of an object that exists but is a project, so it has to be treated as
    // naming no frame.
    const std::string projectId =
        WiFiTransferText::percentEncodedForURLHost(project->objectID().URIRepresentation()).toStdString();
    // Keeps the id's shape but points it at another store: the position after the first encoded
    // double slash is found, skipping its 6 characters, and the next 4 are overwritten with 0000.
    const std::string foreignStore = encodedId(frame).replace(encodedId(frame).find("%2F%2F") + 6, 4, "0000");
    // Just the deletion status differs between the rows, as the download route has to answer 404
    // for the whole list.
    struct Case {
        std::string query;
        int deleteStatus;
    };
    for (const Case& c : {Case{encodedId(foreign), 404}, Case{projectId, 200}, Case{foreignStore, 200},
                          Case{"x-coredata%3A%2F%2Fjunk", 200}, Case{encodedId(frame) + "0", 200},
                          Case{encodedId(frame) + "%", 200}}) {
        EXPECT_EQ(get("/photo-capture?s=" + c.query).status, 404) << c.query;
        const Reply reply = get("/photo-delete?s=" + c.query);
        EXPECT_EQ(reply.status, c.deleteStatus) << c.query;
        if (c.deleteStatus == 200) {
            EXPECT_NE(reply.body.find("Photo Deleted"), std::string::npos);
        }
    }
    settle(companion);
    // Neither the refused downloads nor the deletion requests may have touched the registered
    // frame. A wrongly counted transfer would show as an added 0.
    EXPECT_EQ(*deletion->flagsForSnapshot(id), (QSet<int>{2, 3}));
    // Three frames from the fixture plus the new one. The other project's frame is not part of
    // this count.
    EXPECT_EQ(storedFrameCount(), 4);

    // The transfer is counted once its bytes are out; the deletion request then removes the frame.
    ASSERT_EQ(get("/photo-capture?s=" + encodedId(frame)).status, 200);
    // The client can have the whole body before the server has recorded the transfer, so the flag
    // is awaited and not read at once.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return deletion->flagsForSnapshot(id) == QSet<int>({0, 2, 3});
    }));
    EXPECT_EQ(storedFrameCount(), 4);
    const Reply deleted = get("/photo-delete?s=" + encodedId(frame));
    EXPECT_EQ(deleted.status, 200);
    EXPECT_NE(deleted.body.find("Photo Deleted"), std::string::npos);
    // The answer arrives before the frame is necessarily gone, hence the wait. The flags and the
    // folder are checked after it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedFrameCount() == 3; }));
    EXPECT_FALSE(deletion->flagsForSnapshot(id).has_value());
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Gone for good: asking again is an unknown frame, already deleted as far as the companion goes.
    EXPECT_EQ(get("/photo-capture?s=" + encodedId(frame)).status, 404);
    EXPECT_EQ(get("/photo-delete?s=" + encodedId(frame)).status, 200);
    EXPECT_EQ(storedFrameCount(), 3);
    // Here coordinator is the fixture's store coordinator, unlike the PersistentWifiCoordinator
    // that other tests keep under the same name. A new context looks the other project's frame up
    // afresh, without leaning on objects already loaded.
    auto fresh = coordinator->newBackgroundContext();
    EXPECT_EQ(fresh->existingObjectWithID(foreign->objectID()) != nullptr, true);
}

// The deletion route can switch the deletion wish on by itself. This checks that it does so for an
// id that names a frame of the project, and not for an unknown or absent one.
TEST_F(WifiLiveCaptureTest, UnknownDeletionRequestLeavesTheDeletionWishOff) {
    WebSocketClient* companion = connect();
    activate(companion);
    EXPECT_EQ(get("/photo-delete?s=x-coredata%3A%2F%2Fnothing%2FSnapshot%2Fp1").status, 200)
        << "no such frame: deleted as far as the companion goes";
    EXPECT_EQ(get("/photo-delete").status, 200);
    settle(companion);
    EXPECT_FALSE(
        PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->deletingLivePhotosFromDevice());
    // The tracker line is checked too: it would betray a wish that was switched on and off again
    // in between.
    EXPECT_EQ(tracker->lines().count(QStringLiteral("WiFi Assistant: Photo Deletion From Device On")), 0);

    // A valid one turns it on, as the companion's message would.
    EXPECT_EQ(get("/photo-delete?s=" + encodedId(frames[0])).status, 200);
    // The wish may be set after the answer has gone out, so it is polled.
    EXPECT_TRUE(testsupport::waitUntil([] {
        return PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->deletingLivePhotosFromDevice();
    }));
    // The frame was never registered for deletion, so it stays.
    settle(companion);
    EXPECT_EQ(storedFrameCount(), 3);
}

// A frame announced to the companion stays its to fetch and delete after the user opens another
// project; the old project's other frames do not.
TEST_F(WifiLiveCaptureTest, AnnouncedFramesSurviveAProjectSwitch) {
    WebSocketClient* companion = connect();
    activate(companion);
    Snapshot* frame = addFrame(11);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(receive(companion), "photo-capture::" + encodedId(frame) + "#####jpg");
    const ManagedObjectID id = frame->objectID();
    EXPECT_TRUE(PhotoVideoTransferConnection::isAnnounced(id));
    // Taken before the project switch, to compare the download made afterwards with what the frame
    // exported in its own project.
    const QByteArray bytes = FileMetadataHelper::retrieveImageDataForExportWithSnapshot(frame).data;

    Project* other = Model::sharedModel()->createNewProject(QStringLiteral("Other"));
    Model::sharedModel()->setCurrentProject(other);
    const Reply fetched = get("/photo-capture?s=" + encodedId(frame));
    ASSERT_EQ(fetched.status, 200);
    EXPECT_EQ(QByteArray::fromStdString(fetched.body), bytes);
    EXPECT_EQ(get("/photo-capture?s=" + encodedId(frames[0])).status, 404) << "never announced";
    EXPECT_EQ(get("/photo-delete?s=" + encodedId(frames[0])).status, 404);

    // The companion's deletion reaches the frame in its own project.
    EXPECT_EQ(get("/photo-delete?s=" + encodedId(frame)).status, 200);
    settle(companion);
    // The message delete-photos-on was not sent before this frame was added, so the test looks at
    // the announcement and not at the stored frame. With the announcement withdrawn and another
    // project open, the next download has to answer 404.
    EXPECT_FALSE(PhotoVideoTransferConnection::isAnnounced(id));
    EXPECT_EQ(get("/photo-capture?s=" + encodedId(frame)).status, 404) << "the companion has it";
}

// The two kinds of message have different audiences, so the older client must see the announcement
// without the movie marks, and the newer one sees both.
TEST_F(WifiLiveCaptureTest, AnnouncementsGoToEverySocketMovieMarksToTheNewestOnly) {
    addMovie(QStringLiteral("clip.mov"));
    WebSocketClient* older = connect();
    WebSocketClient* newer = connect();
    // The older client does the activating, which shows that the movie marks follow the order of
    // connection and not who activated Live Photo Capture.
    activate(older);

    const Reply movie = get("/mov/1.mov");
    ASSERT_EQ(movie.status, 200);
    // The two marks frame the movie's transfer: one for its start, one for its end.
    EXPECT_EQ(receive(newer), "vd+");
    EXPECT_EQ(receive(newer), "vd-");

    Snapshot* frame = addFrame(9);
    ASSERT_NE(frame, nullptr);
    const std::string announcement = "photo-capture::" + encodedId(frame) + "#####jpg";
    EXPECT_EQ(receive(older), announcement); // no movie marks before it
    EXPECT_EQ(receive(newer), announcement);
}

// Neither client activates Live Photo Capture here, so the messages have to reach connected
// sockets regardless.
TEST_F(WifiLiveCaptureTest, CameraStatusAndInactiveAppReachTheCompanion) {
    WebSocketClient* first = connect();
    WebSocketClient* second = connect();
    PersistentWifiCoordinator* coordinator = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    // A status that is neither of the two the companion knows. The first message read below is
    // camera-active, which proves that this post sent nothing.
    NotificationCenter::defaultCenter().post(MyWebSocket::EVT_CAMERA_ACTIVE_STATUS_CHANGED, nullptr,
                                             {{MyWebSocket::KEY_STATUS, QStringLiteral("paused")}});
    coordinator->setDeviceCameraViewIsActive(true);
    coordinator->setDeviceCameraViewIsActive(false);
    EXPECT_EQ(receive(first), "camera-active");
    EXPECT_EQ(receive(first), "camera-inactive");
    EXPECT_EQ(receive(second), "camera-active");
    EXPECT_EQ(receive(second), "camera-inactive");

    NotificationCenter::defaultCenter().post(GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE);
    EXPECT_EQ(receive(first), "deactivate-photo-capture");
    EXPECT_EQ(receive(second), "deactivate-photo-capture");
}

TEST_F(WifiLiveCaptureTest, ClosingTheCompanionsSocketEndsLiveCapture) {
    WebSocketClient* companion = connect();
    activate(companion);
    // The close runs through offMain like the other blocking client calls; the 0 is a value for it
    // to return.
    offMain([&] {
        companion->close();
        return 0;
    });
    ASSERT_TRUE(testsupport::waitUntil(
        [] { return !PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->isActive(); }));
    // The alert may turn up after the coordinator has gone inactive, so alerts are answered on
    // each poll until the title has been logged once.
    EXPECT_TRUE(testsupport::waitUntil([] {
        answerAlerts();
        return AlertLog::shared().titles().count(QStringLiteral("Live Photo Capture Deactivated")) == 1;
    }));
    // No assistant screen holds the server: it stops with Live Photo Capture.
    EXPECT_FALSE(server->isRunning());
}

TEST_F(WifiLiveCaptureTest, OnlyTheActivatingSocketsCloseEndsLiveCapture) {
    WebSocketClient* companion = connect();
    activate(companion);
    // A second client (a browser tab, another companion) comes and goes.
    WebSocketClient* passerby = connect();
    offMain([&] {
        passerby->close();
        return 0;
    });
    // Waits until the server itself has dropped the session. The settle after it then lets
    // main-thread work queued by that close finish before the state is checked.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->webSocketSessions().size() == 1; }));
    settle(companion);
    EXPECT_TRUE(PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->isActive());
    offMain([&] {
        companion->close();
        return 0;
    });
    EXPECT_TRUE(testsupport::waitUntil(
        [] { return !PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->isActive(); }));
}

// A second client's activation while Live Photo Capture runs is ignored, and so is its closing;
// the companion's own closing still ends it.
TEST_F(WifiLiveCaptureTest, AnIgnoredActivationMakesNoActivator) {
    WebSocketClient* companion = connect();
    activate(companion);
    WebSocketClient* second = connect();
    send(second, "activate-photo-capture");
    // Makes sure the second activation has been handled before its socket closes. Otherwise the
    // close could be judged before there was an activation to ignore.
    settle(second);
    offMain([&] {
        second->close();
        return 0;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->webSocketSessions().size() == 1; }));
    settle(companion);
    EXPECT_TRUE(PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->isActive())
        << "the second client's close ended Live Photo Capture";
    offMain([&] {
        companion->close();
        return 0;
    });
    EXPECT_TRUE(testsupport::waitUntil(
        [] { return !PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->isActive(); }));
}

TEST_F(WifiLiveCaptureTest, DeactivateMessageEndsLiveCaptureWithOneAlert) {
    WebSocketClient* companion = connect();
    activate(companion);
    send(companion, "deactivate-photo-capture");
    // No assistant screen holds the server: it stops, which closes this very socket too.
    offMain([&] { return companion->readUntilClosed(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server->isRunning(); }));
    // Several rounds, so that a second alert queued behind the first would also be answered and
    // logged, and would raise the count to 2.
    for (int i = 0; i < 10; ++i)
        answerAlerts();
    EXPECT_FALSE(PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->isActive());
    EXPECT_EQ(AlertLog::shared().titles().count(QStringLiteral("Live Photo Capture Deactivated")), 1);
}

// Separates the two refusals: a wrong path or an added query is 404, a foreign Origin on the right
// path is 403.
TEST_F(WifiLiveCaptureTest, UpgradesFromOtherOriginsAndPathsAreRefused) {
    const std::uint16_t serverPort = port();
    const std::string self = "http://127.0.0.1:" + std::to_string(serverPort);
    struct Case {
        std::string target;
        std::string origin;
        int status;
    };
    // A client without an Origin header is let in, as programs other than browsers send none. The
    // port is part of an origin, so the same address with port 1 is foreign, and so is the literal
    // null that browsers send for opaque origins.
    const std::vector<Case> cases = {
        {"/wifiwebsocket", "", 101},
        {"/wifiwebsocket", self, 101},
        {"/wifiwebsocket", "http://evil.example", 403},
        {"/wifiwebsocket", "http://127.0.0.1:1", 403},
        {"/wifiwebsocket", "null", 403},
        {"/wifiwebsocket?x=1", "", 404},
        {"/other", "", 404},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        // An empty origin in the table means that no header is sent, which differs from sending an
        // empty one.
        if (!c.origin.empty())
            headers.emplace_back("Origin", c.origin);
        EXPECT_EQ(offMain([&] { return nettest::upgradeStatus(serverPort, c.target, headers); }), c.status)
            << c.target << " " << c.origin;
    }
    // Two Origin headers leave it open which page asks: refused whichever comes first.
    for (const auto& [first, second] : {std::pair{self, std::string("http://evil.example")},
                                        std::pair{std::string("http://evil.example"), self}}) {
        // Written out by hand to control the exact header lines, with the two Origin values in a
        // chosen order.
        const std::string upgrade =
            "GET /wifiwebsocket HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(serverPort) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\nOrigin: " +
            first + "\r\nOrigin: " + second + "\r\n\r\n";
        const std::string answer = offMain([&] {
            HttpClient client(serverPort);
            client.writeRaw(upgrade);
            // Twelve bytes are just the version and the status: 8 for HTTP/1.1, a space and 3
            // digits.
            return client.readRaw(12);
        });
        EXPECT_EQ(answer, "HTTP/1.1 403") << first << " then " << second;
    }
}

} // namespace
