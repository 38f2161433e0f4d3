// The sound of rendered movies: soundtrack, voice-over and silent track mixed by the render and
// read back from the movie with libavformat, measured as RMS and tone levels per half second.
// Every sound file is made by the ffmpeg command line, the voice-over as the recorder writes it
// (IMA4 in CAF, 32 kHz mono).
#include "EngineTestSupport.h"

#include "platform/media/MediaTestSupport.h"

#include "core/data/Project.h"
#include "core/data/VoiceOverFile.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/MovieReader.h"
#include "render/engine/ExportManager.h"
#include "render/engine/RenderAudioMix.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using rendertest::EngineTest;

// Renders short movies with known tones and checks when each tone is heard. The fixture routes the
// export manager's audio hook to RenderAudioMix and counts protection notices; a test sets speed,
// loops and frames, adds sound files and calls renderAndListen, which renders, probes the movie
// and decodes its sound to mono. Windows cuts that sound into pieces of this many seconds, and the
// tests compare tone level or loudness of each piece with a limit, leaving out pieces near a
// change of sound.
constexpr double kWindow = 0.5;

ExportManager* manager() {
    return ExportManager::sharedExportManager();
}

// Gives the first stream of the type. Without one the object is empty, so a duration read from it
// becomes 0 and fails the length checks.
QJsonObject streamOf(const QJsonObject& probe, const QString& type) {
    for (const QJsonValue& stream : probe.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == type)
            return stream.toObject();
    return {};
}

QStringList tone(double frequency, double seconds) {
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds)};
}

// ffmpeg applies options to the file named after them, so the path stands last and this list goes
// behind the inputs.
QStringList asVoiceOver(const QString& path) {
    return {"-ar", "32000", "-ac", "1", "-c:a", "adpcm_ima_qt", path};
}

// The sound of a movie, half a second at a time.
struct Windows {
    std::vector<float> samples;
    // Rounds up so that a shorter rest counts as a window: 44101 samples make 3 windows, the last
    // with a single sample.
    size_t count() const { return (samples.size() + kPerWindow - 1) / kPerWindow; }
    // The slice is at most one window long, so the first value is the whole result. w has to be
    // below count().
    double rms(size_t w) const { return mediatest::windowRms(slice(w), 44100, kWindow).front(); }
    double level(size_t w, double frequency) const {
        return mediatest::toneLevel(samples, w * kPerWindow, kPerWindow, frequency);
    }
    // Both ends are held to the number of samples, so the last window may be shorter than the
    // others.
    std::vector<float> slice(size_t w) const {
        const size_t first = std::min(samples.size(), w * kPerWindow);
        return std::vector<float>(samples.begin() + ptrdiff_t(first),
                                  samples.begin() + ptrdiff_t(std::min(samples.size(), first + kPerWindow)));
    }
    // Has to agree with kWindow and the 44100 Hz used in rms(): 0.5 s * 44100 = 22050 samples.
    static constexpr size_t kPerWindow = 22050;
};

class RenderAudioMixTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        manager()->setHooks({[](const RenderAudioRequest& request) {
                                 return RenderAudioMix::prepareAudioForMovieRender(request);
                             },
                             {}});
        // The address of the counter serves as the observer's key, and TearDown removes the
        // observer by it while the counter still exists.
        NotificationCenter::defaultCenter().addObserver(
            ExportManager::EVT_DRM_PROTECTION_DETECTED, manager(),
            [this](const Notification&) { ++drmNotices; }, &drmNotices);
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(&drmNotices);
        // The hooks belong to the class and not to one project, so a song lookup set by one test
        // would reach the next.
        Project::setServiceHooks({});
        EngineTest::TearDown();
    }

    void addFrames(int count) {
        const auto& colours = mediatest::testColours();
        // Colours repeat when there are more frames than test colours.
        for (int i = 0; i < count; ++i)
            ASSERT_NE(addFrame(mediatest::solidImage(160, 120, colours[size_t(i) % colours.size()])),
                      nullptr);
    }
    // The project's voice-over, made by ffmpeg from the inputs given.
    void makeVoiceOver(const QStringList& inputs) {
        // The file is written where the project's finished recording belongs; nothing else has to
        // be set on the project for the render to find it.
        const QString path = VoiceOverFile::finalizedRecordingPathForProject(project);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(mediatest::runFfmpeg(inputs + asVoiceOver(path)));
    }
    // An imported soundtrack of the project.
    void importSoundtrack(double frequency, double seconds) {
        const QString folder = project->importedAudioFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(mediatest::runFfmpeg(tone(frequency, seconds) +
                                         QStringList{"-c:a", "aac", folder + "/song.m4a"}));
        // The project is given the bare file name, while the file itself lies in its imported
        // audio folder.
        ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("song.m4a")));
        project->setAudioFileTitle(QStringLiteral("song.m4a"));
    }
    // Renders and reads the movie's sound back.
    Windows renderAndListen() {
        // Settings made by the test are saved first, before the render starts.
        context->save();
        const Outcome outcome = render();
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.successes, 1);
        // Path and probe are kept in the fixture because videoSeconds() and audioSeconds() read
        // them; both are meaningful only after a render.
        moviePath = manager()->lastVideoSavedPath();
        probe = mediatest::ffprobe(moviePath);
        return Windows{mediatest::decodeMono(moviePath)};
    }
    double videoSeconds() const { return streamOf(probe, "video").value("duration").toString().toDouble(); }
    double audioSeconds() const { return streamOf(probe, "audio").value("duration").toString().toDouble(); }

    int drmNotices = 0;
    QString moviePath;
    QJsonObject probe;
};

// Windows that touch a change of sound are left out: the encoder's delay smears the edges.
bool nearEdge(size_t w, std::initializer_list<double> edges) {
    // Allows 0.1 s on either side. For a change at 5 s the windows 4.5-5.0 and 5.0-5.5 are left
    // out, while 4.0-4.5 and 5.5-6.0 are measured.
    const double from = double(w) * kWindow, to = from + kWindow;
    for (double edge : edges)
        if (edge > from - 0.1 && edge < to + 0.1)
            return true;
    return false;
}

TEST_F(RenderAudioMixTest, WithoutSoundtrackOrVoiceOverTheMovieCarriesSilenceAsLongAsTheVideo) {
    ASSERT_TRUE(mediatest::haveFfprobe());
    project->setPlaybackSpeed(10);
    // One loop means one repeat after the first pass: 10 frames at 10 per second last 1 s, so the
    // movie lasts 2 s and has at least 4 windows.
    project->setMovieExportNumberOfLoops(1);
    addFrames(10);
    const Windows sound = renderAndListen();

    const QJsonObject audio = streamOf(probe, "audio");
    EXPECT_EQ(audio.value("codec_name").toString(), QStringLiteral("aac"));
    EXPECT_EQ(audio.value("channels").toInt(), 1);
    EXPECT_EQ(audio.value("sample_rate").toString(), QStringLiteral("44100"));
    EXPECT_NEAR(audioSeconds(), videoSeconds(), 0.1);
    ASSERT_GE(sound.count(), 4u);
    for (size_t w = 0; w < sound.count(); ++w)
        EXPECT_LT(sound.rms(w), 1e-3) << "window " << w;
    EXPECT_TRUE(alertTexts().isEmpty()) << qPrintable(alertTexts().join('\n'));
}

TEST_F(RenderAudioMixTest, AShortVoiceOverSoundsOnceAtTheStartOfEachPass) {
    project->setPlaybackSpeed(0.5); // 10 frames: a pass of 20 s
    project->setMovieExportNumberOfLoops(2);
    addFrames(10);
    makeVoiceOver(tone(1000, 5));
    const Windows sound = renderAndListen();

    // Two loops after the first pass make three passes of 20 s.
    EXPECT_NEAR(videoSeconds(), 60.0, 0.2);
    EXPECT_NEAR(audioSeconds(), 60.0, 0.2);
    // One window fewer than the 120 of a full minute is accepted, as the sound may end slightly
    // early.
    ASSERT_GE(sound.count(), 119u);
    for (size_t w = 0; w < 120 && w < sound.count(); ++w) {
        if (nearEdge(w, {0, 5, 20, 25, 40, 45, 60}))
            continue;
        const double t = double(w) * kWindow;
        const bool speaking = t < 5 || (t >= 20 && t < 25) || (t >= 40 && t < 45);
        // While the voice speaks its own tone must be there; in the pauses the overall loudness is
        // checked, so that sound of a different pitch would be noticed too.
        if (speaking)
            EXPECT_GT(sound.level(w, 1000), 0.05) << "at " << t << " s";
        else
            EXPECT_LT(sound.rms(w), 0.005) << "at " << t << " s";
    }
    EXPECT_TRUE(alertTexts().isEmpty()) << qPrintable(alertTexts().join('\n'));
}

TEST_F(RenderAudioMixTest, TheRecordersFileSoundsAtTheTimesItWasRecorded) {
    project->setPlaybackSpeed(2); // 10 frames: a pass of 5 s
    project->setMovieExportNumberOfLoops(1);
    addFrames(10);
    {
        // The recorder writes what its input delivers: tone 0-2 s, silence 2-3 s, tone 3-4 s.
        qputenv("PULSE_SERVER", QDir(testsupport::homeDir()).filePath("no-such-pulse-socket").toUtf8());
        // The environment names a sound server that does not exist and no input file, so that what
        // is recorded comes from deliver() below.
        qunsetenv(AudioInput::ENV_INPUT_FILE);
        AudioRecorder recorder(VoiceOverFile::finalizedRecordingPathForProject(project));
        ASSERT_TRUE(recorder.record());
        // 4 s at 32000 samples per second; the loop leaves samples 64000 to 95999, the third
        // second, at zero.
        std::vector<float> samples(4 * 32000, 0.0f);
        for (size_t n = 0; n < samples.size(); ++n)
            if (n < 2 * 32000 || n >= 3 * 32000)
                samples[n] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(n) / 32000.0));
        recorder.input().deliver(samples.data(), samples.size());
        // The recording has to be stopped before the render reads the file.
        ASSERT_TRUE(recorder.stop());
        qunsetenv("PULSE_SERVER");
    }
    const Windows sound = renderAndListen();
    EXPECT_NEAR(audioSeconds(), 10.0, 0.2);
    ASSERT_GE(sound.count(), 19u);
    for (size_t w = 0; w < 20 && w < sound.count(); ++w) {
        if (nearEdge(w, {0, 2, 3, 4, 5, 7, 8, 9, 10}))
            continue;
        const double t = double(w) * kWindow;
        // Folds movie time back to time within a pass of 5 s: t = 6 gives 1, which lies in the
        // first tone.
        const double inPass = std::fmod(t, 5.0);
        const bool speaking = inPass < 2 || (inPass >= 3 && inPass < 4);
        if (speaking)
            EXPECT_GT(sound.level(w, 1000), 0.2) << "at " << t << " s";
        else
            EXPECT_LT(sound.rms(w), 0.005) << "at " << t << " s";
    }
    EXPECT_TRUE(alertTexts().isEmpty()) << qPrintable(alertTexts().join('\n'));
}

TEST_F(RenderAudioMixTest, AVoiceOverLongerThanAPassIsCutAtTheEndOfEachPass) {
    project->setPlaybackSpeed(0.5);
    project->setMovieExportNumberOfLoops(2);
    addFrames(10);
    // 1 kHz for the first 20 s, then 2 kHz: only the first 20 s may ever sound.
    makeVoiceOver(tone(1000, 20) + tone(2000, 10) +
                  QStringList{"-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1"});
    const Windows sound = renderAndListen();

    ASSERT_GE(sound.count(), 119u);
    for (size_t w = 0; w < 119; ++w) {
        if (nearEdge(w, {0, 20, 40, 60}))
            continue;
        // The voice-over fills each pass completely, so 1 kHz must be heard throughout. Any 2 kHz
        // would mean that the part after 20 s was not cut off.
        EXPECT_GT(sound.level(w, 1000), 0.05) << "at " << double(w) * kWindow << " s";
        EXPECT_LT(sound.level(w, 2000), 0.005) << "at " << double(w) * kWindow << " s";
    }
}

TEST_F(RenderAudioMixTest, TheRepeatIntervalIsOnePassOfTheFrames) {
    struct Case {
        int frames;
        double fps;
        int64_t value;
        int32_t timescale;
    };
    for (const Case& c :
         {Case{10, 0.5, 20, 1}, Case{30, 10, 30, 10}, Case{30, 12.7, 30, 12}, Case{3, 0.25, 12, 1}}) {
        // The expected pairs keep the frame count over the speed cut to a whole number, so 30
        // frames at 12.7 give 30/12. Below one frame per second that would be a zero timescale, so
        // whole seconds are used: 3 / 0.25 = 12 over 1.
        const MediaTime interval = RenderAudioMix::voiceOverRepeatInterval(c.frames, c.fps);
        EXPECT_EQ(interval.value, c.value) << c.frames << " at " << c.fps;
        EXPECT_EQ(interval.timescale, c.timescale) << c.frames << " at " << c.fps;
    }
    // No pass, no repeat: a voice-over is then left out rather than laid down for ever.
    EXPECT_FALSE(RenderAudioMix::voiceOverRepeatInterval(10, 0).isValid());
    // A negative speed or a project without frames gives no interval either.
    EXPECT_FALSE(RenderAudioMix::voiceOverRepeatInterval(10, -2).isValid());
    EXPECT_FALSE(RenderAudioMix::voiceOverRepeatInterval(0, 10).isValid());
}

TEST_F(RenderAudioMixTest, SoundtrackAndVoiceOverSoundTogether) {
    project->setPlaybackSpeed(1);
    project->setMovieExportNumberOfLoops(0);
    addFrames(10);
    // The soundtrack is 2 s longer than the single pass of 10 s, so the movie's length shows that
    // the frames decide it.
    importSoundtrack(440, 12);
    makeVoiceOver(tone(1000, 5));
    const Windows sound = renderAndListen();

    EXPECT_NEAR(videoSeconds(), 10.0, 0.2);
    ASSERT_GE(sound.count(), 19u);
    for (size_t w = 0; w < 19; ++w) {
        if (nearEdge(w, {0, 5}))
            continue;
        const double t = double(w) * kWindow;
        // Measured per frequency, because loudness alone could not tell which of the two sounds is
        // heard.
        EXPECT_GT(sound.level(w, 440), 0.05) << "at " << t << " s";
        if (t < 5)
            EXPECT_GT(sound.level(w, 1000), 0.05) << "at " << t << " s";
        else
            EXPECT_LT(sound.level(w, 1000), 0.005) << "at " << t << " s";
    }
    EXPECT_TRUE(alertTexts().isEmpty()) << qPrintable(alertTexts().join('\n'));
}

TEST_F(RenderAudioMixTest, LoopingToTheEndOfASevenSecondSoundtrackMakesASevenSecondMovie) {
    project->setPlaybackSpeed(10);
    project->setMovieExportNumberOfLoops(0);
    project->setMovieExportLoopToEndOfAudio(true);
    addFrames(10);
    importSoundtrack(440, 7);
    const Windows sound = renderAndListen();

    // A pass lasts only 1 s and no loops are set, so the 7 s can only come from the length of the
    // soundtrack.
    EXPECT_NEAR(videoSeconds(), 7.0, 0.15);
    EXPECT_NEAR(audioSeconds(), 7.0, 0.15);
    ASSERT_GE(sound.count(), 13u);
    // The first and last half seconds are left out, where the sound starts and stops.
    for (size_t w = 1; w < 13; ++w)
        EXPECT_GT(sound.level(w, 440), 0.05) << "at " << double(w) * kWindow << " s";
}

// A library song that is protected, or whose file is gone, is left out with the warning; the
// movie is as long as frames and loops give even when it should loop to the end of the audio.
TEST_F(RenderAudioMixTest, AnUnusableLibrarySongIsLeftOutWithTheWarningOnce) {
    const QString songFile = QDir(testsupport::homeDir()).filePath("library-song.m4a");
    ASSERT_TRUE(mediatest::runFfmpeg(tone(440, 7) + QStringList{"-c:a", "aac", songFile}));
    struct Case {
        const char* what;
        std::optional<Project::MusicLibraryItem> item;
    };
    const Case cases[] = {
        {"protected", Project::MusicLibraryItem{QUrl::fromLocalFile(songFile), 7, true}},
        {"file gone", std::nullopt},
    };
    project->setPlaybackSpeed(10);
    // Two passes of 1 s give 2 s. Should the length of the unusable song be used after all, the
    // movie would last 7 s.
    project->setMovieExportNumberOfLoops(1);
    project->setMovieExportLoopToEndOfAudio(true);
    addFrames(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Project::MusicLibraryItem> item = c.item;
        // The hook holds its own copy of the item and answers for id 42 only; an empty answer
        // stands for a song whose file is gone.
        Project::setServiceHooks({[item](qint64 id) { return id == 42 ? item : std::nullopt; }});
        project->setAudioFileID(42);
        project->setAudioFileTitle(QStringLiteral("Song - Artist"));
        // Each case renders once and expects one notice, so the count starts again from zero.
        drmNotices = 0;
        const Windows sound = renderAndListen();

        EXPECT_EQ(drmNotices, 1);
        const QStringList alerts = alertTexts();
        EXPECT_EQ(alerts, QStringList{"Warning | " + RenderAudioMix::DRM_PROTECTED_MESSAGE})
            << qPrintable(alerts.join('\n'));
        // The next case compares the whole list of alerts and must not find this warning in it.
        clearAlerts();
        EXPECT_NEAR(videoSeconds(), 2.0, 0.1);
        for (size_t w = 0; w < sound.count(); ++w)
            EXPECT_LT(sound.rms(w), 1e-3) << "window " << w;
    }
}

TEST_F(RenderAudioMixTest, ASoundtrackThatCannotBeReadIsLeftOutWithError1002) {
    project->setPlaybackSpeed(10);
    addFrames(10);
    const QString folder = project->importedAudioFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The name is accepted although no such file was made, so the problem shows only when the
    // movie is rendered.
    ASSERT_TRUE(project->setAudioFileExternalPath(QStringLiteral("gone.m4a")));
    const Windows sound = renderAndListen();
    // An unreadable file is not treated as a protected one: there is no protection notice, just
    // the warning with its error number.
    EXPECT_EQ(drmNotices, 0);
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral(
                                "Warning | There is an unknown problem with the audio file associated with "
                                "this project.  Exported video will not include audio : Error 1002")});
    // The movie still has an audio track as long as its video, even though the soundtrack was left
    // out.
    EXPECT_NEAR(audioSeconds(), videoSeconds(), 0.1);
}

} // namespace
