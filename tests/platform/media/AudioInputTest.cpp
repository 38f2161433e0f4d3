/*
 * Drives AudioInput and AudioEngine from a simulated clock, so sound passes when a test advances
 * time and not while it waits. The file tests write a WAV, name it in the environment variable and
 * then make the input or engine. Meter tests advance the clock before calling updateMeters, which
 * measures the stretch since the previous update; the engine test collects what its taps receive
 * instead.
 */
#include "platform/media/AudioInput.h"
#include "SoundTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/media/AudioEngine.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class AudioInputTest : public ::testing::Test {
  protected:
    QString wav(const QString& name, const std::vector<float>& samples) {
        const QString path = QDir(testsupport::homeDir()).filePath(name);
        EXPECT_TRUE(tonewav::writeFloatWav(path, 8000, samples));
        return path;
    }
    // Declared before clock, which is initialised from it; members are built in declaration order,
    // so swapping the two would read an unbuilt sandbox.
    tonewav::SoundInputSandbox sandbox;
    std::shared_ptr<SimulatedClock> clock = sandbox.clock;
};

TEST_F(AudioInputTest, WithoutAServerTheSilentSourceIsChosenAndLogged) {
    AudioInput input;
    input.setMeteringEnabled(true);
    Error error;
    // Declared outside the inner block so that the capture covers start alone while the results
    // stay available after it.
    bool started = false;
    {
        tonewav::LogCapture log;
        started = input.start(&error);
    }
    const QStringList& capturedLog = tonewav::LogCapture::lines();

    ASSERT_TRUE(started) << error.description.toStdString();
    EXPECT_EQ(input.source(), AudioInput::Source::Silent);
    EXPECT_TRUE(capturedLog.filter("using the silent source").size() == 1)
        << capturedLog.join('\n').toStdString();
    clock->advance(0.1);
    input.updateMeters();
    EXPECT_EQ(input.peakPowerForChannel(0), AudioInput::MIN_POWER);
    EXPECT_EQ(input.averagePowerForChannel(0), AudioInput::MIN_POWER);
}

TEST_F(AudioInputTest, FileSourceIsMeteredInClockTime) {
    // 0.2 s of a 1 kHz tone at half scale, then 0.2 s of silence.
    auto samples = tonewav::sine(8000, 1000.0, 0.5f, 0.2);
    // 1600 samples are 0.2 s at 8000 per second.
    samples.resize(samples.size() + 1600, 0.0f);
    qputenv(AudioInput::ENV_INPUT_FILE, wav("half.wav", samples).toUtf8());
    AudioInput input;
    input.setMeteringEnabled(true);
    ASSERT_TRUE(input.start());
    EXPECT_EQ(input.source(), AudioInput::Source::File);

    // A tenth of a second holds 100 whole cycles of the tone, so the average is not skewed by a
    // partial one: the peak is about -6.02 dB and the average about -9.03 dB.
    clock->advance(0.1);
    input.updateMeters();
    // Peak 20 log10(0.5); a sine's RMS is its peak over sqrt(2).
    EXPECT_FLOAT_EQ(input.peakPowerForChannel(0), AudioInput::powerForAmplitude(0.5));
    EXPECT_NEAR(input.averagePowerForChannel(0), AudioInput::powerForAmplitude(0.5 / std::sqrt(2.0)), 1e-3);
    EXPECT_EQ(input.peakPowerForChannel(1), AudioInput::MIN_POWER); // mono

    // This window runs from 0.1 to 0.3 s. Its peak is still that of the tone, since half a window
    // of silence lowers an average but not a peak.
    clock->advance(0.2);
    input.updateMeters(); // the rest of the tone and half the silence
    EXPECT_FLOAT_EQ(input.peakPowerForChannel(0), AudioInput::powerForAmplitude(0.5));
    clock->advance(0.1);
    input.updateMeters(); // silence only
    EXPECT_EQ(input.peakPowerForChannel(0), AudioInput::MIN_POWER);
    // Clock time is now 1.4 s against 0.4 s of sound; running out of file reads as silence, not as
    // an error.
    clock->advance(1.0);
    input.updateMeters(); // past the end of the file
    EXPECT_EQ(input.peakPowerForChannel(0), AudioInput::MIN_POWER);

    input.stop();
    EXPECT_FALSE(input.isRecording());
    EXPECT_EQ(input.peakPowerForChannel(0), AudioInput::MIN_POWER);
}

TEST_F(AudioInputTest, MetersStayAtTheFloorWhileMeteringIsOff) {
    qputenv(AudioInput::ENV_INPUT_FILE, wav("loud.wav", tonewav::sine(8000, 1000.0, 1.0f, 0.5)).toUtf8());
    AudioInput input;
    ASSERT_TRUE(input.start());
    clock->advance(0.1);
    input.updateMeters();
    EXPECT_EQ(input.peakPowerForChannel(0), AudioInput::MIN_POWER);
    // Metering can be switched on while recording; the next window then shows the full-scale tone
    // as 0 dB.
    input.setMeteringEnabled(true);
    clock->advance(0.1);
    input.updateMeters();
    EXPECT_FLOAT_EQ(input.peakPowerForChannel(0), 0.0f);
}

TEST_F(AudioInputTest, AnUnreadableInputFileRefusesToStart) {
    const QString path = QDir(testsupport::homeDir()).filePath("not-sound.wav");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a sound file");
    // Closed before the input starts, so the buffered text is on disk when the file is read.
    f.close();
    qputenv(AudioInput::ENV_INPUT_FILE, path.toUtf8());
    AudioInput input;
    Error error;
    EXPECT_FALSE(input.start(&error));
    EXPECT_FALSE(input.isRecording());
    EXPECT_TRUE(error.description.contains("not-sound.wav")) << error.description.toStdString();
}

// The speech side: every sample of the file reaches the taps, in whole buffers, in order, across
// a tap taken off and a new one put on (a recognition restarted), with the file playing on.
TEST_F(AudioInputTest, TheEngineHandsEverySampleToItsTapsInWholeBuffers) {
    // Two seconds of a ramp in which neighbouring samples differ, so a lost, repeated or swapped
    // buffer shows up. Dividing whole numbers below 20000 by 32768, a power of two, is exact in
    // float, which allows comparison by equality.
    std::vector<float> ramp(AudioEngine::SAMPLE_RATE * 2);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i % 20000) / 32768.0f;
    const QString path = QDir(testsupport::homeDir()).filePath(QStringLiteral("ramp.wav"));
    ASSERT_TRUE(tonewav::writeFloatWav(path, AudioEngine::SAMPLE_RATE, ramp));
    qputenv(AudioInput::ENV_INPUT_FILE, path.toUtf8());

    std::vector<float> heard;
    std::vector<size_t> sizes;
    // Both installations use this one closure, so heard and sizes run on across the restart.
    auto tap = [&](const float* samples, size_t frames) {
        heard.insert(heard.end(), samples, samples + frames);
        sizes.push_back(frames);
    };
    AudioEngine engine;
    engine.installTapOnBus(0, 1024, tap);
    ASSERT_TRUE(engine.start());
    EXPECT_TRUE(engine.isRunning());
    // Stops partway through the ramp. Together with the 2.0 s after the restart, 2.73 s pass,
    // enough to play the 2 s file and some silence.
    clock->advance(0.73);
    engine.stop();
    engine.removeTapOnBus(0);
    EXPECT_FALSE(engine.isRunning());
    engine.installTapOnBus(0, 1024, tap);
    ASSERT_TRUE(engine.start());
    clock->advance(2.0);
    engine.shutdown();

    // The file goes on as silence after its end, as a microphone would.
    EXPECT_EQ(sizes, std::vector<size_t>(sizes.size(), 1024));
    // Must come first and must be fatal: the comparisons below would run past the end of a shorter
    // heard.
    ASSERT_GE(heard.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), heard.begin()));
    EXPECT_TRUE(std::all_of(heard.begin() + std::ptrdiff_t(ramp.size()), heard.end(),
                            [](float s) { return s == 0.0f; }));
}

TEST(AudioInputPower, AmplitudesToDecibels) {
    struct Case {
        double amplitude;
        float dB;
    };
    // The scale is 20 log10 of the amplitude, so 0.1 gives -20. Zero and negative amplitudes have
    // no logarithm, and 1e-12 would be -240 dB; these cases give the floor.
    for (const Case& c :
         {Case{1.0, 0.0f}, Case{0.1, -20.0f}, Case{0.01, -40.0f}, Case{0.0, AudioInput::MIN_POWER},
          Case{1e-12, AudioInput::MIN_POWER}, Case{-1.0, AudioInput::MIN_POWER}})
        EXPECT_FLOAT_EQ(AudioInput::powerForAmplitude(c.amplitude), c.dB) << c.amplitude;
}

} // namespace
