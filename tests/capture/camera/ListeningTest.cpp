// The camera's listening triggers and burst hooks: the real camera screen over the synthetic
// lenses, hearing generated WAV tones on the simulated clock.
#include "CameraTestSupport.h"
#include "platform/media/SoundTestSupport.h"

#include "capture/camera/AVCameraView.h"
#include "capture/camera/AVCameraView2.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/guides/ImageOverlayViews.h"
#include "capture/guides/OnionSkin.h"
#include "capture/sound/AudioRecordingManager.h"
#include "core/data/Project.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/NavigationController.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <cmath>

using namespace cameratest;

namespace {

// The camera screen with a timed shoot the test can pretend is running.
class ListeningCamera : public AVCameraView {
  public:
    using AVCameraView::AVCameraView;
    bool isCurrentlyPerformingTimedPhotoShoot() const override {
        return timedShoot || AVCameraView::isCurrentlyPerformingTimedPhotoShoot();
    }
    bool timedShoot = false;
};

// A stand-in for the voice-command listener: records what the camera asks of it.
class RecordingVoiceListener : public AVCameraView::VoiceCommandListener {
  public:
    RecordingVoiceListener(AVCameraView& camera, std::shared_ptr<QStringList> calls)
        : camera_(camera), calls_(std::move(calls)) {}
    ~RecordingVoiceListener() override { calls_->append(QStringLiteral("gone")); }
    void beginListeningForVoiceCommands() override { calls_->append(QStringLiteral("begin")); }
    void stopListeningVoiceCommands() override { calls_->append(QStringLiteral("stop")); }
    // What hearing "stop timer" does: it ends the (maybe empty) shoot, which ends listening,
    // while this listener is still inside its own call.
    void hearStopTimer() {
        camera_.endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
        calls_->append(QStringLiteral("heard stop timer"));
    }

  private:
    AVCameraView& camera_;
    std::shared_ptr<QStringList> calls_;
};

QByteArray plainJpeg(QSize size = {320, 240}, QColor colour = QColor(40, 120, 200)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return data;
}

// The guide shows the frame of this size, upright or turned by its stored orientation.
bool shows(const OnionSkin* onion, QSize size) {
    const QSize shown = onion->image().size();
    return shown == size || shown == size.transposed();
}

constexpr float THRESHOLD = float(AVCameraView::SOUND_TRIGGER_THRESHOLD);

class ListeningTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        // Only the test's own files are heard, never the machine's sound server.
        qputenv("PULSE_SERVER", sounds.filePath(QStringLiteral("no-such-pulse-socket")).toUtf8());
        qunsetenv(AudioInput::ENV_INPUT_FILE);
        AlertLog::shared().clear();
        camera = pushNewCamera<ListeningCamera>();
        recorder = AudioRecordingManager::sharedRecordingManager();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        camera->waitForPreviewJobs();
        camera->stopListening();
        AVCameraView::setVoiceCommandListenerFactory({});
        CameraTest::TearDown();
        // Idle since listening stopped: it is let go once the camera that observed it is gone.
        SharedInstance<AudioRecordingManager>::destroyForTesting();
        qunsetenv(AudioInput::ENV_INPUT_FILE);
        qunsetenv("PULSE_SERVER");
    }

    // The microphone hears a 1 kHz tone whose peak the meter reads as `peakDb`.
    void hearTone(float peakDb, double seconds = 3.0) {
        const QString path = sounds.filePath(QStringLiteral("tone%1.wav").arg(++tones));
        const float amplitude = tonewav::amplitudeReadAs(peakDb);
        ASSERT_EQ(AudioInput::powerForAmplitude(amplitude), peakDb);
        ASSERT_TRUE(tonewav::writeFloatWav(path, 8000, tonewav::sine(8000, 1000.0, amplitude, seconds)));
        qputenv(AudioInput::ENV_INPUT_FILE, path.toUtf8());
    }
    qint64 passed(int type) const {
        return camera->trackingDictionaryRecords()
            .value(AVCameraView::cameraCountTrackingParams().at(type))
            .toLongLong();
    }
    int frames() const { return Project::snapshotsCountForProject(project); }
    bool waitForFrames(int n) {
        return testsupport::waitUntil([&] { return frames() >= n; }, 20000);
    }
    QAbstractButton* visibleButton(const QString& name) const {
        for (QAbstractButton* button : camera->findChildren<QAbstractButton*>(name))
            if (button->isVisible())
                return button;
        return nullptr;
    }
    void tapListen() {
        QAbstractButton* listen = visibleButton(QStringLiteral("soundTrigger"));
        ASSERT_NE(listen, nullptr);
        listen->click();
        settle(0);
    }
    QString centerMessage() const { return camera->cameraControls()->centerBottomLabel()->text(); }

    QTemporaryDir sounds;
    int tones = 0;
    ListeningCamera* camera = nullptr;
    AudioRecordingManager* recorder = nullptr;
};

TEST_F(ListeningTest, AToneAboveTheThresholdTakesAPhotoAndOneAtItDoesNot) {
    ASSERT_TRUE(waitForLiveFrame());
    struct Case {
        const char* name;
        float peakDb;
        int photos;
    };
    for (const Case& c :
         {Case{"exactly at the threshold", THRESHOLD, 0}, Case{"1 dB above", THRESHOLD + 1.0f, 1}}) {
        SCOPED_TRACE(c.name);
        hearTone(c.peakDb);
        tapListen();
        ASSERT_TRUE(camera->currentlyListeningForSoundTriggerPhoto());
        EXPECT_EQ(centerMessage(), AVCameraView::MAKE_LOUD_SOUND_MESSAGE);
        EXPECT_EQ(recorder->currentThresholdTarget(), THRESHOLD);
        EXPECT_EQ(recorder->recorder().source(), AudioInput::Source::File);
        // Listening shows only the stop button.
        EXPECT_EQ(visibleButton(QStringLiteral("soundTrigger")), nullptr);
        EXPECT_NE(visibleButton(QStringLiteral("stop")), nullptr);

        advance(0.1); // the meter's first reading
        EXPECT_EQ(passed(CaptureTriggerLoudSound), c.photos);
        if (c.photos > 0) {
            ASSERT_TRUE(waitForFrames(1));
            settle(50);
            EXPECT_EQ(frames(), 1);
            EXPECT_EQ(camera->currentSessionPhotoCount(), 1u);
        } else {
            advance(1.0);
            settle(50);
            EXPECT_EQ(passed(CaptureTriggerLoudSound), 0);
            EXPECT_EQ(frames(), 0);
            EXPECT_TRUE(recorder->recorder().isRecording()) << "nothing heard, still listening";
        }
        camera->stopListening();
        camera->dispatchAppropriateTrackingInfo();
    }
}

TEST_F(ListeningTest, FullCameraAsksFirstThenListensForALoudSound) {
    // The app's camera in place of the plain one.
    camera->stopListening();
    navigation()->popViewController(false);
    settle(0);
    auto* full = pushNewCamera<AVCameraView2>();
    ASSERT_TRUE(waitForLiveFrame());
    hearTone(THRESHOLD + 6.0f);
    QAbstractButton* listen = nullptr;
    for (QAbstractButton* button : full->findChildren<QAbstractButton*>(QStringLiteral("soundTrigger")))
        if (button->isVisible())
            listen = button;
    ASSERT_NE(listen, nullptr);
    listen->click();
    settle(0);
    EXPECT_EQ(AlertLog::shared().last().title, QStringLiteral("Choose Mode"));
    advance(0.5);
    EXPECT_FALSE(full->currentlyListeningForSoundTriggerPhoto()) << "nothing before the answer";
    testsupport::dismissAllAlerts();

    // "Make Loud Sound".
    full->actionSheet(nullptr, 1);
    settle(0);
    advance(0.1);
    EXPECT_TRUE(full->currentlyListeningForSoundTriggerPhoto());
    EXPECT_EQ(full->trackingDictionaryRecords()
                  .value(AVCameraView::cameraCountTrackingParams().at(CaptureTriggerLoudSound))
                  .toLongLong(),
              1);
    EXPECT_FALSE(full->lastImageThumbnailContainer()->isVisible()) << "only the stop button while listening";
    full->stopListening();
    settle(0);
    EXPECT_TRUE(full->lastImageThumbnailContainer()->isVisible());
    full->waitForPreviewJobs();
}

TEST_F(ListeningTest, ListeningPausesAfterEachSoundAndTheStopButtonEndsIt) {
    ASSERT_TRUE(waitForLiveFrame());
    hearTone(THRESHOLD + 6.0f);
    tapListen();
    testsupport::saveScreenshot(camera->window(), QStringLiteral("camera-listening"));
    advance(0.1);
    EXPECT_EQ(passed(CaptureTriggerLoudSound), 1);
    // The monitor stopped when it heard the sound ...
    EXPECT_FALSE(recorder->recorder().isRecording());
    advance(0.2);
    EXPECT_FALSE(recorder->recorder().isRecording());
    // ... and listens again 0.35 s after the request, still in the listening form.
    advance(0.15);
    EXPECT_TRUE(recorder->recorder().isRecording());
    EXPECT_TRUE(camera->currentlyListeningForSoundTriggerPhoto());
    advance(0.1);
    EXPECT_EQ(passed(CaptureTriggerLoudSound), 2);
    ASSERT_TRUE(waitForFrames(2));
    settle(50);
    EXPECT_EQ(camera->currentSessionPhotoCount(), 2u);

    QAbstractButton* stop = visibleButton(QStringLiteral("stop"));
    ASSERT_NE(stop, nullptr);
    stop->click();
    settle(0);
    EXPECT_FALSE(camera->currentlyListeningForSoundTriggerPhoto());
    EXPECT_FALSE(recorder->isMonitoring());
    EXPECT_FALSE(recorder->recorder().isRecording());
    EXPECT_EQ(camera->currentSessionPhotoCount(), 0u);
    EXPECT_EQ(centerMessage(), QString());
    EXPECT_NE(visibleButton(QStringLiteral("soundTrigger")), nullptr) << "the idle toolbar is back";
    advance(2.0);
    EXPECT_EQ(passed(CaptureTriggerLoudSound), 2) << "no re-arm after stopping";
}

TEST_F(ListeningTest, RequestsRefusedWhileListening) {
    ASSERT_TRUE(waitForLiveFrame());
    hearTone(-60.0f);
    tapListen();
    // The volume keys are no shutter while a sound is awaited.
    camera->volumeChangedTrigger();
    EXPECT_EQ(passed(CaptureTriggerVolumeButton), 0);
    // A sound while the preview is hidden takes nothing, yet the monitor, which stopped when
    // it heard the sound, listens again.
    camera->imageStreamLayer()->hide();
    recorder->recorder().stop();
    camera->handleTriggerPhotoBySoundNotification();
    EXPECT_EQ(passed(CaptureTriggerLoudSound), 0);
    camera->imageStreamLayer()->show();
    advance(AVCameraView::SOUND_TRIGGER_REARM_DELAY);
    EXPECT_TRUE(recorder->recorder().isRecording());
    // Two sounds in a row are both taken: loud-sound requests have no minimum gap.
    camera->handleTriggerPhotoBySoundNotification();
    camera->handleTriggerPhotoBySoundNotification();
    EXPECT_EQ(passed(CaptureTriggerLoudSound), 2);
    camera->stopListening();
    // A crossing heard after listening stopped asks for nothing.
    camera->handleTriggerPhotoBySoundNotification();
    EXPECT_EQ(passed(CaptureTriggerLoudSound), 2);
}

TEST_F(ListeningTest, ARecordingErrorEndsListeningWithItsMessage) {
    hearTone(-60.0f);
    tapListen();
    ASSERT_TRUE(camera->currentlyListeningForSoundTriggerPhoto());
    AlertLog::shared().clear();
    recorder->audioRecorderEncodeErrorDidOccur(
        Error(ErrorDomain::App, 5, QStringLiteral("the input went away")));
    settle(0);
    EXPECT_FALSE(camera->currentlyListeningForSoundTriggerPhoto());
    EXPECT_FALSE(recorder->isMonitoring());
    EXPECT_NE(visibleButton(QStringLiteral("soundTrigger")), nullptr);
    testsupport::dismissAllAlerts();
    QStringList messages;
    for (const AlertRecord& alert : AlertLog::shared().records())
        messages << alert.message;
    EXPECT_TRUE(messages.contains(AVCameraView::LISTENING_ERROR_MESSAGE))
        << messages.join(QStringLiteral(" | ")).toStdString();

    // A microphone that cannot start at all: the same message, and listening never begins.
    AlertLog::shared().clear();
    qputenv(AudioInput::ENV_INPUT_FILE, sounds.filePath(QStringLiteral("missing.wav")).toUtf8());
    tapListen();
    EXPECT_FALSE(camera->currentlyListeningForSoundTriggerPhoto());
    EXPECT_EQ(AlertLog::shared().last().message, AVCameraView::LISTENING_ERROR_MESSAGE);
    EXPECT_NE(visibleButton(QStringLiteral("soundTrigger")), nullptr);
}

TEST_F(ListeningTest, VoiceCommandHooks) {
    auto calls = std::make_shared<QStringList>();
    AVCameraView::setVoiceCommandListenerFactory(
        [calls](AVCameraView& screen) { return std::make_unique<RecordingVoiceListener>(screen, calls); });
    // The trigger-mode sheet's first button.
    camera->setAsMode(ActionSheetModeTriggerMode);
    camera->actionSheet(nullptr, 0);
    ASSERT_NE(camera->voiceControlHelper(), nullptr);
    EXPECT_TRUE(camera->isListening());
    EXPECT_EQ(*calls, QStringList{QStringLiteral("begin")});
    // What the listener asks for on hearing "shoot": a voice photo, never rate limited.
    camera->snapPhoto(CaptureTriggerVoiceCommand);
    camera->snapPhoto(CaptureTriggerVoiceCommand);
    EXPECT_EQ(passed(CaptureTriggerVoiceCommand), 2);
    // The stop button ends voice listening, not the loud-sound monitor.
    camera->stopListening();
    EXPECT_EQ(camera->voiceControlHelper(), nullptr);
    EXPECT_FALSE(camera->isListening());
    EXPECT_EQ(*calls, (QStringList{QStringLiteral("begin"), QStringLiteral("stop")}));
    settle(0);
    EXPECT_EQ(calls->last(), QStringLiteral("gone")) << "the listener goes once its call has returned";

    // "stop timer" heard while listening: the listener is stopped and let go only after its call.
    calls->clear();
    camera->beginListeningVoiceCommands();
    static_cast<RecordingVoiceListener*>(camera->voiceControlHelper())->hearStopTimer();
    EXPECT_EQ(camera->voiceControlHelper(), nullptr);
    EXPECT_EQ(*calls, (QStringList{QStringLiteral("begin"), QStringLiteral("stop"),
                                   QStringLiteral("heard stop timer")}));
    settle(0);
    EXPECT_EQ(calls->last(), QStringLiteral("gone"));

    // Sheet buttons: 1 is a loud sound, anything else nothing.
    hearTone(-60.0f);
    camera->triggerModeSheetDismissed(2);
    EXPECT_FALSE(camera->isListening());
    camera->triggerModeSheetDismissed(1);
    EXPECT_TRUE(camera->currentlyListeningForSoundTriggerPhoto());
    EXPECT_EQ(camera->voiceControlHelper(), nullptr);
}

TEST_F(ListeningTest, ABurstRequestsEveryTenthOfASecondWithItsOwnId) {
    ASSERT_TRUE(waitForLiveFrame());
    camera->beginPhotoBurst();
    ASSERT_TRUE(camera->isPerformingPhotoBurst());
    const QString id = camera->photoBurstTimerUniqueID();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(tracker->count(QStringLiteral("Begin Photo Burst")), 1);
    EXPECT_EQ(camera->cameraControls()->leftLabel()->text(), AVCameraView::PHOTO_BURST_MESSAGE);
    EXPECT_EQ(camera->accumulatedBytesFromTimedPhotoSession(), 0);
    EXPECT_GT(camera->freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst(), 0);
    advance(0.05);
    EXPECT_EQ(passed(CaptureTriggerBurst), 0);
    advance(0.05);
    EXPECT_EQ(passed(CaptureTriggerBurst), 1);
    EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), 1u);
    // The burst photos come back and are stored.
    ASSERT_TRUE(waitForFrames(1));
    camera->endPhotoBurst();
    EXPECT_FALSE(camera->isPerformingPhotoBurst());
    EXPECT_EQ(tracker->optionsOf(QStringLiteral("Snap Burst Photo")).value(QStringLiteral("value")).toInt(),
              1)
        << "the burst's requests are counted when it ends";
    settle(200);
    const int stored = frames();
    advance(1.0);
    EXPECT_EQ(passed(CaptureTriggerBurst), 0) << "no request after the burst ended";
    EXPECT_EQ(frames(), stored);

    // A burst does not outlive the camera being covered by another screen.
    camera->beginPhotoBurst();
    navigation()->pushViewController(new ViewController(), false);
    settle(0);
    advance(0.1);
    EXPECT_FALSE(camera->isPerformingPhotoBurst());
    EXPECT_EQ(passed(CaptureTriggerBurst), 0);
}

TEST_F(ListeningTest, ABurstCountsOnlyRequestsTheEngineTookAndKeepsOnlyItsOwnPhotos) {
    // The preview is hidden, so the engine is never asked: nothing is made, nothing waits.
    camera->imageStreamLayer()->hide();
    camera->beginPhotoBurst();
    const QString id = camera->photoBurstTimerUniqueID();
    advance(2.0);
    EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), 0u);
    EXPECT_EQ(camera->burstRequestsOutstanding(), 0u);

    const QByteArray photo = plainJpeg();
    // Only photos of this burst are kept while it runs.
    camera->acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}});
    camera->waitForStoredPhotos();
    camera->acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, CaptureTriggerBurst},
                                {CaptureInfo::TIMER_ID_KEY, QStringLiteral("earlier")}});
    camera->waitForStoredPhotos();
    EXPECT_EQ(frames(), 0);
    camera->acceptPhoto(photo,
                        {{CaptureInfo::TYPE_KEY, CaptureTriggerBurst}, {CaptureInfo::TIMER_ID_KEY, id}});
    camera->waitForStoredPhotos();
    EXPECT_EQ(frames(), 1);
    EXPECT_GT(camera->accumulatedBytesFromTimedPhotoSession(), double(photo.size()))
        << "the burst's disk budget";

    camera->endPhotoBurst();
    // A late photo of the ended burst is dropped; other photos are taken again.
    camera->acceptPhoto(photo,
                        {{CaptureInfo::TYPE_KEY, CaptureTriggerBurst}, {CaptureInfo::TIMER_ID_KEY, id}});
    camera->waitForStoredPhotos();
    EXPECT_EQ(frames(), 1);
    camera->acceptPhoto(photo, {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}});
    camera->waitForStoredPhotos();
    EXPECT_EQ(frames(), 2);

    // A capture format the camera cannot shoot ends the burst with its requests.
    camera->beginPhotoBurst();
    camera->handleCaptureSessionError(
        Error(ErrorDomain::Cocoa, 1115, QStringLiteral("no such format")),
        QVariantMap{{CaptureInfo::TYPE_KEY, CaptureTriggerBurst},
                    {CaptureInfo::TIMER_ID_KEY, camera->photoBurstTimerUniqueID()}});
    EXPECT_FALSE(camera->isPerformingPhotoBurst());
    const auto requests = camera->currentTimedPhotoSessionCaptureRequestCount();
    advance(0.5);
    EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), requests);

    // With the preview back the engine is asked at the next tick.
    testsupport::dismissAllAlerts();
    camera->imageStreamLayer()->show();
    ASSERT_TRUE(waitForLiveFrame());
    camera->beginPhotoBurst();
    advance(0.1);
    EXPECT_EQ(camera->currentTimedPhotoSessionCaptureRequestCount(), 1u);
    EXPECT_EQ(camera->burstRequestsOutstanding(), 1u);
    camera->endPhotoBurst();
}

TEST_F(ListeningTest, TheOnionSkinShowsEachNewFrameExceptInFastTimedShoots) {
    camera->imageOverlayViews()->setCurrentlyDisplayedOverlay(OverlayOnionSkin);
    OnionSkin* onion = camera->imageOverlayViews()->onionSkinGuide();
    onion->updateSizeAndPosForDisplay();
    EXPECT_TRUE(onion->showsPlaceholder());

    camera->acceptPhoto(plainJpeg(), {{CaptureInfo::TYPE_KEY, CaptureTriggerShutterButton}});
    camera->waitForStoredPhotos();
    ASSERT_EQ(frames(), 1);
    EXPECT_FALSE(onion->showsPlaceholder());
    EXPECT_TRUE(shows(onion, QSize(320, 240)));

    // Timer photos refresh it only at intervals of 3 s or more.
    struct Case {
        double interval;
        bool refreshed;
    };
    camera->timedShoot = true;
    for (const Case& c : {Case{2.5, false}, Case{3.0, true}}) {
        SCOPED_TRACE(c.interval);
        project->setSnapshotIntervalForTimer(c.interval);
        camera->resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst();
        onion->setUseMostRecentPicture(false);
        onion->updateSizeAndPosForDisplay();
        // The newest frame differs from the first one.
        onion->setUseMostRecentPicture(true);
        camera->acceptPhoto(plainJpeg({400, 200}, Qt::red),
                            {{CaptureInfo::TYPE_KEY, CaptureTriggerIntervalTimer}});
        camera->waitForStoredPhotos();
        EXPECT_EQ(shows(onion, QSize(400, 200)), c.refreshed);
    }
}

} // namespace
