// What listening for voice commands costs: 10 minutes of espeak-ng commands, other sentences and
// silence fed straight into the app's recogniser as fast as it decodes, side by side in one run
// with pocketsphinx_continuous -infile on the same file with the same model, keyphrases and
// beams. Prints both real-time factors (decoding time / audio time) and their ratio (target:
// within 1.1x of the command-line decoder, both far below real time).
//
//   bench_voice [--rounds N] [--minutes M]
//
// Needs espeak-ng and sox; installs the package pocketsphinx (the command-line decoder) when
// pocketsphinx_continuous is missing.
#include "platform/services/SpeechRecognizer.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = SpeechRecognizer::SAMPLE_RATE;

// Says text with espeak-ng's en-us voice; 16 kHz mono 16-bit samples (no dither: the same on
// every run).
std::vector<short> say(const QString& text, const QString& scratch) {
    const QString wav = QDir(scratch).filePath(QStringLiteral("said.wav"));
    if (!benchsupport::run(QStringLiteral("espeak-ng"), {"-v", "en-us", "-w", wav, text}))
        return {};
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {"-D", wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", "-"});
    sox.waitForFinished(-1);
    const QByteArray raw = sox.readAllStandardOutput();
    const auto* first = reinterpret_cast<const short*>(raw.constData());
    return std::vector<short>(first, first + raw.size() / 2);
}

// Commands and other speech with pauses, over and over, to the given length.
std::vector<short> speech(double seconds, const QString& scratch) {
    const QStringList texts{QStringLiteral("snap photo"),
                            QStringLiteral("hello there, this is a test of the system"),
                            QStringLiteral("shoot"),
                            QStringLiteral("start timer"),
                            QStringLiteral("the weather is nice today and I am going for a walk"),
                            QStringLiteral("stop timer")};
    const std::vector<double> pauses{1.5, 4.0, 2.5, 8.0, 1.0, 12.0};
    std::vector<std::vector<short>> said;
    for (const QString& text : texts)
        said.push_back(say(text, scratch));
    std::vector<short> out;
    const auto total = size_t(seconds * kRate);
    for (size_t i = 0; out.size() < total; ++i) {
        const std::vector<short>& words = said[i % said.size()];
        out.insert(out.end(), words.begin(), words.end());
        out.insert(out.end(), size_t(pauses[i % pauses.size()] * kRate), short(0));
    }
    out.resize(total);
    return out;
}

bool writeWav(const QString& path, const std::vector<short>& samples) {
    QByteArray bytes;
    auto u32 = [&](quint32 v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    const auto dataBytes = quint32(samples.size() * 2);
    bytes.append("RIFF", 4);
    u32(36 + dataBytes);
    bytes.append("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    bytes.append("data", 4);
    u32(dataBytes);
    bytes.append(reinterpret_cast<const char*>(samples.data()), qsizetype(dataBytes));
    return benchsupport::writePlainFile(path, bytes);
}

// The app's recogniser: made (model loaded) and fed the whole file in the microphone's 1024-frame
// buffers; seconds until the last buffer is decoded. Counts the results it reported.
double appDecode(const std::vector<short>& samples, int* results) {
    QElapsedTimer timer;
    timer.start();
    auto recognizer = SpeechRecognizer::forLocale(QStringLiteral("en-US"));
    if (!recognizer || !recognizer->isAvailable())
        return -1;
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    int heard = 0;
    auto task = recognizer->recognitionTask(
        request, [&heard](const std::optional<SpeechRecognitionResult>& result, const std::optional<Error>&) {
            if (result)
                ++heard;
        });
    std::vector<float> block(1024);
    for (size_t at = 0; at < samples.size(); at += block.size()) {
        const size_t n = std::min(block.size(), samples.size() - at);
        for (size_t i = 0; i < n; ++i)
            block[i] = float(samples[at + i]) / 32768.0f;
        request->append(block.data(), n);
    }
    while (recognizer->pendingFrames() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QCoreApplication::processEvents();
    task->cancel();
    *results = heard;
    return seconds;
}

bool ensureCommandLineDecoder() {
    if (!QStandardPaths::findExecutable(QStringLiteral("pocketsphinx_continuous")).isEmpty())
        return true;
    std::fprintf(stderr, "installing the package pocketsphinx (pocketsphinx_continuous)\n");
    QStringList command{"apt-get", "install", "-y", "-qq", "--no-install-recommends", "pocketsphinx"};
    const QString program = getuid() == 0 ? command.takeFirst() : QStringLiteral("sudo");
    return benchsupport::run(program, command) &&
           !QStandardPaths::findExecutable(QStringLiteral("pocketsphinx_continuous")).isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 3;
    double minutes = 10;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--minutes"))
            minutes = std::max(0.1, args[i + 1].toDouble());
    }
    if (!ensureCommandLineDecoder()) {
        std::fprintf(stderr, "pocketsphinx_continuous is not available\n");
        return 1;
    }
    QTemporaryDir scratch;
    const double seconds = minutes * 60;
    const std::vector<short> samples = speech(seconds, scratch.path());
    const QString wav = QDir(scratch.path()).filePath(QStringLiteral("commands.wav"));
    const QString phrases = QDir(scratch.path()).filePath(QStringLiteral("commands.kws"));
    if (samples.empty() || !writeWav(wav, samples) || !SpeechRecognizer::writeKeyphraseFile(phrases)) {
        std::fprintf(stderr, "the test speech could not be made\n");
        return 1;
    }
    const QDir model(SpeechRecognizer::modelDirectory());
    const QStringList cli = QStringList{"-infile", wav,
                                        "-hmm",    model.filePath("en-us"),
                                        "-dict",   model.filePath("cmudict-en-us.dict"),
                                        "-kws",    phrases,
                                        "-logfn",  "/dev/null"} +
                            SpeechRecognizer::decoderArguments();

    std::vector<double> appTimes;
    std::vector<double> cliTimes;
    int results = 0;
    for (int round = 0; round < rounds; ++round) {
        benchsupport::settleDisk();
        const double appSeconds = appDecode(samples, &results);
        if (appSeconds < 0) {
            std::fprintf(stderr, "the app's recogniser did not load its model\n");
            return 1;
        }
        appTimes.push_back(appSeconds);
        const benchsupport::ChildRun run =
            benchsupport::runChild(QStringLiteral("pocketsphinx_continuous"), cli);
        if (!run.ok) {
            std::fprintf(stderr, "pocketsphinx_continuous failed: %s\n", run.errorOutput.constData());
            return 1;
        }
        cliTimes.push_back(run.seconds);
    }
    const double appTime = benchsupport::median(appTimes);
    const double cliTime = benchsupport::median(cliTimes);
    std::printf("audio: %.0f s of espeak-ng commands, other speech and silence (16 kHz mono)\n", seconds);
    std::printf("app recogniser (model load + decode): %.2f s, real-time factor %.4f (%d phrases spotted)\n",
                appTime, appTime / seconds, results);
    std::printf("pocketsphinx_continuous -infile:      %.2f s, real-time factor %.4f\n", cliTime,
                cliTime / seconds);
    std::printf("ratio app / command line: %.3fx (target: within 1.1x)\n", appTime / cliTime);
    return 0;
}
