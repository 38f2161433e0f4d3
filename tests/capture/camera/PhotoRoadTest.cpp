/*
 * Follows a photo from the request to its stored frame: which requests are refused, what the disk,
 * battery and session guards drop, which preview jobs run, and which alerts, labels and tracking
 * records result. Tests call snapPhoto() or press a control for the request half, and hand bytes
 * to acceptPhoto() for the storing half, against a fake machine whose free room and battery they
 * set. Storing and preview work run apart from the test, which waits for them before it looks.
 * Rate limits and retries follow a simulated clock moved with advance(). The last fixture runs
 * PhotoRoad without a camera screen.
 */
#include "CameraTestSupport.h"
#include "app/AppWiring.h"

#include "capture/camera/AVCameraView2.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureInfo.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/frames/PreviewRecords.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/global/GlobalFunctions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sharing/wifi/PersistentWifiCoordinator.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <cmath>

#include <atomic>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace cameratest;

namespace {

// The camera screen whose timed-shoot and inactivity answers the test sets.
class ScriptedCameraView : public AVCameraView2 {
  public:
    using AVCameraView2::AVCameraView2;
    // timedShoot stands in for a running shoot without starting one: timer photos handed to
    // acceptPhoto() are kept only while it is true.
    bool isCurrentlyPerformingTimedPhotoShoot() const override { return timedShoot; }
    std::optional<QString> isBlackoutPeriod() const override {
        return blackout ? std::optional<QString>(QStringLiteral("22:00 - 06:00")) : std::nullopt;
    }
    void endTimedOrBurstPhotoSession(int type) override {
        // The base runs first, while timedShoot still says that a shoot is on. Clearing it
        // afterwards is what makes a timer photo arriving later count as late, as the frame limit
        // test relies on.
        AVCameraView::endTimedOrBurstPhotoSession(type);
        timedShoot = false;
        ++sessionsEnded;
    }
    // A subclass hears both edges of a press (a held-press burst builds on this).
    void shutterPressedStateChanged(bool pressed, bool wasPressed) override {
        shutterChanges.append({pressed, wasPressed});
        AVCameraView::shutterPressedStateChanged(pressed, wasPressed);
    }
    QList<std::pair<bool, bool>> shutterChanges;
    // What the screen itself answers about an inactive period.
    bool ownInactiveAnswer() const { return AVCameraView::ghostAudioPlayerCanPrepare(); }
    bool timedShoot = false;
    bool blackout = false;
    int sessionsEnded = 0;
    // The scripted answer for an inactive app: true lets the shoot go on, false stands for a call
    // and stops it. It starts as true so that tests which leave it alone are not held up.
    bool alertInFront = true;

  protected:
    bool ghostAudioPlayerCanPrepare() const override { return alertInFront; }
};

// Random pixels hardly compress, so at quality 100 the file is large for its dimensions, which
// gives the disk tests a photo size far above their margins of 1000 bytes. The exact size differs
// from run to run, so those tests take it from the returned bytes instead of writing it down.
QByteArray jpegOfNoise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random->generate() | 0xff000000u;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    return data;
}

// The real camera screen over the synthetic lenses, in a window of its own.
class PhotoRoadTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        // Comes before the camera is made, so that the screen meets the fake machine from its
        // first look at disk or battery. The alert log is shared by the process and is emptied for
        // the same fresh start.
        useFakeMachine();
        AlertLog::shared().clear();
        camera = pushNewCamera<ScriptedCameraView>();
        ASSERT_TRUE(engine()->isRunning());
    }
    void TearDown() override {
        // Order matters: alerts are closed and running preview jobs finished while the window and
        // the project still exist. camera is null if SetUp() stopped early, so it is checked
        // first.
        testsupport::dismissAllAlerts();
        if (camera)
            camera->photoRoad().waitForPreviewJobs();
        closeWindow();
        CameraTest::TearDown();
    }
    // Requests that passed every refusal, per trigger.
    qint64 passed(int type) const {
        // Looks up the tracking name of the trigger and reads its count. A trigger with no record
        // yet yields an empty QVariant, which converts to 0.
        return camera->trackingDictionaryRecords()
            .value(AVCameraView::cameraCountTrackingParams().at(type))
            .toLongLong();
    }
    int frames() const { return Project::snapshotsCountForProject(project); }
    // Holds the preview queue until `release`, so the jobs queued meanwhile stay in flight.
    void holdPreviewQueue(std::atomic<bool>& release) {
        // The block sits on the serial queue, so preview jobs queued behind it cannot start. It
        // holds a reference to the flag: the flag has to outlive it, and has to be set before
        // waitForPreviewJobs() is called, or the jobs would wait for their turn forever.
        camera->photoRoad().serialQ()->async([&release] {
            while (!release.load())
                QThread::msleep(1);
        });
    }
    bool waitForFrames(int n) {
        return testsupport::waitUntil([&] { return frames() >= n; }, 20000);
    }

    ScriptedCameraView* camera = nullptr;
};

TEST_F(PhotoRoadTest, OneShutterPressGivesOneFrameWithItsFiles) {
    ASSERT_TRUE(waitForLiveFrame());
    CameraCaptureButtonCircle* shutter = camera->shutterButton();
    ASSERT_TRUE(shutter->isVisible());
    testsupport::saveScreenshot(window(), QStringLiteral("camera-road"));
    QTest::mousePress(shutter, Qt::LeftButton, {}, {36, 36});
    settle(0);
    EXPECT_EQ(passed(CaptureTriggerShutterButton), 0) << "nothing is taken while the shutter is held";
    QTest::mouseRelease(shutter, Qt::LeftButton, {}, {36, 36});
    ASSERT_TRUE(waitForFrames(1));
    // More time after the first frame, so that a second one caused by the same press would show up
    // in the exact count below.
    settle(100);
    EXPECT_EQ(frames(), 1);
    EXPECT_EQ(camera->currentSessionPhotoCount(), 1u);
    EXPECT_EQ(camera->shutterChanges, (QList<std::pair<bool, bool>>{{true, false}, {false, true}}));
    camera->photoRoad().waitForPreviewJobs();

    Snapshot* snapshot = Project::getMostRecentSnapshotForProject(project);
    ASSERT_NE(snapshot, nullptr);
    for (int kind :
         {SnapshotImageKindOriginal, SnapshotImageKindRetinaPreview, SnapshotImageKindRetinaThumbnail}) {
        const QString path = Snapshot::getImagePathForImageOfKind(kind, snapshot);
        EXPECT_TRUE(QFileInfo::exists(path)) << "kind " << kind << " at " << path.toStdString();
        EXPECT_FALSE(QImage(path).isNull()) << "kind " << kind;
    }
    const QImage original(Snapshot::getImagePathForImageOfKind(SnapshotImageKindOriginal, snapshot));
    const QImage preview(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, snapshot));
    EXPECT_LE(preview.width() * preview.height(), original.width() * original.height());
    EXPECT_EQ(camera->cameraControls()->rightLabel()->text(), QStringLiteral("TOTAL: 1"));
}

TEST_F(PhotoRoadTest, RateLimitOnTheSimulatedClock) {
    // The limit depends on the trigger of the second request. For the shutter a gap of 0.1 s is
    // too short and 0.11 s is enough, and 0.2 s will do after a volume key. The volume key needs
    // longer: 0.6 s after the shutter and 0.65 s after another volume key are refused, 0.7 s after
    // the shutter passes.
    struct Case {
        int first;
        double gap;
        int second;
        bool secondPasses;
    };
    const Case cases[] = {
        {CaptureTriggerShutterButton, 0.1, CaptureTriggerShutterButton, false},
        {CaptureTriggerShutterButton, 0.11, CaptureTriggerShutterButton, true},
        {CaptureTriggerShutterButton, 0.6, CaptureTriggerVolumeButton, false},
        {CaptureTriggerShutterButton, 0.7, CaptureTriggerVolumeButton, true},
        {CaptureTriggerVolumeButton, 0.2, CaptureTriggerShutterButton, true},
        {CaptureTriggerVolumeButton, 0.65, CaptureTriggerVolumeButton, false},
        // Requests of other triggers are never rate limited.
        {CaptureTriggerShutterButton, 0.0, CaptureTriggerVoiceCommand, true},
        {CaptureTriggerShutterButton, 0.0, CaptureTriggerBurst, true},
    };
    // The very first request is never refused by the rate limit.
    camera->snapPhoto(CaptureTriggerShutterButton);
    EXPECT_EQ(passed(CaptureTriggerShutterButton), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second << " after " << c.gap);
        // Long enough for the limit left by the previous case to run out, as the ASSERT on the
        // first request confirms.
        advance(PhotoRoad::PREVIEW_RECORD_RETRY);
        const qint64 firstBefore = passed(c.first);
        camera->snapPhoto(c.first);
        ASSERT_EQ(passed(c.first), firstBefore + 1);
        advance(c.gap);
        // Read after the first request, because both may have the same trigger and the first one
        // must not be counted as the second.
        const qint64 secondBefore = passed(c.second);
        camera->snapPhoto(c.second);
        EXPECT_EQ(passed(c.second), secondBefore + (c.secondPasses ? 1 : 0));
    }
}

TEST_F(PhotoRoadTest, RefusalsComeBeforeTheRateLimitInOrder) {
    camera->timedShoot = true;
    struct Row {
        const char* name;
        std::function<void()> set;
        std::function<void()> clear;
    };
    std::unique_ptr<Application> app;
    const Row rows[] = {
        {"preview hidden", [&] { camera->imageStreamLayer()->hide(); },
         [&] { camera->imageStreamLayer()->show(); }},
        {"session stopped", [&] { engine()->stopSession(); },
         [&] {
             // The session need not be running when this call returns, so the row waits for it;
             // the shutter request that follows would otherwise be refused as well.
             engine()->startSession();
             ASSERT_TRUE(testsupport::waitUntil([&] { return engine()->isRunning(); }));
         }},
        {"app in background",
         [&] {
             app = std::make_unique<Application>();
             app->enterBackground();
         },
         [&] { app.reset(); }},
        {"inactive, taken for a call",
         [&] {
             camera->alertInFront = false;
             app = std::make_unique<Application>();
             app->becomeActive();
             app->resignActive();
         },
         [&] {
             app.reset();
             camera->alertInFront = true;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        advance(PhotoRoad::PREVIEW_RECORD_RETRY);
        row.set();
        for (int type :
             {CaptureTriggerShutterButton, CaptureTriggerIntervalTimer, CaptureTriggerVolumeButton})
            camera->snapPhoto(type);
        EXPECT_EQ(passed(CaptureTriggerShutterButton) + passed(CaptureTriggerIntervalTimer) +
                      passed(CaptureTriggerVolumeButton),
                  0);
        EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), 0u);
        row.clear();
        // The refused request never reached the rate limit: a shutter request right after passes.
        advance(0.05);
        camera->snapPhoto(CaptureTriggerShutterButton);
        EXPECT_EQ(passed(CaptureTriggerShutterButton), 1);
        // Each row expects to start from zero passed requests, so the one counted just now is
        // cleared from the records here.
        camera->dispatchAppropriateTrackingInfo();
    }

    // A blackout refuses timer requests only, before anything is counted.
    advance(5);
    camera->blackout = true;
    camera->snapPhoto(CaptureTriggerIntervalTimer);
    EXPECT_EQ(passed(CaptureTriggerIntervalTimer), 0);
    EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), 0u);
    camera->snapPhoto(CaptureTriggerShutterButton);
    EXPECT_EQ(passed(CaptureTriggerShutterButton), 1);
    camera->blackout = false;
    camera->snapPhoto(CaptureTriggerIntervalTimer);
    EXPECT_EQ(passed(CaptureTriggerIntervalTimer), 1);
    EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), 1u);
}

// The flag holds the decision: 0 for none taken, 1 for go on, 2 for stop. The first question in an
// inactive period asks ghostAudioPlayerCanPrepare() and keeps the answer, so switching
// alertInFront to false changes nothing. Once asked in an active state the flag is back at 0, and
// the next inactive period asks again and gets 2.
TEST_F(PhotoRoadTest, InactiveDecisionIsTakenOncePerInactivePeriod) {
    auto app = std::make_unique<Application>();
    app->becomeActive();
    app->resignActive();
    camera->alertInFront = true;
    EXPECT_TRUE(camera->shouldTakePicsBasedOnUIApplicationState());
    EXPECT_EQ(camera->keepTakingPicsWhenInBackgroundStateFlag(), 1u);
    camera->alertInFront = false;
    EXPECT_TRUE(camera->shouldTakePicsBasedOnUIApplicationState()) << "decided already";
    app->becomeActive();
    EXPECT_TRUE(camera->shouldTakePicsBasedOnUIApplicationState());
    EXPECT_EQ(camera->keepTakingPicsWhenInBackgroundStateFlag(), 0u);
    app->resignActive();
    EXPECT_FALSE(camera->shouldTakePicsBasedOnUIApplicationState());
    EXPECT_EQ(camera->keepTakingPicsWhenInBackgroundStateFlag(), 2u);
    // No calls come to this machine: an inactive period never stops a shoot.
    EXPECT_TRUE(camera->ownInactiveAnswer());
}

TEST_F(PhotoRoadTest, VolumeKeyAndArrowsTakeAPhoto) {
    ASSERT_TRUE(waitForLiveFrame());
    QTest::keyClick(camera, Qt::Key_VolumeUp);
    EXPECT_EQ(passed(CaptureTriggerVolumeButton), 1);
    ASSERT_TRUE(waitForFrames(1));
    // Past the volume key's limit, or the arrow key, which counts as the same trigger, would be
    // refused.
    advance(1);
    QTest::keyClick(camera, Qt::Key_Down);
    EXPECT_EQ(passed(CaptureTriggerVolumeButton), 2);
    ASSERT_TRUE(waitForFrames(2));
    // Not while another screen is in front.
    advance(1);
    navigation()->pushViewController(new ViewController(), false);
    settle(0);
    // The handler is called directly, so that the refusal comes from the camera's own check and
    // not from a key that never reached it.
    camera->volumeChangedTrigger();
    EXPECT_EQ(passed(CaptureTriggerVolumeButton), 2);
}

TEST_F(PhotoRoadTest, CaptureInfoOfARequest) {
    project->setPhotoCaptureFormat(CaptureFormatHEIF);
    project->setFlashSetting(2);
    project->setPhotoQualityPrioritization(3);
    QVariantMap info = camera->captureInfoForRequest(CaptureTriggerShutterButton, {});
    EXPECT_EQ(info.value(CaptureInfo::TYPE_KEY).toInt(), 0);
    EXPECT_EQ(info.value(CaptureInfo::FORMAT_KEY).toInt(), CaptureFormatHEIF);
    EXPECT_EQ(info.value(CaptureInfo::FLASH_MODE_KEY).toInt(), 2);
    EXPECT_EQ(info.value(CaptureInfo::PHOTO_QUALITY_PRIORITIZATION_KEY).toInt(), 3);
    EXPECT_EQ(info.value(CaptureInfo::IMAGE_ORIENTATION_KEY).toInt(), 2); // upright
    // Extras replace the project's values, but never the quality priority; a burst asks for speed.
    info = camera->captureInfoForRequest(CaptureTriggerBurst,
                                         {{CaptureInfo::TIMER_ID_KEY, QStringLiteral("b1")},
                                          {CaptureInfo::FLASH_MODE_KEY, 0},
                                          {CaptureInfo::PHOTO_QUALITY_PRIORITIZATION_KEY, 3}});
    // b1 and flash mode 0 come from the extras, over the project's flash setting of 2. The quality
    // is 1, neither the extra's 3 nor the project's 3, because a burst sets its own.
    EXPECT_EQ(info.value(CaptureInfo::TIMER_ID_KEY).toString(), QStringLiteral("b1"));
    EXPECT_EQ(info.value(CaptureInfo::FLASH_MODE_KEY).toInt(), 0);
    EXPECT_EQ(info.value(CaptureInfo::PHOTO_QUALITY_PRIORITIZATION_KEY).toInt(), 1);
}

TEST_F(PhotoRoadTest, DiskGuardForManualPhotosAtFortyTimesThePhoto) {
    const QByteArray photo = jpegOfNoise(400, 300);
    const double L = photo.size();
    struct Row {
        double freeBytes;
        bool stored;
    };
    // The guard's limit is 40 times the photo's size L. With L = 200,000 bytes it lies at
    // 8,000,000: 7,999,000 free bytes refuse the photo and 8,001,000 store it. As 1000 is far less
    // than L, a factor of 39 or 41 would already turn one of the rows around.
    const Row rows[] = {{40 * L - 1000, false}, {0, false}, {40 * L + 1000, true}};
    int expectedFrames = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.freeBytes);
        AlertLog::shared().clear();
        machine->freeBytes = std::uint64_t(row.freeBytes);
        const auto countBefore = camera->currentSessionPhotoCount();
        camera->acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}});
        PhotoRoad::waitForStoredPhotos();
        expectedFrames += row.stored ? 1 : 0;
        settle(0);
        EXPECT_EQ(frames(), expectedFrames);
        EXPECT_EQ(camera->currentSessionPhotoCount(), countBefore + (row.stored ? 1 : 0))
            << "a dropped photo is not counted";
        EXPECT_EQ(AlertLog::shared().titles().contains(QStringLiteral("Insufficient Disk Space")),
                  !row.stored);
        testsupport::dismissAllAlerts();
    }
}

TEST_F(PhotoRoadTest, DiskGuardForBurstPhotosAtAHundredTimesThePhoto) {
    const QByteArray photo = jpegOfNoise(400, 300);
    const QByteArray preview = jpegOfNoise(100, 75);
    const QByteArray thumb = jpegOfNoise(40, 30);
    const double L = photo.size();
    const double E = preview.size() + thumb.size();
    // The burst's own photos, delivered by hand: its requests find the preview hidden.
    camera->imageStreamLayer()->hide();
    // The app's camera bursts only where the project allows it.
    project->setPhotoBurstEnabled(true);
    // Built anew on each call, so that the id is that of the burst then under way. The previews
    // travel with the photo, which is how their size E enters the sum.
    auto burstPhoto = [&] {
        return QVariantMap{{CaptureInfo::TYPE_KEY, CaptureTriggerBurst},
                           {CaptureInfo::TIMER_ID_KEY, camera->photoBurstTimerUniqueID()},
                           {CaptureInfo::PHOTO_PREVIEW_DATA_KEY, preview},
                           {CaptureInfo::PHOTO_THUMB_DATA_KEY, thumb}};
    };
    // Worked with L = 300,000 and E = 20,000: the first two rows start at 101 * L + E =
    // 30,320,000, less or plus 1000. Taking off the photo and its previews leaves 29,999,000,
    // below the limit of 30,000,000, or 30,001,000, above it.
    struct Row {
        double freeAtStart;
        bool stored;
    };
    // Room left after the photo and its previews must stay above 100 times the photo.
    const Row rows[] = {{101 * L + E - 1000, false}, {101 * L + E + 1000, true}, {0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.freeAtStart);
        machine->freeBytes = std::uint64_t(row.freeAtStart);
        camera->beginPhotoBurst(); // takes the free room as the session's start
        AlertLog::shared().clear();
        const int before = frames();
        camera->acceptPhoto(photo, burstPhoto());
        PhotoRoad::waitForStoredPhotos();
        EXPECT_EQ(frames(), before + (row.stored ? 1 : 0));
        EXPECT_EQ(camera->isPerformingPhotoBurst(), row.stored) << "a refused photo ends the burst";
        // The alert comes a little after the refusal, hence the step on the clock before the log
        // is read.
        advance(0.3);
        EXPECT_EQ(AlertLog::shared().titles().contains(QStringLiteral("Insufficient Disk Space")),
                  !row.stored);
        testsupport::dismissAllAlerts();
        camera->endPhotoBurst();
    }
    // The first frame of a session cannot be decoded: the estimate stays a finite number.
    machine->freeBytes = std::uint64_t(1) << 40;
    camera->beginPhotoBurst();
    camera->acceptPhoto(QByteArray(5000, 'x'),
                        {{CaptureInfo::TYPE_KEY, CaptureTriggerBurst},
                         {CaptureInfo::TIMER_ID_KEY, camera->photoBurstTimerUniqueID()}});
    PhotoRoad::waitForStoredPhotos();
    EXPECT_TRUE(std::isfinite(camera->photoRoad().accumulatedBytesFromTimedPhotoSession()));
    EXPECT_GT(camera->photoRoad().accumulatedBytesFromTimedPhotoSession(), 5000);
}

TEST_F(PhotoRoadTest, TimerPhotoAfterTheShootAndLowBatteryAreDropped) {
    const QByteArray photo = jpegOfNoise(200, 150);
    // timedShoot is still false here, so a timer photo counts as one that came after its shoot and
    // is dropped without being counted.
    camera->acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, CaptureTriggerIntervalTimer}});
    PhotoRoad::waitForStoredPhotos();
    EXPECT_EQ(frames(), 0);
    EXPECT_EQ(camera->currentSessionPhotoCount(), 0u);

    machine->reading = {0.02f, PowerSupply::State::Unplugged};
    // The shared manager may have been made with the former battery reading; dropping it lets the
    // next use start from the 2 percent, unplugged, set above.
    SharedInstance<DeviceBatteryLevelManager>::destroyForTesting();
    camera->acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}});
    PhotoRoad::waitForStoredPhotos();
    EXPECT_EQ(frames(), 0);
    EXPECT_EQ(camera->currentSessionPhotoCount(), 0u);
    advance(0.3);
    EXPECT_TRUE(AlertLog::shared().count() > 0);
}

TEST_F(PhotoRoadTest, AtMostThreePreviewJobsInFlight) {
    const QByteArray photo = jpegOfNoise(400, 300);
    std::atomic<bool> release{false};
    // With the queue held no job can finish, so the number in flight only grows as photos come in,
    // up to the cap.
    holdPreviewQueue(release);
    for (int i = 0; i < 4; ++i) {
        advance(1);
        camera->acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}});
        PhotoRoad::waitForStoredPhotos();
    }
    EXPECT_EQ(frames(), 4);
    // The fourth photo finds three jobs waiting and gets none, yet its frame is stored all the
    // same: the cap leaves out previews, not photos.
    EXPECT_EQ(PhotoRoad::previewJobsInFlight(), 3);
    release = true;
    camera->photoRoad().waitForPreviewJobs();
    EXPECT_EQ(PhotoRoad::previewJobsInFlight(), 0);
    // The fourth frame got no job: it has no preview file yet.
    int withPreview = 0;
    const QList<Snapshot*> all = project->snapshots();
    for (Snapshot* s : all)
        withPreview +=
            QFileInfo::exists(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, s)) ? 1
                                                                                                       : 0;
    EXPECT_EQ(withPreview, 3);
}

// Takes every free file descriptor of the process (as a flood of connections does) until released.
class DescriptorsExhausted {
  public:
    // RLIMIT_NOFILE bounds the descriptor numbers, not just how many are open, so the new ceiling
    // has to lie above the highest one in use. With 57 as the highest, the limit becomes 89 and
    // the free numbers up to 88 are soon taken. Only the soft limit is lowered, which a process
    // may raise again up to the hard one without privileges.
    DescriptorsExhausted() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // A low ceiling, so that filling it takes a few descriptors, not a million.
        int highest = 0;
        // F_GETFD fails on a number that is not open, so the last success is the highest open
        // descriptor below 4096.
        for (int fd = 0; fd < 4096; ++fd)
            if (fcntl(fd, F_GETFD) != -1)
                highest = fd;
        rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, rlim_t(highest) + 32);
        setrlimit(RLIMIT_NOFILE, &low);
        // dup() hands out the lowest free number each time and returns -1 once the ceiling is
        // reached, so gaps below the highest descriptor are filled too.
        for (int fd = dup(2); fd >= 0; fd = dup(2))
            taken_.push_back(fd);
    }
    ~DescriptorsExhausted() { release(); }
    // May run twice, by hand and from the destructor: taken_ is empty the second time, so no
    // number that has since been given to another file is closed, and setting the saved limit
    // again changes nothing.
    void release() {
        for (int fd : taken_)
            close(fd);
        taken_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool exhausted() const { return !taken_.empty() && dup(2) < 0 && errno == EMFILE; }

  private:
    rlimit saved_{};
    std::vector<int> taken_;
};

// A frame whose previews were made while the process had no descriptor left: its preview job could
// not record them, so the road records them in the main context, again until the store takes it,
// and the store says so once it can be written again.
TEST_F(PhotoRoadTest, PreviewsMadeWhileOutOfDescriptorsAreRecordedLater) {
    std::atomic<bool> release{false};
    holdPreviewQueue(release);
    advance(1);
    // The engine's photo without its previews: the frame waits for its job.
    camera->acceptPhoto(jpegOfNoise(400, 300), {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}});
    ASSERT_TRUE(PhotoRoad::waitForStoredPhotos());
    ASSERT_EQ(frames(), 1);
    Snapshot* frame = Project::getMostRecentSnapshotForProject(project);
    ASSERT_NE(frame, nullptr);
    const QString uniqueID = frame->uniqueID();
    // Asks the store file itself, so the answer is what has been saved and not merely what the
    // object in memory says.
    auto storedFlag = [&] {
        return testsupport::sqlite3(storePath,
                                    QStringLiteral("SELECT needsPreviewImageGeneration FROM Snapshot "
                                                   "WHERE uniqueID = '%1';")
                                        .arg(uniqueID))
            .value(0);
    };
    ASSERT_EQ(storedFlag(), QStringLiteral("1"));
    // The previews on disk, as the job had written them before the descriptors ran out.
    ASSERT_TRUE(project->createPreviewImagesForSnapshot(frame, true) == std::nullopt);
    // Back to 1 in the store although both files now exist: the state left by a job that wrote its
    // pictures but could not record them.
    frame->setNeedsPreviewImageGeneration(true);
    project->saveDataChanges();
    ASSERT_EQ(storedFlag(), QStringLiteral("1"));
    const QString preview = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, frame);
    const QString thumbnail = Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, frame);
    ASSERT_TRUE(QFileInfo::exists(preview) && QFileInfo::exists(thumbnail));

    {
        DescriptorsExhausted flood;
        ASSERT_TRUE(flood.exhausted());
        // Only now may the held job run, with the descriptors already gone; the other way round it
        // might record its work before the shortage.
        release = true;
        camera->photoRoad().waitForPreviewJobs();
        // Nothing else runs meanwhile: a new thread cannot start without descriptors.
        flood.release();
    }
    // Once descriptors are free again the record reaches the store, tried again on the clock.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            // The retry waits on the simulated clock, so each round of polling has to move it;
            // real time alone would not bring the next try.
            advance(PhotoRoad::PREVIEW_RECORD_RETRY);
            return storedFlag() == QStringLiteral("0");
        },
        20000))
        << "the previews on disk are recorded";
    EXPECT_TRUE(QFileInfo::exists(preview) && QFileInfo::exists(thumbnail));
}

// The frames a run left flagged although their previews are on disk are recorded at the next start.
TEST_F(PhotoRoadTest, PreviewsOnDiskAreRecordedAtTheNextStart) {
    std::vector<QString> ids;
    for (int i = 0; i < 3; ++i) {
        advance(1);
        camera->acceptPhoto(jpegOfNoise(400, 300), {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}});
        ASSERT_TRUE(PhotoRoad::waitForStoredPhotos());
    }
    camera->photoRoad().waitForPreviewJobs();
    settle();
    const QList<Snapshot*> all = Model::sharedModel()->getCurrentSnapshotsOrdered();
    ASSERT_EQ(all.size(), 3);
    // Two were left flagged with their previews made; the last lost its thumbnail.
    for (Snapshot* s : all)
        s->setNeedsPreviewImageGeneration(true);
    QFile::remove(Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaThumbnail, all.last()));
    project->saveDataChanges();
    // Joins the flags of all frames, sorted by orderingIndex, into one string, so that a single
    // comparison shows which frames still wait.
    const QString flags =
        QStringLiteral("SELECT group_concat(needsPreviewImageGeneration, '') FROM (SELECT "
                       "needsPreviewImageGeneration FROM Snapshot ORDER BY orderingIndex);");
    ASSERT_EQ(testsupport::sqlite3(storePath, flags).value(0), QStringLiteral("111"));

    // Starts at a value that no count can have, so a call that left it alone would fail the check
    // for 2.
    int recorded = -1;
    EXPECT_EQ(PreviewRecords::recordPreviewsFoundOnDisk(Model::sharedModel()->context(), &recorded),
              std::nullopt);
    // Frames one and two have both files and go to 0; the last lacks its thumbnail and keeps its
    // 1, which makes 001.
    EXPECT_EQ(recorded, 2);
    EXPECT_EQ(testsupport::sqlite3(storePath, flags).value(0), QStringLiteral("001"))
        << "the frame without its thumbnail still waits for it";
}

TEST_F(PhotoRoadTest, PreviewJobsAreLeftOutOfFastShootsAndAutoDeletedFrames) {
    const QByteArray photo = jpegOfNoise(200, 150);
    struct Case {
        const char* name;
        int type;
        double interval;
        bool deleteOriginals;
        int jobs;
    };
    // Preview jobs depend on two things here: a timer photo gets one at 2.5 s between photos but
    // not at 1.5 s, and a shutter photo, which otherwise gets one, has none when frames are to be
    // deleted after export.
    const Case cases[] = {
        {"timer at 1.5 s", CaptureTriggerIntervalTimer, 1.5, false, 0},
        {"timer at 2.5 s", CaptureTriggerIntervalTimer, 2.5, false, 1},
        {"shutter, frames deleted after export", CaptureTriggerShutterButton, 5, true, 0},
        {"shutter", CaptureTriggerShutterButton, 5, false, 1},
    };
    camera->timedShoot = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project->setSnapshotIntervalForTimer(c.interval);
        project->setAutoExportDeleteOriginals(c.deleteOriginals);
        camera->photoRoad().resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst();
        std::atomic<bool> release{false};
        // Held, so that a job made for the photo is still there to be counted; a free queue could
        // have finished it already.
        holdPreviewQueue(release);
        const int framesBefore = frames();
        advance(1);
        camera->acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, c.type}});
        PhotoRoad::waitForStoredPhotos();
        EXPECT_EQ(frames(), framesBefore + 1);
        EXPECT_EQ(PhotoRoad::previewJobsInFlight(), c.jobs);
        release = true;
        camera->photoRoad().waitForPreviewJobs();
    }
    project->setAutoExportDeleteOriginals(false);
    // The manager is one per process; it is dropped so that frames noted for deletion here do not
    // reach the next test.
    SharedInstance<PhotoDeletionAfterExportManager>::destroyForTesting();
}

TEST_F(PhotoRoadTest, TheTotalIsEmptyWithoutFramesOrWhenAllWaitForDeletion) {
    QLabel* total = camera->cameraControls()->rightLabel();
    camera->updateTotalPhotosCountDisplay();
    EXPECT_EQ(total->text(), QString()) << "no frames";
    camera->acceptPhoto(jpegOfNoise(64, 48), {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}});
    PhotoRoad::waitForStoredPhotos();
    EXPECT_EQ(total->text(), QStringLiteral("TOTAL: 1"));
    // The one frame waits to be deleted once Photos has it.
    project->setAutoExportPicsToCamerRoll(2);
    // The frame still exists, but the total leaves out frames that wait for deletion: 1 - 1 = 0,
    // and 0 is shown as an empty text.
    PhotoDeletionAfterExportManager::shared()->addSnapshotForDeletion(
        Project::getMostRecentSnapshotForProject(project));
    camera->updateTotalPhotosCountDisplay();
    EXPECT_EQ(total->text(), QString()) << "never a total of zero";
    SharedInstance<PhotoDeletionAfterExportManager>::destroyForTesting();
}

TEST_F(PhotoRoadTest, RemoteShutterSharesTheShutterRateLimit) {
    GlobalFunctions::Hooks global = GlobalFunctions::hooks();
    global.topLevelView = [this] { return navigation(); };
    GlobalFunctions::setHooks(global);
    AppWiring::wireLivePhotoCapture();
    // Enters the way a remote request does, through the hook that wireLivePhotoCapture() put in
    // place, and ends as a shutter request on the camera screen.
    PersistentWifiCoordinator::sharedPersistentWifiCoordinator()->triggerPhotoCapture();
    settle(0);
    EXPECT_EQ(passed(CaptureTriggerShutterButton), 1);
    // 0.05 s is inside the shutter's 0.1 s limit, so the press is refused only if the remote
    // request went through the same limit.
    advance(0.05);
    camera->snapPhoto(CaptureTriggerShutterButton);
    EXPECT_EQ(passed(CaptureTriggerShutterButton), 1) << "the remote request counts as a shutter press";
    // The topLevelView hook holds a pointer to this fixture, and hooks outlive the test; both sets
    // are emptied before the fixture goes away.
    GlobalFunctions::setHooks({});
    PersistentWifiCoordinator::setHooks({});
}

TEST_F(PhotoRoadTest, CaptureErrors) {
    const QVariantMap shutter{{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}};
    // Cameras that were switching: nothing shown, nothing counted.
    camera->handleCaptureSessionError(Error(QStringLiteral("capture"), 444, QStringLiteral("switching")),
                                      shutter);
    settle(0);
    EXPECT_EQ(camera->cameraErrorsLogged(), 0);
    EXPECT_EQ(AlertLog::shared().count(), 0);

    camera->handleCaptureSessionError(Error(QStringLiteral("capture"), 1, QStringLiteral("failed")), shutter);
    settle(0);
    EXPECT_EQ(camera->cameraErrorsLogged(), 1);
    ASSERT_EQ(AlertLog::shared().titles(), QStringList{QStringLiteral("Warning")});
    const QString tip = QStringLiteral(
        "(it can also be caused by another program using the camera, the camera being unplugged, or other "
        "events). \n\nTIP:\nTry changing 'Photo "
        "Quality "
        "Priority' to 'Speed' (PROJECT SETTINGS > Photo Quality Priority > Speed). Also, if you are shooting "
        "in RAW "
        "or Apple ProRAW, try choosing another capture format.\n\nIf the above options don't work, try "
        "shooting at "
        "a lower resolution (PROJECT SETTINGS > Photo Capture > Resolution). Also, if you are using the "
        "camera "
        "flash, switch to the 'torch'.\n\nYou can ignore these errors in the future by navigating to PROJECT "
        "SETTINGS > Global - All Projects > Suppress Camera Errors.");
    EXPECT_EQ(
        AlertLog::shared().last().message,
        QStringLiteral("A camera error occurred. This likely has resulted from attempting to take successive "
                       "photos at a speed greater than your camera can handle ") +
            tip);
    EXPECT_EQ(tracker->count(QStringLiteral("Camera Error")), 1);
    testsupport::dismissAllAlerts();

    // Suppressed: the count goes to the left message once an error was logged.
    Project* defaults = Model::sharedModel()->getDefaultProjectSettingsForNewProjects();
    ASSERT_NE(defaults, nullptr);
    // Suppression is read from the settings for new projects, not from the current project, so it
    // is set there.
    defaults->setSuppressCameraErrors(true);
    AlertLog::shared().clear();
    // Gives the session one stored photo for the left label to count. The errors go on from the
    // earlier one, hence 1 + 1 = 2 in the label below.
    camera->acceptPhoto(jpegOfNoise(64, 48), shutter);
    PhotoRoad::waitForStoredPhotos();
    camera->handleCaptureSessionError(Error(QStringLiteral("capture"), 1, QStringLiteral("failed")), shutter);
    settle(0);
    EXPECT_EQ(AlertLog::shared().count(), 0);
    EXPECT_EQ(camera->cameraControls()->centerBottomLabel()->text(), QStringLiteral("CAMERA ERRORS: 2"));
    EXPECT_EQ(camera->cameraControls()->leftLabel()->text(), QStringLiteral("CURRENT: 1"));

    // Not suppressed, a timer photo's error ends the shoot with its own message.
    defaults->setSuppressCameraErrors(false);
    project->setSnapshotIntervalForTimer(4);
    camera->timedShoot = true;
    AlertLog::shared().clear();
    // Emptied, so that optionsOf() below finds the events of this error and not those of the
    // earlier ones.
    tracker->clear();
    camera->handleCaptureSessionError(Error(QStringLiteral("capture"), 1, QStringLiteral("failed")),
                                      QVariantMap{{CaptureInfo::TYPE_KEY, CaptureTriggerIntervalTimer}});
    settle(0);
    ASSERT_EQ(AlertLog::shared().titles(), QStringList{QStringLiteral("Warning")});
    EXPECT_EQ(AlertLog::shared().last().message,
              QStringLiteral(
                  "A camera error occurred. This likely has resulted from a timer interval that is faster "
                  "than your camera can handle ") +
                  tip);
    EXPECT_EQ(camera->sessionsEnded, 1);
    EXPECT_EQ(tracker->optionsOf(QStringLiteral("End Timed Photo Session"))
                  .value(QStringLiteral("label"))
                  .toString(),
              QStringLiteral("Camera Error Triggered"));
    EXPECT_EQ(tracker->optionsOf(QStringLiteral("Camera Error")).value(QStringLiteral("value")).toDouble(),
              4.0);
    testsupport::dismissAllAlerts();
}

TEST_F(PhotoRoadTest, TimedShootEndsAtItsFrameLimit) {
    project->setTimerPhotoLimit(2);
    project->setSnapshotIntervalForTimer(5);
    camera->timedShoot = true;
    camera->photoRoad().resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst();
    const QByteArray photo = jpegOfNoise(200, 150);
    const QVariantMap timer{{CaptureInfo::TYPE_KEY, CaptureTriggerIntervalTimer}};
    camera->acceptPhoto(photo, timer);
    PhotoRoad::waitForStoredPhotos();
    // One photo of two: the shoot goes on. The second reaches the limit and is itself still
    // stored, so the limit is the number of frames kept.
    EXPECT_EQ(camera->sessionsEnded, 0);
    camera->acceptPhoto(photo, timer);
    PhotoRoad::waitForStoredPhotos();
    EXPECT_EQ(frames(), 2);
    EXPECT_EQ(camera->sessionsEnded, 1);
    EXPECT_EQ(tracker->count(QStringLiteral("End Timed Photo Session")), 1);
    EXPECT_EQ(tracker->optionsOf(QStringLiteral("End Timed Photo Session"))
                  .value(QStringLiteral("label"))
                  .toString(),
              QStringLiteral("Photo Limit Reached"));
    // A photo the engine was still making when the shoot ended is dropped.
    camera->acceptPhoto(photo, timer);
    PhotoRoad::waitForStoredPhotos();
    EXPECT_EQ(frames(), 2);
}

// The road alone, as a screen that is not the camera's would own it: it asks the engine for the
// photo, stores what comes back and reports each frame and each photo a guard dropped.
class RoadWithoutScreenTest : public CameraTest, public PhotoRoad::Delegate {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        useFakeMachine();
        // No screen is there to start the session or take its photos, so the fixture starts it and
        // leaves the engine without a target until the test sets its own.
        engine()->setPhotoTargetDelegate(nullptr);
        engine()->startSession();
        ASSERT_TRUE(testsupport::waitUntil([&] { return engine()->isRunning(); }, 20000));
    }
    void TearDown() override {
        road.waitForPreviewJobs();
        engine()->stopSession();
        CameraTest::TearDown();
    }
    // The road puts these questions to its owner. Constant answers that refuse nothing leave the
    // refusals in this test to the rate limit and the guards.
    bool shouldTakePicsBasedOnUIApplicationState() override { return true; }
    bool isCurrentlyPerformingTimedPhotoShoot() const override { return false; }
    std::optional<QString> isBlackoutPeriod() const override { return std::nullopt; }
    QVariantMap captureInfoForRequest(int type, const QVariantMap& settings) const override {
        // The last argument is the image orientation; 2 is what the camera screen gives for a
        // device held upright.
        return PhotoRoad::captureInfoForCurrentProject(type, settings, 2);
    }
    void photoDropped(int type, PhotoRoad::Drop why) override { dropped.append({type, why}); }
    void photoStored(Snapshot* snapshot, int type) override { stored.append({snapshot, type}); }
    int frames() const { return Project::snapshotsCountForProject(project); }

    PhotoRoad road{*this, {}};
    QList<std::pair<int, PhotoRoad::Drop>> dropped;
    QList<std::pair<Snapshot*, int>> stored;
};

TEST_F(RoadWithoutScreenTest, AsksTheEngineStoresTheFrameAndReportsWhatItDropped) {
    // The engine delivers to whoever shows its results; here the road takes them itself.
    struct Target : AVCaptureSessionPhotoTarget {
        // Passes the engine's photo straight on and only counts errors, so a failed capture shows
        // up as a number at the end and not as an alert.
        explicit Target(PhotoRoad& road) : road(road) {}
        void acceptPhoto(const QByteArray& data, const QVariantMap& info) override {
            road.acceptPhoto(data, info);
        }
        void handleCaptureSessionError(const Error&, const std::optional<QVariantMap>&) override { ++errors; }
        PhotoRoad& road;
        int errors = 0;
    } target(road);
    engine()->setPhotoTargetDelegate(&target);
    ASSERT_TRUE(road.snapPhoto(CaptureTriggerShutterButton));
    EXPECT_FALSE(road.snapPhoto(CaptureTriggerShutterButton)) << "the rate limit is the road's";
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            PhotoRoad::waitForStoredPhotos(100);
            return !stored.isEmpty();
        },
        20000));
    // target is a local object, so the engine must let go of it before the test returns.
    engine()->setPhotoTargetDelegate(nullptr);
    ASSERT_EQ(stored.size(), 1);
    ASSERT_NE(stored.first().first, nullptr);
    EXPECT_EQ(stored.first().second, CaptureTriggerShutterButton);
    EXPECT_EQ(target.errors, 0);
    EXPECT_EQ(road.timedShoot().counts().photos, 1u);
    EXPECT_EQ(frames(), 1);
    Snapshot* frame = Project::getMostRecentSnapshotForProject(project);
    for (int kind :
         {SnapshotImageKindOriginal, SnapshotImageKindRetinaPreview, SnapshotImageKindRetinaThumbnail})
        EXPECT_FALSE(QImage(Snapshot::getImagePathForImageOfKind(kind, frame)).isNull()) << "kind " << kind;

    // The guards report and keep nothing; the road shows no alert of its own.
    const QByteArray photo = jpegOfNoise(200, 150);
    // 39 times the photo is below the limit of 40 for a single photo, so the disk guard drops it.
    machine->freeBytes = std::uint64_t(photo.size()) * 39;
    road.acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, CaptureTriggerVoiceCommand}});
    machine->freeBytes = std::uint64_t(1) << 40;
    machine->reading = {0.02f, PowerSupply::State::Unplugged};
    // The manager may still hold a level read before the battery was set low; without the reset
    // the photo could pass the guard.
    DeviceBatteryLevelManager::sharedDBLM()->resetUpdateStatus();
    road.acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, CaptureTriggerLoudSound}});
    PhotoRoad::waitForStoredPhotos();
    EXPECT_EQ(dropped, (QList<std::pair<int, PhotoRoad::Drop>>{
                           {CaptureTriggerVoiceCommand, PhotoRoad::Drop::OutOfDiskSpace},
                           {CaptureTriggerLoudSound, PhotoRoad::Drop::LowBattery}}));
    EXPECT_EQ(stored.size(), 1);
    EXPECT_EQ(road.timedShoot().counts().photos, 1u);
    EXPECT_EQ(frames(), 1);
    EXPECT_EQ(AlertLog::shared().count(), 0);
}

} // namespace
