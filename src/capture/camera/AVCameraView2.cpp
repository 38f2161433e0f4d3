#include "capture/camera/AVCameraView2.h"

#include "capture/camera/AVCameraControls2.h"

AVCameraView2::AVCameraView2(QWidget* parent) : AVCameraView(parent) {}

AVCameraView2::~AVCameraView2() = default;

AVCameraControls* AVCameraView2::makeCameraControls() {
    cameraControls2_ = PicsViewControlAndInfo::make<AVCameraControls2>(this);
    return cameraControls2_;
}

void AVCameraView2::setup() {
    AVCameraView::setup();
}
