// The voice-over recorder as the root navigation opens it from the summary, recording a WAV tone
// (the file input, paced by the simulated clock) into the project's voice-over file.
#include "../../platform/media/MediaTestSupport.h"
#include "../../platform/media/SoundTestSupport.h"
#include "../../projects/playback/PlaybackTestSupport.h"
#include "app/AppWiring.h"

#include "core/analytics/Tracker.h"
#include "core/data/Project.h"
#include "core/data/VoiceOverFile.h"
#include "core/global/GlobalFunctions.h"
#include "core/global/UserPermissionMessages.h"
#include "core/navigation/NavigationNames.h"
#include "core/navigation/TopLevelView.h"
#include "core/widgets/CustomSlider.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/MicrophonePermission.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "projects/voiceover/AudioSignalGraph.h"
#include "projects/voiceover/RecordingView.h"
#include "projects/voiceover/RecordingViewBottomInfoAndControl.h"
#include "render/audio/AudioManager.h"

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <ctime>

using namespace playbacktest;

namespace {

constexpr double kTick = PicsViewController::CLOCK_TICK;

// The recorder's analytics actions (its category only), in order.
class ActionTracker : public TrackingService {
  public:
    void trackScreenView(const QString&, const QVariantMap&) override {}
    void trackEventWithCategory(const QString& category, const QString& action, const QVariantMap&) override {
        // Other screens report through the same service; without this filter their actions would
        // mix into the exact lists that the tests compare.
        if (category == Tracker::categoryName(RecordingView::TRACKER_CATEGORY))
            actions << action;
    }
    void requestImmediateDataDispatch() override {}
    QStringList actions;
};

// Runs the real recorder inside the real root navigation, with plain controllers for the two
// screens beneath it. Sound comes from a tone file named in the environment and time from the
// simulated clock, so a test records by tapping a toolbar button, calling run() for some seconds
// and tapping again.
class RecorderTest : public PlaybackTest {
  protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // Never the machine's own sound server; the input is a 440 Hz tone at half scale.
        qputenv("PULSE_SERVER", QDir(testsupport::homeDir()).filePath("no-such-pulse-socket").toUtf8());
        tone = QDir(testsupport::homeDir()).filePath("tone.wav");
        // Ten seconds of tone outlast the 4 s loop, so the input doesn't run dry during any
        // recording made here.
        ASSERT_TRUE(tonewav::writeFloatWav(tone, 32000, tonewav::sine(32000, 440.0, 0.5f, 10.0)));
        qputenv(AudioInput::ENV_INPUT_FILE, tone.toUtf8());
        MicrophonePermission::setAnswer(MicrophonePermission::Answer::FromTheMachine);
        Tracker::setService(tracker);
        ASSERT_EQ(addFrames(40).size(), 40); // a loop of 4 s at 10 FPS
        AppWiring::wireScreens();
        root = new TopLevelView;
        // Installed before setup(), so that the root uses plain controllers for these two screens
        // and no project list or summary is needed.
        for (TopLevelView::Screen which :
             {TopLevelView::Screen::ProjectsList, TopLevelView::Screen::ProjSummary})
            root->setScreenFactory(which, [] { return new ViewController; });
        window = std::make_unique<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->setup();
        // The recorder opens on top of the summary, and "back" needs the summary below it to
        // return to.
        root->setViewControllers({root->projectsList(), root->summary()}, false);
        settle();
    }
    void TearDown() override {
        testsupport::dismissAllAlerts();
        // The environment belongs to the whole process, so both variables are removed lest later
        // tests inherit them.
        qunsetenv(AudioInput::ENV_INPUT_FILE);
        qunsetenv("PULSE_SERVER");
        MicrophonePermission::setAnswer(MicrophonePermission::Answer::FromTheMachine);
        Tracker::setService(nullptr);
        PlaybackTest::TearDown();
    }

    RecordingView* open() {
        // The summary is passed as the notification's sender. The screen doesn't open within the
        // post, hence the wait that follows.
        NotificationCenter::defaultCenter().post(NavigationNames::EVT_SHOW_VO_RECORDING_VIEW,
                                                 static_cast<const void*>(root->summary()));
        testsupport::waitUntil([this] { return dynamic_cast<RecordingView*>(root->topViewController()); },
                               30000);
        settle();
        // Null when another screen is still on top after the wait; callers assert on the result
        // before using the recorder.
        recorder = dynamic_cast<RecordingView*>(root->topViewController());
        return recorder;
    }
    // The toolbar left to right: each button's name, "flex" or "fixed<width>".
    QString toolbar() const {
        QStringList names;
        for (BarButtonItem* item : recorder->toolbarItems()) {
            if (item->systemItem() == BarButtonItem::SystemItem::FlexibleSpace)
                names << "flex";
            else if (item->systemItem() == BarButtonItem::SystemItem::FixedSpace)
                names << QStringLiteral("fixed%1").arg(item->width());
            else
                names << item->objectName();
        }
        return names.join(' ');
    }
    void tap(const QString& name) {
        for (BarButtonItem* item : recorder->toolbarItems()) {
            if (item->objectName() == name) {
                // The toolbar item is only a holder; the click has to go to the button that is its
                // custom view.
                auto* button = qobject_cast<QAbstractButton*>(item->customView());
                ASSERT_NE(button, nullptr) << name.toStdString();
                button->click();
                settle();
                return;
            }
        }
        // Reached when no item has the name, and lists the toolbar as it stands. The failure ends
        // tap() but not the calling test.
        FAIL() << "no button " << name.toStdString() << " in " << toolbar().toStdString();
    }
    void answer(const QString& button) {
        // An alert may come up a little after the tap that asked for it, so answering at once
        // could find none.
        ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }, 30000));
        ASSERT_TRUE(AlertController::answerTopAlert(button)) << button.toStdString();
        settle();
    }
    // Simulated time in clock ticks, as the screen's clock would see it.
    void run(double seconds) {
        // Time moves in ticks instead of one jump, so the screen gets its regular updates. The
        // last step is shortened: with a tick of 0.1, 0.25 s runs as 0.1, 0.1 and 0.05. The 1e-9
        // keeps accumulated rounding from adding a tiny extra step.
        for (double t = 0; t < seconds - 1e-9; t += kTick)
            advance(std::min(kTick, seconds - t));
    }
    bool trashShown() const {
        // Compares identity: the trash counts as shown only while the bar holds the recorder's own
        // button.
        return recorder->navigationItem()->rightBarButtonItem() == recorder->trashButton();
    }
    QString finished() const { return VoiceOverFile::finalizedRecordingPathForCurrentProject(); }
    // A file that can't be opened gives an empty array, so callers check for emptiness before they
    // compare contents.
    static QByteArray bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Records `seconds` from the idle screen and finalizes it.
    void recordAndFinalize(double seconds) {
        tap("record");
        // The question about overwriting comes up only when a finished recording exists. Queued
        // alerts count too, since one may not be on screen yet.
        if (AlertController::topAlert() || AlertController::queuedAlertCount())
            answer("RECORD");
        run(seconds);
        // The finish button is on the paused toolbar, not on the recording one, so pausing has to
        // come first.
        tap("pauseRecording");
        tap("finishRecording");
        answer("FINALIZE");
    }

    TopLevelView* root = nullptr;
    // Turns null by itself when the navigation destroys the screen, for instance after "back".
    QPointer<RecordingView> recorder;
    QString tone;
    std::shared_ptr<ActionTracker> tracker = std::make_shared<ActionTracker>();
};

// The few facts about a sound file that the tests check, zero or empty where the probe's output
// lacks them.
struct Probe {
    QString format, codec, tag;
    int sampleRate = 0, channels = 0;
    double duration = 0;
};

Probe probe(const QString& path) {
    // ffprobe writes the sample rate and duration as JSON strings but the channel count as a
    // number, hence the different conversions. With no stream at all, the missing entry reads as
    // an empty object.
    const QJsonObject json = mediatest::ffprobe(path);
    const QJsonObject stream = json.value("streams").toArray().at(0).toObject();
    return {json.value("format").toObject().value("format_name").toString(),
            stream.value("codec_name").toString(),
            stream.value("codec_tag_string").toString(),
            stream.value("sample_rate").toString().toInt(),
            stream.value("channels").toInt(),
            json.value("format").toObject().value("duration").toString().toDouble()};
}

TEST_F(RecorderTest, ARecordingOfTheToneBecomesTheProjectsIma4File) {
    ASSERT_TRUE(mediatest::haveFfprobe());
    enum class Finish { LoopEnd, Finalize };
    struct Case {
        const char* name;
        std::vector<double> parts; // seconds recorded between pauses
        bool inactive;             // pauses come from the app becoming inactive, not the button
        Finish finish;
        // Seconds in the finished file. Time past the 4 s loop is cut off: 1.5 + 3.0 = 4.5 gives
        // 4.0, while 1.0 + 2.0 gives 3.0.
        double expected;
    };
    const Case cases[] = {
        {"whole loop", {4.2}, false, Finish::LoopEnd, 4.0},
        {"paused, resumed, finalized", {1.0, 2.0}, false, Finish::Finalize, 3.0},
        {"half a loop, finalized", {2.0}, false, Finish::Finalize, 2.0},
        {"app inactive, resumed to the loop's end", {1.5, 3.0}, true, Finish::LoopEnd, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the previous case's file gone, "record" starts at once instead of asking whether to
        // overwrite.
        QFile::remove(finished());
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(recorder->currentMode(), RecordingView::idle);
        for (size_t i = 0; i < c.parts.size(); ++i) {
            if (i == 0) {
                tap("record");
            } else {
                // Two seconds wrongly counted here would push the duration far outside the 0.1 s
                // tolerance below.
                advance(2.0); // paused time is not recorded
                tap("resumeRecording");
            }
            ASSERT_EQ(recorder->currentMode(), RecordingView::recording);
            run(c.parts[i]);
            // Every part but the last ends in a pause. The last one is paused only when
            // finalizing, because reaching the loop's end finishes the recording without help.
            if (i + 1 < c.parts.size() || c.finish == Finish::Finalize) {
                if (c.inactive) {
                    // Stands for the app losing focus; the recorder must end up in the same paused
                    // state as after the button.
                    NotificationCenter::defaultCenter().post(GlobalFunctions::EVT_SYSTEM_BECOMING_INACTIVE);
                    settle();
                } else {
                    tap("pauseRecording");
                }
                EXPECT_EQ(recorder->currentMode(), RecordingView::recordingPaused);
                EXPECT_FALSE(recorder->isPlaying());
                // The partial file has to survive the pause so that the next part can be added to
                // it. After finishing it must be gone, as checked below.
                EXPECT_TRUE(QFileInfo::exists(RecordingView::temporaryRecordingPath())) << "kept open";
            }
        }
        if (c.finish == Finish::Finalize) {
            tap("finishRecording");
            answer("FINALIZE");
        }
        // Both ways of finishing must lead to the same state: idle, on the first frame and not
        // playing.
        EXPECT_EQ(recorder->currentMode(), RecordingView::idle);
        EXPECT_EQ(recorder->currentImage(), 0);
        EXPECT_FALSE(recorder->isPlaying());

        const QString path = finished();
        EXPECT_TRUE(path.endsWith(
            QStringLiteral("Documents/audio/userrecorded/%1/01_userrecording.caf").arg(project->uniqueID())))
            << path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(RecordingView::temporaryRecordingPath()));
        const Probe p = probe(path);
        EXPECT_EQ(p.format, "caf");
        // This is ffprobe's name for the IMA ADPCM variant that a CAF file marks with the tag
        // ima4.
        EXPECT_EQ(p.codec, "adpcm_ima_qt");
        EXPECT_EQ(p.tag, "ima4");
        EXPECT_EQ(p.sampleRate, 32000);
        EXPECT_EQ(p.channels, 1);
        EXPECT_NEAR(p.duration, c.expected, 0.1);
        const std::vector<float> samples = mediatest::decodeMono(path, 32000);
        // The shortest case, 2 s, holds about 64000 samples, so this guards the subtraction in the
        // next line.
        ASSERT_GT(samples.size(), 40000u);
        // Measures half a second (16000 samples) that starts 0.625 s before the end. A level near
        // the input's 0.5 there shows that the sound carries on after the pauses and isn't padded
        // with silence.
        EXPECT_NEAR(mediatest::toneLevel(samples, samples.size() - 20000, 16000, 440.0, 32000), 0.5, 0.05);

        // The player and the waveform of the new file: as wide as its share of the loop.
        ASSERT_NE(recorder->player(), nullptr);
        EXPECT_NEAR(recorder->player()->duration(), c.expected, 0.1);
        AudioSignalGraph* graph = recorder->bottomBar()->graph();
        // Uses the measured duration, not the expected one: the file may be off by up to 0.1 s,
        // far more than the 1e-3 allowed here. A 3.0 s file gives 3.0 / 4.0 = 0.75.
        EXPECT_NEAR(graph->proportionFactor(), p.duration / 4.0, 1e-3);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !graph->waveFormImage().isNull(); }, 30000));
        EXPECT_NEAR(graph->waveFormImageView()->width(), graph->width() * p.duration / 4.0, 1.0);
        EXPECT_TRUE(AlertLog::shared().titles().filter("Error").isEmpty())
            << AlertLog::shared().titles().join(", ").toStdString();

        // Leaves the recorder so that the next case opens a fresh one.
        tap("back");
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return root->topViewController() == root->summary(); }, 30000));
    }
}

TEST_F(RecorderTest, ModesShowTheirToolbarTitleAndTrash) {
    ASSERT_NE(open(), nullptr);
    // With nothing recorded there is no play button; a fixed space of 36 takes its place, which
    // keeps "record" centred.
    EXPECT_EQ(toolbar(), "back flex record flex fixed36");
    EXPECT_EQ(recorder->titleText(), "CLICK RECORD TO BEGIN");
    EXPECT_EQ(recorder->titlePointSize(), 16);
    EXPECT_FALSE(trashShown());
    testsupport::saveScreenshot(window.get(), "voiceover_mode0_empty");

    tap("record");
    EXPECT_EQ(recorder->currentMode(), RecordingView::recording);
    run(1.0);
    EXPECT_EQ(toolbar(), "flex pauseRecording flex");
    EXPECT_EQ(recorder->titleText(), "NOW RECORDING");
    EXPECT_FALSE(trashShown());
    EXPECT_EQ(recorder->bottomBar()->scrubber()->scrubberStyle(), 1u);
    // One second at 10 FPS reaches frame 10, and the last of the 40 frames has index 39, so the
    // mark stands at 10 / 39, about 0.256.
    EXPECT_NEAR(recorder->bottomBar()->scrubber()->scrubberValue(), 10.0 / 39.0, 1e-3);
    testsupport::saveScreenshot(window.get(), "voiceover_mode1");

    tap("pauseRecording");
    EXPECT_EQ(toolbar(), "finishRecording flex resumeRecording flex placeholder");
    EXPECT_EQ(recorder->titleText(), "RECORDING PAUSED");
    EXPECT_FALSE(trashShown());
    tap("finishRecording");
    answer("FINALIZE");

    // The title names the file's time, in the system time zone, shrunk to fit.
    qputenv("TZ", "UTC");
    // Makes the C library read TZ again; changing the variable alone may leave the old zone in
    // use.
    tzset();
    {
        QFile file(finished());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // In UTC, 21:15 on the last day of 2024 must read "12/31/24 AT 9:15 PM", which checks the
        // two-digit year and the twelve-hour clock.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 12, 31), QTime(21, 15), QTimeZone::utc()),
                                     QFileDevice::FileModificationTime));
    }
    // The file's time was changed behind the screen's back, so the title has to be rebuilt by
    // hand.
    recorder->updateUI();
    EXPECT_EQ(recorder->currentMode(), RecordingView::idle);
    EXPECT_EQ(toolbar(), "back flex record flex play");
    EXPECT_EQ(recorder->titleText(), "CURRENT AUDIO RECORDED 12/31/24 AT 9:15 PM");
    // The longer title must shrink from the 16 points of the short one to fit the bar.
    EXPECT_LE(recorder->titlePointSize(), 12);
    EXPECT_TRUE(trashShown());
    // Style 2 draws nothing, style 1 is the red line used while recording, and style 0 is the
    // handle shown during a preview.
    EXPECT_EQ(recorder->bottomBar()->scrubber()->scrubberStyle(), 2u);
    qunsetenv("TZ");
    tzset();

    tap("play");
    EXPECT_EQ(recorder->currentMode(), RecordingView::previewPlaying);
    EXPECT_TRUE(recorder->player()->isPlaying());
    run(0.5);
    EXPECT_EQ(toolbar(), "fixed36 flex fixed90 flex pausePreview");
    EXPECT_TRUE(trashShown());
    EXPECT_EQ(recorder->bottomBar()->scrubber()->scrubberStyle(), 0u);
    testsupport::saveScreenshot(window.get(), "voiceover_mode3");

    tap("pausePreview");
    EXPECT_EQ(recorder->currentMode(), RecordingView::previewPaused);
    EXPECT_FALSE(recorder->player()->isPlaying());
    EXPECT_EQ(toolbar(), "stopPreview flex fixed90 flex play");
    EXPECT_TRUE(trashShown());
    tap("stopPreview");
    EXPECT_EQ(recorder->currentMode(), RecordingView::idle);
    // Stopping rewinds the player, unlike pausing, which leaves "play" on the toolbar to carry on.
    EXPECT_EQ(recorder->player()->currentTime(), 0);
    testsupport::saveScreenshot(window.get(), "voiceover_mode0_recorded");

    // Play with the last frame shown goes back to the first, idle, without playing.
    recorder->setCurrentImageIndex(39);
    tap("play");
    EXPECT_EQ(recorder->currentMode(), RecordingView::idle);
    EXPECT_EQ(recorder->currentImage(), 0);
    EXPECT_FALSE(recorder->isPlaying());
    EXPECT_FALSE(recorder->player()->isPlaying());

    // A preview reaching the loop's end stops at the first frame.
    tap("play");
    // Runs 0.2 s past the 4 s loop, so the end is surely reached.
    run(4.2);
    EXPECT_EQ(recorder->currentMode(), RecordingView::idle);
    EXPECT_EQ(recorder->currentImage(), 0);

    // Two plays are listed although "play" was tapped three times: the tap on the last frame only
    // rewinds and reports nothing. Starting a first recording and stopping a paused preview leave
    // no entry either.
    EXPECT_EQ(tracker->actions,
              (QStringList{"Pause User Recording", "Record User Audio Complete", "Play User Recording",
                           "Pause User Recording Playback", "Play User Recording"}));
}

TEST_F(RecorderTest, TheScrubberOverTheWaveformIsAStopOnlyWhileItMovesAPreview) {
    ASSERT_NE(open(), nullptr);
    QWidget* scrubber = recorder->slider();
    ASSERT_NE(scrubber, nullptr);
    // Asks for the tab order anew at each call, because whether the slider can be reached changes
    // with the mode.
    const auto reachable = [&] { return Keyboard::tabStops(window.get()).contains(scrubber); };
    EXPECT_FALSE(reachable()) << "idle";
    tap("record");
    run(0.5);
    EXPECT_FALSE(reachable()) << "recording";
    tap("pauseRecording");
    EXPECT_FALSE(reachable()) << "recording paused";
    tap("finishRecording");
    answer("FINALIZE");
    EXPECT_FALSE(reachable()) << "idle with a recording";
    tap("play");
    EXPECT_EQ(recorder->currentMode(), RecordingView::previewPlaying);
    EXPECT_TRUE(reachable()) << "preview";
}

TEST_F(RecorderTest, DeletingLeavesNoFileAndAnEmptyStrip) {
    ASSERT_NE(open(), nullptr);
    recordAndFinalize(2.0);
    ASSERT_TRUE(QFileInfo::exists(finished()));
    AudioSignalGraph* graph = recorder->bottomBar()->graph();
    // The waveform has to be there first, or finding it empty after the deletion would prove
    // nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !graph->waveFormImage().isNull(); }, 30000));
    ASSERT_TRUE(trashShown());

    recorder->trashButton()->trigger();
    // Cancelling must leave the file alone; the second trigger then asks again.
    answer("Cancel");
    EXPECT_TRUE(QFileInfo::exists(finished()));

    recorder->trashButton()->trigger();
    answer("DELETE");
    EXPECT_FALSE(QFileInfo::exists(finished()));
    EXPECT_EQ(recorder->currentMode(), RecordingView::idle);
    EXPECT_TRUE(graph->waveFormImage().isNull());
    // Same toolbar, title and missing trash as on a screen that never had a recording.
    EXPECT_EQ(toolbar(), "back flex record flex fixed36");
    EXPECT_FALSE(trashShown());
    EXPECT_EQ(recorder->titleText(), "CLICK RECORD TO BEGIN");
    EXPECT_NE(AlertLog::shared().titles().indexOf("Delete?"), -1);
    EXPECT_EQ(tracker->actions.last(), "Delete User Recording");
}

TEST_F(RecorderTest, AFinishThatRecordedNothingKeepsThePreviousRecording) {
    ASSERT_NE(open(), nullptr);
    recordAndFinalize(2.0);
    // A copy of the whole file, so that the later comparison would notice any rewrite, even one of
    // equal length.
    const QByteArray before = bytes(finished());
    ASSERT_FALSE(before.isEmpty());

    // No input file and no sound server: the silent source delivers nothing.
    qunsetenv(AudioInput::ENV_INPUT_FILE);
    // Drops earlier alerts, so that the last one logged below must come from this recording.
    AlertLog::shared().clear();
    tap("record");
    // A finished recording exists, so the overwrite question has to be accepted before the mode
    // changes.
    answer("RECORD");
    EXPECT_EQ(tracker->actions.last(), "Overwrite User Recording");
    ASSERT_EQ(recorder->currentMode(), RecordingView::recording);
    run(4.2); // to the loop's end
    EXPECT_EQ(recorder->currentMode(), RecordingView::idle);
    // The finish must not replace the old file with an empty one, although the user agreed to
    // overwrite it.
    EXPECT_EQ(bytes(finished()), before);
    const AlertRecord alert = AlertLog::shared().last();
    EXPECT_EQ(alert.title, "Error");
    EXPECT_TRUE(alert.message.contains("previous recording was kept")) << alert.message.toStdString();
    ASSERT_NE(recorder->player(), nullptr);
    // The player is usable again with the old 2 s recording, not left without a file.
    EXPECT_NEAR(recorder->player()->duration(), 2.0, 0.1);
}

TEST_F(RecorderTest, TheFlipBooksSoundtrackPlayerPlaysTheRecording) {
    ASSERT_NE(open(), nullptr);
    recordAndFinalize(2.0);
    tap("back");
    ASSERT_TRUE(testsupport::waitUntil([&] { return root->topViewController() == root->summary(); }, 30000));

    AudioManager* audio = AudioManager::sharedAudioManager();
    // Run after the recording is finalized, so that the manager picks up the new file for its
    // voice player.
    audio->setAudioForCurrentProject();
    AudioPlayer* voice = audio->userRecordedAudioPlayer();
    ASSERT_NE(voice, nullptr);
    EXPECT_NEAR(audio->userRecordedAudioDuration(), 2.0, 0.1);
    audio->scrubToAudio(0.5);
    audio->play(0.5);
    EXPECT_TRUE(voice->isPlaying());
    EXPECT_EQ(voice->sink(), AudioOutput::Sink::Null);
    clock->advance(1.0);
    // Playing from 0.5 s, one simulated second later the position is 1.5 s.
    EXPECT_NEAR(voice->currentTime(), 1.5, 0.01);
    // 0.5 + 1 + 1 = 2.5 s lies beyond the 2 s recording, so the player must have stopped by
    // itself.
    clock->advance(1.0); // past its end
    EXPECT_FALSE(voice->isPlaying());
    audio->stopAndEndAudioPlayback();
}

TEST_F(RecorderTest, WithoutTheMicrophoneTheScreenIsNotShown) {
    // Overrides the answer chosen in SetUp; TearDown puts it back for the tests that follow.
    MicrophonePermission::setAnswer(MicrophonePermission::Answer::Denied);
    // Posted directly instead of through open(), which would wait its full 30 s for a recorder
    // that isn't coming.
    NotificationCenter::defaultCenter().post(NavigationNames::EVT_SHOW_VO_RECORDING_VIEW,
                                             static_cast<const void*>(root->summary()));
    ASSERT_TRUE(testsupport::waitUntil([] { return AlertController::topAlert() != nullptr; }, 30000));
    EXPECT_EQ(AlertController::topAlert()->alertTitle(),
              UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION_TITLE);
    EXPECT_EQ(AlertController::topAlert()->message(), UserPermissionMessages::MSG_NO_MICROPHONE_PERMISSION);
    settle();
    // Checked after the events have run, so a push that was merely late would be caught.
    EXPECT_EQ(root->topViewController(), root->summary());
}

} // namespace
