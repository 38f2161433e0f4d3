// The gallery's taps: opening a frame while browsing, selecting frames in editing mode.
#include "projects/gallery/ImagesGalleryView.h"

#include "core/navigation/NavigationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "projects/gallery/ThumbView.h"

void ImagesGalleryView::imageWasTappedSingle(ThumbView* thumb) {
    imageWasTappedForThumb(thumb);
}

void ImagesGalleryView::imageWasTappedForThumb(ThumbView* thumb) {
    // A tag outside the tracked list, such as the -1 of a thumbnail not yet tagged, is ignored in
    // either mode.
    const int index = thumb->tag();
    if (index < 0 || index >= tracker_.count())
        return;
    if (editingMode_ == 0) {
        // The root opens playback paused on this frame.
        NotificationCenter::defaultCenter().post(NavigationNames::SHOW_FULL_SCREEN_IMAGE,
                                                 dynamic_cast<const void*>(this),
                                                 {{NavigationNames::IMAGE_NUMBER_KEY, index}});
        return;
    }
    // flip returns the frame's new state, so the thumbnail's mark follows the tracker rather than
    // toggling on its own.
    thumb->setFlagForFutureAction(tracker_.flip(index));
    populateClipboardWithSelectedThumbs();
    makeToolBarForEditingModeAndAnimate(false);
}

void ImagesGalleryView::imageWasTappedDouble(ThumbView* thumb) {
    if (editingMode_ != 1)
        return;
    // ThumbView has already sent a single tap for the first click, so a frame that was unselected
    // arrives here selected and fills the gap before it, while one that was selected arrives
    // unselected and clears its neighbours.
    switch (tracker_.doubleTap(thumb->tag())) {
    case ThumbsSelectionTracker::DoubleTap::SelectedContiguous:
        trackGallery(QStringLiteral("Select Contiguous"));
        break;
    case ThumbsSelectionTracker::DoubleTap::DeselectedContiguous:
        trackGallery(QStringLiteral("Deselect Contiguous"));
        break;
    case ThumbsSelectionTracker::DoubleTap::None:
        return;
    }
    updateThumbsViews();
    makeToolBarForEditingModeAndAnimate(false);
    populateClipboardWithSelectedThumbs();
}

void ImagesGalleryView::imageWasLongPressed(ThumbView* thumb) {
    if (editingMode_ != 1)
        return;
    lastPicLongPressed_ = thumb->tag();
    presentMovePhotosActionSheet();
}

void ImagesGalleryView::selectDeselectAllImages() {
    // Read before selectAll changes the answer; it also picks the name of the tracked event below.
    const bool deselect = tracker_.allSelected();
    tracker_.selectAll(!deselect);
    makeToolBarForEditingModeAndAnimate(false);
    updateThumbsViews();
    // The value is the number of frames in the list, also when they have just been deselected.
    trackGallery(deselect ? QStringLiteral("Deselect All") : QStringLiteral("Select All"),
                 {{QStringLiteral("value"), tracker_.count()}});
}

void ImagesGalleryView::deselectAllImages() {
    tracker_.selectAll(false);
    updateThumbsViews();
}
