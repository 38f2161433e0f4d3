#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class Sharing;
class Snapshot;
class ViewController;

// The engines of other areas that the frame screens start, beside the render engine and the
// cloning manager, which they call directly. The composition root sets every part at start (its
// wiring check reads each member of Parts, so a part it leaves unset fails the start); the
// screens call them without asking whether they are there. Notices of an engine are recognised
// by the poster registered here, so an engine set after the screens were made is heard at once.
// Any thread.
class FrameScreenServices {
  public:
    FrameScreenServices() = delete;

    // Frames saved to the Photos library (the render engine's frame exports). Each posts its
    // result on the main thread with `engine` as object: "singleImageExportSuccess" {"snapshot"},
    // "selectedImageExportSuccess", "allImageExportSuccess".
    struct PhotosExport {
        const void* engine = nullptr;
        std::function<void()> exportAllImages;
        // frame, type (0: a single frame), info (none).
        std::function<void(Snapshot*, int, const QVariantMap&)> exportImage;
        // The given frames, in that order ("selectedImageExportSuccess" when done).
        std::function<void(const QList<Snapshot*>&)> exportSelectedImages;
        explicit operator bool() const { return engine != nullptr; }
    };

    // Frames written into a folder the user picks.
    struct FolderExport {
        // The job object of its progress notices.
        const void* manager = nullptr;
        // Presenting screen, frames, their 1-based numbers, began and completion callbacks.
        std::function<void(ViewController*, const QList<Snapshot*>&, const QList<int>&, std::function<void()>,
                           std::function<void()>)>
            chooseExternalTargetExportDirectoryAndBeginExport;
        std::function<void(bool)> setCancelExport;
        explicit operator bool() const { return manager != nullptr; }
    };

    // Result notices of the frame exports.
    static inline const QString EVT_SINGLE_IMAGE_EXPORT_SUCCESS = QStringLiteral("singleImageExportSuccess");
    static inline const QString EVT_SELECTED_IMAGE_EXPORT_SUCCESS =
        QStringLiteral("selectedImageExportSuccess");
    static inline const QString EVT_ALL_IMAGE_EXPORT_SUCCESS = QStringLiteral("allImageExportSuccess");
    // The Photos album service's error notice, user info {"error": {"code", "description",
    // "failureReason"}}.
    static inline const QString EVT_PHOTOS_LIBRARY_ERROR = QStringLiteral("kALAssetsLibraryHandler_Error");

    // A render-settings screen posts this with itself as object when it closes.
    static inline const QString EVT_MOVIE_EXPORT_SETTINGS_COMPLETE = QStringLiteral("complete");

    // Every part, as the composition root sets them.
    struct Parts {
        PhotosExport photosExport;
        FolderExport folderExport;
        // Every share of the frame screens (the sharing mediator).
        Sharing* sharing = nullptr;
        // The Photos album service's shared library: the poster of EVT_PHOTOS_LIBRARY_ERROR.
        const void* photosLibrary = nullptr;
        // Makes the modal render-settings screen (a MovieExportSettingsScreen).
        std::function<ViewController*()> makeMovieExportSettings;
        // Starts an import into the current project: presenting screen, source (0 the Photos
        // library, 1 another source).
        std::function<void(ViewController*, int)> importPhotos;
        // The review prompt's tryPromptForAppStoreReview.
        std::function<void()> tryPromptForAppStoreReview;
    };
    static Parts parts();

    static void setPhotosExport(PhotosExport part);
    static PhotosExport photosExport();
    static void setFolderExport(FolderExport part);
    static FolderExport folderExport();
    static void setSharing(Sharing* sharing);
    static Sharing& sharing();
    // Whether `object` posted a notice of the sharing wired (none: false).
    static bool isFromSharing(const void* object);
    static void setPhotosLibrary(const void* library);
    static const void* photosLibrary();
    static void setMakeMovieExportSettings(std::function<ViewController*()> make);
    static std::function<ViewController*()> makeMovieExportSettings();
    static void setImportPhotos(std::function<void(ViewController*, int)> import);
    static std::function<void(ViewController*, int)> importPhotos();
    static void setTryPromptForAppStoreReview(std::function<void()> prompt);
    static std::function<void()> tryPromptForAppStoreReview();
    // Opens a web page (a help page of the maker) through the app's launcher; when no browser
    // opens it, or the build has no address for it, an alert says so with its address.
    static void openURL(const QUrl& url);
    // The alert that a page the user was sent to did not open.
    static void sayPageNotOpened(const QUrl& url);
    static inline const QString PAGE_NOT_OPENED_TITLE = QStringLiteral("Could Not Open the Page");

    // Clears every part (tests).
    static void resetAll();
};

// What the frame screens ask of the render-settings screen made by makeMovieExportSettings.
class MovieExportSettingsScreen {
  public:
    virtual ~MovieExportSettingsScreen() = default;
    // True only when the user chose "Begin Render".
    virtual bool userWantsToProceedWithExport() const = 0;
};
