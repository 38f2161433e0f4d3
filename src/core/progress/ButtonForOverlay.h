#pragma once

#include <QAbstractButton>
#include <QColor>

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

// A small spinning activity indicator (twelve fading spokes), white unless given another colour.
class ActivityIndicatorView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int SIDE = 20;

    explicit ActivityIndicatorView(QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timerId_ != 0; }
    // The spokes' colour (grey on white screens).
    void setColor(const QColor& color);
    QColor color() const { return color_; }

    QSize sizeHint() const override { return {SIDE, SIDE}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    int timerId_ = 0;
    int step_ = 0;
    QColor color_ = Qt::white;
};
