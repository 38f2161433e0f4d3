#pragma once

#include "platform/foundation/Singleton.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/store/ManagedObjectID.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class ManagedObjectContext;
class PersistentStoreCoordinator;
class Project;
class ViewController;

// Brings photos into a project: from the photo library through the album and photo picker, or
// from image files the user picks. Each picked photo becomes a frame (its original, previews,
// capture format, orientation and date) in a context of the worker's own; the picked files are
// read where they are and never written.
//
// Per photo the worker posts "evtProgressUpdate" ("p / n") with the manager as object on the main
// thread and waits for its delivery; at the end of every import that started it posts
// "evtProgressEnd" once, then "PhotoImportManagerImportSuccess" unless the import was cancelled
// or stopped. A file that cannot be read or decoded stops a file import with "Error Importing
// Image <n>"; a library photo that cannot be read is skipped and counted.
class PhotoImportManager {
  public:
    static PhotoImportManager* sharedImportManager() { return SharedInstance<PhotoImportManager>::get(); }

    // Sources of displayPhotoPicker.
    static constexpr int SOURCE_PHOTOS_LIBRARY = 0;
    static constexpr int SOURCE_FILES = 1;

    static inline const QString EVT_IMPORT_COMMENCED = QStringLiteral("PhotoImportManagerImportCommenced");
    static inline const QString EVT_IMPORT_SUCCESS = QStringLiteral("PhotoImportManagerImportSuccess");
    static inline const QString EVT_MEMORY_WARNING = QStringLiteral("evtPIMMemoryWarning");
    // User default: the user chose "Don't Show This Again" on the file-import disclaimer.
    static inline const QString EXTERNAL_SOURCE_POPUP_FLAG =
        QStringLiteral("PhotoImportManager_IMPORT_PHOTOS_EXTERNAL_SOURCE_POPUP_FLAG");

    static inline const QString DISCLAIMER_TITLE = QStringLiteral("Disclaimer");
    static const QString DISCLAIMER_MESSAGE;
    static inline const QString GOT_IT = QStringLiteral("Got It");
    static inline const QString DONT_SHOW_AGAIN = QStringLiteral("Don't Show This Again");
    static inline const QString GET_TIPS = QStringLiteral("Get Tips & Learn More");
    static inline const QString FILE_ERROR_TITLE = QStringLiteral("Error Importing Image %1");
    static const QString FILE_ERROR_MESSAGE;
    static inline const QString NO_PHOTOS_TITLE = QStringLiteral("No Photos Selected");
    static inline const QString NO_PHOTOS_MESSAGE = QStringLiteral("No photos were selected for import.");
    static inline const QString LIBRARY_ERROR_TITLE = QStringLiteral("Photo Import Error");
    static inline const QString LIBRARY_ERROR_MESSAGE = QStringLiteral(
        "There were errors attempting to import %1 %2. If images in the Pictures folder are kept in cloud "
        "storage, ensure you have an internet connection.");

    // The file types offered by the file picker, in order, and the file-name patterns of each.
    struct FileType {
        QString identifier;
        QStringList extensions;
    };
    static QList<FileType> importableFileTypes();
    // "*.jpg *.jpeg ..." of every type, for the file dialog's filter.
    static QStringList importableFilePatterns();

    // Shows a file picker over the screen for several image files and answers once with the
    // picked paths (empty when cancelled).
    using FilePicker = std::function<void(ViewController*, std::function<void(const QStringList&)>)>;
    // Shows the album and photo picker over the screen. `picked` may be called more than once
    // (an empty selection leaves the picker open); `cancelled` ends it. The returned close
    // function takes the picker away.
    struct LibraryPickerCallbacks {
        std::function<void(const QList<PhotoLibrary::Asset>&)> picked;
        std::function<void()> cancelled;
    };
    using LibraryPicker = std::function<std::function<void()>(ViewController*, LibraryPickerCallbacks)>;
    // Tests put their own pickers in place; an empty one restores the real one.
    static void setFilePicker(FilePicker picker);
    static void setLibraryPicker(LibraryPicker picker);
    // The help page of "Get Tips & Learn More".
    static QUrl importHelpURL();

    // Keeps the screen and the project (Model's current one) and shows the source's picker:
    // 0 the photo library, 1 files; any other value does nothing.
    void displayPhotoPicker(ViewController* viewController, Project* project, int option);

    // --- The file route ---
    void showDisclaimerAndThenPresentDocumentPicker();
    void presentUIDocumentPicker();
    void documentPickerWasCancelled();
    // The picked files, imported in file-name order (case-insensitive, digits by value).
    void documentPicker(const QStringList& didPickDocumentsAtPaths);
    static QStringList sortedByFileName(const QStringList& paths);

    // --- The library route ---
    void presentCameraRollPickers();
    void lumoImagePickerControllerDidFinishPicking(const QList<PhotoLibrary::Asset>& assets);
    void lumoImagePickerControllerDidCancel();
    void dismissPicker();

    // Asks the running import to stop before its next photo (any thread).
    void setCancelAllPhotoImport(bool cancel) { cancelAllPhotoImport_ = cancel; }
    bool cancelAllPhotoImport() const { return cancelAllPhotoImport_.load(); }
    // The screen that presents the pickers (main thread).
    ViewController* currentViewController() const;
    // An import is running (any thread).
    bool isImporting() const { return importing_.load(); }

  private:
    friend class SharedInstance<PhotoImportManager>;
    PhotoImportManager() = default;

    struct Target {
        ManagedObjectID projectId;
        std::shared_ptr<PersistentStoreCoordinator> store;
        QPointer<ViewController> presenter;
    };
    bool captureTarget(Target* target) const;
    void importFiles(const QStringList& paths, const Target& target);
    void importImagesOnBackgroundThread(const QList<PhotoLibrary::Asset>& assets, const Target& target);
    // One photo into the worker's context; false when the import must stop.
    enum class Stored { Frame, Unreadable, Stop };
    Stored storePhoto(const QByteArray& bytes, std::optional<int> captureFormat,
                      const QDateTime& fallbackDate, Project* project, ManagedObjectContext* context);
    void postProgressAndWait(long long position, long long total);
    void showNewFrames(const Target& target);
    // Algorithms of the end: save, refresh, END, success.
    void endImport(ManagedObjectContext* context, const Target& target);

    std::atomic<bool> cancelAllPhotoImport_{false};
    std::atomic<bool> importing_{false};
    // Main thread.
    QPointer<ViewController> currentViewController_;
    ManagedObjectID currentProjectId_;
    std::shared_ptr<PersistentStoreCoordinator> currentStore_;
    std::function<void()> closeLibraryPicker_;
};
