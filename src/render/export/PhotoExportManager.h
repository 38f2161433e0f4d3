#pragma once

#include "platform/foundation/Singleton.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Snapshot;
class ViewController;

// Writes frames as image files into a folder the user chose: a one-off export of all or the
// selected frames (after a folder chooser), the camera's auto-save of each new frame into the
// project's folder, the choice of that folder ahead of time and its re-choice when it cannot be
// reached.
//
// Each export is one job on the shared worker pool. Per frame it posts "evtProgressUpdate"
// ("i / n", from the job's thread) with the manager as object, and "evtProgressEnd" once on the
// main thread at the end (after a cancel too). Files are named by the frame number, 7 digits at
// least, with the original's extension ("0000012.jpg"); a name already in the folder becomes
// "copy_001_0000012.jpg" and so on. A file is never replaced: a name that turns up while the job
// runs moves the frame on to the next copy name. Each file is written whole under a hidden
// temporary name first, so a failure leaves no partial file.
//
// Jobs run side by side (bursts): each keeps its own errors and stop flag. `errors()` is the list
// of the export that finished last, and is that job's own list while its completion runs.
class PhotoExportManager {
  public:
    static PhotoExportManager* shared() { return SharedInstance<PhotoExportManager>::get(); }

    using Callback = std::function<void()>;
    // Receives the chosen folder, or an empty URL when the user chose none.
    using FolderCallback = std::function<void(const QUrl&)>;
    // Shows a folder chooser over the screen and answers through the callback, once.
    using FolderChooser = std::function<void(ViewController*, FolderCallback)>;

    // Alert texts.
    static inline const QString ERRORS_TITLE = QStringLiteral("Errors Encountered");
    static inline const QString ACCESS_ERROR_TITLE = QStringLiteral("Error Exporting Frame");
    static inline const QString ACCESS_ERROR_MESSAGE =
        QStringLiteral("There was an error accessing the directory: ");
    static inline const QString UNREACHABLE_TITLE_SUFFIX = QStringLiteral(" Folder Unreachable");
    static inline const QString UNREACHABLE_MESSAGE = QStringLiteral(
        "The external directory you have selected  for Auto Save is not currently reachable. This could be "
        "because the directory has moved, been deleted, renamed, or due to routine iOS security safeguards "
        "which "
        "automatically restrict access after a set time period.");
    static inline const QString RESELECT_DIRECTORY = QStringLiteral("RESELECT DIRECTORY");
    static inline const QString TURN_OFF_AUTO_SAVE = QStringLiteral("TURN OFF AUTO SAVE");

    // The chooser every flow uses (the composition root sets the desktop's folder dialog).
    static void setFolderChooser(FolderChooser chooser);
    static FolderChooser folderChooser();

    // Shows the folder chooser; once a folder is picked, writes the frames there with their
    // numbers (began runs when writing starts, complete when it ends without a cancel; alerts on).
    void chooseExternalTargetExportDirectoryAndBeginExportWithViewController(
        ViewController* viewController, const QList<Snapshot*>& snapshots, const QList<int>& snapshotIndexes,
        Callback exportBeganClosure, Callback exportCompleteClosure);
    // Shows the folder chooser for the auto-save folder: the callback hears the folder or an
    // empty URL.
    void chooseExternalTargetExportDirectoryForLaterUseWithViewController(
        ViewController* viewController, FolderCallback chooseDirectoryForLaterClosure);
    // The export without a chooser (the camera's auto-save): the completion runs on the main
    // thread unless the export was cancelled; read errors() in it to know whether every file
    // was written. With suppressErrorAlerts, no failure shows an alert (an unreachable folder
    // is then the job's error too, and the completion runs); without, an unreachable folder
    // shows the access alert and ends the job without a completion.
    void doPhotosExportWithUrl(const QUrl& url, const QList<Snapshot*>& snaps, const QList<int>& indexes,
                               Callback completedClosure, bool suppressErrorAlerts);
    // The "/<name> Folder Unreachable" question (through UserAlerts): "RESELECT DIRECTORY" shows
    // the chooser (the callback hears its answer), "TURN OFF AUTO SAVE" answers an empty URL.
    void allowUserToReselectInaccessibleDirectory(const QString& name, ViewController* viewController,
                                                  FolderCallback chooseDirectoryClosure);
    // Holds the folder open over a timed shoot: jobs skip their own access check while held.
    // False (after the access alert) when the folder cannot be reached; nothing is held then.
    bool manuallyAccessURLWithUrl(const QUrl& url);
    void manuallyRelinquishURLAccessWithUrl(const QUrl& url);
    bool folderAccessIsHeld() const { return currentDirectoryURLWasManuallySecurityScopeAccessed_.load(); }

    // YES stops every running export before its next frame.
    void setCancelExport(bool cancel);
    bool cancelExport() const { return cancelExport_.load(); }
    QStringList errors() const;

    // The chooser's answer for a chooser-started export.
    void documentPicker(const QUrl& didPickDocumentAtURL);

    // The name a frame gets: number padded to 7 digits, ".", extension in lower case; with
    // "copy_<k>_" in front (k from 001) while the name is among `taken` (lower-case names). None
    // for a negative number or an extension that is not a plain name part.
    static std::optional<QString> fileNameForFrame(long long number, const QString& extension,
                                                   const QSet<QString>& taken);
    // A name with no path in it: no separators, not "." or "..", not hidden.
    static bool isPlainFileName(const QString& name);
    // Whether a folder entry is one of the hidden files an export writes a frame into before it
    // gets its name (".0000012-tmp<random>.jpg").
    static bool isExportTemporaryName(const QString& name);

    // Tests: called halfway through writing each frame's file with its plain name; an errno
    // other than 0 makes that write fail as a full or failing disk would.
    using WriteFault = std::function<int(const QString& fileName)>;
    static void setWriteFaultForTesting(WriteFault fault);

  private:
    friend class SharedInstance<PhotoExportManager>;
    PhotoExportManager() = default;

    struct Job;
    struct PreparedFrame;
    struct WrittenFrame;
    // The job's frames read on the calling thread (ids, numbers, extensions), not yet started.
    std::shared_ptr<Job> prepareJob(const QList<Snapshot*>& snapshots, const QList<int>& numbers,
                                    Callback began, Callback completed, bool suppressErrorAlerts);
    void startExportJob(std::shared_ptr<Job> job, const QUrl& folder);
    void runExportJob(const std::shared_ptr<Job>& job);
    // The steps of a frame: read with its metadata written (ahead, on the job's reader); written
    // whole under a hidden temporary; flushed and given its name. Each sets the frame's error
    // when it stops it.
    std::optional<PreparedFrame> prepareFrame(Job& job, int index);
    std::optional<WrittenFrame> writePrepared(Job& job, PreparedFrame frame);
    void nameFrame(Job& job, const WrittenFrame& written);
    // Removes what killed runs left in the folder: the app's own hidden temporaries that no
    // writer holds any more.
    void removeAbandonedTemporaries(const QString& folder, const QStringList& entries);
    // Writes the bytes to a new hidden temporary beside `plainPath` and starts its write-back
    // (not yet flushed); answers its descriptor, locked while this writer holds it, or -1 with
    // errno set.
    int writeTemporary(const QString& plainPath, const QByteArray& data, QString* temporary);
    void finishJob(const std::shared_ptr<Job>& job);
    void forgetJob(const std::shared_ptr<Job>& job);
    void presentFolderChooser(ViewController* viewController, FolderCallback callback);

    mutable std::mutex mutex_;
    QStringList errors_;
    QList<std::shared_ptr<Job>> runningJobs_;
    // Temporaries being written by this process (a cleaner never takes them).
    QSet<QString> liveTemporaries_;
    std::atomic<bool> cancelExport_{false};
    std::atomic<bool> currentDirectoryURLWasManuallySecurityScopeAccessed_{false};

    // The chooser-started export waiting for its folder (main thread).
    std::shared_ptr<Job> pendingJob_;
};
