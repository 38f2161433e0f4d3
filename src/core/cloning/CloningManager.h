#pragma once

#include "platform/foundation/Singleton.h"
#include "platform/store/ManagedObjectID.h"

#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class ManagedObjectContext;
class PersistentStoreCoordinator;
class Project;
class Snapshot;
struct Notification;

// Duplicates a whole project (settings, soundtrack and voice-over folders, every frame) and
// copies all or some frames of one project into another. One job at a time: requests are made on
// the main thread; the frames are copied on a worker thread with a context of its own, reporting
// through the progress protocol with the manager as object, and every job ends with exactly one
// of EVT_COPY_IMAGES_COMPLETE or EVT_COPY_IMAGES_CANCELLED (on the main thread). A frame whose
// original cannot be read is skipped (its unfinished copy removed) and counted; the count travels
// with the end notice.
class CloningManager {
  public:
    static CloningManager* sharedCloningManager() { return SharedInstance<CloningManager>::get(); }
    ~CloningManager();

    // Posted with the manager as object and user info {SKIPPED_FRAME_COUNT, FRAME_COUNT}.
    static inline const QString EVT_COPY_IMAGES_COMPLETE = QStringLiteral("kCM_Copy_Images_Complete");
    static inline const QString EVT_COPY_IMAGES_CANCELLED = QStringLiteral("kCM_Copy_Images_Cancelled");
    // Frames left out because their original could not be read (int).
    static inline const QString SKIPPED_FRAME_COUNT = QStringLiteral("skippedFrameCount");
    // Frames the job was asked to copy (int).
    static inline const QString FRAME_COUNT = QStringLiteral("frameCount");

    // Keys of the job handed to the worker.
    static inline const QString FROM_PROJECT_ID = QStringLiteral("fromProjectID");
    static inline const QString TO_PROJECT_ID = QStringLiteral("toProjectID");
    static inline const QString OBJECT_IDS = QStringLiteral("objectIDs");

    // 0 while cloning a project, 1 while copying frames; the screens word their result by it.
    enum Mode { CloningProject = 0, CopyingFrames = 1 };

    // Main thread. A new project "<name> Copy" with the source's settings and audio folders, then
    // its frames copied on a worker. Ignored while a job runs.
    void cloneProject(Project* project);
    // Main thread. Copies the frames with the given object ids (all frames when none are given)
    // after the target's frames, in frame order. Ignored while a job runs.
    void copyImagesFromProject(Project* fromProject, Project* toProject,
                               const std::optional<QList<ManagedObjectID>>& usingSnapshots);
    // Any thread: the running job stops before its next frame.
    void cancelAllClones() { m_cancel = true; }
    int cloningMode() const { return m_cloningMode; }
    bool isBusy() const { return m_busy; }

    // Copies every setting of `fromProject` onto `toProject` and saves it (main thread).
    static void copySettingsFromProject(Project* fromProject, Project* toProject);
    // Copies the voice-over and imported-audio folders of the project (main thread).
    static void copyExternalFoldersAndFilesFromProject(Project* fromProject, Project* toProject);
    // Copies one frame into the project in `context` (the worker's). false when there is not
    // enough room or no frame was made: the job stops. When the original could not be copied the
    // copy is removed again (record and folder), `skipped` is set and the answer is true: the
    // job goes on with the next frame (false when even the removal cannot be saved).
    static bool copySnapshot(Snapshot* snapshot, Project* toProject, ManagedObjectContext* context,
                             bool* skipped = nullptr);

    static void notifyOfInsufficientHDSpace();
    // Main thread: UPDATE goes out unchanged, any other name anew with the manager as object and
    // the notification's user info.
    void dispatchEventMainThread(const Notification& notification);

    // Waits (delivering main-thread work meanwhile) until the running job has ended. Main thread;
    // for tests.
    void waitUntilIdle();
    // The app is quitting (main thread): the running job stops after its current frame, keeping
    // what it copied, and this returns once its worker has ended. The worker no longer waits for
    // the main thread, and no new job starts. Does nothing when no manager was ever made.
    static void cancelForQuit();

  private:
    friend class SharedInstance<CloningManager>;
    CloningManager() = default;

    // Claims the manager for a new job; false while one runs.
    bool beginJob();
    void startWorker(ManagedObjectContext* mainContext, const ManagedObjectID& from,
                     const ManagedObjectID& to, const std::optional<QList<ManagedObjectID>>& ids);
    void copyFrames(ManagedObjectContext* mainContext, ManagedObjectID from, ManagedObjectID to,
                    std::optional<QList<ManagedObjectID>> ids);
    // Worker: runs fn on the main thread and waits for it, unless the app quits meanwhile (then
    // fn never runs and the answer is false).
    bool runOnMainThreadAndWait(std::function<void()> fn);

    SingletonGuard m_singletonGuard{QStringLiteral("SharedCloningManager")};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_cloningMode{CloningProject};
    std::thread m_worker;
    // Guards m_quitting and the hand-overs of runOnMainThreadAndWait.
    std::mutex m_hopMutex;
    std::condition_variable m_hopDone;
    bool m_quitting = false;
};
