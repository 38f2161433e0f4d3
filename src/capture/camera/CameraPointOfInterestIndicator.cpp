/*
 * Shows a ring where the user tapped and takes it away again, driven by signals of a shared view
 * model. A published "visible" reads the lock states, pops the ring and, once the pop is over,
 * schedules a pause, a fade and the hiding of the hosting view through that same view model. A
 * drag cancels the pending step and its end schedules a new one. The setters publish before they
 * store, so a slot that runs directly still reads the old value from the getters.
 */
#include "capture/camera/CameraPointOfInterestIndicator.h"

#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

#include <QPainter>

#include <cmath>

namespace {

// The margin below comes to 80 * 0.3 / 2 = 12, plus 2 for the antialiased edge, so the widget is
// 80 + 2 * 14 = 108 on a side.
constexpr double kDiameter = CameraPointOfInterestIndicatorViewController::OuterDiameter();
// Room around the ring for the pop to 1.3.
constexpr int kMargin = int(kDiameter * (CameraPointOfInterestIndicator::popScale - 1.0) / 2.0) + 2;

} // namespace

// ---- view model

CameraPointOfInterestIndicatorViewModel::CameraPointOfInterestIndicatorViewModel(QObject* parent)
    : QObject(parent) {}

void CameraPointOfInterestIndicatorViewModel::setPoiHostingView(QWidget* view) {
    poiHostingView_ = view;
    if (view)
        view->setHidden(true);
}

void CameraPointOfInterestIndicatorViewModel::setMakeVisible(bool visible) {
    emit makeVisiblePublished(visible);
    makeVisible_ = visible;
    if (poiHostingView_)
        poiHostingView_->setHidden(!visible);
}

void CameraPointOfInterestIndicatorViewModel::setDraggable(bool draggable) {
    emit draggablePublished(draggable);
    draggable_ = draggable;
}

void CameraPointOfInterestIndicatorViewModel::setIsDragging(bool dragging) {
    emit isDraggingPublished(dragging);
    isDragging_ = dragging;
}

// ---- indicator

CameraPointOfInterestIndicator::CameraPointOfInterestIndicator(
    CameraCaptureDevices* captureDevices, CameraPointOfInterestIndicatorViewModel* viewModel, QWidget* parent)
    : QWidget(parent), captureDevices_(captureDevices), viewModel_(viewModel),
      ticker_(std::make_unique<AnimationTicker>(this)) {
    setObjectName(QStringLiteral("pointOfInterestIndicator"));
    setAccessibleName(QStringLiteral("Focus and Exposure Point"));
    // The ring lies over the camera picture, so taps and drags must pass through to what is below
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(int(kDiameter) + 2 * kMargin, int(kDiameter) + 2 * kMargin);
    // Starts at its normal size and fully clear: paintEvent draws nothing until the first pop.
    scale_.jumpTo(1.0);
    opacity_.jumpTo(0.0);
    if (viewModel) {
        connect(viewModel, &CameraPointOfInterestIndicatorViewModel::makeVisiblePublished, this,
                &CameraPointOfInterestIndicator::makeVisibleChanged);
        connect(viewModel, &CameraPointOfInterestIndicatorViewModel::isDraggingPublished, this,
                &CameraPointOfInterestIndicator::isDraggingChanged);
    }
}

CameraPointOfInterestIndicator::~CameraPointOfInterestIndicator() {
    cancelWorkItem();
}

QRectF CameraPointOfInterestIndicator::indicatorFrame() const {
    return QRectF(geometry()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

void CameraPointOfInterestIndicator::setCenter(QPointF center) {
    QRectF g{QPointF(), QSizeF(size())};
    g.moveCenter(center);
    move(int(std::lround(g.x())), int(std::lround(g.y())));
}

bool CameraPointOfInterestIndicator::hasPendingWorkItem() const {
    return workItem_ && workItem_->isValid();
}

void CameraPointOfInterestIndicator::setScale(double scale) {
    if (animate_)
        scale_.animateTo(scale, zoomAnimationDuration, ClockAnimation::Curve::EaseOut);
    else
        scale_.jumpTo(scale);
    tick();
}

void CameraPointOfInterestIndicator::setOpacity(double opacity) {
    if (animate_)
        opacity_.animateTo(opacity, fadeAnimationDuration, ClockAnimation::Curve::Linear);
    else
        opacity_.jumpTo(opacity);
    tick();
}

void CameraPointOfInterestIndicator::tick() {
    ticker_->start([this] { return scale_.isRunning() || opacity_.isRunning(); });
}

void CameraPointOfInterestIndicator::cancelWorkItem() {
    if (workItem_) {
        workItem_->invalidate();
        workItem_.reset();
    }
}

void CameraPointOfInterestIndicator::makeVisibleChanged(bool visible) {
    // A tap during the pop moves the host but does not restart the pop.
    if (!visible || currentlyAnimatingScale_)
        return;
    // Without capture devices both markers are shown. The locks are read once per pop, so a lock
    // changed later shows at the next one.
    showExposure_ = !(captureDevices_ && captureDevices_->exposureHandler()->currentDeviceExposureIsLocked());
    showFocus_ = !(captureDevices_ && captureDevices_->focusHandler()->currentDeviceFocusIsLocked());
    currentlyAnimatingScale_ = true;
    if (viewModel_)
        viewModel_->setDraggable(true);
    // The ring must jump to full opacity and 1.3 at once; only the shrink back, a moment later, is
    // animated.
    animate_ = false;
    setOpacity(1.0);
    setScale(popScale);
    // These delayed calls are not cancelled by the destructor, so they check that the widget still
    // exists.
    QPointer<CameraPointOfInterestIndicator> self(this);
    Dispatch::after(0.001, [self] {
        if (!self)
            return;
        self->animate_ = true;
        self->setScale(1.0);
    });
    // Drops the fade left from an earlier tap, which would otherwise hide the new ring too early.
    cancelWorkItem();
    Dispatch::after(zoomAnimationDuration, [self] {
        if (!self)
            return;
        self->currentlyAnimatingScale_ = false;
        self->scheduleFade();
    });
}

// Both steps share workItem_, so one cancel stops whichever is pending, and the destructor's
// cancel is what lets them capture this. After a pop without a drag, the hiding comes about 0.1 +
// 1.0 + 0.2 = 1.3 s after the tap.
void CameraPointOfInterestIndicator::scheduleFade() {
    cancelWorkItem();
    workItem_ = Timer::scheduled(pauseTimeToRemainOnScreen, false, [this](Timer&) {
        setOpacity(0.0);
        workItem_ = Timer::scheduled(fadeAnimationDuration, false, [this](Timer&) {
            workItem_.reset();
            if (viewModel_) {
                viewModel_->setDraggable(false);
                viewModel_->setMakeVisible(false);
            }
        });
    });
}

// Drags count only while draggable is set, from the pop to the end of the fade. One that starts in
// mid-fade brings the opacity back to 1 over 0.2 s.
void CameraPointOfInterestIndicator::isDraggingChanged(bool dragging) {
    if (!viewModel_ || !viewModel_->draggable())
        return;
    if (dragging) {
        cancelWorkItem();
        setOpacity(1.0);
    } else {
        scheduleFade();
    }
}

void CameraPointOfInterestIndicator::paintEvent(QPaintEvent*) {
    const double alpha = opacity_.value();
    if (alpha <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha);
    const QPointF c = QRectF(rect()).center();

    // The ring alone is scaled.
    const double r = kDiameter / 2.0 * scale_.value();
    // The 1 point line is centred on r - 0.5, so its outer edge lies at r: 40 at rest and 52 at
    // the peak, within the widget's half side of 54.
    QPen ring(Qt::white, 1);
    ring.setCapStyle(Qt::FlatCap);
    ring.setJoinStyle(Qt::MiterJoin);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r - 0.5, r - 0.5);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (showExposure_) {
        p.drawRect(QRectF(c.x() - 0.5, c.y() - 7.5, 1, 15));
        p.drawRect(QRectF(c.x() - 7.5, c.y() - 0.5, 15, 1));
    }
    if (showFocus_) {
        // 12.5 - 1 = 11.5: the dots of radius 1 sit 11.5 from the centre on both axes, so their
        // outer edges touch a 25 point square.
        const double half = 25.0 / 2.0 - circleSizes / 2.0;
        const double dot = circleSizes / 2.0;
        for (double dx : {-half, half}) {
            for (double dy : {-half, half})
                p.drawEllipse(c + QPointF(dx, dy), dot, dot);
        }
        if (!showExposure_)
            p.drawEllipse(c, dot, dot);
    }
}

// ---- view controller

CameraPointOfInterestIndicator* CameraPointOfInterestIndicatorViewController::createWithModel(
    CameraPointOfInterestIndicatorViewModel* model, CameraCaptureDevices* captureDevices, QWidget* parent) {
    // With a parent, Qt deletes the indicator along with it; without one the caller owns it.
    return new CameraPointOfInterestIndicator(captureDevices, model, parent);
}
