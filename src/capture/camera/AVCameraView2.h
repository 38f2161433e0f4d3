#pragma once

#include "capture/camera/AVCameraView.h"

class AVCameraControls2;

// The app's camera screen: the live camera with the full control overlay (manual controls, top
// bar, chevrons, swipes).
class AVCameraView2 : public AVCameraView {
    Q_OBJECT
  public:
    explicit AVCameraView2(QWidget* parent = nullptr);
    ~AVCameraView2() override;

    void setup() override;

    AVCameraControls2* cameraControls2() const { return cameraControls2_; }

  protected:
    AVCameraControls* makeCameraControls() override;

  private:
    AVCameraControls2* cameraControls2_ = nullptr;
};
