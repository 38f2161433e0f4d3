#pragma once

#include <QWidget>

// The app's own icon (the application's window icon, its largest size) drawn side x side,
// centred, in a rounded square of the corner radius. Draws nothing when the app has no icon.
class QuelpAppIconImage : public QWidget {
    Q_OBJECT
  public:
    explicit QuelpAppIconImage(int side = 60, qreal cornerRadius = 13, QWidget* parent = nullptr);

    int side() const { return side_; }
    qreal cornerRadius() const { return cornerRadius_; }
    // The icon's image, or a null image when the app has none.
    static QImage appIcon(int side, qreal scale);
    bool hasIcon() const;

    QSize sizeHint() const override { return {side_, side_}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int side_;
    qreal cornerRadius_;
};
