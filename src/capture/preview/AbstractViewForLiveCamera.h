#pragma once

#include "capture/preview/ImageStreamPreviewLayer.h"
#include "core/screens/AbstractViewForPics.h"
#include "platform/services/MotionManager.h"
#include "platform/ui/Bars.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTransform>

#include <memory>

class ActivityIndicatorView;
class CaptureSessionManager;
class FilledView;
class Project;

// The toolbar of the live camera screens. Its bar tint also colours the container it sits in,
// and it never pads itself for the home indicator (the container gives that room).
class FauxToolBar : public Toolbar {
    Q_OBJECT
  public:
    explicit FauxToolBar(QWidget* parent = nullptr);
    void setBarTintColor(const QColor& color);
    QMargins safeAreaInsets() const { return {}; }
};

// The base of every screen that shows the live camera picture (the overlay guide screen, the
// camera and the Dynamic Zoom editor build on it).
//
// - Hosts the shared live preview between the top safe-area inset and a faux toolbar it draws at
//   the bottom, and tells the preview where its picture goes.
// - Keeps preview and toolbar fixed to the device's edges while the interface turns (desktop
//   windows do not turn; a turned interface lays them out as turned boxes, their contents upright).
// - Follows the device's physical orientation with the accelerometer (every 0.3 s) and turns it
//   into a shooting orientation (1 portrait, 3 and 4 landscape) with a dead band between the
//   thresholds; an orientation lock freezes it.
// - Points the capture engine at the project's camera and preset before it shows, starts the
//   session once shown, stops it once gone (not when only a sheet of its own came and went).
//
// A subclass inserts the shared preview into its view, above the loading indicator (which shows
// only while the preview is hidden) and below everything else.
//
// Main thread only.
class AbstractViewForLiveCamera : public AbstractViewForPics, public ImageStreamPreviewLayerDelegate {
    Q_OBJECT
  public:
    static constexpr double ACCELEROMETER_UPDATE_INTERVAL = 0.3;
    static constexpr double ORIENTATION_THRESHOLD = 0.75;
    static constexpr double FAUX_TOOLBAR_BASE_HEIGHT = 90;
    static constexpr double MAX_SAFE_AREA = 34;
    static constexpr double HAIRLINE_HEIGHT = 0.5;

    explicit AbstractViewForLiveCamera(QWidget* parent = nullptr);
    ~AbstractViewForLiveCamera() override;

    void setup() override;

    // --- Fields ---
    CaptureSessionManager* sessionManager() const { return sessionManager_; }
    ImageStreamPreviewLayer* imageStreamLayer() const { return imageStreamLayer_; }
    MotionManager* motionManager() const { return motionManager_.get(); }
    ActivityIndicatorView* loadingCameraFlower() const { return loadingCameraFlower_; }
    FilledView* fauxToolbarContainer() const { return fauxToolbarContainer_; }
    FilledView* fauxToolbarContainerBorder() const { return fauxToolbarContainerBorder_; }
    FauxToolBar* fauxToolbarInternal() const { return fauxToolbarInternal_; }
    // Where the hairline and the toolbar lie in the container (fractions of a point kept).
    QRectF fauxToolbarContainerBorderFrame() const { return borderFrame_; }
    QRectF fauxToolbarInternalFrame() const { return toolbarFrame_; }
    // The container's and the preview's placement: centre and turn, as last laid out.
    QPointF fauxToolbarContainerCenter() const { return containerCenter_; }
    QTransform fauxToolbarContainerTransform() const { return containerTransform_; }
    QPointF imageStreamCenter() const { return imageStreamCenter_; }
    QTransform imageStreamTransform() const { return imageStreamTransform_; }

    bool orientationLocked() const { return orientationLocked_; }
    virtual void setOrientationLocked(bool locked);
    qint64 processedAccelerometerOrientation() const { return processedAccelerometerOrientation_; }
    void setProcessedAccelerometerOrientation(qint64 orientation) {
        processedAccelerometerOrientation_ = orientation;
    }
    qint64 orientationLast() const { return orientationLast_; }
    void setOrientationLast(qint64 orientation) { orientationLast_ = orientation; }

    // --- Derived values (points, degrees) ---
    double maxSafeAreaForRightLeftBottom() const;
    double OPTIMAL_TOOLBAR_HEIGHT() const;
    double getSpaceForPotentialTopOfDeviceSafeAreaInset() const;
    QRectF getFrameForFauxToolbar() const;
    QRectF frameForFauxToolbar() const { return getFrameForFauxToolbar(); }
    QRectF retrieveTargetFrame() override { return getFrameForFauxToolbar(); }
    float getRotationForApplicationOrientation() const;
    QPointF getCurrentCenterWithFauxToolbar() const;
    QPointF getCurrentCenterWithFauxToolbarForRotationAngle(float angle) const;
    int currentShootingOrientation() const;
    double getStandardRotationAngleForCurrentShootingOrientation() const;
    // The interface orientation of the app's window (1, 3 or 4).
    static int interfaceOrientation();

    // --- Hooks ---
    virtual void resizeViewsForImageStreamLayer();
    virtual void setConfigurationForNewSession();
    virtual void sizePreviewLayer();
    virtual void viewWillLayoutSubviews();
    virtual void rotateElementsForLiveCameraView(double angle);
    virtual void outputAccelertionData(const Acceleration& acceleration);
    virtual void doAccelerometerUpdate();
    virtual void handleResizeNotificationFromISPL(const Notification& notification);
    virtual void disableCMMotionManager();
    // The overlay's camera change (its flip and fade) is over.
    virtual void cameraChangeTransitionEnded() {}

    // --- Other operations ---
    void createCMMotionManager();
    void enableCMMotionManager();
    void rotateElementImageStream(float angle);
    void rotateElementFauxToolbar(float angle);
    void handleCameraDeviceResolutionChange();
    bool shouldAutorotate() const { return !orientationLocked_; }
    // The left, bottom and right edges (the platform's edge mask 14).
    int preferredScreenEdgesDeferringSystemGestures() const { return 14; }
    QPointF getToastCenter() const override;
    // The interface turned (or the window changed size): lay out again, then take the orientation
    // and size the preview.
    void viewWillTransitionToSize(const QSize& size);
    // Torch on for flash setting 3 where the lens has one, off for any other; nothing while the
    // session is not running (the camera overlay and the camera screen call this).
    virtual void setFlashTorchModeForCurrentCamera(int flashSetting);

  protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Project* currentProject() const;
    void placeImageStream(const QRectF& frame, QPointF center, double angle);

    CaptureSessionManager* sessionManager_ = nullptr;
    QPointer<ImageStreamPreviewLayer> imageStreamLayer_;
    std::unique_ptr<MotionManager> motionManager_;
    ActivityIndicatorView* loadingCameraFlower_ = nullptr;
    FilledView* fauxToolbarContainer_ = nullptr;
    FilledView* fauxToolbarContainerBorder_ = nullptr;
    FauxToolBar* fauxToolbarInternal_ = nullptr;
    bool orientationLocked_ = false;
    qint64 processedAccelerometerOrientation_ = 0;
    qint64 orientationLast_ = 0;

    QRectF borderFrame_;
    QRectF toolbarFrame_;
    QPointF containerCenter_;
    QTransform containerTransform_;
    QPointF imageStreamCenter_;
    QTransform imageStreamTransform_;
};
