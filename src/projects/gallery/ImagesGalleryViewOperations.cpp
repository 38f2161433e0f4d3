// The gallery's frame operations: rotating, reversing and moving frames, copying the selection,
// deleting it on a worker, and saving it to Photos or a folder.
#include "projects/gallery/ImagesGalleryView.h"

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
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"

#include <QLabel>

#include <algorithm>

namespace {

// Steps along the orientation cycle for the rotate sheets' rows 0, 1 and 2.
int rotationStep(int index) {
    // Rows 0 and 1 step in opposite directions, so one tapped after the other adds up to zero
    // steps, while row 2 goes two steps at once. An index outside the three rows yields a step of
    // 0.
    switch (index) {
    case 0:
        return 1;
    case 1:
        return -1;
    case 2:
        return 2;
    default:
        return 0;
    }
}

QVariantMap valueOption(int value) {
    return {{QStringLiteral("value"), value}};
}

} // namespace

// --- Sheets -------------------------------------------------------------------------------------

void ImagesGalleryView::presentRotateAllActionSheet() {
    // The mode passed with the contents decides which branch of actionSheet handles the tapped
    // row, so a new sheet needs both a mode here and a case there.
    showActionSheet(ActionSheetModeRotateAll, ActionSheetContents::contentFor(ActionSheetModeRotateAll));
}

void ImagesGalleryView::presentRotateSelectedActionSheet() {
    showActionSheet(ActionSheetModeRotateSelected,
                    ActionSheetContents::contentFor(ActionSheetModeRotateSelected));
}

void ImagesGalleryView::displayEditingModeActionSheetForExport() {
    showActionSheet(ActionSheetModeSaveSelectedFrames,
                    ActionSheetContents::contentFor(ActionSheetModeSaveSelectedFrames));
}

void ImagesGalleryView::displayEditingModeActionSheetForDelete() {
    showActionSheet(ActionSheetModeDeleteSelectedFrames,
                    ActionSheetContents::contentFor(ActionSheetModeDeleteSelectedFrames));
}

// Second half of a move: the rows 0 and 1 of this sheet reach pasteAndMovePhotosOnClipBoard, which
// places what moveSelectedPhotos put on the clipboard.
void ImagesGalleryView::presentPlaceImagesBeforeOrAfterActionSheet() {
    showActionSheet(ActionSheetModePlaceCopiedFrames,
                    ActionSheetContents::contentFor(ActionSheetModePlaceCopiedFrames));
}

void ImagesGalleryView::actionSheet(ActionSheet* sheet, int index) {
    // The mode and the frame count are read before any work starts and before the base class sees
    // the tap, so the tracking at the end describes the sheet as it was answered, even if those
    // calls change either value.
    const int mode = asMode();
    const int frames = int(tracker_.count());
    switch (mode) {
    case ActionSheetModeRotateAll:
        // The range check keeps other button indexes away from the rotation. Without it they would
        // still send an update with step 0 and show the toast.
        if (index >= 0 && index <= 2)
            rotateAllSnapshotsBy(index);
        break;
    case ActionSheetModeRotateSelected:
        if (index >= 0 && index <= 2)
            rotateSelectedSnapshotsBy(index);
        break;
    case ActionSheetModeSaveSelectedFrames:
        if (index == 0)
            exportSelectedImages();
        else if (index == 1)
            exportSelectedToThirdParty();
        break;
    case ActionSheetModeDeleteSelectedFrames:
        if (index == 0)
            deleteSelectedImages();
        break;
    case ActionSheetModeCopySelectedFrames:
        if (index == 0)
            copySelectedImagesToProject(false);
        else if (index == 1)
            copySelectedImagesToProject(true);
        else if (index == 2)
            moveSelectedPhotos();
        else if (index == 3)
            reverseSelectedPhotosRequestedByUser();
        break;
    case ActionSheetModePlaceCopiedFrames:
        // Row 0 places the frames before the pressed one, row 1 after it; the comparison turns the
        // row into the flag.
        if (index == 0 || index == 1)
            pasteAndMovePhotosOnClipBoard(index == 0);
        break;
    default:
        break;
    }
    // The base class gets the tap for each mode, including those already handled above.
    // ActionSheetModeDuplicateOrCopyAll has no case in the switch, so for it this method adds only
    // the tracking that follows.
    AbstractPrevGenerationAndExport::actionSheet(sheet, index);
    if (mode != ActionSheetModeDuplicateOrCopyAll)
        return;
    if (index == 1)
        trackGallery(QStringLiteral("Copy All Photos Ext Project"), valueOption(frames));
    else if (index == 2)
        trackGallery(QStringLiteral("Copy All Photos This Project"), valueOption(frames));
}

// Returns true when the caller must stop: the selection is empty and the user has been told so.
// Callers use it as a guard before they touch the selection.
bool ImagesGalleryView::alertWhenNothingSelected() {
    if (tracker_.selectedCount() > 0)
        return false;
    GlobalFunctions::sendUserAlertWithTitle(NO_SELECTION_TITLE, NO_SELECTION_MESSAGE);
    return true;
}

// --- Rotate -------------------------------------------------------------------------------------

qint64 ImagesGalleryView::rotateFrames(const Predicate& frames, int index) {
    Model* model = Model::sharedModel();
    ManagedObjectContext* context = model->context();
    // A result of -1 means that nothing was attempted. The update goes through the main context,
    // so it is refused on other threads.
    if (context == nullptr || !Dispatch::isMainThread())
        return -1;
    // Every orientation of the cycle, plain and mirrored, turned by the row's step: one UPDATE
    // instead of loading and saving each frame.
    const int step = rotationStep(index);
    BatchUpdateRequest request;
    request.entityName = Snapshot::ENTITY;
    request.attribute = QStringLiteral("imageOrientation");
    request.predicate = frames;
    // Orientations 0 to 3 are the plain ones and 4 to 7 the mirrored ones, which the last argument
    // tells iterateOrientation. Row 1, for example, maps 5 to iterateOrientation(5, -1, true). All
    // eight pairs have to go in one request: with a separate update for each pair, a frame just
    // moved from one orientation to the next would match the following pair and be turned again.
    for (int orientation = 0; orientation < 8; ++orientation)
        request.valueMap.append(
            {orientation, GlobalFunctions::iterateOrientation(orientation, step, orientation > 3)});
    Error error;
    const qint64 turned = context->executeBatchUpdate(request, &error);
    if (turned < 0)
        fdWarn("gallery", QStringLiteral("rotating frames failed: %1").arg(error.description));
    // The order is untouched: only the pictures turn.
    redrawThumbnails();
    showToast(QStringLiteral("Frames Rotated"), 1.0);
    return turned;
}

void ImagesGalleryView::rotateAllSnapshotsBy(int index) {
    Project* project = Model::sharedModel()->currentProject();
    if (project == nullptr)
        return;
    const qint64 frames =
        rotateFrames(Predicate::relationshipEquals(QStringLiteral("project"), project), index);
    // rotateFrames gives a negative number when it could not run or the update failed, so the
    // tracked value is clamped: -1 is reported as 0, 120 as 120.
    trackGallery(QStringLiteral("Rotate All Frames"), valueOption(int(std::max<qint64>(frames, 0))));
}

void ImagesGalleryView::rotateSelectedSnapshotsBy(int index) {
    if (alertWhenNothingSelected())
        return;
    QList<ManagedObjectID> frames;
    // Positions are translated to ids through currentSnapshotIDs_, and a position outside that
    // list is dropped. The tracked value is therefore the number of ids requested, not the number
    // of rows the update changed.
    for (int i : tracker_.getIndexesOfSelected())
        if (i >= 0 && i < currentSnapshotIDs_.size())
            frames.append(currentSnapshotIDs_.at(i));
    rotateFrames(Predicate::objectIDIn(frames), index);
    trackGallery(QStringLiteral("Rotated Selected Frames"), valueOption(int(frames.size())));
}

// --- Reverse the selection ----------------------------------------------------------------------

bool ImagesGalleryView::selectedPhotosAreContiguous() const {
    // Compares each index with the one before it, which relies on the indexes being in ascending
    // order. 3, 4, 5 has gaps of 1 and passes; 3, 5 has a gap of 2 and fails. An empty or single
    // selection never enters the loop and counts as contiguous, so the empty case goes on to
    // reverseSelectedPhotos, which raises the alert.
    const QList<int> indexes = tracker_.getIndexesOfSelected();
    for (qsizetype i = 1; i < indexes.size(); ++i)
        if (indexes.at(i) - indexes.at(i - 1) > 1)
            return false;
    return true;
}

// Reverses at once when the selection has no gaps, and otherwise only after the user confirms.
void ImagesGalleryView::reverseSelectedPhotosRequestedByUser() {
    if (selectedPhotosAreContiguous()) {
        reverseSelectedPhotos();
        return;
    }
    // The button callback can run after the gallery has been destroyed. QPointer becomes null in
    // that case, so the callback does nothing instead of using a dead view.
    QPointer<ImagesGalleryView> self(this);
    // "CONTINUE" (0), then the cancel button "Cancel" (1).
    AlertController* alert = AlertController::withButtons(
        NOT_CONTIGUOUS_TITLE, NOT_CONTIGUOUS_MESSAGE, AlertController::Style::Alert,
        {QStringLiteral("CONTINUE")}, QStringLiteral("Cancel"), {}, [self](int button) {
            if (self && button == 0)
                self->reverseSelectedPhotos();
        });
    alert->setObjectName(QStringLiteral("notContiguousAlert"));
    alert->show(this);
}

void ImagesGalleryView::reverseSelectedPhotos() {
    if (alertWhenNothingSelected())
        return;
    const QList<int> indexes = tracker_.getIndexesOfSelected();
    // Only the selected frames' records are loaded.
    QList<Snapshot*> snapshots(currentSnapshotIDs_.size(), nullptr);
    // The list has one slot for each frame of the gallery, so a selected index addresses its own
    // frame directly. With six frames and 1, 2, 3 selected, slots 1 to 3 are filled and 0, 4 and 5
    // stay null. The indexes must lie within currentSnapshotIDs_, since they are not checked here.
    for (int i : indexes)
        snapshots[i] = snapshotAtIndex(i);
    reverseSelectSnapshots(snapshots, indexes);
    showToast(QStringLiteral("Frames Reversed"), 1.0);
    updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(true);
    trackGallery(QStringLiteral("Reverse Selected Frames"), valueOption(int(indexes.size())));
}

// --- Move ---------------------------------------------------------------------------------------

void ImagesGalleryView::moveSelectedPhotos() {
    if (alertWhenNothingSelected())
        return;
    // Only remembers the ids; no frame changes place until a target is long-pressed and
    // pasteAndMovePhotosOnClipBoard runs. Ids are kept instead of positions because positions can
    // shift in the meantime.
    clipboard_ = tracker_.getCurrentSelectionObjectIDs();
    setSelfTitle();
    showToast(QStringLiteral("Long Press Target Location"), 2.5);
}

// Moves the clipboard's frames next to the long-pressed one by rewriting ordering indexes in a
// single batch. The resulting indexes need only sort correctly; they may have gaps.
void ImagesGalleryView::pasteAndMovePhotosOnClipBoard(bool before) {
    Model* model = Model::sharedModel();
    ManagedObjectContext* context = model->context();
    Project* project = model->currentProject();
    // A negative lastPicLongPressed_ means there is no target position.
    if (context == nullptr || project == nullptr || lastPicLongPressed_ < 0 || !Dispatch::isMainThread())
        return;
    // The frames' order by id only: the new indexes are written without loading the frames.
    const QList<ManagedObjectID> frames = orderedFrameIDs(project);
    const int count = int(frames.size());
    if (count == 0)
        return;
    const QList<ManagedObjectID> moving = clipboard_.value_or(QList<ManagedObjectID>());
    // first is the position of the first frame that has to make room: the pressed one when placing
    // before it, the next one when placing after it.
    const int pressed = lastPicLongPressed_;
    const int after = before ? 0 : 1;
    const int first = pressed + after;
    const int moved = int(moving.size());
    // Placing after the last frame makes first equal to count, so the lookup is clamped to the
    // last frame. With five frames and position 4 pressed, first is 5 and the anchor is frame 4.
    auto* anchor = dynamic_cast<Snapshot*>(context->objectWithID(frames.at(std::min(first, count - 1))));
    if (anchor == nullptr)
        return;
    const int base = anchor->orderingIndex();
    BatchUpdateRequest request;
    request.entityName = Snapshot::ENTITY;
    request.attribute = QStringLiteral("orderingIndex");
    // The frames from the target on make room; the clipboard's frames fill the gap in their order
    // (a frame deleted since it was put on the clipboard is not in the store and is skipped).
    for (int p = first; p < count; ++p) {
        // Worked example with indexes equal to positions, five frames, position 2 pressed, placing
        // before, two frames moving: base is 2, so positions 2, 3 and 4 get 6, 7 and 8, and the
        // moving frames get 2 and 3 below. Placing after instead gives base 3: positions 3 and 4
        // get 8 and 9, and the moving frames get 4 and 5. The shifted range starts above the last
        // moving index because it adds both moved and pressed.
        request.objectIDs.append(frames.at(p));
        request.values.append(base + pressed + after + moved + (p - first));
    }
    for (int k = 0; k < moved; ++k) {
        // Catches a frame that is deleted in the context but may still have its row in the store.
        // The value depends on k, not on how many were appended, so a skipped frame just leaves an
        // unused index. A frame that is not registered is still sent by id.
        ManagedObject* registered = context->objectRegisteredForID(moving.at(k));
        if (registered != nullptr && registered->isDeleted())
            continue;
        request.objectIDs.append(moving.at(k));
        request.values.append(base + after + k);
    }
    Error error;
    if (context->executeBatchUpdate(request, &error) < 0)
        fdWarn("gallery", QStringLiteral("moving frames failed: %1").arg(error.description));
    updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(true);
    showToast(QStringLiteral("Frames Moved"), 1.0);
    trackGallery(QStringLiteral("Relocate Frames"), valueOption(moved));
    // A move can change which frame comes first or last, so the cached pair for this project is
    // dropped.
    SharedAppCache::sharedCache()->clearFirstAndLastSnapshotsForProject(model->currentProject());
}

// --- Copy the selection -------------------------------------------------------------------------

void ImagesGalleryView::copySelectedImagesToProject(bool thisProject) {
    // The battery is checked before the selection, so a low battery is the only thing reported
    // even when nothing is selected.
    if (DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow()) {
        GlobalFunctions::notifyUserThatThereIsNotEnoughBattery();
        return;
    }
    if (alertWhenNothingSelected())
        return;
    if (thisProject) {
        beginCopyingPhotosToProject(Model::sharedModel()->currentProject());
        trackGallery(QStringLiteral("Copy Select Photos This Project"),
                     valueOption(tracker_.selectedCount()));
        return;
    }
    // Copying to another project pauses here; it resumes in userHasMadeProjectCloningChoice once
    // the picker reports a choice.
    presentProjectChooserForCopyingImages();
}

void ImagesGalleryView::userHasMadeProjectCloningChoice(const Notification& notification) {
    // The target is read before the base class handles the notification, so the copy does not
    // depend on the picker still being there afterwards.
    ProjectPicker* picker = projectPicker();
    Project* target = picker != nullptr ? picker->selectedProject() : nullptr;
    AbstractPrevGenerationAndExport::userHasMadeProjectCloningChoice(notification);
    // The mode check keeps a project picked for some other action from starting a copy of the
    // selection.
    if (notification.name == ProjectPicker::EVT_BEGIN_USER_INITIATED_ACTION &&
        asMode() == ActionSheetModeCopySelectedFrames && target != nullptr) {
        beginCopyingPhotosToProject(target);
        trackGallery(QStringLiteral("Copy Select Photos Ext Project"), valueOption(tracker_.selectedCount()));
    }
}

void ImagesGalleryView::beginCopyingPhotosToProject(Project* project) {
    commenceSelectedImageCopyingToProject(project);
}

void ImagesGalleryView::commenceSelectedImageCopyingToProject(Project* project) {
    // The null test comes first, so no cloning job is begun without a target. If the job cannot
    // begin, nothing is copied.
    if (project == nullptr || !beginCloningJobWithTitle(QStringLiteral("Copying Selected Frames")))
        return;
    CloningManager::sharedCloningManager()->copyImagesFromProject(
        Model::sharedModel()->currentProject(), project, tracker_.getCurrentSelectionObjectIDs());
}

// --- Delete the selection -----------------------------------------------------------------------

void ImagesGalleryView::deleteSelectedImages() {
    if (DeviceBatteryLevelManager::sharedDBLM()->batteryIsTooLow()) {
        GlobalFunctions::notifyUserThatThereIsNotEnoughBattery();
        return;
    }
    if (alertWhenNothingSelected())
        return;
    Project* project = Model::sharedModel()->currentProject();
    ManagedObjectContext* mainContext = Model::sharedModel()->context();
    // deletionRunning_ admits one deletion at a time; completeDeleteSelectedImagesOnMainThread
    // clears it.
    if (project == nullptr || mainContext == nullptr || deletionRunning_)
        return;
    // Must be cleared before the worker starts, or a cancel left over from an earlier run would
    // stop this one at its first frame.
    cancelSelectedImageDeletion_ = false;
    auto* overlay = new ProgressView();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.removeObserver(deletionCancelToken_);
    // The worker reads the flag before each frame; the overlay's cancel only sets it.
    deletionCancelToken_ = center.addObserver(
        ProgressEvent::CANCEL, overlay, [this](const Notification& n) { cancelSelectedImageDeletion(n); },
        this);
    overlay->setProcessIsAllowedToRunInBackground(true);
    Window* mainWindow = GlobalFunctions::getMainApplicationWindow();
    overlay->presentInWindow(mainWindow != nullptr ? static_cast<QWidget*>(mainWindow) : window());
    overlay->infoTitle()->setText(QStringLiteral("Deleting Frames"));
    // The worker posts its progress with this view as the sender, so the view is the overlay's
    // target.
    overlay->setTarget(this);
    // The ids are collected here and copied into the worker's lambda, so later changes to the
    // selection do not affect a running deletion.
    const QList<ManagedObjectID> ids = tracker_.getCurrentSelectionObjectIDs();
    deletionRunning_ = true;
    // Assigning to a std::thread that is still joinable terminates the program, so any earlier
    // worker is joined before the assignment below.
    joinDeletionThread();
    // The worker gets its own connection to the main context's store; it never waits for the
    // main thread, which joins it.
    deletionThread_ = std::thread([this, coordinator = mainContext->persistentStoreCoordinator(),
                                   projectID = project->objectID(),
                                   ids] { deleteImagesOnBackgroundThread(coordinator, projectID, ids); });
    trackGallery(QStringLiteral("Delete Selected Photos"), valueOption(int(ids.size())));
}

// A cancel is not an undo: the loop stops before its next frame, and the frames deleted up to then
// are still saved.
void ImagesGalleryView::cancelSelectedImageDeletion(const Notification&) {
    cancelSelectedImageDeletion_ = true;
}

void ImagesGalleryView::deleteImagesOnBackgroundThread(PersistentStoreCoordinator* coordinator,
                                                       const ManagedObjectID& projectID,
                                                       const QList<ManagedObjectID>& ids) {
    // Runs on deletionThread_. Project and frames are looked up again by id in the worker's own
    // context, because objects of the main context must not be used from this thread.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    std::unique_ptr<ManagedObjectContext> worker = coordinator->newBackgroundContext();
    Error error;
    auto* project = dynamic_cast<Project*>(worker->existingObjectWithID(projectID, &error));
    if (project != nullptr) {
        const int count = int(ids.size());
        int n = 0;
        for (const ManagedObjectID& id : ids) {
            if (cancelSelectedImageDeletion_)
                break;
            auto* frame = dynamic_cast<Snapshot*>(worker->existingObjectWithID(id));
            // A frame that no longer exists is skipped without being counted. With ten ids and one
            // missing, the last progress text reads 9 / 10.
            if (frame == nullptr)
                continue;
            project->deleteSnapshot(frame);
            ++n;
            ProgressEvent event = ProgressEvent::createProgressEvent();
            event.progressValueString = QStringLiteral("%1 / %2").arg(n).arg(count);
            center.post(ProgressEvent::UPDATE, this, {{ProgressEvent::KEY, QVariant::fromValue(event)}});
        }
        // One save, stopped or not: the rows and their folders go together in it, so a process
        // killed before it leaves every frame whole.
        if (!worker->save(&error))
            fdWarn("gallery", QStringLiteral("saving the deletion failed: %1").arg(error.description));
    } else {
        fdWarn("gallery",
               QStringLiteral("the project of the deletion was not found: %1").arg(error.description));
    }
    // The worker's context is released before the completion is announced, so it is gone by the
    // time listeners react.
    worker.reset();
    // Both posts are reached on success, after a cancel and on failure, so listeners are not left
    // waiting for a deletion that has ended.
    center.post(EVT_IMAGES_DELETION_COMPLETE, this);
    center.post(ProgressEvent::END, this);
}

void ImagesGalleryView::deleteImagesComplete(const Notification&) {
    // The clipboard may name frames that were just deleted, so a pending move is dropped.
    clipboard_.reset();
    completeDeleteSelectedImagesOnMainThread();
}

void ImagesGalleryView::completeDeleteSelectedImagesOnMainThread() {
    deletionRunning_ = false;
    // The worker may still be finishing its last posts, and joining waits for it to end. This must
    // run on the main thread, as a thread cannot join itself.
    joinDeletionThread();
    NotificationCenter::defaultCenter().removeObserver(deletionCancelToken_);
    deletionCancelToken_ = {};
    Model* model = Model::sharedModel();
    // The rows were deleted through another context, so objects already loaded in this one may be
    // out of date. They are refreshed before the project is saved and its frames are counted.
    if (ManagedObjectContext* context = model->context())
        context->refreshAllObjects();
    Project* project = model->currentProject();
    if (project != nullptr)
        project->saveDataChanges();
    if (!orderedFrameIDs(project).isEmpty()) {
        updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(true);
        if (editingMode_ == 1)
            makeToolBarForEditingModeAndAnimate(false);
    } else {
        // Nothing left to select: only the import remains.
        navigationItem()->setRightBarButtonItem(nullptr);
        updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(false);
        editingMode_ = 0;
        setSelfTitle();
        makeToolBarForNonEditingMode();
    }
    showToast(QStringLiteral("Frames Deleted"), 1.0);
}

void ImagesGalleryView::joinDeletionThread() {
    // Joining a thread that was never started or is already joined throws, so the test lets this
    // be called at any point in a deletion's life.
    if (deletionThread_.joinable())
        deletionThread_.join();
}

// --- Save the selection -------------------------------------------------------------------------

QList<Snapshot*> ImagesGalleryView::getCurrentSelectedSnapshotsForExport() const {
    QList<Snapshot*> snapshots;
    // The frames come out in the order of the selected indexes, and an index without a snapshot is
    // left out.
    for (int index : tracker_.getIndexesOfSelected())
        if (Snapshot* snapshot = snapshotAtIndex(index))
            snapshots.append(snapshot);
    return snapshots;
}

void ImagesGalleryView::exportSelectedImages() {
    // Access to Photos is checked first, and that call also notifies the user, so this method
    // returns without an alert of its own.
    if (!GlobalFunctions::testAndNotifyForCamerRollPermissions())
        return;
    if (alertWhenNothingSelected())
        return;
    const FrameScreenServices::PhotosExport photos = FrameScreenServices::photosExport();
    const QList<Snapshot*> frames = getCurrentSelectedSnapshotsForExport();
    // The progress view is tied to the export engine before the export starts, so it is in place
    // for the first progress.
    setUpProgressViewForImagesExportWithTarget(photos.engine);
    Tracker::trackEventWithCategory(Tracker::RenderExportImport, QStringLiteral("Export Selected Photos"),
                                    valueOption(int(frames.size())));
    photos.exportSelectedImages(frames);
}

void ImagesGalleryView::exportSelectedToThirdParty() {
    if (alertWhenNothingSelected())
        return;
    QList<Snapshot*> frames;
    QList<int> numbers;
    for (int index : tracker_.getIndexesOfSelected())
        if (Snapshot* snapshot = snapshotAtIndex(index)) {
            // frames and numbers are parallel lists, so both are appended only when the snapshot
            // exists. The number is the frame's one-based place in the whole gallery, not in the
            // selection: indexes 2 and 5 are exported as 3 and 6.
            frames.append(snapshot);
            numbers.append(index + 1);
        }
    exportFramesToFolder(frames, numbers, QStringLiteral("Selected Frames Exported"));
}
