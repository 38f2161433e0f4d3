#pragma once

// A real app store with the Model on its main context, a current project with frames stored the
// way the camera stores them (original, retina preview, retina thumbnail) and movies in its movie
// folder, the "WiFiTransfer" pages copied to a folder of the test, and the assistant's server on
// an ephemeral 127.0.0.1 port. The tests drive it from worker threads while the main thread runs
// its event loop (the routes wait for the main thread).

#include "core/analytics/Tracker.h"
#include "platform/net/HttpServer.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include "support/RecordingTracker.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

class NavigationController;
class Project;
class Snapshot;
class ViewController;

namespace wifitest {

using RecordingTracker = testsupport::RecordingTracker;

// Runs fn on a thread of its own while the main thread keeps its event loop turning; answers
// fn's result. Fails the test after `timeout`.
template <class F>
auto offMain(F fn, std::chrono::milliseconds timeout = std::chrono::seconds(60)) -> decltype(fn()) {
    auto future = std::async(std::launch::async, std::move(fn));
    const bool done = testsupport::waitUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        static_cast<int>(timeout.count()));
    EXPECT_TRUE(done) << "work off the main thread did not finish in time";
    return future.get();
}

// A JPEG photo of width x height whose pixels depend on `seed`.
QByteArray photoJPEG(int width, int height, int seed);
QString sha256(const QByteArray& bytes);
// Lets queued alerts show and answers each with "OK" (an alert waits for the one before it);
// answers how many were answered.
int answerAlerts();
// Whether an assistant screen (a WiFiTransferScreen) is on the navigation's stack.
bool assistantScreenOnStack(NavigationController* navigation);
QByteArray readFile(const QString& path);

class WifiTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A frame stored as the camera stores it: original, then its preview files.
    Snapshot* addFrame(int seed);
    // A movie file in the current project's movie folder (a real QuickTime file when ffmpeg is
    // there); answers its path.
    QString addMovie(const QString& name);
    // Frames of the current project in the store, as another connection sees them.
    int storedFrameCount();

    // Starts the assistant's server (its own options unless given) on an ephemeral loopback port.
    void startServer();
    void startServer(HttpServer::Options options);
    std::uint16_t port() const { return server->port(); }

    QString storePath;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    Project* project = nullptr;
    std::vector<Snapshot*> frames;
    std::shared_ptr<HttpServer> server;
    std::shared_ptr<RecordingTracker> tracker;
    QString resourcesRoot; // holds WiFiTransfer/ (a copy of the app's pages)
    NavigationController* navigation = nullptr;
    ViewController* camera = nullptr;  // stands in for the live camera screen
    ViewController* gallery = nullptr; // any other screen
};

} // namespace wifitest
