#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class FauxBarButtonItem;
class OverlayWithManipulatableTarget;
class QPushButton;
class Timer;

// The strip of buttons that adjusts the guide shown: size or level, opacity, the guide's own
// value, and a reset that reaches 21 points above the strip. A button acts once when pressed and,
// held for 0.25 s, repeats every 0.05 s up to 31 more times; reset never repeats. Times run on
// the shared Clock. Main thread only.
class OverlayToolbar : public QWidget {
    Q_OBJECT
  public:
    static constexpr double HEIGHT = 75;
    static constexpr double SHADED_BACKGROUND_Y = 30;
    static constexpr double RESET_OVERHANG = 21;
    static constexpr double BUTTON_GAP = 16;
    static constexpr double AUTO_START_DELAY = 0.25;
    static constexpr double AUTO_REPEAT_INTERVAL = 0.05;
    static constexpr int MAX_AUTO_REPEATS = 31;

    // One button as laid out: its action's command and its x in the holder.
    struct ButtonPlace {
        QString image;
        QString name; // what the button does, for assistive technology
        unsigned command = 0;
        double x = 0;
        double width = 0;
    };

    explicit OverlayToolbar(QWidget* parent = nullptr);
    ~OverlayToolbar() override;

    static double overlayToolbarShadedBackgroundYPosition() { return SHADED_BACKGROUND_Y; }
    // The buttons and dividers of a guide type, left to right (none for other types).
    static QList<ButtonPlace> buttonsForType(int type, QList<double>* dividers = nullptr);

    // The logical frame: `top` is where the strip begins; the widget reaches RESET_OVERHANG higher.
    void placeStrip(double x, double top, double width);
    QRectF stripFrame() const { return strip_; }

    // Serves another guide (or the same one after a turn): the buttons are rebuilt, and any hold
    // in progress ends.
    void setCurrentMode(int type, OverlayWithManipulatableTarget* target);
    OverlayWithManipulatableTarget* currentTarget() const { return currentTarget_; }
    qint64 currentOrientation() const { return currentOrientation_; }
    void setCurrentOrientation(qint64 orientation) { currentOrientation_ = orientation; }

    QPushButton* resetButton() const { return resetButton_; }
    QList<FauxBarButtonItem*> buttons() const;
    QWidget* toolsHolder() const { return toolsHolder_; }
    const QList<double>& dividers() const { return dividers_; }
    bool buttonIsBeingPressed() const { return buttonIsBeingPressed_; }

    // The actions (a press), and the release of a held button.
    void reset();
    void perform(unsigned command);
    void buttonWasReleased();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setButtonsBasedOnType(int type);
    void killToolsHolder();
    void delayAutoStart(unsigned command);
    void startAutoTimer(unsigned command);
    void handleAutoTimerEvent(unsigned command);
    void killTimer();
    void updateMask();

    QPointer<OverlayWithManipulatableTarget> currentTarget_;
    QPushButton* resetButton_ = nullptr;
    QWidget* toolsHolder_ = nullptr;
    QList<double> dividers_;
    std::shared_ptr<Timer> delayTimer_;
    std::shared_ptr<Timer> autoPressTimer_;
    bool buttonIsBeingPressed_ = false;
    int repeatCount_ = 0;
    qint64 currentOrientation_ = 1;
    QRectF strip_;
};
