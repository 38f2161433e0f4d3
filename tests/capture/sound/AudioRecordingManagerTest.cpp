// The loud-sound monitor on the simulated clock, hearing generated WAV files.
#include "capture/sound/AudioRecordingManager.h"
#include "SoundTestSupport.h"
#include "core/global/UserPermissionMessages.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/TestSupport.h"
#include "support/UserAlertRecorder.h"

#include <QDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The value of the last "audio: <label>: <value>" line.
double lastLogged(const QString& label) {
    // Searches from the newest line back. If no line matches, the result is NAN, which fails any
    // EXPECT_NEAR because comparisons with it are false.
    const QString prefix = QStringLiteral("audio: %1: ").arg(label);
    const QStringList& log = tonewav::LogCapture::lines();
    for (auto it = log.crbegin(); it != log.crend(); ++it)
        if (it->startsWith(prefix))
            return it->mid(prefix.size()).toDouble();
    return NAN;
}

constexpr float THRESHOLD = -21.0f; // what the camera listens with

// Gives each test a new shared manager on a simulated clock, and counts what it announces. Time
// moves only through clock->advance(), so ticks, delayed answers and restarts happen at exact
// moments within the test.
class SoundMonitorTest : public ::testing::Test {
  protected:
    // The alerts the monitor posts, in order.
    testsupport::UserAlertRecorder alerts;

    // The manager is fetched here, when the sandbox and its clock already exist. Both observers
    // listen to this manager only and are registered under `this`, the key by which TearDown
    // removes them.
    void SetUp() override {
        manager = AudioRecordingManager::sharedRecordingManager();
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(
            AudioRecordingManager::EVT_AUDIO_THRESHOLD_CROSSED, manager,
            [this](const Notification&) { ++crossings; }, this);
        center.addObserver(
            AudioRecordingManager::EVT_RECORDING_ERROR, manager,
            [this](const Notification&) { ++recordingErrors; }, this);
    }
    // The observers go first, as their lambdas hold `this`. Destroying the shared manager then
    // keeps its timers, permission requester and recorder state out of the next test.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        SharedInstance<AudioRecordingManager>::destroyForTesting();
    }
    // A 1 kHz tone of the given peak amplitude as the sound input.
    void hearTone(const QString& name, float amplitude, double seconds = 3.0) {
        const QString path = QDir(testsupport::homeDir()).filePath(name);
        // At 8000 samples a second a 1 kHz wave has 8 samples per turn, one of them right on the
        // crest, so the peak read equals the amplitude asked for. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        ASSERT_TRUE(tonewav::writeFloatWav(path, 8000, tonewav::sine(8000, 1000.0, amplitude, seconds)));
        // The input file is named by an environment variable, so this has to run before listening
        // begins.
        qputenv(AudioInput::ENV_INPUT_FILE, path.toUtf8());
    }
    // Keeps the answers in order and with repeats, so a test can tell no answer from a single one
    // or two.
    AudioRecordingManager::Callback recordAnswers() {
        return [this](bool ok) { answers.push_back(ok); };
    }
    // The first question is answered by the user after `delay`; later ones at once, as a
    // granted permission is remembered.
    void userAnswersAfter(double delay, bool granted = true) {
        // `answer` is copied into the timer because the request returns long before the timer
        // fires.
        manager->setPermissionRequester([this, delay, granted](std::function<void(bool)> answer) {
            if (asked++ == 0)
                clock->scheduleTimer(delay, false, [answer, granted] { answer(granted); });
            else
                answer(granted);
        });
    }

    tonewav::SoundInputSandbox sandbox;
    // Initialized from the sandbox, so it must stay declared after it.
    std::shared_ptr<SimulatedClock> clock = sandbox.clock;
    AudioRecordingManager* manager = nullptr;
    int crossings = 0;
    int recordingErrors = 0;
    // Counts permission requests, and so tells the first question from the later ones.
    int asked = 0;
    std::vector<bool> answers;
};

TEST_F(SoundMonitorTest, AToneAboveTheThresholdTriggersAndOneAtItDoesNot) {
    struct Case {
        const char* name;
        float peakDb;
        int crossings;
    };
    // A tenth of a decibel above the threshold must fire and the threshold itself must not: the
    // comparison is strictly greater.
    for (const Case& c : {Case{"one dB above", THRESHOLD + 1.0f, 1}, Case{"a tenth above", -20.9f, 1},
                          Case{"exactly at", THRESHOLD, 0}}) {
        SCOPED_TRACE(c.name);
        const float amplitude = tonewav::amplitudeReadAs(c.peakDb);
        // Checked exactly, because the last case depends on the reading being the very same float
        // as the threshold.
        ASSERT_EQ(AudioInput::powerForAmplitude(amplitude), c.peakDb);
        hearTone(QStringLiteral("tone.wav"), amplitude);
        // The counters belong to the fixture and would otherwise carry over from the previous
        // case.
        crossings = 0;
        answers.clear();

        manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
        ASSERT_EQ(answers, std::vector<bool>{true});
        EXPECT_EQ(manager->recorder().source(), AudioInput::Source::File);
        EXPECT_EQ(manager->currentThresholdTarget(), THRESHOLD);

        {
            // Captures the log of the first tick only. The lines remain readable after the block,
            // where lastLogged looks through them.
            tonewav::LogCapture log;
            clock->advance(0.1);
        }
        // The first tick's reading: a sine's RMS is its peak over sqrt(2).
        EXPECT_NEAR(lastLogged("peak"), c.peakDb, 1e-4);
        // The average of a sine lies about 3 dB below its peak. In the first case the peak is -20
        // and the average about -23, under the threshold of -21, yet it fires, so the peak is what
        // decides.
        EXPECT_NEAR(lastLogged("average"), AudioInput::powerForAmplitude(amplitude / std::sqrt(2.0)), 1e-4);
        EXPECT_EQ(crossings, c.crossings);
        // Nine tenths of a second more bring no second crossing from the same sound.
        clock->advance(0.9);
        EXPECT_EQ(crossings, c.crossings);
        // A crossing stops the input; the timer goes on ticking.
        EXPECT_EQ(manager->recorder().isRecording(), c.crossings == 0);
        EXPECT_TRUE(manager->isMonitoring());
        // Ends the monitoring before the next case starts it with another file.
        manager->cancelAllActivity();
    }
}

TEST_F(SoundMonitorTest, ReactivatingAfterACrossingListensAgain) {
    // A peak of 0.5 is about -6 dB, far above the threshold, so the first tick already crosses.
    hearTone(QStringLiteral("loud.wav"), 0.5f);
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    clock->advance(0.1);
    EXPECT_EQ(crossings, 1);
    // The sound goes on, but the stopped input cannot cross again until it is reactivated.
    clock->advance(0.35);
    EXPECT_EQ(crossings, 1);
    manager->reactivateAfterBeingPaused();
    EXPECT_TRUE(manager->recorder().isRecording());
    clock->advance(0.1);
    EXPECT_EQ(crossings, 2);
    // Reactivating starts the input without calling the callback a second time.
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(SoundMonitorTest, APermissionGrantedByTheUserRestartsOnceHalfASecondLater) {
    // About -40 dB, too quiet to cross, so the recorder is still running when it is checked at the
    // end.
    hearTone(QStringLiteral("quiet.wav"), 0.01f);
    userAnswersAfter(2.0);
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    // The grant arrives at 2.0 seconds. It only plans the restart: the caller has heard nothing
    // yet and the recorder is off.
    clock->advance(2.0);
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(manager->recorder().isRecording());
    EXPECT_TRUE(manager->hasPendingRestart());
    clock->advance(0.5);
    // The callback runs twice for this one request, so whoever passes it must cope with a repeated
    // yes.
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_TRUE(manager->recorder().isRecording());
    EXPECT_TRUE(manager->isMonitoring());
    EXPECT_EQ(clock->pendingTimerCount(), 1); // the one monitor timer
}

TEST_F(SoundMonitorTest, StoppingCancelsTheDelayedRestart) {
    hearTone(QStringLiteral("loud.wav"), 0.5f);
    userAnswersAfter(2.0);
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    // The grant came at 2.0 and the restart is due at 2.5, so cancelling at 2.2 falls between
    // them. The next second passes 2.5 with nothing happening.
    clock->advance(2.2);
    ASSERT_TRUE(manager->hasPendingRestart());
    manager->cancelAllActivity(); // the user stops listening inside the half second
    clock->advance(1.0);
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(manager->isMonitoring());
    EXPECT_FALSE(manager->recorder().isRecording());
    EXPECT_EQ(crossings, 0);
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(SoundMonitorTest, StoppingWhileThePermissionQuestionIsOpenIgnoresTheAnswer) {
    hearTone(QStringLiteral("loud.wav"), 0.5f);
    userAnswersAfter(2.0);
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    // Cancelled at 1.0, with the answer due at 2.0. Here no restart exists yet to cancel, so the
    // late grant itself must be ignored when it arrives.
    clock->advance(1.0);
    manager->cancelAllActivity();
    clock->advance(2.0);
    // Cancelling is silent: the callback gets neither yes nor no.
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(manager->recorder().isRecording());
    EXPECT_FALSE(manager->hasPendingRestart());
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(SoundMonitorTest, ARefusedPermissionAnswersNoBeforeTheMicrophoneAlert) {
    userAnswersAfter(0.3, false);
    // -1 would mean that the callback never ran, while 0 means that it ran before an alert was
    // posted.
    int alertsWhenAnswered = -1;
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, [&](bool ok) {
        answers.push_back(ok);
        alertsWhenAnswered = alerts.count();
    });
    clock->advance(0.3);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(alertsWhenAnswered, 0) << "the caller hears NO first";
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().title, UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION_TITLE);
    EXPECT_EQ(alerts.last().message, UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION);
    // A refusal leaves no timer waiting for another try.
    EXPECT_FALSE(manager->isMonitoring());
    EXPECT_FALSE(manager->recorder().isRecording());
}

TEST_F(SoundMonitorTest, ListeningAgainKeepsOneTimerAndTakesTheNewThreshold) {
    // The tone lies between the two thresholds: -15 would cross -21 but not -10. No crossing at
    // the end thus shows that the second threshold replaced the first.
    hearTone(QStringLiteral("tone.wav"), tonewav::amplitudeReadAs(-15.0f));
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    manager->beginListeningForSoundLouderThanAudioThreshold(-10.0, recordAnswers());
    // Each call gets its own answer, even though the second finds the monitor already running.
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(manager->currentThresholdTarget(), -10.0f);
    EXPECT_EQ(clock->pendingTimerCount(), 1);
    clock->advance(1.0);
    EXPECT_EQ(crossings, 0);
}

TEST_F(SoundMonitorTest, AfterCancellingNoTickRuns) {
    hearTone(QStringLiteral("loud.wav"), 0.5f);
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    // Cancelled before time moves at all, so a sound that would cross on the first tick is never
    // measured.
    manager->cancelAllActivity();
    EXPECT_EQ(clock->pendingTimerCount(), 0);
    clock->advance(1.0);
    EXPECT_EQ(crossings, 0);
    EXPECT_FALSE(manager->recorder().isRecording());
}

TEST_F(SoundMonitorTest, WithoutAServerOrFileTheSilentSourceListensAndNeverFires) {
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    // Having no input still counts as success for the caller; the silent source reads the lowest
    // power, so the threshold is out of reach.
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(manager->recorder().source(), AudioInput::Source::Silent);
    clock->advance(1.0);
    EXPECT_EQ(crossings, 0);
    EXPECT_EQ(manager->recorder().peakPowerForChannel(0), AudioInput::MIN_POWER);
}

TEST_F(SoundMonitorTest, AnInputThatCannotStartReportsARecordingError) {
    // A file that is named but does not exist is an error. It does not fall back to the silent
    // source, which is used when no file is named.
    qputenv(AudioInput::ENV_INPUT_FILE, QDir(testsupport::homeDir()).filePath("missing.wav").toUtf8());
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    // The caller hears no through the callback, and observers hear of it through the notification,
    // once.
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(recordingErrors, 1);
    EXPECT_FALSE(manager->isMonitoring());
}

TEST_F(SoundMonitorTest, AFailedSetUpRefusesToListenWithoutCallingBack) {
    // Puts the manager in the state it has when its recorder could not be set up, before listening
    // is asked for.
    manager->setRecorderError(Error(ErrorDomain::App, 1, QStringLiteral("no input")));
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    // Unlike an input that fails to start, which answers no, this path gives no answer, so a
    // caller cannot rely on the callback to learn of it. The user is told through the alerts
    // instead.
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(manager->isMonitoring());
    // The error report comes first, then the alert that says what to do.
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_EQ(alerts.alerts().first().title, QStringLiteral("Error"));
    EXPECT_EQ(alerts.last().title, QStringLiteral("Audio Listening Not Functioning Properly"));
    EXPECT_EQ(alerts.last().message, QStringLiteral("Try restarting the application."));
}

TEST_F(SoundMonitorTest, AnEncodingErrorStopsAndReports) {
    hearTone(QStringLiteral("quiet.wav"), 0.01f);
    manager->beginListeningForSoundLouderThanAudioThreshold(-21.0, recordAnswers());
    // Calls the recorder's error handler directly while the monitor is listening; a quiet tone
    // keeps a crossing from stopping the input first.
    manager->audioRecorderEncodeErrorDidOccur(Error(ErrorDomain::App, 2, QStringLiteral("broken")));
    EXPECT_EQ(recordingErrors, 1);
    // Both the timer and the input must end, or ticks would go on reading a broken recorder.
    EXPECT_FALSE(manager->isMonitoring());
    EXPECT_FALSE(manager->recorder().isRecording());
}

} // namespace
