#pragma once

#include <QObject>
#include <QTouchEvent>
#include <QWidget>

#include <optional>

// The shutter's pressed state. `isPressed` is what the graphic draws; `isPressedKVO` is the same
// state for the camera screen, which takes a photo when it turns false. Every assignment is
// published (also one that repeats the value). Main thread only.
class CameraCaptureButtonCircleModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPressed READ isPressed WRITE setIsPressed NOTIFY isPressedPublished)
    Q_PROPERTY(bool isPressedKVO READ isPressedKVO WRITE setIsPressedKVO NOTIFY isPressedKVOChanged)
  public:
    explicit CameraCaptureButtonCircleModel(QObject* parent = nullptr);

    bool isPressed() const { return isPressed_; }
    // Publishes the drawing state first, then passes the value on to `isPressedKVO`.
    virtual void setIsPressed(bool pressed);
    bool isPressedKVO() const { return isPressedKVO_; }
    virtual void setIsPressedKVO(bool pressed);
    // What observers see, without changing the drawing.
    void updateKVOPressed(bool pressed) { setIsPressedKVO(pressed); }

  signals:
    void isPressedPublished(bool pressed);
    // Old and new value, delivered synchronously inside the setter.
    void isPressedKVOChanged(bool pressed, bool wasPressed);

  private:
    bool isPressed_ = false;
    bool isPressedKVO_ = false;
};

// The round shutter: a white disc, a black disc `outerRingThickness` smaller and an inner disc
// `space` smaller again, grey while pressed. A press anywhere on it holds until the button is
// released, wherever the pointer went meanwhile; Return, Enter and space hold it as the mouse does
// (down on the key's press, up on its release: a held key is one press, or a burst).
class QTimer;

class CameraCaptureButtonCircle : public QWidget {
    Q_OBJECT
  public:
    CameraCaptureButtonCircle(CameraCaptureButtonCircleModel* model, double space, double outerRingThickness,
                              QWidget* parent = nullptr);

    CameraCaptureButtonCircleModel* model() const { return model_; }
    double space() const { return space_; }
    double outerRingThickness() const { return outerRingThickness_; }
    // Diameter of the inner disc at the current size.
    double innerDiameter() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void handleTouch(QTouchEvent* event);
    bool event(QEvent* event) override;

  private:
    CameraCaptureButtonCircleModel* model_;
    double space_;
    double outerRingThickness_;
    // Return, Enter or space holds the press down until its release.
    bool keyHeld_ = false;
    // A key's release waiting this long (real time) for the press of an unmarked repeat.
    static constexpr int REPEAT_PRESS_WAIT_MS = 40;
    struct PendingRelease {
        quint64 timestamp;
        QTimer* timer;
    };
    std::optional<PendingRelease> pendingRelease_;
    void endKeyHold();
};

// Builds the shutter graphic the camera screen hosts in its toolbar.
class CameraCaptureButtonCircleView {
  public:
    static CameraCaptureButtonCircle* createWithGapSpace(double space, double outerRingThickness,
                                                         CameraCaptureButtonCircleModel* model,
                                                         QWidget* parent = nullptr);
};
