// What the sound costs a render: a 60 s movie of 1080p frames (20 frames at 1 FPS, 2 loops)
// rendered with a soundtrack and a voice-over, side by side in one run with the same render
// without any sound; and the mix alone (AudioMixer making the whole 60 s of PCM) against ffmpeg's
// amix making the same PCM from the same files. Prints the times and the ratios against the
// target (the sound adds under 10 % to the render).
//
//   bench_render_audio [--rounds N]
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/data/StoreCatalogue.h"
#include "core/data/VoiceOverFile.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioMixer.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "render/engine/ExportManager.h"
#include "render/engine/RenderAudioMix.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 20;
constexpr double kFps = 1;
// Counts the passes after the first, so the frames are shown 1 + 2 = 3 times. Loops over passes
// therefore run from 0 to kLoops inclusive.
constexpr int kLoops = 2;
// 20 / 1 * (1 + 2) = 60 seconds.
constexpr double kSeconds = kFrames / kFps * (1 + kLoops);

// -nostdin keeps ffmpeg from reading the terminal, and -y lets each round overwrite the PCM file
// of the one before. Callers learn just success or failure; the error text is not passed on.
bool ffmpeg(const QStringList& arguments) {
    return benchsupport::runChild(QStringLiteral("ffmpeg"),
                                  QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments)
        .ok;
}

// Renders the current project; seconds, or a negative number when it did not succeed.
double render() {
    ExportManager* manager = ExportManager::sharedExportManager();
    // Set by the observers and read by the waiting loop; being atomic, they hold up whichever
    // thread a notification arrives on.
    std::atomic<bool> ended{false};
    std::atomic<bool> succeeded{false};
    int token = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Both observers are registered before the export starts, so an early end cannot be missed.
    // They share the address of token, which lets one removeObserver call drop them together.
    center.addObserver(
        ProgressEvent::END, manager, [&](const Notification&) { ended = true; }, &token);
    center.addObserver(
        ExportManager::EVT_VIDEO_EXPORT_SUCCESS, manager, [&](const Notification&) { succeeded = true; },
        &token);
    QElapsedTimer timer;
    timer.start();
    manager->exportMovie(MovieRenderJob::forProject(Model::sharedModel()->currentProject()));
    // END alone is not enough: the manager must also have stopped rendering, since the caller
    // changes its hooks and starts another render straight afterwards. Events are processed here
    // so that work queued for this thread can run.
    while (!ended || manager->isRendering())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The observers hold references to this function's locals and must be gone before it returns.
    center.removeObserver(&token);
    return succeeded ? seconds : -1;
}

// The mix of the render: the soundtrack from 0, the voice-over at every pass, the silent track.
double mixAlone(const QString& soundtrack, const QString& voiceOver, const QString& silent) {
    QElapsedTimer timer;
    timer.start();
    AudioMixer mixer(AudioFormat{44100, 2, SampleFormat::Int16}, 1024);
    // Takes the first 60 s of the 70 s soundtrack.
    mixer.insertTimeRange(mixer.addTrack(soundtrack), MediaTime::zero(),
                          MediaTime::make(int64_t(kSeconds), 1), MediaTime::zero());
    const int voice = mixer.addTrack(voiceOver);
    // Places the voice-over at 0, 20 and 40 s. At 5 s long it ends well before the next pass, so
    // the ranges on this track do not overlap.
    for (int pass = 0; pass <= kLoops; ++pass)
        mixer.insertTimeRange(voice, MediaTime::zero(), MediaTime::make(5, 1),
                              MediaTime::make(int64_t(pass * kFrames / kFps), 1));
    // A tenth of a second at zero volume, placed at 599/10 = 59.9 s, so it ends at exactly 60 s
    // and carries the mix to the movie's full length.
    mixer.insertTimeRange(mixer.addTrack(silent, 0.0f), MediaTime::zero(), MediaTime::make(1, 10),
                          MediaTime::make(int64_t(kSeconds * 10) - 1, 10));
    if (!mixer.startReading())
        return -1;
    // Pulls the mix to its end and keeps nothing but the frame count, so the time is that of
    // making the PCM, not of storing it.
    int64_t frames = 0;
    while (std::optional<AudioSampleBuffer> buffer = mixer.copyNextSampleBuffer())
        frames += buffer->frameCount();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // 60 * 44100 = 2,646,000 frames are expected. A mix that ended early reports failure instead
    // of a flattering time.
    return frames >= int64_t(kSeconds * 44100) ? seconds : -1;
}

// The same PCM made by ffmpeg: the same files decoded, the voice-over laid at every pass, summed
// without scaling (as the mix does), 44.1 kHz stereo 16-bit, for the movie's length.
double mixWithFfmpeg(const QString& soundtrack, const QString& voiceOver, const QString& output) {
    // Input 0 is the soundtrack; the voice-over follows as inputs 1 to 3, opened once per pass so
    // that each copy can have its own delay.
    QStringList arguments{"-i", soundtrack};
    QString graph;
    for (int pass = 0; pass <= kLoops; ++pass) {
        arguments << "-i" << voiceOver;
        const int delay = int(pass * kFrames / kFps * 1000);
        // The mono voice is copied to both channels, and adelay takes one delay in milliseconds
        // per channel. Pass 1 gives [2:a]...adelay=20000|20000[v2].
        graph += QStringLiteral("[%1:a]aresample=44100,pan=stereo|c0=c0|c1=c0,adelay=%2|%2[v%1];")
                     .arg(pass + 1)
                     .arg(delay);
    }
    // The labels v1 to v3 and inputs=4 are written out for kLoops = 2 and must change with it.
    // apad followed by atrim fixes the length at 60 s whether the summed inputs run short or long.
    graph +=
        QStringLiteral("[0:a]aresample=44100[s];[s][v1][v2][v3]amix=inputs=4:normalize=0:duration=longest,"
                       "apad,atrim=0:%1[out]")
            .arg(kSeconds);
    arguments << "-filter_complex" << graph << "-map"
              << "[out]"
              << "-ac"
              << "2"
              << "-ar"
              << "44100"
              << "-f"
              << "s16le" << output;
    // Unlike mixAlone, this time includes starting a process and writing the PCM to a file.
    QElapsedTimer timer;
    timer.start();
    return ffmpeg(arguments) ? timer.nsecsElapsed() / 1e9 : -1;
}

} // namespace

// Builds one project with its sound files, then in each round renders it three times, changing
// just the hooks, and runs the two mixes. Returns 0 when the target is met, 1 when setup or a run
// fails and 2 when the sound costs too much.
int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/framedesk-bench-XXXXXX"));
    qputenv("FRAMEDESK_HOME", home.path().toUtf8());
    // Keeps settings read through the XDG paths inside the temporary home, so the user's own
    // configuration does not affect the run. Set before the application object exists.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = 1;
    // Stopping at argc - 1 guarantees a value after --rounds. Text that is not a number converts
    // to 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QStringLiteral("--rounds"))
            rounds = std::max(1, QString::fromLocal8Bit(argv[i + 1]).toInt());

    std::unique_ptr<ManagedObjectContext> context = benchsupport::openFrameStore(home.path());
    if (!context)
        return 1;
    Model* model = benchsupport::startModel(*context);
    Project* project = model->createNewProject(QStringLiteral("Audio Bench"));
    project->setPlaybackSpeed(kFps);
    project->setMovieExportNumberOfLoops(kLoops);
    for (int i = 0; i < kFrames; ++i) {
        if (!project->addImage(benchsupport::photoLikeJPEG(i, QSize(1920, 1080)), {{"UIImageOrientation", 2}},
                               context.get())) {
            std::fprintf(stderr, "a frame could not be added\n");
            return 1;
        }
    }
    context->save();
    // render() takes its project from the model's current one, so this must precede the first
    // round.
    model->setCurrentProject(project);

    // The soundtrack (70 s of music-like tones, AAC) and a 5 s voice-over as the recorder writes it.
    const QString folder = project->importedAudioFolder();
    QDir().mkpath(folder);
    const QString soundtrack = folder + QStringLiteral("/soundtrack.m4a");
    const QString voiceOver = VoiceOverFile::finalizedRecordingPathForProject(project);
    QDir().mkpath(QFileInfo(voiceOver).absolutePath());
    // Two tones merged into stereo, 70 s long so that they outlast the 60 s movie. The voice-over
    // is 32 kHz mono, so both mixes have to resample it and spread it over two channels.
    if (!ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=70", "-f", "lavfi", "-i",
                 "sine=frequency=660:duration=70", "-filter_complex", "[0][1]amerge=inputs=2", "-c:a", "aac",
                 "-b:a", "192k", soundtrack}) ||
        !ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=5", "-ar", "32000", "-ac", "1", "-c:a",
                 "adpcm_ima_qt", voiceOver})) {
        std::fprintf(stderr, "ffmpeg could not make the sound files\n");
        return 1;
    }
    // The bare file name, matching the file just written into the project's imported audio folder.
    project->setAudioFileExternalPath(QStringLiteral("soundtrack.m4a"));
    project->setAudioFileTitle(QStringLiteral("soundtrack.m4a"));
    context->save();

    ExportManager* manager = ExportManager::sharedExportManager();
    const ExportManager::Hooks withSound{
        [](const RenderAudioRequest& request) { return RenderAudioMix::prepareAudioForMovieRender(request); },
        {}};
    // Returning null here gives the baseline that the other two renders are compared with.
    const ExportManager::Hooks withoutSound{[](const RenderAudioRequest&) { return nullptr; }, {}};
    // Only the silent AAC track: what encoding the sound costs without any mixing.
    const ExportManager::Hooks silentTrack{};

    std::printf("render-audio bench: %d 1080p frames at %.0f FPS with %d loops (a %.0f s movie), %u cores\n",
                kFrames, kFps, kLoops, kSeconds, std::thread::hardware_concurrency());
    std::vector<double> withTimes, withoutTimes, silentTimes, mixTimes, ffmpegTimes;
    for (int round = 0; round < rounds; ++round) {
        // Hooks stay on the shared manager until replaced, so they are set before every render.
        // Running all variants within each round spreads a change in the machine's speed over
        // them.
        manager->setHooks(withSound);
        const double with = render();
        manager->setHooks(withoutSound);
        const double without = render();
        manager->setHooks(silentTrack);
        const double silent = render();
        const double mix = mixAlone(soundtrack, voiceOver, RenderAudioMix::dummySoundPath());
        const double peer = mixWithFfmpeg(soundtrack, voiceOver, home.path() + QStringLiteral("/amix.pcm"));
        // Failures arrive as -1 and end the run before anything is stored, so the medians never
        // include one.
        if (with < 0 || without < 0 || silent < 0 || mix < 0 || peer < 0) {
            std::fprintf(stderr, "a run failed (with sound %.2f, without %.2f, mix %.3f, ffmpeg %.3f)\n",
                         with, without, mix, peer);
            return 1;
        }
        std::printf("round %d: render with sound %.2f s, without %.2f s, with the silent track only %.2f s; "
                    "mix alone %.3f s, ffmpeg amix %.3f s\n",
                    round + 1, with, without, silent, mix, peer);
        withTimes.push_back(with);
        withoutTimes.push_back(without);
        silentTimes.push_back(silent);
        mixTimes.push_back(mix);
        ffmpegTimes.push_back(peer);
    }
    // Medians of 6.3 s with sound and 6.0 s without give 6.3 / 6.0 - 1 = 0.05, printed as 5.0 %.
    const double added = benchsupport::median(withTimes) / benchsupport::median(withoutTimes) - 1.0;
    const double mixRatio = benchsupport::median(mixTimes) / benchsupport::median(ffmpegTimes);
    std::printf("sound adds %.1f %% to the render (target: under 10 %%) %s\n", added * 100,
                added < 0.10 ? "OK" : "MISSED");
    std::printf("the silent AAC track alone adds %.1f %%\n",
                (benchsupport::median(silentTimes) / benchsupport::median(withoutTimes) - 1.0) * 100);
    std::printf("mix alone / ffmpeg amix time: %.2f (lower is faster)\n", mixRatio);
    // The exit status lets a script tell a missed target (2) from a failed run (1). The mix ratio
    // does not affect it.
    return added < 0.10 ? 0 : 2;
}
