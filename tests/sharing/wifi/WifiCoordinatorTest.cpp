// Live Photo Capture's state and the deletion of frames after export, on a real store: the
// coordinator's answers to the companion's events, and which reports each project's settings
// wait for before a frame leaves the store.
#include "WifiTestSupport.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpServer.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "sharing/wifi/MyWebSocket.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"

#include "platform/net/NetTestClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace {

using namespace wifitest;

// Drives the shared coordinator and the shared deletion manager by notifications and direct calls,
// then checks their answers against a store that starts with three frames. A posted event is
// followed by a drain of the Qt event queue, so its effects are in place before the expectations.
// The deletion tests run in one order: project settings, live capture state, a new frame, then
// reports channel by channel. That order matters, because what a frame waits for is settled when
// it is registered. The store's row count, the frame's file and the manager's count together tell
// whether the frame is still waiting or gone.
void drainMainQueue() {
    // Several passes, so that work queued by a handler in one pass still gets a turn before the
    // caller looks at the result.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Shorthands for the tests that talk to the coordinator itself. The alert and event counts cover
// everything logged so far in the test, so expecting the same number twice means that nothing was
// added in between.
class WifiCoordinatorTest : public WifiTest {
  protected:
    PersistentWifiCoordinator* coordinator() {
        return PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    }
    // Posts without a payload and returns only after the drain, so callers can check state on the
    // next line.
    void post(const QString& name) {
        NotificationCenter::defaultCenter().post(name);
        drainMainQueue();
    }
    // Pending alerts are answered before the titles are read.
    int alerts(const char* title) {
        answerAlerts();
        return AlertLog::shared().titles().count(QString::fromLatin1(title));
    }
    int events(const char* action) {
        return tracker->lines().count(QStringLiteral("WiFi Assistant: ") + QString::fromLatin1(action));
    }
};

// One long walk through the coordinator's life, where each block starts from the state the block
// before it left.
TEST_F(WifiCoordinatorTest, StateFollowsTheCompanionsEvents) {
    EXPECT_FALSE(coordinator()->isActive());
    auto server = std::make_shared<HttpServer>();
    coordinator()->activate(server);
    // A second activation while active is ignored: the first server stays in place, and there is
    // one alert and one tracked event, not two.
    coordinator()->activate(std::make_shared<HttpServer>());
    drainMainQueue();
    EXPECT_TRUE(coordinator()->isActive());
    EXPECT_EQ(coordinator()->httpServer(), server);
    EXPECT_EQ(alerts("Live Photo Capture Activated!"), 1);
    EXPECT_EQ(events("Live Photo Capture Activated"), 1);

    // Frames added while the coordinator is active raise the pending count by themselves, here to
    // 3.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(addFrame(50 + i), nullptr);
    // Each confirmation takes one off: 3 becomes 1 after two of them, then 0. The fourth has no
    // frame left to confirm and must leave the count at 0, not at -1.
    post(MyWebSocket::EVT_PHOTO_PROCESSED_BY_REMOTE_APP);
    post(MyWebSocket::EVT_PHOTO_PROCESSED_BY_REMOTE_APP);
    EXPECT_EQ(coordinator()->photosYetToBeProcessed(), 1);
    post(MyWebSocket::EVT_PHOTO_PROCESSED_BY_REMOTE_APP);
    post(MyWebSocket::EVT_PHOTO_PROCESSED_BY_REMOTE_APP);
    EXPECT_EQ(coordinator()->photosYetToBeProcessed(), 0);

    // Switching on is tracked only when it changes something, so two events give one line.
    // Switching off is tracked each time, so the same pair gives two.
    post(MyWebSocket::EVT_DELETE_PHOTOS_ON);
    post(MyWebSocket::EVT_DELETE_PHOTOS_ON);
    EXPECT_TRUE(coordinator()->deletingLivePhotosFromDevice());
    EXPECT_EQ(events("Photo Deletion From Device On"), 1);
    post(MyWebSocket::EVT_DELETE_PHOTOS_OFF);
    post(MyWebSocket::EVT_DELETE_PHOTOS_OFF);
    EXPECT_FALSE(coordinator()->deletingLivePhotosFromDevice());
    EXPECT_EQ(events("Photo Deletion From Device Off"), 2);
    // The connection's own event turns deletion on as well. It also leaves the flag set, so that
    // the deactivation that follows has something to clear.
    post(PhotoVideoTransferConnection::EVT_REMOTE_PHOTO_DELETION);
    EXPECT_TRUE(coordinator()->deletingLivePhotosFromDevice());

    post(PersistentWifiCoordinator::EVT_DEACTIVATE_WIFI_COORDINATOR);
    EXPECT_FALSE(coordinator()->isActive());
    EXPECT_FALSE(coordinator()->deletingLivePhotosFromDevice());
    EXPECT_EQ(alerts("Live Photo Capture Deactivated"), 1);

    // Inactive: announcements and confirmations are ignored; a wish set now reads false once.
    ASSERT_NE(addFrame(60), nullptr);
    EXPECT_EQ(coordinator()->photosYetToBeProcessed(), 0);
    coordinator()->setDeletingLivePhotosFromDevice(true);
    EXPECT_FALSE(coordinator()->deletingLivePhotosFromDevice());
    // Already inactive, so the total of deactivation alerts stays at the 1 reached above.
    post(PersistentWifiCoordinator::EVT_DEACTIVATE_WIFI_COORDINATOR);
    EXPECT_EQ(alerts("Live Photo Capture Deactivated"), 1);
}

// A frame left unconfirmed in one session must not be counted in the next. The system's own event
// ends the first session here, which also shows that it deactivates the coordinator. The count is
// read only after the second activation, so the test does not pin which of the two steps clears
// it.
TEST_F(WifiCoordinatorTest, ActivationResetsThePendingCount) {
    coordinator()->activate(std::make_shared<HttpServer>());
    drainMainQueue();
    ASSERT_NE(addFrame(70), nullptr);
    EXPECT_EQ(coordinator()->photosYetToBeProcessed(), 1);
    post(GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE);
    EXPECT_FALSE(coordinator()->isActive());
    coordinator()->activate(std::make_shared<HttpServer>());
    drainMainQueue();
    EXPECT_EQ(coordinator()->photosYetToBeProcessed(), 0);
}

// The assistant screen stand-in: while it is on the stack it owns the server too.
class AssistantScreen : public ViewController, public WiFiTransferScreen {};

// Deactivating stops the server unless an assistant screen is on the navigation stack. Both halves
// use the same running server, so the screen is the only difference between them.
TEST_F(WifiCoordinatorTest, DeactivatingKeepsTheServerForAnOpenAssistantScreen) {
    startServer();
    auto* screen = new AssistantScreen();
    navigation->pushViewController(screen, false);
    coordinator()->activate(server);
    drainMainQueue();
    coordinator()->deactivate();
    drainMainQueue();
    EXPECT_FALSE(coordinator()->isActive());
    EXPECT_TRUE(server->isRunning());
    // A real request shows that the server still answers, beyond what its running flag says. The
    // port is read before the lambda runs and copied into it, so the lambda does not touch the
    // fixture.
    EXPECT_EQ(offMain([p = port()] { return nettest::HttpClient(p).request("/js/wifi.js").status; }), 200);

    navigation->popViewController(false);
    // The first deactivation left the coordinator inactive, so it has to be given the server again
    // before a second one can stop it.
    coordinator()->activate(server);
    drainMainQueue();
    coordinator()->deactivate();
    drainMainQueue();
    EXPECT_FALSE(server->isRunning());
}

// The project info is answered from a frame list that is kept between requests: the total stays at
// 3 after a fourth frame is stored. Deactivating drops that list even when there is no session to
// end, and the next request counts 4.
TEST_F(WifiCoordinatorTest, DeactivatingWhileInactiveStillDropsTheFrameList) {
    PhotoVideoTransferConnection connection{HttpRequest{}};
    // The total is sent as a JSON string, hence the comparisons with "3" and "4". The response and
    // its content are held in locals so that the bytes outlive the parsing.
    const auto total = [&] {
        const auto response = connection.httpResponseForMethod("GET", "/projectinfo.json");
        const auto content = response->content();
        return nlohmann::json::parse(*content->bytes)["totalPhotos"].get<std::string>();
    };
    EXPECT_EQ(total(), "3");
    ASSERT_NE(addFrame(80), nullptr);
    EXPECT_EQ(total(), "3");
    coordinator()->deactivate();
    drainMainQueue();
    EXPECT_EQ(alerts("Live Photo Capture Deactivated"), 0);
    EXPECT_EQ(total(), "4");
}

// --- Deletion after export ---

enum class LiveCapture { Off, On, Deleting };

// One row of the table: the settings, then what they must lead to. In the photos field 0 is no
// Photos export, 1 is Photos as well, and 2 is Photos only. Channel 0 is the WiFi transfer, 1 the
// companion's deletion request, 2 the Photos save and 3 the folder export.
struct DeletionCase {
    const char* name;
    bool deleteOriginals;
    int photos; // autoExportPicsToCamerRoll
    bool folder;
    LiveCapture live;
    bool autoDeleted;   // the camera registers its new frames
    QSet<int> required; // channels that must report before the frame goes; none: it stays
};

class DeletionAfterExportTest : public WifiTest, public ::testing::WithParamInterface<DeletionCase> {};

// Every combination of the settings that decide a frame's way out: the reports it waits for, its
// row and its files gone right after the last of them and never before. A Photos save that fails
// is a report that never comes: until it does, the frame stays and is counted.
TEST_P(DeletionAfterExportTest, FrameGoesAfterTheLastRequiredReportOnly) {
    const DeletionCase& c = GetParam();
    // Delete-originals last: without any export the setters turn it off.
    if (c.folder)
        project->setURLToBeSavedInPersistentStorage(QUrl::fromLocalFile(testsupport::homeDir()));
    project->setAutoExportPicsToCamerRoll(c.photos);
    project->setAutoExportDeleteOriginals(c.deleteOriginals);
    // Settings and live capture must both be in place before the frame is added, since later
    // changes do not alter what it waits for.
    ASSERT_TRUE(project->saveDataChanges());
    PersistentWifiCoordinator* coordinator = PersistentWifiCoordinator::sharedPersistentWifiCoordinator();
    if (c.live != LiveCapture::Off) {
        coordinator->activate(std::make_shared<HttpServer>());
        drainMainQueue();
        if (c.live == LiveCapture::Deleting)
            coordinator->photoDeletionOn();
    }
    // Fatal checks: with the wrong starting state the rest would be testing some other row of the
    // table.
    ASSERT_EQ(coordinator->isActive(), c.live != LiveCapture::Off);
    ASSERT_EQ(coordinator->deletingLivePhotosFromDevice(), c.live == LiveCapture::Deleting);
    PhotoDeletionAfterExportManager* deletion = PhotoDeletionAfterExportManager::shared();
    EXPECT_EQ(deletion->photosAreBeingContinuouslyAutoDeleted(), c.autoDeleted);

    Snapshot* frame = addFrame(90);
    ASSERT_NE(frame, nullptr);
    // The id and the path are taken while the frame exists, because the file check at the end runs
    // when its row is gone.
    const ManagedObjectID id = frame->objectID();
    const QString original = Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, frame);
    ASSERT_TRUE(QFile::exists(original));
    const bool waits = !c.required.isEmpty();
    // The count covers frames that wait for a report, not all new frames. DeleteNoPhotosNoFolder
    // is auto-deleting and still gives 0.
    EXPECT_EQ(deletion->getCurrentDeletionCount(), waits ? 1 : 0);

    // A report for a frame that was never registered, or of no channel, does nothing.
    deletion->requestDeletionForSnapshot(frames[0], 0);
    // Channel numbers run from 0 to 3, so 7 names none.
    deletion->requestDeletionForSnapshot(frame, 7);
    // Channels the settings do not ask for change nothing either.
    for (int channel = 0; channel < 4; ++channel)
        if (!c.required.contains(channel))
            deletion->requestDeletionForSnapshot(frame, channel);
    if (!waits) {
        // The 4 is the three frames of the fixture plus the new one.
        EXPECT_EQ(storedFrameCount(), 4) << "a frame with nothing to wait for stays";
        EXPECT_TRUE(QFile::exists(original));
        EXPECT_EQ(deletion->getCurrentDeletionCount(), 0);
        return;
    }

    // A QSet has no fixed order, so the channels are sorted to make each run and its failure
    // messages repeatable.
    QList<int> order = c.required.values();
    std::sort(order.begin(), order.end());
    // For {0, 2}: the frame is there before report 0, still there before report 2, and gone after
    // it. The checks come before each report, so a frame deleted one report too early fails at the
    // step that follows.
    for (int i = 0; i < order.size(); ++i) {
        EXPECT_EQ(storedFrameCount(), 4) << "before report " << order[i];
        EXPECT_TRUE(QFile::exists(original)) << "before report " << order[i];
        EXPECT_EQ(deletion->getCurrentDeletionCount(), 1) << "before report " << order[i];
        deletion->requestDeletionForSnapshot(frame, order[i]);
        // The last report deletes the frame, so it must not be handed to the manager again by the
        // calls below.
        if (i + 1 == order.size())
            break;
        // Repeated reports and a second registration keep what was reported.
        deletion->requestDeletionForSnapshot(frame, order[i]);
        deletion->addSnapshotForDeletion(frame);
        // The flags hold the channels that are already settled. A second registration that started
        // them afresh would lose this one, and the frame would then wait for a report that had
        // already come.
        EXPECT_TRUE(deletion->flagsForSnapshot(id)->contains(order[i]));
    }
    EXPECT_EQ(storedFrameCount(), 3);
    EXPECT_FALSE(QFile::exists(original)) << "the frame's files go with its row";
    EXPECT_EQ(deletion->getCurrentDeletionCount(), 0);
}

constexpr auto Off = LiveCapture::Off;
constexpr auto On = LiveCapture::On;
constexpr auto Del = LiveCapture::Deleting;

// All 36 combinations of 2 delete-originals, 3 Photos, 2 folder and 3 live capture settings.
// Frames are auto-deleted if originals are deleted, Photos is 2 or live capture is deleting.
// Channel 0 is then required when live capture is on, and 1 when it is deleting. Channel 2 is
// required when Photos is 2, or is 1 with originals deleted, and 3 when a folder is set with
// originals deleted. So KeepPhotosOnlyFolderLive needs {0, 2}: its folder does not count, because
// originals are kept.
INSTANTIATE_TEST_SUITE_P(
    Settings, DeletionAfterExportTest,
    ::testing::Values(
        // Delete originals off: only Photos-only or Live Photo Capture deleting sends frames away.
        DeletionCase{"KeepNoPhotosNoFolder", false, 0, false, Off, false, {}},
        DeletionCase{"KeepNoPhotosNoFolderLive", false, 0, false, On, false, {}},
        DeletionCase{"KeepNoPhotosNoFolderLiveDeleting", false, 0, false, Del, true, {0, 1}},
        DeletionCase{"KeepNoPhotosFolder", false, 0, true, Off, false, {}},
        DeletionCase{"KeepNoPhotosFolderLive", false, 0, true, On, false, {}},
        DeletionCase{"KeepNoPhotosFolderLiveDeleting", false, 0, true, Del, true, {0, 1}},
        DeletionCase{"KeepPhotosNoFolder", false, 1, false, Off, false, {}},
        DeletionCase{"KeepPhotosNoFolderLive", false, 1, false, On, false, {}},
        DeletionCase{"KeepPhotosNoFolderLiveDeleting", false, 1, false, Del, true, {0, 1}},
        DeletionCase{"KeepPhotosFolder", false, 1, true, Off, false, {}},
        DeletionCase{"KeepPhotosFolderLive", false, 1, true, On, false, {}},
        DeletionCase{"KeepPhotosFolderLiveDeleting", false, 1, true, Del, true, {0, 1}},
        DeletionCase{"KeepPhotosOnlyNoFolder", false, 2, false, Off, true, {2}},
        DeletionCase{"KeepPhotosOnlyNoFolderLive", false, 2, false, On, true, {0, 2}},
        DeletionCase{"KeepPhotosOnlyNoFolderLiveDeleting", false, 2, false, Del, true, {0, 1, 2}},
        DeletionCase{"KeepPhotosOnlyFolder", false, 2, true, Off, true, {2}},
        DeletionCase{"KeepPhotosOnlyFolderLive", false, 2, true, On, true, {0, 2}},
        DeletionCase{"KeepPhotosOnlyFolderLiveDeleting", false, 2, true, Del, true, {0, 1, 2}},
        // Delete originals on: every auto-save that is on must report.
        DeletionCase{"DeleteNoPhotosNoFolder", true, 0, false, Off, true, {}},
        DeletionCase{"DeleteNoPhotosNoFolderLive", true, 0, false, On, true, {0}},
        DeletionCase{"DeleteNoPhotosNoFolderLiveDeleting", true, 0, false, Del, true, {0, 1}},
        DeletionCase{"DeleteNoPhotosFolder", true, 0, true, Off, true, {3}},
        DeletionCase{"DeleteNoPhotosFolderLive", true, 0, true, On, true, {0, 3}},
        DeletionCase{"DeleteNoPhotosFolderLiveDeleting", true, 0, true, Del, true, {0, 1, 3}},
        DeletionCase{"DeletePhotosNoFolder", true, 1, false, Off, true, {2}},
        DeletionCase{"DeletePhotosNoFolderLive", true, 1, false, On, true, {0, 2}},
        DeletionCase{"DeletePhotosNoFolderLiveDeleting", true, 1, false, Del, true, {0, 1, 2}},
        DeletionCase{"DeletePhotosFolder", true, 1, true, Off, true, {2, 3}},
        DeletionCase{"DeletePhotosFolderLive", true, 1, true, On, true, {0, 2, 3}},
        DeletionCase{"DeletePhotosFolderLiveDeleting", true, 1, true, Del, true, {0, 1, 2, 3}},
        DeletionCase{"DeletePhotosOnlyNoFolder", true, 2, false, Off, true, {2}},
        DeletionCase{"DeletePhotosOnlyNoFolderLive", true, 2, false, On, true, {0, 2}},
        DeletionCase{"DeletePhotosOnlyNoFolderLiveDeleting", true, 2, false, Del, true, {0, 1, 2}},
        DeletionCase{"DeletePhotosOnlyFolder", true, 2, true, Off, true, {2, 3}},
        DeletionCase{"DeletePhotosOnlyFolderLive", true, 2, true, On, true, {0, 2, 3}},
        DeletionCase{"DeletePhotosOnlyFolderLiveDeleting", true, 2, true, Del, true, {0, 1, 2, 3}}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.name); });

TEST_F(WifiCoordinatorTest, FrameThatNeedsNoReportIsNotKeptWaiting) {
    // "Delete originals" on with no export at all (a state the settings screen avoids): nothing
    // would ever report.
    project->setAutoExportPicsToCamerRoll(0);
    // Set after the Photos setting, which would otherwise turn it off again.
    project->setAutoExportDeleteOriginals(true);
    ASSERT_TRUE(project->saveDataChanges());
    PhotoDeletionAfterExportManager* deletion = PhotoDeletionAfterExportManager::shared();
    // Auto-deletion counts as on, yet the new frame is neither counted as waiting nor deleted:
    // having nothing to wait for is not the same as having had the last report.
    EXPECT_TRUE(deletion->photosAreBeingContinuouslyAutoDeleted());
    ASSERT_NE(addFrame(95), nullptr);
    EXPECT_EQ(deletion->getCurrentDeletionCount(), 0);
    EXPECT_EQ(storedFrameCount(), 4);
}

// What a frame waits for is fixed when it is added. Here that is the Photos save alone, although
// live capture and its deletion are both switched on before the report comes.
TEST_F(WifiCoordinatorTest, LiveCaptureSwitchedOnLaterDoesNotHoldAnEarlierFrame) {
    project->setAutoExportPicsToCamerRoll(1);
    project->setAutoExportDeleteOriginals(true);
    ASSERT_TRUE(project->saveDataChanges());
    Snapshot* frame = addFrame(96);
    ASSERT_NE(frame, nullptr);
    coordinator()->activate(std::make_shared<HttpServer>());
    drainMainQueue();
    coordinator()->photoDeletionOn();
    // Channels that the settings did not ask for are entered as settled at registration. With 0, 1
    // and 3 already in the set only 2 is open, so the single report below completes the four and
    // deletes the frame.
    EXPECT_EQ(*PhotoDeletionAfterExportManager::shared()->flagsForSnapshot(frame->objectID()),
              (QSet<int>{0, 1, 3}));
    PhotoDeletionAfterExportManager::shared()->requestDeletionForSnapshot(frame, 2);
    EXPECT_EQ(storedFrameCount(), 3);
}

// Checks both ends of the range and the first integer beyond each. An integer outside it gives an
// empty result, not a nearby channel.
TEST(ExportedPhotoDeletionFlagsTest, IntegersOutsideTheFourChannelsMakeNoValue) {
    using namespace ExportedPhotoDeletionFlagsValues;
    EXPECT_EQ(fromInt(0), ExportedPhotoDeletionFlags::wifiTransfer);
    EXPECT_EQ(fromInt(3), ExportedPhotoDeletionFlags::folderExport);
    EXPECT_FALSE(fromInt(-1));
    EXPECT_FALSE(fromInt(4));
    EXPECT_EQ(allCases.size(), 4u);
    EXPECT_EQ(allCases[1], ExportedPhotoDeletionFlags::wifiDeletionRequest);
}

} // namespace
