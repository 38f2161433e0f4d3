/*
 * Puts a thumbnail of the newest frame into the camera screen's toolbar and adds a gradual zoom to
 * timed shoots, both as extensions of AVCameraView. Most overrides call the base method first and
 * then refresh what this class adds. A stored, deleted or newly shown frame leads to
 * updateLastImageThumbnail(), which picks the image and its tag; the rotation step then derives
 * the angle from that tag. In a timed shoot, beginning saves the current zoom and applies the
 * first step, timer captures move a counter on, and ending restores the saved zoom. That saved
 * zoom also tells the countdown text whether to name the zoom.
 */
#include "capture/camera/AVCameraView2.h"

#include "camera_controls/models/CameraControlsConversionsAndLabels.h"
#include "camera_controls/panel/ManualCameraSettingAdjustmentSlider.h"
#include "capture/camera/AVCameraControls2.h"
#include "capture/camera/CameraCaptureButtonCircle.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/engine/DynamicZoomPair.h"
#include "capture/engine/TimedShoot.h"
#include "core/analytics/Tracker.h"
#include "core/data/CaptureFormat.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"
#include "core/navigation/TopLevelView.h"
#include "core/screens/ActionSheetMode.h"
#include "core/widgets/ClockAnimation.h"
#include "core/widgets/GlobalFunctionsUI.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "sharing/wifi/PhotoDeletionAfterExportManager.h"

#include <QAbstractButton>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The latest frame at the left of the toolbar: the new picture grows in over the one before it,
// turned with the shooting orientation (a RAW original a quarter further). Pressed it dims.
class LastImageThumbnailView : public QAbstractButton {
  public:
    explicit LastImageThumbnailView(QWidget* parent = nullptr) : QAbstractButton(parent), ticker_(this) {
        setObjectName(QStringLiteral("lastImageThumbnail"));
        setAccessibleName(QStringLiteral("Last Frame"));
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(AVCameraView2::THUMBNAIL_SIDE, AVCameraView2::THUMBNAIL_SIDE);
        scale_.jumpTo(1);
        connect(this, &QAbstractButton::pressed, this, [this] { setAlpha(0.4); });
        connect(this, &QAbstractButton::released, this, [this] { setAlpha(1.0); });
    }
    QSize sizeHint() const override { return size(); }

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const QImage& image() const { return image_; }
    const QImage& backingImage() const { return backing_; }
    double alpha() const { return alpha_; }
    double angle() const { return angle_; }
    double scale() const { return scale_.value(); }

    // Both pictures go, because a backing left behind would show under the next frame. The tag is
    // left alone; updateLastImageThumbnail() resets it before calling here.
    void clear() {
        image_ = QImage();
        backing_ = QImage();
        update();
    }
    // The picture before goes under the new one, which grows in from 0.15 of its size.
    void showImage(const QImage& image) {
        // The order matters: the backing must take the old picture before image_ is overwritten.
        // With nothing shown before, the backing is null and the new picture grows over the plain
        // dark box.
        backing_ = image_;
        image_ = image;
        scale_.jumpTo(0.15);
        scale_.animateTo(1.0, AVCameraView2::THUMBNAIL_GROW_SECONDS, ClockAnimation::Curve::EaseOut);
        // The ticker's condition ends with the scale animation, so the ticking isn't needed once
        // the picture has reached full size.
        ticker_.start([this] { return scale_.isRunning(); });
        update();
    }
    void setAngle(double degrees) {
        angle_ = degrees;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Disabled replaces the pressed dimming rather than multiplying with it, so the opacity is
        // 0.4 in either case.
        p.setOpacity(isEnabled() ? alpha_ : 0.4);
        const QRectF box(0, 0, width(), height());
        // Moving the origin to the centre and back makes the box turn about its middle. The clip
        // and the border are set under the same transform, so they turn with the picture.
        p.translate(box.center());
        p.rotate(angle_);
        p.translate(-box.center());
        QPainterPath rounded;
        rounded.addRoundedRect(box, 2, 2);
        p.fillPath(rounded, QColor::fromRgbF(0.1f, 0.1f, 0.1f, 1.0f));
        p.setClipPath(rounded);
        // Drawn at full size under the growing picture, so the old frame stays visible around the
        // new one until that covers it.
        drawFilled(p, backing_, box);
        if (!image_.isNull()) {
            p.save();
            const double s = scale_.value();
            p.translate(box.center());
            p.scale(s, s);
            p.translate(-box.center());
            drawFilled(p, image_, box);
            p.restore();
        }
        // The border is drawn unclipped. Its inset of 0.25 is half the 0.5 pen, which keeps the
        // whole stroke inside the box.
        p.setClipping(false);
        p.setPen(QPen(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 2, 2);
        if (hasFocus()) {
            p.setPen(QPen(Qt::white, 1.5));
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        }
    }

  private:
    // Aspect fill: the picture covers the box, centred.
    static void drawFilled(QPainter& p, const QImage& image, const QRectF& box) {
        if (image.isNull())
            return;
        const double s = std::max(box.width() / image.width(), box.height() / image.height());
        const QSizeF size(image.width() * s, image.height() * s);
        p.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
    }
    void setAlpha(double alpha) {
        alpha_ = alpha;
        update();
    }

    QImage image_;
    QImage backing_;
    ClockAnimation scale_;
    AnimationTicker ticker_;
    double alpha_ = 1;
    double angle_ = 0;
    // Either 0 or RAW_THUMBNAIL_TAG; the latter makes rotateLastImageThumbnail() add a quarter
    // turn.
    int tag_ = 0;
};

AVCameraView2::AVCameraView2(QWidget* parent) : AVCameraView(parent) {}

AVCameraView2::~AVCameraView2() = default;

AVCameraControls* AVCameraView2::makeCameraControls() {
    // The same object goes to the base class; the pointer kept here has the derived type, which
    // showToast() needs to reach the chevron and the slider.
    cameraControls2_ = makeFullCameraControls();
    return cameraControls2_;
}

AVCameraControls2* AVCameraView2::makeFullCameraControls() {
    return PicsViewControlAndInfo::make<AVCameraControls2>(this);
}

void AVCameraView2::setup() {
    AVCameraView::setup();
    setUpLastImageThumbnail();
}

void AVCameraView2::viewWillAppear(bool animated) {
    AVCameraView::viewWillAppear(animated);
    // Refreshed on each appearance, so frames removed while another screen was in front don't
    // linger in the thumbnail.
    updateLastImageThumbnail();
}

void AVCameraView2::rotateElementsForLiveCameraView(double angle) {
    AVCameraView::rotateElementsForLiveCameraView(angle);
    rotateLastImageThumbnail();
}

void AVCameraView2::doAccelerometerUpdate() {
    AVCameraView::doAccelerometerUpdate();
    rotateLastImageThumbnail();
}

// ---- thumbnail

void AVCameraView2::setUpLastImageThumbnail() {
    // The screen owns it until the toolbar takes it (a camera never shown has no toolbar).
    lastImageThumbnailContainer_ = new LastImageThumbnailView(this);
    lastImageThumbnailContainer_->hide();
    connect(lastImageThumbnailContainer_, &QAbstractButton::clicked, this,
            [this] { handleTapOnLastImageThumbnail(); });
}

QWidget* AVCameraView2::lastImageThumbnailContainer() const {
    return lastImageThumbnailContainer_;
}

// This and the other thumbnail readers need setup() to have run, as they use the view without a
// null check.
QImage AVCameraView2::lastImageThumbnailImage() const {
    return lastImageThumbnailContainer_->image();
}

QImage AVCameraView2::lastImageBackingImage() const {
    return lastImageThumbnailContainer_->backingImage();
}

int AVCameraView2::lastImageThumbnailTag() const {
    return lastImageThumbnailContainer_->tag();
}

double AVCameraView2::lastImageThumbnailAngle() const {
    return lastImageThumbnailContainer_->angle();
}

void AVCameraView2::updateLastImageThumbnail() {
    LastImageThumbnailView* view = lastImageThumbnailContainer_;
    // Cleared before anything is chosen, or the quarter turn of an earlier RAW original would
    // carry over to the next picture.
    view->setTag(0);
    const QList<Snapshot*> frames = Model::sharedModel()->currentProject()
                                        ? Model::sharedModel()->getCurrentSnapshotsOrdered()
                                        : QList<Snapshot*>();
    if (frames.isEmpty()) {
        view->clear();
        rotateLastImageThumbnail();
        return;
    }
    Snapshot* last = frames.last();
    QImage image;
    bool original = false;
    // The first kind that yields an image wins, so the original is loaded only when neither the
    // thumbnail nor the preview is available.
    for (int kind :
         {SnapshotImageKindRetinaThumbnail, SnapshotImageKindRetinaPreview, SnapshotImageKindOriginal}) {
        image = Snapshot::getUIImageForSnapshot(last, kind);
        if (!image.isNull()) {
            original = kind == SnapshotImageKindOriginal;
            break;
        }
    }
    if (!image.isNull()) {
        view->showImage(image);
        // Only a RAW shown from its original data gets the tag. The thumbnail and preview kinds of
        // the same frame are shown without the extra turn.
        if (original && last->isRAWImageData())
            view->setTag(RAW_THUMBNAIL_TAG);
    }
    // Must follow the tagging, because the angle depends on the tag.
    rotateLastImageThumbnail();
}

void AVCameraView2::rotateLastImageThumbnail() {
    // Rotation updates can come before setup() has made the view; they then do nothing.
    if (!lastImageThumbnailContainer_)
        return;
    // Worked out afresh on each call, so repeated accelerometer updates don't add up. Orientation
    // 1 gives 0, or 90 for a tagged RAW; other orientations add the 90 to their standard angle.
    double angle = 0;
    if (currentShootingOrientation() != 1)
        angle = getStandardRotationAngleForCurrentShootingOrientation();
    if (lastImageThumbnailContainer_->tag() == RAW_THUMBNAIL_TAG)
        angle += 90;
    lastImageThumbnailContainer_->setAngle(angle);
}

void AVCameraView2::handleTapOnLastImageThumbnail() {
    const QList<Snapshot*> frames = Model::sharedModel()->currentProject()
                                        ? Model::sharedModel()->getCurrentSnapshotsOrdered()
                                        : QList<Snapshot*>();
    if (frames.isEmpty())
        return;
    // Playback is another area's screen: the app's table of screens makes it.
    ViewController* screen = TopLevelView::defaultScreenFactory(TopLevelView::Screen::PicsViewController)();
    // The reference cast throws std::bad_cast if the table of screens returns something that isn't
    // a PlaybackScreen, so whatever is registered there must implement it.
    auto& playback = dynamic_cast<PlaybackScreen&>(*screen);
    // Indexes count from 0: with 12 frames playback opens at 11, the frame the thumbnail stands
    // for.
    playback.setCurrentImage(int(frames.size() - 1));
    playback.setModalPresenterDelegate(this);
    auto* navigation = new NavigationController(screen);
    navigation->setToolbarHidden(false);
    navigation->toolbar()->setTranslucent(false);
    navigation->toolbar()->setBarTintColor(Qt::black);
    navigation->toolbar()->setTintColor(Qt::white);
    // A plain child widget doesn't paint its palette background by itself; the fill flag and the
    // black Window colour are needed together.
    navigation->setAutoFillBackground(true);
    QPalette palette = navigation->palette();
    palette.setColor(QPalette::Window, Qt::black);
    navigation->setPalette(palette);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    presentViewController(navigation, true);
    // A burst still running is ended, so it doesn't go on shooting behind the playback screen.
    if (isPerformingPhotoBurst())
        endPhotoBurst();
    Tracker::trackEventWithCategory(Tracker::CameraAndShooting, QStringLiteral("Last Frame Thumbail Tap"),
                                    {});
}

void AVCameraView2::photoDeletedNotification() {
    cameraControls()->clearAllMessages();
    // The shoot's count starts again from 0 instead of dropping by one, and is set before the
    // count displays are refreshed.
    timedShoot().counts().photos = 0;
    updateCurrentPhotosCountDisplay();
    updateTotalPhotosCountDisplay();
    updateLastImageThumbnail();
}

Snapshot* AVCameraView2::processPic(const QByteArray& photoData, const QVariantMap& info) {
    // The base stores the picture first, so the refresh below can find it as the last frame in the
    // model.
    Snapshot* stored = AVCameraView::processPic(photoData, info);
    // While photos are being continuously auto-deleted, the thumbnail is left as it is rather than
    // following frames that are about to go.
    if (!PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted())
        updateLastImageThumbnail();
    return stored;
}

void AVCameraView2::photoStored(Snapshot* snapshot, int type) {
    AVCameraView::photoStored(snapshot, type);
    if (snapshot && !PhotoDeletionAfterExportManager::shared()->photosAreBeingContinuouslyAutoDeleted())
        updateLastImageThumbnail();
}

// ---- toolbar

QList<BarButtonItem*> AVCameraView2::getDefaultToolBarItems() {
    QList<BarButtonItem*> items = AVCameraView::getDefaultToolBarItems();
    // Leaving is the overlay's back button; the thumbnail takes the exit's place. The exit made for
    // this form goes now: no bar lays it out, so it would stay in the toolbar, one more each visit.
    if (!items.isEmpty()) {
        // Depends on the base list starting with the exit item. If the base order changes, a
        // different button would be deleted here.
        BarButtonItem* exit = items.takeFirst();
        // The view is reached through the item, so it has to be deleted before the item is.
        delete exit->customView();
        delete exit;
    }
    // Made once and used again for later toolbars, so the thumbnail keeps its picture when the bar
    // changes form.
    if (!lastImageThumbnailItem_)
        lastImageThumbnailItem_ = new BarButtonItem(lastImageThumbnailContainer_, this);
    // Shown by the bar when it lays it out: a bar that let it go left it without a parent.
    lastImageThumbnailItem_->setEnabled(true);
    // Undoes the disabling done for the timer and listening forms, which reuse this same item and
    // view.
    lastImageThumbnailContainer_->setEnabled(true);
    items.prepend(lastImageThumbnailItem_);
    rotateLastImageThumbnail();
    fitToolbarSideItems(items);
    return items;
}

// A quarter of the room left beside the shutter button and the row's margins, rounded down. For
// example, a width of 375 with a 75 wide shutter and margins of 10 and 10 leaves 280, so 70 each,
// then held between the two limits.
int AVCameraView2::toolbarSideItemWidth() const {
    int room = width() - shutterButton()->width();
    if (QLayout* row = fauxToolbarInternal()->layout())
        room -= row->contentsMargins().left() + row->contentsMargins().right();
    return std::clamp(room / 4, NARROWEST_TOOLBAR_SIDE_ITEM, THUMBNAIL_SIDE);
}

// Needs the thumbnail view to exist, so setup() has to run before the first resize or toolbar
// request.
void AVCameraView2::fitToolbarSideItems(const QList<BarButtonItem*>& items) {
    const int side = toolbarSideItemWidth();
    lastImageThumbnailContainer_->setFixedSize(side, side);
    // The overlay, timer and listen icons as wide as the thumbnail, so the four sit evenly.
    for (int fromEnd : {1, 3, 7}) {
        // Positions count back from the end of the list, so replacing the first item doesn't shift
        // them. A short list is skipped over: with 5 items, 7 from the end gives -2.
        const int index = int(items.size()) - fromEnd;
        if (index < 0)
            continue;
        if (QWidget* view = items.at(index)->customView())
            view->setFixedWidth(side);
    }
}

void AVCameraView2::resizeEvent(QResizeEvent* event) {
    AVCameraView::resizeEvent(event);
    // The side width depends on the screen's width, so the items now on the bar are fitted again
    // after the base has handled the resize.
    fitToolbarSideItems(fauxToolbarInternal()->items());
}

int AVCameraView2::disableBarButtonButtonItemsAndReturnIndexOfCenterButton(
    const QList<BarButtonItem*>& items) {
    // The thumbnail is hidden but stays in the list, so the index returned by the base still
    // points at the centre button.
    const int center = AVCameraView::disableBarButtonButtonItemsAndReturnIndexOfCenterButton(items);
    // The timer and listening forms show only their stop button: a tap on the thumbnail there
    // would open playback mid-shoot, where deleting a frame resets the shoot's count.
    if (lastImageThumbnailItem_ && items.contains(lastImageThumbnailItem_.data())) {
        lastImageThumbnailItem_->setEnabled(false);
        lastImageThumbnailContainer_->setEnabled(false);
        lastImageThumbnailContainer_->setHidden(true);
    }
    return center;
}

// ---- listening

void AVCameraView2::activateSoundTriggerMode() {
    // The burst ends before the sheet opens, so it doesn't run on while a trigger is being chosen.
    if (isPerformingPhotoBurst())
        endPhotoBurst();
    showActionSheet(ActionSheetModeTriggerMode, ActionSheetContents::contentFor(ActionSheetModeTriggerMode));
}

// ---- timed shoot

bool AVCameraView2::checkShutterSpeedAgainstTimerInterval() {
    Project* project = Model::sharedModel()->currentProject();
    CameraCaptureDevices* devices = sessionManager() ? sessionManager()->captureDevices() : nullptr;
    if (!project || !devices || !devices->currentCamera())
        return true;
    // Unless the exposure is locked, the current duration says nothing firm about later shots, so
    // there is nothing to compare.
    if (!devices->exposureHandler()->currentDeviceExposureIsLocked())
        return true;
    const double duration = devices->currentCamera()->exposureDuration();
    const double interval = project->snapshotIntervalForTimer();
    // Only a strictly shorter interval is refused: 1 second with a 2 second shutter stops the
    // shoot, while 2 seconds with the same shutter passes.
    if (!(interval < duration))
        return true;
    const MediaTime time = CameraControlsConversionsAndLabels::durationForShutterSeconds(duration);
    const QString label = CameraControlsConversionsAndLabels::labelForShutter(time, MediaTime::zero());
    // All three values go into one arg() call, which fills the places in a single pass; text
    // inside the label is not taken for a placeholder.
    GlobalFunctions::sendUserAlertWithTitle(
        SHUTTER_SLOWER_THAN_TIMER_TITLE,
        QStringLiteral(
            "Your current shutter speed of %1 (%2 seconds) is slower than your current timer capture "
            "interval of %3 seconds.\n\nShutter speed must be faster than your timer interval in order "
            "for the camera to have enough time to capture the image before the next timed capture "
            "request is made.\n\nPlease adjust your shutter speed or timer interval accordingly.")
            .arg(label, QString::asprintf("%.2f", duration), QString::asprintf("%.2f", interval)));
    return false;
}

void AVCameraView2::initializeTimedPhotoSession() {
    // Stops before the base call, so a refused shoot leaves no session half started.
    if (!checkShutterSpeedAgainstTimerInterval())
        return;
    AVCameraView::initializeTimedPhotoSession();
}

// ---- toasts

void AVCameraView2::showToast(const QString& text, double forTimeInterval, const QColor& withTextColor) {
    AVCameraControls2* controls = cameraControls2_;
    // With no dial open there is no gap to centre in, and without the chevron or slider it can't
    // be measured, so the usual toast centre is used.
    if (!controls || controls->displaySliderManagerModel().activeViewTypeID() == SliderSettingsType::none ||
        !controls->topBarChevron() || !controls->manualSettingsSlider()) {
        ViewControllerToast::showToast(text, forTimeInterval, withTextColor, getToastCenter());
        return;
    }
    // Between the top chevron and the open dial.
    const QWidget* chevron = controls->topBarChevron();
    const double b = chevron->mapTo(this, QPoint(0, chevron->height())).y();
    const double t = controls->manualSettingsSlider()->mapTo(this, QPoint(0, 0)).y();
    // Midway between the chevron's bottom edge and the dial's top edge, both in this view's
    // coordinates. For example, 60 and 460 give 260.
    const double g = b + (t - b) / 2;
    const bool aligned = orientationLast() == Screen::mainScreen()->interfaceOrientation();
    const QPointF overlayCenter = controls->geometry().center();
    // When the device is held as the interface is drawn, the midpoint is a height. Held sideways,
    // it becomes a horizontal position instead and the height falls back to the overlay's centre.
    const double y = aligned ? g : overlayCenter.y();
    const int orientation = currentShootingOrientation();
    double x = overlayCenter.x();
    if (orientation != 1 && !aligned)
        x = orientation == 3 ? controls->width() - g : g;
    ViewControllerToast::showToast(text, forTimeInterval, withTextColor, QPointF(x, y));
}

// ---- Dynamic Zoom

std::optional<QString> AVCameraView2::dynamicZoomNotAllowedForProject(const Project* project) {
    return dynamicZoomRefusalForProject(project);
}

// The zoom for photo n, counted from 0, or empty when the project has no photo limit or no usable
// pair. Without a limit there is no last photo to spread the change over.
std::optional<float> AVCameraView2::dynamicZoomValueForPhotoCount(int n, bool log) const {
    Project* project = Model::sharedModel()->currentProject();
    if (!project)
        return std::nullopt;
    const int limit = project->timerPhotoLimit();
    if (limit <= 0)
        return std::nullopt;
    // The pair as the current lens can take it; the start is then at least the lens's widest (1).
    CaptureDeviceZoomHandler* zoom = sessionManager()->captureDevices()->zoomHandler();
    const std::optional<DynamicZoomPair> pair =
        dynamicZoomPairForProject(project, zoom->getCurrentMinZoom(), zoom->getCurrentMaxZoom());
    if (!pair)
        return std::nullopt;
    const float s = pair->start;
    const float e = pair->end;
    // The start is a divisor and the ratio is raised to a fractional power, so zero or a negative
    // start would break the formula.
    Q_ASSERT(s > 0);
    // A single photo has no progress; returning the start also avoids dividing by limit - 1, which
    // would be 0.
    if (limit < 2)
        return s;
    const float progress = float(n) / float(limit - 1);
    // Each step multiplies the zoom by the same ratio instead of adding the same amount, so the
    // change looks even. From 1 to 4 over 5 photos, the values are 1, 1.41, 2, 2.83 and 4.
    const float value = s * std::pow(e / s, progress);
    if (!log)
        return value;
    // Once per zoom step; the countdown asks for the value four times a second.
    std::printf("---------\nCURRENT PHOTO: %d\nPERCENTAGE SHOOT PROGRESS: %g\nSET ZOOM: %g\n", n + 1,
                double(progress), double(value));
    std::fflush(stdout);
    return value;
}

// Sets the zoom for the photo the counter points at, then renews the countdown message so it names
// the new value. Forcing skips the check for a running shoot, which the first step at the start of
// a session uses.
void AVCameraView2::applyDynamicZoomStep(bool force) {
    if (!(isCurrentlyPerformingTimedPhotoShoot() || force))
        return;
    const std::optional<float> value = dynamicZoomValueForPhotoCount(photoCountTrackerForDynamicZoom_, true);
    if (!value)
        return;
    sessionManager()->captureDevices()->zoomHandler()->setZoom(*value);
    if (const std::optional<QString> text = getNextUpTimeForUpcomingImageForTimedPhotoShoot())
        cameraControls()->setLeftMessage(*text);
}

void AVCameraView2::beginTimedPhotoSession(double interval) {
    AVCameraView::beginTimedPhotoSession(interval);
    Project* project = Model::sharedModel()->currentProject();
    // Without a pair the project doesn't ask for a zoom, so the shoot simply goes on with no
    // toast.
    if (!project || !dynamicZoomPairForProject(project))
        return;
    if (dynamicZoomNotAllowedForProject(project)) {
        // A refusal turns off only the zoom; the timed shoot started above carries on.
        showToast(DYNAMIC_ZOOM_DISABLED_TOAST, 2, Qt::white);
        return;
    }
    // Saved before the first step, which would otherwise overwrite the user's own zoom. Holding a
    // value here also marks the dynamic zoom as active for the countdown text and for the end of
    // the session.
    initialSavedZoomLevelBeforeDynamicZoom_ =
        sessionManager()->captureDevices()->zoomHandler()->getCurrentZoomValue();
    applyDynamicZoomStep(true);
}

void AVCameraView2::didCaptureAsYetToBeProcessedPhotoWithInfo(const QVariantMap& info) {
    AVCameraView::didCaptureAsYetToBeProcessedPhotoWithInfo(info);
    Project* project = Model::sharedModel()->currentProject();
    // Only timer captures move the zoom on, so a photo triggered another way doesn't use up a
    // step.
    if (info.value(CaptureInfo::TYPE_KEY).toInt() != CaptureTriggerIntervalTimer || !project ||
        dynamicZoomNotAllowedForProject(project))
        return;
    // Keeps the counter at or below limit - 1. With a limit of 5 it goes from 0 to 4 and stays
    // there after the fifth photo, so the progress never passes 1 and the zoom doesn't overshoot
    // its end.
    if (photoCountTrackerForDynamicZoom_ + 1 < project->timerPhotoLimit()) {
        ++photoCountTrackerForDynamicZoom_;
        applyDynamicZoomStep(false);
    }
}

void AVCameraView2::endTimedOrBurstPhotoSession(int type) {
    AVCameraView::endTimedOrBurstPhotoSession(type);
    if (initialSavedZoomLevelBeforeDynamicZoom_) {
        sessionManager()->captureDevices()->zoomHandler()->setZoom(*initialSavedZoomLevelBeforeDynamicZoom_);
        // Emptied once restored, so a second end call doesn't set the zoom again and the countdown
        // goes back to its plain text.
        initialSavedZoomLevelBeforeDynamicZoom_.reset();
    }
    // Reset even when no zoom was saved, since timer captures can advance the counter without one;
    // the next shoot has to begin at photo 0.
    photoCountTrackerForDynamicZoom_ = 0;
}

std::optional<QString> AVCameraView2::getNextUpTimeForUpcomingImageForTimedPhotoShoot() const {
    const std::optional<QString> base = AVCameraView::getNextUpTimeForUpcomingImageForTimedPhotoShoot();
    if (!initialSavedZoomLevelBeforeDynamicZoom_)
        return base;
    // Asked without logging, because the countdown comes here repeatedly between photos.
    const std::optional<float> value = dynamicZoomValueForPhotoCount(photoCountTrackerForDynamicZoom_);
    if (!value)
        return base;
    // One decimal, halves away from zero, as the pair is shown everywhere.
    QString text = QStringLiteral("ZOOM: %1X").arg(dynamicZoomFactorText(*value));
    // The zoom is shown even when the base has no countdown text to add. A value of 2.83 gives
    // "ZOOM: 2.8X", followed by the base text if there is one.
    if (base)
        text += QStringLiteral("   ") + *base;
    return text;
}
