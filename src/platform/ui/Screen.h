#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>

class QWidget;

// The phone's screen as the app sees it on the desktop.
// - Brightness acts on the app's own window only: below 1 a dark cover lies over the whole key
//   window (it lets every touch through), so a darkened camera still takes taps.
// - The interface orientation of the app's window: desktop windows never turn with the device,
//   so it stays portrait (1) unless set (tests lay screens out for 3 and 4 that way).
// - Safe-area insets: none on the desktop unless set.
// - The vertical size class of a window: compact while it is less than 480 points tall, regular
//   otherwise; a screen hears the change when its window is resized across that height
//   (ViewController::traitCollectionDidChange).
// Main thread only.
class Screen : public QObject {
    Q_OBJECT
  public:
    enum InterfaceOrientation {
        Unknown = 0,
        Portrait = 1,
        PortraitUpsideDown = 2,
        LandscapeRight = 3,
        LandscapeLeft = 4
    };

    static Screen* mainScreen();

    // 0 (darkest) .. 1; 1 at start.
    double brightness() const { return brightness_; }
    void setBrightness(double brightness);
    // The cover of the window it darkens, or nullptr while the brightness is 1.
    QWidget* dimmingCover() const { return cover_; }

    int interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(int orientation) { orientation_ = orientation; }
    static bool isLandscape(int orientation) {
        return orientation == LandscapeRight || orientation == LandscapeLeft;
    }

    enum class SizeClass { Unspecified = 0, Compact = 1, Regular = 2 };
    static constexpr int COMPACT_HEIGHT_LIMIT = 480;
    // The vertical size class of widget's window (Unspecified without a widget).
    static SizeClass verticalSizeClass(const QWidget* widget);
    static SizeClass verticalSizeClassForHeight(int height) {
        return height < COMPACT_HEIGHT_LIMIT ? SizeClass::Compact : SizeClass::Regular;
    }

    QMargins safeAreaInsets() const { return insets_; }
    void setSafeAreaInsets(const QMargins& insets) { insets_ = insets; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Screen();
    void placeCover();

    double brightness_ = 1.0;
    int orientation_ = Portrait;
    QMargins insets_;
    QPointer<QWidget> cover_;
};
