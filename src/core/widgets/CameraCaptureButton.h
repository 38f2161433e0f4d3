#pragma once

#include <QAbstractButton>
#include <QString>

// The rounded gradient button of the voice-over recorder (record, play): 90 x 40 points, a
// vertical grey gradient in a capsule with a thin border, the named symbol in the middle. The
// gradient dims to half while the button is held.
class CameraCaptureButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int WIDTH = 90;
    static constexpr int HEIGHT = 40;

    static CameraCaptureButton* getButton(const QString& imageName, QWidget* parent = nullptr);

    explicit CameraCaptureButton(QWidget* parent = nullptr);

    QString imageName() const { return imageName_; }
    void setImageName(const QString& name);
    // 1 normally, 0.5 while held.
    double gradientOpacity() const { return gradientOpacity_; }
    // Where the image sits: centred horizontally, vertically on the capsule.
    QRectF imageRect() const;

    QSize sizeHint() const override { return {WIDTH, HEIGHT}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRectF capsuleRect() const;

    QString imageName_;
    double gradientOpacity_ = 1.0;
};
