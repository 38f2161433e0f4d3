/*
 * Reduces the full camera overlay to a surface for pinching. Setup and every layout run the full
 * version first and then hide the bars and buttons, which still exist behind the scenes. A pinch
 * goes through the full overlay's zoom, after which the resulting value is read back and passed to
 * the editor's view. That view has to be set beforehand; until then a pinch moves only the lens.
 */
#include "capture/camera/AVCameraControlsForAVCameraDynamicZoomView.h"

#include "capture/camera/AVCamTopControlBar.h"
#include "capture/camera/AVCameraDynamicZoomView.h"
#include "capture/camera/CameraControlButtons.h"
#include "capture/engine/CameraCaptureDevices.h"
#include "capture/engine/CaptureDeviceHandlers.h"
#include "capture/engine/DynamicZoomPair.h"
#include "core/data/Model.h"

#include <QAbstractButton>

AVCameraControlsForAVCameraDynamicZoomView::AVCameraControlsForAVCameraDynamicZoomView(QWidget* parent)
    : AVCameraControls2(parent) {}

void AVCameraControlsForAVCameraDynamicZoomView::setup() {
    AVCameraControls2::setup();
    Q_ASSERT(topControlBar() && backButton() && topBarChevron() && bottomBar() && bottomBarChevron() &&
             bottomButtonsContainer());
    hideUnusedControls();
}

void AVCameraControlsForAVCameraDynamicZoomView::hideUnusedControls() {
    // The casts give the list one element type. The null check lets a layout pass run while some
    // of these widgets do not exist yet.
    for (QWidget* view : {static_cast<QWidget*>(topControlBar()), static_cast<QWidget*>(backButton()),
                          static_cast<QWidget*>(topBarChevron()), bottomBar(),
                          static_cast<QWidget*>(bottomBarChevron()), bottomButtonsContainer()})
        if (view)
            view->hide();
}

void AVCameraControlsForAVCameraDynamicZoomView::layoutElements() {
    AVCameraControls2::layoutElements();
    // The full overlay's layout may show its bars again as the screen changes size.
    hideUnusedControls();
}

// The base's tap and long press recognisers both call this, so the empty body stops both.
void AVCameraControlsForAVCameraDynamicZoomView::tapForFocusAndExposureHandler(GestureRecognizer&) {}

// The argument is ignored: a request to show the button hides it too.
void AVCameraControlsForAVCameraDynamicZoomView::setSwapButtonVisible(bool) {
    if (swapButton())
        swapButton()->hide();
}

void AVCameraControlsForAVCameraDynamicZoomView::pinchZoom(PinchGestureRecognizer& pinch) {
    Project* project = Model::sharedModel()->currentProject();
    if (!project || dynamicZoomRefusalForProject(project))
        return;
    AVCameraControls2::pinchZoom(pinch);
    // Reads the zoom after the base has handled the step, so the editor gets what the lens reports
    // and not the requested scale. The QPointer is null once the view is gone.
    if (dynamicZoomCameraView_)
        dynamicZoomCameraView_->setZoomForSelectedButton(
            float(captureDevices()->zoomHandler()->getCurrentZoomValue()));
}

void AVCameraControlsForAVCameraDynamicZoomView::applySavedCameraSettings(bool) {}

void AVCameraControlsForAVCameraDynamicZoomView::saveSavedCameraSettings() {}
