/*
 * Records in simulated time and reads the finished files back through ffprobe and a decoder to
 * check format, length and sound. An environment variable picks the input, a WAV file when set and
 * a silent source when not, and the tests set it before they make a recorder. Advancing the clock
 * in small ticks lets a recorder take sound, and stop finishes the file, so it is probed only
 * after that. Replacing one file by another and the answers to a microphone request are tested
 * here too.
 */
#include "platform/media/AudioRecorder.h"
#include "MediaTestSupport.h"
#include "SoundTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/media/FileMove.h"
#include "platform/media/MicrophonePermission.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace mediatest;

namespace {

// One step of simulated time, a sixtieth of a second.
constexpr double kTick = 1.0 / 60.0;

class AudioRecorderTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so a machine without ffprobe
    // reports this one message.
    void SetUp() override { ASSERT_TRUE(haveFfprobe()) << "ffprobe is needed to read the recordings back"; }
    QString file(const QString& name) const { return QDir(testsupport::homeDir()).filePath(name); }
    // A 440 Hz tone at half scale as the input, 10 s long.
    void useToneInput() {
        const QString wav = file("tone.wav");
        ASSERT_TRUE(tonewav::writeFloatWav(wav, 32000, tonewav::sine(32000, 440.0, 0.5f, 10.0)));
        // The variable belongs to the process, so it applies to whatever reads it from here on,
        // until it is replaced or unset.
        qputenv(AudioInput::ENV_INPUT_FILE, wav.toUtf8());
    }
    // Moves simulated time in playback-clock ticks, letting the recorder's timer pump.
    void run(double seconds) {
        // The last step is cut to what is left: 0.51 s becomes 30 full ticks and one of 0.01 s.
        // The 1e-9 stops rounding in the sum from adding a tiny extra step.
        for (double t = 0; t < seconds - 1e-9; t += kTick)
            clock->advance(std::min(kTick, seconds - t));
        // Delivers events still waiting in the queue before the test looks at the result.
        QCoreApplication::processEvents();
    }
    tonewav::SoundInputSandbox sandbox;
    // Initialised from the sandbox, so it has to stay declared after it.
    std::shared_ptr<SimulatedClock> clock = sandbox.clock;
};

// What ffprobe says of the one audio stream.
struct Probe {
    QString format, codec, tag;
    int sampleRate = 0, channels = 0;
    double duration = 0;
};

// In ffprobe's JSON the sample rate and duration are strings and the channel count is a number,
// hence the different conversions. A missing stream yields empty strings and zeros, so the
// comparisons fail instead of the program.
Probe probe(const QString& path) {
    const QJsonObject json = ffprobe(path);
    const QJsonObject stream = json.value("streams").toArray().at(0).toObject();
    const QJsonObject format = json.value("format").toObject();
    return {format.value("format_name").toString(),
            stream.value("codec_name").toString(),
            stream.value("codec_tag_string").toString(),
            stream.value("sample_rate").toString().toInt(),
            stream.value("channels").toInt(),
            format.value("duration").toString().toDouble()};
}

TEST_F(AudioRecorderTest, RecordingsAreIma4CafFilesAsLongAsWhatWasHeard) {
    useToneInput();
    // Each case records its parts into one file with a single recorder, so the expected length is
    // the sum of the parts: 4.0, 4.0 and 2.5 s.
    struct Case {
        const char* name;
        std::vector<double> parts; // seconds recorded, with a pause of 2 s between parts
    };
    const Case cases[] = {
        {"one run", {4.0}},
        {"paused and resumed", {1.5, 2.5}},
        {"three parts", {0.5, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("rec/%1.caf").arg(c.name));
        AudioRecorder recorder(path);
        ASSERT_TRUE(recorder.prepareToRecord());
        double total = 0;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            if (i > 0) {
                recorder.pause();
                EXPECT_FALSE(recorder.isRecording());
                run(2.0); // nothing is taken while paused
            }
            Error error;
            // The same call starts the recording and resumes it after a pause; a resumed one goes
            // on in the same file.
            ASSERT_TRUE(recorder.record(&error)) << error.description.toStdString();
            run(c.parts[i]);
            total += c.parts[i];
        }
        Error error;
        ASSERT_TRUE(recorder.stop(&error)) << error.description.toStdString();
        // The time counts recorded sound only and is still there after stop: for 1.5 and 2.5 s
        // with a pause of 2 s it is 4.0, not 6.0.
        EXPECT_NEAR(recorder.currentTime(), total, 1e-3);

        const Probe p = probe(path);
        EXPECT_EQ(p.format, "caf");
        EXPECT_EQ(p.codec, "adpcm_ima_qt");
        EXPECT_EQ(p.tag, "ima4");
        EXPECT_EQ(p.sampleRate, 32000);
        EXPECT_EQ(p.channels, 1);
        EXPECT_NEAR(p.duration, total, 0.1);

        // The tone is in the file at half scale, in the last part too.
        const std::vector<float> samples = decodeMono(path, 32000);
        // Also keeps the subtraction two lines down from going below zero. The shortest case has
        // about 80000 samples.
        ASSERT_GT(samples.size(), 32000u);
        EXPECT_NEAR(toneLevel(samples, 1000, 16000, 440.0, 32000), 0.5, 0.05);
        // Starts 20000 samples before the end, which is 0.625 s. The shortest last part is 1 s, so
        // this looks only at sound recorded after the last resume.
        EXPECT_NEAR(toneLevel(samples, samples.size() - 20000, 16000, 440.0, 32000), 0.5, 0.05);
    }
}

TEST_F(AudioRecorderTest, ANewRecordingAfterStopReplacesTheFileAndSilenceLeavesNone) {
    useToneInput();
    const QString path = file("again.caf");
    AudioRecorder recorder(path);
    ASSERT_TRUE(recorder.record());
    run(3.0);
    ASSERT_TRUE(recorder.stop());
    EXPECT_NEAR(probe(path).duration, 3.0, 0.1);

    ASSERT_TRUE(recorder.record()); // a new file, not an append
    run(1.0);
    ASSERT_TRUE(recorder.stop());
    // An appended recording would last 4 s here.
    EXPECT_NEAR(probe(path).duration, 1.0, 0.1);

    // The silent source (no input file, no sound server) hears nothing: no file is left.
    qunsetenv(AudioInput::ENV_INPUT_FILE);
    AudioRecorder silent(file("silent.caf"));
    ASSERT_TRUE(silent.record());
    run(1.0);
    // Hearing nothing still counts as a successful stop, so success alone does not promise a file.
    EXPECT_TRUE(silent.stop());
    EXPECT_EQ(silent.recordedFrames(), 0);
    EXPECT_FALSE(QFileInfo::exists(file("silent.caf")));
}

TEST_F(AudioRecorderTest, AnInputFileShorterThanTheRecordingGoesOnAsSilence) {
    const QString wav = file("short.wav");
    // One second of tone for a recording of three.
    ASSERT_TRUE(tonewav::writeFloatWav(wav, 32000, tonewav::sine(32000, 440.0, 0.5f, 1.0)));
    qputenv(AudioInput::ENV_INPUT_FILE, wav.toUtf8());
    const QString path = file("longer.caf");
    AudioRecorder recorder(path);
    ASSERT_TRUE(recorder.record());
    run(3.0);
    ASSERT_TRUE(recorder.stop());
    EXPECT_NEAR(probe(path).duration, 3.0, 0.1);
    const std::vector<float> samples = decodeMono(path, 32000);
    // Three seconds at 32000 are 96000 samples; the lower bound leaves room for a slightly shorter
    // file and keeps the ranges below inside it.
    ASSERT_GT(samples.size(), 90000u);
    EXPECT_NEAR(toneLevel(samples, 8000, 16000, 440.0, 32000), 0.5, 0.05);
    // Sample 40000 is at 1.25 s, a quarter second after the tone has ended, so none of it reaches
    // this measure.
    EXPECT_LT(windowRms(std::vector<float>(samples.begin() + 40000, samples.end()), 32000, 10.0).front(),
              1e-3);
}

TEST_F(AudioRecorderTest, ReplacingAFileSwapsItWholeOrLeavesBothAlone) {
    const QString target = file("final.caf");
    const QString source = file("temp.caf");
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // A file that cannot be opened reads as empty, so comparing with a text also proves that the
    // file is there.
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    write(target, "old recording");
    write(source, "new recording");
    Error error;
    ASSERT_TRUE(replaceFileAtomically(source, target, &error)) << error.description.toStdString();
    EXPECT_EQ(read(target), "new recording");
    // The source is moved, not copied, which is also why the next call finds it missing.
    EXPECT_FALSE(QFileInfo::exists(source));

    // A missing source fails and the target stays as it was.
    EXPECT_FALSE(replaceFileAtomically(source, target, &error));
    EXPECT_EQ(error.domain, ErrorDomain::Posix);
    EXPECT_EQ(read(target), "new recording");
    // A rename the file system refuses (the target is a folder with something in it) leaves the
    // new file where it was.
    const QString folder = file("busy.caf");
    ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
    write(source, "newer");
    EXPECT_FALSE(replaceFileAtomically(source, folder, &error));
    EXPECT_EQ(read(source), "newer");
    EXPECT_TRUE(QFileInfo(folder + "/inside").isDir());
    // moveFileAtomically still never replaces.
    EXPECT_FALSE(moveFileAtomically(source, target, &error));
    // Here the source exists and the target is an ordinary file, so it is the target's presence
    // that refuses the move.
    EXPECT_EQ(read(target), "new recording");
}

TEST_F(AudioRecorderTest, PermissionFollowsTheInputUnlessPinned) {
    struct Case {
        MicrophonePermission::Answer pinned;
        bool inputFile;
        bool granted;
    };
    // The pinned answers go against what the input would give, denied with an input file and
    // granted without one, which shows that the pin wins.
    const Case cases[] = {
        {MicrophonePermission::Answer::FromTheMachine, true, true},
        // No input file and no sound server: no microphone.
        {MicrophonePermission::Answer::FromTheMachine, false, false},
        {MicrophonePermission::Answer::Denied, true, false},
        {MicrophonePermission::Answer::Granted, false, true},
    };
    const QString wav = file("p.wav");
    ASSERT_TRUE(tonewav::writeFloatWav(wav, 8000, tonewav::sine(8000, 440.0, 0.5f, 0.1)));
    for (const Case& c : cases) {
        if (c.inputFile)
            qputenv(AudioInput::ENV_INPUT_FILE, wav.toUtf8());
        else
            qunsetenv(AudioInput::ENV_INPUT_FILE);
        MicrophonePermission::setAnswer(c.pinned);
        int answers = 0;
        // Starts as the opposite of the expected answer, so a callback that never sets it cannot
        // pass.
        bool granted = !c.granted;
        MicrophonePermission::requestRecordPermission([&](bool g) {
            ++answers;
            granted = g;
        });
        EXPECT_EQ(answers, 0); // never inside the call
        // The answer comes later through the event loop, so the test has to wait for it.
        EXPECT_TRUE(testsupport::waitUntil([&] { return answers == 1; }));
        EXPECT_EQ(granted, c.granted);
    }
    // The pinned answer is static and would otherwise carry over into later tests.
    MicrophonePermission::setAnswer(MicrophonePermission::Answer::FromTheMachine);
}

} // namespace
