#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class Timer;
class ViewController;

// A short message in capitals on a dark rounded card, shown for a while and then faded out.
// Timings run on the shared Clock, so tests drive them in simulated time. Main thread only.
class Toast : public QWidget {
    Q_OBJECT
  public:
    static constexpr int MIN_WIDTH = 100;
    static constexpr double FADE_DURATION = 0.3;

    explicit Toast(const QRect& frame = {}, QWidget* parent = nullptr);
    ~Toast() override;

    // The frame before the quarter turn below (geometry() is the turned one).
    QRect frame() const { return frame_; }
    void setFrame(const QRect& frame);

    // The text shown (always in capitals), its colour and font.
    QString text() const { return text_; }
    QColor textColor() const { return textColor_; }
    QFont textFont() const { return textFont_; }

    bool keepVisible() const { return keepVisible_; }
    void setKeepVisible(bool keep) { keepVisible_ = keep; }

    // Turn in quarter turns of 90 degrees (the camera turns toasts with the device); 0 for none.
    int rotation() const { return rotation_; }
    void setRotation(int degrees);

    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

    static QString getFinalToastText(const QString& text);
    // Size of the final text in the toast's font plus padding (40 wide, 22 high), at least
    // MIN_WIDTH wide.
    QSize getSizeForToastText(const QString& text) const;
    void setText(const QString& text, const QColor& withFontColor);

    // Stops a running timer, shows the toast at full alpha and hides it again after `seconds`.
    void showWithInterval(double seconds);
    void timerComplete();
    // animate: fade to alpha 0 over FADE_DURATION, then hide (unless shown again meanwhile).
    void hideAndAnimate(bool animate);
    void killAndAnimate(bool animate);

    bool hasRunningTimer() const;
    bool isFading() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void stopTimer();
    void stopFade();
    void applyGeometry();

    QRect frame_;
    QString text_;
    QColor textColor_ = Qt::white;
    QFont textFont_;
    bool keepVisible_ = false;
    int rotation_ = 0;
    double alpha_ = 1.0;
    std::shared_ptr<Timer> timer_;
    std::shared_ptr<Timer> fade_;
    double fadeStart_ = 0.0;
    double fadeFrom_ = 1.0;
    QSize parentSize_;
};

// The toast operations every screen has. A screen class may mix this in to override where its
// toasts go (getToastCenter) or how they are shown (the three-argument showToast); the static
// forms work on any screen and use those overrides when the screen has them. A subclass that
// overrides one showToast adds `using ViewControllerToast::showToast;` to keep the others.
// Each screen holds at most one toast, a child of its view.
class ViewControllerToast {
  public:
    static constexpr const char* TOAST_KEY = "my.very.framedesk.unique.toast.key";

    virtual ~ViewControllerToast() = default;

    Toast* makeToast();
    Toast* toast() const;
    // (the view's centre x, half the view's height - 30).
    virtual QPointF getToastCenter() const;
    void showToast(const QString& text, double forTimeInterval, const QColor& withTextColor,
                   const QPointF& withCenter);
    virtual void showToast(const QString& text, double forTimeInterval, const QColor& withTextColor);
    void showToast(const QString& text, double forTimeInterval);

    // The same for any screen.
    static Toast* makeToastOn(ViewController* screen);
    static Toast* toastOn(const ViewController* screen);
    static QPointF toastCenterOf(const ViewController* screen);
    static void showToastOn(ViewController* screen, const QString& text, double forTimeInterval,
                            const QColor& withTextColor, const QPointF& withCenter);
    static void showToastOn(ViewController* screen, const QString& text, double forTimeInterval,
                            const QColor& withTextColor);
    static void showToastOn(ViewController* screen, const QString& text, double forTimeInterval);

  private:
    ViewController* screen() const;
    static QPointF defaultToastCenter(const ViewController* screen);
};
