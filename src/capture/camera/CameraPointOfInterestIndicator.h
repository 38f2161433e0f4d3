#pragma once

#include "core/widgets/ClockAnimation.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>

class CameraCaptureDevices;
class Timer;

// What the camera overlay and the tap-to-focus indicator share. Every assignment is published
// (also one that repeats the value), before anything else happens.
class CameraPointOfInterestIndicatorViewModel : public QObject {
    Q_OBJECT
  public:
    explicit CameraPointOfInterestIndicatorViewModel(QObject* parent = nullptr);

    QWidget* poiHostingView() const { return poiHostingView_; }
    // Stores the view and hides it.
    void setPoiHostingView(QWidget* view);
    bool makeVisible() const { return makeVisible_; }
    // Publishes, then shows (YES) or hides (NO) the hosting view.
    void setMakeVisible(bool visible);
    bool draggable() const { return draggable_; }
    void setDraggable(bool draggable);
    bool isDragging() const { return isDragging_; }
    void setIsDragging(bool dragging);

  signals:
    void makeVisiblePublished(bool visible);
    void draggablePublished(bool draggable);
    void isDraggingPublished(bool dragging);

  private:
    QPointer<QWidget> poiHostingView_;
    bool makeVisible_ = false;
    bool draggable_ = false;
    bool isDragging_ = false;
};

// The ring shown where the user tapped to set exposure and focus: it pops from 1.3 to its size in
// 0.1 s, holds for a second, fades in 0.2 s and hides; a drag keeps it fully visible. A cross
// marks a free exposure, four corner dots a free focus (with a centre dot when there is no cross).
// All timing runs on the shared Clock; at most one fade or hide step is pending. Main thread only.
class CameraPointOfInterestIndicator : public QWidget {
    Q_OBJECT
  public:
    CameraPointOfInterestIndicator(CameraCaptureDevices* captureDevices,
                                   CameraPointOfInterestIndicatorViewModel* viewModel,
                                   QWidget* parent = nullptr);
    ~CameraPointOfInterestIndicator() override;

    static constexpr double zoomAnimationDuration = 0.1;
    static constexpr double fadeAnimationDuration = 0.2;
    static constexpr double pauseTimeToRemainOnScreen = 1.0;
    static constexpr double circleSizes = 2;
    static constexpr double popScale = 1.3;

    CameraPointOfInterestIndicatorViewModel* viewModel() const { return viewModel_; }

    // The indicator's own frame (80 x 80 points) in its parent; the widget itself is a little
    // larger so the pop is not clipped.
    QRectF indicatorFrame() const;
    QPointF center() const { return indicatorFrame().center(); }
    void setCenter(QPointF center);

    // The display state, as drawn at this moment.
    double scale() const { return scale_.value(); }
    double opacity() const { return opacity_.value(); }
    bool animate() const { return animate_; }
    bool currentlyAnimatingScale() const { return currentlyAnimatingScale_; }
    bool showExposure() const { return showExposure_; }
    bool showFocus() const { return showFocus_; }
    bool hasPendingWorkItem() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void makeVisibleChanged(bool visible);
    void isDraggingChanged(bool dragging);
    void setScale(double scale);
    void setOpacity(double opacity);
    void scheduleFade();
    void cancelWorkItem();
    void tick();

    CameraCaptureDevices* captureDevices_;
    QPointer<CameraPointOfInterestIndicatorViewModel> viewModel_;
    ClockAnimation scale_;
    ClockAnimation opacity_;
    bool animate_ = true;
    bool currentlyAnimatingScale_ = false;
    bool showExposure_ = false;
    bool showFocus_ = false;
    std::shared_ptr<Timer> workItem_;
    std::unique_ptr<AnimationTicker> ticker_;
};

// Makes the indicator for the camera overlay.
class CameraPointOfInterestIndicatorViewController {
  public:
    CameraPointOfInterestIndicatorViewController() = delete;
    static constexpr double OuterDiameter() { return 80; }
    static CameraPointOfInterestIndicator* createWithModel(CameraPointOfInterestIndicatorViewModel* model,
                                                           CameraCaptureDevices* captureDevices,
                                                           QWidget* parent = nullptr);
};
