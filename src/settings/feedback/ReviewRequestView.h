#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

// Carries the card's taps to the feedback manager: every tap sets the index of its button, even
// when it is the same as the last one.
class ReviewRequestCoordinator : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    int buttonTapValue() const { return buttonTapValue_; }
    void setButtonTapValue(int value);

  signals:
    void buttonTapValueChanged(int value);

  private:
    int buttonTapValue_ = -1;
};

// The review prompt: a 250-wide white card (title, the app's icon, the message and one button per
// label, none for an empty label) centred over the window, which it dims. A button's tap value is
// its label's index. It shrinks from 1.4 times its size while fading
// in when it appears. Once in place it is a modal layer: Tab stays on its buttons and Escape
// answers "Maybe Later".
class ReviewRequestView : public QWidget {
    Q_OBJECT
  public:
    ReviewRequestView(ReviewRequestCoordinator* coordinator, const QStringList& buttonLabels,
                      QWidget* window);

    static constexpr int CARD_WIDTH = 250;
    static constexpr int BUTTON_HEIGHT = 38;

    bool animate() const { return animate_; }
    QWidget* card() const { return card_; }
    // The buttons in label order (their texts are the labels in upper case), empty labels skipped.
    QList<QWidget*> buttons() const { return buttons_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void placeCard();

    QPointer<ReviewRequestCoordinator> coordinator_;
    QWidget* card_ = nullptr;
    QList<QWidget*> buttons_;
    bool animate_ = false;
    // 0 at the start of the appearance, 1 once in place.
    qreal progress_ = 0;
    QImage cardImage_;
    QVariantAnimation* appear_ = nullptr;
};
