/*
 * Loads two local HTTP servers with the external wrk program and compares the figures it reports.
 * compareWithWrk writes a small Lua script, then goes through thumbnails and movie at each
 * connection count, calling runWrk once per port. runWrk starts wrk through the shell, waits for
 * it to end and parses its text into a WrkRun. The script file lives as long as compareWithWrk,
 * because each thumbnail run reads it by name.
 */
#include "WrkClient.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace wifibench {

namespace {

// When ok is false, problem holds the text to print; the rates may still be non-zero then, as wrk
// can report errors beside a rate.
struct WrkRun {
    bool ok = false;
    double requestsPerSecond = 0;
    double mibPerSecond = 0;
    QString problem;
};

// Steps are of 1024: 1.5 GB gives 1536 and 512 KB gives 0.5. MB, and any other unit, passes
// through unchanged.
double toMiB(double value, const QString& unit) {
    if (unit == QLatin1String("GB"))
        return value * 1024;
    if (unit == QLatin1String("KB"))
        return value / 1024;
    if (unit == QLatin1String("B"))
        return value / (1024 * 1024);
    return value;
}

WrkRun runWrk(std::uint16_t port, const QString& script, const QString& path, int connections, int threads,
              int seconds) {
    QStringList arguments{QStringLiteral("-t%1").arg(threads), QStringLiteral("-c%1").arg(connections),
                          QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--timeout"),
                          QStringLiteral("30s")};
    // With a script, its request() picks the path for each request; without one, wrk keeps
    // fetching the path in the URL.
    if (!script.isEmpty())
        arguments << QStringLiteral("-s") << script;
    arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    // popen reads only standard output, so 2>&1 brings wrk's error messages into the text that
    // problem is taken from.
    const QByteArray command =
        (QStringLiteral("wrk ") + arguments.join(QLatin1Char(' ')) + " 2>&1").toLocal8Bit();
    WrkRun run;
    FILE* pipe = ::popen(command.constData(), "r");
    if (pipe == nullptr) {
        run.problem = QStringLiteral("cannot start wrk");
        return run;
    }
    QByteArray output;
    char buffer[4096];
    while (const size_t read = std::fread(buffer, 1, sizeof(buffer), pipe))
        output.append(buffer, qsizetype(read));
    const int status = ::pclose(pipe);
    const QString text = QString::fromLocal8Bit(output);
    const QRegularExpressionMatch rate =
        QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(text);
    const QRegularExpressionMatch transfer =
        QRegularExpression(QStringLiteral("Transfer/sec:\\s+([0-9.]+)([KMG]?B)")).match(text);
    // The dot stops at a line end, so problem gets just the first error line, not the rest of the
    // report.
    const QRegularExpressionMatch errors =
        QRegularExpression(QStringLiteral("(Socket errors:.*|Non-2xx.*)")).match(text);
    // A rate alone is not enough: one error line fails the run, since failed requests would
    // distort the comparison.
    run.ok = status == 0 && rate.hasMatch() && !errors.hasMatch();
    run.requestsPerSecond = rate.captured(1).toDouble();
    run.mibPerSecond = transfer.hasMatch() ? toMiB(transfer.captured(1).toDouble(), transfer.captured(2)) : 0;
    if (!run.ok)
        run.problem = errors.hasMatch() ? errors.captured(1) : text.trimmed();
    return run;
}

} // namespace

bool compareWithWrk(std::uint16_t ownPort, std::uint16_t nginxPort, int frames, int seconds) {
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::printf("wrk (outside client): not installed (package wrk); left out\n");
        return true;
    }
    // Each connection asks for the thumbnails in turn, as the bench's own client does.
    QTemporaryFile script;
    if (!script.open())
        return false;
    // The counter wraps within 1..frames: with 3 frames, i goes 1, 2, 3, 1.
    script.write("local i = 0\n"
                 "request = function()\n"
                 "  i = i % " +
                 QByteArray::number(frames) +
                 " + 1\n"
                 "  return wrk.format(\"GET\", \"/thumbnail/\" .. i .. \".jpg\")\n"
                 "end\n");
    // wrk is another process, so the buffered text must reach the file before it starts.
    script.flush();
    // hardware_concurrency may return 0 when the count is unknown.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("wrk (outside client, the same command against both servers, %d s a run):\n", seconds);
    bool allOk = true;
    for (const bool movie : {false, true}) {
        for (const int connections : {4, 64}) {
            // wrk refuses fewer connections than threads. With 16 cores, 4 connections get 4
            // threads and 64 get 8.
            const int threads = std::min(connections, std::max(1, cores / 2));
            const QString path = movie ? QStringLiteral("/mov/1.mov") : QStringLiteral("/");
            const QString lua = movie ? QString() : script.fileName();
            // The runs follow one another, so the two servers never share the load.
            const WrkRun own = runWrk(ownPort, lua, path, connections, threads, seconds);
            const WrkRun peer = runWrk(nginxPort, lua, path, connections, threads, seconds);
            const char* what = movie ? "movie     " : "thumbnails";
            // A ratio above 1 means the own server was faster; 0.00 stands for no nginx figure.
            if (movie)
                std::printf(
                    "  %s %2d connections (%d wrk threads): Wi-Fi server %8.0f MiB/s, nginx %8.0f MiB/s, "
                    "ratio %.2f\n",
                    what, connections, threads, own.mibPerSecond, peer.mibPerSecond,
                    peer.mibPerSecond > 0 ? own.mibPerSecond / peer.mibPerSecond : 0.0);
            else
                std::printf(
                    "  %s %2d connections (%d wrk threads): Wi-Fi server %8.0f requests/s, nginx %8.0f "
                    "requests/s, ratio %.2f\n",
                    what, connections, threads, own.requestsPerSecond, peer.requestsPerSecond,
                    peer.requestsPerSecond > 0 ? own.requestsPerSecond / peer.requestsPerSecond : 0.0);
            for (const WrkRun* run : {&own, &peer})
                if (!run->ok)
                    std::printf("    %s: %s\n", run == &own ? "Wi-Fi server" : "nginx",
                                qPrintable(run->problem));
            // One failed run makes the result false, but the remaining runs still take place.
            allOk = allOk && own.ok && peer.ok;
        }
    }
    return allOk;
}

} // namespace wifibench
