// Voice commands on the camera screen: transcriptions turned into camera actions, and speech
// made by espeak-ng played through the WAV input into the real recogniser, on the simulated
// clock and in real time.
#include "CameraTestSupport.h"
#include "platform/media/SoundTestSupport.h"

#include "capture/camera/AVCameraControls.h"
#include "capture/camera/AVCameraView.h"
#include "capture/camera/AVCameraVoiceControlHelper.h"
#include "capture/camera/VoiceControlHelper.h"
#include "capture/engine/CaptureInfo.h"
#include "capture/engine/TimedShoot.h"
#include "capture/sound/AudioRecordingManager.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/global/UserPermissionMessages.h"
#include "platform/foundation/Clock.h"
#include "platform/media/AudioEngine.h"
#include "platform/media/AudioPlayer.h"
#include "platform/services/SpeechRecognizer.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/Application.h"
#include "support/SpokenCommands.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "support/WaitScale.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace cameratest;

namespace {

// The camera screen with a timed shoot the test can pretend is running.
class VoiceCamera : public AVCameraView {
  public:
    using AVCameraView::AVCameraView;
    bool isCurrentlyPerformingTimedPhotoShoot() const override {
        return pretendShooting || AVCameraView::isCurrentlyPerformingTimedPhotoShoot();
    }
    bool pretendShooting = false;
};

// A spoken scenario: texts said by espeak-ng's en-us voice, and pauses (seconds) between them.
struct Part {
    QString text;
    double pause = 0;
};

// Before the command a sentence of no command, as a person would talk to the camera; the
// recogniser also settles on the voice during it.
const QString GREETING = QStringLiteral("hello there, this is a test of the system");

// The tool that says the test's speech, or turns it into a microphone's, when one is missing.
const char* missingSpeechTool() {
    for (const char* tool : {"espeak-ng", "sox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return tool;
    return nullptr;
}

class VoiceCommandsTest : public CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        // Only the test's own files are heard, never the machine's sound server.
        qputenv("PULSE_SERVER", sounds.filePath(QStringLiteral("no-such-pulse-socket")).toUtf8());
        qunsetenv(AudioInput::ENV_INPUT_FILE);
        qunsetenv(SpeechRecognizer::ENV_MODEL_DIR);
        AlertLog::shared().clear();
        AVCameraView::setVoiceCommandListenerFactory(&AVCameraVoiceControlHelper::makeListener);
        camera = pushNewCamera<VoiceCamera>();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        camera->photoRoad().waitForPreviewJobs();
        camera->stopListening();
        settle(0);
        AVCameraView::setVoiceCommandListenerFactory({});
        if (AudioRecordingManager* permissions = AudioRecordingManager::sharedRecordingManager()) {
            permissions->setPermissionRequester({});
            permissions->setSpeechPermissionRequester({});
        }
        CameraTest::TearDown();
        SharedInstance<AudioRecordingManager>::destroyForTesting();
        qunsetenv(AudioInput::ENV_INPUT_FILE);
        qunsetenv(SpeechRecognizer::ENV_MODEL_DIR);
        qunsetenv("PULSE_SERVER");
    }

    // Says the parts into a 16 kHz mono WAV file and makes it the microphone; its length.
    double speak(const QList<Part>& parts) {
        std::vector<float> samples;
        for (const Part& part : parts) {
            if (!part.text.isEmpty()) {
                const QString said = sounds.filePath(QStringLiteral("said.wav"));
                EXPECT_EQ(QProcess::execute(QStringLiteral("espeak-ng"),
                                            {QStringLiteral("-v"), QStringLiteral("en-us"),
                                             QStringLiteral("-w"), said, part.text}),
                          0);
                // Without dither here (-D): it goes over the whole recording at once, below.
                QProcess sox;
                sox.start(QStringLiteral("sox"),
                          {QStringLiteral("-D"), said, QStringLiteral("-r"), QStringLiteral("16000"),
                           QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                           QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed"),
                           QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-")});
                EXPECT_TRUE(sox.waitForFinished(60000));
                const QByteArray raw = sox.readAllStandardOutput();
                const auto* pcm = reinterpret_cast<const qint16*>(raw.constData());
                for (qsizetype i = 0; i < raw.size() / 2; ++i)
                    samples.push_back(float(pcm[i]) / 32768.0f);
            }
            samples.insert(samples.end(), size_t(part.pause * SpeechRecognizer::SAMPLE_RATE), 0.0f);
        }
        const QString clean = sounds.filePath(QStringLiteral("clean.wav"));
        EXPECT_TRUE(tonewav::writeFloatWav(clean, SpeechRecognizer::SAMPLE_RATE, samples));
        // As a microphone gives it: 16-bit samples over a noise floor (sox's dither, which
        // no pause escapes), the same on every run (-R).
        const QString path = sounds.filePath(QStringLiteral("speech%1.wav").arg(++spoken));
        EXPECT_EQ(QProcess::execute(QStringLiteral("sox"),
                                    {QStringLiteral("-R"), clean, QStringLiteral("-b"), QStringLiteral("16"),
                                     QStringLiteral("-e"), QStringLiteral("signed"), path}),
                  0);
        qputenv(AudioInput::ENV_INPUT_FILE, path.toUtf8());
        return double(samples.size()) / SpeechRecognizer::SAMPLE_RATE;
    }

    VoiceControlHelper* listener() const {
        return dynamic_cast<VoiceControlHelper*>(camera->voiceControlHelper());
    }

    // Moves the clock on in the input's steps; after each the recogniser catches up and its
    // results are handled before the next step, as on a machine that keeps up with real time.
    // `watch` runs after every step.
    void play(double seconds, const std::function<void()>& watch = {}) {
        for (double t = 0; t < seconds; t += AudioEngine::PUMP_INTERVAL) {
            advance(AudioEngine::PUMP_INTERVAL);
            // Asked afresh each time: a command heard meanwhile may end listening and free the
            // listener with its recogniser.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] {
                    VoiceControlHelper* helper = listener();
                    SpeechRecognizer* recognizer = helper ? helper->speechRecognizer() : nullptr;
                    return recognizer == nullptr || recognizer->pendingFrames() == 0;
                },
                30000));
            settle(0);
            if (watch)
                watch();
        }
    }

    void startListening() {
        camera->triggerModeSheetDismissed(0);
        settle(0);
    }
    int frames() const { return Project::snapshotsCountForProject(project); }
    qint64 passed(int type) const {
        return camera->trackingDictionaryRecords()
            .value(AVCameraView::cameraCountTrackingParams().at(type))
            .toLongLong();
    }
    // A shoot's end drops the timer photos still in the camera, but those it accepted are still
    // on their way to the store: the next case counts from a store that holds them. (The end
    // also zeroes the per-trigger counts, so they cannot tell.)
    static bool storedEveryAcceptedPhoto() {
        return PhotoRoad::waitForStoredPhotos(30000 * testsupport::waitScale());
    }
    QAbstractButton* visibleButton(const QString& name) const {
        for (QAbstractButton* button : camera->findChildren<QAbstractButton*>(name))
            if (button->isVisible())
                return button;
        return nullptr;
    }
    bool showsListeningToolbar() const { return visibleButton(QStringLiteral("soundTrigger")) == nullptr; }
    QString centerMessage() const { return camera->cameraControls()->centerBottomLabel()->text(); }
    bool screenHeldAwake() const { return Application::shared()->isIdleTimerDisabled(); }
    QStringList alertTitles() const {
        QStringList titles;
        for (const AlertRecord& record : AlertLog::shared().records())
            titles << record.title;
        return titles;
    }

    QTemporaryDir sounds;
    int spoken = 0;
    VoiceCamera* camera = nullptr;
};

TEST_F(VoiceCommandsTest, ListeningShowsTheCommandsAndTheListeningToolbar) {
    startListening();
    ASSERT_NE(listener(), nullptr);
    const AlertRecord alert = AlertLog::shared().records().last();
    EXPECT_EQ(alert.title, QStringLiteral("Voice Commands"));
    EXPECT_EQ(alert.message,
              QStringLiteral("\n\"Snap Photo\" or \"Shoot\"\n\u2013 triggers a photo capture \u2013\n\n"
                             "\"Start Timer\"\n\u2013 starts photo timer with current settings \u2013\n\n"
                             "\"Stop Timer\"\n\u2013 stops the photo timer \u2013"));
    EXPECT_EQ(alert.message.split(QLatin1Char('\n')).size(), 9);
    EXPECT_TRUE(showsListeningToolbar());
    EXPECT_EQ(centerMessage(), QStringLiteral("ISSUE VOICE COMMAND"));
    EXPECT_TRUE(screenHeldAwake());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CATEGORY_RECORD);
    EXPECT_EQ(AudioSession::sharedInstance().mode(), AudioSession::MODE_MEASUREMENT);

    // The stop button: idle toolbar back, the session ambient, the screen may sleep.
    camera->stopListening();
    settle(0);
    EXPECT_EQ(camera->voiceControlHelper(), nullptr);
    EXPECT_FALSE(showsListeningToolbar());
    EXPECT_EQ(centerMessage(), QString());
    EXPECT_FALSE(screenHeldAwake());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CATEGORY_AMBIENT);
}

TEST_F(VoiceCommandsTest, TranscriptionsTurnIntoCameraActions) {
    struct Case {
        QString heard;
        bool duringShoot;
        bool answer;
        bool photo;
        bool startsShoot;
        bool stopsListening;
    };
    const QList<Case> cases{
        {QStringLiteral("okay snap photo"), false, true, true, false, false},
        {QStringLiteral("SHOOT"), false, true, true, false, false},
        {QStringLiteral("shoo"), false, true, true, false, false},
        {QStringLiteral("chute"), false, true, true, false, false},
        {QStringLiteral("snap photo please"), false, false, false, false, false},
        {QStringLiteral("shoot."), false, false, false, false, false},
        {QString(), false, false, false, false, false},
        {QStringLiteral("stop timer"), false, true, false, false, true},
        {QStringLiteral("start timer"), false, true, false, true, false},
        {QStringLiteral("start timer"), true, false, false, false, false},
        {QStringLiteral("shoot"), true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard.toStdString() + (c.duringShoot ? " during a shoot" : ""));
        startListening();
        VoiceControlHelper* helper = listener();
        ASSERT_NE(helper, nullptr);
        camera->pretendShooting = c.duringShoot;
        tracker->clear();
        const qint64 photosBefore = passed(CaptureTriggerVoiceCommand);

        SpeechRecognitionResult result;
        result.bestTranscription = c.heard;
        EXPECT_EQ(helper->delegate().speechRecognizedWithResult(result), c.answer);
        settle(0);

        EXPECT_EQ(passed(CaptureTriggerVoiceCommand) - photosBefore, c.photo ? 1 : 0);
        EXPECT_EQ(camera->timedShoot().isRunning(), c.startsShoot);
        EXPECT_EQ(tracker->count(QStringLiteral("Start Timer Voice Command")), c.startsShoot ? 1 : 0);
        EXPECT_EQ(camera->voiceControlHelper() == nullptr, c.stopsListening);
        EXPECT_EQ(showsListeningToolbar(), !c.stopsListening);

        camera->pretendShooting = false;
        camera->endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
        settle(0);
        testsupport::dismissAllAlerts();
    }
}

TEST_F(VoiceCommandsTest, SpokenCommandsActOnTheCamera) {
    struct Case {
        const char* name;
        QList<Part> speech;
        int photos;
        bool shoots;
    };
    const QList<Case> cases{
        {"snap photo", {{{}, 1}, {GREETING, 1.5}, {QStringLiteral("snap photo"), 2}}, 1, false},
        {"shoot, a pause, shoot",
         {{{}, 1}, {GREETING, 1.5}, {QStringLiteral("shoot"), 2.5}, {QStringLiteral("shoot"), 2}},
         2,
         false},
        {"start timer, later stop timer",
         {{{}, 1}, {GREETING, 1.5}, {QStringLiteral("start timer"), 4}, {QStringLiteral("stop timer"), 2}},
         0,
         true},
        {"no command",
         {{{}, 1},
          {GREETING, 1.5},
          {QStringLiteral("the weather is nice today and I am going for a walk"), 2}},
         0,
         false},
        {"silence", {{{}, 6}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double seconds = speak(c.speech);
        const int framesBefore = frames();
        const qint64 photosBefore = passed(CaptureTriggerVoiceCommand);
        startListening();
        ASSERT_NE(listener(), nullptr);
        bool shot = false;
        play(seconds + 1.0, [&] { shot = shot || camera->timedShoot().isRunning(); });
        camera->photoRoad().waitForPreviewJobs();
        ASSERT_TRUE(testsupport::waitUntil([&] { return frames() - framesBefore >= c.photos; }, 20000));
        settle(100);

        EXPECT_EQ(shot, c.shoots);
        if (c.shoots) {
            // "stop timer" ended the shoot and with it the listening.
            EXPECT_FALSE(camera->timedShoot().isRunning());
            EXPECT_EQ(camera->voiceControlHelper(), nullptr);
            EXPECT_FALSE(showsListeningToolbar());
            EXPECT_FALSE(screenHeldAwake());
        } else {
            // Voice photos only (a shoot's end clears the per-trigger counts).
            EXPECT_EQ(passed(CaptureTriggerVoiceCommand) - photosBefore, c.photos);
            EXPECT_EQ(frames() - framesBefore, c.photos);
            ASSERT_NE(listener(), nullptr) << "still listening";
            EXPECT_TRUE(showsListeningToolbar());
            if (c.photos > 0) {
                Snapshot* snapshot = Project::getMostRecentSnapshotForProject(project);
                ASSERT_NE(snapshot, nullptr);
                for (int kind : {SnapshotImageKindOriginal, SnapshotImageKindRetinaPreview,
                                 SnapshotImageKindRetinaThumbnail})
                    EXPECT_TRUE(QFileInfo::exists(Snapshot::getImagePathForImageOfKind(kind, snapshot)))
                        << "kind " << kind;
            }
        }
        camera->stopListening();
        ASSERT_TRUE(storedEveryAcceptedPhoto());
        settle(0);
        testsupport::dismissAllAlerts();
    }
}

TEST_F(VoiceCommandsTest, ListeningThatCannotStartLeavesTheCameraAsItWas) {
    struct Case {
        const char* name;
        bool speechGranted;
        bool microphoneGranted;
        bool modelMissing;
        bool inputUnreadable;
        QStringList alerts;
        QString message;
    };
    const QList<Case> cases{
        {"speech refused", false, true, false, false,
         QStringList{UserPermissionMessages::MSG_NO_SPEECH_RECOGNITION_PERMISSION_TITLE},
         UserPermissionMessages::MSG_NO_SPEECH_RECOGNITION_PERMISSION},
        {"microphone refused after speech was granted", true, false, false, false,
         QStringList{UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION_TITLE},
         UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION},
        // The recogniser runs on this computer: the alert names what is missing, not the network.
        {"no model files", true, true, true, false, QStringList{QStringLiteral("Error")},
         QStringLiteral("Speech Recognition is not currently available on this device: the speech model "
                        "(package pocketsphinx-en-us) is missing from %1.")},
        {"an input that cannot be opened", true, true, false, true, QStringList{QStringLiteral("Error")},
         QString()},
    };
    QTemporaryDir emptyModel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertLog::shared().clear();
        AudioRecordingManager* permissions = AudioRecordingManager::sharedRecordingManager();
        permissions->setSpeechPermissionRequester(
            [&c](std::function<void(bool)> answer) { answer(c.speechGranted); });
        permissions->setPermissionRequester(
            [&c](std::function<void(bool)> answer) { answer(c.microphoneGranted); });
        if (c.modelMissing)
            qputenv(SpeechRecognizer::ENV_MODEL_DIR, emptyModel.path().toUtf8());
        else
            qunsetenv(SpeechRecognizer::ENV_MODEL_DIR);
        if (c.inputUnreadable)
            qputenv(AudioInput::ENV_INPUT_FILE, sounds.filePath(QStringLiteral("no-such.wav")).toUtf8());
        else
            qunsetenv(AudioInput::ENV_INPUT_FILE);

        startListening();
        settle(0);

        EXPECT_EQ(alertTitles(), c.alerts);
        if (c.modelMissing)
            EXPECT_EQ(AlertLog::shared().records().last().message, c.message.arg(emptyModel.path()));
        else if (!c.message.isEmpty())
            EXPECT_EQ(AlertLog::shared().records().last().message, c.message);
        else
            EXPECT_TRUE(AlertLog::shared().records().last().message.contains(QStringLiteral("no-such.wav")));
        EXPECT_EQ(camera->voiceControlHelper(), nullptr) << "the listener is let go";
        EXPECT_FALSE(showsListeningToolbar());
        EXPECT_FALSE(screenHeldAwake()) << "the hold is given back";
        testsupport::dismissAllAlerts();
    }
}

TEST_F(VoiceCommandsTest, SilenceRestartsRecognitionEveryFiftySecondsAndAStopEndsIt) {
    startListening();
    VoiceControlHelper* helper = listener();
    ASSERT_NE(helper, nullptr);
    testsupport::dismissAllAlerts();
    const int alertsBefore = AlertLog::shared().count();
    const SpeechRecognitionTask* first = helper->recognitionTask();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(helper->timer(), nullptr);
    EXPECT_DOUBLE_EQ(helper->timer()->fireDate() - clock->now(), VoiceControlHelper::RESTART_INTERVAL);

    advance(49.9);
    EXPECT_EQ(helper->recognitionTask(), first) << "not before 50 s";
    advance(0.2);
    const SpeechRecognitionTask* second = helper->recognitionTask();
    EXPECT_NE(second, first) << "a fresh recognition";
    ASSERT_NE(helper->timer(), nullptr);
    EXPECT_NEAR(helper->timer()->fireDate() - clock->now(), VoiceControlHelper::RESTART_INTERVAL - 0.1, 1e-6);
    EXPECT_TRUE(helper->audioEngine().isRunning());
    // Nothing to see.
    EXPECT_EQ(AlertLog::shared().count(), alertsBefore);
    EXPECT_TRUE(showsListeningToolbar());
    EXPECT_EQ(centerMessage(), QStringLiteral("ISSUE VOICE COMMAND"));

    // Stopped: the timer is gone and its action, run late, starts nothing.
    camera->stopListening();
    EXPECT_EQ(helper->timer(), nullptr);
    helper->tearDownAndRestoreSpeechRecognitionObjects();
    EXPECT_EQ(helper->recognitionTask(), nullptr);
    EXPECT_FALSE(helper->audioEngine().isRunning());
    settle(0);
    EXPECT_EQ(camera->voiceControlHelper(), nullptr);
    advance(120);
    EXPECT_EQ(camera->voiceControlHelper(), nullptr);
    EXPECT_FALSE(showsListeningToolbar());
}

// The table of spoken commands, heard as a microphone hears them: the speech plays in real time
// (the shared clock is the real one) into the real recogniser. Each row waits for the recogniser
// to have decoded the whole recording, then for the photos it heard to be stored, with time-outs
// generous enough for a loaded machine.
class VoiceCommandsInRealTimeTest : public VoiceCommandsTest {
  protected:
    void SetUp() override {
        VoiceCommandsTest::SetUp();
        if (const char* tool = missingSpeechTool())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps --tests installs it)";
        Clock::setShared(std::make_shared<RealClock>());
    }
    void TearDown() override {
        camera->stopListening();
        settle(0);
        Clock::setShared(clock);
        VoiceCommandsTest::TearDown();
    }
    // Waits until the recogniser has decoded `seconds` of the input (the recording and the
    // silence after it), then lets the main queue deliver what that gave.
    bool heardFor(double seconds) {
        const auto samples = size_t(seconds * SpeechRecognizer::SAMPLE_RATE);
        const bool heard = testsupport::waitUntil(
            [&] {
                VoiceControlHelper* helper = listener();
                SpeechRecognizer* recognizer = helper ? helper->speechRecognizer() : nullptr;
                return recognizer == nullptr || recognizer->decodedFrames() >= samples;
            },
            int((seconds + 120) * 1000));
        settle(100);
        return heard;
    }
};

TEST_F(VoiceCommandsInRealTimeTest, SpokenCommandsAfterSilenceAfterSpeechAndTwice) {
    struct Row {
        const char* name;
        QList<Part> speech;
        int photos;
        bool shoots;
    };
    // Each recording ends with a pause long enough for the recogniser to hear the speaker stop.
    const QList<Row> rows{
        {"snap photo after silence", {{{}, 6}, {QStringLiteral("snap photo"), 1.5}}, 1, false},
        {"snap photo after speech",
         {{{}, 1}, {GREETING, 1.5}, {QStringLiteral("snap photo"), 1.5}},
         1,
         false},
        {"start timer after silence", {{{}, 6}, {QStringLiteral("start timer"), 1.5}}, 0, true},
        {"start timer after speech",
         {{{}, 1}, {GREETING, 1.5}, {QStringLiteral("start timer"), 1.5}},
         0,
         true},
        {"shoot, 4 s, shoot",
         {{{}, 2}, {QStringLiteral("shoot"), 4}, {QStringLiteral("shoot"), 1.5}},
         2,
         false},
        {"shoot in the first second of listening",
         {{{}, 1}, {QStringLiteral("shoot"), 4}, {QStringLiteral("shoot"), 1.5}},
         2,
         false},
        {"snap photo in the first second of listening",
         {{{}, 1}, {QStringLiteral("snap photo"), 4}, {QStringLiteral("shoot"), 1.5}},
         2,
         false},
        {"plain speech", {{{}, 2}, {GREETING, 1.5}}, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double seconds = speak(row.speech);
        const int framesBefore = frames();
        const qint64 photosBefore = passed(CaptureTriggerVoiceCommand);
        startListening();
        ASSERT_NE(listener(), nullptr);
        ASSERT_TRUE(heardFor(seconds));
        // A command heard is a photo on its way to the store.
        testsupport::waitUntil([&] { return frames() - framesBefore >= row.photos; }, 30000);
        camera->photoRoad().waitForPreviewJobs();

        EXPECT_EQ(passed(CaptureTriggerVoiceCommand) - photosBefore, row.photos);
        EXPECT_EQ(camera->timedShoot().isRunning(), row.shoots);
        ASSERT_NE(listener(), nullptr) << "listening goes on";
        EXPECT_TRUE(showsListeningToolbar());
        if (!row.shoots) {
            EXPECT_EQ(frames() - framesBefore, row.photos);
        }
        // The end of the shoot also ends the listening.
        camera->endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
        camera->stopListening();
        ASSERT_TRUE(storedEveryAcceptedPhoto());
        settle(0);
        testsupport::dismissAllAlerts();
    }
}

// What the camera's delegate is told, recorded on its way: the commands the recogniser heard.
class HeardDelegate : public VoiceControlHelperDelegate {
  public:
    HeardDelegate(AVCameraView* camera, QStringList* heard)
        : camera_(std::make_unique<AVCameraVoiceControlHelper>(camera)), heard_(heard) {}
    void successfullyStartedListeningForCommands() override {
        camera_->successfullyStartedListeningForCommands();
    }
    bool speechRecognizedWithResult(const SpeechRecognitionResult& result) override {
        *heard_ << result.bestTranscription;
        return camera_->speechRecognizedWithResult(result);
    }
    void stopListeningForCommands() override { camera_->stopListeningForCommands(); }
    void handleErrorWithError(const Error& error) override { camera_->handleErrorWithError(error); }
    void listeningDidNotStart() override { camera_->listeningDidNotStart(); }

  private:
    std::unique_ptr<AVCameraVoiceControlHelper> camera_;
    QStringList* heard_;
};

// The spoken table (tests/support/SpokenCommands.h, the one bench/voice measures) in one voice at
// one rate: every row is played from a WAV file through the app's audio input into a fresh
// listener with the real recogniser and the camera's own delegate, on the simulated clock. A
// command row is heard exactly (the commands said, in order, each once) and does what it says; an
// everyday phrase is heard as nothing, takes no photo and starts no shoot.
class VoiceCommandTableTest : public VoiceCommandsTest,
                              public ::testing::WithParamInterface<spokencommands::Voice> {
  protected:
    void SetUp() override {
        VoiceCommandsTest::SetUp();
        if (const char* tool = missingSpeechTool())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps --tests installs it)";
    }
};

TEST_P(VoiceCommandTableTest, CommandsAreHeardExactlyAndNothingElseActs) {
    const spokencommands::Voice voice = GetParam();
    // Each phrase is said once in this voice; the rows are put together from them.
    const spokencommands::Speaker speaker(sounds.path());
    const QString input = sounds.filePath(QStringLiteral("row.wav"));
    for (const spokencommands::Row& row : spokencommands::table()) {
        SCOPED_TRACE(row.name.toStdString() + " in " + voice.id().toStdString());
        const std::vector<short> samples = speaker.speak(row, voice);
        ASSERT_FALSE(samples.empty()) << "espeak-ng or sox failed";
        ASSERT_TRUE(spokencommands::Speaker::writeWav(input, samples));
        qputenv(AudioInput::ENV_INPUT_FILE, input.toUtf8());
        const int framesBefore = frames();
        const qint64 photosBefore = passed(CaptureTriggerVoiceCommand);
        const bool shoots = row.commands.contains(QStringLiteral("start timer"));
        const auto photos = int(row.commands.count(QStringLiteral("snap photo")) +
                                row.commands.count(QStringLiteral("shoot")));

        QStringList heard;
        VoiceControlHelper helper(std::make_unique<HeardDelegate>(camera, &heard));
        helper.beginListeningForVoiceCommands();
        settle(0);
        ASSERT_TRUE(helper.audioEngine().isRunning()) << "listening started";
        bool shot = false;
        // A quarter of a second at a time (five of the input's steps), each decoded before the
        // next, as on a machine that keeps up; then a second of the silence after the file, in
        // which the last utterance ends.
        const double step = 5 * AudioEngine::PUMP_INTERVAL;
        const double seconds = double(samples.size()) / spokencommands::SAMPLE_RATE + 1.0;
        for (double t = 0; t < seconds; t += step) {
            advance(step);
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return helper.speechRecognizer()->pendingFrames() == 0; }, 30000));
            settle(0);
            shot = shot || camera->timedShoot().isRunning();
        }
        helper.stopListeningVoiceCommands();

        EXPECT_EQ(heard, row.commands);
        EXPECT_EQ(shot, shoots);
        if (!shot) {
            // Each photo command heard is a photo on its way to the store, wanted or not.
            const auto taken =
                int(heard.count(QStringLiteral("snap photo")) + heard.count(QStringLiteral("shoot")));
            testsupport::waitUntil([&] { return frames() - framesBefore >= taken; }, 30000);
            camera->photoRoad().waitForPreviewJobs();
            EXPECT_EQ(passed(CaptureTriggerVoiceCommand) - photosBefore, photos);
            EXPECT_EQ(frames() - framesBefore, photos);
        }
        camera->endTimedOrBurstPhotoSession(CaptureTriggerIntervalTimer);
        ASSERT_TRUE(storedEveryAcceptedPhoto());
        camera->photoRoad().waitForPreviewJobs();
        settle(0);
        testsupport::dismissAllAlerts();
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, VoiceCommandTableTest, ::testing::ValuesIn(spokencommands::voices()),
                         [](const ::testing::TestParamInfo<spokencommands::Voice>& info) {
                             return info.param.id().toStdString();
                         });

// A listener that stops itself from inside its own result handler (as "stop timer" does through
// the camera) is not restarted by that handler, with the real recogniser and spoken words.
class StoppingDelegate : public VoiceControlHelperDelegate {
  public:
    void successfullyStartedListeningForCommands() override { events << QStringLiteral("started"); }
    bool speechRecognizedWithResult(const SpeechRecognitionResult& result) override {
        events << result.bestTranscription;
        if (result.bestTranscription.endsWith(QStringLiteral("stop timer"))) {
            helper->stopListeningVoiceCommands();
            return true;
        }
        return false;
    }
    void stopListeningForCommands() override { events << QStringLiteral("stopped"); }
    void handleErrorWithError(const Error& error) override { events << error.description; }
    void listeningDidNotStart() override { events << QStringLiteral("did not start"); }
    VoiceControlHelper* helper = nullptr;
    QStringList events;
};

TEST_F(VoiceCommandsTest, AListenerStoppedByItsOwnResultStaysStopped) {
    speak({{{}, 1}, {GREETING, 1.5}, {QStringLiteral("stop timer"), 2}});
    auto owned = std::make_unique<StoppingDelegate>();
    StoppingDelegate* delegate = owned.get();
    auto helper = std::make_unique<VoiceControlHelper>(std::move(owned));
    delegate->helper = helper.get();
    helper->beginListeningForVoiceCommands();
    settle(0);
    ASSERT_EQ(delegate->events, QStringList{QStringLiteral("started")});
    for (int step = 0; step < 160 && helper->recognitionTask(); ++step) {
        advance(AudioEngine::PUMP_INTERVAL);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                SpeechRecognizer* recognizer = helper->speechRecognizer();
                return recognizer == nullptr || recognizer->pendingFrames() == 0;
            },
            30000));
        settle(0);
    }
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("started"), QStringLiteral("stop timer"),
                                             QStringLiteral("stopped")}));
    EXPECT_EQ(helper->recognitionTask(), nullptr);
    EXPECT_EQ(helper->timer(), nullptr);
    EXPECT_FALSE(helper->audioEngine().isRunning());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CATEGORY_AMBIENT);
    advance(60);
    EXPECT_EQ(helper->recognitionTask(), nullptr);
}

} // namespace
