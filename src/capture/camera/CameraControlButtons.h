#pragma once

#include "core/widgets/ClockAnimation.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QWidget>

// A button that is only an image (see Symbols), drawn in its tint at its alpha: the lock buttons
// of the camera overlay.
class CameraImageButton : public QAbstractButton {
    Q_OBJECT
  public:
    CameraImageButton(const QString& imageName, QSize size, QWidget* parent = nullptr);
    QString imageName() const { return imageName_; }
    void setImageName(const QString& name);
    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor& color);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    // The image's side within the button.
    void setImageSide(int side);
    QSize sizeHint() const override { return size(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString imageName_;
    QColor tint_ = Qt::white;
    double alpha_ = 1.0;
    int imageSide_ = 26;
};

// A round button with a short bold title (the lens-cycle button: "1×", "0.5×").
class RoundTitleButton : public QAbstractButton {
    Q_OBJECT
  public:
    RoundTitleButton(double diameter, const QColor& background, QWidget* parent = nullptr);
    QSize sizeHint() const override { return size(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor background_;
};

// One picture of the camera-change transition: the last live frame fitted into the view, mirrored
// or not, under a dark blur or not, turned about its vertical axis while it flips, faded by its alpha.
class TransitionImageView : public QWidget {
    Q_OBJECT
  public:
    explicit TransitionImageView(bool blurred, QWidget* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    bool isBlurred() const { return blurred_; }
    bool isMirrored() const { return mirrored_; }
    void setMirrored(bool mirrored);
    // Turn about the vertical axis while it flips (0 flat, +-90 edge on).
    void setFlipAngle(double degrees);
    double flipAngle() const { return flipAngle_; }
    ClockAnimation& alphaAnimation() { return alpha_; }
    double alpha() const { return alpha_.value(); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    QImage shown_; // blurred and darkened when blurred_
    bool blurred_;
    bool mirrored_ = false;
    double flipAngle_ = 0;
    ClockAnimation alpha_;
    int tag_ = 0;
};
