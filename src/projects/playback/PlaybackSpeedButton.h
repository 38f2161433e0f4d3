#pragma once

#include <QAbstractButton>

// A speed button of the playing toolbar, 60 x 45 points: its double-triangle symbol and the small
// title "FPS", the title after the symbol (rewind) or before it (fast-forward). It reports the
// press at once (touchDown) and its end, whether the finger lifted inside or outside, left the
// button or was cancelled (touchEnded), so a held button can repeat.
class PlaybackSpeedButton : public QAbstractButton {
    Q_OBJECT
  public:
    enum class TitleSide { AfterImage, BeforeImage };

    PlaybackSpeedButton(const QString& imageName, TitleSide titleSide, QWidget* parent = nullptr);

    QString imageName() const { return imageName_; }
    QSize sizeHint() const override { return {60, 45}; }

  signals:
    void touchDown();
    void touchEnded();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void end();

    QString imageName_;
    TitleSide titleSide_;
    bool held_ = false;
};
