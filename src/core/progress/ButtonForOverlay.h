#pragma once

#include <QAbstractButton>

// The button of the progress overlay: white title (system font 20) in a white-bordered rounded
// box over half-transparent grey; opaque grey while highlighted.
class ButtonForOverlay : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ButtonForOverlay(QWidget* parent = nullptr);

    bool isHighlightedLook() const { return highlighted_; }
    void setAsHighlighted(bool highlighted);
    // The fill drawn now.
    QColor fillColor() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool highlighted_ = false;
};

// A small white spinning activity indicator (twelve fading spokes).
class ActivityIndicatorView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int SIDE = 20;

    explicit ActivityIndicatorView(QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timerId_ != 0; }

    QSize sizeHint() const override { return {SIDE, SIDE}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    int timerId_ = 0;
    int step_ = 0;
};
