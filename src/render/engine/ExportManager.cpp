/*
 * Renders a project's snapshots, repeated for its loops and joined by sound, into a temporary
 * movie and then moves that movie into the project's folder. exportMovie prepares everything on
 * the main thread: frame records, sound, size, inputs and writer, in that order, since later steps
 * read what earlier ones set. assembleAndWriteVideo then starts the drawing workers and hands the
 * Render to the media queue, where pullLoopIteration feeds the writer until both streams are done.
 * finishMovieExportAndSave closes the writer there and goes back to the main thread for the move,
 * the notifications and the completion. m_mutex guards the state shared between threads, while the
 * running render advances its own copy.
 */
#include "render/engine/ExportManager.h"

#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/ProjectFolders.h"
#include "core/data/Snapshot.h"
#include "core/global/DiskSpaceCheck.h"
#include "core/global/GlobalFunctions.h"
#include "core/progress/ProgressEndGuard.h"
#include "core/progress/ProgressEvent.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserAlerts.h"
#include "platform/media/FileMove.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieWriter.h"
#include "render/engine/FramePrefetcher.h"
#include "render/engine/VideoPlaybackTimeStampHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Folder and name are fixed, so there is one temporary movie at a time; exportMovie turns down a
// second render while one runs.
const QString kTemporaryMovieFolder = QStringLiteral("temporarymoviefiles");
const QString kTemporaryMovieName = QStringLiteral("tempmovie.mov");

const QString kCannotCreateVideo =
    QStringLiteral("An unexpected error has occured.  Cannot create video file.");
const QString kUnknownAudioProblem = QStringLiteral(
    "There is an unknown problem with the audio file associated with this project.  Exported video "
    "will not include audio");

// Frames drawn ahead may hold this much memory at most (besides the workers' decoding).
constexpr qint64 kLookAheadBudgetBytes = 256LL * 1024 * 1024;

void renderAlert(const QString& message, int code) {
    UserAlerts::post(UserAlerts::ERROR_TITLE, QStringLiteral("%1 : Error %2").arg(message).arg(code));
}

} // namespace

// Everything one render makes, shared by the main thread (which builds it) and the media queue
// (which runs it); the media queue alone touches it once writing has started.
struct ExportManager::Render {
    QString destinationFolder;
    QList<RenderFrame> frames;
    QSizeF size;
    double bitRate = 0;

    std::unique_ptr<MovieWriter> assetWriter;
    std::shared_ptr<MovieWriterInput> videoInput;
    std::shared_ptr<MovieWriterInput> audioInput;
    std::unique_ptr<PixelBufferAdaptor> adaptor;
    // Frames go to the encoder already converted, made on the workers.
    std::unique_ptr<MoviePictureMaker> pictures;
    std::unique_ptr<RenderAudioReader> audioReader;
    std::unique_ptr<FramePrefetcher> prefetcher;

    // Copied from m_state when writing starts and copied back at the end, so the pull loop can
    // advance it without the lock.
    MovieRenderState state;
    std::optional<Error> failure;
    // Tells a missing picture from other failures, so that the person sees the alert with code
    // 2000 instead of the general one.
    bool bufferFailure = false;
    // Set once by finishMovieExportAndSave; pull callbacks that arrive later then do nothing.
    bool finished = false;
};

// The settings are read once here, so changing them afterwards does not alter this job. A null
// project gives a job without project or snapshots, which prepareForMovieExport refuses.
MovieRenderJob MovieRenderJob::forProject(Project* project) {
    MovieRenderJob job;
    if (project == nullptr)
        return job;
    job.project = project;
    job.snapshots = Model::sharedModel()->getCurrentSnapshotsOrderedForProject(project);
    job.playbackSpeed = project->playbackSpeed();
    job.numberOfLoops = project->movieExportNumberOfLoops();
    job.loopToEndOfAudio = project->movieExportLoopToEndOfAudio();
    job.videoExportQuality = project->videoExportQuality();
    job.destinationFolder = ProjectFolders::exportedVideosFolder(project->uniqueID());
    return job;
}

ExportManager::ExportManager() = default;

// The draw callback and the pull loop both capture this manager, so the prefetcher is stopped and
// the queue run down here, before the other members are destroyed.
ExportManager::~ExportManager() {
    if (m_render && m_render->prefetcher)
        m_render->prefetcher->stop();
    // The queue runs what is left, then its thread ends.
    m_mediaInputQueue.reset();
}

void ExportManager::setHooks(Hooks hooks) {
    std::lock_guard lock(m_mutex);
    m_hooks = std::move(hooks);
}

// Returns a copy, so a caller runs a hook without holding the mutex.
ExportManager::Hooks ExportManager::hooks() const {
    std::lock_guard lock(m_mutex);
    return m_hooks;
}

// Zero or a negative number brings back the automatic choice in frameDrawingWorkers.
void ExportManager::setFrameDrawingWorkers(int workers) {
    std::lock_guard lock(m_mutex);
    m_workers = std::max(0, workers);
}

int ExportManager::frameDrawingWorkers() const {
    std::lock_guard lock(m_mutex);
    if (m_workers > 0)
        return m_workers;
    // Half the cores draw; the encoder's own threads take the rest.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // 1 core gives 1 worker, 8 cores give 4, and 16 cores give 6 because of the upper limit. An
    // unknown core count is reported as 0 and was raised to 1 above.
    return std::clamp(cores / 2, 1, 6);
}

// Only raises a flag and does not wait. The pull loop sees it at its next turn, and the completion
// follows later on the main thread.
void ExportManager::cancelAllExports() {
    m_cancelAllExports = true;
}

QString ExportManager::lastVideoSavedPath() const {
    std::lock_guard lock(m_mutex);
    return m_lastVideoSavedPath;
}

MovieRenderState ExportManager::renderState() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

QString ExportManager::temporaryMoviePath() {
    return AppPaths::tmp() + QLatin1Char('/') + kTemporaryMovieFolder + QLatin1Char('/') +
           kTemporaryMovieName;
}

// Says how many finished frames may wait for the encoder. With 4 workers, a 1920x1080 frame takes
// 3,110,400 bytes, so 86 would fit the budget, but the limit is workers + 2 = 6. With 6 workers, a
// 7680x4320 frame takes 49,766,400 bytes and the budget allows 5. At least 2 are kept even when
// they exceed the budget.
int ExportManager::lookAheadFrames(QSizeF size, int workers) {
    // Frames wait in the movie's 4:2:0 format.
    const qint64 frameBytes = std::max<qint64>(1, qint64(size.width()) * qint64(size.height()) * 3 / 2);
    // Two frames beyond the ones being drawn absorb the jitter of decoding; more only hold memory.
    return int(std::clamp<qint64>(kLookAheadBudgetBytes / frameBytes, 2, workers + 2));
}

// Adds the waiting pictures at 1.5 bytes a pixel to what each worker holds: a canvas of movie size
// and a decoded source, both at 4 bytes a pixel. For 1920x1080, a 4000x3000 source and 4 workers
// that is 8 * 3,110,400 + 4 * 56,294,400 = 250,060,800 bytes. It must follow the buffers that the
// draw callback in assembleAndWriteVideo keeps per worker.
qint64 ExportManager::frameMemoryBound(QSizeF size, QSize sourceSize, int workers) {
    const qint64 pixels = qint64(size.width()) * qint64(size.height());
    const qint64 picture = pixels * 3 / 2;
    const qint64 perWorker = pixels * 4 + qint64(sourceSize.width()) * sourceSize.height() * 4;
    return qint64(lookAheadFrames(size, workers) + 2) * picture + qint64(std::max(1, workers)) * perWorker;
}

// Maps quality 0 to 1 linearly onto bits per second: 0 gives 1,048,576, 0.5 gives 26,738,688 and 1
// gives 52,428,800. Values outside the range are clamped, so the rate never drops to zero.
double ExportManager::calculateBpsBasedOnQuality(double quality) {
    const double clamped = quality > 0 ? std::min(quality, 1.0) : 0.0; // NaN reads as 0
    return clamped * 51380224.0 + 1048576.0;
}

QSize ExportManager::movieSizeForTarget(const QSizeF& target) {
    // As the render draws its pictures (whole pixels) and the writer encodes them.
    VideoSettings settings;
    // A NaN, infinite or non-positive side becomes 0 before the cast, because converting a
    // non-finite double to int is undefined. A width of 1279.8 becomes 1279.
    settings.width =
        std::isfinite(target.width()) && target.width() > 0 ? int(std::trunc(target.width())) : 0;
    settings.height =
        std::isfinite(target.height()) && target.height() > 0 ? int(std::trunc(target.height())) : 0;
    return {settings.encodedWidth(), settings.encodedHeight()};
}

int ExportManager::getRenderedVideoOutputFPSforProject(Project* project) {
    return MovieRenderState::outputFPSForSpeed(project != nullptr ? project->playbackSpeed() : 0);
}

// Works out the movie's length from the job, the snapshot list and the soundtrack length, and
// stores it in m_state for the rest of the render. It has to run again whenever one of these
// changes: prepareForMovieExport calls it before the sound is known, and
// prepareAudioForMovieRender calls it once more with the real soundtrack length. After
// releaseAndNullifyAllObjects it would count no frames.
float ExportManager::calculateEstimatedTime() {
    const int frames = int(m_currentSnapshots.size());
    // A damaged negative count plays the frames once.
    const int loops = std::max(0, m_job.numberOfLoops);
    const double speed = m_job.playbackSpeed;
    const bool loopToEnd = m_job.loopToEndOfAudio;
    std::lock_guard lock(m_mutex);
    m_state.frameCount = frames;
    m_state.loopCount = loops;
    m_state.soundtrackDuration = m_soundtrackDuration;
    m_state.videoTimeWithoutAudio = GlobalFunctions::calculateVideoTimeSansAudio(frames, loops, speed);
    m_state.targetTime =
        MovieRenderState::targetTimeFor(loopToEnd, m_state.soundtrackDuration, m_state.videoTimeWithoutAudio);
    return float(m_state.targetTime.seconds());
}

// The pull loop reads this on the media queue to work out the percentage, hence the lock.
MediaTime ExportManager::getActualPotentialVideoTimeGivenPossibleTitleCard() const {
    std::lock_guard lock(m_mutex);
    return m_state.targetTime;
}

// --- Start ---

void ExportManager::exportMovie(const MovieRenderJob& job, RenderCompletion completion) {
    if (m_rendering || m_imageBatchRunning) {
        fdWarn("render",
               QStringLiteral("a render or frame export is already running; the render is not started"));
        // Answers the new caller directly; m_renderCompletion still belongs to the render that is
        // running.
        if (completion)
            completion({MovieRenderResult::Outcome::Refused, {}, {}});
        return;
    }
    m_job = job;
    m_renderCompletion = std::move(completion);
    {
        // Every refusal ends the progress; once writing runs, the render ends it itself.
        ProgressEndGuard progress(this);
        // Preparation comes first because the disk check needs its snapshots and soundtrack
        // length. The check multiplies bits per second by seconds and by 0.125 to get bytes: at
        // quality 1, a movie of 10 seconds needs 52,428,800 * 10 * 0.125 = 65,536,000 bytes. The
        // bit rate of the sound is not counted.
        if (!prepareForMovieExport()) {
            releaseAndNullifyAllObjects();
        } else if (const double bitRate = calculateBpsBasedOnQuality(m_job.videoExportQuality);
                   !DiskSpaceCheck::bytesCanBeStored(bitRate * calculateEstimatedTime() * 0.125, 0.9)) {
            releaseAndNullifyAllObjects();
            DiskSpaceCheck::notifyNotEnoughSpace();
        } else {
            VideoPlaybackTimeStampHelper::sharedVideoPlayBackTimeStampHelper()->setCurrentProject(m_project);
            if (assembleAndWriteVideo()) {
                // From here the render ends its own progress and reports its own result, so the
                // guard is released and the Refused report below is skipped.
                progress.release();
                return;
            }
        }
    }
    // Reached after the guard's scope has closed, so the progress has ended before the completion
    // runs and perhaps starts another render.
    reportRenderResult({MovieRenderResult::Outcome::Refused, {}, {}});
}

// Builds the whole Render up to a writer with its inputs added, but starts no writing. On false
// the caller releases whatever was made so far. Where the reason is known here, the person has
// already been told by an alert.
bool ExportManager::prepareForMovieExport() {
    releaseAndNullifyAllObjects();
    getAndSetCurrentProjectData();
    // Nothing to render: said plainly instead of reading a first frame that is not there.
    if (m_project == nullptr || m_currentSnapshots.isEmpty()) {
        UserAlerts::post(QStringLiteral("Cannot Perform Export"),
                         QStringLiteral("Project Contains No Images"));
        return false;
    }
    // Must come before assembleAndWriteVideo copies m_state, or the copy could carry a picture
    // cached by an earlier render.
    killSavedPxBufRef();

    m_render = std::make_shared<Render>();
    m_render->destinationFolder = m_job.destinationFolder;
    m_render->frames.reserve(m_currentSnapshots.size());
    // The workers draw from these records and not from the Snapshot objects, which cleanUpMemory
    // below may turn into faults.
    for (Snapshot* snapshot : std::as_const(m_currentSnapshots))
        m_render->frames.append(renderFrameFor(snapshot));
    // The first frame's size decides the movie's; read before the records turn into faults.
    const QVariantMap firstSize =
        m_currentSnapshots.first()->getOriginalWidthAndHeightTakingRotationIntoAccount();
    m_project->cleanUpMemory();

    if (!setFilePathsAndDirectoriesForMovieExport())
        return false;
    // Run before the sound is prepared, because the audio request carries the target time.
    calculateEstimatedTime();
    prepareAudioForMovieRender();

    const QSizeF size = GlobalFunctions::calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(
        firstSize.value(QStringLiteral("width")).toDouble(),
        firstSize.value(QStringLiteral("height")).toDouble(), m_project);
    // Whole pixels, since the canvas, the encoder settings and the memory estimates all use this
    // size.
    m_render->size = QSizeF(std::trunc(size.width()), std::trunc(size.height()));
    {
        std::lock_guard lock(m_mutex);
        m_renderSize = m_render->size;
    }
    if (!prepareVideoForMovieRender())
        return false;
    if (!createAssetWriter())
        return false;
    // Clears a cancel left from earlier, which would otherwise end this render at its first pull.
    m_cancelAllExports = false;
    return true;
}

// Drops what preparation made, at the start of a new render and after a refused one. It may be
// called when there is no Render.
void ExportManager::releaseAndNullifyAllObjects() {
    m_currentSnapshots.clear();
    if (m_render) {
        if (m_render->audioReader)
            m_render->audioReader->cancelReading();
        // A writer of a render that never started writing leaves nothing behind.
        m_render->prefetcher.reset();
        m_render->adaptor.reset();
        // The draw callback holds a raw pointer to this picture maker, so the prefetcher has to go
        // before it.
        m_render->pictures.reset();
        m_render->audioReader.reset();
        m_render->assetWriter.reset();
        m_render->videoInput.reset();
        m_render->audioInput.reset();
    }
    m_render.reset();
    std::lock_guard lock(m_mutex);
    // Otherwise the next render's first length estimate would use the previous soundtrack.
    m_soundtrackDuration = MediaTime::zero();
}

void ExportManager::getAndSetCurrentProjectData() {
    m_project = m_job.project;
    // Without a project the list stays empty even if the job names snapshots, so one test in
    // prepareForMovieExport covers both cases.
    m_currentSnapshots = m_project != nullptr ? m_job.snapshots : QList<Snapshot*>();
}

void ExportManager::killSavedPxBufRef() {
    std::lock_guard lock(m_mutex);
    m_state.cachedFrameBuffer = MoviePicture();
    // -1 matches no frame index, so the first request goes to the prefetcher.
    m_state.cachedFrameIndex = -1;
}

bool ExportManager::setFilePathsAndDirectoriesForMovieExport() {
    const QString folder = AppPaths::tmp() + QLatin1Char('/') + kTemporaryMovieFolder;
    // mkdir makes a single level, so the app's temporary folder itself must already exist.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
        UserAlerts::postError(Error(ErrorDomain::Posix, errno,
                                    QStringLiteral("The folder \"%1\" cannot be created.").arg(folder)));
        return false;
    }
    const QString path = temporaryMoviePath();
    // A movie may be left here by a render that was interrupted or could not be moved. It has to
    // go before the writer opens the same path.
    QFile leftOver(path);
    if (leftOver.exists() && !leftOver.remove()) {
        UserAlerts::postError(Error(
            ErrorDomain::Posix, int(leftOver.error()),
            QStringLiteral("\"%1\" cannot be removed: %2").arg(kTemporaryMovieName, leftOver.errorString())));
        return false;
    }
    return true;
}

// Chooses the sound source and makes the audio input. A problem with the sound does not stop the
// export: the movie is then made without it. When a reader is made, the movie's length is worked
// out again from its soundtrack.
void ExportManager::prepareAudioForMovieRender() {
    RenderAudioRequest request;
    request.project = m_project;
    request.frameCount = int(m_currentSnapshots.size());
    request.playbackSpeed = m_job.playbackSpeed;
    request.loopToEndOfAudio = m_job.loopToEndOfAudio;
    {
        std::lock_guard lock(m_mutex);
        request.targetTime = m_state.targetTime;
        request.videoTimeWithoutAudio = m_state.videoTimeWithoutAudio;
    }

    // Without a plugged reader, silence of the target length is used. A plugged maker may also
    // return null, which means no audio input and no warning.
    const Hooks plugged = hooks();
    std::unique_ptr<RenderAudioReader> reader = plugged.makeAudioReader
                                                    ? plugged.makeAudioReader(request)
                                                    : std::make_unique<SilentAudioReader>(request.targetTime);
    if (reader) {
        // The soundtrack the sound uses decides the movie's length when it loops to its end.
        {
            std::lock_guard lock(m_mutex);
            const MediaTime length = reader->soundtrackDuration();
            // An invalid or indefinite length counts as no soundtrack. The lock is let go before
            // calculateEstimatedTime, which takes it itself.
            m_soundtrackDuration = length.isNumeric() ? length : MediaTime::zero();
        }
        calculateEstimatedTime();
    }
    if (reader && reader->startReading()) {
        // Reader and input are set together; the pull loop uses the reader whenever there is an
        // input.
        m_render->audioReader = std::move(reader);
        AudioSettings settings;
        settings.codec = AudioCodec::AAC;
        settings.channels = 1;
        settings.sampleRate = 44100;
        settings.bitRate = 64000;
        m_render->audioInput = MovieWriterInput::audioInput(settings);
        m_render->audioInput->setExpectsMediaDataInRealTime(false);
    } else if (reader) {
        UserAlerts::post(QStringLiteral("Warning"), kUnknownAudioProblem + QStringLiteral(" : Error 1004"));
    }
    if (!m_render->audioInput)
        fdLog("render", QStringLiteral("there is no audio input"));
}

bool ExportManager::prepareVideoForMovieRender() {
    const QSizeF size = m_render->size;
    m_render->bitRate = calculateBpsBasedOnQuality(m_job.videoExportQuality);
    // A side below 2 pixels cannot carry 4:2:0 colour, which stores one colour sample for a block
    // of 2 by 2 pixels. No input is made then, and the test below reports it.
    if (size.width() >= 2 && size.height() >= 2) {
        VideoSettings settings;
        settings.codec = VideoCodec::H264;
        settings.width = int(size.width());
        settings.height = int(size.height());
        settings.averageBitRate = m_render->bitRate;
        settings.frameRate = MovieRenderState::outputFPSForSpeed(m_job.playbackSpeed);
        m_render->videoInput = MovieWriterInput::videoInput(settings);
    }
    if (!m_render->videoInput) {
        renderAlert(kCannotCreateVideo, 2000);
        return false;
    }
    m_render->videoInput->setExpectsMediaDataInRealTime(false);
    m_render->adaptor = std::make_unique<PixelBufferAdaptor>(m_render->videoInput);
    // Takes the settings from the input itself, so the workers make pictures in the form the input
    // was set up for.
    m_render->pictures = std::make_unique<MoviePictureMaker>(m_render->videoInput->videoSettings());
    return true;
}

bool ExportManager::createAssetWriter() {
    m_render->assetWriter =
        std::make_unique<MovieWriter>(temporaryMoviePath(), MovieWriter::FileType::QuickTimeMovie);
    MovieWriter& writer = *m_render->assetWriter;
    // Read, extended and written back, so entries the writer already has are kept.
    QList<MetadataItem> metadata = writer.metadata();
    metadata.append({MetadataItem::CommonKeyTitle, m_project->name()});
    metadata.append({MetadataItem::CommonKeyDescription, MOVIE_DESCRIPTION});
    writer.setMetadata(metadata);

    if (m_render->audioInput && !writer.canAddInput(m_render->audioInput)) {
        renderAlert(
            QStringLiteral("There is an unknown problem with the audio file associated with this project.  "
                           "Exported video will not include audio."),
            3001);
        // Input and reader go together, and with no input the pull loop treats the sound as done.
        // A refused video input below is fatal instead, since no movie is possible without
        // pictures.
        m_render->audioInput.reset();
        m_render->audioReader->cancelReading();
        m_render->audioReader.reset();
    }
    if (!writer.canAddInput(m_render->videoInput)) {
        renderAlert(kCannotCreateVideo, 3002);
        return false;
    }
    if (m_render->audioInput)
        writer.addInput(m_render->audioInput);
    writer.addInput(m_render->videoInput);
    return true;
}

// Hands the prepared Render to the workers and the media queue. False means that writing never
// started: everything is released again, and the guard in exportMovie ends the progress begun
// here.
bool ExportManager::assembleAndWriteVideo() {
    NotificationCenter::defaultCenter().post(ProgressEvent::BEGIN, this);
    // A second owner, because the queue's block may outlive m_render.
    std::shared_ptr<Render> render = m_render;
    MovieRenderState& state = render->state;
    {
        std::lock_guard lock(m_mutex);
        state = m_state;
    }
    state.playbackSpeed = m_job.playbackSpeed;
    // Looping to the end of the sound makes sense only when there is sound; otherwise the loop
    // count decides the end.
    state.loopsWithoutLimit = m_job.loopToEndOfAudio && render->audioInput != nullptr;
    state.outputFPS = MovieRenderState::outputFPSForSpeed(m_job.playbackSpeed);
    state.resetProgress();

    // Made once and kept for later renders, so the raw pointer taken below stays valid until the
    // manager is destroyed.
    if (!m_mediaInputQueue)
        m_mediaInputQueue = std::make_unique<SerialQueue>(QStringLiteral("mediaInputQueue"));

    // The workers follow the same arithmetic as the render, so they draw exactly the frames it
    // will ask for, in that order, each once per run of identical output frames.
    auto schedule = std::make_shared<MovieRenderState>(state);
    auto last = std::make_shared<int>(-1);
    // Walks a private copy of the state, taken after the speed, the looping and the progress were
    // set, so the real one does not move. Output frames showing snapshots 0, 0, 0, 1, 1, 0 yield
    // 0, 1, 0: a run is drawn once, but a snapshot that returns in the next loop is drawn again.
    // getFrameBuffer asks by the same rule, so the two must change together.
    FramePrefetcher::NextIndex next = [schedule, last]() -> std::optional<int> {
        while (std::optional<MovieRenderState::VideoStep> step = schedule->nextVideoStep()) {
            if (step->frameIndex != *last) {
                *last = step->frameIndex;
                return step->frameIndex;
            }
        }
        return std::nullopt;
    };
    const QList<RenderFrame> frames = render->frames;
    const QSizeF size = render->size;
    const int workers = frameDrawingWorkers();
    // One set of buffers for each worker, reused from frame to frame and not shared between
    // workers.
    auto scratches = std::make_shared<std::vector<FrameScratch>>(size_t(workers));
    const MoviePictureMaker* pictures = render->pictures.get();
    const bool pluggedBuffers = bool(hooks().createPixelBuffer);
    FramePrefetcher::DrawOn draw = [this, frames, size, scratches, pictures, pluggedBuffers](int index,
                                                                                             int worker) {
        FramePrefetcher::Frame frame;
        frame.index = index;
        FrameScratch spare;
        // A worker number outside the range draws into the throwaway spare rather than past the
        // end of the vector.
        FrameScratch& scratch =
            worker >= 0 && worker < int(scratches->size()) ? (*scratches)[size_t(worker)] : spare;
        // The short way makes the picture without a canvas. When it gives no result, the code
        // below draws on a canvas and converts that. Plugged buffers skip the short way, since it
        // would bypass the hook.
        if (!pluggedBuffers) {
            if (std::optional<MoviePicture> straight =
                    moviePictureStraight(frames.value(index), size.toSize(), *pictures, &scratch)) {
                frame.picture = std::move(*straight);
                frame.failed = frame.picture.isNull();
                return frame;
            }
        }
        // Plugged buffers are asked for every frame, as the hook promises.
        if (pluggedBuffers || scratch.buffer.isNull())
            scratch.buffer = createPixelBufferWithSize(size);
        else
            scratch.buffer.fill(Qt::black);
        // A reused canvas was blacked out just above, because it still held the worker's previous
        // frame. If no canvas could be made, the picture stays null and the frame counts as
        // failed.
        if (!scratch.buffer.isNull()) {
            // One decode's memory at a time, as the memory bound counts it.
            scratch.planes = YCbCrPlanes();
            drawFrameInto(scratch.buffer, frames.value(index), 0, &scratch.decoded);
            frame.picture = pictures->make(scratch.buffer);
        }
        frame.failed = frame.picture.isNull();
        return frame;
    };
    const int lookAhead = lookAheadFrames(size, workers);
    render->prefetcher =
        std::make_unique<FramePrefetcher>(workers, lookAhead, std::move(next), std::move(draw));

    // The workers decode the first frames while the encoder starts, so it is fed at once.
    if (!render->assetWriter->startWriting()) {
        // m_rendering is not set yet, so after this failure a new export can start straight away.
        if (std::optional<Error> error = render->assetWriter->error())
            fdWarn("render", QStringLiteral("the movie cannot be started: %1").arg(error->description));
        renderAlert(kCannotCreateVideo, 3000);
        releaseAndNullifyAllObjects();
        return false;
    }
    render->assetWriter->startSession(MediaTime::zero());

    // Stays set until endRender runs on the main thread, and keeps exportMovie from starting a
    // second render meanwhile.
    m_rendering = true;
    SerialQueue* queue = m_mediaInputQueue.get();
    // The first function puts the input's tasks on the media queue, the second is the work for
    // each call. The block owns the Render, so it stays alive while calls can still arrive.
    render->videoInput->requestMediaDataWhenReady(
        [queue](std::function<void()> task) { queue->async(std::move(task)); },
        [this, render] {
            if (!render->finished)
                pullLoopIteration(render);
        });
    return true;
}

// --- The pull loop (media queue) ---

bool ExportManager::pullLoopIteration(const std::shared_ptr<Render>& render) {
    MovieRenderState& state = render->state;
    MovieWriter& writer = *render->assetWriter;

    if (writer.status() == MovieWriter::Status::Failed) {
        state.videoDone = true;
        finishMovieExportAndSave(render);
        return false;
    }
    // Marking both streams done skips the appending below and leads to the end test in this same
    // turn, where finishMovieExportAndSave discards the movie.
    if (m_cancelAllExports) {
        state.audioDone = true;
        state.videoDone = true;
    }

    if (!state.videoDone && render->videoInput->isReadyForMoreMediaData()) {
        if (std::optional<MovieRenderState::VideoStep> step = state.nextVideoStep()) {
            if (step->clamped)
                fdLog("render", QStringLiteral(
                                    "MAJOR PROBLEM WITH CALCULATION....EXCEED ARRAY LENGHT. WHAT HAPPENED?"));
            // A picture that cannot be made ends the whole render, rather than leaving a gap in
            // the movie.
            std::optional<MoviePicture> buffer = getFrameBuffer(*render, step->frameIndex);
            if (!buffer) {
                render->failure = Error(ErrorDomain::App, 2000, kCannotCreateVideo);
                render->bufferFailure = true;
                finishMovieExportAndSave(render);
                return false;
            }
            // The first picture is appended at time zero as well as at its own time, so the
            // session that starts at zero has a picture from its beginning.
            if (step->first && !render->adaptor->appendPicture(*buffer, MediaTime::zero()))
                fdLog("render", QStringLiteral("pixel buffer not properly appended"));
            // A refused append is only logged here. If it made the writer fail, the status test at
            // the end of this turn finishes the render.
            if (!render->adaptor->appendPicture(*buffer, step->presentationTime))
                fdLog("render", QStringLiteral("pixel buffer not properly appended"));
            dispatchMovieRenderProgressEvent(step->presentationTime);
        }
    }

    if (render->audioInput) {
        MovieWriterInput& input = *render->audioInput;
        // The sound ends once its last buffer starts at or after the target time. audioDone goes
        // with markAsFinished in each branch, so the input is finished just once.
        if (!state.audioDone && state.lastAudioTime >= state.targetTime) {
            state.audioDone = true;
            input.markAsFinished();
        }
        // Comes before the status test, so a reader that runs out during this call is finished in
        // the same turn.
        if (!state.audioDone && input.isReadyForMoreMediaData())
            appendAudioBuffer(*render);
        // A reader that stops early ends the sound where it got to; the movie still finishes.
        switch (render->audioReader->status()) {
        case RenderAudioReader::Status::Cancelled:
        case RenderAudioReader::Status::Failed:
            if (!state.audioDone) {
                fdLog("render", render->audioReader->status() == RenderAudioReader::Status::Failed
                                    ? QStringLiteral("audio reader failed")
                                    : QStringLiteral("audio reader cancelled"));
                input.markAsFinished();
                state.audioDone = true;
            }
            break;
        case RenderAudioReader::Status::Completed:
            if (!state.audioDone) {
                input.markAsFinished();
                state.audioDone = true;
                fdLog("render", QStringLiteral("audio reader complete"));
            }
            break;
        default:
            break;
        }
    } else {
        // With no sound, the pictures alone decide when the movie ends.
        state.audioDone = true;
    }

    if (writer.status() == MovieWriter::Status::Failed || (state.videoDone && state.audioDone)) {
        finishMovieExportAndSave(render);
        return false;
    }
    return true;
}

// Returns the picture for a snapshot and takes it from the prefetcher once per run. For requests
// 4, 4, 4, 5 it calls take(4), answers twice from the cache and then calls take(5). Taking the
// same index again within a run would ask for a picture the schedule does not draw twice.
std::optional<MoviePicture> ExportManager::getFrameBuffer(Render& render, int index) {
    MovieRenderState& state = render.state;
    if (index == state.cachedFrameIndex && !state.cachedFrameBuffer.isNull())
        return state.cachedFrameBuffer;
    // Let go before the next picture is awaited, so the old one does not hold memory during the
    // wait.
    state.cachedFrameBuffer = MoviePicture();
    state.cachedFrameIndex = index;
    FramePrefetcher::Frame frame = render.prefetcher->take(index);
    if (frame.failed || frame.picture.isNull())
        return std::nullopt;
    state.cachedFrameBuffer = std::move(frame.picture);
    return state.cachedFrameBuffer;
}

void ExportManager::appendAudioBuffer(Render& render) {
    MovieRenderState& state = render.state;
    // One buffer a turn, and more while the sound lags behind the pictures, so the two streams
    // lie side by side in the file.
    for (int appended = 0; appended < 64; ++appended) {
        if (render.audioReader->status() != RenderAudioReader::Status::Reading)
            return;
        // Suppose the pictures stand at 2.0 s and the next buffers start at 1.75, 1.85, 1.95 and
        // 2.05 s. All four are appended, and the last one ends the turn because it has caught up.
        // Once the pictures are done, each turn appends one buffer. The limit of 64 keeps a long
        // lag from holding up the pictures.
        std::optional<AudioSampleBuffer> buffer = render.audioReader->copyNextSampleBuffer();
        if (!buffer)
            return;
        if (!render.audioInput->appendSampleBuffer(*buffer))
            fdLog("render", QStringLiteral("audio buffer not properly appended"));
        // Moves on even when the append was refused, so a bad buffer cannot keep the sound from
        // reaching its target time.
        state.lastAudioTime = buffer->presentationTime;
        if (state.videoDone || state.lastAudioTime >= state.targetTime ||
            state.lastAudioTime >= state.currentTime)
            return;
    }
}

// Runs on the media queue and posts on the main thread. 2.5 s of a 10 s movie reads "25.00%". A
// target of zero counts as 100, which avoids dividing by zero, and a last frame past the target is
// capped at 100.
void ExportManager::dispatchMovieRenderProgressEvent(const MediaTime& presentationTime) {
    const double total = getActualPotentialVideoTimeGivenPossibleTitleCard().seconds();
    double percent = total > 0 ? presentationTime.seconds() / total * 100.0 : 100.0;
    percent = std::min(percent, 100.0);
    Dispatch::main([this, percent] {
        ProgressEvent event = ProgressEvent::createProgressEvent();
        event.progressValueString = QString::asprintf("%.2f%%", percent);
        NotificationCenter::defaultCenter().post(ProgressEvent::UPDATE, this,
                                                 {{ProgressEvent::KEY, QVariant::fromValue(event)}});
    });
}

// --- The end ---

void ExportManager::finishMovieExportAndSave(const std::shared_ptr<Render>& render) {
    if (!render->assetWriter || render->finished)
        return;
    render->finished = true;
    MovieWriter& writer = *render->assetWriter;

    std::optional<Error> error = render->failure;
    // An error outranks a cancel: if both happened, the result is Failed and the person is told.
    const bool cancelled = !error && m_cancelAllExports;
    if (cancelled || error) {
        // Nothing of a stopped render stays behind, not even the temporary movie.
        writer.cancelWriting();
    } else if (!writer.finishWriting() || writer.status() != MovieWriter::Status::Completed) {
        // Only a movie that is whole on disk counts: anything else is an error, never a success.
        error = writer.error().value_or(Error(MediaError::Domain, MediaError::WriteFailed,
                                              QStringLiteral("The movie could not be finished.")));
        writer.cancelWriting();
    }

    if (render->audioReader)
        render->audioReader->cancelReading();
    // Goes before the picture maker is reset below, because the draw callback points at it.
    render->prefetcher.reset();
    render->state.cachedFrameBuffer = MoviePicture();
    {
        std::lock_guard lock(m_mutex);
        // Publishes the final state for renderState, without the cached picture, which would
        // otherwise hold its memory between renders.
        m_state = render->state;
    }
    render->adaptor.reset();
    render->pictures.reset();
    render->audioReader.reset();
    render->videoInput.reset();
    render->audioInput.reset();
    render->assetWriter.reset();
#ifdef __GLIBC__
    // The render's buffers are gone; give their pages back rather than keep them for a next
    // render that may never come (glibc keeps freed memory of every thread's arena otherwise).
    malloc_trim(0);
#endif

    // What people see happens on the main thread, after every progress update already sent.
    if (cancelled || error) {
        const bool bufferFailure = render->bufferFailure;
        // endRender comes first and the completion last, so a completion may start the next render
        // at once. A cancel shows no alert.
        Dispatch::main([this, error, bufferFailure] {
            endRender();
            NotificationCenter::defaultCenter().post(ProgressEvent::END, this);
            if (bufferFailure)
                renderAlert(kCannotCreateVideo, 2000);
            else if (error)
                doErrorForVidExportForClosingApp(*error);
            reportRenderResult(
                {error ? MovieRenderResult::Outcome::Failed : MovieRenderResult::Outcome::Cancelled,
                 {},
                 error});
        });
        return;
    }
    const QString folder = render->destinationFolder;
    Dispatch::main([this, folder] { saveToProjectDirectory(folder); });
}

// Runs on the main thread and gives the finished movie its place in the project. A folder problem
// does not return early, because the render must still be ended, its progress closed and the
// result reported.
void ExportManager::saveToProjectDirectory(const QString& folder) {
    std::optional<Error> error;
    if (folder.isEmpty() || (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))) {
        error = Error(ErrorDomain::Posix, EACCES,
                      folder.isEmpty()
                          ? QStringLiteral("The movie has no folder to go into.")
                          : QStringLiteral("The movie folder \"%1\" cannot be created.").arg(folder));
        UserAlerts::postError(*error);
    }
    // A fresh UUID for each movie gives every export its own file name.
    const QString path = folder + QLatin1Char('/') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".mov");
    {
        std::lock_guard lock(m_mutex);
        m_lastVideoSavedPath = path;
    }
    // Skipped when the folder could not be made, so the folder error is the one reported.
    if (QFileInfo(folder).isDir()) {
        Error moveError;
        // Never replaces a file: an earlier movie is never lost to a failed render.
        if (!moveFileAtomically(temporaryMoviePath(), path, &moveError))
            error = moveError;
    }
    // Cleared before anything is posted, so an observer or the completion can start another
    // export.
    endRender();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(ProgressEvent::END, this);
    if (error) {
        center.post(EVT_ERROR_WRITE_ERROR, this);
        doErrorForVidExportForClosingApp(*error);
        reportRenderResult({MovieRenderResult::Outcome::Failed, {}, error});
    } else {
        center.post(EVT_VIDEO_EXPORT_SUCCESS, this);
        reportRenderResult({MovieRenderResult::Outcome::Saved, path, {}});
    }
}

void ExportManager::endRender() {
    // Drops the manager's share only; a block still waiting on the media queue keeps the Render
    // until it has run.
    m_render.reset();
    m_rendering = false;
}

// Emptying m_renderCompletion here makes a render report once, and the next export sets its own.
// Without a completion the result is dropped.
void ExportManager::reportRenderResult(const MovieRenderResult& result) {
    // Taken first: the completion may start the next render.
    const RenderCompletion completion = std::exchange(m_renderCompletion, {});
    if (completion)
        completion(result);
}

// Posts two alerts: the precise error first, then general advice about keeping the app open.
// Failures while writing and while saving both come here, but a missing picture has its own alert.
void ExportManager::doErrorForVidExportForClosingApp(const Error& error) {
    UserAlerts::postError(error);
    UserAlerts::post(
        QStringLiteral("Error Exporting Your Video"),
        QStringLiteral(
            "An error occurred during video render. In order to avoid this error in the future, please make "
            "sure not to close FrameDesk at any time during the video render process."));
}
