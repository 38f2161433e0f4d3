#pragma once

#include "capture/guides/ManipulatableTarget.h"

#include <QLineF>
#include <QList>

// Two eye ellipses for lining up a face from frame to frame. The zoom level sizes the eyes, the
// alpha attribute is their narrowing (height factor), the all-purpose value tilts each eye.
class TwoEyes : public ManipulatableTarget {
    Q_OBJECT
  public:
    static constexpr float DEFAULT_WIDTH = 150;
    static constexpr float DEFAULT_HEIGHT = 25;
    static constexpr qint32 DEFAULT_ZOOM = 10;
    static constexpr float DEFAULT_NARROWING_FACTOR = 1;
    static constexpr float DEFAULT_ROTATION = 0;
    static constexpr double EYE_OPACITY = 0.4;

    using ManipulatableTarget::ManipulatableTarget;

    void handlePinch(const PinchInput& pinch) override;
    void setup() override;
    void updateSizeAndPosForDisplay() override;
    void resetTransformations() override;
    void zoomIn() override { setZoomLevel(zoomLevel_ + 1); }
    void zoomOut() override { setZoomLevel(zoomLevel_ - 1); }
    void alphaUp() override { setAlphaAttribute(narrowingFactor_ + 0.2f); }
    void alphaDown() override { setAlphaAttribute(narrowingFactor_ - 0.2f); }
    void APVariableUp() override { setAllPurposeVariable(individualEyeRotation_ + 5); }
    void APVariableDown() override { setAllPurposeVariable(individualEyeRotation_ - 5); }
    float maxWidth() const override { return maxWidth_; }
    float minWidth() const override { return float(eyeSize_.width() * 2); }
    qint32 getZoomLevel() const override { return zoomLevel_; }
    void setZoomLevel(qint32 level) override;
    float getAlphaAttribute() const override { return narrowingFactor_; }
    void setAlphaAttribute(float alpha) override;
    float getAllPurposeVariable() const override { return individualEyeRotation_; }
    void setAllPurposeVariable(float degrees) override { setIndividualEyeRotation(degrees); }

    void setIndividualEyeRotation(float degrees);
    qint64 currentOrientation() const { return currentOrientation_; }
    void setCurrentOrientation(qint64 orientation) { currentOrientation_ = orientation; }
    // Turns the pair to the orientation's standard angle.
    void doResetRotation();
    // Turns the pair only while it is unmoved and upright or at +-90 degrees.
    void testCurrentPositionAndPotentiallyRotateForNewOrientation();
    // One eye's bounds.
    QSizeF eyeSize() const { return eyeSize_; }
    // Where an eye is drawn, in the pair's coordinates (left eye first).
    QTransform eyeTransform(bool left) const;

  protected:
    void drawView(QPainter& painter) override;

  private:
    void sizeForZoomAndNarrowing();
    void checkForBoundsLimits();

    QSizeF eyeSize_{50, 25};
    qint32 zoomLevel_ = DEFAULT_ZOOM;
    float narrowingFactor_ = DEFAULT_NARROWING_FACTOR;
    float individualEyeRotation_ = DEFAULT_ROTATION;
    float maxWidth_ = 0;
    float storedWidthForEyes_ = 0;
    qint64 currentOrientation_ = 1;
};

// Four corner brackets. The alpha attribute is the stroke opacity; a pinch sizes the box.
class SquareTarget : public ManipulatableTarget {
    Q_OBJECT
  public:
    static constexpr float DEFAULT_WIDTH = 100;
    static constexpr float DEFAULT_HEIGHT = 100;
    static constexpr float DEFAULT_ALPHA = 1;
    static constexpr float BRACKET_SEG_LENGTH = 15;

    using ManipulatableTarget::ManipulatableTarget;

    void handlePinch(const PinchInput& pinch) override;
    void setup() override;
    void updateSizeAndPosForDisplay() override;
    void resetTransformations() override;
    void zoomIn() override {}
    void zoomOut() override {}
    void alphaUp() override { setAlphaAttribute(storedAlpha_ + 0.1f); }
    void alphaDown() override { setAlphaAttribute(storedAlpha_ - 0.1f); }
    float maxWidth() const override { return maxWidth_; }
    float minWidth() const override { return 2 * BRACKET_SEG_LENGTH + 4; }
    float maxHeight() const override { return maxHeight_; }
    float minHeight() const override { return 2 * BRACKET_SEG_LENGTH + 4; }
    float maxRotationAngleDegrees() const override { return 45; }
    float minRotationAngleDegrees() const override { return -45; }
    qint32 getZoomLevel() const override { return 0; }
    void setZoomLevel(qint32) override {}
    float getAlphaAttribute() const override { return storedAlpha_; }
    void setAlphaAttribute(float alpha) override;

    // The eight bracket segments for a box of this size.
    static QList<QLineF> bracketSegments(QSizeF size);

  protected:
    void drawView(QPainter& painter) override;

  private:
    float storedAlpha_ = DEFAULT_ALPHA;
    float maxWidth_ = 0;
    float maxHeight_ = 0;
    double storedWidth_ = 0;
    double storedHeight_ = 0;
    bool verticalPinch_ = false;
};

// A grid of lines over the whole picture, reaching beyond it so that a turn of up to 45 degrees
// leaves no corner bare. The zoom level is the number of cells across, the alpha the stroke.
class Grid : public ManipulatableTarget {
    Q_OBJECT
  public:
    static constexpr qint32 DEFAULT_ZOOM = 4;
    static constexpr float DEFAULT_ALPHA = 0.3f;
    static constexpr qint32 MIN_ZOOM_LEVEL = 2;
    static constexpr qint32 MAX_ZOOM_LEVEL = 14;
    static constexpr float SAFE_ROTATION_CLEARANCE = 200;

    using ManipulatableTarget::ManipulatableTarget;

    void handlePinch(const PinchInput&) override {}
    void setup() override;
    void updateSizeAndPosForDisplay() override;
    void resetTransformations() override;
    // Fewer, larger cells.
    void zoomIn() override { setZoomLevel(zoomLevel_ - 1); }
    void zoomOut() override { setZoomLevel(zoomLevel_ + 1); }
    void alphaUp() override { setAlphaAttribute(storedAlpha_ + 0.1f); }
    void alphaDown() override { setAlphaAttribute(storedAlpha_ - 0.1f); }
    float maxRotationAngleDegrees() const override { return 45; }
    float minRotationAngleDegrees() const override { return -45; }
    qint32 getZoomLevel() const override { return zoomLevel_; }
    void setZoomLevel(qint32 level) override;
    float getAlphaAttribute() const override { return storedAlpha_; }
    void setAlphaAttribute(float alpha) override;

    qint32 extraSegments() const { return extraSegments_; }
    // Extra cells for a picture `width` wide at `zoomLevel` cells: even, 0 for no width.
    static qint32 extraSegmentsFor(double width, qint32 zoomLevel);
    // The lines in the grid's own coordinates: verticals first, then horizontals; none while
    // the picture has no size.
    QList<QLineF> lineSegments() const;

  protected:
    void drawView(QPainter& painter) override;

  private:
    qint32 zoomLevel_ = DEFAULT_ZOOM;
    qint32 extraSegments_ = 0;
    float storedAlpha_ = DEFAULT_ALPHA;
    bool empty_ = true;
};
