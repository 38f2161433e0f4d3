#pragma once

#include <QImage>
#include <QWidget>

// The picture of the playback screen: one image, fitted (or, for the no-frames picture, filling
// and cropped) inside a thin dark frame. It takes no clicks: a tap goes through to the screen.
class PlaybackImageView : public QWidget {
    Q_OBJECT
  public:
    enum class ContentMode { AspectFit, AspectFill };

    explicit PlaybackImageView(QWidget* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image, ContentMode mode = ContentMode::AspectFit);
    ContentMode contentMode() const { return mode_; }

    static constexpr double BORDER_WIDTH = 0.7;
    // White at 0.2, fully opaque.
    static QColor borderColor();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    ContentMode mode_ = ContentMode::AspectFit;
};
