#pragma once

#include "core/screens/AbstractPrevGenerationAndExport.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/ui/CollectionView.h"
#include "projects/gallery/SnapshotThumbLoaderForTable.h"
#include "projects/gallery/ThumbsSelectionTracker.h"

#include <QList>
#include <QPointer>
#include <QValidator>
#include <QVariantMap>

#include <atomic>
#include <optional>
#include <thread>

class BarButtonItem;
class PersistentStoreCoordinator;
class Predicate;
class QLabel;
class QToolButton;
class Snapshot;
class ThumbView;

// The typed frame number of the find alert: decimal digits only, at most seven of them.
class FrameNumberValidator : public QValidator {
    Q_OBJECT
  public:
    static constexpr int MAX_DIGITS = 7;
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The current project's frames as a vertically scrolling grid of numbered square thumbnails in
// frame order. Browsing, a tap opens the frame in the playback screen ("showFullScreenImage");
// in editing mode ("Select") taps select frames: a tap flips one, a double tap selects back to
// the previous selection or clears a selected run, Select All / Deselect All. A bar along the
// bottom jumps to the beginning or the end, shows the frame numbers and finds a frame by number.
//
// The grid holds frame ids only (read from the store without loading the records); a frame's
// record is loaded when its thumbnail comes on screen. Thumbnails come from
// SnapshotThumbLoaderForTable. One long-lived instance, made by the root navigation. Main thread.
class ImagesGalleryView : public AbstractPrevGenerationAndExport,
                          public CollectionViewDataSource,
                          public CollectionViewDelegate {
    Q_OBJECT
  public:
    static inline const QString EDIT_TITLE = QStringLiteral("Select");
    static inline const QString INSTRUCTIONS_TITLE = QStringLiteral("Tips");
    static inline const QString INSTRUCTIONS = QStringLiteral(
        "CLICK a frame (or press Space on it) to select or deselect it\n\n"
        "DOUBLE-CLICK an unselected frame to select it and all frames before it to the next prior "
        "selected frame\n\n"
        "DOUBLE-CLICK a selected frame in a contiguous group of selected frames to deselect the whole "
        "group\n\n"
        "RIGHT-CLICK any frame (or press and hold it, or press the Menu key on it) to relocate "
        "currently selected frames\n\n"
        "Use the SECONDARY TOOL BAR for navigation and finding frames\n\n"
        "Use the MAIN TOOL BAR to perform operations on selected frames");
    // A found frame blinks only when its scroll ends within this time of the search.
    static constexpr double FIND_FLASH_WINDOW_SECONDS = 2.0;
    static constexpr int SECONDARY_BAR_HEIGHT = 44;
    static constexpr int SECONDARY_BAR_HEIGHT_COMPACT = 30;
    // Tags of the secondary bar's buttons.
    enum SecondaryButton { GoToBeginning = 1, GoToEnd = 2, ToggleNumbers = 3, FindFrame = 4 };

    explicit ImagesGalleryView(QWidget* parent = nullptr);
    ~ImagesGalleryView() override;

    void setup() override;
    void imagePreviewGenerationEnded() override;
    // The base's sheet actions, followed by the grid, title and selection catching up with the
    // store, the toast and the analytics of each.
    void actionSheet(ActionSheet* sheet, int didDismissWithButtonIndex) override;
    void reverseOrderOfPhotos() override;
    void cloneCurrentProject() override;
    void userHasMadeProjectCloningChoice(const Notification& notification) override;
    void cloningSuccess(const Notification& notification) override;
    // The grid, title and selection catch up with the store, as after a copy into the project.
    void framesDeletedElsewhere() override;

    // --- The frame list ---
    // Reads the frame list again; keep: frames selected before stay selected.
    void updateCurrentSnapshotsAndAttemptToKeepThumbsSelected(bool keep);
    // The frames' pictures changed but not their list (a rotation): thumbnails are made again.
    void redrawThumbnails();
    // The store's frame list differs from the grid's (a frame added, removed or moved elsewhere).
    bool testIfThumbsAreStale();
    // A stale grid reads the list again, keeping the selection and the editing bar.
    void catchUpWithTheFrameList();
    // The ids of the current project's frames in frame order, read without loading the records.
    static QList<ManagedObjectID> orderedFrameIDs(Project* project);
    const QList<ManagedObjectID>& currentSnapshotIDs() const { return currentSnapshotIDs_; }
    // The frame's record (loaded on first use); nullptr outside the list.
    Snapshot* snapshotAtIndex(int index) const;
    const ThumbsSelectionTracker& thumbsSelectionTracker() const { return tracker_; }
    QList<int> getIndexesOfSelected() const { return tracker_.getIndexesOfSelected(); }
    QList<ManagedObjectID> getCurrentSelectionObjectIDs() const {
        return tracker_.getCurrentSelectionObjectIDs();
    }
    // The frames a long press would move; none (nullopt) until a selection fills it.
    const std::optional<QList<ManagedObjectID>>& clipboard() const { return clipboard_; }
    void populateClipboardWithSelectedThumbs();
    int lastPicLongPressed() const { return lastPicLongPressed_; }

    // --- Modes, title, toolbars ---
    int editingMode() const { return editingMode_; }
    void setEditingMode(int mode);
    // Selection mode is the screen's editing: Escape ends it before it leaves the gallery.
    bool isEditing() const override { return editingMode_ == 1; }
    void setEditing(bool editing, bool) override { setEditingMode(editing ? 1 : 0); }
    void toggleEditingMode(BarButtonItem* sender);
    void displayInstructions();
    void setSelfTitle();
    void makeToolBarForNonEditingMode();
    void makeToolBarForEditingModeAndAnimate(bool animate);
    void updateThumbsViews();
    BarButtonItem* editItem() const { return edit_; }
    BarButtonItem* doneItem() const { return done_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* selectedLabel() const { return selectedLabel_; }

    // --- Taps ---
    void imageWasTappedSingle(ThumbView* thumb);
    void imageWasTappedForThumb(ThumbView* thumb);
    void imageWasTappedDouble(ThumbView* thumb);
    void imageWasLongPressed(ThumbView* thumb);
    void presentMovePhotosActionSheet();
    void selectDeselectAllImages();
    void deselectAllImages();

    // --- Frame operations (the toolbars' sheets) ---
    static inline const QString EVT_IMAGES_DELETION_COMPLETE = QStringLiteral("kIGV_ImagesDeletionComplete");
    static inline const QString NO_SELECTION_TITLE = QStringLiteral("No Frames Selected");
    static inline const QString NO_SELECTION_MESSAGE = QStringLiteral("Please select at least one frame");
    static inline const QString NOT_CONTIGUOUS_TITLE = QStringLiteral("Selected Frames Not Contiguous");
    static inline const QString NOT_CONTIGUOUS_MESSAGE =
        QStringLiteral("The current selection of frames contains gaps and is not a continous sequence (e.g., "
                       "4,5,6,7,etc.). Frames can still be reversed, but results may not be what you expect. "
                       "Continue?");
    void presentRotateAllActionSheet();
    void presentRotateSelectedActionSheet();
    void displayEditingModeActionSheetForExport();
    void displayEditingModeActionSheetForDelete();
    void presentPlaceImagesBeforeOrAfterActionSheet();
    // Index of the rotate sheets: 0 a quarter turn clockwise, 1 counter-clockwise, 2 a half turn.
    void rotateAllSnapshotsBy(int index);
    void rotateSelectedSnapshotsBy(int index);
    // The number of frames turned (-1 when the store failed).
    qint64 rotateFrames(const Predicate& frames, int index);
    bool selectedPhotosAreContiguous() const;
    void reverseSelectedPhotosRequestedByUser();
    void reverseSelectedPhotos();
    void moveSelectedPhotos();
    // The clipboard's frames placed before (or after) the frame long-pressed last.
    void pasteAndMovePhotosOnClipBoard(bool before);
    void copySelectedImagesToProject(bool thisProject);
    void beginCopyingPhotosToProject(Project* project);
    void commenceSelectedImageCopyingToProject(Project* project);
    // Deletes the selected frames on a worker with its own store connection, under an overlay
    // whose cancel stops it before the next frame.
    void deleteSelectedImages();
    void cancelSelectedImageDeletion(const Notification& notification);
    bool selectedImageDeletionIsCancelled() const { return cancelSelectedImageDeletion_; }
    bool deletionIsRunning() const { return deletionRunning_; }
    void deleteImagesComplete(const Notification& notification);
    void completeDeleteSelectedImagesOnMainThread();
    // The selected frames' records in index order.
    QList<Snapshot*> getCurrentSelectedSnapshotsForExport() const;
    void exportSelectedImages();
    void exportSelectedToThirdParty();

    // --- The secondary bar ---
    QWidget* secondaryToolbar() const { return secondaryToolbar_; }
    QToolButton* secondaryButton(SecondaryButton tag) const;
    void updateSecondaryToolbar();
    double maxTableScroll() const;
    void goToBeginning();
    void goToEnd();
    void toggleImageNumbersVisible();
    bool showThumbNumbers() const { return showThumbNumbers_; }

    // --- Finding a frame ---
    void presentFindThumbAlertConfirmation();
    // "Go" of the find alert with the typed text.
    void findThumbEntered(const QString& text);
    // True when the text holds anything but decimal digits.
    static bool isInvalidInt(const QString& text);
    void goToThumb(int index);
    void flashFoundThumb();
    // {"date": seconds on the shared Clock, "thumb": the frame index}; empty before a search.
    const QVariantMap& findThumbTracker() const { return findThumbTracker_; }

    void loadOrphanImagesForOnscreenRows();

    // --- The grid ---
    CollectionView* thumbsGrid() const { return grid_; }
    SnapshotThumbLoaderForTable* imageFetcher() { return &imageFetcher_; }
    // w: the view's width inside the safe area.
    double currentFrameWidthWithSafetyArea() const;
    double thumbSide() const;
    int thumbsPerRow() const;
    double thumbSpacing() const;
    // ceil(N / n) rows of s + t, the last s + t + s.
    int numberOfRows() const;
    double baseRowHeight() const;
    double heightForRow(int row) const;

    // CollectionViewDataSource, CollectionViewDelegate.
    int numberOfItems(CollectionView* collectionView) override;
    CollectionViewCell* cellForItemAtIndex(CollectionView* collectionView, int index) override;
    void prefetchItems(CollectionView* collectionView, const QList<int>& indexes) override;
    QString accessibilityLabelForItemAtIndex(CollectionView* collectionView, int index) override;
    void scrollViewDidEndScrollingAnimation(CollectionView* collectionView) override;
    void scrollViewDidEndDecelerating(CollectionView* collectionView) override;
    void scrollViewDidEndDragging(CollectionView* collectionView, bool willDecelerate) override;

  protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setupSecondaryToolbar();
    void layoutSubviews();
    int secondaryBarHeight() const;
    void applyGridLayout();
    void replaceToolbar(const QList<BarButtonItem*>& items, bool animated);
    BarButtonItem* symbolItem(const QString& symbol, const QString& accessibleName, const QString& objectName,
                              void (ImagesGalleryView::*action)());
    void trackGallery(const QString& action, const QVariantMap& options = {});
    // "No Frames Selected"; true when there was nothing selected.
    bool alertWhenNothingSelected();
    void deleteImagesOnBackgroundThread(PersistentStoreCoordinator* coordinator,
                                        const ManagedObjectID& projectID, const QList<ManagedObjectID>& ids);
    void joinDeletionThread();

    QList<ManagedObjectID> currentSnapshotIDs_;
    ThumbsSelectionTracker tracker_;
    int editingMode_ = 0;
    BarButtonItem* edit_ = nullptr;
    BarButtonItem* done_ = nullptr;
    BarButtonItem* info_ = nullptr;
    QList<QPointer<BarButtonItem>> toolbarItems_;
    CollectionView* grid_ = nullptr;
    QWidget* secondaryToolbar_ = nullptr;
    // Lives in the navigation bar while shown; the gallery deletes it when it goes.
    QPointer<QWidget> titleView_;
    QLabel* titleLabel_ = nullptr;
    QLabel* selectedLabel_ = nullptr;
    SnapshotThumbLoaderForTable imageFetcher_;
    bool showThumbNumbers_ = false;
    int lastPicLongPressed_ = -1;
    QVariantMap findThumbTracker_;
    std::optional<QList<ManagedObjectID>> clipboard_;
    std::atomic<bool> cancelSelectedImageDeletion_{false};
    bool deletionRunning_ = false;
    std::thread deletionThread_;
    ObserverToken deletionCancelToken_;
    bool setUp_ = false;
};
