// How well and at what cost voice commands are heard: a table of spoken scenarios (each command
// after silence, after a greeting, twice 4 s apart, start then stop timer; everyday phrases and a
// conversation) said by espeak-ng in four voices at three rates, turned by sox into 16 kHz 16-bit
// with its default dither. The app's recogniser hears them in the microphone's 1024-frame
// buffers, as fast as it decodes; in the same run pocketsphinx_continuous -kws spots the four
// commands in the same audio with the same model (a keyphrase spotter, one threshold a phrase).
// Prints for both the miss rate, the false-trigger rate and the CPU time per second of audio.
//
//   bench_voice [--voices N]
//
// Needs espeak-ng and sox; installs the package pocketsphinx (the command-line decoder) when
// pocketsphinx_continuous is missing.
#include "platform/services/SpeechRecognizer.h"

#include "BenchSupport.h"
#include "support/SpokenCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = SpeechRecognizer::SAMPLE_RATE;

using spokencommands::Row;
using spokencommands::Voice;

bool writeWav(const QString& path, const std::vector<short>& samples) {
    return spokencommands::Speaker::writeWav(path, samples);
}

// Misses and false triggers of one row: the commands heard are matched in order against the
// commands said; what is left over on either side is a miss or a false trigger.
struct Tally {
    int said = 0;
    int missed = 0;
    int others = 0;
    int falseTriggers = 0;
    void add(const QStringList& expected, const QStringList& heard, int otherUtterances) {
        int matched = 0;
        qsizetype at = 0;
        for (const QString& command : expected) {
            const qsizetype found = heard.indexOf(command, at);
            if (found >= 0) {
                ++matched;
                at = found + 1;
            }
        }
        said += int(expected.size());
        missed += int(expected.size()) - matched;
        others += otherUtterances;
        falseTriggers += int(heard.size()) - matched;
    }
};

struct Spoken {
    const Row* row;
    Voice voice;
    std::vector<short> samples;
};

// The app's recogniser hears every row in turn, as one stream; CPU seconds of decoding (the
// model loaded first, not counted).
double appHears(const std::vector<Spoken>& spoken, Tally* tally, std::map<QString, QStringList>* wrongRows) {
    auto recognizer = SpeechRecognizer::forLocale(QStringLiteral("en-US"));
    if (!recognizer || !recognizer->isAvailable())
        return -1;
    const double cpuBefore = benchsupport::processCpuSeconds();
    std::vector<float> block(1024);
    for (const Spoken& one : spoken) {
        QStringList heard;
        auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
        auto task = recognizer->recognitionTask(
            request,
            [&heard](const std::optional<SpeechRecognitionResult>& result, const std::optional<Error>&) {
                if (result)
                    heard << result->bestTranscription;
            });
        for (size_t at = 0; at < one.samples.size(); at += block.size()) {
            const size_t n = std::min(block.size(), one.samples.size() - at);
            for (size_t i = 0; i < n; ++i)
                block[i] = float(one.samples[at + i]) / 32768.0f;
            request->append(block.data(), n);
        }
        while (recognizer->pendingFrames() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
        task->cancel();
        tally->add(one.row->commands, heard, one.row->others);
        if (heard != one.row->commands)
            (*wrongRows)[one.row->name] << one.voice.id() + QStringLiteral(" heard [") +
                                               heard.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return benchsupport::processCpuSeconds() - cpuBefore;
}

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// pocketsphinx_continuous -kws over all rows in one file; what it spotted is given to the row
// whose time it falls in. CPU seconds of the child, model load included.
double peerHears(const std::vector<Spoken>& spoken, const QString& scratch, Tally* tally) {
    std::vector<short> all;
    std::vector<double> starts;
    for (const Spoken& one : spoken) {
        starts.push_back(double(all.size()) / kRate);
        all.insert(all.end(), one.samples.begin(), one.samples.end());
    }
    const QString wav = QDir(scratch).filePath(QStringLiteral("table.wav"));
    const QString phrases = QDir(scratch).filePath(QStringLiteral("commands.kws"));
    if (!writeWav(wav, all) ||
        !benchsupport::writePlainFile(
            phrases, "snap photo /1e-45/\nshoot /1e-23/\nstart timer /1e-80/\nstop timer /1e-62/\n"))
        return -1;
    const QDir model(SpeechRecognizer::modelDirectory());
    const double cpuBefore = childCpuSeconds();
    QProcess peer;
    peer.start(QStringLiteral("pocketsphinx_continuous"),
               {"-infile", wav, "-hmm", model.filePath("en-us"), "-dict",
                model.filePath("cmudict-en-us.dict"), "-kws", phrases, "-logfn", "/dev/null", "-beam",
                "1e-80", "-pbeam", "1e-80", "-wbeam", "1e-60", "-time", "yes"});
    if (!peer.waitForFinished(-1) || peer.exitCode() != 0)
        return -1;
    const double cpu = childCpuSeconds() - cpuBefore;
    std::vector<QStringList> heard(spoken.size());
    static const QRegularExpression spotted(QStringLiteral("^(.+?)\\s+([0-9.]+)\\s+([0-9.]+)\\s+([0-9.]+)$"));
    for (const QByteArray& line : peer.readAllStandardOutput().split('\n')) {
        const QRegularExpressionMatch match = spotted.match(QString::fromUtf8(line).trimmed());
        if (!match.hasMatch())
            continue;
        const double at = match.captured(2).toDouble();
        const auto row = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1;
        if (row >= 0)
            heard[size_t(row)] << match.captured(1);
    }
    for (size_t i = 0; i < spoken.size(); ++i)
        tally->add(spoken[i].row->commands, heard[i], spoken[i].row->others);
    return cpu;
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

void print(const char* who, const Tally& tally, double cpu, double seconds) {
    std::printf("%-34s miss rate %5.1f%% (%d of %d commands), false triggers %5.1f%% (%d on %d other "
                "utterances), CPU %.4f s a second of audio\n",
                who, 100.0 * tally.missed / std::max(1, tally.said), tally.missed, tally.said,
                100.0 * tally.falseTriggers / std::max(1, tally.others), tally.falseTriggers, tally.others,
                cpu / seconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int voices = 4;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QStringLiteral("--voices"))
            voices = std::clamp(args[i + 1].toInt(), 1, 4);
    if (!ensureCommandLineDecoder()) {
        std::fprintf(stderr, "pocketsphinx_continuous is not available\n");
        return 1;
    }
    QTemporaryDir scratch;
    const QList<Row> rows = spokencommands::table();
    const spokencommands::Speaker speaker(scratch.path());
    std::vector<Spoken> spoken;
    double seconds = 0;
    for (const Voice& voice : spokencommands::voices().mid(0, voices * 3)) {
        for (const Row& row : rows) {
            spoken.push_back({&row, voice, speaker.speak(row, voice)});
            if (spoken.back().samples.empty()) {
                std::fprintf(stderr, "the test speech could not be made\n");
                return 1;
            }
            seconds += double(spoken.back().samples.size()) / kRate;
        }
    }
    Tally app_, peer;
    std::map<QString, QStringList> wrongRows;
    const double appCpu = appHears(spoken, &app_, &wrongRows);
    if (appCpu < 0) {
        std::fprintf(stderr, "the app's recogniser did not load its model\n");
        return 1;
    }
    const double peerCpu = peerHears(spoken, scratch.path(), &peer);
    if (peerCpu < 0) {
        std::fprintf(stderr, "pocketsphinx_continuous failed\n");
        return 1;
    }
    std::printf("audio: %zu scenarios, %.0f s (%d voices x 3 rates x %lld rows, 16 kHz 16-bit, sox dither)\n",
                spoken.size(), seconds, voices, static_cast<long long>(rows.size()));
    print("app recogniser:", app_, appCpu, seconds);
    print("pocketsphinx_continuous -kws:", peer, peerCpu, seconds);
    std::printf("(the app's CPU is decoding only; the command line's includes loading the model)\n");
    for (const auto& [row, wrong] : wrongRows) {
        std::printf("  app wrong in %lld of %d voices: %s\n", static_cast<long long>(wrong.size()),
                    voices * 3, qPrintable(row));
        for (const QString& one : wrong)
            std::printf("      %s\n", qPrintable(one));
    }
    return 0;
}
