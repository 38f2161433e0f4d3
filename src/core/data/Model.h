#pragma once

#include "platform/foundation/Singleton.h"
#include "platform/store/ManagedObjectID.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class ManagedObjectContext;
class Project;
class Snapshot;
struct Notification;

// Owner of the main context's view of the projects: the ordered project list, the current
// project, the hidden default-settings project, project creation and project deletion.
// Used on the main thread, except deleteProjectOnBackgroundThread.
class Model {
  public:
    static Model* sharedModel() { return SharedInstance<Model>::get(); }

    static inline const QString EVT_CURRENT_PROJECT_CHANGED = QStringLiteral("currentProfileChangedEvent");
    // Name of the hidden project that holds the defaults of new projects.
    static inline const QString DEFAULT_PROJECT_NAME = QStringLiteral("DEFAULT NEW PROJECT");

    // Start-up with the main context: the frame-file base folder, the default-settings project
    // (made on the first start), the project list.
    void initialize(ManagedObjectContext* context);

    ManagedObjectContext* context() const { return context_; }
    // Every project except the default-settings project, in list order.
    const QList<Project*>& projects() const { return projects_; }
    // The default-settings project while that mode is on.
    Project* currentProject();
    // Posts EVT_CURRENT_PROJECT_CHANGED every time, also when the project did not change.
    void setCurrentProject(Project* project);
    bool setCurrentProjectBasedOnUniqueID(const QString& uniqueID);
    bool isInDefaultSettingsMode() const { return defaultSettingsMode_; }
    void setIsInDefaultSettingsMode(bool on) { defaultSettingsMode_ = on; }

    Project* getDefaultProjectSettingsForNewProjects();
    bool cameraErrorsAreSuppressed();

    int getTotalNumberOfSnapshotsForProject(Project* project);
    Snapshot* getLeastRecentSnapshotForProject(Project* project);
    Snapshot* getMostRecentSnapshotForProject(Project* project);
    // Refreshes the project in its own context, then its frames in frame order (orderingIndex,
    // then dateCreated). Works in whatever context the project lives in.
    QList<Snapshot*> getCurrentSnapshotsOrderedForProject(Project* project);
    QList<Snapshot*> getCurrentSnapshotsOrdered();

    // Saves the main context (main thread only; a failed save is logged).
    void saveAllData();
    // Calls onMain on the main queue after each save of the main context that deleted frames,
    // once the saver's own code is done. The observer goes with NotificationCenter's
    // removeObserver(owner).
    static void observeFrameDeletions(const void* owner, std::function<void()> onMain);

    // A new project with its saved camera settings and its five guide records, last in the list
    // (none only before initialize has given the model a context).
    Project* createNewProject(const QString& name);

    // Copies the default-settings project's settings and its soundtrack and voice-over folders onto
    // the project (main thread).
    void copyDefaultSettingsToProject(Project* project);

    // Deletes a saved project frame by frame, then its folders and record. Runs on a worker
    // thread with its own context and reports as a job of the progress protocol (object: the
    // model): UPDATE per frame, END on the main queue when done; after a stop request, CANCEL and
    // the project stays with its remaining frames. A stop comes from
    // setCancelAnyRunningDeletionProcesses or, when given, from CANCEL posted by cancelSource
    // (the overlay bound to the job). Changes to the list and the current project are made on
    // the main queue.
    void deleteProjectOnBackgroundThread(Project* project, const void* cancelSource = nullptr);
    void setCancelAnyRunningDeletionProcesses(bool cancel) { cancelDeletion_ = cancel; }
    bool cancelAnyRunningDeletionProcesses() const { return cancelDeletion_; }

    void updateData();
    void updateProjectsSortOrder();

    // Work of other areas that the model starts; each area sets its hook when it starts, and an
    // unset hook is skipped.
    struct Hooks {
        // The capture engine: select the front (true) or back camera.
        std::function<void(bool front)> selectCaptureCamera;
        // The capture engine: default CaptureResolutionPreset of a landscape or portrait project.
        std::function<std::optional<int>()> defaultShootingResolution;
        // The reminders: cancel every reminder of the project with this uniqueID.
        std::function<void(const QString& uniqueID)> deleteRemindersForProject;
    };
    void setHooks(Hooks hooks);
    Hooks hooks() const;

  private:
    // The save notice (ManagedObjectContext::DidSaveNotification) is of the main context and its
    // save deleted frames.
    bool mainContextSaveDeletedFrames(const Notification& saved) const;

    friend class SharedInstance<Model>;
    Model() = default;

    void removeProjectFromList(const ManagedObjectID& id);

    SingletonGuard singletonGuard_{QStringLiteral("Model")};
    ManagedObjectContext* context_ = nullptr;
    QList<Project*> projects_;
    Project* currentProject_ = nullptr;
    Project* defaultProject_ = nullptr;
    bool defaultSettingsMode_ = false;
    std::atomic<bool> cancelDeletion_{false};
    mutable std::mutex hooksMutex_;
    Hooks hooks_;
};
