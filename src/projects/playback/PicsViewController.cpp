/*
 * Loads the current project's frames and shows one of them, sized and laid out under the overlays.
 * Loading fills parallel lists of records, picture sources and dates, and currentImage_ indexes
 * them all, so they must be rebuilt together. Appearing loads the frames, makes missing previews
 * if needed and then starts or pauses playback; disappearing stops the clock and sound, saves and
 * empties the lists. To show a frame, the index is brought into range, the loader supplies the
 * picture and the likely next frames are requested. Sizing feeds layout, which also tells the
 * loader how large to make its pictures.
 */
#include "projects/playback/PicsViewController.h"

#include "core/analytics/Tracker.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/widgets/CustomSlider.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "core/widgets/SeedHeadArtwork.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Palette.h"
#include "platform/ui/Screen.h"
#include "projects/playback/PlaybackArtwork.h"
#include "projects/playback/PlaybackAudio.h"
#include "projects/playback/PlaybackFrameLoader.h"
#include "projects/playback/PlaybackImageView.h"
#include "projects/playback/PlaybackTimeStampLabel.h"

#include <QResizeEvent>
#include <QSet>

#include <algorithm>
#include <cmath>

PicsViewController::PicsViewController(QWidget* parent)
    : AbstractViewForPics(parent), frameLoader_(std::make_unique<PlaybackFrameLoader>()) {}

// The observer and the timers go first, so that none of them can call into a screen that is being
// torn down. The loader is still alive for cleanUpMemory, since members are destroyed after this
// body.
PicsViewController::~PicsViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    releaseTimerAndThread();
    destroySpeedAdjustmentTimer();
    for (const std::shared_ptr<Timer>& delay : speedRepeatDelays_)
        delay->invalidate();
    cleanUpMemory();
}

// Must run before the first layout, which uses the image view and the stamp without a null check.
// It also resets the index, so a starting frame has to be set after it.
void PicsViewController::setup() {
    PlaybackArtwork::registerSymbols();
    NotificationCenter::defaultCenter().addObserver(
        Model::EVT_CURRENT_PROJECT_CHANGED, nullptr, [this](const Notification&) { currentProfileChanged(); },
        this);
    currentImage_ = 0;

    imageView_ = new PlaybackImageView(this);
    timeStampLabel_ = new PlaybackTimeStampLabel(this);
    makeNavigationBarItems();
    createSwipeRecognizers();
    setFocusPolicy(Qt::StrongFocus);
    // It takes the focus (the keys step and play), so assistive technology needs its name.
    setAccessibleName(QStringLiteral("Playback"));
    // Black background, listeners, toast.
    AbstractViewForPics::setup();
}

PicsViewControllerModalPresenterDelegate* PicsViewController::modalPresenterDelegate() const {
    // The QPointer turns null when the presenter is destroyed, and the raw pointer beside it is
    // then withheld. A delegate that is not a QObject fails the cast in the setter and is likewise
    // answered as null.
    return modalPresenterObject_ ? modalPresenterDelegate_ : nullptr;
}

void PicsViewController::setModalPresenterDelegate(PicsViewControllerModalPresenterDelegate* delegate) {
    modalPresenterDelegate_ = delegate;
    modalPresenterObject_ = dynamic_cast<QObject*>(delegate);
}

Project* PicsViewController::currentProject() const {
    return Model::sharedModel()->currentProject();
}

void PicsViewController::currentProfileChanged() {
    // Moves the position only; the frame lists are read again by prepareForPlayback.
    currentImage_ = 0;
}

void PicsViewController::track(const QString& action) {
    Tracker::trackEventWithCategory(TRACKER_CATEGORY, action);
}

// --- Appearance ---

void PicsViewController::viewWillAppear(bool animated) {
    AbstractViewForPics::viewWillAppear(animated);
    if (!shouldProceedWithWillAndDidAppearRoutines())
        return;
    // Comes before the rest because it fills the frame list and, when there are frames, makes the
    // slider that is hidden below.
    prepareForPlayback();
    timeStampLabel_->prepareForPlayBackPreview(currentProject());
    if (autoplay_) {
        hideNavBar();
        makePlaybackToolBar();
    } else {
        killImageIntervalTimer();
        showNavBar();
    }
    if (slider_)
        slider_->hide();
    updateInfiniteButtonAlpha();
    // Sizing is repeated from the main queue, after this call has returned. The screen may be gone
    // by then, hence the guarded pointer.
    QPointer<PicsViewController> self(this);
    Dispatch::main([self] {
        if (self)
            self->sizeImageView();
    });
}

void PicsViewController::viewDidAppear(bool animated) {
    AbstractViewForPics::viewDidAppear(animated);
    if (!shouldProceedWithWillAndDidAppearRoutines())
        return;
    makeSlider();
    // Cleared before the preview check, because createPreviewImages sets it again when there is
    // work to do.
    currentlyPerformingOpsThatRequireSysIdleTimerOff_ = false;
    Project* project = currentProject();
    if (project)
        project->updateCurrentSnapshotsThatNeedPreviewGeneration();
    // With previews to make, the session starts later, in imagePreviewGenerationEnded, and
    // autoplay_ keeps its value until then.
    if (project && !project->currentSnapshotsThatNeedPreviewGeneration().isEmpty())
        createPreviewImages();
    else
        initiateUserSession();
}

void PicsViewController::viewWillDisappear(bool animated) {
    AbstractViewForPics::viewWillDisappear(animated);
    if (shouldProceedWithWillAndDidDisppearRoutines())
        deactivateForDisappear();
}

void PicsViewController::createPreviewImages() {
    currentlyPerformingOpsThatRequireSysIdleTimerOff_ = true;
    AbstractViewForPics::createPreviewImages();
}

void PicsViewController::imagePreviewGenerationEnded() {
    AbstractViewForPics::imagePreviewGenerationEnded();
    NavigationController* navigation = navigationController();
    // If another screen has come on top meanwhile, nothing starts beneath it. autoplay_ stays as
    // it is, and viewDidAppear starts the session on return.
    if (!navigation || navigation->visibleViewController() != this)
        return;
    // The new previews replace what the frames showed without them.
    loadFrameSources();
    sizeImageView();
    initiateUserSession();
}

void PicsViewController::deactivateForDisappear() {
    // The clock stops before the lists are emptied at the end, so no tick looks for a frame that
    // is no longer listed.
    killImageIntervalTimer();
    stopAndResetAudio();
    destroySpeedAdjustmentTimer();
    Model::sharedModel()->saveAllData();
    cleanUpMemory();
}

void PicsViewController::cleanUpMemory() {
    currentProjectSnapshots_.clear();
    frameLoader_->setFrames({});
    frameDates_.clear();
    firstFrameSize_ = QSizeF();
    // currentImage_ is kept, so a later appearance returns to the same frame. The project's
    // records are touched on the main thread only, whichever thread this is called on.
    if (Project* project = currentProject(); project && Dispatch::isMainThread())
        project->cleanUpMemory();
}

void PicsViewController::initiateUserSession() {
    // Autoplay works once: it is cleared after playback begins, so coming back to the screen later
    // finds it paused.
    if (autoplay_) {
        beginPlayback();
        autoplay_ = false;
    } else {
        killImageIntervalTimer();
    }
}

void PicsViewController::suspendOperations() {
    AbstractViewForPics::suspendOperations();
    killImageIntervalTimer();
}

void PicsViewController::prepareForPlayback() {
    prepareAudioForPlayback();
    loadFrameList();
}

void PicsViewController::loadFrameList() {
    currentProjectSnapshots_ = Model::sharedModel()->getCurrentSnapshotsOrdered();
    loadFrameSources();
    // An empty project has no slider range, as the maximum would be -1; the loader has still been
    // given its empty list above.
    if (!currentProjectSnapshots_.isEmpty()) {
        makeSlider();
        slider_->setMinimumValue(0);
        slider_->setMaximumValue(float(frameCount() - 1));
        sizeImageView();
    }
}

void PicsViewController::framesDeletedElsewhere() {
    const QList<Snapshot*> before = currentProjectSnapshots_;
    if (Model::sharedModel()->getCurrentSnapshotsOrdered() == before)
        return;
    loadFrameList();
    // The new index is the number of earlier frames that survive. With A B C D and C shown (index
    // 2), deleting A leaves B before C, so the index becomes 1 and C stays. Deleting C leaves A
    // and B, so index 2 now shows D. Frames are compared by pointer, so no deleted record is read.
    const QSet<Snapshot*> left(currentProjectSnapshots_.cbegin(), currentProjectSnapshots_.cend());
    qint64 index = 0;
    for (qint64 i = 0; i < std::min<qint64>(currentImage_, before.size()); ++i)
        index += left.contains(before.at(i)) ? 1 : 0;
    // With D shown and deleted, three earlier frames survive and 3 is cut to 2, the new last
    // frame. An empty list gives 0, which displayCurrentImage answers with its placeholder.
    currentImage_ = std::min<qint64>(index, std::max(frameCount() - 1, 0));
    displayCurrentImage();
}

// Reads what playback needs of every frame once (its preview's path, its orientation, its date),
// then lets the records go back to faults: while playing, no frame record is touched.
void PicsViewController::loadFrameSources() {
    QList<PlaybackFrameLoader::Source> sources;
    frameDates_.clear();
    firstFrameSize_ = QSizeF();
    Project* project = currentProject();
    // Unsaved changes of the project are saved before its records are let go.
    if (project)
        project->cleanUpMemory();
    sources.reserve(currentProjectSnapshots_.size());
    frameDates_.reserve(currentProjectSnapshots_.size());
    for (Snapshot* snapshot : std::as_const(currentProjectSnapshots_)) {
        sources.append({Snapshot::getImagePathForImageOfKind(SnapshotImageKindRetinaPreview, snapshot),
                        snapshot->imageOrientation()});
        frameDates_.append(snapshot->dateCreated());
        // Takes the first frame that has a usable size: while width or height is zero, the next
        // frame is tried.
        if (firstFrameSize_.isEmpty()) {
            const QVariantMap size = snapshot->getOriginalWidthAndHeightTakingRotationIntoAccount();
            firstFrameSize_ = QSizeF(size.value(QStringLiteral("width")).toDouble(),
                                     size.value(QStringLiteral("height")).toDouble());
        }
        if (ManagedObjectContext* context = snapshot->managedObjectContext())
            context->refreshObject(snapshot, false);
    }
    frameLoader_->setFrames(sources);
}

// --- Frame display ---

void PicsViewController::displayCurrentImage() {
    if (isPlaying())
        GlobalFunctions::suspendSystemIdleTimer();
    const int count = frameCount();
    if (count > 0) {
        // Running past the end counts as a new loop, while a negative index just goes to the last
        // frame.
        if (currentImage_ >= count) {
            currentImage_ = 0;
            nowBeginningNewLoop();
        } else if (currentImage_ < 0) {
            currentImage_ = count - 1;
        }
        insertImageIntoMainImageViewForSnapshot(currentProjectSnapshots_.at(int(currentImage_)));
        // The title and the slider are left alone during playback, which spares that work on each
        // frame.
        if (!isPlaying()) {
            setNavBarTitle();
            updateSlider();
        }
        timeStampLabel_->updateStampForPreviewForDate(frameDates_.value(int(currentImage_)));
    } else {
        // sizeImageView returns early for an empty project, so there may be no picture size yet;
        // 390 by 844 stands in for it.
        imageView_->setImage(SeedHeadArtwork::noFramesPicture(
                                 pictureTargetSize().isEmpty() ? QSize(390, 844) : pictureTargetSize()),
                             PlaybackImageView::ContentMode::AspectFill);
        setTitle(QStringLiteral("0 of 0"));
        if (slider_)
            slider_->hide();
    }
}

void PicsViewController::insertImageIntoMainImageViewForSnapshot(Snapshot* snapshot) {
    const int index = int(currentImage_);
    PlaybackFrameLoader::Picture picture = frameLoader_->picture(index);
    if (picture.missing) {
        // Flags the frame (and saves), so that the next appearance makes its preview.
        Snapshot::getUIImageForSnapshot(snapshot, SnapshotImageKindRetinaPreview);
        if (ManagedObjectContext* context = snapshot->managedObjectContext())
            context->refreshObject(snapshot, false);
    }
    imageView_->setImage(picture.image, PlaybackImageView::ContentMode::AspectFit);
    prefetchAround();
}

// The frames the screen will want next: while playing, those the clock reaches on its next
// ticks (at high rates it skips frames, so do these); while paused, the neighbours a step or a
// swipe shows.
void PicsViewController::prefetchAround() {
    const int count = frameCount();
    if (count <= 1)
        return;
    const int current = int(currentImage_);
    // The second remainder handles negative indices: with 10 frames, -1 gives -1, then 9, then 9.
    const auto wrap = [count](qint64 index) { return int(((index % count) + count) % count); };
    QList<int> wanted;
    if (isPlaying()) {
        // At 120 frames per second a tick covers 2 frames, so from frame 10 the list runs 12, 14,
        // 16 and on to the loader's window. At 30 a tick covers half a frame, and the lower limit
        // of 1 asks for 11, 12, 13 instead of repeating frames.
        const double framesPerTick = std::max(1.0, double(projectFramesPerSecond()) * CLOCK_TICK);
        for (int k = 1; k <= frameLoader_->window(); ++k)
            wanted.append(wrap(current + qint64(std::floor(k * framesPerTick))));
    } else {
        wanted = {wrap(current + 1), wrap(current - 1), wrap(current + 2), wrap(current - 2)};
    }
    frameLoader_->prefetch(wanted);
}

void PicsViewController::nextImage() {
    const int count = frameCount();
    if (count == 0)
        return;
    // Wraps here, so that displayCurrentImage does not see an index past the end and treat a
    // manual step as a new loop. With 5 frames, 4 is followed by 0.
    currentImage_ = currentImage_ + 1 >= count ? 0 : currentImage_ + 1;
    displayCurrentImage();
}

void PicsViewController::previousImage() {
    const int count = frameCount();
    if (count == 0)
        return;
    currentImage_ = currentImage_ - 1 < 0 ? count - 1 : currentImage_ - 1;
    displayCurrentImage();
}

void PicsViewController::setNavBarTitle() {
    setTitle(QStringLiteral("%1 of %2").arg(currentImage_ + 1).arg(frameCount()));
}

// --- Picture size ---

void PicsViewController::sizeImageView() {
    if (currentProjectSnapshots_.isEmpty())
        return;
    const double w0 = firstFrameSize_.width();
    const double h0 = firstFrameSize_.height();
    const QSizeF render =
        w0 > 0 && h0 > 0
            ? GlobalFunctions::calcuateMaxTargetWidthAndHeightForVideoBasedonWidth(w0, h0, currentProject())
            : QSizeF();
    // The picture keeps the movie's shape; without a readable first frame, the whole screen.
    const double aspect = render.width() > 0 && render.height() > 0 ? render.width() / render.height() : 0;
    // Insets are read with the navigation bar hidden: the picture lies under the bar, which
    // shows only while paused. A landscape screen has the phone's compact height.
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    const double bottomGap = Screen::isLandscape(Screen::mainScreen()->interfaceOrientation()) ? 10 : 0;
    const double availableWidth = width() - insets.left() - insets.right();
    const double availableHeight = height() - insets.top() - bottomGap;
    if (availableWidth <= 0 || availableHeight <= 0)
        return;
    // Fits the shape into the free area. In 400 by 800, an aspect of 2 is wider than the area's
    // 0.5, so the width limits it and gives 400 by 200; an aspect of 0.25 is limited by the height
    // and gives 200 by 800.
    if (aspect <= 0)
        imageViewSize_ = QSizeF(availableWidth, availableHeight);
    else if (aspect > availableWidth / availableHeight)
        imageViewSize_ = QSizeF(availableWidth, availableWidth / aspect);
    else
        imageViewSize_ = QSizeF(aspect * availableHeight, availableHeight);
    // Half the difference of opposite margins moves the centre from the view's middle to the free
    // area's. With a top inset of 40 and no gap below, the picture moves down by 20.
    imageViewCentreOffset_ =
        QPointF((insets.left() - insets.right()) * 0.5, (insets.top() - bottomGap) * 0.5);
    layoutImageView();
}

void PicsViewController::layoutImageView() {
    if (imageViewSize_.isEmpty()) {
        imageView_->setGeometry(rect());
    } else {
        QRectF box(QPointF(), imageViewSize_);
        box.moveCenter(QRectF(rect()).center() + imageViewCentreOffset_);
        imageView_->setGeometry(box.toRect());
    }
    // The loader is told the new size on each layout, so that its pictures match the view.
    frameLoader_->setTargetSize(pictureTargetSize());
    layoutOverlays();
}

QSize PicsViewController::pictureTargetSize() const {
    if (imageViewSize_.isEmpty())
        return {};
    // Converted to device pixels: 390 by 200 at a ratio of 3 asks for 1170 by 600.
    return (imageViewSize_ * devicePixelRatioF()).toSize();
}

void PicsViewController::layoutOverlays() {
    timeStampLabel_->sizeAndPositionPreviewTimeDateStampForRect(QRectF(imageView_->geometry()));
    // Each overlay is raised in turn, so the slider, raised last, lies on top where they overlap.
    timeStampLabel_->raise();
    // The safe area starts below the navigation bar while that lies over the screen.
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    NavigationController* navigation = navigationController();
    const bool barOver =
        navigation && !navigation->isNavigationBarHidden() && navigation->navigationBar()->isTranslucent();
    if (infinity_) {
        infinity_->move(insets.left() + 9, insets.top() + (barOver ? Metrics::NavigationBarHeight : 0));
        infinity_->raise();
    }
    if (slider_) {
        const PicsViewControllerSliderPositionProps props = getSliderPositionProps();
        // Floating-point rectangles are used because QRect::bottom() is one less than the true
        // edge. In a view 800 high with a bottom inset of 30, an offset of 10 and a height of 40
        // put the slider's top at 720.
        const QRectF safe = QRectF(rect()).marginsRemoved(QMarginsF(insets));
        slider_->setGeometry(QRectF(safe.left() + props.sideInset,
                                    safe.bottom() - props.bottomOffset - props.height,
                                    safe.width() - 2 * props.sideInset, props.height)
                                 .toRect());
        slider_->raise();
    }
}

void PicsViewController::resizeEvent(QResizeEvent* event) {
    AbstractViewForPics::resizeEvent(event);
    // sizeImageView returns before any layout when there are no frames or no room, so
    // layoutImageView is called as well to keep the placeholder and overlays in step with the new
    // size.
    sizeImageView();
    layoutImageView();
}
