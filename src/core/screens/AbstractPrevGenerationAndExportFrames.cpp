// What the frame screens' base does with frames: saving them to the Photos library or a folder,
// cloning and copying, reversing their order, importing, and the preview batch.
#include "core/screens/AbstractPrevGenerationAndExport.h"

#include "core/analytics/Tracker.h"
#include "core/cloning/CloningManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/SharedAppCache.h"
#include "core/data/Snapshot.h"
#include "core/global/DeviceBatteryLevelManager.h"
#include "core/progress/ProgressEvent.h"
#include "core/progress/ProgressView.h"
#include "core/screens/FrameScreenServices.h"
#include "core/screens/ProjectPicker.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/NavigationController.h"

#include <QLabel>

#include <algorithm>

namespace {

// Fixes the category for the events sent from this file, so that callers supply just the action
// and its optional values.
void track(const QString& action, const QVariantMap& options = {}) {
    Tracker::trackEventWithCategory(Tracker::RenderExportImport, action, options);
}

const QString kPreviewTitle = QStringLiteral("Processing Photos");
const QString kPreviewDetails = QStringLiteral("Photos taken during rapid photo sessions can sometimes "
                                               "require post-processing. Sit tight and thanks for your "
                                               "patience.");

} // namespace

// --- Frame export ---

void AbstractPrevGenerationAndExport::exportSingleImageToCameraRoll(Snapshot* snapshot, bool andTrack) {
    // The check informs the user itself when access is missing, so returning quietly is enough. It
    // comes first so that a refused export is not tracked either.
    if (!GlobalFunctions::testAndNotifyForCamerRollPermissions())
        return;
    FrameScreenServices::photosExport().exportImage(snapshot, 0, {});
    if (andTrack)
        track(QStringLiteral("Export Single Photo"));
}

void AbstractPrevGenerationAndExport::beginExportOfAllImages() {
    if (!GlobalFunctions::testAndNotifyForCamerRollPermissions())
        return;
    // The service is fetched once and used twice, which ties the overlay and the export to the
    // same engine even if another one is registered later.
    const FrameScreenServices::PhotosExport photos = FrameScreenServices::photosExport();
    // The overlay is up and targets the engine before the export starts, so it is already there
    // for the first sign of progress.
    setUpProgressViewForImagesExportWithTarget(photos.engine);
    photos.exportAllImages();
    Model* model = Model::sharedModel();
    track(QStringLiteral("Export All Photos iOS"),
          {{QStringLiteral("value"), model->getTotalNumberOfSnapshotsForProject(model->currentProject())}});
}

// Shared by the Photos and folder exports; job is the address of whichever object does the work.
// The new overlay replaces the previous one in progressView_, and its cancel request leads to
// cancelExport.
void AbstractPrevGenerationAndExport::setUpProgressViewForImagesExportWithTarget(const void* job) {
    auto* overlay = new ProgressView();
    progressView_ = overlay;
    // The returned token is not kept, because this registration lasts until the overlay closes and
    // needs no removal by hand.
    observeOverlayCancel(overlay, [this](const Notification& n) { cancelExport(n); });
    presentViewController(overlay, false);
    overlay->setProcessIsAllowedToRunInBackground(true);
    overlay->infoTitle()->setText(QStringLiteral("Exporting Frames"));
    overlay->setTarget(job);
}

void AbstractPrevGenerationAndExport::exportFramesToFolder(const QList<Snapshot*>& frames,
                                                           const QList<int>& numbers,
                                                           const QString& doneToast) {
    const FrameScreenServices::FolderExport folder = FrameScreenServices::folderExport();
    QPointer<AbstractPrevGenerationAndExport> self(this);
    const void* manager = folder.manager;
    // The first callback puts up the overlay when the export begins and the second shows the toast
    // at its end. Both test the guard, since the user may have left the screen before either is
    // called.
    folder.chooseExternalTargetExportDirectoryAndBeginExport(
        this, frames, numbers,
        [self, manager] {
            if (self)
                self->setUpProgressViewForImagesExportWithTarget(manager);
        },
        [self, doneToast] {
            if (self)
                self->showToast(doneToast, 1.5);
        });
}

void AbstractPrevGenerationAndExport::beginThirdPartyExportOfAllImages() {
    const QList<Snapshot*> frames = Model::sharedModel()->getCurrentSnapshotsOrdered();
    // Builds the numbers that go with the frames by position, counting from 1: three frames get 1,
    // 2 and 3. Both lists must keep the same length and order, as the numbers end up in the file
    // names.
    QList<int> numbers;
    for (int i = 1; i <= frames.size(); ++i)
        numbers.append(i);
    exportFramesToFolder(frames, numbers, QStringLiteral("All Frames Exported"));
    track(QStringLiteral("Export All Photos External"), {{QStringLiteral("value"), int(frames.size())}});
}

void AbstractPrevGenerationAndExport::singleImageExportSuccess(const Notification&) {
    // Each living frame screen listens for this notice, so without the test a screen lower in the
    // stack would show the toast too.
    if (isVisibleScreen())
        showToast(QStringLiteral("Frame Exported"), 1.0);
}

void AbstractPrevGenerationAndExport::selectedImageExportSuccess(const Notification&) {
    NavigationController* nav = navigationController();
    // Wider than isVisibleScreen, which refuses once anything but an alert is presented. Here a
    // screen presented by this one is accepted as well, provided it is what the navigation
    // controller currently shows.
    const bool visible = isVisibleScreen() || (nav != nullptr && nav->topViewController() == this &&
                                               nav->visibleViewController() == presentedViewController());
    if (visible)
        showToast(QStringLiteral("Selected Frames Exported"), 1.5);
}

void AbstractPrevGenerationAndExport::allImageExportSuccess(const Notification&) {
    // The export's overlay is on its way out first.
    QPointer<AbstractPrevGenerationAndExport> self(this);
    // Visibility is tested inside the delayed block on purpose: while the overlay is still
    // presented, isVisibleScreen gives false, and a test made now would suppress the toast.
    Dispatch::after(0.1, [self] {
        if (self && self->isVisibleScreen())
            self->showToast(QStringLiteral("All Frames Exported"), 1.5);
    });
}

// --- Cloning, copying and order ---

bool AbstractPrevGenerationAndExport::beginCloningJob(const QString& title) {
    // The battery is checked before any overlay appears. On false the user has already been told
    // why, and the caller must simply not start its job.
    if (DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow()) {
        GlobalFunctions::notifyUserThatThereIsNotEnoughBattery();
        return false;
    }
    makeOverlayInWindow(title, CloningManager::sharedCloningManager(),
                        [this](const Notification& n) { cancelAllCloning(n); });
    return true;
}

void AbstractPrevGenerationAndExport::cloneCurrentProject() {
    // The overlay goes up as part of the condition, so it is in place before the manager gets the
    // job.
    if (beginCloningJob(QStringLiteral("Cloning Project")))
        CloningManager::sharedCloningManager()->cloneProject(Model::sharedModel()->currentProject());
}

void AbstractPrevGenerationAndExport::copyAllImagesFromCurrentProjectToProject(Project* project) {
    // Source is the current project at the time of the call, and std::nullopt names no particular
    // frames, so the whole project is copied. The target may be the same project, as with the
    // sheet's duplicate button.
    if (beginCloningJob(QStringLiteral("Copying All Frames")))
        CloningManager::sharedCloningManager()->copyImagesFromProject(Model::sharedModel()->currentProject(),
                                                                      project, std::nullopt);
}

void AbstractPrevGenerationAndExport::cancelAllCloning(const Notification&) {
    // Acts on the shared manager as a whole and is not limited to the job this screen started.
    CloningManager::sharedCloningManager()->cancelAllClones();
}

void AbstractPrevGenerationAndExport::presentProjectChooserForCopyingImages() {
    // The current project is itself in the list, so one entry means there is nowhere else to copy
    // to; the chooser needs at least two.
    if (Model::sharedModel()->projects().size() < 2) {
        GlobalFunctions::sendUserAlertWithTitle(
            QStringLiteral("No Other Projects Exist"),
            QStringLiteral("There are currently no other projects to copy frames to."));
        return;
    }
    auto* picker = new ProjectPicker();
    auto* navigation = new NavigationController(picker);
    projectPicker_ = picker;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Registrations from an earlier chooser are dropped before their tokens are overwritten, since
    // the tokens are what removes them one by one.
    center.removeObserver(pickerBeginToken_);
    center.removeObserver(pickerCancelToken_);
    // Confirming and cancelling share one handler, which tells them apart by the notice's name.
    // Tying the registration to this picker keeps out notices from a chooser opened by another
    // screen.
    pickerBeginToken_ = center.addObserver(
        ProjectPicker::EVT_BEGIN_USER_INITIATED_ACTION, picker,
        [this](const Notification& n) { userHasMadeProjectCloningChoice(n); }, this);
    pickerCancelToken_ = center.addObserver(
        ProjectPicker::EVT_CANCEL_USER_INITIATED_ACTION, picker,
        [this](const Notification& n) { userHasMadeProjectCloningChoice(n); }, this);
    presentViewController(navigation, true);
}

void AbstractPrevGenerationAndExport::userHasMadeProjectCloningChoice(const Notification& notification) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Both registrations go as soon as either notice arrives, so one chooser leads to one decision
    // at most.
    center.removeObserver(pickerBeginToken_);
    center.removeObserver(pickerCancelToken_);
    pickerBeginToken_ = {};
    pickerCancelToken_ = {};
    ProjectPicker* picker = projectPicker_;
    if (picker == nullptr)
        return;
    if (notification.name == ProjectPicker::EVT_BEGIN_USER_INITIATED_ACTION) {
        // The selection is read before the dismissal, because the picker may not be usable
        // afterwards.
        Project* target = picker->selectedProject();
        // Closed without animation here because the copy's overlay may follow immediately; the
        // cancel branch has nothing to follow and can animate.
        picker->dismissViewController(false);
        // The chooser can also serve other sheets, so the whole project is copied just under the
        // mode that asked for it. An override can handle the remaining modes. A null target closes
        // the chooser with no copy.
        if (asMode_ == ActionSheetModeDuplicateOrCopyAll && target != nullptr)
            copyAllImagesFromCurrentProjectToProject(target);
    } else {
        picker->dismissViewController(true);
    }
}

int AbstractPrevGenerationAndExport::skippedFrameCount(const Notification& notification) {
    // A missing entry yields an invalid QVariant, whose toInt() is 0, so a notice without the
    // count reads as nothing skipped.
    return notification.userInfo.value(CloningManager::SKIPPED_FRAME_COUNT).toInt();
}

QString AbstractPrevGenerationAndExport::skippedFramesReason(const Notification& notification) {
    const int skipped = skippedFrameCount(notification);
    const int total = notification.userInfo.value(CloningManager::FRAME_COUNT).toInt();
    // The singular needs a sentence of its own because both noun and verb change. With 1 skipped
    // of 20 this gives "1 of 20 frames ... its original picture".
    if (skipped == 1)
        return QStringLiteral(
                   "1 of %1 frames could not be copied because its original picture could not be read")
            .arg(total);
    // The first arg() fills %1 and the second %2. A count of 0 would produce "0 of 20 frames", so
    // callers test skippedFrameCount before they show the text.
    return QStringLiteral(
               "%1 of %2 frames could not be copied because their original pictures could not be read")
        .arg(skipped)
        .arg(total);
}

QString AbstractPrevGenerationAndExport::skippedFramesMessage(const Notification& notification) {
    // Supplies the full stop that the reason leaves out, and follows the same split between one
    // and several frames.
    return skippedFramesReason(notification) +
           (skippedFrameCount(notification) == 1
                ? QStringLiteral(". It was skipped; the source project is unchanged.")
                : QStringLiteral(". They were skipped; the source project is unchanged."));
}

void AbstractPrevGenerationAndExport::cloningSuccess(const Notification& notification) {
    // Cancelled copies arrive here through the same registration and are dropped by name. Screens
    // that are not visible stay silent, so one finished job is announced once.
    if (!isVisibleScreen() || notification.name != CloningManager::EVT_COPY_IMAGES_COMPLETE)
        return;
    // The kind of job is asked from the manager, as the notice is not consulted for it. A mode
    // other than these two shows nothing.
    const int mode = CloningManager::sharedCloningManager()->cloningMode();
    QString title;
    if (mode == CloningManager::CloningProject)
        title = QStringLiteral("Project Cloned");
    else if (mode == CloningManager::CopyingFrames)
        title = QStringLiteral("Frames Copied");
    else
        return;
    showCloningResult(title, notification, 1.5);
}

// The seconds apply to the toast alone; the alert stays until the user answers it.
void AbstractPrevGenerationAndExport::showCloningResult(const QString& title,
                                                        const Notification& notification, double seconds) {
    // A job that left frames out is never shown as a plain success.
    if (skippedFrameCount(notification) > 0)
        GlobalFunctions::sendUserAlertWithTitle(title, skippedFramesMessage(notification));
    else
        showToast(title, seconds);
}

void AbstractPrevGenerationAndExport::reverseOrderOfPhotos() {
    Model* model = Model::sharedModel();
    const QList<Snapshot*> frames = model->getCurrentSnapshotsOrdered();
    int index = 0;
    // Walks from the last frame to the first and numbers from 0, so the old ordering indexes are
    // not kept: frames at 4, 7 and 9 end up at 2, 1 and 0. reverseSelectSnapshots, by contrast,
    // reuses the existing values.
    for (auto it = frames.crbegin(); it != frames.crend(); ++it)
        (*it)->setOrderingIndex(index++);
    model->saveAllData();
    // The cached first and last frames have just traded places, so they must be looked up again.
    SharedAppCache::sharedCache()->clearFirstAndLastSnapshotsForProject(model->currentProject());
}

// Permutes the ordering indexes of the chosen frames among themselves, leaving the others
// untouched. With positions 1, 3 and 4 holding 10, 30 and 40, frame 1 gets 40, frame 3 keeps 30
// and frame 4 gets 10. The list passed in is not rearranged, so a caller must fetch the frames
// again to see the new order.
void AbstractPrevGenerationAndExport::reverseSelectSnapshots(const QList<Snapshot*>& snapshots,
                                                             const QList<int>& usingIndexSet) {
    QList<int> indexes = usingIndexSet;
    // std::unique removes adjacent duplicates, so it depends on this sort. A repeated position
    // would otherwise enter the exchange twice and upset the pairing.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // Positions outside the list, and those holding null, are dropped here, which is what allows
    // the loops below to dereference without a test.
    indexes.removeIf([&](int i) { return i < 0 || i >= snapshots.size() || snapshots.at(i) == nullptr; });
    // The old values are gathered completely before any is written. Writing while reading would
    // make the second half pick up values already changed by the first.
    QList<int> orderingIndexes;
    for (int i : indexes)
        orderingIndexes.append(snapshots.at(i)->orderingIndex());
    std::reverse(orderingIndexes.begin(), orderingIndexes.end());
    for (qsizetype k = 0; k < indexes.size(); ++k)
        snapshots.at(indexes.at(k))->setOrderingIndex(orderingIndexes.at(k));
    Model* model = Model::sharedModel();
    model->saveAllData();
    SharedAppCache::sharedCache()->clearFirstAndLastSnapshotsForProject(model->currentProject());
}

// --- Import ---

void AbstractPrevGenerationAndExport::importPhotosFromCameraRoll(int source) {
    // The source is the button index from the import sheet, passed on unchanged.
    FrameScreenServices::importPhotos()(this, source);
}

// --- Preview generation ---

void AbstractPrevGenerationAndExport::createPreviewImages() {
    Project* project = Model::sharedModel()->currentProject();
    // One batch per screen at a time: a second request while one is running is ignored, not
    // queued.
    if (project == nullptr || currentlyCreatingImagePreviews_)
        return;
    // Refreshed on the main thread before the worker exists, so the two do not touch this step at
    // once.
    project->updateCurrentSnapshotsThatNeedPreviewGeneration();
    // The flag and the project are set before the overlay opens. Its cancel handler does nothing
    // while the flag is false, and the detach step takes the project from previewProject_.
    currentlyCreatingImagePreviews_ = true;
    previewProject_ = project;
    // The token is stored so that the end of the batch can remove the cancel registration along
    // with the END one.
    ProgressView* overlay = makeOverlayInWindow(
        kPreviewTitle, project, [this](const Notification&) { cancelImagePreviewGeneration(); },
        &previewCancelToken_);
    overlay->details()->setText(kPreviewDetails);
    detachPreviewImageCreationToNewThread();
}

void AbstractPrevGenerationAndExport::detachPreviewImageCreationToNewThread() {
    Project* project = previewProject_;
    if (project == nullptr)
        return;
    QPointer<AbstractPrevGenerationAndExport> self(this);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.removeObserver(previewEndToken_);
    // END comes from the batch's thread; the screen hears it on the main thread, without waiting.
    previewEndToken_ = center.addObserver(
        ProgressEvent::END, project,
        [self](const Notification&) {
            // This part runs on the batch's thread, so it does no more than queue the real work.
            // Waiting for the main thread here could deadlock with joinPreviewThread, which blocks
            // it until the batch is done.
            Dispatch::main([self] {
                if (self)
                    self->imagePreviewGenerationEnded();
            });
        },
        this);
    // Started last: a very short batch could otherwise post END before anyone listens, and
    // currentlyCreatingImagePreviews_ would stay true.
    startPreviewThread(project);
}

void AbstractPrevGenerationAndExport::startPreviewThread(Project* project) {
    // Assigning to a joinable std::thread terminates the program, so the previous one is joined
    // first. After a cancel that batch may still be finishing, and the main thread then waits for
    // it here.
    joinPreviewThread();
    // The thread captures the project but not the screen. The project must stay alive until the
    // thread is joined, since the raw pointer does not keep it.
    previewThread_ = std::thread([project] { project->createAllThumbsAndPreviewImages(); });
}

void AbstractPrevGenerationAndExport::joinPreviewThread() {
    // False for a thread that was not started or was joined before, so repeated calls do nothing.
    // It must not be called from the batch's own thread, because a thread cannot join itself.
    if (previewThread_.joinable())
        previewThread_.join();
}

void AbstractPrevGenerationAndExport::cancelImagePreviewGeneration() {
    // A cancel that comes after the batch has ended is ignored, so it neither sets the abort
    // request nor pops the screen.
    if (!currentlyCreatingImagePreviews_)
        return;
    // This is a request, not a wait: the worker stops in its own time and is joined by the next
    // start or by the destructor.
    if (previewProject_ != nullptr)
        previewProject_->setImageCreationShouldBeAborted(true);
    // Pops just when this screen is on top; otherwise the call would remove some other screen.
    if (NavigationController* nav = navigationController();
        nav != nullptr && nav->topViewController() == this)
        nav->popViewController(true);
    // The screen's side is finished at once, without waiting for the worker's END notice.
    imagePreviewGenerationEnded();
}

// Common end for a finished and a cancelled batch. It may run twice, for instance when a queued
// END follows a cancel, so an override should tolerate that.
void AbstractPrevGenerationAndExport::imagePreviewGenerationEnded() {
    // Only the batch's own registrations go; the screen's other listeners (the sharing
    // mediator's cancel among them) stay.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.removeObserver(previewEndToken_);
    center.removeObserver(previewCancelToken_);
    previewEndToken_ = {};
    previewCancelToken_ = {};
    // Allows createPreviewImages to run again. The thread object is left unjoined and
    // previewProject_ keeps its value, which is why the destructor tests this flag before asking
    // for an abort.
    currentlyCreatingImagePreviews_ = false;
}
