#pragma once

#include "platform/foundation/Clock.h"
#include "platform/services/DeviceInfo.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/Window.h"
#include "projects/playback/PlaybackAudio.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class NavigationController;
class PicsViewController;
class Project;
class Snapshot;
class ViewController;

namespace playbacktest {

// Every call the screen makes on the soundtrack, with positions in seconds to three decimals:
// "prepare", "play 0.000", "scrub 2.400", "pause", "stop", "rewind".
class RecordingAudio : public PlaybackAudio {
  public:
    void setAudioForCurrentProject() override { calls.append(QStringLiteral("prepare")); }
    void play(double fromSeconds) override {
        calls.append(QStringLiteral("play %1").arg(fromSeconds, 0, 'f', 3));
    }
    void scrubToAudio(double seconds) override {
        calls.append(QStringLiteral("scrub %1").arg(seconds, 0, 'f', 3));
    }
    void pause() override { calls.append(QStringLiteral("pause")); }
    void stopAndEndAudioPlayback() override { calls.append(QStringLiteral("stop")); }
    void rewindAndResetAudioPlayback() override { calls.append(QStringLiteral("rewind")); }
    QStringList calls;
};

// A machine whose battery is always full.
class FullBattery : public DeviceInfo {
  public:
    PowerSupply::Reading battery() override { return {1.0f, PowerSupply::State::Charging}; }
    std::optional<std::uint64_t> availableBytes(const QString&, Error*) override { return 1'000'000'000; }
    double processorUsage() override { return 0; }
    QString machine() override { return QStringLiteral("test-machine"); }
};

// The colour of frame i in the fixture's frames: 64 colours far enough apart to tell any two apart
// after JPEG (frame 64 has frame 0's again).
QColor frameColour(int index);

// A real store with one current project ("Playback", 10 FPS, looping), time on a simulated clock,
// the soundtrack recorded, the phone's profile (390 x 844 points at scale 3).
class PlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Adds frames whose originals are `size` pictures of frameColour(i) (or `picture` when given),
    // with their previews made, dated a minute apart from `firstDate`.
    QList<Snapshot*> addFrames(int count, QSize size = {64, 48});
    // Stored orientation 2 shows the picture as it is.
    Snapshot* addFrame(const QImage& picture, const QDateTime& date, int storedOrientation = 2);

    // A window holding a navigation controller whose root is a plain screen, with the playback
    // screen pushed on it at `frame`, autoplaying or not. The clock stands still meanwhile.
    PicsViewController* showPlayback(int frame, bool autoplay);
    // The index (below 64) whose colour the picture on screen shows (-1 when none is near).
    int frameOnScreen() const;
    // Moves simulated time and lets queued main-queue work run.
    void advance(double seconds);
    static void settle();

    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    Project* project = nullptr;
    std::shared_ptr<SimulatedClock> clock;
    std::shared_ptr<RecordingAudio> audio;
    QDateTime firstDate;
    std::unique_ptr<Window> window;
    QPointer<NavigationController> navigation;
    QPointer<PicsViewController> screen;
};

} // namespace playbacktest
