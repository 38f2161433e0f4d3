#pragma once

#include "core/data/ImageOverlayManager.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QWidget>
#include <cmath>

class QPainter;

// The commands of the adjustment toolbar.
enum TargetManipulation : unsigned {
    ResetTransformations = 0,
    ZoomIn = 1,
    ZoomOut = 2,
    AlphaUp = 3,
    AlphaDown = 4,
    APVariableUp = 5,
    APVariableDown = 6
};

// One step of a two-finger pinch as a guide sees it: the scale since it began and where the two
// touches are (in the host's coordinates) when it begins.
struct PinchInput {
    enum Phase { Began, Changed, Ended };
    Phase phase = Changed;
    double scale = 1.0;
    QPointF touch0;
    QPointF touch1;
};

// The size limits a guide answers from: the app's window (the phone's application frame).
QSizeF applicationFrameSize();

// One alignment guide. Each guide is a view laid out like the phone's views: a bounds size, a
// centre in its superview (the host) and an affine transform about that centre. The widget
// itself covers its host and paints the view through that geometry, so turned and moved guides
// draw exactly as placed. Guides never take mouse events: the host handles the gestures.
class ManipulatableTarget : public QWidget {
    Q_OBJECT
  public:
    explicit ManipulatableTarget(QWidget* parent = nullptr);

    // --- Protocol ---
    virtual void handlePinch(const PinchInput& pinch) = 0;
    virtual void setup() = 0;
    virtual void updateSizeAndPosForDisplay() = 0;
    virtual void resetTransformations() = 0;
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual void alphaUp() = 0;
    virtual void alphaDown() = 0;
    virtual void APVariableUp() {}
    virtual void APVariableDown() {}
    virtual float maxWidth() const { return 0; }
    virtual float minWidth() const { return 0; }
    virtual float maxHeight() const { return 0; }
    virtual float minHeight() const { return 0; }
    virtual float maxRotationAngleDegrees() const { return 0; }
    virtual float minRotationAngleDegrees() const { return 0; }
    virtual qint32 getZoomLevel() const = 0;
    virtual void setZoomLevel(qint32 level) = 0;
    virtual float getAlphaAttribute() const = 0;
    virtual void setAlphaAttribute(float alpha) = 0;
    virtual float getAllPurposeVariable() const { return 0; }
    virtual void setAllPurposeVariable(float) {}

    // --- View geometry ---
    QSizeF boundsSize() const { return bounds_; }
    virtual void setBoundsSize(QSizeF size);
    QPointF center() const { return center_; }
    void setCenter(QPointF center);
    QTransform transform() const { return transform_; }
    virtual void setTransform(const QTransform& transform);
    // The host's size (the phone view's superview bounds).
    QSizeF superviewSize() const;
    // Local view coordinates -> this widget's coordinates.
    QTransform viewToWidget() const;

  protected:
    // Draws in the view's own coordinates (0,0 .. bounds).
    virtual void drawView(QPainter& painter) = 0;
    void paintEvent(QPaintEvent* event) override;

  private:
    QSizeF bounds_;
    QPointF center_;
    QTransform transform_;
};

// Rotation of a transform in radians, as atan2(b, a).
inline double transformAngle(const QTransform& t) {
    return std::atan2(t.m12(), t.m11());
}
