// Set-up, listeners, the sheets and their dispatch, and the appearance guards of the frame
// screens' base. The actions live in the other AbstractPrevGenerationAndExport*.cpp files.
#include "core/screens/AbstractPrevGenerationAndExport.h"

#include "core/cloning/CloningManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "render/engine/ExportManager.h"
#include "sharing/share/Sharing.h"

namespace {

// Runs a notice's handler on the main thread, and only while the screen is there.
template <class Handler>
NotificationCenter::Handler onMainThread(AbstractPrevGenerationAndExport* screen, Handler handler) {
    // The screen is held through a QPointer, which turns null when the screen is destroyed. The
    // returned handler can therefore outlive the screen, and every path tests the guard right
    // before calling the handler.
    QPointer<AbstractPrevGenerationAndExport> guard(screen);
    return [guard, handler](const Notification& notification) {
        // A notice that arrives on the main thread is handled at once, before the handler returns
        // to its caller. One from another thread is queued and runs later, so the two routes
        // differ in timing.
        if (Dispatch::isMainThread()) {
            if (guard)
                handler(guard.data(), notification);
            return;
        }
        // The notification is captured by value because the reference ends with this call, while
        // the queued block runs afterwards. The guard is tested inside the block, on the main
        // thread, since the screen can go while the block waits.
        Dispatch::main([guard, handler, notification] {
            if (guard)
                handler(guard.data(), notification);
        });
    };
}

} // namespace

AbstractPrevGenerationAndExport::AbstractPrevGenerationAndExport(QWidget* parent) : ViewController(parent) {}

AbstractPrevGenerationAndExport::~AbstractPrevGenerationAndExport() {
    // Drops what was registered with this screen as owner, in configureListeners and for single
    // jobs. The address must be the one passed there as owner; a pointer to another base class of
    // this object could have a different value.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    // The abort request has to come before the join below, otherwise closing the screen would wait
    // for the whole remaining batch instead of for the point where the batch notices the request.
    if (previewProject_ != nullptr && currentlyCreatingImagePreviews_)
        previewProject_->setImageCreationShouldBeAborted(true);
    // Destroying a std::thread that is still joinable terminates the program, so the thread is
    // joined even when the batch has ended or was cancelled earlier.
    joinPreviewThread();
}

// Kept out of the constructor because configureListeners is virtual: during base construction the
// call would not reach a subclass's override. make() calls this once the whole object exists.
void AbstractPrevGenerationAndExport::setup() {
    configureListeners();
    makeToast();
}

void AbstractPrevGenerationAndExport::configureListeners() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* owner = this;

    // Both ways a copy can end lead to the same virtual method. The base version of cloningSuccess
    // drops the cancelled notice by its name, while an override gets to see both.
    CloningManager* cloning = CloningManager::sharedCloningManager();
    for (const QString& name :
         {CloningManager::EVT_COPY_IMAGES_COMPLETE, CloningManager::EVT_COPY_IMAGES_CANCELLED})
        center.addObserver(name, cloning,
                           onMainThread(this, [](auto* s, const Notification& n) { s->cloningSuccess(n); }),
                           owner);

    ExportManager* render = ExportManager::sharedExportManager();
    center.addObserver(
        ExportManager::EVT_DRM_PROTECTION_DETECTED, render,
        onMainThread(this, [](auto* s, const Notification& n) { s->drmProtectionDetected(n); }), owner);
    center.addObserver(ExportManager::EVT_VIDEO_EXPORT_SUCCESS, render,
                       onMainThread(this, [](auto* s, const Notification& n) { s->videoExportSuccess(n); }),
                       owner);
    center.addObserver(ExportManager::EVT_ERROR_WRITE_ERROR, render,
                       onMainThread(this, [](auto* s, const Notification& n) { s->videoExportError(n); }),
                       owner);

    // The engines below may register after this screen was made: their notices are recognised
    // by the poster registered at the time they arrive.
    using Handler = void (AbstractPrevGenerationAndExport::*)(const Notification&);
    // Pairs each notice with the member function that answers it. Calling through a member pointer
    // still dispatches virtually, so a subclass's override of singleImageExportSuccess is the one
    // that runs.
    const std::pair<QString, Handler> photosExports[] = {
        {FrameScreenServices::EVT_SINGLE_IMAGE_EXPORT_SUCCESS,
         &AbstractPrevGenerationAndExport::singleImageExportSuccess},
        {FrameScreenServices::EVT_ALL_IMAGE_EXPORT_SUCCESS,
         &AbstractPrevGenerationAndExport::allImageExportSuccess},
        {FrameScreenServices::EVT_SELECTED_IMAGE_EXPORT_SUCCESS,
         &AbstractPrevGenerationAndExport::selectedImageExportSuccess},
    };
    for (const auto& entry : photosExports)
        center.addObserver(entry.first, nullptr,
                           onMainThread(this,
                                        [handler = entry.second](auto* s, const Notification& n) {
                                            // The engine is looked up for each notice, not once at
                                            // registration. The null test matters: without it, a
                                            // notice posted with no object would match while no
                                            // engine is registered.
                                            const void* engine = FrameScreenServices::photosExport().engine;
                                            if (engine != nullptr && n.object == engine)
                                                (s->*handler)(n);
                                        }),
                           owner);

    // These are heard from any poster, and ProgressEvent::CANCEL is also what other jobs' overlays
    // can send. The isFromSharing test keeps a cancelled export or clone from being treated as a
    // cancelled share.
    for (const QString& name :
         {Sharing::EVT_SHARING_SUCCESSFUL, Sharing::EVT_SHARING_CANCELLED_BY_USER,
          Sharing::EVT_SHARING_FAILED, Sharing::EVT_THIRD_PARTY_APP_NOT_INSTALLED, ProgressEvent::CANCEL})
        center.addObserver(name, nullptr,
                           onMainThread(this,
                                        [](auto* s, const Notification& n) {
                                            if (FrameScreenServices::isFromSharing(n.object))
                                                s->handleSharingNotifications(n);
                                        }),
                           owner);

    // Only the main context's saves: a screen's own deletions on a worker context end with a
    // notice of their own, and one on the main context has caught up when this runs.
    QPointer<AbstractPrevGenerationAndExport> self(this);
    // This callback carries no notification, so it cannot go through onMainThread and brings its
    // own guard. A screen that is covered or further down the stack skips the refresh.
    Model::observeFrameDeletions(owner, [self] {
        if (self && self->isVisibleScreen())
            self->framesDeletedElsewhere();
    });

    center.addObserver(FrameScreenServices::EVT_PHOTOS_LIBRARY_ERROR, nullptr,
                       onMainThread(this,
                                    [](auto* s, const Notification& n) {
                                        // Same rule as for the photos engine above: the library is
                                        // looked up on arrival, and with none registered no notice
                                        // is accepted.
                                        const void* library = FrameScreenServices::photosLibrary();
                                        if (library != nullptr && n.object == library)
                                            s->handleALAAssetsHandlerNotification(n);
                                    }),
                       owner);
}

// --- Sheets ---

AlertController* AbstractPrevGenerationAndExport::showActionSheet(ActionSheetMode mode,
                                                                  const ActionSheetContent& content) {
    // The mode is what later gives a button index its meaning in actionSheet, so it is set before
    // the sheet appears. Every sheet method below comes through here, which keeps mode and content
    // in step.
    asMode_ = mode;
    currentActionSheet_ = GlobalFunctions::addActionSheetPresentationPopupWithActions(
        content.buttons, content.title, content.cancel, this, content.destructive);
    return currentActionSheet_;
}

void AbstractPrevGenerationAndExport::displayExportActionSheet() {
    Model* model = Model::sharedModel();
    // The count is taken from the model at the moment of the tap. With no frames, asMode_ and
    // currentActionSheet_ keep their earlier values, because showActionSheet is not reached.
    if (model->getTotalNumberOfSnapshotsForProject(model->currentProject()) < 1) {
        GlobalFunctions::sendUserAlertWithTitle(QStringLiteral("Project Contains No Photos"),
                                                QStringLiteral("There are no photos to export."));
        return;
    }
    showActionSheet(ActionSheetModeExport, ActionSheetContents::contentFor(ActionSheetModeExport));
}

void AbstractPrevGenerationAndExport::presentMovieExportActionSheet() {
    showActionSheet(ActionSheetModeRenderMovie,
                    ActionSheetContents::contentFor(ActionSheetModeRenderMovie, getRenderActionSheetTitle()));
}

void AbstractPrevGenerationAndExport::createShareVideoActionSheetWithTitle(const QString& title) {
    showActionSheet(ActionSheetModeShareVideo,
                    ActionSheetContents::contentFor(ActionSheetModeShareVideo, title));
}

// The flag goes to the content alone. The mode is the same either way, so actionSheet reads the
// buttons identically after a fresh render and on a later visit.
void AbstractPrevGenerationAndExport::createWatchOrShareActionsheetJustComplete(bool justComplete) {
    showActionSheet(ActionSheetModeWatchOrShare, ActionSheetContents::watchOrShare(justComplete));
}

void AbstractPrevGenerationAndExport::presentConfirmDeletionActionSheet() {
    showActionSheet(ActionSheetModeConfirmVideoDeletion,
                    ActionSheetContents::contentFor(ActionSheetModeConfirmVideoDeletion));
}

void AbstractPrevGenerationAndExport::presentDuplicateOrCopyAllActionSheet() {
    showActionSheet(ActionSheetModeDuplicateOrCopyAll,
                    ActionSheetContents::contentFor(ActionSheetModeDuplicateOrCopyAll));
}

void AbstractPrevGenerationAndExport::presentCopySelectedImagesToExistingProjectActionSheet() {
    showActionSheet(ActionSheetModeCopySelectedFrames,
                    ActionSheetContents::contentFor(ActionSheetModeCopySelectedFrames));
}

void AbstractPrevGenerationAndExport::presentImportPhotoFromCameraRollActionSheet() {
    showActionSheet(ActionSheetModeImportPhotos,
                    ActionSheetContents::contentFor(ActionSheetModeImportPhotos));
}

// Turns a zero-based button index into an action, using the mode stored by showActionSheet. Some
// branches open a further sheet and so change asMode_ while this method runs; the switch has
// already read its value by then. For example, index 0 under Export opens the render sheet, and
// the next index 0 then arrives under RenderMovie and starts the render. An index without a branch
// does nothing.
void AbstractPrevGenerationAndExport::actionSheet(ActionSheet*, int index) {
    // A late button of an older sheet is read under the mode of the sheet shown last.
    switch (asMode_) {
    case ActionSheetModeExport:
        if (index == 0)
            presentMovieExportActionSheet();
        else if (index == 1)
            beginExportOfAllImages();
        else if (index == 2)
            beginThirdPartyExportOfAllImages();
        break;
    case ActionSheetModeRenderMovie:
        if (index == 0)
            commenceExportOfMovie();
        else if (index == 1)
            exportMovie();
        break;
    case ActionSheetModeShareVideo:
        // Two things must hold for a share: the index maps to a choice, and that choice carries an
        // operation. If either is missing, control falls to the test below.
        if (const std::optional<ShareChoice> choice =
                ActionSheetContents::shareChoice(ActionSheetModeShareVideo, index);
            choice && choice->operation) {
            // The button order of this sheet is known to ActionSheetContents alone, so adding a
            // destination there needs no new index here.
            shareVideo(*choice->operation);
        } else if (index == ActionSheetContents::contentFor(ActionSheetModeShareVideo).buttons.size()) {
            // The index just past the last listed button leads here, for example 4 when there are
            // four buttons. The prompt may be empty, in which case nothing is shown.
            if (const auto prompt = FrameScreenServices::tryPromptForAppStoreReview())
                prompt();
        }
        break;
    case ActionSheetModeWatchOrShare:
        if (index == 0) {
            createShareVideoActionSheetWithTitle(ActionSheetContents::hashtagTitle());
        } else if (index == 1) {
            watchRenderedVideoWithNativePlayer();
        } else if (index == 2) {
            // Deletion takes a second sheet: this one merely asks, and the movie is deleted from
            // the ConfirmVideoDeletion case.
            presentConfirmDeletionActionSheet();
        } else if (index == 3) {
            if (const auto prompt = FrameScreenServices::tryPromptForAppStoreReview())
                prompt();
        }
        break;
    case ActionSheetModeConfirmVideoDeletion:
        // Index 1 backs out of the deletion and returns to the previous sheet, with false because
        // the render is no longer news.
        if (index == 0)
            deleteLastVideoAndWasUserInitiated(true);
        else if (index == 1)
            createWatchOrShareActionsheetJustComplete(false);
        break;
    case ActionSheetModeDuplicateOrCopyAll:
        // Index 1 leaves asMode_ as it is while the project chooser is open, and
        // userHasMadeProjectCloningChoice relies on that mode to start the copy. Index 2 passes
        // the current project as the target, so it is both source and destination and its frames
        // are duplicated in place.
        if (index == 0)
            cloneCurrentProject();
        else if (index == 1)
            presentProjectChooserForCopyingImages();
        else if (index == 2)
            copyAllImagesFromCurrentProjectToProject(Model::sharedModel()->currentProject());
        else if (index == 3)
            reverseOrderOfPhotos();
        break;
    case ActionSheetModeImportPhotos:
        // The index itself is handed on as the import source, so the order of the buttons in this
        // sheet is part of the contract with the importer. Other indexes are ignored.
        if (index == 0 || index == 1)
            importPhotosFromCameraRoll(index);
        break;
    // ActionSheetModeCopySelectedFrames, though shown by a method above, has no case and ends up
    // here. Acting on it is up to a subclass's override.
    default:
        break;
    }
}

// --- Visibility and appearance ---

bool AbstractPrevGenerationAndExport::isTopOfNavigationStack() const {
    // A screen without a navigation controller gets false, so callers that also serve such screens
    // need a second test, as the appearance guards below have.
    NavigationController* nav = navigationController();
    return nav != nullptr && nav->topViewController() == this;
}

bool AbstractPrevGenerationAndExport::isVisibleScreen() const {
    // An alert or sheet over the screen leaves it the one the user sees; any other screen
    // presented over it (an overlay, the player, a picker) does not.
    ViewController* presented = presentedViewController();
    const bool uncovered = presented == nullptr || qobject_cast<AlertController*>(presented) != nullptr;
    // Inside a navigation controller the top position decides and the appearance state is not
    // consulted. Outside one there is no stack to ask, so the screen must have finished appearing.
    if (NavigationController* nav = navigationController())
        return nav->topViewController() == this && uncovered;
    return uncovered && appearanceState() == AppearanceState::Appeared;
}

// Keeps state between calls: the will-appear call can leave a flag that the did-appear call
// consumes. Each of the two routines should therefore ask once and keep the answer, since an extra
// call could use up the flag.
bool AbstractPrevGenerationAndExport::shouldProceedWithWillAndDidAppearRoutines() {
    if (isTopOfNavigationStack()) {
        if (ViewController* presented = presentedViewController()) {
            // A modal screen going away uncovers this one: its will-appear remembers that, and
            // its did-appear (which still sees the leaving screen here) forgets it again.
            justDismissedPresentedViewController_ =
                presented->isBeingDismissed() && appearanceState() != AppearanceState::Appeared;
            return false;
        }
        // Nothing is presented and no dismissal was remembered, so this is an ordinary arrival by
        // push or pop and the subclass does its work.
        if (!justDismissedPresentedViewController_)
            return true;
        // The dismissed screen was already gone by this call. The remembered flag still marks the
        // appearance as an uncovering, so it is refused once and the flag is cleared for the next
        // real arrival.
        justDismissedPresentedViewController_ = false;
        return false;
    }
    // Reached when the screen is not on top of a stack, which includes having no navigation
    // controller. Being presented itself is then the one kind of appearance that counts.
    if (isBeingPresented())
        return true;
    justDismissedPresentedViewController_ = false;
    return false;
}

bool AbstractPrevGenerationAndExport::shouldProceedWithWillAndDidDisppearRoutines() {
    // Second half of a pair: the first call found a presenter and set the flag. This one answers
    // true without looking again, because the presenter link may be gone by the time the screen
    // has disappeared.
    if (justDismissedByPresentingViewController_) {
        justDismissedByPresentingViewController_ = false;
        return true;
    }
    // No longer on top means the screen was popped or another was pushed over it, and in both
    // cases the subclass should do its leaving work.
    if (!isTopOfNavigationStack())
        return true;
    if (presentingViewController() != nullptr) {
        justDismissedByPresentingViewController_ = true;
        return true;
    }
    // Still on top and without a presenter: something was merely presented over this screen, so
    // its running work is left alone.
    return false;
}

void AbstractPrevGenerationAndExport::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The player that covered this screen is going: offer what to do next. During this did-appear
    // the player is still named as presented, and a sheet shown now would go over it and with it:
    // the sheet comes at the next turn of the main queue, once the player is gone.
    if (theVideoPlayer_ &&
        (theVideoPlayer_->isBeingDismissed() || theVideoPlayer_->presentingViewController() == nullptr)) {
        // Cleared before the block is queued, so another did-appear in the meantime finds no
        // player and cannot queue killAVPlayer a second time.
        theVideoPlayer_ = nullptr;
        QPointer<AbstractPrevGenerationAndExport> self(this);
        Dispatch::main([self] {
            if (self)
                self->killAVPlayer();
        });
    }
}
