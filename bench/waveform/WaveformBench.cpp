// The voice-over strip's waveform picture of a 10-minute recording (IMA4 CAF, 32 kHz mono),
// side by side in one run with ffmpeg's showwavespic drawing a picture of the same size from the
// same file. Prints the median times and the ratio (target: no slower than ffmpeg).
//
//   bench_waveform [--rounds N] [--width W] [--height H]   (W x H in pixels; default 780 x 128)
#include "projects/voiceover/WaveformRenderer.h"

#include "BenchSupport.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption roundsOption("rounds", "rounds", "N", "5");
    QCommandLineOption widthOption("width", "width in pixels", "W", "780");
    QCommandLineOption heightOption("height", "height in pixels", "H", "128");
    parser.addOptions({roundsOption, widthOption, heightOption});
    parser.process(app);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const int width = std::max(2, parser.value(widthOption).toInt());
    const int height = std::max(2, parser.value(heightOption).toInt());

    QTemporaryDir scratch;
    const QString recording = QDir(scratch.path()).filePath("01_userrecording.caf");
    // Something like speech: noise shaped by a slow swell, with pauses, for 10 minutes.
    if (!benchsupport::run("ffmpeg",
                           {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "anoisesrc=d=600:c=pink:r=32000:a=0.5", "-af",
                            "volume='0.2+0.8*abs(sin(2*PI*t/3))*gt(sin(2*PI*t/11),-0.5)':eval=frame", "-ar",
                            "32000", "-ac", "1", "-c:a", "adpcm_ima_qt", recording})) {
        std::fprintf(stderr, "bench_waveform: ffmpeg could not make the recording\n");
        return 1;
    }

    std::vector<double> ours, theirs;
    QImage picture;
    const QString ffmpegPicture = QDir(scratch.path()).filePath("showwavespic.png");
    for (int round = 0; round < rounds; ++round) {
        benchsupport::settleDisk();
        ours.push_back(benchsupport::millisecondsOf([&] {
            picture = WaveformRenderer::render(recording, Qt::white, QSizeF(width / 2.0, height / 2.0), 2.0);
        }));
        benchsupport::settleDisk();
        const benchsupport::ChildRun peer = benchsupport::runChild(
            "ffmpeg",
            {"-nostdin", "-loglevel", "error", "-y", "-i", recording, "-filter_complex",
             QStringLiteral("showwavespic=s=%1x%2").arg(width).arg(height), "-frames:v", "1", ffmpegPicture});
        if (!peer.ok) {
            std::fprintf(stderr, "bench_waveform: ffmpeg failed: %s\n", peer.errorOutput.constData());
            return 1;
        }
        theirs.push_back(peer.seconds * 1000.0);
    }
    if (picture.isNull()) {
        std::fprintf(stderr, "bench_waveform: no picture was made\n");
        return 1;
    }
    const QString ourPicture = QDir(scratch.path()).filePath("waveform.png");
    picture.save(ourPicture);
    const double a = benchsupport::median(ours), b = benchsupport::median(theirs);
    std::printf("waveform of a 10-minute IMA4 recording, %d x %d pixels, median of %d rounds\n", width,
                height, rounds);
    std::printf("  WaveformRenderer        %8.1f ms\n", a);
    std::printf("  ffmpeg showwavespic     %8.1f ms (a process of its own, start-up included)\n", b);
    std::printf("  ratio ours / ffmpeg     %8.2f (target: at most 1.00) %s\n", a / b,
                a <= b ? "met" : "NOT MET");
    if (qEnvironmentVariableIsSet("FRAMEDESK_BENCH_KEEP")) {
        scratch.setAutoRemove(false);
        std::printf("  pictures: %s and %s\n", qPrintable(ourPicture), qPrintable(ffmpegPicture));
    }
    return 0;
}
