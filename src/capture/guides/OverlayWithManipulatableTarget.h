#pragma once

#include "capture/guides/ManipulatableTarget.h"

#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>

class GestureRecognizer;

// Hosts one guide and turns gestures and toolbar commands into the guide's calls:
// - a drag moves the eyes and the square target (kept within 5 lengths to the top/left and 6 to
//   the bottom/right) and slides the level up or down; the grid and the onion skin stay put;
// - a turn (two fingers, or Shift + wheel in 2-degree notches) rotates the eyes, the square
//   target and the grid about their own centre within their limits;
// - a pinch (two fingers, or Ctrl + wheel) goes to the guide.
// Main thread only.
class OverlayWithManipulatableTarget : public QWidget {
    Q_OBJECT
  public:
    static constexpr double WHEEL_ROTATION_DEGREES = 2;
    enum class GesturePhase { Began, Changed, Ended };

    using TargetFactory = std::function<ManipulatableTarget*(QWidget* parent)>;

    // `type` is the guide's OverlayType; the factory makes the guide.
    OverlayWithManipulatableTarget(int type, TargetFactory factory, QWidget* parent = nullptr);

    int type() const { return type_; }
    ManipulatableTarget* manipTarget() const { return manipTarget_; }

    // Lays the guide out for the host's current size.
    void updateSubViewSizing();
    // Commands 0-6 (TargetManipulation); any other is ignored.
    void performTargetManipulation(unsigned command);

    float getCurrentAlpha() const { return manipTarget_->getAlphaAttribute(); }
    void setCurrentAlpha(float alpha) { manipTarget_->setAlphaAttribute(alpha); }
    qint32 getCurrentTargetZoomLevel() const { return manipTarget_->getZoomLevel(); }
    void setCurrentTargetZoomLevel(qint32 level) { manipTarget_->setZoomLevel(level); }
    float getCurrentAPVariable() const { return manipTarget_->getAllPurposeVariable(); }
    void setCurrentAPVariable(float value) { manipTarget_->setAllPurposeVariable(value); }
    QSizeF getCurrentTargetSize() const { return manipTarget_->boundsSize(); }
    void setCurrentTargetSize(QSizeF size);
    QTransform getCurrentTargetTransform() const { return manipTarget_->transform(); }
    void setCurrentTargetTransform(const QTransform& transform) { manipTarget_->setTransform(transform); }

    bool isOutSideOfRotationRange(const QTransform& transform) const;

    // The gestures, in the host's coordinates (the recognisers and mouse call these).
    void handleDrag(QPointF previous, QPointF current);
    void handleRotation(GesturePhase phase, double radians);
    void handlePinch(const PinchInput& pinch);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    int type_;
    ManipulatableTarget* manipTarget_ = nullptr;
    QTransform storedTransFormForEyeRotation_;
    double originalTx_ = 0;
    double originalTy_ = 0;
    QPointF lastDragPoint_;
};
