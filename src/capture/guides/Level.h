#pragma once

#include "capture/guides/ManipulatableTarget.h"

#include <QColor>

// The spirit level: a line that turns with the device's roll between two fixed side marks, a dot
// that moves with its forward or backward tilt (the pitch indicator), yellow when level. Fed with
// accelerometer readings by the screen. Zoom level 0 shows the dot, 1 hides it; the all-purpose
// value moves the level up or down (a share of half the picture).
class Level : public ManipulatableTarget {
    Q_OBJECT
  public:
    static inline const QString OS_EVT_HIDE_SHOW_PITCH = QStringLiteral("eventHIDEorSHOW_PITCH");
    static constexpr float DEFAULT_ALPHA = 0.9f;
    static constexpr double LEVEL_THRESHOLD = 0.03;
    static constexpr double FILTER_WEIGHT = 0.05;
    static constexpr double PITCH_TRAVEL = 150;
    static constexpr double DOT_SIDE = 9;
    static constexpr double GAP = 4;
    static QColor isLevelColor() { return QColor(248, 215, 74); }

    using ManipulatableTarget::ManipulatableTarget;

    void handlePinch(const PinchInput&) override {}
    void setup() override;
    void updateSizeAndPosForDisplay() override;
    void resetTransformations() override;
    void zoomIn() override { setShowPitchIndicator(true); }
    void zoomOut() override { setShowPitchIndicator(false); }
    void alphaUp() override { setAlphaAttribute(float(storedAlpha_ + 0.1)); }
    void alphaDown() override { setAlphaAttribute(float(storedAlpha_ - 0.1)); }
    qint32 getZoomLevel() const override { return showPitchIndicator_ ? 0 : 1; }
    void setZoomLevel(qint32 level) override { setShowPitchIndicator(level == 0); }
    float getAlphaAttribute() const override { return float(storedAlpha_); }
    void setAlphaAttribute(float alpha) override;
    float getAllPurposeVariable() const override { return float(verticalAdjust_); }
    void setAllPurposeVariable(float value) override;

    void setShowPitchIndicator(bool show);
    bool showPitchIndicator() const { return showPitchIndicator_; }
    void setStoredAlpha(double alpha);
    void setIsLevel(bool level);
    bool isLevel() const { return isLevel_; }
    qint64 currentOrientation() const { return currentOrientation_; }
    void setCurrentOrientation(qint64 orientation);
    void updateVerticalPositionAdjustment();
    // One reading in g.
    void handleAccelerationDataUpdate(double x, double y, double z);
    bool isLevelBasedOnCurrentlyAssignedOrientationWithRoll(double roll, double threshold) const;
    void handlePitchChangesWithDeviceIsUpsideDown(bool upsideDown);

    // What is drawn, for the screen and tests.
    double lineAngle() const { return lineAngle_; }
    QColor lineColor() const { return isLevel_ ? isLevelColor() : QColor(Qt::white); }
    QColor dotColor() const { return dotColor_; }
    // The dot's offset from the centre (points, screen axes).
    QPointF dotOffset() const { return dotTransform_.map(QPointF()); }
    bool upsideDown() const { return upsideDown_; }
    double levelLength() const { return levelLength_; }
    double innerLevelLength() const { return innerLevelLength_; }

  protected:
    void drawView(QPainter& painter) override;

  private:
    bool isLevel_ = false;
    bool showPitchIndicator_ = true;
    bool upsideDown_ = false;
    qint64 currentOrientation_ = 1;
    double levelLength_ = 0;
    double innerLevelLength_ = 0;
    double strokeWidth_ = 2;
    double storedAlpha_ = DEFAULT_ALPHA;
    double verticalAdjust_ = 0;
    double rollX_ = 0;
    double rollY_ = 0;
    double pitch_ = 0;
    double lineAngle_ = 0;
    QColor dotColor_ = Qt::white;
    QTransform dotTransform_;
};
