// The gallery screen: construction, the frame list, appearing, and the grid.
#include "projects/gallery/ImagesGalleryView.h"

#include "core/cloning/CloningManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "platform/foundation/Dispatch.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Predicate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "projects/gallery/GalleryArtwork.h"
#include "projects/gallery/ThumbView.h"

#include <QResizeEvent>

#include <cmath>

// Shows the current project's frames as a scrolling grid, keeping only their ids and fetching a
// record when a cell or a prefetch asks for it. The id list and the selection tracker are rebuilt
// together from the store; the grid takes its item count from the tracker and its records from the
// list, so the two have to stay in step. setup() must run before the list, the layout or the
// appearance methods, which use the grid without testing it. Changes end in updateThumbsViews(),
// which lays out, reloads and then refreshes the title and the bottom bar.
ImagesGalleryView::ImagesGalleryView(QWidget* parent) : AbstractPrevGenerationAndExport(parent) {
    setObjectName(QStringLiteral("ImagesGalleryView"));
}

ImagesGalleryView::~ImagesGalleryView() {
    // Raised before the join, so that the worker can stop ahead of its next frame instead of
    // holding up the destructor until the last one.
    cancelSelectedImageDeletion_ = true;
    // A std::thread that is still joinable when destroyed ends the program, so the worker has to
    // be joined before the members go.
    joinDeletionThread();
    // The grid is a child widget and is destroyed by the QWidget base, after this class's part is
    // gone; until then it must not call back here. It is null when setup() never ran.
    if (grid_) {
        grid_->setDelegate(nullptr);
        grid_->setDataSource(nullptr);
    }
    // A QPointer: null if the view was never made or has been deleted elsewhere, and deleting null
    // does nothing.
    delete titleView_;
}

void ImagesGalleryView::setup() {
    // A second run would put another grid and bar over the first and observe the deletion's end
    // twice.
    if (setUp_)
        return;
    setUp_ = true;
    GalleryArtwork::registerSymbols();
    setBackgroundColor(Qt::white);

    grid_ = new CollectionView(this);
    grid_->setObjectName(QStringLiteral("thumbsGrid"));
    grid_->setAccessibleName(QStringLiteral("Frames"));
    grid_->setBackgroundColor(Qt::white);
    grid_->setDataSource(this);
    grid_->setDelegate(this);
    // Made along with the grid because resizeEvent() tests grid_ alone, while the layout it starts
    // uses both.
    setupSecondaryToolbar();

    edit_ = new BarButtonItem(
        EDIT_TITLE, [this] { toggleEditingMode(edit_); }, this);
    edit_->setObjectName(QStringLiteral("selectButton"));
    done_ = new BarButtonItem(
        BarButtonItem::SystemItem::Done, [this] { toggleEditingMode(done_); }, this);
    done_->setObjectName(QStringLiteral("doneButton"));
    info_ = BarButtonItem::withSymbol(
        QStringLiteral("info.circle"), QStringLiteral("Tips"), [this] { displayInstructions(); }, this);
    info_->setObjectName(QStringLiteral("tipsButton"));
    navigationItem()->setRightBarButtonItem(edit_);
    setSelfTitle();
    // The deletion worker's end, heard on the main thread without the worker waiting.
    QPointer<ImagesGalleryView> self(this);
    NotificationCenter::defaultCenter().addObserver(
        EVT_IMAGES_DELETION_COMPLETE, this,
        [self](const Notification& notification) {
            // The gallery may be gone by the time the queued call runs, so self is tested inside
            // it, on the main thread.
            Dispatch::main([self, notification] {
                if (self)
                    self->deleteImagesComplete(notification);
            });
        },
        this);
    AbstractPrevGenerationAndExport::setup();
}

// --- the frame list -----------------------------------------------------------------------------

QList<ManagedObjectID> ImagesGalleryView::orderedFrameIDs(Project* project) {
    ManagedObjectContext* context = project != nullptr ? project->managedObjectContext() : nullptr;
    // No project, or one without a context, counts as an empty list.
    if (context == nullptr)
        return {};
    context->refreshObject(project, true);
    FetchRequest request(Snapshot::ENTITY);
    request.setPredicate(Predicate::relationshipEquals(QStringLiteral("project"), project));
    request.setSortDescriptors(Project::sortDescriptorsArrayForSnapshots());
    return context->executeFetchRequestForObjectIDs(request);
}

void ImagesGalleryView::updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(bool keep) {
    currentSnapshotIDs_ = orderedFrameIDs(Model::sharedModel()->currentProject());
    // Kept by id and taken before the rebuild, because an index may stand for another frame once
    // the list has changed.
    const QSet<ManagedObjectID> stillSelected = keep ? tracker_.selectedIDs() : QSet<ManagedObjectID>();
    imageFetcher_.reset();
    tracker_.rebuild(currentSnapshotIDs_, stillSelected);
    updateThumbsViews();
}

void ImagesGalleryView::redrawThumbnails() {
    imageFetcher_.reset();
    updateThumbsViews();
}

bool ImagesGalleryView::testIfThumbsAreStale() {
    // A tracker and list of different length already prove the grid stale, without reading the
    // store.
    if (tracker_.count() != currentSnapshotIDs_.size())
        return true;
    // The comparison includes the order: A, B, C on the grid against A, C, B in the store is stale
    // although no frame was added or removed.
    return orderedFrameIDs(Model::sharedModel()->currentProject()) != tracker_.trackedObjectIDs();
}

Snapshot* ImagesGalleryView::snapshotAtIndex(int index) const {
    if (index < 0 || index >= currentSnapshotIDs_.size())
        return nullptr;
    ManagedObjectContext* context = Model::sharedModel()->context();
    // The cast also gives nullptr when the id leads to no object or to one that is not a Snapshot.
    return context != nullptr ? dynamic_cast<Snapshot*>(context->objectWithID(currentSnapshotIDs_[index]))
                              : nullptr;
}

void ImagesGalleryView::populateClipboardWithSelectedThumbs() {
    // A copy of the ids at this moment: later taps do not change it. An empty selection leaves an
    // empty list rather than nullopt, so a reader has to test for both.
    clipboard_ = tracker_.getCurrentSelectionObjectIDs();
    setSelfTitle();
}

// --- appearing ----------------------------------------------------------------------------------

void ImagesGalleryView::viewWillAppear(bool animated) {
    AbstractPrevGenerationAndExport::viewWillAppear(animated);
    if (NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
    if (testIfThumbsAreStale()) {
        // The clipboard may name frames that the new list lacks, so a stale grid starts afresh: no
        // clipboard, no numbers, no selection, scrolled to the top.
        clipboard_.reset();
        showThumbNumbers_ = false;
        updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(false);
        // Comes after the rebuild, because the browsing toolbar offers its frame actions only when
        // the id list is not empty.
        setEditingMode(0);
        grid_->setContentOffset(0, false);
    } else if (tracker_.selectedCount() == 0) {
        // An unchanged list with frames selected keeps its mode, so returning from another screen
        // does not lose the selection.
        setEditingMode(0);
    }
    Project* project = Model::sharedModel()->currentProject();
    bool needPreviews = false;
    if (project != nullptr && project->managedObjectContext() != nullptr) {
        project->managedObjectContext()->refreshObject(project, true);
        // viewDidAppear() reads the result of this update to decide whether to make the previews.
        project->updateCurrentSnapshotsThatNeedPreviewGeneration();
        needPreviews = !project->currentSnapshotsThatNeedPreviewGeneration().isEmpty();
    }
    // Hidden while previews are due; imagePreviewGenerationEnded() shows the grid again.
    grid_->setVisible(!needPreviews);
}

void ImagesGalleryView::viewDidAppear(bool animated) {
    Project* project = Model::sharedModel()->currentProject();
    if (project != nullptr && !project->currentSnapshotsThatNeedPreviewGeneration().isEmpty())
        createPreviewImages();
    AbstractPrevGenerationAndExport::viewDidAppear(animated);
}

void ImagesGalleryView::imagePreviewGenerationEnded() {
    AbstractPrevGenerationAndExport::imagePreviewGenerationEnded();
    NavigationController* nav = navigationController();
    // When another screen is in front nothing is shown here; viewWillAppear() decides afresh on
    // the next appearance.
    if (nav != nullptr && nav->visibleViewController() == this) {
        grid_->setVisible(true);
        updateThumbsViews();
    }
}

void ImagesGalleryView::resizeEvent(QResizeEvent* event) {
    AbstractPrevGenerationAndExport::resizeEvent(event);
    // A resize can arrive before setup() has made the grid.
    if (grid_ != nullptr)
        updateThumbsViews();
}

// --- sheet actions ------------------------------------------------------------------------------

void ImagesGalleryView::reverseOrderOfPhotos() {
    AbstractPrevGenerationAndExport::reverseOrderOfPhotos();
    // The selection follows the frames, not the places: with five frames and the first selected,
    // the last is selected after the reversal.
    updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(true);
    showToast(QStringLiteral("Frames Reversed"), 1.0);
    trackGallery(QStringLiteral("Reverse All Frames"), {{QStringLiteral("value"), int(tracker_.count())}});
}

void ImagesGalleryView::cloneCurrentProject() {
    AbstractPrevGenerationAndExport::cloneCurrentProject();
    trackGallery(QStringLiteral("Clone Project"));
}

void ImagesGalleryView::cloningSuccess(const Notification& notification) {
    // A gallery that is covered leaves the change to the stale test of its next appearance.
    if (!isTopOfNavigationStack())
        return;
    CloningManager* cloning = CloningManager::sharedCloningManager();
    if (cloning->cloningMode() != CloningManager::CopyingFrames) {
        AbstractPrevGenerationAndExport::cloningSuccess(notification);
        return;
    }
    Project* project = Model::sharedModel()->currentProject();
    if (project != nullptr)
        project->saveDataChanges();
    // A copy into this project (or one cancelled part way) changed the list.
    catchUpWithTheFrameList();
    // A cancelled copy refreshes the list above but gets no toast.
    if (notification.name == CloningManager::EVT_COPY_IMAGES_COMPLETE)
        showCloningResult(QStringLiteral("Frames Copied"), notification, 1.0);
}

void ImagesGalleryView::framesDeletedElsewhere() {
    // The gallery's own deletion catches up when it ends.
    if (!deletionRunning_)
        catchUpWithTheFrameList();
}

void ImagesGalleryView::catchUpWithTheFrameList() {
    if (!testIfThumbsAreStale())
        return;
    updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(true);
    // The Select All button's title depends on whether all frames are selected, which the new list
    // may have changed.
    if (editingMode_ == 1)
        makeToolBarForEditingModeAndAnimate(false);
}

// --- the grid -----------------------------------------------------------------------------------

double ImagesGalleryView::currentFrameWidthWithSafetyArea() const {
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    return width() - insets.left() - insets.right();
}

double ImagesGalleryView::thumbSide() const {
    return ThumbView::GET_THUMBV_THUMB_WIDTH_AND_HEIGHT();
}

int ImagesGalleryView::thumbsPerRow() const {
    return ThumbView::thumbsPerRow(currentFrameWidthWithSafetyArea(), thumbSide());
}

double ImagesGalleryView::thumbSpacing() const {
    return ThumbView::thumbSpacing(currentFrameWidthWithSafetyArea(), thumbSide());
}

int ImagesGalleryView::numberOfRows() const {
    const int n = thumbsPerRow();
    // Division rounded up: 10 frames at 4 a row give (10 + 3) / 4 = 3 rows, and no frames give 0.
    // thumbsPerRow() is the divisor and must be at least 1.
    return (tracker_.count() + n - 1) / n;
}

double ImagesGalleryView::baseRowHeight() const {
    return thumbSpacing() + thumbSide();
}

double ImagesGalleryView::heightForRow(int row) const {
    // With s = 4 and t = 100 a row is 104 high and the last one 108.
    return row == numberOfRows() - 1 ? baseRowHeight() + thumbSpacing() : baseRowHeight();
}

void ImagesGalleryView::applyGridLayout() {
    const double s = thumbSpacing();
    const double t = thumbSide();
    CollectionViewGridLayout layout;
    layout.columns = thumbsPerRow();
    layout.itemSize = QSizeF(t, t);
    // A row is s + t high with its thumbnails s below its top; the last row has s more below.
    layout.interitemSpacing = s;
    layout.lineSpacing = s;
    // Top inset, rows, gaps and bottom inset add up to the sum of heightForRow(): three rows take
    // s + 3t + 2s + s = 3(s + t) + s.
    layout.sectionInset = QMarginsF(s, s, s, s);
    grid_->setGridLayout(layout);
}

void ImagesGalleryView::layoutSubviews() {
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    const int h = secondaryBarHeight();
    secondaryToolbar_->setGeometry(0, height() - h, width(), h);
    // The grid ends where the bar begins; a view lower than the bar gives it height 0, not a
    // negative one.
    grid_->setGeometry(insets.left(), 0, int(std::lround(currentFrameWidthWithSafetyArea())),
                       std::max(0, height() - h));
}

void ImagesGalleryView::updateThumbsViews() {
    layoutSubviews();
    applyGridLayout();
    // Reloaded after the new layout is set and before the bar is updated, whose buttons depend on
    // the scroll range.
    grid_->reloadData();
    setSelfTitle();
    updateSecondaryToolbar();
}

int ImagesGalleryView::numberOfItems(CollectionView*) {
    return tracker_.count();
}

CollectionViewCell* ImagesGalleryView::cellForItemAtIndex(CollectionView* collectionView, int index) {
    auto* thumb = static_cast<ThumbView*>(collectionView->dequeueReusableCell(ThumbView::REUSE_IDENTIFIER));
    if (thumb == nullptr) {
        thumb = new ThumbView;
        // Connected only when a cell is made; connecting again on reuse would deliver one tap
        // several times.
        connect(thumb, &ThumbView::tappedSingle, this, &ImagesGalleryView::imageWasTappedSingle);
        connect(thumb, &ThumbView::tappedDouble, this, &ImagesGalleryView::imageWasTappedDouble);
        connect(thumb, &ThumbView::longPressed, this, &ImagesGalleryView::imageWasLongPressed);
    }
    // loadOrphanImagesForOnscreenRows() finds the cell's frame again through this tag.
    thumb->setTag(index);
    imageFetcher_.fetchImageforThumb(thumb, snapshotAtIndex(index), collectionView);
    // Set either way, since a reused cell still carries the mark and number state of its former
    // frame.
    thumb->setFlagForFutureAction(editingMode_ == 1 && tracker_.isSelected(index));
    thumb->showNumber(showThumbNumbers_);
    return thumb;
}

void ImagesGalleryView::prefetchItems(CollectionView* collectionView, const QList<int>& indexes) {
    // A moving grid loads its thumbnails one by one in the background.
    if (!SnapshotThumbLoaderForTable::gridIsStill(collectionView))
        return;
    QList<QPair<int, Snapshot*>> frames;
    frames.reserve(indexes.size());
    for (int index : indexes)
        frames.append({index, snapshotAtIndex(index)});
    imageFetcher_.prefetchImages(frames, collectionView);
}

QString ImagesGalleryView::accessibilityLabelForItemAtIndex(CollectionView*, int index) {
    return ThumbView::accessibleNameForIndex(index);
}

void ImagesGalleryView::scrollViewDidEndScrollingAnimation(CollectionView* collectionView) {
    // Ends the mark that the jumps of the bottom bar and the frame search put on the grid for
    // their own scrolling.
    collectionView->setTag(0);
    flashFoundThumb();
    updateSecondaryToolbar();
    loadOrphanImagesForOnscreenRows();
}

void ImagesGalleryView::scrollViewDidEndDecelerating(CollectionView*) {
    updateSecondaryToolbar();
    loadOrphanImagesForOnscreenRows();
}

void ImagesGalleryView::scrollViewDidEndDragging(CollectionView*, bool) {
    updateSecondaryToolbar();
}

void ImagesGalleryView::loadOrphanImagesForOnscreenRows() {
    for (CollectionViewCell* cell : grid_->visibleCells()) {
        auto* thumb = static_cast<ThumbView*>(cell);
        // Covers cells that came on screen without a picture; those that have one are left alone.
        if (!thumb->hasImage())
            imageFetcher_.fetchImageforThumb(thumb, snapshotAtIndex(thumb->tag()), grid_);
    }
}
