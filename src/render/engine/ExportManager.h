#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/PoolResult.h"
#include "platform/foundation/Singleton.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MovieWriter.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/store/ManagedObjectID.h"
#include "render/engine/MovieRenderState.h"
#include "render/engine/RenderAudio.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Project;
class QPainter;
class SerialQueue;
class Snapshot;

// What the render needs of one frame, read from its record on the main thread so that the
// workers that draw frames never touch the store.
struct RenderFrame {
    QString originalPath;
    // The stored orientation 0-7 (negative and unknown numbers read as 0).
    int imageOrientation = 0;
    QDateTime dateCreated;
};

// How a stored orientation puts a frame's stored pixels upright: a turn (degrees,
// counter-clockwise), a mirror about the vertical centre line after it, and whether the turned
// picture is drawn into the buffer's sides swapped.
struct RenderFrameOrientation {
    int angle = 0;
    bool mirrored = false;
    bool swapsSides = false;
};

// One render: a project's frames in order, at the render settings the project had when the job
// was made, and the folder the finished movie goes into.
struct MovieRenderJob {
    Project* project = nullptr; // main context, read on the main thread only
    QList<Snapshot*> snapshots;
    double playbackSpeed = 0;
    int numberOfLoops = 0;
    bool loopToEndOfAudio = false;
    double videoExportQuality = 0;
    QString destinationFolder;

    // The project as it stands: its frames in order, its render settings, its movie folder
    // (Documents/exportedvideos/<uniqueID>). Main thread.
    static MovieRenderJob forProject(Project* project);
};

// How a render ended.
struct MovieRenderResult {
    enum class Outcome { Saved, Cancelled, Refused, Failed };
    Outcome outcome = Outcome::Refused;
    QString path;               // Saved: the movie in the destination folder
    std::optional<Error> error; // Failed: why
};

// Renders a job into a QuickTime movie: its frames in order, each held as long as the job's
// frame rate says, repeated for its loops, each turned upright, fitted into the movie with black
// bars and stamped with its date, over the render's sound. The finished movie is moved into the
// job's destination folder.
//
// One render at a time. It is started on the main thread and written on the serial
// "mediaInputQueue" while a few workers draw the frames ahead; it reports through the progress
// protocol with this manager as object, ends with "videoExportSuccess", or an alert (through
// UserAlerts), or (cancelled) nothing but "evtProgressEnd", and then hands its result to the
// completion it was given.
class ExportManager {
  public:
    static ExportManager* sharedExportManager() { return SharedInstance<ExportManager>::get(); }
    ~ExportManager();

    // Posted with the manager as object.
    static inline const QString EVT_VIDEO_EXPORT_SUCCESS = QStringLiteral("videoExportSuccess");
    static inline const QString EVT_ERROR_WRITE_ERROR = QStringLiteral("kEMEvent_Error_Write_Error");
    static inline const QString EVT_DRM_PROTECTION_DETECTED = QStringLiteral("DRMProtectionDetected");

    // The description every rendered movie carries beside the project's name as its title.
    static inline const QString MOVIE_DESCRIPTION = QStringLiteral("Created with FrameDesk");

    // --- Render ---
    using RenderCompletion = std::function<void(const MovieRenderResult&)>;
    // Main thread. Renders the job; returns once writing has started, or after a refusal (alert
    // and "evtProgressEnd"). Refused at once while a render or a frame export runs. completion
    // runs on the main thread once the render has ended in any way, after its notices.
    void exportMovie(const MovieRenderJob& job, RenderCompletion completion = {});
    // Asks a running render (or frame export) to stop at its next step. Any thread.
    void cancelAllExports();
    bool cancelAllExportsRequested() const { return m_cancelAllExports.load(); }
    bool isRendering() const { return m_rendering.load(); }

    // Set when the finished movie is named, before it is moved into place.
    QString lastVideoSavedPath() const;
    // The movie length T in seconds of the render being prepared or run; fills the length fields
    // of the render state.
    float calculateEstimatedTime();
    MediaTime getActualPotentialVideoTimeGivenPossibleTitleCard() const;
    // Bits per second for a render quality (clamped to 0..1).
    static double calculateBpsBasedOnQuality(double quality);
    // The size of the movie a render writes for a target size of the project (whole pixels, its
    // sides even as the encoder keeps them).
    static QSize movieSizeForTarget(const QSizeF& target);
    static int getRenderedVideoOutputFPSforProject(Project* project);
    // tmp/temporarymoviefiles/tempmovie.mov.
    static QString temporaryMoviePath();
    // How many drawn frames of `size` a render with `workers` drawing threads keeps ahead of the
    // encoder at most.
    static int lookAheadFrames(QSizeF size, int workers);
    // The most memory a render's frames take, whatever its length: the look-ahead's pictures in
    // the movie's format (and the one being encoded and the one repeated), and per worker its
    // drawing buffer and one decode of a source of `sourceSize`.
    static qint64 frameMemoryBound(QSizeF size, QSize sourceSize, int workers);

    // The frames of the render (main context; main thread).
    QList<Snapshot*> currentSnapshots() const { return m_currentSnapshots; }
    // The render state as it stands (after a render: as it ended).
    MovieRenderState renderState() const;

    // --- Frames saved to the Photos library ---
    // ImageExportType: one frame, every frame of the current project in order, the given frames.
    enum ImageExportType { ImageExportTypeSingle = 0, ImageExportTypeAll = 1, ImageExportTypeSelected = 2 };
    // Posted on the main thread with the manager as object ("snapshot": the frame as void*).
    static inline const QString EVT_SINGLE_IMAGE_EXPORT_SUCCESS = QStringLiteral("singleImageExportSuccess");
    static inline const QString EVT_ALL_IMAGE_EXPORT_SUCCESS = QStringLiteral("allImageExportSuccess");
    static inline const QString EVT_SELECTED_IMAGE_EXPORT_SUCCESS =
        QStringLiteral("selectedImageExportSuccess");
    static inline const QString SNAPSHOT_KEY = QStringLiteral("snapshot");
    static inline const QString IMAGE_EXPORT_INDEX_KEY = QStringLiteral("imageExportIndex");
    // Absent or YES: frames also go into the album named after their project.
    static inline const QString EXPORT_TO_CUSTOM_ALBUM_KEY =
        QStringLiteral("NonDBSettingsKeyExportCameraRollContentToCustomAlbum");
    // Album refusals retried while the library's authorisation is not answered yet.
    static constexpr int MAX_ALBUM_RETRIES = 3;

    // Titles of what the user is told of frames whose picture could not be read.
    static inline const QString FRAME_NOT_SAVED_TITLE = QStringLiteral("Frame Not Saved");
    static inline const QString FRAMES_NOT_SAVED_TITLE = QStringLiteral("Not All Frames Saved");

    // Main thread. Starts the save of one frame; false when it was refused (disk, a picture that
    // cannot be read), after the alert and "evtProgressEnd". In a batch, a frame whose picture
    // cannot be read is passed over and named when the batch ends; the batch goes on (true).
    bool exportImage(Snapshot* snapshot, int forType, const QVariantMap& withInfo);
    void exportAllImages();
    void exportSelectedImages(const QList<Snapshot*>& snapshots);
    void recursiveExportImagesWithCurrentSnapshotsStartingWithIndex(int index);
    void recursiveExportSelectedImagesWithSnapshotsStartingWithIndex(int index);
    void completeImageSavingWithType(int type, Snapshot* withSnapshot);
    bool isExportingImages() const { return m_imageBatchRunning.load(); }
    PhotoLibrary* albumsLibary() const;

    // --- Frame drawing ---
    static RenderFrameOrientation orientationDrawingFor(int storedOrientation);
    // Main thread: the frame's render description.
    static RenderFrame renderFrameFor(Snapshot* snapshot);
    // Main thread: the frame drawn at the size of the render being prepared or run.
    QImage pixelBufferFromSnapshot(Snapshot* snapshot);
    // Any thread: the frame's original turned upright, fitted into a black buffer of `size`,
    // stamped with its date. A picture that cannot be read leaves the buffer black (the stamp is
    // still drawn). A null image only when the buffer itself cannot be made.
    QImage pixelBufferFromSnapshot(const RenderFrame& frame, QSizeF size, int withAddedRotation);
    // A black 32-bit buffer; null when it cannot be allocated.
    QImage createPixelBufferWithSize(QSizeF size);
    // Draws the frame into `buffer` (black, of the movie's size) as pixelBufferFromSnapshot does.
    // `decoded`, when given, lends its memory to the decode and gets the decoded picture back,
    // so a worker drawing frame after frame reuses one decode buffer.
    static void drawFrameInto(QImage& buffer, const RenderFrame& frame, int withAddedRotation,
                              QImage* decoded);
    // What a drawing worker keeps from frame to frame: its drawing buffer, its decode (32-bit, or
    // a JPEG's planes) and the stamp's rows.
    struct FrameScratch {
        QImage buffer;
        QImage decoded;
        YCbCrPlanes planes;
        QImage stampRows;
    };
    // The frame made straight in the movie's format when it needs no turn, mirror or bars: the
    // picture scaled and converted in one pass (a JPEG from its own planes, else from its 32-bit
    // decode), the stamp drawn on the rows it covers and laid over them. The same picture as
    // drawing it, without a 32-bit frame; nullopt when the frame needs drawing.
    static std::optional<MoviePicture> moviePictureStraight(const RenderFrame& frame, QSize size,
                                                            const MoviePictureMaker& maker,
                                                            FrameScratch* scratch);
    // Draws `image` turned by `withRotation` degrees (counter-clockwise) and mirrored into the
    // box forWidth x andHeight as seen from the unturned image, centred with black bars when the
    // shapes differ by more than 4 %, stretched otherwise. The painter's transform is left as it
    // came.
    static void drawImageInContext(QPainter* context, double forWidth, double andHeight,
                                   const QImage& andImage, int withRotation, bool isMirrored);

    // --- What other areas and tests plug in ---
    struct Hooks {
        // The render's sound; unset: the silent track as long as the movie.
        std::function<std::unique_ptr<RenderAudioReader>(const RenderAudioRequest&)> makeAudioReader;
        // Frame buffers; unset: createPixelBufferWithSize's own allocation.
        std::function<QImage(QSizeF)> createPixelBuffer;
    };
    void setHooks(Hooks hooks);
    Hooks hooks() const;
    // Threads that draw frames ahead of the encoder; 0 picks from the machine's cores.
    void setFrameDrawingWorkers(int workers);
    int frameDrawingWorkers() const;

  private:
    friend class SharedInstance<ExportManager>;
    ExportManager();

    struct Render;

    // Steps of a render, in order.
    bool prepareForMovieExport();
    void releaseAndNullifyAllObjects();
    void getAndSetCurrentProjectData();
    void killSavedPxBufRef();
    bool setFilePathsAndDirectoriesForMovieExport();
    void prepareAudioForMovieRender();
    bool prepareVideoForMovieRender();
    bool createAssetWriter();
    // Starts writing; false (after its alert) when the movie cannot be started.
    bool assembleAndWriteVideo();
    // One turn of the pull loop on the media queue; false once the render has ended.
    bool pullLoopIteration(const std::shared_ptr<Render>& render);
    std::optional<MoviePicture> getFrameBuffer(Render& render, int index);
    void appendAudioBuffer(Render& render);
    void dispatchMovieRenderProgressEvent(const MediaTime& presentationTime);
    void finishMovieExportAndSave(const std::shared_ptr<Render>& render);
    void saveToProjectDirectory(const QString& folder);
    void doErrorForVidExportForClosingApp(const Error& error);
    void endRender();
    // Hands the render's result to its completion (once).
    void reportRenderResult(const MovieRenderResult& result);

    // Frames to Photos, the steps after the write (main thread).
    void recursiveExportImages(int type, int index);
    void imageWriteCompleted(const ManagedObjectID& frame, int type, const QVariantMap& info,
                             const QString& album, const QUrl& url, const std::optional<Error>& error);
    void addImageToAlbum(const ManagedObjectID& frame, int type, const QVariantMap& info,
                         const QString& album, const QUrl& url, int attempt);
    void imageSavingCompletion(const ManagedObjectID& frame, int type, const QVariantMap& info,
                               const std::optional<Error>& error);
    const QList<ManagedObjectID>& imageBatch(int type) const;
    void endImageBatch();
    // A frame whose picture cannot be read: a batch notes it and goes on with the next frame, a
    // single frame is reported at once.
    void passOverUnreadableFrame(Snapshot* snapshot, int type, int index, const std::optional<Error>& error);
    // The batch's end, when frames were passed over: how many were saved and which were not.
    QString framesNotSavedMessage(int type) const;
    // Reads the next few frames of a batch after `index` and has the library write them ahead,
    // so the disk works while the current one is saved (the batch still saves one at a time).
    void stageFramesAfter(int type, int index);

    SingletonGuard m_singletonGuard{QStringLiteral("ExportManager")};

    std::atomic<bool> m_cancelAllExports{false};
    std::atomic<bool> m_rendering{false};
    std::atomic<bool> m_imageBatchRunning{false};

    // Main thread.
    QList<Snapshot*> m_currentSnapshots;
    // The frames of a Photos batch, by id (a frame deleted meanwhile is passed over).
    QList<ManagedObjectID> m_imageExportSnapshots;
    QList<ManagedObjectID> m_selectedImagesForExport;
    // The frames of the running batch written ahead, in batch order.
    struct StagedFrame {
        ManagedObjectID frame;
        int index = 0;
        std::shared_ptr<PhotoLibrary::StagedImage> image;
        qint64 size = 0;
        QString extension;
        // Whether its picture decodes, found on the worker pool meanwhile (none: it does).
        PoolResult<std::optional<Error>> pictureProblem;
    };
    std::deque<StagedFrame> m_stagedFrames;
    // The frames of the running batch passed over: their numbers and why.
    struct FrameNotSaved {
        int number = 0;
        QString reason;
    };
    QList<FrameNotSaved> m_framesNotSaved;
    // The frames of the running batch in the library so far.
    int m_framesSaved = 0;
    Project* m_project = nullptr;
    MovieRenderJob m_job;
    RenderCompletion m_renderCompletion;
    std::shared_ptr<Render> m_render;
    std::unique_ptr<SerialQueue> m_mediaInputQueue;

    mutable std::mutex m_mutex; // guards what the media queue and the main thread share below
    QString m_lastVideoSavedPath;
    MovieRenderState m_state;
    MediaTime m_soundtrackDuration = MediaTime::zero(); // of the render being prepared or run
    QSizeF m_renderSize;
    Hooks m_hooks;
    int m_workers = 0;
};
