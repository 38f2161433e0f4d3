#pragma once

#include "platform/foundation/Clock.h"
#include "platform/media/AudioInput.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace tonewav {

// Samples of a sine tone: amplitude is the peak as a fraction of full scale. At 8 kHz a 1 kHz
// tone lands a sample on every crest, so the file's peak is the amplitude itself.
inline std::vector<float> sine(int sampleRate, double frequency, float amplitude, double seconds) {
    const auto count = static_cast<size_t>(std::llround(seconds * sampleRate));
    std::vector<float> out(count);
    for (size_t n = 0; n < count; ++n)
        out[n] = amplitude *
                 static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * double(n) / sampleRate));
    return out;
}

// The amplitude whose peak the meter reads as exactly `dB` (the largest one not read above it).
inline float amplitudeReadAs(float dB) {
    auto amplitude = static_cast<float>(std::pow(10.0, double(dB) / 20.0));
    while (AudioInput::powerForAmplitude(amplitude) > dB)
        amplitude = std::nextafter(amplitude, 0.0f);
    return amplitude;
}

// A mono 32-bit float WAV file, so the samples reach the reader without rounding.
inline bool writeFloatWav(const QString& path, int sampleRate, const std::vector<float>& samples) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    f.write("RIFF", 4);
    u32(36 + dataBytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(static_cast<uint32_t>(sampleRate));
    u32(static_cast<uint32_t>(sampleRate) * 4);
    u16(4);
    u16(32);
    f.write("data", 4);
    u32(dataBytes);
    f.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return f.error() == QFile::NoError;
}

// For the life of a test: a simulated clock, no sound-input file, and a PulseAudio server address
// that does not exist, so the machine's own sound server is never heard.
class SoundInputSandbox {
  public:
    SoundInputSandbox() {
        Clock::setShared(clock);
        qputenv("PULSE_SERVER", QDir(testsupport::homeDir()).filePath("no-such-pulse-socket").toUtf8());
        qunsetenv(AudioInput::ENV_INPUT_FILE);
    }
    ~SoundInputSandbox() {
        qunsetenv(AudioInput::ENV_INPUT_FILE);
        qunsetenv("PULSE_SERVER");
        Clock::setShared(nullptr);
    }
    SoundInputSandbox(const SoundInputSandbox&) = delete;
    SoundInputSandbox& operator=(const SoundInputSandbox&) = delete;

    const std::shared_ptr<SimulatedClock> clock = std::make_shared<SimulatedClock>();
};

// Collects the log lines written while it lives.
class LogCapture {
  public:
    LogCapture() {
        lines().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& m) { lines() << m; });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

  private:
    QtMessageHandler previous_ = nullptr;
};

} // namespace tonewav
