// The camera overlay's touches on the picture: tap (and drag) to set the exposure and focus point of
// interest with the tap-to-focus indicator, touch-and-hold to light a darkened screen, pinch to zoom.

#include "capture/camera/AVCameraControls.h"

#include "capture/camera/CameraPointOfInterestIndicator.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/CaptureSessionManager.h"
#include "capture/preview/AbstractViewForLiveCamera.h"
#include "capture/preview/ImageStreamPreviewLayer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/gestures/GestureRecognizers.h"

#include <cmath>
#include <typeinfo>

// Both recognisers call the same handler, which tells them apart by their type.
void AVCameraControls::setUpTapForExposureAndFocus() {
    longPress_ = new LongPressGestureRecognizer(
        [this](GestureRecognizer& g) { tapForFocusAndExposureHandler(g); }, this);
    // With no minimum duration the press begins as soon as the finger lands, so a darkened screen
    // lights up at once.
    longPress_->setMinimumPressDuration(0);
    longPress_->setDelegate(this);
    longPress_->addToView(this);
    tap_ = new TapGestureRecognizer([this](GestureRecognizer& g) { tapForFocusAndExposureHandler(g); }, this);
    tap_->setDelegate(this);
    tap_->addToView(this);
}

void AVCameraControls::setUpDragging() {
    pan_ = new PanGestureRecognizer(
        [this](GestureRecognizer& g) { dragPOIIndicator(static_cast<PanGestureRecognizer&>(g)); }, this);
    pan_->setDelegate(this);
    pan_->addToView(this);
}

void AVCameraControls::setUpPinchToZoom() {
    pinch_ = new PinchGestureRecognizer(
        [this](GestureRecognizer& g) { pinchZoom(static_cast<PinchGestureRecognizer&>(g)); }, this);
    pinch_->addToView(this);
}

void AVCameraControls::tapForFocusAndExposureHandler(GestureRecognizer& gesture) {
    // Returning at the end of this block keeps a tap on a darkened screen from moving the focus or
    // exposure point.
    if (screenIsDimmed_) {
        // While darkened a finger resting on the screen lights it up until it lifts.
        if (typeid(gesture) != typeid(LongPressGestureRecognizer))
            return;
        if (gesture.state() == GestureRecognizer::State::Began)
            temporarilyUndimScreen();
        else if (gesture.state() == GestureRecognizer::State::Ended)
            Screen::mainScreen()->setBrightness(0);
        return;
    }
    // On a lit screen only a finished tap acts; long press events fall through without effect.
    if (typeid(gesture) == typeid(TapGestureRecognizer) && gesture.state() == GestureRecognizer::State::Ended)
        handlePOIIndicatorPositionAndCameraFunctionsWithPoint(gesture.locationInView(this), true, &gesture);
}

void AVCameraControls::dragPOIIndicator(PanGestureRecognizer& pan) {
    const QPointF location = pan.locationInView(this);
    switch (pan.state()) {
    case GestureRecognizer::State::Began:
        // A drag counts only if it starts on the indicator while the model allows dragging. Any
        // other pan leaves the flag unset, and its later Changed events are ignored.
        if (poiIndicator_->indicatorFrame().contains(location) && poiIndicatorModel_->draggable())
            poiIndicatorModel_->setIsDragging(true);
        break;
    case GestureRecognizer::State::Ended:
        poiIndicatorModel_->setIsDragging(false);
        track(QStringLiteral("Drag POI"));
        break;
    case GestureRecognizer::State::Changed:
        // Positions outside the overlay are skipped without ending the drag, so the indicator
        // follows again when the finger returns. It is not animated, since it is already under the
        // finger.
        if (poiIndicatorModel_->isDragging() && QRectF(rect()).contains(location))
            handlePOIIndicatorPositionAndCameraFunctionsWithPoint(location, false, &pan);
        break;
    default:
        break;
    }
}

bool AVCameraControls::allowTapAtPointToSetCameraPointofInterest(QPointF point) {
    // The bar may be nested in other widgets, so its origin is mapped into this overlay's
    // coordinates before comparing. The overlay must be an ancestor of the bar for mapTo to work.
    const QRectF bar(QPointF(bottomBar()->mapTo(this, QPoint(0, 0))), QSizeF(bottomBar()->size()));
    return !bar.contains(point);
}

// Shared by taps and drags. Exposure and focus are handled separately: with exposure locked and
// focus free, only the focus point moves. The indicator is moved last, and only if at least one of
// the two was set, so it does not mark a point that had no effect.
void AVCameraControls::handlePOIIndicatorPositionAndCameraFunctionsWithPoint(QPointF point,
                                                                             bool animateIndicator,
                                                                             GestureRecognizer* gesture) {
    if (!newCameraChangeRequestAllowed())
        return;
    // A drag may pass over the message bar; a tap there does nothing.
    const bool isPan = gesture && typeid(*gesture) == typeid(PanGestureRecognizer);
    if (!allowTapAtPointToSetCameraPointofInterest(point) && !isPan)
        return;
    track(QStringLiteral("Tap Point of Interest"));
    auto* exposure = captureDevices()->exposureHandler();
    auto* focus = captureDevices()->focusHandler();
    const bool exposureLocked = exposure->currentDeviceExposureIsLocked();
    const bool focusLocked = focus->currentDeviceFocusIsLocked();
    if (exposureLocked && focusLocked)
        return;
    const QPointF poi = convertToPointOfInterestFromViewCoordinates(point);
    const auto device = engine()->currentVideoDevice();
    bool acted = false;
    if (device && device->isExposurePointOfInterestSupported() && !exposureLocked) {
        exposure->exposureAtPoint(poi);
        acted = true;
    }
    if (device && device->isFocusPointOfInterestSupported() && !focusLocked) {
        focus->focusAtPoint(poi);
        acted = true;
    }
    if (!acted)
        return;
    poiIndicator_->setCenter(point);
    if (animateIndicator)
        poiIndicatorModel_->setMakeVisible(true);
}

// Turns a point on the view into fractions of the picture, from 0 to 1 on each axis, and falls
// back to the centre when no such fraction exists. The point is taken as being in the preview's
// own coordinates. With a 400 by 800 preview whose picture is 400 by 600 starting at y = 100, the
// point (100, 250) gives (0.25, 0.25).
QPointF AVCameraControls::convertToPointOfInterestFromViewCoordinates(QPointF point) const {
    const QPointF centre(0.5, 0.5);
    const ImageStreamPreviewLayer* preview = videoPreviewView_;
    if (!preview || !preview->previewLayer())
        return centre;
    // Widgets are never turned, so the preview's frame is its own size.
    const double w = preview->width();
    const double h = preview->height();
    if (!(w > 0) || !(h > 0))
        return centre;
    // Mirroring is undone across the full preview width before the picture's offset is subtracted.
    // In the 400 wide example x = 100 becomes 300, which gives 0.75.
    const double x = preview->deviceIsCurrentMirrored() ? w - point.x() : point.x();
    const QRectF picture = preview->pictureRect();
    // No picture yet, or a point on a letterbox bar: the picture's centre.
    if (!(picture.width() > 0) || !(picture.height() > 0) || !picture.contains(QPointF(x, point.y())))
        return centre;
    const QPointF poi((x - picture.left()) / picture.width(), (point.y() - picture.top()) / picture.height());
    if (!std::isfinite(poi.x()) || !std::isfinite(poi.y()))
        return centre;
    return {std::clamp(poi.x(), 0.0, 1.0), std::clamp(poi.y(), 0.0, 1.0)};
}

void AVCameraControls::pinchZoom(PinchGestureRecognizer& pinch) {
    auto* zoom = captureDevices()->zoomHandler();
    switch (pinch.state()) {
    case GestureRecognizer::State::Began:
        // Each later step is scaled from this starting zoom. From 2.0, a scale of 1.5 gives 3.0;
        // multiplying the current zoom at each step would compound the scale.
        savedCameraZoom_ = zoom->getCurrentZoomValue();
        break;
    case GestureRecognizer::State::Changed:
        // The toast appears only when the zoom was accepted, and its text comes from the handler,
        // not from the requested number.
        if (zoom->setZoom(savedCameraZoom_ * pinch.scale()))
            showCameraToast(zoom->currentZoomUserDisplayString(), 0.5);
        break;
    case GestureRecognizer::State::Ended:
        // Rounded to one decimal place for tracking, so 2.34 is reported as 2.3.
        track(QStringLiteral("Camera Zoom"), std::nullopt,
              QVariant(float(std::round(zoom->getCurrentZoomValue() * 10.0) / 10.0)));
        break;
    default:
        break;
    }
}
