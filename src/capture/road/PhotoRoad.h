#pragma once

#include "capture/engine/TimedShoot.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

class ManagedObjectID;
class PersistentStoreCoordinator;
class Project;
class SerialQueue;
class Snapshot;

// The road of one photo without a screen: a request through the refusals and the rate limit to
// the capture engine, and the engine's photo through the guards (the session's disk budget, the
// room left, the battery, the frame limit) to its frame, staged on the project's queue and saved
// back on the main thread, then its preview job. The camera screen owns one and asks it for every
// photo; the road tells the screen what the screen must show (a photo dropped and why, a frame
// stored) through its Delegate. It also holds the timed shoot's state, whose counts are the
// session's.
//
// Refusals of a request, in order, the first one wins and says nothing: (the screen's own: the
// preview is hidden) the session is not running, the cameras are switching, the app may not take
// photos now, a blackout period is on (timer requests only), the rate limit.
//
// Main thread, except the preview jobs and the frame files, which run on queues of their own.
class PhotoRoad {
  public:
    // Minimum seconds between two shutter requests, and from any manual request to a volume one.
    static constexpr double MIN_SHUTTER_GAP = 0.1;
    static constexpr double MIN_VOLUME_GAP = 0.65;
    static constexpr int MAX_PREVIEW_JOBS = 3;
    // What one extra file of a session photo is taken to cost when the first photo cannot be
    // decoded to estimate it.
    static constexpr double FALLBACK_PREVIEW_ESTIMATE = 200000;
    static constexpr double THUMBNAIL_SIDE = 110;
    // Below this timer interval no previews are made during the shoot.
    static constexpr double PREVIEW_MIN_TIMER_INTERVAL = 2;
    // Above this processor load (percent) a timed shoot makes no more per-shot previews.
    static constexpr double PROCESSOR_REST_LOAD = 40;
    // Seconds between tries to record previews while the store cannot be written.
    static constexpr double PREVIEW_RECORD_RETRY = 5;
    static inline const QString PREVIEW_QUEUE_LABEL = QStringLiteral("com.ferrowgladden.PreprocessimagesQ");

    // Why the guards dropped an accepted photo (nothing of it is kept or counted).
    enum class Drop {
        // A timed shoot's or burst's photos would leave too little of the room it began with.
        SessionOutOfDiskSpace,
        // A timer photo past the shoot's frame limit.
        FrameLimitPassed,
        // Twice the photo is more than 5 % of the free room (the other triggers).
        OutOfDiskSpace,
        // The battery is too low to go on writing.
        LowBattery,
    };

    // What the road asks of the screen that owns it, and tells it. Main thread.
    class Delegate {
      public:
        virtual ~Delegate() = default;
        // Whether photos may be taken in the app's present state (asked after the session's own
        // refusals, before the blackout and the rate limit).
        virtual bool shouldTakePicsBasedOnUIApplicationState() = 0;
        virtual bool isCurrentlyPerformingTimedPhotoShoot() const = 0;
        // The display text of the blackout period on now, during a shoot.
        virtual std::optional<QString> isBlackoutPeriod() const = 0;
        // The CaptureInfo a request of this type sends.
        virtual QVariantMap captureInfoForRequest(int type, const QVariantMap& settings) const = 0;
        // A guard dropped a photo of this type: the screen ends what it must and says why.
        virtual void photoDropped(int type, Drop why) = 0;
        // An accepted photo's frame is stored (null: it was not kept), its preview job queued.
        virtual void photoStored(Snapshot* snapshot, int type) = 0;
    };

    PhotoRoad(Delegate& delegate, TimedShoot::SettingsSource shootSettings);
    // Runs the queued preview jobs first (they hold only ids); frames still being stored are
    // stored, without a report.
    ~PhotoRoad();
    PhotoRoad(const PhotoRoad&) = delete;
    PhotoRoad& operator=(const PhotoRoad&) = delete;

    // The schedule, limit and blackout periods of a timed shoot, and the session's counts.
    TimedShoot& timedShoot() { return shoot_; }
    const TimedShoot& timedShoot() const { return shoot_; }

    // --- Requests ---
    // True when the capture engine took the request (false: refused, nothing asked of it). A
    // timer request is counted as the shoot's.
    bool snapPhoto(int type, const QVariantMap& settings = {});
    bool
    determineIfSuccessiveCaptureRequestIsSlowEnoughForManualPhotosAndHandleVolumeTriggeredCaptures(int type);
    // The CaptureInfo of the current project for a request (its format, flash and quality
    // prioritisation, then the extras, a burst asking for speed) with the stored orientation.
    static QVariantMap captureInfoForCurrentProject(int type, const QVariantMap& settings, int orientation);

    // --- The engine's photo (main thread) ---
    // A timer photo after its shoot is dropped silently; a photo a guard drops is reported; one
    // that passes is counted and its files go to the project's queue, the frame saved here once
    // they are on disk.
    void acceptPhoto(const QByteArray& photoData, const QVariantMap& info);
    // Stores a photo's frame at once (files written and flushed on the calling thread).
    Snapshot* processPic(const QByteArray& photoData, const QVariantMap& info);
    // Main thread: the frame of files staged by Project::stageFrameFiles, in the project with
    // this id, with its preview flag, announced to the companion. Null when it was not kept.
    static Snapshot* storeStagedPic(const QString& stagedFolder, const QVariantMap& info,
                                    const ManagedObjectID& projectId);
    // Photos of this road accepted whose frame is not stored yet.
    int storesInFlight() const { return storesInFlight_; }
    // Runs the main queue until every accepted photo of every road is stored (or the time is up).
    static bool waitForStoredPhotos(int timeoutMs = 30000);

    // --- Guards ---
    // Whether bytes fit in usingRatio of the free room.
    bool checkForSufficientDiskSpaceWithBytes(double bytes, double usingRatio) const;
    // A timed shoot or burst begins: the free room now, nothing accumulated.
    void resetDiskSpaceCalculationsForTimedPhotoSessionOrBurst();
    double accumulatedBytesFromTimedPhotoSession() const { return accumulatedBytesFromTimedPhotoSession_; }
    double freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst() const {
        return freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst_;
    }
    // Set once the processor was seen too busy during a timed shoot: no more per-shot previews.
    bool processorShouldBeResting() const { return processorShouldBeResting_; }
    void setProcessorShouldBeResting(bool resting) { processorShouldBeResting_ = resting; }

    // --- Preview jobs ---
    // Makes the frame's previews in a context of its own, from the ids alone (any thread).
    static void processSnapshotPreviewImageOnSeparateThread(std::shared_ptr<PersistentStoreCoordinator> store,
                                                            const ManagedObjectID& project,
                                                            const ManagedObjectID& snapshot);
    static int previewJobsInFlight() { return previewJobsInFlight_.load(); }
    // Waits until the preview jobs queued so far have run.
    void waitForPreviewJobs();
    SerialQueue* serialQ() const { return serialQ_.get(); }

  private:
    static Project* currentProject();
    // The session disk accounting of timer and burst photos; false when the photo is dropped.
    bool acceptSessionPhoto(const QByteArray& photoData, const QVariantMap& info, int type);
    // After the guards: the files to the project's queue, the record saved back here.
    void storePhoto(const QByteArray& photoData, const QVariantMap& info, int type);
    // The rest once the frame is stored: the processor check, the preview job, the screen's part,
    // the frame's memory given back.
    void photoStored(Snapshot* snapshot, int type);
    void queuePreviewJob(Project* project, Snapshot* snapshot);
    // After the frame's preview job, on the main thread: previews the job made but could not
    // record in its own context are recorded in the main one, again later while the store cannot
    // be written (the user is told once).
    static void recordPreviewsMadeForFrame(const ManagedObjectID& snapshot);

    Delegate& delegate_;
    TimedShoot shoot_;
    std::unique_ptr<SerialQueue> serialQ_;
    // Lives as long as the road: a store that comes back later finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<double> dateAndTimeOfLastManualPhoto_;
    bool processorShouldBeResting_ = false;
    double freeDiskSpaceAtBeginningOfTimedPhotoSessionOrBurst_ = 0;
    double accumulatedBytesFromTimedPhotoSession_ = 0;
    double totalCurrentPixelsOfCapturedImages_ = 0;
    double heightForRetinaPreviewImagesInTimedPhotoSession_ = 0;
    double widthForRetinaPreviewImagesInTimedPhotoSession_ = 0;
    int storesInFlight_ = 0;
    // Main thread: the same over every road, also those gone since.
    static inline int allStoresInFlight_ = 0;
    static std::atomic<int> previewJobsInFlight_;
    // Main thread: a failed record of previews was told to the user and is being tried again.
    static inline bool previewRecordFailing_ = false;
};
