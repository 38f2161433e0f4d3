#pragma once

// The spoken table of voice commands, shared by the camera's voice tests and bench/voice: each
// command after 6 s of silence, after a greeting, twice 4 s apart (the first in the first second
// of listening), "start timer" then "stop timer", everyday phrases (near misses among them) and a
// conversation; said by espeak-ng in four voices at three rates and turned by sox into 16 kHz
// 16-bit with its default dither, the same on every run (-R), as a microphone gives it.
// Header-only, Qt Core only.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstring>
#include <ostream>
#include <vector>

namespace spokencommands {

constexpr int SAMPLE_RATE = 16000;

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

// An espeak-ng voice at a rate (words a minute).
struct Voice {
    QString name;
    int rate = 175;
    // Letters, digits and underscores: "en_us_f3_140".
    QString id() const {
        QString text = name + QLatin1Char('_') + QString::number(rate);
        text.replace(QLatin1Char('-'), QLatin1Char('_'));
        text.replace(QLatin1Char('+'), QLatin1Char('_'));
        return text;
    }
};

// How a test names a voice in its output.
inline void PrintTo(const Voice& voice, std::ostream* out) {
    *out << voice.id().toStdString();
}

inline QList<Voice> voices() {
    QList<Voice> all;
    for (const char* name : {"en-us", "en-gb", "en-us+f3", "en-us+m3"})
        for (int rate : {140, 175, 190})
            all.append({QString::fromLatin1(name), rate});
    return all;
}

inline QList<Row> table() {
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

// Says rows in a voice; each phrase is said once a voice and kept in `cache` (a folder).
class Speaker {
  public:
    explicit Speaker(const QString& cache) : cache_(cache) {}

    // The row as 16-bit samples at SAMPLE_RATE; empty when espeak-ng or sox failed.
    std::vector<short> speak(const Row& row, const Voice& voice) const {
        std::vector<float> samples;
        for (const Said& part : row.speech) {
            if (!part.text.isEmpty()) {
                const std::vector<float> words = phrase(part.text, voice);
                if (words.empty())
                    return {};
                samples.insert(samples.end(), words.begin(), words.end());
            }
            samples.insert(samples.end(), size_t(part.pause * SAMPLE_RATE), 0.0f);
        }
        // The dither goes over the whole row, pauses included, as a microphone's noise does.
        const QString clean = cache_.filePath(QStringLiteral("row.f32"));
        if (!write(clean, QByteArray(reinterpret_cast<const char*>(samples.data()),
                                     qsizetype(samples.size() * sizeof(float)))))
            return {};
        const QByteArray raw = run(QStringLiteral("sox"), {"-R", "-t", "f32", "-r", "16000", "-c", "1", clean,
                                                           "-b", "16", "-e", "signed", "-t", "raw", "-"});
        std::vector<short> pcm(size_t(raw.size()) / 2);
        std::memcpy(pcm.data(), raw.constData(), pcm.size() * 2);
        return pcm;
    }

    // 16 kHz mono 16-bit WAV.
    static bool writeWav(const QString& path, const std::vector<short>& samples) {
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
        u32(SAMPLE_RATE);
        u32(SAMPLE_RATE * 2);
        u16(2);
        u16(16);
        bytes.append("data", 4);
        u32(dataBytes);
        bytes.append(reinterpret_cast<const char*>(samples.data()), qsizetype(dataBytes));
        return write(path, bytes);
    }

  private:
    // espeak-ng's voice and rate as float samples at SAMPLE_RATE (no dither yet).
    std::vector<float> phrase(const QString& text, const Voice& voice) const {
        const QByteArray key =
            QCryptographicHash::hash((voice.id() + QLatin1Char('/') + text).toUtf8(), QCryptographicHash::Md5)
                .toHex();
        const QString kept = cache_.filePath(QString::fromLatin1(key) + QStringLiteral(".f32"));
        QByteArray raw;
        QFile file(kept);
        if (file.open(QIODevice::ReadOnly)) {
            raw = file.readAll();
        } else {
            const QString wav = cache_.filePath(QStringLiteral("said.wav"));
            QProcess espeak;
            espeak.start(QStringLiteral("espeak-ng"),
                         {"-v", voice.name, "-s", QString::number(voice.rate), "-w", wav, text});
            if (!espeak.waitForFinished(60000) || espeak.exitStatus() != QProcess::NormalExit ||
                espeak.exitCode() != 0)
                return {};
            raw = run(QStringLiteral("sox"), {"-D", wav, "-r", "16000", "-c", "1", "-t", "f32", "-"});
            if (raw.isEmpty() || !write(kept, raw))
                return {};
        }
        std::vector<float> samples(size_t(raw.size()) / sizeof(float));
        std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
        return samples;
    }

    static QByteArray run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return {};
        return process.readAllStandardOutput();
    }

    static bool write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    }

    QDir cache_;
};

} // namespace spokencommands
