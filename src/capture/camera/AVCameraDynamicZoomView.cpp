#include "capture/camera/AVCameraDynamicZoomView.h"

#include "capture/camera/AVCameraControlsForAVCameraDynamicZoomView.h"
#include "capture/camera/CameraSymbols.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/guides/ImageOverlayViews.h"
#include "core/analytics/Tracker.h"
#include "core/data/DynamicCameraZoom.h"
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/global/GlobalFunctions.h"
#include "core/widgets/FauxBarButtonItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/gestures/GestureRecognizers.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

// The selected key's background: white at 0.15, opaque.
const QString BUTTON_STYLE =
    QStringLiteral("QPushButton { color: white; background-color: %1; border: none; border-radius: 4px;"
                   " padding: 8px 11px; font-size: 13px; }"
                   "QPushButton:pressed, QPushButton:disabled { color: grey; }"
                   "QPushButton:focus { outline: none; border: 1px solid rgba(255, 255, 255, 0.6); }");
const QString SELECTED_BACKGROUND = QStringLiteral("rgb(38, 38, 38)");
const QString UNSELECTED_BACKGROUND = QStringLiteral("transparent");
// What assistive technology reads for the selected key.
const QString SELECTED_DESCRIPTION = QStringLiteral("Selected");

} // namespace

AVCameraDynamicZoomView::AVCameraDynamicZoomView(QWidget* parent) : AVCameraView2(parent) {
    setObjectName(QStringLiteral("AVCameraDynamicZoomView"));
}

AVCameraDynamicZoomView::~AVCameraDynamicZoomView() = default;

// ---- Class operations

std::optional<DynamicZoomPair>
AVCameraDynamicZoomView::getDynamicZoomValuesForProject(const Project* project) {
    return dynamicZoomPairForProject(project);
}

bool AVCameraDynamicZoomView::dynamicZoomCurrentlyActiveForProject(const Project* project) {
    return dynamicZoomPairForProject(project).has_value();
}

QString AVCameraDynamicZoomView::getStandardZoomDisplayNumbersForProject(const Project* project) {
    return dynamicZoomDisplayText(dynamicZoomPairForProject(project));
}

// ---- Set-up

AVCameraControls2* AVCameraDynamicZoomView::makeFullCameraControls() {
    dynamicZoomControls_ = PicsViewControlAndInfo::make<AVCameraControlsForAVCameraDynamicZoomView>(this);
    dynamicZoomControls_->setDynamicZoomCameraView(this);
    return dynamicZoomControls_;
}

void AVCameraDynamicZoomView::setup() {
    // The live picture is taken from the screen that shows it now (the camera, when the timer
    // picker opened this screen), to be handed back later.
    previewOwnerBefore_ = qobject_cast<AVCameraView*>(ImageStreamPreviewLayer::sharedISPL()->parentWidget());
    AVCameraView2::setup();
    setAccessibleName(QStringLiteral("Dynamic Zoom"));
    originalCameraZoom_ = zoomHandler()->getCurrentZoomValue();

    zoomStartBtn_ = makeZoomButton();
    zoomStartBtn_->setObjectName(QStringLiteral("zoomStart"));
    zoomEndBtn_ = makeZoomButton();
    zoomEndBtn_->setObjectName(QStringLiteral("zoomEnd"));
    clearBtn_ = makeZoomButton();
    clearBtn_->setObjectName(QStringLiteral("clearZoom"));
    clearBtn_->setText(QStringLiteral("Clear"));
    clearBtn_->setAccessibleName(QStringLiteral("Clear"));
    connect(clearBtn_, &QPushButton::clicked, this, [this] { clearZoom(); });
    for (QPushButton* button : {zoomStartBtn_.data(), zoomEndBtn_.data()}) {
        QPointer<QPushButton> tapped(button);
        connect(button, &QPushButton::clicked, this, [this, tapped] {
            if (tapped)
                zoomButtonTapped(tapped);
        });
    }

    // This screen's info button explains Dynamic Zoom, not a guide.
    if (QAbstractButton* info = currentOverlayInfoButton()) {
        disconnect(info, &QAbstractButton::clicked, nullptr, nullptr);
        connect(info, &QAbstractButton::clicked, this, [this] { displayDynamicZoomInfo(); });
        info->setAccessibleName(QStringLiteral("About Dynamic Zoom"));
    }
    if (NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(true, false);
    loadSavedZoomValues();
}

QPushButton* AVCameraDynamicZoomView::makeZoomButton() {
    auto* button = new QPushButton(this);
    button->installEventFilter(this);
    button->hide();
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(BUTTON_STYLE.arg(UNSELECTED_BACKGROUND));
    button->setProperty("tag", 0);
    return button;
}

void AVCameraDynamicZoomView::loadSavedZoomValues() {
    loading_ = true;
    Project* project = Model::sharedModel()->currentProject();
    if (const std::optional<DynamicZoomPair> pair = getDynamicZoomValuesForProject(project)) {
        zoomValues_ = {pair->start, pair->end};
        zoomLensTo(pair->start);
    }
    // The banner fits the reason to its lines itself: at a fixed 16 points it would not fit a
    // narrow window.
    if (const std::optional<QString> reason = dynamicZoomNotAllowedForProject(project))
        setImportantInfoBannerMessage(*reason);
    setZoomButtonSelected(zoomStartBtn_, true);
    updateZoomButtonTitles();
    loading_ = false;
}

// ---- Selecting and pinching

void AVCameraDynamicZoomView::zoomButtonTapped(QPushButton* button) {
    setZoomButtonSelected(zoomStartBtn_, false);
    setZoomButtonSelected(zoomEndBtn_, false);
    setZoomButtonSelected(button, true);
}

void AVCameraDynamicZoomView::setZoomButtonSelected(QPushButton* button, bool selected) {
    if (!button)
        return;
    button->setStyleSheet(BUTTON_STYLE.arg(selected ? SELECTED_BACKGROUND : UNSELECTED_BACKGROUND));
    button->setProperty("tag", selected ? 1 : 0);
    button->setAccessibleDescription(selected ? SELECTED_DESCRIPTION : QString());
    if (selected)
        applyZoomForSelectedButton(button);
}

bool AVCameraDynamicZoomView::isZoomButtonSelected(const QPushButton* button) {
    return button && button->property("tag").toInt() == 1;
}

QPushButton* AVCameraDynamicZoomView::selectedZoomButton() const {
    if (isZoomButtonSelected(zoomStartBtn_))
        return zoomStartBtn_;
    if (isZoomButtonSelected(zoomEndBtn_))
        return zoomEndBtn_;
    return nullptr;
}

void AVCameraDynamicZoomView::applyZoomForSelectedButton(QPushButton* button) {
    std::optional<float>& value = button == zoomEndBtn_ ? zoomValues_.end : zoomValues_.start;
    if (!value) {
        value = float(zoomHandler()->getCurrentZoomValue());
        // A key the user selected takes the lens's zoom; the one selected by loading does not
        // count as a change.
        if (!loading_)
            edited_ = true;
    }
    zoomLensTo(*value);
    updateZoomButtonTitles();
}

void AVCameraDynamicZoomView::setZoomForSelectedButton(float zoom) {
    if (isZoomButtonSelected(zoomEndBtn_)) {
        if (zoomValues_.end != zoom)
            edited_ = true;
        zoomValues_.end = zoom;
    } else {
        // Selected without moving the lens back to the value held before this pinch.
        if (!isZoomButtonSelected(zoomStartBtn_)) {
            zoomStartBtn_->setStyleSheet(BUTTON_STYLE.arg(SELECTED_BACKGROUND));
            zoomStartBtn_->setProperty("tag", 1);
            zoomStartBtn_->setAccessibleDescription(SELECTED_DESCRIPTION);
        }
        if (zoomValues_.start != zoom)
            edited_ = true;
        zoomValues_.start = zoom;
    }
    updateZoomButtonTitles();
}

bool AVCameraDynamicZoomView::dynamicZoomIsBlocked() const {
    Project* project = Model::sharedModel()->currentProject();
    return project && dynamicZoomNotAllowedForProject(project);
}

// ---- Titles

QString AVCameraDynamicZoomView::makeZoomButtonTitle(const QString& text, const std::optional<float>& value) {
    if (!value)
        return text;
    return text + QLatin1Char('\n') + dynamicZoomFactorText(*value) + QLatin1Char('X');
}

void AVCameraDynamicZoomView::updateZoomButtonTitles() {
    const bool blocked = dynamicZoomIsBlocked();
    const std::pair<QPushButton*, std::pair<QString, std::optional<float>>> keys[] = {
        {zoomStartBtn_, {DEFAULT_ZOOM_START_TEXT, zoomValues_.start}},
        {zoomEndBtn_, {DEFAULT_ZOOM_END_TEXT, zoomValues_.end}},
    };
    for (const auto& [button, key] : keys) {
        if (!button)
            continue;
        const QString title = makeZoomButtonTitle(key.first, key.second);
        button->setText(title);
        button->setAccessibleName(QString(title).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        button->adjustSize();
    }
    // Grey titles: the disabled look.
    for (QPushButton* button : {zoomStartBtn_.data(), zoomEndBtn_.data(), clearBtn_.data()})
        if (button)
            button->setEnabled(!blocked);
}

// ---- Clearing and saving

void AVCameraDynamicZoomView::clearZoomValues() {
    zoomValues_ = {};
}

void AVCameraDynamicZoomView::clearZoom() {
    clearZoomValues();
    edited_ = true;
    updateZoomButtonTitles();
    setZoomButtonSelected(zoomStartBtn_, false);
    setZoomButtonSelected(zoomEndBtn_, false);
    zoomLensTo(float(zoomHandler()->getCurrentMinZoom()));
}

void AVCameraDynamicZoomView::saveZoomValuesToProject() {
    // Only what the user did on this visit is written: the stored factors are raw, and loading
    // clamps them to this lens.
    if (!edited_)
        return;
    Project* project = Model::sharedModel()->currentProject();
    // The current project lives in the main context; the records go where it is.
    ManagedObjectContext* context = project ? project->managedObjectContext() : nullptr;
    if (!context)
        return;
    project->removeDynamicCameraZoomObjects(project->cameraZoomsForTimer());
    if (zoomValues_.start && zoomValues_.end) {
        int position = 0;
        for (float value : {*zoomValues_.start, *zoomValues_.end}) {
            auto* zoom = context->insertNewObject<DynamicCameraZoom>(DynamicCameraZoom::ENTITY);
            zoom->setZoomValue(double(value));
            zoom->setZoomPosition(position++);
            project->addDynamicCameraZoomsObject(zoom);
        }
        Tracker::trackEventWithCategory(Tracker::CameraAndShooting, SELECTED_EVENT);
    }
    project->saveDataChanges();
    edited_ = false;
}

// ---- Toolbar and info

QList<BarButtonItem*> AVCameraDynamicZoomView::getDefaultToolBarItems() {
    QList<BarButtonItem*> items;
    for (const QPointer<BarButtonItem>& item : std::as_const(toolbarItems_))
        if (item)
            items << item;
    if (items.isEmpty() || items.size() != toolbarItems_.size()) {
        CameraSymbols::registerAll();
        items.clear();
        if (!doneBtn_) {
            doneBtn_ = new FauxBarButtonItem();
            doneBtn_->setImageName(QStringLiteral("chevron.left"));
            doneBtn_->setTintColor(Qt::white);
            doneBtn_->setObjectName(QStringLiteral("dynamicZoomBack"));
            doneBtn_->setAccessibleName(QStringLiteral("Back"));
            connect(doneBtn_, &QAbstractButton::clicked, this, [this] { exitOutOfScreen(); });
        }
        items << new BarButtonItem(doneBtn_, this) << BarButtonItem::flexibleSpace(this)
              << new BarButtonItem(clearBtn_, this) << BarButtonItem::flexibleSpace(this)
              << new BarButtonItem(zoomStartBtn_, this) << BarButtonItem::flexibleSpace(this)
              << new BarButtonItem(zoomEndBtn_, this);
        toolbarItems_.clear();
        for (BarButtonItem* item : std::as_const(items))
            toolbarItems_ << item;
    }
    for (QWidget* button :
         {static_cast<QWidget*>(doneBtn_.data()), static_cast<QWidget*>(clearBtn_.data()),
          static_cast<QWidget*>(zoomStartBtn_.data()), static_cast<QWidget*>(zoomEndBtn_.data())})
        if (button)
            button->show();
    // Blocked keys stay in view, disabled with grey titles.
    updateZoomButtonTitles();
    return items;
}

void AVCameraDynamicZoomView::updateInfoButtonPositionAndDisplay() {
    AVCameraView2::updateInfoButtonPositionAndDisplay();
    if (QAbstractButton* info = currentOverlayInfoButton()) {
        info->show();
        info->raise();
    }
}

void AVCameraDynamicZoomView::displayDynamicZoomInfo() {
    GlobalFunctions::sendUserAlertWithTitle(INFO_TITLE, INFO_TEXT);
}

void AVCameraDynamicZoomView::handleResizeNotificationFromISPL(const Notification& notification) {
    AVCameraView2::handleResizeNotificationFromISPL(notification);
    // No guides on this screen.
    if (isVisibleScreen())
        imageOverlayViews()->hide();
}

// ---- Appearing and leaving

void AVCameraDynamicZoomView::viewWillAppear(bool animated) {
    AVCameraView2::viewWillAppear(animated);
    if (NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(true, false);
    imageOverlayViews()->hide();
}

void AVCameraDynamicZoomView::viewDidAppear(bool animated) {
    AVCameraView2::viewDidAppear(animated);
    updateInfoButtonPositionAndDisplay();
    // Made again now that the screen has its size: the banner fits its text to the width it has
    // when the text is set.
    if (const std::optional<QString> reason =
            dynamicZoomNotAllowedForProject(Model::sharedModel()->currentProject())) {
        killImportantInfoBanner();
        setImportantInfoBannerMessage(*reason);
    }
    // Appearing may have switched to the project's camera, whose range may be smaller: until the
    // user changed something, the stored pair is read again for the lens that is current now.
    if (!edited_) {
        loading_ = true;
        zoomValues_ = {};
        if (const std::optional<DynamicZoomPair> pair =
                getDynamicZoomValuesForProject(Model::sharedModel()->currentProject()))
            zoomValues_ = {pair->start, pair->end};
        if (QPushButton* selected = selectedZoomButton())
            applyZoomForSelectedButton(selected);
        updateZoomButtonTitles();
        loading_ = false;
    }
}

void AVCameraDynamicZoomView::exitOutOfScreen() {
    if (NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        navigation->popViewController(true);
    }
}

void AVCameraDynamicZoomView::viewWillDisappear(bool animated) {
    AVCameraView2::viewWillDisappear(animated);
    // Writes only what the user changed, so a sheet coming over the screen may run it too.
    saveZoomValuesToProject();
}

void AVCameraDynamicZoomView::viewDidDisappear(bool animated) {
    // Not while a sheet of this screen's own (the info alert) covers it.
    if (handCaptureSessionBack_ && previewOwnerBefore_ && !presentedViewController()) {
        // The session keeps running: the camera under the timer picker shows it again.
        handCaptureSessionBack();
        return;
    }
    AVCameraView2::viewDidDisappear(animated);
}

void AVCameraDynamicZoomView::handCaptureSessionBack() {
    AVCameraView* camera = previewOwnerBefore_;
    ImageStreamPreviewLayer* preview = imageStreamLayer();
    preview->setDelegate(camera);
    camera->setConfigurationForNewSession();
    preview->setParent(camera);
    preview->stackUnder(camera->imageOverlayViews());
    if (originalCameraZoom_)
        zoomHandler()->setZoom(*originalCameraZoom_);
    camera->sizePreviewLayer();
    preview->show();
}

// ---- Keys

void AVCameraDynamicZoomView::keyPressEvent(QKeyEvent* event) {
    if (!zoomKeyPressed(event))
        AVCameraView2::keyPressEvent(event);
}

bool AVCameraDynamicZoomView::eventFilter(QObject* watched, QEvent* event) {
    // On the toolbar's keys Up and Down zoom too (a push button would move the focus instead), so
    // every press is a step and the focus stays on the key.
    if (event->type() == QEvent::KeyPress &&
        (watched == zoomStartBtn_.data() || watched == zoomEndBtn_.data() || watched == clearBtn_.data()) &&
        zoomKeyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    return AVCameraView2::eventFilter(watched, event);
}

bool AVCameraDynamicZoomView::zoomKeyPressed(QKeyEvent* event) {
    const int key = event->key();
    const bool in = key == Qt::Key_Up || key == Qt::Key_Plus || key == Qt::Key_VolumeUp;
    const bool out = key == Qt::Key_Down || key == Qt::Key_Minus || key == Qt::Key_VolumeDown;
    if (!in && !out)
        return false;
    event->accept();
    if (dynamicZoomIsBlocked())
        return true;
    const double step = PinchGestureRecognizer::WHEEL_NOTCH_FACTOR;
    zoomHandler()->setZoom(zoomHandler()->getCurrentZoomValue() * (in ? step : 1.0 / step));
    setZoomForSelectedButton(float(zoomHandler()->getCurrentZoomValue()));
    return true;
}

// ---- Lens

CaptureDeviceZoomHandler* AVCameraDynamicZoomView::zoomHandler() const {
    return sessionManager()->captureDevices()->zoomHandler();
}

void AVCameraDynamicZoomView::zoomLensTo(float zoom) {
    zoomHandler()->setZoom(double(zoom));
}
