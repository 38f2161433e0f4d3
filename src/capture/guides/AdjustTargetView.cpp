/*
 * Drives the guide-picking screen through its appear, adjust and save steps, around one
 * ImageOverlayViews widget that holds the shown guide type. The chooser highlight, the info button
 * and the accelerometer rate are all derived from that type. setup() must run first, because it
 * builds the widget. viewWillAppear loads the project's values and hides the guides, and a resize
 * notification from the preview shows them again. A chooser tap goes through displayOverlay, which
 * changes the type and then refreshes what depends on it. On leaving, viewWillDisappear writes
 * type and values back to the project.
 */
#include "capture/guides/AdjustTargetView.h"

#include "capture/guides/GuideArtwork.h"
#include "capture/guides/ImageOverlayViews.h"
#include "capture/guides/Level.h"
#include "capture/guides/OnionSkin.h"
#include "capture/guides/OverlayToolbar.h"
#include "capture/guides/ShapeGuides.h"
#include "core/analytics/Tracker.h"
#include "core/data/ImageOverlayManager.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "core/widgets/PicsViewControlAndInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Symbols.h"

#include <QAbstractButton>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int PROJECT_SETTINGS_CATEGORY = 6;
// Negative so that it can't match a chooser tag (0 to 5); updateToolbarIcons skips negative tags.
constexpr int BACK_TAG = -1;

// The light info button: an "i" in a ring, white at 0.8, turned with the device.
class InfoButton : public QAbstractButton {
  public:
    explicit InfoButton(QWidget* parent) : QAbstractButton(parent) { setFixedSize(28, 28); }
    void setRotation(double degrees) {
        rotation_ = degrees;
        update();
    }
    double rotation() const { return rotation_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the centre first, so the ring and the letter turn in place. The
        // ring's radius of 12 plus half the 1.5 pen gives 12.75, which fits the 14 available in a
        // 28-pixel button.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(rotation_);
        const QColor white = QColor::fromRgbF(1, 1, 1, 0.8f);
        p.setPen(QPen(white, 1.5));
        p.drawEllipse(QRectF(-12, -12, 24, 24));
        QFont font(QStringLiteral("serif"));
        font.setPixelSize(15);
        font.setBold(true);
        font.setItalic(true);
        p.setFont(font);
        p.drawText(QRectF(-12, -12, 24, 24), Qt::AlignCenter, QStringLiteral("i"));
    }

  private:
    double rotation_ = 0;
};
} // namespace

// Equality is tested first, so a landscape interface that already follows the device keeps an
// upright button. For example, bar 3 with last 3 gives 0, bar 1 with last 3 gives 90, and bar 1
// with last 4 gives -90. Every other value of last gives 0.
double AdjustTargetView::infoButtonRotation(int bar, qint64 last) {
    if (last == bar)
        return 0;
    return last == 4 ? -90 : last == 3 ? 90 : 0;
}

AdjustTargetView::AdjustTargetView(QWidget* parent) : AbstractViewForLiveCamera(parent) {
    // The pictures must be registered before makeToolbar runs, because turnedImage looks them up
    // by name to make the turned copies.
    GuideArtwork::registerImages();
}

AdjustTargetView::~AdjustTargetView() {
    // The observers added in setup() capture this, so they must be gone before the object is.
    NotificationCenter::defaultCenter().removeObserver(this);
}

QString AdjustTargetView::getLabelForOverlayType(qint64 type) {
    return overlayTypeLabel(type);
}

QString AdjustTargetView::analyticsNameForOverlayType(qint64 type) {
    return type == OverlaySquareTarget ? QStringLiteral("Square Target") : getLabelForOverlayType(type);
}

QString AdjustTargetView::infoTextForOverlayType(qint64 type) {
    switch (type) {
    case OverlayEyes:
        return QStringLiteral(
            "DRAG to adjust position.\n\nPINCH to adjust distance\nbetween eyes.\n\nROTATE to adjust "
            "angle.\n\nUse tool bar buttons to adjust size, roundness and pitch.");
    case OverlaySquareTarget:
        return QStringLiteral(
            "DRAG to adjust position.\n\nPINCH vertically to adjust height.\n\nPINCH horizontally to "
            "adjust width.\n\nROTATE to adjust angle.\n\nUse toolbar buttons to increase or decrease "
            "opacity.");
    case OverlayGrid:
        return QStringLiteral(
            "ROTATE to adjust angle.\n\nUse toolbar buttons to increase or decrease number of grid "
            "lines and increase or decrease opacity.");
    case OverlayOnionSkin:
        // The interval is filled in with one decimal, so the constant 3.0 reads as "3.0" and the
        // text follows any change to it.
        return QStringLiteral(
                   "Use toolbar buttons to choose between first and last photos taken; adjust opacity. "
                   "Please note: during timed photo sessions faster than 1 photo per %1 sec., real time "
                   "onion skin updating will not occur due to performance considerations.")
            .arg(ONION_SKIN_REFRESH_MIN_INTERVAL, 0, 'f', 1);
    case OverlayLevel:
        return QStringLiteral(
            "DRAG to adjust vertical position.\n\nUse toolbar buttons to increase or decrease "
            "opacity, hide/show pitch indicator.");
    default:
        return QStringLiteral("Project has no overlay");
    }
}

// Returns null without a model or a current project. Callers check for that before they ask for
// the overlay manager.
Project* AdjustTargetView::project() const {
    Model* model = Model::sharedModel();
    return model ? model->currentProject() : nullptr;
}

void AdjustTargetView::setup() {
    AbstractViewForLiveCamera::setup();
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    // The guides have to exist before adoptPreview, which stacks the preview under them, and
    // before the observers below, which name two of the guides as senders.
    imageOverlayViews_ = new ImageOverlayViews(this);
    imageOverlayViews_->stackUnder(fauxToolbarContainer());
    adoptPreview();

    currentOverlayInfoButton_ = new InfoButton(this);
    currentOverlayInfoButton_->setObjectName(QStringLiteral("overlayInfoButton"));
    currentOverlayInfoButton_->setAccessibleName(QStringLiteral("Info"));
    connect(currentOverlayInfoButton_, &QAbstractButton::clicked, this,
            &AdjustTargetView::displayInfoForCurrentContext);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Naming the guide as sender limits the callback to this screen's own onion skin. The last
    // argument is the owner that the destructor passes to removeObserver.
    center.addObserver(
        OnionSkin::OS_EVT_SWITCHING_FIRST_LAST, imageOverlayViews_->onionSkinGuide(),
        [this](const Notification&) { notifyUserOfOnionSkinSwitch(); }, this);
    center.addObserver(
        Level::OS_EVT_HIDE_SHOW_PITCH, imageOverlayViews_->levelGuide(),
        [this](const Notification&) { notifyUserOfLevelPitchHideShowStatus(); }, this);
}

void AdjustTargetView::adoptPreview() {
    ImageStreamPreviewLayer* preview = imageStreamLayer();
    // Qt hides a widget when it gets a new parent, so the preview is moved only if it sits
    // elsewhere. It must be a child of this screen before stackUnder, which works between
    // siblings.
    if (preview->parentWidget() != this)
        preview->setParent(this);
    preview->stackUnder(imageOverlayViews_);
}

void AdjustTargetView::viewWillAppear(bool animated) {
    // Before the base places the preview for this screen.
    adoptPreview();
    AbstractViewForLiveCamera::viewWillAppear(animated);
    // When the base says not to proceed, the guide state, the toolbar and the navigation toolbar
    // stay as they were.
    if (!shouldProceedWithWillAndDidAppearRoutines())
        return;
    Project* current = project();
    ImageOverlayManager* manager = current ? current->imageOverlayManager() : nullptr;
    // The type is set before makeToolbar, so the new buttons highlight the stored guide. Without a
    // project or manager the screen starts with no guide.
    imageOverlayViews_->setCurrentlyDisplayedOverlay(manager ? manager->currentOverlayType() : OverlayNone);
    // Hides the whole container, not the chosen guide inside it. handleResizeNotificationFromISPL
    // shows it again once the preview reports its size, so the guides don't appear at an outdated
    // size.
    imageOverlayViews_->hide();
    imageOverlayViews_->setTransformValuesFromProject(current);
    makeToolbar();
    updateToolbarIcons();
    updateInfoButtonPositionAndDisplay();
    if (NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(true, false);
}

void AdjustTargetView::viewDidAppear(bool animated) {
    AbstractViewForLiveCamera::viewDidAppear(animated);
    // Shows the same type again. The step that matters here is the accelerometer interval, which
    // viewWillAppear does not set.
    displayOverlay(imageOverlayViews_->currentlyDisplayedOverlay());
}

void AdjustTargetView::viewWillDisappear(bool animated) {
    // Saves before the base takes the screen down, while the guides still hold the user's
    // adjustments.
    saveOverlayPropertiesToProject();
    AbstractViewForLiveCamera::viewWillDisappear(animated);
}

void AdjustTargetView::handleResizeNotificationFromISPL(const Notification& notification) {
    AbstractViewForLiveCamera::handleResizeNotificationFromISPL(notification);
    imageOverlayViews_->show();
    placeOverlays();
}

void AdjustTargetView::placeOverlays() {
    // Layout can be asked for before setup() has built the guides; there is nothing to place then.
    if (!imageOverlayViews_)
        return;
    // The guides cover the preview area between the top inset and the faux toolbar.
    imageOverlayViews_->setGeometry(getFrameForFauxToolbar().toRect());
    // Keeps the stacking order, from bottom to top: preview, guides, faux toolbar, info button.
    // The info button is raised last so that the guides can't cover it and take its clicks.
    imageOverlayViews_->stackUnder(fauxToolbarContainer());
    currentOverlayInfoButton_->raise();
}

void AdjustTargetView::viewWillLayoutSubviews() {
    placeOverlays();
    AbstractViewForLiveCamera::viewWillLayoutSubviews();
}

void AdjustTargetView::resizeViewsForImageStreamLayer() {
    AbstractViewForLiveCamera::resizeViewsForImageStreamLayer();
    sizeImageOverlays();
}

void AdjustTargetView::sizePreviewLayer() {
    AbstractViewForLiveCamera::sizePreviewLayer();
    sizeImageOverlays();
}

// The container gets its new geometry first, because updateSubViewSizing fits the guides to the
// container's current rectangle.
void AdjustTargetView::sizeImageOverlays() {
    placeOverlays();
    imageOverlayViews_->updateSubViewSizing();
}

void AdjustTargetView::rotateElementsForLiveCameraView(double angle) {
    AbstractViewForLiveCamera::rotateElementsForLiveCameraView(angle);
    placeOverlays();
    updateInfoButtonPositionAndDisplay();
}

// The type is stored first because the three calls after it read it back from imageOverlayViews_.
// They also see the sanitized value, which may differ from the argument.
void AdjustTargetView::displayOverlay(qint64 type) {
    imageOverlayViews_->setCurrentlyDisplayedOverlay(type);
    updateToolbarIcons();
    updateInfoButtonPositionAndDisplay();
    turnOnOrOffMotionUpdatesForLevel();
}

// Changes only how often samples arrive; it neither starts nor stops the motion manager. Call it
// after each change of the shown type, or the level would keep the slow rate.
void AdjustTargetView::turnOnOrOffMotionUpdatesForLevel() {
    if (MotionManager* motion = motionManager())
        motion->setAccelerometerUpdateInterval(imageOverlayViews_->currentlyDisplayedOverlay() == OverlayLevel
                                                   ? LEVEL_ACCELEROMETER_INTERVAL
                                                   : ACCELEROMETER_UPDATE_INTERVAL);
}

// Builds every button anew, since pictures and widths depend on the shooting orientation. It reads
// the shown type through updateToolbarIcons, so the guides must exist.
void AdjustTargetView::makeToolbar() {
    const QSizeF frame = applicationFrameSize();
    // The button side is 12 % of the frame's shorter side, at most 54. A 400 x 800 frame gives 48,
    // with a back button 36 wide and portrait eyes 57 wide; from a shorter side of 450 upwards the
    // side stays 54.
    const int s = int(std::min(std::round(0.12 * std::min(frame.width(), frame.height())), 54.0));
    const bool portrait = currentShootingOrientation() == 1;
    const double turn = getStandardRotationAngleForCurrentShootingOrientation();

    QList<BarButtonItem*> items;
    // Drops the pointers to the previous set, so chooserButton finds a button of the new one.
    chooserButtons_.clear();
    auto* back = new FauxBarButtonItem(QRect(0, 0, int(0.75 * s), s));
    back->setImageName(GuideArtwork::turnedImage(QStringLiteral("chevron.left"), portrait ? 0 : turn));
    back->setObjectName(QStringLiteral("overlayBack"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setProperty("tag", BACK_TAG);
    connect(back, &QAbstractButton::clicked, this, &AdjustTargetView::exitOutOfScreen);
    items.append(new BarButtonItem(back, this));
    chooserButtons_.append(back);

    // Indexed by the tag, which is also the overlay type passed to displayOverlay. The order must
    // therefore match the type values, with "no overlay" first.
    const QString images[] = {GuideArtwork::NO_OVERLAY, GuideArtwork::EYES_ICON, GuideArtwork::BRACKETS,
                              GuideArtwork::GRID,       GuideArtwork::ONION,     GuideArtwork::LEVEL};
    for (int tag = 0; tag <= 5; ++tag) {
        FauxBarButtonItem::addFlexibleToolbarSpace(items, this);
        // The eyes, onion-skin and level pictures are drawn turned for a landscape shooting orientation.
        const bool turns = tag == OverlayEyes || tag == OverlayOnionSkin || tag == OverlayLevel;
        const QString image = GuideArtwork::turnedImage(images[tag], !portrait && turns ? turn : 0);
        // In portrait the two eyes lie side by side and get 1.2 times the width; turned for
        // landscape they fit the normal square.
        const int width = tag == OverlayEyes && portrait ? int(1.2 * s) : s;
        auto* button = new FauxBarButtonItem(QRect(0, 0, width, s));
        button->setImageName(image);
        button->setObjectName(QStringLiteral("overlayChooser%1").arg(tag));
        button->setAccessibleName(getLabelForOverlayType(tag));
        button->setProperty("tag", tag);
        connect(button, &QAbstractButton::clicked, this, [this, tag] { displayOverlay(tag); });
        auto* item = new BarButtonItem(button, this);
        // The bar item is given the button's width explicitly, so the wider eyes button keeps its
        // room between the flexible spaces.
        item->setWidth(width);
        items.append(item);
        chooserButtons_.append(button);
    }
    fauxToolbarInternal()->setItems(items);
    fauxToolbarInternal()->setBarTintColor(defaultToolBarColor());
    updateToolbarIcons();
}

FauxBarButtonItem* AdjustTargetView::chooserButton(int tag) const {
    // The QPointers turn null when a button is destroyed, so dead entries are skipped. The result
    // is null if no live button has the tag.
    for (const QPointer<FauxBarButtonItem>& button : chooserButtons_)
        if (button && button->property("tag").toInt() == tag)
            return button;
    return nullptr;
}

void AdjustTargetView::updateToolbarIcons() {
    const int shown = imageOverlayViews_->currentlyDisplayedOverlay();
    for (const QPointer<FauxBarButtonItem>& button : chooserButtons_) {
        // The back button has a negative tag and keeps its look, as it stands for no guide.
        if (!button || button->property("tag").toInt() < 0)
            continue;
        const bool active = button->property("tag").toInt() == shown;
        button->setInactive(!active);
        button->setAlpha(active ? 1.0 : 0.5);
        button->setAutoFillBackground(active);
        QPalette palette = button->palette();
        palette.setColor(button->backgroundRole(), active ? QColor(Qt::black) : QColor(Qt::transparent));
        button->setPalette(palette);
    }
}

void AdjustTargetView::updateInfoButtonPositionAndDisplay() {
    // The cast holds because setup() creates this button as an InfoButton; another class there
    // would break setRotation.
    auto* info = static_cast<InfoButton*>(currentOverlayInfoButton_);
    info->setHidden(imageOverlayViews_->currentlyDisplayedOverlay() == OverlayNone);
    const int bar = Screen::mainScreen()->interfaceOrientation();
    const qint64 last = orientationLast();
    // The button sits on the left for interface orientation 3, or when the device was last at 4
    // and the interface did not follow. With bar 1 and last 4 it is on the left and turned by -90;
    // with bar 1 and last 3 it stays on the right, turned by 90.
    const bool left = bar == 3 || (last != bar && last == 4);
    const QMargins insets = Screen::mainScreen()->safeAreaInsets();
    const QRectF area = getFrameForFauxToolbar();
    // Keeps 7 pixels from the safe area on either side. On the right, a width of 800 without
    // insets gives 800 - 28 - 7 = 765.
    const int x = left ? 7 + insets.left() : width() - info->width() - 7 - insets.right();
    info->move(x, int(area.top()) + 5);
    info->setRotation(infoButtonRotation(bar, last));
    info->raise();
}

void AdjustTargetView::displayInfoForCurrentContext() {
    const int type = imageOverlayViews_->currentlyDisplayedOverlay();
    GlobalFunctions::sendUserAlertWithTitle(getLabelForOverlayType(type), infoTextForOverlayType(type));
}

void AdjustTargetView::toastIfSeen(const QString& text) {
    // Only for the user looking at this screen's live picture.
    NavigationController* navigation = navigationController();
    ImageStreamPreviewLayer* preview = imageStreamLayer();
    if (navigation && navigation->visibleViewController() == this && preview && !preview->isHidden())
        showToast(text, TOAST_TIME);
}

void AdjustTargetView::notifyUserOfOnionSkinSwitch() {
    // The onion skin keeps its first/last switch in the zoom level: nonzero stands for the last
    // frame, zero for the first.
    toastIfSeen(imageOverlayViews_->onionSkinGuide()->getZoomLevel() != 0
                    ? QStringLiteral("Use Last Frame")
                    : QStringLiteral("Use First Frame"));
}

void AdjustTargetView::notifyUserOfLevelPitchHideShowStatus() {
    // Here too the zoom level is a switch and not a scale, and its value picks the text.
    toastIfSeen(imageOverlayViews_->levelGuide()->getZoomLevel() != 0
                    ? QStringLiteral("Hide Pitch Indicator")
                    : QStringLiteral("Show Pitch Indicator"));
}

void AdjustTargetView::doAccelerometerUpdate() {
    AbstractViewForLiveCamera::doAccelerometerUpdate();
    // The shooting orientation may have changed, and button widths and turned pictures depend on
    // it, so the chooser is rebuilt and not just recoloured.
    makeToolbar();
    const int orientation = currentShootingOrientation();
    // The toolbar learns the orientation before refreshToolbarView sets its mode again, so the
    // refresh works with the new value.
    imageOverlayViews_->toolbar()->setCurrentOrientation(orientation);
    imageOverlayViews_->refreshToolbarView();
    imageOverlayViews_->eyesGuide()->setCurrentOrientation(orientation);
    testAndRotateEyes();
    imageOverlayViews_->levelGuide()->setCurrentOrientation(orientation);
}

void AdjustTargetView::testAndRotateEyes() {
    Project* current = project();
    ImageOverlayManager* manager = current ? current->imageOverlayManager() : nullptr;
    if (!manager || manager->currentOverlayType() != OverlayEyes)
        imageOverlayViews_->eyesGuide()->testCurrentPositionAndPotentiallyRotateForNewOrientation();
}

void AdjustTargetView::outputAccelertionData(const Acceleration& acceleration) {
    AbstractViewForLiveCamera::outputAccelertionData(acceleration);
    // Samples reach the level only while it is the shown guide; for the others they stop at the
    // base.
    if (imageOverlayViews_->currentlyDisplayedOverlay() == OverlayLevel)
        imageOverlayViews_->levelGuide()->handleAccelerationDataUpdate(acceleration.x, acceleration.y,
                                                                       acceleration.z);
}

void AdjustTargetView::disableCMMotionManager() {
    AbstractViewForLiveCamera::disableCMMotionManager();
}

void AdjustTargetView::saveOverlayPropertiesToProject() {
    Project* current = project();
    ImageOverlayManager* manager = current ? current->imageOverlayManager() : nullptr;
    if (!manager)
        return;
    // Copies sizes, transforms, opacity and switches from the guides into the project's records.
    // The chosen type is not part of that and is stored separately below.
    imageOverlayViews_->updateTransformValuesForProject(current);
    // Read before the new type is stored, since the comparison at the end needs the old one.
    const int previous = manager->currentOverlayType();
    int type = imageOverlayViews_->currentlyDisplayedOverlay();
    if (type != sanitizedOverlayType(type)) {
        fdWarn("guides", QStringLiteral("problem assigning overlay type."));
        type = OverlayNone;
    }
    manager->setCurrentOverlayType(type);
    current->saveDataChanges();
    // Leaving without choosing another guide sends no event, even if its position or opacity was
    // adjusted.
    if (type != previous)
        Tracker::trackEventWithCategory(
            PROJECT_SETTINGS_CATEGORY, QStringLiteral("Choose Overlay"),
            {{QStringLiteral("overlay_type"), analyticsNameForOverlayType(type)},
             {QStringLiteral("is_default_project"),
              current->isDefaultProjectSettings() ? QStringLiteral("YES") : QStringLiteral("NO")}});
}

void AdjustTargetView::exitOutOfScreen() {
    // Brings the navigation bar back before the pop, so the screen underneath has it. Nothing is
    // saved here; that happens in viewWillDisappear.
    if (NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        navigation->popViewController(true);
    }
}
