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

struct Said {
    QString text; // empty: a pause only
    double pause = 0;
};

struct Row {
    QString name;
    QList<Said> speech;
    QStringList commands; // the commands said, in order
    int others = 0;       // utterances that are not commands
};

QList<Row> table() {
    const QString greeting = QStringLiteral("hello there, how are you today");
    QList<Row> rows;
    for (const QString& command : {QStringLiteral("snap photo"), QStringLiteral("shoot"),
                                   QStringLiteral("start timer"), QStringLiteral("stop timer")}) {
        rows.append(
            {command + QStringLiteral(" after 6 s of silence"), {{{}, 6}, {command, 2}}, {command}, 0});
        rows.append({command + QStringLiteral(" after a greeting"),
                     {{{}, 1}, {greeting, 1}, {command, 2}},
                     {command},
                     1});
        rows.append({command + QStringLiteral(" twice, 4 s apart"),
                     {{{}, 0.3}, {command, 4}, {command, 2}},
                     {command, command},
                     0});
    }
    rows.append({QStringLiteral("start timer, then stop timer"),
                 {{{}, 1}, {QStringLiteral("start timer"), 1}, {QStringLiteral("stop timer"), 2}},
                 {QStringLiteral("start timer"), QStringLiteral("stop timer")},
                 0});
    for (const char* phrase : {"timer",
                               "photo",
                               "stop it",
                               "stop it now",
                               "start the car",
                               "shoot me a message",
                               "snap out of it",
                               "start",
                               "stop",
                               "okay",
                               "hello",
                               "thank you",
                               "what time is it",
                               "good morning",
                               "that's a good photo",
                               "hello there, how are you today",
                               "can you hear me",
                               "move a little to the left",
                               "where did I put my keys",
                               "the weather is nice today",
                               "it's time for lunch",
                               "smile everyone",
                               "one more time",
                               "that looks great",
                               "let me fix my hair first",
                               "turn the light on please",
                               "I will call you back later",
                               "photography is a lot of fun"})
        rows.append({QStringLiteral("\"%1\"").arg(QString::fromLatin1(phrase)),
                     {{{}, 1}, {QString::fromLatin1(phrase), 2}},
                     {},
                     1});
    Row talk{QStringLiteral("a conversation"), {{{}, 1}}, {}, 0};
    for (const char* phrase : {"okay", "hello", "thank you", "what time is it", "good morning",
                               "shoot me a message", "that's a good photo", "start the car"}) {
        talk.speech.append({QString::fromLatin1(phrase), 2});
        ++talk.others;
    }
    rows.append(talk);
    return rows;
}

// espeak-ng's voice and rate, 16 kHz mono float samples (no dither: it goes over the whole row).
std::vector<float> say(const QString& text, const QString& voice, int rate, const QString& scratch) {
    const QString wav = QDir(scratch).filePath(QStringLiteral("said.wav"));
    if (!benchsupport::run(QStringLiteral("espeak-ng"),
                           {"-v", voice, "-s", QString::number(rate), "-w", wav, text}))
        return {};
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-D", wav, "-r", "16000", "-c", "1", "-t", "f32", "-"});
    sox.waitForFinished(-1);
    const QByteArray raw = sox.readAllStandardOutput();
    const auto* first = reinterpret_cast<const float*>(raw.constData());
    return std::vector<float>(first, first + raw.size() / 4);
}

// A row as a microphone gives it: 16-bit samples with sox's default dither (the same each run).
std::vector<short> speak(const Row& row, const QString& voice, int rate, const QString& scratch,
                         std::map<QString, std::vector<float>>* said) {
    std::vector<float> samples;
    for (const Said& part : row.speech) {
        if (!part.text.isEmpty()) {
            const QString key = voice + QString::number(rate) + part.text;
            if (!said->count(key))
                (*said)[key] = say(part.text, voice, rate, scratch);
            const std::vector<float>& words = (*said)[key];
            samples.insert(samples.end(), words.begin(), words.end());
        }
        samples.insert(samples.end(), size_t(part.pause * kRate), 0.0f);
    }
    const QString clean = QDir(scratch).filePath(QStringLiteral("clean.f32"));
    benchsupport::writePlainFile(clean, QByteArray(reinterpret_cast<const char*>(samples.data()),
                                                   qsizetype(samples.size() * sizeof(float))));
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-R", "-t", "f32", "-r", "16000", "-c", "1", clean, "-b", "16", "-e",
                                      "signed", "-t", "raw", "-"});
    sox.waitForFinished(-1);
    const QByteArray raw = sox.readAllStandardOutput();
    const auto* first = reinterpret_cast<const short*>(raw.constData());
    return std::vector<short>(first, first + raw.size() / 2);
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
    QString voice;
    int rate;
    std::vector<short> samples;
};

// The app's recogniser hears every row in turn, as one stream; CPU seconds of decoding (the
// model loaded first, not counted).
double appHears(const std::vector<Spoken>& spoken, Tally* tally, std::map<QString, int>* wrongRows) {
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
            ++(*wrongRows)[one.row->name];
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
    const QList<Row> rows = table();
    std::map<QString, std::vector<float>> said;
    std::vector<Spoken> spoken;
    double seconds = 0;
    const QStringList voiceNames{"en-us", "en-gb", "en-us+f3", "en-us+m3"};
    for (const QString& voice : voiceNames.mid(0, voices)) {
        for (int rate : {140, 175, 190}) {
            for (const Row& row : rows) {
                spoken.push_back({&row, voice, rate, speak(row, voice, rate, scratch.path(), &said)});
                if (spoken.back().samples.empty()) {
                    std::fprintf(stderr, "the test speech could not be made\n");
                    return 1;
                }
                seconds += double(spoken.back().samples.size()) / kRate;
            }
        }
    }
    Tally app_, peer;
    std::map<QString, int> wrongRows;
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
    for (const auto& [row, count] : wrongRows)
        std::printf("  app wrong in %d of %d voices: %s\n", count, voices * 3, qPrintable(row));
    return 0;
}
