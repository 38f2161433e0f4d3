#pragma once

#include "core/navigation/NavigationScreens.h"
#include "core/progress/ProgressView.h"
#include "core/screens/ActionSheetMode.h"
#include "core/screens/ProjectPicker.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "core/widgets/Toast.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <thread>

class AlertController;
class Project;
class Snapshot;

// The base of every screen that shows the current project's frames (summary, gallery, rendered
// movies; through AbstractViewForPics the playback and the cameras). One toolbox for all of them:
// missing previews made under a progress overlay; frames saved to the Photos library or a folder;
// a movie rendered and then watched, shared or deleted; the results of exports, shares and copies;
// cloning the project, copying frames between projects, reversing frame order, importing photos;
// and the action sheets of all of these, told apart by asMode (ActionSheetMode).
//
// Made with make<Screen>() (or construct and call setup() once): setup takes the sharing
// mediator, configures the listeners and makes the toast. Subclasses override the hooks and run
// the base first. Everything runs on the main thread; the preview batch runs on a thread of its
// own and reaches the screen through notifications only.
class AbstractPrevGenerationAndExport : public ViewController,
                                        public ViewControllerToast,
                                        public ActionSheetDelegate,
                                        public ForcedStatusBarHiding,
                                        public SuspendableScreen {
    Q_OBJECT
  public:
    explicit AbstractPrevGenerationAndExport(QWidget* parent = nullptr);
    ~AbstractPrevGenerationAndExport() override;

    template <class Screen, class... Args> static Screen* make(Args&&... args) {
        auto* screen = new Screen(std::forward<Args>(args)...);
        screen->setup();
        return screen;
    }

    // The user-defaults switch for saving into the project's album (absent counts as on).
    static inline const QString KEY_NON_DB_EXPORT_TO_CUSTOM_ALBUM =
        QStringLiteral("NonDBSettingsKeyExportCameraRollContentToCustomAlbum");

    // --- Set-up and hooks ---
    virtual void setup();
    virtual void configureListeners();
    // The tapped button of the sheet of asMode. The base handles modes 0, 1, 2, 3, 9, 10 and 13.
    void actionSheet(ActionSheet* actionSheet, int didDismissWithButtonIndex) override;
    void suspendOperations() override {}
    void reawakeFromInactiveState() override {}
    void setForceStatusBarHidden(bool hidden) override { forceStatusBarHidden_ = hidden; }
    void setNeedsStatusBarAppearanceUpdate() override {}

    // --- State ---
    std::uint32_t asMode() const { return asMode_; }
    void setAsMode(std::uint32_t mode) { asMode_ = mode; }
    ProgressView* progressView() const { return progressView_; }
    QString latestPathOfVideoToShare() const { return latestPathOfVideoToShare_; }
    void setLatestPathOfVideoToShare(const QString& path) { latestPathOfVideoToShare_ = path; }
    ViewController* theVideoPlayer() const { return theVideoPlayer_; }
    QString videoEstimatedTime() const { return videoEstimatedTime_; }
    QString videoEstimatedSizeOnDisk() const { return videoEstimatedSizeOnDisk_; }
    bool forceStatusBarHidden() const { return forceStatusBarHidden_; }
    bool currentlyCreatingImagePreviews() const { return currentlyCreatingImagePreviews_; }
    float videoTargetWidth() const { return videoTargetWidth_; }
    float videoTargetHeight() const { return videoTargetHeight_; }
    ViewController* movieExportSettings() const { return movieExportSettings_; }
    // The sheet shown last, while it is up.
    AlertController* currentActionSheet() const { return currentActionSheet_; }

    // --- Sheets ---
    // Sets asMode and shows the sheet with this screen as its controller.
    AlertController* showActionSheet(ActionSheetMode mode, const ActionSheetContent& content);
    // Mode 0; a project without frames gets "Project Contains No Photos" instead.
    virtual void displayExportActionSheet();
    // Mode 1 with the render title.
    void presentMovieExportActionSheet();
    // Mode 2.
    virtual void createShareVideoActionSheetWithTitle(const QString& title);
    // Mode 3: "Video created successfully!" right after a render, else "What would you like to do next?".
    virtual void createWatchOrShareActionsheetJustComplete(bool justComplete);
    void presentConfirmDeletionActionSheet();
    void presentDuplicateOrCopyAllActionSheet();
    void presentCopySelectedImagesToExistingProjectActionSheet();
    void presentImportPhotoFromCameraRollActionSheet();

    // --- Render ---
    // Size, length and size on disk of the movie a render of the current project would make.
    void calculatedExportedMovieSpecs();
    // "<w>x<h> (<orientation>) @ <fps> FPS\nLoops: ..\nEstimated Duration: ..\nVideo Quality: .."
    QString getRenderActionSheetTitle();
    // The overlay's details for the same render ("Est. Length").
    QString getRenderProgressDetails();
    void setProgressViewTitleAndDetailsForMovieExport();
    // Starts the render under a new overlay.
    void commenceExportOfMovie();
    // Shows the render settings; the render starts when they close with "Begin Render".
    void exportMovie();
    virtual void handleRequestFromMovieExportSettings(const Notification& notification);
    virtual void videoExportSuccess(const Notification& notification);
    virtual void videoExportError(const Notification& notification);
    void drmProtectionDetected(const Notification& notification);
    void cancelExport(const Notification& notification);

    // --- Watching and deleting the movie ---
    void watchRenderedVideoWithNativePlayer();
    void killAVPlayer();
    void deleteLastVideoAndWasUserInitiated(bool userInitiated);

    // --- Sharing the movie ---
    // The movie share behind a button of the mode-2 sheet, with the options of its destination.
    void shareVideo(SharingOperation operation);
    // {"description"} and, unless the user turned albums off, {"albumName": the project's name}.
    QVariantMap movieShareOptions() const;
    // Whether frames and movies go into the project's album (absent counts as yes).
    static bool exportsGoIntoProjectAlbum();
    void handleSharingNotifications(const Notification& notification);
    void handleALAAssetsHandlerNotification(const Notification& notification);

    // --- Frame export ---
    void exportSingleImageToCameraRoll(Snapshot* snapshot, bool andTrack);
    void beginExportOfAllImages();
    void setUpProgressViewForImagesExportWithTarget(const void* job);
    void beginThirdPartyExportOfAllImages();
    // Frames (with their numbers, for the file names) to a folder the user chooses, under the
    // export overlay, ending with doneToast.
    void exportFramesToFolder(const QList<Snapshot*>& frames, const QList<int>& numbers,
                              const QString& doneToast);
    virtual void singleImageExportSuccess(const Notification& notification);
    void selectedImageExportSuccess(const Notification& notification);
    void allImageExportSuccess(const Notification& notification);

    // --- Cloning, copying and order ---
    virtual void cloneCurrentProject();
    void copyAllImagesFromCurrentProjectToProject(Project* project);
    // The battery rule and the overlay titled `title` over a clone or copy about to start; false
    // when it may not start.
    bool beginCloningJobWithTitle(const QString& title) { return beginCloningJob(title); }
    void presentProjectChooserForCopyingImages();
    ProjectPicker* projectPicker() const { return projectPicker_; }
    virtual void userHasMadeProjectCloningChoice(const Notification& notification);
    virtual void cloningSuccess(const Notification& notification);
    // The frames a finished clone or copy left out (its end notice's count; 0 when none).
    static int skippedFrameCount(const Notification& notification);
    // "2 of 20 frames could not be copied because their original pictures could not be read"
    // (no full stop), and the whole message the frame screens show with it.
    static QString skippedFramesReason(const Notification& notification);
    static QString skippedFramesMessage(const Notification& notification);
    // The end of a completed clone or copy: the toast `title`, or, when frames were left out, an
    // alert titled so that names how many.
    void showCloningResult(const QString& title, const Notification& notification, double seconds);
    void cancelAllCloning(const Notification& notification);
    virtual void reverseOrderOfPhotos();
    // The frames at the (ascending, distinct) indexes swap their ordering indexes end for end.
    void reverseSelectSnapshots(const QList<Snapshot*>& snapshots, const QList<int>& usingIndexSet);

    // --- Import ---
    void importPhotosFromCameraRoll(int source);

    // --- Preview generation ---
    virtual void createPreviewImages();
    void detachPreviewImageCreationToNewThread();
    void cancelImagePreviewGeneration();
    virtual void imagePreviewGenerationEnded();

    // Frames of the current project were deleted by another part of the app (a frame deleted
    // once the companion or an auto-export has it) while this screen is the one shown: it shows
    // the frames as they are now. Screens that show no frames leave it empty.
    virtual void framesDeletedElsewhere() {}

    // --- Appearance guards (subclasses skip their appear / disappear work on false) ---
    bool shouldProceedWithWillAndDidAppearRoutines();
    bool shouldProceedWithWillAndDidDisppearRoutines();

    // This screen is what its navigation controller shows: the top of the stack, with nothing but
    // an alert or sheet presented over it.
    bool isVisibleScreen() const;
    // This screen is the top of its navigation stack.
    bool isTopOfNavigationStack() const;

  protected:
    void viewDidAppear(bool animated) override;

  private:
    // Shows a new overlay over the window for a job of this screen, makes it progressView_ and
    // hands its cancel request to onCancel for as long as the overlay is open.
    ProgressView* makeOverlayInWindow(const QString& title, const void* job,
                                      NotificationCenter::Handler onCancel,
                                      ObserverToken* cancelToken = nullptr);
    // Hands the overlay's cancel request to onCancel until the overlay closes.
    ObserverToken observeOverlayCancel(ProgressView* overlay, NotificationCenter::Handler onCancel);
    // The battery rule and the overlay of a clone or copy; false when it may not start.
    bool beginCloningJob(const QString& title);
    void presentPhotosErrorAlert(const QVariantMap& error);
    // The share needs a web browser and none is set up.
    void showMissingBrowserAlert(SharingOperation operation);
    void startPreviewThread(Project* project);
    void joinPreviewThread();

    std::uint32_t asMode_ = 0;
    QPointer<ProgressView> progressView_;
    QString latestPathOfVideoToShare_;
    QPointer<ViewController> theVideoPlayer_;
    QString videoEstimatedTime_;
    QString videoEstimatedSizeOnDisk_;
    bool justDismissedPresentedViewController_ = false;
    bool justDismissedByPresentingViewController_ = false;
    bool forceStatusBarHidden_ = false;
    QPointer<ViewController> movieExportSettings_;
    bool currentlyCreatingImagePreviews_ = false;
    float videoTargetWidth_ = 0;
    float videoTargetHeight_ = 0;
    QPointer<AlertController> currentActionSheet_;
    QPointer<ProjectPicker> projectPicker_;
    // Registrations that live only as long as one job or one modal screen.
    ObserverToken movieExportSettingsToken_;
    ObserverToken pickerBeginToken_;
    ObserverToken pickerCancelToken_;
    ObserverToken previewEndToken_;
    ObserverToken previewCancelToken_;
    Project* previewProject_ = nullptr;
    std::thread previewThread_;
};
