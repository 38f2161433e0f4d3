#pragma once

#include "capture/camera/AVCameraControls2.h"

#include <QPointer>

class AVCameraDynamicZoomView;

// The overlay of the Dynamic Zoom editor: the full camera's overlay without its top bar, back
// button, chevrons, message bar and bottom buttons; no tap-to-focus and no lens swap. Each pinch
// step zooms the lens and hands the lens's zoom to the editor, which records it in the selected
// key; while the project refuses Dynamic Zoom a pinch does nothing at all.
//
// It leaves the project's saved camera settings alone: applying them would move the lens away
// from the zoom being edited, and saving them would keep the editor's last pinch as the camera's
// zoom.
//
// The editor owns the overlay; the overlay only points back at it.
class AVCameraControlsForAVCameraDynamicZoomView : public AVCameraControls2 {
    Q_OBJECT
  public:
    explicit AVCameraControlsForAVCameraDynamicZoomView(QWidget* parent = nullptr);

    void setup() override;
    void tapForFocusAndExposureHandler(GestureRecognizer& gesture) override;
    void setSwapButtonVisible(bool visible) override;
    void pinchZoom(PinchGestureRecognizer& pinch) override;
    void applySavedCameraSettings(bool applyNow) override;
    void saveSavedCameraSettings() override;

    AVCameraDynamicZoomView* dynamicZoomCameraView() const { return dynamicZoomCameraView_; }
    void setDynamicZoomCameraView(AVCameraDynamicZoomView* view) { dynamicZoomCameraView_ = view; }

  protected:
    void layoutElements() override;

  private:
    void hideUnusedControls();

    QPointer<AVCameraDynamicZoomView> dynamicZoomCameraView_;
};
